// S3: the general requirements of a symbol's drawing. S3.1 the origin in
// the middle of the body, S3.2 text sizes, S3.3 the body's outline and
// fill, S3.6 the pin name offset.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "kvorlint_geo.h"
#include "kvorlint_rule.h"
#include "kvorlint_sym.h"

namespace {

// The unit sub-symbol to point at for unit and style (the first of it).
size_t unit_index(const KvorSymbol& d, int unit, int style)
{
    for (size_t u = 0; u < d.units.size(); u++)
        if (d.units[u].unit == unit && (d.units[u].body == style || d.units[u].body == 0)) return u;
    return d.units.empty() ? KVOR_LINT_NO_INDEX : 0;
}

long mils_of(KvorIU v) { return std::lround(kvor_lint_mils(v)); }

}  // namespace

void kvor_lint_S3_1(KvorLintCtx& c)
{
    const KvorSymbol* d = kvor_lint_draw(c);
    if (!d || !c.sym->extends.empty()) return;
    // Units 1 to the highest a unit sub-symbol has: none when all is common.
    int units = 0;
    for (const KvorSymUnit& su : d->units) units = std::max(units, su.unit);
    for (int u = 1; u <= units; u++) {
        // The body: of the unit's rectangles the one centred nearest the
        // origin; with none, the box of the unit's connection points.
        KvorLintBody b = kvor_lint_body(*d, u);
        KvorLintBox box = b.box;
        if (!b.set) {
            for (size_t k = 0; k < d->units.size(); k++)
                if (d->units[k].unit == u || d->units[k].unit == 0)
                    for (const KvorSymPin& p : d->units[k].pins) box.add(p.at.x, p.at.y);
            if (!box.set) continue;
        }
        KvorSymPt centre = kvor_lint_centre_mils(box);
        long x = static_cast<long>(centre.x), y = static_cast<long>(centre.y);
        if (!x && !y) continue;
        // Half a grid step off (on either axis) is what keeping the pins on
        // the grid may take: slightly off, and fine along a side of at most
        // 800 mil. Any other offset is an error.
        bool half = std::labs(x) == 50 || std::labs(y) == 50;
        auto fine = [](long off, KvorIU len) { return !off || (std::labs(off) == 50 && len <= 800 * KVOR_LINT_MIL); };
        std::string at = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        std::string what = b.set ? "body is" : "pins are";
        size_t unit = b.set ? b.unit : unit_index(*d, u, 1);
        u_int8_t place = b.set ? KVOR_LINT_AT_ITEM : KVOR_LINT_AT_UNIT;
        size_t item = b.set ? b.item : KVOR_LINT_NO_INDEX;
        if (!half)
            kvor_lint_report(c, KVOR_LINT_ERROR, place, unit, item,
                             "unit " + std::to_string(u) + "'s " + what + " centred at " + at +
                                 " mil; the origin must be in its middle");
        else if (!fine(x, box.w()) || !fine(y, box.h()))
            kvor_lint_report(c, KVOR_LINT_WARNING, place, unit, item,
                             "unit " + std::to_string(u) + "'s " + what + " centred at " + at +
                                 " mil, slightly off the origin");
    }
}

