// The signal module in the test process: names, installation, the
// description and the log line; handlers that end the process run in a
// forked child.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pty.h>
#include <termios.h>

#include "kvorcon.h"
#include "kvorfile.h"
#include "kvorout.h"
#include "kvorsig.h"
#include "kvorterm.h"
#include "test_sig_util.h"

using namespace sigtest;

namespace {

siginfo_t info_of(int signo)
{
    siginfo_t si;
    memset(&si, 0, sizeof si);
    si.si_signo = signo;
    return si;
}

// Runs f with the descriptor fd sent to a file; returns what f wrote there.
std::string capture_fd(int fd, const std::function<void()>& f)
{
    TempDir dir;
    std::string path = dir / "captured";
    int to = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int saved = dup(fd);
    fflush(nullptr);
    dup2(to, fd);
    close(to);
    f();
    fflush(nullptr);
    dup2(saved, fd);
    close(saved);
    return read_file(path);
}

void no_op(int, siginfo_t*, void*) {}

} // namespace

struct SigNameCase {
    int signo;
    int size;              // size of the caller's buffer; 0: none given
    const char* expected;  // null: no description
};

void PrintTo(const SigNameCase& c, std::ostream* os)
{
    *os << "signal " << c.signo << ", buffer " << c.size;
}

class SigName : public ::testing::TestWithParam<SigNameCase> {};

TEST_P(SigName, CutsToTheBufferAndKnowsOnlyOneToThirtyOne)
{
    const SigNameCase& c = GetParam();
    siginfo_t si = info_of(c.signo);
    char buf[64];
    memset(buf, 'x', sizeof buf);
    const char* got = kvor_sig_name(&si, c.size ? buf : nullptr, c.size);
    if (!c.expected) {
        EXPECT_EQ(nullptr, got);
        return;
    }
    ASSERT_NE(nullptr, got);
    EXPECT_STREQ(c.expected, got);
    if (c.size > 1) {
        EXPECT_EQ(buf, got);
        EXPECT_EQ('x', buf[c.size]) << "wrote past the buffer";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SigName,
    ::testing::Values(SigNameCase{1, 32, "1)SIGHUP - Hangup"}, SigNameCase{31, 32, "31)SIGSYS - bad system call"},
                      SigNameCase{9, 32, "9)SIGKILL - kill"},
                      SigNameCase{20, 32, "20)SIGTSTP - terminal stop, ter"},
                      SigNameCase{20, 0, "20)SIGTSTP - terminal stop, terminal command"},
                      SigNameCase{20, 1, "20)SIGTSTP - terminal stop, terminal command"},
                      SigNameCase{15, 2, "1"}, SigNameCase{15, 18, "15)SIGTERM - term"},
                      SigNameCase{15, 5, "15)S"}, SigNameCase{0, 32, nullptr}, SigNameCase{32, 32, nullptr},
                      SigNameCase{-1, 32, nullptr}, SigNameCase{35, 32, nullptr}));

TEST(SigName, TableHoldsEverySignalAtItsPlace)
{
    for (int k = 1; k <= 31; k++) {
        EXPECT_EQ(k, sginfo[k - 1].num);
        std::string prefix = std::to_string(k) + ")SIG";
        EXPECT_EQ(0u, std::string(sginfo[k - 1].name).rfind(prefix, 0)) << sginfo[k - 1].name;
    }
    EXPECT_EQ(nullptr, kvor_sig_name(nullptr, nullptr, 0));
}

struct SignalCase {
    int snum;
    int result;
    const char* message;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << "signal " << c.snum;
}

class SigInstall : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SigInstall, RefusesWhatCannotBeCaught)
{
    const SignalCase& c = GetParam();
    int r = -1;
    std::string err = capture_fd(2, [&] { r = kvor_signal(c.snum, no_op); });
    EXPECT_EQ(c.result, r);
    EXPECT_EQ(c.message, err);
}

INSTANTIATE_TEST_SUITE_P(Table, SigInstall,
                         ::testing::Values(SignalCase{9, 0, ""}, SignalCase{19, 0, ""},
                                           SignalCase{0, 0, "Set signal 0 handler error\n"},
                                           SignalCase{200, 0, "Set signal 200 handler error\n"}));

