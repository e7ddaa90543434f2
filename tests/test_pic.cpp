// The pictures: pin shapes and the places of pin texts, fields and texts in
// exact numbers (as KiCad 9 draws them), the page, the file names, the unit
// letters, and the escapes, links and script hash of the page, on models
// filled by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "kvorpic.h"
#include "kvorpicesc.h"
#include "kvorpichtml.h"
#include "kvorpicsvg.h"

namespace {

KvorIU iu(double mm) { return static_cast<KvorIU>(mm * 10000 + (mm < 0 ? -0.5 : 0.5)); }

int shape_index(const char* name)
{
    for (unsigned i = 0; i < KVOR_SYM_PIN_SHAPE_COUNT; i++)
        if (std::string(kvor_sym_pin_shapes[i]) == name) return static_cast<int>(i);
    return -1;
}

int type_index(const char* name)
{
    for (unsigned i = 0; i < KVOR_SYM_PIN_TYPE_COUNT; i++)
        if (std::string(kvor_sym_pin_types[i]) == name) return static_cast<int>(i);
    return -1;
}

std::string n4(double v)
{
    char b[32];
    snprintf(b, sizeof b, "%.4f", v + 0.0);
    std::string s = b;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// The shapes of a scene, in library mm: "P x,y x,y ..." for a path (Z for a
// closed one), "C x,y r" for a circle, joined by " | ".
std::string shapes(const KvorPicScene& sc)
{
    std::string s;
    for (const KvorPicShape& sh : sc.shapes) {
        if (!s.empty()) s += " | ";
        if (sh.kind == KVOR_PIC_CIRCLE) {
            s += "C " + n4(sh.a.x) + "," + n4(sh.a.y) + " " + n4(sh.r);
            continue;
        }
        if (sh.kind == KVOR_PIC_RECT) {
            s += "R " + n4(sh.a.x) + "," + n4(sh.a.y) + " " + n4(sh.b.x) + "," + n4(sh.b.y);
            continue;
        }
        s += "P";
        for (const KvorPicStep& st : sh.steps) s += st.op == 'Z' ? std::string(" Z") : " " + n4(st.p[0].x) + "," + n4(st.p[0].y);
    }
    return s;
}

// A text as "TEXT @x,y dy=D s=S anchor rot".
std::string text(const KvorPicText& t)
{
    static const char* const anchors[] = {"start", "middle", "end"};
    return t.text + " @" + n4(t.at.x) + "," + n4(t.at.y) + " dy=" + n4(t.dy) + " s=" + n4(t.size) + " " +
           anchors[t.anchor] + " " + std::to_string(t.rot);
}

KvorSymPin pin(const char* shape, int angle = 0, double length = 2.54)
{
    KvorSymPin p;
    p.shape = static_cast<u_int8_t>(shape_index(shape));
    p.type = static_cast<u_int8_t>(type_index("input"));
    p.angle = angle;
    p.length = iu(length);
    p.name = "~";
    return p;
}

TEST(PicPin, ShapesAsKiCadDrawsThem)
{
    // A pin at the origin pointing right (its body to the right), 2.54 long:
    // its inner end E = (2.54, 0), d = +x; the marks' side n = +y.
    struct Case {
        const char* shape;
        const char* drawn;
    } cases[] = {
        {"line", "P 2.54,0 0,0"},
        {"inverted", "P 1.27,0 0,0 | C 1.905,0 0.635"},
        {"clock", "P 2.54,0 0,0 | P 2.54,0.635 3.81,0 2.54,-0.635"},
        {"inverted_clock", "P 1.27,0 0,0 | C 1.905,0 0.635 | P 2.54,0.635 3.81,0 2.54,-0.635"},
        {"input_low", "P 2.54,0 0,0 | P 1.27,0 1.27,1.27 2.54,0"},
        {"clock_low", "P 2.54,0 0,0 | P 2.54,0.635 3.81,0 2.54,-0.635 | P 1.27,0 1.27,1.27 2.54,0"},
        {"output_low", "P 2.54,0 0,0 | P 2.54,1.27 1.27,0"},
        {"edge_clock_high", "P 1.27,0 0,0 | P 2.54,-0.635 1.27,0 2.54,0.635"},
        {"non_logic", "P 2.54,0 0,0 | P 1.905,-0.635 3.175,0.635 | P 1.905,0.635 3.175,-0.635"},
    };
    for (const Case& c : cases) {
        KvorPicScene sc;
        kvor_pic_pin(pin(c.shape), 0.508, false, false, &sc);
        EXPECT_EQ(shapes(sc), c.drawn) << c.shape;
    }
    // The low-active marks stand above a horizontal pin and left of a
    // vertical one, whichever way it points.
    const std::pair<int, const char*> sides[] = {
        {90, "P 0,2.54 0,0 | P 0,1.27 -1.27,1.27 0,2.54"},
        {270, "P 0,-2.54 0,0 | P 0,-1.27 -1.27,-1.27 0,-2.54"},
        {180, "P -2.54,0 0,0 | P -1.27,0 -1.27,1.27 -2.54,0"},
    };
    KvorPicScene sc;
    for (const auto& side : sides) {
        sc = KvorPicScene();
        kvor_pic_pin(pin("input_low", side.first), 0.508, false, false, &sc);
        EXPECT_EQ(shapes(sc), side.second) << side.first;
    }
    sc = KvorPicScene();
    kvor_pic_pin(pin("output_low", 180), 0.508, false, false, &sc);
    EXPECT_EQ(shapes(sc), "P -2.54,0 0,0 | P -2.54,1.27 -1.27,0");
    // A no-connect pin gets an X on its connection point, whatever its shape.
    KvorSymPin nc = pin("inverted", 180);
    nc.type = static_cast<u_int8_t>(type_index("no_connect"));
    sc = KvorPicScene();
    kvor_pic_pin(nc, 0.508, false, false, &sc);
    EXPECT_EQ(shapes(sc), "P -1.27,0 0,0 | C -1.905,0 0.635 | P -0.381,-0.381 0.381,0.381 | P -0.381,0.381 0.381,-0.381");
    // A hidden pin draws nothing but still counts in the page.
    KvorSymPin hidden = pin("line");
    hidden.hide = true;
    hidden.name = "H";
    hidden.number = "1";
    sc = KvorPicScene();
    kvor_pic_pin(hidden, 0.508, false, false, &sc);
    EXPECT_TRUE(sc.shapes.empty());
    EXPECT_TRUE(sc.texts.empty());
    EXPECT_DOUBLE_EQ(sc.box_draw.x0, -0.381);
    EXPECT_DOUBLE_EQ(sc.box_draw.x1, 2.54);
}

TEST(PicPin, NamesAndNumbersPlacedAsKiCadPlacesThem)
{
    struct Case {
        int angle;
        double offset;
        const char* name;
        const char* number;
    } cases[] = {
        // Offset > 0: the name beyond the inner end, centred on the line; the
        // number above the line's middle (left of a vertical one).
        {0, 0.508, "CLK @3.048,0 dy=0.635 s=1.6933 start 0", "7 @1.27,0.254 dy=0 s=1.6933 middle 0"},
        {180, 0.508, "CLK @-3.048,0 dy=0.635 s=1.6933 end 0", "7 @-1.27,0.254 dy=0 s=1.6933 middle 0"},
        {90, 0.508, "CLK @0,3.048 dy=0.635 s=1.6933 start 90", "7 @-0.254,1.27 dy=0 s=1.6933 middle 90"},
        {270, 1.0, "CLK @0,-3.54 dy=0.635 s=1.6933 end 90", "7 @-0.254,-1.27 dy=0 s=1.6933 middle 90"},
        // Offset 0: the name above the line, the number below it, top-aligned.
        {0, 0, "CLK @1.27,0.254 dy=0 s=1.6933 middle 0", "7 @1.27,-0.254 dy=1.27 s=1.6933 middle 0"},
        {90, 0, "CLK @-0.254,1.27 dy=0 s=1.6933 middle 90", "7 @0.254,1.27 dy=1.27 s=1.6933 middle 90"},
    };
    for (const Case& c : cases) {
        KvorSymPin p = pin("line", c.angle);
        p.name = "CLK";
        p.number = "7";
        KvorPicScene sc;
        kvor_pic_pin(p, c.offset, false, false, &sc);
        ASSERT_EQ(sc.texts.size(), 2u) << c.angle;
        EXPECT_EQ(text(sc.texts[0]), c.name) << c.angle << " " << c.offset;
        EXPECT_EQ(text(sc.texts[1]), c.number) << c.angle << " " << c.offset;
        EXPECT_EQ(sc.texts[0].color, kvor_pic_pin_name);
        EXPECT_EQ(sc.texts[1].color, kvor_pic_pin_number);
    }
    // Only the first size counts for pins; 2 mm gives KiCad's cut 2.6666.
    KvorSymPin p = pin("line");
    p.name = "A";
    p.number = "";
    p.name_size = iu(2);
    KvorPicScene sc;
    kvor_pic_pin(p, 0.508, false, false, &sc);
    ASSERT_EQ(sc.texts.size(), 1u);  // an empty number draws nothing
    EXPECT_EQ(text(sc.texts[0]), "A @3.048,0 dy=1 s=2.6666 start 0");
    // At offset 0 a pin without a shown name has its number above the line;
    // blanks in names and numbers are drawn as "_"; a text of size 0, a
    // name "~" and a number "~" draw nothing.
    struct Row {
        const char* name;
        const char* number;
        double name_size;
        double offset;
        const char* texts;
    } rows[] = {
        {"~", "7", 1.27, 0, "7 @1.27,0.254 dy=0 s=1.6933 middle 0"},
        {"", "7", 1.27, 0, "7 @1.27,0.254 dy=0 s=1.6933 middle 0"},
        {"A", "7", 0, 0, "7 @1.27,0.254 dy=0 s=1.6933 middle 0"},
        {"IN 1", "1 2", 1.27, 0, "IN_1 @1.27,0.254 dy=0 s=1.6933 middle 0 | 1_2 @1.27,-0.254 dy=1.27 s=1.6933 middle 0"},
        {"IN 1", "~", 1.27, 0.508, "IN_1 @3.048,0 dy=0.635 s=1.6933 start 0"},
    };
    for (const Row& row : rows) {
        KvorSymPin q = pin("line");
        q.name = row.name;
        q.number = row.number;
        q.name_size = iu(row.name_size);
        KvorPicScene s2;
        kvor_pic_pin(q, row.offset, false, false, &s2);
        std::string got;
        for (const KvorPicText& t : s2.texts) got += (got.empty() ? "" : " | ") + text(t);
        EXPECT_EQ(got, row.texts) << row.name << " " << row.number;
    }

    // Hidden names leave the numbers where they were, and the other way round.
    p.name = "A";
    p.number = "5";
    p.name_size = iu(1.27);
    sc = KvorPicScene();
    kvor_pic_pin(p, 0.508, true, false, &sc);
    ASSERT_EQ(sc.texts.size(), 1u);
    EXPECT_EQ(text(sc.texts[0]), "5 @1.27,0.254 dy=0 s=1.6933 middle 0");
    sc = KvorPicScene();
    kvor_pic_pin(p, 0.508, false, true, &sc);
    ASSERT_EQ(sc.texts.size(), 1u);
    EXPECT_EQ(text(sc.texts[0]), "A @3.048,0 dy=0.635 s=1.6933 start 0");
}

TEST(PicText, JustificationRotationAndLines)
{
    struct Case {
        u_int8_t h, v;
        int rot;
        const char* placed;
    } cases[] = {
        {KVOR_SYM_HJ_CENTER, KVOR_SYM_VJ_CENTER, 0, "T @1,2 dy=0.635 s=1.6933 middle 0"},
        {KVOR_SYM_HJ_LEFT, KVOR_SYM_VJ_TOP, 0, "T @1,2 dy=1.27 s=1.6933 start 0"},
        {KVOR_SYM_HJ_RIGHT, KVOR_SYM_VJ_BOTTOM, 0, "T @1,2 dy=0 s=1.6933 end 0"},
        {KVOR_SYM_HJ_LEFT, KVOR_SYM_VJ_CENTER, 90, "T @1,2 dy=0.635 s=1.6933 start 90"},
        {KVOR_SYM_HJ_CENTER, KVOR_SYM_VJ_CENTER, 270, "T @1,2 dy=0.635 s=1.6933 middle 270"},
        {KVOR_SYM_HJ_CENTER, KVOR_SYM_VJ_CENTER, -90, "T @1,2 dy=0.635 s=1.6933 middle 270"},
    };
    for (const Case& c : cases) {
        KvorSymEffects e;
        e.hjust = c.h;
        e.vjust = c.v;
        std::vector<KvorPicText> out;
        KvorPicBox box;
        kvor_pic_place("T", {1, 2}, c.rot, e, "#000000", &out, &box);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(text(out[0]), c.placed);
    }
    // The font size comes from the second size number, the shift from the first.
    KvorSymEffects e;
    e.size_h = iu(1);
    e.size_w = iu(2);
    std::vector<KvorPicText> out;
    KvorPicBox box;
    kvor_pic_place("T", {0, 0}, 0, e, "#000000", &out, &box);
    EXPECT_EQ(text(out[0]), "T @0,0 dy=0.5 s=2.6666 middle 0");
    // Two lines, centred as a block, 2.0446 apart at 1.27.
    out.clear();
    kvor_pic_place("a\nb", {0, 0}, 0, KvorSymEffects(), "#000000", &out, &box);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(text(out[0]), "a @0,0 dy=-0.3873 s=1.6933 middle 0");
    EXPECT_EQ(text(out[1]), "b @0,0 dy=1.6573 s=1.6933 middle 0");
    // A LF at the end begins no line.
    out.clear();
    kvor_pic_place("TX\n", {0, 0}, 0, KvorSymEffects(), "#000000", &out, &box);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(text(out[0]), "TX @0,0 dy=0.635 s=1.6933 middle 0");
}

// The runs of KiCad's markup: what it hides, overbars, raises and lowers.
TEST(PicText, MarkupRuns)
{
    auto runs = [](const std::string& s) {
        std::string out;
        for (const KvorPicRun& r : kvor_pic_runs(s)) {
            if (!out.empty()) out += "|";
            out += r.markup ? "#" : r.overbar && r.shift ? "o" : r.overbar ? "O" : "";
            if (!r.markup) out += r.shift > 0 ? "^" : r.shift < 0 ? "_" : "";
            out += r.text;
        }
        return out;
    };
    struct Case {
        const char* in;
        const char* runs;
    } cases[] = {
        {"RESET", "RESET"},
        {"~{RESET}", "#~{|ORESET|#}"},
        {"A^{2}B_{i}", "A|#^{|^2|#}|B|#_{|_i|#}"},
        {"~{A^{2}}", "#~{|OA|#^{|o^2|#}}"},
        {"A^{{B}}", "A|#^{|^{B}|#}"},         // braces inside count
        {"A^{B}}C", "A|#^{|^B|#}|}C"},        // a closing brace too many stays
        {"~{AB", "~{AB"},                     // no closing: as written
        {"~A~", "~A~"},                       // "~" alone: as written
        {"~~{A}", "~|#~{|OA|#}"},
        {"A~{}", "A|#~{}"},
        {"{A}", "{A}"},
    };
    for (const Case& c : cases) EXPECT_EQ(runs(c.in), c.runs) << c.in;
}

// KiCad's text lengths (the textLength it writes), to its 4 decimals.
TEST(PicText, LengthsAsKiCadWritesThem)
{
    struct Case {
        const char* text;
        double w, pen, len;
    } cases[] = {
        {"HAH", 1.27, 0.1524, 3.9528},   // default pen
        {"HAH", 1.27, 0.05, 3.6456},
        {"HAH", 1.27, 0.254, 4.2576},    // bold: a fifth of the size
        {"HAH", 5.0, 0.1524, 14.2191},
        {">PART", 1.778, 0.1524, 8.7376},
        {"~{ABC}", 1.27, 0.05, 3.5246},   // the overbar's markup takes nothing
        {"A^{2}", 1.27, 0.05, 2.0030},    // a smaller last letter
        {"A^{2}B", 1.27, 0.05, 3.2222},
        {"A^{B^{C}}", 1.27, 0.05, 3.0674},  // no smaller again inside
        {"~{}", 1.27, 0.05, 0.15},        // no letter: the pens alone
        {"\xce\xa9\xc2\xb5", 1.27, 0.05, 2.6779},  // Greek capital omega, micro sign
    };
    for (const Case& c : cases) EXPECT_NEAR(kvor_pic_text_len(c.text, c.w, c.pen), c.len, 6e-5) << c.text;
}

// The box KiCad gives a text on the page, measured edge by edge.
TEST(PicText, BoxesAsKiCadBoundsThem)
{
    struct Case {
        const char* text;
        double size, thickness;
        bool bold;
        u_int8_t hjust, vjust;
        double x0, x1, y0, y1;
        size_t texts;
    } cases[] = {
        {"H", 1.27, 0, false, KVOR_SYM_HJ_LEFT, KVOR_SYM_VJ_CENTER, 0, 1.5528, -1.0216, 1.0216, 1},
        {"H", 1.27, 0, false, KVOR_SYM_HJ_LEFT, KVOR_SYM_VJ_TOP, 0, 1.5528, -1.7464, 0.2970, 1},
        {"H", 1.27, 0.05, false, KVOR_SYM_HJ_LEFT, KVOR_SYM_VJ_BOTTOM, 0, 1.2264, -0.2414, 1.4200, 1},
        {"H", 2.54, 0, true, KVOR_SYM_HJ_LEFT, KVOR_SYM_VJ_TOP, 0, 3.6770, -4.0640, 0.6910, 1},
        {"H\nH", 1.27, 0.05, false, KVOR_SYM_HJ_LEFT, KVOR_SYM_VJ_TOP, 0, 1.2264, -3.4646, 0.2414, 2},
        {"~{H}\nH", 1.27, 0.05, false, KVOR_SYM_HJ_LEFT, KVOR_SYM_VJ_CENTER, 0, 1.2264, -1.9712, 1.9714, 2},
        {"H\n~{H}", 1.27, 0.05, false, KVOR_SYM_HJ_LEFT, KVOR_SYM_VJ_CENTER, 0, 1.2264, -1.8530, 1.8530, 2},
        {"H^{H}", 1.27, 0.05, false, KVOR_SYM_HJ_LEFT, KVOR_SYM_VJ_CENTER, 0, 2.3416, -0.8306, 0.8308, 1},
        {"", 1.524, 0, false, KVOR_SYM_HJ_CENTER, KVOR_SYM_VJ_CENTER, -0.2858, 0.2858, -0.3344, 0.3344, 0},
        {"A\n\nB", 1.27, 0.05, false, KVOR_SYM_HJ_LEFT, KVOR_SYM_VJ_CENTER, 0, 1.1660, -2.8754, 2.8754, 3},
    };
    for (const Case& c : cases) {
        KvorSymEffects e;
        e.size_h = e.size_w = iu(c.size);
        e.thickness = iu(c.thickness);
        e.bold = c.bold;
        e.hjust = c.hjust;
        e.vjust = c.vjust;
        std::vector<KvorPicText> out;
        KvorPicBox box;
        kvor_pic_place(c.text, {0, 0}, 0, e, "#000000", &out, &box);
        ASSERT_TRUE(box.set) << c.text;
        // An empty text writes nothing; an empty line among others is written.
        EXPECT_EQ(out.size(), c.texts) << c.text;
        EXPECT_NEAR(box.x0, c.x0, 3e-4) << c.text;
        EXPECT_NEAR(box.x1, c.x1, 3e-4) << c.text;
        EXPECT_NEAR(box.y0, c.y0, 3e-4) << c.text;
        EXPECT_NEAR(box.y1, c.y1, 3e-4) << c.text;
    }
    // A pin's name above its line (names outside): 1.5942 over its anchor
    // 0.254 above the line; inside the body, centred on the line.
    KvorSymPin p = pin("line");
    p.name = "H";
    for (double off : {0.0, 0.508}) {
        KvorPicScene sc;
        kvor_pic_pin(p, off, false, true, &sc);
        EXPECT_NEAR(sc.box_draw.y1, off ? 0.8734 : 1.8482, 3e-4);
        EXPECT_NEAR(sc.box_draw.x1, off ? 4.6008 : 2.54, 3e-4);
    }
}

// Text boxes as KiCad 9 draws them: the box from its corner by its size,
// signs and all; the text wrapped to the room between the margins, each
// margin on its own side of the box; at 180 and 270 degrees placed as at 0
// and 90 and then turned.
TEST(PicText, TextBoxes)
{
    const char* fox = "The quick brown fox jumps over the lazy dog";
    struct Case {
        const char* text;
        double w, h;
        double angle;
        u_int8_t hjust, vjust;
        double margins;  // 0: the default, 0.8 of the size; else 1 2 3 4 (left top right bottom)
        bool bold;
        const char* lines;
        double ax, ay;
        int rot;
    } cases[] = {
        {fox, 10, 20, 0, KVOR_SYM_HJ_CENTER, KVOR_SYM_VJ_CENTER, 0, false, "The|quick|brown|fox|jumps|over|the lazy|dog", 5, 10, 0},
        {fox, 15, 20, 0, KVOR_SYM_HJ_CENTER, KVOR_SYM_VJ_CENTER, 0, false, "The quick|brown fox|jumps over|the lazy dog", 7.5, 10, 0},
        {fox, 20, 20, 0, KVOR_SYM_HJ_CENTER, KVOR_SYM_VJ_CENTER, 0, true, "The quick brown|fox jumps over|the lazy dog", 10, 10, 0},
        {"abc def ", 5.5, 12, 0, KVOR_SYM_HJ_CENTER, KVOR_SYM_VJ_CENTER, 0, false, "abc|def", 2.75, 6, 0},
        {"a ABCDEFGHIJKLMNOPQRSTUVWXYZ b c", 10, 10, 0, KVOR_SYM_HJ_CENTER, KVOR_SYM_VJ_CENTER, 0, false,
         "a|ABCDEFGHIJKLMNOPQRSTUVWXYZ|b c", 5, 5, 0},
        {"Hi", 20, 10, 0, KVOR_SYM_HJ_LEFT, KVOR_SYM_VJ_TOP, 1, false, "Hi", 1, 8, 0},
        {"Hi", 20, 10, 0, KVOR_SYM_HJ_RIGHT, KVOR_SYM_VJ_BOTTOM, 1, false, "Hi", 17, 4, 0},
        {"Hi there friend", 10, 20, 90, KVOR_SYM_HJ_LEFT, KVOR_SYM_VJ_TOP, 0, false, "Hi there friend", 1.016, 1.016, 90},
        {"Hi", 14, -20, 180, KVOR_SYM_HJ_LEFT, KVOR_SYM_VJ_TOP, 0, false, "Hi", 1.016, -1.016, 180},
        {"Hi", 14, -20, 270, KVOR_SYM_HJ_RIGHT, KVOR_SYM_VJ_BOTTOM, 1, false, "Hi", 11, -2, 270},
    };
    for (const Case& c : cases) {
        KvorSymbol s;
        KvorSymUnit u;
        u.unit = 1;
        u.body = 1;
        KvorSymItem tb;
        tb.kind = KVOR_SYM_TEXT_BOX;
        tb.text = c.text;
        tb.size = {iu(c.w), iu(c.h)};
        tb.angle = c.angle;
        tb.effects.hjust = c.hjust;
        tb.effects.vjust = c.vjust;
        tb.effects.bold = c.bold;
        for (int k = 0; k < 4; k++) tb.margins[k] = c.margins ? iu(k + 1) : iu(1.016);
        u.items.push_back(tb);
        s.units.push_back(u);
        KvorPicScene sc;
        kvor_pic_draw(s, 1, 1, &sc);
        std::string lines;
        for (const KvorPicText& t : sc.texts) lines += (lines.empty() ? "" : "|") + t.text;
        EXPECT_EQ(lines, c.lines) << c.text;
        ASSERT_FALSE(sc.texts.empty());
        EXPECT_NEAR(sc.texts[0].at.x, c.ax, 1e-9) << c.text;
        EXPECT_NEAR(sc.texts[0].at.y, c.ay, 1e-9) << c.text;
        EXPECT_EQ(sc.texts[0].rot, c.rot) << c.text;
        EXPECT_EQ(shapes(sc).substr(0, 2), "R ");
        EXPECT_EQ(shapes(sc).substr(shapes(sc).rfind('R')), "R 0,0 " + n4(c.w) + "," + n4(c.h)) << c.text;
    }
}

// The <text> holds KiCad's string, markup and all; the markup is hidden and
// drawn as KiCad draws it.
TEST(PicText, MarkupDrawn)
{
    KvorSymEffects e;
    e.hjust = KVOR_SYM_HJ_LEFT;
    e.bold = true;
    std::vector<KvorPicText> out;
    KvorPicBox box;
    kvor_pic_place("~{CS}x^{2}", {0, 0}, 0, e, "#840000", &out, &box);
    std::string svg;
    kvor_pic_svg_texts(out, 0, 0, &svg);
    EXPECT_NE(svg.find(" font-weight=\"bold\" textLength=\"5.0340\" lengthAdjust=\"spacingAndGlyphs\">"
                       "<tspan display=\"none\">~{</tspan><tspan text-decoration=\"overline\">CS</tspan>"
                       "<tspan display=\"none\">}</tspan>x<tspan display=\"none\">^{</tspan>"
                       "<tspan font-size=\"1.3546\" baseline-shift=\"0.3778\">2</tspan><tspan display=\"none\">}</tspan>"
                       "</text>"),
              std::string::npos)
        << svg;
}

// The box of KiCad's own example: a 5.08 mm square, Reference "U" above it
// and Value "BOX" below it: a page of 240 x 577 mil, the reference at
// (3.0480, 2.8829) as KiCad writes it.
TEST(PicSymbol, PageAndFieldOfKiCadsExample)
{
    KvorSymbol s;
    s.name = "BOX";
    KvorSymProperty ref, val;
    ref.name = "Reference";
    ref.value = "U";
    ref.at = {0, iu(5.08)};
    val.name = "Value";
    val.value = "BOX";
    val.at = {0, iu(-5.08)};
    KvorSymProperty fp;
    fp.name = "Footprint";
    fp.value = "X:Y";
    fp.effects.hide = true;
    s.properties = {ref, val, fp};
    KvorSymUnit u;
    u.unit = 1;
    u.body = 1;
    KvorSymItem r;
    r.kind = KVOR_SYM_RECTANGLE;
    r.a = {iu(-2.54), iu(2.54)};
    r.b = {iu(2.54), iu(-2.54)};
    r.fill.type = KVOR_SYM_FILL_BACKGROUND;
    u.items.push_back(r);
    s.units.push_back(u);

    KvorPicScene sc;
    kvor_pic_draw(s, 1, 1, &sc);
    kvor_pic_fields(s, 1, 1, &sc);
    EXPECT_EQ(shapes(sc), "R -2.54,2.54 2.54,-2.54 | R -2.54,2.54 2.54,-2.54");
    EXPECT_EQ(sc.shapes[0].paint.fill, kvor_pic_background);
    EXPECT_TRUE(sc.shapes[0].paint.stroke.empty());
    EXPECT_EQ(sc.shapes[1].paint.stroke, kvor_pic_body);
    EXPECT_DOUBLE_EQ(sc.shapes[1].paint.width, 0.1524);
    ASSERT_EQ(sc.fields.size(), 2u);  // the hidden footprint is not drawn
    EXPECT_EQ(sc.fields[0].text, "U?");
    EXPECT_EQ(sc.fields[0].color, kvor_pic_ref_value);
    std::string svg;
    kvor_pic_svg_unit(sc, "BOX_unit1.svg", &svg);
    EXPECT_NE(svg.find("width=\"6.0960mm\" height=\"14.6558mm\" viewBox=\"0.0000 0.0000 6.0960 14.6558\""),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<text x=\"3.0480\" y=\"2.8829\" font-size=\"1.6933\" text-anchor=\"middle\""), std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<rect x=\"0.508000\" y=\"4.787900\" width=\"5.080000\" height=\"5.080000\""),
              std::string::npos)
        << svg;

