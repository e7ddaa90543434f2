// The unit sub-symbols of a component in a symbol library: its graphic
// elements and pins grouped by (unit, body style), each group in the order
// KiCad keeps its items (shapes, texts, pins, each sorted by position and
// what follows), written as s-expressions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kvorrun.h"
#include "kvorcon.h"
#include "kvorlib.h"
#include "kvorlibdraw.h"
#include "kvorlibpin.h"
#include "kvorout.h"
#include "kvorsymnorm.h"
#include "kvorsymout.h"

namespace {

// Shape kinds in KiCad's order of them.
enum : u_int8_t { K_RECT = 0, K_ARC = 1, K_CIRCLE = 2, K_POLY = 3, K_BEZIER = 4 };
// item_less compares these values straight after unit and body style, so their numbers set the
// order in the file: shapes, then texts, then pins.
enum : u_int8_t { B_SHAPE = 0, B_TEXT = 1, B_PIN = 2 };
// Fill kinds in KiCad's order.
enum : u_int8_t { F_NONE = 0, F_OUTLINE = 1, F_BACKGROUND = 2, F_BAD = 3 };

// Indexed by the F_ values. F_BAD has no entry here: add_shape refuses it before an item is
// stored, so the printing code can index without a check.
const char* const fill_names[] = {"none", "outline", "background"};

// A point in units, not in the mils of the legacy records: each coordinate has been through
// units_of or was computed from values that had.
struct Pt {
    long long x, y;
};

// One item of a unit sub-symbol with what sorts it. Lengths in units.
struct Item {
    // The group an item belongs to. Items equal in both end up in one unit sub-symbol.
    int32_t unit, conv;
    u_int8_t block;
    u_int8_t kind;     // shapes: K_*; pins: the direction rank
    u_int8_t fill;     // shapes: F_*
    u_int8_t hide;     // pins
    u_int8_t shape;    // pins: shape rank
    u_int8_t etype;    // pins: type rank
    // collect also sets 2 here, to mark a curve it is about to drop; no item with 2 is left when
    // collect has succeeded.
    u_int8_t bezier;   // 1: a Bezier curve of other than 4 points, as a polyline
    // For shapes and texts an index into kvor_lib_draw, for pins one into kvor_lib_pin; block
    // tells which store applies.
    u_int32_t index;   // of the draw or pin record
    u_int32_t points;  // polyline and Bezier: point count
    u_int32_t line;
    // What these hold depends on the item. anchor is the first corner, the centre of a circle or
    // arc, the first point of a polyline or Bezier curve, or the place of a text or pin. a and b
    // are corners or ends, mid belongs to arcs, and c2 and c3 are the inner control points of a
    // four-point Bezier curve. Fields that do not apply stay zero, because items start from
    // Item{}.
    Pt anchor, a, b, mid, c2, c3;
    long long width;
    // Offsets are kept rather than pointers, since the arena may move while later strings are
    // appended to it.
    size_t soff, slen;  // text string or pin number in the arena
    size_t noff, nlen;  // pin name in the arena
};

// These buffers are reused from one component to the next to save allocations. collect clears
// items and arena, so an Item and its offsets hold only until the next collect on the same thread.
thread_local std::vector<Item> items;
thread_local std::vector<u_int32_t> order;  // of items, as written
thread_local std::string arena;
thread_local std::string scratch;
thread_local std::string scratch2;
thread_local std::string scratch3;

// A legacy length in units as KiCad holds it: a length whose units do not
// fit 32 signed bits becomes the most negative value (so it is written
// -214748.3648 and sorts as that).
inline long long units_of(long long mils)
{
    // One mil is 254 units of 0.0001 mm, so 100 mils give 25400 units, or 2.54 mm. The limit is
    // the last whole mil that fits: 8454660 * 254 = 2147483640, while one mil more gives
    // 2147483894, past 2147483647.
    return mils > 8454660 || mils < -8454660 ? -2147483648ll : mils * 254;
}
// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3.
inline long long round_away(double v) { return static_cast<long long>(std::round(v)); }

// x ascending, then y descending.
inline int cmp_pt(const Pt& p, const Pt& q)
{
    // With equal x the higher point comes first: (0, 100) sorts before (0, 0).
    if (p.x != q.x) return p.x < q.x ? -1 : 1;
    if (p.y != q.y) return p.y > q.y ? -1 : 1;
    return 0;
}

template <class T>
inline int cmp_val(T p, T q)
{
    return p < q ? -1 : p > q ? 1 : 0;
}

inline int cmp_str(size_t ao, size_t al, size_t bo, size_t bl)
{
    // Bytes are compared over the common length, and when that part is equal the shorter string
    // comes first. Pin numbers therefore sort as text: "1", "10", "2".
    size_t n = al < bl ? al : bl;
    int r = n ? memcmp(arena.data() + ao, arena.data() + bo, n) : 0;
    if (r) return r < 0 ? -1 : 1;
    return cmp_val(al, bl);
}

// A refusal: what KiCad does not read, with the file and line, and the text
// in question where there is one.
int refuse(u_int32_t line, const char* what, const char* detail = nullptr)
{
    // An empty detail is treated like none, so the message has no empty braces; a long one is cut
    // at 200 bytes. The result is 0 in either case, which lets callers return the call itself.
    if (detail && detail[0])
        kvor_error("kvor: %s:%u: %s: {%.200s}; KiCad cannot read the library\n", kvor_lib_input_name(), line, what, detail);
    else
        kvor_error("kvor: %s:%u: %s; KiCad cannot read the library\n", kvor_lib_input_name(), line, what);
    return 0;
}

// A record that refers past its store: the stores are not what the reader
// made of a library.
int broken()
{
    // Used where an index or a point count read from a record fails its bounds check, before the
    // store is read with it.
    kvor_error("KICAD SYM draw element or pin reference out of its store\r\n");
    return 0;
}

const char* shape_name(u_int8_t type)
{
    // Gives the noun that begins a refusal. The default covers texts, which pass through the same
    // check for malformed numbers as shapes do.
    switch (type) {
    case KVOR_LIB_DRAW_RECT: return "a rectangle";
    case KVOR_LIB_DRAW_RING: return "a circle";
    case KVOR_LIB_DRAW_ARC: return "an arc";
    case KVOR_LIB_DRAW_POLY: return "a polyline";
    case KVOR_LIB_DRAW_BEZIER: return "a Bezier curve";
    default: return "a text";
    }
}

// "a rectangle's fill word other than N, F and f" and the like.
int refuse_fill(const KVOR_LIB_DRAW& d)
{
    char what[80];
    snprintf(what, sizeof what, "%s with a fill word other than N, F and f", shape_name(d.type));
    return refuse(d.line, what);
}

Pt poly_point(u_int32_t head, u_int32_t i)
{
    // The slot at head is a header, with the point count in x0 and the fill code in y0, so point i
    // lies at head + 1 + i. Nothing is checked here: add_shape has already made sure that the
    // whole run lies inside the store.
    const KVOR_LIB_POLY& p = kvor_lib_poly[head + 1 + i];
    return {units_of(p.x0), units_of(p.y0)};
}

// The arc's start, mid and end as KiCad computes them from the legacy arc.
void arc_points(const KVOR_LIB_ARC& a, Pt* start, Pt* mid, Pt* end)
{
    const double pi = 3.14159265358979323846;
    Pt c{units_of(a.x0), units_of(a.y0)};
    Pt p1, p2;
    // Without stored end points they are computed from centre, radius and angles, the angles being
    // tenths of a degree. For centre (0, 0), radius 100 mils and start 900, the angle is 90
    // degrees and the point is (0, 25400).
    if (a.noends) {
        double r = static_cast<double>(units_of(a.rad));
        double a1 = a.start / 10.0 * pi / 180.0, a2 = a.end / 10.0 * pi / 180.0;
        p1 = {round_away(c.x + r * std::cos(a1)), round_away(c.y + r * std::sin(a1))};
        p2 = {round_away(c.x + r * std::cos(a2)), round_away(c.y + r * std::sin(a2))};
    } else {
        p1 = {units_of(a.xs), units_of(a.ys)};
        p2 = {units_of(a.xe), units_of(a.ye)};
    }
    // Brings both angles into 0 to 3599. The remainder of a negative number is negative in C++,
    // hence the added turn: -900 becomes 2700.
    int n1 = ((a.start % 3600) + 3600) % 3600, n2 = ((a.end % 3600) + 3600) % 3600;
    int d = n2 - n1;
    int s = ((d % 3600) + 3600) % 3600;
    // s is the sweep from the first angle to the second. A sweep of 0.1 to 179.9 degrees exchanges
    // the ends: from 0 to 900, s is 900 and the arc starts at the 90 degree end. From 0 to 1800
    // the ends stay. The second test looks at d, not s, so 0 to 3599 is exchanged but 1 to 0,
    // whose s is also 3599, is not.
    bool swap = (s >= 1 && s <= 1799) || d == 3599;
    *start = swap ? p2 : p1;
    *end = swap ? p1 : p2;
    // The mid point is computed from the ends after the exchange, so it belongs to the arc in the
    // direction it is written.
    KvorSymPt m = kvor_sym_arc_mid({c.x, c.y}, {start->x, start->y}, {end->x, end->y});
    *mid = {m.x, m.y};
}

// Fill kinds of the codes of library/kvorlibdraw.h, which differ by kind
// of element: the two codes of no fill, then those of "F" and of "f".
struct FillCodes {
    // A kind of element with a single code for no fill repeats it in none2, as the rectangle does.
    int none, none2, outline, background;
};
// The same code means different things by kind, so a code must be looked up in the row of its own
// element: 4 is no fill for a polyline but background for a circle or an arc, and 3 is no fill for
// a circle but outline for an arc.
constexpr FillCodes kPolyFill{0, 4, 2, 5}, kRingFill{0, 3, 1, 4}, kArcFill{0, 2, 3, 4}, kRectFill{0, 0, 1, 'f'};

// A code found in no column gives F_BAD, which add_shape turns into a refusal.
u_int8_t fill_of(const FillCodes& f, int code)
{
    if (code == f.none || code == f.none2) return F_NONE;
    if (code == f.outline) return F_OUTLINE;
    if (code == f.background) return F_BACKGROUND;
    return F_BAD;
}
u_int8_t poly_fill(int code) { return fill_of(kPolyFill, code); }
u_int8_t ring_fill(int code) { return fill_of(kRingFill, code); }
u_int8_t arc_fill(int code) { return fill_of(kArcFill, code); }
u_int8_t rect_fill(int code) { return fill_of(kRectFill, code); }

// Pin shapes and types in KiCad's order of them.
const char* const shape_names[] = {"line", "inverted", "clock", "inverted_clock", "input_low",
                                   "clock_low", "output_low", "edge_clock_high", "non_logic"};
// Runs parallel to etype_letters: the position of a letter there is the index here and also the
// sort rank. A change to one needs the same change in the other.
const char* const etype_names[] = {"input", "output", "bidirectional", "tri_state", "passive", "unspecified",
                                   "power_in", "power_out", "open_collector", "open_emitter", "no_connect"};
// Case counts: 'W' is at 6 and gives "power_in", 'w' is at 7 and gives "power_out".
const char etype_letters[] = "IOBTPUWwCEN";

// The shape rank of a legacy shape word and whether it hides the pin; -1
// for a word KiCad refuses.
int pin_shape(const u_int8_t* w, size_t n, u_int8_t* hide)
{
    // One bit for each letter, so neither order nor repetition matters: "IC", "CI" and "ICI" all
    // give inverted_clock.
    enum { I = 1, C = 2, L = 4, V = 8, F = 16, X = 32 };
    unsigned flags = 0;
    *hide = 0;
    for (size_t i = 0; i < n; i++) {
        switch (w[i]) {
        // Adds no flag, so "~" alone is a plain visible line, just like an empty word.
        case '~': break;
        // Hiding is kept apart from the shape flags: "NC" is a hidden pin of shape clock.
        case 'N': *hide = 1; break;
        case 'I': flags |= I; break;
        case 'C': flags |= C; break;
        case 'L': flags |= L; break;
        case 'V': flags |= V; break;
        case 'F': flags |= F; break;
        case 'X': flags |= X; break;
        default: return -1;
        }
    }
    // The returned ranks index shape_names. Only the two pairs listed are accepted; a combination
    // such as "IL" is refused although each of its letters is known.
    switch (flags) {
    case 0: return 0;
    case I: return 1;
    case C: return 2;
    case I | C: return 3;
    case L: return 4;
    case C | L: return 5;
    case V: return 6;
    case F: return 7;
    case X: return 8;
    default: return -1;
    }
}

// Direction rank (R < L < U < D) and angle of a pin direction code; -1 for
// a word KiCad refuses.
int pin_dir(u_int8_t ornt, u_int8_t odd)
{
    // The two low bits of odd tell how the direction was read. One of their values gives rank 0
    // whatever ornt holds, and ornt counts only for the value KVOR_LIB_PIN_DIR.
    odd &= 3;
    if (odd == KVOR_LIB_PIN_DIR_LETTER) return 0;
    if (odd != KVOR_LIB_PIN_DIR) return -1;
    switch (ornt) {
    case KVOR_LIB_PIN_RIGHT: return 0;
    case KVOR_LIB_PIN_LEFT: return 1;
    case KVOR_LIB_PIN_UP: return 2;
    case KVOR_LIB_PIN_DOWN: return 3;
    default: return 1;  // written back as left
    }
}
// Indexed by the rank from pin_dir, which is kept in the item's kind: up is rank 2 and is written
// as 90.
const char* const dir_angles[] = {"0", "180", "90", "270"};

// Appends the n bytes to the arena; their offset in *off.
bool arena_put(const std::string& s, size_t* off, size_t* len)
{
    try {
        *off = arena.size();
        *len = s.size();
        // The strings lie back to back without a terminator, so a reader needs the length as well
        // as the offset.
        arena.append(s);
    } catch (...) {
        return false;
    }
    return true;
}

// A pin name or number as KiCad writes it: "~" as it is, else the overbar
// rule. false when memory runs out.
bool pin_text(const u_int8_t* s, size_t n, size_t* off, size_t* len)
{
    *off = arena.size();
    // The text can change length as it is converted, so the length is taken from how far the arena
    // grew and not from n.
    if (!kvor_sym_overbar_append(s, n, &arena)) return false;
    *len = arena.size() - *off;
    return true;
}

// Its result is 0, like that of refuse and broken, so that callers can report and fail in one
// statement.
int mem_error()
{
    kvor_error("KICAD SYM unit symbol memory allocation error\r\n");
    return 0;
}

// Collects the items of a shape; 1 (nothing added for a dropped shape), or 0
// after a message.
int add_shape(const KVOR_LIB_DRAW& d, Item* it)
{
    it->block = B_SHAPE;
    it->width = units_of(d.width);
    switch (d.type) {
    case KVOR_LIB_DRAW_RECT: {
        // Each kind checks ref against its own store before taking a reference into it.
        if (d.ref >= kvor_lib_rect_count) return broken();
        const KVOR_LIB_RECT& r = kvor_lib_rect[d.ref];
        it->kind = K_RECT;
        it->fill = rect_fill(r.fill);
        // anchor and a are the same corner, so rectangles sort by their first corner and then by
        // the second.
        it->anchor = it->a = {units_of(r.x0), units_of(r.y0)};
        it->b = {units_of(r.x1), units_of(r.y1)};
        break;
    }
    case KVOR_LIB_DRAW_RING: {
        if (d.ref >= kvor_lib_ring_count) return broken();
        const KVOR_LIB_RING& r = kvor_lib_ring[d.ref];
        it->kind = K_CIRCLE;
        it->fill = ring_fill(r.fill);
        it->anchor = it->a = {units_of(r.x0), units_of(r.y0)};
        // b is the point of the circle to the right of its centre, which makes circles with one
        // centre sort by radius. The sum is made in 64 bits and in mils, so it cannot overflow and
        // the limit of units_of applies to the result.
        it->b = {units_of(static_cast<long long>(r.x0) + r.rad), units_of(r.y0)};
        break;
    }
    case KVOR_LIB_DRAW_ARC: {
        if (d.ref >= kvor_lib_arc_count) return broken();
        const KVOR_LIB_ARC& a = kvor_lib_arc[d.ref];
        if (a.partial) return refuse(d.line, "an arc with one to three of its four end-point numbers");
        it->kind = K_ARC;
        it->fill = arc_fill(a.fill);
        // The anchor is the centre, although the centre is not written for an arc: it still comes
        // first when arcs are sorted, before start, end and mid.
        it->anchor = {units_of(a.x0), units_of(a.y0)};
        arc_points(a, &it->a, &it->mid, &it->b);
        break;
    }
    case KVOR_LIB_DRAW_POLY:
    case KVOR_LIB_DRAW_BEZIER: {
        if (d.ref >= kvor_lib_poly_count) return broken();
        int32_t n = kvor_lib_poly[d.ref].x0;
        // The header must be inside the store before its count is read, and then the last point
        // too. A header at 10 with 3 points uses slots 11 to 13, so the store must hold at least
        // 14. The sum is made in 64 bits so that it cannot wrap.
        if (n < 0 || static_cast<unsigned long long>(d.ref) + static_cast<unsigned long long>(n) >= kvor_lib_poly_count)
            return broken();
        it->points = static_cast<u_int32_t>(n);
        it->fill = poly_fill(kvor_lib_poly[d.ref].y0);
        it->anchor = n > 0 ? poly_point(d.ref, 0) : Pt{0, 0};
        // Polylines leave both ends at zero, and these zeros take part when a polyline is sorted
        // against another shape with the same anchor.
        it->a = it->b = {0, 0};
        it->kind = K_POLY;
        if (d.type == KVOR_LIB_DRAW_BEZIER) {
            if (n == 0) {
                kvor_error("kvor: %s:%u: warning: a Bezier curve without points is left out, as KiCad does\n",
                           kvor_lib_input_name(), d.line);
                // 2 tells collect to skip the record and go on, as distinct from 0, which stops
                // the whole component.
                return 2;
            }
            if (n != 4) {
                // kind stays K_POLY, so from here on the curve is sorted and printed as a
                // polyline; the mark lets collect warn about it or drop it.
                it->bezier = 1;
            } else {
                it->kind = K_BEZIER;
                // Of the four points the first and last are the ends and the two between are the
                // control points. The ends take part in the sort before the kind does, the control
                // points after it.
                it->a = it->anchor;
                it->b = poly_point(d.ref, 3);
                it->c2 = poly_point(d.ref, 1);
                it->c3 = poly_point(d.ref, 2);
            }
        }
        break;
    }
    default:
        kvor_error("Unknown KICAD LIB draw element type {%d}\r\n", d.type);
        return 0;
    }
    // One check after the switch serves all the kinds, so put_stroke_fill gets no fill outside
    // fill_names.
    if (it->fill == F_BAD) return refuse_fill(d);
    return 1;
}

// The order of the items of one component's unit sub-symbols.
bool item_less(const Item& p, const Item& q)
{
    // Unit, body style and block come first, so that the items of a sub-symbol lie next to each
    // other after sorting. kvor_sym_units_print finds its groups by walking that run.
    if (p.unit != q.unit) return p.unit < q.unit;
    if (p.conv != q.conv) return p.conv < q.conv;
    if (p.block != q.block) return p.block < q.block;
    int r = 0;
    if (p.block == B_SHAPE) {
        if ((r = cmp_pt(p.anchor, q.anchor))) return r < 0;
        if ((r = cmp_pt(p.a, q.a))) return r < 0;
        if ((r = cmp_pt(p.b, q.b))) return r < 0;
        // The kind is compared only after three points, so a circle can come before a rectangle
        // when its place sorts first.
        if (p.kind != q.kind) return p.kind < q.kind;
        if (p.kind == K_ARC) {
            if ((r = cmp_pt(p.mid, q.mid))) return r < 0;
        } else if (p.kind == K_BEZIER) {
            if ((r = cmp_pt(p.c2, q.c2))) return r < 0;
            if ((r = cmp_pt(p.c3, q.c3))) return r < 0;
        } else if (p.kind == K_POLY) {
            if (p.points != q.points) return p.points < q.points;
            // Both items are polylines with equal point counts here, so one bound serves both
            // runs. The points are read from the store, as the item holds only the first of them.
            u_int32_t hp = kvor_lib_draw[p.index].ref, hq = kvor_lib_draw[q.index].ref;
            for (u_int32_t i = 0; i < p.points; i++)
                if ((r = cmp_pt(poly_point(hp, i), poly_point(hq, i)))) return r < 0;
        }
        if (p.width != q.width) return p.width < q.width;
        return p.fill < q.fill;
    }
    if (p.block == B_TEXT) {
        if ((r = cmp_pt(p.anchor, q.anchor))) return r < 0;
        // Two texts at one place with the same string count as equal even if size or style differ;
        // the stable sort then keeps them in the order of their records.
        return cmp_str(p.soff, p.slen, q.soff, q.slen) < 0;
    }
    const KVOR_LIB_PIN& a = kvor_lib_pin[p.index];
    const KVOR_LIB_PIN& b = kvor_lib_pin[q.index];
    if ((r = cmp_pt(p.anchor, q.anchor))) return r < 0;
    // For pins this string is the number. The name is not compared, so pins that differ only in
    // name keep the order of their records.
    if ((r = cmp_str(p.soff, p.slen, q.soff, q.slen))) return r < 0;
    if (a.length != b.length) return a.length < b.length;
    if (p.kind != q.kind) return p.kind < q.kind;
    if (p.shape != q.shape) return p.shape < q.shape;
    if (p.etype != q.etype) return p.etype < q.etype;
    if (p.hide != q.hide) return p.hide < q.hide;
    // The sizes are compared as signed 16-bit numbers, the same conversion print_pin uses when it
    // writes them.
    int16_t an = static_cast<int16_t>(a.numheight), bn = static_cast<int16_t>(b.numheight);
    if (an != bn) return an < bn;
    return static_cast<int16_t>(a.nameheight) < static_cast<int16_t>(b.nameheight);
}

// (start X Y) style lines of a point, at depth.
inline void put_point(KvorSymOut& out, int depth, const char* head, const Pt& p)
{
    // head carries the opening parenthesis, the word and the blank after it, for example "(start
    // ".
    out.tabs(depth).str(head).units(p.x).c(' ').units(p.y).s(")\n");
}

// The stroke and fill of a shape at depth and its close at depth - 1.
int put_stroke_fill(int depth, const Item& it)
{
    KvorSymOut out(6 * static_cast<size_t>(depth) + KVOR_SYM_NUM_MAX + 120);
    out.tabs(depth).s("(stroke\n");
    out.tabs(depth + 1).s("(width ").units(it.width).s(")\n");
    out.tabs(depth + 1).s("(type solid)\n");
    out.tabs(depth).s(")\n");
    out.tabs(depth).s("(fill\n");
    out.tabs(depth + 1).s("(type ").str(fill_names[it.fill]).s(")\n");
    out.tabs(depth).s(")\n");
    out.tabs(depth - 1).s(")\n");
    return out.flush();
}

// The (pts ...) list of n points from the poly head at depth, the points
// sharing lines as KiCad lays them out.
int put_points(int depth, u_int32_t head, u_int32_t n)
{
    // An empty list is closed on its own line, not opened and closed on two.
    if (n == 0) {
        KvorSymOut out(static_cast<size_t>(depth) + 8);
        out.tabs(depth).s("(pts)\n");
        return out.flush();
    }
    {
        KvorSymOut out(static_cast<size_t>(depth) + 8);
        out.tabs(depth).s("(pts\n");
        if (!out.flush()) return 0;
    }
    const size_t item_max = 2 * KVOR_SYM_NUM_MAX + 8;
    u_int32_t i = 0;
    while (i < n) {
        // Room for one line: its tabs, the 93 characters that may be there before another point is
        // added, that point with its blank, and the newline.
        KvorSymOut out(static_cast<size_t>(depth) + 1 + 94 + item_max + 2);
        out.tabs(depth + 1);
        // Taken after the tabs, so the indentation does not count toward the length of the line.
        char* start = out.p_;
        for (; i < n;) {
            Pt p = poly_point(head, i++);
            if (out.p_ != start) out.c(' ');
            out.s("(xy ").units(p.x).c(' ').units(p.y).c(')');
            // The test follows the writing, so the point that passes the limit stays on the line.
            // With points of 15 characters such as "(xy 2.54 -2.54)", five take 79 characters and
            // the sixth makes 95, so each full line holds six.
            if (out.p_ - start > 93) break;
        }
        out.c('\n');
        if (!out.flush()) return 0;
    }
    KvorSymOut out(static_cast<size_t>(depth) + 4);
    out.tabs(depth).s(")\n");
    return out.flush();
}

// Writes the head and geometry of a shape. put_stroke_fill then adds the rest and the closing
// parenthesis, so no case may close the shape itself.
int print_shape(int depth, const Item& it)
{
    const KVOR_LIB_DRAW& d = kvor_lib_draw[it.index];
    size_t room = 4 * static_cast<size_t>(depth) + 4 * KVOR_SYM_NUM_MAX + 64;
    switch (it.kind) {
    case K_RECT: {
        KvorSymOut out(room);
        out.tabs(depth).s("(rectangle\n");
        put_point(out, depth + 1, "(start ", it.a);
        put_point(out, depth + 1, "(end ", it.b);
        if (!out.flush()) return 0;
        break;
    }
    case K_CIRCLE: {
        const KVOR_LIB_RING& r = kvor_lib_ring[d.ref];
        // A negative radius is written as its absolute value; widening it before the minus keeps
        // the most negative 32-bit number from overflowing.
        long long rad = units_of(r.rad < 0 ? -static_cast<long long>(r.rad) : r.rad);
        KvorSymOut out(room);
        out.tabs(depth).s("(circle\n");
        put_point(out, depth + 1, "(center ", it.anchor);
        // A radius of zero is written as one unit, 0.0001 mm.
        out.tabs(depth + 1).s("(radius ").units(rad ? rad : 1).s(")\n");
        if (!out.flush()) return 0;
        break;
    }
    case K_ARC: {
        // An arc has three points where the other heads have two, hence the extra room.
        KvorSymOut out(room + 2 * KVOR_SYM_NUM_MAX + 16);
        out.tabs(depth).s("(arc\n");
        put_point(out, depth + 1, "(start ", it.a);
        put_point(out, depth + 1, "(mid ", it.mid);
        put_point(out, depth + 1, "(end ", it.b);
        if (!out.flush()) return 0;
        break;
    }
    case K_POLY:
    case K_BEZIER: {
        // The head goes out in a piece of its own, because a polyline can have more points than
        // one buffer should hold; put_points flushes line by line.
        KvorSymOut out(static_cast<size_t>(depth) + 16);
        out.tabs(depth).str(it.kind == K_POLY ? "(polyline\n" : "(bezier\n");
        if (!out.flush() || !put_points(depth + 1, d.ref, it.points)) return 0;
        break;
    }
    default:
        return 0;
    }
    return put_stroke_fill(depth + 1, it);
}

// An (at X Y A) line with an integer angle.
void put_at(KvorSymOut& out, int depth, const Pt& p, long long angle)
{
    out.tabs(depth).s("(at ").units(p.x).c(' ').units(p.y).c(' ').i(angle).s(")\n");
}

int print_text(int depth, const Item& it)
{
    const KVOR_LIB_TEXT& t = kvor_lib_text[kvor_lib_draw[it.index].ref];
    KVOR_SYM_EFFECTS e;
    kvor_sym_text_effects(&t, &e);  // checked when the item was collected
    {
        KvorSymOut out(static_cast<size_t>(depth) + 8);
        out.tabs(depth).s("(text ");
        if (!out.flush()) return 0;
    }
    // The string can be of any length, so it is written directly. The piece before it must be
    // flushed first, or the output would be out of order.
    if (!kvor_sym_str(reinterpret_cast<const u_int8_t*>(arena.data() + it.soff), it.slen)) return 0;
    KvorSymOut out(2 * static_cast<size_t>(depth) + 3 * KVOR_SYM_NUM_MAX + 16);
    out.c('\n');
    put_at(out, depth + 1, it.anchor, t.angle);
    if (!out.flush()) return 0;
    return kvor_sym_effects(depth + 1, &e) && kvor_sym_close(depth);
}

// (name "N" (effects ...)) or (number ...) of a pin at depth.
int print_pin_text(int depth, const char* head, size_t off, size_t len, int16_t size)
{
    {
        KvorSymOut out(static_cast<size_t>(depth) + 16);
        out.tabs(depth).str(head);
        if (!out.flush()) return 0;
    }
    if (!kvor_sym_str(reinterpret_cast<const u_int8_t*>(arena.data() + off), len) || !kvor_sym_raw("\n", 1))
        return 0;
    KVOR_SYM_EFFECTS e = {units_of(size), 0, 0, 0, 0, 0};
    return kvor_sym_effects(depth + 1, &e) && kvor_sym_close(depth);
}

// The effects of a pin's name or number (a size only), kept as written last
// for each of the two: most pins of a library share them.
struct PinEffects {
    // No real depth is -1, so the first pin of a thread fails the comparison in put_pin_effects
    // and fills the entry.
    int depth = -1;
    long long size = 0;
    size_t len = 0;
    // Sized for depth 64, and the copy into it is not checked. The fixed depth in
    // kvor_sym_units_print leads to depth 5 here; a much deeper caller would need a larger array.
    char text[KVOR_SYM_EFFECTS_ROOM(64)];
};
// Slot 0 is for names and slot 1 for numbers. Kept apart, the two do not push each other out in a
// library that uses one size for names and another for numbers.
thread_local PinEffects pin_effects[2];

void put_pin_effects(KvorSymOut& out, int slot, int depth, long long size)
{
    PinEffects& c = pin_effects[slot];
    if (c.depth == depth && c.size == size) {
        out.raw(c.text, c.len);
        return;
    }
    KVOR_SYM_EFFECTS e = {size, 0, 0, 0, 0, 0};
    // The effects are written straight into the output buffer and copied from there, so the copy
    // has to be made before the piece is flushed.
    char* start = out.p_;
    kvor_sym_effects_put(out, depth, &e);
    c.len = static_cast<size_t>(out.p_ - start);
    memcpy(c.text, start, c.len);
    c.depth = depth;
    c.size = size;
}

int print_pin(int depth, const Item& it)
{
    const KVOR_LIB_PIN& p = kvor_lib_pin[it.index];
    // The upper bound for the whole pin. Name and number count twice because quoting may put an
    // escape before a character; the last part is for the two blocks of effects.
    size_t room = 3 * static_cast<size_t>(depth) + 3 * KVOR_SYM_NUM_MAX + 80 + 2 * (it.nlen + it.slen) + 40 +
                  2 * (KVOR_SYM_EFFECTS_ROOM(depth + 2) + 2 * static_cast<size_t>(depth) + 16);
    if (room <= KVOR_SYM_PIECE_MAX) {
        // The usual pin: one piece.
        KvorSymOut out(room);
        out.tabs(depth).s("(pin ").str(etype_names[it.etype]).c(' ').str(shape_names[it.shape]).c('\n');
        out.tabs(depth + 1).s("(at ").units(it.anchor.x).c(' ').units(it.anchor.y).c(' ');
        out.str(dir_angles[it.kind]).s(")\n");
        out.tabs(depth + 1).s("(length ").mm(p.length).s(")\n");
        if (it.hide) out.tabs(depth + 1).s("(hide yes)\n");
        const u_int8_t* text = reinterpret_cast<const u_int8_t*>(arena.data());
        out.tabs(depth + 1).s("(name ").q(text + it.noff, it.nlen).c('\n');
        put_pin_effects(out, 0, depth + 2, units_of(static_cast<int16_t>(p.nameheight)));
        out.tabs(depth + 1).s(")\n");
        out.tabs(depth + 1).s("(number ").q(text + it.soff, it.slen).c('\n');
        put_pin_effects(out, 1, depth + 2, units_of(static_cast<int16_t>(p.numheight)));
        out.tabs(depth + 1).s(")\n");
        out.tabs(depth).s(")\n");
        return out.flush();
    }
    // A pin with a long name or number goes out in several pieces. Both branches have to give the
    // same text, so a change to the form of a pin must be made in both.
    KvorSymOut out(3 * static_cast<size_t>(depth) + 3 * KVOR_SYM_NUM_MAX + 80);
    out.tabs(depth).s("(pin ").str(etype_names[it.etype]).c(' ').str(shape_names[it.shape]).c('\n');
    out.tabs(depth + 1).s("(at ").units(it.anchor.x).c(' ').units(it.anchor.y).c(' ').str(dir_angles[it.kind]).s(")\n");
    out.tabs(depth + 1).s("(length ").mm(p.length).s(")\n");
    if (it.hide) out.tabs(depth + 1).s("(hide yes)\n");
    if (!out.flush()) return 0;
    return print_pin_text(depth + 1, "(name ", it.noff, it.nlen, static_cast<int16_t>(p.nameheight)) &&
           print_pin_text(depth + 1, "(number ", it.soff, it.slen, static_cast<int16_t>(p.numheight)) &&
           kvor_sym_close(depth);
}

// Collects the items of the component into items; 1, or 0 after a message.
int collect(const KVOR_LIB_COMP* comp)
{
    items.clear();
    arena.clear();
    try {
        // Each draw or pin record adds at most one item, so after this the push_back calls below
        // do not allocate and need no handler of their own. The sum is widened to keep two 32-bit
        // counts from wrapping.
        items.reserve(static_cast<size_t>(comp->dcount) + comp->pcount);
    } catch (...) {
        return mem_error();
    }
    for (u_int32_t k = 0; k < comp->dcount; k++) {
        u_int32_t index = comp->draw + k;
        if (index >= kvor_lib_draw_count) return broken();
        const KVOR_LIB_DRAW& d = kvor_lib_draw[index];
        // Marks left by the reader are checked before ref is followed, so a malformed line is
        // refused with its own line number.
        if (d.odd & KVOR_LIB_DRAW_ODD_NUMBER) {
            char what[80];
            snprintf(what, sizeof what, "%s with a number missing or a minus apart from its digits", shape_name(d.type));
            return refuse(d.line, what);
        }
        if (d.odd & KVOR_LIB_DRAW_ODD_FILL) return refuse_fill(d);
        Item it{};
        // Only the low 16 bits count, read as a signed number.
        it.unit = static_cast<int16_t>(d.unit);
        it.conv = static_cast<int16_t>(d.convert);
        it.index = index;
        it.line = d.line;
        if (d.type == KVOR_LIB_DRAW_TEXT) {
            if (d.ref >= kvor_lib_text_count) return broken();
            const KVOR_LIB_TEXT& t = kvor_lib_text[d.ref];
            int32_t hidden = 0;
            // For a text this replaces the unit and body style set above, since a line with fewer
            // numbers gives them another meaning.
            kvor_sym_text_place(&d, &t, &hidden, &it.unit, &it.conv);
            KVOR_SYM_EFFECTS e;
            // The effects are not kept, only checked: print_text works them out again and relies
            // on their being valid. The check comes before the test for hidden, so a bad style is
            // refused even on a hidden text.
            if (!kvor_sym_text_effects(&t, &e))
                return refuse(d.line, "a text style", t.style ? reinterpret_cast<const char*>(t.style) : "");
            // Hidden texts leave before their string is looked at, so a badly quoted one among
            // them is not refused here.
            if (hidden) continue;  // a property of the symbol, not drawn
            if (!kvor_sym_text_string(&t, &scratch2))
                return refuse(d.line, "a quoted text that is empty or has no closing quote", t.text ? reinterpret_cast<const char*>(t.text) : "");
            if (!arena_put(scratch2, &it.soff, &it.slen)) return mem_error();
            it.block = B_TEXT;
            it.anchor = {units_of(t.x0), units_of(t.y0)};
        } else {
            int r = add_shape(d, &it);
            if (!r) return 0;
            if (r == 2) continue;
        }
        items.push_back(it);
    }
    for (u_int32_t k = 0; k < comp->pcount; k++) {
        u_int32_t index = comp->pin + k;
        if (index >= kvor_lib_pin_count) return broken();
        const KVOR_LIB_PIN& p = kvor_lib_pin[index];
        if (p.odd & KVOR_LIB_PIN_NUMBER_WORD) return refuse(p.line, "a pin with a position, length, size, unit or body style that is not a whole number");
        Item it{};
        it.unit = static_cast<int16_t>(p.unit);
        it.conv = static_cast<int16_t>(p.convert);
        it.index = index;
        it.line = p.line;
        it.block = B_PIN;
        it.anchor = {units_of(p.x0), units_of(p.y0)};
        int dir = pin_dir(p.ornt, p.odd);
        if (dir < 0) return refuse(p.line, "a pin direction other than one letter");
        it.kind = static_cast<u_int8_t>(dir);
        // A zero letter must not reach strchr, which would find the terminator and give index 11,
        // past the end of etype_names.
        const char* e = p.etype ? strchr(etype_letters, p.etype) : nullptr;
        if (!e || (p.odd & KVOR_LIB_PIN_TYPE_WORD)) {
            char w[2] = {static_cast<char>(p.etype), 0};
            return refuse(p.line, p.odd & KVOR_LIB_PIN_TYPE_WORD ? "a pin type word of more letters than one" : "a pin type", w[0] ? w : nullptr);
        }
        it.etype = static_cast<u_int8_t>(e - etype_letters);
        // Without a text of its own the shape is up to two letters packed in one number, the first
        // in the low byte.
        u_int8_t sw[2] = {static_cast<u_int8_t>(p.shape & 0xFF), static_cast<u_int8_t>(p.shape >> 8)};
        const u_int8_t* shape = p.shapetext ? p.shapetext : sw;
        // A zero first byte means an empty word, which pin_shape takes as a plain line.
        size_t shape_len = p.shapetext ? strlen(reinterpret_cast<const char*>(p.shapetext)) : sw[0] ? (sw[1] ? 2 : 1) : 0;
        int s = pin_shape(shape, shape_len, &it.hide);
        if (s < 0) {
            std::string w(reinterpret_cast<const char*>(shape), shape_len);
            return refuse(p.line, "a pin shape", w.c_str());
        }
        it.shape = static_cast<u_int8_t>(s);
        const u_int8_t* name = p.name ? p.name : reinterpret_cast<const u_int8_t*>("");
        size_t name_len = strlen(reinterpret_cast<const char*>(name));
        char numbuf[24];
        const u_int8_t* num = p.numtext;
        size_t num_len;
        if (num) {
            num_len = strlen(reinterpret_cast<const char*>(num));
        } else {
            // The number is turned into text so that it is compared and written like the others.
            // It lies in a local buffer, which is enough because pin_text copies it into the arena
            // before the buffer goes.
            num_len = kvor_int_put(numbuf, static_cast<int32_t>(p.num));
            num = reinterpret_cast<const u_int8_t*>(numbuf);
        }
        if (!kvor_sym_utf8_ok(name, name_len)) return refuse(p.line, "a pin name that is not UTF-8");
        if (!kvor_sym_utf8_ok(num, num_len)) return refuse(p.line, "a pin number that is not UTF-8");
        if (!pin_text(name, name_len, &it.noff, &it.nlen) || !pin_text(num, num_len, &it.soff, &it.slen))
            return mem_error();
        items.push_back(it);
    }
    // An empty polyline is read only when it is the one shape of its group.
    // A Bezier curve that KiCad would drop is dropped beside it too, as
    // a polyline there would make the group unreadable.
    for (size_t i = 0; i < items.size(); i++) {
        Item& it = items[i];
        // Looks for true polylines without points; a curve turned into a polyline is marked and
        // passed over.
        if (it.block != B_SHAPE || it.kind != K_POLY || it.points || it.bezier) continue;
        for (size_t j = 0; j < items.size(); j++) {
            Item& other = items[j];
            if (j == i || other.block != B_SHAPE || other.unit != it.unit || other.conv != it.conv) continue;
            // An empty polyline beside a rectangle, or beside a second empty polyline, refuses the
            // library. Beside a Bezier curve of three points it stays and the curve gets the mark
            // 2.
            if (!other.bezier) return refuse(it.line, "a polyline without points beside another shape of its unit");
            other.bezier = 2;
        }
    }
    // Closes the gaps in place. kept never passes i, so an item is not overwritten before it has
    // been read, and the order of the rest is unchanged.
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); i++) {
        const Item& it = items[i];
        if (it.bezier == 2)
            kvor_error("kvor: %s:%u: warning: a Bezier curve of %u points beside a polyline without points "
                       "is left out, as KiCad does\n",
                       kvor_lib_input_name(), it.line, it.points);
        else if (it.bezier == 1)
            kvor_error("kvor: %s:%u: warning: a Bezier curve of %u points (KiCad drops it: it reads 4) "
                       "is written as a polyline through its points\n",
                       kvor_lib_input_name(), it.line, it.points);
        if (it.bezier != 2) items[kept++] = it;
    }
    items.resize(kept);
    return 1;
}

} // namespace

