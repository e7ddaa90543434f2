// Layout arithmetic of the part editor, and the reading of typed answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvorpart.h"

namespace {

struct Pin {
    int32_t x, y;
    int ornt;
};

struct LayoutCase {
    const char* what;
    u_int32_t n, d, namelen, reflen;
    std::vector<u_int32_t> pinlen;  // the pins made, in order
    u_int32_t w, h;
    std::vector<Pin> pins;
};

std::vector<Pin> column(int32_t x, int32_t y, int count, int ornt)
{
    std::vector<Pin> v;
    for (int i = 0; i < count; i++) v.push_back({x, y - 100 * i, ornt});
    return v;
}

std::vector<Pin> cat(std::vector<Pin> a, const std::vector<Pin>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<u_int32_t> lens(std::initializer_list<const char*> names)
{
    std::vector<u_int32_t> v;
    for (const char* s : names) v.push_back(static_cast<u_int32_t>(std::string(s).size()));
    return v;
}

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }

class PartLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PartLayout, PlacesBodyPinsAndFields)
{
    const LayoutCase& c = GetParam();
    std::vector<KVOR_PART_PIN_PLACE> out(c.pinlen.size() + 1);
    KVOR_PART_BODY body;
    kvor_part_layout(c.n, c.d, c.namelen, c.reflen, c.pinlen.data(), static_cast<u_int32_t>(c.pinlen.size()),
                     out.data(), &body);
    EXPECT_EQ(c.w, body.w);
    EXPECT_EQ(c.h, body.h);
    int32_t hw = static_cast<int32_t>(c.w / 2), hh = static_cast<int32_t>(c.h / 2);
    EXPECT_EQ(-hw, body.x0);
    EXPECT_EQ(-hh, body.y0);
    EXPECT_EQ(hw, body.x1);
    EXPECT_EQ(hh, body.y1);
    EXPECT_EQ(hw, body.refx);
    EXPECT_EQ(hh, body.refy);
    EXPECT_EQ(hw, body.valx);
    EXPECT_EQ(-hh - 100, body.valy);
    ASSERT_EQ(c.pins.size(), c.pinlen.size());
    for (size_t i = 0; i < c.pins.size(); i++) {
        EXPECT_EQ(c.pins[i].x, out[i].x0) << "pin " << i + 1;
        EXPECT_EQ(c.pins[i].y, out[i].y0) << "pin " << i + 1;
        EXPECT_EQ(c.pins[i].ornt, out[i].ornt) << "pin " << i + 1;
    }
}

const LayoutCase layout_cases[] = {
    // 74HC00, every answer empty: names "1" to "14".
    {"new14", 14, 100, 6, 1, lens({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}), 900,
     900, cat(column(-750, 250, 7, 3), column(750, 350, 7, 4))},
    {"none", 0, 100, 6, 1, {}, 900, 200, {}},
    {"one", 1, 100, 2, 1, lens({"1"}), 900, 200, {{750, 0, 4}}},
    // The extra pin of an odd count goes right; the height counts 2 rows.
    {"odd", 5, 100, 4, 1, lens({"1", "2", "3", "4", "5"}), 900, 400,
     cat(column(-750, 0, 2, 3), column(750, 100, 3, 4))},
    // The body is as wide as the longer of name and reference.
    {"longname", 2, 100, 20, 1, lens({"A", "B"}), 1200, 300, {{-900, -50, 3}, {900, 50, 4}}},
    {"longref", 2, 50, 1, 12, lens({"A", "B"}), 720, 200, {{-510, -0, 3}, {510, 50, 4}}},
    // CLOCK_IN / DATA_OUT_LONG: L 480 + R 780 + 300 = 1560, widened to 1600.
    {"widen", 2, 100, 6, 1, lens({"CLOCK_IN", "DATA_OUT_LONG"}), 1600, 300, {{-1100, -50, 3}, {1100, 50, 4}}},
    // Exactly fitting names do not widen: 60 * 5 + 60 * 5 + 300 = 900.
    {"fits", 2, 100, 6, 1, lens({"AAAAA", "BBBBB"}), 900, 300, {{-750, -50, 3}, {750, 50, 4}}},
    // Offset 0: pins of length 0 at the body edge, the columns start at H/2.
    {"offset0", 4, 0, 3, 1, lens({"1", "2", "3", "4"}), 180, 200,
     cat(column(-90, 100, 2, 3), column(90, 100, 2, 4))},
    // The dialogue stopped after 3 of 6 pins: they keep their sides, but a
    // widened body splits them by the count that was made.
    {"stopped", 6, 100, 6, 1, lens({"1", "2", "3"}), 900, 500, column(-750, 50, 3, 3)},
    {"stopwide", 6, 100, 1, 1, lens({"AAAAAAAAAAAAAAAAAAAA", "B", "C"}), 1500, 500,
     {{-1050, 50, 3}, {1050, -50, 3}, {1050, -150, 3}}},
    // Names that were not stored count as empty.
    {"noname", 2, 100, 0, 0, lens({"", ""}), 900, 300, {{-750, -50, 3}, {750, 50, 4}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PartLayout, ::testing::ValuesIn(layout_cases),
                         [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.what); });

TEST(PartAnswer, Numbers)
{
    EXPECT_EQ(0, kvor_part_number("abc"));
    EXPECT_EQ(50, kvor_part_number("50mil"));
    EXPECT_EQ(-3, kvor_part_number("  -3x"));
    EXPECT_EQ(300, kvor_part_number("300"));
}

TEST(PartAnswer, YesNo)
{
    for (const char* a : {"yes", "Y", "y"}) EXPECT_EQ(1, kvor_part_yes(a)) << a;
    for (const char* a : {"no", "x", "1", " y"}) EXPECT_EQ(0, kvor_part_yes(a)) << a;
}

TEST(PartAnswer, ElectricalTypeByFirstCharacter)
{
    const struct {
        const char* answer;
        char letter;
    } rows[] = {
        {"I", 'I'}, {"output", 'O'}, {"b", 'B'}, {"T", 'T'}, {"passive", 'P'}, {"u", 'U'}, {"W", 'W'},
        {"w", 'w'}, {"c", 'C'}, {"E", 'E'},     {"Z", 'I'},       {"1", 'I'}, {" O", 'I'},
    };
    for (const auto& r : rows) EXPECT_EQ(r.letter, kvor_part_etype(r.answer)) << r.answer;
    EXPECT_TRUE(kvor_part_etype_known('w'));
    EXPECT_FALSE(kvor_part_etype_known('N'));
}

TEST(PartAnswer, Shape)
{
    const struct {
        const char* answer;
        u_int16_t code;
    } rows[] = {
        {"L", 0},      {"l", 0},      {"I", 73},     {"c", 67},  {"IC", 17225}, {"ic", 17225}, {"LI", 76},
        {"lc", 17228}, {"LIX", 0},    {"ICX", 0},    {"V", 86},  {"vanilla", 86}, {"X", 0},    {"CI", 0},
    };
    for (const auto& r : rows) EXPECT_EQ(r.code, kvor_part_shape(r.answer)) << r.answer;
    const struct {
        u_int16_t code;
        const char* word;
    } words[] = {{0, "L"}, {73, "I"}, {67, "C"}, {17225, "IC"}, {76, "LI"}, {17228, "LC"}, {86, "V"}, {78, "L"}};
    for (const auto& r : words) EXPECT_STREQ(r.word, kvor_part_shape_word(r.code)) << r.code;
}

} // namespace
