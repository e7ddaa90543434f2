// S6: the fields and metadata. S6.1 the reference designators the
// convention allows; S6.2 the fields filled out as required (value, the
// visibility of the fixed fields, datasheet, description, keywords, no
// other properties).
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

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
        "throughout",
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

// A datasheet entry that reads as a URL or a document: a link
// ("http...", "ftp...", "www..."), a PDF, a web page; a short entry (two
// characters or fewer) is taken as it is.
bool url_like(const std::string& s)
{
    if (s.size() <= 2) return true;
    if (s.compare(0, 4, "http") == 0 || s.compare(0, 3, "ftp") == 0 || s.compare(0, 3, "www") == 0) return true;
    if (s.size() >= 4 && s.compare(s.size() - 4, 4, ".pdf") == 0) return true;
    return s.find(".htm") != std::string::npos;
}

// A name character the convention allows in a symbol's name: letters,
// digits, "_-.+," (and anything outside ASCII, which G1.1 judges).
bool name_char(unsigned char ch) { return ch >= 0x80 || isalnum(ch) || strchr("_-.+,", ch); }

// The words of a text: split at blanks, lower case, and with strip the
// punctuation at either end stripped ("(LDO)," is "ldo"; "_" is kept).
std::vector<std::string> words_of(const std::string& t, bool strip = true)
{
    std::vector<std::string> v;
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && isspace(static_cast<unsigned char>(t[i]))) i++;
        size_t j = i;
        while (j < t.size() && !isspace(static_cast<unsigned char>(t[j]))) j++;
        size_t a = i, b = j;
        auto punct = [](char ch) { return ispunct(static_cast<unsigned char>(ch)) && ch != '_'; };
        while (strip && a < b && punct(t[a])) a++;
        while (strip && b > a && punct(t[b - 1])) b--;
        if (b > a) v.push_back(lower(t.substr(a, b - a)));
        i = j;
    }
    return v;
}

// The words and, for a word with hyphens, its parts too ("rail-to-rail":
// "rail-to-rail", "rail", "to", "rail").
std::vector<std::string> parts_of(const std::vector<std::string>& words)
{
    std::vector<std::string> v;
    for (const std::string& w : words) {
        v.push_back(w);
        if (w.find('-') == std::string::npos) continue;
        size_t i = 0;
        while (i <= w.size()) {
            size_t j = w.find('-', i);
            if (j == std::string::npos) j = w.size();
            if (j > i) v.push_back(w.substr(i, j - i));
            i = j + 1;
        }
    }
    return v;
}

bool has(const std::vector<std::string>& v, const char* w)
{
    for (const std::string& x : v)
        if (x == w) return true;
    return false;
}

}  // namespace

