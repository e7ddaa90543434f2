// kvor --lint over many paths on workers: the output, the messages, the
// summary and the exit status are those of the paths one after the other,
// byte for byte, for any number of workers and in every form.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

#include "kvorcon.h"
#include "kvorlint_cli.h"
#include "kvorsymnorm.h"
#include "kvortest.h"

namespace {

struct Ran {
    int status = -1;
    std::string out, err;
};

std::string slurp(FILE* f)
{
    std::string s;
    rewind(f);
    char b[65536];
    for (size_t n; (n = fread(b, 1, sizeof b, f)) > 0;) s.append(b, n);
    fclose(f);
    return s;
}

// kvor_lint_main in this process, its two streams caught in files.
Ran lint(std::vector<std::string> args, unsigned threads)
{
    args.insert(args.begin(), {"kvor", "--lint"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    fflush(stdout);
    fflush(stderr);
    FILE* o = tmpfile();
    FILE* e = tmpfile();
    Ran r;
    if (!o || !e) return r;
    int so = dup(1), se = dup(2);
    dup2(fileno(o), 1);
    dup2(fileno(e), 2);
    unsigned keep = kvor_lint_threads;
    kvor_lint_threads = threads;
    r.status = kvor_lint_main(static_cast<int>(argv.size() - 1), argv.data());
    kvor_lint_threads = keep;
    fflush(stdout);
    fflush(stderr);
    dup2(so, 1);
    dup2(se, 2);
    close(so);
    close(se);
    r.out = slurp(o);
    r.err = slurp(e);
    return r;
}

std::string fixture(const char* rel) { return std::string(KVOR_FIXTURES) + "/" + rel; }

struct LintThreads : ::testing::Test {
    kvortest::TempDir dir;
    std::vector<std::string> paths;
    void SetUp() override
    {
        // Clean and faulty .kicad_sym files, legacy libraries with and
        // without messages of their documentation files, a folder, a path
        // that is missing and one that cannot be read, each more than once,
        // so that workers finish out of order.
        std::string clean = dir / "clean.kicad_sym";
        kvortest::write_file(clean, "(kicad_symbol_lib (version 20241209) (generator \"kicad_symbol_editor\"))\n");
        std::string broken = dir / "broken.kicad_sym";
        kvortest::write_file(broken, "(kicad_symbol_lib (version 20251024) (symbol \"A\"");
        const std::vector<std::string> some = {clean,
                                                fixture("lint/fix.kicad_sym"),
                                                fixture("sym/docbad.lib"),
                                                fixture("lint/forms.kicad_sym"),
                                                dir / "missing.kicad_sym",
                                                fixture("lib/kicad5.lib"),
                                                fixture("symdir/dir.kicad_symdir"),
                                                broken,
                                                fixture("sym/alias.lib"),
                                                fixture("sym/latin1.lib")};
        for (int round = 0; round < 3; round++)
            for (const std::string& p : some) paths.push_back(p);
        paths.push_back(clean);
    }
};

TEST_F(LintThreads, SameBytesForAnyNumberOfWorkers)
{
    // One worker reads a file on the reader's own threads too (their
    // messages logged and given on); many read each file on its worker.
    size_t keep = kvor_sym_read_par_min;
    kvor_sym_read_par_min = 256;
    for (const char* form : {"text", "json", "sarif", "junit", "github"}) {
        std::vector<std::string> args = paths;
        args.insert(args.begin(), {"--format", form});
        Ran one = lint(args, 1);
        EXPECT_EQ(2, one.status) << form;
        EXPECT_NE(std::string::npos, one.err.find("docbad.dcm:5: warning:")) << one.err;
        EXPECT_NE(std::string::npos, one.err.find("missing.kicad_sym: cannot be read")) << one.err;
        EXPECT_NE(std::string::npos, one.err.find("broken.kicad_sym:1:")) << one.err;
        EXPECT_NE(std::string::npos, one.out.find("alias.lib")) << form;
        for (unsigned t : {2u, 3u, 8u}) {
            Ran many = lint(args, t);
            EXPECT_EQ(one.status, many.status) << form << " on " << t;
            EXPECT_EQ(one.out, many.out) << form << " on " << t;
            EXPECT_EQ(one.err, many.err) << form << " on " << t;
        }
    }
    kvor_sym_read_par_min = keep;
}

TEST_F(LintThreads, FirstPathsWithoutFindings)
{
    // SARIF's results begin after paths that gave none, or none at all.
    std::string clean = paths[0];
    for (const std::vector<std::string>& set :
         {std::vector<std::string>{clean, clean, dir / "missing.kicad_sym", fixture("lint/forms.kicad_sym"), clean},
          std::vector<std::string>{clean, clean, clean}}) {
        std::vector<std::string> args = set;
        args.insert(args.begin(), {"--format", "sarif"});
        Ran one = lint(args, 1);
        Ran many = lint(args, 4);
        EXPECT_EQ(one.out, many.out);
        EXPECT_EQ(one.err, many.err);
        EXPECT_EQ(one.status, many.status);
        EXPECT_EQ(std::string::npos, one.out.find("[,")) << one.out;
    }
}

// The texts of a thread that keeps them are kept whole and in order, and
// written later as they would have been.
TEST(ConsoleThreads, CaptureKeepsTextsForTheCaller)
{
    std::string kept;
    kvor_con_capture = &kept;
    kvor_error("one %d\n", 1);
    kvor_debug("two\n");
    kvor_con_quiet = 1;
    kvor_error("dropped\n");
    kvor_con_quiet = 0;
    kvor_con_capture = nullptr;
    EXPECT_EQ("one 1\ntwo\n", kept);
    fflush(stderr);
    FILE* e = tmpfile();
    ASSERT_NE(nullptr, e);
    int se = dup(2);
    dup2(fileno(e), 2);
    kvor_con_put(kept);
    kvor_con_put(std::string(2000, 'x'));
    dup2(se, 2);
    close(se);
    EXPECT_EQ(kept + std::string(2000, 'x'), slurp(e));
}

}  // namespace
