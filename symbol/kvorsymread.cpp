// The .kicad_sym reader: a KiCad 6+ symbol library file read into the model
// (kvorsymlib.h) as KiCad 9 reads it. The file is cut into its top-level
// lists (kvor_sexp_top) and each is parsed on its own, so that no node array
// ever holds more than one symbol; a large file's symbols are parsed on
// several threads. What KiCad refuses is refused with a message naming the
// file, line and column and quoting the offending text; what KiCad's re-save
// drops or changes in silence is kept as KiCad keeps it, with a warning
// naming the line.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kvorcon.h"
#include "kvorout.h"
#include "kvorsexp.h"
#include "kvorsymembed.h"
#include "kvorsymlib.h"
#include "kvorsymnorm.h"

namespace {

// KiCad's bound of a length read from a file, in internal units
// (151848.5687 mm).
const double kLenMax = 1518485687.0;

const char* const kMandatory[5] = {"Reference", "Value", "Footprint", "Datasheet", "Description"};

struct Reader {
    const char* file;
    const char* data;
    size_t size;
    long version = 0;
    KvorSexp s;
    // The line cursor: the line of data[cur_off], moved forwards.
    size_t base_off = 0;
    unsigned long base_line = 1;
    size_t cur_off = 0;
    unsigned long cur_line = 1;
    // Warnings given once per file.
    // A mapped file: the pages before kept_from have been given back.
    bool drop = false;
    // Read as KiCad 10 reads it (kvor_sym_lib_read_as): the mandatory
    // properties by name whatever their ids, a parent anywhere in the file,
    // the (power) of a derived symbol dropped.
    bool kicad10 = false;
    // A file of a folder: a parent not in the file is left to the folder.
    bool alone = false;
    // A conversion's reader (kvor_sym_lib_read_texts): the KiCad form in
    // which the symbols are written later, read again (0: none, kept whole).
    int write_kicad = 0;
    std::string pieces;  // the records of the text of the symbol last written
    unsigned pieces_missed = 0;  // texts in a row that shared too little with the file
    // Pages given back at a time (each call costs the other threads too).
    size_t release_pages = 256;
    size_t kept_from = 0;
    // Gives back the whole pages of the bytes before off.
    void release(size_t off)
    {
        if (!drop) return;
        static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_t from = (kept_from + page - 1) / page * page;
        size_t to = off / page * page;
        if (to >= from + release_pages * page) {
            madvise(const_cast<char*>(data) + from, to - from, MADV_DONTNEED);
            kept_from = to;
        }
    }
    // The kinds of warning given once per file, at their first line.
    enum {
        W_PIN_FX, W_MIRROR, W_COLOR, W_TEXT_ANGLE, W_PIN_ANGLE, W_LOOSE, W_WRONG_ID, W_TRIM, W_PIN_BLANK,
        W_FONT_SIZE, W_ARC, W_DUP_PROP, W_ROUND, W_CLAMP, W_COUNT
    };
    bool warned[W_COUNT] = {};
    int kind = -1;  // the kind of the warning that first_time let through
    // 1 the first time of a warning of that kind in the file (or in the
    // part of it that this reader reads: see log).
    bool first_time(int w)
    {
        if (warned[w]) return false;
        warned[w] = true;
        kind = w;
        return true;
    }
    // A helper thread's warnings are logged here rather than given; the
    // caller gives them in file order, each once-per-file kind once.
    struct Logged {
        int kind;
        std::string text;
    };
    std::vector<Logged>* log = nullptr;
    std::string tmp;

    unsigned long line_of(size_t off)
    {
        if (off < cur_off) {
            cur_off = base_off;
            cur_line = base_line;
        }
        const char* p = data + cur_off;
        const char* e = data + off;
        while (p < e) {
            const void* lf = memchr(p, '\n', static_cast<size_t>(e - p));
            if (!lf) break;
            p = static_cast<const char*>(lf) + 1;
            cur_line++;
        }
        cur_off = static_cast<size_t>(p - data);
        if (cur_off > off) cur_off = off;  // never past off
        return cur_line;
    }
    unsigned long col_of(size_t off)
    {
        size_t start = off;
        while (start > 0 && data[start - 1] != '\n') start--;
        return static_cast<unsigned long>(off - start + 1);
    }
    unsigned line(u_int32_t node) { return static_cast<unsigned>(line_of(s.nodes[node].off)); }
    unsigned col(u_int32_t node) { return static_cast<unsigned>(col_of(s.nodes[node].off)); }

    // The text of a node for a message, at most 40 bytes, one line.
    std::string quote(u_int32_t node)
    {
        const KvorSexpNode& nd = s.nodes[node];
        std::string q;
        size_t n = nd.len;
        bool cut = false;
        if (n > 40) n = 40, cut = true;
        for (size_t i = 0; i < n; i++) {
            char c = data[nd.off + i];
            if (c == '\n' || c == '\r') {
                cut = true;
                break;
            }
            q += c == '\0' ? ' ' : c;
        }
        if (cut) q += "...";
        return q;
    }

    // An error at a node: "kvor: FILE:LINE:COL: WHAT {TEXT}". Returns 0.
    int fail(u_int32_t node, const char* frmt, ...) __attribute__((format(printf, 3, 4)))
    {
        char what[320];
        va_list ap;
        va_start(ap, frmt);
        vsnprintf(what, sizeof what, frmt, ap);
        va_end(ap);
        size_t off = s.nodes[node].off;
        unsigned long ln = line_of(off);
        kvor_error("kvor: %s:%lu:%lu: %s {%s}\n", file, ln, col_of(off), what, quote(node).c_str());
        return 0;
    }
    void warn(unsigned long ln, const char* frmt, ...) __attribute__((format(printf, 3, 4)))
    {
        char what[400];
        va_list ap;
        va_start(ap, frmt);
        vsnprintf(what, sizeof what, frmt, ap);
        va_end(ap);
        int k = kind;
        kind = -1;
        if (log) {
            char text[512];
            snprintf(text, sizeof text, "kvor: %s:%lu: warning: %s\n", file, ln, what);
            log->push_back(Logged{k, text});
            return;
        }
        kvor_error("kvor: %s:%lu: warning: %s\n", file, ln, what);
    }

    // Nodes.
    const KvorSexpNode& nd(u_int32_t n) const { return s.nodes[n]; }
    u_int32_t first(u_int32_t list) const { return s.nodes[list].child; }
    u_int32_t next(u_int32_t n) const { return s.nodes[n].next; }
    bool is_list(u_int32_t n) const { return n && s.nodes[n].kind == KVOR_SEXP_LIST; }
    bool is_word(u_int32_t n, const char* w) const
    {
        if (!n || s.nodes[n].kind != KVOR_SEXP_WORD) return false;
        size_t k = strlen(w);
        return s.nodes[n].len == k && memcmp(data + s.nodes[n].off, w, k) == 0;
    }
    // The keyword of a list ("" for none): its bytes in place, compared
    // with a literal without a copy; c_str() makes a copy for a message.
    struct Head {
        const char* p = "";
        size_t n = 0;
        mutable std::string buf;
        bool is(const char* w) const
        {
            size_t k = strlen(w);
            return n == k && memcmp(p, w, k) == 0;
        }
        friend bool operator==(const Head& h, const char* w) { return h.is(w); }
        friend bool operator!=(const Head& h, const char* w) { return !h.is(w); }
        const char* c_str() const
        {
            buf.assign(p, n);
            return buf.c_str();
        }
    };
    Head head(u_int32_t list) const
    {
        Head r;
        u_int32_t h = list ? s.nodes[list].child : 0;
        if (h && s.nodes[h].kind == KVOR_SEXP_WORD) {
            r.p = data + s.nodes[h].off;
            r.n = s.nodes[h].len;
        }
        return r;
    }
    // The atom after the keyword.
    u_int32_t arg(u_int32_t list, unsigned k = 0) const
    {
        u_int32_t c = first(list);
        if (c) c = next(c);
        while (c && k--) c = next(c);
        return c;
    }

    // A text atom (a string or a word that is not a number) into *out.
    int text(u_int32_t list, u_int32_t n, const char* what, std::string* out)
    {
        if (!n) return fail(list, "%s missing", what);
        if (nd(n).kind == KVOR_SEXP_LIST || kvor_sexp_is_number(s, n))
            return fail(n, "%s expected (a string)", what);
        int cut = kvor_sexp_value(s, n, out);
        if (cut & KVOR_SEXP_CUT_NUL)
            warn(line(n), "a string holds a NUL byte: KiCad keeps only the text before it {%.60s}", out->c_str());
        if (cut & KVOR_SEXP_CUT_UTF8)
            warn(line(n), "a string that is not valid UTF-8 is read as an empty string, as KiCad reads it");
        return 1;
    }

    // A text atom that may also be a number (the generator's version).
    int atom(u_int32_t list, u_int32_t n, const char* what, std::string* out)
    {
        if (n && kvor_sexp_is_number(s, n)) {
            kvor_sexp_value(s, n, out);
            return 1;
        }
        return text(list, n, what, out);
    }

