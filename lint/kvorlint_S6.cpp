// S6: the fields and metadata. S6.1 the reference designators the
// convention allows; S6.2 the fields filled out as required (value, the
// visibility of the fixed fields, datasheet, description, keywords, no
// other properties).
#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "kvorlint_geo.h"
#include "kvorlint_rule.h"
#include "kvorlint_sym.h"

namespace {

const char* const kDesignators[] = {
    "A", "AE", "BT", "C", "D", "DS", "F", "FB", "FD", "FL", "H", "J", "JP", "K", "L", "LS", "M", "MK", "MP",
    "P", "Q", "R", "RN", "RT", "RV", "SW", "T", "TC", "TP", "TR", "U", "Y",
};

}  // namespace

void kvor_lint_S6_1(KvorLintCtx& c)
{
    int i = kvor_lint_prop(*c.sym, "Reference");
    if (i < 0) return;
    const std::string& ref = c.sym->properties[static_cast<size_t>(i)].value;
    for (const char* d : kDesignators)
        if (ref == d) return;
    kvor_lint_at_property(c, KVOR_LINT_ERROR, static_cast<size_t>(i),
                          "the reference designator \"" + ref + "\" is not one of the designators the convention allows");
}

namespace {

const std::set<std::string>& fillers()
{
    static const std::set<std::string> w = {
        "a",     "an",    "the",    "and",    "or",     "of",      "for",    "to",     "with",   "on",
        "in",    "at",    "by",     "from",   "over",   "into",    "under",  "as",     "upon",   "onto",
        "while", "within", "without", "behind", "against", "after", "along",  "outside", "before", "across",
        "among", "beyond", "about", "until",  "inside", "since",   "during", "beside", "between", "through",
    };
    return w;
}

std::string lower(std::string s)
{
    for (char& ch : s) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    return s;
}

bool visible(const KvorSymProperty& p) { return !p.effects.hide; }

bool allowed_property(const KvorSymProperty& p)
{
    static const char* const names[] = {"Reference", "Value",       "Footprint",     "Datasheet",
                                        "Description", "ki_keywords", "ki_fp_filters", "ki_locked"};
    for (const char* n : names)
        if (p.name == n) return true;
    if (p.name.compare(0, 4, "Sim.") == 0) return true;
    if (p.is_private && p.name.compare(0, 4, "KLC_") == 0) return true;
    return false;
}

bool url_like(const std::string& s)
{
    if (s.compare(0, 4, "http") == 0 || s.compare(0, 3, "ftp") == 0 || s.compare(0, 3, "www") == 0) return true;
    return s.size() >= 4 && lower(s.substr(s.size() - 4)) == ".pdf";
}

}  // namespace

