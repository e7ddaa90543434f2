// kvor_sym_part: the part dialogue on a KiCad 6+ symbol library, read into
// the model (kvorsymlib.h) and written back in its normal form, at its
// version; kvor_sym_part_dir: the same on the symbols of a KiCad 10 library
// folder (kvorsymdir.h), each symbol kept in its file.
//
// The questions are those of the legacy editor (kvorpart_ask.h); what each
// reads and writes in the model:
//   Name                  the symbol's name (typed: escaped as KiCad names
//                         it; its derived symbols follow it, and so does the
//                         Value when it was the old name)
//   Reference             the "Reference" property's text
//   Text offset           pin_names_offset, in mils (1 mil = 254 units)
//   Display pin number    pin_numbers_hide, negated
//   Display pin name      pin_names_hide, negated
//   Unit count            the highest unit number of the unit sub-symbols;
//                         a smaller count drops the units above it
//   Unit can't be swapped the "ki_locked" property
//   Power component       power
//   Alias                 the symbols derived from this one, in file order
//                         (a typed name renames the one offered; further
//                         names are new derived symbols)
//   Pin count, pins       the pins whose numbers are plain decimals from 1
//                         on, one per number (the pins of one number in
//                         every unit and body style answer together)
// An empty answer keeps the model's value exactly as it stands; what no
// question asks about is kept: other properties, drawings, units, pins of
// other numbers, alternates, effects, other symbols. A new symbol is built
// as the legacy editor builds a component.
#include "kvorpart.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kvorcon.h"
#include "kvorfile.h"
#include "kvorio.h"
#include "kvorpart_ask.h"
#include "kvorrun.h"
#include "kvorsym.h"
#include "kvorsym10.h"
#include "kvorsymdir.h"
#include "kvorsymlib.h"
#include "kvorsymnorm.h"

