// The diff's own argument scan and driver (kvordiff_cli.h): both sides read
// (on threads), compared once, and the report written by the writer that
// OUT's extension names, or as text to standard output.
#include "kvordiff_cli.h"

#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#include <new>
#include <string>
#include <vector>

#include "kvorcon.h"
#include "kvordiff.h"
#include "kvordiff_html.h"
#include "kvordiff_lint.h"
#include "kvorfile.h"
#include "kvorlint_cli.h"
#include "kvorout.h"
#include "kvorrun.h"

namespace {

enum { EXIT_SAME = 0, EXIT_DIFFERS = 1, EXIT_TROUBLE = 2 };

// The reports that go to a file: OUT's extension and its writer.
struct KvorDiffWriter {
    const char* ext;
    int (*write)(const KvorDiff& d, std::string* out);
};
const KvorDiffWriter kWriters[] = {
    {"json", kvor_diff_json},
    {"md", kvor_diff_md},
    {"html", kvor_diff_html},
};

const KvorDiffWriter* writer_of(const char* name)
{
    const char* base = strrchr(name, '/');
    base = base ? base + 1 : name;
    const char* dot = strrchr(base, '.');
    if (!dot) return nullptr;
    for (const KvorDiffWriter& w : kWriters)
        if (!strcasecmp(dot + 1, w.ext)) return &w;
    return nullptr;
}

int usage(const char* what)
{
    kvor_error("kvor: --diff: %s\n", what);
    kvor_error("usage: kvor --diff [--color=auto|always|never] [--lint [--rules LIST] [--exclude LIST] "
               "[--no-warnings] [--no-exceptions] [--footprints DIR]] OLD NEW [OUT.json|OUT.md|OUT.html]\n");
    return EXIT_TROUBLE;
}

// --color=auto as git has it: colour on a terminal, or in git's pager.
bool color_auto()
{
    const char* term = getenv("TERM");
    if (term && !strcmp(term, "dumb")) return false;
    if (isatty(STDOUT_FILENO)) return true;
    const char* pager = getenv("GIT_PAGER_IN_USE");
    return pager && (!strcasecmp(pager, "true") || !strcmp(pager, "1"));
}

// Writes the bytes to the output opened (standard output when out is
// null) through the output-file machinery. 1 when all is in place.
int put(const char* out, const std::string& text)
{
    FILE* fo = out ? kvor_output_open(out) : stdout;
    if (!fo) return 0;
    kvor_fo = fo;
    kvor_out_reset();
    kvor_out_buffer(fo);
    kvor_out(text.data(), text.size());
    int ok = kvor_output_close(fo, 1);
    kvor_fo = nullptr;
    return ok;
}

bool same_file(const char* a, const char* b)
{
    struct stat sa, sb;
    if (!strcmp(a, b)) return strcmp(a, "/dev/null") != 0;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino &&
           !S_ISCHR(sa.st_mode);
}

}  // namespace

int kvor_diff_asked(int argc, char** args)
{
    for (int i = 1; i < argc; i++)
        if (!strcmp(args[i], "--diff")) return 1;
    return 0;
}