void kvor_sym_text_place(const KVOR_LIB_DRAW* d, const KVOR_LIB_TEXT* t, int32_t* hidden, int32_t* unit,
                         int32_t* convert)
{
    // Missing records give three zeros, and each output may be null when the caller does not need
    // it.
    int32_t h = 0, u = 0, c = 0;
    if (d && t) {
        // nums is how many numbers the line had, with 0 standing for a full line. With 3, k is 2:
        // hidden comes from d->unit, the unit from d->convert, and the body style is 0. With 2
        // only hidden is given, and with 1 all three are 0.
        int k = t->nums ? t->nums - 1 : 3;
        if (k >= 3) {
            h = t->hidden;
            u = static_cast<int16_t>(d->unit);
            c = static_cast<int16_t>(d->convert);
        } else {
            // The reader took the first two numbers as unit and body style.
            if (k >= 1) h = static_cast<int16_t>(d->unit);
            if (k >= 2) u = static_cast<int16_t>(d->convert);
        }
    }
    if (hidden) *hidden = h;
    if (unit) *unit = u;
    if (convert) *convert = c;
}

int kvor_sym_text_string(const KVOR_LIB_TEXT* t, std::string* out)
{
    // out must not be one of the scratch buffers used below, as they are overwritten on the way;
    // collect passes scratch2, which is not used here.
    if (!t || !out || !t->text) return 0;
    const u_int8_t* s = t->text;
    size_t n = strlen(reinterpret_cast<const char*>(s));
    try {
        scratch.clear();
        if (n && s[0] == '"') {
            // A lone quote is its own last character, so the length has to be checked as well.
            if (n < 2 || s[n - 1] != '"') return 0;
            // The closing quote must not be escaped: scan the escapes.
            size_t i = 1;
            for (; i < n - 1; i++) {
                if (s[i] == '\\' && i + 1 < n - 1 && (s[i + 1] == '"' || s[i + 1] == '\\')) {
                    scratch.push_back(static_cast<char>(s[i + 1]));
                    i++;
                } else if (s[i] == '\\' && i + 1 == n - 1) {
                    // In "a\" the backslash belongs to the last quote. In "a\\" the pair has been
                    // taken together above, so the scan ends at a true closing quote.
                    return 0;  // the last quote is escaped: no closing quote
                } else {
                    scratch.push_back(static_cast<char>(s[i]));
                }
            }
            if (scratch.empty()) return 0;
            std::string& q = scratch3;
            q.clear();
            for (size_t k = 0; k < scratch.size(); k++) {
                // Two single quotes stand for one double quote. Pairs are taken from the left, so
                // three in a row give a double quote and then a single one.
                if (scratch[k] == '\'' && k + 1 < scratch.size() && scratch[k + 1] == '\'') {
                    q.push_back('"');
                    k++;
                } else {
                    q.push_back(scratch[k]);
                }
            }
            if (!kvor_sym_text(reinterpret_cast<const u_int8_t*>(q.data()), q.size(), &scratch)) return 0;
            // Only quoted texts go through the overbar rule. In an unquoted one each "~" has
            // become a blank, so none is left to mark a bar.
            return kvor_sym_overbar(reinterpret_cast<const u_int8_t*>(scratch.data()), scratch.size(), out);
        }
        for (size_t k = 0; k < n; k++) {
            if (s[k] == '\'' && k + 1 < n && s[k + 1] == '\'') {
                scratch.push_back('"');
                k++;
            } else {
                // An unquoted text cannot hold blanks, so "~" stands for them: A~B gives "A B".
                scratch.push_back(s[k] == '~' ? ' ' : static_cast<char>(s[k]));
            }
        }
        return kvor_sym_text(reinterpret_cast<const u_int8_t*>(scratch.data()), scratch.size(), out);
    } catch (...) {
        return 0;
    }
}