namespace {

const KvorIU kvor_mil = 254;  // internal units per mil

// Text size of every pin number, pin name and field the editor makes: 60 mil.
const KvorIU kvor_part_sym_text = 60 * kvor_mil;

// Electrical types: the model's names and the legacy letters that the
// type question shows and answers. "no_connect" and "free" have letters
// outside the question's table, so they show as "[I]" and an empty answer
// keeps them.
struct KvorPartType {
    const char* name;
    u_int8_t letter;
};
const KvorPartType kvor_part_types[] = {
    {"input", 'I'},        {"output", 'O'},    {"bidirectional", 'B'},  {"tri_state", 'T'},
    {"passive", 'P'},      {"unspecified", 'U'}, {"power_in", 'W'},     {"power_out", 'w'},
    {"open_collector", 'C'}, {"open_emitter", 'E'}, {"no_connect", 'N'}, {"free", 'F'},
};

// Graphic shapes and the legacy shape codes (letters, first in the low byte).
struct KvorPartShape {
    const char* name;
    u_int16_t code;
};
const KvorPartShape kvor_part_shapes[] = {
    {"line", 0},           {"inverted", 'I'},         {"clock", 'C'},
    {"inverted_clock", 'I' | 'C' << 8}, {"input_low", 'L'}, {"clock_low", 'L' | 'C' << 8},
    {"output_low", 'V'},   {"edge_clock_high", 'F'},  {"non_logic", 'X'},
};

u_int8_t kvor_part_type_letter(u_int8_t type)
{
    if (type >= KVOR_SYM_PIN_TYPE_COUNT) return 0;
    for (const KvorPartType& t : kvor_part_types)
        if (!strcmp(t.name, kvor_sym_pin_types[type])) return t.letter;
    return 0;
}

// The model's index of the type of a letter; fallback when it has none.
u_int8_t kvor_part_type_index(u_int8_t letter, u_int8_t fallback)
{
    for (const KvorPartType& t : kvor_part_types) {
        if (t.letter != letter) continue;
        for (unsigned i = 0; i < KVOR_SYM_PIN_TYPE_COUNT; i++)
            if (!strcmp(t.name, kvor_sym_pin_types[i])) return static_cast<u_int8_t>(i);
    }
    return fallback;
}

u_int16_t kvor_part_shape_code(u_int8_t shape)
{
    if (shape >= KVOR_SYM_PIN_SHAPE_COUNT) return 0;
    for (const KvorPartShape& s : kvor_part_shapes)
        if (!strcmp(s.name, kvor_sym_pin_shapes[shape])) return s.code;
    return 0;
}

u_int8_t kvor_part_shape_index(u_int16_t code, u_int8_t fallback)
{
    for (const KvorPartShape& s : kvor_part_shapes) {
        if (s.code != code) continue;
        for (unsigned i = 0; i < KVOR_SYM_PIN_SHAPE_COUNT; i++)
            if (!strcmp(s.name, kvor_sym_pin_shapes[i])) return static_cast<u_int8_t>(i);
    }
    return fallback;
}

// The number of a pin that the dialogue can ask for: a plain decimal in
// normal form from 1 to 2147483647; 0 for any other number text.
u_int32_t kvor_part_pin_num(const std::string& s)
{
    if (s.empty() || s.size() > 10 || s[0] < '1' || s[0] > '9') return 0;
    unsigned long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v <= 2147483647ull ? static_cast<u_int32_t>(v) : 0;
}

KvorSymProperty* kvor_part_prop(KvorSymbol& s, const char* name)
{
    for (KvorSymProperty& p : s.properties)
        if (p.name == name) return &p;
    return nullptr;
}

// A property as the editor makes it: at the origin, 1.27 mm text, hidden or not.
KvorSymProperty kvor_part_new_prop(const char* name, const std::string& value, bool hide)
{
    KvorSymProperty p;
    p.name = name;
    p.value = value;
    p.effects.hide = hide;
    return p;
}

std::string kvor_part_escape(const std::string& s)
{
    std::string out;
    kvor_sym_name_escape(reinterpret_cast<const u_int8_t*>(s.data()), s.size(), &out);
    return out;
}

// A pin name as the dialogue stores a typed one: blanks become '_'.
std::string kvor_part_pin_name(std::string s)
{
    for (char& c : s)
        if (c == ' ') c = '_';
    return s;
}

// The unit sub-symbol (unit, body) of s, made when it is missing.
KvorSymUnit& kvor_part_unit(KvorSymbol& s, int unit, int body)
{
    for (KvorSymUnit& u : s.units)
        if (u.unit == unit && u.body == body) return u;
    KvorSymUnit u;
    u.unit = unit;
    u.body = body;
    s.units.push_back(u);
    return s.units.back();
}

// Where the pins of one plain number stand in the symbol: (unit, pin) indexes.
using KvorPartPinAt = std::vector<std::pair<size_t, size_t>>;

// The state of one edit.
struct KvorPartEdit {
    KvorSymLib* lib = nullptr;
    long root = -1;  // the index of the existing symbol; -1 for a new one
    std::vector<size_t> derived;             // its derived symbols, in file order
    std::map<u_int32_t, KvorPartPinAt> pins;  // its pins by plain number
    KVOR_PART_OLD old;
    KVOR_PART_PROPS props;
    std::vector<std::string> aliases;   // the alias answers, in order
    std::vector<bool> alias_typed;
    std::vector<KVOR_PART_PIN_ANSWER> answers;  // the pin answers, in order
    std::string oldref;  // the old reference's text (old.reference points here)
};

// The existing symbol's values as the questions offer them.
void kvor_part_sym_old(KvorPartEdit& e)
{
    KvorSymbol& s = e.lib->symbols[static_cast<size_t>(e.root)];
    KVOR_PART_OLD& o = e.old;
    if (KvorSymProperty* p = kvor_part_prop(s, "Reference")) {
        e.oldref = p->value;
        o.reference = e.oldref.c_str();
    }
    double mils = std::round(static_cast<double>(s.pin_names_offset) / kvor_mil);
    o.offset = static_cast<int32_t>(mils > 2147483647.0 ? 2147483647.0 : mils < -2147483648.0 ? -2147483648.0 : mils);
    o.pinnumvis = !s.pin_numbers_hide;
    o.pinnamvis = !s.pin_names_hide;
    int units = 1;
    for (const KvorSymUnit& u : s.units)
        if (u.unit > units) units = u.unit;
    o.units = static_cast<u_int16_t>(units > 65535 ? 65535 : units);
    o.unitlock = kvor_part_prop(s, "ki_locked") ? 1 : 0;
    o.power = s.power;
    for (size_t i = 0; i < e.lib->symbols.size(); i++)
        if (e.lib->symbols[i].extends == s.name) e.derived.push_back(i);
    for (size_t i : e.derived) o.aliases.push_back(e.lib->symbols[i].name.c_str());
    for (size_t u = 0; u < s.units.size(); u++)
        for (size_t p = 0; p < s.units[u].pins.size(); p++)
            if (u_int32_t num = kvor_part_pin_num(s.units[u].pins[p].number)) e.pins[num].push_back({u, p});
    o.pcount = static_cast<u_int32_t>(e.pins.size());
}

// The dialogue itself: every answer into e.
int kvor_part_sym_ask(KvorPartEdit& e, const char* part)
{
    KVOR_PART_ASK r;
    const KVOR_PART_OLD* old = e.root >= 0 ? &e.old : nullptr;
    kvor_part_ask_properties(r, old, part, e.props, [](int, const KVOR_PART_PROPS&) {});
    kvor_part_ask_aliases(r, old, [&](u_int32_t, const char* name, bool typed) {
        e.aliases.push_back(name);
        e.alias_typed.push_back(typed);
        return 1;
    });
    u_int32_t n = kvor_part_ask_pin_count(r, old ? old->pcount : 14);

    KVOR_PART_PIN_HOOKS h;
    // The numbers offered are the symbol's own, in order, then the ones after.
    h.next = [&](u_int32_t prev) {
        auto it = e.pins.upper_bound(prev);
        return it != e.pins.end() ? it->first : prev + 1;
    };
    h.old = [&](u_int32_t num, KVOR_PART_OLD_PIN* o) {
        auto it = e.pins.find(num);
        if (it == e.pins.end()) return 0;
        const KvorSymbol& s = e.lib->symbols[static_cast<size_t>(e.root)];
        const KvorSymPin& p = s.units[it->second[0].first].pins[it->second[0].second];
        o->name = p.name.c_str();
        o->etype = kvor_part_type_letter(p.type);
        o->shape = kvor_part_shape_code(p.shape);
        return 1;
    };
    h.named = [](const KVOR_PART_PIN_ANSWER&) { return 1; };
    h.done = [&](const KVOR_PART_PIN_ANSWER& a) {
        e.answers.push_back(a);
        return 1;
    };
    kvor_part_ask_pins(r, n, h);
    return r.rvl;
}

// A derived symbol of parent named name, as KiCad makes one from an alias:
// the parent's Reference, Footprint and Datasheet, the name as its Value,
// an empty Description, the parent's keywords and footprint filters.
KvorSymbol kvor_part_derived(const KvorSymbol& parent, const std::string& name)
{
    KvorSymbol d;
    d.name = kvor_part_escape(name);
    d.extends = parent.name;
    const char* copied[] = {"Reference", "Value", "Footprint", "Datasheet"};
    for (const char* c : copied) {
        const KvorSymProperty* p = nullptr;
        for (const KvorSymProperty& q : parent.properties)
            if (q.name == c) p = &q;
        KvorSymProperty np = p ? *p : kvor_part_new_prop(c, "", strcmp(c, "Reference") && strcmp(c, "Value"));
        np.line = 0;
        if (!strcmp(c, "Value")) np.value = name;
        d.properties.push_back(np);
    }
    d.properties.push_back(kvor_part_new_prop("Description", "", true));
    for (const char* c : {"ki_keywords", "ki_fp_filters"})
        for (const KvorSymProperty& q : parent.properties)
            if (q.name == c) {
                d.properties.push_back(q);
                d.properties.back().line = 0;
            }
    return d;
}

// Renames symbol i to the typed name: the symbols derived from it follow,
// and its Value does when it was the old name.
void kvor_part_rename(KvorSymLib& lib, size_t i, const std::string& typed)
{
    std::string from = lib.symbols[i].name, to = kvor_part_escape(typed);
    if (from == to) return;
    std::string plain;
    kvor_sym_name_unescape(reinterpret_cast<const u_int8_t*>(from.data()), from.size(), &plain);
    KvorSymbol& s = lib.symbols[i];
    s.name = to;
    if (KvorSymProperty* v = kvor_part_prop(s, "Value"))
        if (v->value == from || v->value == plain) v->value = typed;
    for (KvorSymbol& o : lib.symbols)
        if (o.extends == from) o.extends = to;
}

// A new pin at the place the editor's layout gives it.
KvorSymPin kvor_part_new_pin(const KVOR_PART_PIN_ANSWER& a, const KVOR_PART_PIN_PLACE& at, u_int32_t d)
{
    KvorSymPin p;
    p.type = kvor_part_type_index(a.etype, kvor_part_type_index('I', 0));
    p.shape = kvor_part_shape_index(a.shape, 0);
    p.at.x = at.x0 * kvor_mil;
    p.at.y = at.y0 * kvor_mil;
    p.angle = at.ornt == 4 ? 180 : 0;
    p.length = static_cast<KvorIU>(3ull * d) * kvor_mil;
    p.name = kvor_part_pin_name(a.name);
    p.number = std::to_string(a.num);
    p.name_size = p.number_size = kvor_part_sym_text;
    return p;
}

// A field of a new symbol: 60 mil, right- and bottom-justified.
KvorSymProperty kvor_part_field(const char* name, const std::string& value, int32_t x, int32_t y)
{
    KvorSymProperty p = kvor_part_new_prop(name, value, false);
    p.at.x = x * kvor_mil;
    p.at.y = y * kvor_mil;
    p.effects.size_h = p.effects.size_w = kvor_part_sym_text;
    p.effects.hjust = KVOR_SYM_HJ_RIGHT;
    p.effects.vjust = KVOR_SYM_VJ_BOTTOM;
    return p;
}

// Applies the answers of e to the model. 1; 0 after a message when the
// result would hold two symbols of one name.
int kvor_part_sym_apply(KvorPartEdit& e)
{
    KvorSymLib& lib = *e.lib;
    const KVOR_PART_PROPS& pr = e.props;
    bool fresh = e.root < 0;
    if (fresh) {
        KvorSymbol s;
        s.name = kvor_part_escape(pr.name);
        s.properties.push_back(kvor_part_new_prop("Reference", pr.reference, false));
        s.properties.push_back(kvor_part_new_prop("Value", pr.name, false));
        s.properties.push_back(kvor_part_new_prop("Footprint", "", true));
        s.properties.push_back(kvor_part_new_prop("Datasheet", "", true));
        s.properties.push_back(kvor_part_new_prop("Description", "", true));
        lib.symbols.push_back(s);
        e.root = static_cast<long>(lib.symbols.size() - 1);
    }
    size_t ri = static_cast<size_t>(e.root);
    if (!fresh && pr.typed_name) kvor_part_rename(lib, ri, pr.name);

    KvorSymbol& s = lib.symbols[ri];
    if (fresh || pr.typed_reference) {
        if (KvorSymProperty* p = kvor_part_prop(s, "Reference"))
            p->value = pr.reference;
        else
            s.properties.insert(s.properties.begin(), kvor_part_new_prop("Reference", pr.reference, false));
    }
    if (fresh || pr.typed_offset) s.pin_names_offset = static_cast<KvorIU>(pr.offset) * kvor_mil;
    if (fresh || pr.typed_pinnumvis) s.pin_numbers_hide = !pr.pinnumvis;
    if (fresh || pr.typed_pinnamvis) s.pin_names_hide = !pr.pinnamvis;
    if (fresh || pr.typed_unitlock) {
        bool has = kvor_part_prop(s, "ki_locked") != nullptr;
        if (pr.unitlock == 1 && !has) {
            // Where KiCad has it: after the other properties, before the keywords and filters.
            auto at = s.properties.end();
            for (auto it = s.properties.begin(); it != s.properties.end(); ++it)
                if (it->name == "ki_keywords" || it->name == "ki_fp_filters") {
                    at = it;
                    break;
                }
            s.properties.insert(at, kvor_part_new_prop("ki_locked", "", false));
        } else if (pr.unitlock != 1 && has) {
            for (auto it = s.properties.begin(); it != s.properties.end(); ++it)
                if (it->name == "ki_locked") {
                    s.properties.erase(it);
                    break;
                }
        }
    }
    if (fresh || pr.typed_power) {
        s.power = pr.power != 0;
        if (!s.power) s.power_local = false;
    }

    // The pins: the existing ones of the numbers answered take the typed
    // answers; those of the numbers not answered go; the others are new.
    std::set<u_int32_t> seen;
    std::vector<size_t> fresh_pins;
    for (size_t k = 0; k < e.answers.size(); k++) {
        const KVOR_PART_PIN_ANSWER& a = e.answers[k];
        auto it = e.pins.find(a.num);
        if (it == e.pins.end() || !seen.insert(a.num).second) {
            fresh_pins.push_back(k);
            continue;
        }
        for (const auto& at : it->second) {
            KvorSymPin& p = s.units[at.first].pins[at.second];
            if (a.typed_name) p.name = kvor_part_pin_name(a.name);
            if (a.typed_etype) p.type = kvor_part_type_index(a.etype, p.type);
            if (a.typed_shape) p.shape = kvor_part_shape_index(a.shape, p.shape);
        }
    }
    for (KvorSymUnit& u : s.units) {
        std::vector<KvorSymPin> kept;
        for (KvorSymPin& p : u.pins) {
            u_int32_t num = kvor_part_pin_num(p.number);
            if (!num || seen.count(num)) kept.push_back(std::move(p));
        }
        u.pins.swap(kept);
    }

    // The unit count: a smaller one drops the units above it.
    int units = pr.units < 1 ? 1 : pr.units;
    if (!fresh && pr.typed_units && units < e.old.units) {
        std::vector<KvorSymUnit> kept;
        for (KvorSymUnit& u : s.units)
            if (u.unit <= units) kept.push_back(std::move(u));
        s.units.swap(kept);
    }

    // The layout of the answered pins, for a new symbol and for new pins.
    u_int32_t d = pr.offset > 0 ? static_cast<u_int32_t>(pr.offset) : 0;
    std::vector<u_int32_t> lens;
    for (const KVOR_PART_PIN_ANSWER& a : e.answers) lens.push_back(static_cast<u_int32_t>(a.name.size()));
    std::vector<KVOR_PART_PIN_PLACE> places(e.answers.size());
    KVOR_PART_BODY body;
    const KvorSymProperty* ref = kvor_part_prop(s, "Reference");
    kvor_part_layout(static_cast<u_int32_t>(e.answers.size()), d, static_cast<u_int32_t>(pr.name.size()),
                     static_cast<u_int32_t>(ref ? ref->value.size() : 0), lens.data(),
                     static_cast<u_int32_t>(e.answers.size()), places.data(), &body);
    if (fresh) {
        s.properties[0] = kvor_part_field("Reference", pr.reference, body.refx, body.refy);
        s.properties[1] = kvor_part_field("Value", pr.name, body.valx, body.valy);
        KvorSymItem rect;
        rect.kind = KVOR_SYM_RECTANGLE;
        rect.a = {body.x0 * kvor_mil, body.y0 * kvor_mil};
        rect.b = {body.x1 * kvor_mil, body.y1 * kvor_mil};
        rect.stroke.width = kvor_mil;
        rect.stroke.type = KVOR_SYM_STROKE_SOLID;
        rect.fill.type = KVOR_SYM_FILL_NONE;
        kvor_part_unit(s, 0, 0).items.push_back(rect);
    }
    if (!fresh_pins.empty()) {
        KvorSymUnit& u = kvor_part_unit(s, 0, 0);
        for (size_t k : fresh_pins) u.pins.push_back(kvor_part_new_pin(e.answers[k], places[k], d));
    }
    int drawn = 1;
    for (const KvorSymUnit& u : s.units)
        if (u.unit > drawn && (!u.items.empty() || !u.pins.empty())) drawn = u.unit;
    if (pr.typed_units && units > drawn)
        kvor_error("kvor: warning: the symbol {%s} is drawn in %d unit(s), not %d: KiCad keeps no unit without a "
                   "drawing, so it has %d\n",
                   s.name.c_str(), drawn, units, drawn);

    // The aliases: a typed name renames the derived symbol offered at its
    // place; the names after the offered ones are new derived symbols.
    for (size_t i = 0; i < e.aliases.size(); i++) {
        if (i < e.derived.size()) {
            if (e.alias_typed[i]) kvor_part_rename(lib, e.derived[i], e.aliases[i]);
            continue;
        }
        lib.symbols.push_back(kvor_part_derived(lib.symbols[ri], e.aliases[i]));
    }

    // Two symbols of one name, KiCad would keep one of them: the names the
    // answers gave (the symbol's, renamed and new aliases) must be free.
    std::vector<std::string> given;
    if (fresh || pr.typed_name) given.push_back(lib.symbols[ri].name);
    for (size_t i = 0; i < e.aliases.size(); i++) {
        if (i < e.derived.size() && !e.alias_typed[i]) continue;
        given.push_back(kvor_part_escape(e.aliases[i]));
    }
    for (const std::string& name : given) {
        size_t n = 0;
        for (const KvorSymbol& o : lib.symbols) n += o.name == name;
        if (n > 1) {
            kvor_error("kvor: %s: the library would hold two symbols named {%s}; nothing was written\n", kvor_ifile,
                       name.c_str());
            return 0;
        }
    }
    return 1;
}

} // namespace

