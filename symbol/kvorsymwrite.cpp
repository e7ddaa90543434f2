// The one writer of .kicad_sym text: a library of the model (kvorsymlib.h)
// written as KiCad writes it when it saves a library: the header, the
// symbols in KiCad's order (roots by the bytes of their names, then the
// derived ones level by level), each symbol's head, properties and unit
// sub-symbols, the items of each unit grouped and sorted by KiCad's keys.
// Straight to kvor_fo through one KvorSymOut, line by line: no allocation
// per token, no printf per number.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "kvorcon.h"
#include "kvorout.h"
#include "kvorsymembed.h"
#include "kvorsymlib.h"
#include "kvorsymnorm.h"
#include "kvorsymout.h"

const char* const kvor_sym_pin_types[] = {"input",       "output",   "bidirectional", "tri_state",
                                          "passive",     "free",     "unspecified",   "power_in",
                                          "power_out",   "open_collector", "open_emitter", "no_connect"};
const char* const kvor_sym_pin_shapes[] = {"line", "inverted", "clock", "inverted_clock", "input_low",
                                           "clock_low", "output_low", "edge_clock_high", "non_logic"};

namespace {

// Room for one line of the writer's own: tabs, a keyword and a few numbers.
enum : size_t { kLine = 64 + 6 * KVOR_SYM_NUM_MAX + 64 };

const char* const stroke_names[] = {"default", "solid", "dash", "dot", "dash_dot", "dash_dot_dot"};
const char* const fill_names[] = {"none", "outline", "background", "color"};

const char* pin_type(u_int8_t t) { return kvor_sym_pin_types[t < KVOR_SYM_PIN_TYPE_COUNT ? t : 0]; }
const char* pin_shape(u_int8_t s) { return kvor_sym_pin_shapes[s < KVOR_SYM_PIN_SHAPE_COUNT ? s : 0]; }

// x ascending, then y descending (y grows upwards in the file: KiCad sorts
// on its own y, which grows downwards).
inline int cmp_pt(const KvorSymPt& p, const KvorSymPt& q)
{
    if (p.x != q.x) return p.x < q.x ? -1 : 1;
    if (p.y != q.y) return p.y > q.y ? -1 : 1;
    return 0;
}

// Shapes and pins: KiCad orders their lengths and coordinates by the sign
// of the second less the first in 32 bits, which wraps: a difference beyond
// 2^31 - 1 units (214748.3647 mm) turns the order round (a width of
// 110000 mm before one of -110000 mm, x 120000 mm before -120000 mm), and
// one of exactly 2^31 puts the second first. y is KiCad's (the file's,
// negated in 32 bits).
inline int cmp_wrap(KvorIU p, KvorIU q)
{
    u_int32_t d = static_cast<u_int32_t>(q) - static_cast<u_int32_t>(p);
    return d == 0 ? 0 : d & 0x80000000u ? 1 : -1;
}
inline int cmp_pt_wrap(const KvorSymPt& p, const KvorSymPt& q)
{
    if (int r = cmp_wrap(p.x, q.x)) return r;
    return cmp_wrap(-static_cast<KvorIU>(static_cast<u_int32_t>(p.y)), -static_cast<KvorIU>(static_cast<u_int32_t>(q.y)));
}

template <class T>
inline int cmp_val(T p, T q)
{
    return p < q ? -1 : q < p ? 1 : 0;
}

inline int cmp_str(const std::string& a, const std::string& b)
{
    int r = a.compare(b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Shape kinds in KiCad's order of them, for the tie-break of shapes of
// different kinds.
u_int8_t shape_rank(u_int8_t kind)
{
    switch (kind) {
    case KVOR_SYM_RECTANGLE: return 0;
    case KVOR_SYM_ARC: return 1;
    case KVOR_SYM_CIRCLE: return 2;
    case KVOR_SYM_POLYLINE: return 3;
    default: return 4;  // bezier
    }
}

// The groups of a unit's items, in KiCad's order of them.
enum : u_int8_t { G_SHAPE = 0, G_TEXT = 1, G_TEXT_BOX = 2 };
u_int8_t group_of(u_int8_t kind)
{
    return kind == KVOR_SYM_TEXT ? G_TEXT : kind == KVOR_SYM_TEXT_BOX ? G_TEXT_BOX : G_SHAPE;
}

// The position of a shape, as KiCad sorts on it, and the two points that
// follow it in the sort.
void shape_points(const KvorSymItem& it, KvorSymPt* pos, KvorSymPt* a, KvorSymPt* b)
{
    static const KvorSymPt zero;
    switch (it.kind) {
    case KVOR_SYM_ARC:
        *pos = it.center;
        *a = it.a;
        *b = it.b;
        return;
    case KVOR_SYM_CIRCLE:
        *pos = *a = it.center;
        *b = {it.center.x + it.radius, it.center.y};
        return;
    case KVOR_SYM_RECTANGLE:
        *pos = *a = it.a;
        *b = it.b;
        return;
    case KVOR_SYM_BEZIER:
        *pos = *a = it.pts.empty() ? zero : it.pts.front();
        *b = it.pts.size() >= 4 ? it.pts[3] : zero;
        return;
    default:  // polyline
        *pos = it.pts.empty() ? zero : it.pts.front();
        *a = *b = zero;
        return;
    }
}

int cmp_shape(const KvorSymItem& p, const KvorSymItem& q)
{
    int r;
    if ((r = cmp_val(p.is_private, q.is_private))) return r;
    KvorSymPt pp, pa, pb, qp, qa, qb;
    shape_points(p, &pp, &pa, &pb);
    shape_points(q, &qp, &qa, &qb);
    if ((r = cmp_pt_wrap(pp, qp)) || (r = cmp_pt_wrap(pa, qa)) || (r = cmp_pt_wrap(pb, qb))) return r;
    u_int8_t kp = shape_rank(p.kind), kq = shape_rank(q.kind);
    if (kp != kq) return kp < kq ? -1 : 1;
    if (p.kind == KVOR_SYM_ARC) {
        if ((r = cmp_pt_wrap(p.mid, q.mid))) return r;
    } else if (p.kind == KVOR_SYM_BEZIER) {
        static const KvorSymPt zero;
        for (size_t i = 1; i <= 2; i++)
            if ((r = cmp_pt_wrap(i < p.pts.size() ? p.pts[i] : zero, i < q.pts.size() ? q.pts[i] : zero))) return r;
    } else if (p.kind == KVOR_SYM_POLYLINE) {
        if ((r = cmp_val(p.pts.size(), q.pts.size()))) return r;
        for (size_t i = 0; i < p.pts.size(); i++)
            if ((r = cmp_pt_wrap(p.pts[i], q.pts[i]))) return r;
    }
    if ((r = cmp_wrap(p.stroke.width, q.stroke.width))) return r;
    if ((r = cmp_val(p.stroke.type, q.stroke.type))) return r;
    return cmp_val(p.fill.type, q.fill.type);
}

bool item_less(const KvorSymItem* p, const KvorSymItem* q)
{
    u_int8_t gp = group_of(p->kind), gq = group_of(q->kind);
    if (gp != gq) return gp < gq;
    if (gp == G_SHAPE) return cmp_shape(*p, *q) < 0;
    int r = cmp_pt(p->at, q->at);
    if (r) return r < 0;
    return cmp_str(p->text, q->text) < 0;
}

bool pin_less(const KvorSymPin* p, const KvorSymPin* q)
{
    int r;
    if ((r = cmp_pt_wrap(p->at, q->at))) return r < 0;
    if ((r = cmp_str(p->number, q->number))) return r < 0;
    if ((r = cmp_wrap(p->length, q->length))) return r < 0;
    // Directions in KiCad's order: right, left, up, down.
    auto dir = [](int a) { return a == 0 ? 0 : a == 180 ? 1 : a == 90 ? 2 : 3; };
    if ((r = cmp_val(dir(p->angle), dir(q->angle)))) return r < 0;
    if (p->shape != q->shape) return p->shape < q->shape;
    if (p->type != q->type) return p->type < q->type;
    if (p->hide != q->hide) return p->hide < q->hide;
    if (p->number_size != q->number_size) return p->number_size < q->number_size;
    return p->name_size < q->name_size;
}

// Pin numbers as KiCad 10 orders them: runs of digits by their value
// (the shorter text first when equal), the rest by bytes: "", 1, 2, 02, 9,
// 10, A9, A10, B, a, b.
int cmp_natural(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t i0 = i, j0 = j;
            while (i0 < a.size() && a[i0] == '0') i0++;
            while (j0 < b.size() && b[j0] == '0') j0++;
            size_t i1 = i0, j1 = j0;
            while (i1 < a.size() && digit(a[i1])) i1++;
            while (j1 < b.size() && digit(b[j1])) j1++;
            if (i1 - i0 != j1 - j0) return i1 - i0 < j1 - j0 ? -1 : 1;
            int r = a.compare(i0, i1 - i0, b, j0, j1 - j0);
            if (r) return r < 0 ? -1 : 1;
            if (i1 - i != j1 - j) return i1 - i < j1 - j ? -1 : 1;
            i = i1;
            j = j1;
            continue;
        }
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
        if (x != y) return x < y ? -1 : 1;
        i++;
        j++;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// KiCad 10: pins by number first, then as KiCad 9 has them.
bool pin_less_10(const KvorSymPin* p, const KvorSymPin* q)
{
    int r = cmp_natural(p->number, q->number);
    if (r) return r < 0;
    return pin_less(p, q);
}

struct Writer {
    KvorSymOut o{KVOR_SYM_PIECE_MAX};
    int kicad = 9;
    // Scratch of the unit writer, kept from unit to unit.
    std::vector<const KvorSymUnit*> units;
    std::vector<const KvorSymItem*> items;
    std::vector<const KvorSymPin*> pins;
    std::vector<const KvorSymAlternate*> alts;

    void line() { o.need(kLine); }

    void yes_no(int depth, const char* head, bool v)
    {
        line();
        o.tabs(depth).str(head);
        if (v)
            o.s(" yes)\n");
        else
            o.s(" no)\n");
    }

    void close(int depth)
    {
        line();
        o.tabs(depth).s(")\n");
    }

    void pt(int depth, const char* head, const KvorSymPt& p)
    {
        line();
        o.tabs(depth).str(head).units(p.x).c(' ').units(p.y).s(")\n");
    }

    void stroke(int depth, const KvorSymStroke& s)
    {
        line();
        o.tabs(depth).s("(stroke\n");
        o.tabs(depth + 1).s("(width ").units(s.width).s(")\n");
        o.tabs(depth + 1).s("(type ").str(stroke_names[s.type <= KVOR_SYM_STROKE_DASH_DOT_DOT ? s.type : 0]).s(")\n");
        if (s.color.set) kvor_sym_color_put(o, depth + 1, s.color);
        o.tabs(depth).s(")\n");
    }

    void fill(int depth, const KvorSymFill& f)
    {
        line();
        u_int8_t t = f.type <= KVOR_SYM_FILL_COLOR ? f.type : 0;
        o.tabs(depth).s("(fill\n");
        o.tabs(depth + 1).s("(type ").str(fill_names[t]).s(")\n");
        // Only a fill of type color has a colour, (color 0 0 0 0) when unset.
        if (t == KVOR_SYM_FILL_COLOR) kvor_sym_color_put(o, depth + 1, f.color.set ? f.color : KvorSymColor{});
        o.tabs(depth).s(")\n");
    }

    // (HEAD [private] "TEXT" on a line of its own.
    void text_head(int depth, const char* head, bool is_private, const std::string& text)
    {
        line();
        o.tabs(depth).str(head);
        if (is_private) o.s("private ");
        o.qs(text);
        line();
        o.c('\n');
    }

    void points(int depth, const std::vector<KvorSymPt>& pts)
    {
        line();
        if (pts.empty()) {
            o.tabs(depth).s("(pts)\n");
            return;
        }
        o.tabs(depth).s("(pts\n");
        size_t i = 0;
        while (i < pts.size()) {
            o.need(64 + 94 + 2 * KVOR_SYM_NUM_MAX + 16);
            o.tabs(depth + 1);
            char* start = o.p_;
            while (i < pts.size()) {
                const KvorSymPt& p = pts[i++];
                if (o.p_ != start) o.c(' ');
                o.s("(xy ").units(p.x).c(' ').units(p.y).c(')');
                // A line ends once it holds 94 characters or more.
                if (o.p_ - start > 93) break;
            }
            o.c('\n');
        }
        close(depth);
    }

    void shape(int depth, const KvorSymItem& it)
    {
        line();
        o.tabs(depth);
        switch (it.kind) {
        case KVOR_SYM_ARC: o.s("(arc"); break;
        case KVOR_SYM_CIRCLE: o.s("(circle"); break;
        case KVOR_SYM_RECTANGLE: o.s("(rectangle"); break;
        case KVOR_SYM_POLYLINE: o.s("(polyline"); break;
        default: o.s("(bezier"); break;
        }
        if (it.is_private) o.s(" private");
        o.c('\n');
        switch (it.kind) {
        case KVOR_SYM_ARC:
            pt(depth + 1, "(start ", it.a);
            pt(depth + 1, "(mid ", it.mid);
            pt(depth + 1, "(end ", it.b);
            break;
        case KVOR_SYM_CIRCLE:
            pt(depth + 1, "(center ", it.center);
            line();
            // The radius is held as read (its sign and a zero radius sort the
            // circle); written, it is its size, at least one unit.
            o.tabs(depth + 1).s("(radius ").units(it.radius < 0 ? -it.radius : it.radius ? it.radius : 1).s(")\n");
            break;
        case KVOR_SYM_RECTANGLE:
            pt(depth + 1, "(start ", it.a);
            pt(depth + 1, "(end ", it.b);
            break;
        default: points(depth + 1, it.pts); break;
        }
        stroke(depth + 1, it.stroke);
        fill(depth + 1, it.fill);
        close(depth);
    }

    void text(int depth, const KvorSymItem& it)
    {
        text_head(depth, "(text ", it.is_private, it.text);
        // A text's angle is rounded to whole degrees, half away from zero,
        // and written as a property's is ("%g": 1234567 as 1.23457e+06),
        // but never "-0".
        double a = std::round(it.angle);
        if (a == 0 || a != a) a = 0;
        line();
        o.tabs(depth + 1).s("(at ").units(it.at.x).c(' ').units(it.at.y).c(' ').angle(a).s(")\n");
        kvor_sym_effects_put(o, depth + 1, it.effects);
        close(depth);
    }

    void text_box(int depth, const KvorSymItem& it)
    {
        text_head(depth, "(text_box ", it.is_private, it.text);
        line();
        o.tabs(depth + 1).s("(at ").units(it.at.x).c(' ').units(it.at.y).c(' ').real(it.angle).s(")\n");
        pt(depth + 1, "(size ", it.size);
        line();
        o.tabs(depth + 1).s("(margins ").units(it.margins[0]).c(' ').units(it.margins[1]).c(' ');
        o.units(it.margins[2]).c(' ').units(it.margins[3]).s(")\n");
        stroke(depth + 1, it.stroke);
        fill(depth + 1, it.fill);
        kvor_sym_effects_put(o, depth + 1, it.effects);
        close(depth);
    }

    // The effects of a pin's name or number: its font size alone.
    void pin_text(int depth, const char* head, const std::string& text, KvorIU size)
    {
        line();
        o.tabs(depth).str(head).qs(text);
        o.need(8 * kLine);
        o.c('\n');
        o.tabs(depth + 1).s("(effects\n");
        o.tabs(depth + 2).s("(font\n");
        o.tabs(depth + 3).s("(size ").units(size).c(' ').units(size).s(")\n");
        o.tabs(depth + 2).s(")\n");
        o.tabs(depth + 1).s(")\n");
        o.tabs(depth).s(")\n");
    }

    void pin(int depth, const KvorSymPin& p)
    {
        o.need(4 * kLine);
        o.tabs(depth).s("(pin ").str(pin_type(p.type)).c(' ').str(pin_shape(p.shape)).c('\n');
        o.tabs(depth + 1).s("(at ").units(p.at.x).c(' ').units(p.at.y).c(' ').i(p.angle).s(")\n");
        o.tabs(depth + 1).s("(length ").units(p.length).s(")\n");
        if (p.hide) o.tabs(depth + 1).s("(hide yes)\n");
        pin_text(depth + 1, "(name ", p.name, p.name_size);
        pin_text(depth + 1, "(number ", p.number, p.number_size);
        if (!p.alternates.empty()) {
            alts.clear();
            for (const KvorSymAlternate& a : p.alternates) alts.push_back(&a);
            std::stable_sort(alts.begin(), alts.end(),
                             [](const KvorSymAlternate* x, const KvorSymAlternate* y) { return x->name < y->name; });
            for (const KvorSymAlternate* a : alts) {
                line();
                o.tabs(depth + 1).s("(alternate ").qs(a->name);
                line();
                o.c(' ').str(pin_type(a->type)).c(' ').str(pin_shape(a->shape)).s(")\n");
            }
        }
        close(depth);
    }

    void property(int depth, const KvorSymProperty& p)
    {
        line();
        o.tabs(depth).s("(property ");
        if (p.is_private) o.s("private ");
        o.qs(p.name);
        line();
        o.c(' ').qs(p.value);
        line();
        o.c('\n');
        o.tabs(depth + 1).s("(at ").units(p.at.x).c(' ').units(p.at.y).c(' ').angle(p.angle).s(")\n");
        if (kicad >= 10) {
            yes_no(depth + 1, "(show_name", p.show_name);
            yes_no(depth + 1, "(do_not_autoplace", p.do_not_autoplace);
            if (p.effects.hide) {
                line();
                o.tabs(depth + 1).s("(hide yes)\n");
            }
        } else {
            if (p.show_name) o.tabs(depth + 1).s("(show_name)\n");
            if (p.do_not_autoplace) o.tabs(depth + 1).s("(do_not_autoplace)\n");
        }
        kvor_sym_effects_put(o, depth + 1, p.effects, kicad < 10);
        close(depth);
    }

    // The unit sub-symbols of a root symbol: every (unit, body style) of
    // the model's units (several of one key are one), numeric order, the
    // empty ones left out; the unit's name in each body style of it.
    void units_of(const KvorSymbol& s)
    {
        units.clear();
        for (const KvorSymUnit& u : s.units) units.push_back(&u);
        std::stable_sort(units.begin(), units.end(), [](const KvorSymUnit* a, const KvorSymUnit* b) {
            return a->unit != b->unit ? a->unit < b->unit : a->body < b->body;
        });
        size_t i = 0;
        while (i < units.size()) {
            size_t j = i;
            int unit = units[i]->unit, body = units[i]->body;
            items.clear();
            pins.clear();
            for (; j < units.size() && units[j]->unit == unit && units[j]->body == body; j++) {
                for (const KvorSymItem& it : units[j]->items) items.push_back(&it);
                for (const KvorSymPin& p : units[j]->pins) pins.push_back(&p);
            }
            if (items.empty() && pins.empty()) {
                i = j;
                continue;
            }
            // The unit's name: of this sub-symbol, else of another body
            // style of the unit (the last one in the model that has one).
            const std::string* name = nullptr;
            for (size_t k = i; k < j; k++)
                if (units[k]->has_unit_name) name = &units[k]->unit_name;
            if (!name)
                for (const KvorSymUnit& u : s.units)
                    if (u.unit == unit && u.has_unit_name) name = &u.unit_name;
            std::stable_sort(items.begin(), items.end(), item_less);
            std::stable_sort(pins.begin(), pins.end(), kicad >= 10 ? pin_less_10 : pin_less);
            line();
            o.tabs(2).s("(symbol ");
            // "NAME_U_B": the quoted name, its closing quote taken back.
            o.qs(s.name);
            o.p_--;
            line();
            o.c('_').i(unit).c('_').i(body).s("\"\n");
            if (name) {
                line();
                o.tabs(3).s("(unit_name ").qs(*name);
                line();
                o.s(")\n");
            }
            for (const KvorSymItem* it : items) {
                switch (it->kind) {
                case KVOR_SYM_TEXT: text(3, *it); break;
                case KVOR_SYM_TEXT_BOX: text_box(3, *it); break;
                default: shape(3, *it); break;
                }
            }
            for (const KvorSymPin* p : pins) pin(3, *p);
            close(2);
            i = j;
        }
    }

    void symbol(const KvorSymbol& s, bool derived)
    {
        line();
        o.tabs(1).s("(symbol ").qs(s.name);
        line();
        o.c('\n');
        o.need(8 * kLine);
        if (derived) {
            o.tabs(2).s("(extends ").qs(s.extends);
            line();
            o.s(")\n");
        } else {
            if (s.power) {
                if (kicad >= 10)
                    o.tabs(2).str(s.power_local ? "(power local)\n" : "(power global)\n");
                else
                    o.tabs(2).s("(power)\n");
            }
            if (kicad >= 10) {
                bool demorgan = s.has_body_styles && s.body_styles_demorgan;
                if (!s.has_body_styles)
                    for (const KvorSymUnit& u : s.units)
                        if (u.body == 2 && (!u.items.empty() || !u.pins.empty())) demorgan = true;
                if (demorgan) {
                    o.tabs(2).s("(body_styles demorgan)\n");
                } else if (s.has_body_styles && !s.body_style_names.empty()) {
                    o.tabs(2).s("(body_styles");
                    for (const std::string& b : s.body_style_names) {
                        line();
                        o.c(' ').qs(b);
                    }
                    line();
                    o.s(")\n");
                }
                line();
            }
            if (s.pin_numbers_hide) o.tabs(2).s("(pin_numbers\n\t\t\t(hide yes)\n\t\t)\n");
            if (s.pin_names_offset != 5080 || s.pin_names_hide) {
                line();
                o.tabs(2).s("(pin_names\n");
                if (s.pin_names_offset != 5080) o.tabs(3).s("(offset ").units(s.pin_names_offset).s(")\n");
                if (s.pin_names_hide) o.tabs(3).s("(hide yes)\n");
                o.tabs(2).s(")\n");
            }
            yes_no(2, "(exclude_from_sim", s.exclude_from_sim);
            yes_no(2, "(in_bom", s.in_bom);
            yes_no(2, "(on_board", s.on_board);
            if (kicad >= 10) {
                yes_no(2, "(in_pos_files", s.in_pos_files);
                yes_no(2, "(duplicate_pin_numbers_are_jumpers", s.duplicate_pin_numbers_are_jumpers);
            }
        }
        for (const KvorSymProperty& p : s.properties) property(2, p);
        if (!derived) units_of(s);
        yes_no(2, "(embedded_fonts", s.embedded_fonts);
        kvor_sym_files_put(o, 2, s.files);
        close(1);
    }
};

// The order of the symbols: the roots by the bytes of their names, then
// the derived ones whose parent is a root, by name, then those whose parent
// is one of these, and so on. A derived symbol whose parent is missing (or
// whose chain of parents loops) comes last, by name: KiCad refuses such a
// library, and nothing of it is lost here.
int symbol_order(const KvorSymLib& lib, std::vector<std::pair<size_t, size_t>>* order)
{
    const size_t n = lib.symbols.size();
    const size_t unknown = static_cast<size_t>(-1), lost = static_cast<size_t>(-2);
    std::vector<size_t> level(n, unknown);
    std::unordered_map<std::string_view, size_t> by_name;
    by_name.reserve(n);
    for (size_t i = 0; i < n; i++) by_name.emplace(lib.symbols[i].name, i);  // the first of a name
    std::vector<size_t> chain;
    for (size_t i = 0; i < n; i++) {
        chain.clear();
        size_t k = i;
        size_t base = unknown;
        while (true) {
            if (level[k] != unknown) {
                base = level[k];
                break;
            }
            const KvorSymbol& s = lib.symbols[k];
            if (s.extends.empty()) {
                level[k] = 0;
                base = 0;
                break;
            }
            chain.push_back(k);
            auto f = by_name.find(s.extends);
            if (f == by_name.end() || chain.size() > n) {
                base = lost;
                break;
            }
            k = f->second;
        }
        for (size_t c = chain.size(); c-- > 0;) {
            if (base != lost) base++;
            level[chain[c]] = base;
        }
    }
    order->clear();
    order->reserve(n);
    for (size_t i = 0; i < n; i++) order->push_back({level[i], i});
    std::stable_sort(order->begin(), order->end(), [&lib](const std::pair<size_t, size_t>& a, const std::pair<size_t, size_t>& b) {
        if (a.first != b.first) return a.first < b.first;
        return lib.symbols[a.second].name < lib.symbols[b.second].name;
    });
    return 1;
}

} // namespace

namespace {

// The file's first lines: the version and the generator lines.
void head_of(Writer& w, const KvorSymLib& lib)
{
    KvorSymOut& o = w.o;
    o.need(kLine);
    o.s("(kicad_symbol_lib\n\t(version ").i(lib.version).s(")\n");
    w.line();
    o.s("\t(generator ");
    if (lib.generator_quoted) {
        o.qs(lib.generator);
    } else {
        for (size_t i = 0; i < lib.generator.size(); i += 1024) {
            size_t k = lib.generator.size() - i < 1024 ? lib.generator.size() - i : 1024;
            o.need(k);
            o.raw(lib.generator.data() + i, k);
        }
    }
    w.line();
    o.s(")\n");
    if (!lib.generator_version.empty()) {
        o.s("\t(generator_version ").qs(lib.generator_version);
        w.line();
        o.s(")\n");
    }
}

} // namespace

int kvor_sym_lib_write(const KvorSymLib& lib, int kicad)
{
    std::vector<std::pair<size_t, size_t>> order;
    try {
        symbol_order(lib, &order);
        Writer w;
        w.kicad = kicad;
        head_of(w, lib);
        for (const std::pair<size_t, size_t>& e : order) {
            const KvorSymbol& s = lib.symbols[e.second];
            w.symbol(s, !s.extends.empty());
        }
        w.line();
        w.o.s(")\n");
        return w.o.flush();
    } catch (...) {
        kvor_out_fail(ENOMEM);
        return 0;
    }
}

int kvor_sym_lib_head(const KvorSymLib& lib)
{
    try {
        Writer w;
        head_of(w, lib);
        return w.o.flush();
    } catch (...) {
        kvor_out_fail(ENOMEM);
        return 0;
    }
}

int kvor_sym_symbol_write(const KvorSymbol& sym, int kicad)
{
    try {
        Writer w;
        w.kicad = kicad;
        w.symbol(sym, !sym.extends.empty());
        return w.o.flush();
    } catch (...) {
        kvor_out_fail(ENOMEM);
        return 0;
    }
}

void kvor_sym_lib_order(const KvorSymLib& lib, std::vector<size_t>* order)
{
    std::vector<std::pair<size_t, size_t>> o;
    symbol_order(lib, &o);
    order->clear();
    order->reserve(o.size());
    for (const std::pair<size_t, size_t>& e : o) order->push_back(e.second);
}

namespace {

void put32(std::string* out, size_t v)
{
    u_int32_t u = static_cast<u_int32_t>(v);
    out->append(reinterpret_cast<const char*>(&u), 4);
}
size_t get32(const char* p)
{
    u_int32_t u;
    memcpy(&u, p, 4);
    return u;
}

// The text of pieces' records to the output, the file's bytes from offset
// lo on at in; *hi: the end of the furthest of them. 1 while written.
int pieces_emit(const char* rec, size_t n, const char* in, size_t lo, size_t* hi)
{
    // A record: 'I', offset, length (9 bytes) or 'T', length, bytes.
    size_t i = 0;
    while (i + 5 <= n) {
        size_t a = get32(rec + i + 1);
        if (rec[i] == 'I' && i + 9 <= n) {
            size_t len = get32(rec + i + 5);
            if (!kvor_out(in + (a - lo), len)) return 0;
            *hi = std::max(*hi, a + len);
            i += 9;
        } else if (rec[i] == 'T' && a <= n - i - 5) {
            if (!kvor_out(rec + i + 5, a)) return 0;
            i += 5 + a;
        } else {
            break;
        }
    }
    return 1;
}

}  // namespace

int kvor_sym_pieces_make(const char* t, size_t n, const char* in, size_t size, size_t from, std::string* out)
{
    if (size > 0xffffffffu || from > size || n > 0xffffffffu) return 0;
    size_t base = out->size();
    size_t in_off = 0, in_len = 0;   // the run of the file's bytes being gathered
    size_t own_at = 0, own_len = 0;  // the run of the text's own bytes
    auto flush_in = [&]() {
        if (!in_len) return;
        out->push_back('I');
        put32(out, in_off);
        put32(out, in_len);
        in_len = 0;
    };
    auto flush_own = [&]() {
        if (!own_len) return;
        out->push_back('T');
        put32(out, own_len);
        out->append(t + own_at, own_len);
        own_len = 0;
    };
    // The line of the text at i (its "\n" with it) stands in the file at
    // fp, or at one of the next 8 lines of the file (lines that the text
    // leaves out); else it is the text's own, and the file stays where it is.
    auto here = [&](size_t at, const char* line, size_t len) {
        return len <= size - at && memcmp(in + at, line, len) == 0;
    };
    size_t fp = from;
    for (size_t i = 0; i < n;) {
        const void* lf = memchr(t + i, '\n', n - i);
        size_t len = (lf ? static_cast<size_t>(static_cast<const char*>(lf) - t) + 1 : n) - i;
        size_t at = fp;
        bool found = here(at, t + i, len);
        for (int k = 0; !found && k < 8 && at < size; k++) {
            const void* next = memchr(in + at, '\n', size - at);
            if (!next) break;
            at = static_cast<size_t>(static_cast<const char*>(next) - in) + 1;
            found = here(at, t + i, len);
        }
        if (found) {
            flush_own();
            if (!(in_len && in_off + in_len == at)) {
                flush_in();
                in_off = at;
            }
            in_len += len;
            fp = at + len;
        } else {
            flush_in();
            if (!own_len) own_at = i;
            own_len += len;
        }
        i += len;
        if (out->size() - base + own_len >= n) {
            out->resize(base);
            return 0;
        }
    }
    flush_in();
    flush_own();
    if (out->size() - base >= n) {
        out->resize(base);
        return 0;
    }
    return 1;
}

void kvor_sym_pieces_text(const char* rec, size_t n, const char* in, std::string* text)
{
    // A record: 'I', offset, length (9 bytes) or 'T', length, bytes.
    size_t i = 0;
    while (i + 5 <= n) {
        size_t a = get32(rec + i + 1);
        if (rec[i] == 'I' && i + 9 <= n) {
            text->append(in + a, get32(rec + i + 5));
            i += 9;
        } else if (rec[i] == 'T' && a <= n - i - 5) {
            text->append(rec + i + 5, a);
            i += 5 + a;
        } else {
            break;
        }
    }
}

int kvor_sym_pieces_out(const char* rec, size_t n, const char* in, size_t size, size_t* released)
{
    size_t hi = 0;
    if (!pieces_emit(rec, n, in, 0, &hi)) return 0;
    // A mapped file's pages go back once written, as when read: the blocks
    // of 64 KiB (what a fault maps around it) wholly behind the one written
    // last, from *released on, a few at a time (a page that a later text
    // needs is read again).
    if (released && hi <= size) {
        const size_t block = 65536;
        size_t to = hi / block * block;
        to = to >= block ? to - block : 0;
        if (to >= *released + 4 * block) {
            madvise(const_cast<char*>(in) + *released, to - *released, MADV_DONTNEED);
            *released = to;
        }
    }
    return 1;
}

namespace {

// The text of pieces' records as kvor_sym_pieces_out writes it, the file's
// bytes that they name read from the file (descriptor fd, size bytes) into
// a buffer of the thread's rather than through the mapping, whose pages
// would stay: 1 while written; -1 when the bytes are no longer there (the
// file cut short meanwhile), 0 when a write failed.
int pieces_out_fd(const char* rec, size_t n, int fd, size_t size)
{
    size_t lo = static_cast<size_t>(-1), hi = 0;
    for (size_t i = 0; i + 5 <= n;) {
        size_t a = get32(rec + i + 1);
        if (rec[i] == 'I' && i + 9 <= n) {
            lo = std::min(lo, a);
            hi = std::max(hi, a + get32(rec + i + 5));
            i += 9;
        } else if (rec[i] == 'T' && a <= n - i - 5) {
            i += 5 + a;
        } else {
            break;
        }
    }
    static thread_local std::string buf;
    if (hi > lo) {
        size_t got = hi <= size ? 0 : static_cast<size_t>(-1);
        try {
            if (!got) buf.resize(hi - lo);
        } catch (...) {
            kvor_out_fail(ENOMEM);
            return 0;
        }
        while (got < hi - lo) {
            ssize_t k = pread(fd, &buf[got], hi - lo - got, static_cast<off_t>(lo + got));
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) break;
            got += static_cast<size_t>(k);
        }
        if (got != hi - lo) return -1;
    }
    size_t end = 0;
    int ok = pieces_emit(rec, n, buf.data(), hi > lo ? lo : 0, &end);
    if (buf.capacity() > (1u << 20)) std::string().swap(buf);
    if (!ok) return 0;
    return 1;
}

// One symbol of kvor_sym_lib_write_texts to the output: its model read
// again from the file, or the model's own. 1 while written; 0 after the
// reader's message (*unread 1) or a failed write.
int texts_symbol(const KvorSymLib& lib, const KvorSymTexts& texts, size_t i, int kicad, bool* unread)
{
    *unread = false;
    const KvorSymTexts::Span& sp = texts.spans[i];
    if (sp.pieces && texts.fd >= 0) {
        int ok = pieces_out_fd(texts.bufs[sp.buf] + sp.off, sp.plen, texts.fd, texts.size);
        if (ok < 0) {
            kvor_error("kvor: the symbol {%s} could not be read again\n", lib.symbols[i].name.c_str());
            *unread = true;
        }
        return ok > 0;
    }
    if (sp.pieces) return kvor_sym_pieces_out(texts.bufs[sp.buf] + sp.off, sp.plen, texts.data, texts.size, nullptr);
    if (sp.buf != static_cast<size_t>(-2)) return kvor_sym_symbol_write(lib.symbols[i], kicad);
    KvorSymbol sym;
    if (!kvor_sym_texts_model(texts, lib, i, &sym)) {
        *unread = true;
        return 0;
    }
    return kvor_sym_symbol_write(sym, kicad);
}

// A mapped file's pages read for the pieces of the symbols written up to
// order[k] go back: the blocks of 64 KiB (what a fault maps around it)
// wholly behind the furthest of them, from *released on, a few at a time (a
// page that a later text needs is read again). In a file in normal form the
// output's order is the file's.
void give_back(const KvorSymTexts& texts, const KvorSymTexts::Span& sp, size_t* hi, size_t* released)
{
    if (!texts.drop || !sp.pieces || texts.fd >= 0) return;
    *hi = std::max(*hi, sp.at + sp.len);
    const size_t block = 65536;
    size_t to = std::min(*hi, texts.size) / block * block;
    to = to >= block ? to - block : 0;
    if (to >= *released + 4 * block) {
        madvise(const_cast<char*>(texts.data) + *released, to - *released, MADV_DONTNEED);
        *released = to;
    }
}

// The symbols in the order given written on helpers, a run of them at a
// time into memory of the helper's own, and handed to the output in that
// order by this thread as soon as they are there: at most two runs per
// helper are held at once, so that the output streams and the library's
// text is never held whole. 1 while written, 0 after a failure (the symbols
// after it are not written); -1 when no helper could be started (nothing
// written).
int texts_threads(const KvorSymLib& lib, const KvorSymTexts& texts, const std::vector<size_t>& order, int kicad,
                  unsigned helpers)
{
    // Runs of about run bytes of the file each: a few per helper over the
    // file, never so long that the held runs weigh much beside it.
    size_t run = texts.size / (16 * static_cast<size_t>(helpers));
    run = std::min<size_t>(std::max<size_t>(run, 8u << 10), 256u << 10);
    std::vector<size_t> cuts;  // the first position of each run, and the end
    std::vector<u_int8_t> direct;  // per run: all its symbols are pieces, which this thread copies
    for (size_t k = 0, bytes = 0; k < order.size(); k++) {
        if (k == 0 || bytes >= run) {
            cuts.push_back(k);
            direct.push_back(1);
            bytes = 0;
        }
        bytes += texts.spans[order[k]].len + 64;
        if (!texts.spans[order[k]].pieces) direct.back() = 0;
    }
    cuts.push_back(order.size());
    struct Slot {
        char* data = nullptr;
        size_t n = 0;
        int state = 0;  // 0 not there, 1 written, 2 not read again (at), 3 not written (err), 4 pieces alone
                        // (copied by this thread from the file)
        size_t at = 0;
        int err = 0;
    };
    const size_t runs = cuts.size() - 1, window = 2 * static_cast<size_t>(helpers);
    std::vector<Slot> slots(window);
    std::mutex m;
    std::condition_variable ready, room;
    size_t next = 0, done = 0;
    bool stop = false, waiting = false;
    auto helper = [&]() {
        kvor_con_quiet = 1;
        for (;;) {
            size_t r;
            {
                std::unique_lock<std::mutex> lk(m);
                room.wait(lk, [&]() { return stop || next >= runs || next < done + window; });
                if (stop || next >= runs) break;
                r = next++;
                if (direct[r]) {
                    slots[r % window].state = 4;
                    if (waiting && r == done) ready.notify_one();
                    continue;
                }
            }
            kvor_out_memory();
            bool unread = false;
            int ok = 1;
            size_t k = cuts[r];
            for (; k < cuts[r + 1] && ok; k++) ok = texts_symbol(lib, texts, order[k], kicad, &unread);
            ok = ok && kvor_out_ok();
            int err = kvor_out_errno();
            size_t len = 0;
            char* b = kvor_out_memory_take(&len);
            kvor_out_reset();
            bool wake;
            {
                std::lock_guard<std::mutex> lk(m);
                Slot& sl = slots[r % window];
                sl.data = b;
                sl.n = len;
                sl.state = ok ? 1 : unread ? 2 : 3;
                sl.at = k - 1;
                sl.err = err ? err : ENOMEM;
                wake = waiting && r == done;
            }
            if (wake) ready.notify_one();
        }
        kvor_con_quiet = 0;
    };
    std::vector<std::thread> pool;
    try {
        for (unsigned t = 0; t < helpers; t++) pool.emplace_back(helper);
    } catch (...) {
        // Fewer helpers than asked: those there do the work.
    }
    if (pool.empty()) return -1;
    int ok = 1;
    size_t hi = 0, released = 0;
    for (size_t r = 0; r < runs && ok; r++) {
        Slot sl;
        {
            std::unique_lock<std::mutex> lk(m);
            waiting = true;
            ready.wait(lk, [&]() { return slots[r % window].state != 0; });
            waiting = false;
            sl = slots[r % window];
            slots[r % window] = Slot();
            done = r + 1;
        }
        room.notify_one();
        if (sl.state == 4) {
            bool unread;
            for (size_t k = cuts[r]; k < cuts[r + 1] && ok; k++)
                ok = texts_symbol(lib, texts, order[k], kicad, &unread);
        } else if (sl.state == 1 || sl.n) {
            ok = kvor_out(sl.data, sl.n);
        }
        for (size_t k = cuts[r]; k < cuts[r + 1]; k++) give_back(texts, texts.spans[order[k]], &hi, &released);
        if (ok && sl.state == 2) {
            kvor_error("kvor: the symbol {%s} could not be read again\n", lib.symbols[order[sl.at]].name.c_str());
            ok = 0;
        } else if (ok && sl.state == 3) {
            kvor_out_fail(sl.err);
            ok = 0;
        }
        free(sl.data);
    }
    {
        std::lock_guard<std::mutex> lk(m);
        stop = true;
    }
    room.notify_all();
    for (auto& th : pool) th.join();
    for (Slot& sl : slots) free(sl.data);
    return ok;
}

}  // namespace

int kvor_sym_lib_write_texts(const KvorSymLib& lib, const KvorSymTexts& texts, int kicad)
{
    if (texts.spans.size() != lib.symbols.size()) return kvor_sym_lib_write(lib, kicad);
    std::vector<size_t> order;
    try {
        kvor_sym_lib_order(lib, &order);
    } catch (...) {
        kvor_out_fail(ENOMEM);
        return 0;
    }
    if (!kvor_sym_lib_head(lib)) return 0;
    // A large library's symbols are read again and written on helpers, one
    // per 512 KiB of the file at most (each holds memory of its own).
    unsigned helpers = std::thread::hardware_concurrency();
    if (helpers > 8) helpers = 8;
    if (helpers > texts.size / (512u << 10)) helpers = static_cast<unsigned>(texts.size / (512u << 10));
    if (texts.size < kvor_sym_read_par_min || order.size() < 2) helpers = 1;
    int ok = helpers > 1 ? texts_threads(lib, texts, order, kicad, helpers) : -1;
    if (ok < 0) {
        ok = 1;
        bool unread;
        size_t hi = 0, released = 0;
        for (size_t k = 0; k < order.size() && ok; k++) {
            ok = texts_symbol(lib, texts, order[k], kicad, &unread);
            give_back(texts, texts.spans[order[k]], &hi, &released);
        }
    }
    return ok && kvor_out(")\n", 2);
}
