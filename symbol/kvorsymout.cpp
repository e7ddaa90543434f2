// The token writer of symbol libraries: numbers in mm, quoted strings,
// indentation, text effects, and the conversions of legacy texts.
#include "kvorsymout.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kvorout.h"


namespace {

// What KiCad writes for a length whose units do not fit 32 signed bits.
constexpr char kOverflow[] = "-214748.3648";
constexpr long long kIntMax = 2147483647ll;
constexpr long long kIntMin = -2147483647ll - 1;

// The decimals of every fraction of a mm in units (0 to 9999): ".dddd"
// without its trailing zeros, and the length of that (0 for none).
struct Fractions {
    char text[10000][5];
    u_int8_t len[10000];
    Fractions()
    {
        for (unsigned f = 0; f < 10000; f++) {
            char* p = text[f];
            p[0] = '.';
            p[1] = static_cast<char>('0' + f / 1000);
            p[2] = static_cast<char>('0' + f / 100 % 10);
            p[3] = static_cast<char>('0' + f / 10 % 10);
            p[4] = static_cast<char>('0' + f % 10);
            size_t k = 5;
            while (k > 1 && p[k - 1] == '0') k--;
            len[f] = static_cast<u_int8_t>(k == 1 ? 0 : k);
        }
    }
};
const Fractions fractions;

} // namespace

size_t kvor_sym_units_put(char* dst, long long units)
{
    if (units > kIntMax || units < kIntMin) {
        memcpy(dst, kOverflow, sizeof kOverflow - 1);
        return sizeof kOverflow - 1;
    }
    size_t n = 0;
    long long a = units;
    if (a < 0) {
        dst[n++] = '-';
        a = -a;
    }
    unsigned u = static_cast<unsigned>(a);  // at most 2^31
    n += kvor_int_put(dst + n, u / 10000);
    unsigned frac = u % 10000;
    memcpy(dst + n, fractions.text[frac], 5);  // room for KVOR_SYM_NUM_MAX bytes
    return n + fractions.len[frac];
}

size_t kvor_sym_mm_put(char* dst, long long mils)
{
    // Beyond this the product below could overflow itself; the result is
    // the overflow text either way.
    if (mils > kIntMax || mils < kIntMin) return kvor_sym_units_put(dst, kIntMax + 1);
    return kvor_sym_units_put(dst, mils * 254);
}

namespace {

// The escaped form of the n bytes at s, put at dst (room for 2 n bytes);
// returns its length.
inline size_t escape_put(char* dst, const u_int8_t* s, size_t n)
{
    char* p = dst;
    for (size_t i = 0; i < n; i++) {
        u_int8_t c = s[i];
        switch (c) {
        case '\\': *p++ = '\\'; *p++ = '\\'; break;
        case '"': *p++ = '\\'; *p++ = '"'; break;
        case '\n': *p++ = '\\'; *p++ = 'n'; break;
        case '\r': *p++ = '\\'; *p++ = 'r'; break;
        default: *p++ = static_cast<char>(c); break;
        }
    }
    return static_cast<size_t>(p - dst);
}

} // namespace

KvorSymOut::KvorSymOut(size_t n)
    : room_(kvor_out_room(n)), p_(room_ ? room_ : local_), end_(p_ + (room_ ? n : KVOR_SYM_PIECE_MAX)), cap_(n)
{
}

void KvorSymOut::renew(size_t n)
{
    flush();
    size_t m = n > cap_ ? n : cap_;
    if (m > KVOR_SYM_PIECE_MAX) m = KVOR_SYM_PIECE_MAX;
    room_ = kvor_out_room(m);
    p_ = room_ ? room_ : local_;
    end_ = p_ + (room_ ? m : KVOR_SYM_PIECE_MAX);
}

KvorSymOut& KvorSymOut::qs(const std::string& text)
{
    const u_int8_t* t = reinterpret_cast<const u_int8_t*>(text.data());
    size_t n = text.size();
    enum : size_t { kChunk = 1024 };
    need(2 * (n < kChunk ? n : kChunk) + 2);
    *p_++ = '"';
    for (size_t i = 0; i < n; i += kChunk) {
        size_t k = n - i < kChunk ? n - i : kChunk;
        need(2 * k + 1);
        p_ += escape_put(p_, t + i, k);
    }
    need(1);
    *p_++ = '"';
    return *this;
}

size_t kvor_sym_angle_put(char* dst, double v)
{
    // Whole degrees, the usual case, without printf.
    if (v > -1e6 && v < 1e6 && v == static_cast<double>(static_cast<long long>(v)) && !(v == 0 && std::signbit(v)))
        return kvor_int_put(dst, static_cast<long long>(v));
    int n = snprintf(dst, KVOR_SYM_NUM_MAX, "%g", v);
    return n > 0 && n < static_cast<int>(KVOR_SYM_NUM_MAX) ? static_cast<size_t>(n) : 0;
}