    // A number as KiCad reads one: a number word without "+", finite, in
    // the range of a double.
    int number(u_int32_t list, u_int32_t n, const char* what, double* v)
    {
        if (!n) return fail(list, "%s missing", what);
        // The short path takes only number words (without "+" here).
        if (nd(n).kind == KVOR_SEXP_WORD && data[nd(n).off] != '+' && kvor_sexp_number_fast(data + nd(n).off, nd(n).len, v))
            return 1;
        if (!kvor_sexp_is_number(s, n) || data[nd(n).off] == '+') return fail(n, "%s expected (a number)", what);
        char buf[64];
        const char* p = data + nd(n).off;
        size_t len = nd(n).len;
        std::string big;
        const char* z;
        if (len < sizeof buf) {
            memcpy(buf, p, len);
            buf[len] = 0;
            z = buf;
        } else {
            big.assign(p, len);
            z = big.c_str();
        }
        errno = 0;
        char* end = nullptr;
        double d = strtod(z, &end);
        if (errno == ERANGE || !std::isfinite(d)) return fail(n, "%s out of range", what);
        *v = d;
        return 1;
    }
    // A length in mm as KiCad holds it: internal units (1/10000 mm),
    // rounded half away from zero, clamped to KiCad's bound.
    // wide: a stroke width, which KiCad bounds by its integers alone
    // (KiCad 9: -214748.3647 to 214748.3646 mm), not by its bound of
    // coordinates. KiCad 10 bounds it by the whole range of 32 bits
    // (-214748.3648 to 214748.3647 mm) after taking it as 64 bits: from
    // 2^63 units on, which 64 bits do not hold, it becomes the most
    // negative width.
    int length(u_int32_t list, u_int32_t n, const char* what, KvorIU* v, bool wide = false)
    {
        double d;
        if (!number(list, n, what, &d)) return 0;
        double u = d * 10000.0;
        if (wide && kicad10) {
            double r = std::round(u);
            if (r >= 9223372036854775808.0) {
                if (first_time(W_CLAMP)) {
                    warn(line(n), "a stroke width of 2^63 units or more becomes -214748.3648 mm, as KiCad 10 reads "
                                  "it {%s}",
                         quote(n).c_str());
                }
                r = -2147483648.0;
            } else if (r > 2147483647.0 || r < -2147483648.0) {
                if (first_time(W_CLAMP)) {
                    warn(line(n), "a stroke width beyond 214748.3647 mm is cut to that bound, as KiCad 10 reads it {%s}",
                         quote(n).c_str());
                }
                r = r > 0 ? 2147483647.0 : -2147483648.0;
            }
            *v = static_cast<KvorIU>(r);
            return 1;
        }
        if (wide) {
            double r = std::round(u);
            if (r > 2147483646.0 || r < -2147483647.0) {
                if (first_time(W_CLAMP)) {
                    warn(line(n), "a stroke width beyond 214748.3646 mm is cut to that bound, as KiCad reads it {%s}",
                         quote(n).c_str());
                }
                r = r > 0 ? 2147483646.0 : -2147483647.0;
            }
            *v = static_cast<KvorIU>(r);
            return 1;
        }
        if (u > kLenMax || u < -kLenMax) {
            if (first_time(W_CLAMP)) {
                warn(line(n), "a length beyond 151848.5687 mm is cut to that bound, as KiCad reads it {%s}",
                     quote(n).c_str());
            }
            u = u > 0 ? kLenMax : -kLenMax;
        }
        double r = std::round(u);
        if (r != u && std::fabs(r - u) > 1e-6 * (1 + std::fabs(u)) && first_time(W_ROUND)) {
            warn(line(n), "numbers with more than 4 decimals are rounded to 4, as KiCad reads them (first here) {%s}",
                 quote(n).c_str());
        }
        *v = static_cast<KvorIU>(r);
        return 1;
    }
    int integer(u_int32_t list, u_int32_t n, const char* what, long* v)
    {
        double d;
        if (!number(list, n, what, &d)) return 0;
        if (d > 2147483647.0 || d < -2147483648.0) return fail(n, "%s out of range", what);
        *v = static_cast<long>(d);
        return 1;
    }
    // 1 when the list holds no more than n atoms after its keyword (KiCad
    // refuses more), else 0 after a message naming the first one too many.
    int arity(u_int32_t list, unsigned n)
    {
        u_int32_t extra = arg(list, n);
        if (!extra) return 1;
        return fail(extra, "one item too many in (%s ...)", head(list).c_str());
    }
    int point(u_int32_t list, KvorSymPt* p, bool alone = true)
    {
        return length(list, arg(list, 0), "x", &p->x) && length(list, arg(list, 1), "y", &p->y) &&
               (!alone || arity(list, 2));
    }
    // A yes/no value; a list without it is yes.
    int boolean(u_int32_t list, bool* v)
    {
        u_int32_t a = arg(list);
        if (!a) {
            *v = true;
            return 1;
        }
        if (is_word(a, "yes")) {
            *v = true;
        } else if (is_word(a, "no")) {
            *v = false;
        } else {
            return fail(a, "yes or no expected");
        }
        if (next(a)) return fail(next(a), "one value expected");
        return 1;
    }
    // A yes/no value that must be there.
    int yes_no(u_int32_t list, bool* v)
    {
        if (!arg(list)) return fail(list, "yes or no expected");
        return boolean(list, v);
    }
    int unexpected(u_int32_t n, const char* where)
    {
        if (is_list(n)) return fail(n, "(%s) is not part of %s", head(n).c_str(), where);
        return fail(n, "unexpected word in %s", where);
    }

