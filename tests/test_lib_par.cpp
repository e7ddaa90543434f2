// The library conversion on several threads gives what the conversion of the
// whole file in one go gives: the same output bytes, result and messages,
// for good libraries and for broken ones (where it gives up and the whole
// file decides). The threads are forced onto small files here by cutting at
// every definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kvor.h"
#include "kvorlibhdr.h"
#include "kvorfile.h"
#include "kvorio.h"
#include "kvorlib.h"
#include "kvorlibpar.h"
#include "kvorout.h"
#include "kvortest.h"
#include "par_test.h"

namespace {

using kvortest::read_file;
using kvortest::TempDir;
using kvortest::write_file;

const kvortest::ParFormat kLib{&kvor_lib_par_min, &kvor_lib_par_piece, &kvor_lib_par_threads,
                                kvor_lib_recover_parallel, kvor_lib_free, kvor_lib_recover, "lib"};

std::string fixture(const std::string& rel) { return read_file(std::string(KVOR_FIXTURES) + "/" + rel); }

const char kHeader[] = "EESchema-LIBRARY Version 2.4\n";
const char kDefA[] = "DEF A U 0 40 Y Y 1 F N\nF0 \"U\" 0 0 50 H V C CNN\nDRAW\nX 1 1 0 0 100 R 50 50 1 1 P\nENDDRAW\nENDDEF\n";
const char kDefB[] = "DEF B U 0 40 Y Y 1 F N\nF0 \"U\" 0 0 50 H V C CNN\n$FPLIST\n R_*\n$ENDFPLIST\nENDDEF\n";

struct Case {
    const char* name;
    std::string text;
    bool threads_convert;  // the threads convert it themselves (else they give up)
};

std::string cr(std::string s)
{
    for (char& c : s)
        if (c == '\n') c = '\r';
    return s;
}

std::vector<Case> cases()
{
    std::string h = kHeader, a = kDefA, b = kDefB;
    std::string many = h;
    for (int i = 0; i < 40; i++) many += (i % 2 ? a : b) + "#\n# comment\n#\n";
    std::string nul = "DEF C U 0 40 Y Y 1 F N\nF0 \"U";
    nul += '\0';
    nul += "\" 0 0 50 H V C CNN\nENDDEF\n";
    return {
        {"kicad5", fixture("lib/kicad5.lib"), true},
        {"sample", read_file(std::string(KVOR_SOURCE_DIR) + "/examples/sample.lib"), true},
        {"part_74hc00", fixture("part/74hc00.lib"), true},
        {"part_edit", fixture("part/edit_in.lib"), true},
        {"many_with_comments", many + "#End Library\n", true},
        {"crlf", h + "DEF A U 0 40 Y Y 1 F N\r\nENDDEF\r\nDEF B U 0 40 Y Y 1 F N\r\nENDDEF\r\n", true},
        // Lines ended by CR alone (the first line end decides): cut before
        // "DEF " after a CR too, every part read with the file's line ends.
        {"cr_only", cr(h + a + b + a + "#\n# x\n#\n" + b + "#End Library\n"), true},
        // The first line ends in CR alone, later ones in LF: a CR alone
        // still ends a line in every part, as in the whole file.
        {"cr_first_then_lf", cr(h) + a + "DEF C U 0 40 Y Y 1 F N\rF0 \"U\" 0 0 50 H V C CNN\rENDDEF\n" + b, true},
        // The first line ends in LF: a CR alone is a blank in every part,
        // also where a part's own first line end is one.
        {"lf_first_then_cr", h + a + cr(b) + a, true},
        {"header_then_defs", h + a + b + a, true},
        {"no_final_line_end", h + a + b.substr(0, b.size() - 1), true},
        {"header_only", h, false},
        // A warning that does not fail the read: said as in one go.
        {"field_warning_late", h + a + b + "DEF C U 0 40 Y Y 1 F N\nF0 \"U\" 0 0 50 Q V C CNN\nENDDEF\n" + a, false},
        // A line "DEF ..." inside a definition: the cut there fails, and the
        // whole file decides (here: a filter word).
        {"def_line_inside_fplist", h + a + "DEF C U 0 40 Y Y 1 F N\n$FPLIST\nDEF x\n$ENDFPLIST\nENDDEF\n" + b, false},
        // Broken libraries: the messages (with their line numbers) and the
        // output are those of the whole file.
        {"missing_enddef_in_the_middle", h + a + "DEF C U 0 40 Y Y 1 F N\nF0 \"U\" 0 0 50 H V C CNN\n" + b + a, false},
        {"bad_element_late", h + a + b + "DEF C U 0 40 Y Y 1 F N\nDRAW\nQ 1 2 3\nENDDRAW\nENDDEF\n" + a, false},
        {"nul_byte_late", h + a + b + nul + a, false},
        {"no_header", std::string(kDefA) + kDefB, false},
        {"bad_last_line", h + a + b + "DEF C U 0 40 Y Y 1 F N\nQQQ\n", false},
        {"bad_last_line_crlf", h + a + b + "DEF C U 0 40 Y Y 1 F N\r\nQQQ\r\n", false},
        {"cut_at_end", h + a + b + "DEF C", false},
    };
}

class LibParallel : public ::testing::TestWithParam<Case> {};

TEST_P(LibParallel, SameAsTheWholeFile)
{
    const Case& k = GetParam();
    kvortest::expect_par_same(kLib, k.text, k.threads_convert);
}

INSTANTIATE_TEST_SUITE_P(Libraries, LibParallel, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The inputs that the fuzzer once found troublesome, cut at every definition.
TEST(LibParallel, FuzzFindingsSameAsTheWholeFile)
{
    kvortest::expect_par_same_for_fuzz_findings(kLib, "lib");
}

// A library of about 1.5 MB converted by the built kvor goes through the
// threads on any machine with two processors; the output is the normal form
// of each definition in turn.
TEST(LibParallel, LargeLibraryEndToEnd)
{
    TempDir dir;
    std::string body = fixture("lib/kicad5.lib");
    std::string norm = fixture("lib/kicad5.norm.lib");
    size_t first_def = body.find("\n#\n# ");
    size_t norm_def = norm.find("\n#\n# "), norm_end = norm.rfind("#\n#End Library\n");
    ASSERT_NE(std::string::npos, first_def);
    ASSERT_NE(std::string::npos, norm_def);
    ASSERT_NE(std::string::npos, norm_end);
    std::string defs = body.substr(first_def + 1);
    defs = defs.substr(0, defs.rfind("ENDDEF\n") + 7);
    std::string text = body.substr(0, first_def + 1), expect = norm.substr(0, norm_def + 1);
    std::string norm_defs = norm.substr(norm_def + 1, norm_end - norm_def - 1);
    while (text.size() < 1500000) {
        text += defs;
        expect += norm_defs;
    }
    expect += "#\n#End Library\n";
    write_file(dir / "big.lib", text);
    kvortest::RunResult r = kvortest::run_kvor({"big.lib", "out.lib"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_TRUE(read_file(dir / "out.lib") == expect);
    EXPECT_EQ((std::vector<std::string>{"big.lib", "out.lib"}), dir.names());
}

} // namespace
