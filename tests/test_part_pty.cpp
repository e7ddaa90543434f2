// The answer reader and the part dialogue on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvor_pty.h"
#include "kvorkey.h"
#include "kvorsig.h"

namespace {

// ---------------------------------------------------------------------------
// kvor_key

TEST(Key, MatchesByLengthOfTheCode)
{
    u_char del[] = {0x7F, 'x'};
    u_char esc3[] = {27, '[', '3', '~'};
    u_char four[] = {1, 2, 3, 4};
    EXPECT_EQ(1, kvor_key(0x7F, del, 2));
    EXPECT_EQ(1, kvor_key(0x7F, del, -1));  // a one-byte code needs only len != 0
    EXPECT_EQ(0, kvor_key(0x7F, del, 0));
    EXPECT_EQ(0, kvor_key(0x7F, nullptr, 2));
    EXPECT_EQ(3, kvor_key(0x335B1B, esc3, 4));
    EXPECT_EQ(3, kvor_key(0x335B1B, esc3, 3));
    EXPECT_EQ(0, kvor_key(0x335B1B, esc3, 2));  // too few bytes left
    EXPECT_EQ(0, kvor_key(0x335B1B, del, 2));
    EXPECT_EQ(2, kvor_key(0x5B1B, esc3, 2));
    EXPECT_EQ(4, kvor_key(0x04030201, four, 4));
    EXPECT_EQ(0, kvor_key(0x04030201, four, 3));
}

// ---------------------------------------------------------------------------
// kvor_select: a child reads one answer from the terminal; the parent types.

struct SelectResult {
    int rvl = -2;
    char buf[64] = {};
    int restored = 0;  // 1 when attributes and descriptor flags were as on entry
};

struct SelectRun {
    KvorPty pty;
    SelectResult res;
    int status = -1;
};

// Runs kvor_select(buf, 64, echo, wait) in a child on a terminal, with buf
// holding prefill and kill_link set to kill. type gets the parent's pty
// once the terminal is raw (it is not called when raw is false).
void run_select(SelectRun& run, const std::string& prefill, int echo, int wait, int kill, bool wait_for_raw,
                const std::function<void(KvorPty&)>& type)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    ASSERT_TRUE(run.pty.start([&] {
        close(fds[0]);
        SelectResult r;
        strncpy(r.buf, prefill.c_str(), sizeof r.buf);
        struct termios before, after;
        tcgetattr(0, &before);
        int fl_before = fcntl(0, F_GETFL);
        kill_link = kill;
        signal(SIGHUP, SIG_IGN);  // a hang-up then shows as the end of input
        r.rvl = kvor_select(r.buf, 64, echo, wait);
        tcgetattr(0, &after);
        r.restored = fcntl(0, F_GETFL) == fl_before && before.c_lflag == after.c_lflag &&
                     before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
                     before.c_cflag == after.c_cflag;
        ssize_t w = write(fds[1], &r, sizeof r);
        return w == static_cast<ssize_t>(sizeof r) ? 0 : 1;
    }));
    close(fds[1]);
    if (wait_for_raw) {
        ASSERT_TRUE(run.pty.wait_raw());
        type(run.pty);
    }
    run.status = run.pty.wait();
    ssize_t got = read(fds[0], &run.res, sizeof run.res);
    close(fds[0]);
    ASSERT_EQ(0, run.status);
    ASSERT_EQ(static_cast<ssize_t>(sizeof run.res), got);
}

struct KeyCase {
    const char* what;
    const char* prefill;
    int echo;
    std::string keys;
    int rvl;
    std::string answer;
    std::string screen;
};

std::string many(char c, int n) { return std::string(static_cast<size_t>(n), c); }

std::string alphabet(int n)
{
    std::string s;
    for (int i = 0; i < n; i++) s += static_cast<char>('A' + i % 26);
    return s;
}

const std::string bs = "\x7f", del3 = "\x1b[3", erase = "\b \b";

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

class SelectKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SelectKeys, EditsEchoesAndEnds)
{
    const KeyCase& c = GetParam();
    SelectRun run;
    run_select(run, c.prefill, c.echo, 1, 0, true, [&](KvorPty& p) { ASSERT_TRUE(p.send(c.keys)); });
    EXPECT_EQ(c.rvl, run.res.rvl);
    EXPECT_EQ(c.answer, std::string(run.res.buf));
    EXPECT_EQ(c.screen, run.pty.out());
    EXPECT_EQ(1, run.res.restored);
}

