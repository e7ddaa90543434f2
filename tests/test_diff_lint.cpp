// kvor --diff --lint end to end: the convention findings a change adds and
// removes in the changed symbols, in the text and JSON reports; a pin that
// moves from one place off the grid to another keeps its finding; a rename
// keeps every finding; the lint options; without --lint every report is
// what it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvortest.h"

namespace {

using kvortest::RunResult;

const std::string kBase = std::string(KVOR_FIXTURES) + "/diff/base.kicad_sym";

// The base library with each text from (there exactly once) replaced by to;
// "" for a broken fixture.
std::string edited(const std::vector<std::pair<std::string, std::string>>& edits)
{
    std::string s = kvortest::read_file(kBase);
    for (const auto& e : edits) {
        size_t at = s.find(e.first);
        if (at == std::string::npos || s.find(e.first, at + 1) != std::string::npos) return std::string();
        s.replace(at, e.first.size(), e.second);
    }
    return s;
}

// U's Value field 1 mm high (S3.2 wants 50 mil).
const std::pair<std::string, std::string> kSmallValue = {
    "(property \"Value\" \"U\"\n\t\t\t(at 0 -5.08 0)\n\t\t\t(effects\n\t\t\t\t(font\n\t\t\t\t\t(size 1.27 1.27)",
    "(property \"Value\" \"U\"\n\t\t\t(at 0 -5.08 0)\n\t\t\t(effects\n\t\t\t\t(font\n\t\t\t\t\t(size 1 1)"};
// U's pin 3 moved 50 mil off the 100 mil grid.
const std::pair<std::string, std::string> kPinOffGrid = {"(at 7.62 0 180)", "(at 8.89 0 180)"};

// A pair in a temporary folder: old.kicad_sym, new.kicad_sym.
struct Pair {
    kvortest::TempDir d;
    bool ok = false;
    Pair(const std::string& old_text, const std::string& new_text)
    {
        ok = !old_text.empty() && !new_text.empty() && kvortest::write_file(d / "old.kicad_sym", old_text) &&
             kvortest::write_file(d / "new.kicad_sym", new_text);
    }
};

const char kAdds[] = "U: adds S4.1: pin 3 (Y) at (350, 0) mil is off the 100 mil grid\n";
const char kRemoves[] =
    "U: removes S3.2: the field \"Value\" is 39.37 mil high; fields are 50 mil (20 to 50 where the drawing needs it)\n";

TEST(DiffLint, ChangeAddsOneFindingAndRemovesAnother)
{
    Pair p(edited({kSmallValue}), edited({kPinOffGrid}));
    ASSERT_TRUE(p.ok) << "an edit's text is not in the fixture exactly once";
    RunResult r = kvortest::run_kvor({"--diff", "--lint", "old.kicad_sym", "new.kicad_sym"}, p.d.path());
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_EQ(std::string("0 added, 0 removed, 0 renamed, 1 changed\n"
                          "U: property Value: size 1 x 1 -> 1.27 x 1.27\n"
                          "U: pin 3 (unit 1): position (7.62, 0) -> (8.89, 0)\n"
                          "U: inherited by U_alt\n") +
                  kAdds + kRemoves,
              r.out);
    EXPECT_EQ("", r.err);

    // The option anywhere among --diff's; the JSON entry's "lint" key, the
    // lines those of each side's file.
    r = kvortest::run_kvor({"--diff", "old.kicad_sym", "new.kicad_sym", "out.json", "--lint"}, p.d.path());
    EXPECT_EQ(1, r.status) << r.err;
    std::string json = kvortest::read_file(p.d / "out.json");
    EXPECT_NE(std::string::npos,
              json.find("  \"inheriting\":[\"U_alt\"],\n  \"lint\":{\"added\":[{\"rule\":\"S4.1\",\"severity\":"
                        "\"error\",\"message\":\"pin 3 (Y) at (350, 0) mil is off the 100 mil grid\",\"line\":311,"
                        "\"column\":4}],\"removed\":[{\"rule\":\"S3.2\",\"severity\":\"error\",\"message\":\"the "
                        "field \\\"Value\\\" is 39.37 mil high; fields are 50 mil (20 to 50 where the drawing needs "
                        "it)\",\"line\":226,\"column\":3}]}}\n]}\n"))
        << json;

    // The rules chosen: only S4.1, or all but S4.1.
    r = kvortest::run_kvor({"--diff", "--lint", "--rules", "S4.1", "old.kicad_sym", "new.kicad_sym"}, p.d.path());
    EXPECT_NE(std::string::npos, r.out.find(kAdds)) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("removes")) << r.out;
    r = kvortest::run_kvor({"--diff", "--lint", "--exclude", "s4.1", "old.kicad_sym", "new.kicad_sym"}, p.d.path());
    EXPECT_EQ(std::string::npos, r.out.find("adds")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(kRemoves)) << r.out;
}

// Findings are matched by rule and message with their points set aside.
struct MatchCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> old_edits, new_edits;
    const char* lint_lines;  // the report's lines that begin "U: adds" / "U: removes"
};

const std::vector<MatchCase> kMatch = {
    // Off the grid before and after, elsewhere: the same finding.
    {"PinMovedOffGridToOffGrid", {kPinOffGrid}, {{"(at 7.62 0 180)", "(at 8.89 1.27 180)"}}, ""},
    // Onto the grid: removed.
    {"PinMovedOntoGrid", {kPinOffGrid}, {{"(at 7.62 0 180)", "(at 10.16 0 180)"}},
     "U: removes S4.1: pin 3 (Y) at (350, 0) mil is off the 100 mil grid\n"},
    // The same fault on another pin is another finding.
    {"OtherPinOffGrid", {kPinOffGrid}, {{"(at -7.62 0 0)", "(at -8.89 0 0)"}},
     "U: adds S4.1: pin 2 (B) at (-350, 0) mil is off the 100 mil grid\n"
     "U: removes S4.1: pin 3 (Y) at (350, 0) mil is off the 100 mil grid\n"},
};

class DiffLintMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(DiffLintMatch, FindingsPaired)
{
    const MatchCase& c = GetParam();
    Pair p(edited(c.old_edits), edited(c.new_edits));
    ASSERT_TRUE(p.ok) << "an edit's text is not in the fixture exactly once";
    RunResult r = kvortest::run_kvor({"--diff", "--lint", "old.kicad_sym", "new.kicad_sym"}, p.d.path());
    EXPECT_EQ(1, r.status) << r.err;
    std::string lines;
    for (size_t at = 0; at < r.out.size();) {
        size_t end = r.out.find('\n', at);
        std::string line = r.out.substr(at, end - at + 1);
        if (!line.compare(0, 7, "U: adds") || !line.compare(0, 10, "U: removes")) lines += line;
        at = end + 1;
    }
    EXPECT_EQ(c.lint_lines, lines) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, DiffLintMatch, ::testing::ValuesIn(kMatch),
                         [](const ::testing::TestParamInfo<MatchCase>& i) { return std::string(i.param.name); });

// A renamed symbol keeps its findings but for what the name itself adds
// (the Value no longer the name); an added one brings all of its own.
TEST(DiffLint, RenamedKeepsAddedBrings)
{
    Pair p(kvortest::read_file(kBase), edited({{"(symbol \"LED\"", "(symbol \"LED_big\""},
                                               {"(symbol \"LED_0_1\"", "(symbol \"LED_big_0_1\""},
                                               {"(symbol \"LED_1_1\"", "(symbol \"LED_big_1_1\""}}));
    ASSERT_TRUE(p.ok);
    RunResult r = kvortest::run_kvor({"--diff", "--lint", "old.kicad_sym", "new.kicad_sym"}, p.d.path());
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_EQ("0 added, 0 removed, 1 renamed, 0 changed\nLED_big: renamed from LED\n"
              "LED_big: adds S6.2: the Value \"LED\" is not the symbol's name \"LED_big\"\n",
              r.out);
    // The base's errors are its empty Datasheet fields (S6.2); else it has warnings only.
    r = kvortest::run_kvor({"--diff", "--lint", "--no-warnings", "--exclude", "S6.2", "/dev/null", "old.kicad_sym"},
                           p.d.path());
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("adds")) << r.out;
    r = kvortest::run_kvor({"--diff", "--lint", "/dev/null", "old.kicad_sym"}, p.d.path());
    EXPECT_NE(std::string::npos, r.out.find("R: adds S4.1: pin 1 (~) at (0, 150) mil has no name\n")) << r.out;
}

// Without --lint every report is byte for byte what it was; with it and no
// finding changed, the text report is the same, and JSON gains empty lists.
TEST(DiffLint, WithoutLintUnchanged)
{
    Pair p(kvortest::read_file(kBase), edited({{"\"RC0603\"", "\"RC0805\""}}));
    ASSERT_TRUE(p.ok);
    RunResult plain = kvortest::run_kvor({"--diff", "old.kicad_sym", "new.kicad_sym"}, p.d.path());
    RunResult lint = kvortest::run_kvor({"--diff", "--lint", "old.kicad_sym", "new.kicad_sym"}, p.d.path());
    EXPECT_EQ(1, plain.status);
    EXPECT_EQ(plain.out, lint.out);
    for (const char* ext : {"json", "md", "html"}) {
        std::string a = std::string("a.") + ext, b = std::string("b.") + ext;
        EXPECT_EQ(1, kvortest::run_kvor({"--diff", "old.kicad_sym", "new.kicad_sym", a}, p.d.path()).status);
        EXPECT_EQ(1, kvortest::run_kvor({"--diff", "--lint", "old.kicad_sym", "new.kicad_sym", b}, p.d.path()).status);
        std::string ta = kvortest::read_file(p.d / a), tb = kvortest::read_file(p.d / b);
        if (std::string(ext) == "json") {
            std::string empty = ",\n  \"lint\":{\"added\":[],\"removed\":[]}";
            size_t at = tb.find(empty);
            ASSERT_NE(std::string::npos, at) << tb;
            tb.erase(at, empty.size());
        }
        EXPECT_EQ(ta, tb) << ext;
    }
}

// The lint options go with --lint, and are checked as --lint checks them.
TEST(DiffLint, OptionErrors)
{
    struct Bad {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Bad> cases = {
        {{"--rules", "S4.1"}, "kvor: --diff: the lint options go with --lint\n"},
        {{"--lint", "--rules", "S9.9"}, "kvor: unknown rule {S9.9}; kvor --lint --rules LIST takes the numbers"},
        {{"--lint", "--exclude"}, "kvor: --diff: --exclude needs a value\n"},
        {{"--lint", "--footprints", "nowhere"}, "kvor: --diff: --footprints {nowhere} is not a folder\n"},
        {{"--lint", "--strict"}, "kvor: --diff: unknown option --strict\n"},
    };
    kvortest::TempDir d;
    ASSERT_TRUE(kvortest::write_file(d / "a.kicad_sym", kvortest::read_file(kBase)));
    for (const Bad& b : cases) {
        std::vector<std::string> args = {"--diff", "a.kicad_sym", "a.kicad_sym"};
        args.insert(args.end(), b.args.begin(), b.args.end());
        RunResult r = kvortest::run_kvor(args, d.path());
        EXPECT_EQ(2, r.status) << b.message;
        EXPECT_EQ(0u, r.err.find(b.message)) << r.err;
        EXPECT_EQ("", r.out);
    }
}

}  // namespace