size_t kvor_sym_real_put(char* dst, double v)
{
    if (v == 0) {
        dst[0] = '0';
        return 1;
    }
    if (v > -1e6 && v < 1e6 && v == static_cast<double>(static_cast<long long>(v)))
        return kvor_int_put(dst, static_cast<long long>(v));
    int n;
    if (std::fabs(v) < 1e-4) {
        n = snprintf(dst, KVOR_SYM_NUM_MAX, "%.16f", v);
        if (n <= 0 || n >= static_cast<int>(KVOR_SYM_NUM_MAX)) return 0;
        while (n > 1 && dst[n - 1] == '0') n--;
        if (dst[n - 1] == '.') n--;
        if (n == 2 && dst[0] == '-' && dst[1] == '0') {
            dst[0] = '0';
            n = 1;
        }
        return static_cast<size_t>(n);
    }
    n = snprintf(dst, KVOR_SYM_NUM_MAX, "%.10g", v);
    return n > 0 && n < static_cast<int>(KVOR_SYM_NUM_MAX) ? static_cast<size_t>(n) : 0;
}

int KvorSymOut::flush()
{
    if (room_) {
        kvor_out_commit(static_cast<size_t>(p_ - room_));
        return kvor_out_ok();
    }
    return kvor_out(local_, static_cast<size_t>(p_ - local_));
}

int kvor_sym_raw(const char* s, size_t n) { return kvor_out(s, n); }

int kvor_sym_tabs(int depth)
{
    static const char tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    int ok = 1;
    while (depth > 0) {
        int k = depth < 16 ? depth : 16;
        ok = kvor_out(tabs, static_cast<size_t>(k));
        depth -= k;
    }
    return ok;
}

int kvor_sym_close(int depth)
{
    if (depth < 0) depth = 0;
    if (depth < 64) {
        KvorSymOut out(static_cast<size_t>(depth) + 2);
        out.tabs(depth).c(')').c('\n');
        return out.flush();
    }
    return kvor_sym_tabs(depth) && kvor_out(")\n", 2);
}


int kvor_sym_str(const u_int8_t* s, size_t n)
{
    if (!s) n = 0;
    if (n <= (KVOR_SYM_PIECE_MAX - 2) / 2) {
        KvorSymOut out(2 * n + 2);
        out.c('"');
        out.p_ += escape_put(out.p_, s, n);
        out.c('"');
        return out.flush();
    }
    int ok = kvor_out("\"", 1);
    char buf[KVOR_SYM_PIECE_MAX];
    for (size_t i = 0; i < n && ok; i += KVOR_SYM_PIECE_MAX / 2) {
        size_t k = n - i < KVOR_SYM_PIECE_MAX / 2 ? n - i : KVOR_SYM_PIECE_MAX / 2;
        ok = kvor_out(buf, escape_put(buf, s + i, k));
    }
    return ok && kvor_out("\"", 1);
}

int kvor_sym_utf8_ok(const u_int8_t* s, size_t n)
{
    if (!s) return n == 0;
    size_t i = 0;
    while (i < n) {
        u_int8_t c = s[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        size_t k;
        u_int8_t lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            k = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            k = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            k = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return 0;
        }
        if (n - i <= k) return 0;
        if (s[i + 1] < lo || s[i + 1] > hi) return 0;
        for (size_t j = 2; j <= k; j++)
            if (s[i + j] < 0x80 || s[i + j] > 0xBF) return 0;
        i += k + 1;
    }
    return 1;
}

