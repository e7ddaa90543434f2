// The legacy library in the stores as a symbol library in the model: the
// symbol level (names, the definitions of one name, properties, further
// fields, hidden texts, the ki_ properties, aliases, the documentation
// file's texts) and the drawing (unit sub-symbols: shapes, texts, pins).
#include "kvorsymfromlib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kvorcon.h"
#include "kvordcm.h"
#include "kvorlib.h"
#include "kvorlibdraw.h"
#include "kvorlibhdr.h"
#include "kvorlibpin.h"
#include "kvorout.h"
#include "kvorrun.h"
#include "kvorsym.h"
#include "kvorsymnorm.h"
#include "kvorsymout.h"

namespace {

const u_int8_t* u8(const char* s) { return reinterpret_cast<const u_int8_t*>(s); }
const char* chr(const u_int8_t* s) { return s ? reinterpret_cast<const char*>(s) : ""; }
size_t len(const u_int8_t* s) { return s ? strlen(chr(s)) : 0; }

// A legacy length in units as KiCad holds it: a length whose units do not
// fit 32 signed bits becomes the most negative value (written -214748.3648,
// and it sorts as that).
inline KvorIU units_of(long long mils)
{
    return mils > 8454660 || mils < -8454660 ? -2147483648ll : mils * 254;
}
inline long long round_away(double v) { return static_cast<long long>(std::round(v)); }

// ---- symbol level ------------------------------------------------------------

// The text of a quoted legacy item as read: \" is ", \\ is \, any other
// backslash pair stays; then as UTF-8 (Latin-1 when it is not).
void field_text(const u_int8_t* s, std::string* out)
{
    std::string raw;
    size_t n = len(s);
    raw.reserve(n);
    for (size_t i = 0; i < n; i++) {
        if (s[i] == '\\' && i + 1 < n && (s[i + 1] == '"' || s[i + 1] == '\\')) i++;
        raw.push_back(static_cast<char>(s[i]));
    }
    kvor_sym_text(u8(raw.data()), raw.size(), out);
}

bool blank(char c) { return c == ' ' || c == '\t'; }

void trim(std::string* s)
{
    size_t b = 0, e = s->size();
    while (b < e && blank((*s)[b])) b++;
    while (e > b && blank((*s)[e - 1])) e--;
    *s = s->substr(b, e - b);
}

// The text of fields 0, 2 and 3: "~" is empty, then overbars, then trimmed.
void fixed_text(const u_int8_t* s, std::string* out)
{
    std::string t;
    field_text(s, &t);
    if (t == "~") t.clear();
    kvor_sym_overbar(u8(t.data()), t.size(), out);
    trim(out);
}

// A property at 0 0 0 of size 1.27, shown (the defaults), of the name.
KvorSymProperty prop_named(const char* name)
{
    KvorSymProperty p;
    p.name = name;
    return p;
}

// A field line's place and style.
void from_field(const KVOR_LIB_FIELD* f, KvorSymProperty* p)
{
    p->at = {units_of(f->x0), units_of(f->y0)};
    p->angle = f->ornt == 2 ? 90 : 0;
    KvorIU size = f->height == 0 || f->nosize ? 10 : static_cast<KvorIU>(f->height) * 254;
    p->effects.size_h = p->effects.size_w = size;
    u_int8_t hor = f->sym_set ? f->sym_hor : f->just >= 1 ? f->hor : 0;
    u_int8_t vert = f->sym_set ? f->sym_vert : f->just >= 2 ? f->vert : 0;
    p->effects.bold = f->sym_set ? f->sym_bold : f->bold == 'B';
    p->effects.italic = f->sym_set ? f->sym_italic : f->italic == 'I';
    p->effects.hjust = hor == 1 ? KVOR_SYM_HJ_LEFT : hor == 3 ? KVOR_SYM_HJ_RIGHT : KVOR_SYM_HJ_CENTER;
    p->effects.vjust = vert == 3 ? KVOR_SYM_VJ_TOP : vert == 1 ? KVOR_SYM_VJ_BOTTOM : KVOR_SYM_VJ_CENTER;
    p->effects.hide = f->vis <= 0;
}

const KVOR_LIB_FIELD* field_at(u_int32_t idx)
{
    return idx != KVOR_LIB_NONE && idx < kvor_lib_field_count ? &kvor_lib_field[idx] : nullptr;
}

// One symbol of the output: a root (a definition) or a derived one (an alias).
struct Sym {
    std::string value;  // the name before escaping (the Value text, the .dcm name)
    std::string out;    // the output name
    u_int32_t comp;     // the definition (the parent of an alias)
    u_int32_t alias;    // the alias in the alias store; KVOR_LIB_NONE for a root
    u_int32_t line;
    bool alive = true;
    bool alone = false;  // an alias whose parent was replaced: written as a root of its own
};

struct Lib {
    std::vector<Sym> syms;
    std::vector<u_int32_t> root_of;  // the root entry of each definition; KVOR_LIB_NONE for a skipped one
    std::unordered_set<std::string> names;
};

int found(const u_int8_t* name, void* ctx)
{
    const Lib* lib = static_cast<const Lib*>(ctx);
    return lib->names.count(chr(name)) ? 1 : 0;
}

// The root's name: the DEF token unescaped, one leading "~" dropped.
void root_name(const KVOR_LIB_COMP* c, std::string* value, bool* tilde)
{
    kvor_sym_name_unescape(c->name, len(c->name), value);
    *tilde = !value->empty() && (*value)[0] == '~';
    if (*tilde) value->erase(0, 1);
}

// The entries of every definition and alias; 0 after a message for what KiCad
// cannot read.
int entries(Lib* lib, u_int32_t skip)
{
    lib->root_of.assign(kvor_lib_comp_count, KVOR_LIB_NONE);
    for (u_int32_t i = 0; i < kvor_lib_comp_count; i++) {
        if (i == skip) continue;
        const KVOR_LIB_COMP* c = &kvor_lib_comp[i];
        if (!kvor_sym_utf8_ok(c->name, len(c->name)) || !kvor_sym_utf8_ok(c->reference, len(c->reference))) {
            kvor_error("kvor: %s:%u: the DEF line of {%.200s} is not valid UTF-8; KiCad cannot read the library\n",
                       kvor_lib_input_name(), static_cast<unsigned>(c->line), chr(c->name));
            return 0;
        }
        if (c->refuse) {
            kvor_error("kvor: %s:%u: %s of {%.200s}; KiCad cannot read the library\n", kvor_lib_input_name(),
                       static_cast<unsigned>(c->refuse_line),
                       c->refuse == KVOR_LIB_REFUSE_UNITS ? "a negative unit count in the DEF line"
                                                          : "an empty line in the footprint filter list",
                       chr(c->name));
            return 0;
        }
        Sym s;
        bool tilde;
        root_name(c, &s.value, &tilde);
        kvor_sym_name_escape(u8(s.value.data()), s.value.size(), &s.out);
        s.comp = i;
        s.alias = KVOR_LIB_NONE;
        s.line = c->line;
        lib->root_of[i] = static_cast<u_int32_t>(lib->syms.size());
        lib->syms.push_back(s);
        u_int32_t bad_line = 0;
        for (u_int32_t a = c->alias; a < c->alias + c->alcount && a < kvor_lib_alias_count; a++) {
            const KVOR_LIB_ALIAS* al = &kvor_lib_alias[a];
            if (al->line && al->line == bad_line) continue;
            if (!kvor_sym_utf8_ok(al->name, len(al->name))) {
                // KiCad ignores the whole line.
                bad_line = al->line;
                kvor_error("kvor: %s:%u: warning: an ALIAS line that is not valid UTF-8 is left out, as KiCad "
                           "leaves it out\n",
                           kvor_lib_input_name(), static_cast<unsigned>(al->line));
                for (size_t k = lib->syms.size(); k-- > 0 && lib->syms[k].comp == i && lib->syms[k].alias != KVOR_LIB_NONE;)
                    if (lib->syms[k].line == bad_line) lib->syms.erase(lib->syms.begin() + static_cast<long>(k));
                continue;
            }
            if (lib->syms[lib->root_of[i]].value == chr(al->name)) continue;
            Sym d;
            d.value = chr(al->name);
            kvor_sym_name_escape(al->name, len(al->name), &d.out);
            d.comp = i;
            d.alias = a;
            d.line = al->line;
            lib->syms.push_back(d);
        }
    }
    return 1;
}

// One symbol per name: the later definition of a name wins, as in KiCad; names
// that differ but are written alike are refused. 0 after the message; *unique
// false when a name was taken again.
int resolve(Lib* lib, bool* unique)
{
    std::unordered_map<std::string, u_int32_t> by_out;
    by_out.reserve(lib->syms.size() * 2);
    for (u_int32_t k = 0; k < lib->syms.size(); k++) {
        Sym& s = lib->syms[k];
        auto it = by_out.find(s.out);
        if (it != by_out.end()) {
            Sym& o = lib->syms[it->second];
            *unique = false;
            if (o.value != s.value) {
                kvor_error("kvor: %s:%u: the name {%.160s} is written {%.160s} in the new format, as is {%.160s} at "
                           "line %u; KiCad cannot read a library with both\n",
                           kvor_lib_input_name(), static_cast<unsigned>(s.line), s.value.c_str(), s.out.c_str(),
                           o.value.c_str(), static_cast<unsigned>(o.line));
                return 0;
            }
            kvor_error("kvor: %s:%u: warning: %s {%.200s} replaces the %s of the same name at line %u, as in KiCad\n",
                       kvor_lib_input_name(), static_cast<unsigned>(s.line), s.alias == KVOR_LIB_NONE ? "DEF" : "ALIAS",
                       s.value.c_str(), o.alias == KVOR_LIB_NONE ? "definition" : "alias",
                       static_cast<unsigned>(o.line));
            o.alive = false;
            it->second = k;
        } else {
            by_out.emplace(s.out, k);
        }
    }
    for (Sym& s : lib->syms) {
        if (!s.alive) continue;
        lib->names.insert(s.value);
        if (s.alias != KVOR_LIB_NONE && !lib->syms[lib->root_of[s.comp]].alive) s.alone = true;
    }
    return 1;
}

// The four fixed properties of a definition, or of an alias's copy of them
// (fixed: the fields as they stood at its ALIAS line), into p[0..3].
void fixed_props(const KVOR_LIB_COMP* c, const u_int32_t fixed[4], KvorSymProperty p[4])
{
    bool tilde;
    std::string value;
    root_name(c, &value, &tilde);
    static const char* const kNames[] = {"Reference", "Value", "Footprint", "Datasheet"};
    const KVOR_LIB_FIELD* f[4];
    for (int k = 0; k < 4; k++) {
        p[k] = prop_named(kNames[k]);
        f[k] = field_at(fixed[k]);
    }
    if (f[0]) {
        from_field(f[0], &p[0]);
        fixed_text(f[0]->name, &p[0].value);
    } else {
        bool none = c->reference && strcmp(chr(c->reference), "~") == 0;
        if (!none) kvor_sym_text(c->reference, len(c->reference), &p[0].value);
        p[0].effects.hide = none;
    }
    // The Value text is the name (without an F1 line: empty).
    if (f[1]) {
        from_field(f[1], &p[1]);
        trim(&value);
        p[1].value = value;
    } else {
        p[1].effects.hide = tilde;
    }
    for (int k = 2; k < 4; k++) {
        if (f[k]) {
            from_field(f[k], &p[k]);
            fixed_text(f[k]->name, &p[k].value);
        } else {
            p[k].effects.hide = true;
        }
    }
}

std::string fp_filters(const KVOR_LIB_COMP* c)
{
    std::string s, w;
    for (u_int32_t i = c->fplist; i < c->fplist + c->flcount && i < kvor_lib_fplist_count; i++) {
        if (!s.empty()) s.push_back(' ');
        const u_int8_t* n = kvor_lib_fplist[i].name;
        kvor_sym_text(n, len(n), &w);
        s += w;
    }
    return s;
}

// The hidden text items of a definition, as properties: sorted by x, then
// y from the top, then input order. 0 after a message.
int hidden_props(const KVOR_LIB_COMP* c, std::vector<KvorSymProperty>* props)
{
    std::vector<u_int32_t> hidden;
    for (u_int32_t i = c->draw; i < c->draw + c->dcount && i < kvor_lib_draw_count; i++) {
        const KVOR_LIB_DRAW* d = &kvor_lib_draw[i];
        if (d->type != KVOR_LIB_DRAW_TEXT || d->ref >= kvor_lib_text_count) continue;
        // Hidden as KiCad reads the numbers behind the size (as the drawing
        // leaves it out).
        int32_t flag = 0, unit = 0, convert = 0;
        kvor_sym_text_place(d, &kvor_lib_text[d->ref], &flag, &unit, &convert);
        if (flag) hidden.push_back(i);
    }
    if (hidden.empty()) return 1;
    std::stable_sort(hidden.begin(), hidden.end(), [](u_int32_t a, u_int32_t b) {
        const KVOR_LIB_TEXT* x = &kvor_lib_text[kvor_lib_draw[a].ref];
        const KVOR_LIB_TEXT* y = &kvor_lib_text[kvor_lib_draw[b].ref];
        if (x->x0 != y->x0) return x->x0 < y->x0;
        return x->y0 > y->y0;
    });
    for (u_int32_t i : hidden) {
        const KVOR_LIB_DRAW* d = &kvor_lib_draw[i];
        const KVOR_LIB_TEXT* t = &kvor_lib_text[d->ref];
        KvorSymProperty p = prop_named("Field-1");
        p.at = {units_of(t->x0), units_of(t->y0)};
        p.line = d->line;
        if (!kvor_sym_text_effects(t, &p.effects)) {
            kvor_error("kvor: %s:%u: the style of a text KiCad cannot read: {%.200s}\n", kvor_lib_input_name(),
                       static_cast<unsigned>(d->line), chr(t->style));
            return 0;
        }
        p.effects.hide = true;
        if (!kvor_sym_text_string(t, &p.value)) {
            kvor_error("kvor: %s:%u: a text KiCad cannot read: {%.200s}\n", kvor_lib_input_name(),
                       static_cast<unsigned>(d->line), chr(t->text));
            return 0;
        }
        // KiCad keeps the place and style of a hidden text but not its text;
        // the property keeps the text too.
        if (!p.value.empty())
            kvor_error("kvor: %s:%u: warning: the hidden text {%.200s} is written as the property \"Field-1\" with "
                       "its text (KiCad's own upgrade drops the text)\n",
                       kvor_lib_input_name(), static_cast<unsigned>(d->line), p.value.c_str());
        // Tenths of a degree as degrees.
        p.angle = t->angle / 10.0;
        props->push_back(std::move(p));
    }
    return 1;
}

// The further fields (F4 and up) in file order, with KiCad's names.
void user_props(const KVOR_LIB_COMP* c, std::vector<KvorSymProperty>* props)
{
    if (!c->fcount) return;
    static const char* const kFixed[] = {"Reference", "Value", "Footprint", "Datasheet", "Description"};
    std::unordered_set<std::string> taken(std::begin(kFixed), std::end(kFixed));
    std::string name, base, t;
    for (u_int32_t k = 0; k < c->fcount; k++) {
        const KVOR_LIB_FIELD* f = field_at(c->field + k);
        if (!f) break;
        if (!f->fname || !f->fname[0]) {
            name = "Field";
            char num[24];
            size_t n = kvor_int_put(num, 5 + static_cast<long long>(k));
            name.append(num, n);
        } else {
            field_text(f->fname, &base);
            name = base;
            for (unsigned suffix = 1; taken.count(name); suffix++) {
                char num[24];
                size_t n = kvor_int_put(num, suffix);
                name = base + "_" + std::string(num, n);
            }
            taken.insert(name);
        }
        KvorSymProperty p;
        p.name = name;
        from_field(f, &p);
        field_text(f->name, &t);
        if (t == "~") t.clear();
        kvor_sym_overbar(u8(t.data()), t.size(), &p.value);
        props->push_back(std::move(p));
    }
}

const KVOR_LIB_DOC* doc_of(const std::string& value) { return kvor_lib_doc_find(u8(value.c_str())); }

// A text of the documentation file as UTF-8 (Latin-1 when it is not).
std::string doc_text(const u_int8_t* s)
{
    std::string t;
    kvor_sym_text(s, len(s), &t);
    return t;
}

// The five properties every symbol has (p: its fields 0 to 3), with the
// datasheet and the description of its entry in the documentation file.
void mandatory_props(KvorSymProperty p[4], const KVOR_LIB_DOC* doc, std::vector<KvorSymProperty>* props)
{
    if (doc && doc->sheet) p[3].value = doc_text(doc->sheet);
    KvorSymProperty descr = prop_named("Description");
    descr.effects.hide = true;
    if (doc && doc->descr) descr.value = doc_text(doc->descr);
    for (int k = 0; k < 4; k++) props->push_back(std::move(p[k]));
    props->push_back(std::move(descr));
}

// A ki_ property: at 0 0 0, size 1.27.
void ki_prop(const char* name, std::string text, bool hide, std::vector<KvorSymProperty>* props)
{
    KvorSymProperty p = prop_named(name);
    p.value = std::move(text);
    p.effects.hide = hide;
    props->push_back(std::move(p));
}

// ---- drawing -----------------------------------------------------------------

// A refusal: what KiCad does not read, with the file and line, and the text
// in question where there is one.
int refuse(u_int32_t line, const char* what, const char* detail = nullptr)
{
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
    kvor_error("KICAD SYM draw element or pin reference out of its store\r\n");
    return 0;
}

int mem_error()
{
    kvor_error("KICAD SYM unit symbol memory allocation error\r\n");
    return 0;
}

const char* shape_name(u_int8_t type)
{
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

KvorSymPt poly_point(u_int32_t head, u_int32_t i)
{
    const KVOR_LIB_POLY& p = kvor_lib_poly[head + 1 + i];
    return {units_of(p.x0), units_of(p.y0)};
}

// The arc's start, mid and end as KiCad computes them from the legacy arc.
void arc_points(const KVOR_LIB_ARC& a, KvorSymPt* start, KvorSymPt* mid, KvorSymPt* end)
{
    const double pi = 3.14159265358979323846;
    KvorSymPt c{units_of(a.x0), units_of(a.y0)};
    KvorSymPt p1, p2;
    if (a.noends) {
        double r = static_cast<double>(units_of(a.rad));
        double a1 = a.start / 10.0 * pi / 180.0, a2 = a.end / 10.0 * pi / 180.0;
        p1 = {round_away(c.x + r * std::cos(a1)), round_away(c.y + r * std::sin(a1))};
        p2 = {round_away(c.x + r * std::cos(a2)), round_away(c.y + r * std::sin(a2))};
    } else {
        p1 = {units_of(a.xs), units_of(a.ys)};
        p2 = {units_of(a.xe), units_of(a.ye)};
    }
    int n1 = ((a.start % 3600) + 3600) % 3600, n2 = ((a.end % 3600) + 3600) % 3600;
    int d = n2 - n1;
    int s = ((d % 3600) + 3600) % 3600;
    bool swap = (s >= 1 && s <= 1799) || d == 3599;
    *start = swap ? p2 : p1;
    *end = swap ? p1 : p2;
    *mid = kvor_sym_arc_mid(c, *start, *end);
}

// Fill kinds of the codes of library/kvorlibdraw.h, which differ by kind
// of element: the two codes of no fill, then those of "F" and of "f".
struct FillCodes {
    int none, none2, outline, background;
};
constexpr FillCodes kPolyFill{0, 4, 2, 5}, kRingFill{0, 3, 1, 4}, kArcFill{0, 2, 3, 4}, kRectFill{0, 0, 1, 'f'};
enum : u_int8_t { F_BAD = 0xFF };

u_int8_t fill_of(const FillCodes& f, int code)
{
    if (code == f.none || code == f.none2) return KVOR_SYM_FILL_NONE;
    if (code == f.outline) return KVOR_SYM_FILL_OUTLINE;
    if (code == f.background) return KVOR_SYM_FILL_BACKGROUND;
    return F_BAD;
}

// Pin types by their letters, and their names.
const char etype_letters[] = "IOBTPUWwCEN";
const char* const etype_names[] = {"input", "output", "bidirectional", "tri_state", "passive", "unspecified",
                                   "power_in", "power_out", "open_collector", "open_emitter", "no_connect"};

// The index of a pin type's name in kvor_sym_pin_types.
u_int8_t etype_index(size_t letter)
{
    for (unsigned i = 0; i < KVOR_SYM_PIN_TYPE_COUNT; i++)
        if (strcmp(kvor_sym_pin_types[i], etype_names[letter]) == 0) return static_cast<u_int8_t>(i);
    return 0;
}

// The shape (index into kvor_sym_pin_shapes) of a legacy shape word and
// whether it hides the pin; -1 for a word KiCad refuses.
int pin_shape(const u_int8_t* w, size_t n, bool* hide)
{
    enum { I = 1, C = 2, L = 4, V = 8, F = 16, X = 32 };
    unsigned flags = 0;
    *hide = false;
    for (size_t i = 0; i < n; i++) {
        switch (w[i]) {
        case '~': break;
        case 'N': *hide = true; break;
        case 'I': flags |= I; break;
        case 'C': flags |= C; break;
        case 'L': flags |= L; break;
        case 'V': flags |= V; break;
        case 'F': flags |= F; break;
        case 'X': flags |= X; break;
        default: return -1;
        }
    }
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

// The angle of a pin direction code; -1 for a word KiCad refuses.
int pin_angle(u_int8_t ornt, u_int8_t odd)
{
    odd &= 3;
    if (odd == KVOR_LIB_PIN_DIR_LETTER) return 0;
    if (odd != KVOR_LIB_PIN_DIR) return -1;
    switch (ornt) {
    case KVOR_LIB_PIN_RIGHT: return 0;
    case KVOR_LIB_PIN_LEFT: return 180;
    case KVOR_LIB_PIN_UP: return 90;
    case KVOR_LIB_PIN_DOWN: return 270;
    default: return 180;  // written back as left
    }
}

// One shape or text of a component before it goes to its unit.
// A shape that the rule of empty polylines concerns: a polyline without
// points, or a Bezier curve of other than 4 points (written as a polyline).
struct Odd {
    size_t unit, item;  // where it stands in the units
    u_int32_t points, line;
    u_int8_t bezier;  // 1: such a Bezier curve; 2: one that is left out; 0: an empty polyline
};

// The shape of a draw record into *it; 1, 2 for a shape that is left out
// (after its warning), or 0 after a message. *odd: 1 for a Bezier curve of
// other than 4 points, 2 for a polyline without points, else 0.
int shape_of(const KVOR_LIB_DRAW& d, KvorSymItem* it, u_int32_t* points, u_int8_t* odd)
{
    it->stroke.width = units_of(d.width);
    it->stroke.type = KVOR_SYM_STROKE_SOLID;
    u_int8_t fill = F_BAD;
    switch (d.type) {
    case KVOR_LIB_DRAW_RECT: {
        if (d.ref >= kvor_lib_rect_count) return broken();
        const KVOR_LIB_RECT& r = kvor_lib_rect[d.ref];
        it->kind = KVOR_SYM_RECTANGLE;
        fill = fill_of(kRectFill, r.fill);
        it->a = {units_of(r.x0), units_of(r.y0)};
        it->b = {units_of(r.x1), units_of(r.y1)};
        break;
    }
    case KVOR_LIB_DRAW_RING: {
        if (d.ref >= kvor_lib_ring_count) return broken();
        const KVOR_LIB_RING& r = kvor_lib_ring[d.ref];
        it->kind = KVOR_SYM_CIRCLE;
        fill = fill_of(kRingFill, r.fill);
        it->center = it->a = {units_of(r.x0), units_of(r.y0)};
        // The radius as read, as KiCad holds it: signed (the end point
        // center + (radius, 0) sorts the circle), written as its size.
        it->radius = units_of(r.rad);
        break;
    }
    case KVOR_LIB_DRAW_ARC: {
        if (d.ref >= kvor_lib_arc_count) return broken();
        const KVOR_LIB_ARC& a = kvor_lib_arc[d.ref];
        if (a.partial) return refuse(d.line, "an arc with one to three of its four end-point numbers");
        it->kind = KVOR_SYM_ARC;
        fill = fill_of(kArcFill, a.fill);
        it->center = {units_of(a.x0), units_of(a.y0)};
        arc_points(a, &it->a, &it->mid, &it->b);
        break;
    }
    case KVOR_LIB_DRAW_POLY:
    case KVOR_LIB_DRAW_BEZIER: {
        if (d.ref >= kvor_lib_poly_count) return broken();
        int32_t n = kvor_lib_poly[d.ref].x0;
        if (n < 0 || static_cast<unsigned long long>(d.ref) + static_cast<unsigned long long>(n) >= kvor_lib_poly_count)
            return broken();
        *points = static_cast<u_int32_t>(n);
        fill = fill_of(kPolyFill, kvor_lib_poly[d.ref].y0);
        it->kind = KVOR_SYM_POLYLINE;
        if (d.type == KVOR_LIB_DRAW_BEZIER) {
            if (n == 0) {
                kvor_error("kvor: %s:%u: warning: a Bezier curve without points is left out, as KiCad does\n",
                           kvor_lib_input_name(), d.line);
                return 2;
            }
            if (n != 4)
                *odd = 1;
            else
                it->kind = KVOR_SYM_BEZIER;
        } else if (n == 0) {
            *odd = 2;
        }
        try {
            it->pts.resize(static_cast<size_t>(n));
        } catch (...) {
            return mem_error();
        }
        for (int32_t i = 0; i < n; i++) it->pts[static_cast<size_t>(i)] = poly_point(d.ref, static_cast<u_int32_t>(i));
        break;
    }
    default:
        kvor_error("Unknown KICAD LIB draw element type {%d}\r\n", d.type);
        return 0;
    }
    if (fill == F_BAD) return refuse_fill(d);
    it->fill.type = fill;
    return 1;
}

// The index of the unit of (unit, body) in *units, added when it is new (a
// component has few; *last, the one found before, is tried first: items of
// one unit mostly stand together).
size_t unit_at(std::vector<KvorSymUnit>* units, int unit, int body, size_t* last)
{
    std::vector<KvorSymUnit>& v = *units;
    if (*last < v.size() && v[*last].unit == unit && v[*last].body == body) return *last;
    for (size_t i = 0; i < v.size(); i++)
        if (v[i].unit == unit && v[i].body == body) return *last = i;
    v.emplace_back();
    v.back().unit = unit;
    v.back().body = body;
    return *last = v.size() - 1;
}

// The unit and body style of a draw record as KiCad reads them; false for
// a hidden text (a property of the symbol, not drawn).
bool drawn_in(const KVOR_LIB_DRAW& d, int* unit, int* body)
{
    *unit = static_cast<int16_t>(d.unit);
    *body = static_cast<int16_t>(d.convert);
    if (d.type != KVOR_LIB_DRAW_TEXT || d.ref >= kvor_lib_text_count) return true;
    int32_t hidden = 0, u = 0, b = 0;
    kvor_sym_text_place(&d, &kvor_lib_text[d.ref], &hidden, &u, &b);
    *unit = u;
    *body = b;
    return !hidden;
}

// The units of a component with room for their items and pins.
void units_made(const KVOR_LIB_COMP* comp, std::vector<KvorSymUnit>* units)
{
    std::vector<std::pair<size_t, size_t>> counts;  // items, pins of each unit
    int unit, body;
    size_t last = 0;
    for (u_int32_t k = 0; k < comp->dcount && comp->draw + k < kvor_lib_draw_count; k++) {
        if (!drawn_in(kvor_lib_draw[comp->draw + k], &unit, &body)) continue;
        size_t i = unit_at(units, unit, body, &last);
        if (i == counts.size()) counts.emplace_back(0, 0);
        counts[i].first++;
    }
    for (u_int32_t k = 0; k < comp->pcount && comp->pin + k < kvor_lib_pin_count; k++) {
        const KVOR_LIB_PIN& p = kvor_lib_pin[comp->pin + k];
        size_t i = unit_at(units, static_cast<int16_t>(p.unit), static_cast<int16_t>(p.convert), &last);
        if (i == counts.size()) counts.emplace_back(0, 0);
        counts[i].second++;
    }
    for (size_t i = 0; i < units->size(); i++) {
        (*units)[i].items.reserve(counts[i].first);
        (*units)[i].pins.reserve(counts[i].second);
    }
}

// The unit sub-symbols of a component: its shapes and texts (hidden texts
// are properties, not drawn) and its pins, grouped by unit and body style in
// the order of the input. 1, or 0 after a message for what KiCad refuses.
int units_of_comp(const KVOR_LIB_COMP* comp, std::vector<KvorSymUnit>* units)
{
    std::vector<Odd> odd;
    size_t last = 0;
    try {
        units_made(comp, units);
    } catch (...) {
        return mem_error();
    }
    for (u_int32_t k = 0; k < comp->dcount; k++) {
        u_int32_t i = comp->draw + k;
        if (i >= kvor_lib_draw_count) return broken();
        const KVOR_LIB_DRAW& d = kvor_lib_draw[i];
        if (d.odd & KVOR_LIB_DRAW_ODD_NUMBER) {
            char what[80];
            snprintf(what, sizeof what, "%s with a number missing or a minus apart from its digits", shape_name(d.type));
            return refuse(d.line, what);
        }
        if (d.odd & KVOR_LIB_DRAW_ODD_FILL) return refuse_fill(d);
        int unit, body;
        bool drawn = drawn_in(d, &unit, &body);
        try {
            if (d.type == KVOR_LIB_DRAW_TEXT) {
                if (d.ref >= kvor_lib_text_count) return broken();
                const KVOR_LIB_TEXT& t = kvor_lib_text[d.ref];
                KvorSymEffects e;
                if (!kvor_sym_text_effects(&t, &e)) return refuse(d.line, "a text style", chr(t.style));
                if (!drawn) continue;  // a property of the symbol
                std::vector<KvorSymItem>& items = (*units)[unit_at(units, unit, body, &last)].items;
                items.emplace_back();
                KvorSymItem& it = items.back();
                it.line = d.line;
                it.effects = e;
                if (!kvor_sym_text_string(&t, &it.text))
                    return refuse(d.line, "a quoted text that is empty or has no closing quote", chr(t.text));
                it.kind = KVOR_SYM_TEXT;
                it.at = {units_of(t.x0), units_of(t.y0)};
                // KiCad writes the legacy tenths as they stand, as degrees.
                it.angle = t.angle;
                continue;
            }
            size_t u = unit_at(units, unit, body, &last);
            std::vector<KvorSymItem>& items = (*units)[u].items;
            items.emplace_back();
            KvorSymItem& it = items.back();
            it.line = d.line;
            u_int32_t points = 0;
            u_int8_t o = 0;
            int r = shape_of(d, &it, &points, &o);
            if (!r) return 0;
            if (r == 2) {
                items.pop_back();
                continue;
            }
            if (o) odd.push_back(Odd{u, items.size() - 1, points, d.line, static_cast<u_int8_t>(o == 1 ? 1 : 0)});
        } catch (...) {
            return mem_error();
        }
    }
    for (u_int32_t k = 0; k < comp->pcount; k++) {
        u_int32_t i = comp->pin + k;
        if (i >= kvor_lib_pin_count) return broken();
        const KVOR_LIB_PIN& p = kvor_lib_pin[i];
        if (p.odd & KVOR_LIB_PIN_NUMBER_WORD)
            return refuse(p.line, "a pin with a position, length, size, unit or body style that is not a whole number");
        int angle = pin_angle(p.ornt, p.odd);
        if (angle < 0) return refuse(p.line, "a pin direction other than one letter");
        const char* e = p.etype ? strchr(etype_letters, p.etype) : nullptr;
        if (!e || (p.odd & KVOR_LIB_PIN_TYPE_WORD)) {
            char w[2] = {static_cast<char>(p.etype), 0};
            return refuse(p.line, p.odd & KVOR_LIB_PIN_TYPE_WORD ? "a pin type word of more letters than one" : "a pin type",
                          w[0] ? w : nullptr);
        }
        u_int8_t sw[2] = {static_cast<u_int8_t>(p.shape & 0xFF), static_cast<u_int8_t>(p.shape >> 8)};
        const u_int8_t* shape = p.shapetext ? p.shapetext : sw;
        size_t shape_len = p.shapetext ? len(p.shapetext) : sw[0] ? (sw[1] ? 2 : 1) : 0;
        bool hide = false;
        int s = pin_shape(shape, shape_len, &hide);
        if (s < 0) {
            std::string w(reinterpret_cast<const char*>(shape), shape_len);
            return refuse(p.line, "a pin shape", w.c_str());
        }
        const u_int8_t* name = p.name ? p.name : u8("");
        size_t name_len = len(name);
        char numbuf[24];
        const u_int8_t* num = p.numtext;
        size_t num_len;
        if (num) {
            num_len = len(num);
        } else {
            num_len = kvor_int_put(numbuf, static_cast<int32_t>(p.num));
            num = u8(numbuf);
        }
        if (!kvor_sym_utf8_ok(name, name_len)) return refuse(p.line, "a pin name that is not UTF-8");
        if (!kvor_sym_utf8_ok(num, num_len)) return refuse(p.line, "a pin number that is not UTF-8");
        try {
            std::vector<KvorSymPin>& pins =
                (*units)[unit_at(units, static_cast<int16_t>(p.unit), static_cast<int16_t>(p.convert), &last)].pins;
            pins.emplace_back();
            KvorSymPin& pin = pins.back();
            pin.line = p.line;
            pin.at = {units_of(p.x0), units_of(p.y0)};
            pin.angle = angle;
            pin.type = etype_index(static_cast<size_t>(e - etype_letters));
            pin.shape = static_cast<u_int8_t>(s);
            pin.hide = hide;
            pin.length = units_of(p.length);
            pin.name_size = units_of(static_cast<int16_t>(p.nameheight));
            pin.number_size = units_of(static_cast<int16_t>(p.numheight));
            // A pin name or number as KiCad writes it: "~" as it is, else
            // the overbar rule.
            if (!kvor_sym_overbar(name, name_len, &pin.name) || !kvor_sym_overbar(num, num_len, &pin.number))
                return mem_error();
        } catch (...) {
            return mem_error();
        }
    }
    if (odd.empty()) return 1;
    // An empty polyline is read only when it is the one shape of its group.
    // A Bezier curve that KiCad would drop is dropped beside it too, as
    // a polyline there would make the group unreadable.
    for (const Odd& empty : odd) {
        if (empty.bezier) continue;
        const std::vector<KvorSymItem>& items = (*units)[empty.unit].items;
        for (size_t j = 0; j < items.size(); j++) {
            if (j == empty.item || items[j].kind == KVOR_SYM_TEXT) continue;
            Odd* other = nullptr;
            for (Odd& o : odd)
                if (o.unit == empty.unit && o.item == j && o.bezier) other = &o;
            if (!other) return refuse(empty.line, "a polyline without points beside another shape of its unit");
            other->bezier = 2;
        }
    }
    for (const Odd& o : odd) {
        if (o.bezier == 2)
            kvor_error("kvor: %s:%u: warning: a Bezier curve of %u points beside a polyline without points "
                       "is left out, as KiCad does\n",
                       kvor_lib_input_name(), o.line, o.points);
        else if (o.bezier == 1)
            kvor_error("kvor: %s:%u: warning: a Bezier curve of %u points (KiCad drops it: it reads 4) "
                       "is written as a polyline through its points\n",
                       kvor_lib_input_name(), o.line, o.points);
    }
    for (size_t k = odd.size(); k-- > 0;)
        if (odd[k].bezier == 2) {
            std::vector<KvorSymItem>& items = (*units)[odd[k].unit].items;
            items.erase(items.begin() + static_cast<long>(odd[k].item));
        }
    return 1;
}

}  // namespace

// ---- texts -------------------------------------------------------------------

namespace {
thread_local std::string scratch_t;
thread_local std::string scratch_q;
}  // namespace

__thread u_int8_t kvor_sym_plain_text = 0;

void kvor_sym_text_place(const KVOR_LIB_DRAW* d, const KVOR_LIB_TEXT* t, int32_t* hidden, int32_t* unit,
                         int32_t* convert)
{
    int32_t h = 0, u = 0, c = 0;
    if (d && t) {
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
    if (!t || !out || !t->text) return 0;
    const u_int8_t* s = t->text;
    size_t n = strlen(reinterpret_cast<const char*>(s));
    try {
        scratch_t.clear();
        if (n && s[0] == '"') {
            if (n < 2 || s[n - 1] != '"') return 0;
            // The closing quote must not be escaped: scan the escapes.
            size_t i = 1;
            for (; i < n - 1; i++) {
                if (s[i] == '\\' && i + 1 < n - 1 && (s[i + 1] == '"' || s[i + 1] == '\\')) {
                    scratch_t.push_back(static_cast<char>(s[i + 1]));
                    i++;
                } else if (s[i] == '\\' && i + 1 == n - 1) {
                    return 0;  // the last quote is escaped: no closing quote
                } else {
                    scratch_t.push_back(static_cast<char>(s[i]));
                }
            }
            if (scratch_t.empty()) return 0;
            std::string& q = scratch_q;
            q.clear();
            for (size_t k = 0; k < scratch_t.size(); k++) {
                if (scratch_t[k] == '\'' && k + 1 < scratch_t.size() && scratch_t[k + 1] == '\'') {
                    q.push_back('"');
                    k++;
                } else {
                    q.push_back(scratch_t[k]);
                }
            }
            if (!kvor_sym_text(reinterpret_cast<const u_int8_t*>(q.data()), q.size(), &scratch_t)) return 0;
            return kvor_sym_overbar(reinterpret_cast<const u_int8_t*>(scratch_t.data()), scratch_t.size(), out);
        }
        for (size_t k = 0; k < n; k++) {
            if (s[k] == '\'' && k + 1 < n && s[k + 1] == '\'') {
                scratch_t.push_back('"');
                k++;
            } else {
                scratch_t.push_back(s[k] == '~' ? ' ' : static_cast<char>(s[k]));
            }
        }
        return kvor_sym_text(reinterpret_cast<const u_int8_t*>(scratch_t.data()), scratch_t.size(), out);
    } catch (...) {
        return 0;
    }
}

int kvor_sym_text_effects(const KVOR_LIB_TEXT* t, KvorSymEffects* e)
{
    if (!t || !e) return 0;
    int16_t h = static_cast<int16_t>(t->height);
    *e = KvorSymEffects();
    e->size_h = e->size_w = h > 0 ? units_of(h) : 10;
    if (kvor_sym_plain_text || !t->style || !t->style[0]) return 1;
    // The style words, one blank apart.
    const char* w[4] = {nullptr, nullptr, nullptr, nullptr};
    size_t len[4] = {0, 0, 0, 0};
    const char* p = reinterpret_cast<const char*>(t->style);
    int k = 0;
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
        e->italic = true;
    else if (!(len[0] == 6 && strncasecmp(w[0], "normal", 6) == 0))
        return 0;
    // The bold number is read as the numbers of the line are: a word
    // without digits reads as 0 and stays, to be the horizontal letter.
    size_t i = w[1][0] == '-' || w[1][0] == '+' ? 1 : 0;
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
            if (bold < 1000000000) bold = bold * 10 + (w[1][i] - '0');
        }
        e->bold = w[1][0] != '-' && bold > 0;
    }
    if (k == 2) return 1;
    if (k == 3 || len[2] != 1 || len[3] != 1) return 0;
    switch (w[2][0]) {
    case 'L': e->hjust = KVOR_SYM_HJ_LEFT; break;
    case 'C': e->hjust = KVOR_SYM_HJ_CENTER; break;
    case 'R': e->hjust = KVOR_SYM_HJ_RIGHT; break;
    default: return 0;
    }
    switch (w[3][0]) {
    case 'T': e->vjust = KVOR_SYM_VJ_TOP; break;
    case 'C': e->vjust = KVOR_SYM_VJ_CENTER; break;
    case 'B': e->vjust = KVOR_SYM_VJ_BOTTOM; break;
    default: return 0;
    }
    return 1;
}

// ---- the conversion ------------------------------------------------------------

struct KvorSymLegacyState {
    Lib lib;
    std::vector<u_int32_t> sym_of;  // the entry of each symbol of the model
    bool owns_doc = false;
    ~KvorSymLegacyState()
    {
        if (owns_doc) kvor_lib_doc_free();
    }
};

KvorSymLegacy::KvorSymLegacy() = default;

void kvor_sym_legacy_frame(KvorSymLib* lib)
{
    lib->version = 20241209;
    lib->generator = "kvor";
    lib->generator_quoted = true;
    char v[32];
    size_t n = kvor_int_put(v, kvor_version_hi);
    v[n++] = '.';
    v[n++] = static_cast<char>('0' + kvor_version_lo / 10 % 10);
    v[n++] = static_cast<char>('0' + kvor_version_lo % 10);
    lib->generator_version.assign(v, n);
}
KvorSymLegacy::~KvorSymLegacy() = default;

int kvor_sym_legacy_begin(u_int32_t skip, const char* lib_path, KvorSymLegacy* conv, KvorSymLib* lib)
{
    if (!conv || !lib) return 0;
    conv->state.reset(new KvorSymLegacyState);
    conv->unique = true;
    conv->doc_ok = true;
    KvorSymLegacyState& st = *conv->state;
    *lib = KvorSymLib();
    kvor_sym_legacy_frame(lib);
    if (conv->plain >= 0) {
        kvor_sym_plain_text = conv->plain ? 1 : 0;
    } else {
        const KVOR_LIB_HEADER& h = kvor_lib_header;
        kvor_sym_plain_text = h.versionhi != 0xFF && (h.versionhi < 2 || (h.versionhi == 2 && (h.versionlo == 0xFF || h.versionlo == 0)));
    }
    if (!entries(&st.lib, skip) || !resolve(&st.lib, &conv->unique)) return 0;
    if (lib_path) {
        st.owns_doc = true;
        if (!kvor_lib_doc_read(lib_path)) return 0;
        if (!kvor_lib_doc_merge(found, &st.lib)) {
            kvor_error("kvor: no memory for the documentation file's texts\n");
            conv->doc_ok = false;
        }
    }
    for (u_int32_t k = 0; k < st.lib.syms.size(); k++) {
        const Sym& s = st.lib.syms[k];
        if (!s.alive) continue;
        st.sym_of.push_back(k);
        lib->symbols.emplace_back();
        KvorSymbol& out = lib->symbols.back();
        out.name = s.out;
        if (s.alias != KVOR_LIB_NONE && !s.alone) out.extends = st.lib.syms[st.lib.root_of[s.comp]].out;
        out.line = s.line;
    }
    return 1;
}

int kvor_sym_legacy_symbol(KvorSymLegacy* conv, size_t k, KvorSymbol* out)
{
    if (!conv || !conv->state || k >= conv->state->sym_of.size() || !out) return 0;
    const Lib& lib = conv->state->lib;
    const Sym& s = lib.syms[conv->state->sym_of[k]];
    const KVOR_LIB_COMP* c = &kvor_lib_comp[s.comp];
    *out = KvorSymbol();
    out->name = s.out;
    out->line = s.line;
    std::vector<KvorSymProperty>& props = out->properties;
    KvorSymProperty p[4];
    if (s.alias == KVOR_LIB_NONE) {
        out->power = c->power;
        out->pin_numbers_hide = !c->pinnumvis;
        out->pin_names_hide = !c->pinnamvis;
        out->pin_names_offset = units_of(c->offset);
        const u_int32_t fixed[4] = {c->ref, c->val, c->pcb, c->diagram};
        fixed_props(c, fixed, p);
        const KVOR_LIB_DOC* doc = doc_of(s.value);
        mandatory_props(p, doc, &props);
        if (!hidden_props(c, &props)) return 0;
        user_props(c, &props);
        if (c->unitlock == 1) ki_prop("ki_locked", std::string(), false, &props);
        if (doc && doc->keys && doc->keys[0]) ki_prop("ki_keywords", doc_text(doc->keys), true, &props);
        std::string fp = fp_filters(c);
        if (!fp.empty()) ki_prop("ki_fp_filters", std::move(fp), true, &props);
        return units_of_comp(c, &out->units);
    }
    const Sym& parent = lib.syms[lib.root_of[s.comp]];
    if (!s.alone) out->extends = parent.out;
    fixed_props(c, kvor_lib_alias[s.alias].fixed, p);
    p[1].value = s.value;
    const KVOR_LIB_DOC* doc = doc_of(s.value);
    const KVOR_LIB_DOC* pdoc = doc_of(parent.value);
    mandatory_props(p, doc, &props);
    // An alias whose parent was replaced keeps only its own keywords and no
    // footprint filters.
    const u_int8_t* keys = doc && doc->keys && doc->keys[0] ? doc->keys : pdoc && !s.alone ? pdoc->keys : nullptr;
    if (keys && keys[0]) ki_prop("ki_keywords", doc_text(keys), true, &props);
    std::string fp = s.alone ? std::string() : fp_filters(c);
    if (!fp.empty()) ki_prop("ki_fp_filters", std::move(fp), true, &props);
    return 1;
}

int kvor_sym_lib_from_legacy(u_int32_t skip, const char* lib_path, KvorSymLib* lib)
{
    if (!lib) return 0;
    KvorSymLegacy conv;
    try {
        if (!kvor_sym_legacy_begin(skip, lib_path, &conv, lib)) return 0;
        // Built in the order of the output, so that the messages come in it.
        std::vector<size_t> order;
        kvor_sym_lib_order(*lib, &order);
        for (size_t k : order)
            if (!kvor_sym_legacy_symbol(&conv, k, &lib->symbols[k])) return 0;
    } catch (...) {
        return mem_error();
    }
    return conv.doc_ok ? 1 : 0;
}