TEST(SigInstall, ActionHasTheFlagsAndTheHeldSignals)
{
    struct sigaction before {};
    ASSERT_EQ(0, sigaction(SIGUSR1, nullptr, &before));
    ASSERT_EQ(1, kvor_signal(SIGUSR1, no_op));
    struct sigaction now {};
    sigaction(SIGUSR1, nullptr, &now);
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(no_op), reinterpret_cast<void*>(now.sa_sigaction));
    EXPECT_EQ(SA_SIGINFO | SA_RESTART | SA_NODEFER, now.sa_flags & (SA_SIGINFO | SA_RESTART | SA_NODEFER));
    for (int s = 1; s < 32; s++) {
        bool held = s == SIGHUP || s == SIGINT || s == SIGTERM || s == SIGCHLD || s == SIGUSR2;
        EXPECT_EQ(held ? 1 : 0, sigismember(&now.sa_mask, s)) << s;
    }
}

// Installs everything in a child and reports the handler of every signal.
TEST(SigInstall, EveryCatchableSignalGetsItsHandler)
{
    int p[2];
    ASSERT_EQ(0, pipe(p));
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        int ok = kvor_sig_install();
        std::string rep = std::to_string(ok) + "\n";
        for (int s = 1; s <= SIGRTMAX; s++) {
            struct sigaction a {};
            sigaction(s, nullptr, &a);
            const char* h = "default";
            if (!(a.sa_flags & SA_SIGINFO)) h = a.sa_handler == SIG_DFL ? "default" : "other";
            else if (a.sa_sigaction == kvor_bad_signal_ext) h = "fatal";
            else if (a.sa_sigaction == kvor_sig_term_ext) h = "term";
            else if (a.sa_sigaction == kvor_sig_alarm_ext) h = "alarm";
            else if (a.sa_sigaction == kvor_sig_pipe_ext) h = "pipe";
            else if (a.sa_sigaction == kvor_sig_chld_ext) h = "chld";
            else if (a.sa_sigaction == kvor_sig_note_ext) h = "note";
            rep += std::to_string(s) + " " + h + "\n";
        }
        (void)!write(p[1], rep.data(), rep.size());
        _exit(0);
    }
    close(p[1]);
    std::string rep;
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) rep.append(buf, static_cast<size_t>(n));
    close(p[0]);
    waitpid(pid, nullptr, 0);

    std::string expected = "1\n";
    for (int s = 1; s <= SIGRTMAX; s++) {
        const char* h = "fatal";
        if (s == SIGKILL || s == SIGSTOP || s == SIGRTMAX) h = "default";
        else if (s == SIGTERM) h = "term";
        else if (s == SIGALRM) h = "alarm";
        else if (s == SIGPIPE) h = "pipe";
        else if (s == SIGCHLD) h = "chld";
        else if (s == SIGWINCH || s == SIGCONT) h = "note";
        else if (s > 31 && s < SIGRTMIN) h = "default";  // kept by the C library
        expected += std::to_string(s) + " " + h + "\n";
    }
    EXPECT_EQ(expected, rep);
}

class SigInfo : public ::testing::TestWithParam<int> {};

TEST_P(SigInfo, DescriptionGoesToTheStreamThatIsNotData)
{
    int data = GetParam();
    siginfo_t si = info_of(20);
    si.si_errno = -5;
    si.si_code = SI_USER;
    si.si_pid = 123;
    si.si_uid = 45;
    void* sptr = reinterpret_cast<void*>(static_cast<uintptr_t>(0xdeadbeef12ull));
    int r = 0;
    kvor_stdout_data = data;
    std::string err;
    std::string out = capture_fd(1, [&] { err = capture_fd(2, [&] { r = kvor_sig_info(&si, sptr); }); });
    kvor_stdout_data = 0;
    EXPECT_EQ(1, r);
    const std::string expected =
        "20)SIGTSTP - terminal stop, ter\n"
        "Signal num {20}, errno {-5}, code {0}\n"
        "pid {123}, uid {45}, status {0}, utime {0}, stime {0}\n"
        "value {0}, int {0}, ptr {0}, addr {123}, band {123}, fd {0}\n"
        "sptr {adbeef12}\n";
    EXPECT_EQ(data ? "" : expected, out);
    EXPECT_EQ(data ? expected : "", err);
}

INSTANTIATE_TEST_SUITE_P(StdoutData, SigInfo, ::testing::Values(0, 1));