    // In a symbol of several units the reference takes the unit's letter.
    kvor_pic_fields(s, 2, 3, &sc);
    EXPECT_EQ(sc.fields[0].text, "U?B");

    // A visible field with no text draws nothing but takes its room on the
    // page, as KiCad gives it (three pens wide, 1.17 times as high).
    s.properties[2].effects.hide = false;
    s.properties[2].value = "";
    s.properties[2].at = {iu(2.54), iu(7.62)};
    s.properties[2].effects.size_h = s.properties[2].effects.size_w = iu(1.524);
    kvor_pic_fields(s, 1, 1, &sc);
    EXPECT_EQ(sc.fields.size(), 2u);
    EXPECT_NEAR(sc.box_fields.y1, 7.62 + 0.3344, 1e-4);
    EXPECT_NEAR(sc.box_fields.x1, 2.54 + 0.2858, 1e-4);
}

TEST(PicSymbol, Pages)
{
    struct Case {
        double x0, y0, x1, y1;
        double w, h;
    } cases[] = {
        {0, 0, 10, 5, 11.9888, 5.9944},     // 472 x 236 mil
        {100, 50, 110, 55, 11.9888, 5.9944},  // wherever it sits
        {0, 0, 0.1, 0.1, 0.254, 0.254},     // at least 10 mil
    };
    for (const Case& c : cases) {
        KvorPicBox b;
        b.add(c.x0, c.y0);
        b.add(c.x1, c.y1);
        KvorPicPage pg = kvor_pic_page(b);
        EXPECT_NEAR(pg.w, c.w, 1e-9);
        EXPECT_NEAR(pg.h, c.h, 1e-9);
        // centred: the box's centre lands on the page's
        EXPECT_NEAR(pg.x0 + (c.x0 + c.x1) / 2, pg.w / 2, 1e-9);
        EXPECT_NEAR(pg.y0 - (c.y0 + c.y1) / 2, pg.h / 2, 1e-9);
    }
    EXPECT_DOUBLE_EQ(kvor_pic_page(KvorPicBox()).w, 0.254);
}

