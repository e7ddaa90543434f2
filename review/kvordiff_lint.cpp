// The findings a change adds or removes (kvordiff_lint.h).
#include "kvordiff_lint.h"

#include <algorithm>
#include <map>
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

// Those of from that have no equal in other (paired one to one), in rule,
// then line order.
std::vector<KvorLintFinding> unmatched(const std::vector<KvorLintFinding>& from,
                                       const std::vector<KvorLintFinding>& other)
{
    std::map<std::string, size_t> left;
    for (const KvorLintFinding& f : other) left[kvor_diff_lint_key(f)]++;
    std::vector<KvorLintFinding> out;
    for (const KvorLintFinding& f : from) {
        auto it = left.find(kvor_diff_lint_key(f));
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

std::string kvor_diff_lint_words(const KvorLintFinding& f)
{
    std::string s = f.rule < kvor_lint_rule_count ? kvor_lint_rules[f.rule].number : "?";
    return s + ": " + f.message;
}

void kvor_diff_lint(KvorDiff* d, const KvorLintOptions& opt)
{
    d->linted = true;
    if (!d->a || !d->b) return;
    KvorLintInput ia = input_of(*d->a), ib = input_of(*d->b);
    std::vector<KvorLintFinding> fa, fb;
    for (KvorDiffSymbol& s : d->symbols) {
        lint_one(ia, opt, s.a, &fa);
        lint_one(ib, opt, s.b, &fb);
        s.lint_added = unmatched(fb, fa);
        s.lint_removed = unmatched(fa, fb);
    }
}
