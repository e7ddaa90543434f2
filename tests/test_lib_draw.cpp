// Graphic element lines: each row is a drawing section line read with
// kvor_lib_draw_read and written back with kvor_lib_draw_print, with the
// messages and the result of the read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvorlib.h"
#include "kvorlibdraw.h"
#include "lib_lines.h"

namespace {

// The running used counters of the six stores a drawing section fills.
struct DrawUsed {
    u_int32_t draw = kvor_lib_draw_count, poly = kvor_lib_poly_count, rect = kvor_lib_rect_count,
              ring = kvor_lib_ring_count, arc = kvor_lib_arc_count, text = kvor_lib_text_count;
    int read(KVOR_LINE* line) { return kvor_lib_draw_read(&draw, &poly, &rect, &ring, &arc, &text, line); }
    void write_back()
    {
        kvor_lib_draw_count = draw;
        kvor_lib_poly_count = poly;
        kvor_lib_rect_count = rect;
        kvor_lib_ring_count = ring;
        kvor_lib_arc_count = arc;
        kvor_lib_text_count = text;
    }
};

struct DrawRow {
    const char* in;       // element lines (an ENDDRAW line follows them)
    const char* out;      // what the writer gives for the records read
    const char* message;  // standard error of the read
    int result;
};

void PrintTo(const DrawRow& row, std::ostream* os) { *os << row.in; }

// Reads row.in followed by ENDDRAW, then writes every draw record read.
void check_row(const DrawRow& row)
{
    kvor_lib_free();
    DrawUsed used;
    std::string err;
    int result;
    {
        LibLines lines(std::string(row.in) + "\nENDDRAW\n");
        err = lib_stderr_of([&] { result = used.read(&lines.line); });
        if (result) {
            EXPECT_EQ("ENDDRAW", lines.left());
        }
    }
    used.write_back();
    EXPECT_EQ(row.result, result);
    EXPECT_EQ(row.message, err);
    LibOutput out;
    for (u_int32_t i = 0; i < kvor_lib_draw_count; i++) EXPECT_EQ(1, kvor_lib_draw_print(&kvor_lib_draw[i]));
    EXPECT_EQ(row.out, out.text());
    kvor_lib_free();
}

struct DrawLines : ::testing::TestWithParam<DrawRow> {};
TEST_P(DrawLines, ReadAndWrittenBack) { check_row(GetParam()); }

// The worked examples and the edge cases of the element lines.
INSTANTIATE_TEST_SUITE_P(
    Examples, DrawLines,
    ::testing::Values(
        DrawRow{"P 3 1 0 6 0 0 100 0 100 100 F", "P 3 1 0 6 0 0 100 0 100 100 F\n", "", 1},
        DrawRow{"S -100 100 100 -100 0 1 10 N", "S -100 100 100 -100 0 1 10 N\n", "", 1},
        DrawRow{"C 0 0 50 0 1 0 Y", "C 0 0 50 0 1 0 Y\n", "", 1},
        DrawRow{"A 0 0 100 0 900 0 1 0 N 100 0 0 100", "A 0 0 100 0 900 0 1 0 N 100 0 0 100\n", "", 1},
        DrawRow{"T 1 100 200 60 0 1 1 VCC", "T 1 100 200 60 0 1 1 VCC\n", "", 1},
        DrawRow{"T 0 10 20 50 0 1 12V", "T 0 10 20 50 0 1 12V\n", "", 1},
        DrawRow{"To 0 0 100 0 900 0 1 0 0 0 0 0", "To 0 0 100 0 900 0 1 0 0 0 0 0\n", "", 1},
        // no fill word: none written back
        DrawRow{"P 2 0 0 0 10 10 20 20", "P 2 0 0 0 10 10 20 20\n", "", 1},
        DrawRow{"C 0 0 50 0 1 0", "C 0 0 50 0 1 0\n", "", 1},
        // a rectangle always gets its fill word; any first letter is kept
        DrawRow{"S 0 0 10 10 0 1 0", "S 0 0 10 10 0 1 0 N\n", "", 1},
        DrawRow{"S 0 0 10 10 0 1 0 f", "S 0 0 10 10 0 1 0 f\n", "", 1},
        DrawRow{"S 0 0 10 10 0 1 0 Fill", "S 0 0 10 10 0 1 0 F\n", "", 1},
        // numbers in plain decimal, blanks folded
        DrawRow{"S  -0100 0100\t100 -100 0 1 10 N", "S -100 100 100 -100 0 1 10 N\n", "", 1},
        DrawRow{"P 2 0 0 0 10 10 20 20 DC", "P 2 0 0 0 10 10 20 20 DC\n", "", 1},
        // several elements, in file order
        DrawRow{"S 0 0 1 1 0 1 0 N\nC 0 0 5 0 1 0 N\nP 1 0 1 0 3 4 N",
                "S 0 0 1 1 0 1 0 N\nC 0 0 5 0 1 0 N\nP 1 0 1 0 3 4 N\n", "", 1},
        // failures: the message and 0
        DrawRow{"P 3 0 0 0 10 10 20 20", "", "KICAD LIB poly read error, point count {2}, points in poly header {3}\r\n",
                0},
        DrawRow{"P 1 0 0 0 10 10 20 20", "", "KICAD LIB poly read error, point count {2}, points in poly header {1}\r\n",
                0},
        DrawRow{"P 2 0 0 0 10 10 20", "", "KICAD LIB poly y position read error\r\nKICAD LIB poly read error\r\n", 0},
        DrawRow{"P 2 0 0 0 10 10 20 20 Q", "",
                "KICAD LIB poly x position read error\r\nKICAD LIB poly read error\r\n", 0},
        DrawRow{"T 0 10 20 50 0 1 1", "", "Error read KICAD LIB text {T 0 10 20 50 0 1 1}\r\n", 0},
        DrawRow{"T 0 10 20 50", "", "Error read KICAD LIB text {T 0 10 20 50}\r\n", 0},
        DrawRow{"Q 1 2 3", "",
                "KICAD LIB draw element unknown type, wait P or S or C or To or T or X or ENDRAW, readed {Q 1 2 3}\r\n",
                0},
        // a failing line keeps the elements before it
        DrawRow{"S 0 0 1 1 0 1 0 N\nArc 1 2", "S 0 0 1 1 0 1 0 N\n",
                "KICAD LIB draw element unknown type, wait P or S or C or To or T or X or ENDRAW, readed {Arc 1 2}\r\n",
                0}));

// Lines that the reader reads as KiCad does, where the older reading lost or
// changed what the line said.
INSTANTIATE_TEST_SUITE_P(
    Mended, DrawLines,
    ::testing::Values(
        // "f" (filled with the body colour) and "F" for every kind
        DrawRow{"P 2 0 1 0 10 10 20 20 f", "P 2 0 1 0 10 10 20 20 f\n", "", 1},
        DrawRow{"C 0 0 50 1 1 10 f", "C 0 0 50 1 1 10 f\n", "", 1},
        DrawRow{"C 0 0 50 1 1 10 F", "C 0 0 50 1 1 10 F\n", "", 1},
        DrawRow{"A 0 0 100 -900 900 0 1 10 f 0 -100 0 100", "A 0 0 100 -900 900 0 1 10 f 0 -100 0 100\n", "", 1},
        DrawRow{"A 0 0 100 0 900 0 1 0 F 100 0 0 100", "A 0 0 100 0 900 0 1 0 F 100 0 0 100\n", "", 1},
        // arcs of old files: no end points, or no fill word either; never "To"
        DrawRow{"A -120 60 20 1799 1 0 1 0 N", "A -120 60 20 1799 1 0 1 0 N\n", "", 1},
        DrawRow{"A -100 0 200 -901 1 0 1 0", "A -100 0 200 -901 1 0 1 0\n", "", 1},
        DrawRow{"A 0 0 100 0 900 0 1 0 100 0 0 100", "A 0 0 100 0 900 0 1 0 100 0 0 100\n", "", 1},
        // an arc keeps the keyword it was read with
        DrawRow{"To 0 0 100 0 900 0 1 0 Y 1 2 3 4", "To 0 0 100 0 900 0 1 0 Y 1 2 3 4\n", "", 1},
        // text lines as KiCad writes them: angle, hidden, unit, convert, text, style
        DrawRow{"T 900 75 -75 30 0 0 2 24 Normal 0 C C", "T 900 75 -75 30 0 0 2 24 Normal 0 C C\n", "", 1},
        DrawRow{"T 1800 -455 -870 40 0 1 0 LED1  Normal 0 C C", "T 1800 -455 -870 40 0 1 0 LED1 Normal 0 C C\n", "",
                1},
        DrawRow{"T 0 -107 49 19 0 1 0 \"OPEN WHEN\"  Normal 0 C C", "T 0 -107 49 19 0 1 0 \"OPEN WHEN\" Normal 0 C C\n",
                "", 1},
        DrawRow{"T 0 100 100 50 0 1 1 \"two words\" Italic 0 L B", "T 0 100 100 50 0 1 1 \"two words\" Italic 0 L B\n",
                "", 1},
        DrawRow{"T 0 0 0 50 0 0 0 \"say \\\"hi\\\" now\" Normal 0", "T 0 0 0 50 0 0 0 \"say \\\"hi\\\" now\" Normal 0\n",
                "", 1},
        DrawRow{"T 0 0 0 50 0 0 0 a~b~c Normal 0 ", "T 0 0 0 50 0 0 0 a~b~c Normal 0\n", "", 1},
        // a quoted text keeps its blanks; the blanks between items fold
        DrawRow{"T  0 0 0 50 0 0 0   \"a  b\t c\"  Normal \t 0  C C  ", "T 0 0 0 50 0 0 0 \"a  b  c\" Normal 0 C C\n", "",
                1},
        DrawRow{"T 0 0 0 50 0 0 0 1", "T 0 0 0 50 0 0 0 1\n", "", 1},
        // Bezier curves like polylines
        DrawRow{"B 4 0 1 10 0 0 10 20 30 20 40 0 N", "B 4 0 1 10 0 0 10 20 30 20 40 0 N\n", "", 1},
        // units and body styles above 255
        DrawRow{"P 2 257 300 0 0 0 1 1 N", "P 2 257 300 0 0 0 1 1 N\n", "", 1},
        DrawRow{"T 0 0 0 50 0 901 2 X", "T 0 0 0 50 0 901 2 X\n", "", 1},
        // a polyline without points is kept
        DrawRow{"P 0 1 1 0", "P 0 1 1 0\n", "", 1},
        // comment lines and lines of blanks are skipped
        DrawRow{"# a comment\n   \nS 0 0 1 1 0 1 0 N\n#\nC 0 0 5 0 1 0", "S 0 0 1 1 0 1 0 N\nC 0 0 5 0 1 0\n", "",
                1}));

struct DrawRead : ::testing::Test {
    void SetUp() override { kvor_lib_free(); }
    void TearDown() override { kvor_lib_free(); }
};

TEST_F(DrawRead, EndsAtThePinOrEndLineAndLeavesIt)
{
    for (const char* first : {"X A 1 0 0 100 U 50 50 1 1 P", "ENDDRAW"}) {
        DrawUsed used;
        LibLines lines(std::string("S 0 0 1 1 0 1 0 N\n") + first + "\nENDDEF\n");
        EXPECT_EQ(1, used.read(&lines.line));
        EXPECT_EQ(first, lines.left());
        EXPECT_EQ(1u, used.draw);
        used.write_back();
        kvor_lib_free();
    }
}

TEST_F(DrawRead, NoElementsAddsNothing)
{
    DrawUsed used;
    LibLines lines("X A 1 0 0 100 U 50 50 1 1 P\n");
    EXPECT_EQ(1, used.read(&lines.line));
    EXPECT_EQ(0u, used.draw);
    EXPECT_EQ(0u, used.poly);
}

TEST_F(DrawRead, EndOfInputFails)
{
    DrawUsed used;
    LibLines lines("S 0 0 1 1 0 1 0 N\n");
    int result = 1;
    std::string err = lib_stderr_of([&] { result = used.read(&lines.line); });
    EXPECT_EQ(0, result);
    EXPECT_EQ("KICAD LIB component draw element read error\r\n", err);
    EXPECT_EQ(1u, used.draw);  // the element read stays
    used.write_back();
}

TEST_F(DrawRead, NullArgumentsFailSilently)
{
    u_int32_t u = 0;
    KVOR_LINE line;
    std::string err = lib_stderr_of([&] {
        EXPECT_EQ(0, kvor_lib_draw_read(nullptr, &u, &u, &u, &u, &u, &line));
        EXPECT_EQ(0, kvor_lib_draw_read(&u, &u, &u, &u, &u, &u, nullptr));
        EXPECT_EQ(0, kvor_lib_draw_print(nullptr));
        EXPECT_EQ(0, kvor_lib_poly_read(&u, nullptr, nullptr));
    });
    EXPECT_EQ("", err);
}

// A polyline longer than any line buffer, which also makes the poly store
// grow past its capacity while its points are read: all of it comes back.
TEST_F(DrawRead, LongPolylineWhole)
{
    std::string line = "P 250 1 1 6";
    for (int i = 0; i < 250; i++) line += " " + std::to_string(i * 7 - 800) + " " + std::to_string(-i);
    line += " f";
    kvor_lib_poly_alloc(30);  // the header lands near the end of the capacity
    DrawUsed used;
    used.poly = 29;
    {
        LibLines lines(line + "\nENDDRAW\n");
        ASSERT_EQ(1, used.read(&lines.line));
    }
    EXPECT_EQ(29u + 251u, used.poly);
    used.write_back();
    EXPECT_EQ(250, kvor_lib_poly[29].x0);
    EXPECT_EQ(5, kvor_lib_poly[29].y0);
    LibOutput out;
    ASSERT_EQ(1, kvor_lib_draw_print(&kvor_lib_draw[0]));
    EXPECT_EQ(line + "\n", out.text());
}

// Records that point outside their store or name no kind are not written.
TEST_F(DrawRead, WriterRejectsBadRecords)
{
    struct Case {
        u_int8_t type;
        u_int32_t ref;
        const char* message;
    } cases[] = {
        {KVOR_LIB_DRAW_POLY, 5, "Out of KICAD LIB poly buffer, reference {5}, poly buffer item count {2}\r\n"},
        {KVOR_LIB_DRAW_POLY, 1, "Out of KICAD LIB poly buffer, end point reference {4}, item count {2}\r\n"},
        {KVOR_LIB_DRAW_RECT, 0, "Out of KICAD LIB rectangle buffer, reference {0}\r\n"},
        {KVOR_LIB_DRAW_ARC, 7, "Out of KICAD LIB arc buffer, reference {7}\r\n"},
        {KVOR_LIB_DRAW_RING, 0, "Out of KICAD LIB ring buffer, reference {0}\r\n"},
        {KVOR_LIB_DRAW_TEXT, 0, "Out of KICAD LIB text buffer, reference {0}\r\n"},
        {0, 0, "Unknown KICAD LIB draw element type {0}\r\n"},
        {7, 0, "Unknown KICAD LIB draw element type {7}\r\n"},
    };
    u_int32_t used = 0;
    kvor_lib_poly_add(&used, 1, 0);
    kvor_lib_poly_add(&used, 3, 0);  // a header of three points with one behind it
    kvor_lib_poly_count = used;
    LibOutput out;
    for (const Case& c : cases) {
        KVOR_LIB_DRAW d;
        kvor_lib_draw_clear(&d);
        d.type = c.type;
        d.ref = c.ref;
        int result = 1;
        std::string err = lib_stderr_of([&] { result = kvor_lib_draw_print(&d); });
        EXPECT_EQ(0, result) << c.message;
        EXPECT_EQ(c.message, err);
    }
    EXPECT_EQ("", out.text());
}

// Records built in memory (not read from a line) are written in the
// short forms: an arc without fill as "To", a text from its orientation code.
TEST_F(DrawRead, RecordsBuiltInMemory)
{
    u_int32_t arc_used = 0, text_used = 0;
    KVOR_LIB_ARC arc;
    kvor_lib_arc_clear(&arc);
    arc.rad = 100;
    arc.end = 900;
    kvor_lib_arc_add(&arc_used, &arc);
    KVOR_LIB_TEXT text;
    kvor_lib_text_clear(&text);
    text.ornt = 2;
    text.x0 = 10;
    text.height = 50;
    text.text = reinterpret_cast<u_int8_t*>(strdup("VCC"));
    kvor_lib_text_add(&text_used, &text);
    kvor_lib_arc_count = arc_used;
    kvor_lib_text_count = text_used;
    KVOR_LIB_DRAW a{KVOR_LIB_DRAW_ARC, 0, 1, 0, 0, 0, 0};
    KVOR_LIB_DRAW t{KVOR_LIB_DRAW_TEXT, 1, 1, 0, 0, 0, 0};
    LibOutput out;
    EXPECT_EQ(1, kvor_lib_draw_print(&a));
    EXPECT_EQ(1, kvor_lib_draw_print(&t));
    EXPECT_EQ("To 0 0 100 0 900 0 1 0 0 0 0 0\nT 1 10 0 50 1 1 VCC\n", out.text());
}

} // namespace
