// The symbol level of the .kicad_sym conversion: symbol names unescaped and
// escaped; the definitions of one name (the later wins, an alias of a
// replaced definition stands alone); aliases that copy fields as they stood
// at their ALIAS line; hidden texts kept as properties with their text; and
// the conversion on threads, which gives what the conversion in one go gives.
// Expected files are KiCad 9's own output (generator lines kvor's).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvorio.h"
#include "kvorlib.h"
#include "kvorlibpar.h"
#include "kvorsym.h"
#include "kvorsymfromlib.h"
#include "kvorsymnorm.h"
#include "kvortest.h"
#include "par_test.h"

namespace {

using kvortest::RunResult;
using kvortest::TempDir;

const std::string kDir = std::string(KVOR_FIXTURES) + "/symframe/";

const u_int8_t* u8(const std::string& s) { return reinterpret_cast<const u_int8_t*>(s.data()); }

TEST(SymNames, UnescapeAndEscape)
{
    struct Case {
        const char* in;
        const char* unescaped;
        const char* escaped;  // of the unescaped name
    };
    const Case table[] = {
        {"power{colon}GND", "power:GND", "power{colon}GND"},
        {"a{slash}b", "a/b", "a/b"},
        {"ZIFSOCKET-28-3\\\"", "ZIFSOCKET-28-3\\\"", "ZIFSOCKET-28-3{backslash}{dblquote}"},
        {"a~{x{colon}y}b", "a~{x:y}b", "a~{x{colon}y}b"},
        {"a{{slash}}b", "a{/}b", "a{/}b"},
        {"~{slash}x", "~{slash}x", "~{slash}x"},
        {"{amp}{SLASH}{b{}", "{amp}{SLASH}{b{}", "{amp}{SLASH}{b{}"},
        {"x{lt}{gt}{space}{tab}{brace}{comma}{bar}{dollar}{quote}", "x<> \t{,|$'", "x{lt}{gt} \t{,|$'"},
        {"r{return}n", "r\nn", "rn"},
        {"^{colon}_{colon}${colon}", "^{colon}_{colon}${colon}", "^{colon}_{colon}${colon}"},
    };
    for (const Case& c : table) {
        std::string un, esc;
        std::string in = c.in;
        kvor_sym_name_unescape(u8(in), in.size(), &un);
        EXPECT_EQ(c.unescaped, un) << c.in;
        kvor_sym_name_escape(u8(un), un.size(), &esc);
        EXPECT_EQ(c.escaped, esc) << c.in;
    }
}

// Converts fixture NAME (with its .dcm) in a directory of its own.
RunResult convert(const TempDir& dir, const std::string& name, std::string* out)
{
    kvortest::write_file(dir / (name + ".lib"), kvortest::read_file(kDir + name + ".lib"));
    std::string dcm = kvortest::read_file(kDir + name + ".dcm");
    if (dcm != "<absent>") kvortest::write_file(dir / (name + ".dcm"), dcm);
    RunResult r = kvortest::run_kvor({name + ".lib", "out.kicad_sym"}, dir.path());
    *out = kvortest::read_file(dir / "out.kicad_sym");
    return r;
}

TEST(SymFrame, LaterDefinitionWinsAndItsReplacedAliasesStandAlone)
{
    // XP twice: the later wins; the earlier one's aliases YA and ZA stand
    // alone (own keywords only, no footprint filters). QQ's aliases copy
    // fields 0 to 3 as they stood at each ALIAS line.
    TempDir dir;
    std::string out;
    RunResult r = convert(dir, "alone", &out);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(kvortest::read_file(kDir + "alone.kicad_sym"), out);
    EXPECT_EQ("kvor: alone.lib:16: warning: DEF {XP} replaces the definition of the same name at line 3, as in KiCad\n",
              r.err);
}

TEST(SymFrame, NamesTakenAgainByAliasesAndDefinitions)
{
    // A and B both have the alias X, then a definition X has the alias A:
    // each later one replaces the earlier, B stays, as KiCad writes it.
    TempDir dir;
    std::string out;
    RunResult r = convert(dir, "chain", &out);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(kvortest::read_file(kDir + "chain.kicad_sym"), out);
    EXPECT_EQ("kvor: chain.lib:13: warning: ALIAS {X} replaces the alias of the same name at line 5, as in KiCad\n"
              "kvor: chain.lib:18: warning: DEF {X} replaces the alias of the same name at line 13, as in KiCad\n"
              "kvor: chain.lib:21: warning: ALIAS {A} replaces the definition of the same name at line 2, as in KiCad\n",
              r.err);
}

TEST(SymFrame, HiddenTextsKeepTheirTextAsProperties)
{
    // KiCad's own upgrade writes each hidden text as the property "Field-1"
    // with an empty text; kvor writes the text too (KiCad reads it back) and
    // names the lines.
    TempDir dir;
    std::string out;
    RunResult r = convert(dir, "hidden", &out);
    EXPECT_EQ(0, r.status) << r.err;
    std::string kicad = kvortest::read_file(kDir + "hidden.kicad_sym");
    for (const char* text : {"other", "hidden text"}) {
        std::string with = std::string("(property \"Field-1\" \"") + text + "\"";
        size_t at = out.find(with);
        ASSERT_NE(std::string::npos, at) << text;
        out.replace(at, with.size(), "(property \"Field-1\" \"\"");
    }
    EXPECT_EQ(kicad, out);
    EXPECT_NE(std::string::npos, r.err.find("hidden.lib:7: warning: the hidden text {hidden text}")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("hidden.lib:8: warning: the hidden text {other}")) << r.err;
}

TEST(SymFrame, WarnsForWhatKiCadDropsAndRefusesWhatItCannotRead)
{
    struct Case {
        const char* what;
        std::string text;
        int status;
        std::string said;
    };
    const std::string head = "EESchema-LIBRARY Version 2.4\n";
    const std::vector<Case> table = {
        {"an ALIAS line that is not UTF-8", head + "DEF A U 0 40 Y Y 1 F N\nALIAS B\nALIAS C \xff\nENDDEF\n", 0,
         "in.lib:4: warning: an ALIAS line that is not valid UTF-8 is left out"},
        {"a DEF name that is not UTF-8", head + "DEF A\xff U 0 40 Y Y 1 F N\nENDDEF\n", 1,
         "in.lib:2: the DEF line of"},
        {"an alias of the name of a later definition",
         head + "DEF A U 0 40 Y Y 1 F N\nALIAS B\nENDDEF\nDEF B U 0 40 Y Y 1 F N\nENDDEF\n", 0,
         "in.lib:5: warning: DEF {B} replaces the alias of the same name at line 3"},
        {"a field line that begins with a blank: kept",
         head + "DEF A U 0 40 Y Y 1 F N\n F2 \"Pkg:FP\" 0 0 50 H I C CNN\nENDDEF\n", 0,
         "in.lib:3: warning: a field line that begins with a blank, which KiCad's upgrade ignores, is kept as a field"},
        {"an ALIAS line that begins with a blank: kept",
         head + "DEF A U 0 40 Y Y 1 F N\n ALIAS B\nENDDEF\n", 0,
         "in.lib:3: warning: an ALIAS line that begins with a blank, which KiCad's upgrade ignores, is kept: {ALIAS B}"},
        {"drawing lines KiCad drops: left out",
         head + "DEF A U 0 40 Y Y 1 F N\nDRAW\nSo 1 2 3 4\nX A 1 0 0 100 R 50 50 1 1 I\nXa B 2 0 0 1 R 50 50 1 1 I\nENDDRAW\nENDDEF\n",
         0, "in.lib:6: warning: a drawing line that KiCad's upgrade leaves out in silence is left out: {Xa B"},
        {"an alias written as its own parent's name",
         head + "DEF a{colon}b U 0 40 Y Y 1 F N\nALIAS a{colon}b\nENDDEF\n", 1,
         "in.lib:3: the name {a{colon}b} is written {a{colon}b} in the new format, as is {a:b} at line 2"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(kvortest::write_file(dir / "in.lib", c.text));
        ASSERT_TRUE(kvortest::write_file(dir / "out.kicad_sym", "old\n"));
        RunResult r = kvortest::run_kvor({"in.lib", "out.kicad_sym"}, dir.path());
        EXPECT_EQ(c.status, r.status) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.said)) << r.err;
        if (c.status) {
            EXPECT_EQ("old\n", kvortest::read_file(dir / "out.kicad_sym"));
        }
    }
}

