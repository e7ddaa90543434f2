// Signals sent to the built kvor in the middle of a conversion. kvor is held
// deterministically: its input is a FIFO that the test writes, so kvor sits
// in a read of it while the signal arrives.
#include <gtest/gtest.h>

#include "test_sig_util.h"

using namespace sigtest;

namespace {

std::string wchan(pid_t pid)
{
    return read_file("/proc/" + std::to_string(pid) + "/wchan");
}

// The first lines of the information block of a signal sent by this process.
std::string block_start(int sig)
{
    return "Signal num {" + std::to_string(sig) + "}, errno {0}, code {0}\npid {" + std::to_string(getpid()) +
           "}, uid {" + std::to_string(getuid()) + "}, ";
}

// kvor converting a library that arrives through a FIFO, with or without an
// output file (an existing one, so that it shows whether it was touched).
struct HeldRun {
    TempDir dir;
    std::string in, out, sout, serr;
    std::string text;  // the library the test feeds
    bool named;
    pid_t pid = -1;
    int writer = -1;

    explicit HeldRun(bool output_named, int components = 40)
        : in(dir / "in.lib"), out(dir / "out.lib"), sout(dir / "stdout"), serr(dir / "stderr"),
          text(library_text(components)), named(output_named)
    {
        signal(SIGPIPE, SIG_IGN);
        if (mkfifo(in.c_str(), 0644) != 0) return;
        if (named) write_file(out, "old contents\n");
        pid = named ? spawn_kvor({in, out}, sout, serr) : spawn_kvor({in}, sout, serr);
        wait_for([&] { return (writer = open(in.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; });
        if (writer >= 0) fcntl(writer, F_SETFL, 0);
    }
    ~HeldRun()
    {
        if (writer >= 0) close(writer);
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    bool started() const { return pid > 0 && writer >= 0; }
    // Feeds the first n bytes of the library and waits until kvor waits for more.
    bool feed_part(size_t n)
    {
        if (write(writer, text.data(), n) != static_cast<ssize_t>(n)) return false;
        return wait_for([&] { return wchan(pid).find("pipe") != std::string::npos; });
    }
    // Sends sig and waits until a handler has taken it.
    bool send(int sig)
    {
        kill(pid, sig);
        return wait_for([&] { return !pending(pid, sig); });
    }
    // Feeds the rest of the library, ends the input, waits for the end.
    int finish(size_t from)
    {
        (void)!write(writer, text.data() + from, text.size() - from);
        close(writer);
        writer = -1;
        int st = wait_exit(pid);
        pid = -1;
        return st;
    }
    int wait_end()
    {
        int st = wait_exit(pid);
        pid = -1;
        return st;
    }
    std::string console() const { return read_file(named ? sout : serr); }  // where descriptions go
    std::vector<std::string> temporaries() const { return dir.names(".out.lib.kvor"); }
};

// What kvor makes of the same library when nothing disturbs it: the output
// file's text, or the standard output without an output file.
std::string reference(const std::string& text, bool named)
{
    TempDir d;
    write_file(d / "in.lib", text);
    std::vector<std::string> args = {d / "in.lib"};
    if (named) args.push_back(d / "out.lib");
    wait_exit(spawn_kvor(args, d / "stdout", d / "stderr"));
    return read_file(named ? d / "out.lib" : d / "stdout");
}

struct CalmCase {
    const char* name;
    std::vector<int> signals;
    bool named;
    const char* log;  // the lines kvor logs
    int described;    // descriptions written
};

void PrintTo(const CalmCase& c, std::ostream* os) { *os << c.name; }

class SignalRunGoesOn : public ::testing::TestWithParam<CalmCase> {};

TEST_P(SignalRunGoesOn, DescribedLoggedAndTheConversionCompletes)
{
    const CalmCase& c = GetParam();
    LogWatch log;
    HeldRun run(c.named);
    ASSERT_TRUE(run.started());
    size_t half = run.text.size() / 2;
    ASSERT_TRUE(run.feed_part(half));
    // One signal at a time: each is taken and done with before the next
    // (a handler can be interrupted by another signal).
    size_t done = 0;
    bool term_seen = false, alrm_seen = false;
    for (int s : c.signals) {
        ASSERT_TRUE(run.send(s)) << s;
        bool once = s == SIGTERM || s == SIGALRM;
        bool& seen = s == SIGTERM ? term_seen : alrm_seen;
        if (once && seen) continue;
        if (once) seen = true;
        done++;
        ASSERT_TRUE(wait_for([&] {
            return count_of(run.console(), "Signal num {") >= done &&
                   (!log.writable || count_of(log.appended(), "\n") >= done);
        })) << s;
    }
    int st = run.finish(half);
    ASSERT_TRUE(WIFEXITED(st)) << st;
    EXPECT_EQ(0, WEXITSTATUS(st)) << read_file(run.serr);

    std::string console = run.console();
    EXPECT_EQ(static_cast<size_t>(c.described), count_of(console, "Signal num {")) << console;
    std::string first_name = std::string(c.log).substr(0, std::string(c.log).find('\n') + 1);
    EXPECT_EQ(0u, console.find(std::string(c.named ? "\n" : "") + first_name + block_start(c.signals[0])))
        << console;
    if (c.named) {
        EXPECT_EQ(reference(run.text, true), read_file(run.out));
        EXPECT_EQ("", read_file(run.serr));
    } else {
        // The data stream carries the library and nothing else.
        EXPECT_EQ(reference(run.text, false), read_file(run.sout));
    }
    EXPECT_EQ(std::vector<std::string>{}, run.temporaries());
    if (log.writable) {
        EXPECT_EQ(c.log, log.appended());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalRunGoesOn,
    ::testing::Values(
        CalmCase{"TermOnce", {SIGTERM}, true, "15)SIGTERM - term\n", 1},
        CalmCase{"TermTwiceSecondSilent", {SIGTERM, SIGTERM}, true, "15)SIGTERM - term\n", 1},
        CalmCase{"TermWithDataOnStdout", {SIGTERM, SIGTERM}, false, "15)SIGTERM - term\n", 1},
        CalmCase{"WinchAndCont", {SIGWINCH, SIGCONT}, true, "28)SIGWINCH - window size chang\n18)SIGCONT - continue\n",
                 2},
        CalmCase{"WinchWithDataOnStdout", {SIGWINCH}, false, "28)SIGWINCH - window size chang\n", 1},
        CalmCase{"ChldAndAlrm", {SIGCHLD, SIGALRM, SIGALRM}, true, "17)SIGCHLD - children\n14)SIGALRM - alarm\n", 2}),
    [](const ::testing::TestParamInfo<CalmCase>& i) { return std::string(i.param.name); });

struct FatalCase {
    const char* name;
    int signal;  // 0: the first real-time signal but one
    bool named;
    const char* log;  // null: the signal's number
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class SignalEndsRun : public ::testing::TestWithParam<FatalCase> {};

TEST_P(SignalEndsRun, StatusOneAndTheOldOutputStays)
{
    const FatalCase& c = GetParam();
    int sig = c.signal ? c.signal : SIGRTMIN + 1;
    std::string logged = c.log ? c.log : std::to_string(sig);
    LogWatch log;
    HeldRun run(c.named);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.feed_part(run.text.size() / 2));
    kill(run.pid, sig);
    int st = run.wait_end();
    ASSERT_TRUE(WIFEXITED(st)) << st;
    EXPECT_EQ(1, WEXITSTATUS(st));

    std::string console = run.console();
    std::string expected = (c.named ? "\n" : "") + (c.log ? logged + "\n" : "") + block_start(sig);
    EXPECT_EQ(0u, console.find(expected)) << console;
    EXPECT_EQ(1u, count_of(console, "Signal num {"));
    if (c.named) {
        EXPECT_EQ("old contents\n", read_file(run.out));
    } else {
        // The data stream holds converted text only, if anything.
        std::string sout = read_file(run.sout);
        EXPECT_TRUE(sout.empty() || sout.rfind("EESchema-LIBRARY", 0) == 0) << sout;
        EXPECT_EQ(std::string::npos, sout.find("Signal num"));
    }
    EXPECT_EQ(std::vector<std::string>{}, run.temporaries());
    if (log.writable) {
        EXPECT_EQ(logged + "\n", log.appended());
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEndsRun,
                         ::testing::Values(FatalCase{"Int", SIGINT, true, "2)SIGINT - Interrupt"},
                                           FatalCase{"IntWithDataOnStdout", SIGINT, false, "2)SIGINT - Interrupt"},
                                           FatalCase{"TstpCutTo31", SIGTSTP, true, "20)SIGTSTP - terminal stop, ter"},
                                           FatalCase{"Hup", SIGHUP, true, "1)SIGHUP - Hangup"},
                                           FatalCase{"RealTime", 0, true, nullptr}),
                         [](const ::testing::TestParamInfo<FatalCase>& i) { return std::string(i.param.name); });

// SIGINT while a large file is converted on threads (it is sent as soon as
// the temporary output appears, while the threads are at work): the main
// thread's handler ends the run, describing it once, and the old output stays
// with no temporary file left. On a machine fast enough to finish first, the
// run must have replaced the output whole (as many units, the last line at
// its end); either way no state in between is ever left.
void interrupt_during_threads(const std::string& suffix, const std::string& text, const std::string& unit,
                              const std::string& last)
{
    LogWatch log;
    TempDir dir;
    std::string in = "big." + suffix, out = "out." + suffix, tmp = ".out." + suffix + ".kvor";
    write_file(dir / in, text);
    write_file(dir / out, "old contents\n");
    pid_t pid = spawn_kvor({dir / in, dir / out}, dir / "stdout", dir / "stderr");
    ASSERT_GT(pid, 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dir.names(tmp).empty() && waitpid(pid, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < until) {
    }
    kill(pid, SIGINT);
    int st = wait_exit(pid, 20);
    ASSERT_NE(-1, st) << "kvor did not end";
    ASSERT_TRUE(WIFEXITED(st)) << st;
    std::string err = read_file(dir / "stderr");
    if (WEXITSTATUS(st) == 1) {
        EXPECT_EQ("old contents\n", read_file(dir / out));
        std::string console = read_file(dir / "stdout") + err;
        EXPECT_EQ(1u, count_of(console, "Signal num {2}")) << console;
        if (log.writable) {
            EXPECT_EQ("2)SIGINT - Interrupt\n", log.appended());
        }
    } else {
        EXPECT_EQ(0, WEXITSTATUS(st)) << err;
        std::string result = read_file(dir / out);
        EXPECT_EQ(count_of(text, unit), count_of(result, unit));
        EXPECT_EQ(result.size() - last.size(), result.rfind(last));
    }
    EXPECT_EQ(std::vector<std::string>{}, dir.names(tmp));
}

TEST(SignalThreads, InterruptDuringAConversionOnThreads)
{
    interrupt_during_threads("lib", library_text(120000), "\nENDDEF\n", "#End Library\n");
}

TEST(SignalThreads, InterruptDuringANetlistConversionOnThreads)
{
    std::string text = "*PADS-PCB*\n*PART*\n";
    for (int i = 0; i < 20000; i++) text += "U" + std::to_string(i) + " SOIC-8\n";
    text += "*NET*\n";
    for (int s = 0; s < 200000; s++) {
        text += "*SIGNAL* N" + std::to_string(s) + "\n";
        for (int k = 0; k < 8; k++) text += "U" + std::to_string((s + k * 37) % 20000) + "." + std::to_string(k + 1) + " ";
        text += "\n";
    }
    text += "*END*\n";
    interrupt_during_threads("net", text, "*SIGNAL* ", "*END*\r\n");
}

// A reader of standard output that stops early (kvor big.lib | head -n 3,
// git's pager quit in the middle of a diff) or was never there: kvor ends
// promptly and quietly, as careful tools do, with status 1 and nothing on
// standard error; the signal goes to the log alone.
struct PipeCase {
    const char* name;
    std::vector<std::string> args;  // the .lib files in the test's folder
    int lines;                      // read before the reader goes; -1: gone from the start
};

class SignalPipe : public ::testing::TestWithParam<PipeCase> {};

TEST_P(SignalPipe, ReaderThatGoesEndsTheRunQuietly)
{
    const PipeCase& c = GetParam();
    LogWatch log;
    TempDir dir;
    std::string big = library_text(20000);
    write_file(dir / "big.lib", big);
    std::string other = big;
    for (size_t at = 0; (at = other.find("F0 \"R\"", at)) != std::string::npos; at += 6) other[at + 4] = 'U';
    write_file(dir / "other.lib", other);
    write_file(dir / "small.lib", library_text(3));
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a.find(".lib") != std::string::npos ? dir / a : a);
    int p[2];
    ASSERT_EQ(0, pipe2(p, O_CLOEXEC));
    if (c.lines < 0) close(p[0]);
    pid_t pid = spawn_kvor(args, "", dir / "stderr", p[1]);
    close(p[1]);
    if (c.lines >= 0) {
        int lines = 0;
        char ch;
        while (lines < c.lines && read(p[0], &ch, 1) == 1)
            if (ch == '\n') lines++;
        close(p[0]);
    }
    int st = wait_exit(pid, 30);
    ASSERT_NE(-1, st) << "kvor did not end";
    ASSERT_TRUE(WIFEXITED(st)) << st;
    EXPECT_EQ(1, WEXITSTATUS(st));
    EXPECT_EQ("", read_file(dir / "stderr"));
    if (log.writable) {
        EXPECT_EQ("13)SIGPIPE - pipe\n", log.appended());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, SignalPipe,
    ::testing::Values(PipeCase{"NormalFormToHead", {"big.lib"}, 3},
                      PipeCase{"DiffToHead", {"--diff", "big.lib", "other.lib"}, 1},
                      PipeCase{"LintJsonToHead", {"--lint", "--format", "json", "big.lib"}, 1},
                      PipeCase{"BrokenFromTheStart", {"small.lib"}, -1}),
    [](const ::testing::TestParamInfo<PipeCase>& i) { return std::string(i.param.name); });

} // namespace
