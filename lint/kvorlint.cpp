#include "kvorlint.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <tuple>
#include <unordered_map>
#include <strings.h>

#include "kvorlint_rule.h"
#include "kvorpar.h"
#include "kvorpicconv.h"

#define KVOR_KLC "https://klc.kicad.org/"

// The rules, in the order the convention lists them (the extra checks of
// the geometry first, as the library's checker lists them).
const KvorLintRule kvor_lint_rules[] = {
    {"EC01", "Basic geometry checks", KVOR_LINT_WARNING, KVOR_KLC, false, kvor_lint_EC01},
    {"EC02", "Units and body styles are complete", KVOR_LINT_WARNING, KVOR_KLC, false, kvor_lint_EC02},
    {"EC03", "Graphic items lie within the symbol", KVOR_LINT_WARNING, KVOR_KLC, false, kvor_lint_EC03},
    {"G1.1", "Only standard characters are used for naming libraries and components", KVOR_LINT_ERROR,
     KVOR_KLC "general/g1/g1.1/", false, kvor_lint_G1_1},
    {"G1.7", "Library files use Unix style line endings", KVOR_LINT_ERROR, KVOR_KLC "general/g1/g1.7/", true,
     nullptr},
    {"G1.10", "Embedding files", KVOR_LINT_ERROR, KVOR_KLC "general/g1/g1.10/", true, kvor_lint_G1_10},
    {"G1.11", "Default font", KVOR_LINT_ERROR, KVOR_KLC "general/g1/g1.11/", true, kvor_lint_G1_11},
    {"S3.1", "Origin is centered on the middle of the symbol", KVOR_LINT_ERROR, KVOR_KLC "symbol/s3/s3.1/", false,
     kvor_lint_S3_1},
    {"S3.2", "Text fields should use a common text size of 50mils", KVOR_LINT_ERROR, KVOR_KLC "symbol/s3/s3.2/",
     true, kvor_lint_S3_2},
    {"S3.3", "Symbol outline and fill requirements", KVOR_LINT_ERROR, KVOR_KLC "symbol/s3/s3.3/", true,
     kvor_lint_S3_3},
    {"S3.6", "Pin name position offset", KVOR_LINT_ERROR, KVOR_KLC "symbol/s3/s3.6/", true, kvor_lint_S3_6},
    {"S4.1", "General pin requirements", KVOR_LINT_ERROR, KVOR_KLC "symbol/s4/s4.1/", false, kvor_lint_S4_1},
    {"S4.2", "Pins should be grouped by function", KVOR_LINT_ERROR, KVOR_KLC "symbol/s4/s4.2/", false,
     kvor_lint_S4_2},
    {"S4.3", "Rules for pin stacking", KVOR_LINT_ERROR, KVOR_KLC "symbol/s4/s4.3/", false, kvor_lint_S4_3},
    {"S4.4", "Pin electrical type should match pin function", KVOR_LINT_ERROR, KVOR_KLC "symbol/s4/s4.4/", false,
     kvor_lint_S4_4},
    {"S4.5", "Pins not connected on the footprint may be omitted from the symbol", KVOR_LINT_WARNING,
     KVOR_KLC "symbol/s4/s4.5/", false, kvor_lint_S4_5},
    {"S4.6", "Hidden pins", KVOR_LINT_ERROR, KVOR_KLC "symbol/s4/s4.6/", false, kvor_lint_S4_6},
    {"S5.1", "Symbols with a default footprint link to a valid footprint file", KVOR_LINT_ERROR,
     KVOR_KLC "symbol/s5/s5.1/", false, kvor_lint_S5_1},
    {"S5.2", "Footprint filters should match all appropriate footprints", KVOR_LINT_ERROR,
     KVOR_KLC "symbol/s5/s5.2/", false, kvor_lint_S5_2},
    {"S6.1", "Correct reference designators should be used", KVOR_LINT_ERROR, KVOR_KLC "symbol/s6/s6.1/", false,
     kvor_lint_S6_1},
    {"S6.2", "Symbol fields and metadata filled out as required", KVOR_LINT_ERROR, KVOR_KLC "symbol/s6/s6.2/",
     true, kvor_lint_S6_2},
    {"S7.1", "Power flag symbols follow some special rules", KVOR_LINT_ERROR, KVOR_KLC "symbol/s7/s7.1/", false,
     kvor_lint_S7_1},
    {"S7.2", "Graphical symbols follow some special rules", KVOR_LINT_ERROR, KVOR_KLC "symbol/s7/s7.2/", false,
     kvor_lint_S7_2},
};
const size_t kvor_lint_rule_count = sizeof kvor_lint_rules / sizeof kvor_lint_rules[0];

