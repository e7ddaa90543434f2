// The informational options of the built kvor, byte for byte: each prints its
// text alone (no leading empty line), exits 0 and writes nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvortest.h"

namespace {

using kvortest::RunResult;
using kvortest::TempDir;

RunResult info(const char* option)
{
    TempDir dir;
    RunResult r = kvortest::run_kvor({option}, dir.path());
    EXPECT_EQ(0, r.status) << option;
    EXPECT_EQ("", r.err) << option;
    EXPECT_TRUE(dir.names().empty()) << option << " made a file";
    return r;
}

// The text split after every "\n"; each piece keeps its line end.
std::vector<std::string> lines_of(const std::string& s)
{
    std::vector<std::string> v;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); i++)
        if (s[i] == '\n') {
            v.push_back(s.substr(start, i + 1 - start));
            start = i + 1;
        }
    if (start < s.size()) v.push_back(s.substr(start));
    return v;
}

bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool valid_utf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        if (n == 9 || i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; k++)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

// Runs of blanks and line ends folded to one space, for comparing prose.
std::string folded(const std::string& s)
{
    std::string o;
    for (char c : s) {
        bool blank = c == ' ' || c == '\r' || c == '\n' || c == '\t';
        if (blank) {
            if (!o.empty() && o.back() != ' ') o += ' ';
        } else {
            o += c;
        }
    }
    while (!o.empty() && o.back() == ' ') o.pop_back();
    return o;
}

struct FixedText {
    const char* option;
    const char* text;
};

class InfoText : public ::testing::TestWithParam<FixedText> {};

TEST_P(InfoText, Exact) { EXPECT_EQ(GetParam().text, info(GetParam().option).out); }

INSTANTIATE_TEST_SUITE_P(Options, InfoText,
                         ::testing::Values(FixedText{"--version", "\r\nVersion 1.40\r\n"},
                                           FixedText{"--man", "\nman\n\n"},
                                           FixedText{"--changelog",
                                                     "\r\nChangeLog\r\n- 2010-06-05 PAD NET format added\r\n"},
                                           FixedText{"--todo", ""}),
                         [](const ::testing::TestParamInfo<FixedText>& i) {
                             std::string n = i.param.option + 2;
                             return n;
                         });

const char option_lines[] =
    "Usage : kvor [options] <input file> [<output file>]\r\n"
    "where options may be:\r\n"
    "--input-format lib, lib - kicad schematic library file\r\n"
    "--output-format lib, lib - kicad schematic library file\r\n"
    "--sort on | off - output report sort enable or disable\r\n"
    "--part <part name> - create & modify kicad sch part\r\n"
    "--pin-name-to-text <part name> - convert kicad sch part pinm names to text\r\n"
    "--debug        - print debug information\r\n"
    "--version      - print version and exit\r\n"
    "--todo         - print todo and exit\r\n"
    "--changelog    - print changelog and exit\r\n"
    "--man          - print man page and exit\r\n"
    "--license      - print program usage license\r\n"
    "--license-ru   - print program usage license, russian translation\r\n"
    "--help         - print help note and exit\r\n"
    "Files extensions net - PADS-PCB netlist, lib - Kicad component netlist";

// The options added after the fixed lines, each on a line of its own.
const char* const added_options[] = {"--check <file>... - ", "--in-place <file>... - ",
                                     "kvor <in.lib> <out.kicad_sym> - ", "kvor <in.kicad_sym> [<out.kicad_sym>] - ",
                                     "kvor --part <name> <in.kicad_sym> <out.kicad_sym> - ",
                                     "kvor --part <name> <in.kicad_symdir> <out.kicad_symdir|out.kicad_sym> - ",
                                     "kvor --lint [--format text|json|sarif|junit|github] "};