TEST(PicSymbol, StrokeWidthsAndArcs)
{
    EXPECT_DOUBLE_EQ(kvor_pic_stroke_width(0), 0.1524);
    EXPECT_DOUBLE_EQ(kvor_pic_stroke_width(0.001), 0.0212);
    EXPECT_DOUBLE_EQ(kvor_pic_stroke_width(0.05), 0.05);
    EXPECT_LT(kvor_pic_stroke_width(-0.0001), 0);

    // A quarter arc from (1,0) through (0.7071,0.7071) to (0,1), centre 0:
    // drawn counter-clockwise (SVG's sweep 0: the y flip keeps the look), its
    // box the arc alone; filled, a pie slice with the centre in the box.
    KvorSymbol s;
    KvorSymUnit u;
    u.unit = 1;
    u.body = 1;
    KvorSymItem a;
    a.kind = KVOR_SYM_ARC;
    a.b = {iu(1), 0};
    a.mid = {iu(0.7071), iu(0.7071)};
    a.a = {0, iu(1)};
    u.items.push_back(a);
    s.units.push_back(u);
    KvorPicScene sc;
    kvor_pic_draw(s, 1, 1, &sc);
    ASSERT_EQ(sc.shapes.size(), 1u);
    const std::vector<KvorPicStep>& st = sc.shapes[0].steps;
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(n4(st[0].p[0].x) + "," + n4(st[0].p[0].y), "1,0");
    EXPECT_EQ(st[1].op, 'A');
    EXPECT_EQ(n4(st[1].p[0].x) + "," + n4(st[1].p[0].y), "0,1");
    EXPECT_FALSE(st[1].large);
    EXPECT_FALSE(st[1].sweep);
    EXPECT_NEAR(sc.box_draw.x0, 0, 1e-9);
    EXPECT_NEAR(sc.box_draw.y0, 0, 1e-9);
    s.units[0].items[0].fill.type = KVOR_SYM_FILL_OUTLINE;
    // three quarters the other way round: through (-0.7071, -0.7071)
    s.units[0].items[0].mid = {iu(-0.7071), iu(-0.7071)};
    kvor_pic_draw(s, 1, 1, &sc);
    ASSERT_EQ(sc.shapes.size(), 2u);
    // from (0,1) round by -x to (1,0), then the centre, filled without a
    // line; then the arc alone, stroked
    EXPECT_EQ(shapes(sc), "P 0,1 1,0 0,0 Z | P 0,1 1,0");
    EXPECT_TRUE(sc.shapes[0].steps[1].large);
    EXPECT_EQ(sc.shapes[0].paint.fill, kvor_pic_body);
    EXPECT_EQ(sc.shapes[0].paint.stroke, "");
    EXPECT_EQ(sc.shapes[1].paint.fill, "");
    EXPECT_EQ(sc.shapes[1].paint.stroke, kvor_pic_body);
    EXPECT_NEAR(sc.box_draw.x0, -1, 1e-9);
    EXPECT_NEAR(sc.box_draw.y1, 1, 1e-9);
}

