// The extra checks of the drawing's geometry: EC01 items that draw nothing
// or draw twice (among the items of a unit and the common ones, of every
// body style), EC03 pin names outside ASCII. EC02 reports nothing: the
// library's checker lists it but runs no check of it.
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

// Lengths closer than this are one (0.01 mm): an arc's own size.
const double kNear = 100;
// Shapes closer than this are one shape drawn twice, segments shorter have
// no length, ends nearer close a polyline (0.1 mm, not reached).
const double kSame = 1000;

double dist(KvorSymPt a, KvorSymPt b) { return std::hypot(double(a.x - b.x), double(a.y - b.y)); }

bool near_pts(const std::vector<KvorSymPt>& a, const std::vector<KvorSymPt>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (dist(a[i], b[i]) >= kSame) return false;
    return true;
}

// The same shape drawn again (within kSame): circles, arcs (either way
// round), Béziers.
bool same_shape(const KvorSymItem& x, const KvorSymItem& y)
{
    if (x.kind != y.kind) return false;
    if (x.kind == KVOR_SYM_CIRCLE)
        return dist(x.center, y.center) < kSame && std::fabs(double(x.radius - y.radius)) < kSame;
    if (x.kind == KVOR_SYM_ARC)
        return dist(x.mid, y.mid) < kSame && ((dist(x.a, y.a) < kSame && dist(x.b, y.b) < kSame) ||
                                              (dist(x.a, y.b) < kSame && dist(x.b, y.a) < kSame));
    if (x.kind == KVOR_SYM_BEZIER) {
        std::vector<KvorSymPt> r(y.pts.rbegin(), y.pts.rend());
        return near_pts(x.pts, y.pts) || near_pts(x.pts, r);
    }
    return false;
}

// An item of the drawing: its unit's index in the model and its own.
struct At {
    size_t u, i;
};

// The items drawn together, in which a thing drawn twice is found: the
// common unit's (unit 0, of every body style), then for each unit those
// and its own (of every body style). Of a unit's group only its own items
// are judged, so that the common ones are judged once.
std::vector<std::vector<At>> groups_of(const KvorSymbol& d, std::vector<size_t>* own_from)
{
    std::vector<std::vector<At>> g;
    std::vector<At> common;
    for (size_t u = 0; u < d.units.size(); u++)
        if (d.units[u].unit == 0)
            for (size_t i = 0; i < d.units[u].items.size(); i++) common.push_back({u, i});
    g.push_back(common);
    own_from->push_back(0);
    std::set<int> done;
    for (size_t u = 0; u < d.units.size(); u++) {
        int n = d.units[u].unit;
        if (n == 0 || !done.insert(n).second) continue;
        std::vector<At> v = common;
        for (size_t w = u; w < d.units.size(); w++)
            if (d.units[w].unit == n)
                for (size_t i = 0; i < d.units[w].items.size(); i++) v.push_back({w, i});
        g.push_back(v);
        own_from->push_back(common.size());
    }
    return g;
}

}  // namespace

