#include "kvorlint_sym.h"

#include "kvorlint_geo.h"

const KvorSymbol* kvor_lint_draw(const KvorLintCtx& c) { return c.sym->extends.empty() ? c.sym : c.root; }

bool kvor_lint_is_power(const KvorLintCtx& c)
{
    const KvorSymbol* d = kvor_lint_draw(c);
    return c.sym->power || (d && d->power);
}

bool kvor_lint_is_graphic(const KvorLintCtx& c)
{
    const KvorSymbol* d = kvor_lint_draw(c);
    if (kvor_lint_prop_value(*c.sym, "Reference") == "#SYM") return true;
    if (!d) return false;
    for (const KvorSymUnit& u : d->units)
        if (!u.pins.empty()) return false;
    return true;
}

std::string kvor_lint_value(const KvorLintCtx& c, const std::string& v)
{
    if (v == "~" && c.in->older) return std::string();
    return v;
}

bool kvor_lint_is_parent(const KvorLintCtx& c) { return c.is_parent; }
