// The conversion to a KiCad 6+ symbol library, end to end: the built kvor
// converts each fixture of fixtures/sym (NAME.lib, with NAME.dcm beside it
// where there is one) to NAME.kicad_sym byte for byte as KiCad 9 upgrades it
// (the expected files are KiCad's own output, made by
// fixtures/sym/make_expected.sh, with kvor's two generator lines); what KiCad
// refuses, kvor refuses too, leaving the output as it was.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "kvortest.h"

namespace {

using kvortest::RunResult;
using kvortest::TempDir;

// The trailing slash matters: fixture names are appended to this string directly, as in kSym +
// "doc.lib". Wrapping the macro in std::string makes the + a string concatenation.
const std::string kSym = std::string(KVOR_FIXTURES) + "/sym/";

// The first line where a and b differ, both versions, for a readable failure.
std::string first_difference(const std::string& want, const std::string& got)
{
    // The line number counts from 1, and start is the offset of that line's first byte. Both texts
    // are equal up to i, so one start serves for both.
    size_t line = 1, start = 0;
    size_t n = want.size() < got.size() ? want.size() : got.size();
    size_t i = 0;
    for (; i < n && want[i] == got[i]; i++)
        if (want[i] == '\n') {
            line++;
            start = i + 1;
        }
    // Reaching i == n is not enough for equality: when one text is only the beginning of the
    // other, the sizes differ and the line where the shorter one stops is reported.
    if (i == n && want.size() == got.size()) return "";
    auto cut = [&](const std::string& s) {
        size_t e = s.find('\n', start);
        // A text that stops exactly where the line begins has nothing to show: "a\n" against
        // "a\nb" gives start 2, which is the size of the first. A last line without a newline
        // leaves e at npos, which substr takes as "up to the end".
        return start >= s.size() ? std::string("<end of file>") : s.substr(start, e == std::string::npos ? e : e - start);
    };
    return "line " + std::to_string(line) + ":\n  KiCad: " + cut(want) + "\n  kvor:  " + cut(got);
}

// Copies fixture NAME (.lib and, when there is one, .dcm) into dir.
void place(const TempDir& dir, const std::string& name)
{
    // A failed ASSERT returns from this helper only. The calling test is marked as failed but runs
    // on.
    ASSERT_TRUE(kvortest::write_file(dir / (name + ".lib"), kvortest::read_file(kSym + name + ".lib")));
    std::string dcm = kvortest::read_file(kSym + name + ".dcm");
    // The text "<absent>" is taken as the sign that the fixture has no .dcm. Without this check
    // that text would itself be written as a documentation file.
    if (dcm != "<absent>") {
        ASSERT_TRUE(kvortest::write_file(dir / (name + ".dcm"), dcm));
    }
}

// One row of the conversion table. The name is the stem of the input, of the optional .dcm and of
// the expected output, so a new row needs its files in the fixture folder under that stem.
struct Fixture {
    const char* name;
    const char* what;
    std::vector<std::string> said;  // one substring per line kvor must write to standard error; none: silence
};

// Every row runs in a fresh directory, so no output or .dcm of one fixture can reach the next.
// Status, both streams, the output bytes and the untouched .dcm are checked.
TEST(Sym, FixturesConvertAsKiCadConvertsThem)
{
    const std::vector<Fixture> table = {
        {"empty", "a library without symbols", {}},
        {"shapes", "every graphic kind with every fill, widths, long point runs", {}},
        {"pins", "every electrical type, shape, orientation; hidden pins; sizes", {}},
        {"fields", "hidden, empty and further fields, names made unique, justify and style, footprint filters", {}},
        {"alias", "aliases as derived symbols, with a .dcm", {}},
        {"units", "units and body styles, the order of items inside them", {}},
        {"texts", "text items: quotes, blanks, ~, angles, styles", {}},
        {"angles", "text angles of seven digits and more in KiCad's short form (1.23457e+06), not as read", {}},
        {"overbar", "\"~\" and overbar names in fields and pins", {}},
        {"arcs", "arcs: both directions, 359.9 degrees, points off the circle, no points", {}},
        {"numbers", "mils to mm, signs, overflow, zero sizes", {}},
        {"names", "names unescaped and escaped, the order of symbols", {}},
        {"power", "power symbols, pin name offset and visibility, lock", {}},
        {"v20", "a version 2.0 library: text style ignored", {}},
        {"latin1", "texts that are not UTF-8 read as Latin-1", {}},
        {"crlf", "CR LF line ends, tabs, comments, two drawing sections", {}},
        {"doc", ".dcm texts for roots and aliases; an entry of no symbol gives its texts to the one before",
         {"doc.dcm:9: warning: the library has no symbol {nothere}"}},
        {"docbad", "a .dcm that KiCad refuses: two files joined, a lower-case line; read as far as it can be",
         {"docbad.dcm:5: warning: not a \"D\"", "docbad.dcm:10: warning: an empty line outside an entry",
          "docbad.dcm:11: warning: a second header line"}},
        {"dup", "two definitions of one name: the later wins, with a warning naming both lines", {"dup.lib:17"}},
        {"kept", "what KiCad drops without a word is kept (hidden texts with their text, Beziers of 3 and 5 points as "
                 "polylines), each with a warning: KiCad's output plus that data",
         {"kept.lib:7: warning: the hidden text {two words}", "kept.lib:6: warning: the hidden text {secret}",
          "kept.lib:9: warning: a Bezier curve of 3 points", "kept.lib:10: warning: a Bezier curve of 5 points"}},
    };
    for (const Fixture& f : table) {
        // All rows share the assertions below, so the trace is what tells which fixture failed.
        SCOPED_TRACE(std::string(f.name) + ": " + f.what);
        std::string want = kvortest::read_file(kSym + f.name + ".kicad_sym");
        // Stops at a missing expected file, rather than comparing the output with the placeholder
        // text. Being an ASSERT it ends the whole test, so later rows are not run.
        ASSERT_NE("<absent>", want);
        TempDir dir;
        place(dir, f.name);
        // Both file names are relative and the result is read back from dir, so the program has to
        // run with dir as its working directory.
        RunResult r = kvortest::run_kvor({std::string(f.name) + ".lib", "out.kicad_sym"}, dir.path());
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("\n", r.out);
        std::string got = kvortest::read_file(dir / "out.kicad_sym");
        // Compared inside EXPECT_TRUE so that a failure prints just the first differing line and
        // not two whole libraries.
        EXPECT_TRUE(want == got) << first_difference(want, got);
        if (f.said.empty()) {
            EXPECT_EQ("", r.err);
        } else {
            // Counting newlines catches a message that no row expects, which the substring search
            // alone would miss: docbad lists three substrings, so standard error must hold exactly
            // three lines. The order of the messages is not checked.
            int lines = 0;
            for (char c : r.err) lines += c == '\n';
            EXPECT_EQ(static_cast<int>(f.said.size()), lines) << r.err;
            for (const std::string& s : f.said) EXPECT_NE(std::string::npos, r.err.find(s)) << s << "\nin:\n" << r.err;
        }
        // The .dcm is read, never written.
        if (kvortest::exists(kSym + f.name + ".dcm")) {
            EXPECT_EQ(kvortest::read_file(kSym + f.name + ".dcm"), kvortest::read_file(dir / (std::string(f.name) + ".dcm")));
        }
    }
}

// Each library is converted twice, to a .lib file and to standard output. Both runs must succeed
// in silence although the .dcm is malformed in one case and a directory in the other.
TEST(Sym, LegacyOutputLeavesTheDocumentationFileAlone)
{
    // A .dcm that cannot be read matters only to the .kicad_sym output.
    TempDir dir;
    place(dir, "docbad");
    // A directory under the .dcm name cannot be read as a file even by root, so this works
    // whatever user runs the tests. place() is not used for doc because it would put the real .dcm
    // there.
    ASSERT_EQ(0, mkdir((dir / "doc.dcm").c_str(), 0755));  // no file: cannot be read
    ASSERT_TRUE(kvortest::write_file(dir / "doc.lib", kvortest::read_file(kSym + "doc.lib")));
    for (const char* name : {"docbad", "doc"}) {
        SCOPED_TRACE(name);
        // The second pass writes out.lib again, so the comparison with standard output has to stay
        // inside the loop.
        RunResult to_file = kvortest::run_kvor({std::string(name) + ".lib", "out.lib"}, dir.path());
        EXPECT_EQ(0, to_file.status);
        EXPECT_EQ("", to_file.err);
        RunResult to_stdout = kvortest::run_kvor({std::string(name) + ".lib"}, dir.path());
        EXPECT_EQ(0, to_stdout.status);
        EXPECT_EQ("", to_stdout.err);
        EXPECT_EQ(kvortest::read_file(dir / "out.lib"), to_stdout.out);  // standard output keeps the legacy form, and nothing else
    }
    EXPECT_EQ(kvortest::read_file(kSym + "docbad.dcm"), kvortest::read_file(dir / "docbad.dcm"));
}

// Runs the same library twice, first with only the upper-case .DCM beside it, then with the
// lower-case .dcm added. The two names must be different files, so the test needs a file system
// that tells case apart.
TEST(Sym, UpperCaseLibraryReadsTheLowerCaseDcm)
{
    // KiCad looks for NAME.dcm beside NAME.LIB (never NAME.DCM).
    TempDir dir;
    ASSERT_TRUE(kvortest::write_file(dir / "doc.LIB", kvortest::read_file(kSym + "doc.lib")));
    // A decoy with a text of its own: if it were read, "wrong file" could turn up in the output.
    ASSERT_TRUE(kvortest::write_file(dir / "doc.DCM", "EESchema-DOCLIB  Version 2.0\n$CMP C\nD wrong file\n$ENDCMP\n"));
    // With no lower-case .dcm present the conversion still succeeds without a message: a missing
    // documentation file is no error, unlike one that exists but cannot be read.
    RunResult none = kvortest::run_kvor({"doc.LIB", "none.kicad_sym"}, dir.path());
    EXPECT_EQ(0, none.status) << none.err;
    EXPECT_EQ("", none.err);
    EXPECT_EQ(std::string::npos, kvortest::read_file(dir / "none.kicad_sym").find("wrong file"));
    ASSERT_TRUE(kvortest::write_file(dir / "doc.dcm", kvortest::read_file(kSym + "doc.dcm")));
    RunResult r = kvortest::run_kvor({"doc.LIB", "out.kicad_sym"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("doc.dcm:9: warning")) << r.err;
    EXPECT_EQ(kvortest::read_file(kSym + "doc.kicad_sym"), kvortest::read_file(dir / "out.kicad_sym"));
}

// The counterpart of the legacy case: with .kicad_sym output the same directory in place of the
// .dcm ends the run with status 1.
TEST(Sym, UnreadableDocumentationFileFailsTheConversion)
{
    TempDir dir;
    ASSERT_TRUE(kvortest::write_file(dir / "doc.lib", kvortest::read_file(kSym + "doc.lib")));
    ASSERT_EQ(0, mkdir((dir / "doc.dcm").c_str(), 0755));
    // An earlier output with known content shows whether the failed run touched it.
    ASSERT_TRUE(kvortest::write_file(dir / "out.kicad_sym", "old\n"));
    RunResult r = kvortest::run_kvor({"doc.lib", "out.kicad_sym"}, dir.path());
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("doc.dcm: the documentation file cannot be read")) << r.err;
    EXPECT_EQ("old\n", kvortest::read_file(dir / "out.kicad_sym"));
    // Comparing the full list of names also catches a temporary file left behind by the failed
    // run.
    EXPECT_EQ(std::vector<std::string>({"doc.dcm", "doc.lib", "out.kicad_sym"}), dir.names());
}

TEST(Sym, DocumentationFileWithoutReadPermissionFailsTheConversion)
{
    // Root reads any file: the run is as the user nobody.
    TempDir dir;
    ASSERT_TRUE(kvortest::write_file(dir / "doc.lib", kvortest::read_file(kSym + "doc.lib")));
    ASSERT_TRUE(kvortest::write_file(dir / "doc.dcm", kvortest::read_file(kSym + "doc.dcm")));
    ASSERT_TRUE(kvortest::write_file(dir / "out.kicad_sym", "old\n"));
    // Mode 0 takes away every permission on the .dcm. The modes set next open up the library, the
    // old output and the directory to other users, so that the .dcm is the only obstacle and the
    // failure can be put down to it.
    ASSERT_EQ(0, chmod((dir / "doc.dcm").c_str(), 0));
    ASSERT_EQ(0, chmod((dir / "doc.lib").c_str(), 0644));
    ASSERT_EQ(0, chmod((dir / "out.kicad_sym").c_str(), 0666));
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
    RunResult r = kvortest::run_kvor({"doc.lib", "out.kicad_sym"}, dir.path(), "", "/dev/null", true);
    // These two statuses are taken to mean that the program could not be started as the other
    // user, which says nothing about the conversion, so the test is skipped and not failed.
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "kvor cannot be run as an unprivileged user here";
    EXPECT_EQ(1, r.status);
    // The system's reason is part of the expected message here.
    EXPECT_NE(std::string::npos, r.err.find("doc.dcm: the documentation file cannot be read: Permission denied")) << r.err;
    EXPECT_EQ("old\n", kvortest::read_file(dir / "out.kicad_sym"));
    EXPECT_EQ(std::vector<std::string>({"doc.dcm", "doc.lib", "out.kicad_sym"}), dir.names());
}

// A library KiCad refuses: one drawing line (or the lines given whole).
struct Refused {
    // The rows serve two tests: one where the line is an error and the conversion fails, and one
    // where it only draws a warning and the conversion succeeds.
    const char* what;
    std::string text;
    int line;  // the line the message names
};

std::string lib_with(const std::string& draw)
{
    return "EESchema-LIBRARY Version 2.4\nDEF X U 0 40 Y Y 1 F N\nF0 \"U\" 0 0 50 H V C CNN\nF1 \"X\" 0 0 50 H V C "
           "CNN\nDRAW\n" +
           draw + "\nENDDRAW\nENDDEF\n#End Library\n";
}

TEST(Sym, WhatKiCadRefusesIsRefused)
{
    const std::vector<Refused> table = {
        {"pin shape of unknown letters", lib_with("X A 1 0 0 100 R 50 50 1 1 I gt"), 6},
        {"pin shape IL", lib_with("X A 1 0 0 100 R 50 50 1 1 I IL"), 6},
        {"pin type letter", lib_with("X A 1 0 0 100 R 50 50 1 1 Z"), 6},
        {"pin orientation word", lib_with("X A 1 0 0 100 RR 50 50 1 1 I"), 6},
        {"fill letter", lib_with("S 0 0 10 10 0 1 0 Q"), 6},
        {"a number that is not an integer", lib_with("S 0 0 1.5 10 0 1 0 N"), 6},
        {"empty quoted text", lib_with("T 0 0 0 50 0 1 1 \"\" Normal 0 C C"), 6},
        {"text style word", lib_with("T 0 0 0 50 0 1 1 hi Bold 0 C C"), 6},
        {"one justify letter", lib_with("T 0 0 0 50 0 1 1 hi Normal 0 C"), 6},
        {"two of the four arc end numbers", lib_with("A 0 0 100 0 900 1 1 0 N 100 0"), 6},
        {"empty polyline beside another shape", lib_with("S 0 0 10 10 0 1 0 N\nP 0 0 1 0 N"), 7},
        {"unknown drawing letter", lib_with("Q 1 2 3"), 6},
        {"negative unit count", "EESchema-LIBRARY Version 2.4\nDEF X U 0 40 Y Y -1 F N\nENDDEF\n", 2},
        {"unterminated quote", "EESchema-LIBRARY Version 2.4\nDEF X U 0 40 Y Y 1 F N\nF0 \"U 0 0 50 H V C CNN\nENDDEF\n", 3},
        {"empty footprint filter line",
         "EESchema-LIBRARY Version 2.4\nDEF X U 0 40 Y Y 1 F N\n$FPLIST\n \n$ENDFPLIST\nENDDEF\n", 4},
        {"lower-case header", "eeschema-library Version 2.4\nDEF X U 0 40 Y Y 1 F N\nENDDEF\n", 1},
        {"names equal only after escaping",
         "EESchema-LIBRARY Version 2.4\nDEF a:b U 0 40 Y Y 1 F N\nENDDEF\nDEF c U 0 40 Y Y 1 F N\nALIAS a{colon}b\nENDDEF\n",
         5},
    };
    for (const Refused& c : table) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(kvortest::write_file(dir / "in.lib", c.text));
        // The old output must survive each refusal, and the list of names must show nothing beside
        // it and the input.
        ASSERT_TRUE(kvortest::write_file(dir / "out.kicad_sym", "old\n"));
        RunResult r = kvortest::run_kvor({"in.lib", "out.kicad_sym"}, dir.path());
        EXPECT_EQ(1, r.status) << r.err;
        EXPECT_EQ("\n", r.out);
        EXPECT_NE(std::string::npos, r.err.find("in.lib:" + std::to_string(c.line))) << r.err;
        EXPECT_EQ("old\n", kvortest::read_file(dir / "out.kicad_sym"));
        EXPECT_EQ(std::vector<std::string>({"in.lib", "out.kicad_sym"}), dir.names());
    }
}