// Lines of odd widths as KiCad 9 plots them (measured with sym export svg
// and svgcmp): a negative width draws no line, but the shape still takes its
// room on the page; a shape filled with its line colour keeps its line open
// (a polyline is not closed, an arc's radii are not drawn).
TEST(PicSymbol, OddWidthsAsKiCadPlotsThem)
{
    struct Case {
        u_int8_t kind, fill;
        double width;
        const char* shapes;  // the scene's shapes
        double box_x0;       // the left of the page's box
        bool stroked;        // the last shape has a line
    } cases[] = {
        {KVOR_SYM_RECTANGLE, KVOR_SYM_FILL_NONE, -0.0001, "", -2.54, false},
        {KVOR_SYM_CIRCLE, KVOR_SYM_FILL_NONE, -1, "", -2.54, false},
        {KVOR_SYM_POLYLINE, KVOR_SYM_FILL_NONE, -1, "", -2.54, false},
        {KVOR_SYM_RECTANGLE, KVOR_SYM_FILL_OUTLINE, -1, "R -2.54,-2.54 2.54,2.54", -2.54, false},
        {KVOR_SYM_RECTANGLE, KVOR_SYM_FILL_NONE, 0.5, "R -2.54,-2.54 2.54,2.54", -2.79, true},
        {KVOR_SYM_POLYLINE, KVOR_SYM_FILL_OUTLINE, 0.5, "P -2.54,0 0,2.54 2.54,0", -2.79, true},
        {KVOR_SYM_POLYLINE, KVOR_SYM_FILL_OUTLINE, -0.0001, "P -2.54,0 0,2.54 2.54,0", -2.54, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>('0' + c.kind)) + " " + std::to_string(c.width));
        KvorSymItem it;
        it.kind = c.kind;
        it.fill.type = c.fill;
        it.stroke.width = iu(c.width);
        it.a = {iu(-2.54), iu(-2.54)};
        it.b = {iu(2.54), iu(2.54)};
        it.center = {0, 0};
        it.radius = iu(2.54);
        it.pts = {{iu(-2.54), 0}, {0, iu(2.54)}, {iu(2.54), 0}};
        KvorSymbol s;
        KvorSymUnit u;
        u.unit = 1;
        u.body = 1;
        u.items = {it};
        s.units.push_back(u);
        KvorPicScene sc;
        kvor_pic_draw(s, 1, 1, &sc);
        EXPECT_EQ(shapes(sc), c.shapes);
        EXPECT_NEAR(sc.box_draw.x0, c.box_x0, 1e-9);
        if (!sc.shapes.empty()) {
            EXPECT_EQ(c.stroked, !sc.shapes.back().paint.stroke.empty());
        }
    }
}

