// Component definitions: field lines, DEF lines, aliases, footprint filters,
// the order of the normal form, and the reader's errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvorlibcomp.h"
#include "kvorlibhdr.h"
#include "lib_io.h"

namespace {

// Reads a library body into the stores and writes it back as kvor does.
int body_convert()
{
    u_int32_t c = kvor_lib_comp_count, al = kvor_lib_alias_count, fl = kvor_lib_field_count,
              dr = kvor_lib_draw_count, pl = kvor_lib_poly_count, rc = kvor_lib_rect_count,
              rg = kvor_lib_ring_count, ar = kvor_lib_arc_count, tx = kvor_lib_text_count,
              pn = kvor_lib_pin_count, fp = kvor_lib_fplist_count;
    KVOR_LINE line;
    line.keep = 1;  // as the library conversion reads
    int rvl = kvor_lib_comp_read(&c, &al, &fl, &dr, &pl, &rc, &rg, &ar, &tx, &pn, &fp, &line);
    kvor_line_free(&line);
    kvor_lib_comp_count = c;
    kvor_lib_alias_count = al;
    kvor_lib_field_count = fl;
    kvor_lib_draw_count = dr;
    kvor_lib_poly_count = pl;
    kvor_lib_rect_count = rc;
    kvor_lib_ring_count = rg;
    kvor_lib_arc_count = ar;
    kvor_lib_text_count = tx;
    kvor_lib_pin_count = pn;
    kvor_lib_fplist_count = fp;
    if (!kvor_lib_comps_print(kvor_lib_comp_count)) rvl = 0;
    return rvl;
}

const char* kEnd = "#\n#End Library\n";

// ---- field lines -------------------------------------------------------------

struct FieldRow {
    const char* in;
    const char* out;  // null: the read fails
    const char* err;
};

void PrintTo(const FieldRow& r, std::ostream* os) { *os << r.in; }

class FieldLine : public ::testing::TestWithParam<FieldRow> {};

TEST_P(FieldLine, ReadAndWrittenBack)
{
    const FieldRow& row = GetParam();
    LibRun run(std::string(row.in) + "\n", [] {
        KVOR_LINE line;
        KVOR_LIB_FIELD field;
        kvor_lib_field_clear(&field);
        u_int32_t number = 0;
        int ok = kvor_lib_field_read(&number, &field, &line);
        if (ok) kvor_lib_field_print(number, &field);
        kvor_lib_field_release(&field);
        kvor_line_free(&line);
        return ok;
    });
    EXPECT_EQ(row.out ? 1 : 0, run.result);
    EXPECT_EQ(row.out ? std::string(row.out) + "\n" : "", run.out);
    EXPECT_EQ(row.err, run.err);
}

// The rows of the line format as designed: single-letter justification,
// numbers in plain decimal, warnings for unknown letters, the errors.
INSTANTIATE_TEST_SUITE_P(
    Lib, FieldLine,
    ::testing::Values(
        FieldRow{"F0 \"R\" 80 0 50 V V C C", "F0 \"R\" 80 0 50 V V C C", ""},
        FieldRow{"F2 \"\" -70 0 50 V I L B", "F2 \"\" -70 0 50 V I L B", ""},
        FieldRow{"F3 \"~\" 0 0 40 H I R T", "F3 \"~\" 0 0 40 H I R T", ""},
        FieldRow{"F0 \"R\" 0 -050 0050 H V C C", "F0 \"R\" 0 -50 50 H V C C", ""},
        FieldRow{"F0 \"R\" 0 0 50 X Q Z C", "F0 \"R\" 0 0 50 H I L C", "Unknown KICAD LIB field text orientation {X}\r\n"},
        FieldRow{"F0 \"R\" 0 0 50 H V Z C", "F0 \"R\" 0 0 50 H V L C", "Unknown KICAD LIB field horizontal justify {Z}\r\n"},
        FieldRow{"F0 \"R\" 0 0 50 H W C C", "F0 \"R\" 0 0 50 H I C C", "Unknown KICAD LIB field visibility {W}\r\n"},
        FieldRow{"F1 \"R\" 0 0 50 V V C X", "F1 \"R\" 0 0 50 V V C B", "Unknown KICAD LIB field vertical justify {X}\r\n"},
        FieldRow{"F0 R 0 0 50 H V", nullptr, "Wait KICAD LIB FIELD text separator '\"', readed {R 0 0 50 H V}\r\n"},
        FieldRow{"G0 \"R\"", nullptr, "Wait FIELD, readed {G0 \"R\"}\r\n"}));

// The rows the KiCad dialect needs: style letters, quoted texts with blanks
// and escapes, field names, lines without justification.
INSTANTIATE_TEST_SUITE_P(
    Mended, FieldLine,
    ::testing::Values(
        FieldRow{"F0 \"R\" 80 0 50 V V C CNN", "F0 \"R\" 80 0 50 V V C CNN", ""},
        FieldRow{"F1 \"74HC00\" 0 -100 50 H V L BIB", "F1 \"74HC00\" 0 -100 50 H V L BIB", ""},
        FieldRow{"F3 \"~\" 0 0 40 H I R TNB", "F3 \"~\" 0 0 40 H I R TNB", ""},
        FieldRow{"F4 \"a b \\\"c\\\" \\\\\" 10 20 60 H I L CNN \"Part Number\"",
                 "F4 \"a b \\\"c\\\" \\\\\" 10 20 60 H I L CNN \"Part Number\"", ""},
        FieldRow{"F5 \"x\" 1 2 3 H V \"Name\"", "F5 \"x\" 1 2 3 H V \"Name\"", ""},
        FieldRow{"F0 \"R\" 0 0 50 H V", "F0 \"R\" 0 0 50 H V", ""},
        FieldRow{"F0 \"R\" 0 0 50 H V L", "F0 \"R\" 0 0 50 H V L", ""},
        // a plus sign is the number's sign, as KiCad reads it; read as no
        // number it shifted the line and lost position, visibility and style
        FieldRow{"F0 \"R\" +5 +10 +50 H V C CNN", "F0 \"R\" 5 10 50 H V C CNN", ""},
        // letters that are really unknown still warn
        FieldRow{"F1 \"R\" 0 0 50 V V C CXN", "F1 \"R\" 0 0 50 V V C B", "Unknown KICAD LIB field vertical justify {CXN}\r\n"},
        FieldRow{"F1 \"R\" 0 0 50 V V C BNNN", "F1 \"R\" 0 0 50 V V C B", "Unknown KICAD LIB field vertical justify {BNNN}\r\n"},
        FieldRow{"F0 \"R 0 0 50 H V", nullptr, "Error read KICAD LIB field text {F0 \"R 0 0 50 H V}\r\n"},
        FieldRow{"F4 \"x\" 0 0 50 H V C CNN \"open", nullptr,
                 "Error read KICAD LIB field name {F4 \"x\" 0 0 50 H V C CNN \"open}\r\n"}));

TEST(FieldLine, EndOfInput)
{
    LibRun run("", [] {
        KVOR_LINE line;
        KVOR_LIB_FIELD field;
        kvor_lib_field_clear(&field);
        u_int32_t number = 0;
        int ok = kvor_lib_field_read(&number, &field, &line);
        kvor_line_free(&line);
        return ok;
    });
    EXPECT_EQ(0, run.result);
    EXPECT_EQ("Error read KICAD LIB component field\r\n", run.err);
}

// ---- whole definitions -----------------------------------------------------------

struct DefRow {
    const char* name;
    const char* in;
    const char* out;  // written body before the end lines
    const char* err;
    int result;
};

void PrintTo(const DefRow& r, std::ostream* os) { *os << r.name; }

class Definition : public ::testing::TestWithParam<DefRow> {};

TEST_P(Definition, ReadAndWrittenBack)
{
    const DefRow& row = GetParam();
    LibRun run(row.in, body_convert);
    EXPECT_EQ(row.result, run.result);
    EXPECT_EQ(std::string(row.out) + kEnd, run.out);
    EXPECT_EQ(row.err, run.err);
}

// The definitions as designed: DEF lines, the drawing section, the errors.
INSTANTIATE_TEST_SUITE_P(
    Lib, Definition,
    ::testing::Values(
        DefRow{"Minimal", "DEF R R 0 0 Y N 1 F N\nENDDEF\n", "#\n# R\n#\nDEF R R 0 0 Y N 1 F N\nENDDEF\n", "", 1},
        DefRow{"ShortDef", "DEF R R 0 0 Y\nENDDEF\n", "#\n# R\n#\nDEF R R 0 0 Y N 0 0 N\nENDDEF\n", "", 1},
        DefRow{"UnitLockAndPower",
               "DEF A U 0 40 Y Y 4 L P\nENDDEF\nDEF B U 0 40 N N 2 X N\nENDDEF\n",
               "#\n# A\n#\nDEF A U 0 40 Y Y 4 L P\nENDDEF\n#\n# B\n#\nDEF B U 0 40 N N 2 0 N\nENDDEF\n", "", 1},
        DefRow{"CommentsBetweenDefinitions", "#encoding utf-8\n#\n# R\n#\nDEF R R 0 0 Y Y 1 F N\nENDDEF\n#\n#End Library\n",
               "#\n# R\n#\nDEF R R 0 0 Y Y 1 F N\nENDDEF\n", "", 1},
        DefRow{"EmptyDrawing", "DEF R R 0 0 Y Y 1 F N\nDRAW\nENDDRAW\nENDDEF\n",
               "#\n# R\n#\nDEF R R 0 0 Y Y 1 F N\nENDDEF\n", "", 1},
        // errors: what was read before is still written
        DefRow{"EndInsideDefinition", "DEF A A 0 0 Y Y 1 F N\nENDDEF\nDEF R R 0 0 Y Y 1 F N\nF0 \"R\" 0 0 50 H V C CNN\n",
               "#\n# A\n#\nDEF A A 0 0 Y Y 1 F N\nENDDEF\n", "KICAD LIB component comp element read error\r\n", 0},
        DefRow{"UnknownFieldLine", "DEF R R 0 0 Y Y 1 F N\nFOO\n", "",
               "Wait KICAD LIB FIELD text separator '\"', readed {OO}\r\nKICAD LIB field read error {FOO}\r\n", 0},
        DefRow{"UnknownKeyword", "DEF R R 0 0 Y Y 1 F N\nSTRAY 1 2\nENDDEF\n", "",
               "Wait KICAD LIB comp, X or ENDRAW, readed {STRAY 1 2}\r\n", 0},
        DefRow{"UnknownDrawLine", "DEF R R 0 0 Y Y 1 F N\nDRAW\nQ 1 2\nENDDRAW\nENDDEF\n", "",
               "KICAD LIB draw element unknown type, wait P or S or C or To or T or X or ENDRAW, readed {Q 1 2}\r\n"
               "KICAD LIB field pin draw read error\r\n",
               0},
        DefRow{"MissingReference", "DEF R\nENDDEF\n", "", "Error read KICAD LIB comp {DEF R} reference\r\n", 0},
        DefRow{"MissingName", "DEF\nENDDEF\n", "", "Error read KICAD LIB comp {DEF} name\r\n", 0}),
    [](const ::testing::TestParamInfo<DefRow>& info) { return std::string(info.param.name); });

// What the KiCad dialect needs: several ALIAS lines, ALIAS after the fields,
// footprint filters, comments inside, graphics after pins, 16-bit unit counts.
INSTANTIATE_TEST_SUITE_P(
    Mended, Definition,
    ::testing::Values(
        // unit counts are not cut to 8 bits
        DefRow{"ManyUnits", "DEF FPGA U 0 40 Y Y 901 L N\nENDDEF\n",
               "#\n# FPGA\n#\nDEF FPGA U 0 40 Y Y 901 L N\nENDDEF\n", "", 1},
        // further fields renumbered from 4 (an unnamed one keeps its name
        // "Field" and the old number); the ALIAS line after the fields
        DefRow{"FieldsRenumberedAliasAfterFields",
               "DEF R R 0 0 Y Y 1 F N\nALIAS R1 R2\nF0 \"R\" 0 0 50 H V C CNN\nF1 \"R\" 0 0 50 H V C CNN\n"
               "F2 \"fp\" 0 0 50 H I C CNN\nF3 \"ds\" 0 0 50 H I C CNN\nF5 \"five\" 0 0 50 H I C CNN\n"
               "F9 \"nine\" 0 0 50 H I C CNN\nENDDEF\n",
               "#\n# R\n#\nDEF R R 0 0 Y Y 1 F N\nF0 \"R\" 0 0 50 H V C CNN\nF1 \"R\" 0 0 50 H V C CNN\n"
               "F2 \"fp\" 0 0 50 H I C CNN\nF3 \"ds\" 0 0 50 H I C CNN\nF4 \"five\" 0 0 50 H I C CNN \"Field5\"\n"
               "F5 \"nine\" 0 0 50 H I C CNN \"Field9\"\nALIAS R1 R2\nENDDEF\n",
               "", 1},
        // several ALIAS lines add up
        DefRow{"AliasLinesAddUp", "DEF R R 0 0 Y Y 1 F N\nALIAS A\nF0 \"R\" 0 0 50 H V C CNN\nALIAS B C\nENDDEF\n",
               "#\n# R\n#\nDEF R R 0 0 Y Y 1 F N\nF0 \"R\" 0 0 50 H V C CNN\nALIAS A B C\nENDDEF\n", "", 1},
        // fields 0 to 3 among the further fields: each text stays with its field
        DefRow{"FieldsInterleaved",
               "DEF R R 0 0 Y Y 1 F N\nF4 \"four\" 0 0 50 H I C CNN\nF0 \"R\" 0 0 50 H V C CNN\n"
               "F5 \"five\" 0 0 50 H I C CNN\nF1 \"val\" 0 0 50 H V C CNN\nF6 \"six\" 0 0 50 H I C CNN\nENDDEF\n",
               "#\n# R\n#\nDEF R R 0 0 Y Y 1 F N\nF0 \"R\" 0 0 50 H V C CNN\nF1 \"val\" 0 0 50 H V C CNN\n"
               "F4 \"four\" 0 0 50 H I C CNN\nF5 \"five\" 0 0 50 H I C CNN\nF6 \"six\" 0 0 50 H I C CNN\nENDDEF\n",
               "", 1},
        // footprint filters kept, one per line, before the drawing section
        DefRow{"FootprintFilters",
               "DEF R R 0 0 Y Y 1 F N\nF0 \"R\" 0 0 50 H V C CNN\nALIAS RR\nDRAW\nS -40 -100 40 100 0 1 10 N\nENDDRAW\n"
               "$FPLIST\n R_*\n  R?0805\n$ENDFPLIST\nENDDEF\n",
               "#\n# R\n#\nDEF R R 0 0 Y Y 1 F N\nF0 \"R\" 0 0 50 H V C CNN\nALIAS RR\n$FPLIST\n R_*\n R?0805\n"
               "$ENDFPLIST\nDRAW\nS -40 -100 40 100 0 1 10 N\nENDDRAW\nENDDEF\n",
               "", 1},
        // comments, blank lines and Ti lines inside a definition are skipped
        DefRow{"CommentsInside",
               "DEF R R 0 0 Y Y 1 F N\n# a comment\nTi 2019/01/01 10:00:00\n   \nF0 \"R\" 0 0 50 H V C CNN\nDRAW\n"
               "# in the drawing\nS -40 -100 40 100 0 1 10 N\n\t\nENDDRAW\nENDDEF\n",
               "#\n# R\n#\nDEF R R 0 0 Y Y 1 F N\nF0 \"R\" 0 0 50 H V C CNN\nDRAW\nS -40 -100 40 100 0 1 10 N\n"
               "ENDDRAW\nENDDEF\n",
               "", 1},
        // graphic elements after pins: graphics first, then pins
        DefRow{"GraphicsAfterPins",
               "DEF R R 0 0 Y Y 1 F N\nDRAW\nX ~ 1 0 150 50 D 50 50 1 1 P\nS -40 -100 40 100 0 1 10 N\n"
               "X ~ 2 0 -150 50 U 50 50 1 1 P\nENDDRAW\nENDDEF\n",
               "#\n# R\n#\nDEF R R 0 0 Y Y 1 F N\nDRAW\nS -40 -100 40 100 0 1 10 N\nX ~ 1 0 150 50 D 50 50 1 1 P\n"
               "X ~ 2 0 -150 50 U 50 50 1 1 P\nENDDRAW\nENDDEF\n",
               "", 1},
        // blanks inside quotes are kept; between items they fold; a CR that
        // does not end a line is a blank (KiCad ends lines at LF only)
        DefRow{"BlanksAndCarriageReturns",
               "DEF  R R 0 0 Y Y 1 F N\r\nF4 \"HC-49US    16.000MHz\"  0 0  50 H I C CNN\r\n$FPLIST\r\n"
               " TSOP-5\r-\rTSOP\r\n  SOT-23-5-with-a-long-name\r-\rSOT\r\n$ENDFPLIST\r\nENDDEF\r\n",
               "#\n# R\n#\nDEF R R 0 0 Y Y 1 F N\nF4 \"HC-49US    16.000MHz\" 0 0 50 H I C CNN\n$FPLIST\n TSOP-5\n"
               " SOT-23-5-with-a-long-name\n$ENDFPLIST\nENDDEF\n",
               "", 1},
        DefRow{"FplistUnterminated", "DEF R R 0 0 Y Y 1 F N\n$FPLIST\n R_*\n", "",
               "Error read KICAD LIB footprint filter list, wait $ENDFPLIST\r\n", 0},
        // a line that is no DEF line would start a definition without a
        // name, which is never written: an error at that line
        DefRow{"NoDefLine", "DEF A A 0 0 Y Y 1 F N\nENDDEF\nSTRAY\nF0 \"R\" 0 0 50 H V C CNN\nENDDEF\n",
               "#\n# A\n#\nDEF A A 0 0 Y Y 1 F N\nENDDEF\n", "Wait DEF, readed {STRAY}\r\n", 0}),
    [](const ::testing::TestParamInfo<DefRow>& info) { return std::string(info.param.name); });

// ---- the writer's selection and lines of any length -------------------------------

TEST(Definitions, SkipLeavesOutExactlyOne)
{
    LibRun run("DEF A A 0 0 Y Y 1 F N\nENDDEF\nDEF B B 0 0 Y Y 1 F N\nENDDEF\nDEF C C 0 0 Y Y 1 F N\nENDDEF\n", [] {
        u_int32_t c = 0, al = 0, fl = 0, dr = 0, pl = 0, rc = 0, rg = 0, ar = 0, tx = 0, pn = 0, fp = 0;
        KVOR_LINE line;
        int ok = kvor_lib_comp_read(&c, &al, &fl, &dr, &pl, &rc, &rg, &ar, &tx, &pn, &fp, &line);
        kvor_line_free(&line);
        kvor_lib_comp_count = c;
        return ok && kvor_lib_comps_print(1);
    });
    EXPECT_EQ(1, run.result);
    EXPECT_EQ(std::string("#\n# A\n#\nDEF A A 0 0 Y Y 1 F N\nENDDEF\n#\n# C\n#\nDEF C C 0 0 Y Y 1 F N\nENDDEF\n") + kEnd,
              run.out);
}

TEST(Definitions, LongLinesAreNotCut)
{
    std::string aliases, fields = "F4 \"" + std::string(3000, 'x') + "\" 0 0 50 H I C CNN\n";
    for (int i = 0; i < 150; i++) aliases += " ALIAS_NAME_" + std::to_string(i);
    std::string body = "DEF R R 0 0 Y Y 1 F N\n" + fields + "ALIAS" + aliases + "\nENDDEF\n";
    LibRun run(body, body_convert);
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("#\n# R\n#\n" + body + kEnd, run.out);
    EXPECT_GT(aliases.size(), 1000u);
}

// Lines longer than one built line (a name, a text, a pin, a polyline) and
// short ones around them, written through the output buffer and without it.
TEST(Definitions, LongAndShortLinesThroughEitherOutput)
{
    std::string name(1500, 'N'), points;
    for (int i = 0; i < 120; i++) points += " " + std::to_string(i * 1000 - 7) + " " + std::to_string(-i);
    std::string body = "DEF " + name + " U 0 40 Y Y 1 F N\n"
                       "F0 \"U\" 0 0 50 H V C CNN\n"
                       "F1 \"" + std::string(1200, 'v') + "\" 0 0 50 H V C CNN \"" + std::string(900, 'f') + "\"\n"
                       "DRAW\n"
                       "P 120 0 1 10" + points + " N\n"
                       "P 2 0 1 10 0 0 100 100 N\n"
                       "S -100 -100 100 100 0 1 10 f\n"
                       "X " + std::string(1100, 'p') + " " + std::string(300, '7') + " 0 0 200 R 50 50 1 1 I " +
                       std::string(40, 'S') + "\n"
                       "X A 1 0 -100 200 R 50 50 1 1 I\n"
                       "ENDDRAW\n"
                       "ENDDEF\n";
    for (bool buffered : {false, true}) {
        LibRun run(body, [&] {
            if (buffered) kvor_out_buffer(kvor_fo);
            int ok = body_convert();
            return kvor_out_flush() && ok;
        });
        EXPECT_EQ(1, run.result) << buffered;
        EXPECT_EQ("#\n# " + name + "\n#\n" + body + kEnd, run.out) << buffered;
    }
}

TEST(Definitions, DefinitionCutShortIsNotStored)
{
    LibRun run("DEF R R 0 0 Y Y 1 F N\nALIAS A B\nF0 \"R\" 0 0 50 H V C CNN\nSTRAY\n", [] {
        int ok = body_convert();
        EXPECT_EQ(0u, kvor_lib_comp_count);
        EXPECT_EQ(2u, kvor_lib_alias_count);  // appended records stay
        EXPECT_EQ(1u, kvor_lib_field_count);
        return ok;
    });
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(kEnd, run.out);
}

TEST(Definitions, StoredRuns)
{
    LibRun run("DEF R R 0 0 Y Y 1 F N\nENDDEF\nDEF U U 0 0 Y Y 1 F N\nALIAS A\nF0 \"U\" 0 0 50 H V C CNN\n"
               "F7 \"x\" 0 0 50 H V C CNN\n$FPLIST\n a\n b\n$ENDFPLIST\nENDDEF\n",
               [] {
                   int ok = body_convert();
                   EXPECT_EQ(2u, kvor_lib_comp_count);
                   const KVOR_LIB_COMP& r = kvor_lib_comp[0];
                   EXPECT_EQ(KVOR_LIB_NONE, r.ref);
                   EXPECT_EQ(KVOR_LIB_NONE, r.val);
                   EXPECT_EQ(KVOR_LIB_NONE, r.field);
                   EXPECT_EQ(0u, r.alcount + r.fcount + r.dcount + r.pcount + r.flcount);
                   const KVOR_LIB_COMP& u = kvor_lib_comp[1];
                   EXPECT_EQ(0u, u.ref);
                   EXPECT_EQ(1u, u.field);
                   EXPECT_EQ(1u, u.fcount);
                   EXPECT_EQ(1u, u.alcount);
                   EXPECT_EQ(0u, u.fplist);
                   EXPECT_EQ(2u, u.flcount);
                   return ok;
               });
    EXPECT_EQ(1, run.result);
}

// Lines read as the library conversion reads them, across the reader's block
// edges: a CR that ends a line and one that does not, each at an edge. The
// first line ends in LF, so a CR alone is a blank (as KiCad reads it); when
// the first line end is a CR alone, every CR ends a line.
TEST(Definitions, CarriageReturnsAtBlockEdges)
{
    for (size_t at : {size_t(65535), size_t(65536), size_t(65534)}) {
        for (const char* first_end : {"\n", "\r"}) {
            for (const char* after : {"\n", "x\n"}) {
                std::string text = std::string("#") + first_end + "#" + std::string(at - 4, 'a');
                text += std::string("\r") + after + "DEF  R  R\n";  // the CR at index at - 1
                std::vector<std::string> got;
                LibRun run(text, [&] {
                    KVOR_LINE line;
                    line.keep = 1;
                    while (kvor_read_line(&line) == 1) got.emplace_back(reinterpret_cast<char*>(line.buf));
                    kvor_line_free(&line);
                    return 1;
                });
                EXPECT_EQ(1, run.result) << at;
                std::string long_line = text.substr(2, at - 3);
                std::vector<std::string> want = {"#", long_line};
                if (after[0] == 'x' && first_end[0] == '\n') want.back() += " x";
                if (after[0] == 'x' && first_end[0] == '\r') want.push_back("x");
                want.push_back("DEF  R  R");
                EXPECT_EQ(want, got) << at << " " << int(first_end[0]) << " " << after;
            }
        }
    }
}

}  // namespace

// A tab inside a quoted field text is part of the text, as KiCad reads it;
// between the items it is a blank as ever.
TEST(LibConvert, TabsInQuotedTextsStay)
{
    const std::string lib = "EESchema-LIBRARY Version 2.4\n"
                            "DEF R R 0 0 N Y 1 F N\n"
                            "F0 \"R\" 0 50 50 H V C CNN\n"
                            "F1 \"a\tb\"\t0\t0 50 H V C CNN\n"
                            "F4 \"x\" 0 0 50 H V C CNN \"My\tName\"\n"
                            "ENDDEF\n"
                            "#End Library\n";
    LibRun run(lib, [] { return kvor_lib_recover(); });
    EXPECT_EQ(1, run.result) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("F1 \"a\tb\" 0 0 50 H V C CNN\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("\"My\tName\"\n")) << run.out;
}
