// The changes of a symbol in words (kvordiff.h), for the text report and
// the Markdown summary.
#include <cstring>
#include <string>

#include "kvordiff.h"

namespace {

using Pieces = std::vector<std::pair<u_int8_t, std::string>>;

void plain(Pieces* p, const std::string& s) { p->emplace_back(KVOR_DIFF_SAME, s); }
void old_value(Pieces* p, const std::string& s) { p->emplace_back(KVOR_DIFF_REMOVED, s); }
void new_value(Pieces* p, const std::string& s) { p->emplace_back(KVOR_DIFF_ADDED, s); }

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// "what OLD -> NEW" for each aspect, joined by "; "; values quoted where
// they are free texts.
void aspects(Pieces* p, const std::vector<KvorDiffAspect>& v, bool quote_texts)
{
    for (size_t i = 0; i < v.size(); i++) {
        const KvorDiffAspect& x = v[i];
        bool q = quote_texts && (!strcmp(x.what, "value") || !strcmp(x.what, "text"));
        plain(p, std::string(i ? "; " : "") + x.what + " ");
        old_value(p, q ? quoted(x.old_text) : x.old_text);
        plain(p, " -> ");
        new_value(p, q ? quoted(x.new_text) : x.new_text);
    }
}

bool two_bodies(const KvorDiffSymbol& s)
{
    for (const KvorDiffUnit& u : s.units)
        if (u.body == 2) return true;
    return false;
}

const char* type_name(u_int8_t t) { return t < KVOR_SYM_PIN_TYPE_COUNT ? kvor_sym_pin_types[t] : "?"; }

}  // namespace

std::string kvor_diff_unit_words(int unit, int body, bool two)
{
    std::string s = unit == 0 ? "all units" : "unit " + std::to_string(unit);
    if (body == 0 && two)
        s += ", both body styles";
    else if (body != 0 && body != 1)
        s += ", body style " + std::to_string(body);
    return s;
}

void kvor_diff_words(const KvorDiffSymbol& s, std::vector<KvorDiffWords>* out)
{
    out->clear();
    auto line = [&](const std::string& place, u_int8_t change) -> Pieces& {
        out->emplace_back();
        out->back().place = place;
        out->back().change = change;
        return out->back().pieces;
    };
    if (s.change == KVOR_DIFF_ADDED) {
        new_value(&line("", KVOR_DIFF_ADDED), "added");
        return;
    }
    if (s.change == KVOR_DIFF_REMOVED) {
        old_value(&line("", KVOR_DIFF_REMOVED), "removed");
        return;
    }
    if (s.change == KVOR_DIFF_RENAMED) {
        Pieces& p = line("", KVOR_DIFF_RENAMED);
        plain(&p, "renamed from ");
        old_value(&p, s.from);
        return;
    }
    bool two = two_bodies(s);
    for (const KvorDiffAspect& a : s.attributes) {
        Pieces& p = line("", KVOR_DIFF_CHANGED);
        aspects(&p, std::vector<KvorDiffAspect>{a}, false);
    }
    for (const KvorDiffProperty& pr : s.properties) {
        Pieces& p = line("property " + pr.name, pr.change);
        if (pr.change == KVOR_DIFF_ADDED) {
            plain(&p, "added ");
            new_value(&p, quoted(pr.b->value));
        } else if (pr.change == KVOR_DIFF_REMOVED) {
            plain(&p, "removed ");
            old_value(&p, quoted(pr.a->value));
        } else {
            aspects(&p, pr.what, true);
        }
    }
    // Units added or removed whole, then the pins and items of the others.
    for (const KvorDiffUnit& u : s.units) {
        if (u.change != KVOR_DIFF_ADDED && u.change != KVOR_DIFF_REMOVED) continue;
        Pieces& p = line(kvor_diff_unit_words(u.unit, u.body, two), u.change);
        size_t pins = u.change == KVOR_DIFF_ADDED ? u.b_pins.size() : u.a_pins.size();
        size_t items = u.change == KVOR_DIFF_ADDED ? u.b_items.size() : u.a_items.size();
        std::string what = " (" + std::to_string(pins) + (pins == 1 ? " pin, " : " pins, ") + std::to_string(items) +
                           (items == 1 ? " drawing item)" : " drawing items)");
        if (u.change == KVOR_DIFF_ADDED)
            new_value(&p, "added");
        else
            old_value(&p, "removed");
        plain(&p, what);
    }
    auto whole = [&](int unit, int body) {
        for (const KvorDiffUnit& u : s.units)
            if (u.unit == unit && u.body == body) return u.change == KVOR_DIFF_ADDED || u.change == KVOR_DIFF_REMOVED;
        return false;
    };
    for (const KvorDiffPin& pn : s.pins) {
        if (whole(pn.unit, pn.body)) continue;
        Pieces& p = line("pin " + pn.number + " (" + kvor_diff_unit_words(pn.unit, pn.body, two) + ")", pn.change);
        if (pn.change == KVOR_DIFF_ADDED) {
            new_value(&p, "added");
            plain(&p, std::string(" (") + (pn.b->name.empty() ? "no name" : "name " + pn.b->name) + ", " +
                          type_name(pn.b->type) + ")");
        } else if (pn.change == KVOR_DIFF_REMOVED) {
            old_value(&p, "removed");
            plain(&p, std::string(" (") + (pn.a->name.empty() ? "no name" : "name " + pn.a->name) + ", " +
                          type_name(pn.a->type) + ")");
        } else {
            aspects(&p, pn.what, false);
        }
    }
    for (const KvorDiffDrawing& dr : s.drawing) {
        if (whole(dr.unit, dr.body)) continue;
        Pieces& p = line("drawing (" + kvor_diff_unit_words(dr.unit, dr.body, two) + ")", dr.change);
        plain(&p, std::string(kvor_diff_kind_name(dr.kind)) + " ");
        if (dr.change == KVOR_DIFF_ADDED) {
            new_value(&p, "added");
        } else if (dr.change == KVOR_DIFF_REMOVED) {
            old_value(&p, "removed");
        } else {
            plain(&p, "changed: ");
            aspects(&p, dr.what, true);
        }
    }
    if (!s.inheriting.empty()) {
        std::string names;
        for (const std::string& n : s.inheriting) names += (names.empty() ? "" : ", ") + n;
        plain(&line("", KVOR_DIFF_SAME), "inherited by " + names);
    }
}
