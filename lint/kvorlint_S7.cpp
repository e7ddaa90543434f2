// S7: the special symbols. S7.1 power flags (one hidden power input named
// as the symbol, reference "#PWR"); S7.2 graphic symbols (no footprint, no
// filters, reference "#SYM").
#include <string>

#include "kvorlint_geo.h"
#include "kvorlint_rule.h"
#include "kvorlint_sym.h"

void kvor_lint_S7_1(KvorLintCtx& c)
{
    if (!c.sym->power || !c.sym->extends.empty()) return;
    const KvorSymbol& d = *c.sym;
    int ir = kvor_lint_prop(d, "Reference");
    if (ir >= 0 && d.properties[static_cast<size_t>(ir)].value != "#PWR")
        kvor_lint_at_property(c, KVOR_LINT_ERROR, static_cast<size_t>(ir),
                              "a power symbol's reference is \"#PWR\", not \"" +
                                  d.properties[static_cast<size_t>(ir)].value + "\"");
    std::vector<KvorLintPinRef> pins = kvor_lint_pins(d);
    if (pins.size() != 1) {
        kvor_lint_at_symbol(c, KVOR_LINT_ERROR,
                            "a power symbol has exactly one pin; this one has " + std::to_string(pins.size()));
        return;
    }
    const KvorSymPin& p = *pins[0].p;
    if (!p.hide) kvor_lint_at_pin(c, KVOR_LINT_ERROR, pins[0].unit, pins[0].pin, "a power symbol's pin is hidden");
    if (std::string(kvor_sym_pin_types[p.type]) != "power_in")
        kvor_lint_at_pin(c, KVOR_LINT_ERROR, pins[0].unit, pins[0].pin, "a power symbol's pin is a power input");
    const std::string& v = kvor_lint_prop_value(d, "Value");
    if (p.name != d.name && p.name != v)
        kvor_lint_at_pin(c, KVOR_LINT_ERROR, pins[0].unit, pins[0].pin,
                         "a power symbol's pin is named as the symbol (\"" + d.name + "\"), not \"" + p.name + "\"");
}

void kvor_lint_S7_2(KvorLintCtx& c)
{
    if (!kvor_lint_is_graphic(c) || c.sym->power) return;
    const KvorSymbol& d = *c.sym;
    int ir = kvor_lint_prop(d, "Reference");
    if (ir >= 0 && d.properties[static_cast<size_t>(ir)].value != "#SYM")
        kvor_lint_at_property(c, KVOR_LINT_ERROR, static_cast<size_t>(ir),
                              "a graphic symbol's reference is \"#SYM\", not \"" +
                                  d.properties[static_cast<size_t>(ir)].value + "\"");
    int ifp = kvor_lint_prop(d, "Footprint");
    if (ifp >= 0 && !d.properties[static_cast<size_t>(ifp)].value.empty())
        kvor_lint_at_property(c, KVOR_LINT_ERROR, static_cast<size_t>(ifp), "a graphic symbol has no footprint");
    int iff = kvor_lint_prop(d, "ki_fp_filters");
    if (iff >= 0 && !d.properties[static_cast<size_t>(iff)].value.empty())
        kvor_lint_at_property(c, KVOR_LINT_ERROR, static_cast<size_t>(iff), "a graphic symbol has no footprint filters");
    if (d.in_bom || d.on_board)
        kvor_lint_at_symbol(c, KVOR_LINT_ERROR, "a graphic symbol is excluded from the bill of materials and the board");
}
