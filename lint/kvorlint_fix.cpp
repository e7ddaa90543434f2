#include "kvorlint_fix.h"

#include <cctype>
#include <cstring>
#include <string>

#include "kvorlint_geo.h"
#include "kvorlint_rule.h"
#include "kvorlint_sym.h"

namespace {

// What a finding points at, found in the model: the symbol, and the symbol
// whose units hold its pins and items (a derived symbol's root).
KvorSymbol* symbol_of(KvorSymLib& lib, const KvorLintFinding& f)
{
    return f.symbol_index < lib.symbols.size() ? &lib.symbols[f.symbol_index] : nullptr;
}

KvorSymbol* root_of(KvorSymLib& lib, KvorSymbol* s)
{
    for (size_t hops = 0; s && !s->extends.empty(); hops++) {
        if (hops > lib.symbols.size()) return nullptr;  // parents in a ring
        KvorSymbol* parent = nullptr;
        for (KvorSymbol& p : lib.symbols)
            if (p.name == s->extends) parent = &p;
        s = parent;
    }
    return s;
}

// The owner of the units a finding's unit_index counts in: the symbol, or
// its root when it draws nothing of its own.
KvorSymbol* owner_of(KvorSymLib& lib, const KvorLintFinding& f)
{
    KvorSymbol* s = symbol_of(lib, f);
    if (s && s->units.empty()) s = root_of(lib, s);
    return s;
}

KvorSymProperty* property_of(KvorSymLib& lib, const KvorLintFinding& f)
{
    KvorSymbol* s = symbol_of(lib, f);
    if (!s || f.at != KVOR_LINT_AT_PROPERTY || f.index >= s->properties.size()) return nullptr;
    return &s->properties[f.index];
}

KvorSymUnit* unit_of(KvorSymLib& lib, const KvorLintFinding& f)
{
    KvorSymbol* s = owner_of(lib, f);
    if (!s || f.unit_index >= s->units.size()) return nullptr;
    return &s->units[f.unit_index];
}

KvorSymPin* pin_of(KvorSymLib& lib, const KvorLintFinding& f)
{
    KvorSymUnit* u = f.at == KVOR_LINT_AT_PIN ? unit_of(lib, f) : nullptr;
    return u && f.index < u->pins.size() ? &u->pins[f.index] : nullptr;
}

KvorSymItem* item_of(KvorSymLib& lib, const KvorLintFinding& f)
{
    KvorSymUnit* u = f.at == KVOR_LINT_AT_ITEM ? unit_of(lib, f) : nullptr;
    return u && f.index < u->items.size() ? &u->items[f.index] : nullptr;
}

bool has_text(const KvorSymItem& it)
{
    return it.kind == KVOR_SYM_TEXT || it.kind == KVOR_SYM_TEXT_BOX;
}

// The checks of the fixes ("can") read the model through the same finders;
// they never change it.
KvorSymLib& writable(const KvorSymLib& lib)
{
    return const_cast<KvorSymLib&>(lib);
}

// G1.7: a file's line ends. The writer ends every line with LF alone.
bool can_line_ends(const KvorLintInput&, const KvorLintFinding& f)
{
    return f.at == KVOR_LINT_AT_FILE;
}
int fix_line_ends(const KvorLintInput&, KvorSymLib*, const KvorLintFinding&)
{
    return 0;
}

// G1.10: no embedded files, so the symbol's fonts are not embedded (the
// reader keeps no embedded file; a symbol with one is not read).
int embedded_fonts(KvorSymLib& lib, const KvorLintFinding& f, bool fix)
{
    KvorSymbol* s = f.at == KVOR_LINT_AT_SYMBOL ? symbol_of(lib, f) : nullptr;
    if (!s || !s->embedded_fonts) return 0;
    if (fix) s->embedded_fonts = false;
    return 1;
}
bool can_G1_10(const KvorLintInput& in, const KvorLintFinding& f)
{
    return embedded_fonts(writable(*in.lib), f, false);
}
int fix_G1_10(const KvorLintInput&, KvorSymLib* lib, const KvorLintFinding& f)
{
    return embedded_fonts(*lib, f, true);
}

// G1.11: KiCad's own font: no face on the property or text at fault, or on
// any of the symbol's texts for a finding about the symbol.
int face_off(KvorSymEffects* e, bool fix)
{
    if (!e->has_face && e->face.empty()) return 0;
    if (fix) {
        e->has_face = false;
        e->face.clear();
    }
    return 1;
}
int default_font(KvorSymLib& lib, const KvorLintFinding& f, bool fix)
{
    if (KvorSymProperty* p = property_of(lib, f)) return face_off(&p->effects, fix);
    if (KvorSymItem* it = item_of(lib, f)) return has_text(*it) ? face_off(&it->effects, fix) : 0;
    KvorSymbol* s = f.at == KVOR_LINT_AT_SYMBOL ? symbol_of(lib, f) : nullptr;
    if (!s) return 0;
    int changed = 0;
    for (KvorSymProperty& p : s->properties) changed |= face_off(&p.effects, fix);
    for (KvorSymUnit& u : s->units)
        for (KvorSymItem& it : u.items)
            if (has_text(it)) changed |= face_off(&it.effects, fix);
    return changed;
}
bool can_G1_11(const KvorLintInput& in, const KvorLintFinding& f)
{
    return default_font(writable(*in.lib), f, false);
}
int fix_G1_11(const KvorLintInput&, KvorSymLib* lib, const KvorLintFinding& f)
{
    return default_font(*lib, f, true);
}

// S3.2: text of 50 mil: the field, the pin's name and number, or the text
// item at fault, height and width.
int size_to(KvorIU* h, KvorIU* w, bool fix)
{
    if (*h == KVOR_LINT_TEXT_SIZE && (!w || *w == KVOR_LINT_TEXT_SIZE)) return 0;
    if (fix) {
        *h = KVOR_LINT_TEXT_SIZE;
        if (w) *w = KVOR_LINT_TEXT_SIZE;
    }
    return 1;
}
int text_size(KvorSymLib& lib, const KvorLintFinding& f, bool fix)
{
    if (KvorSymProperty* p = property_of(lib, f)) return size_to(&p->effects.size_h, &p->effects.size_w, fix);
    if (KvorSymPin* pin = pin_of(lib, f)) {
        int a = size_to(&pin->name_size, nullptr, fix);
        return size_to(&pin->number_size, nullptr, fix) | a;
    }
    if (KvorSymItem* it = item_of(lib, f))
        return has_text(*it) ? size_to(&it->effects.size_h, &it->effects.size_w, fix) : 0;
    return 0;
}
bool can_S3_2(const KvorLintInput& in, const KvorLintFinding& f)
{
    return text_size(writable(*in.lib), f, false);
}
int fix_S3_2(const KvorLintInput&, KvorSymLib* lib, const KvorLintFinding& f)
{
    return text_size(*lib, f, true);
}

// S3.3: the body's outline 10 mil wide, and the body (a rectangle, or a
// polyline drawn as one) filled with the background colour.
int outline(KvorSymLib& lib, const KvorLintFinding& f, bool fix)
{
    KvorSymItem* it = item_of(lib, f);
    if (!it || has_text(*it)) return 0;
    bool width = it->stroke.width != KVOR_LINT_OUTLINE;
    bool fill = kvor_lint_is_rect(*it) && it->fill.type != KVOR_SYM_FILL_BACKGROUND;
    if (fix) {
        it->stroke.width = KVOR_LINT_OUTLINE;
        if (fill) {
            it->fill.type = KVOR_SYM_FILL_BACKGROUND;
            it->fill.color = KvorSymColor();
        }
    }
    return width || fill;
}
bool can_S3_3(const KvorLintInput& in, const KvorLintFinding& f)
{
    return outline(writable(*in.lib), f, false);
}
int fix_S3_3(const KvorLintInput&, KvorSymLib* lib, const KvorLintFinding& f)
{
    return outline(*lib, f, true);
}

// S3.6: pin names 20 mil from the body's edge (the offset is the root's:
// a derived symbol draws its parent).
int name_offset(KvorSymLib& lib, const KvorLintFinding& f, bool fix)
{
    KvorSymbol* s = f.at == KVOR_LINT_AT_SYMBOL ? root_of(lib, symbol_of(lib, f)) : nullptr;
    if (!s || s->pin_names_offset == KVOR_LINT_NAME_OFFSET) return 0;
    if (fix) s->pin_names_offset = KVOR_LINT_NAME_OFFSET;
    return 1;
}
bool can_S3_6(const KvorLintInput& in, const KvorLintFinding& f)
{
    return name_offset(writable(*in.lib), f, false);
}
int fix_S3_6(const KvorLintInput&, KvorSymLib* lib, const KvorLintFinding& f)
{
    return name_offset(*lib, f, true);
}

// S6.2: a field at fault made what the convention asks of it: Value shown
// (but on a power or graphic symbol) and holding the symbol's name (but on
// a power symbol or one derived from it, whose value names its net, or
// where the name holds characters that names may not); Reference shown,
// hidden on a power or graphic symbol; Footprint and Datasheet hidden. A
// symbol derived from a power symbol the rule judges as any other, but
// KiCad draws it as a power symbol: its Reference and Value are left as
// they are. What else a field holds is for its author: no fix writes it.
int field(const KvorLintInput& in, KvorSymLib& lib, const KvorLintFinding& f, bool fix)
{
    KvorSymProperty* p = property_of(lib, f);
    if (!p) return 0;
    KvorLintCtx c;
    c.lib = &lib;
    c.in = &in;
    c.k = f.symbol_index;
    c.sym = &lib.symbols[f.symbol_index];
    c.root = root_of(lib, &lib.symbols[f.symbol_index]);
    bool power = c.sym->power, graphic = kvor_lint_is_graphic(c);
    bool power_root = !power && kvor_lint_is_power(c);
    int hide = -1;  // what its visibility should be (-1: either)
    const std::string* value = nullptr;
    if (p->name == "Value") {
        if (!power && !graphic && !power_root) hide = 0;
        // Only a name of the characters names may hold (G1.1): one with
        // others is the symbol's fault, for its author to rename, and a
        // field with blanks at its ends KiCad does not keep.
        const std::string& n = c.sym->name;
        bool plain = !n.empty();
        for (unsigned char ch : n)
            if (!isalnum(ch) && !strchr("_-.+,", ch)) plain = false;
        if (!kvor_lint_is_power(c) && plain && kvor_lint_value(c, p->value) != n) value = &n;
    } else if (p->name == "Reference") {
        if (!power_root) hide = power || graphic ? 1 : 0;
    } else if (p->name == "Footprint" || p->name == "Datasheet") {
        hide = 1;
    }
    bool changes = (hide >= 0 && p->effects.hide != (hide == 1)) || value;
    if (fix && changes) {
        if (hide >= 0) p->effects.hide = hide == 1;
        if (value) p->value = *value;
    }
    return changes;
}
bool can_S6_2(const KvorLintInput& in, const KvorLintFinding& f)
{
    return field(in, writable(*in.lib), f, false);
}
int fix_S6_2(const KvorLintInput& in, KvorSymLib* lib, const KvorLintFinding& f)
{
    return field(in, *lib, f, true);
}

}  // namespace

