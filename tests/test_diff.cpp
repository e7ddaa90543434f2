// kvor --diff end to end: one fixture pair per kind of change (a base
// library and a copy with one edit), the report's lines and exit status;
// the JSON keys; the Markdown escapes; the colours; the form alone; the
// errors (nothing written); git's seven arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kvortest.h"

namespace {

using kvortest::RunResult;

const std::string kBase = std::string(KVOR_FIXTURES) + "/diff/base.kicad_sym";
const std::string kSymcli = std::string(KVOR_FIXTURES) + "/symcli/";

// One edit of the base text: the text from (which must occur exactly once)
// replaced by to.
struct Edit {
    std::string from, to;
};

// The base library with the edits made; "" when an edit's text is not
// there exactly once (a broken fixture).
std::string edited(const std::vector<Edit>& edits)
{
    std::string s = kvortest::read_file(kBase);
    for (const Edit& e : edits) {
        size_t at = s.find(e.from);
        if (at == std::string::npos || s.find(e.from, at + 1) != std::string::npos) return std::string();
        s.replace(at, e.from.size(), e.to);
    }
    return s;
}

const char kPin3[] = "(at 7.62 0 180)\n\t\t\t\t(length 2.54)";
const char kPin3Whole[] =
    "\t\t\t(pin output line\n\t\t\t\t(at 7.62 0 180)\n\t\t\t\t(length 2.54)\n\t\t\t\t(name \"Y\"\n"
    "\t\t\t\t\t(effects\n\t\t\t\t\t\t(font\n\t\t\t\t\t\t\t(size 1.27 1.27)\n\t\t\t\t\t\t)\n\t\t\t\t\t)\n\t\t\t\t)\n"
    "\t\t\t\t(number \"3\"\n\t\t\t\t\t(effects\n\t\t\t\t\t\t(font\n\t\t\t\t\t\t\t(size 1.27 1.27)\n\t\t\t\t\t\t)\n"
    "\t\t\t\t\t)\n\t\t\t\t)\n\t\t\t)\n";
const char kUnit3[] =
    "\t\t(symbol \"U_3_1\"\n\t\t\t(pin input line\n\t\t\t\t(at 0 0 0)\n\t\t\t\t(length 2.54)\n\t\t\t\t(name \"EN\"\n"
    "\t\t\t\t\t(effects\n\t\t\t\t\t\t(font\n\t\t\t\t\t\t\t(size 1.27 1.27)\n\t\t\t\t\t\t)\n\t\t\t\t\t)\n\t\t\t\t)\n"
    "\t\t\t\t(number \"6\"\n\t\t\t\t\t(effects\n\t\t\t\t\t\t(font\n\t\t\t\t\t\t\t(size 1.27 1.27)\n\t\t\t\t\t\t)\n"
    "\t\t\t\t\t)\n\t\t\t\t)\n\t\t\t)\n\t\t)\n";
const char kMpn[] =
    "\t\t(property \"MPN\" \"RC0603\"\n\t\t\t(at 0 0 0)\n\t\t\t(effects\n\t\t\t\t(font\n\t\t\t\t\t(size 1.27 1.27)\n"
    "\t\t\t\t)\n\t\t\t\t(hide yes)\n\t\t\t)\n\t\t)\n";
const char kSupplier[] =
    "\t\t(property \"Supplier\" \"ACME\"\n\t\t\t(at 0 0 0)\n\t\t\t(effects\n\t\t\t\t(font\n\t\t\t\t\t(size 1.27 1.27)\n"
    "\t\t\t\t)\n\t\t\t\t(hide yes)\n\t\t\t)\n\t\t)\n";
const char kUEnd[] = "\t\t(embedded_fonts no)\n\t)\n\t(symbol \"U_alt\"";

struct Case {
    const char* name;
    std::vector<Edit> edits;
    const char* report;  // standard output after the first line's counts
};

const std::string kChanged1 = "0 added, 0 removed, 0 renamed, 1 changed\n";

const std::vector<Case> kCases = {
    {"PinName", {{"(name \"Y\"", "(name \"Z\""}}, "U: pin 3 (unit 1): name Y -> Z\nU: inherited by U_alt\n"},
    {"PinType", {{"(pin output line", "(pin bidirectional line"}},
     "U: pin 3 (unit 1): type output -> bidirectional\nU: inherited by U_alt\n"},
    {"PinNameAndType", {{"(name \"Y\"", "(name \"Z\""}, {"(pin output line", "(pin bidirectional line"}},
     "U: pin 3 (unit 1): name Y -> Z; type output -> bidirectional\nU: inherited by U_alt\n"},
    {"PinShape", {{"(pin output line", "(pin output inverted"}},
     "U: pin 3 (unit 1): shape line -> inverted\nU: inherited by U_alt\n"},
    {"PinPosition", {{"(at 7.62 0 180)", "(at 10.16 0 180)"}},
     "U: pin 3 (unit 1): position (7.62, 0) -> (10.16, 0)\nU: inherited by U_alt\n"},
    {"PinOrientation", {{"(at 7.62 0 180)", "(at 7.62 0 0)"}},
     "U: pin 3 (unit 1): orientation 180 -> 0\nU: inherited by U_alt\n"},
    {"PinLength", {{kPin3, "(at 7.62 0 180)\n\t\t\t\t(length 5.08)"}},
     "U: pin 3 (unit 1): length 2.54 -> 5.08\nU: inherited by U_alt\n"},
    {"PinHidden", {{kPin3, "(at 7.62 0 180)\n\t\t\t\t(length 2.54)\n\t\t\t\t(hide yes)"}},
     "U: pin 3 (unit 1): hidden no -> yes\nU: inherited by U_alt\n"},
    {"PinRemoved", {{kPin3Whole, ""}}, "U: pin 3 (unit 1): removed (name Y, output)\nU: inherited by U_alt\n"},
    {"PropertyAdded", {{kMpn, std::string(kMpn) + kSupplier}}, "R: property Supplier: added \"ACME\"\n"},
    {"PropertyRemoved", {{kMpn, ""}}, "R: property MPN: removed \"RC0603\"\n"},
    {"PropertyChanged", {{"\"RC0603\"", "\"RC0805\""}}, "R: property MPN: value \"RC0603\" -> \"RC0805\"\n"},
    {"PropertyShown", {{"\"RC0603\"\n\t\t\t(at 0 0 0)\n\t\t\t(effects\n\t\t\t\t(font\n\t\t\t\t\t(size 1.27 1.27)\n\t\t\t\t)\n\t\t\t\t(hide yes)",
                        "\"RC0603\"\n\t\t\t(at 0 0 0)\n\t\t\t(effects\n\t\t\t\t(font\n\t\t\t\t\t(size 1.27 1.27)\n\t\t\t\t)"}},
     "R: property MPN: hidden yes -> no\n"},
    {"Drawing", {{"(end 1.016 -2.54)", "(end 1.27 -2.54)"}},
     "R: drawing (all units): rectangle changed: end (1.016, -2.54) -> (1.27, -2.54)\n"},
    {"Attribute", {{"(symbol \"R\"\n\t\t(exclude_from_sim no)\n\t\t(in_bom yes)", "(symbol \"R\"\n\t\t(exclude_from_sim no)\n\t\t(in_bom no)"}},
     "R: in_bom yes -> no\n"},
    {"UnitAdded", {{kUEnd, std::string(kUnit3) + kUEnd}},
     "U: units 2 -> 3\nU: unit 3: added (1 pin, 0 drawing items)\nU: inherited by U_alt\n"},
    {"DerivedOwnProperty", {{"(property \"Value\" \"U_alt\"", "(property \"Value\" \"U_alt2\""}},
     "U_alt: property Value: value \"U_alt\" -> \"U_alt2\"\n"},
};

class Diff : public ::testing::TestWithParam<Case> {};

TEST_P(Diff, OneChangeOneLine)
{
    const Case& c = GetParam();
    std::string text = edited(c.edits);
    ASSERT_FALSE(text.empty()) << "an edit's text is not in the fixture exactly once";
    kvortest::TempDir d;
    ASSERT_TRUE(kvortest::write_file(d / "new.kicad_sym", text));
    RunResult r = kvortest::run_kvor({"--diff", kBase, "new.kicad_sym"}, d.path());
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_EQ(kChanged1 + c.report, r.out);
    EXPECT_EQ("", r.err);
    // Backwards, the same things change back: as many lines.
    RunResult back = kvortest::run_kvor({"--diff", "new.kicad_sym", kBase}, d.path());
    EXPECT_EQ(1, back.status);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), std::count(back.out.begin(), back.out.end(), '\n'))
        << back.out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, Diff, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Symbols added, removed and renamed, and the JSON report's keys.
