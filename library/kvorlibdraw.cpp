// Graphic element lines of a drawing section: reading them into the element
// stores and writing one line per draw record.
#include "kvorlibdraw.h"

#include <cstdlib>
#include <cstring>

#include "kvorrun.h"
#include "kvorcon.h"
#include "kvorlibstr.h"

__thread u_int8_t kvor_lib_num_odd = 0;

namespace {

const char* text_of(const u_int8_t* b) { return reinterpret_cast<const char*>(b); }

// 1 when the word at p (after blanks) is one that KiCad reads as a fill
// (N, F or f) or there is none.
bool kicad_fill_at(const u_int8_t* b, size_t p)
{
    while (kvor_is_blank(b[p])) p++;
    if (!b[p]) return true;
    return (b[p] == 'N' || b[p] == 'F' || b[p] == 'f') && (!b[p + 1] || kvor_is_blank(b[p + 1]));
}

// A numeric item: a missing or non-numeric word reads as 0 and stays where it
// is for the next item.
inline int32_t num(const u_int8_t* b, size_t* pos) { return kvor_lib_num(b, pos); }

// 1 when a keyword of n bytes stands at p: a blank or the end follows it.
inline bool keyword_at(const u_int8_t* b, size_t p, size_t n) { return b[p + n] == 0 || kvor_is_blank(b[p + n]); }

size_t skip_blanks(const u_int8_t* b, size_t p)
{
    while (kvor_is_blank(b[p])) p++;
    return p;
}

size_t word_end(const u_int8_t* b, size_t p)
{
    while (b[p] && !kvor_is_blank(b[p])) p++;
    return p;
}

// A fill word of a kind's table: the word read (matched whole and exactly),
// its code and what the writer puts behind the line for that code.
struct FillWord {
    const char* word;
    int code;
    const char* out;
};

const FillWord poly_fills[] = {{"N", 0, " N"}, {"DC", 1, " DC"}, {"F", 2, " F"}, {"Y", 3, " Y"}, {"f", 5, " f"}};
const FillWord ring_fills[] = {{"N", 0, " N"}, {"F", 1, " F"}, {"Y", 2, " Y"}, {"f", 4, " f"}};
const FillWord arc_fills[] = {{"Y", 1, " Y"}, {"N", 2, " N"}, {"F", 3, " F"}, {"f", 4, " f"}};
enum { POLY_NO_FILL = 4, RING_NO_FILL = 3, ARC_NO_FILL = 0 };

// Consumes the next word when it is in the table and gives its code; else
// leaves the position and gives none.
template <size_t N>
int fill_code(const u_int8_t* b, size_t* pos, const FillWord (&table)[N], int none)
{
    for (const FillWord& f : table)
        if (kvor_cmp(b, f.word, pos)) return f.code;
    return none;
}

// What is written for a fill code: its word with a leading blank, or nothing.
template <size_t N>
const char* fill_text(const FillWord (&table)[N], int code)
{
    for (const FillWord& f : table)
        if (f.code == code) return f.out;
    return "";
}

// A whole word that is an integer ("-12", "7"), read into *v; the position
// moves behind it. Anything else leaves the position and gives 0.
int whole_int(const u_int8_t* b, size_t* pos, int32_t* v)
{
    size_t p = skip_blanks(b, *pos);
    size_t q = p;
    if (b[q] == '-' || b[q] == '+') q++;
    if (b[q] < '0' || b[q] > '9') return 0;
    while (b[q] >= '0' && b[q] <= '9') q++;
    if (b[q] && !kvor_is_blank(b[q])) return 0;
    size_t r = p;
    *v = kvor_lib_num(b, &r);
    *pos = q;
    return 1;
}

// The end of a text item from p: a double-quoted text runs to its closing
// quote (a backslash escapes the next byte), or to the end of the line when
// it has none; any other text is one word.
size_t text_end(const u_int8_t* b, size_t p)
{
    if (b[p] != '"') return word_end(b, p);
    size_t q = p + 1;
    while (b[q] && b[q] != '"') {
        if (b[q] == '\\' && b[q + 1]) q++;
        q++;
    }
    return b[q] == '"' ? q + 1 : q;
}

u_int8_t* dup_span(const u_int8_t* b, size_t from, size_t to) { return kvor_lib_str_dup(b + from, to - from); }

// A copy of the bytes from..to with every run of blanks as one space (the
// style items behind a text, which hold no quoted text).
u_int8_t* dup_folded(const u_int8_t* b, size_t from, size_t to)
{
    u_int8_t* s = kvor_lib_str_alloc(to - from);
    if (!s) return nullptr;
    size_t n = 0;
    for (size_t i = from; i < to; i++) {
        bool blank = kvor_is_blank(b[i]);
        if (blank && n > 0 && s[n - 1] == ' ') continue;
        s[n++] = blank ? ' ' : b[i];
    }
    s[n] = 0;
    return s;
}

int read_poly(KVOR_LIB_DRAW* draw, u_int32_t* poly_used, KVOR_LINE* line, size_t pos, u_int8_t type)
{
    const u_int8_t* b = line->buf;
    int32_t count = num(b, &pos);
    if (!kvor_lib_poly_add(poly_used, count, 0)) {
        kvor_error("KICAD LIB poly add error\r\n");
        return 0;
    }
    u_int32_t head = *poly_used - 1;
    draw->type = type;
    draw->ref = head;
    draw->unit = static_cast<u_int16_t>(num(b, &pos));
    draw->convert = static_cast<u_int16_t>(num(b, &pos));
    draw->width = num(b, &pos);
    u_int32_t first = *poly_used;
    if (!kvor_lib_poly_read(poly_used, line, &pos)) {
        kvor_error("KICAD LIB poly read error\r\n");
        return 0;
    }
    int fill = fill_code(b, &pos, poly_fills, POLY_NO_FILL);
    u_int32_t points = *poly_used - first;
    if (static_cast<long long>(points) != count) {
        kvor_error("KICAD LIB poly read error, point count {%d}, points in poly header {%d}\r\n",
                   static_cast<int>(points), count);
        return 0;
    }
    kvor_lib_poly[head].x0 = static_cast<int32_t>(points);
    kvor_lib_poly[head].y0 = fill;
    return 1;
}

int read_rect(KVOR_LIB_DRAW* draw, u_int32_t* rect_used, const u_int8_t* b, size_t pos)
{
    KVOR_LIB_RECT rect;
    kvor_lib_rect_clear(&rect);
    rect.x0 = num(b, &pos);
    rect.y0 = num(b, &pos);
    rect.x1 = num(b, &pos);
    rect.y1 = num(b, &pos);
    draw->type = KVOR_LIB_DRAW_RECT;
    draw->ref = *rect_used;
    draw->unit = static_cast<u_int16_t>(num(b, &pos));
    draw->convert = static_cast<u_int16_t>(num(b, &pos));
    draw->width = num(b, &pos);
    if (!kicad_fill_at(b, pos)) draw->odd |= KVOR_LIB_DRAW_ODD_FILL;
    size_t p = skip_blanks(b, pos);
    u_int8_t first = b[p];
    rect.fill = first == 'F' ? 1 : (first == 'N' || first == 0) ? 0 : static_cast<int8_t>(first);
    if (!kvor_lib_rect_add(rect_used, &rect)) {
        kvor_error("KICAD LIB rect add error\r\n");
        return 0;
    }
    return 1;
}

int read_ring(KVOR_LIB_DRAW* draw, u_int32_t* ring_used, const u_int8_t* b, size_t pos)
{
    KVOR_LIB_RING ring;
    kvor_lib_ring_clear(&ring);
    ring.x0 = num(b, &pos);
    ring.y0 = num(b, &pos);
    ring.rad = num(b, &pos);
    draw->type = KVOR_LIB_DRAW_RING;
    draw->ref = *ring_used;
    draw->unit = static_cast<u_int16_t>(num(b, &pos));
    draw->convert = static_cast<u_int16_t>(num(b, &pos));
    draw->width = num(b, &pos);
    if (!kicad_fill_at(b, pos)) draw->odd |= KVOR_LIB_DRAW_ODD_FILL;
    ring.fill = static_cast<int8_t>(
        fill_code(b, &pos, ring_fills, RING_NO_FILL));
    if (!kvor_lib_ring_add(ring_used, &ring)) {
        kvor_error("KICAD LIB ring add error\r\n");
        return 0;
    }
    return 1;
}

int read_arc(KVOR_LIB_DRAW* draw, u_int32_t* arc_used, const u_int8_t* b, size_t pos, bool to)
{
    KVOR_LIB_ARC arc;
    kvor_lib_arc_clear(&arc);
    arc.kw = to ? 2 : 1;
    arc.x0 = num(b, &pos);
    arc.y0 = num(b, &pos);
    arc.rad = num(b, &pos);
    arc.start = static_cast<int16_t>(num(b, &pos));
    arc.end = static_cast<int16_t>(num(b, &pos));
    draw->type = KVOR_LIB_DRAW_ARC;
    draw->ref = *arc_used;
    draw->unit = static_cast<u_int16_t>(num(b, &pos));
    draw->convert = static_cast<u_int16_t>(num(b, &pos));
    draw->width = num(b, &pos);
    if (!kicad_fill_at(b, pos)) draw->odd |= KVOR_LIB_DRAW_ODD_FILL;
    arc.fill = static_cast<u_int8_t>(
        fill_code(b, &pos, arc_fills, ARC_NO_FILL));
    u_int8_t odd = kvor_lib_num_odd;  // the end points are read leniently, as KiCad does
    if (b[skip_blanks(b, pos)] == 0) {
        arc.noends = 1;  // old files: no end points, KiCad computes them
    } else {
        int words = 0;
        for (size_t p = skip_blanks(b, pos); b[p] && words < 4; p = skip_blanks(b, word_end(b, p))) words++;
        arc.partial = words < 4;
        arc.xs = num(b, &pos);
        arc.ys = num(b, &pos);
        arc.xe = num(b, &pos);
        arc.ye = num(b, &pos);
    }
    kvor_lib_num_odd = odd;
    if (!kvor_lib_arc_add(arc_used, &arc)) {
        kvor_error("KICAD LIB arc add error\r\n");
        return 0;
    }
    return 1;
}

// T angle x y size [hidden] [unit] [convert] text [style items]: up to three
// whole-number words behind the size; with three they are hidden, unit and
// convert as KiCad writes them, with fewer unit and convert of older files.
int read_text(KVOR_LIB_DRAW* draw, u_int32_t* text_used, const u_int8_t* b, size_t pos)
{
    KVOR_LIB_TEXT text;
    kvor_lib_text_clear(&text);
    text.angle = num(b, &pos);
    text.ornt = text.angle == 0 ? 1 : text.angle == 1 ? 2 : 0;
    text.x0 = num(b, &pos);
    text.y0 = num(b, &pos);
    text.height = static_cast<u_int16_t>(num(b, &pos));
    int32_t n[3] = {0, 0, 0};
    int k = 0;
    while (k < 3 && whole_int(b, &pos, &n[k])) k++;
    text.nums = static_cast<u_int8_t>(k + 1);
    if (k == 3) {
        text.hidden = n[0];
        draw->unit = static_cast<u_int16_t>(n[1]);
        draw->convert = static_cast<u_int16_t>(n[2]);
    } else {
        draw->unit = static_cast<u_int16_t>(n[0]);
        draw->convert = static_cast<u_int16_t>(n[1]);
    }
    draw->type = KVOR_LIB_DRAW_TEXT;
    draw->ref = *text_used;
    size_t p = skip_blanks(b, pos);
    if (!b[p]) {
        kvor_error("Error read KICAD LIB text {%s}\r\n", text_of(b));
        return 0;
    }
    size_t e = text_end(b, p);
    text.text = dup_span(b, p, e);
    if (!text.text) {
        kvor_error("KICAD LIB text name {%.*s} allocation error\r\n", static_cast<int>(e - p), text_of(b + p));
        return 0;
    }
    p = skip_blanks(b, e);
    if (b[p]) {
        size_t q = strlen(text_of(b + p)) + p;
        while (q > p && kvor_is_blank(b[q - 1])) q--;
        text.style = dup_folded(b, p, q);
        if (!text.style) {
            kvor_error("KICAD LIB text name {%s} allocation error\r\n", text_of(b + p));
            kvor_lib_text_release(&text);
            return 0;
        }
    }
    if (!kvor_lib_text_add(text_used, &text)) {
        kvor_error("KICAD LIB text add error\r\n");
        kvor_lib_text_release(&text);
        return 0;
    }
    return 1;
}

// A line that holds no element: a comment or only blanks.
bool skipped_line(const u_int8_t* b)
{
    size_t p = skip_blanks(b, 0);
    return b[p] == 0 || b[p] == '#';
}

// Room for a line of k numbers and m further bytes; 0 when it may not fit
// one raw line.
inline size_t raw_room(unsigned long long k, size_t m)
{
    unsigned long long n = k * (kvor_out_room_int + 1) + m;
    return n <= kvor_out_line_max ? static_cast<size_t>(n) : 0;
}

template <class Line>
void put_points(Line& out, const KVOR_LIB_POLY* points, u_int32_t n)
{
    for (u_int32_t i = 0; i < n; i++) out.c(' ').i(points[i].x0).c(' ').i(points[i].y0);
}

template <class Line>
void put_poly(Line& out, const KVOR_LIB_DRAW* draw, const char* keyword, int32_t n, int fill)
{
    out.s(keyword).c(' ').i(n).c(' ').i(draw->unit).c(' ').i(draw->convert).c(' ').i(draw->width);
    put_points(out, kvor_lib_poly + draw->ref + 1, static_cast<u_int32_t>(n));
    out.s(fill_text(poly_fills, fill)).c('\n');
}

int print_poly(const KVOR_LIB_DRAW* draw, const char* keyword)
{
    if (draw->ref >= kvor_lib_poly_count) {
        kvor_error("Out of KICAD LIB poly buffer, reference {%d}, poly buffer item count {%d}\r\n",
                   static_cast<int>(draw->ref), static_cast<int>(kvor_lib_poly_count));
        return 0;
    }
    int32_t n = kvor_lib_poly[draw->ref].x0;
    int fill = kvor_lib_poly[draw->ref].y0;
    if (n < 0) return 1;
    unsigned long long last = static_cast<unsigned long long>(draw->ref) + static_cast<unsigned long long>(n);
    if (last >= kvor_lib_poly_count) {
        kvor_error("Out of KICAD LIB poly buffer, end point reference {%d}, item count {%d}\r\n",
                   static_cast<int>(last), static_cast<int>(kvor_lib_poly_count));
        return 0;
    }
    // The keyword, four numbers, the points, a fill word and the line end.
    if (size_t room = raw_room(4 + 2ull * static_cast<unsigned long long>(n), 8)) {
        KvorOutRaw out(room);
        put_poly(out, draw, keyword, n, fill);
        return out.flush();
    }
    KvorOutLine out;
    put_poly(out, draw, keyword, n, fill);
    return out.flush();
}

int print_rect(const KVOR_LIB_DRAW* draw)
{
    if (draw->ref >= kvor_lib_rect_count) {
        kvor_error("Out of KICAD LIB rectangle buffer, reference {%d}\r\n", static_cast<int>(draw->ref));
        return 0;
    }
    const KVOR_LIB_RECT& r = kvor_lib_rect[draw->ref];
    char fill = r.fill == 1 ? 'F' : r.fill == 0 ? 'N' : static_cast<char>(r.fill);
    KvorOutRaw out(raw_room(7, 8));
    out.c('S').c(' ').i(r.x0).c(' ').i(r.y0).c(' ').i(r.x1).c(' ').i(r.y1);
    out.c(' ').i(draw->unit).c(' ').i(draw->convert).c(' ').i(draw->width).c(' ').c(fill).c('\n');
    return out.flush();
}

int print_arc(const KVOR_LIB_DRAW* draw)
{
    if (draw->ref >= kvor_lib_arc_count) {
        kvor_error("Out of KICAD LIB arc buffer, reference {%d}\r\n", static_cast<int>(draw->ref));
        return 0;
    }
    const KVOR_LIB_ARC& a = kvor_lib_arc[draw->ref];
    bool to = a.kw == 2 || (a.kw == 0 && a.fill == ARC_NO_FILL);
    KvorOutRaw out(raw_room(12, 8));
    out.s(to ? "To " : "A ").i(a.x0).c(' ').i(a.y0).c(' ').i(a.rad).c(' ').i(a.start).c(' ').i(a.end);
    out.c(' ').i(draw->unit).c(' ').i(draw->convert).c(' ').i(draw->width).s(fill_text(arc_fills, a.fill));
    if (!a.noends) out.c(' ').i(a.xs).c(' ').i(a.ys).c(' ').i(a.xe).c(' ').i(a.ye);
    out.c('\n');
    return out.flush();
}

int print_ring(const KVOR_LIB_DRAW* draw)
{
    if (draw->ref >= kvor_lib_ring_count) {
        kvor_error("Out of KICAD LIB ring buffer, reference {%d}\r\n", static_cast<int>(draw->ref));
        return 0;
    }
    const KVOR_LIB_RING& r = kvor_lib_ring[draw->ref];
    KvorOutRaw out(raw_room(6, 8));
    out.c('C').c(' ').i(r.x0).c(' ').i(r.y0).c(' ').i(r.rad);
    out.c(' ').i(draw->unit).c(' ').i(draw->convert).c(' ').i(draw->width).s(fill_text(ring_fills, r.fill));
    out.c('\n');
    return out.flush();
}

int print_text(const KVOR_LIB_DRAW* draw)
{
    if (draw->ref >= kvor_lib_text_count) {
        kvor_error("Out of KICAD LIB text buffer, reference {%d}\r\n", static_cast<int>(draw->ref));
        return 0;
    }
    const KVOR_LIB_TEXT& t = kvor_lib_text[draw->ref];
    if (!t.text || !t.text[0]) return 0;  // a T line without its text cannot be read back
    KvorOutLine out;
    out.s("T ");
    if (t.nums == 0) {
        // Built in memory: the orientation code and unit and convert.
        out.s(t.ornt == 2 ? "1" : "0").c(' ').i(t.x0).c(' ').i(t.y0).c(' ').i(t.height);
        out.c(' ').i(draw->unit).c(' ').i(draw->convert).c(' ');
        if (t.unused != 0xFF) out.i(t.unused).c(' ');
    } else {
        out.i(t.angle).c(' ').i(t.x0).c(' ').i(t.y0).c(' ').i(t.height);
        int k = t.nums - 1;
        if (k >= 3) out.c(' ').i(t.hidden);
        if (k >= 1) out.c(' ').i(draw->unit);
        if (k >= 2) out.c(' ').i(draw->convert);
        out.c(' ');
    }
    out.s(t.text);
    if (t.style && t.style[0]) out.c(' ').s(t.style);
    out.c('\n');
    return out.flush();
}

} // namespace

