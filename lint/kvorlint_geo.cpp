#include "kvorlint_geo.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

std::string kvor_lint_mils_text(KvorIU v)
{
    char b[48];
    double m = kvor_lint_mils(v);
    if (m == std::floor(m)) snprintf(b, sizeof b, "%.0f", m);
    else snprintf(b, sizeof b, "%.2f", m);
    std::string s = b;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

std::string kvor_lint_pt_text(KvorSymPt p)
{
    return "(" + kvor_lint_mils_text(p.x) + ", " + kvor_lint_mils_text(p.y) + ")";
}

int kvor_lint_unit_count(const KvorSymbol& root)
{
    int n = 1;
    for (const KvorSymUnit& u : root.units) n = std::max(n, u.unit);
    return n;
}

bool kvor_lint_demorgan(const KvorSymbol& root)
{
    for (const KvorSymUnit& u : root.units)
        if (u.body > 1) return true;
    return false;
}

std::vector<KvorLintPinRef> kvor_lint_pins(const KvorSymbol& draw)
{
    std::vector<KvorLintPinRef> v;
    for (size_t u = 0; u < draw.units.size(); u++)
        for (size_t p = 0; p < draw.units[u].pins.size(); p++) v.push_back({u, p, &draw.units[u].pins[p]});
    return v;
}

std::vector<KvorLintPinRef> kvor_lint_pins_of(const KvorSymbol& draw, int unit, int body)
{
    std::vector<KvorLintPinRef> v;
    for (size_t u = 0; u < draw.units.size(); u++) {
        const KvorSymUnit& su = draw.units[u];
        if ((su.unit != unit && su.unit != 0) || (su.body != body && su.body != 0)) continue;
        for (size_t p = 0; p < su.pins.size(); p++) v.push_back({u, p, &su.pins[p]});
    }
    return v;
}

bool kvor_lint_empty_text(const std::string& s) { return s.empty() || s == "~"; }

void KvorLintBox::add(KvorIU x, KvorIU y)
{
    if (!set) {
        x0 = x1 = x;
        y0 = y1 = y;
        set = true;
        return;
    }
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
}

void KvorLintBox::add(const KvorLintBox& b)
{
    if (!b.set) return;
    add(b.x0, b.y0);
    add(b.x1, b.y1);
}

KvorLintBox kvor_lint_item_box(const KvorSymItem& it)
{
    KvorLintBox b;
    switch (it.kind) {
    case KVOR_SYM_RECTANGLE:
        b.add(it.a.x, it.a.y);
        b.add(it.b.x, it.b.y);
        break;
    case KVOR_SYM_CIRCLE:
        b.add(it.center.x - it.radius, it.center.y - it.radius);
        b.add(it.center.x + it.radius, it.center.y + it.radius);
        break;
    case KVOR_SYM_ARC:
        b.add(it.a.x, it.a.y);
        b.add(it.mid.x, it.mid.y);
        b.add(it.b.x, it.b.y);
        break;
    case KVOR_SYM_POLYLINE:
    case KVOR_SYM_BEZIER:
        for (const KvorSymPt& p : it.pts) b.add(p.x, p.y);
        break;
    case KVOR_SYM_TEXT_BOX:
        b.add(it.at.x, it.at.y);
        b.add(it.at.x + it.size.x, it.at.y - it.size.y);
        break;
    default:
        b.add(it.at.x, it.at.y);
        break;
    }
    return b;
}

bool kvor_lint_is_rect(const KvorSymItem& it)
{
    if (it.kind == KVOR_SYM_RECTANGLE) return true;
    if (it.kind != KVOR_SYM_POLYLINE || it.pts.size() != 5) return false;
    if (it.pts[0].x != it.pts[4].x || it.pts[0].y != it.pts[4].y) return false;
    for (size_t i = 0; i < 4; i++)
        if (it.pts[i].x != it.pts[i + 1].x && it.pts[i].y != it.pts[i + 1].y) return false;
    return true;
}

namespace {

// A coordinate in millimetres, as a file writes it (10000 units a mm).
double mm_of(KvorIU v) { return static_cast<double>(v) / 10000.0; }

}  // namespace

KvorLintBody kvor_lint_body(const KvorSymbol& draw, int unit)
{
    KvorLintBody b;
    double best = 0;
    for (size_t k = 0; k < draw.units.size(); k++) {
        const KvorSymUnit& su = draw.units[k];
        if (unit >= 0 && su.unit != unit && su.unit != 0) continue;
        for (size_t i = 0; i < su.items.size(); i++) {
            if (!kvor_lint_is_rect(su.items[i])) continue;
            KvorLintBox x = kvor_lint_item_box(su.items[i]);
            double cx = (mm_of(x.x0) + mm_of(x.x1)) / 2, cy = (mm_of(x.y0) + mm_of(x.y1)) / 2;
            double dist = cx * cx + cy * cy;
            if (!b.set || dist <= best) {
                best = dist;
                b.set = true;
                b.unit = k;
                b.item = i;
                b.box = x;
            }
        }
    }
    return b;
}

KvorSymPt kvor_lint_centre_mils(const KvorLintBox& b)
{
    double cx = (mm_of(b.x0) + mm_of(b.x1)) / 2, cy = (mm_of(b.y0) + mm_of(b.y1)) / 2;
    return {static_cast<KvorIU>(std::nearbyint(cx / 0.0254)), static_cast<KvorIU>(std::nearbyint(cy / 0.0254))};
}

KvorSymPt kvor_lint_pin_end(const KvorSymPin& p)
{
    KvorSymPt e = p.at;
    switch (p.angle) {
    case 0: e.x += p.length; break;
    case 90: e.y += p.length; break;
    case 180: e.x -= p.length; break;
    default: e.y -= p.length; break;
    }
    return e;
}

KvorLintBox kvor_lint_pin_box(const KvorSymPin& p)
{
    KvorLintBox b;
    b.add(p.at.x, p.at.y);
    KvorSymPt e = kvor_lint_pin_end(p);
    b.add(e.x, e.y);
    return b;
}

std::vector<std::vector<KvorLintPinRef>> kvor_lint_stacks(const std::vector<KvorLintPinRef>& pins)
{
    std::map<std::pair<KvorIU, KvorIU>, size_t> at;
    std::vector<std::vector<KvorLintPinRef>> all;
    for (const KvorLintPinRef& r : pins) {
        auto it = at.emplace(std::make_pair(r.p->at.x, r.p->at.y), all.size());
        if (it.second) all.emplace_back();
        all[it.first->second].push_back(r);
    }
    std::vector<std::vector<KvorLintPinRef>> stacks;
    for (auto& s : all)
        if (s.size() > 1) stacks.push_back(std::move(s));
    return stacks;
}

bool kvor_lint_number_less(const std::string& a, const std::string& b)
{
    char* ea;
    char* eb;
    long x = strtol(a.c_str(), &ea, 10), y = strtol(b.c_str(), &eb, 10);
    if (!a.empty() && !b.empty() && !*ea && !*eb) return x < y;
    return a < b;
}

namespace {

// "AZ12" as its prefix and number; false when it is not letters then digits.
bool split_number(const std::string& s, std::string* prefix, long* n)
{
    size_t k = 0;
    while (k < s.size() && isalpha(static_cast<unsigned char>(s[k]))) k++;
    if (k == s.size() || s.size() - k > 9 || s.find_first_not_of("0123456789", k) != std::string::npos) return false;
    *prefix = s.substr(0, k);
    *n = std::stol(s.substr(k));
    return true;
}

}  // namespace

std::vector<std::string> kvor_lint_pin_numbers(const std::string& number, bool* native, bool* odd)
{
    *native = number.size() >= 2 && number.front() == '[' && number.back() == ']';
    *odd = false;
    std::vector<std::string> v;
    if (!*native) {
        v.push_back(number);
        return v;
    }
    std::string body = number.substr(1, number.size() - 2);
    size_t p = 0;
    while (p <= body.size()) {
        size_t e = body.find(',', p);
        if (e == std::string::npos) e = body.size();
        std::string part = body.substr(p, e - p);
        size_t dash = part.find('-');
        std::string pa, pb;
        long a, b;
        if (dash != std::string::npos && split_number(part.substr(0, dash), &pa, &a) &&
            split_number(part.substr(dash + 1), &pb, &b) && pa == pb && a <= b && b - a < 10000) {
            for (long i = a; i <= b; i++) v.push_back(pa + std::to_string(i));
        } else {
            if (!split_number(part, &pa, &a) || !pa.empty()) *odd = true;
            v.push_back(part);
        }
        p = e + 1;
    }
    return v;
}

std::string kvor_lint_plain_name(const std::string& name)
{
    std::string o;
    for (size_t i = 0; i < name.size(); i++) {
        if ((name[i] == '~' || name[i] == '^' || name[i] == '_') && i + 1 < name.size() && name[i + 1] == '{') {
            i++;
            continue;
        }
        if (name[i] == '}') continue;
        o += name[i];
    }
    return o;
}