int kvor_sym_text_effects(const KVOR_LIB_TEXT* t, KVOR_SYM_EFFECTS* e)
{
    if (!t || !e) return 0;
    // A height that is zero or negative as a signed 16-bit number gives 10 units, 0.001 mm, so the
    // size written is never zero.
    int16_t h = static_cast<int16_t>(t->height);
    *e = KVOR_SYM_EFFECTS{h > 0 ? units_of(h) : 10, 0, 0, 0, 0, 0};
    // When kvor_sym_plain_text is set the style is not even checked, so a bad one is no reason for
    // refusal. Without a style the text is upright, not bold and centred both ways.
    if (kvor_sym_plain_text || !t->style || !t->style[0]) return 1;
    // The style words, one blank apart.
    const char* w[4] = {nullptr, nullptr, nullptr, nullptr};
    size_t len[4] = {0, 0, 0, 0};
    const char* p = reinterpret_cast<const char*>(t->style);
    int k = 0;
    // At most four words are taken; whatever follows them is ignored.
    while (*p && k < 4) {
        while (*p == ' ') p++;
        if (!*p) break;
        w[k] = p;
        while (*p && *p != ' ') p++;
        len[k] = static_cast<size_t>(p - w[k]);
        k++;
    }
    if (k < 2) return 0;
    if (len[0] == 6 && strncasecmp(w[0], "italic", 6) == 0)
        e->italic = 1;
    else if (!(len[0] == 6 && strncasecmp(w[0], "normal", 6) == 0))
        return 0;
    // The bold number is read as the numbers of the line are: a word
    // without digits reads as 0 and stays, to be the horizontal letter.
    size_t i = w[1][0] == '-' || w[1][0] == '+' ? 1 : 0;
    // "Italic C C" has no bold number: its words move up by one, k becomes 4 and bold stays 0. A
    // sign without a digit after it is refused instead.
    if (i == len[1] || w[1][i] < '0' || w[1][i] > '9') {
        if (i) return 0;
        w[3] = w[2];
        len[3] = len[2];
        w[2] = w[1];
        len[2] = len[1];
        k++;
    } else {
        long long bold = 0;
        for (; i < len[1]; i++) {
            if (w[1][i] < '0' || w[1][i] > '9') return 0;
            // Only whether the number is above zero matters, so it stops growing well before it
            // could overflow, however many digits follow.
            if (bold < 1000000000) bold = bold * 10 + (w[1][i] - '0');
        }
        e->bold = w[1][0] != '-' && bold > 0;
    }
    // Slant and bold alone are enough, and the text is then centred. One letter of justification
    // without the other is refused below.
    if (k == 2) return 1;
    if (k == 3 || len[2] != 1 || len[3] != 1) return 0;
    // The codes are 0 for centre, 1 for left or top and 2 for right or bottom. Unlike the slant
    // word, these letters must be upper case.
    switch (w[2][0]) {
    case 'L': e->hjust = 1; break;
    case 'C': e->hjust = 0; break;
    case 'R': e->hjust = 2; break;
    default: return 0;
    }
    switch (w[3][0]) {
    case 'T': e->vjust = 1; break;
    case 'C': e->vjust = 0; break;
    case 'B': e->vjust = 2; break;
    default: return 0;
    }
    return 1;
}

