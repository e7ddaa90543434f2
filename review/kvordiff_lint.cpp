// The findings a change adds or removes (kvordiff_lint.h).
#include "kvordiff_lint.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kvorsymnorm.h"

namespace {

// The library's name: the base name of its path without the extension.
std::string library_name(const std::string& path)
{
    std::string s = path;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    size_t slash = s.rfind('/');
    if (slash != std::string::npos) s.erase(0, slash + 1);
    size_t dot = s.rfind('.');
    if (dot != std::string::npos && dot > 0) s.erase(dot);
    return s;
}

// The input of the linter for one side: its model; no bytes (the rules of
// a file's bytes are not compared).
KvorLintInput input_of(const KvorDiffSide& side)
{
    KvorLintInput in;
    in.lib = &side.lib;
    in.files.push_back(KvorLintFile{side.path, nullptr, 0});
    in.library = library_name(side.path);
    in.older = (side.kind == KVOR_DIFF_SYM || side.kind == KVOR_DIFF_SYMPART) && side.version > 0 &&
               side.version < KVOR_SYM_VERSION_10;
    return in;
}

// The findings of symbol s of in (none when s is null), without those of
// the file's bytes.
void lint_one(const KvorLintInput& in, const KvorLintOptions& opt, const KvorSymbol* s,
             std::vector<KvorLintFinding>* out)
{
    out->clear();
    if (!s || in.lib->symbols.empty()) return;
    const KvorSymbol* first = in.lib->symbols.data();
    if (s < first || s >= first + in.lib->symbols.size()) return;
    kvor_lint_symbol(in, opt, static_cast<size_t>(s - first), out);
    out->erase(std::remove_if(out->begin(), out->end(),
                              [](const KvorLintFinding& f) { return f.at == KVOR_LINT_AT_FILE; }),
               out->end());
}

bool point_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ',' || c == ' ' || c == '+'; }

// The key of a finding of the entry whose symbol is named own on its side:
// a derived symbol's findings (under its parent's entry) keyed by its name
// too, the entry's own not (a renamed symbol keeps its findings).
std::string key_of(const KvorLintFinding& f, const std::string& own)
{
    return (f.symbol == own ? std::string() : f.symbol) + '\n' + kvor_diff_lint_key(f);
}

// Those of from (of the entry's symbol named from_own there) that have no
// equal in other (other_own), paired one to one, in rule, then line order.
std::vector<KvorLintFinding> unmatched(const std::vector<KvorLintFinding>& from, const std::string& from_own,
                                       const std::vector<KvorLintFinding>& other, const std::string& other_own)
{
    std::map<std::string, size_t> left;
    for (const KvorLintFinding& f : other) left[key_of(f, other_own)]++;
    std::vector<KvorLintFinding> out;
    for (const KvorLintFinding& f : from) {
        auto it = left.find(key_of(f, from_own));
        if (it != left.end() && it->second) {
            it->second--;
            continue;
        }
        out.push_back(f);
    }
    std::stable_sort(out.begin(), out.end(), [](const KvorLintFinding& a, const KvorLintFinding& b) {
        if (a.rule != b.rule) return a.rule < b.rule;
        if (a.line != b.line) return a.line < b.line;
        return a.column < b.column;
    });
    return out;
}

}  // namespace

std::string kvor_diff_lint_key(const KvorLintFinding& f)
{
    std::string k = std::to_string(f.rule) + ' ' + std::to_string(f.severity) + ' ' + std::to_string(f.unit) + ' ' +
                    std::to_string(f.body) + ' ';
    const std::string& m = f.message;
    for (size_t i = 0; i < m.size(); i++) {
        if (m[i] == '(') {
            size_t j = i + 1;
            bool digit = false;
            while (j < m.size() && point_char(m[j])) digit |= m[j] >= '0' && m[j] <= '9', j++;
            if (digit && j < m.size() && m[j] == ')' && m.find(',', i) < j) {
                k += "()";
                i = j;
                continue;
            }
        }
        k += m[i];
    }
    return k;
}

bool kvor_diff_lint_inherited(const KvorDiffSymbol& s, const KvorLintFinding& f)
{
    return !(s.a && f.symbol == s.a->name) && !(s.b && f.symbol == s.b->name);
}

std::string kvor_diff_lint_words(const KvorDiffSymbol& s, const KvorLintFinding& f)
{
    std::string w = f.rule < kvor_lint_rule_count ? kvor_lint_rules[f.rule].number : "?";
    w += ": " + f.message;
    if (kvor_diff_lint_inherited(s, f)) w += " [" + f.symbol + "]";
    return w;
}

void kvor_diff_lint(KvorDiff* d, const KvorLintOptions& opt)
{
    d->linted = true;
    if (!d->a || !d->b) return;
    KvorLintInput ia = input_of(*d->a), ib = input_of(*d->b);
    std::set<std::string> own;  // the symbols with entries of their own
    for (const KvorDiffSymbol& s : d->symbols) own.insert(s.name);
    std::map<std::string, const KvorSymbol*> by_a, by_b;  // the derived symbols, by name
    std::vector<KvorLintFinding> fa, fb, ga, gb;
    for (KvorDiffSymbol& s : d->symbols) {
        lint_one(ia, opt, s.a, &fa);
        lint_one(ib, opt, s.b, &fb);
        // The derived symbols that inherit the change, under its entry.
        for (const std::string& name : s.inheriting) {
            if (own.count(name)) continue;
            if (by_b.empty()) {
                for (const KvorSymbol& x : d->a->lib.symbols) by_a.emplace(x.name, &x);
                for (const KvorSymbol& x : d->b->lib.symbols) by_b.emplace(x.name, &x);
            }
            auto xa = by_a.find(name), xb = by_b.find(name);
            lint_one(ia, opt, xa == by_a.end() ? nullptr : xa->second, &ga);
            lint_one(ib, opt, xb == by_b.end() ? nullptr : xb->second, &gb);
            fa.insert(fa.end(), ga.begin(), ga.end());
            fb.insert(fb.end(), gb.begin(), gb.end());
        }
        std::string na = s.a ? s.a->name : std::string(), nb = s.b ? s.b->name : std::string();
        s.lint_added = unmatched(fb, nb, fa, na);
        s.lint_removed = unmatched(fa, na, fb, nb);
    }
}