TEST(SigInfo, RealTimeSignalHasNoNameLineAndNullInfoIsRefused)
{
    siginfo_t si = info_of(SIGRTMIN + 2);
    si.si_value.sival_int = -7;
    int dummy = 0;
    std::string out = capture_fd(1, [&] { EXPECT_EQ(1, kvor_sig_info(&si, &dummy)); });
    EXPECT_EQ(0u, out.find("Signal num {" + std::to_string(SIGRTMIN + 2) + "}, errno {0}, code {0}\n")) << out;
    EXPECT_NE(std::string::npos, out.find("value {-7}, int {-7}, ptr {-7}"));

    std::string err = capture_fd(2, [&] { EXPECT_EQ(0, kvor_sig_info(nullptr, &dummy)); });
    EXPECT_EQ(0u, err.find("Bad signal call sinfo=0x0 , sptr=0x")) << err;
    err = capture_fd(2, [&] { EXPECT_EQ(0, kvor_sig_info(&si, nullptr)); });
    EXPECT_NE(std::string::npos, err.find(" , sptr=0x0\n")) << err;
}

TEST(SigLog, AppendsTheCutNameOrTheNumber)
{
    LogWatch log;
    if (!log.writable) GTEST_SKIP() << "the signal log cannot be written here";
    siginfo_t tstp = info_of(20);
    siginfo_t rt = info_of(SIGRTMIN);
    siginfo_t term = info_of(15);
    EXPECT_EQ(1, kvor_sig_log(&tstp, nullptr));
    EXPECT_EQ(1, kvor_sig_log(&rt, nullptr));
    EXPECT_EQ(1, kvor_sig_log(&term, nullptr));
    EXPECT_EQ(0, kvor_sig_log(nullptr, nullptr));
    EXPECT_EQ("20)SIGTSTP - terminal stop, ter\n" + std::to_string(SIGRTMIN) + "\n15)SIGTERM - term\n",
              log.appended());
}

TEST(SigHandlers, SigtermIsDescribedOnceAndCountedAlways)
{
    LogWatch log;
    siginfo_t si = info_of(SIGTERM);
    int ctx = 0;
    kill_link = 0;
    std::string out = capture_fd(1, [&] {
        kvor_sig_term_ext(SIGTERM, &si, &ctx);
        EXPECT_EQ(1, kill_link);
        kvor_sig_term_ext(SIGTERM, &si, &ctx);
        kvor_sig_term_ext(SIGTERM, &si, &ctx);
    });
    EXPECT_EQ(3, kill_link);
    kill_link = 0;
    EXPECT_EQ(1u, count_of(out, "15)SIGTERM - term\n"));
    EXPECT_EQ(1u, count_of(out, "Signal num {15}"));
    if (log.writable) {
        EXPECT_EQ("15)SIGTERM - term\n", log.appended());
    }
}

TEST(SigHandlers, SigalrmIsDescribedOncePer256)
{
    LogWatch log;
    siginfo_t si = info_of(SIGALRM);
    int ctx = 0;
    sig_alrm = 0;
    std::string out = capture_fd(1, [&] {
        for (int i = 0; i < 257; i++) kvor_sig_alarm_ext(SIGALRM, &si, &ctx);
    });
    EXPECT_EQ(1, sig_alrm);
    EXPECT_EQ(2u, count_of(out, "14)SIGALRM - alarm\n"));
    debug_alrm = 0;
    sig_alrm = 0;
    out = capture_fd(1, [&] { kvor_sig_alarm_ext(SIGALRM, &si, &ctx); });
    debug_alrm = 1;
    sig_alrm = 0;
    EXPECT_EQ("", out);
    if (log.writable) {
        EXPECT_EQ("14)SIGALRM - alarm\n14)SIGALRM - alarm\n", log.appended());
    }
}

// A SIGPIPE from a pipe other than standard output (a FIFO written as the
// output file): one description (on standard output), one log line, no
// recursion, and the run goes on to see the failed writes. From a standard
// output that nobody reads: the run ends at the first write, status 1,
// without a word on either stream, the unfinished output file removed, the
// signal logged.
class SigPipe : public ::testing::TestWithParam<bool> {};