// Shapes KiCad draws otherwise than their numbers say.
TEST(PicSymbol, DotsLinesAndEmptyTexts)
{
    KvorSymbol s;
    KvorSymUnit u;
    u.unit = 1;
    u.body = 1;
    KvorSymItem dot;  // a circle narrower than its line: a dot, r + w/2
    dot.kind = KVOR_SYM_CIRCLE;
    dot.center = {iu(1), iu(2)};
    dot.radius = iu(0.0254);
    dot.stroke.width = iu(0.508);
    KvorSymItem flat;  // a rectangle of no height: a line
    flat.kind = KVOR_SYM_RECTANGLE;
    flat.a = {0, 0};
    flat.b = {iu(2), 0};
    KvorSymItem tilde;  // a text of "~" alone: nothing
    tilde.kind = KVOR_SYM_TEXT;
    tilde.text = "~";
    KvorSymItem box;  // a text box of negative height still runs down
    box.kind = KVOR_SYM_TEXT_BOX;
    box.at = {iu(-8.89), iu(11.43)};
    box.size = {iu(8.89), iu(-2.54)};
    u.items = {dot, flat, tilde, box};
    s.units.push_back(u);
    KvorPicScene sc;
    kvor_pic_draw(s, 1, 1, &sc);
    EXPECT_EQ(shapes(sc), "C 1,2 0.2794 | R 0,0 2,0 | R -8.89,11.43 0,8.89");
    EXPECT_TRUE(sc.texts.empty());
    std::string svg;
    kvor_pic_svg_shapes(sc, 0, 0, &svg);
    EXPECT_NE(svg.find("<path d=\"M 0.0000,0.0000 L 2.0000,0.0000\"/>"), std::string::npos) << svg;
}

