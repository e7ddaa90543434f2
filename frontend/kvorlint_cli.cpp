#include "kvorlint_cli.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <functional>
#include <mutex>
#include <vector>

#include "kvor.h"
#include "kvorcon.h"
#include "kvordir.h"
#include "kvorfile.h"
#include "kvorio.h"
#include "kvorlib.h"
#include "kvorlibhdr.h"
#include "kvorlint.h"
#include "kvorlint_fixrun.h"
#include "kvorlint_out.h"
#include "kvorpar.h"
#include "kvorpicconv.h"
#include "kvorrun.h"
#include "kvorsexp.h"
#include "kvorsym.h"
#include "kvorsym10.h"
#include "kvorsymdir.h"
#include "kvorsymfromlib.h"
#include "kvorsymnorm.h"

namespace {

// The options of --lint that take a value.
const char* const kValued[] = {"--format", "--rules", "--exclude", "--footprints", "--sort", "--part"};

bool valued(const char* a)
{
    for (const char* v : kValued)
        if (!strcmp(a, v)) return true;
    return false;
}

void split_list(const char* s, std::vector<std::string>* out)
{
    std::string cur;
    for (const char* p = s;; p++) {
        if (*p == ',' || !*p) {
            size_t a = cur.find_first_not_of(' '), b = cur.find_last_not_of(' ');
            if (a != std::string::npos) out->push_back(cur.substr(a, b - a + 1));
            cur.clear();
            if (!*p) break;
        } else {
            cur += *p;
        }
    }
}

struct Args {
    KvorLintOptions opt;
    int format = KVOR_LINT_TEXT;
    bool fix = false;  // --fix: the fixable findings mended, each file written back (kvorlint_fixrun.h)
    std::vector<const char*> paths;
};

int usage_error(const char* fmt, const char* what)
{
    kvor_error(fmt, what);
    kvor_error("kvor: usage: kvor --lint [--format text|json|sarif|junit|github] [--rules LIST] [--exclude LIST] "
               "[--no-warnings] [--strict] [--no-exceptions] [--footprints DIR] [--fix] PATH...\n");
    return 0;
}

int scan(int argc, char** args, Args* a)
{
    bool files_only = false;
    for (int i = 1; i < argc; i++) {
        const char* s = args[i];
        if (files_only || s[0] != '-' || !strcmp(s, "-")) {
            a->paths.push_back(s);
            continue;
        }
        if (!strcmp(s, "--")) {
            files_only = true;
            continue;
        }
        if (!strcmp(s, "--lint")) continue;
        if (!strcmp(s, "--debug")) {
            kvor_debug_mode = 1;
            continue;
        }
        if (!strcmp(s, "--no-warnings")) {
            a->opt.warnings = false;
            continue;
        }
        if (!strcmp(s, "--strict")) {
            a->opt.strict = true;
            continue;
        }
        if (!strcmp(s, "--fix")) {
            a->fix = true;
            continue;
        }
        if (!strcmp(s, "--no-exceptions")) {
            a->opt.exceptions = false;
            continue;
        }
        if (!valued(s) || !strcmp(s, "--sort") || !strcmp(s, "--part"))
            return usage_error("kvor: --lint does not take the option {%s}\n", s);
        if (i + 1 >= argc) return usage_error("kvor: the option %s needs a value\n", s);
        const char* v = args[++i];
        if (!strcmp(s, "--format")) {
            a->format = kvor_lint_format_find(v);
            if (a->format < 0) return usage_error("kvor: unknown --format {%s}: text, json, sarif, junit or github\n", v);
        } else if (!strcmp(s, "--footprints")) {
            a->opt.footprints = v;
            struct stat st;
            if (stat(v, &st) != 0 || !S_ISDIR(st.st_mode))
                return usage_error("kvor: --footprints {%s} is not a folder\n", v);
        } else {
            if (!kvor_lint_rule_list(s, v, !strcmp(s, "--rules") ? &a->opt.rules : &a->opt.exclude))
                return usage_error("%s", "");
        }
    }
    if (a->paths.empty()) return usage_error("kvor: --lint needs a path%s\n", "");
    return 1;
}

// One path read: the model, the bytes of its files, the input of the checks.
struct Loaded {
    KvorSymLib lib;
    KvorBytes own;                   // a file's bytes
    std::vector<std::string> bytes;  // a folder's files' bytes
    KvorLintInput in;
    // A file of a folder read with its folder: the index of the one file
    // whose findings are reported (KVOR_LINT_NO_INDEX: all).
    size_t only = KVOR_LINT_NO_INDEX;
};

int read_bytes(const char* name, KvorBytes* out)
{
    FILE* f = fopen(name, "rb");
    struct stat st;
    int err = f ? 0 : errno;
    if (f && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
    if (!err) err = kvor_file_read_all(f, out);
    if (f) fclose(f);
    if (err) {
        kvor_error("kvor: %s: %s\n", name, strerror(err));
        return 0;
    }
    return 1;
}

int load_folder(const char* path, Loaded* l)
{
    KvorSymDir dir;
    if (!kvor_sym_dir_read(path, &dir)) return 0;
    kvor_sym_dir_to_10(&dir);
    std::string base = path;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    for (KvorSymDirFile& f : dir.files) {
        l->bytes.push_back(std::move(f.bytes));
        l->in.files.push_back(KvorLintFile{base + "/" + f.name, nullptr, 0});
        for (KvorSymbol& s : f.lib.symbols) {
            l->lib.symbols.push_back(std::move(s));
            l->in.file_of.push_back(l->in.files.size() - 1);
        }
    }
    l->lib.version = KVOR_SYM_VERSION_10;
    return 1;
}

int load_sym(const char* path, Loaded* l)
{
    if (!read_bytes(path, &l->own)) return 0;
    const char* b = l->own.data ? l->own.data : "";
    size_t n = l->own.size;
    long version = kvor_sym_file_version(b, n);
    if (kvor_sym_version_rule(version) == KVOR_SYM_VERSION_NEWER) return kvor_sym_version_refuse(path, b, n, version);
    l->in.files.push_back(KvorLintFile{path, b, n});
    l->in.older = version < KVOR_SYM_VERSION_TILDE;
    return kvor_sym_lib_read_as(b, n, path, &l->lib, kvor_sym_version_kicad(version), true);
}

// The legacy reader reads the run's input file (kvor_fi, kvor_ifile) and
// fills the process's store of documentation entries: one legacy library at
// a time, while other workers read and lint the other paths.
std::mutex legacy_lock;

// The legacy library at path (with its documentation file) into *lib, under
// legacy_lock.
int read_legacy(const char* path, KvorSymLib* lib)
{
    // The readers of a legacy library read the run's input file.
    snprintf(kvor_ifile, sizeof kvor_ifile, "%s", path);
    kvor_fi = fopen(path, "rb");
    if (!kvor_fi) {
        kvor_ifile[0] = 0;
        kvor_error("kvor: %s: %s\n", path, strerror(errno));
        return 0;
    }
    kvor_read_reset();
    int ok;
    {
        KvorWhole whole;
        ok = kvor_sym_lib_from_legacy_parallel(&whole, lib);
        if (ok < 0) {
            kvor_lib_sym_read = 1;
            ok = kvor_lib_read();
            kvor_lib_sym_read = 0;
            if (ok) ok = kvor_sym_lib_from_legacy(KVOR_LIB_NONE, kvor_ifile, lib);
            kvor_lib_free();
        }
    }
    kvor_read_reset();
    fclose(kvor_fi);
    kvor_fi = nullptr;
    kvor_ifile[0] = 0;
    return ok;
}

int load_legacy(const char* path, Loaded* l, const std::function<void()>* read_done)
{
    int ok = 0;
    {
        // read_done called however the read ends.
        struct Done {
            const std::function<void()>* f;
            ~Done()
            {
                if (f) (*f)();
            }
        } said{read_done};
        if (!read_bytes(path, &l->own)) return 0;
        l->in.files.push_back(KvorLintFile{path, l->own.data ? l->own.data : "", l->own.size});
        std::lock_guard<std::mutex> hold(legacy_lock);
        ok = read_legacy(path, &l->lib);
    }
    // An arc as KiCad reads the upgraded library back: its centre through
    // its three points.
    for (KvorSymbol& s : l->lib.symbols)
        for (KvorSymUnit& u : s.units)
            for (KvorSymItem& it : u.items)
                if (it.kind == KVOR_SYM_ARC) kvor_sym_arc_fix(&it, KVOR_SYM_VERSION_9);
    return ok;
}

// A file of a .kicad_symdir folder (as a pre-commit hook names the files it
// is given), read with its folder as KiCad 10 reads the folder, so that a
// derived symbol finds its parent in another of its files; only the file's
// own findings are reported. 1, 0 after the messages of a folder that
// cannot be read; -1 when path is not a file of such a folder, or is not
// there (the file is then read alone).
int load_in_folder(const char* path, Loaded* l)
{
    std::string p = path;
    size_t slash = p.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : p.substr(0, slash), name = p.substr(slash + 1);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty()) return -1;  // the root folder
    // The folder's own name (".", "..", a link: where it leads).
    char real[PATH_MAX];
    if (!kvor_dir_is(folder.c_str()) || !realpath(folder.c_str(), real)) return -1;
    static const char kExt[] = ".kicad_symdir";
    size_t n = strlen(real), ext = sizeof kExt - 1;
    if (n <= ext || strcmp(real + n - ext, kExt) != 0) return -1;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if (!load_folder(folder.c_str(), l)) return 0;
    std::string named = folder + "/" + name;
    for (size_t f = 0; f < l->in.files.size(); f++)
        if (l->in.files[f].name == named) {
            l->in.files[f].name = path;
            l->only = f;
            return 1;
        }
    // A file the folder does not load (KiCad 10 loads its .kicad_sym files).
    l->lib = KvorSymLib();
    l->bytes.clear();
    l->in = KvorLintInput();
    return -1;
}

bool is_legacy(const char* path) { return !kvor_dir_is(path) && kvor_format(path) == KVOR_FMT_LIB; }

// with_folder: a file of a .kicad_symdir is read with its folder
// (load_in_folder).
int load(const char* path, Loaded* l, bool with_folder, const std::function<void()>* read_done)
{
    int ok;
    if (kvor_dir_is(path)) {
        ok = load_folder(path, l);
    } else if (kvor_format(path) == KVOR_FMT_SYM) {
        ok = with_folder ? load_in_folder(path, l) : -1;
        if (ok < 0) ok = load_sym(path, l);
    } else if (kvor_format(path) == KVOR_FMT_LIB) {
        ok = load_legacy(path, l, read_done);
    } else {
        kvor_error("kvor: cannot lint [%s]: a .lib (with its .dcm), a .kicad_sym or a .kicad_symdir folder is "
                   "linted\n", path);
        return 0;
    }
    for (size_t f = 0; f < l->in.files.size() && f < l->bytes.size(); f++) {  // a folder's
        l->in.files[f].data = l->bytes[f].data();
        l->in.files[f].size = l->bytes[f].size();
    }
    l->in.lib = &l->lib;
    l->in.library = kvor_lint_library_name(path);
    return ok;
}

// What one path gave: its piece of the output (made as if after another
// piece, see kvor_lint_piece_skip), its messages when a worker made it,
// its counts.
struct Done {
    std::string out, err;
    size_t findings = 0;
    KvorLintCounts c;
    bool unreadable = false;
    bool ready = false;
};

// The findings of the one file l.only of a folder read whole (see
// load_in_folder), in file and line order as kvor_lint gives them.
int lint_only(const Loaded& l, const KvorLintOptions& opt, std::vector<KvorLintFinding>* out)
{
    std::vector<size_t> ks;
    for (size_t k = 0; k < l.lib.symbols.size(); k++)
        if ((l.in.file_of.empty() ? 0 : l.in.file_of[k]) == l.only) ks.push_back(k);
    kvor_lint_bytes(l.in, opt, l.only, out);
    std::vector<std::vector<KvorLintFinding>> each;
    kvor_lint_symbols(l.in, opt, ks, &each);
    for (std::vector<KvorLintFinding>& e : each)
        for (KvorLintFinding& f : e) out->push_back(std::move(f));
    kvor_lint_sort(out);
    return 1;
}

// read_done (when given) is called once a legacy library is read.
void lint_path(const Args& a, const char* path, Done* d, const std::function<void()>* read_done = nullptr)
{
    Loaded l;
    // --fix writes the file from the model: of the file alone.
    if (!load(path, &l, !a.fix, read_done)) {
        kvor_error("kvor: %s: cannot be read, so it was not linted\n", path);
        d->unreadable = true;
        return;
    }
    std::vector<KvorLintFinding> findings;
    if (l.only == KVOR_LINT_NO_INDEX) {
        if (!kvor_lint(l.in, a.opt, &findings)) d->unreadable = true;
    } else if (!lint_only(l, a.opt, &findings)) {
        d->unreadable = true;
    }
    if (!kvor_lint_fix_path(path, a.fix, a.opt, &l.lib, l.in, &findings, 0)) d->unreadable = true;
    KvorLintReport rep;
    rep.files = l.only == KVOR_LINT_NO_INDEX ? l.in.files.size() : 1;
    size_t symbols = 0;
    for (size_t k = 0; k < l.lib.symbols.size(); k++) {
        size_t f = l.in.file_of.empty() ? 0 : l.in.file_of[k];
        if (l.only != KVOR_LINT_NO_INDEX && f != l.only) continue;
        symbols++;
        if (a.format == KVOR_LINT_JUNIT) rep.symbols.push_back({l.in.files[f].name, l.in.library, l.lib.symbols[k].name});
    }
    kvor_lint_count(findings, &d->c);
    d->c.symbols = symbols;
    d->c.files = rep.files;
    d->findings = findings.size();
    bool first = false;
    kvor_lint_write_piece(a.format, findings, rep, &first, &d->out);
}

}  // namespace