void kvor_lint_S6_2(KvorLintCtx& c)
{
    const KvorSymbol& s = *c.sym;
    // A power symbol by its own flag (a symbol derived from one is filled
    // out as any other), a graphic one by its drawing or reference.
    bool power = s.power, graphic = kvor_lint_is_graphic(c), special = power || graphic;
    int ir = kvor_lint_prop(s, "Reference"), iv = kvor_lint_prop(s, "Value"), ifp = kvor_lint_prop(s, "Footprint"),
        ids = kvor_lint_prop(s, "Datasheet"), ide = kvor_lint_prop(s, "Description");
    auto at = [](int i) { return static_cast<size_t>(i); };
    if (iv >= 0) {
        const KvorSymProperty& v = s.properties[at(iv)];
        if (!visible(v) && !special)
            kvor_lint_at_property(c, KVOR_LINT_ERROR, at(iv), "the Value field is hidden; it must be visible", true);
        if (kvor_lint_value(c, v.value) != s.name) {
            kvor_lint_at_property(c, KVOR_LINT_ERROR, at(iv),
                                  "the Value \"" + v.value + "\" is not the symbol's name \"" + s.name + "\"", true);
        } else {
            std::string bad;
            for (unsigned char ch : s.name)
                if (!name_char(ch) && bad.find(static_cast<char>(ch)) == std::string::npos) bad += static_cast<char>(ch);
            if (!bad.empty())
                kvor_lint_at_property(c, KVOR_LINT_ERROR, at(iv),
                                      "the Value \"" + v.value + "\" (the symbol's name) holds \"" + bad +
                                          "\"; a value uses letters, digits and \"_-.+,\" only");
        }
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
    if (ifp >= 0 && visible(s.properties[at(ifp)]))
        kvor_lint_at_property(c, KVOR_LINT_ERROR, at(ifp), "the Footprint field is visible; it must be hidden", true);
    // No Datasheet at all KiCad reads as an empty one.
    std::string ds = ids >= 0 ? kvor_lint_value(c, s.properties[at(ids)].value) : std::string();
    if (ids >= 0 && visible(s.properties[at(ids)]))
        kvor_lint_at_property(c, KVOR_LINT_ERROR, at(ids), "the Datasheet field is visible; it must be hidden", true);
    if (ds.empty() && !special) {
        const std::string m =
            "the Datasheet field is empty; it must hold the datasheet's URL (or \"~\" for a generic symbol)";
        if (ids >= 0) kvor_lint_at_property(c, KVOR_LINT_ERROR, at(ids), m);
        else kvor_lint_at_symbol(c, KVOR_LINT_ERROR, m);
    } else if (!special && ds != "~" && !url_like(ds)) {
        kvor_lint_at_property(c, KVOR_LINT_WARNING, at(ids), "the Datasheet \"" + ds + "\" does not look like a URL");
    }
    std::string desc = ide >= 0 ? s.properties[at(ide)].value : std::string();
    if (!desc.empty() && !s.name.empty() && lower(desc).find(lower(s.name)) != std::string::npos)
        kvor_lint_at_property(c, KVOR_LINT_WARNING, at(ide),
                              "the Description holds the symbol's name; it should describe the part instead");
    int ik = kvor_lint_prop(s, "ki_keywords");
    std::string kw = ik >= 0 ? kvor_lint_value(c, s.properties[at(ik)].value) : std::string();
    size_t kat = ik >= 0 ? at(ik) : KVOR_LINT_NO_INDEX;
    auto kw_report = [&](u_int8_t sev, const std::string& m) {
        if (ik >= 0 && s.properties[at(ik)].line) kvor_lint_at_property(c, sev, kat, m);
        else kvor_lint_at_symbol(c, sev, m);
    };
    if (kw.find_first_not_of(" \t") == std::string::npos) {
        if (!power)
            kw_report(KVOR_LINT_WARNING, "the keywords are empty; give a few words to search by (the maker, at "
                                         "least)");
    } else {
        std::string bad;
        auto add = [&](const char* t) { bad += std::string(bad.empty() ? "" : " ") + "\"" + t + "\""; };
        for (size_t i = 0; i < kw.size(); i++) {
            char ch = kw[i];
            if (strchr(",;:!?<>", ch)) add(std::string(1, ch).c_str());
            else if (ch == '.' && i + 1 < kw.size() && kw[i + 1] == ' ') add(". ");
            else if (ch == '.' && i + 1 < kw.size() && kw[i + 1] == '.') add("..");
            else if (ch == '.' && i + 1 == kw.size()) add(".");
        }
        if (!bad.empty())
            kw_report(KVOR_LINT_ERROR, "the keywords hold " + bad + "; keywords are words separated by blanks");
        // Filler words, among the words and the parts of hyphenated ones
        // ("rail-to-rail").
        std::string found;
        std::set<std::string> seen;
        for (const std::string& w : parts_of(words_of(kw, false)))
            if (fillers().count(w) && seen.insert(w).second) found += (found.empty() ? "\"" : ", \"") + w + "\"";
        if (!found.empty()) kw_report(KVOR_LINT_ERROR, "the keywords hold the filler words " + found);
    }
    // Words of the metadata that go in pairs, the short form and the long:
    // "opamp" and "operational amplifier", "LDO" and "low-dropout regulator".
    std::vector<std::string> dw = words_of(desc), kwords = words_of(kw), all = dw;
    all.insert(all.end(), kwords.begin(), kwords.end());
    std::vector<std::string> parts = parts_of(all);
    bool opamp = has(parts, "opamp");
    bool op_long = has(all, "operational-amplifier") || (has(parts, "operational") && has(parts, "amplifier"));
    if (opamp && !op_long)
        kw_report(KVOR_LINT_WARNING, "the metadata says \"opamp\"; add \"operational-amplifier\" to the keywords");
    else if (!opamp && has(dw, "operational") && has(dw, "amplifier"))
        kw_report(KVOR_LINT_WARNING, "the metadata says \"operational amplifier\"; add \"opamp\" to the keywords");
    bool ldo = has(all, "ldo"), ldo_long = has(all, "low-dropout") && has(all, "regulator");
    if (ldo && !ldo_long)
        kw_report(KVOR_LINT_WARNING, "the metadata says \"LDO\"; add \"low-dropout\" and \"regulator\" to the keywords");
    else if (ldo_long && !ldo)
        kw_report(KVOR_LINT_WARNING, "the metadata says \"low-dropout ... regulator\"; add \"LDO\" to the keywords");
    for (size_t i = 0; i < s.properties.size(); i++) {
        const KvorSymProperty& p = s.properties[i];
        if (!allowed_property(p))
            kvor_lint_at_property(c, KVOR_LINT_WARNING, i,
                                  "the property \"" + p.name + "\" is not one the library's symbols carry");
    }
}