TEST(DiffReport, SymbolsAddedRemovedRenamedAsJson)
{
    std::string text = edited({{"(symbol \"LED\"", "(symbol \"LED_big\""},
                               {"(symbol \"LED_0_1\"", "(symbol \"LED_big_0_1\""},
                               {"(symbol \"LED_1_1\"", "(symbol \"LED_big_1_1\""},
                               {"(name \"Y\"", "(name \"Z\""},
                               {"(pin output line", "(pin bidirectional line"},
                               {"\"RC0603\"", "\"RC0805\""}});
    ASSERT_FALSE(text.empty());
    kvortest::TempDir d;
    ASSERT_TRUE(kvortest::write_file(d / "new.kicad_sym", text));
    RunResult r = kvortest::run_kvor({"--diff", kBase, "new.kicad_sym"}, d.path());
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("0 added, 0 removed, 1 renamed, 2 changed\n"
              "LED_big: renamed from LED\n"
              "R: property MPN: value \"RC0603\" -> \"RC0805\"\n"
              "U: pin 3 (unit 1): name Y -> Z; type output -> bidirectional\n"
              "U: inherited by U_alt\n",
              r.out);
    r = kvortest::run_kvor({"--diff", kBase, "new.kicad_sym", "out.json"}, d.path());
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("{\"same\":false,\n\"old\":\"" + kBase +
                  "\",\n\"new\":\"new.kicad_sym\",\n"
                  "\"summary\":\"0 added, 0 removed, 1 renamed, 2 changed\",\n"
                  "\"counts\":{\"added\":0,\"removed\":0,\"renamed\":1,\"changed\":2},\n"
                  "\"form\":[],\n"
                  "\"symbols\":[\n"
                  " {\"name\":\"LED_big\",\"change\":\"renamed\",\"from\":\"LED\"},\n"
                  " {\"name\":\"R\",\"change\":\"changed\",\n"
                  "  \"attributes\":[],\n"
                  "  \"properties\":[{\"name\":\"MPN\",\"change\":\"changed\",\"old\":\"RC0603\",\"new\":\"RC0805\","
                  "\"what\":[\"value\"],\"changes\":[{\"what\":\"value\",\"old\":\"RC0603\",\"new\":\"RC0805\"}]}],\n"
                  "  \"pins\":[],\n  \"drawing\":[],\n  \"units\":[],\n  \"inheriting\":[]},\n"
                  " {\"name\":\"U\",\"change\":\"changed\",\n"
                  "  \"attributes\":[],\n"
                  "  \"properties\":[],\n"
                  "  \"pins\":[{\"number\":\"3\",\"unit\":1,\"body_style\":1,\"change\":\"changed\",\"name\":\"Z\","
                  "\"what\":[\"name\",\"type\"],\"changes\":[{\"what\":\"name\",\"old\":\"Y\",\"new\":\"Z\"},"
                  "{\"what\":\"type\",\"old\":\"output\",\"new\":\"bidirectional\"}]}],\n"
                  "  \"drawing\":[],\n  \"units\":[],\n  \"inheriting\":[\"U_alt\"]}\n"
                  "]}\n",
              kvortest::read_file(d / "out.json"));
}

