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

// The body of one unit and body style: its largest rectangle (index into
// the units, item), or none.
struct Body {
    bool set = false;
    size_t unit = 0, item = 0;
    KvorLintBox box;
};

Body body_of(const KvorSymbol& d, int unit, int style)
{
    Body b;
    double best = -1;
    for (size_t u = 0; u < d.units.size(); u++) {
        const KvorSymUnit& su = d.units[u];
        if ((su.unit != unit && su.unit != 0) || (su.body != style && su.body != 0)) continue;
        for (size_t i = 0; i < su.items.size(); i++) {
            if (su.items[i].kind != KVOR_SYM_RECTANGLE) continue;
            KvorLintBox x = kvor_lint_item_box(su.items[i]);
            double area = static_cast<double>(x.w()) * static_cast<double>(x.h());
            if (area > best && !b.set) {
                best = area;
                b.set = true;
                b.unit = u;
                b.item = i;
                b.box = x;
            }
        }
    }
    return b;
}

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
    if (!d || !c.sym->extends.empty() || kvor_lint_is_power(c) || kvor_lint_is_graphic(c)) return;
    int units = kvor_lint_unit_count(*d);
    for (int u = 1; u <= units; u++) {
        Body b = body_of(*d, u, 1);
        KvorLintBox box = b.box;
        if (!b.set) {
            // No body: the pins' box.
            for (const KvorLintPinRef& r : kvor_lint_pins_of(*d, u, 1)) box.add(r.p->at.x, r.p->at.y);
            if (!box.set) continue;
        }
        // The centre in whole mils (a half mil rounds away from zero).
        double cx = kvor_lint_mils(box.x0 + box.x1) / 2, cy = kvor_lint_mils(box.y0 + box.y1) / 2;
        long x = std::lround(cx), y = std::lround(cy);
        if (!x && !y) continue;
        // Half a grid step off is all a body of an odd number of 100 mil
        // steps can do; any other offset is an error.
        auto odd = [](KvorIU len) {
            long m = std::lround(kvor_lint_mils(len));
            return m % 100 == 0 && (m / 100) % 2 == 1;
        };
        bool small = (!x || (std::labs(x) == 50 && (!b.set || odd(box.w())))) &&
                     (!y || (std::labs(y) == 50 && (!b.set || odd(box.h()))));
        std::string at = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        std::string what = b.set ? "body" : "pins";
        if (!small) {
            kvor_lint_report(c, KVOR_LINT_ERROR, b.set ? KVOR_LINT_AT_ITEM : KVOR_LINT_AT_UNIT,
                             b.set ? b.unit : unit_index(*d, u, 1), b.set ? b.item : KVOR_LINT_NO_INDEX,
                             "unit " + std::to_string(u) + "'s " + what + " is centred at " + at +
                                 " mil; the origin must be in its middle");
        } else if (b.set && (box.w() > 600 * KVOR_LINT_MIL || box.h() > 600 * KVOR_LINT_MIL)) {
            kvor_lint_report(c, KVOR_LINT_WARNING, KVOR_LINT_AT_ITEM, b.unit, b.item,
                             "unit " + std::to_string(u) + "'s body is centred at " + at +
                                 " mil, slightly off the origin");
        }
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
    size_t pins = kvor_lint_pins(*d).size();
    u_int8_t sev = pins <= 2 ? KVOR_LINT_WARNING : KVOR_LINT_ERROR;
    int units = kvor_lint_unit_count(*d);
    for (int u = 1; u <= units; u++) {
        Body b = body_of(*d, u, 1);
        if (!b.set) continue;
        if (u > 1 && d->units[b.unit].unit == 0) break;  // the common body, once
        const KvorSymItem& it = d->units[b.unit].items[b.item];
        // Every rectangle of the unit is outlined 10 mil wide.
        for (size_t k = 0; k < d->units.size(); k++) {
            const KvorSymUnit& su = d->units[k];
            if ((su.unit != u && su.unit != 0) || su.body > 1) continue;
            for (size_t i = 0; i < su.items.size(); i++)
                if (su.items[i].kind == KVOR_SYM_RECTANGLE && su.items[i].stroke.width != 10 * KVOR_LINT_MIL)
                    kvor_lint_at_item(c, sev, k, i,
                                      "a rectangle's outline is " + kvor_lint_mils_text(su.items[i].stroke.width) +
                                          " mil wide; outlines are 10 mil",
                                      true);
        }
        if (it.fill.type != KVOR_SYM_FILL_BACKGROUND)
            kvor_lint_at_item(c, sev, b.unit, b.item,
                              std::string("the body is filled with ") +
                                  (it.fill.type == KVOR_SYM_FILL_NONE      ? "nothing"
                                   : it.fill.type == KVOR_SYM_FILL_OUTLINE ? "the outline's colour"
                                                                            : "a colour") +
                                  "; bodies are filled with the background colour",
                              true);
    }
}

void kvor_lint_S3_6(KvorLintCtx& c)
{
    const KvorSymbol* d = kvor_lint_draw(c);
    if (!d || !c.sym->extends.empty() || kvor_lint_is_power(c) || kvor_lint_is_graphic(c)) return;
    // Names outside the pins (offset 0) or hidden have no offset to check.
    bool named = false;
    for (const KvorLintPinRef& r : kvor_lint_pins(*d)) named = named || !kvor_lint_empty_text(r.p->name);
    if (!named || d->pin_names_hide || d->pin_names_offset == 0) return;
    long o = mils_of(d->pin_names_offset);
    if (o == 20) return;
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