int kvor_sym_part_edit(KvorSymLib* lib, const char* part)
{
    KvorPartEdit e;
    e.lib = lib;
    std::string shown = part;
    std::string escaped = kvor_part_escape(part);
    for (size_t i = 0; i < lib->symbols.size() && e.root < 0; i++)
        if (lib->symbols[i].name == part) e.root = static_cast<long>(i);
    for (size_t i = 0; i < lib->symbols.size() && e.root < 0; i++)
        if (lib->symbols[i].name == escaped) e.root = static_cast<long>(i);
    if (e.root >= 0) {
        const KvorSymbol& s = lib->symbols[static_cast<size_t>(e.root)];
        if (!s.extends.empty()) {
            kvor_error("kvor: %s: the symbol {%s} is derived from {%s}, whose pins and drawing it shows; edit "
                       "{%s}, it offers {%s} as an alias\n",
                       kvor_ifile, s.name.c_str(), s.extends.c_str(), s.extends.c_str(), s.name.c_str());
            return 0;
        }
        shown = s.name;
        kvor_part_sym_old(e);
    }
    int rvl = kvor_part_sym_ask(e, shown.c_str());
    if (!kvor_part_sym_apply(e)) return 0;
    return rvl;
}

int kvor_sym_part()
{
    KvorBytes in;
    if (int err = kvor_file_read_all(kvor_fi, &in)) {
        kvor_error("kvor: %s: read error: %s\n", kvor_ifile, strerror(err));
        return 0;
    }
    // The version rule: a newer file is refused before it is read; a file
    // is read as its KiCad reads it and stays at its version (an older one
    // goes to KiCad 9's, one between KiCad 9's and 10's to KiCad 10's).
    long version = kvor_sym_file_version(in.data, in.size);
    if (kvor_sym_version_rule(version) == KVOR_SYM_VERSION_NEWER)
        return kvor_sym_version_refuse(kvor_ifile, in.data, in.size, version);
    KvorSymLib lib;
    if (!kvor_sym_lib_read_as(in.data, in.size, kvor_ifile, &lib, kvor_sym_version_kicad(version), true)) return 0;
    switch (kvor_sym_version_rule(lib.version)) {
    case KVOR_SYM_VERSION_OWN:
        break;
    case KVOR_SYM_VERSION_OLDER:
        lib.version = KVOR_SYM_VERSION_9;
        break;
    case KVOR_SYM_VERSION_BETWEEN:
        // What KiCad 10 holds, which the dialogue then offers.
        kvor_sym_lib_to_10(&lib);
        break;
    case KVOR_SYM_VERSION_NEWER:
        return kvor_sym_version_refuse(kvor_ifile, in.data, in.size, lib.version);
    default:
        kvor_error("kvor: %s: no (version N) list: KiCad cannot read the file; nothing was written\n", kvor_ifile);
        return 0;
    }
    int rvl = kvor_sym_part_edit(&lib, reinterpret_cast<const char*>(kvor_part));
    if (!rvl) return 0;
    // kvor wrote this file: its header says so.
    kvor_sym_own_generator(&lib);
    return kvor_sym_lib_write(lib, kvor_sym_version_kicad(lib.version));
}

