// The answer reader and the part dialogue on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "kvor_pty.h"
#include "kvor_part_steps.h"
#include "kvortest.h"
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
        memcpy(r.buf, prefill.data(), std::min(prefill.size(), sizeof r.buf));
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
    pid_t got = 0;
    for (int i = 0; i < 10000 && (got = waitpid(pid, &st, WNOHANG)) == 0; i++) usleep(1000);
    if (got != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        FAIL() << "kvor_select waited on a standard input that is no terminal";
    }
    close(in[1]);
    char text[256] = {};
    ssize_t n = read(err[0], text, sizeof text - 1);
    close(err[0]);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(0, WEXITSTATUS(st));
    ASSERT_GT(n, 0);
    EXPECT_EQ("Set terminal attribute error {25}\r\n", std::string(text));
}

// ---------------------------------------------------------------------------
// The part dialogue of the built kvor on a terminal.

using kvortest::TempDir;

// kvor --part NAME in.lib out.lib in dir, on a terminal.
struct PartRun {
    TempDir dir;
    KvorPty pty;
    std::vector<std::string> args;
    std::vector<char*> argv;

    bool start(const std::string& part, const std::string& lib, bool ctty = true)
    {
        if (!kvortest::write_file(dir / "in.lib", lib)) return false;
        args = {KVOR_BIN, "--part", part, dir / "in.lib", dir / "out.lib"};
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return pty.exec(KVOR_BIN, argv.data(), ctty);
    }
    std::string output() const { return kvortest::read_file(dir / "out.lib"); }
};

std::string fixture(const std::string& name) { return kvortest::read_file(std::string(KVOR_FIXTURES) + "/part/" + name); }

const char header_only[] = "EESchema-LIBRARY Version 2.3 Date: 1/2/2020-3:04:05\n#\n#End Library\n";

TEST(Part, NewComponentEveryAnswerEmpty)
{
    if (!kvortest::lib_conversion()) GTEST_SKIP() << "library conversion not built yet";
    PartRun run;
    ASSERT_TRUE(run.start("74HC00", header_only));
    std::vector<Step> steps = new_component_steps("74HC00", 14);
    answer_all(run.pty, steps);
    ASSERT_EQ(0, run.pty.wait()) << run.pty.out();
    expect_same_lines(screen_of(steps), screen_lines(run.pty.out()));
    expect_same_lines(text_lines(fixture("74hc00.lib")), text_lines(run.output()));
}