// Lines KiCad's upgrade drops without a word: kvor converts the library too,
// and names the line in a warning.
TEST(Sym, WhatKiCadDropsSilentlyIsNamed)
{
    const std::vector<Refused> table = {
        {"a field line that starts with a blank",
         "EESchema-LIBRARY Version 2.4\nDEF X U 0 40 Y Y 1 F N\nF0 \"U\" 0 0 50 H V C CNN\n F2 \"Pkg:lost\" 0 0 50 H I C "
         "CNN\nDRAW\nS 0 0 10 10 0 1 0 N\nENDDRAW\nENDDEF\n",
         4},
        {"a drawing letter followed by a letter", lib_with("S 0 0 10 10 0 1 0 N\nSo 1 2 3 4 0 1 0 N"), 7},
        {"a pin letter followed by a letter", lib_with("S 0 0 10 10 0 1 0 N\nXa B 2 0 0 100 R 50 50 1 1 I"), 7},
    };
    for (const Refused& c : table) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(kvortest::write_file(dir / "in.lib", c.text));
        RunResult r = kvortest::run_kvor({"in.lib", "out.kicad_sym"}, dir.path());
        EXPECT_EQ(0, r.status) << r.err;
        // The text after the number shows that the line was reported as a warning, and it also
        // ends the number, so 7 cannot match 70.
        EXPECT_NE(std::string::npos, r.err.find("in.lib:" + std::to_string(c.line) + ": warning")) << r.err;
        std::string out = kvortest::read_file(dir / "out.kicad_sym");
        EXPECT_EQ(0u, out.find("(kicad_symbol_lib\n"));
        // Each row holds one valid S line, so a rectangle in the output shows that the rest of the
        // library was converted and not dropped along with the bad line.
        EXPECT_NE(std::string::npos, out.find("(rectangle"));
    }
}

}  // namespace