const KeyCase key_cases[] = {
    {"enter", "", 1, "\r", 0, "", "\r\n"},
    {"linefeed", "", 1, "ab\n", 2, "ab", "ab\r\n"},
    {"typed", "", 1, "abc\r", 3, "abc", "abc\r\n"},
    {"backspace", "", 1, "abc" + bs + "d\r", 3, "abd", "abc" + erase + "d\r\n"},
    {"delete_key", "", 1, "abc" + del3 + "~\r", 3, "ab~", "abc" + erase + "~\r\n"},
    {"erase_in_middle", "", 1, "ab" + del3 + bs + "x\r", 1, "x", "ab" + erase + erase + "x\r\n"},
    {"backspace_empty", "", 1, bs + bs + "\r", 0, "", "\r\n"},
    {"cancel", "", 1, "abc\x1b", 0, "", "abc{Canceled}"},
    {"arrow_cancels", "", 1, "ab\x1b[A", 0, "", "ab{Canceled}"},
    {"control_bytes", "", 1, "a\x03\t\x08\r", 4, "a\x03\t\x08", "a\x03\t\x08\r\n"},
    {"paste_with_enter", "", 1, "ab\rcd", 2, "ab", "ab\r\n"},
    {"prefilled", "xy", 1, "z\r", 3, "xyz", "xyz\r\n"},
    {"prefilled_erased", "xy", 1, bs + bs + bs + "q\r", 1, "q", "xy" + erase + erase + "q\r\n"},
    {"stars", "", 2, "ab" + bs + "c\r", 2, "ac", "**" + erase + "*\r\n"},
    {"dollars", "", 3, "ab\r", 2, "ab", "$$\r\n"},
    {"silent", "", 0, "ab" + bs + "\r", 1, "a", "\r\n"},
    // 70 characters into 64 bytes: all echoed, the first 63 kept.
    {"overlong", "", 1, alphabet(70) + "\r", 63, alphabet(63), alphabet(70) + "\r\n"},
    // Erasing counts down from 70; the answer is then 62 characters and one more.
    {"overlong_erased", "", 1, alphabet(70) + many('\x7f', 8) + "Z\r", 63, alphabet(62) + "Z",
     alphabet(70) + [] {
         std::string s;
         for (int i = 0; i < 8; i++) s += "\b \b";
         return s;
     }() + "Z\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SelectKeys, ::testing::ValuesIn(key_cases),
                         [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.what); });

TEST(Select, KeysSplitOverSeveralReads)
{
    SelectRun run;
    run_select(run, "", 1, 1, 0, true, [](KvorPty& p) {
        ASSERT_TRUE(p.send("ab"));
        ASSERT_TRUE(p.expect("ab"));
        ASSERT_TRUE(p.send("\x7f"));
        ASSERT_TRUE(p.expect("\b \b"));
        ASSERT_TRUE(p.send("c\r"));
    });
    EXPECT_EQ(2, run.res.rvl);
    EXPECT_STREQ("ac", run.res.buf);
}

TEST(Select, NoWaitReturnsWhatIsThere)
{
    SelectRun run;
    run_select(run, "pre", 1, 0, 0, false, nullptr);
    EXPECT_EQ(3, run.res.rvl);
    EXPECT_STREQ("pre", run.res.buf);
    EXPECT_EQ("pre", run.pty.out());
    EXPECT_EQ(1, run.res.restored);
}

TEST(Select, SecondSigtermEndsAtOnce)
{
    SelectRun run;
    auto t0 = std::chrono::steady_clock::now();
    run_select(run, "ab", 1, 5, 2, false, nullptr);
    EXPECT_EQ(2, run.res.rvl);
    EXPECT_STREQ("ab", run.res.buf);
    EXPECT_EQ(1, run.res.restored);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
}

TEST(Select, FirstSigtermKeepsWaiting)
{
    SelectRun run;
    run_select(run, "", 1, 1, 1, true, [](KvorPty& p) {
        ASSERT_TRUE(p.send("a"));
        ASSERT_TRUE(p.expect("a"));
        ASSERT_TRUE(p.send("\r"));
    });
    EXPECT_EQ(1, run.res.rvl);
    EXPECT_STREQ("a", run.res.buf);
}

TEST(Select, HungUpTerminalEndsTheAnswer)
{
    SelectRun run;
    run_select(run, "", 1, 1, 0, true, [](KvorPty& p) {
        ASSERT_TRUE(p.send("ab"));
        ASSERT_TRUE(p.expect("ab"));
        p.hangup();
    });
    // The answer stands; the result is -1 only because a hung-up terminal
    // refuses to have its attributes put back.
    EXPECT_STREQ("ab", run.res.buf);
}

TEST(Select, NotATerminalFailsAtOnce)
{
    // In a child, with standard input a pipe and standard error captured.
    int in[2], err[2];
    ASSERT_EQ(0, pipe(in));
    ASSERT_EQ(0, pipe(err));
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(err[1], 2);
        char buf[64] = "kept";
        int r = kvor_select(buf, 64, 1, 1);
        _exit(r == -1 && strcmp(buf, "kept") == 0 ? 0 : 1);
    }
    close(in[0]);
    close(err[1]);
    int st = 0;
    ASSERT_EQ(pid, waitpid(pid, &st, 0));
    close(in[1]);
    char text[256] = {};
    ssize_t n = read(err[0], text, sizeof text - 1);
    close(err[0]);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(0, WEXITSTATUS(st));
    ASSERT_GT(n, 0);
    EXPECT_EQ("Set terminal attribute error {25}\r\n", std::string(text));
}

} // namespace