int kvor_lib_draw_dropped(const u_int8_t* text)
{
    if (!text) return 0;
    size_t p = 0;
    while (kvor_is_blank(text[p])) p++;
    return text[p] && strchr("PSCATBX", text[p]) && text[p + 1] && !kvor_is_blank(text[p + 1]) &&
           !(text[p] == 'T' && text[p + 1] == 'o' && (!text[p + 2] || kvor_is_blank(text[p + 2])));
}

int kvor_lib_draw_keyword(const u_int8_t* text)
{
    if (!text) return 0;
    static const char* const keywords[] = {"P", "S", "C", "To", "A", "T", "B"};
    for (const char* kw : keywords) {
        size_t pos = 0;
        if (kvor_cmp(text, kw, &pos)) return 1;
    }
    return 0;
}

int kvor_lib_poly_read(u_int32_t* poly_used, KVOR_LINE* line, size_t* pos)
{
    if (!poly_used || !line || !line->buf || !pos) return 0;
    const u_int8_t* b = line->buf;
    for (;;) {
        size_t p = skip_blanks(b, *pos);
        *pos = p;
        if (!b[p]) return 1;
        if ((b[p] < '0' || b[p] > '9') && b[p] != '-' && b[p] != '+') {
            for (const FillWord& f : poly_fills) {
                size_t q = p;
                if (kvor_cmp(b, f.word, &q)) return 1;
            }
        }
        bool found = false;
        int32_t x = kvor_lib_num(b, pos, &found);
        if (!found) {
            kvor_error("KICAD LIB poly x position read error\r\n");
            return 0;
        }
        int32_t y = kvor_lib_num(b, pos, &found);
        if (!found) {
            kvor_error("KICAD LIB poly y position read error\r\n");
            return 0;
        }
        if (!kvor_lib_poly_add(poly_used, x, y)) {
            kvor_error("KICAD LIB poly add error\r\n");
            return 0;
        }
    }
}