TEST(PicNames, FileNamesAndUnitLetters)
{
    EXPECT_EQ(kvor_pic_file_name("R", 1, false), "R_unit1.svg");
    EXPECT_EQ(kvor_pic_file_name("74HC00", 4, true), "74HC00_unit4_demorgan.svg");
    EXPECT_EQ(kvor_pic_file_name("A/B", 1, false), "A B_unit1.svg");
    EXPECT_EQ(kvor_pic_file_name("D*E?F|G", 1, false), "D E F G_unit1.svg");
    EXPECT_EQ(kvor_pic_file_name("a&b~c.d", 2, false), "a&b~c.d_unit2.svg");
    EXPECT_EQ(kvor_pic_file_name("..", 1, false), ".._unit1.svg");  // never the parent directory
    // KiCad's escapes: only the slash is read, and made a blank.
    EXPECT_EQ(kvor_pic_file_name("LM2575SX-3.3{slash}NOPB", 1, false), "LM2575SX-3.3 NOPB_unit1.svg");
    EXPECT_EQ(kvor_pic_file_name("Device{colon}C{backslash}{dblquote}{lt}{bar}", 1, false),
              "Device{colon}C{backslash}{dblquote}{lt}{bar}_unit1.svg");
    EXPECT_EQ(kvor_pic_file_name(std::string("x\ny\0z", 5), 1, false), std::string("x y z_unit1.svg"));
    const std::pair<int, const char*> letters[] = {{1, "A"}, {2, "B"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {703, "AAA"}};
    for (const auto& l : letters) EXPECT_EQ(kvor_pic_unit_letter(l.first), l.second) << l.first;
}

// Numbers are written as printf's "%.*f" writes them (the rounding of the
// exact binary value), without the sign of a value that rounds to zero.
TEST(PicNames, NumbersAsPrintfWritesThem)
{
    const double values[] = {0,        -0.0,      1,          -1,        0.5,       2.5,          1.00005,
                             -1.00005, 0.00004,   -0.00004,   -0.00005,  -0.00006,  123.456789,   -7.62,
                             2.54,     1e13,      -3e14,      1e300,     0.123456,  99.99995,     -99.99995,
                             1.0 / 3,  -2.0 / 3,  0.0001,     1234.5678, 0.0000499, 6.35 * 1.27, -0.1 * 3};
    for (int d = 0; d <= 6; d++)
        for (double v : values) {
            char want[400];
            snprintf(want, sizeof want, "%.*f", d, v);
            std::string w = want;
            if (w.find_first_not_of("-0.") == std::string::npos && w[0] == '-') w.erase(0, 1);
            std::string got;
            kvor_pic_num(&got, v, d);
            if (w.size() < 48) {
                EXPECT_EQ(got, w) << v << " with " << d << " decimals";
            }
        }
    // Values a million apart near every rounding step.
    for (int i = -200000; i <= 200000; i += 7) {
        double v = i * 0.00005 + 1e-9 * (i % 3);
        char want[64];
        snprintf(want, sizeof want, "%.4f", v);
        std::string w = want;
        if (w.find_first_not_of("-0.") == std::string::npos && w[0] == '-') w.erase(0, 1);
        std::string got;
        kvor_pic_num(&got, v, 4);
        ASSERT_EQ(got, w) << v;
    }
}

TEST(PicEscape, TextsAndAttributes)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
        {"a&b 'c'", "a&amp;b &#39;c&#39;"},
        {"~{RST}", "~{RST}"},
        {"I\xC2\xB2" "C", "I\xC2\xB2" "C"},                                  // UTF-8 kept
        {"bad\xFF\xC3", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},                      // not UTF-8
        {std::string("nul\0bell\x07", 9), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD"},  // not XML characters
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},            // a surrogate
        {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},                                    // U+FFFE
        {"tab\tlf\n", "tab\tlf\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(kvor_pic_esc(c.in), c.out) << c.in;
}

TEST(PicEscape, DatasheetLinks)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a.pdf", true},
        {"HTTP://example.com/a.pdf", true},
        {"docs/a.pdf", true},
        {"a.pdf#page=2", true},
        {"../a b.pdf", false},  // a blank: shown as text
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {" javascript:alert(1)", false},
        {"java\tscript:alert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"vbscript:x", false},
        {"file:///etc/passwd", false},
        {"//evil.example/x", false},
        {"\\\\evil\\x", false},
        {"http:evil", false},
        {"~", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(kvor_pic_url_ok(c.first), c.second) << c.first;
}

TEST(PicEscape, ScriptHashAndBase64)
{
    EXPECT_EQ(kvor_pic_sha256_b64("abc", 3), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_EQ(kvor_pic_sha256_b64("", 0), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    std::string m(1000, 'a');
    // lengths about the padding's edges
    const std::pair<size_t, const char*> lengths[] = {{56, "s1Q5pKxvCUi21vnjxq8PX1kM4g8b3nCQ73lwaG7Gc4o="},
                                                      {64, "/+BU/nrgy23GXDr5th1SCfQ5hR20PQulmXM33xVGaOs="},
                                                      {119, "MeulHDE6XAgiat8Y1KNZz9/Y0ugWsT9K+VL36mWE3Ps="},
                                                      {1000, "Qe3s5C1j6Nm/UVqbppMuHCDLyfWl0TRkWttdsblzfqM="}};
    for (const auto& l : lengths) EXPECT_EQ(kvor_pic_sha256_b64(m.data(), l.first), l.second) << l.first;
    std::string b;
    kvor_pic_base64(&b, "ab", 2);
    EXPECT_EQ(b, "YWI=");
    b.clear();
    kvor_pic_base64(&b, "abcd", 4);
    EXPECT_EQ(b, "YWJjZA==");
}

// The vertices of path data (m l h v c a z, relative, as the page writes
// them), per subpath, in absolute coordinates; an arc's radii and flags, a
// curve's control points kept as vertices too.
std::vector<std::vector<std::pair<double, double>>> subpaths(const std::string& d)
{
    std::vector<std::vector<std::pair<double, double>>> out;
    double x = 0, y = 0, sx = 0, sy = 0;
    const char* p = d.c_str();
    auto num = [&]() {
        while (*p == ' ' || *p == ',') p++;
        char* end;
        double v = strtod(p, &end);
        EXPECT_NE(end, p) << d;
        p = end;
        return v;
    };
    while (*p) {
        char op = *p++;
        if (op == 'm') {
            x += num();
            y += num();
            sx = x;
            sy = y;
            out.push_back({{x, y}});
            continue;
        }
        if (out.empty()) out.push_back({{x, y}});  // a line on from the pen
        if (op == 'h') x += num();
        if (op == 'v') y += num();
        if (op == 'l') {
            x += num();
            y += num();
        }
        if (op == 'c' || op == 'a') {
            for (int k = 0; k < 4; k++) {  // control points / radii and flags
                double a = num(), b = op == 'c' || k < 1 ? num() : 0;
                if (op == 'c') out.back().push_back({x + a, y + b});
                if (op == 'a' && k == 0) out.back().push_back({a, b});
                if (op == 'a' && k > 0) out.back().push_back({a, 0});
                if (op == 'c' && k == 1) break;
            }
            x += num();
            y += num();
        }
        if (op == 'z') {
            x = sx;
            y = sy;
        }
        out.back().push_back({x, y});
    }
    return out;
}

// The page's picture draws its scene in hundredths of a millimetre: every
// vertex where the scene has it (y down from the page's origin), open
// outlines that meet drawn on as one line, texts (rotated too) at their
// anchors.
TEST(PicPage, PictureHoldsTheSceneInHundredths)
{
    KvorPicScene sc;
    KvorPicPaint line;
    line.stroke = "#840000";
    line.width = 0.1524;
    auto path = [&](std::vector<KvorPicStep> st) {
        KvorPicShape s;
        s.steps = st;
        s.paint = line;
        sc.shapes.push_back(s);
    };
    auto step = [](char op, double x, double y) {
        KvorPicStep s;
        s.op = op;
        s.p[0] = {x, y};
        return s;
    };
    KvorPicStep arc = step('A', 2, 2), curve = step('C', 1.5, 1);
    arc.r = 1.1;
    arc.sweep = true;
    curve.p[1] = {3, 2};
    curve.p[2] = {3, 3.001};
    path({step('M', 0, 0), step('L', 2.54, 0), step('L', 2.54, 1.27)});
    path({step('M', 2.54, 1.27), step('L', 0, 1.27)});  // on from the end of the one before
    path({step('M', 1, 1), step('L', 2, 1), step('L', 2, 2), step('Z', 0, 0)});
    path({step('M', 1, 1), arc, curve});
    KvorPicShape rect;
    rect.kind = KVOR_PIC_RECT;
    rect.a = {-1, -1};
    rect.b = {1, 0.5};
    rect.paint = line;
    sc.shapes.push_back(rect);
    rect.a = {0, 0};
    rect.b = {0, 2};  // no width: a line
    sc.shapes.push_back(rect);
    KvorPicText t;
    t.text = "A<B";
    t.at = {1, 2};
    t.size = 1.27;
    sc.texts.push_back(t);
    t.text = "up";
    t.at = {3, -1};
    t.dy = 0.3;
    t.rot = 90;
    sc.texts.push_back(t);
    sc.box_draw.add(-2, -2);
    sc.box_draw.add(4, 4);
    KvorPicPage pg = kvor_pic_page(sc.box_draw);
    auto X = [&](double x) { return std::round((pg.x0 + x) * 100); };
    auto Y = [&](double y) { return std::round((pg.y0 - y) * 100); };
    std::string svg;
    kvor_pic_html_svg(sc, "a \"label\"", &svg);
    EXPECT_EQ(svg.find(" style="), std::string::npos);
    // 10 CSS px to the mm: the page (the box, 1.2 times, in whole mils).
    std::smatch size;
    ASSERT_TRUE(std::regex_search(svg, size, std::regex("^<svg width=([0-9.]+) height=([0-9.]+) viewBox=\"0 0 ([0-9.]+) ([0-9.]+)\"")))
        << svg.substr(0, 60);
    EXPECT_NEAR(std::stod(size[1]), pg.w * 10, 0.051);
    EXPECT_NEAR(std::stod(size[2]), pg.h * 10, 0.051);
    EXPECT_NEAR(std::stod(size[3]), pg.w * 100, 0.0051);
    EXPECT_NEAR(std::stod(size[4]), pg.h * 100, 0.0051);
    EXPECT_NE(svg.find("aria-label=\"a &quot;label&quot;\""), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, std::regex("<g stroke=\"#840000\" stroke-width=15.24><path d=\"([^\"]*)\"/></g>")))
        << svg;
    typedef std::vector<std::pair<double, double>> Sub;
    std::vector<Sub> want = {
        {{X(0), Y(0)}, {X(2.54), Y(0)}, {X(2.54), Y(1.27)}, {X(0), Y(1.27)}},
        {{X(1), Y(1)}, {X(2), Y(1)}, {X(2), Y(2)}, {X(1), Y(1)}},
        {{X(1), Y(1)}, {110, 110}, {0, 0}, {0, 0}, {1, 0}, {X(2), Y(2)}, {X(1.5), Y(1)}, {X(3), Y(2)}, {X(3), Y(3.001)}},
        {{X(-1), Y(-1)}, {X(1), Y(-1)}, {X(1), Y(0.5)}, {X(-1), Y(0.5)}, {X(-1), Y(-1)}},
        {{X(0), Y(0)}, {X(0), Y(2)}},
    };
    EXPECT_EQ(subpaths(m[1]), want) << m[1];
    // Texts: rotate(R) of (x, y) is where the text starts.
    std::regex text("<g fill=\"#000000\" font-size=127( transform=\"rotate\\((-?\\d+)\\)\")?><text x=(-?\\d+) y=(-?\\d+)>([^<]*)</text>");
    std::vector<std::string> seen;
    for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it) {
        const std::smatch& g = *it;
        double r = g[2].matched ? std::stod(g[2]) * 3.14159265358979323846 / 180 : 0;
        double x = std::stod(g[3]), y = std::stod(g[4]);
        double px = x * std::cos(r) - y * std::sin(r), py = x * std::sin(r) + y * std::cos(r);
        seen.push_back(g[5]);
        if (g[5] == "A&lt;B") {
            EXPECT_NEAR(px, X(1), 0.51);
            EXPECT_NEAR(py, Y(2), 0.51);
        } else {
            // The anchor, and the shift of 0.3 mm down the text's own frame
            // (turned a quarter counter-clockwise: to the right).
            EXPECT_NEAR(px, X(3) + 30, 0.51);
            EXPECT_NEAR(py, Y(-1), 0.51);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"A&lt;B", "up"}));
}

// A library whose every text is hostile: the page holds them only escaped,
// runs only its own script, and links no datasheet of another scheme.
TEST(PicPage, HostileTextsStayText)
{
    const std::string bad[] = {"<script>document.title='pwned'</script>", "\"><img src=x onerror=alert(1)>",
                               "</script><script>alert(2)</script>", "'onmouseover='alert(3)",
                               "</noscript><img/src=x/onerror=alert(6)>"};
    // Past the first screens too, where the pictures wait in <noscript>.
    const size_t n = KVOR_PIC_HTML_AT_ONCE + 4;
    KvorSymLib lib;
    for (size_t i = 0; i < n; i++) {
        KvorSymbol s;
        s.name = bad[i % 5];
        for (const char* name : {"Reference", "Value", "Footprint", "Description", "ki_keywords", "ki_fp_filters"}) {
            KvorSymProperty p;
            p.name = name;
            p.value = bad[(i + 1) % 5];
            s.properties.push_back(p);
        }
        KvorSymProperty ds;
        ds.name = "Datasheet";
        ds.value = i % 2 ? "javascript:alert(4)" : "data:text/html,<script>alert(5)</script>";
        s.properties.push_back(ds);
        KvorSymUnit u;
        u.unit = 1;
        u.body = 1;
        KvorSymPin p;
        p.name = bad[(i + 2) % 5];
        p.number = bad[(i + 3) % 5];
        u.pins.push_back(p);
        s.units.push_back(u);
        lib.symbols.push_back(s);
    }
    std::string page;
    kvor_pic_html(lib, bad[0], &page);
    for (const std::string& b : bad) EXPECT_EQ(page.find(b), std::string::npos) << b;
    auto count = [&](const char* what) {
        size_t c = 0;
        for (size_t at = 0; (at = page.find(what, at)) != std::string::npos; at++) c++;
        return c;
    };
    EXPECT_EQ(count("<script"), 1u);
    EXPECT_EQ(count("<noscript>"), n - KVOR_PIC_HTML_AT_ONCE);
    EXPECT_EQ(count("</noscript"), n - KVOR_PIC_HTML_AT_ONCE);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("href=\"javascript"), std::string::npos);
    EXPECT_EQ(page.find("href=\"data"), std::string::npos);
    EXPECT_NE(page.find("javascript:alert(4)"), std::string::npos);  // shown as text
    EXPECT_NE(page.find("script-src 'sha256-" + kvor_pic_sha256_b64(kvor_pic_script, strlen(kvor_pic_script)) + "'"),
              std::string::npos);
    EXPECT_NE(page.find("style-src 'sha256-" + kvor_pic_sha256_b64(kvor_pic_style, strlen(kvor_pic_style)) + "'"),
              std::string::npos);
    std::string sheet;
    kvor_pic_svg_sheet(lib, bad[1], &sheet);
    for (const std::string& b : bad) EXPECT_EQ(sheet.find(b), std::string::npos) << b;
}

}  // namespace
