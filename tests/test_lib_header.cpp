// The library header line, and the library conversion run as a user runs it.
#include <gtest/gtest.h>

#include <string>

#include "kvorlibhdr.h"
#include "kvortest.h"
#include "lib_io.h"

namespace {

// Checks the library header line and the conversion at two levels: C functions called in this
// process through LibRun, and the built program started by run_kvor on files in a temporary
// directory. LibRun feeds a text as input and gives back the callback's result with the captured
// standard output and standard error. HeaderRow and FailRow carry inputs and expected results for
// the parameterized tests. The header tests share the global kvor_lib_header and clear it first,
// so that nothing carries over from an earlier row. The program tests compare exit status,
// messages and file contents byte for byte.
struct HeaderRow {
    const char* in;
    const char* out;
    const char* err;
    int result;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of HeaderRow. A failing row is then named by its input line instead of by the raw bytes of the
// struct.
void PrintTo(const HeaderRow& r, std::ostream* os) { *os << r.in; }

class HeaderLine : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(HeaderLine, ReadAndWrittenBack)
{
    const HeaderRow& row = GetParam();
    // The line end is added here, so the row with an empty input still supplies one blank line and
    // not an input without lines.
    LibRun run(std::string(row.in) + "\n", [] {
        KVOR_LINE line;
        // Clearing sets the defaults that fill whatever the line does not give. "Version Date:
        // 1/2" therefore prints version 0 and 1/2/1965-9:35:48, and "Date: 19.04.2011" keeps just
        // the day and prints 19/1/1965-9:35:48.
        kvor_lib_header_clear(&kvor_lib_header);
        int ok = kvor_lib_header_read(&kvor_lib_header, &line);
        kvor_line_free(&line);
        // Printed after a failed read too: a rejected line must leave the defaults in place, which
        // come out as "Version 0 Date: 11/1/1965-9:35:48".
        kvor_lib_header_print(&kvor_lib_header);
        return ok;
    });
    EXPECT_EQ(row.result, run.result);
    EXPECT_EQ(std::string(row.out) + "\n", run.out);
    EXPECT_EQ(row.err, run.err);
}

// The header line as designed, and the lines that are no header.
INSTANTIATE_TEST_SUITE_P(
    Lib, HeaderLine,
    ::testing::Values(
        HeaderRow{"EESchema-LIBRARY Version 2.3 Date: 21/05/2010 04:42:25",
                  "EESchema-LIBRARY Version 2.3 Date: 21/5/2010-4:42:25", "", 1},
        HeaderRow{"EESchema-LIBRARY   Version\t2.3  Date:  21/05/2010-04:42:25",
                  "EESchema-LIBRARY Version 2.3 Date: 21/5/2010-4:42:25", "", 1},
        HeaderRow{"EESchema-LIBRARY Version 2 Date: 1/2/2003-4:5:6", "EESchema-LIBRARY Version 2 Date: 1/2/2003-4:5:6", "", 1},
        HeaderRow{"EESchema-LIBRARY Version .3 Date: 1/2/2003-4:5:6", "EESchema-LIBRARY Version .3 Date: 1/2/2003-4:5:6", "",
                  1},
        HeaderRow{"EESchema-LIB Version 2.3", "EESchema-LIBRARY Version 0 Date: 11/1/1965-9:35:48",
                  "Wait EESchema-LIBRARY, readed {EESchema-LIB Version 2.3}\r\n", 0},
        HeaderRow{"EESchema-LIBRARY 2.3", "EESchema-LIBRARY Version 0 Date: 11/1/1965-9:35:48", "Wait Version, readed {2.3}\r\n",
                  0},
        HeaderRow{"", "EESchema-LIBRARY Version 0 Date: 11/1/1965-9:35:48", "Error read LIB header\r\n", 0}));

// Headers without a date (as KiCad 4 to 7 write them) or with a date in
// another form: read, what can be read kept, the date completed.
INSTANTIATE_TEST_SUITE_P(
    Mended, HeaderLine,
    ::testing::Values(
        HeaderRow{"EESchema-LIBRARY Version 2.4", "EESchema-LIBRARY Version 2.4 Date: 11/1/1965-9:35:48", "", 1},
        HeaderRow{"EESchema-LIBRARY Version 2.3", "EESchema-LIBRARY Version 2.3 Date: 11/1/1965-9:35:48", "", 1},
        HeaderRow{"EESchema-LIBRARY Version Date: 1/2", "EESchema-LIBRARY Version 0 Date: 1/2/1965-9:35:48", "", 1},
        HeaderRow{"EESchema-LIBRARY Version 2.3  Date: 19.04.2011 15:54:26",
                  "EESchema-LIBRARY Version 2.3 Date: 19/1/1965-9:35:48", "", 1},
        HeaderRow{"EESchema-LIBRARY Version 2.3  Date: ven 17 feb 2012 13:48:12 CET",
                  "EESchema-LIBRARY Version 2.3 Date: 11/1/1965-9:35:48", "", 1},
        HeaderRow{"EESchema-LIBRARY Version 2.3  02/01/2017-13:13:15",
                  "EESchema-LIBRARY Version 2.3 Date: 2/1/2017-13:13:15", "", 1}));

TEST(HeaderLine, TextKeptAndReleased)
{
    LibRun run("", [] {
        kvor_lib_header_clear(&kvor_lib_header);
        // Leaving with 0 fails the check after the run and skips the string comparison, which
        // needs the text that printing stores.
        if (!kvor_lib_header_print(&kvor_lib_header)) return 0;
        // Printing also keeps the line in the header record, here without the line end.
        EXPECT_STREQ("EESchema-LIBRARY Version 0 Date: 11/1/1965-9:35:48",
                     reinterpret_cast<char*>(kvor_lib_header.header));
        EXPECT_EQ(1, kvor_lib_header_free(&kvor_lib_header));
        // The first release returned 1 because there was a text. This one returns 0, so the first
        // must have reset the pointer, or the text would be freed twice.
        EXPECT_EQ(0, kvor_lib_header_free(&kvor_lib_header));
        EXPECT_EQ(0, kvor_lib_header_free(nullptr));
        return 1;
    });
    EXPECT_EQ(1, run.result);
}

// ---- the conversion -----------------------------------------------------------

TEST(LibConvert, StoresEmptyAfterConversion)
{
    // The input puts a field, an alias, a filter, a rectangle and a pin into the component, so the
    // stores checked below really had records to give up.
    LibRun run("EESchema-LIBRARY Version 2.4\nDEF R R 0 0 Y Y 1 F N\nF0 \"R\" 0 0 50 H V C CNN\nALIAS R2\n"
               "$FPLIST\n R_*\n$ENDFPLIST\nDRAW\nS 0 0 10 10 0 1 0 N\nX ~ 1 0 0 50 U 50 50 1 1 P\nENDDRAW\nENDDEF\n",
               [] {
                   // One call does the whole conversion: it reads the input, writes the result and
                   // releases the records before it returns.
                   int ok = kvor_lib_recover();
                   EXPECT_EQ(nullptr, kvor_lib_comp);
                   EXPECT_EQ(nullptr, kvor_lib_field);
                   EXPECT_EQ(nullptr, kvor_lib_alias);
                   EXPECT_EQ(nullptr, kvor_lib_fplist);
                   EXPECT_EQ(nullptr, kvor_lib_draw);
                   EXPECT_EQ(nullptr, kvor_lib_pin);
                   // The counters are unsigned, so with these small numbers a sum of 0 means that
                   // each of the six is 0.
                   EXPECT_EQ(0u, kvor_lib_comp_count + kvor_lib_field_count + kvor_lib_pin_count +
                                     kvor_lib_draw_count + kvor_lib_rect_count + kvor_lib_fplist_count);
                   EXPECT_EQ(nullptr, kvor_lib_header.header);
                   return ok;
               });
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("", run.err);
}

// Takes a name relative to the lib directory of the fixtures and gives back the whole file as one
// string.
std::string fixture(const std::string& name) { return kvortest::read_file(std::string(KVOR_FIXTURES) + "/lib/" + name); }

// The fixture converts to its normal form, and the normal form to itself.
TEST(LibConvert, FixtureToNormalFormAndBack)
{
    kvortest::TempDir dir;
    ASSERT_TRUE(kvortest::write_file(dir / "in.lib", fixture("kicad5.lib")));
    // The second argument is the directory the program runs in, so the bare file names resolve
    // inside the temporary directory.
    kvortest::RunResult r = kvortest::run_kvor({"in.lib", "out.lib"}, dir.path());
    EXPECT_EQ(0, r.status);
    // With an output file named, standard output carries a single line end and none of the library
    // text.
    EXPECT_EQ("\n", r.out);
    EXPECT_EQ("", r.err);
    std::string want = fixture("kicad5.norm.lib");
    EXPECT_EQ(want, kvortest::read_file(dir / "out.lib"));
    // The normal form goes in as input this time. Equal bytes in out2.lib show that converting
    // again changes nothing further.
    r = kvortest::run_kvor({"out.lib", "out2.lib"}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(want, kvortest::read_file(dir / "out2.lib"));
    r = kvortest::run_kvor({"out.lib"}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(want, r.out);  // the same bytes on standard output, nothing else
}

// The bundled example is written as KiCad 5 writes; its normal form differs
// only in the header line (a complete date, no "#encoding" comment).
TEST(LibConvert, BundledExampleConvertsCleanly)
{
    kvortest::TempDir dir;
    std::string sample = kvortest::read_file(std::string(KVOR_SOURCE_DIR) + "/examples/sample.lib");
    ASSERT_FALSE(sample.empty());
    ASSERT_TRUE(kvortest::write_file(dir / "sample.lib", sample));
    kvortest::RunResult r = kvortest::run_kvor({"sample.lib", "out.lib"}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    const std::string head = "EESchema-LIBRARY Version 2.4\n#encoding utf-8\n";
    // Must hold before the next comparison, which cuts exactly head.size() bytes off the sample
    // and puts the completed header line in their place. The sample's first two lines and head
    // have to be changed together.
    ASSERT_EQ(head, sample.substr(0, head.size()));
    EXPECT_EQ("EESchema-LIBRARY Version 2.4 Date: 11/1/1965-9:35:48\n" + sample.substr(head.size()),
              kvortest::read_file(dir / "out.lib"));
}

struct FailRow {
    // Also used as the suffix of the test name, so it must be unique among the rows and made of
    // letters, digits or underscores.
    const char* name;
    const char* in;
    const char* err;     // standard error, with FILE for the input's name
    const char* stdout_; // what the conversion writes to standard output
};

void PrintTo(const FailRow& r, std::ostream* os) { *os << r.name; }

class LibConvertFails : public ::testing::TestWithParam<FailRow> {};

// A failed conversion names the line, still writes what it read to standard
// output, and leaves an existing output file untouched.
TEST_P(LibConvertFails, ReportsAndKeepsOutput)
{
    const FailRow& row = GetParam();
    kvortest::TempDir dir;
    ASSERT_TRUE(kvortest::write_file(dir / "in.lib", row.in));
    // A known old content, so that a truncated or partly written output file would show after the
    // failed run.
    ASSERT_TRUE(kvortest::write_file(dir / "out.lib", "old\n"));
    kvortest::RunResult r = kvortest::run_kvor({"in.lib", "out.lib"}, dir.path());
    EXPECT_EQ(1, r.status);
    std::string err = row.err;
    // Puts the real file name into the expected text: "kvor: FILE:1: {garbage}" becomes "kvor:
    // in.lib:1: {garbage}". The loop ends because the replacement does not contain "FILE".
    for (size_t p; (p = err.find("FILE")) != std::string::npos;) err.replace(p, 4, "in.lib");
    EXPECT_EQ(err, r.err);
    EXPECT_EQ("old\n", kvortest::read_file(dir / "out.lib"));
    // Run again without an output file, because the partial result then appears on standard
    // output. It holds the definitions completed before the failure: in EndInsideDefinition R is
    // written and the unfinished U is not.
    r = kvortest::run_kvor({"in.lib"}, dir.path());
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(row.stdout_, r.out);
}

// The normal form of a component without fields: three comment lines with its name come before the
// DEF line, though the input has none.
const char kR[] = "#\n# R\n#\nDEF R R 0 0 Y Y 1 F N\nENDDEF\n";

INSTANTIATE_TEST_SUITE_P(
    Lib, LibConvertFails,
    ::testing::Values(
        FailRow{"Empty", "",
                "Error read LIB header\r\nKicac lib header read error\r\nkvor: FILE: no line could be read: the file is empty\n",
                "EESchema-LIBRARY Version 0 Date: 11/1/1965-9:35:48\n#\n#End Library\n"},
        FailRow{"NotAHeader", "garbage\nDEF R R 0 0 Y Y 1 F N\nENDDEF\n",
                "Wait EESchema-LIBRARY, readed {garbage}\r\nKicac lib header read error\r\nkvor: FILE:1: {garbage}\n",
                "EESchema-LIBRARY Version 0 Date: 11/1/1965-9:35:48\n#\n# R\n#\nDEF R R 0 0 Y Y 1 F N\nENDDEF\n#\n#End Library\n"},
        FailRow{"EndInsideDefinition", "EESchema-LIBRARY Version 2.4\nDEF R R 0 0 Y Y 1 F N\nENDDEF\nDEF U U 0 0 Y Y 1 F N\n",
                "KICAD LIB component comp element read error\r\nKicad lib component read error\r\n"
                "kvor: FILE:4: the input ends after this line: {DEF U U 0 0 Y Y 1 F N}\n",
                "EESchema-LIBRARY Version 2.4 Date: 11/1/1965-9:35:48\n#\n# R\n#\nDEF R R 0 0 Y Y 1 F N\nENDDEF\n#\n#End Library\n"},
        FailRow{"BadPinLine", "EESchema-LIBRARY Version 2.4\nDEF R R 0 0 Y Y 1 F N\nENDDEF\n#\nDEF U U 0 0 Y Y 1 F N\nDRAW\nX\nENDDRAW\nENDDEF\n",
                "Error read KICAD LIB pin {X} name\r\nKICAD LIB field pin read error\r\nKicad lib component read error\r\n"
                "kvor: FILE:7: {X}\n",
                "EESchema-LIBRARY Version 2.4 Date: 11/1/1965-9:35:48\n#\n# R\n#\nDEF R R 0 0 Y Y 1 F N\nENDDEF\n#\n#End Library\n"}),
    [](const ::testing::TestParamInfo<FailRow>& info) { return std::string(info.param.name); });

// A conversion onto its own input: replaced when it succeeds, kept as it
// was when it fails.
TEST(LibConvert, SameFile)
{
    kvortest::TempDir dir;
    // STRAY stands inside a definition where no element starts with that word, so the read fails
    // after the header and the DEF line were accepted.
    const std::string bad = "EESchema-LIBRARY Version 2.4\nDEF R R 0 0 Y Y 1 F N\nSTRAY\nENDDEF\n";
    ASSERT_TRUE(kvortest::write_file(dir / "a.lib", bad));
    kvortest::RunResult r = kvortest::run_kvor({"a.lib", "a.lib"}, dir.path());
    EXPECT_EQ(1, r.status);
    // Input and output are the same path here, so the output must not be opened for writing before
    // the read has succeeded.
    EXPECT_EQ(bad, kvortest::read_file(dir / "a.lib"));
    ASSERT_TRUE(kvortest::write_file(dir / "a.lib", "EESchema-LIBRARY Version 2.4\nDEF R R 0 0 Y Y 1 F N\nENDDEF\n"));
    r = kvortest::run_kvor({"a.lib", "a.lib"}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(std::string("EESchema-LIBRARY Version 2.4 Date: 11/1/1965-9:35:48\n") + kR + "#\n#End Library\n",
              kvortest::read_file(dir / "a.lib"));
    // Checked after both the failed and the successful run: neither may leave another file behind
    // in the directory.
    EXPECT_EQ((std::vector<std::string>{"a.lib"}), dir.names());
}

}  // namespace
