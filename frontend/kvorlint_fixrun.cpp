#include "kvorlint_fixrun.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "kvor.h"
#include "kvorcon.h"
#include "kvordir.h"
#include "kvorfile.h"
#include "kvorlint_fix.h"
#include "kvorout.h"
#include "kvorrun.h"
#include "kvorsym10.h"
#include "kvorsymdir.h"
#include "kvorsymnorm.h"

namespace {

// A fix can bring another thing to a rule's notice (a rectangle mended into
// the body's outline makes another the body): the model is linted again
// after each round of fixes, and the fixable findings it then has are
// fixed in the next, for at most this many rounds.
enum { KVOR_FIX_ROUNDS = 8 };

// The numbers of a set of rules, "S3.2, S3.3".
std::string rule_list(const std::set<unsigned>& rules)
{
    std::string s;
    for (unsigned r : rules) s += (s.empty() ? "" : ", ") + std::string(kvor_lint_rules[r].number);
    return s;
}

// The fixable findings of v counted into *count and *rules.
void tally(const std::vector<KvorLintFinding>& v, size_t* count, std::set<unsigned>* rules)
{
    for (const KvorLintFinding& f : v)
        if (f.fixable) {
            ++*count;
            rules->insert(f.rule);
        }
}

// The numbers of the rules of the fixable findings of v from first on, and their count.
std::string fixed_rules(const std::vector<KvorLintFinding>& v, size_t first, size_t* count)
{
    std::set<unsigned> rules;
    *count = 0;
    tally(std::vector<KvorLintFinding>(v.begin() + static_cast<long>(first), v.end()), count, &rules);
    return rule_list(rules);
}

size_t fixable_left(const std::vector<KvorLintFinding>& v, std::string* rules)
{
    size_t n = 0;
    std::string s = fixed_rules(v, 0, &n);
    *rules = s;
    return n;
}

// After round's fixes, with the findings after them: 1 when none is
// fixable, 0 when the next round is to fix them, -1 after the messages when
// the rounds are spent.
int refuse(const char* path, const char* why);
int rounds_done(const char* path, int round, const std::vector<KvorLintFinding>& after)
{
    std::string rules;
    size_t left = fixable_left(after, &rules);
    if (!left) return 1;
    if (round + 1 < KVOR_FIX_ROUNDS) return 0;
    kvor_error("kvor: %s: --fix left %zu fixable finding%s (%s)\n", path, left, left == 1 ? "" : "s", rules.c_str());
    refuse(path, "the fixes did not mend what they were for");
    return -1;
}

// The findings from first on replaced by those of after.
void replace_findings(std::vector<KvorLintFinding>* findings, size_t first, std::vector<KvorLintFinding>* after)
{
    findings->resize(first);
    for (KvorLintFinding& f : *after) findings->push_back(std::move(f));
}

// The text written atomically in place of the file path: 1, or 0 after the
// messages (the file as it was).
int write_in_place(const char* path, const std::string& text)
{
    snprintf(kvor_ifile, sizeof kvor_ifile, "%s", path);
    FILE* fo = kvor_output_open(path);
    int ok = fo != nullptr;
    if (fo) {
        kvor_fo = fo;
        kvor_out_buffer(fo, kvor_output_syncs());
        kvor_out(text.data(), text.size());
        ok = kvor_output_close(fo, 1);
        kvor_out_reset();
        kvor_fo = nullptr;
    }
    kvor_ifile[0] = 0;
    return ok;
}

int refuse(const char* path, const char* why)
{
    kvor_error("kvor: %s: %s; the file is left as it was\n", path, why);
    return 0;
}

// What becomes of the version of a file that --fix writes: the header set
// as the normal form sets it, and the words for the message ("" when the
// file keeps its version).
std::string header_for_write(KvorSymLib* lib, bool folder)
{
    long was = lib->version;
    int rule = kvor_sym_version_rule(was);
    if (rule == KVOR_SYM_VERSION_OWN && !folder) {
        lib->generator_quoted = true;
        if (lib->generator.empty()) kvor_sym_own_generator(lib);
        return "";
    }
    if (rule == KVOR_SYM_VERSION_OLDER && !folder) {
        lib->version = KVOR_SYM_VERSION_9;
        kvor_sym_own_generator(lib);
    } else {
        kvor_sym_lib_to_10(lib);
        lib->generator_quoted = true;
        if (lib->generator.empty()) kvor_sym_own_generator(lib);
    }
    if (lib->version == was) return "";
    char m[128];
    snprintf(m, sizeof m, "; written in KiCad %d's format (version %ld; it was %ld)",
             lib->version == KVOR_SYM_VERSION_9 ? 9 : 10, lib->version, was);
    return m;
}

int fix_file(const char* path, const KvorLintOptions& opt, KvorSymLib* lib, const KvorLintInput& in,
             std::vector<KvorLintFinding>* findings, size_t first)
{
    std::vector<KvorLintFinding> mine(findings->begin() + static_cast<long>(first), findings->end());
    size_t count = 0;
    std::set<unsigned> rules;
    tally(mine, &count, &rules);
    if (!count) return 1;
    std::string upgrade, text;
    std::vector<KvorLintFinding> after;
    KvorLintInput cur = in;  // what the findings of mine are of (cur.lib is lib)
    for (int round = 0;; round++) {
        kvor_lint_fix_apply(cur, lib, mine);
        std::string up = header_for_write(lib, false);
        if (round == 0) upgrade = up;
        if (!kvor_sym_lib_text(*lib, &text)) return refuse(path, "the fixed library could not be written");
        // The text read back and linted as the next run will read it.
        KvorSymLib back;
        if (!kvor_sym_lib_read_as(text.data(), text.size(), path, &back, kvor_sym_version_kicad(lib->version), true))
            return refuse(path, "the fixed library could not be read back");
        KvorLintInput again;
        again.lib = &back;
        again.files.push_back(KvorLintFile{in.files.empty() ? path : in.files[0].name, text.data(), text.size()});
        again.library = in.library;
        again.older = back.version < KVOR_SYM_VERSION_TILDE;
        after.clear();
        kvor_lint(again, opt, &after);
        kvor_lint_fix_mark(again, &after);
        int done = rounds_done(path, round, after);
        if (done < 0) return 0;
        if (done) break;
        // The next round mends the model read back, whose findings these are.
        tally(after, &count, &rules);
        mine = after;
        *lib = std::move(back);
        cur = again;
        cur.lib = lib;
    }
    const KvorLintFile& was = in.files[0];
    bool same = was.data && text.size() == was.size && memcmp(text.data(), was.data, was.size) == 0;
    if (!same && !write_in_place(path, text)) return refuse(path, "the fixed library could not be written");
    replace_findings(findings, first, &after);
    kvor_error("kvor: %s: fixed %zu finding%s (%s)%s\n", path, count, count == 1 ? "" : "s",
               rule_list(rules).c_str(), upgrade.c_str());
    return 1;
}

// A folder read and joined as the linter reads one: one library, each
// symbol's file in file_of, the files' bytes kept.
struct Joined {
    KvorSymDir dir;
    KvorSymLib lib;
    KvorLintInput in;
};

int join_folder(const char* path, const std::string& library, Joined* j)
{
    if (!kvor_sym_dir_read(path, &j->dir)) return 0;
    std::string base = path;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    KvorSymDir ten;
    for (const KvorSymDirFile& f : j->dir.files) ten.files.push_back(f);
    kvor_sym_dir_to_10(&ten);
    for (size_t i = 0; i < ten.files.size(); i++) {
        const KvorSymDirFile& f = j->dir.files[i];
        j->in.files.push_back(KvorLintFile{base + "/" + f.name, f.bytes.data(), f.bytes.size()});
        for (KvorSymbol& s : ten.files[i].lib.symbols) {
            j->lib.symbols.push_back(std::move(s));
            j->in.file_of.push_back(i);
        }
    }
    j->lib.version = KVOR_SYM_VERSION_10;
    j->in.lib = &j->lib;
    j->in.library = library;
    return 1;
}

// The text of file i of the folder with the joined library's symbols of it.
int folder_text(const Joined& j, const KvorSymLib& lib, size_t i, std::string* upgrade, std::string* text)
{
    KvorSymLib one = j.dir.files[i].lib;
    one.symbols.clear();
    *upgrade = header_for_write(&one, true);
    for (size_t k = 0; k < lib.symbols.size(); k++)
        if (j.in.file_of[k] == i) one.symbols.push_back(lib.symbols[k]);
    return kvor_sym_lib_text(one, text);
}

int fix_folder(const char* path, const KvorLintOptions& opt, const KvorLintInput& in,
               std::vector<KvorLintFinding>* findings, size_t first)
{
    size_t count = 0;
    std::string rules = fixed_rules(*findings, first, &count);
    if (!count) return 1;
    // The folder read again, for its files and their headers; the findings
    // are of the same reading.
    Joined j;
    if (!join_folder(path, in.library, &j) || j.lib.symbols.size() != in.lib->symbols.size() ||
        j.in.files.size() != in.files.size())
        return refuse(path, "the folder could not be read again");
    std::vector<KvorLintFinding> mine(findings->begin() + static_cast<long>(first), findings->end());
    KvorSymLib fixed = j.lib;
    KvorLintInput check = j.in;
    check.lib = &fixed;
    std::vector<KvorLintFinding> after;
    std::set<unsigned> rule_set;
    count = 0;
    tally(mine, &count, &rule_set);
    for (int round = 0;; round++) {
        kvor_lint_fix_apply(check, &fixed, round ? after : mine);
        std::vector<KvorLintFinding> now;
        kvor_lint(check, opt, &now);
        kvor_lint_fix_mark(check, &now);
        after = std::move(now);
        int done = rounds_done(path, round, after);
        if (done < 0) return 0;
        if (done) break;
        tally(after, &count, &rule_set);
    }
    rules = rule_list(rule_set);
    // A file is written when the fixes change its text, or its own bytes
    // were at fault (line ends); the others are kept as they are.
    std::set<std::string> bytes_at_fault;
    for (const KvorLintFinding& f : mine)
        if (f.fixable && f.at == KVOR_LINT_AT_FILE) bytes_at_fault.insert(f.file);
    std::vector<KvorSymDirText> texts;
    std::vector<std::string> keep = j.dir.others;
    std::string upgrades;
    for (size_t i = 0; i < j.dir.files.size(); i++) {
        const KvorSymDirFile& f = j.dir.files[i];
        std::string before, text, up, up_before;
        if (f.lib.symbols.empty() || !folder_text(j, j.lib, i, &up_before, &before) ||
            !folder_text(j, fixed, i, &up, &text) ||
            (before == text && !bytes_at_fault.count(j.in.files[i].name)) || text == f.bytes) {
            keep.push_back(f.name);
            continue;
        }
        if (!up.empty()) upgrades += "; " + f.name + up.substr(1);
        texts.push_back({f.name, std::move(text)});
    }
    if (!texts.empty() && !kvor_sym_dir_put(path, true, texts, keep))
        return refuse(path, "the fixed folder could not be written");
    // The findings of the folder as written.
    Joined now;
    std::vector<KvorLintFinding> written;
    if (join_folder(path, in.library, &now)) {
        kvor_lint(now.in, opt, &written);
        kvor_lint_fix_mark(now.in, &written);
        replace_findings(findings, first, &written);
    }
    kvor_error("kvor: %s: fixed %zu finding%s (%s) in %zu file%s%s\n", path, count, count == 1 ? "" : "s",
               rules.c_str(), texts.size(), texts.size() == 1 ? "" : "s", upgrades.c_str());
    return 1;
}

}  // namespace

int kvor_lint_fix_path(const char* path, bool fix, const KvorLintOptions& opt, KvorSymLib* lib,
                       const KvorLintInput& in, std::vector<KvorLintFinding>* findings, size_t first)
{
    bool legacy = !kvor_dir_is(path) && kvor_format(path) == KVOR_FMT_LIB;
    for (size_t i = first; i < findings->size(); i++)
        (*findings)[i].fixable = !legacy && kvor_lint_fixable(in, (*findings)[i]);
    if (!fix) return 1;
    if (legacy) {
        kvor_error("kvor: %s: --fix rewrites .kicad_sym files and .kicad_symdir folders, not a legacy library, "
                   "which would have to change its format; the file was linted and is left as it was (to fix it, "
                   "convert it first: kvor %s NAME.kicad_sym)\n",
                   path, path);
        return 0;
    }
    if (kvor_dir_is(path)) return fix_folder(path, opt, in, findings, first);
    return fix_file(path, opt, lib, in, findings, first);
}