const kvortest::ParFormat kSym{&kvor_lib_par_min, &kvor_lib_par_piece, &kvor_lib_par_threads,
                               kvor_lib_sym_recover_parallel, kvor_lib_free, kvor_lib_sym_recover, "lib"};

std::string def(const std::string& name, const std::string& more = "")
{
    return "DEF " + name + " U 0 40 Y Y 1 F N\nF0 \"U\" 0 100 50 H V C CNN\nF1 \"" + name +
           "\" 0 -100 50 H V C CNN\n" + more + "DRAW\nS -100 -100 100 100 0 1 10 f\nX A 1 -200 0 100 R 50 50 1 1 I\nENDDRAW\nENDDEF\n";
}

struct ParCase {
    const char* what;
    std::string text;
    bool threads_convert;
};

std::vector<ParCase> par_cases()
{
    const std::string head = "EESchema-LIBRARY Version 2.4\n#encoding utf-8\n";
    return {
        {"names out of order, aliases, a further field",
         head + def("Zeta", "ALIAS Alpha b{colon}c\n") + def("beta", "F4 \"x\" 0 0 50 H V C CNN \"M\"\n") + def("Alpha2") +
             "#\n#End Library\n",
         true},
        {"a version 2.0 library", "EESchema-LIBRARY Version 2.0\n" + def("B") + "DEF A U 0 40 Y Y 1 F N\nDRAW\nT 0 0 0 50 0 1 1 t Italic 1 L T\nENDDRAW\nENDDEF\n", true},
        {"two definitions of one name", head + def("A") + def("B") + def("A"), false},
        {"names equal only when escaped", head + def("a:b") + def("c", "ALIAS a{colon}b\n"), false},
        {"a refused pin shape", head + def("A") + "DEF B U 0 40 Y Y 1 F N\nDRAW\nX A 1 0 0 100 R 50 50 1 1 I gt\nENDDRAW\nENDDEF\n", false},
        {"an ALIAS line that is not UTF-8", head + def("A") + def("B", "ALIAS C \xff\n"), false},
        {"names in reverse order", head + def("c3") + def("b2", "ALIAS a9\n") + def("a1"), true},
        {"a hidden text", head + def("A") + "DEF B U 0 40 Y Y 1 F N\nDRAW\nT 0 0 0 50 1 1 1 t Normal 0 C C\nENDDRAW\nENDDEF\n", false},
    };
}