int kvor_lint_rule_find(const std::string& number)
{
    for (size_t r = 0; r < kvor_lint_rule_count; r++)
        if (!strcasecmp(number.c_str(), kvor_lint_rules[r].number)) return static_cast<int>(r);
    return -1;
}

bool kvor_lint_rule_on(const KvorLintOptions& opt, unsigned r)
{
    auto named = [r](const std::vector<std::string>& v) {
        for (const std::string& n : v)
            if (kvor_lint_rule_find(n) == static_cast<int>(r)) return true;
        return false;
    };
    if (!opt.rules.empty() && !named(opt.rules)) return false;
    return !named(opt.exclude);
}

int kvor_lint_prop(const KvorSymbol& sym, const char* name)
{
    for (size_t i = 0; i < sym.properties.size(); i++)
        if (sym.properties[i].name == name) return static_cast<int>(i);
    return -1;
}

const std::string& kvor_lint_prop_value(const KvorSymbol& sym, const char* name)
{
    static const std::string none;
    int i = kvor_lint_prop(sym, name);
    return i < 0 ? none : sym.properties[static_cast<size_t>(i)].value;
}

namespace {

// The exception of sym for rule number: 2 for the whole rule (KLC_<rule>),
// 1 when detail (a pin's name) is held off (KLC_<rule>_<detail>), else 0.
int exception_of(const KvorSymbol& sym, const char* number, const std::string* detail)
{
    std::string head = std::string("KLC_") + number;
    int got = 0;
    for (const KvorSymProperty& p : sym.properties) {
        if (!p.is_private || p.name.compare(0, head.size(), head) != 0) continue;
        if (p.name.size() == head.size()) return 2;
        if (detail && p.name[head.size()] == '_' && p.name.compare(head.size() + 1, std::string::npos, *detail) == 0)
            got = 1;
    }
    return got;
}

// The thing a finding points at, for its line, column and detail.
void place(const KvorSymbol& sym, const KvorSymbol* root, KvorLintFinding* f, const std::string** detail)
{
    f->line = sym.line;
    f->column = sym.col;
    *detail = nullptr;
    if (f->at == KVOR_LINT_AT_PROPERTY && f->index < sym.properties.size()) {
        const KvorSymProperty& p = sym.properties[f->index];
        if (p.line) {
            f->line = p.line;
            f->column = p.col;
        }
        *detail = &p.name;
        return;
    }
    const KvorSymbol* owner = sym.units.empty() && root ? root : &sym;
    if (f->unit_index >= owner->units.size()) return;
    const KvorSymUnit& u = owner->units[f->unit_index];
    f->unit = u.unit;
    f->body = u.body;
    unsigned line = u.line, col = u.col;
    if (f->at == KVOR_LINT_AT_PIN && f->index < u.pins.size()) {
        line = u.pins[f->index].line;
        col = u.pins[f->index].col;
        *detail = &u.pins[f->index].name;
    } else if (f->at == KVOR_LINT_AT_ITEM && f->index < u.items.size()) {
        line = u.items[f->index].line;
        col = u.items[f->index].col;
    }
    // The root's own lines are of its own file; a derived symbol's finding
    // about its parent's drawing names its own line.
    if (line && owner == &sym) {
        f->line = line;
        f->column = col;
    }
}

}  // namespace