void kvor_lint_EC01(KvorLintCtx& c)
{
    if (!c.sym->extends.empty()) return;
    const KvorSymbol& d = *c.sym;
    // What each item draws that nothing else does wrong.
    for (size_t u = 0; u < d.units.size(); u++) {
        const std::vector<KvorSymItem>& items = d.units[u].items;
        for (size_t i = 0; i < items.size(); i++) {
            const KvorSymItem& it = items[i];
            if (it.kind == KVOR_SYM_POLYLINE) {
                if (it.pts.size() < 2) {
                    kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i, "a polyline of fewer than two points draws nothing");
                    continue;
                }
                double gap = dist(it.pts.front(), it.pts.back());
                if (it.pts.size() > 3 && gap > 0 && gap < kSame) {
                    kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                      "a polyline of " + std::to_string(it.pts.size()) + " points at " +
                                          kvor_lint_pt_text(it.pts.front()) + " mil is nearly but not quite closed");
                    continue;
                }
                for (size_t k = 0; k + 1 < it.pts.size(); k++) {
                    KvorSymPt a = it.pts[k], b = it.pts[k + 1];
                    double len = std::hypot(double(b.x - a.x), double(b.y - a.y));
                    if (len < kSame) {
                        kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                          "segment " + std::to_string(k + 1) + " of a polyline at " +
                                              kvor_lint_pt_text(a) + " mil has no length");
                        break;
                    }
                    double dx = std::fabs(double(b.x - a.x)), dy = std::fabs(double(b.y - a.y));
                    double deg = std::atan2(std::min(dx, dy), std::max(dx, dy)) * 180 / M_PI;
                    if (deg > 0 && deg < 1) {
                        kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                          "segment " + std::to_string(k + 1) + " of a polyline at " +
                                              kvor_lint_pt_text(a) + " mil is nearly but not quite " +
                                              (dx > dy ? "horizontal" : "vertical"));
                        break;
                    }
                }
            } else if (it.kind == KVOR_SYM_ARC) {
                // The mid-point's distance from the chord: an arc of none draws a line.
                double chord = dist(it.a, it.b);
                double off = chord > 0 ? std::fabs(double(it.b.x - it.a.x) * double(it.mid.y - it.a.y) -
                                                   double(it.b.y - it.a.y) * double(it.mid.x - it.a.x)) / chord
                                       : dist(it.a, it.mid);
                if (chord <= kNear && dist(it.a, it.mid) > kNear)
                    kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                      "the arc at " + kvor_lint_pt_text(it.a) + " mil ends where it starts; draw a circle");
                else if (off <= kNear)
                    kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i,
                                      "the arc at " + kvor_lint_pt_text(it.a) + " mil has no size");
            } else if (it.kind == KVOR_SYM_TEXT && it.text.empty()) {
                kvor_lint_at_item(c, KVOR_LINT_WARNING, u, i, "the text at " + kvor_lint_pt_text(it.at) + " mil is empty");
            }
        }
    }
    // What is drawn twice, among the items drawn together: a segment of the
    // same fill (a filled outline may follow a line), a shape, a text.
    std::vector<size_t> own_from;
    std::vector<std::vector<At>> groups = groups_of(d, &own_from);
    std::set<std::pair<size_t, size_t>> told;
    for (size_t g = 0; g < groups.size(); g++) {
        std::set<std::tuple<KvorIU, KvorIU, KvorIU, KvorIU, int>> segs;
        std::set<std::tuple<std::string, KvorIU, KvorIU>> texts;
        const std::vector<At>& v = groups[g];
        for (size_t j = 0; j < v.size(); j++) {
            const KvorSymItem& it = d.units[v[j].u].items[v[j].i];
            bool judged = j >= own_from[g];
            auto tell = [&](const std::string& m) {
                if (judged && told.insert({v[j].u, v[j].i}).second) kvor_lint_at_item(c, KVOR_LINT_WARNING, v[j].u, v[j].i, m);
            };
            if (it.kind == KVOR_SYM_POLYLINE) {
                for (size_t k = 0; k + 1 < it.pts.size(); k++) {
                    KvorSymPt a = it.pts[k], b = it.pts[k + 1];
                    if (dist(a, b) < kSame) continue;
                    auto key = a.x < b.x || (a.x == b.x && a.y <= b.y)
                                   ? std::make_tuple(a.x, a.y, b.x, b.y, int(it.fill.type))
                                   : std::make_tuple(b.x, b.y, a.x, a.y, int(it.fill.type));
                    if (!segs.insert(key).second) {
                        tell("the segment from " + kvor_lint_pt_text(a) + " to " + kvor_lint_pt_text(b) +
                             " mil is drawn twice");
                        break;
                    }
                }
            } else if (it.kind == KVOR_SYM_CIRCLE || it.kind == KVOR_SYM_ARC || it.kind == KVOR_SYM_BEZIER) {
                for (size_t k = 0; k < j; k++)
                    if (same_shape(d.units[v[k].u].items[v[k].i], it)) {
                        KvorLintBox box = kvor_lint_item_box(it);
                        tell("the shape at " + kvor_lint_pt_text(box.set ? KvorSymPt{box.x0, box.y0} : it.center) +
                             " mil is drawn twice");
                        break;
                    }
            } else if (it.kind == KVOR_SYM_TEXT && !it.text.empty()) {
                if (!texts.insert(std::make_tuple(it.text, it.at.x, it.at.y)).second)
                    tell("the text \"" + it.text + "\" at " + kvor_lint_pt_text(it.at) + " mil is written twice");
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