TEST(SymThreads, GiveWhatTheConversionInOneGoGives)
{
    for (const ParCase& c : par_cases()) {
        SCOPED_TRACE(c.what);
        kvortest::expect_par_same(kSym, c.text, c.threads_convert);
    }
}

// The model read on threads (for the pictures) is the model read in one go:
// its symbols in their order, then the library kvor writes of it.
int model_write(const KvorSymLib& lib)
{
    std::string names;
    for (const KvorSymbol& s : lib.symbols) names += s.name + (s.extends.empty() ? "" : " < " + s.extends) + "\n";
    return kvor_out(names.data(), names.size()) && kvor_sym_lib_write(lib);
}

int model_parallel(KvorWhole* whole)
{
    KvorSymLib lib;
    int r = kvor_sym_lib_from_legacy_parallel(whole, &lib);
    return r == 1 ? model_write(lib) : r;
}

int model_recover()
{
    KvorWhole whole;
    KvorSymLib lib;
    int r = kvor_sym_lib_from_legacy_parallel(&whole, &lib);
    if (r < 0) {
        kvor_lib_sym_read = 1;
        r = kvor_lib_read();
        kvor_lib_sym_read = 0;
        if (r) r = kvor_sym_lib_from_legacy(KVOR_LIB_NONE, kvor_ifile, &lib);
        kvor_lib_free();
    }
    return r ? model_write(lib) : 0;
}

