// The extra checks of the drawing's geometry: EC01 items that draw nothing
// or draw twice, EC03 pin names outside ASCII. EC02 has no check of its
// own here yet.
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "kvorlint_geo.h"
#include "kvorlint_rule.h"
#include "kvorlint_sym.h"

void kvor_lint_EC01(KvorLintCtx& c)
{
    if (!c.sym->extends.empty()) return;
    const KvorSymbol& d = *c.sym;
    const double tiny = 0.5 * KVOR_LINT_MIL;  // below half a mil: no length
    for (size_t u = 0; u < d.units.size(); u++) {
        std::set<std::tuple<KvorIU, KvorIU, KvorIU, KvorIU>> segs;
        std::set<std::tuple<KvorIU, KvorIU, KvorIU>> circles;
        std::set<std::tuple<KvorIU, KvorIU, KvorIU, KvorIU, KvorIU, KvorIU>> arcs;
        std::set<std::tuple<std::string, KvorIU, KvorIU>> texts;
        const std::vector<KvorSymItem>& items = d.units[u].items;
        for (size_t i = 0; i < items.size(); i++) {
            const KvorSymItem& it = items[i];
            if (it.kind == KVOR_SYM_POLYLINE) {
                if (it.pts.size() < 2) {
                    kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i, "a polyline of fewer than two points draws nothing");
                    continue;
                }
                bool reported = false;
                for (size_t k = 0; k + 1 < it.pts.size() && !reported; k++) {
                    KvorSymPt a = it.pts[k], b = it.pts[k + 1];
                    double len = std::hypot(double(b.x - a.x), double(b.y - a.y));
                    if (len < tiny) {
                        kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                          "segment " + std::to_string(k + 1) + " of a polyline at " +
                                              kvor_lint_pt_text(a) + " mil has no length");
                        reported = true;
                        continue;
                    }
                    auto key = a.x < b.x || (a.x == b.x && a.y <= b.y) ? std::make_tuple(a.x, a.y, b.x, b.y)
                                                                       : std::make_tuple(b.x, b.y, a.x, a.y);
                    if (!segs.insert(key).second && it.fill.type == KVOR_SYM_FILL_NONE) {
                        kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                          "the segment from " + kvor_lint_pt_text(a) + " to " + kvor_lint_pt_text(b) +
                                              " mil is drawn twice");
                        reported = true;
                    }
                }
            } else if (it.kind == KVOR_SYM_CIRCLE) {
                if (!circles.insert(std::make_tuple(it.center.x, it.center.y, it.radius)).second)
                    kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                      "the circle at " + kvor_lint_pt_text(it.center) + " mil is drawn twice");
            } else if (it.kind == KVOR_SYM_ARC) {
                KvorLintBox b = kvor_lint_item_box(it);
                if (b.w() < tiny && b.h() < tiny)
                    kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                      "the arc at " + kvor_lint_pt_text(it.a) + " mil has no size");
                else if (!arcs.insert(std::make_tuple(it.a.x, it.a.y, it.mid.x, it.mid.y, it.b.x, it.b.y)).second)
                    kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                      "the arc at " + kvor_lint_pt_text(it.a) + " mil is drawn twice");
            } else if (it.kind == KVOR_SYM_TEXT) {
                if (it.text.find_first_not_of(" ") == std::string::npos)
                    kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                      "the text at " + kvor_lint_pt_text(it.at) + " mil is empty");
                else if (!texts.insert(std::make_tuple(it.text, it.at.x, it.at.y)).second)
                    kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                      "the text \"" + it.text + "\" at " + kvor_lint_pt_text(it.at) +
                                          " mil is written twice");
            }
        }
    }
}

void kvor_lint_EC02(KvorLintCtx&) {}

void kvor_lint_EC03(KvorLintCtx& c)
{
    if (!c.sym->extends.empty()) return;
    for (const KvorLintPinRef& r : kvor_lint_pins(*c.sym))
        for (unsigned char ch : r.p->name)
            if (ch >= 0x80) {
                kvor_lint_at_pin(c, KVOR_LINT_WARNING, r.unit, r.pin,
                                 "pin " + r.p->number + " (" + r.p->name + ") has characters outside ASCII in its name");
                break;
            }
}
