// Pin lines: each row is a run of "X" lines read with kvor_lib_pin_read and
// written back with kvor_lib_pin_print, with the messages and the result.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvorlib.h"
#include "kvorlibpin.h"
#include "lib_lines.h"

namespace {

struct PinRow {
    const char* in;       // pin lines (an ENDDRAW line follows them)
    const char* out;      // what the writer gives for the pins read
    const char* message;  // standard error of the read
    int result;
};

void PrintTo(const PinRow& row, std::ostream* os) { *os << row.in; }

void check_row(const PinRow& row)
{
    kvor_lib_free();
    u_int32_t used = kvor_lib_pin_count;
    std::string err;
    int result;
    {
        LibLines lines(std::string(row.in) + "\nENDDRAW\n");
        err = lib_stderr_of([&] { result = kvor_lib_pin_read(&used, &lines.line); });
        if (result) {
            EXPECT_EQ("ENDDRAW", lines.left());
        }
    }
    kvor_lib_pin_count = used;
    EXPECT_EQ(row.result, result);
    EXPECT_EQ(row.message, err);
    LibOutput out;
    for (u_int32_t i = 0; i < kvor_lib_pin_count; i++) EXPECT_EQ(1, kvor_lib_pin_print(&kvor_lib_pin[i]));
    EXPECT_EQ(row.out, out.text());
    kvor_lib_free();
}

struct PinLines : ::testing::TestWithParam<PinRow> {};
TEST_P(PinLines, ReadAndWrittenBack) { check_row(GetParam()); }

// The worked examples and the edge cases of the pin lines.
INSTANTIATE_TEST_SUITE_P(
    Examples, PinLines,
    ::testing::Values(
        PinRow{"X VCC 1 0 300 100 D 50 50 1 1 W", "X VCC 1 0 300 100 D 50 50 1 1 W\n", "", 1},
        PinRow{"X ~ 2 -300 0 200 R 40 40 0 1 I C", "X ~ 2 -300 0 200 R 40 40 0 1 I C\n", "", 1},
        PinRow{"X CLK 3 300 0 200 L 40 40 1 1 I IC", "X CLK 3 300 0 200 L 40 40 1 1 I IC\n", "", 1},
        PinRow{"X A 4 0 0 100 U 50 50 1 1", "X A 4 0 0 100 U 50 50 1 1 \n", "", 1},
        PinRow{"X B 5 0 0 100 Up 50 50 1 1 P", "X B 5 0 0 100 L 50 50 1 1 P\n", "", 1},
        PinRow{"X A 1 0 0 100 U 50 50 1 1 Input", "X A 1 0 0 100 U 50 50 1 1 I\n", "", 1},
        PinRow{"X A -5 0 0 100 U 50 50 1 1 P", "X A -5 0 0 100 U 50 50 1 1 P\n", "", 1},
        PinRow{"X A 1 0 0 100 U 70000 50 1 1 P", "X A 1 0 0 100 U 4464 50 1 1 P\n", "", 1},
        PinRow{"X\tA  1 0 0 100 U 50 50 1 1 P I extra words", "X A 1 0 0 100 U 50 50 1 1 P I\n", "", 1},
        PinRow{"X A 1 0 0 100 U 50 50 1 1 P\nX B 2 0 100 100 U 50 50 1 1 P",
               "X A 1 0 0 100 U 50 50 1 1 P\nX B 2 0 100 100 U 50 50 1 1 P\n", "", 1},
        // failures: the message and 0; the pins before stay
        PinRow{"X", "", "Error read KICAD LIB pin {X} name\r\n", 0},
        PinRow{"X A 1 0 0 100", "", "Error read KICAD LIB pin {X A 1 0 0 100} orientation\r\n", 0},
        PinRow{"X A 1 0 0 100 U 50 50 1 1 P\nF0 \"U\" 0 0 50 H V C CNN", "X A 1 0 0 100 U 50 50 1 1 P\n",
               "Wait KICAD LIB pin, X or ENDRAW, readed {F0 \"U\" 0 0 50 H V C CNN}\r\n", 0}));

// Pins as KiCad reads them, where the older reading lost or changed them.
INSTANTIATE_TEST_SUITE_P(
    Mended, PinLines,
    ::testing::Values(
        // a direction letter other than U, D, R and L points right, as KiCad
        // reads it, instead of being turned round to the left
        PinRow{"X B 5 0 0 100 Q 50 50 1 1 P", "X B 5 0 0 100 R 50 50 1 1 P\n", "", 1},
        PinRow{"X B 5 0 0 100 u 50 50 1 1 P", "X B 5 0 0 100 R 50 50 1 1 P\n", "", 1},
        // pin numbers that are not plain decimal integers stay as written
        PinRow{"X CLK A1 0 -300 100 U 50 50 2 1 I NIC", "X CLK A1 0 -300 100 U 50 50 2 1 I NIC\n", "", 1},
        PinRow{"X NC 01 0 300 100 D 50 50 0 1 N N", "X NC 01 0 300 100 D 50 50 0 1 N N\n", "", 1},
        PinRow{"X ~ ~ 0 0 100 U 50 50 1 1 P", "X ~ ~ 0 0 100 U 50 50 1 1 P\n", "", 1},
        PinRow{"X A -0 0 0 100 U 50 50 1 1 P", "X A -0 0 0 100 U 50 50 1 1 P\n", "", 1},
        PinRow{"X A 99999999999 0 0 100 U 50 50 1 1 P", "X A 99999999999 0 0 100 U 50 50 1 1 P\n", "", 1},
        PinRow{"X A 2147483647 0 0 100 U 50 50 1 1 P", "X A 2147483647 0 0 100 U 50 50 1 1 P\n", "", 1},
        PinRow{"X A -2147483648 0 0 100 U 50 50 1 1 P", "X A -2147483648 0 0 100 U 50 50 1 1 P\n", "", 1},
        // the whole shape word
        PinRow{"X A 1 0 0 100 U 50 50 1 1 I NCL", "X A 1 0 0 100 U 50 50 1 1 I NCL\n", "", 1},
        PinRow{"X A 1 0 0 100 U 50 50 1 1 P gt", "X A 1 0 0 100 U 50 50 1 1 P gt\n", "", 1},
        // units and body styles above 255
        PinRow{"X A 1 0 0 100 U 50 50 257 1 P", "X A 1 0 0 100 U 50 50 257 1 P\n", "", 1},
        PinRow{"X A 1 0 0 100 U 50 50 901 300 P", "X A 1 0 0 100 U 50 50 901 300 P\n", "", 1},
        // comment lines and lines of blanks between pins are skipped
        PinRow{"X A 1 0 0 100 U 50 50 1 1 P\n# note\n \nX B 2 0 0 100 U 50 50 1 1 P",
               "X A 1 0 0 100 U 50 50 1 1 P\nX B 2 0 0 100 U 50 50 1 1 P\n", "", 1}));

struct PinRead : ::testing::Test {
    void SetUp() override { kvor_lib_free(); }
    void TearDown() override { kvor_lib_free(); }
};

// Graphic elements may follow pins: the reader hands their line back.
TEST_F(PinRead, GraphicElementLineEndsTheRun)
{
    for (const char* next : {"P 2 0 1 0 0 0 10 10 N", "S 0 0 1 1 0 1 0 N", "C 0 0 5 0 1 0", "A 0 0 1 0 900 0 1 0 N",
                             "To 0 0 1 0 900 0 1 0 0 0 0 0", "T 0 0 0 50 0 1 1 X", "B 4 0 1 0 0 0 1 1 2 2 3 3 N"}) {
        u_int32_t used = kvor_lib_pin_count;
        LibLines lines(std::string("X A 1 0 0 100 U 50 50 1 1 P\n") + next + "\nENDDRAW\n");
        EXPECT_EQ(1, kvor_lib_pin_read(&used, &lines.line)) << next;
        EXPECT_EQ(next, lines.left());
        EXPECT_EQ(1u, used);
        kvor_lib_pin_count = used;
        kvor_lib_free();
    }
}

TEST_F(PinRead, EndOfInputFails)
{
    u_int32_t used = kvor_lib_pin_count;
    LibLines lines("X A 1 0 0 100 U 50 50 1 1 P\n");
    int result = 1;
    std::string err = lib_stderr_of([&] { result = kvor_lib_pin_read(&used, &lines.line); });
    kvor_lib_pin_count = used;
    EXPECT_EQ(0, result);
    EXPECT_EQ("KICAD LIB component pin element read error\r\n", err);
    EXPECT_EQ(1u, used);
}

TEST_F(PinRead, WriterNeedsNameAndOutput)
{
    KVOR_LIB_PIN pin;
    kvor_lib_pin_clear(&pin);
    {
        LibOutput out;
        EXPECT_EQ(0, kvor_lib_pin_print(nullptr));
        EXPECT_EQ(0, kvor_lib_pin_print(&pin));
        EXPECT_EQ("", out.text());
    }
    u_int32_t u = 0;
    EXPECT_EQ(0, kvor_lib_pin_read(nullptr, nullptr));
    EXPECT_EQ(0, kvor_lib_pin_read(&u, nullptr));
}

// The codes the part editor builds pins from are written as their letters.
TEST_F(PinRead, EditorCodesWritten)
{
    ASSERT_EQ(7u, kvor_lib_pin_shape_count);
    for (unsigned i = 0; i < kvor_lib_pin_shape_count; i++) {
        const KVOR_LIB_PIN_SHAPE& s = kvor_lib_pin_shapes[i];
        EXPECT_EQ(s.code, kvor_lib_pin_shape_code(reinterpret_cast<const u_int8_t*>(s.word))) << s.word;
        KVOR_LIB_PIN pin;
        kvor_lib_pin_clear(&pin);
        char name[] = "N";
        pin.name = reinterpret_cast<u_int8_t*>(name);
        pin.num = 3;
        pin.ornt = KVOR_LIB_PIN_RIGHT;
        pin.etype = 'W';
        pin.shape = s.code;
        LibOutput out;
        EXPECT_EQ(1, kvor_lib_pin_print(&pin));
        EXPECT_EQ(std::string("X N 3 0 0 0 R 0 0 0 0 W") + (s.code ? " " : "") + s.word + "\n", out.text());
    }
}

} // namespace