bool kvor_lint_excepted(const KvorSymLib& lib, const KvorSymbol& sym, const char* number)
{
    if (exception_of(sym, number, nullptr) == 2) return true;
    (void)lib;
    return false;
}

void kvor_lint_report(KvorLintCtx& c, u_int8_t severity, u_int8_t at, size_t unit_index, size_t index,
                      const std::string& message, bool fixable)
{
    if (severity == KVOR_LINT_WARNING && !c.opt->warnings) return;
    KvorLintFinding f;
    f.at = at;
    f.unit_index = unit_index;
    f.index = index;
    f.symbol_index = c.k;
    const std::string* detail = nullptr;
    place(*c.sym, c.root, &f, &detail);
    if (c.opt->exceptions && detail && exception_of(*c.sym, kvor_lint_rules[c.rule].number, detail)) return;
    size_t file = c.in->file_of.empty() ? 0 : c.in->file_of[c.k];
    if (file < c.in->files.size()) f.file = c.in->files[file].name;
    if (!f.column && f.line) f.column = 1;
    f.symbol = c.sym->name;
    f.rule = c.rule;
    f.severity = severity;
    f.message = message;
    f.fixable = fixable;
    c.out->push_back(std::move(f));
}

namespace {

// What the checks of one symbol look up in the whole library: the symbols
// by name, and which are parents.
struct Index {
    std::unordered_map<std::string, size_t> by_name;
    std::vector<u_int8_t> parent;
    explicit Index(const KvorSymLib& lib) : parent(lib.symbols.size(), 0)
    {
        for (size_t k = 0; k < lib.symbols.size(); k++) by_name.emplace(lib.symbols[k].name, k);
        for (const KvorSymbol& s : lib.symbols) {
            auto it = s.extends.empty() ? by_name.end() : by_name.find(s.extends);
            if (it != by_name.end()) parent[it->second] = 1;
        }
    }
    const KvorSymbol* find(const KvorSymLib& lib, const std::string& name) const
    {
        auto it = by_name.find(name);
        return it == by_name.end() ? nullptr : &lib.symbols[it->second];
    }
};

void lint_one(const KvorLintInput& in, const KvorLintOptions& opt, size_t k, const Index& ix,
              std::vector<KvorLintFinding>* out)
{
    const KvorSymLib& lib = *in.lib;
    KvorLintCtx c;
    c.is_parent = ix.parent[k] != 0;
    c.lib = &lib;
    c.in = &in;
    c.opt = &opt;
    c.k = k;
    c.sym = &lib.symbols[k];
    c.out = out;
    // The root: the parent chain followed (a loop or a missing parent: none).
    const KvorSymbol* s = c.sym;
    for (size_t hops = 0; s && !s->extends.empty() && hops <= lib.symbols.size(); hops++) {
        s = ix.find(lib, s->extends);
        if (hops == 0) c.parent = s;
    }
    c.root = s && s->extends.empty() ? s : nullptr;
    for (unsigned r = 0; r < kvor_lint_rule_count; r++) {
        if (!kvor_lint_rules[r].check || !kvor_lint_rule_on(opt, r)) continue;
        if (opt.exceptions && kvor_lint_excepted(lib, *c.sym, kvor_lint_rules[r].number)) continue;
        c.rule = r;
        kvor_lint_rules[r].check(c);
    }
}

}  // namespace

void kvor_lint_symbol(const KvorLintInput& in, const KvorLintOptions& opt, size_t k,
                      std::vector<KvorLintFinding>* out)
{
    lint_one(in, opt, k, Index(*in.lib), out);
}