void kvor_lint_S6_2(KvorLintCtx& c)
{
    const KvorSymbol& s = *c.sym;
    bool special = kvor_lint_is_power(c) || kvor_lint_is_graphic(c);
    int ir = kvor_lint_prop(s, "Reference"), iv = kvor_lint_prop(s, "Value"), ifp = kvor_lint_prop(s, "Footprint"),
        ids = kvor_lint_prop(s, "Datasheet"), ide = kvor_lint_prop(s, "Description");
    auto at = [](int i) { return static_cast<size_t>(i); };
    if (iv >= 0) {
        const KvorSymProperty& v = s.properties[at(iv)];
        if (!visible(v) && !special)
            kvor_lint_at_property(c, KVOR_LINT_ERROR, at(iv), "the Value field is hidden; it must be visible", true);
        if (!kvor_lint_is_power(c) && kvor_lint_value(c, v.value) != s.name)
            kvor_lint_at_property(c, KVOR_LINT_ERROR, at(iv),
                                  "the Value \"" + v.value + "\" is not the symbol's name \"" + s.name + "\"", true);
    }
    if (ir >= 0) {
        const KvorSymProperty& r = s.properties[at(ir)];
        if (special && visible(r))
            kvor_lint_at_property(c, KVOR_LINT_ERROR, at(ir),
                                  "the Reference field of a power or graphic symbol must be hidden", true);
        else if (!special && !visible(r))
            kvor_lint_at_property(c, KVOR_LINT_ERROR, at(ir), "the Reference field is hidden; it must be visible",
                                  true);
    }
    if (ifp >= 0 && visible(s.properties[at(ifp)]) && !s.properties[at(ifp)].value.empty())
        kvor_lint_at_property(c, KVOR_LINT_ERROR, at(ifp), "the Footprint field is visible; it must be hidden", true);
    if (ids >= 0) {
        const KvorSymProperty& d = s.properties[at(ids)];
        std::string v = kvor_lint_value(c, d.value);
        if (visible(d) && !v.empty())
            kvor_lint_at_property(c, KVOR_LINT_ERROR, at(ids), "the Datasheet field is visible; it must be hidden",
                                  true);
        // An empty Datasheet of an older file KiCad 10 drops on reading
        // ("~" it keeps, as an empty one).
        bool dropped = d.value.empty() && c.in->older;
        if (v.empty() && !special && !dropped)
            kvor_lint_at_property(c, KVOR_LINT_ERROR, at(ids),
                                  "the Datasheet field is empty; it must hold the datasheet's URL (or \"~\" for a "
                                  "generic symbol)");
        else if (!v.empty() && v != "~" && !url_like(v))
            kvor_lint_at_property(c, KVOR_LINT_WARNING, at(ids), "the Datasheet \"" + v + "\" does not look like a URL");
    }
    std::string desc = ide >= 0 ? s.properties[at(ide)].value : std::string();
    if (!desc.empty() && s.name.size() > 2 && lower(desc).find(lower(s.name)) != std::string::npos)
        kvor_lint_at_property(c, KVOR_LINT_WARNING, at(ide),
                              "the Description holds the symbol's name; it should describe the part instead");
    int ik = kvor_lint_prop(s, "ki_keywords");
    std::string kw = ik >= 0 ? kvor_lint_value(c, s.properties[at(ik)].value) : std::string();
    size_t kat = ik >= 0 ? at(ik) : KVOR_LINT_NO_INDEX;
    auto kw_report = [&](u_int8_t sev, const std::string& m) {
        if (ik >= 0 && s.properties[at(ik)].line) kvor_lint_at_property(c, sev, kat, m);
        else kvor_lint_at_symbol(c, sev, m);
    };
    {
        if (kw.find_first_not_of(" \t") == std::string::npos) {
            kw_report(KVOR_LINT_WARNING, "the keywords are empty; give a few words to search by (the maker, at "
                                         "least)");
        } else {
            std::string bad;
            for (size_t i = 0; i < kw.size(); i++) {
                char ch = kw[i];
                if (strchr(",;:!?<>", ch)) bad += std::string(bad.empty() ? "" : " ") + "\"" + ch + "\"";
                else if (ch == '.' && i + 1 < kw.size() && kw[i + 1] == ' ') bad += std::string(bad.empty() ? "" : " ") + "\". \"";
            }
            if (!bad.empty())
                kw_report(KVOR_LINT_ERROR, "the keywords hold " + bad + "; keywords are words separated by blanks");
            std::string found;
            std::set<std::string> seen;
            size_t i = 0;
            while (i < kw.size()) {
                while (i < kw.size() && kw[i] == ' ') i++;
                size_t j = kw.find(' ', i);
                if (j == std::string::npos) j = kw.size();
                std::string w = lower(kw.substr(i, j - i));
                if (fillers().count(w) && seen.insert(w).second) found += (found.empty() ? "\"" : ", \"") + w + "\"";
                i = j;
            }
            if (!found.empty()) kw_report(KVOR_LINT_ERROR, "the keywords hold the filler words " + found);
        }
        // Words of the metadata that go in pairs: the short form and the long.
        std::string meta = lower(desc + " " + kw);
        auto word = [](const std::string& t, const std::string& w) {
            for (size_t p = t.find(w); p != std::string::npos; p = t.find(w, p + 1)) {
                bool l = p == 0 || !isalnum(static_cast<unsigned char>(t[p - 1]));
                bool r = p + w.size() >= t.size() || !isalnum(static_cast<unsigned char>(t[p + w.size()]));
                if (l && r) return true;
            }
            return false;
        };
        // Both forms in the metadata or neither.
        bool ldo = word(meta, "ldo"), ldr = meta.find("low-dropout") != std::string::npos &&
                                            meta.find("regulator") != std::string::npos;
        if (ldo && !ldr)
            kw_report(KVOR_LINT_WARNING, "the metadata says \"LDO\"; add \"low-dropout\" and \"regulator\" to the keywords");
        else if (ldr && !ldo)
            kw_report(KVOR_LINT_WARNING, "the metadata says \"low-dropout ... regulator\"; add \"LDO\" to the keywords");
        bool opamp = word(meta, "opamp"), long_form = meta.find("operational amplifier") != std::string::npos ||
                                                      meta.find("operational-amplifier") != std::string::npos;
        if (opamp && !long_form)
            kw_report(KVOR_LINT_WARNING, "the metadata says \"opamp\"; add \"operational-amplifier\" to the keywords");
        else if (long_form && !opamp)
            kw_report(KVOR_LINT_WARNING, "the metadata says \"operational amplifier\"; add \"opamp\" to the keywords");
    }
    for (size_t i = 0; i < s.properties.size(); i++) {
        const KvorSymProperty& p = s.properties[i];
        if (!allowed_property(p))
            kvor_lint_at_property(c, KVOR_LINT_WARNING, i,
                                  "the property \"" + p.name + "\" is not one the library's symbols carry");
    }
}
