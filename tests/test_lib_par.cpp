// The library conversion on several threads gives what the conversion of the
// whole file in one go gives: the same output bytes, result and messages,
// for good libraries and for broken ones (where it gives up and the whole
// file decides). The threads are forced onto small files here by cutting at
// every definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "kvor.h"
#include "kvorconv.h"
#include "kvorfile.h"
#include "kvorio.h"
#include "kvorlib.h"
#include "kvorlibpar.h"
#include "kvorout.h"
#include "kvortest.h"

namespace {

using kvortest::read_file;
using kvortest::TempDir;
using kvortest::write_file;

struct Conversion {
    int result = -9;
    int parallel = -9;  // what kvor_lib_recover_parallel returned (threads only)
    std::string out;
    std::string err;
};

// Converts text as the command line does (the input file, the output through
// its temporary file), on threads when threads is above 0.
Conversion convert(const std::string& text, unsigned threads)
{
    Conversion c;
    TempDir dir;
    std::string in = dir / "in.lib", out = dir / "out.lib";
    write_file(in, text);
    write_file(out, "old output\n");
    size_t saved_min = kvor_lib_par_min, saved_piece = kvor_lib_par_piece;
    unsigned saved_threads = kvor_lib_par_threads;
    kvor_lib_par_min = threads ? 0 : SIZE_MAX;
    kvor_lib_par_piece = 1;
    kvor_lib_par_threads = threads;
    snprintf(kvor_ifile, sizeof kvor_ifile, "in.lib");  // as the messages name it
    kvor_fi = fopen(in.c_str(), "rb");
    kvor_read_reset();
    kvor_fo = kvor_output_open(out.c_str());
    if (kvor_fi && kvor_fo) {
        kvor_out_buffer(kvor_fo);
        ::testing::internal::CaptureStderr();
        if (threads) {
            // Once alone, to see that the threads did convert it (or gave
            // up), then again from the start as the conversion does it.
            {
                KvorLibWhole whole;
                c.parallel = kvor_lib_recover_parallel(&whole);
            }
            kvor_lib_free();
            fflush(kvor_fo);
            if (ftruncate(fileno(kvor_fo), 0) != 0 || fseek(kvor_fo, 0, SEEK_SET) != 0) c.parallel = -8;
            kvor_out_reset();
            kvor_out_buffer(kvor_fo);
            kvor_read_reset();
        }
        c.result = kvor_lib_recover();
        kvor_output_close(kvor_fo, c.result);
        c.err = ::testing::internal::GetCapturedStderr();
        c.out = read_file(out);
    }
    if (kvor_fi) fclose(kvor_fi);
    kvor_fi = nullptr;
    kvor_fo = nullptr;
    kvor_ifile[0] = 0;
    kvor_read_reset();
    kvor_out_reset();
    kvor_lib_par_min = saved_min;
    kvor_lib_par_piece = saved_piece;
    kvor_lib_par_threads = saved_threads;
    return c;
}

std::string fixture(const std::string& rel) { return read_file(std::string(KVOR_FIXTURES) + "/" + rel); }

const char kHeader[] = "EESchema-LIBRARY Version 2.4\n";
const char kDefA[] = "DEF A U 0 40 Y Y 1 F N\nF0 \"U\" 0 0 50 H V C CNN\nDRAW\nX 1 1 0 0 100 R 50 50 1 1 P\nENDDRAW\nENDDEF\n";
const char kDefB[] = "DEF B U 0 40 Y Y 1 F N\nF0 \"U\" 0 0 50 H V C CNN\n$FPLIST\n R_*\n$ENDFPLIST\nENDDEF\n";

struct Case {
    const char* name;
    std::string text;
    bool threads_convert;  // the threads convert it themselves (else they give up)
};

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
    Conversion whole = convert(k.text, 0);
    for (unsigned threads : {1u, 3u}) {
        Conversion par = convert(k.text, threads);
        EXPECT_EQ(whole.result, par.result) << threads;
        EXPECT_EQ(whole.out, par.out) << threads;
        EXPECT_EQ(whole.err, par.err) << threads;
        if (k.threads_convert)
            EXPECT_EQ(1, par.parallel) << threads;
        else
            EXPECT_EQ(-1, par.parallel) << threads;
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, LibParallel, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The inputs that the fuzzer once found troublesome, cut at every definition.
TEST(LibParallel, FuzzFindingsSameAsTheWholeFile)
{
    std::string dir = std::string(KVOR_FIXTURES) + "/fuzz/lib";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(nullptr, d);
    int seen = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string text = read_file(dir + "/" + e->d_name);
        Conversion whole = convert(text, 0);
        Conversion par = convert(text, 2);
        EXPECT_EQ(whole.result, par.result) << e->d_name;
        EXPECT_EQ(whole.out, par.out) << e->d_name;
        EXPECT_EQ(whole.err, par.err) << e->d_name;
        seen++;
    }
    closedir(d);
    EXPECT_GT(seen, 0);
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