// A file against nothing (git's /dev/null) and back: every symbol added,
// then removed.
TEST(DiffReport, AgainstNothing)
{
    kvortest::TempDir d;
    RunResult r = kvortest::run_kvor({"--diff", "/dev/null", kBase}, d.path());
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_EQ("4 added, 0 removed, 0 renamed, 0 changed\nLED: added\nR: added\nU: added\nU_alt: added\n", r.out);
    r = kvortest::run_kvor({"--diff", kBase, "/dev/null"}, d.path());
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("0 added, 4 removed, 0 renamed, 0 changed\nLED: removed\nR: removed\nU: removed\nU_alt: removed\n", r.out);
}

// Form alone: the same file, a re-save, a reordered and re-indented copy,
// an older version against its normal form.
TEST(DiffReport, FormAloneIsNoChange)
{
    kvortest::TempDir d;
    RunResult r = kvortest::run_kvor({"--diff", kBase, kBase}, d.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("no change in meaning\n", r.out);

    std::string text = kvortest::read_file(kBase);
    // The roots' order changed, blanks for tabs, numbers written otherwise.
    size_t led = text.find("\t(symbol \"LED\""), r_at = text.find("\t(symbol \"R\"");
    std::string moved = text.substr(0, led) + text.substr(r_at, text.find("\t(symbol \"U\"") - r_at) +
                        text.substr(led, r_at - led) + text.substr(text.find("\t(symbol \"U\""));
    std::string spaced;
    for (char c : moved) spaced += c == '\t' ? std::string("  ") : std::string(1, c);
    size_t at = spaced.find("(at 7.62 0 180)");
    spaced.replace(at, 15, "(at 7.620 0.0 180)");
    ASSERT_TRUE(kvortest::write_file(d / "form.kicad_sym", spaced));
    r = kvortest::run_kvor({"--diff", kBase, "form.kicad_sym"}, d.path());
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("no change in meaning\n", r.out);

    r = kvortest::run_kvor({"--diff", kSymcli + "old.kicad_sym", kSymcli + "old.norm.kicad_sym", "out.json"}, d.path());
    EXPECT_EQ(0, r.status);
    std::string json = kvortest::read_file(d / "out.json");
    EXPECT_NE(std::string::npos, json.find("\"same\":true,")) << json;
    EXPECT_NE(std::string::npos,
              json.find("\"summary\":\"no change in meaning; format version 20211014 -> 20241209\"")) << json;
    EXPECT_NE(std::string::npos, json.find("{\"what\":\"format version\",\"old\":\"20211014\",\"new\":\"20241209\"}"));
    EXPECT_NE(std::string::npos, json.find("\"symbols\":[\n]}")) << json;
    r = kvortest::run_kvor({"--diff", kSymcli + "old.kicad_sym", kSymcli + "old.norm.kicad_sym"}, d.path());
    EXPECT_EQ("no change in meaning; format version 20211014 -> 20241209\n", r.out);
}

// Trouble: exit 2, a message naming the file (with line and column for a
// file that cannot be read), and no output file; an old one stays.
TEST(DiffReport, TroubleWritesNothing)
{
    kvortest::TempDir d;
    ASSERT_TRUE(kvortest::write_file(d / "bad.kicad_sym", "(kicad_symbol_lib\n\t(version 20241209)\n\t(symbol \"X\"\n"));
    ASSERT_TRUE(kvortest::write_file(d / "old.json", "old bytes"));
    struct Row {
        std::vector<std::string> args;
        const char* err;  // the start of standard error
    };
    const std::vector<Row> rows = {
        {{"--diff", kBase, "bad.kicad_sym", "old.json"}, "kvor: bad.kicad_sym:1:1: this list is not closed"},
        {{"--diff", "missing.kicad_sym", kBase, "old.json"}, "kvor: missing.kicad_sym: No such file or directory\n"},
        {{"--diff", kBase, "new.json", "old.json"}, "kvor: --diff: [new.json] is not a symbol library"},
        {{"--diff", kBase, kBase, "out.txt"}, "kvor: --diff: cannot write [out.txt]"},
        {{"--diff", kBase}, "kvor: --diff: OLD and NEW are needed"},
        {{"--diff", "--color=sometimes", kBase, kBase}, "kvor: --diff: --color takes auto, always or never\n"},
        {{"--diff", "--colour", kBase, kBase}, "kvor: --diff: unknown option --colour\n"},
    };
    for (const Row& row : rows) {
        RunResult r = kvortest::run_kvor(row.args, d.path());
        EXPECT_EQ(2, r.status) << row.args[2];
        EXPECT_EQ(0u, r.err.find(row.err)) << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_EQ("old bytes", kvortest::read_file(d / "old.json"));
    }
    EXPECT_EQ((std::vector<std::string>{"bad.kicad_sym", "old.json"}), d.names());
}

// Texts from the file in Markdown and in the terminal: no markup, no
// terminal escape gets through.
TEST(DiffReport, HostileTextsEscaped)
{
    kvortest::TempDir d;
    const std::string hostile = std::string(KVOR_FIXTURES) + "/pic/hostile.kicad_sym";
    RunResult r = kvortest::run_kvor({"--diff", "/dev/null", hostile, "out.md"}, d.path());
    EXPECT_EQ(1, r.status) << r.err;
    std::string md = kvortest::read_file(d / "out.md");
    ASSERT_NE(std::string::npos, md.find("| Symbol | Change | What changed |\n|---|---|---|\n")) << md;
    size_t rows = 0;
    for (size_t at = 0, end; at < md.size(); at = end + 1) {
        end = md.find('\n', at);
        if (end == std::string::npos) end = md.size();
        std::string line = md.substr(at, end - at);
        if (line.compare(0, 2, "| ") == 0 && line.compare(0, 8, "| Symbol") != 0) {
            rows++;
            EXPECT_EQ(4, std::count(line.begin(), line.end(), '|')) << line;
        }
        for (size_t br; (br = line.find("<br>")) != std::string::npos;) line.erase(br, 4);
        EXPECT_EQ(std::string::npos, line.find_first_of("<>\"'`*_[]\\")) << line;
    }
    EXPECT_EQ(2u, rows) << md;

    // A value with a terminal's escape, in the text report and the Markdown.
    std::string text = edited({{"\"RC0603\"", "\"a | *b* \x1b[2J <i>\""}});
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(kvortest::write_file(d / "new.kicad_sym", text));
    r = kvortest::run_kvor({"--diff", "--color=never", kBase, "new.kicad_sym"}, d.path());
    EXPECT_EQ(kChanged1 + "R: property MPN: value \"RC0603\" -> \"a | *b* \\x1b[2J <i>\"\n", r.out);
    r = kvortest::run_kvor({"--diff", kBase, "new.kicad_sym", "out.md"}, d.path());
    EXPECT_NE(std::string::npos,
              kvortest::read_file(d / "out.md")
                  .find("| R | changed | property MPN&#58; value &#34;RC0603&#34; -&#62; &#34;a &#124; &#42;b&#42;  "
                        "&#91;2J &#60;i&#62;&#34; |\n"));
}

// The colours as git writes them: always, never, and auto (none into a
// pipe).
TEST(DiffReport, Colours)
{
    std::string text = edited({{"(name \"Y\"", "(name \"Z\""}});
    kvortest::TempDir d;
    ASSERT_TRUE(kvortest::write_file(d / "new.kicad_sym", text));
    RunResult r = kvortest::run_kvor({"--diff", "--color=always", kBase, "new.kicad_sym"}, d.path());
    EXPECT_EQ("\033[1m0 added, 0 removed, 0 renamed, 1 changed\033[m\n"
              "\033[1mU\033[m: pin 3 (unit 1): name \033[31mY\033[m -> \033[32mZ\033[m\n"
              "\033[1mU\033[m: inherited by U_alt\n",
              r.out);
    for (const char* c : {"--color=never", "--color=auto", "--no-color"}) {
        r = kvortest::run_kvor({"--diff", c, kBase, "new.kicad_sym"}, d.path());
        EXPECT_EQ(kChanged1 + "U: pin 3 (unit 1): name Y -> Z\nU: inherited by U_alt\n", r.out) << c;
    }
}

// git's seven arguments (path, old file, old hash, old mode, new file, new
// hash, new mode): the files are git's temporary names, the format is the
// path's; headed by the path; exit 0 whatever the difference (git stops at
// any other status).
TEST(DiffReport, GitArguments)
{
    std::string text = edited({{"(name \"Y\"", "(name \"Z\""}});
    kvortest::TempDir d;
    ASSERT_TRUE(kvortest::write_file(d / "XXab12_lib", kvortest::read_file(kBase)));
    ASSERT_TRUE(kvortest::write_file(d / "XXcd34_lib", text));
    RunResult r = kvortest::run_kvor({"--diff", "lib/parts.kicad_sym", "XXab12_lib", "1111111", "100644", "XXcd34_lib",
                                      "2222222", "100644"},
                                     d.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("diff --kvor a/lib/parts.kicad_sym b/lib/parts.kicad_sym\n" + kChanged1 +
                  "U: pin 3 (unit 1): name Y -> Z\nU: inherited by U_alt\n",
              r.out);
    // A rename: nine arguments, the new path and git's similarity text.
    r = kvortest::run_kvor({"--diff", "lib/parts.kicad_sym", "XXab12_lib", "1111111", "100644", "XXcd34_lib", "2222222",
                            "100644", "lib/more.kicad_sym", "similarity index 98%\nrename from lib/parts.kicad_sym\n"},
                           d.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(0u, r.out.find("diff --kvor a/lib/parts.kicad_sym b/lib/more.kicad_sym\n" + kChanged1)) << r.out;
    // A file added: every symbol added.
    r = kvortest::run_kvor({"--diff", "lib/parts.kicad_sym", "/dev/null", ".", ".", "XXcd34_lib", "2222222", "100644"},
                           d.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(0u, r.out.find("diff --kvor a/lib/parts.kicad_sym b/lib/parts.kicad_sym\n4 added, 0 removed")) << r.out;
    // A file of a library folder: its derived symbol's parent is elsewhere.
    std::string alt = "(kicad_symbol_lib\n\t(version 20251024)\n\t(generator \"kicad_symbol_editor\")\n"
                      "\t(generator_version \"10.0\")\n\t(symbol \"U_alt\"\n\t\t(extends \"U\")\n"
                      "\t\t(property \"Value\" \"U_alt\"\n\t\t\t(at 0 0 0)\n\t\t\t(effects\n\t\t\t\t(font\n"
                      "\t\t\t\t\t(size 1.27 1.27)\n\t\t\t\t)\n\t\t\t)\n\t\t)\n\t\t(embedded_fonts no)\n\t)\n)\n";
    ASSERT_TRUE(kvortest::write_file(d / "XXef56_lib", alt));
    r = kvortest::run_kvor({"--diff", "lib.kicad_symdir/U_alt.kicad_sym", "/dev/null", ".", ".", "XXef56_lib", "2222222",
                            "100644"},
                           d.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("diff --kvor a/lib.kicad_symdir/U_alt.kicad_sym b/lib.kicad_symdir/U_alt.kicad_sym\n"
              "1 added, 0 removed, 0 renamed, 0 changed\nU_alt: added\n",
              r.out);
}

}  // namespace
