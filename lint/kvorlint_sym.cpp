#include "kvorlint_sym.h"

#include "kvorlint_geo.h"

const KvorSymbol* kvor_lint_draw(const KvorLintCtx& c) { return c.sym->extends.empty() ? c.sym : c.root; }

bool kvor_lint_is_power(const KvorLintCtx& c)
{
    const KvorSymbol* d = kvor_lint_draw(c);
    if (c.sym->power || (d && d->power)) return true;
    const std::string& r = kvor_lint_prop_value(*c.sym, "Reference");
    return r.compare(0, 4, "#PWR") == 0 || r.compare(0, 4, "#FLG") == 0;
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
    if (v == "~" && c.lib->version < 20251024) return std::string();
    return v;
}

bool kvor_lint_is_parent(const KvorLintCtx& c)
{
    for (const KvorSymbol& s : c.lib->symbols)
        if (s.extends == c.sym->name) return true;
    return false;
}
