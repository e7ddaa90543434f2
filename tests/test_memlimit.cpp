// kvor under a tight limit of address space (ulimit -v), run as a user runs
// it: where a helper thread cannot be made (its stack does not fit) or
// memory runs out, the readers on threads fall back to one pass or fail with
// a message; kvor never aborts, and an output file that was there stays as
// it was.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "kvortest.h"

using namespace kvortest;

namespace {

// Runs kvor with args in dir under a limit of limit bytes of address space;
// standard output to out (a file name in dir, or /dev/null), standard error
// collected. status as run_kvor's.
RunResult run_limited(const std::vector<std::string>& args, const TempDir& dir, size_t limit,
                      const std::string& out = "/dev/null")
{
    RunResult r;
    std::string err = dir / "stderr";
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int o = open(out[0] == '/' ? out.c_str() : (dir / out).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0 || chdir(dir.path().c_str()) != 0) _exit(125);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = limit;
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(125);
        std::vector<char*> argv = kvortest::kvor_argv(args);
        execv(KVOR_BIN, argv.data());
        _exit(126);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid) return r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.err = read_file(err);
    return r;
}

// A legacy library of n resistors, each of its own name.
std::string resistors(int n, const char* ref)
{
    std::string s = "EESchema-LIBRARY Version 2.4\n#encoding utf-8\n";
    for (int i = 0; i < n; i++) {
        std::string name = "R" + std::to_string(i);
        s += "#\n# " + name + "\n#\nDEF " + name + " " + ref + " 0 0 N Y 1 F N\n";
        s += std::string("F0 \"") + ref + "\" 80 0 50 V V C CNN\nF1 \"" + name + "\" 0 0 50 V V C CNN\n";
        s += "F2 \"\" -70 0 50 V I C CNN\nF3 \"\" 0 0 50 H I C CNN\n";
        s += "DRAW\nS -40 -100 40 100 0 1 10 N\n";
        s += "X ~ 1 0 150 50 D 50 50 1 1 P\nX ~ 2 0 -150 50 U 50 50 1 1 P\nENDDRAW\nENDDEF\n";
    }
    return s + "#\n#End Library\n";
}

struct LimitCase {
    const char* name;
    std::vector<std::string> args;  // in the test's folder
    const char* out;                // the output file the run replaces, or null
    const char* to;                 // standard output: a file of the folder, or /dev/null
    bool tight;                     // 8 MB is too little for it
};

// The inputs, made once for all the cases: two libraries of other
// references, each as .lib and .kicad_sym.
class MemoryLimit : public ::testing::TestWithParam<LimitCase> {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        made_ = write_file(*dir_ / "a.lib", resistors(1600, "R")) && write_file(*dir_ / "b.lib", resistors(1600, "U")) &&
                run_kvor({"a.lib", "a.kicad_sym"}, dir_->path()).status == 0 &&
                run_kvor({"b.lib", "b.kicad_sym"}, dir_->path()).status == 0;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir* dir_;
    static bool made_;
};
TempDir* MemoryLimit::dir_ = nullptr;
bool MemoryLimit::made_ = false;

TEST_P(MemoryLimit, FailsCleanlyOrGivesTheWholeResult)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit in a limited address space";
#endif
    if (!lib_conversion()) GTEST_SKIP() << "no conversion of legacy libraries";
    const LimitCase& c = GetParam();
    ASSERT_TRUE(made_);
    const TempDir& dir = *dir_;
    // Above the size from which a .kicad_sym file is read on threads.
    ASSERT_GT(read_file(dir / "a.kicad_sym").size(), size_t(1) << 20);
    // The whole result, without a limit.
    RunResult whole = run_limited(c.args, dir, RLIM_INFINITY, c.to);
    ASSERT_LT(whole.status, 2) << whole.err;
    std::string want = c.out ? read_file(dir / c.out) : "";
    int failed = 0, done = 0;
    for (size_t mb = 8; mb <= 120; mb += 16) {
        SCOPED_TRACE(std::to_string(mb) + " MB");
        if (c.out) {
            ASSERT_TRUE(write_file(dir / c.out, "old\n"));
        }
        EXPECT_EQ(0, std::system(("rm -rf '" + dir / "out.kicad_symdir'").c_str()));  // a folder is made anew
        RunResult r = run_limited(c.args, dir, mb << 20, c.to);
        EXPECT_LT(r.status, 126) << r.err;  // no signal, no abort
        EXPECT_EQ(std::string::npos, r.err.find("terminate called")) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("Signal num")) << r.err;
        if (r.status == whole.status && r.err == whole.err) {
            done++;
            if (c.out) {
                EXPECT_EQ(want, read_file(dir / c.out));
            }
        } else {
            failed++;
            EXPECT_TRUE(r.err.find("memory") != std::string::npos || r.err.find("alloc") != std::string::npos)
                << r.err;
            if (c.out) {
                EXPECT_EQ("old\n", read_file(dir / c.out));
            }
        }
    }
    // Both ends are reached: the limits run from too tight to enough.
    if (c.tight) {
        EXPECT_GT(failed, 0);
    }
    EXPECT_GT(done, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MemoryLimit,
    ::testing::Values(LimitCase{"SymToFile", {"a.kicad_sym", "out.kicad_sym"}, "out.kicad_sym", "/dev/null", true},
                      LimitCase{"SymToStdout", {"a.kicad_sym"}, nullptr, "/dev/null", true},
                      LimitCase{"SymToFolder", {"a.kicad_sym", "out.kicad_symdir"}, nullptr, "/dev/null", true},
                      LimitCase{"LibToSym", {"a.lib", "out.kicad_sym"}, "out.kicad_sym", "/dev/null", false},
                      LimitCase{"Diff", {"--diff", "a.kicad_sym", "b.kicad_sym"}, nullptr, "/dev/null", true},
                      LimitCase{"DiffJson", {"--diff", "a.kicad_sym", "b.kicad_sym", "d.json"}, "d.json", "/dev/null", true}),
    [](const ::testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.name); });

}  // namespace