TEST_P(SigPipe, DescribedOnceOrEndsTheRunQuietly)
{
    bool on_stdout = GetParam();
    LogWatch log;
    TempDir dir;
    pid_t pid = fork();
    if (pid == 0) {
        int p[2];
        if (pipe(p) != 0) _exit(3);
        close(p[0]);
        int o = on_stdout ? p[1] : open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        int e = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(e, 2);
        if (!kvor_sig_install()) _exit(4);
        if (on_stdout && !kvor_output_open((dir / "out.lib").c_str())) _exit(7);
        for (int i = 0; i < 50; i++) {
            if (write(p[1], "data\n", 5) != -1 || errno != EPIPE) _exit(5);
        }
        _exit(kvor_sig_pipe_ex == 1 ? 0 : 6);
    }
    int status = wait_exit(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(on_stdout ? 1 : 0, WEXITSTATUS(status));
    EXPECT_EQ("", read_file(dir / "err"));
    std::vector<std::string> left;
    if (DIR* d = opendir(dir.path.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) left.push_back(e->d_name);
        closedir(d);
    }
    if (on_stdout) {
        EXPECT_EQ(std::vector<std::string>{"err"}, left);  // the temporary output file gone
    } else {
        std::string out = read_file(dir / "out");
        EXPECT_EQ(0u, out.find("13)SIGPIPE - pipe\nSignal num {13}")) << out;
        EXPECT_EQ(1u, count_of(out, "Signal num"));
    }
    if (log.writable) {
        EXPECT_EQ("13)SIGPIPE - pipe\n", log.appended());
    }
}

INSTANTIATE_TEST_SUITE_P(Handlers, SigPipe, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "BrokenStdout" : "AnotherPipe");
                         });

// The fatal handler puts the terminal back as the prompt reader found it.
TEST(SigHandlers, FatalSignalRestoresTheTerminal)
{
    LogWatch log;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal";
    struct termios before {};
    ASSERT_EQ(0, tcgetattr(slave, &before));
    int flags_before = fcntl(slave, F_GETFL);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (!kvor_sig_install()) _exit(3);
        if (!kvor_term_raw(slave)) _exit(4);
        raise(SIGHUP);
        _exit(5);
    }
    int status = wait_exit(pid);
    struct termios after {};
    ASSERT_EQ(0, tcgetattr(slave, &after));
    int flags_after = fcntl(slave, F_GETFL);
    close(slave);
    close(master);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(0, memcmp(before.c_cc, after.c_cc, sizeof before.c_cc));
    EXPECT_EQ(flags_before, flags_after);
    if (log.writable) {
        EXPECT_EQ("1)SIGHUP - Hangup\n", log.appended());
    }
}

// The fatal handler removes the temporary output and leaves the old file.
TEST(SigHandlers, FatalSignalLeavesTheOldOutput)
{
    LogWatch log;
    TempDir dir;
    std::string out = dir / "out.lib";
    write_file(out, "old contents\n");
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (!kvor_sig_install()) _exit(3);
        FILE* f = kvor_output_open(out.c_str());
        if (!f) _exit(4);
        fputs("half a library\n", f);
        fflush(f);
        raise(SIGINT);
        _exit(5);
    }
    int status = wait_exit(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_EQ("old contents\n", read_file(out));
    EXPECT_EQ(std::vector<std::string>{}, dir.names(".out.lib"));
    if (log.writable) {
        EXPECT_EQ("2)SIGINT - Interrupt\n", log.appended());
    }
}

// Descriptions written while the program prints: every printed line and
// every description comes out whole and in order.
TEST(SigHandlers, DescriptionsNeverBreakPrintedText)
{
    LogWatch log;
    TempDir dir;
    const int kLines = 20000;
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        int o = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        if (!kvor_sig_install()) _exit(3);
        (void)!write(ready[1], "r", 1);
        for (int i = 0; i < kLines; i++) kvor_printf("line %05d of the text that is being printed\n", i);
        _exit(0);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    close(ready[0]);
    for (int i = 0; i < 50; i++) {
        kill(pid, SIGCHLD);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    int st = wait_exit(pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;

    std::istringstream in(read_file(dir / "out"));
    std::string line;
    int next = 0, described = 0;
    char expect[64];
    while (std::getline(in, line)) {
        if (line == "17)SIGCHLD - children") {
            std::string block[4];
            for (std::string& b : block) std::getline(in, b);
            EXPECT_EQ(0u, block[0].find("Signal num {17}, errno {0}, code {0}")) << block[0];
            EXPECT_EQ(0u, block[1].find("pid {" + std::to_string(getpid()) + "}, uid {")) << block[1];
            EXPECT_EQ(0u, block[2].find("value {")) << block[2];
            EXPECT_EQ(0u, block[3].find("sptr {")) << block[3];
            described++;
            continue;
        }
        snprintf(expect, sizeof expect, "line %05d of the text that is being printed", next);
        ASSERT_EQ(expect, line);
        next++;
    }
    EXPECT_EQ(kLines, next);
    EXPECT_GE(described, 1);
    if (log.writable) {
        std::string one = "17)SIGCHLD - children\n", all;
        for (int i = 0; i < described; i++) all += one;
        EXPECT_EQ(all, log.appended());
    }
}
