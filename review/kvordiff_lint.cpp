// The findings a change adds or removes (kvordiff_lint.h).
#include "kvordiff_lint.h"
#include "kvorcon.h"

#include <new>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kvorlint.h"
#include "kvorsym10.h"
#include "kvorsymnorm.h"

namespace {

// The input of the linter for one side: its model; no bytes (the rules of
// a file's bytes are not compared).
KvorLintInput input_of(const KvorDiffSide& side)
{
    KvorLintInput in;
    in.lib = &side.lib;
    in.files.push_back(KvorLintFile{side.path, nullptr, 0});
    in.library = kvor_lint_library_name(side.path);
    in.older = (side.kind == KVOR_DIFF_SYM || side.kind == KVOR_DIFF_SYMPART) && side.version > 0 &&
               side.version < KVOR_SYM_VERSION_TILDE;
    return in;
}

// The index of symbol s in lib, or KVOR_LINT_NO_INDEX (s null or not of lib).
size_t index_of(const KvorSymLib& lib, const KvorSymbol* s)
{
    if (!s || lib.symbols.empty()) return KVOR_LINT_NO_INDEX;
    const KvorSymbol* first = lib.symbols.data();
    if (s < first || s >= first + lib.symbols.size()) return KVOR_LINT_NO_INDEX;
    return static_cast<size_t>(s - first);
}

// The symbols of one side to lint, per entry of the comparison (its own,
// then the derived symbols that inherit it), linted in one pass; each
// entry's findings joined, without those of the file's bytes.
struct SideLint {
    std::vector<size_t> ks;     // the symbols to lint
    std::vector<size_t> first;  // per entry: where its symbols begin in ks (and first[e + 1] ends them)
    std::vector<std::vector<KvorLintFinding>> found;

    void findings(size_t e, std::vector<KvorLintFinding>* out) const
    {
        out->clear();
        for (size_t i = first[e]; i < first[e + 1]; i++)
            for (const KvorLintFinding& f : found[i])
                if (f.at != KVOR_LINT_AT_FILE) out->push_back(f);
    }
};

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
            for (; j < m.size() && point_char(m[j]); j++)
                if (m[j] >= '0' && m[j] <= '9') digit = true;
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

namespace {

void lint_both(KvorDiff* d, const KvorLintOptions& opt)
{
    d->linted = true;
    if (!d->a || !d->b) return;
    KvorLintInput ia = input_of(*d->a), ib = input_of(*d->b);
    std::set<std::string> own;  // the symbols with entries of their own
    for (const KvorDiffSymbol& s : d->symbols) own.insert(s.name);
    std::map<std::string, const KvorSymbol*> by_a, by_b;  // the derived symbols, by name
    SideLint la, lb;
    auto add = [](SideLint* l, const KvorSymLib& lib, const KvorSymbol* s) {
        size_t k = index_of(lib, s);
        if (k != KVOR_LINT_NO_INDEX) l->ks.push_back(k);
    };
    for (const KvorDiffSymbol& s : d->symbols) {
        la.first.push_back(la.ks.size());
        lb.first.push_back(lb.ks.size());
        add(&la, d->a->lib, s.a);
        add(&lb, d->b->lib, s.b);
        // The derived symbols that inherit the change, under its entry.
        for (const std::string& name : s.inheriting) {
            if (own.count(name)) continue;
            if (by_b.empty()) {
                for (const KvorSymbol& x : d->a->lib.symbols) by_a.emplace(x.name, &x);
                for (const KvorSymbol& x : d->b->lib.symbols) by_b.emplace(x.name, &x);
            }
            auto xa = by_a.find(name), xb = by_b.find(name);
            if (xa != by_a.end()) add(&la, d->a->lib, xa->second);
            if (xb != by_b.end()) add(&lb, d->b->lib, xb->second);
        }
    }
    la.first.push_back(la.ks.size());
    lb.first.push_back(lb.ks.size());
    kvor_lint_symbols(ia, opt, la.ks, &la.found);
    kvor_lint_symbols(ib, opt, lb.ks, &lb.found);
    std::vector<KvorLintFinding> fa, fb;
    for (size_t e = 0; e < d->symbols.size(); e++) {
        KvorDiffSymbol& s = d->symbols[e];
        la.findings(e, &fa);
        lb.findings(e, &fb);
        std::string na = s.a ? s.a->name : std::string(), nb = s.b ? s.b->name : std::string();
        s.lint_added = unmatched(fb, nb, fa, na);
        s.lint_removed = unmatched(fa, na, fb, nb);
    }
}

}  // namespace

int kvor_diff_lint(KvorDiff* d, const KvorLintOptions& opt)
{
    try {
        lint_both(d, opt);
        return 1;
    } catch (const std::bad_alloc&) {
        kvor_error("kvor: --diff: out of memory checking the conventions\n");
        return 0;
    }
}