const KvorLintFix kvor_lint_fixes[] = {
    {"G1.7", can_line_ends, fix_line_ends}, {"G1.10", can_G1_10, fix_G1_10}, {"G1.11", can_G1_11, fix_G1_11},
    {"S3.2", can_S3_2, fix_S3_2},           {"S3.3", can_S3_3, fix_S3_3},    {"S3.6", can_S3_6, fix_S3_6},
    {"S6.2", can_S6_2, fix_S6_2},
};
const size_t kvor_lint_fix_count = sizeof kvor_lint_fixes / sizeof kvor_lint_fixes[0];

const KvorLintFix* kvor_lint_fix_of(unsigned r)
{
    if (r >= kvor_lint_rule_count) return nullptr;
    for (const KvorLintFix& x : kvor_lint_fixes)
        if (!strcmp(x.number, kvor_lint_rules[r].number)) return &x;
    return nullptr;
}

bool kvor_lint_fixable(const KvorLintInput& in, const KvorLintFinding& f)
{
    const KvorLintFix* x = f.fixable && in.lib ? kvor_lint_fix_of(f.rule) : nullptr;
    return x && x->can(in, f);
}

void kvor_lint_fix_mark(const KvorLintInput& in, std::vector<KvorLintFinding>* findings)
{
    for (KvorLintFinding& f : *findings) f.fixable = kvor_lint_fixable(in, f);
}

size_t kvor_lint_fix_apply(const KvorLintInput& in, KvorSymLib* lib, const std::vector<KvorLintFinding>& findings)
{
    // Every fixable finding is judged on the model as it was linted first,
    // then each is mended: two findings of one thing (an outline's width and
    // its fill) are both counted, and the second fix finds nothing left.
    std::vector<const KvorLintFinding*> todo;
    for (const KvorLintFinding& f : findings)
        if (kvor_lint_fixable(in, f)) todo.push_back(&f);
    for (const KvorLintFinding* f : todo) kvor_lint_fix_of(f->rule)->fix(in, lib, *f);
    return todo.size();
}