int kvor_lib_draw_read(u_int32_t* draw_used, u_int32_t* poly_used, u_int32_t* rect_used,
                       u_int32_t* ring_used, u_int32_t* arc_used, u_int32_t* text_used, KVOR_LINE* line)
{
    if (!draw_used || !poly_used || !rect_used || !ring_used || !arc_used || !text_used || !line) return 0;
    for (;;) {
        if (!line->buf || !line->buf[0]) {
            if (kvor_read_line(line) != 1) {
                kvor_error("KICAD LIB component draw element read error\r\n");
                return 0;
            }
        }
        const u_int8_t* b = line->buf;
        if (skipped_line(b)) {
            line->buf[0] = 0;
            continue;
        }
        KVOR_LIB_DRAW draw;
        kvor_lib_draw_clear(&draw);
        draw.line = static_cast<u_int32_t>(kvor_read_line_no());
        kvor_lib_num_odd = 0;
        // The keyword: its first letter, then a blank or the end of the line
        // ("To" the one of two letters).
        size_t p = skip_blanks(b, 0);
        int ok = -1;
        switch (b[p]) {
        case 'X':
            if (keyword_at(b, p, 1)) return 1;
            break;
        case 'E':
            if (strncmp(text_of(b + p), "ENDDRAW", 7) == 0 && keyword_at(b, p, 7)) return 1;
            break;
        case 'P':
            if (keyword_at(b, p, 1)) ok = read_poly(&draw, poly_used, line, p + 1, KVOR_LIB_DRAW_POLY);
            break;
        case 'B':
            if (keyword_at(b, p, 1)) ok = read_poly(&draw, poly_used, line, p + 1, KVOR_LIB_DRAW_BEZIER);
            break;
        case 'S':
            if (keyword_at(b, p, 1)) ok = read_rect(&draw, rect_used, b, p + 1);
            break;
        case 'C':
            if (keyword_at(b, p, 1)) ok = read_ring(&draw, ring_used, b, p + 1);
            break;
        case 'A':
            if (keyword_at(b, p, 1)) ok = read_arc(&draw, arc_used, b, p + 1, false);
            break;
        case 'T':
            if (keyword_at(b, p, 1))
                ok = read_text(&draw, text_used, b, p + 1);
            else if (b[p + 1] == 'o' && keyword_at(b, p, 2))
                ok = read_arc(&draw, arc_used, b, p + 2, true);
            break;
        default:
            break;
        }
        if (ok < 0 && kvor_lib_sym_read && kvor_lib_draw_dropped(b)) {
            kvor_error("kvor: %s:%lu: warning: a drawing line that KiCad's upgrade leaves out in silence is left "
                       "out: {%.200s}\n",
                       kvor_lib_input_name(), kvor_read_line_no(), text_of(b + p));
            line->buf[0] = 0;
            continue;
        }
        if (kvor_lib_num_odd) draw.odd |= KVOR_LIB_DRAW_ODD_NUMBER;
        if (ok < 0) {
            kvor_error("KICAD LIB draw element unknown type, wait P or S or C or To or T or X or ENDRAW, "
                       "readed {%s}\r\n",
                       text_of(b + p));
            return 0;
        }
        if (!ok) return 0;
        if (!kvor_lib_draw_add(draw_used, &draw)) {
            kvor_error("KICAD LIB draw add error\r\n");
            return 0;
        }
        line->buf[0] = 0;
    }
}

int kvor_lib_poly_print(KVOR_LIB_POLY* points, u_int32_t n)
{
    if (!points || !kvor_fo) return 0;
    KvorOutLine out;
    put_points(out, points, n);
    return out.flush();
}

int kvor_lib_draw_print(KVOR_LIB_DRAW* draw)
{
    if (!draw || !kvor_fo) return 0;
    switch (draw->type) {
    case KVOR_LIB_DRAW_POLY: return print_poly(draw, "P");
    case KVOR_LIB_DRAW_BEZIER: return print_poly(draw, "B");
    case KVOR_LIB_DRAW_RECT: return print_rect(draw);
    case KVOR_LIB_DRAW_ARC: return print_arc(draw);
    case KVOR_LIB_DRAW_RING: return print_ring(draw);
    case KVOR_LIB_DRAW_TEXT: return print_text(draw);
    default:
        kvor_error("Unknown KICAD LIB draw element type {%d}\r\n", draw->type);
        return 0;
    }
}
