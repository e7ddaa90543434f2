// The comparison of two libraries in meaning (kvordiff.h): symbols by name,
// renames by meaning, and per symbol its attributes, properties, units,
// pins and drawing. Every item and pin is given a key, the bytes of what
// it means (what the model holds but for input lines and ids), so that
// equal things are found by their keys whatever their order.
#include "kvordiff.h"

#include "kvorcon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

const char* const kvor_diff_change_names[] = {"same", "added", "removed", "renamed", "changed"};

const char* kvor_diff_kind_name(u_int8_t kind)
{
    switch (kind) {
    case KVOR_SYM_ARC: return "arc";
    case KVOR_SYM_CIRCLE: return "circle";
    case KVOR_SYM_RECTANGLE: return "rectangle";
    case KVOR_SYM_POLYLINE: return "polyline";
    case KVOR_SYM_BEZIER: return "bezier";
    case KVOR_SYM_TEXT: return "text";
    case KVOR_SYM_TEXT_BOX: return "text_box";
    default: return "";
    }
}

std::string kvor_diff_mm(KvorIU v)
{
    char buf[40];
    unsigned long long m = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    int n = snprintf(buf, sizeof buf, "%s%llu.%04llu", v < 0 ? "-" : "", m / 10000, m % 10000);
    std::string s(buf, static_cast<size_t>(n));
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

namespace {

// ---------------------------------------------------------------------------
// Keys: the bytes of a thing's meaning.

struct Key {
    std::string k;
    Key& n(long long v)
    {
        k.append(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    Key& d(double v)
    {
        if (v == 0) v = 0;  // -0 is 0
        k.append(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    Key& s(const std::string& v)
    {
        n(static_cast<long long>(v.size()));
        k += v;
        return *this;
    }
    Key& pt(const KvorSymPt& p) { return n(p.x).n(p.y); }
    Key& color(const KvorSymColor& c)
    {
        if (!c.set) return n(0);
        return n(1).n(c.r).n(c.g).n(c.b).d(c.a);
    }
};

void font_key(Key* k, const KvorSymEffects& e)
{
    k->s(e.has_face ? e.face : std::string()).d(e.has_line_spacing ? e.line_spacing : 1.0).n(e.thickness);
    k->n(e.bold).n(e.italic).color(e.color);
}

void effects_key(Key* k, const KvorSymEffects& e)
{
    font_key(k, e);
    k->n(e.size_h).n(e.size_w).n(e.hjust).n(e.vjust).n(e.hide);
}

// value_as_name: a Value that is the symbol's name is keyed as such (for
// renames, where KiCad's editor renames the Value with the symbol).
std::string property_key(const KvorSymProperty& p, const std::string* value_as_name = nullptr)
{
    Key k;
    k.s(p.name);
    if (value_as_name && p.name == "Value" && p.value == *value_as_name)
        k.n(-1);
    else
        k.s(p.value);
    k.pt(p.at).d(p.angle);
    effects_key(&k, p.effects);
    k.n(p.show_name).n(p.do_not_autoplace).n(p.is_private);
    return std::move(k.k);
}

// An arc's mid-point to the hundredth of a millimetre: KiCad holds an arc
// as its ends and centre and writes the mid-point it computes, which a
// re-save may move by a unit.
KvorSymPt arc_mid(const KvorSymItem& it)
{
    auto round = [](KvorIU v) { return (v >= 0 ? v + 50 : v - 50) / 100 * 100; };
    KvorSymPt p;
    p.x = round(it.mid.x);
    p.y = round(it.mid.y);
    return p;
}

std::string item_key(const KvorSymItem& it)
{
    Key k;
    k.n(it.kind).n(it.is_private);
    switch (it.kind) {
    case KVOR_SYM_ARC: k.pt(it.a).pt(arc_mid(it)).pt(it.b); break;
    case KVOR_SYM_CIRCLE: k.pt(it.center).n(it.radius); break;
    case KVOR_SYM_RECTANGLE: k.pt(it.a).pt(it.b); break;
    case KVOR_SYM_POLYLINE:
    case KVOR_SYM_BEZIER:
        k.n(static_cast<long long>(it.pts.size()));
        for (const KvorSymPt& p : it.pts) k.pt(p);
        break;
    case KVOR_SYM_TEXT:
        k.s(it.text).pt(it.at).d(it.angle);
        effects_key(&k, it.effects);
        break;
    case KVOR_SYM_TEXT_BOX:
        k.s(it.text).pt(it.at).pt(it.size).d(it.angle);
        for (KvorIU m : it.margins) k.n(m);
        effects_key(&k, it.effects);
        break;
    default: break;
    }
    if (it.kind != KVOR_SYM_TEXT) {
        k.n(it.stroke.width).n(it.stroke.type).color(it.stroke.color);
        k.n(it.fill.type).color(it.fill.color);
    }
    return std::move(k.k);
}

std::vector<const KvorSymAlternate*> alternates_sorted(const KvorSymPin& p)
{
    std::vector<const KvorSymAlternate*> v;
    for (const KvorSymAlternate& a : p.alternates) v.push_back(&a);
    std::stable_sort(v.begin(), v.end(),
                     [](const KvorSymAlternate* x, const KvorSymAlternate* y) { return x->name < y->name; });
    return v;
}

std::string pin_key(const KvorSymPin& p)
{
    Key k;
    k.s(p.number).n(p.type).n(p.shape).pt(p.at).n(p.angle).n(p.length).n(p.hide).s(p.name);
    k.n(p.name_size).n(p.number_size);
    for (const KvorSymAlternate* a : alternates_sorted(p)) k.s(a->name).n(a->type).n(a->shape);
    return std::move(k.k);
}

// ---------------------------------------------------------------------------
// Texts of values, for the readers.

std::string pt_text(const KvorSymPt& p) { return "(" + kvor_diff_mm(p.x) + ", " + kvor_diff_mm(p.y) + ")"; }
std::string yes_no(bool v) { return v ? "yes" : "no"; }
std::string num_text(double v)
{
    char buf[40];
    snprintf(buf, sizeof buf, "%g", v == 0 ? 0.0 : v);
    return buf;
}
std::string int_text(long long v) { return std::to_string(v); }

const char* pin_type_name(u_int8_t t) { return t < KVOR_SYM_PIN_TYPE_COUNT ? kvor_sym_pin_types[t] : "?"; }
const char* pin_shape_name(u_int8_t s) { return s < KVOR_SYM_PIN_SHAPE_COUNT ? kvor_sym_pin_shapes[s] : "?"; }

std::string color_text(const KvorSymColor& c)
{
    if (!c.set) return "none";
    return "rgba(" + int_text(c.r) + ", " + int_text(c.g) + ", " + int_text(c.b) + ", " + num_text(c.a) + ")";
}

std::string font_text(const KvorSymEffects& e)
{
    std::string s = e.has_face ? e.face : std::string("default");
    if (e.bold) s += " bold";
    if (e.italic) s += " italic";
    if (e.thickness) s += " thickness " + kvor_diff_mm(e.thickness);
    if (e.has_line_spacing && e.line_spacing != 1) s += " line spacing " + num_text(e.line_spacing);
    if (e.color.set) s += " color " + color_text(e.color);
    return s;
}

std::string justify_text(const KvorSymEffects& e)
{
    static const char* const h[] = {"center", "left", "right"};
    static const char* const v[] = {"center", "top", "bottom"};
    return std::string(e.hjust < 3 ? h[e.hjust] : "?") + " " + (e.vjust < 3 ? v[e.vjust] : "?");
}

const char* stroke_type_name(u_int8_t t)
{
    static const char* const names[] = {"default", "solid", "dash", "dot", "dash_dot", "dash_dot_dot"};
    return t < 6 ? names[t] : "?";
}
const char* fill_type_name(u_int8_t t)
{
    static const char* const names[] = {"none", "outline", "background", "color"};
    return t < 4 ? names[t] : "?";
}

void aspect(std::vector<KvorDiffAspect>* v, const char* what, std::string a, std::string b)
{
    KvorDiffAspect x;
    x.what = what;
    x.old_text = std::move(a);
    x.new_text = std::move(b);
    v->push_back(std::move(x));
}

// The aspects of two effects that differ (hidden is the caller's).
void effects_aspects(std::vector<KvorDiffAspect>* v, const KvorSymEffects& a, const KvorSymEffects& b)
{
    if (a.size_h != b.size_h || a.size_w != b.size_w)
        aspect(v, "size", kvor_diff_mm(a.size_h) + " x " + kvor_diff_mm(a.size_w),
               kvor_diff_mm(b.size_h) + " x " + kvor_diff_mm(b.size_w));
    Key ka, kb;
    font_key(&ka, a);
    font_key(&kb, b);
    if (ka.k != kb.k) aspect(v, "font", font_text(a), font_text(b));
    if (a.hjust != b.hjust || a.vjust != b.vjust) aspect(v, "justify", justify_text(a), justify_text(b));
}

std::vector<KvorDiffAspect> property_aspects(const KvorSymProperty& a, const KvorSymProperty& b)
{
    std::vector<KvorDiffAspect> v;
    if (a.value != b.value) aspect(&v, "value", a.value, b.value);
    if (a.at.x != b.at.x || a.at.y != b.at.y) aspect(&v, "position", pt_text(a.at), pt_text(b.at));
    if (a.angle != b.angle) aspect(&v, "angle", num_text(a.angle), num_text(b.angle));
    if (a.effects.hide != b.effects.hide) aspect(&v, "hidden", yes_no(a.effects.hide), yes_no(b.effects.hide));
    effects_aspects(&v, a.effects, b.effects);
    if (a.show_name != b.show_name) aspect(&v, "show_name", yes_no(a.show_name), yes_no(b.show_name));
    if (a.do_not_autoplace != b.do_not_autoplace)
        aspect(&v, "do_not_autoplace", yes_no(a.do_not_autoplace), yes_no(b.do_not_autoplace));
    if (a.is_private != b.is_private) aspect(&v, "private", yes_no(a.is_private), yes_no(b.is_private));
    return v;
}

std::string alternates_text(const KvorSymPin& p)
{
    std::string s;
    for (const KvorSymAlternate* a : alternates_sorted(p)) {
        if (!s.empty()) s += ", ";
        s += a->name + " " + pin_type_name(a->type) + " " + pin_shape_name(a->shape);
    }
    return s.empty() ? "none" : s;
}

std::vector<KvorDiffAspect> pin_aspects(const KvorSymPin& a, const KvorSymPin& b)
{
    std::vector<KvorDiffAspect> v;
    if (a.name != b.name) aspect(&v, "name", a.name, b.name);
    if (a.type != b.type) aspect(&v, "type", pin_type_name(a.type), pin_type_name(b.type));
    if (a.shape != b.shape) aspect(&v, "shape", pin_shape_name(a.shape), pin_shape_name(b.shape));
    if (a.at.x != b.at.x || a.at.y != b.at.y) aspect(&v, "position", pt_text(a.at), pt_text(b.at));
    if (a.angle != b.angle) aspect(&v, "orientation", int_text(a.angle), int_text(b.angle));
    if (a.length != b.length) aspect(&v, "length", kvor_diff_mm(a.length), kvor_diff_mm(b.length));
    if (a.hide != b.hide) aspect(&v, "hidden", yes_no(a.hide), yes_no(b.hide));
    if (a.name_size != b.name_size) aspect(&v, "name_size", kvor_diff_mm(a.name_size), kvor_diff_mm(b.name_size));
    if (a.number_size != b.number_size)
        aspect(&v, "number_size", kvor_diff_mm(a.number_size), kvor_diff_mm(b.number_size));
    std::string aa = alternates_text(a), ab = alternates_text(b);
    if (aa != ab) aspect(&v, "alternates", aa, ab);
    return v;
}

std::string pts_text(const std::vector<KvorSymPt>& pts)
{
    std::string s;
    for (const KvorSymPt& p : pts) {
        if (!s.empty()) s += " ";
        s += pt_text(p);
    }
    return s;
}

std::string stroke_text(const KvorSymStroke& s)
{
    std::string t = kvor_diff_mm(s.width) + " " + stroke_type_name(s.type);
    if (s.color.set) t += " " + color_text(s.color);
    return t;
}

std::string fill_text(const KvorSymFill& f)
{
    std::string t = fill_type_name(f.type);
    if (f.color.set) t += " " + color_text(f.color);
    return t;
}

std::vector<KvorDiffAspect> item_aspects(const KvorSymItem& a, const KvorSymItem& b)
{
    std::vector<KvorDiffAspect> v;
    auto point = [&](const char* what, const KvorSymPt& x, const KvorSymPt& y) {
        if (x.x != y.x || x.y != y.y) aspect(&v, what, pt_text(x), pt_text(y));
    };
    switch (a.kind) {
    case KVOR_SYM_ARC:
        point("start", a.a, b.a);
        if (arc_mid(a).x != arc_mid(b).x || arc_mid(a).y != arc_mid(b).y) aspect(&v, "mid", pt_text(a.mid), pt_text(b.mid));
        point("end", a.b, b.b);
        break;
    case KVOR_SYM_CIRCLE:
        point("center", a.center, b.center);
        if (a.radius != b.radius) aspect(&v, "radius", kvor_diff_mm(a.radius), kvor_diff_mm(b.radius));
        break;
    case KVOR_SYM_RECTANGLE:
        point("start", a.a, b.a);
        point("end", a.b, b.b);
        break;
    case KVOR_SYM_POLYLINE:
    case KVOR_SYM_BEZIER: {
        bool same = a.pts.size() == b.pts.size();
        for (size_t i = 0; same && i < a.pts.size(); i++)
            same = a.pts[i].x == b.pts[i].x && a.pts[i].y == b.pts[i].y;
        if (!same) aspect(&v, "points", pts_text(a.pts), pts_text(b.pts));
        break;
    }
    case KVOR_SYM_TEXT:
    case KVOR_SYM_TEXT_BOX:
        if (a.text != b.text) aspect(&v, "text", a.text, b.text);
        point("position", a.at, b.at);
        if (a.kind == KVOR_SYM_TEXT_BOX) {
            point("size", a.size, b.size);
            if (!std::equal(std::begin(a.margins), std::end(a.margins), std::begin(b.margins))) {
                auto m = [](const KvorSymItem& x) {
                    return kvor_diff_mm(x.margins[0]) + " " + kvor_diff_mm(x.margins[1]) + " " +
                           kvor_diff_mm(x.margins[2]) + " " + kvor_diff_mm(x.margins[3]);
                };
                aspect(&v, "margins", m(a), m(b));
            }
        }
        if (a.angle != b.angle) aspect(&v, "angle", num_text(a.angle), num_text(b.angle));
        if (a.effects.hide != b.effects.hide)
            aspect(&v, "hidden", yes_no(a.effects.hide), yes_no(b.effects.hide));
        {
            // The text's size is its font size here.
            std::vector<KvorDiffAspect> e;
            effects_aspects(&e, a.effects, b.effects);
            for (KvorDiffAspect& x : e) {
                if (!strcmp(x.what, "size")) x.what = "text_size";
                v.push_back(std::move(x));
            }
        }
        break;
    default: break;
    }
    if (a.kind != KVOR_SYM_TEXT) {
        Key sa, sb;
        sa.n(a.stroke.width).n(a.stroke.type).color(a.stroke.color);
        sb.n(b.stroke.width).n(b.stroke.type).color(b.stroke.color);
        if (sa.k != sb.k) aspect(&v, "stroke", stroke_text(a.stroke), stroke_text(b.stroke));
        if (a.fill.type != b.fill.type || Key().color(a.fill.color).k != Key().color(b.fill.color).k)
            aspect(&v, "fill", fill_text(a.fill), fill_text(b.fill));
    }
    if (a.is_private != b.is_private) aspect(&v, "private", yes_no(a.is_private), yes_no(b.is_private));
    return v;
}

// ---------------------------------------------------------------------------
// Symbols.

// A library's symbols by name (the first of a name), and each symbol's root.
struct Index {
    const KvorSymLib* lib = nullptr;
    std::unordered_map<std::string, size_t> by_name;
    void build(const KvorSymLib& l)
    {
        lib = &l;
        by_name.reserve(l.symbols.size());
        for (size_t i = 0; i < l.symbols.size(); i++) by_name.emplace(l.symbols[i].name, i);
    }
    const KvorSymbol* find(const std::string& name) const
    {
        auto it = by_name.find(name);
        return it == by_name.end() ? nullptr : &lib->symbols[it->second];
    }
    // The root whose drawing, pins and attributes s has: s itself, or its
    // parent's root (s itself when the parent is not in the library).
    const KvorSymbol* root(const KvorSymbol* s) const
    {
        for (size_t depth = 0; depth < lib->symbols.size() && !s->extends.empty(); depth++) {
            const KvorSymbol* p = find(s->extends);
            if (!p || p == s) break;
            s = p;
        }
        return s;
    }
};

bool unit_used(const KvorSymUnit& u) { return !u.items.empty() || !u.pins.empty() || u.has_unit_name; }

int unit_count(const KvorSymbol& s)
{
    int n = 1;
    for (const KvorSymUnit& u : s.units) n = std::max(n, u.unit);
    return n;
}

bool demorgan(const KvorSymbol& s)
{
    if (s.has_body_styles && s.body_styles_demorgan) return true;
    if (s.has_body_styles && !s.body_style_names.empty()) return false;
    for (const KvorSymUnit& u : s.units)
        if (u.body == 2 && (!u.items.empty() || !u.pins.empty())) return true;
    return false;
}

std::string body_styles_text(const KvorSymbol& s)
{
    if (demorgan(s)) return "demorgan";
    if (s.has_body_styles && !s.body_style_names.empty()) {
        std::string t;
        for (const std::string& n : s.body_style_names) t += (t.empty() ? "" : ", ") + n;
        return t;
    }
    return "one";
}

// The attributes of the roots a and b (the drawing's owners), and of the
// symbols themselves (extends, embedded fonts), that differ.
void attributes(const KvorSymbol& sa, const KvorSymbol& sb, const KvorSymbol& a, const KvorSymbol& b,
                const std::string& a_extends, std::vector<KvorDiffAspect>* v)
{
    if (a_extends != sb.extends)
        aspect(v, "extends", a_extends.empty() ? "none" : a_extends, sb.extends.empty() ? "none" : sb.extends);
    auto flag = [&](const char* what, bool x, bool y) {
        if (x != y) aspect(v, what, yes_no(x), yes_no(y));
    };
    flag("power", a.power, b.power);
    if (a.power && b.power) flag("power_local", a.power_local, b.power_local);
    flag("in_bom", a.in_bom, b.in_bom);
    flag("on_board", a.on_board, b.on_board);
    flag("exclude_from_sim", a.exclude_from_sim, b.exclude_from_sim);
    flag("in_pos_files", a.in_pos_files, b.in_pos_files);
    flag("duplicate_pin_numbers_are_jumpers", a.duplicate_pin_numbers_are_jumpers,
         b.duplicate_pin_numbers_are_jumpers);
    if (a.pin_names_offset != b.pin_names_offset)
        aspect(v, "pin_names_offset", kvor_diff_mm(a.pin_names_offset), kvor_diff_mm(b.pin_names_offset));
    flag("pin_names_hide", a.pin_names_hide, b.pin_names_hide);
    flag("pin_numbers_hide", a.pin_numbers_hide, b.pin_numbers_hide);
    int ua = unit_count(a), ub = unit_count(b);
    if (ua != ub) aspect(v, "units", int_text(ua), int_text(ub));
    std::string ba = body_styles_text(a), bb = body_styles_text(b);
    if (ba != bb) aspect(v, "body_styles", ba, bb);
    flag("embedded_fonts", sa.embedded_fonts, sb.embedded_fonts);
}

// The key of a whole symbol but its name, for renames: its parent (as
// mapped), its own properties, and for a root its attributes and units.
// follow: a Value that is the symbol's name is keyed as the name (a rename
// that renamed the Value with it); else as it stands (a rename of the
// symbol alone).
std::string symbol_key(const KvorSymbol& s, const std::string& extends, bool follow)
{
    Key k;
    k.s(extends).n(s.embedded_fonts);
    std::vector<std::string> props;
    for (const KvorSymProperty& p : s.properties) props.push_back(property_key(p, follow ? &s.name : nullptr));
    std::sort(props.begin(), props.end());
    for (const std::string& p : props) k.s(p);
    if (!s.extends.empty()) return std::move(k.k);
    k.n(s.power).n(s.power && s.power_local).n(s.in_bom).n(s.on_board).n(s.exclude_from_sim).n(s.in_pos_files);
    k.n(s.duplicate_pin_numbers_are_jumpers).n(s.pin_names_offset).n(s.pin_names_hide).n(s.pin_numbers_hide);
    k.n(unit_count(s)).s(body_styles_text(s));
    std::vector<std::string> units;
    for (const KvorSymUnit& u : s.units) {
        if (!unit_used(u)) continue;
        Key ku;
        ku.n(u.unit).n(u.body).n(u.has_unit_name).s(u.has_unit_name ? u.unit_name : std::string());
        std::vector<std::string> parts;
        for (const KvorSymItem& it : u.items) parts.push_back(item_key(it));
        for (const KvorSymPin& p : u.pins) parts.push_back("p" + pin_key(p));
        std::sort(parts.begin(), parts.end());
        for (const std::string& p : parts) ku.s(p);
        units.push_back(std::move(ku.k));
    }
    std::sort(units.begin(), units.end());
    for (const std::string& u : units) k.s(u);
    return std::move(k.k);
}

// Pin numbers in the order a reader looks for them: numbers by value, then
// the others by their bytes.
bool number_less(const std::string& x, const std::string& y)
{
    auto digits = [](const std::string& s) {
        return !s.empty() && s.size() < 18 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    bool dx = digits(x), dy = digits(y);
    if (dx && dy) {
        long long a = std::stoll(x), b = std::stoll(y);
        if (a != b) return a < b;
        return x < y;
    }
    if (dx != dy) return dx;
    return x < y;
}

// The things of one kind of a unit on each side (its drawing items or its
// pins), by their keys (key): each with an equal one on the other side is
// marked KVOR_DIFF_SAME; the rest, grouped by group (an item's kind, a pin's
// number) in the order of less, are paired in their order
// (KVOR_DIFF_CHANGED) or left over (KVOR_DIFF_REMOVED in ma, KVOR_DIFF_ADDED
// in mb). Each such becomes an Out record of the unit's place, with its two
// sides (either null), which fill completes, appended to *out. True when
// any was.
template <class T, class Out, class Key, class Group, class Less, class Fill>
bool match(const std::vector<T>& a, const std::vector<T>& b, std::vector<u_int8_t>* ma, std::vector<u_int8_t>* mb,
           const KvorDiffUnit& du, Key key, Group group, Less less, Fill fill, std::vector<Out>* out)
{
    std::vector<std::string> ka(a.size()), kb(b.size());
    for (size_t i = 0; i < a.size(); i++) ka[i] = key(a[i]);
    for (size_t j = 0; j < b.size(); j++) kb[j] = key(b[j]);
    ma->assign(ka.size(), KVOR_DIFF_REMOVED);
    mb->assign(kb.size(), KVOR_DIFF_ADDED);
    if (ka == kb) {
        std::fill(ma->begin(), ma->end(), KVOR_DIFF_SAME);
        std::fill(mb->begin(), mb->end(), KVOR_DIFF_SAME);
        return false;
    }
    std::unordered_map<std::string, std::vector<size_t>> left;
    for (size_t i = ka.size(); i-- > 0;) left[ka[i]].push_back(i);
    for (size_t j = 0; j < kb.size(); j++) {
        auto it = left.find(kb[j]);
        if (it == left.end() || it->second.empty()) continue;
        (*ma)[it->second.back()] = KVOR_DIFF_SAME;
        (*mb)[j] = KVOR_DIFF_SAME;
        it->second.pop_back();
    }
    std::map<std::string, std::pair<std::vector<size_t>, std::vector<size_t>>> groups;
    for (size_t i = 0; i < ka.size(); i++)
        if ((*ma)[i] != KVOR_DIFF_SAME) groups[group(a[i])].first.push_back(i);
    for (size_t j = 0; j < kb.size(); j++)
        if ((*mb)[j] != KVOR_DIFF_SAME) groups[group(b[j])].second.push_back(j);
    std::vector<const std::string*> order;
    for (auto& g : groups) order.push_back(&g.first);
    std::stable_sort(order.begin(), order.end(), [&](const std::string* x, const std::string* y) { return less(*x, *y); });
    bool any = false;
    for (const std::string* g : order) {
        const auto& r = groups[*g];
        size_t n = std::min(r.first.size(), r.second.size());
        for (size_t k = 0; k < std::max(r.first.size(), r.second.size()); k++) {
            long i = k < r.first.size() ? static_cast<long>(r.first[k]) : -1;
            long j = k < r.second.size() ? static_cast<long>(r.second[k]) : -1;
            if (k < n) (*ma)[static_cast<size_t>(i)] = (*mb)[static_cast<size_t>(j)] = KVOR_DIFF_CHANGED;
            Out d;
            d.unit = du.unit;
            d.body = du.body;
            d.change = k < n ? KVOR_DIFF_CHANGED : i >= 0 ? KVOR_DIFF_REMOVED : KVOR_DIFF_ADDED;
            d.a = i >= 0 ? &a[static_cast<size_t>(i)] : nullptr;
            d.b = j >= 0 ? &b[static_cast<size_t>(j)] : nullptr;
            fill(&d);
            out->push_back(std::move(d));
            any = true;
        }
    }
    return any;
}

// One unit of each side (either may be null) compared into the symbol's
// records.
void compare_unit(const KvorSymUnit* ua, const KvorSymUnit* ub, KvorDiffUnit* du, KvorDiffSymbol* ds)
{
    static const std::vector<KvorSymItem> no_items;
    static const std::vector<KvorSymPin> no_pins;
    const std::vector<KvorSymItem>& ia = ua ? ua->items : no_items;
    const std::vector<KvorSymItem>& ib = ub ? ub->items : no_items;
    const std::vector<KvorSymPin>& pa = ua ? ua->pins : no_pins;
    const std::vector<KvorSymPin>& pb = ub ? ub->pins : no_pins;

    bool changed = match(
        ia, ib, &du->a_items, &du->b_items, *du, item_key,
        [](const KvorSymItem& x) { return std::string(1, static_cast<char>(x.kind)); },
        [](const std::string& x, const std::string& y) { return x < y; },
        [](KvorDiffDrawing* d) {
            d->kind = (d->a ? d->a : d->b)->kind;
            if (d->a && d->b) d->what = item_aspects(*d->a, *d->b);
        },
        &ds->drawing);
    changed |= match(
        pa, pb, &du->a_pins, &du->b_pins, *du, pin_key, [](const KvorSymPin& x) { return x.number; }, number_less,
        [](KvorDiffPin* d) {
            d->number = (d->a ? d->a : d->b)->number;
            if (d->a && d->b) d->what = pin_aspects(*d->a, *d->b);
        },
        &ds->pins);

    std::string na = ua && ua->has_unit_name ? ua->unit_name : std::string();
    std::string nb = ub && ub->has_unit_name ? ub->unit_name : std::string();
    bool ha = ua && ua->has_unit_name, hb = ub && ub->has_unit_name;
    if (ha != hb || na != nb) {
        du->has_name_change = true;
        std::string label = "unit " + int_text(du->unit);
        aspect(&ds->attributes, "unit_name", label + ": " + (ha ? na : std::string("none")),
               label + ": " + (hb ? nb : std::string("none")));
        changed = true;
    }
    if (!ua)
        du->change = KVOR_DIFF_ADDED;
    else if (!ub)
        du->change = KVOR_DIFF_REMOVED;
    else
        du->change = changed ? KVOR_DIFF_CHANGED : KVOR_DIFF_SAME;
}

// The units of two roots compared, in the order of (unit, body style).
void compare_units(const KvorSymbol* ra, const KvorSymbol* rb, KvorDiffSymbol* ds)
{
    std::map<std::pair<int, int>, std::pair<long, long>> units;
    if (ra)
        for (size_t i = 0; i < ra->units.size(); i++)
            if (unit_used(ra->units[i])) {
                auto& e = units.emplace(std::make_pair(ra->units[i].unit, ra->units[i].body), std::make_pair(-1L, -1L))
                              .first->second;
                if (e.first < 0) e.first = static_cast<long>(i);
            }
    if (rb)
        for (size_t i = 0; i < rb->units.size(); i++)
            if (unit_used(rb->units[i])) {
                auto& e = units.emplace(std::make_pair(rb->units[i].unit, rb->units[i].body), std::make_pair(-1L, -1L))
                              .first->second;
                if (e.second < 0) e.second = static_cast<long>(i);
            }
    // A unit is added or removed whole where the other side's symbol has no
    // such unit or body style at all (its unit count or its body styles
    // changed); one emptied or filled within them is changed item by item.
    auto has = [](const KvorSymbol* s, int unit, int body) {
        return s && unit <= unit_count(*s) && (body != 2 || demorgan(*s));
    };
    for (auto& kv : units) {
        KvorDiffUnit du;
        du.unit = kv.first.first;
        du.body = kv.first.second;
        du.a = kv.second.first;
        du.b = kv.second.second;
        compare_unit(du.a >= 0 ? &ra->units[static_cast<size_t>(du.a)] : nullptr,
                     du.b >= 0 ? &rb->units[static_cast<size_t>(du.b)] : nullptr, &du, ds);
        if ((du.change == KVOR_DIFF_ADDED && has(ra, du.unit, du.body)) ||
            (du.change == KVOR_DIFF_REMOVED && has(rb, du.unit, du.body)))
            du.change = KVOR_DIFF_CHANGED;
        ds->units.push_back(std::move(du));
    }
}

void compare_properties(const KvorSymbol& a, const KvorSymbol& b, KvorDiffSymbol* ds)
{
    std::map<std::string, std::pair<std::vector<const KvorSymProperty*>, std::vector<const KvorSymProperty*>>> by_name;
    for (const KvorSymProperty& p : a.properties) by_name[p.name].first.push_back(&p);
    for (const KvorSymProperty& p : b.properties) by_name[p.name].second.push_back(&p);
    for (auto& kv : by_name) {
        const auto& la = kv.second.first;
        const auto& lb = kv.second.second;
        for (size_t k = 0; k < std::max(la.size(), lb.size()); k++) {
            KvorDiffProperty d;
            d.name = kv.first;
            d.a = k < la.size() ? la[k] : nullptr;
            d.b = k < lb.size() ? lb[k] : nullptr;
            if (d.a && d.b) {
                d.what = property_aspects(*d.a, *d.b);
                if (d.what.empty()) continue;
                d.change = KVOR_DIFF_CHANGED;
            } else {
                d.change = d.a ? KVOR_DIFF_REMOVED : KVOR_DIFF_ADDED;
            }
            ds->properties.push_back(std::move(d));
        }
    }
}

// The symbols a (old) and b (new) compared into *ds; a_extends: a's parent
// as named in the new library (through the renames). 1 when they differ.
int compare_symbol(const Index& ia, const Index& ib, const KvorSymbol& a, const KvorSymbol& b,
                   const std::string& a_extends, KvorDiffSymbol* ds)
{
    const KvorSymbol* ra = ia.root(&a);
    const KvorSymbol* rb = ib.root(&b);
    ds->a_root = ra;
    ds->b_root = rb;
    attributes(a, b, *ra, *rb, a_extends, &ds->attributes);
    compare_properties(a, b, ds);
    // The drawing is the roots'; a derived symbol on both sides shows its
    // parent's (compared on the parent), unless it changed parent.
    if (a.extends.empty() || b.extends.empty() || a_extends != b.extends) {
        compare_units(ra, rb, ds);
    } else {
        // Same parent: the drawing and the root's attributes are the
        // parent's, reported there.
        std::vector<KvorDiffAspect> own;
        for (KvorDiffAspect& x : ds->attributes)
            if (!strcmp(x.what, "extends") || !strcmp(x.what, "embedded_fonts")) own.push_back(std::move(x));
        ds->attributes = std::move(own);
    }
    return !ds->attributes.empty() || !ds->properties.empty() || !ds->pins.empty() || !ds->drawing.empty();
}

// Whether the change of a root is one its derived symbols inherit: anything
// but its own properties and embedded fonts.
bool inherited(const KvorDiffSymbol& ds)
{
    if (!ds.pins.empty() || !ds.drawing.empty()) return true;
    for (const KvorDiffAspect& x : ds.attributes)
        if (strcmp(x.what, "embedded_fonts") != 0) return true;
    return false;
}

}  // namespace

namespace {

void compare(const KvorDiffSide& sa, const KvorDiffSide& sb, KvorDiff* d)
{
    *d = KvorDiff();
    d->a = &sa;
    d->b = &sb;
    const KvorSymLib& la = sa.lib;
    const KvorSymLib& lb = sb.lib;
    Index ia, ib;
    ia.build(la);
    ib.build(lb);

    // The form.
    auto form = [&](const char* what, const std::string& x, const std::string& y) {
        if (x == y) return;
        KvorDiffForm f;
        f.what = what;
        f.old_text = x;
        f.new_text = y;
        d->form.push_back(std::move(f));
    };
    auto kind_text = [](const KvorDiffSide& s) -> std::string {
        switch (s.kind) {
        case KVOR_DIFF_LIB: return "legacy library";
        case KVOR_DIFF_SYMDIR: return "library folder";
        case KVOR_DIFF_SYM:
        case KVOR_DIFF_SYMPART: return "symbol library";
        default: return "none";
        }
    };
    auto version_text = [](const KvorDiffSide& s) -> std::string {
        if (s.kind == KVOR_DIFF_NONE) return "none";
        if (s.kind == KVOR_DIFF_LIB) return s.legacy_version.empty() ? std::string("none") : s.legacy_version;
        return std::to_string(s.version);
    };
    if (sa.kind != KVOR_DIFF_NONE && sb.kind != KVOR_DIFF_NONE) {
        form("format", kind_text(sa), kind_text(sb));
        form("format version", version_text(sa), version_text(sb));
        if (sa.kind != KVOR_DIFF_LIB && sb.kind != KVOR_DIFF_LIB) {
            auto none = [](const std::string& g) { return g.empty() ? std::string("none") : g; };
            form("generator", none(sa.generator), none(sb.generator));
            form("generator_version", none(sa.generator_version), none(sb.generator_version));
        }
    }

    // Symbols of one side only, in the order of the libraries.
    std::vector<const KvorSymbol*> gone, come;
    for (size_t i = 0; i < la.symbols.size(); i++)
        if (ia.by_name[la.symbols[i].name] == i && !ib.find(la.symbols[i].name)) gone.push_back(&la.symbols[i]);
    for (size_t i = 0; i < lb.symbols.size(); i++)
        if (ib.by_name[lb.symbols[i].name] == i && !ia.find(lb.symbols[i].name)) come.push_back(&lb.symbols[i]);

    // Renames: roots first, then each level of derived symbols, whose
    // parents' names go through the renames found before.
    std::unordered_map<std::string, std::string> renamed;  // old name -> new name
    auto new_parent = [&](const KvorSymbol& s) -> std::string {
        if (s.extends.empty()) return s.extends;  // a root (even beside a symbol named "")
        auto it = renamed.find(s.extends);
        return it == renamed.end() ? s.extends : it->second;
    };
    std::vector<bool> gone_used(gone.size()), come_used(come.size());
    std::vector<std::pair<const KvorSymbol*, const KvorSymbol*>> pairs;
    for (int round = 0; round < 64; round++) {
        // Each removed symbol under both keys; an added one is looked for
        // under its own two.
        std::unordered_map<std::string, std::vector<size_t>> keys;
        for (size_t i = gone.size(); i-- > 0;)
            if (!gone_used[i] && (round == 0) == gone[i]->extends.empty())
                for (bool follow : {false, true})
                    keys[symbol_key(*gone[i], new_parent(*gone[i]), follow) + char('0' + follow)].push_back(i);
        if (keys.empty() && round > 0) break;
        size_t found = 0;
        for (size_t j = 0; j < come.size(); j++) {
            if (come_used[j] || (round == 0) != come[j]->extends.empty()) continue;
            size_t i = gone.size();
            for (bool follow : {false, true}) {
                auto it = keys.find(symbol_key(*come[j], come[j]->extends, follow) + char('0' + follow));
                if (it == keys.end()) continue;
                while (!it->second.empty() && gone_used[it->second.back()]) it->second.pop_back();
                if (it->second.empty()) continue;
                i = it->second.back();
                it->second.pop_back();
                break;
            }
            if (i == gone.size()) continue;
            gone_used[i] = come_used[j] = true;
            renamed[gone[i]->name] = come[j]->name;
            pairs.emplace_back(gone[i], come[j]);
            found++;
        }
        if (round > 0 && !found) break;
    }

    for (size_t i = 0; i < gone.size(); i++)
        if (!gone_used[i]) {
            KvorDiffSymbol s;
            s.name = gone[i]->name;
            s.change = KVOR_DIFF_REMOVED;
            s.a = gone[i];
            s.a_root = ia.root(gone[i]);
            d->symbols.push_back(std::move(s));
            d->removed++;
        }
    for (size_t j = 0; j < come.size(); j++)
        if (!come_used[j]) {
            KvorDiffSymbol s;
            s.name = come[j]->name;
            s.change = KVOR_DIFF_ADDED;
            s.b = come[j];
            s.b_root = ib.root(come[j]);
            d->symbols.push_back(std::move(s));
            d->added++;
        }
    for (auto& p : pairs) {
        KvorDiffSymbol s;
        s.name = p.second->name;
        s.from = p.first->name;
        s.change = KVOR_DIFF_RENAMED;
        s.a = p.first;
        s.b = p.second;
        s.a_root = ia.root(p.first);
        s.b_root = ib.root(p.second);
        d->symbols.push_back(std::move(s));
        d->renamed++;
    }

    // Symbols of both sides.
    for (size_t i = 0; i < la.symbols.size(); i++) {
        const KvorSymbol& a = la.symbols[i];
        if (ia.by_name[a.name] != i) continue;
        const KvorSymbol* b = ib.find(a.name);
        if (!b) continue;
        KvorDiffSymbol s;
        if (!compare_symbol(ia, ib, a, *b, new_parent(a), &s)) continue;
        s.name = a.name;
        s.change = KVOR_DIFF_CHANGED;
        s.a = &a;
        s.b = b;
        d->symbols.push_back(std::move(s));
        d->changed++;
    }

    std::sort(d->symbols.begin(), d->symbols.end(),
              [](const KvorDiffSymbol& x, const KvorDiffSymbol& y) { return x.name < y.name; });

    // The derived symbols that inherit a changed root's change.
    std::unordered_map<std::string, std::vector<std::string>> children;
    for (const KvorSymbol& s : lb.symbols)
        if (!s.extends.empty()) children[s.extends].push_back(s.name);
    for (KvorDiffSymbol& s : d->symbols) {
        if (s.change != KVOR_DIFF_CHANGED || !s.b || !s.b->extends.empty() || !inherited(s)) continue;
        std::vector<std::string> todo{s.name};
        std::unordered_map<std::string, bool> seen{{s.name, true}};
        while (!todo.empty()) {
            std::string n = std::move(todo.back());
            todo.pop_back();
            auto it = children.find(n);
            if (it == children.end()) continue;
            for (const std::string& c : it->second)
                if (seen.emplace(c, true).second) {
                    s.inheriting.push_back(c);
                    todo.push_back(c);
                }
        }
        std::sort(s.inheriting.begin(), s.inheriting.end());
    }
    d->same = d->symbols.empty();
}

}  // namespace

int kvor_diff_compare(const KvorDiffSide& a, const KvorDiffSide& b, KvorDiff* d)
{
    try {
        compare(a, b, d);
        return 1;
    } catch (const std::bad_alloc&) {
        *d = KvorDiff();
        kvor_error("kvor: --diff: out of memory comparing [%s] and [%s]\n", a.path.c_str(), b.path.c_str());
        return 0;
    }
}

std::string kvor_diff_summary(const KvorDiff& d)
{
    std::string s;
    if (d.same) {
        s = "no change in meaning";
        // The format and its version; the generator lines are in the
        // records (every re-save writes its own).
        for (const KvorDiffForm& f : d.form)
            if (!strncmp(f.what, "format", 6)) s += std::string("; ") + f.what + " " + f.old_text + " -> " + f.new_text;
        return s;
    }
    return std::to_string(d.added) + " added, " + std::to_string(d.removed) + " removed, " +
           std::to_string(d.renamed) + " renamed, " + std::to_string(d.changed) + " changed";
}
