// S5: footprints. S5.1 a default footprint (of any symbol, a graphic one
// too) is "Library:Footprint", hidden,
// matched by the symbol's one footprint filter, and (with a footprint
// folder) exists; S5.2 the footprint filters are well formed.
#include <dirent.h>
#include <fnmatch.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "kvorlint_geo.h"
#include "kvorlint_rule.h"
#include "kvorlint_sym.h"

namespace {

std::vector<std::string> filters_of(const KvorLintCtx& c, size_t* index)
{
    std::vector<std::string> v;
    int i = kvor_lint_prop(*c.sym, "ki_fp_filters");
    *index = i < 0 ? KVOR_LINT_NO_INDEX : static_cast<size_t>(i);
    if (i < 0) return v;
    const std::string& s = c.sym->properties[static_cast<size_t>(i)].value;
    size_t p = 0;
    while (p < s.size()) {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) p++;
        size_t e = p;
        while (e < s.size() && s[e] != ' ' && s[e] != '\t') e++;
        if (e > p) v.push_back(s.substr(p, e - p));
        p = e;
    }
    return v;
}

// The footprints of a folder of NAME.pretty libraries: "NAME:FOOTPRINT",
// read once per folder.
const std::set<std::string>* footprints_in(const std::string& dir)
{
    static std::mutex m;
    static std::map<std::string, std::set<std::string>> cache;
    std::lock_guard<std::mutex> lock(m);
    auto it = cache.find(dir);
    if (it != cache.end()) return &it->second;
    std::set<std::string>& all = cache[dir];
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string lib = e->d_name;
            if (lib.size() <= 7 || lib.compare(lib.size() - 7, 7, ".pretty") != 0) continue;
            std::string name = lib.substr(0, lib.size() - 7);
            if (DIR* f = opendir((dir + "/" + lib).c_str())) {
                while (dirent* g = readdir(f)) {
                    std::string fp = g->d_name;
                    if (fp.size() > 10 && fp.compare(fp.size() - 10, 10, ".kicad_mod") == 0)
                        all.insert(name + ":" + fp.substr(0, fp.size() - 10));
                }
                closedir(f);
            }
        }
        closedir(d);
    }
    return &all;
}

bool legal_footprint_char(unsigned char ch)
{
    return isalnum(ch) || ch == '_' || ch == '-' || ch == '.' || ch == '+' || ch == ',' || ch == '(' || ch == ')' ||
           ch >= 0x80;
}

}  // namespace

void kvor_lint_S5_1(KvorLintCtx& c)
{
    // Every symbol, a graphic one too: its default footprint (a logo, a
    // fiducial) is held to the same form.
    size_t fi;
    std::vector<std::string> filters = filters_of(c, &fi);
    int ip = kvor_lint_prop(*c.sym, "Footprint");
    std::string fp = ip < 0 ? std::string() : kvor_lint_value(c, c.sym->properties[static_cast<size_t>(ip)].value);
    size_t at = ip < 0 ? KVOR_LINT_NO_INDEX : static_cast<size_t>(ip);
    if (fp.empty()) {
        if (filters.size() == 1)
            kvor_lint_at_property(c, KVOR_LINT_WARNING, at,
                                  "the Footprint field is empty but the one footprint filter \"" + filters[0] +
                                      "\" suggests a single default footprint");
        return;
    }
    const KvorSymProperty& p = c.sym->properties[at];
    size_t colon = fp.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == fp.size() || fp.find(':', colon + 1) != std::string::npos) {
        kvor_lint_at_property(c, KVOR_LINT_ERROR, at,
                              "the Footprint \"" + fp + "\" is not of the form \"Library:Footprint\"");
    } else {
        std::string name = fp.substr(colon + 1);
        for (unsigned char ch : name)
            if (!legal_footprint_char(ch)) {
                kvor_lint_at_property(c, KVOR_LINT_ERROR, at,
                                      "the Footprint \"" + fp + "\" holds characters a footprint name cannot");
                break;
            }
    }
    if (!p.effects.hide)
        kvor_lint_at_property(c, KVOR_LINT_ERROR, at, "the Footprint field \"" + fp + "\" is visible; it must be hidden",
                              true);
    if (filters.empty()) {
        kvor_lint_at_property(c, KVOR_LINT_ERROR, at,
                              "the symbol has the default footprint \"" + fp +
                                  "\" but no footprint filter; add one that matches it");
    } else {
        std::string name = colon == std::string::npos ? fp : fp.substr(colon + 1);
        for (const std::string& f : filters)
            if (fnmatch(f.c_str(), name.c_str(), 0) != 0 && fnmatch(f.c_str(), fp.c_str(), 0) != 0)
                kvor_lint_at_property(c, KVOR_LINT_ERROR, fi == KVOR_LINT_NO_INDEX ? at : fi,
                                      "the footprint filter \"" + f + "\" does not match the default footprint \"" + fp +
                                          "\"");
        if (filters.size() > 1)
            kvor_lint_at_property(c, KVOR_LINT_ERROR, fi == KVOR_LINT_NO_INDEX ? at : fi,
                                  "the symbol has a default footprint and " + std::to_string(filters.size()) +
                                      " footprint filters; a symbol of one footprint has one filter");
    }
    if (c.opt->footprints.empty()) {
        kvor_lint_at_property(c, KVOR_LINT_WARNING, at,
                              "the footprint \"" + fp + "\" is not looked for: no --footprints folder was given");
    } else if (!footprints_in(c.opt->footprints)->count(fp)) {
        kvor_lint_at_property(c, KVOR_LINT_ERROR, at,
                              "the footprint \"" + fp + "\" is not in the footprint libraries of " + c.opt->footprints);
    }
}

void kvor_lint_S5_2(KvorLintCtx& c)
{
    size_t fi;
    std::vector<std::string> filters = filters_of(c, &fi);
    // A power symbol by its own flag: one derived from it is an ordinary symbol here.
    if (c.sym->power || kvor_lint_is_graphic(c)) {
        if (!filters.empty())
            kvor_lint_at_property(c, KVOR_LINT_WARNING, fi,
                                  "a power or graphic symbol has footprint filters; it needs none");
        return;
    }
    if (filters.empty()) {
        // A generic symbol (datasheet "~", no footprint) is for others to fill in.
        bool generic = kvor_lint_value(c, kvor_lint_prop_value(*c.sym, "Datasheet")) == "~" &&
                       kvor_lint_value(c, kvor_lint_prop_value(*c.sym, "Footprint")).empty();
        if (!generic) kvor_lint_at_symbol(c, KVOR_LINT_WARNING, "the symbol has no footprint filters");
        return;
    }
    for (const std::string& f : filters) {
        size_t colons = 0;
        for (char ch : f) colons += ch == ':';
        if (f.back() != '*' || colons > 1)
            kvor_lint_at_property(c, KVOR_LINT_ERROR, fi,
                                  "the footprint filter \"" + f + "\" " +
                                      (colons > 1 ? "holds more than one \":\"" : "does not end with \"*\""));
        if (f.find_first_of("-_") != std::string::npos)
            kvor_lint_at_property(c, KVOR_LINT_WARNING, fi,
                                  "the footprint filter \"" + f + "\" holds \"-\" or \"_\"; write \"?\" or \"*\" there");
    }
}