void kvor_lint_S3_2(KvorLintCtx& c)
{
    const KvorSymbol& s = *c.sym;
    const KvorSymbol* d = kvor_lint_draw(c);
    // A field off 50 mil is an error, but for a symbol drawn small as a
    // whole: every visible field and every pin text at one size of 20 to
    // 50 mil, the hidden fields at that size or 50 (a warning then, as for
    // pin texts). Texts of several sizes are no drawing made small.
    bool within = d && !kvor_lint_pins(*d).empty();
    long one = -1;  // the one size
    for (const KvorSymProperty& p : s.properties) {
        if (p.name.compare(0, 3, "ki_") == 0 || p.effects.hide) continue;
        long h = static_cast<long>(kvor_lint_mils(p.effects.size_h));
        if (one < 0) one = h;
        within = within && h == one;
    }
    within = within && one >= 20 && one < 50;
    for (const KvorSymProperty& p : s.properties) {
        if (p.name.compare(0, 3, "ki_") == 0 || !p.effects.hide) continue;
        long h = static_cast<long>(kvor_lint_mils(p.effects.size_h));
        within = within && (h == one || h == 50);
    }
    if (within)
        for (const KvorLintPinRef& r : kvor_lint_pins(*d))
            within = within && mils_of(r.p->name_size) == one && mils_of(r.p->number_size) == one;
    for (size_t i = 0; i < s.properties.size(); i++) {
        const KvorSymProperty& p = s.properties[i];
        if (p.name.compare(0, 3, "ki_") == 0) continue;
        long h = static_cast<long>(kvor_lint_mils(p.effects.size_h));
        if (h != 50)
            kvor_lint_at_property(c, within ? KVOR_LINT_WARNING : KVOR_LINT_ERROR, i,
                                  "the field \"" + p.name + "\" is " + kvor_lint_mils_text(p.effects.size_h) +
                                      " mil high; fields are 50 mil (20 to 50 where the drawing needs it)",
                                  true);
    }
    if (!d || !c.sym->extends.empty()) return;
    for (const KvorLintPinRef& r : kvor_lint_pins(*d)) {
        long n = mils_of(r.p->name_size), m = mils_of(r.p->number_size);
        std::string pin = "pin " + r.p->number + " (" + r.p->name + ")";
        if (n < 20 || n > 50 || m < 20 || m > 50)
            kvor_lint_at_pin(c, KVOR_LINT_ERROR, r.unit, r.pin,
                             pin + " has a name " + std::to_string(n) + " mil and a number " + std::to_string(m) +
                                 " mil high; pin texts are 50 mil (20 to 50 where the drawing needs it)",
                             true);
        else if (n < 50 || m < 50)
            kvor_lint_at_pin(c, KVOR_LINT_WARNING, r.unit, r.pin,
                             pin + " has a " + (n < 50 ? "name " + std::to_string(n) : "number " + std::to_string(m)) +
                                 " mil high; pin texts are 50 mil unless the drawing needs smaller",
                             true);
    }
}

void kvor_lint_S3_3(KvorLintCtx& c)
{
    const KvorSymbol* d = kvor_lint_draw(c);
    if (!d || !c.sym->extends.empty() || kvor_lint_is_power(c) || kvor_lint_is_graphic(c)) return;
    // The body of the whole drawing, and whether every rectangle is drawn
    // in its highest unit.
    KvorLintBody b = kvor_lint_body(*d, -1);
    int last = 0;
    for (const KvorSymUnit& su : d->units) last = std::max(last, su.unit);
    bool in_last = true;
    for (const KvorSymUnit& su : d->units)
        for (const KvorSymItem& it : su.items) in_last = in_last && (su.unit == last || !kvor_lint_is_rect(it));
    if (!b.set) return;
    // A small symbol (a warning only): at most two pins, or at most four
    // with every rectangle drawn in its last unit.
    size_t pins = kvor_lint_pins(*d).size();
    u_int8_t sev = pins <= 2 || (pins <= 4 && in_last) ? KVOR_LINT_WARNING : KVOR_LINT_ERROR;
    const KvorSymItem& it = d->units[b.unit].items[b.item];
    if (it.stroke.width != 10 * KVOR_LINT_MIL)
        kvor_lint_at_item(c, sev, b.unit, b.item,
                          "the body's outline is " + kvor_lint_mils_text(it.stroke.width) + " mil wide; outlines are 10 mil",
                          true);
    if (it.fill.type != KVOR_SYM_FILL_BACKGROUND)
        kvor_lint_at_item(c, sev, b.unit, b.item,
                          std::string("the body is filled with ") +
                              (it.fill.type == KVOR_SYM_FILL_NONE      ? "nothing"
                               : it.fill.type == KVOR_SYM_FILL_OUTLINE ? "the outline's colour"
                                                                        : "a colour") +
                              "; bodies are filled with the background colour",
                          true);
}

void kvor_lint_S3_6(KvorLintCtx& c)
{
    const KvorSymbol* d = kvor_lint_draw(c);
    if (!d || !c.sym->extends.empty()) return;
    // Names outside the pins (offset 0) or hidden have no offset to check;
    // any other offset is the symbol's setting, whatever pins it has.
    long o = mils_of(d->pin_names_offset);
    if (d->pin_names_hide || o == 0 || o == 20) return;
    if (o > 50)
        kvor_lint_at_symbol(c, KVOR_LINT_ERROR,
                            "the pin name offset is " + kvor_lint_mils_text(d->pin_names_offset) +
                                " mil; it is 20 mil (at most 50)",
                            true);
    else if (o < 10)
        kvor_lint_at_symbol(c, KVOR_LINT_WARNING,
                            "the pin name offset is " + kvor_lint_mils_text(d->pin_names_offset) +
                                " mil, below 10 mil; it is 20 mil",
                            true);
    else
        kvor_lint_at_symbol(c, KVOR_LINT_WARNING,
                            "the pin name offset is " + kvor_lint_mils_text(d->pin_names_offset) +
                                " mil; 20 mil is preferred",
                            true);
}