int kvor_sym_units_print(const KVOR_LIB_COMP* comp, const char* esc_name, size_t esc_len)
{
    if (!comp || (!esc_name && esc_len)) return 0;
    // The whole component is collected and checked before its first byte is written, so a refused
    // record leaves no half-written unit behind.
    if (!collect(comp)) return 0;
    try {
        order.resize(items.size());
        // Indices are sorted in place of the items, which are large to move. The stable sort keeps
        // equal items in record order, so the same input gives the same output.
        for (size_t k = 0; k < order.size(); k++) order[k] = static_cast<u_int32_t>(k);
        std::stable_sort(order.begin(), order.end(),
                         [](u_int32_t p, u_int32_t q) { return item_less(items[p], items[q]); });
    } catch (...) {
        return mem_error();
    }
    const int depth = 3;
    size_t i = 0;
    while (i < order.size()) {
        // The key of the group that starts here. A component without items does not enter the loop
        // and gets no unit sub-symbol.
        int32_t unit = items[order[i]].unit, conv = items[order[i]].conv;
        // (symbol "NAME_U_C"
        try {
            scratch.assign(esc_name, esc_len);
            char num[24];
            scratch.push_back('_');
            // For a component named R, unit 1 and body style 1 give "R_1_1".
            scratch.append(num, kvor_int_put(num, unit));
            scratch.push_back('_');
            scratch.append(num, kvor_int_put(num, conv));
        } catch (...) {
            return mem_error();
        }
        if (!kvor_sym_raw("\t\t(symbol ", 10) ||
            !kvor_sym_str(reinterpret_cast<const u_int8_t*>(scratch.data()), scratch.size()) ||
            !kvor_sym_raw("\n", 1))
            return 0;
        // Continues with the outer index, so the next group begins where this one ends. The first
        // item matches its own key, so each round makes progress.
        for (; i < order.size() && items[order[i]].unit == unit && items[order[i]].conv == conv; i++) {
            const Item& it = items[order[i]];
            int ok = it.block == B_SHAPE ? print_shape(depth, it)
                     : it.block == B_TEXT ? print_text(depth, it)
                                          : print_pin(depth, it);
            if (!ok) return 0;
        }
        if (!kvor_sym_close(2)) return 0;
    }
    // The last word is the state of the output itself, so a failed write is reported even though
    // each step returned success.
    return kvor_out_ok();
}