unsigned kvor_lint_threads = 0;

int kvor_lint_rule_list(const char* option, const char* value, std::vector<std::string>* out)
{
    size_t before = out->size();
    split_list(value, out);
    if (out->size() == before) {
        kvor_error("kvor: the option %s needs a rule number\n", option);
        return 0;
    }
    for (size_t k = before; k < out->size(); k++)
        if (kvor_lint_rule_find((*out)[k]) < 0) {
            kvor_error("kvor: unknown rule {%s}; kvor --lint --rules LIST takes the numbers of docs/lint.md's "
                       "table, such as S4.1\n",
                       (*out)[k].c_str());
            return 0;
        }
    return 1;
}

int kvor_lint_wanted(int argc, char** args)
{
    for (int i = 1; i < argc; i++) {
        if (!strcmp(args[i], "--")) return 0;
        if (!strcmp(args[i], "--lint")) return 1;
        if (valued(args[i])) i++;
    }
    return 0;
}

int kvor_lint_main(int argc, char** args)
{
    Args a;
    if (!scan(argc, args, &a)) return KVOR_EXIT_USAGE;
    std::vector<Done> done(a.paths.size());
    // Each path read, linted and written in its turn, none kept once
    // written: on workers when there are several (not for --fix, whose
    // writes and messages go one file after the other, nor with --debug's
    // echo of every line).
    unsigned workers = kvor_lint_threads ? kvor_lint_threads : kvor_par_cpus();
    if (a.fix || kvor_debug_mode || a.paths.size() < 2) workers = 1;
    if (workers > a.paths.size()) workers = static_cast<unsigned>(a.paths.size());
    KvorLintCounts c;
    bool unreadable = false, first = true;
    std::string out;
    kvor_lint_write_head(a.format, &out);
    auto put = [&](Done* d) {
        kvor_con_put(d->err);
        size_t skip = kvor_lint_piece_skip(a.format, d->out, d->findings, &first);
        fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
        fwrite(d->out.data() + skip, 1, d->out.size() - skip, stdout);
        c.errors += d->c.errors;
        c.warnings += d->c.warnings;
        c.symbols += d->c.symbols;
        c.files += d->c.files;
        if (d->unreadable) unreadable = true;
    };
    if (workers < 2) {
        for (const char* path : a.paths) {
            Done d;
            lint_path(a, path, &d);
            put(&d);
        }
    } else {
        // The writer (this thread) takes the paths' results in order as they
        // come, and paths of its own while the next is not in. The legacy libraries are read one at a time (legacy_lock):
        // a worker takes the next of them whenever none is being read, and
        // else the next other path, so that the one reader of the legacy
        // libraries is kept busy while the others read and check the rest.
        // While the results waiting for their turn hold more than a bound,
        // only the paths next in turn to be written are taken, so that a run
        // over many libraries keeps few.
        const size_t bound = 32u << 20;
        // The workers keep the processors busy: a .kicad_sym file is read on
        // its worker alone. A legacy library still takes the reader's own
        // helpers: the one reader of them is the run's longest chain.
        size_t keep_sym = kvor_sym_read_par_min, keep_top = kvor_sexp_top_par_min;
        kvor_sym_read_par_min = kvor_sexp_top_par_min = static_cast<size_t>(-1);
        std::vector<size_t> queue[2];
        for (size_t i = 0; i < a.paths.size(); i++) queue[is_legacy(a.paths[i]) ? 1 : 0].push_back(i);
        size_t head[2] = {0, 0};
        std::mutex m;
        std::condition_variable cv;
        size_t written = 0, waiting = 0;
        bool reading_legacy = false;
        // The path a worker takes now: its index, or done.size() to wait,
        // or done.size() + 1 when none is left; taken (false: only looked at).
        auto take = [&](bool* legacy, bool taken) -> size_t {
            bool left[2] = {head[0] < queue[0].size(), head[1] < queue[1].size()};
            if (!left[0] && !left[1]) return done.size() + 1;
            int q = left[1] && (!reading_legacy || !left[0]) ? 1 : 0;
            if (waiting >= bound) {
                // Only the paths next in turn to be written, nearest first.
                q = !left[1] || (left[0] && queue[0][head[0]] < queue[1][head[1]]) ? 0 : 1;
                if (queue[q][head[q]] >= written + 2 * workers) return done.size();
            }
            *legacy = q == 1;
            return taken ? queue[q][head[q]++] : queue[q][head[q]];
        };
        // A legacy library read: the next may be taken.
        std::function<void()> read_done = [&] {
            std::lock_guard<std::mutex> hold(m);
            reading_legacy = false;
            cv.notify_all();
        };
        // Path i read, checked and written into its result, with the lock
        // held before and after.
        auto lint_one = [&](size_t i, bool legacy, std::unique_lock<std::mutex>& lock) {
            if (legacy) reading_legacy = true;
            lock.unlock();
            Done d;
            std::string err;
            kvor_con_capture = &err;
            lint_path(a, a.paths[i], &d, legacy ? &read_done : nullptr);
            kvor_con_capture = nullptr;
            d.err = std::move(err);
            d.ready = true;
            lock.lock();
            waiting += d.out.size() + d.err.size();
            done[i] = std::move(d);
            cv.notify_all();
        };
        kvor_par_each(workers + 1, [&](unsigned t) {
            std::unique_lock<std::mutex> lock(m);
            bool legacy = false;
            if (t == 0) {
                while (written < done.size()) {
                    // While the next result is not in, the writer takes
                    // paths too (also when no worker could be started).
                    cv.wait(lock, [&] { return done[written].ready || take(&legacy, false) < done.size(); });
                    if (!done[written].ready) {
                        size_t i = take(&legacy, true);
                        lint_one(i, legacy, lock);
                        continue;
                    }
                    Done d = std::move(done[written]);
                    done[written] = Done();
                    waiting -= d.out.size() + d.err.size();
                    written++;
                    lock.unlock();
                    cv.notify_all();
                    put(&d);
                    lock.lock();
                }
                return;
            }
            for (;;) {
                size_t i;
                cv.wait(lock, [&] { return (i = take(&legacy, false)) != done.size(); });
                if (i > done.size()) return;
                lint_one(take(&legacy, true), legacy, lock);
            }
        });
        kvor_sym_read_par_min = keep_sym;
        kvor_sexp_top_par_min = keep_top;
    }
    kvor_lint_write_tail(a.format, first, &out);
    fwrite(out.data(), 1, out.size(), stdout);
    fflush(stdout);
    kvor_error("kvor --lint: %zu error%s, %zu warning%s in %zu symbol%s of %zu file%s\n", c.errors,
               c.errors == 1 ? "" : "s", c.warnings, c.warnings == 1 ? "" : "s", c.symbols,
               c.symbols == 1 ? "" : "s", c.files, c.files == 1 ? "" : "s");
    if (unreadable) return KVOR_EXIT_USAGE;
    return kvor_lint_status(c, a.opt) ? KVOR_EXIT_FAIL : KVOR_EXIT_OK;
}