TEST(Part, StandardInputNotATerminalTakesEveryDefault)
{
    if (!kvortest::lib_conversion()) GTEST_SKIP() << "library conversion not built yet";
    TempDir dir;
    ASSERT_TRUE(kvortest::write_file(dir / "in.lib", header_only));
    kvortest::RunResult r = kvortest::run_kvor({"--part", "74HC00", dir / "in.lib", dir / "out.lib"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    expect_same_lines(text_lines(fixture("74hc00.lib")), text_lines(kvortest::read_file(dir / "out.lib")));
    EXPECT_NE(std::string::npos, r.err.find("Set terminal attribute error {25}\r\n"));
}

// Replaces every from by to.
std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

TEST(Part, SecondSigtermTakesEveryRemainingDefault)
{
    if (!kvortest::lib_conversion()) GTEST_SKIP() << "library conversion not built yet";
    PartRun run;
    ASSERT_TRUE(run.start("74HC00", header_only));
    ASSERT_TRUE(run.pty.answer("Name [74HC00] ", "SIG\r"));
    ASSERT_TRUE(run.pty.expect("Reference [U] "));
    ASSERT_TRUE(run.pty.wait_raw());
    ASSERT_EQ(0, kill(run.pty.pid(), SIGTERM));
    ASSERT_TRUE(run.pty.expect("SIGTERM")) << run.pty.out();
    ASSERT_TRUE(run.pty.raw());  // the first one only counts; the answer goes on
    ASSERT_EQ(0, kill(run.pty.pid(), SIGTERM));
    ASSERT_EQ(0, run.pty.wait()) << run.pty.out();
    std::string want = replace_all(fixture("74hc00.lib"), "74HC00", "SIG");
    expect_same_lines(text_lines(want), text_lines(run.output()));
    struct termios t;
    ASSERT_TRUE(run.pty.attr(&t));
    EXPECT_EQ(run.pty.initial().c_lflag, t.c_lflag);
}

class PartFatalSignal : public ::testing::TestWithParam<int> {};

TEST_P(PartFatalSignal, RestoresTheTerminal)
{
    PartRun run;
    ASSERT_TRUE(run.start("74HC00", header_only));
    ASSERT_TRUE(run.pty.answer("Name [74HC00] ", "ab"));
    ASSERT_TRUE(run.pty.expect("ab"));
    ASSERT_TRUE(run.pty.raw());
    ASSERT_EQ(0, kill(run.pty.pid(), GetParam()));
    EXPECT_EQ(1, run.pty.wait());
    struct termios t;
    ASSERT_TRUE(run.pty.attr(&t));
    const struct termios& t0 = run.pty.initial();
    EXPECT_EQ(t0.c_lflag, t.c_lflag);
    EXPECT_EQ(t0.c_iflag, t.c_iflag);
    EXPECT_EQ(t0.c_oflag, t.c_oflag);
    EXPECT_EQ(t0.c_cflag, t.c_cflag);
    EXPECT_EQ(std::vector<std::string>{"in.lib"}, run.dir.names());  // no output, no temporary file
}

INSTANTIATE_TEST_SUITE_P(Signals, PartFatalSignal, ::testing::Values(SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == SIGINT ? "SIGINT" : "SIGHUP"; });

TEST(Part, TypedAnswersAndRefusedNumbers)
{
    if (!kvortest::lib_conversion()) GTEST_SKIP() << "library conversion not built yet";
    PartRun run;
    ASSERT_TRUE(run.start("NEW", header_only));
    const std::vector<Step> steps = {
        {"Name [NEW] ", "\r"},
        {"Reference [U] ", "IC\r"},
        {"Text offset [100] ", "10001\r"},
        {"Text offset [100] ", "-1\r"},
        {"Text offset [100] ", "50mil\r"},
        {"Display pin number [Y]/n ", "n\r"},
        {"Display pin name [Y]/n ", "yes\r"},
        {"Unit count [1] ", "70000\r"},
        {"Unit count [1] ", "300\r"},  // kept whole, not cut to 8 bits
        {"Unit can't be swapped [N]/y ", "y\r"},
        {"Power component [N]/y ", "x\r"},
        {"Alias,Enter to terminate ", "AL1\r"},
        {"Alias,Enter to terminate ", "AL2\r"},
        {"Alias,Enter to terminate ", "\r"},
        {"Pin count [14] ", "-1\r"},
        {"Pin count [14] ", "4097\r"},
        {"Pin count [14] ", "3\r"},
        {"Pin number 1 ", "10\r"},
        {"Pin name [10] ", "A B\r"},
        {etype_question('I'), "output\r"},
        {shape_question("L"), "lc\r"},
        {"Pin number 11 ", "\r"},
        {"Pin name [11] ", "\r"},
        {etype_question('I'), "w\r"},
        {shape_question("L"), "v\r"},
        {"Pin number 12 ", "0\r"},
        {"Pin name [1] ", "\r"},
        {etype_question('I'), "Z\r"},
        {shape_question("L"), "LIX\r"},
    };
    answer_all(run.pty, steps);
    ASSERT_EQ(0, run.pty.wait()) << run.pty.out();
    const std::string screen = replace_all(run.pty.out(), "\r", "");
    for (const char* m : {"Text offset {10001} out of range 0 to 10000\n", "Text offset {-1} out of range 0 to 10000\n",
                          "Unit count {70000} out of range 0 to 65535\n", "Pin count {-1} out of range 0 to 4096\n",
                          "Pin count {4097} out of range 0 to 4096\n"})
        EXPECT_NE(std::string::npos, screen.find(m)) << m;
    // Offset 50 and three pins: W = max(60 * 3, 60 * 2, 450) = 450, H = 200;
    // names of 180 and 120 and the gap of 150 just fit.
    const std::string want = "EESchema-LIBRARY Version 2.3 Date: 1/2/2020-3:4:5\n"
                             "#\n# NEW\n#\n"
                             "DEF NEW IC 0 50 N Y 300 L N\n"
                             "F0 \"IC\" 225 100 60 H V R B\n"
                             "F1 \"NEW\" 225 -200 60 H V R B\n"
                             "ALIAS AL1 AL2\n"
                             "DRAW\n"
                             "S -225 -100 225 100 0 0 1 N\n"
                             "X A_B 10 -375 0 150 R 60 60 0 0 O LC\n"
                             "X 11 11 375 50 150 L 60 60 0 0 w V\n"
                             "X 1 1 375 -50 150 L 60 60 0 0 I\n"
                             "ENDDRAW\n"
                             "ENDDEF\n"
                             "#\n"
                             "#End Library\n";
    expect_same_lines(text_lines(want), text_lines(run.output()));
}

// An existing component: pins renumbered and renamed, defaults taken by pin
// number, aliases kept and replaced, and what the dialogue does not ask
// about (footprint, datasheet, further fields, footprint filters) kept.
TEST(Part, EditExistingComponent)
{
    if (!kvortest::lib_conversion()) GTEST_SKIP() << "library conversion not built yet";
    PartRun run;
    ASSERT_TRUE(run.start("GATE", fixture("edit_in.lib")));
    const std::vector<Step> steps = {
        {"Name [GATE] ", "\r"},
        {"Reference [IC] ", "\r"},
        {"Text offset [40] ", "\r"},
        {"Display pin number [Y]/n ", "\r"},
        {"Display pin name y/[N] ", "\r"},
        {"Unit count [2] ", "\r"},
        {"Unit can't be swapped [Y]/n ", "\r"},
        {"Power component y/[N] ", "\r"},
        {"Alias,[GATE2].Enter to terminate ", "\r"},      // kept
        {"Alias,,[GATE3].Enter to terminate ", "NAND\r"},  // replaced
        {"Alias,Enter to terminate ", "EXTRA\r"},
        {"Alias,Enter to terminate ", "\r"},
        {"Pin count [5] ", "6\r"},
        {"Pin number 1 ", "3\r"},  // the old pin 3 supplies the defaults
        {"Pin name [OUT] ", "\r"},
        {etype_question('O'), "\r"},
        {shape_question("C"), "\r"},
        {"Pin number 4 ", "1\r"},
        {"Pin name [IN1] ", "DATA IN\r"},
        {etype_question('I'), "b\r"},
        {shape_question("L"), "\r"},
        {"Pin number 2 ", "\r"},
        {"Pin name [IN2] ", "\r"},
        {etype_question('I'), "\r"},
        {shape_question("I"), "\r"},
        {"Pin number 3 ", "5\r"},
        {"Pin name [GND] ", "\r"},
        {etype_question('I'), "\r"},  // N is none of the ten: shown as I, kept
        {shape_question("L"), "\r"},  // NIC is none of the seven: shown as L, kept
        {"Pin number 6 ", "\r"},      // a number the old component lacks
        {"Pin name [6] ", "\r"},
        {etype_question('I'), "\r"},
        {shape_question("L"), "\r"},
        {"Pin number 7 ", "4\r"},
        {"Pin name [VCC] ", "\r"},
        {etype_question('W'), "\r"},
        {shape_question("L"), "\r"},
    };
    answer_all(run.pty, steps);
    ASSERT_EQ(0, run.pty.wait()) << run.pty.out();
    expect_same_lines(screen_of(steps), screen_lines(run.pty.out()));
    expect_same_lines(text_lines(fixture("edit_out.lib")), text_lines(run.output()));
}

// The lines of text from the line that starts with first on.
std::string from_line(const std::string& text, const std::string& first)
{
    size_t at = text.find("\n" + first);
    return at == std::string::npos ? "<no " + first + ">" : text.substr(at + 1);
}

// With standard input not a terminal an existing component is regenerated
// from its own values: unit lock F, hidden pin names, the pin name "~" and
// type P stay; it is written last, after the others in their order.
TEST(Part, EditWithEveryDefaultKeepsTheComponentsValues)
{
    if (!kvortest::lib_conversion()) GTEST_SKIP() << "library conversion not built yet";
    TempDir dir;
    ASSERT_TRUE(kvortest::write_file(dir / "in.lib", fixture("edit_in.lib")));
    kvortest::RunResult r = kvortest::run_kvor({"--part", "OTHER", dir / "in.lib", dir / "out.lib"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Unit can't be swapped [N]/y "));
    std::string out = kvortest::read_file(dir / "out.lib");
    EXPECT_LT(out.find("# GATE\n"), out.find("# LAST\n"));
    // Offset 0, one pin: W = 60 * 5, H = 0; the pin on the right at the edge.
    EXPECT_EQ("# OTHER\n#\n"
              "DEF OTHER R 0 0 N Y 1 F N\n"
              "F0 \"R\" 150 0 60 H V R B\n"
              "F1 \"OTHER\" 150 -100 60 H V R B\n"
              "DRAW\n"
              "S -150 0 150 0 0 0 1 N\n"
              "X ~ 1 150 0 0 L 60 60 0 0 P\n"
              "ENDDRAW\n"
              "ENDDEF\n"
              "#\n"
              "#End Library\n",
              from_line(out, "# OTHER"));
}

// A terminal that hangs up (and sends no SIGHUP: it is not the controlling
// terminal) ends the answers; the dialogue runs to its end with defaults.
TEST(Part, HungUpTerminalRunsToTheEndWithDefaults)
{
    if (!kvortest::lib_conversion()) GTEST_SKIP() << "library conversion not built yet";
    PartRun run;
    ASSERT_TRUE(run.start("74HC00", header_only, false));
    ASSERT_TRUE(run.pty.answer("Name [74HC00] ", "HUP\r"));
    ASSERT_TRUE(run.pty.expect("Reference [U] "));
    ASSERT_TRUE(run.pty.wait_raw());
    run.pty.hangup();
    ASSERT_EQ(0, run.pty.wait());
    std::string want = replace_all(fixture("74hc00.lib"), "74HC00", "HUP");
    expect_same_lines(text_lines(want), text_lines(run.output()));
}

// The keys of the answer reader in the dialogue of the built kvor: erasing,
// ESC cancelling to the default, Ctrl-C stored as a character (raw mode
// sends no signal), a 70-character pin name kept to 63 characters.
TEST(Part, KeysInTheDialogue)
{
    if (!kvortest::lib_conversion()) GTEST_SKIP() << "library conversion not built yet";
    PartRun run;
    ASSERT_TRUE(run.start("74HC00", header_only));
    const std::string longname = alphabet(70);
    const std::vector<Step> steps = {
        {"Name [74HC00] ", "74HCX\x7f" "0\x1b[3~1\r"},  // 74HC, 74HC0, 74HC, 74HC~1
        {"Reference [U] ", "QQ\x1b"},                  // cancelled: the default
        {"Text offset [100] ", "\r"},
        {"Display pin number [Y]/n ", "\r"},
        {"Display pin name [Y]/n ", "\r"},
        {"Unit count [1] ", "\r"},
        {"Unit can't be swapped [N]/y ", "\r"},
        {"Power component [N]/y ", "\r"},
        {"Alias,Enter to terminate ", "A\x03" "B\r"},
        {"Alias,Enter to terminate ", "\r"},
        {"Pin count [14] ", "1\r"},
        {"Pin number 1 ", "\r"},
        {"Pin name [1] ", longname + "\r"},
        {etype_question('I'), "\r"},
        {shape_question("L"), "\r"},
    };
    answer_all(run.pty, steps);
    ASSERT_EQ(0, run.pty.wait()) << run.pty.out();
    std::string screen = replace_all(run.pty.out(), "\r", "");
    EXPECT_NE(std::string::npos, screen.find("Reference [U] QQ{Canceled}Text offset [100] \n"));
    EXPECT_NE(std::string::npos, screen.find("Name [74HC00] 74HCX\b \b0\b \b~1\n"));
    EXPECT_NE(std::string::npos, screen.find("Pin name [1] " + longname + "\n"));
    // One pin of 63 characters on the right: W = 63 * 60 + 300 rounded up to 4100.
    EXPECT_EQ("DEF 74HC~1 U 0 100 Y Y 1 0 N\n"
              "F0 \"U\" 2050 100 60 H V R B\n"
              "F1 \"74HC~1\" 2050 -200 60 H V R B\n"
              "ALIAS A\x03" "B\n"
              "DRAW\n"
              "S -2050 -100 2050 100 0 0 1 N\n"
              "X " + alphabet(63) + " 1 2350 0 300 L 60 60 0 0 I\n"
              "ENDDRAW\n"
              "ENDDEF\n"
              "#\n"
              "#End Library\n",
              from_line(run.output(), "DEF "));
}

// A resized terminal (SIGWINCH) interrupts the wait for keys; the answer
// being typed goes on.
TEST(Part, WindowResizeKeepsTheAnswer)
{
    if (!kvortest::lib_conversion()) GTEST_SKIP() << "library conversion not built yet";
    PartRun run;
    ASSERT_TRUE(run.start("74HC00", header_only));
    ASSERT_TRUE(run.pty.answer("Name [74HC00] ", "AB"));
    ASSERT_TRUE(run.pty.expect("AB"));
    ASSERT_EQ(0, kill(run.pty.pid(), SIGWINCH));
    ASSERT_TRUE(run.pty.expect("SIGWINCH")) << run.pty.out();
    ASSERT_TRUE(run.pty.send("C\r"));
    std::vector<Step> all = new_component_steps("74HC00", 14);
    std::vector<Step> steps(all.begin() + 1, all.begin() + 10);  // Reference to Pin count
    steps.back().keys = "0\r";
    answer_all(run.pty, steps);
    ASSERT_EQ(0, run.pty.wait()) << run.pty.out();
    EXPECT_NE(std::string::npos, run.output().find("\nDEF ABC U 0 100 Y Y 1 0 N\n")) << run.output();
}

} // namespace