    unsigned e_size_line = 0;  // the line of the last (size ...) that effects() read
    // A text's font size as KiCad holds it: 0.001 mm to 250 mm (a pin's
    // name and number keep theirs).
    void font_bounds(KvorSymEffects* e)
    {
        bool cut = false;
        for (KvorIU* v : {&e->size_h, &e->size_w}) {
            if (*v < 10) *v = 10, cut = true;
            if (*v > 2500000) *v = 2500000, cut = true;
        }
        if (cut && first_time(W_FONT_SIZE))
            warn(e_size_line, "a font size below 0.001 mm or above 250 mm is taken as that bound, as KiCad takes it "
                              "(the first here)");
    }
    int color(u_int32_t list, KvorSymColor* c);
    int effects(u_int32_t list, KvorSymEffects* e, bool* mirror);
    int stroke(u_int32_t list, KvorSymStroke* st);
    int fill(u_int32_t list, KvorSymFill* f);
    int at(u_int32_t list, KvorSymPt* p, double* angle, bool need_angle);
    int property(u_int32_t list, KvorSymProperty* p, bool* has_id);
    int item(u_int32_t list, KvorSymItem* it, bool* hidden_text);
    int pin(u_int32_t list, KvorSymPin* p);
    int pin_text(u_int32_t list, std::string* text, KvorIU* size);
    int unit(u_int32_t list, const KvorSymbol& sym, KvorSymUnit* u, int* hidden);
    // The offset of the first polyline without points read since the last
    // call of take_empty (0: none).
    size_t empty_poly = 0;
    int symbol(u_int32_t list, KvorSymbol* sym, bool* has_keywords, bool* has_filters);
};

int Reader::color(u_int32_t list, KvorSymColor* c)
{
    double v[4];
    static const char* const names[4] = {"red", "green", "blue", "alpha"};
    u_int32_t a = arg(list);
    for (int i = 0; i < 4; i++, a = a ? next(a) : 0)
        if (!number(list, a, names[i], &v[i])) return 0;
    if (a) return unexpected(a, "a colour");
    if (v[0] != std::trunc(v[0]) || v[1] != std::trunc(v[1]) || v[2] != std::trunc(v[2]))
        if (first_time(W_COLOR))
            warn(line(list), "the fractions of a colour's red, green and blue are dropped, as KiCad reads them "
                             "(the first here)");
    auto whole = [](double d) {
        d = std::trunc(d);
        return d > 2147483647.0 ? 2147483647 : d < -2147483647.0 ? -2147483647 : static_cast<int>(d);
    };
    c->r = whole(v[0]);
    c->g = whole(v[1]);
    c->b = whole(v[2]);
    c->a = v[3] < 0 ? 0 : v[3] > 1 ? 1 : v[3];
    // No colour, as KiCad takes it: all four zero once read (the fractions
    // of red, green and blue dropped, the alpha within 0 and 1).
    c->set = c->r != 0 || c->g != 0 || c->b != 0 || c->a != 0;
    return 1;
}

int Reader::effects(u_int32_t list, KvorSymEffects* e, bool* mirror)
{
    *mirror = false;
    e_size_line = 0;
    for (u_int32_t c = arg(list); c; c = next(c)) {
        if (is_word(c, "hide")) {
            e->hide = true;
            continue;
        }
        Reader::Head h = head(c);
        if (h == "hide") {
            if (!boolean(c, &e->hide)) return 0;
        } else if (h == "font") {
            for (u_int32_t f = arg(c); f; f = next(f)) {
                if (is_word(f, "bold")) {
                    e->bold = true;
                    continue;
                }
                if (is_word(f, "italic")) {
                    e->italic = true;
                    continue;
                }
                Reader::Head fh = head(f);
                if (fh == "size") {
                    if (!arity(f, 2)) return 0;
                    if (!length(f, arg(f, 0), "the font height", &e->size_h) ||
                        !length(f, arg(f, 1), "the font width", &e->size_w))
                        return 0;
                    e_size_line = line(f);
                } else if (fh == "face") {
                    if (!arity(f, 1)) return 0;
                    if (!text(f, arg(f), "the font face", &e->face)) return 0;
                    e->has_face = true;
                } else if (fh == "thickness") {
                    if (!arity(f, 1)) return 0;
                    if (!length(f, arg(f), "the thickness", &e->thickness)) return 0;
                } else if (fh == "bold") {
                    if (!boolean(f, &e->bold)) return 0;
                } else if (fh == "italic") {
                    if (!boolean(f, &e->italic)) return 0;
                } else if (fh == "line_spacing") {
                    if (!arity(f, 1)) return 0;
                    if (!number(f, arg(f), "the line spacing", &e->line_spacing)) return 0;
                    e->has_line_spacing = true;
                } else if (fh == "color") {
                    if (!color(f, &e->color)) return 0;
                } else {
                    return unexpected(f, "a font");
                }
            }
        } else if (h == "justify") {
            for (u_int32_t j = arg(c); j; j = next(j)) {
                if (is_word(j, "left")) {
                    e->hjust = KVOR_SYM_HJ_LEFT;
                } else if (is_word(j, "right")) {
                    e->hjust = KVOR_SYM_HJ_RIGHT;
                } else if (is_word(j, "top")) {
                    e->vjust = KVOR_SYM_VJ_TOP;
                } else if (is_word(j, "bottom")) {
                    e->vjust = KVOR_SYM_VJ_BOTTOM;
                } else if (is_word(j, "mirror")) {
                    *mirror = true;
                } else {
                    return fail(j, "left, right, top, bottom or mirror expected (KiCad refuses this justification)");
                }
            }
        } else if (h == "href") {
            return fail(c, "a hyperlink on a symbol's text is not kept by kvor");
        } else {
            return unexpected(c, "text effects");
        }
    }
    if (*mirror && first_time(W_MIRROR))
        warn(line(list), "\"mirror\" in a justification is dropped, as KiCad drops it (the first here)");
    return 1;
}

int Reader::stroke(u_int32_t list, KvorSymStroke* st)
{
    st->width = 1524;  // a (stroke) without a width has KiCad's default line width, 0.1524 mm
    for (u_int32_t c = arg(list); c; c = next(c)) {
        Reader::Head h = head(c);
        if (h == "width") {
            if (!arity(c, 1)) return 0;
            if (!length(c, arg(c), "the stroke width", &st->width, true)) return 0;
        } else if (h == "type") {
            static const char* const types[] = {"default", "solid", "dash", "dot", "dash_dot", "dash_dot_dot"};
            u_int32_t a = arg(c);
            unsigned k = 0;
            while (k < 6 && !is_word(a, types[k])) k++;
            if (k == 6) return fail(a ? a : c, "a stroke type expected");
            if (!arity(c, 1)) return 0;
            st->type = static_cast<u_int8_t>(k);
        } else if (h == "color") {
            if (!color(c, &st->color)) return 0;
        } else {
            return unexpected(c, "a stroke");
        }
    }
    return 1;
}

int Reader::fill(u_int32_t list, KvorSymFill* f)
{
    for (u_int32_t c = arg(list); c; c = next(c)) {
        Reader::Head h = head(c);
        if (h == "type") {
            static const char* const types[] = {"none", "outline", "background", "color"};
            u_int32_t a = arg(c);
            unsigned k = 0;
            while (k < 4 && !is_word(a, types[k])) k++;
            if (k == 4) return fail(a ? a : c, "a fill type expected");
            if (!arity(c, 1)) return 0;
            f->type = static_cast<u_int8_t>(k);
        } else if (h == "color") {
            if (!color(c, &f->color)) return 0;
        } else {
            return unexpected(c, "a fill");
        }
    }
    return 1;
}

int Reader::at(u_int32_t list, KvorSymPt* p, double* angle, bool need_angle)
{
    if (!point(list, p, false)) return 0;
    u_int32_t a = arg(list, 2);
    if (!a) {
        if (need_angle) return fail(list, "an angle expected after x and y (KiCad refuses a position without one)");
        *angle = 0;
        return 1;
    }
    if (!number(list, a, "the angle", angle)) return 0;
    if (next(a)) return unexpected(next(a), "a position");
    return 1;
}

int Reader::property(u_int32_t list, KvorSymProperty* p, bool* has_id)
{
    *has_id = false;
    p->line = line(list);
    p->col = col(list);
    u_int32_t n = arg(list);
    if (is_word(n, "private")) {
        p->is_private = true;
        n = next(n);
    }
    if (!text(list, n, "the property's name", &p->name)) return 0;
    if (p->name.empty()) return fail(list, "a property without a name (KiCad refuses it)");
    u_int32_t v = n ? next(n) : 0;
    if (!text(list, v, "the property's value", &p->value)) return 0;
    bool has_at = false;
    for (u_int32_t c = next(v); c; c = next(c)) {
        Reader::Head h = head(c);
        if (h == "at") {
            if (!at(c, &p->at, &p->angle, true)) return 0;
            has_at = true;
        } else if (h == "effects") {
            bool mirror;
            bool hide = p->effects.hide;
            if (!effects(c, &p->effects, &mirror)) return 0;
            font_bounds(&p->effects);
            p->effects.hide = p->effects.hide || hide;
        } else if (h == "id") {
            if (!arity(c, 1)) return 0;
            if (!integer(c, arg(c), "the id", &p->id)) return 0;
            *has_id = true;
        } else if (h == "hide") {
            if (!boolean(c, &p->effects.hide)) return 0;
        } else if (h == "show_name") {
            if (!boolean(c, &p->show_name)) return 0;
        } else if (h == "do_not_autoplace") {
            if (!boolean(c, &p->do_not_autoplace)) return 0;
        } else {
            return unexpected(c, "a property");
        }
    }
    (void)has_at;
    return 1;
}

int Reader::pin_text(u_int32_t list, std::string* t, KvorIU* size)
{
    if (!text(list, arg(list), "the text", t)) return 0;
    u_int32_t c = next(arg(list));
    for (; c; c = next(c)) {
        if (head(c) != "effects") return unexpected(c, "a pin's name or number");
        if (c != next(arg(list))) return fail(c, "a second (effects) in a pin's name or number (KiCad refuses it)");
        KvorSymEffects e;
        bool mirror;
        if (!effects(c, &e, &mirror)) return 0;
        if (e.has_face || e.thickness || e.bold || e.italic || e.color.set || e.hjust || e.vjust || e.hide ||
            e.has_line_spacing || e.size_w != e.size_h) {
            if (first_time(W_PIN_FX))
                warn(line(c),
                     "of the effects of pin names and numbers only the font height is kept, as KiCad keeps it "
                     "(the first here) {%.60s}",
                     t->c_str());
        }
        *size = e.size_h;
    }
    return 1;
}

// A pin's electrical type: its index, or -1 (the old "unconnected" is
// "no_connect").
int pin_type_index(const Reader& rd, u_int32_t n)
{
    for (unsigned k = 0; k < KVOR_SYM_PIN_TYPE_COUNT; k++)
        if (rd.is_word(n, kvor_sym_pin_types[k])) return static_cast<int>(k);
    if (rd.is_word(n, "unconnected")) return KVOR_SYM_PIN_TYPE_COUNT - 1;  // no_connect
    return -1;
}

int Reader::pin(u_int32_t list, KvorSymPin* p)
{
    p->line = line(list);
    p->col = col(list);
    p->length = 25400;  // KiCad's length of a pin without one
    u_int32_t ty = arg(list), sh = ty ? next(ty) : 0;
    int ti = pin_type_index(*this, ty);
    if (ti < 0) return fail(ty ? ty : list, "a pin's electrical type expected");
    p->type = static_cast<u_int8_t>(ti);
    unsigned k = 0;
    while (k < KVOR_SYM_PIN_SHAPE_COUNT && !is_word(sh, kvor_sym_pin_shapes[k])) k++;
    if (k == KVOR_SYM_PIN_SHAPE_COUNT) return fail(sh ? sh : list, "a pin's graphic shape expected");
    p->shape = static_cast<u_int8_t>(k);
    for (u_int32_t c = next(sh); c; c = next(c)) {
        if (is_word(c, "hide")) {
            p->hide = true;
            continue;
        }
        Reader::Head h = head(c);
        if (h == "at") {
            double a;
            if (!at(c, &p->at, &a, true)) return 0;
            double t = std::trunc(a);
            if (t != 0 && t != 90 && t != 180 && t != 270)
                return fail(c, "a pin's angle must be 0, 90, 180 or 270 (KiCad refuses others)");
            if (t != a && first_time(W_PIN_ANGLE))
                warn(line(c), "pin angles are cut to a whole degree, as KiCad reads them (the first here) {%s}",
                     quote(arg(c, 2)).c_str());
            p->angle = static_cast<int>(t);
        } else if (h == "length") {
            if (!arity(c, 1)) return 0;
            if (!length(c, arg(c), "the pin length", &p->length)) return 0;
        } else if (h == "hide") {
            if (!boolean(c, &p->hide)) return 0;
        } else if (h == "name" || h == "number") {
            std::string* t = h == "name" ? &p->name : &p->number;
            if (!pin_text(c, t, h == "name" ? &p->name_size : &p->number_size)) return 0;
            if (t->find(' ') != std::string::npos) {
                if (first_time(W_PIN_BLANK))
                    warn(line(c), "a blank in a pin's name or number is written \"_\", as KiCad reads it (the first "
                                  "here) {%.60s}",
                         t->c_str());
                std::replace(t->begin(), t->end(), ' ', '_');
            }
        } else if (h == "alternate") {
            KvorSymAlternate alt;
            u_int32_t a = arg(c);
            if (!text(c, a, "the alternate's name", &alt.name)) return 0;
            u_int32_t at2 = next(a), as = at2 ? next(at2) : 0;
            ti = pin_type_index(*this, at2);
            if (ti < 0) return fail(at2 ? at2 : c, "a pin's electrical type expected");
            alt.type = static_cast<u_int8_t>(ti);
            k = 0;
            while (k < KVOR_SYM_PIN_SHAPE_COUNT && !is_word(as, kvor_sym_pin_shapes[k])) k++;
            if (k == KVOR_SYM_PIN_SHAPE_COUNT) return fail(as ? as : c, "a pin's graphic shape expected");
            alt.shape = static_cast<u_int8_t>(k);
            if (next(as)) return unexpected(next(as), "a pin alternate");
            // A second one of a name replaces the first, as KiCad keeps them.
            bool again = false;
            for (auto& o : p->alternates)
                if (o.name == alt.name) {
                    o = alt;
                    again = true;
                }
            if (again) {
                warn(line(c), "a second alternate {%.60s} of a pin replaces the first, as in KiCad", alt.name.c_str());
            } else {
                p->alternates.push_back(std::move(alt));
            }
        } else {
            return unexpected(c, "a pin");
        }
    }
    return 1;
}

int Reader::item(u_int32_t list, KvorSymItem* it, bool* hidden_text)
{
    *hidden_text = false;
    it->line = line(list);
    it->col = col(list);
    Reader::Head h = head(list);
    static const char* const kinds[] = {"", "arc", "circle", "rectangle", "polyline", "bezier", "text", "text_box"};
    unsigned k = 1;
    while (k < 8 && h != kinds[k]) k++;
    if (k == 8) return 0;
    it->kind = static_cast<u_int8_t>(k);
    u_int32_t c = arg(list);
    if (is_word(c, "private")) {
        it->is_private = true;
        c = next(c);
    }
    bool has_margins = false, has_start = false, has_end = false, has_size = false, has_mid = false;
    bool has_radius_form = false, has_circle_radius = false;
    if (k == KVOR_SYM_TEXT || k == KVOR_SYM_TEXT_BOX) {
        if (!text(list, c, "the text", &it->text)) return 0;
        c = next(c);
    }
    for (; c; c = next(c)) {
        Reader::Head ch = head(c);
        if (ch == "stroke" && k != KVOR_SYM_TEXT) {
            if (!stroke(c, &it->stroke)) return 0;
        } else if (ch == "fill" && k != KVOR_SYM_TEXT) {
            if (!fill(c, &it->fill)) return 0;
        } else if (ch == "start" && (k == KVOR_SYM_ARC || k == KVOR_SYM_RECTANGLE || k == KVOR_SYM_TEXT_BOX)) {
            if (!point(c, &it->a)) return 0;
            has_start = true;
        } else if (ch == "end" && (k == KVOR_SYM_ARC || k == KVOR_SYM_RECTANGLE || k == KVOR_SYM_TEXT_BOX)) {
            if (!point(c, &it->b)) return 0;
            has_end = true;
        } else if (ch == "mid" && k == KVOR_SYM_ARC) {
            if (!point(c, &it->mid)) return 0;
            has_mid = true;
        } else if (ch == "radius" && k == KVOR_SYM_ARC) {
            for (u_int32_t r = arg(c); r; r = next(r)) {
                Reader::Head rh = head(r);
                if (rh == "at") {
                    if (!point(r, &it->center)) return 0;
                } else if (rh == "length") {
                    if (!arity(r, 1)) return 0;
                    if (!length(r, arg(r), "the radius", &it->radius)) return 0;
                } else if (rh == "angles") {
                    if (!arity(r, 2)) return 0;
                    if (!number(r, arg(r, 0), "the start angle", &it->arc_angles[0]) ||
                        !number(r, arg(r, 1), "the end angle", &it->arc_angles[1]))
                        return 0;
                } else {
                    return unexpected(r, "an arc's radius");
                }
            }
            has_radius_form = true;
        } else if (ch == "center" && k == KVOR_SYM_CIRCLE) {
            if (!point(c, &it->center)) return 0;
        } else if (ch == "radius" && k == KVOR_SYM_CIRCLE) {
            if (!arity(c, 1)) return 0;
            if (!length(c, arg(c), "the radius", &it->radius)) return 0;
            has_circle_radius = true;
        } else if (ch == "pts" && (k == KVOR_SYM_POLYLINE || k == KVOR_SYM_BEZIER)) {
            for (u_int32_t x = arg(c); x; x = next(x)) {
                if (head(x) != "xy") return unexpected(x, "a list of points");
                KvorSymPt p;
                if (!point(x, &p)) return 0;
                it->pts.push_back(p);
            }
        } else if (ch == "at" && (k == KVOR_SYM_TEXT || k == KVOR_SYM_TEXT_BOX)) {
            if (!at(c, &it->at, &it->angle, true)) return 0;
        } else if (ch == "size" && k == KVOR_SYM_TEXT_BOX) {
            if (!point(c, &it->size)) return 0;
            has_size = true;
        } else if (ch == "margins" && k == KVOR_SYM_TEXT_BOX) {
            if (!arity(c, 4)) return 0;
            for (int i = 0; i < 4; i++)
                if (!length(c, arg(c, static_cast<unsigned>(i)), "a margin", &it->margins[i])) return 0;
            has_margins = true;
        } else if (ch == "effects" && (k == KVOR_SYM_TEXT || k == KVOR_SYM_TEXT_BOX)) {
            bool mirror;
            if (!effects(c, &it->effects, &mirror)) return 0;
            font_bounds(&it->effects);
        } else {
            return unexpected(c, kinds[k]);
        }
    }
    if (k == KVOR_SYM_POLYLINE && it->pts.empty() && !empty_poly) empty_poly = nd(list).off;
    if (k == KVOR_SYM_BEZIER) {
        // KiCad's four points: more are refused, missing ones are 0 0.
        if (it->pts.size() > 4) return fail(list, "a Bezier curve of more than 4 points (KiCad refuses it)");
        it->pts.resize(4);
    }
    if (k == KVOR_SYM_TEXT) {
        double r = std::round(it->angle);
        if (r != it->angle && first_time(W_TEXT_ANGLE))
            warn(it->line, "text angles are rounded to a whole degree, as KiCad reads them (the first here) {%.60s}",
                 it->text.c_str());
        it->angle = r;
        if (it->effects.hide) *hidden_text = true;
    }
    if (k == KVOR_SYM_TEXT_BOX) {
        if (has_start && !has_size) {
            it->at = it->a;
            it->size.x = it->b.x - it->a.x;
            it->size.y = it->b.y - it->a.y;
        }
        (void)has_end;
        if (!has_margins) {
            KvorIU m = static_cast<KvorIU>(std::round(static_cast<double>(it->effects.size_h) * 0.8));
            for (auto& x : it->margins) x = m;
        }
    }
    if (k == KVOR_SYM_CIRCLE) {
        // KiCad holds the radius as a distance of at least one unit.
        (void)has_circle_radius;
        if (it->radius < 0) it->radius = -it->radius;
        if (it->radius == 0) it->radius = 1;
    }
    if (k == KVOR_SYM_ARC) {
        if (has_radius_form && !has_mid) it->arc_radius_form = true;
        if (!has_radius_form && !has_mid) it->a = it->b = KvorSymPt();  // as KiCad holds such an arc
        KvorSymPt mid = it->mid;
        kvor_sym_arc_fix(it, version);
        // A mid-point that KiCad moves by more than its rounding: the file's
        // arc is not the one KiCad draws (a mid off the arc through the
        // ends, or an old file's half circle or larger arc).
        double dx = static_cast<double>(it->mid.x - mid.x), dy = static_cast<double>(it->mid.y - mid.y);
        if (has_mid && dx * dx + dy * dy > 100.0 * 100.0 && first_time(W_ARC))
            warn(it->line,
                 "KiCad moves the mid-point of an arc by %.4f mm, to the arc it draws through the ends (the first here)",
                 std::sqrt(dx * dx + dy * dy) / 10000.0);
    }
    return 1;
}

// Splits "NAME_U_B" into its unit and body style numbers; 0 when it is not
// of that form for the symbol name given.
bool unit_name_split(const std::string& n, const std::string& sym, int* u, int* b)
{
    size_t p2 = n.rfind('_');
    if (p2 == std::string::npos || p2 == 0) return false;
    size_t p1 = n.rfind('_', p2 - 1);
    if (p1 == std::string::npos) return false;
    if (n.compare(0, p1, sym) != 0 || p1 != sym.size()) return false;
    // As KiCad reads the numbers: blanks and a sign before the digits.
    auto num = [](const std::string& t, int* v) {
        size_t i = 0;
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) i++;
        bool neg = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
        if (i == t.size() || t.size() - i > 9) return false;
        long x = 0;
        for (; i < t.size(); i++) {
            if (t[i] < '0' || t[i] > '9') return false;
            x = x * 10 + (t[i] - '0');
        }
        *v = static_cast<int>(neg ? -x : x);
        return true;
    };
    return num(n.substr(p1 + 1, p2 - p1 - 1), u) && num(n.substr(p2 + 1), b);
}

