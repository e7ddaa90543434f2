// The line reader and the token scanners, as tables: bytes in, lines out;
// text and cursor in, value, flags and cursor out.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "kvor.h"
#include "kvorio.h"
#include "kvortest.h"

namespace {

using kvortest::Capture;

// Makes bytes the input of the reader.
class Input {
public:
    // The byte count goes to fwrite explicitly, so NUL bytes reach the reader too. If tmpfile
    // fails, kvor_fi becomes null and the reads give -1, so the test fails on its expectations.
    explicit Input(const std::string& bytes)
    {
        f_ = tmpfile();
        if (f_) {
            fwrite(bytes.data(), 1, bytes.size(), f_);
            rewind(f_);
        }
        kvor_fi = f_;
        // The reader keeps state between calls, such as the line number, so it must be reset after
        // kvor_fi changes; otherwise the state of an earlier input would carry over into this one.
        kvor_read_reset();
    }
    // kvor_fi is cleared before the file is closed, so the global never points at a closed stream.
    // Debug mode is switched off here as well, so a test that turned it on does not affect later
    // ones.
    ~Input()
    {
        kvor_fi = nullptr;
        kvor_debug_mode = 0;
        kvor_read_reset();
        if (f_) fclose(f_);
    }
    // A copy would close the same stream a second time.
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

private:
    FILE* f_;
};

struct Line {
    std::string text;  // what the buffer holds (before its NUL)
    // For a cut line this is the length the whole folded line would have, so it can exceed the
    // size of text.
    int length;        // the result
    // 1 when the line and its NUL did not fit into the given size, else 0.
    int cut;
};

struct ReadCase {
    const char* name;
    std::string input;
    // The size passed to kvor_read. It includes the NUL, so at most size - 1 bytes of a line are
    // stored.
    int size;
    std::vector<Line> lines;  // the results of successive calls
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IoRead : public ::testing::TestWithParam<ReadCase> {};

// All calls of a row share one Input, so each call also checks where the previous one left the
// reader, for instance behind the unread rest of a cut line.
TEST_P(IoRead, Lines)
{
    const ReadCase& c = GetParam();
    Input in(c.input);
    for (size_t i = 0; i < c.lines.size(); i++) {
        // The buffer is filled afresh for each call with a nonzero byte, so a NUL found behind the
        // text must have been written by this call. The 7 in cut serves the same purpose, as the
        // reader gives 0 or 1.
        std::vector<char> buf(static_cast<size_t>(c.size) + 1, '#');
        unsigned char cut = 7;
        int n = kvor_read(buf.data(), c.size, &cut);
        EXPECT_EQ(c.lines[i].length, n) << "call " << i;
        EXPECT_EQ(c.lines[i].cut, cut) << "call " << i;
        size_t stored = c.lines[i].text.size();
        // The text is built with an explicit length because a line may hold NUL bytes, which a C
        // string comparison would stop at.
        EXPECT_EQ(c.lines[i].text, std::string(buf.data(), stored)) << "call " << i;
        EXPECT_EQ(0, buf[stored]) << "call " << i;
    }
}

// Takes the length separately, since building a string from a literal alone would end at its first
// NUL.
std::string bytes(const char* s, size_t n) { return std::string(s, n); }

// A closing {"", 0, 0} is the end of the input. It cannot be confused with an empty line, as those
// are skipped. Folding comes before cutting: "A    B    C" becomes "A B C", length 5, of which
// size 4 holds "A B" and the NUL. A line of exactly size bytes is already cut, because the NUL
// needs a place: eight letters in size 8 store seven.
INSTANTIATE_TEST_SUITE_P(
    Table, IoRead,
    ::testing::Values(
        ReadCase{"blank_lines_tab_and_spaces_fold", "\r\n\r\nDEF\tX  Y\r\n", 256, {{"DEF X Y", 7, 0}, {"", 0, 0}}},
        ReadCase{"line_of_blanks_is_one_space", "   \n", 256, {{" ", 1, 0}, {"", 0, 0}}},
        ReadCase{"leading_and_trailing_runs", "\t\v A \t B\t \n", 256, {{" A B ", 5, 0}, {"", 0, 0}}},
        ReadCase{"empty_lines_never_delivered", "\n\n\r\r\n\nA\n\n", 256, {{"A", 1, 0}, {"", 0, 0}}},
        ReadCase{"last_line_without_end", "A\nBC", 256, {{"A", 1, 0}, {"BC", 2, 0}, {"", 0, 0}}},
        ReadCase{"lone_cr_ends_lines", "A\rB\r\rC", 256, {{"A", 1, 0}, {"B", 1, 0}, {"C", 1, 0}, {"", 0, 0}}},
        ReadCase{"size_8_eight_letters_cut", "ABCDEFGH\n", 8, {{"ABCDEFG", 8, 1}, {"", 0, 0}}},
        ReadCase{"size_8_seven_letters_whole", "ABCDEFG\n", 8, {{"ABCDEFG", 7, 0}, {"", 0, 0}}},
        ReadCase{"rest_of_cut_line_consumed", "ABCDEFGHIJ\nK\n", 4, {{"ABC", 10, 1}, {"K", 1, 0}, {"", 0, 0}}},
        ReadCase{"folding_counts_before_cut", "A    B    C\n", 4, {{"A B", 5, 1}}},
        ReadCase{"size_1_holds_only_the_nul", "AB\n", 1, {{"", 2, 1}, {"", 0, 0}}},
        ReadCase{"high_bytes_and_nul_kept", bytes("\xff\x80 \0Z\n", 6), 256,
                 {{bytes("\xff\x80 \0Z", 5), 5, 0}, {"", 0, 0}}},
        ReadCase{"empty_input", "", 256, {{"", 0, 0}, {"", 0, 0}}},
        ReadCase{"only_line_ends", "\r\n\n\r", 256, {{"", 0, 0}}}),
    [](const ::testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

// Without an input file the result is -1 and both outputs keep their old values. With one, each
// output may be absent or have no room, and the line is still counted and consumed, so the next
// call starts on the following line.
TEST(IoReadEdges, NoInputFileSizeZeroAndNullBuffer)
{
    kvor_fi = nullptr;
    char buf[4] = {'#', '#', '#', '#'};
    unsigned char cut = 7;
    EXPECT_EQ(-1, kvor_read(buf, 4, &cut));
    EXPECT_EQ('#', buf[0]);
    EXPECT_EQ(7, cut);

    Input in("ABC\nDE\nFGH\n");
    EXPECT_EQ(3, kvor_read(buf, 0, &cut));  // size 0: nothing stored, flagged
    EXPECT_EQ('#', buf[0]);
    EXPECT_EQ(1, cut);
    EXPECT_EQ(2, kvor_read(nullptr, 16, &cut));  // counted and consumed
    // Three letters and the NUL fill the four bytes exactly. Getting "FGH" here also proves that
    // the two calls before consumed one line each.
    EXPECT_EQ(3, kvor_read(buf, 4, nullptr));
    EXPECT_STREQ("FGH", buf);
}

TEST(IoReadEdges, DebugModeEchoesEveryLine)
{
    Input in("A\tB\n\nC\n");
    kvor_debug_mode = 1;
    char buf[16];
    Capture out(1);
    kvor_read(buf, sizeof buf, nullptr);
    kvor_read(buf, sizeof buf, nullptr);
    kvor_read(buf, sizeof buf, nullptr);
    kvor_read(nullptr, 0, nullptr);  // no buffer, no echo
    // The echo shows the folded line and ends it with CR LF, whatever ended it in the input. The
    // empty line between A B and C is not echoed, but the third call, which meets the end of the
    // input, echoes an empty line.
    EXPECT_EQ("A B\r\nC\r\n\r\n", out.take());
}

// Lines beyond the 16-bit range: kvor_read gives their full length and cuts
// them; kvor_read_line delivers them whole.
TEST(IoReadEdges, LinesLongerThan65536Bytes)
{
    // The two tabs fold into one space, so the folded line has 100 + 1 + 69898 = 69999 bytes. A
    // length kept in 16 bits would come out as 4463.
    std::string lng(70000, 'a');
    lng[100] = '\t';
    lng[101] = '\t';
    std::string folded = lng.substr(0, 100) + " " + lng.substr(102);
    {
        Input in(lng + "\nB\n");
        char buf[256];
        unsigned char cut = 0;
        EXPECT_EQ(static_cast<int>(folded.size()), kvor_read(buf, sizeof buf, &cut));
        EXPECT_EQ(1, cut);
        // The buffer of 256 bytes holds the first 255 of the line and the NUL. The following read
        // must give "B", which shows that the long remainder was skipped.
        EXPECT_EQ(folded.substr(0, 255), buf);
        EXPECT_EQ(1, kvor_read(buf, sizeof buf, &cut));
        EXPECT_STREQ("B", buf);
    }
    // The first Input lives in its own block because its destructor clears kvor_fi; if it ended
    // after this one was built, it would take the new input away.
    Input in(lng + "\r\n\r\nB  C\r\n");
    // One KVOR_LINE serves all the calls and is freed once at the end. Its text is valid until the
    // next read, which overwrites it.
    KVOR_LINE line;
    ASSERT_EQ(1, kvor_read_line(&line));
    EXPECT_EQ(folded.size(), line.len);
    EXPECT_EQ(folded, std::string(reinterpret_cast<char*>(line.buf), line.len));
    EXPECT_EQ(0, line.buf[line.len]);
    ASSERT_EQ(1, kvor_read_line(&line));
    EXPECT_STREQ("B C", reinterpret_cast<char*>(line.buf));
    EXPECT_EQ(3u, line.len);
    // At the end of the input the buffer stays allocated and holds an empty string, so the caller
    // can still look at it and must still free it.
    EXPECT_EQ(0, kvor_read_line(&line));
    EXPECT_EQ(0, line.buf[0]);
    EXPECT_EQ(0u, line.len);
    kvor_line_free(&line);
    EXPECT_EQ(nullptr, line.buf);
}

// -1 means that there is no input, as distinct from 0 for its end. A line that never received any
// text may still be passed to kvor_line_free.
TEST(IoReadEdges, ReadLineWithoutInput)
{
    kvor_fi = nullptr;
    KVOR_LINE line;
    EXPECT_EQ(-1, kvor_read_line(&line));
    EXPECT_EQ(-1, kvor_read_line(nullptr));
    kvor_line_free(&line);
}

// kvor_read_line_no gives the physical line of the line last delivered,
// whatever ends the lines; both readers count alike.
struct LineNoCase {
    const char* name;
    std::string input;
    // One number for each delivered line, counted from 1. Empty lines are not delivered but do
    // count: "A\n\nB\nC\n" gives 1, 3, 4.
    std::vector<unsigned long> numbers;
};

void PrintTo(const LineNoCase& c, std::ostream* os) { *os << c.name; }

class IoLineNo : public ::testing::TestWithParam<LineNoCase> {};

TEST_P(IoLineNo, BothReaders)
{
    const LineNoCase& c = GetParam();
    for (int reader = 0; reader < 2; reader++) {
        Input in(c.input);
        // Before the first line is delivered the number is 0, also in the second round, since the
        // new Input has reset the count.
        EXPECT_EQ(0u, kvor_read_line_no());
        KVOR_LINE line;
        std::vector<unsigned long> got;
        for (;;) {
            char buf[64];
            // The readers report success differently, kvor_read by the line's length and
            // kvor_read_line by 1, but both give 0 at the end, so one test on r serves both.
            int r = reader ? kvor_read_line(&line) : kvor_read(buf, sizeof buf, nullptr);
            if (r <= 0) break;
            got.push_back(kvor_read_line_no());
        }
        kvor_line_free(&line);
        EXPECT_EQ(c.numbers, got) << (reader ? "kvor_read_line" : "kvor_read");
        // The call that met the end must leave the number at the last delivered line, even when
        // further line ends were skipped on the way.
        EXPECT_EQ(c.numbers.empty() ? 0u : c.numbers.back(), kvor_read_line_no());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, IoLineNo,
    ::testing::Values(LineNoCase{"lf", "A\n\nB\nC\n", {1, 3, 4}}, LineNoCase{"crlf", "A\r\n\r\nB\r\nC\r\n", {1, 3, 4}},
                      LineNoCase{"lone_cr", "A\r\rB\rC", {1, 3, 4}},
                      LineNoCase{"leading_empty_lines", "\r\n\n\rX\n", {4}},
                      LineNoCase{"mixed", "A\r\nB\nC\rD", {1, 2, 3, 4}}, LineNoCase{"empty", "", {}}),
    [](const ::testing::TestParamInfo<LineNoCase>& i) { return std::string(i.param.name); });

// The message shows the line as delivered, with the tab folded to a space, and prints the control
// byte \x01 as a question mark. The number is 3 because the empty second line counts.
TEST(IoReadWhere, NamesFileLineAndText)
{
    strcpy(kvor_ifile, "in.lib");
    {
        Input in("EESchema-LIBRARY Version 2.3\r\n\r\nDEF\tR\x01 R\r\nENDDEF\r\n");
        char buf[64];
        kvor_read(buf, sizeof buf, nullptr);
        kvor_read(buf, sizeof buf, nullptr);
        Capture err(2);
        kvor_read_where();
        EXPECT_EQ("kvor: in.lib:3: {DEF R? R}\n", err.take());
    }
    // The file name is a global, so it is emptied again for the tests that follow.
    kvor_ifile[0] = 0;
}

// IoScanners. Each row runs through the 16-bit cursor form and, when the
// cursor fits, the size_t form with the same result.
struct CmpCase {
    const char* text;
    const char* keyword;
    // Where the scan starts, with after as where it must leave the cursor. On a mismatch both are
    // the same.
    int cursor;
    int result;
    int after;
};

class IoCmp : public ::testing::TestWithParam<CmpCase> {};

TEST_P(IoCmp, Row)
{
    const CmpCase& c = GetParam();
    int cur = c.cursor;
    EXPECT_EQ(c.result, kvor_cmp(c.text, c.keyword, &cur));
    EXPECT_EQ(c.after, cur);
    // Only the 16-bit form accepts the rows whose cursor lies beyond the text, so those rows are
    // not given to the size_t form.
    if (static_cast<size_t>(c.cursor) <= strlen(c.text)) {
        size_t wide = static_cast<size_t>(c.cursor);
        EXPECT_EQ(c.result, kvor_cmp(c.text, c.keyword, &wide));
        EXPECT_EQ(static_cast<size_t>(c.after), wide);
    }
}

// kvor_cmp skips leading blanks and needs the keyword to be a whole word: "ENDDRAWX" does not
// match "ENDDRAW". An empty keyword matches when only blanks remain. A cursor of 65536 wraps to 0,
// so "DEF" matches and the cursor becomes 3. 65537 wraps to 1, where nothing matches, and the
// caller's value stays 65537, not 1.
INSTANTIATE_TEST_SUITE_P(Table, IoCmp,
                         ::testing::Values(CmpCase{"ENDDRAW", "ENDDRAW", 0, 1, 7}, CmpCase{"ENDDRAWX", "ENDDRAW", 0, 0, 0},
                                           CmpCase{"  X name", "X", 0, 1, 3}, CmpCase{"DEF R", "DEF", 0, 1, 3},
                                           CmpCase{"To 1", "T", 0, 0, 0}, CmpCase{"DE", "DEF", 0, 0, 0},
                                           CmpCase{"def", "DEF", 0, 0, 0}, CmpCase{"DEF R", "R", 3, 1, 5},
                                           CmpCase{"DEF R", "DEF", 1, 0, 1}, CmpCase{"   ", "", 0, 1, 3},
                                           CmpCase{"   ", "X", 0, 0, 0}, CmpCase{"", "", 0, 1, 0},
                                           CmpCase{"A B", "", 0, 0, 0}, CmpCase{"DEF", "DEF", 65536, 1, 3},
                                           CmpCase{"DEF", "DEF", 65536 + 1, 0, 65537},
                                           CmpCase{"DEF", "X", 40000, 0, 40000}));

TEST(IoCmp, NullText)
{
    int cur = 2;
    EXPECT_EQ(0, kvor_cmp(nullptr, "X", &cur));
    EXPECT_EQ(2, cur);
    // The cast picks the int overload, as a bare nullptr would fit the size_t one equally well.
    // Without a cursor the scan starts at the beginning.
    EXPECT_EQ(1, kvor_cmp("DEF", "DEF", static_cast<int*>(nullptr)));
}

struct NcmpCase {
    const char* text;
    const char* keyword;
    int cursor;
    // How many characters of the keyword are compared. Zero or a negative count compares none and
    // matches at once, after the leading blanks are skipped.
    int count;
    int caseblind;
    int result;
    int after;
};

class IoNcmp : public ::testing::TestWithParam<NcmpCase> {};

TEST_P(IoNcmp, Row)
{
    const NcmpCase& c = GetParam();
    int cur = c.cursor;
    EXPECT_EQ(c.result, kvor_ncmp(c.text, c.keyword, &cur, c.count, c.caseblind));
    EXPECT_EQ(c.after, cur);
    size_t wide = static_cast<size_t>(c.cursor);
    EXPECT_EQ(c.result, kvor_ncmp(c.text, c.keyword, &wide, c.count, c.caseblind));
    EXPECT_EQ(static_cast<size_t>(c.after), wide);
}

// Unlike kvor_cmp, a match also moves past the blanks behind it: " def y" takes one blank, three
// letters and one blank, giving 5. With count 3, "DEF" does not match the keyword "DE", because
// the keyword ends before the count is reached. The characters @ and ` differ by the same bit as
// upper and lower case letters, yet must stay distinct.
INSTANTIATE_TEST_SUITE_P(Table, IoNcmp,
                         ::testing::Values(NcmpCase{"DEFX Y", "DEF", 0, 3, 0, 1, 3},  // a prefix test
                                           NcmpCase{"DEF  Y", "DEF", 0, 3, 0, 1, 5},
                                           NcmpCase{" def y", "DEF", 0, 3, 1, 1, 5},
                                           NcmpCase{" def y", "DEF", 0, 3, 0, 0, 0},
                                           NcmpCase{"@", "`", 0, 1, 1, 0, 0},  // only A-Z fold
                                           NcmpCase{"DE", "DEF", 0, 3, 0, 0, 0},
                                           NcmpCase{"DEF", "DEF", 0, 3, 0, 1, 3},
                                           NcmpCase{"DEF", "DE", 0, 3, 0, 0, 0},
                                           NcmpCase{"DEFG", "DEFG", 0, 2, 0, 1, 2},
                                           NcmpCase{"  ", "X", 0, 0, 0, 1, 2},
                                           NcmpCase{"  ", "X", 0, 1, 0, 0, 0},
                                           NcmpCase{"  ABC", "X", 0, 0, 0, 1, 2},
                                           NcmpCase{"  ABC", "X", 0, -4, 0, 1, 2}));

struct StrCase {
    const char* text;
    int size;
    int cursor;
    const char* word;
    int after;
    int cut;
    // Tells a word that had no room from no word at all: with size 1, "AB" and "" both store an
    // empty string, but only "AB" sets found.
    int found;
};

class IoStr : public ::testing::TestWithParam<StrCase> {};

TEST_P(IoStr, Row)
{
    const StrCase& c = GetParam();
    for (int wide = 0; wide < 2; wide++) {
        // The array must be at least as large as the biggest size in the table, which is 16.
        unsigned char word[16];
        memset(word, '#', sizeof word);
        unsigned char cut = 7, found = 7;
        int cur = c.cursor;
        size_t wcur = static_cast<size_t>(c.cursor);
        int r = wide ? kvor_str(c.text, word, c.size, &wcur, &cut, &found)
                     : kvor_str(c.text, word, c.size, &cur, &cut, &found);
        EXPECT_EQ(1, r);
        EXPECT_EQ(c.after, wide ? static_cast<int>(wcur) : cur);
        EXPECT_EQ(c.cut, cut);
        EXPECT_EQ(c.found, found);
        if (c.word) {
            EXPECT_STREQ(c.word, reinterpret_cast<char*>(word));
        } else {
            EXPECT_EQ('#', word[0]);  // size 0: nothing stored
        }
    }
}

// A word that is too long is consumed whole: "ABCDE" in size 4 stores "ABC" and moves the cursor
// to 5, so the next scan does not begin inside it. The cursor stops on the blank behind a word,
// and the next call skips that blank, as the two "  AB CD" rows show. A quote is an ordinary
// character, so a quoted text ends at its first blank.
INSTANTIATE_TEST_SUITE_P(Table, IoStr,
                         ::testing::Values(StrCase{"ABCDE", 4, 0, "ABC", 5, 1, 1}, StrCase{"ABCD", 4, 0, "ABC", 4, 1, 1},
                                           StrCase{"ABC", 4, 0, "ABC", 3, 0, 1},
                                           StrCase{"  AB CD", 8, 0, "AB", 4, 0, 1},
                                           StrCase{"  AB CD", 8, 4, "CD", 7, 0, 1},
                                           StrCase{"A\tB", 8, 0, "A", 1, 0, 1}, StrCase{"A\vB", 8, 0, "A", 1, 0, 1},
                                           StrCase{"   ", 8, 0, "", 3, 0, 0}, StrCase{"", 8, 0, "", 0, 0, 0},
                                           StrCase{"AB", 0, 0, nullptr, 2, 1, 1},
                                           StrCase{"AB", 1, 0, "", 2, 1, 1}, StrCase{"", 1, 0, "", 0, 0, 0},
                                           StrCase{"\"a b\"", 16, 0, "\"a", 2, 0, 1}));

// Each output may be null. The second call starts at cursor 1, so it takes only the "B" and ends
// at 2.
TEST(IoStr, NullTextAndOutputs)
{
    int cur = 1;
    EXPECT_EQ(0, kvor_str(nullptr, nullptr, 4, &cur, nullptr, nullptr));
    EXPECT_EQ(1, cur);
    EXPECT_EQ(1, kvor_str("AB CD", nullptr, 4, &cur, nullptr, nullptr));
    EXPECT_EQ(2, cur);
}

struct IntCase {
    const char* text;
    int cursor;
    int value;
    int found;
    int after;
};

class IoInt : public ::testing::TestWithParam<IntCase> {};

// The result is 1 even when the text holds no number; found tells the difference, and the value is
// then set to 0. The starting 12345 shows that this 0 was really stored.
TEST_P(IoInt, Row)
{
    const IntCase& c = GetParam();
    for (int wide = 0; wide < 2; wide++) {
        int v = 12345;
        unsigned char found = 7;
        int cur = c.cursor;
        size_t wcur = static_cast<size_t>(c.cursor);
        EXPECT_EQ(1, wide ? kvor_int(c.text, &v, &wcur, &found) : kvor_int(c.text, &v, &cur, &found));
        EXPECT_EQ(c.value, v);
        EXPECT_EQ(c.found, found);
        EXPECT_EQ(c.after, wide ? static_cast<int>(wcur) : cur);
    }
}

// Values wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1. Blanks may stand between the minus
// and the digits. A minus without digits is still consumed, so "- x" ends at 2 with found 0, while
// a plus is not accepted and leaves the cursor alone. A leading zero does not mean octal.
INSTANTIATE_TEST_SUITE_P(Table, IoInt,
                         ::testing::Values(IntCase{" -50 20", 0, -50, 1, 4}, IntCase{" -50 20", 4, 20, 1, 7},
                                           IntCase{"12abc", 0, 12, 1, 2}, IntCase{"N", 0, 0, 0, 0},
                                           IntCase{"- 5", 0, -5, 1, 3}, IntCase{"-", 0, 0, 0, 1},
                                           IntCase{"- x", 0, 0, 0, 2}, IntCase{"+5", 0, 0, 0, 0},
                                           IntCase{"4294967297", 0, 1, 1, 10},
                                           IntCase{"2147483648", 0, INT_MIN, 1, 10},
                                           IntCase{"-2147483648", 0, INT_MIN, 1, 11}, IntCase{"040", 0, 40, 1, 3},
                                           IntCase{"  ", 0, 0, 0, 2}, IntCase{"", 0, 0, 0, 0},
                                           IntCase{"1.5", 0, 1, 1, 1}));

struct XintCase {
    const char* text;
    unsigned int value;
    int found;
    int after;
};

class IoXint : public ::testing::TestWithParam<XintCase> {};

TEST_P(IoXint, Row)
{
    const XintCase& c = GetParam();
    for (int wide = 0; wide < 2; wide++) {
        unsigned int v = 12345;
        unsigned char found = 7;
        int cur = 0;
        size_t wcur = 0;
        EXPECT_EQ(1, wide ? kvor_xint(c.text, &v, &wcur, &found) : kvor_xint(c.text, &v, &cur, &found));
        EXPECT_EQ(c.value, v);
        EXPECT_EQ(c.found, found);
        EXPECT_EQ(c.after, wide ? static_cast<int>(wcur) : cur);
    }
}

// There is no 0x prefix: "0x1F" reads the 0 and stops at the x. Of "100000001", nine hex digits,
// the low 32 bits remain, giving 1. A minus is not accepted.
INSTANTIATE_TEST_SUITE_P(Table, IoXint,
                         ::testing::Values(XintCase{"0x1F", 0, 1, 1}, XintCase{" fF", 255, 1, 3},
                                           XintCase{"DeadBeef!", 0xDEADBEEFu, 1, 8},
                                           XintCase{"100000001", 1, 1, 9}, XintCase{"-1", 0, 0, 0},
                                           XintCase{"G", 0, 0, 0}, XintCase{"", 0, 0, 0}));

struct DoubleCase {
    const char* text;
    double value;
    int found;
    int after;
};

class IoDouble : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(IoDouble, Row)
{
    const DoubleCase& c = GetParam();
    for (int wide = 0; wide < 2; wide++) {
        double v = 12345;
        unsigned char found = 7;
        int cur = 0;
        size_t wcur = 0;
        EXPECT_EQ(1, wide ? kvor_double(c.text, &v, &wcur, &found) : kvor_double(c.text, &v, &cur, &found));
        EXPECT_DOUBLE_EQ(c.value, v) << c.text;
        EXPECT_EQ(c.found, found) << c.text;
        EXPECT_EQ(c.after, wide ? static_cast<int>(wcur) : cur) << c.text;
    }
}

// Exponents are not read, so "1.5e3" gives 1.5 and stops at the e. A lone minus counts as found
// with value 0, unlike in kvor_int, whereas a lone point is consumed but not found. In " - 2.25 x"
// the cursor ends at 3 + 4 = 7.
INSTANTIATE_TEST_SUITE_P(Table, IoDouble,
                         ::testing::Values(DoubleCase{"1.5e3", 1.5, 1, 3}, DoubleCase{".5", 0.5, 1, 2},
                                           DoubleCase{"5.", 5.0, 1, 2}, DoubleCase{" - 2.25 x", -2.25, 1, 7},
                                           DoubleCase{"-", 0.0, 1, 1}, DoubleCase{"abc", 0.0, 0, 0},
                                           DoubleCase{"+1", 0.0, 0, 0}, DoubleCase{".", 0.0, 0, 1},
                                           DoubleCase{"12.375", 12.375, 1, 6}));

// Null text gives 0 and leaves value, cursor and found as they were. Text without a number
// differs: it gives 1 and clears value and found.
TEST(IoScanners, NullTextChangesNothing)
{
    int v = 5, cur = 3;
    unsigned int x = 5;
    double d = 5;
    unsigned char found = 7;
    EXPECT_EQ(0, kvor_int(nullptr, &v, &cur, &found));
    EXPECT_EQ(0, kvor_xint(nullptr, &x, &cur, &found));
    EXPECT_EQ(0, kvor_double(nullptr, &d, &cur, &found));
    EXPECT_EQ(0, kvor_ncmp(nullptr, "A", &cur, 1, 0));
    EXPECT_EQ(5, v);
    EXPECT_EQ(5u, x);
    EXPECT_EQ(5, d);
    EXPECT_EQ(3, cur);
    EXPECT_EQ(7, found);
    EXPECT_EQ(1, kvor_int(" 7", nullptr, static_cast<int*>(nullptr), nullptr));
}

// Past 65535 the 16-bit cursor wraps; the size_t cursor walks on.
TEST(IoScanners, WideCursorOnLongText)
{
    // With 70000 blanks in front, the wide cursor ends at 70003 behind DEF, then passes " 123" and
    // " name" to reach the text's size, 70012.
    std::string text = std::string(70000, ' ') + "DEF 123 name";
    size_t cur = 0;
    EXPECT_EQ(1, kvor_cmp(text.c_str(), "DEF", &cur));
    EXPECT_EQ(70003u, cur);
    int v = 0;
    EXPECT_EQ(1, kvor_int(text.c_str(), &v, &cur, nullptr));
    EXPECT_EQ(123, v);
    unsigned char word[8];
    EXPECT_EQ(1, kvor_str(text.c_str(), word, sizeof word, &cur, nullptr, nullptr));
    EXPECT_STREQ("name", reinterpret_cast<char*>(word));
    EXPECT_EQ(text.size(), cur);

    // The scan itself still finds DEF at 70000, but the stored cursor is 70003 - 65536 = 4467,
    // which points back into the blanks.
    int short_cur = 0;
    EXPECT_EQ(1, kvor_cmp(text.c_str(), "DEF", &short_cur));
    EXPECT_EQ(70003 & 0xFFFF, short_cur);
}

// Space, tab and vertical tab count as blanks anywhere in the text, also as its last character. CR
// and LF do not.
TEST(IoScanners, Space)
{
    EXPECT_EQ(1, kvor_space("A B"));
    EXPECT_EQ(1, kvor_space("A\tB"));
    EXPECT_EQ(1, kvor_space("AB\v"));
    EXPECT_EQ(0, kvor_space("A\rB\n"));
    EXPECT_EQ(0, kvor_space(""));
    EXPECT_EQ(0, kvor_space(nullptr));
}

} // namespace

// The line ends of a reading with keep (the library's): the first line end
// of the input decides whether a CR alone ends a line or is a blank; the
// reader finds what kvor_cr_lines finds from the bytes.
struct KeepCase {
    const char* name;
    std::string bytes;
    // 1 when a CR alone ends a line, 0 when it is read as a blank.
    int cr;                          // kvor_cr_lines
    std::vector<std::string> lines;  // as kvor_read_line with keep delivers them
};

class IoKeepEnds : public ::testing::TestWithParam<KeepCase> {};

TEST_P(IoKeepEnds, FirstLineEndDecides)
{
    const KeepCase& c = GetParam();
    EXPECT_EQ(c.cr, kvor_cr_lines(c.bytes.data(), c.bytes.size()));
    for (bool memory : {false, true}) {
        Input in(c.bytes);
        // Called after Input has reset the reader, this makes the bytes in memory the source
        // instead of the file. They are not copied, so they must outlive the reading.
        if (memory) kvor_read_memory(c.bytes.data(), c.bytes.size());
        KVOR_LINE line;
        // Must be set before the first read. Runs of blanks then stay as they are, though a tab
        // still becomes a space, as "A\tB" shows.
        line.keep = 1;
        std::vector<std::string> got;
        while (kvor_read_line(&line) == 1) got.emplace_back(reinterpret_cast<char*>(line.buf), line.len);
        kvor_line_free(&line);
        EXPECT_EQ(c.lines, got) << (memory ? "memory" : "file");
        kvor_read_reset();
    }
}

// In "A\nB  C\rD\nE\r\n" the first line end is an LF, so the later CR becomes a blank and gives "B
// C D". In "A\r\r\nB\rC\n" the first CR is followed by another CR, not an LF, so it stands alone
// and each CR ends a line. A CR as the very last byte does not decide for lone CRs, yet it adds no
// blank to the line either.
INSTANTIATE_TEST_SUITE_P(
    Table, IoKeepEnds,
    ::testing::Values(KeepCase{"lf", "A\nB  C\rD\nE\r\n", 0, {"A", "B  C D", "E"}},
                      KeepCase{"crlf", "A\r\nB\rC\r\n", 0, {"A", "B C"}},
                      KeepCase{"cr_alone", "A  B\rC\r\rD\r", 1, {"A  B", "C", "D"}},
                      KeepCase{"cr_alone_then_lf_and_crlf", "A\rB\nC\r\nD\rE", 1, {"A", "B", "C", "D", "E"}},
                      KeepCase{"leading_cr_alone", "\r\rA\rB", 1, {"A", "B"}},
                      KeepCase{"leading_crlf", "\r\nA\rB", 0, {"A B"}},
                      KeepCase{"cr_at_the_end_only", "A\r", 0, {"A"}},
                      KeepCase{"cr_cr_lf", "A\r\r\nB\rC\n", 1, {"A", "B", "C"}},
                      KeepCase{"no_line_end", "A\tB", 0, {"A B"}}, KeepCase{"empty", "", 0, {}}),
    [](const ::testing::TestParamInfo<KeepCase>& i) { return std::string(i.param.name); });

// A part of an input read on its own is told its input's line ends.
TEST(IoKeepEnds, ToldTheWholeInputsEnds)
{
    // Judged by its own bytes this part would have lone CRs as line ends, since its first line end
    // is one. The round with 0 therefore shows that the told value wins.
    const std::string part = "A\rB\nC\r";
    for (int cr : {0, 1}) {
        kvor_read_memory(part.data(), part.size());
        // Set after the source is chosen and before the first line is read, so that it governs the
        // whole part.
        kvor_read_cr_lines_set(cr);
        KVOR_LINE line;
        line.keep = 1;
        std::vector<std::string> got;
        while (kvor_read_line(&line) == 1) got.emplace_back(reinterpret_cast<char*>(line.buf), line.len);
        kvor_line_free(&line);
        kvor_read_reset();
        std::vector<std::string> want = {"A", "B", "C"};
        // The CR between A and B is now a blank and joins them, while the one at the end leaves no
        // blank behind C.
        if (!cr) want = {"A B", "C"};
        EXPECT_EQ(want, got);
    }
}