int kvor_sym_text(const u_int8_t* s, size_t n, std::string* out)
{
    if (!out || (!s && n)) return 0;
    try {
        out->clear();
        if (kvor_sym_utf8_ok(s, n)) {
            out->append(reinterpret_cast<const char*>(s), n);
            return 1;
        }
        for (size_t i = 0; i < n; i++) {
            u_int8_t c = s[i];
            if (c < 0x80) {
                out->push_back(static_cast<char>(c));
            } else {
                out->push_back(static_cast<char>(0xC0 | (c >> 6)));
                out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
    } catch (...) {
        return 0;
    }
    return 1;
}

int kvor_sym_overbar(const u_int8_t* s, size_t n, std::string* out)
{
    if (!out) return 0;
    out->clear();
    return kvor_sym_overbar_append(s, n, out);
}

int kvor_sym_overbar_append(const u_int8_t* s, size_t n, std::string* out)
{
    if (!out || (!s && n)) return 0;
    try {
        if (!n || !memchr(s, '~', n)) {
            out->append(reinterpret_cast<const char*>(s), n);
            return 1;
        }
        bool keep = n == 1 && s[0] == '~';
        for (size_t i = 0; !keep && i + 1 < n; i++)
            if (s[i] == '~' && s[i + 1] == '{') keep = true;
        if (keep) {
            out->append(reinterpret_cast<const char*>(s), n);
            return 1;
        }
        bool open = false;
        for (size_t i = 0; i < n; i++) {
            char c = static_cast<char>(s[i]);
            if (c == '~') {
                if (i + 1 < n && s[i + 1] == '~') {
                    out->push_back('~');
                    i++;
                } else if (open) {
                    out->push_back('}');
                    open = false;
                } else {
                    out->append("~{", 2);
                    open = true;
                }
                continue;
            }
            if (open && (c == ' ' || c == ')' || c == '}')) {
                out->push_back('}');
                open = false;
            }
            out->push_back(c);
        }
        if (open) out->push_back('}');
    } catch (...) {
        return 0;
    }
    return 1;
}

namespace {

// The effects lines; with Check, each line takes its room with need() (a
// writer of a whole file), else the caller reserved the room for all.
template <bool Check>
void effects_lines(KvorSymOut& out, int depth, const KvorSymEffects& e, bool hide_inside)
{
    static const char* const hor[] = {"", "left", "right"};
    static const char* const ver[] = {"", "top", "bottom"};
    enum : size_t { kLine = 64 + 2 * KVOR_SYM_NUM_MAX + 32 };
    if (Check) out.need(2 * kLine);
    out.tabs(depth).s("(effects\n");
    out.tabs(depth + 1).s("(font\n");
    if (Check && e.has_face) {
        out.need(kLine);
        out.tabs(depth + 2).s("(face ").qs(e.face);
        out.need(kLine);
        out.s(")\n");
    }
    if (Check) out.need(6 * kLine);
    out.tabs(depth + 2).s("(size ").units(e.size_h).c(' ').units(e.size_w).s(")\n");
    if (e.has_line_spacing) out.tabs(depth + 2).s("(line_spacing ").real(e.line_spacing).s(")\n");
    if (e.thickness) out.tabs(depth + 2).s("(thickness ").units(e.thickness).s(")\n");
    if (e.bold) out.tabs(depth + 2).s("(bold yes)\n");
    if (e.italic) out.tabs(depth + 2).s("(italic yes)\n");
    if (e.color.set) kvor_sym_color_put(out, depth + 2, e.color);
    out.tabs(depth + 1).s(")\n");
    u_int8_t h = e.hjust <= 2 ? e.hjust : 0, v = e.vjust <= 2 ? e.vjust : 0;
    if (h || v) {
        out.tabs(depth + 1).s("(justify");
        if (h) out.c(' ').str(hor[h]);
        if (v) out.c(' ').str(ver[v]);
        out.s(")\n");
    }
    if (e.hide && hide_inside) out.tabs(depth + 1).s("(hide yes)\n");
    out.tabs(depth).s(")\n");
}

} // namespace

void kvor_sym_color_put(KvorSymOut& out, int depth, const KvorSymColor& c)
{
    out.tabs(depth).s("(color ").i(c.r).c(' ').i(c.g).c(' ').i(c.b).c(' ').real(c.a).s(")\n");
}

void kvor_sym_effects_put(KvorSymOut& out, int depth, const KvorSymEffects& e, bool hide_inside)
{
    effects_lines<true>(out, depth, e, hide_inside);
}

void kvor_sym_effects_put(KvorSymOut& out, int depth, const KVOR_SYM_EFFECTS* e)
{
    KvorSymEffects m;
    m.size_h = m.size_w = e->size;
    m.bold = e->bold;
    m.italic = e->italic;
    m.hjust = e->hjust;
    m.vjust = e->vjust;
    m.hide = e->hide;
    effects_lines<false>(out, depth, m, true);
}

int kvor_sym_effects(int depth, const KVOR_SYM_EFFECTS* e)
{
    if (!e || depth < 0 || depth > 64) return 0;
    KvorSymOut out(KVOR_SYM_EFFECTS_ROOM(depth));
    kvor_sym_effects_put(out, depth, e);
    return out.flush();
}

int kvor_sym_at(int depth, long long x, long long y, const char* angle, size_t angle_len)
{
    if (depth < 0 || depth > 64 || (!angle && angle_len) || angle_len > 64) return 0;
    KvorSymOut out(static_cast<size_t>(depth) + 2 * KVOR_SYM_NUM_MAX + angle_len + 8);
    out.tabs(depth).s("(at ").mm(x).c(' ').mm(y).c(' ').raw(angle, angle_len).s(")\n");
    return out.flush();
}