// A symbol name as KiCad holds it: without its "lib:" nickname.
// "{slash}" in a name is "/", as KiCad reads it.
void unescape_slash(std::string* n)
{
    for (size_t at = n->find("{slash}"); at != std::string::npos; at = n->find("{slash}", at + 1))
        n->replace(at, 7, "/");
}

void strip_nickname(std::string* n)
{
    size_t c = n->find(':');
    if (c != std::string::npos) n->erase(0, c + 1);
    unescape_slash(n);
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The text without the blanks at its ends; 1 when there were any.
bool trim(std::string* t)
{
    size_t a = 0, b = t->size();
    while (a < b && space((*t)[a])) a++;
    while (b > a && space((*t)[b - 1])) b--;
    if (a == 0 && b == t->size()) return false;
    *t = t->substr(a, b - a);
    return true;
}

// The words of the text joined by single blanks; 1 when that changed it.
bool words(std::string* t)
{
    std::string o;
    size_t i = 0, n = t->size();
    while (i < n) {
        while (i < n && space((*t)[i])) i++;
        size_t j = i;
        while (j < n && !space((*t)[j])) j++;
        if (j > i) {
            if (!o.empty()) o += ' ';
            o.append(*t, i, j - i);
        }
        i = j;
    }
    if (o == *t) return false;
    *t = std::move(o);
    return true;
}

int Reader::unit(u_int32_t list, const KvorSymbol& sym, KvorSymUnit* u, int* hidden)
{
    u->line = line(list);
    u->col = col(list);
    std::string n;
    if (!text(list, arg(list), "the unit's name", &n)) return 0;
    unescape_slash(&n);
    if (!unit_name_split(n, sym.name, &u->unit, &u->body))
        return fail(arg(list), "a unit sub-symbol's name must be the symbol's name, \"_\", the unit and \"_\" and the "
                               "body style (KiCad refuses others)");
    for (u_int32_t c = next(arg(list)); c; c = next(c)) {
        Reader::Head h = head(c);
        if (h == "pin") {
            KvorSymPin p;
            if (!pin(c, &p)) return 0;
            u->pins.push_back(std::move(p));
        } else if (h == "unit_name") {
            if (!arity(c, 1)) return 0;
            if (!text(c, arg(c), "the unit's name", &u->unit_name)) return 0;
            u->has_unit_name = true;
        } else if (h == "arc" || h == "circle" || h == "rectangle" || h == "polyline" || h == "bezier" || h == "text" ||
                   h == "text_box") {
            KvorSymItem it;
            bool hid;
            if (!item(c, &it, &hid)) return 0;
            if (hid) {
                warn(it.line,
                     kicad10 ? "the hidden text {%.60s} is dropped and an empty property \"Field42\" written first, "
                               "as in KiCad 10"
                             : "the hidden text {%.60s} is dropped and an empty property \"Field-1\" written in its "
                               "place, as in KiCad",
                     it.text.c_str());
                (*hidden)++;
                continue;
            }
            u->items.push_back(std::move(it));
        } else {
            return unexpected(c, "a unit sub-symbol");
        }
    }
    return 1;
}

// The properties of a symbol as KiCad orders them.
struct Props {
    KvorSymProperty mand[5];
    bool has_mand[5] = {false, false, false, false, false};
    struct User {
        KvorSymProperty p;
        long ordinal;
    };
    std::vector<User> user;
    std::unordered_set<std::string> names;  // of the user fields
    // The ordinals taken, each mapped to a hint of the next free one above
    // it (path-compressed, so that many fields of one id cost no more than
    // as many steps).
    std::unordered_map<long, long> taken_ord;
    // The first ordinal free from o on, which is then taken.
    long free_from(long o)
    {
        std::vector<long> path;
        for (auto it = taken_ord.find(o); it != taken_ord.end(); it = taken_ord.find(o)) {
            path.push_back(o);
            o = it->second > o ? it->second : o + 1;
        }
        for (long q : path) taken_ord[q] = o + 1;
        taken_ord[o] = o + 1;
        return o;
    }
    std::unordered_map<std::string, unsigned> next_suffix;
    bool has_locked = false, has_keywords = false, has_filters = false;
    KvorSymProperty locked, keywords, filters;
};

int Reader::symbol(u_int32_t list, KvorSymbol* sym, bool* has_keywords, bool* has_filters)
{
    sym->line = line(list);
    sym->col = col(list);
    u_int32_t nn = arg(list);
    if (!text(list, nn, "the symbol's name", &sym->name)) return 0;
    strip_nickname(&sym->name);
    if (sym->name.find_first_of("<>\"\\:") != std::string::npos)
        return fail(nn, "a symbol's name must not hold <, >, \", \\ or a second \":\" (KiCad refuses it)");
    Props pr;
    int hidden = 0;
    std::unordered_map<int, std::string> unit_names;  // a unit's last name
    // The units by unit and body style: a second sub-symbol of the same
    // pair adds its items to the first, as KiCad reads them.
    std::unordered_map<long long, size_t> unit_at;
    auto unit_key = [](const KvorSymUnit& u) {
        return static_cast<long long>(u.unit) * 4294967296LL + static_cast<u_int32_t>(u.body);
    };
    // A polyline without points, by unit: KiCad refuses it beside another shape.
    std::unordered_map<long long, size_t> empty_at;
    auto add_unit = [&](KvorSymUnit&& u) {
        long long key = unit_key(u);
        auto it = unit_at.find(key);
        if (it == unit_at.end()) {
            unit_at.emplace(key, sym->units.size());
            sym->units.push_back(std::move(u));
            return;
        }
        KvorSymUnit& o = sym->units[it->second];
        for (auto& i : u.items) o.items.push_back(std::move(i));
        for (auto& p : u.pins) o.pins.push_back(std::move(p));
    };
    bool derived = false;
    bool flags_seen = false;
    unsigned units_dropped_line = 0;
    for (u_int32_t c = next(nn); c; c = next(c)) {
        Reader::Head h = head(c);
        if (h == "extends") {
            if (!arity(c, 1)) return 0;
            if (!text(c, arg(c), "the parent's name", &sym->extends)) return 0;
            derived = true;
        } else if ((h == "body_styles" || h == "in_pos_files" || h == "duplicate_pin_numbers_are_jumpers" ||
                    (h == "power" && arg(c))) &&
                   version <= KVOR_SYM_VERSION_9 && !kicad10) {
            // (KiCad 10 reads them in a file of any version.)
            return fail(c, "KiCad 10's (%s ...) in a file of version %ld (KiCad 9 refuses it)", h.c_str(), version);
        } else if (h == "power") {
            sym->power = true;
            u_int32_t a = arg(c);
            if (!arity(c, 1)) return 0;
            if (is_word(a, "local")) {
                sym->power_local = true;
            } else if (a && !is_word(a, "global")) {
                return fail(a, "global or local expected");
            }
        } else if (h == "body_styles") {
            sym->has_body_styles = true;
            for (u_int32_t a = arg(c); a; a = next(a)) {
                if (is_word(a, "demorgan")) {
                    sym->body_styles_demorgan = true;
                    continue;
                }
                std::string t;
                if (!text(c, a, "a body style's name", &t)) return 0;
                sym->body_style_names.push_back(t);
            }
        } else if (h == "pin_numbers") {
            for (u_int32_t a = arg(c); a; a = next(a)) {
                if (is_word(a, "hide")) {
                    sym->pin_numbers_hide = true;
                } else if (head(a) == "hide") {
                    if (!boolean(a, &sym->pin_numbers_hide)) return 0;
                } else {
                    return unexpected(a, "pin_numbers");
                }
            }
            flags_seen = true;
        } else if (h == "pin_names") {
            for (u_int32_t a = arg(c); a; a = next(a)) {
                if (is_word(a, "hide")) {
                    sym->pin_names_hide = true;
                } else if (head(a) == "hide") {
                    if (!boolean(a, &sym->pin_names_hide)) return 0;
                } else if (head(a) == "offset") {
                    if (!arity(a, 1)) return 0;
                    if (!length(a, arg(a), "the offset", &sym->pin_names_offset)) return 0;
                } else {
                    return unexpected(a, "pin_names");
                }
            }
            flags_seen = true;
        } else if (h == "exclude_from_sim") {
            if (!yes_no(c, &sym->exclude_from_sim)) return 0;
            flags_seen = flags_seen || sym->exclude_from_sim;
        } else if (h == "in_bom") {
            if (!yes_no(c, &sym->in_bom)) return 0;
            flags_seen = flags_seen || !sym->in_bom;
        } else if (h == "on_board") {
            if (!yes_no(c, &sym->on_board)) return 0;
            flags_seen = flags_seen || !sym->on_board;
        } else if (h == "in_pos_files") {
            if (!boolean(c, &sym->in_pos_files)) return 0;
        } else if (h == "duplicate_pin_numbers_are_jumpers") {
            if (!boolean(c, &sym->duplicate_pin_numbers_are_jumpers)) return 0;
        } else if (h == "embedded_fonts") {
            if (!yes_no(c, &sym->embedded_fonts)) return 0;
        } else if (h == "property") {
            KvorSymProperty p;
            bool has_id;
            if (!property(c, &p, &has_id)) return 0;
            const std::string& n = p.name;
            int m = -1;
            for (int i = 0; i < 5; i++)
                if (strcasecmp(n.c_str(), kMandatory[i]) == 0) m = i;
            bool changed = false;
            if (m >= 0 || n == "ki_description") {
                changed = trim(&p.value);
            } else if (n == "ki_fp_filters") {
                changed = words(&p.value);
            }
            if (changed && first_time(W_TRIM))
                warn(p.line, "the blanks at the ends of the %s {%.60s} are dropped, as KiCad reads it (the first here)",
                     n.c_str(), p.value.c_str());
            if ((n == "ki_keywords" || n == "ki_fp_filters") && p.value.empty()) continue;  // as none
            if (n == "ki_keywords" || n == "ki_fp_filters" || n == "ki_locked") {
                Props* q = &pr;
                bool* has = n == "ki_keywords" ? &q->has_keywords : n == "ki_fp_filters" ? &q->has_filters
                                                                                         : &q->has_locked;
                KvorSymProperty* dst = n == "ki_keywords" ? &q->keywords : n == "ki_fp_filters" ? &q->filters
                                                                                                : &q->locked;
                if (*has && dst->value != p.value && n != "ki_locked")
                    warn(p.line, "the property {%s} replaces the one at line %u, as in KiCad", n.c_str(), dst->line);
                *has = true;
                *dst = std::move(p);
            } else if (n == "ki_description" || (m >= 0 && (!has_id || p.id < 5 || kicad10))) {
                bool text_only = m < 0;  // ki_description gives the Description its text alone
                if (m < 0) m = 4;
                if (pr.has_mand[m] && pr.mand[m].value != p.value)
                    warn(p.line, "the property {%s} replaces the %s {%.60s} at line %u, as in KiCad", n.c_str(),
                         kMandatory[m], pr.mand[m].value.c_str(), pr.mand[m].line);
                if (text_only) {
                    if (!pr.has_mand[m]) {
                        pr.mand[m].effects.hide = true;
                        pr.mand[m].line = p.line;
                        pr.mand[m].col = p.col;
                    }
                    pr.mand[m].name = kMandatory[m];
                    pr.mand[m].value = std::move(p.value);
                } else {
                    p.name = kMandatory[m];
                    pr.mand[m] = std::move(p);
                }
                pr.has_mand[m] = true;
            } else {
                // The ordinal that orders the user fields, as KiCad's
                // re-save orders them (fitted to its outputs on 20 files of
                // ids below, at and above the mandatory ones, missing and
                // repeated): an id of 4 or more, else 4 and the count of
                // the user fields before it; one taken already, the next
                // one free above it.
                long ord = pr.free_from(has_id && p.id >= 4 ? p.id : 4 + static_cast<long>(pr.user.size()));
                // A name taken: NAME_1, NAME_2, ... the first one free.
                auto taken = [&pr](const std::string& t) {
                    for (const char* mn : kMandatory)
                        if (strcasecmp(t.c_str(), mn) == 0) return true;
                    return pr.names.count(t) > 0;
                };
                if (taken(p.name)) {
                    std::string base = p.name, t;
                    unsigned& from = pr.next_suffix[base];
                    for (unsigned i = from ? from : 1;; i++) {
                        t = base + "_" + std::to_string(i);
                        if (!taken(t)) {
                            from = i;
                            break;
                        }
                    }
                    if (m >= 0 && first_time(W_WRONG_ID))
                        warn(p.line,
                             "the property {%s} has the id %ld, which KiCad 9 takes for a field of its own: it is "
                             "written as {%s}, and %s is left as it is (the first here)",
                             base.c_str(), p.id, t.c_str(), base.c_str());
                    else if (m < 0 && first_time(W_DUP_PROP))
                        warn(p.line, "a second property {%s} is written as {%s}, as KiCad names it (the first here)",
                             base.c_str(), t.c_str());
                    p.name = t;
                }
                pr.names.insert(p.name);
                pr.user.push_back(Props::User{std::move(p), ord});
            }
        } else if (h == "symbol") {
            KvorSymUnit u;
            empty_poly = 0;
            if (!unit(c, *sym, &u, &hidden)) return 0;
            if (empty_poly && !empty_at.count(unit_key(u))) empty_at[unit_key(u)] = empty_poly;
            if (u.has_unit_name) unit_names[u.unit] = u.unit_name;
            if (derived) {
                if ((!u.items.empty() || !u.pins.empty()) && !units_dropped_line) units_dropped_line = u.line;
                continue;
            }
            if (u.items.empty() && u.pins.empty()) {
                warn(u.line, "the empty unit sub-symbol {%s_%d_%d} is dropped, as KiCad drops it", sym->name.c_str(),
                     u.unit, u.body);
                continue;
            }
            add_unit(std::move(u));
        } else if (h == "arc" || h == "circle" || h == "rectangle" || h == "polyline" || h == "bezier" ||
                   h == "text" || h == "text_box" || h == "pin") {
            // KiCad puts it in unit 1, body style 1.
            if (first_time(W_LOOSE))
                warn(line(c), "a drawing item outside the unit sub-symbols is put in unit 1, body style 1, as "
                              "KiCad reads it (the first here)");
            KvorSymUnit u;
            u.unit = u.body = 1;
            u.line = line(c);
            if (h == "pin") {
                KvorSymPin p;
                if (!pin(c, &p)) return 0;
                u.pins.push_back(std::move(p));
            } else {
                KvorSymItem it;
                bool hid;
                if (!item(c, &it, &hid)) return 0;
                if (hid) {
                    warn(it.line,
                         kicad10 ? "the hidden text {%.60s} is dropped and an empty property \"Field42\" written "
                                   "first, as in KiCad 10"
                                 : "the hidden text {%.60s} is dropped and an empty property \"Field-1\" written in "
                                   "its place, as in KiCad",
                         it.text.c_str());
                    hidden++;
                    continue;
                }
                u.items.push_back(std::move(it));
                if (empty_poly && !empty_at.count(unit_key(u))) empty_at[unit_key(u)] = empty_poly;
                empty_poly = 0;
            }
            if (derived) {
                if (!units_dropped_line) units_dropped_line = u.line;
                continue;
            }
            add_unit(std::move(u));
        } else if (h == "embedded_files") {
            // An empty list is no files (KiCad writes none back).
            KvorSymFileFault ft;
            std::vector<u_int32_t> dropped;
            if (!kvor_sym_files_read(s, c, &sym->files, &dropped, &ft)) return fail(ft.node, "%s", ft.what.c_str());
            for (u_int32_t d : dropped)
                warn(line(d), "a second embedded file of one name and data is dropped, as KiCad drops it");
        } else {
            return unexpected(c, "a symbol");
        }
    }
    if (!sym->embedded_fonts && kvor_sym_files_drop_fonts(&sym->files))
        warn(sym->line, "the fonts embedded in the symbol {%s} are dropped, as KiCad drops them without "
                        "(embedded_fonts yes)", sym->name.c_str());
    if (derived) {
        if (flags_seen)
            warn(sym->line, "the flags of the derived symbol {%s} are dropped, as KiCad drops them (it takes its "
                            "parent's)", sym->name.c_str());
        sym->pin_numbers_hide = sym->pin_names_hide = false;  // (power) stays: KiCad keeps a derived one's own
        sym->pin_names_offset = 5080;
        sym->exclude_from_sim = false;
        sym->in_bom = sym->on_board = true;
        if (units_dropped_line)
            warn(units_dropped_line, "the drawing of the derived symbol {%s} is dropped, as KiCad drops it",
                 sym->name.c_str());
    }
    for (const auto& u : sym->units) {
        auto e = empty_at.find(unit_key(u));
        if (e == empty_at.end()) continue;
        unsigned shapes = 0;
        for (const auto& i : u.items) shapes += i.kind <= KVOR_SYM_BEZIER;
        if (shapes > 1) {
            size_t off = e->second;
            unsigned long ln = line_of(off);
            kvor_error("kvor: %s:%lu:%lu: a polyline without points beside another shape of its unit (KiCad refuses "
                       "it)\n",
                       file, ln, col_of(off));
            return 0;
        }
    }
    // unit_name: a unit's last name, on each of its body styles (also one
    // read in a sub-symbol that was dropped as empty).
    for (auto& u : sym->units) {
        auto n = unit_names.find(u.unit);
        u.has_unit_name = n != unit_names.end();
        u.unit_name = u.has_unit_name ? n->second : std::string();
    }
    // The properties in KiCad's order.
    sym->properties.clear();
    // KiCad 10 puts the empty property of a hidden text first, as "Field42".
    for (int i = 0; kicad10 && i < hidden; i++) {
        KvorSymProperty f;
        f.name = "Field42";
        sym->properties.push_back(std::move(f));
    }
    for (int i = 0; i < 5; i++) {
        if (!pr.has_mand[i]) {
            pr.mand[i].name = kMandatory[i];
            pr.mand[i].effects.hide = i >= 2;
        }
        sym->properties.push_back(std::move(pr.mand[i]));
    }
    for (int i = 0; !kicad10 && i < hidden; i++) {
        KvorSymProperty f;
        f.name = "Field-1";
        sym->properties.push_back(std::move(f));
    }
    std::stable_sort(pr.user.begin(), pr.user.end(),
                     [](const Props::User& a, const Props::User& b) { return a.ordinal < b.ordinal; });
    for (auto& u : pr.user) sym->properties.push_back(std::move(u.p));
    if (pr.has_locked) {
        // A flag of the symbol, written back in a form of KiCad's own.
        KvorSymProperty k;
        k.name = "ki_locked";
        k.line = pr.locked.line;
        k.col = pr.locked.col;
        sym->properties.push_back(std::move(k));
    }
    *has_keywords = pr.has_keywords;
    *has_filters = pr.has_filters;
    auto ki = [sym](KvorSymProperty& p, const char* name) {
        KvorSymProperty k;
        k.name = name;
        k.value = std::move(p.value);
        k.effects.hide = true;
        k.line = p.line;
        k.col = p.col;
        sym->properties.push_back(std::move(k));
    };
    if (pr.has_keywords) ki(pr.keywords, "ki_keywords");
    if (pr.has_filters) ki(pr.filters, "ki_fp_filters");
    return 1;
}

// What one pass over a run of top-level lists gives.
struct Part {
    std::vector<KvorSymbol> symbols;
    std::vector<u_int8_t> own_keywords, own_filters;  // per symbol
    std::vector<size_t> offs;                          // per symbol: its "(" in the file
    // A conversion's reader: per symbol, its text (buf: the thread's run).
    std::vector<KvorSymTexts::Span> spans;
    KvorSymTexts* texts = nullptr;
    // Helpers of a conversion's reader: the symbol of list i goes to
    // slots[i] (used[i] set), one array for all, no copy when they join.
    KvorSymbol* slots = nullptr;
    std::vector<u_int8_t>* used = nullptr;
    int ok = 1;
};

// A symbol to be read again when it is written: what the whole-library
// steps read of it, its ki_keywords and ki_fp_filters (texts alone, as the
// reader makes them) kept in its span.
void make_light(KvorSymbol* sym, KvorSymTexts::Span* sp)
{
    KvorSymbol l;
    l.name = std::move(sym->name);
    l.extends = std::move(sym->extends);
    l.power = sym->power;
    l.power_local = sym->power_local;
    l.line = sym->line;
    for (auto& p : sym->properties) {
        if (p.name == "ki_keywords") {
            sp->keywords = std::move(p.value);
            sp->ki |= 1;
        } else if (p.name == "ki_fp_filters") {
            sp->filters = std::move(p.value);
            sp->ki |= 2;
        }
    }
    sp->keywords.shrink_to_fit();
    sp->filters.shrink_to_fit();
    l.name.shrink_to_fit();
    *sym = std::move(l);
}

int read_lists(Reader* rd, const std::vector<size_t>& lists, size_t from, size_t to, size_t limit, Part* part)
{
    for (size_t i = from; i < to; i++) {
        size_t off = lists[i];
        if (off >= limit) break;
        size_t end;
        KvorSexpError err;
        if (!kvor_sexp_parse(rd->data, rd->size, off, &rd->s, &end, &err)) {
            kvor_error("kvor: %s:%lu:%lu: %s\n", rd->file, err.line, err.col, err.what.c_str());
            return 0;
        }
        u_int32_t l = 1;
        Reader::Head h = rd->head(l);
        if (h == "symbol") {
            KvorSymbol sym;
            bool kw, ff;
            if (!rd->symbol(l, &sym, &kw, &ff)) return 0;
            // The model holds what it needs of the list's bytes and nodes
            // (a list may be large: an embedded file's data). A text made
            // pieces of the file reads its bytes again: given back after.
            if (!rd->write_kicad) rd->release(end);
            if (rd->s.nodes.capacity() > (1u << 20)) std::vector<KvorSexpNode>().swap(rd->s.nodes);
            // No room to spare: a large library's model is most of a
            // conversion's memory.
            KvorSymTexts::Span sp;
            if (rd->write_kicad) {
                // Written later, in the library's order, read again from
                // the file: only what the whole-library steps read is kept.
                // But in a file in normal form, the text shares its lines
                // with the file: written now, it is held as pieces of the
                // file (a few bytes), and not read again. A file of another
                // layout shares no lines: after 8 texts in a row, no more
                // are tried.
                sp.buf = static_cast<size_t>(-2);
                sp.at = off;
                sp.len = end - off;
                if (rd->pieces_missed < 8) {
                    size_t at = kvor_out_memory_size();
                    if (!kvor_sym_symbol_write(sym, rd->write_kicad)) return 0;
                    size_t n = kvor_out_memory_size() - at;
                    const char* t = kvor_out_memory_data();
                    size_t from = off;
                    while (from > 0 && rd->data[from - 1] != '\n') from--;
                    std::string& rec = rd->pieces;
                    rec.clear();
                    // Its lines are looked for in its own bytes alone: the
                    // pages after it are not read before their time.
                    int shared = t && kvor_sym_pieces_make(t + at, n, rd->data, end, from, &rec);
                    kvor_out_memory_cut(at);
                    if (shared) {
                        if (!kvor_out(rec.data(), rec.size())) return 0;
                        sp.buf = 0;
                        sp.pieces = true;
                        sp.off = at;
                        sp.plen = rec.size();
                        rd->pieces_missed = 0;
                    } else {
                        rd->pieces_missed++;
                    }
                }
                make_light(&sym, &sp);
            } else {
                sym.properties.shrink_to_fit();
                sym.units.shrink_to_fit();
                for (auto& u : sym.units) {
                    u.items.shrink_to_fit();
                    u.pins.shrink_to_fit();
                    for (auto& it : u.items) it.pts.shrink_to_fit();
                }
            }
            if (rd->write_kicad) part->spans.push_back(sp);
            if (part->slots) {
                part->slots[i] = std::move(sym);
                (*part->used)[i] = 1;
            } else {
                part->symbols.push_back(std::move(sym));
            }
            rd->release(end);
            part->own_keywords.push_back(kw);
            part->own_filters.push_back(ff);
            part->offs.push_back(off);
        } else if (h == "version" && off != lists[0]) {
            return rd->fail(l, "a second (version) (KiCad refuses it)");
        } else if (h == "version" || h == "generator" || h == "generator_version") {
            // The header, read by the caller.
        } else {
            return rd->unexpected(l, "a symbol library");
        }
    }
    return 1;
}

// The parents of derived symbols, in file order: each must come earlier;
// ki_keywords and ki_fp_filters are inherited.
int resolve(Reader* rd, Part* all)
{
    std::unordered_map<std::string, size_t> seen;
    seen.reserve(all->symbols.size() * 2);
    std::vector<size_t> dead;
    std::vector<size_t> root(all->symbols.size());
    for (size_t i = 0; i < root.size(); i++) root[i] = i;
    // The order of the work: the file's; for KiCad 10's files, which may
    // hold a derived symbol before its parent, every parent before its
    // children (an explicit stack: a chain of derivations may be long).
    std::vector<size_t> order;
    order.reserve(all->symbols.size());
    if (rd->version > KVOR_SYM_VERSION_9 || rd->kicad10) {
        std::unordered_map<std::string, size_t> last;
        for (size_t i = 0; i < all->symbols.size(); i++) last[all->symbols[i].name] = i;
        std::vector<u_int8_t> state(all->symbols.size(), 0);  // 0 to do, 1 on the stack, 2 done
        std::vector<size_t> stack;
        for (size_t i = 0; i < all->symbols.size(); i++) {
            if (state[i]) continue;
            stack.push_back(i);
            while (!stack.empty()) {
                size_t j = stack.back();
                const std::string& e = all->symbols[j].extends;
                auto pj = e.empty() ? last.end() : last.find(e);
                if (state[j] == 0 && pj != last.end() && pj->second > j && state[pj->second] == 0) {
                    state[j] = 1;
                    stack.push_back(pj->second);
                    continue;
                }
                stack.pop_back();
                if (state[j] != 2) {
                    state[j] = 2;
                    order.push_back(j);
                }
            }
        }
    } else {
        for (size_t i = 0; i < all->symbols.size(); i++) order.push_back(i);
    }
    for (size_t i : order) {
        KvorSymbol& s = all->symbols[i];
        // A parent not in a folder's file is in another file of the folder.
        if (!s.extends.empty() && !(rd->alone && !seen.count(s.extends))) {
            auto it = seen.find(s.extends);
            if (it == seen.end() && kvor_sym_read_parents_elsewhere) {
                // Kept as read: the reader of the whole folder resolves it.
            } else if (it == seen.end()) {
                unsigned long ln, col;
                kvor_sexp_where(rd->data, all->offs[i], &ln, &col);
                if (rd->version > KVOR_SYM_VERSION_9 || rd->kicad10)
                    kvor_error("kvor: %s:%lu:%lu: the parent {%s} of the derived symbol {%s} is not in the file "
                               "(KiCad refuses it)\n",
                               rd->file, ln, col, s.extends.c_str(), s.name.c_str());
                else
                    kvor_error("kvor: %s:%lu:%lu: the parent {%s} of the derived symbol {%s} is not a symbol before it "
                               "(KiCad 9 refuses it)\n",
                               rd->file, ln, col, s.extends.c_str(), s.name.c_str());
                return 0;
            } else {
                root[i] = root[it->second];
                if (s.power && rd->kicad10) {
                    // KiCad 10 drops it.
                    kvor_error("kvor: %s:%u: warning: the (power) of the derived symbol {%s} is dropped, as KiCad 10 "
                               "drops it\n",
                               rd->file, s.line, s.name.c_str());
                    s.power = s.power_local = false;
                }
                if (s.power) {
                    // KiCad makes the root symbol a power symbol.
                    KvorSymbol& r = all->symbols[root[i]];
                    if (!r.power) {
                        kvor_error("kvor: %s:%u: warning: the (power) of the derived symbol {%s} makes {%s} a power "
                                   "symbol, as in KiCad\n",
                                   rd->file, s.line, s.name.c_str(), r.name.c_str());
                        r.power = true;
                        // Its text as written lacks it: read again.
                        if (!all->spans.empty() && all->spans[root[i]].pieces) {
                            all->spans[root[i]].pieces = false;
                            all->spans[root[i]].buf = static_cast<size_t>(-2);
                        }
                    }
                    s.power = s.power_local = false;
                }
                const KvorSymbol& p = all->symbols[it->second];
                auto changed = [&]() {
                    if (all->spans.empty()) return;
                    all->spans[i].buf = static_cast<size_t>(-2);
                    all->spans[i].pieces = false;
                };
                bool own_kw = all->own_keywords[i], own_ff = all->own_filters[i];
                if (!all->spans.empty()) {
                    // Read again when written: the texts inherited go in its span.
                    KvorSymTexts::Span& d = all->spans[i];
                    const KvorSymTexts::Span& ps = all->spans[it->second];
                    if (!own_kw && (ps.ki & 1)) {
                        d.keywords = ps.keywords;
                        d.ki |= 1;
                        changed();
                    }
                    if (!own_ff && (ps.ki & 2)) {
                        d.filters = ps.filters;
                        d.ki |= 2;
                        changed();
                    }
                }
                auto inherit = [&](const char* name, bool own) {
                    if (own) return;
                    for (const auto& pp : p.properties)
                        if (pp.name == name) {
                            changed();
                            KvorSymProperty k = pp;
                            k.line = 0;
                            s.properties.push_back(std::move(k));
                            return;
                        }
                };
                // ki_keywords before ki_fp_filters: keep that order when adding.
                if (all->spans.empty() && !own_kw) {
                    // insert before an own ki_fp_filters
                    for (const auto& pp : p.properties)
                        if (pp.name == "ki_keywords") {
                            changed();
                            KvorSymProperty k = pp;
                            k.line = 0;
                            auto pos = s.properties.end();
                            // (A derived symbol read as text may hold none.)
                            if (own_ff && pos != s.properties.begin()) --pos;
                            s.properties.insert(pos, std::move(k));
                            break;
                        }
                }
                if (all->spans.empty()) inherit("ki_fp_filters", own_ff);
            }
        }
        auto it = seen.find(s.name);
        if (it != seen.end()) {
            kvor_error("kvor: %s:%u: warning: the symbol {%s} replaces the one of the same name at line %u, as in "
                       "KiCad\n",
                       rd->file, s.line, s.name.c_str(), all->symbols[it->second].line);
            dead.push_back(it->second);
            it->second = i;
        } else {
            seen.emplace(s.name, i);
        }
    }
    if (!dead.empty()) {
        std::vector<bool> gone(all->symbols.size(), false);
        for (size_t d : dead) gone[d] = true;
        size_t k = 0;
        for (size_t i = 0; i < all->symbols.size(); i++)
            if (!gone[i]) {
                if (k != i) {
                    all->symbols[k] = std::move(all->symbols[i]);
                    if (!all->spans.empty()) all->spans[k] = all->spans[i];
                }
                k++;
            }
        all->symbols.resize(k);
        if (!all->spans.empty()) all->spans.resize(k);
    }
    return 1;
}

long header_version(Reader* rd, const KvorSexpTop& top, KvorSymLib* lib, int* ok)
{
    *ok = 1;
    long version = -1;
    bool first = true;
    for (size_t off : top.lists) {
        size_t end;
        KvorSexpError err;
        // The header lists are few and come first; stop at the first symbol.
        if (!kvor_sexp_parse(rd->data, rd->size, off, &rd->s, &end, &err)) return version;
        Reader::Head h = rd->head(1);
        // KiCad takes the version from the first list alone.
        if (first && h != "version") break;
        first = false;
        if (h == "symbol") break;
        if (h == "version") {
            long v = 0;
            if (!rd->integer(1, rd->arg(1), "the version", &v) || !rd->arity(1, 1)) {
                *ok = 0;
                return -1;
            }
            version = v;
        } else if (h == "generator" && lib) {
            u_int32_t a = rd->arg(1);
            if (!rd->text(1, a, "the generator", &lib->generator) || !rd->arity(1, 1)) {
                *ok = 0;
                return -1;
            }
            lib->generator_quoted = rd->nd(a).kind == KVOR_SEXP_STRING;
        } else if (h == "generator_version" && lib) {
            if (!rd->atom(1, rd->arg(1), "the generator's version", &lib->generator_version) || !rd->arity(1, 1)) {
                *ok = 0;
                return -1;
            }
        }
    }
    return version;
}

// Counts the line ends of data[from, to).
unsigned long count_lines(const char* data, size_t from, size_t to)
{
    unsigned long n = 0;
    const char* p = data + from;
    const char* e = data + to;
    while (p < e) {
        const void* lf = memchr(p, '\n', static_cast<size_t>(e - p));
        if (!lf) break;
        p = static_cast<const char*>(lf) + 1;
        n++;
    }
    return n;
}

int read_all(const char* data, size_t size, const char* name, KvorSymLib* lib, bool threads, bool drop = false,
             bool parents = true, bool kicad10 = false, KvorSymTexts* texts = nullptr, int write_kicad = 0)
{
    if (texts) {
        texts->clear();
        texts->data = data;
        texts->size = size;
    }
    *lib = KvorSymLib();
    lib->generator.clear();
    lib->generator_quoted = false;
    Reader rd;
    rd.file = name;
    rd.data = data;
    rd.size = size;
    rd.drop = drop;
    rd.kicad10 = kicad10;
    rd.alone = !parents;
    KvorSexpTop top;
    KvorSexpError terr;
    int top_ok = kvor_sexp_top(data, size, &top, &terr, drop);
    size_t limit = top_ok ? size : terr.off;
    if (top.head_len != 16 || memcmp(data + top.head, "kicad_symbol_lib", 16) != 0) {
        if (!top_ok && (top.head_len == 0 || terr.off <= top.head + top.head_len)) {
            kvor_error("kvor: %s:%lu:%lu: %s\n", name, terr.line, terr.col, terr.what.c_str());
            return 0;
        }
        unsigned long ln, col;
        kvor_sexp_where(data, top.head_len ? top.head : top.open, &ln, &col);
        kvor_error("kvor: %s:%lu:%lu: not a KiCad symbol library (no \"(kicad_symbol_lib\" at its start)\n", name,
                   ln, col);
        return 0;
    }
    int hok;
    long version = header_version(&rd, top, lib, &hok);
    if (!hok) return 0;
    if (version < 0) {
        unsigned long ln, col;
        kvor_sexp_where(data, top.head, &ln, &col);
        kvor_error("kvor: %s:%lu:%lu: the library does not begin with (version N)\n", name, ln, col);
        return 0;
    }
    lib->version = version;
    rd.version = version;
    if (top.stray && top.stray < limit) {
        KvorSexpError e;
        unsigned long ln, col;
        kvor_sexp_where(data, top.stray, &ln, &col);
        size_t n = 0;
        while (top.stray + n < size && n < 40 && !strchr(" \t\r\n()", data[top.stray + n]) && data[top.stray + n])
            n++;
        kvor_error("kvor: %s:%lu:%lu: unexpected word in a symbol library {%.*s}\n", name, ln, col,
                   static_cast<int>(n), data + top.stray);
        return 0;
    }
    Part all;
    size_t nl = top.lists.size();
    unsigned nthreads = std::thread::hardware_concurrency();
    if (nthreads > 8) nthreads = 8;
    if (nthreads < 1) nthreads = 1;
    // A conversion's reader reads on helpers, one at least.
    bool stream = texts && write_kicad;
    // Each helper holds the lists and the model of the symbol it reads
    // beside the texts: a helper per 768 KiB of input at most.
    if (stream && nthreads > size / (768u << 10)) nthreads = static_cast<unsigned>(std::max<size_t>(1, size / (768u << 10)));
    // The pages read before the helpers start (the scan for the top-level
    // lists, the count of the lines before each helper's run) are given
    // back: each helper reads its run again and gives it back as it goes.
    auto drop_all = [&]() {
        static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        if (drop && size >= page) madvise(const_cast<char*>(data), size / page * page, MADV_DONTNEED);
    };
    if (stream && top_ok) drop_all();
    if (threads && top_ok && size >= kvor_sym_read_par_min && (nthreads > 1 || stream) && nl >= 2) {
        // Each helper reads a run of lists, its warnings logged and its
        // errors dropped; when any of them fails, the file is read again in
        // one pass, so that the messages come as that pass gives them.
        std::vector<Part> parts(nthreads);
        std::vector<unsigned long> dropped(nthreads, 0);
        std::vector<std::vector<Reader::Logged>> logs(nthreads);
        std::vector<std::thread> pool;
        std::vector<char*> tbuf(nthreads, nullptr);
        std::vector<KvorSymbol> slots(stream ? nl : 0);
        std::vector<u_int8_t> used(stream ? nl : 0, 0);
        // Cut by bytes: runs of about equal size.
        std::vector<size_t> cut(nthreads + 1, nl);
        cut[0] = 0;
        for (unsigned t = 1; t < nthreads; t++) {
            size_t want = size / nthreads * t;
            size_t i = static_cast<size_t>(std::lower_bound(top.lists.begin(), top.lists.end(), want) - top.lists.begin());
            cut[t] = std::max(cut[t - 1], i);
        }
        std::vector<unsigned long> base(nthreads, 1);
        unsigned long ln = 1;
        size_t prev = 0;
        for (unsigned t = 0; t < nthreads; t++) {
            size_t o = cut[t] < nl ? top.lists[cut[t]] : size;
            ln += count_lines(data, prev, o);
            prev = o;
            base[t] = ln;
        }
        if (nthreads > 1) drop_all();
        auto helper = [&](unsigned t) {
            kvor_con_quiet = 1;
            kvor_con_dropped = 0;
            // Out of memory on a helper: its run failed, and the one pass
            // that follows says what it says.
            try {
                Reader r;
                r.file = name;
                r.data = data;
                r.size = size;
                r.version = version;
                r.base_off = r.cur_off = cut[t] < nl ? top.lists[cut[t]] : size;
                r.base_line = r.cur_line = base[t];
                r.drop = drop;
                r.kicad10 = kicad10;
                r.alone = !parents;
                r.kept_from = r.base_off;
                r.log = &logs[t];
                if (stream) {
                    r.write_kicad = write_kicad;
                    r.release_pages = 16;
                    parts[t].slots = slots.data();
                    parts[t].used = &used;
                    parts[t].spans.reserve(cut[t + 1] - cut[t]);
                    kvor_out_memory();
                }
                parts[t].ok = read_lists(&r, top.lists, cut[t], cut[t + 1], size, &parts[t]);
                if (stream) {
                    // The pieces' records (the texts themselves are not kept).
                    if (!kvor_out_ok()) parts[t].ok = 0;
                    size_t n = 0;
                    char* b = kvor_out_memory_take(&n);
                    if (b && n) {
                        char* sh = static_cast<char*>(realloc(b, n));
                        if (sh) b = sh;
                    }
                    tbuf[t] = b;
                    kvor_out_reset();
                }
            } catch (const std::bad_alloc&) {
                parts[t].ok = 0;
                if (stream) {
                    size_t n = 0;
                    free(kvor_out_memory_take(&n));
                    kvor_out_reset();
                }
            }
            dropped[t] = kvor_con_dropped;
            kvor_con_quiet = 0;
        };
        // A helper that cannot be made (no memory for its stack, a limit on
        // threads): its run and the rest are not read, and the file is read
        // again in one pass on this thread.
        unsigned started = 0;
        try {
            for (; started < nthreads; started++) pool.emplace_back(helper, started);
        } catch (const std::system_error&) {
            for (unsigned t = started; t < nthreads; t++) parts[t].ok = 0;
        }
        for (auto& th : pool) th.join();
        bool clean = true;
        for (unsigned t = 0; t < nthreads; t++)
            if (!parts[t].ok || dropped[t]) clean = false;
        if (stream) {
            for (unsigned t = 0; t < nthreads; t++) {
                for (auto& sp : parts[t].spans)
                    if (sp.pieces) sp.buf = texts->bufs.size();
                texts->bufs.push_back(tbuf[t]);
            }
            if (!clean) texts->clear();
        }
        if (clean) {
            size_t total = 0;
            for (auto& p : parts) total += p.symbols.size();
            all.symbols.reserve(total);
            if (stream) {
                size_t k = 0;
                for (size_t i = 0; i < nl; i++)
                    if (used[i]) {
                        if (k != i) slots[k] = std::move(slots[i]);
                        k++;
                    }
                slots.resize(k);
                all.symbols = std::move(slots);
            }
            for (auto& p : parts) {
                for (auto& s : p.symbols) all.symbols.push_back(std::move(s));
                all.own_keywords.insert(all.own_keywords.end(), p.own_keywords.begin(), p.own_keywords.end());
                all.own_filters.insert(all.own_filters.end(), p.own_filters.begin(), p.own_filters.end());
                all.offs.insert(all.offs.end(), p.offs.begin(), p.offs.end());
                all.spans.insert(all.spans.end(), p.spans.begin(), p.spans.end());
                std::vector<KvorSymbol>().swap(p.symbols);
            }
            // The helpers' warnings in file order, a kind given once per
            // file once in all, as one pass gives them; then the parents.
            bool given[Reader::W_COUNT] = {};
            for (auto& log : logs)
                for (auto& m : log) {
                    if (m.kind >= 0) {
                        if (given[m.kind]) continue;
                        given[m.kind] = true;
                    }
                    kvor_error("%s", m.text.c_str());
                }
            std::vector<std::vector<Reader::Logged>>().swap(logs);
            all.texts = texts;
            if (!resolve(&rd, &all)) {
                if (texts) texts->clear();
                return 0;
            }
            lib->symbols = std::move(all.symbols);
            if (stream) texts->spans = std::move(all.spans);
            return 1;
        }
        all = Part();
    }
    if (!read_lists(&rd, top.lists, 0, nl, limit, &all)) return 0;
    if (!top_ok) {
        kvor_error("kvor: %s:%lu:%lu: %s\n", name, terr.line, terr.col, terr.what.c_str());
        return 0;
    }
    if (!resolve(&rd, &all)) return 0;
    lib->symbols = std::move(all.symbols);
    return 1;
}

// read_all with memory that runs out as a failure like any other: the
// message, the library and the texts left empty.
int read_guarded(const char* data, size_t size, const char* name, KvorSymLib* lib, bool threads, bool drop = false,
                 bool parents = true, bool kicad10 = false, KvorSymTexts* texts = nullptr, int write_kicad = 0)
{
    try {
        return read_all(data, size, name, lib, threads, drop, parents, kicad10, texts, write_kicad);
    } catch (const std::bad_alloc&) {
        std::vector<KvorSymbol>().swap(lib->symbols);
        if (texts) texts->clear();
        kvor_error("kvor: %s: out of memory\n", name);
        return 0;
    }
}

}  // namespace

