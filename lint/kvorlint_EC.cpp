// The extra checks of the drawing's geometry: EC01 items that draw nothing
// or draw twice, EC03 pin names outside ASCII. EC02 has no check of its
// own here yet.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "kvorlint_geo.h"
#include "kvorlint_rule.h"
#include "kvorlint_sym.h"

namespace {

// Lengths closer than this are one (0.01 mm).
const double kNear = 100;

double dist(KvorSymPt a, KvorSymPt b) { return std::hypot(double(a.x - b.x), double(a.y - b.y)); }

bool near_pts(const std::vector<KvorSymPt>& a, const std::vector<KvorSymPt>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (dist(a[i], b[i]) > kNear) return false;
    return true;
}

// The same shape drawn again (within kNear): circles, arcs (either way
// round), Béziers.
bool same_shape(const KvorSymItem& x, const KvorSymItem& y)
{
    if (x.kind != y.kind) return false;
    if (x.kind == KVOR_SYM_CIRCLE) return dist(x.center, y.center) <= kNear && std::fabs(double(x.radius - y.radius)) <= kNear;
    if (x.kind == KVOR_SYM_ARC)
        return dist(x.mid, y.mid) <= kNear && ((dist(x.a, y.a) <= kNear && dist(x.b, y.b) <= kNear) ||
                                               (dist(x.a, y.b) <= kNear && dist(x.b, y.a) <= kNear));
    if (x.kind == KVOR_SYM_BEZIER) {
        std::vector<KvorSymPt> r(y.pts.rbegin(), y.pts.rend());
        return near_pts(x.pts, y.pts) || near_pts(x.pts, r);
    }
    return false;
}

}  // namespace

void kvor_lint_EC01(KvorLintCtx& c)
{
    if (!c.sym->extends.empty()) return;
    const KvorSymbol& d = *c.sym;
    const double tiny = 0.5 * KVOR_LINT_MIL;  // below half a mil: no length
    for (size_t u = 0; u < d.units.size(); u++) {
        std::set<std::tuple<KvorIU, KvorIU, KvorIU, KvorIU>> segs;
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
                double gap = dist(it.pts.front(), it.pts.back());
                if (it.pts.size() > 3 && gap > 0 && gap <= 10 * KVOR_LINT_MIL) {
                    kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                      "a polyline of " + std::to_string(it.pts.size()) + " points at " +
                                          kvor_lint_pt_text(it.pts.front()) + " mil is nearly but not quite closed");
                    reported = true;
                }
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
                    double dx = std::fabs(double(b.x - a.x)), dy = std::fabs(double(b.y - a.y));
                    double deg = std::atan2(std::min(dx, dy), std::max(dx, dy)) * 180 / M_PI;
                    if (deg > 0 && deg < 1) {
                        kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                          "segment " + std::to_string(k + 1) + " of a polyline at " +
                                              kvor_lint_pt_text(a) + " mil is nearly but not quite " +
                                              (dx > dy ? "horizontal" : "vertical"));
                        reported = true;
                        continue;
                    }
                    if (!segs.insert(key).second && it.fill.type == KVOR_SYM_FILL_NONE) {
                        kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                          "the segment from " + kvor_lint_pt_text(a) + " to " + kvor_lint_pt_text(b) +
                                              " mil is drawn twice");
                        reported = true;
                    }
                }
            } else if (it.kind == KVOR_SYM_CIRCLE || it.kind == KVOR_SYM_ARC || it.kind == KVOR_SYM_BEZIER) {
                if (it.kind == KVOR_SYM_ARC) {
                    // The mid-point's distance from the chord: an arc of none draws a line.
                    double chord = dist(it.a, it.b);
                    double off = chord > 0 ? std::fabs(double(it.b.x - it.a.x) * double(it.mid.y - it.a.y) -
                                                       double(it.b.y - it.a.y) * double(it.mid.x - it.a.x)) / chord
                                           : dist(it.a, it.mid);
                    if (chord <= kNear && dist(it.a, it.mid) > kNear) {
                        kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                          "the arc at " + kvor_lint_pt_text(it.a) +
                                              " mil ends where it starts; draw a circle");
                        continue;
                    }
                    if (off <= kNear) {
                        kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                          "the arc at " + kvor_lint_pt_text(it.a) + " mil has no size");
                        continue;
                    }
                }
                for (size_t k = 0; k < i; k++)
                    if (same_shape(items[k], it)) {
                        kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                          "the shape at " + kvor_lint_pt_text(kvor_lint_item_box(it).set
                                                                                  ? KvorSymPt{kvor_lint_item_box(it).x0, kvor_lint_item_box(it).y0}
                                                                                  : it.center) +
                                              " mil is drawn twice");
                        break;
                    }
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