const kvortest::ParFormat kModel{&kvor_lib_par_min, &kvor_lib_par_piece, &kvor_lib_par_threads,
                                 model_parallel,     kvor_lib_free,       model_recover, "lib"};

TEST(SymThreads, ModelGivesWhatTheReadingInOneGoGives)
{
    for (const ParCase& c : par_cases()) {
        SCOPED_TRACE(c.what);
        kvortest::expect_par_same(kModel, c.text, c.threads_convert);
    }
    kvortest::expect_par_same_for_fuzz_findings(kModel, "lib");
}

}  // namespace

namespace {

TEST(SymFrame, PartEditorWritesTheEditedLibraryInTheNewFormat)
{
    // With no terminal every question takes its default. Editing to a
    // .kicad_sym file gives what editing to a legacy file and converting
    // that gives.
    TempDir dir;
    ASSERT_TRUE(kvortest::write_file(dir / "in.lib", kvortest::read_file(std::string(KVOR_SOURCE_DIR) + "/examples/sample.lib")));
    RunResult r = kvortest::run_kvor({"--part", "NEWP", "in.lib", "out.kicad_sym"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    RunResult l = kvortest::run_kvor({"--part", "NEWP", "in.lib", "mid.lib"}, dir.path());
    EXPECT_EQ(0, l.status) << l.err;
    RunResult c = kvortest::run_kvor({"mid.lib", "mid.kicad_sym"}, dir.path());
    EXPECT_EQ(0, c.status) << c.err;
    std::string out = kvortest::read_file(dir / "out.kicad_sym");
    EXPECT_NE(std::string::npos, out.find("\n\t(symbol \"NEWP\"\n")) << out;
    EXPECT_EQ(kvortest::read_file(dir / "mid.kicad_sym"), out);
}

}  // namespace

namespace {

TEST(SymFrame, LineReaderKeepsTabsInsideQuotedTextsOnlyWhenAsked)
{
    // keep 2 (a library read for the .kicad_sym output): a tab inside a
    // double-quoted text stays, one outside becomes a blank; keep 1 as before.
    const std::string text = "F0\t\"a\tb \\\"\t\" 0\t0\nT 0 0 0 50 0 1 1 \"x\t\\\\\"\ty\n";
    struct Case {
        u_int8_t keep;
        std::vector<std::string> lines;
    };
    const Case table[] = {
        {1, {"F0 \"a b \\\" \" 0 0", "T 0 0 0 50 0 1 1 \"x \\\\\" y"}},
        {2, {"F0 \"a\tb \\\"\t\" 0 0", "T 0 0 0 50 0 1 1 \"x\t\\\\\" y"}},
    };
    for (const Case& c : table) {
        kvor_read_memory(text.data(), text.size());
        KVOR_LINE line;
        line.keep = c.keep;
        for (const std::string& want : c.lines) {
            ASSERT_EQ(1, kvor_read_line(&line));
            EXPECT_EQ(want, std::string(reinterpret_cast<char*>(line.buf), line.len)) << int(c.keep);
        }
        EXPECT_EQ(0, kvor_read_line(&line));
        kvor_line_free(&line);
        kvor_read_reset();
    }
}

}  // namespace