size_t kvor_sym_read_par_min = 1u << 20;
bool kvor_sym_read_parents_elsewhere = false;

int kvor_sym_lib_read(const char* data, size_t size, const char* name, KvorSymLib* lib)
{
    return read_guarded(data, size, name, lib, true);
}

KvorSymMap::~KvorSymMap()
{
    if (data) munmap(const_cast<char*>(data), size);
}

int kvor_sym_map_file(FILE* f, KvorSymMap* m)
{
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return 0;
    size_t n = static_cast<size_t>(st.st_size);
    void* p = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fileno(f), 0);
    if (p == MAP_FAILED) return 0;
    m->data = static_cast<const char*>(p);
    m->size = n;
    return 1;
}

int kvor_sym_lib_read_as(const char* data, size_t size, const char* name, KvorSymLib* lib, int kicad, bool parents,
                         bool mapped)
{
    return read_guarded(data, size, name, lib, true, mapped, parents, kicad >= 10);
}

void KvorSymTexts::clear()
{
    for (char* b : bufs) free(b);
    bufs.clear();
    spans.clear();
}

int kvor_sym_lib_read_texts(const char* data, size_t size, const char* name, KvorSymLib* lib, int kicad,
                            bool mapped, KvorSymTexts* texts)
{
    int ok = read_guarded(data, size, name, lib, true, mapped, true, kicad >= 10, texts, kicad);
    texts->data = data;
    texts->size = size;
    texts->version = lib->version;
    texts->kicad10 = kicad >= 10;
    texts->drop = mapped;
    return ok;
}