int kvor_sym_part_dir(KvorSymDir* dir, const char* in)
{
    std::vector<KvorSymDirFile>& files = dir->files;
    // Each file's text before the edit: the ones that change get kvor's
    // generator lines, the others keep theirs.
    std::vector<std::string> before(files.size());
    for (size_t i = 0; i < files.size(); i++)
        if (!kvor_sym_lib_text(files[i].lib, &before[i])) return 0;
    // One library of every symbol, each with the file it came from.
    KvorSymLib lib;
    lib.version = KVOR_SYM_VERSION_10;
    std::vector<size_t> from;
    for (size_t i = 0; i < files.size(); i++) {
        for (KvorSymbol& s : files[i].lib.symbols) {
            lib.symbols.push_back(std::move(s));
            from.push_back(i);
        }
        files[i].lib.symbols.clear();
    }
    size_t old = lib.symbols.size();
    int rvl = kvor_sym_part_edit(&lib, reinterpret_cast<const char*>(kvor_part));
    if (!rvl) return 0;
    for (size_t k = 0; k < old; k++) files[from[k]].lib.symbols.push_back(std::move(lib.symbols[k]));
    // A new symbol in a file of its own, as a split names it.
    std::map<std::string, std::string> taken;  // file name -> the symbol that has it, or "" for a file of the folder
    for (const KvorSymDirFile& f : files) taken[f.name] = "";
    for (const std::string& o : dir->others) taken[o] = "";
    for (size_t k = old; k < lib.symbols.size(); k++) {
        KvorSymbol& s = lib.symbols[k];
        KvorSymDirFile f;
        kvor_sym_dir_file_name(s.name, &f.name);
        if (f.name.size() > NAME_MAX) {
            kvor_error("kvor: %s: the symbol {%s} has too long a name for a file of its own (%zu bytes, %d at "
                       "most); nothing was written\n",
                       in, s.name.c_str(), f.name.size(), NAME_MAX);
            return 0;
        }
        auto t = taken.find(f.name);
        if (t != taken.end()) {
            if (t->second.empty())
                kvor_error("kvor: %s: the new symbol {%s} would be written to the file {%s}, which the folder "
                           "has; nothing was written\n",
                           in, s.name.c_str(), f.name.c_str());
            else
                kvor_error("kvor: %s: the new symbols {%s} and {%s} would both be written to the file {%s}; "
                           "nothing was written\n",
                           in, t->second.c_str(), s.name.c_str(), f.name.c_str());
            return 0;
        }
        taken[f.name] = s.name;
        f.lib.version = KVOR_SYM_VERSION_10;
        kvor_sym_own_generator(&f.lib);
        f.lib.symbols.push_back(std::move(s));
        files.push_back(std::move(f));
    }
    for (size_t i = 0; i < before.size(); i++) {
        std::string after;
        if (!kvor_sym_lib_text(files[i].lib, &after)) return 0;
        if (after != before[i]) kvor_sym_own_generator(&files[i].lib);
    }
    return rvl;
}