namespace {

int diff_main(int argc, char** args)
{
    int color = -1;  // auto
    bool lint = false, lint_only = false;  // --lint; a lint option given
    KvorLintOptions lint_opt;
    std::vector<const char*> files;
    bool options = true;
    for (int i = 1; i < argc; i++) {
        const char* a = args[i];
        if (options && !strcmp(a, "--")) {
            options = false;
        } else if (options && !strcmp(a, "--diff")) {
        } else if (options && (!strcmp(a, "--color") || !strncmp(a, "--color=", 8))) {
            const char* v = a[7] ? a + 8 : "always";
            if (!strcmp(v, "always"))
                color = 1;
            else if (!strcmp(v, "never"))
                color = 0;
            else if (!strcmp(v, "auto"))
                color = -1;
            else
                return usage("--color takes auto, always or never");
        } else if (options && !strcmp(a, "--no-color")) {
            color = 0;
        } else if (options && !strcmp(a, "--lint")) {
            lint = true;
        } else if (options && !strcmp(a, "--no-warnings")) {
            lint_opt.warnings = false;
            lint_only = true;
        } else if (options && !strcmp(a, "--no-exceptions")) {
            lint_opt.exceptions = false;
            lint_only = true;
        } else if (options && (!strcmp(a, "--rules") || !strcmp(a, "--exclude") || !strcmp(a, "--footprints"))) {
            if (i + 1 >= argc) return usage((std::string(a) + " needs a value").c_str());
            const char* v = args[++i];
            lint_only = true;
            if (!strcmp(a, "--footprints")) {
                struct stat st;
                if (stat(v, &st) != 0 || !S_ISDIR(st.st_mode))
                    return usage((std::string("--footprints {") + v + "} is not a folder").c_str());
                lint_opt.footprints = v;
            } else if (!kvor_lint_rule_list(a, v, !strcmp(a, "--rules") ? &lint_opt.rules : &lint_opt.exclude)) {
                return usage("a rule number of docs/lint.md's table is needed");
            }
        } else if (options && a[0] == '-' && a[1] == '-') {
            std::string what = std::string("unknown option ") + a;
            return usage(what.c_str());
        } else {
            files.push_back(a);
        }
    }

    if (lint_only && !lint) return usage("the lint options go with --lint");

    // git's external diff: path old-file old-hex old-mode new-file new-hex
    // new-mode, and for a rename or copy new-path and the similarity text.
    bool git = files.size() == 7 || files.size() == 9;
    const char *old_file, *old_path, *new_file, *new_path, *out = nullptr;
    if (git) {
        old_path = new_path = files[0];
        old_file = files[1];
        new_file = files[4];
        if (files.size() == 9) new_path = files[7];
    } else if (files.size() == 2 || files.size() == 3) {
        old_file = old_path = files[0];
        new_file = new_path = files[1];
        if (files.size() == 3) out = files[2];
    } else {
        return usage("OLD and NEW are needed, and at most an OUT");
    }
    if (out && !writer_of(out)) {
        std::string what = std::string("cannot write [") + out + "]: the report is written as .json, .md or .html";
        return usage(what.c_str());
    }
    if (kvor_diff_kind(old_path) < 0 || kvor_diff_kind(new_path) < 0) {
        const char* bad = kvor_diff_kind(old_path) < 0 ? old_path : new_path;
        std::string what = std::string("[") + bad + "] is not a symbol library (.lib, .kicad_sym or .kicad_symdir)";
        return usage(what.c_str());
    }

    KvorDiffSide a, b;
    // git's temporary files stand without their documentation files.
    a.with_doc = b.with_doc = !git;
    bool one = same_file(old_file, new_file) && !strcmp(old_path, new_path);
    if (one) {
        if (!kvor_diff_read(old_file, old_path, &a)) return EXIT_TROUBLE;
    } else if (!kvor_diff_read_both(old_file, old_path, new_file, new_path, &a, &b)) {
        return EXIT_TROUBLE;
    }
    KvorDiff d;
    if (!kvor_diff_compare(a, one ? a : b, &d)) return EXIT_TROUBLE;
    if (lint && !kvor_diff_lint(&d, lint_opt)) return EXIT_TROUBLE;

    std::string text;
    if (out) {
        if (!writer_of(out)->write(d, &text)) return EXIT_TROUBLE;
    } else {
        bool c = color < 0 ? color_auto() : color == 1;
        if (git) {
            if (c) text += "\033[1m";
            text += std::string("diff --kvor a/") + old_path + " b/" + new_path;
            if (c) text += "\033[m";
            text += '\n';
        }
        if (!kvor_diff_text(d, c, &text)) return EXIT_TROUBLE;
    }
    if (!put(out, text)) return EXIT_TROUBLE;
    if (git) return EXIT_SAME;
    return d.same ? EXIT_SAME : EXIT_DIFFERS;
}

}  // namespace

int kvor_diff_main(int argc, char** args)
{
    try {
        return diff_main(argc, args);
    } catch (const std::bad_alloc&) {
        kvor_error("kvor: --diff: out of memory\n");
        return EXIT_TROUBLE;
    }
}