int kvor_sym_texts_model(const KvorSymTexts& t, const KvorSymLib& lib, size_t i, KvorSymbol* sym)
{
    const KvorSymbol& light = lib.symbols[i];
    const KvorSymTexts::Span& sp = t.spans[i];
    size_t off = sp.at;
    Reader r;
    r.file = "";
    r.data = t.data;
    r.size = t.size;
    r.version = t.version;
    r.kicad10 = t.kicad10;
    r.base_off = r.cur_off = off;
    // A file that can be read again: the symbol's bytes read into a buffer
    // of the thread's, so that none of the file's pages stays in memory.
    // Bytes that are no longer there (the file cut short meanwhile) fail the
    // symbol; the mapping is not touched then.
    static thread_local std::string buf;
    bool copy = t.fd >= 0;
    if (copy) {
        size_t got = 0;
        try {
            buf.resize(sp.len);
        } catch (...) {
            got = static_cast<size_t>(-1);  // memory ran out
        }
        while (got < sp.len) {
            ssize_t k = pread(t.fd, &buf[got], sp.len - got, static_cast<off_t>(off + got));
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) break;
            got += static_cast<size_t>(k);
        }
        if (got != sp.len || !sp.len) {
            kvor_error("kvor: the symbol {%s} could not be read again\n", light.name.c_str());
            return 0;
        }
        r.data = buf.data();
        r.size = sp.len;
        r.base_off = r.cur_off = 0;
        off = 0;
    }
    std::vector<Reader::Logged> log;
    r.log = &log;
    // Read before: its messages were given then.
    int quiet = kvor_con_quiet;
    unsigned long dropped = kvor_con_dropped;
    kvor_con_quiet = 1;
    size_t end = off;
    KvorSexpError err;
    bool kw = false, ff = false;
    int ok = kvor_sexp_parse(r.data, r.size, off, &r.s, &end, &err) && r.symbol(1, sym, &kw, &ff);
    kvor_con_quiet = quiet;
    kvor_con_dropped = dropped;
    if (copy) {
        if (buf.capacity() > (1u << 20)) std::string().swap(buf);
    } else if (t.drop) {
        static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_t from = off / page * page, to = (end + page - 1) / page * page;
        if (to > t.size) to = t.size / page * page;
        if (to > from) madvise(const_cast<char*>(t.data) + from, to - from, MADV_DONTNEED);
    }
    if (!ok) {
        kvor_error("kvor: the symbol {%s} could not be read again\n", light.name.c_str());
        return 0;
    }
    // Its ki_keywords and ki_fp_filters (the last properties) as resolved:
    // its own or the inherited ones, keywords first.
    KvorSymProperty own[2];
    bool has[2] = {false, false};
    if (ff && !sym->properties.empty()) {
        own[1] = std::move(sym->properties.back());
        has[1] = true;
        sym->properties.pop_back();
    }
    if (kw && !sym->properties.empty()) {
        own[0] = std::move(sym->properties.back());
        has[0] = true;
        sym->properties.pop_back();
    }
    const char* const ki[2] = {"ki_keywords", "ki_fp_filters"};
    for (int k = 0; k < 2; k++) {
        if (has[k]) {
            sym->properties.push_back(std::move(own[k]));
            continue;
        }
        if (!(sp.ki & (1 << k))) continue;
        // As the reader makes them: the text alone, hidden.
        KvorSymProperty p;
        p.name = ki[k];
        p.value = k ? sp.filters : sp.keywords;
        p.effects.hide = true;
        sym->properties.push_back(std::move(p));
    }
    sym->power = light.power;
    sym->power_local = light.power_local;
    return 1;
}