void kvor_lint_symbols(const KvorLintInput& in, const KvorLintOptions& opt, const std::vector<size_t>& ks,
                       std::vector<std::vector<KvorLintFinding>>* out)
{
    out->assign(ks.size(), std::vector<KvorLintFinding>());
    if (ks.empty()) return;
    Index ix(*in.lib);
    for (size_t i = 0; i < ks.size(); i++) lint_one(in, opt, ks[i], ix, &(*out)[i]);
}

void kvor_lint_sort(std::vector<KvorLintFinding>* findings)
{
    std::map<std::string, size_t> order;
    for (const KvorLintFinding& f : *findings) order.emplace(f.file, order.size());
    std::stable_sort(findings->begin(), findings->end(), [&](const KvorLintFinding& a, const KvorLintFinding& b) {
        size_t fa = order[a.file], fb = order[b.file];
        if (fa != fb) return fa < fb;
        if (a.line != b.line) return a.line < b.line;
        if (a.column != b.column) return a.column < b.column;
        return a.rule < b.rule;
    });
}

int kvor_lint(const KvorLintInput& in, const KvorLintOptions& opt, std::vector<KvorLintFinding>* out)
{
    std::vector<KvorLintFinding> found;
    for (size_t f = 0; f < in.files.size(); f++) kvor_lint_bytes(in, opt, f, &found);
    size_t n = in.lib ? in.lib->symbols.size() : 0;
    // The symbols in blocks on the processors, each block's findings kept
    // apart and joined in order.
    const size_t block = 64;
    size_t blocks = (n + block - 1) / block;
    std::vector<std::vector<KvorLintFinding>> parts(blocks);
    KvorSymLib none;
    Index ix(in.lib ? *in.lib : none);
    auto run = [&](size_t b) {
        for (size_t k = b * block; k < std::min(n, (b + 1) * block); k++) lint_one(in, opt, k, ix, &parts[b]);
    };
    // Threads for a large library only: a small one is done before they start.
    unsigned threads = blocks > 4 ? std::min<unsigned>(kvor_par_cpus(), static_cast<unsigned>(blocks)) : 1;
    if (threads > 1) {
        std::atomic<size_t> next{0};
        kvor_par_each(threads, [&](unsigned) {
            for (size_t b; (b = next.fetch_add(1)) < blocks;) run(b);
        });
    } else {
        for (size_t b = 0; b < blocks; b++) run(b);
    }
    for (std::vector<KvorLintFinding>& p : parts)
        for (KvorLintFinding& f : p) found.push_back(std::move(f));
    // Files in the order of the input, then lines, columns, rules: sorted
    // as keys, the findings moved once.
    std::unordered_map<std::string, size_t> order;
    for (size_t f = 0; f < in.files.size(); f++) order.emplace(in.files[f].name, f);
    struct Key {
        size_t file;
        unsigned line, column, rule;
        size_t i;
    };
    std::vector<Key> keys(found.size());
    for (size_t i = 0; i < found.size(); i++) {
        auto it = order.find(found[i].file);
        keys[i] = {it == order.end() ? 0 : it->second, found[i].line, found[i].column, found[i].rule, i};
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return std::tie(a.file, a.line, a.column, a.rule, a.i) < std::tie(b.file, b.line, b.column, b.rule, b.i);
    });
    out->reserve(out->size() + found.size());
    for (const Key& key : keys) out->push_back(std::move(found[key.i]));
    return 1;
}

void kvor_lint_count(const std::vector<KvorLintFinding>& findings, KvorLintCounts* c)
{
    for (const KvorLintFinding& f : findings) {
        if (f.severity == KVOR_LINT_ERROR) c->errors++;
        else c->warnings++;
    }
}

int kvor_lint_status(const KvorLintCounts& c, const KvorLintOptions& opt)
{
    return c.errors || (opt.strict && c.warnings) ? 1 : 0;
}

std::string kvor_lint_library_name(const std::string& path) { return kvor_pic_library_name(path.c_str()); }