TEST(Usage, BannerNoticeAndOptionLines)
{
    std::string out = info("--help").out;
    size_t at = out.find(option_lines);
    ASSERT_NE(std::string::npos, at) << out;
    // After the fixed lines: the added options, each line begun with "\r\n".
    std::string added = out.substr(at + strlen(option_lines));
    for (const char* o : added_options)
        EXPECT_NE(std::string::npos, added.find(std::string("\r\n") + o)) << o << " in " << added;
    EXPECT_EQ(0u, added.find("\r\n")) << added;
    EXPECT_FALSE(ends_with(added, "\n")) << "the last line has no line end, as before";
    std::vector<std::string> head = lines_of(out.substr(0, at));
    // Three banner lines, then a notice of seven, all ending "\n" alone.
    ASSERT_EQ(10u, head.size()) << out;
    EXPECT_EQ(0u, head[0].find("KVOR 1.40 ")) << head[0];
    for (const std::string& l : head) {
        EXPECT_TRUE(ends_with(l, "\n") && !ends_with(l, "\r\n")) << l;
        EXPECT_EQ(std::string::npos, l.find('%')) << l;
    }
    int license = 0, license_ru = 0;
    for (size_t i = 3; i < head.size(); i++) {
        license += head[i] == "kvor --license\n";
        license_ru += head[i] == "kvor --license-ru\n";
    }
    EXPECT_EQ(1, license);
    EXPECT_EQ(1, license_ru);
}

TEST(License, EnglishElevenLinesOfTheMitLicence)
{
    std::string out = info("--license").out;
    std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(11u, lines.size()) << out;
    for (const std::string& l : lines) {
        EXPECT_TRUE(ends_with(l, "\r\n")) << l;
        EXPECT_EQ(l.size() - 2, l.find('\r')) << l;
        for (unsigned char c : l) EXPECT_LT(c, 0x80) << l;
    }
    EXPECT_NE(std::string::npos, lines[0].find("1.40")) << lines[0];
    // The terms are those of the repository's LICENSE file, paragraph by paragraph.
    std::string license = kvortest::read_file(std::string(KVOR_SOURCE_DIR) + "/LICENSE");
    ASSERT_NE("<absent>", license);
    std::string printed = folded(out);
    size_t start = license.find("Permission is hereby granted");
    ASSERT_NE(std::string::npos, start);
    for (size_t p = start; p < license.size();) {
        size_t end = license.find("\n\n", p);
        if (end == std::string::npos) end = license.size();
        std::string para = folded(license.substr(p, end - p));
        if (!para.empty()) {
            EXPECT_NE(std::string::npos, printed.find(para)) << para;
        }
        p = end + 2;
    }
    size_t c = license.find("Copyright");
    ASSERT_NE(std::string::npos, c);
    EXPECT_NE(std::string::npos, printed.find(license.substr(c, license.find('\n', c) - c)));
}

TEST(License, RussianFourteenLinesOfWindows1251)
{
    std::string out = info("--license-ru").out;
    std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(14u, lines.size());
    for (const std::string& l : lines) EXPECT_TRUE(ends_with(l, "\r\n")) << l;
    EXPECT_NE(std::string::npos, lines[0].find("1.40"));
    // Windows-1251, not UTF-8: "лицензия" is these eight bytes.
    EXPECT_NE(std::string::npos, out.find("\xeb\xe8\xf6\xe5\xed\xe7\xe8\xff"));
    EXPECT_FALSE(valid_utf8(out));
    EXPECT_EQ(std::string::npos, out.find('\x98')) << "0x98 is no character of Windows-1251";
    size_t cyrillic = 0;
    for (unsigned char c : out) cyrillic += c >= 0xC0;
    EXPECT_GT(cyrillic, out.size() / 2);
}

// An informational option ends the run where it stands in the scan: the
// options before it have been taken, nothing after it is looked at.
TEST(InfoOption, EndsTheScan)
{
    TempDir dir;
    RunResult r = kvortest::run_kvor({"--debug", "--version", "--sort"}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("\r\nVersion 1.40\r\n", r.out);
    EXPECT_EQ("", r.err);
    r = kvortest::run_kvor({"--sort", "bad", "--version"}, dir.path());
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
}

} // namespace