int kvor_sym_lib_read_mapped(const KvorSymMap& m, const char* name, KvorSymLib* lib)
{
    return read_guarded(m.data, m.size, name, lib, true, true);
}

long kvor_sym_file_version(const char* data, size_t size)
{
    // The header lists one by one after "(kicad_symbol_lib", up to the first
    // symbol.
    KvorSexp s;
    size_t p = 0;
    for (;;) {
        while (p < size && (data[p] == ' ' || data[p] == '\t' || data[p] == '\r' || data[p] == '\n' || data[p] == 0))
            p++;
        if (p >= size || data[p] != '#') break;
        // A comment line (a "#" first on its line, as before the first list).
        const void* lf = memchr(data + p, '\n', size - p);
        if (!lf) return -1;
        p = static_cast<size_t>(static_cast<const char*>(lf) - data) + 1;
    }
    if (p >= size || data[p] != '(') return -1;
    p++;
    while (p < size && (data[p] == ' ' || data[p] == '\t' || data[p] == '\r' || data[p] == '\n' || data[p] == 0)) p++;
    if (size - p < 16 || memcmp(data + p, "kicad_symbol_lib", 16) != 0) return -1;
    p += 16;
    for (int k = 0; k < 16; k++) {
        while (p < size && (data[p] == ' ' || data[p] == '\t' || data[p] == '\r' || data[p] == '\n' || data[p] == 0))
            p++;
        if (p >= size || data[p] != '(') return -1;
        size_t end;
        KvorSexpError err;
        if (!kvor_sexp_parse(data, size, p, &s, &end, &err)) return -1;
        if (kvor_sexp_is(s, 1, "symbol")) return -1;
        if (kvor_sexp_is(s, 1, "version")) {
            u_int32_t a = kvor_sexp_nth(s, 1, 1);
            if (!a || !kvor_sexp_is_number(s, a)) return -1;
            std::string v;
            kvor_sexp_value(s, a, &v);
            char* e = nullptr;
            errno = 0;
            long n = strtol(v.c_str(), &e, 10);
            if (errno || *e) return -1;
            return n;
        }
        p = end;
    }
    return -1;
}
