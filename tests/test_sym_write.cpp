// The writer of .kicad_sym text from the model (symbol/kvorsymwrite.cpp)
// and KiCad's arcs (symbol/kvorsymarc.cpp): the expected bytes are what
// KiCad 9 wrote when it re-saved the same content, the number formats and
// arc tables its outputs on crafted inputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kvorout.h"
#include "kvorsymlib.h"
#include "kvorsymnorm.h"
#include "kvorsymout.h"

namespace {

// The text of lib as the writer makes it (KiCad 9's form, or 10's).
std::string written(const KvorSymLib& lib, int kicad = 9)
{
    kvor_out_memory();
    int ok = kvor_sym_lib_write(lib, kicad);
    size_t n = 0;
    char* p = kvor_out_memory_take(&n);
    kvor_out_reset();
    std::string s(p ? p : "", n);
    free(p);
    EXPECT_EQ(ok, 1);
    return s;
}

const char* const kHead =
    "(kicad_symbol_lib\n\t(version 20241209)\n\t(generator \"kicad_symbol_editor\")\n\t(generator_version \"9.0\")\n";

KvorSymLib k9_lib()
{
    KvorSymLib lib;
    lib.generator_version = "9.0";
    return lib;
}

KvorSymPt mm(double x, double y) { return {static_cast<KvorIU>(x * 10000 + (x < 0 ? -0.5 : 0.5)), static_cast<KvorIU>(y * 10000 + (y < 0 ? -0.5 : 0.5))}; }
KvorIU iu(double v) { return mm(v, 0).x; }

KvorSymProperty prop(const char* name, const char* value, double angle, bool hide = false)
{
    KvorSymProperty p;
    p.name = name;
    p.value = value;
    p.angle = angle;
    p.effects.hide = hide;
    return p;
}

KvorSymColor rgba(int r, int g, int b, double a)
{
    KvorSymColor c;
    c.set = true;
    c.r = r;
    c.g = g;
    c.b = b;
    c.a = a;
    return c;
}

KvorSymItem shape(u_int8_t kind)
{
    KvorSymItem it;
    it.kind = kind;
    return it;
}

KvorSymPin pin(u_int8_t type, KvorSymPt at, const char* name, const char* number)
{
    KvorSymPin p;
    p.type = type;
    p.at = at;
    p.length = 25400;
    p.name = name;
    p.number = number;
    return p;
}

TEST(SymWriteFormat, AnglesAsKiCadWritesThem)
{
    struct Row {
        double v;
        const char* out;
    } rows[] = {
        {90.5, "90.5"}, {10, "10"}, {45, "45"}, {0.123456789012345, "0.123457"}, {-0.0, "-0"}, {0, "0"},
        {1e-7, "1e-07"}, {33.3333333333333333, "33.3333"}, {123456789.5, "1.23457e+08"}, {-270.25, "-270.25"},
        {1e20, "1e+20"}, {0.1, "0.1"}, {-90, "-90"}, {450, "450"},
    };
    for (const Row& r : rows) {
        char buf[KVOR_SYM_NUM_MAX];
        EXPECT_EQ(std::string(buf, kvor_sym_angle_put(buf, r.v)), r.out) << r.v;
    }
}

TEST(SymWriteFormat, RatiosAndAlphasAsKiCadWritesThem)
{
    struct Row {
        double v;
        const char* out;
    } rows[] = {
        {1.23456789, "1.23456789"}, {0.00001, "0.00001"}, {123456.123456789, "123456.1235"}, {1e-20, "0"},
        {12345678901234.5, "1.23456789e+13"}, {0.1234567890123, "0.123456789"}, {0.123456789055, "0.1234567891"},
        {0.00000000005, "0.00000000005"}, {0.00000000015, "0.00000000015"}, {0.00000000000001, "0.00000000000001"},
        {0.99999999999, "1"}, {0.999999999949, "0.9999999999"}, {0.000123456789012, "0.000123456789"},
        {0.5, "0.5"}, {1, "1"}, {0, "0"}, {1.5, "1.5"},
    };
    for (const Row& r : rows) {
        char buf[KVOR_SYM_NUM_MAX];
        EXPECT_EQ(std::string(buf, kvor_sym_real_put(buf, r.v)), r.out) << r.v;
    }
}

TEST(SymWrite, EmptyLibrary)
{
    EXPECT_EQ(written(k9_lib()), std::string(kHead) + ")\n");
}

TEST(SymWrite, GeneratorAsTheModelHoldsIt)
{
    KvorSymLib lib;
    lib.generator = "TousstNicolas/JLC2KiCad_lib";
    lib.generator_quoted = false;
    lib.version = 20210201;
    EXPECT_EQ(written(lib), "(kicad_symbol_lib\n\t(version 20210201)\n\t(generator TousstNicolas/JLC2KiCad_lib)\n)\n");
}

// A symbol of every kind of item, effects and number form; KiCad 9's
// re-save of the same content, byte for byte.
TEST(SymWrite, EverythingOfOneSymbolAsKiCad9)
{
    KvorSymLib lib = k9_lib();
    KvorSymbol s;
    s.name = "A";
    s.properties.push_back(prop("Reference", "U", 90.5));
    s.properties.push_back(prop("Value", "A", 10));
    s.properties.push_back(prop("Footprint", "", 45, true));
    s.properties.push_back(prop("Datasheet", "", 0.123456789012345, true));
    s.properties.push_back(prop("Description", "", -0.0, true));
    KvorSymProperty p1 = prop("P1", "", 1e-7, true);
    p1.effects.has_face = true;
    p1.effects.face = "Arial";
    p1.effects.size_w = iu(1.5);
    p1.effects.has_line_spacing = true;
    p1.effects.line_spacing = 1.23456789;
    p1.effects.thickness = iu(0.3);
    p1.effects.bold = p1.effects.italic = true;
    p1.effects.color = rgba(10, 20, 30, 0.123456789055);
    p1.effects.hjust = KVOR_SYM_HJ_LEFT;
    p1.effects.vjust = KVOR_SYM_VJ_BOTTOM;
    s.properties.push_back(p1);
    struct {
        const char* name;
        double angle, spacing, alpha;
    } more[] = {{"P2", 33.3333333333333333, 1.5, 1},
                {"P3", 123456789.5, 0.00001, 0.5},
                {"P4", -270.25, 0, 0.00000000005},
                {"P5", 1e20, 0, 0.99999999999},
                {"P6", 0.1, 0, 0.00000000015}};
    for (const auto& m : more) {
        KvorSymProperty p = prop(m.name, "", m.angle);
        p.effects.has_line_spacing = m.spacing != 0;
        p.effects.line_spacing = m.spacing;
        p.effects.color = rgba(1, 2, 3, m.alpha);
        s.properties.push_back(p);
    }
    KvorSymUnit u;
    u.unit = u.body = 1;
    KvorSymItem rect = shape(KVOR_SYM_RECTANGLE);
    rect.is_private = true;
    rect.a = mm(0, 0);
    rect.b = mm(1, 1);
    rect.stroke.width = iu(0.1);
    rect.stroke.type = KVOR_SYM_STROKE_DASH;
    rect.stroke.color = rgba(1, 2, 3, 0.5);
    rect.fill.type = KVOR_SYM_FILL_BACKGROUND;
    rect.fill.color = rgba(4, 5, 6, 0.5);  // only a fill of type color writes its colour
    u.items.push_back(rect);
    for (int k = 0; k < 2; k++) {
        KvorSymItem c = shape(KVOR_SYM_CIRCLE);
        c.center = mm(5 + k, 5);
        c.radius = iu(1);
        c.stroke.width = iu(0.1);
        c.stroke.type = KVOR_SYM_STROKE_DOT;
        c.fill.type = k ? KVOR_SYM_FILL_COLOR : KVOR_SYM_FILL_OUTLINE;
        c.fill.color = rgba(4, 5, 6, 1);
        u.items.push_back(c);
    }
    KvorSymItem t = shape(KVOR_SYM_TEXT);
    t.is_private = true;
    t.text = "T";
    t.at = mm(1, 2);
    t.angle = 45.5;
    t.effects.size_h = t.effects.size_w = iu(1);
    u.items.push_back(t);
    t.is_private = false;
    t.text = "T2";
    t.at = mm(1, 3);
    t.angle = 0;
    u.items.push_back(t);
    KvorSymItem tb = shape(KVOR_SYM_TEXT_BOX);
    tb.text = "TB";
    tb.at = mm(1, 2);
    tb.angle = 90;
    tb.size = mm(3, 4);
    for (auto& m : tb.margins) m = iu(1.016);
    u.items.push_back(tb);
    tb.is_private = true;
    tb.text = "TB2";
    tb.at = mm(1, 5);
    tb.angle = 45.5;
    tb.margins[0] = iu(0.1);
    tb.margins[1] = iu(0.2);
    tb.margins[2] = iu(0.3);
    tb.margins[3] = iu(0.4);
    tb.effects.size_h = tb.effects.size_w = iu(1);
    tb.effects.hjust = KVOR_SYM_HJ_LEFT;
    tb.effects.vjust = KVOR_SYM_VJ_TOP;
    u.items.push_back(tb);
    KvorSymPin p = pin(0, mm(0, 0), "A", "1");
    p.alternates.push_back({"Z", 1, 2});
    p.alternates.push_back({"B", 0, 0});
    u.pins.push_back(p);
    s.units.push_back(u);
    lib.symbols.push_back(s);
    EXPECT_EQ(written(lib), std::string(kHead) + R"EOF(	(symbol "A"
		(exclude_from_sim no)
		(in_bom yes)
		(on_board yes)
		(property "Reference" "U"
			(at 0 0 90.5)
			(effects
				(font
					(size 1.27 1.27)
				)
			)
		)
		(property "Value" "A"
			(at 0 0 10)
			(effects
				(font
					(size 1.27 1.27)
				)
			)
		)
		(property "Footprint" ""
			(at 0 0 45)
			(effects
				(font
					(size 1.27 1.27)
				)
				(hide yes)
			)
		)
		(property "Datasheet" ""
			(at 0 0 0.123457)
			(effects
				(font
					(size 1.27 1.27)
				)
				(hide yes)
			)
		)
		(property "Description" ""
			(at 0 0 -0)
			(effects
				(font
					(size 1.27 1.27)
				)
				(hide yes)
			)
		)
		(property "P1" ""
			(at 0 0 1e-07)
			(effects
				(font
					(face "Arial")
					(size 1.27 1.5)
					(line_spacing 1.23456789)
					(thickness 0.3)
					(bold yes)
					(italic yes)
					(color 10 20 30 0.1234567891)
				)
				(justify left bottom)
				(hide yes)
			)
		)
		(property "P2" ""
			(at 0 0 33.3333)
			(effects
				(font
					(size 1.27 1.27)
					(line_spacing 1.5)
					(color 1 2 3 1)
				)
			)
		)
		(property "P3" ""
			(at 0 0 1.23457e+08)
			(effects
				(font
					(size 1.27 1.27)
					(line_spacing 0.00001)
					(color 1 2 3 0.5)
				)
			)
		)
		(property "P4" ""
			(at 0 0 -270.25)
			(effects
				(font
					(size 1.27 1.27)
					(color 1 2 3 0.00000000005)
				)
			)
		)
		(property "P5" ""
			(at 0 0 1e+20)
			(effects
				(font
					(size 1.27 1.27)
					(color 1 2 3 1)
				)
			)
		)
		(property "P6" ""
			(at 0 0 0.1)
			(effects
				(font
					(size 1.27 1.27)
					(color 1 2 3 0.00000000015)
				)
			)
		)
		(symbol "A_1_1"
			(circle
				(center 5 5)
				(radius 1)
				(stroke
					(width 0.1)
					(type dot)
				)
				(fill
					(type outline)
				)
			)
			(circle
				(center 6 5)
				(radius 1)
				(stroke
					(width 0.1)
					(type dot)
				)
				(fill
					(type color)
					(color 4 5 6 1)
				)
			)
			(rectangle private
				(start 0 0)
				(end 1 1)
				(stroke
					(width 0.1)
					(type dash)
					(color 1 2 3 0.5)
				)
				(fill
					(type background)
				)
			)
			(text "T2"
				(at 1 3 0)
				(effects
					(font
						(size 1 1)
					)
				)
			)
			(text private "T"
				(at 1 2 46)
				(effects
					(font
						(size 1 1)
					)
				)
			)
			(text_box private "TB2"
				(at 1 5 45.5)
				(size 3 4)
				(margins 0.1 0.2 0.3 0.4)
				(stroke
					(width 0)
					(type default)
				)
				(fill
					(type none)
				)
				(effects
					(font
						(size 1 1)
					)
					(justify left top)
				)
			)
			(text_box "TB"
				(at 1 2 90)
				(size 3 4)
				(margins 1.016 1.016 1.016 1.016)
				(stroke
					(width 0)
					(type default)
				)
				(fill
					(type none)
				)
				(effects
					(font
						(size 1.27 1.27)
					)
				)
			)
			(pin input line
				(at 0 0 0)
				(length 2.54)
				(name "A"
					(effects
						(font
							(size 1.27 1.27)
						)
					)
				)
				(number "1"
					(effects
						(font
							(size 1.27 1.27)
						)
					)
				)
				(alternate "B" input line)
				(alternate "Z" output clock)
			)
		)
		(embedded_fonts no)
	)
)
)EOF");
}

// Roots by the bytes of their names, then the derived ones level by level;
// one whose parent is missing last (nothing is lost).
TEST(SymWrite, SymbolOrder)
{
    KvorSymLib lib = k9_lib();
    const char* const syms[][2] = {{"a2", ""},  {"AA", "Ab"}, {"C", "a2"}, {"A1", ""}, {"0", "E"},  {"Ab", "D"},
                                   {"a10", ""}, {"D", "a10"}, {"E", "A1"}, {"Q", "nowhere"}, {"_x", ""}, {"\xc3\xa4", ""}};
    for (const auto& n : syms) {
        KvorSymbol s;
        s.name = n[0];
        s.extends = n[1];
        lib.symbols.push_back(s);
    }
    std::string out = written(lib);
    std::vector<std::string> order;
    for (size_t p = out.find("\n\t(symbol \""); p != std::string::npos; p = out.find("\n\t(symbol \"", p + 1)) {
        size_t a = p + 11;
        order.push_back(out.substr(a, out.find('"', a) - a));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"A1", "_x", "a10", "a2", "\xc3\xa4", "C", "D", "E", "0", "Ab", "AA", "Q"}));
}

TEST(SymWrite, DerivedSymbolHead)
{
    KvorSymLib lib = k9_lib();
    KvorSymbol root, d;
    root.name = "Zeta";
    d.name = "Alpha";
    d.extends = "Zeta";
    d.power = true;  // not written for a derived symbol
    d.in_bom = false;
    d.properties.push_back(prop("Value", "Alpha", 0));
    lib.symbols.push_back(d);
    lib.symbols.push_back(root);
    EXPECT_EQ(written(lib), std::string(kHead) +
                                "\t(symbol \"Zeta\"\n\t\t(exclude_from_sim no)\n\t\t(in_bom yes)\n\t\t(on_board yes)\n"
                                "\t\t(embedded_fonts no)\n\t)\n"
                                "\t(symbol \"Alpha\"\n\t\t(extends \"Zeta\")\n"
                                "\t\t(property \"Value\" \"Alpha\"\n\t\t\t(at 0 0 0)\n\t\t\t(effects\n\t\t\t\t(font\n"
                                "\t\t\t\t\t(size 1.27 1.27)\n\t\t\t\t)\n\t\t\t)\n\t\t)\n"
                                "\t\t(embedded_fonts no)\n\t)\n)\n");
}

TEST(SymWrite, RootHeadFlags)
{
    struct Row {
        bool power, numbers_hide, names_hide;
        KvorIU offset;
        const char* head;
    } rows[] = {
        {false, false, false, 5080, ""},
        {true, false, false, 5080, "\t\t(power)\n"},
        {false, true, false, 5080, "\t\t(pin_numbers\n\t\t\t(hide yes)\n\t\t)\n"},
        {false, false, true, 5080, "\t\t(pin_names\n\t\t\t(hide yes)\n\t\t)\n"},
        {false, false, false, 0, "\t\t(pin_names\n\t\t\t(offset 0)\n\t\t)\n"},
        {true, true, true, 10160,
         "\t\t(power)\n\t\t(pin_numbers\n\t\t\t(hide yes)\n\t\t)\n\t\t(pin_names\n\t\t\t(offset 1.016)\n\t\t\t(hide yes)\n\t\t)\n"},
    };
    for (const Row& r : rows) {
        KvorSymLib lib = k9_lib();
        KvorSymbol s;
        s.name = "X";
        s.power = r.power;
        s.pin_numbers_hide = r.numbers_hide;
        s.pin_names_hide = r.names_hide;
        s.pin_names_offset = r.offset;
        s.exclude_from_sim = true;
        s.on_board = false;
        lib.symbols.push_back(s);
        EXPECT_EQ(written(lib), std::string(kHead) + "\t(symbol \"X\"\n" + r.head +
                                    "\t\t(exclude_from_sim yes)\n\t\t(in_bom yes)\n\t\t(on_board no)\n"
                                    "\t\t(embedded_fonts no)\n\t)\n)\n");
    }
}

// The names of one unit's items in the order written, from "(KIND" lines
// at the unit's depth.
std::vector<std::string> item_order(const std::string& out)
{
    std::vector<std::string> v;
    for (size_t p = out.find("\n\t\t\t("); p != std::string::npos; p = out.find("\n\t\t\t(", p + 1)) {
        if (out.compare(p + 4, 1, "(") != 0) continue;
        size_t e = out.find('\n', p + 1);
        std::string line = out.substr(p + 4, e - p - 4);
        if (line.rfind("(at ", 0) == 0 || line.rfind("(effects", 0) == 0) continue;
        v.push_back(line);
    }
    return v;
}

std::string one_unit(const KvorSymUnit& u)
{
    KvorSymLib lib = k9_lib();
    KvorSymbol s;
    s.name = "S";
    s.units.push_back(u);
    lib.symbols.push_back(s);
    return written(lib);
}

// Pins: by position (x up, then y down), then number by bytes, then type;
// else as they came (name is no key).
TEST(SymWriteOrder, PinTieBreaks)
{
    KvorSymUnit u;
    u.unit = 1;
    u.body = 1;
    const char* const numbers[] = {"a", "9", "B", "10", "A9", "2", "A10"};
    for (const char* n : numbers) u.pins.push_back(pin(4, mm(0, 0), n, n));
    u.pins.push_back(pin(0, mm(-1, 0), "B", "1"));
    u.pins.push_back(pin(0, mm(-1, 0), "A", "1"));
    u.pins.push_back(pin(1, mm(-1, 0), "C", "1"));
    u.pins.push_back(pin(0, mm(-1, 0), "D", "1"));
    u.pins.push_back(pin(0, mm(-1, -5), "low", "1"));
    u.pins.push_back(pin(0, mm(-1, 5), "high", "1"));
    std::string out = one_unit(u);
    std::vector<std::string> names;
    for (size_t p = out.find("(name \""); p != std::string::npos; p = out.find("(name \"", p + 1)) {
        size_t a = p + 7;
        names.push_back(out.substr(a, out.find('"', a) - a));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"high", "B", "A", "D", "C", "low", "10", "2", "9", "A10", "A9", "B", "a"}));
}

TEST(SymWriteOrder, GroupsAndShapeTieBreaks)
{
    KvorSymUnit u;
    u.unit = 1;
    u.body = 1;
    KvorSymItem t = shape(KVOR_SYM_TEXT);
    t.text = "B";
    u.items.push_back(t);
    t.text = "A";
    u.items.push_back(t);
    KvorSymItem r = shape(KVOR_SYM_RECTANGLE);
    r.a = mm(0, 0);
    r.b = mm(2, 2);
    u.items.push_back(r);
    r.b = mm(1, 1);
    u.items.push_back(r);
    KvorSymItem priv = shape(KVOR_SYM_CIRCLE);
    priv.is_private = true;  // private shapes after the others
    priv.center = mm(-10, 0);
    priv.radius = 100;
    u.items.push_back(priv);
    KvorSymItem c = shape(KVOR_SYM_CIRCLE);
    c.center = mm(5, 5);
    c.radius = 2000;
    u.items.push_back(c);
    c.radius = 1000;
    u.items.push_back(c);
    KvorSymItem pl = shape(KVOR_SYM_POLYLINE);
    pl.pts = {mm(3, 0), mm(4, 0), mm(5, 0)};
    u.items.push_back(pl);
    pl.pts = {mm(3, 0), mm(4, 0)};
    pl.stroke.width = 500;
    u.items.push_back(pl);
    pl.stroke.width = 0;
    pl.stroke.type = KVOR_SYM_STROKE_DASH;
    u.items.push_back(pl);
    pl.stroke.type = KVOR_SYM_STROKE_DEFAULT;
    u.items.push_back(pl);
    u.pins.push_back(pin(0, mm(-20, 0), "P", "1"));
    std::string out = one_unit(u);
    auto order = item_order(out);
    EXPECT_EQ(order, (std::vector<std::string>{"(rectangle", "(rectangle", "(polyline", "(polyline", "(polyline",
                                               "(polyline", "(circle", "(circle", "(circle private",
                                               "(text \"A\"", "(text \"B\"", "(pin input line"}));
    // The rectangles by their end, the circles by their radius, the
    // polylines of two points before three, then by width, then stroke type.
    EXPECT_LT(out.find("(end 1 1)"), out.find("(end 2 2)"));
    EXPECT_LT(out.find("(radius 0.1)"), out.find("(radius 0.2)"));
    size_t dash = out.find("(type dash)"), wide = out.find("(width 0.05)"), three = out.find("(xy 5 0)");
    EXPECT_LT(dash, wide);
    EXPECT_LT(wide, three);
    EXPECT_LT(out.find("(type default)"), dash);
}

TEST(SymWriteOrder, UnitsNumericEmptyDroppedNameInEveryBodyStyle)
{
    KvorSymLib lib = k9_lib();
    KvorSymbol s;
    s.name = "N";
    const int keys[][2] = {{10, 1}, {2, 1}, {1, 2}, {0, 1}, {1, 1}, {0, 0}, {3, 1}};
    for (const auto& k : keys) {
        KvorSymUnit u;
        u.unit = k[0];
        u.body = k[1];
        if (k[0] != 3) u.pins.push_back(pin(0, mm(0, 0), "P", "1"));  // _3_1 is empty
        if (k[0] == 1 && k[1] == 1) {
            u.has_unit_name = true;
            u.unit_name = "First";
        }
        s.units.push_back(u);
    }
    lib.symbols.push_back(s);
    std::string out = written(lib);
    std::vector<std::string> units;
    for (size_t p = out.find("\t\t(symbol \""); p != std::string::npos; p = out.find("\t\t(symbol \"", p + 1)) {
        size_t a = p + 11;
        units.push_back(out.substr(a, out.find('"', a) - a));
    }
    EXPECT_EQ(units, (std::vector<std::string>{"N_0_0", "N_0_1", "N_1_1", "N_1_2", "N_2_1", "N_10_1"}));
    size_t u12 = out.find("(symbol \"N_1_2\"\n");
    ASSERT_NE(u12, std::string::npos);
    const std::string head = "(symbol \"N_1_2\"\n\t\t\t(unit_name \"First\")\n";
    EXPECT_EQ(out.compare(u12, head.size(), head), 0);
}

// KiCad 10 orders the pins of a unit by number first (runs of digits by
// their value), then as KiCad 9 does (KiCad 10's own output of these).
TEST(SymWriteOrder, PinsByNumberInKiCad10)
{
    KvorSymUnit u;
    u.unit = 1;
    u.body = 1;
    const struct {
        const char* number;
        double x, y;
        u_int8_t type;
        const char* name;
    } pins[] = {{"10", 0, 0, 0, "n10"}, {"2", 1, 0, 0, "n2"},   {"9", 2, 0, 0, "n9"},  {"A10", 3, 0, 0, "nA10"},
                {"A9", 4, 0, 0, "nA9"}, {"B", 5, 0, 0, "nB"},   {"a", 6, 0, 0, "na"},  {"1", -6, 0, 0, "n1"},
                {"1", -7, 0, 1, "n1b"}, {"", -8, 0, 0, "nE"},   {"02", -9, 0, 0, "n02"}, {"b", -9, 1, 0, "nb"}};
    for (const auto& p : pins) u.pins.push_back(pin(p.type, mm(p.x, p.y), p.name, p.number));
    KvorSymLib lib;
    KvorSymbol s;
    s.name = "A";
    s.units.push_back(u);
    lib.symbols.push_back(s);
    std::string out = written(lib, 10);
    std::vector<std::string> names;
    for (size_t p = out.find("(name \""); p != std::string::npos; p = out.find("(name \"", p + 1)) {
        size_t a = p + 7;
        names.push_back(out.substr(a, out.find('"', a) - a));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"nE", "n1b", "n1", "n2", "n02", "n9", "n10", "nA9", "nA10", "nB", "na",
                                               "nb"}));
}

// The points of a polyline share lines: a line ends once it holds 94
// characters or more (KiCad 9's own output).
TEST(SymWrite, PointsWrapAt94)
{
    KvorSymUnit u;
    u.unit = 1;
    u.body = 1;
    KvorSymItem pl = shape(KVOR_SYM_POLYLINE);
    const double xy[][2] = {{1.27, -7.62},  {1.27, -6.35}, {0, -6.35},     {0, 0},        {10.16, 0},    {10.16, -1.27},
                            {13.97, -1.27}, {13.97, -3.81}, {10.16, -3.81}, {10.16, -6.35}, {8.89, -6.35}, {8.89, -5.08},
                            {6.35, -2.54},  {2.54, -2.54},  {2.54, -7.62},  {1.27, -7.62}};
    for (const auto& p : xy) pl.pts.push_back(mm(p[0], p[1]));
    u.items.push_back(pl);
    std::string out = one_unit(u);
    EXPECT_NE(out.find("\t\t\t\t(pts\n"
                       "\t\t\t\t\t(xy 1.27 -7.62) (xy 1.27 -6.35) (xy 0 -6.35) (xy 0 0) (xy 10.16 0) (xy 10.16 -1.27) (xy 13.97 -1.27)\n"
                       "\t\t\t\t\t(xy 13.97 -3.81) (xy 10.16 -3.81) (xy 10.16 -6.35) (xy 8.89 -6.35) (xy 8.89 -5.08) (xy 6.35 -2.54)\n"
                       "\t\t\t\t\t(xy 2.54 -2.54) (xy 2.54 -7.62) (xy 1.27 -7.62)\n"
                       "\t\t\t\t)\n"),
              std::string::npos)
        << out;
}

// Texts longer than a piece of output, escaped, and a long name.
TEST(SymWrite, LongTextsWhole)
{
    KvorSymLib lib = k9_lib();
    KvorSymbol s;
    s.name = std::string(9000, 'n');
    std::string v;
    for (int i = 0; i < 3000; i++) v += "a\"b\\c\n";
    s.properties.push_back(prop("Long", v.c_str(), 0));
    KvorSymUnit u;
    u.unit = 1;
    u.body = 1;
    u.pins.push_back(pin(0, mm(0, 0), "P", "1"));
    s.units.push_back(u);
    lib.symbols.push_back(s);
    std::string out = written(lib);
    std::string esc;
    for (int i = 0; i < 3000; i++) esc += "a\\\"b\\\\c\\n";
    EXPECT_NE(out.find("\t\t(property \"Long\" \"" + esc + "\"\n"), std::string::npos);
    EXPECT_NE(out.find("\t\t(symbol \"" + s.name + "_1_1\"\n"), std::string::npos);
}

// KiCad 10's form: the head flags, power global, body styles, a
// property's show_name, do_not_autoplace and hide outside its effects.
TEST(SymWrite, KiCad10Form)
{
    KvorSymLib lib;
    lib.version = KVOR_SYM_VERSION_10;
    lib.generator_version = "10.0";
    KvorSymbol s;
    s.name = "P";
    s.power = true;
    s.properties.push_back(prop("Footprint", "", 0, true));
    KvorSymUnit u;
    u.unit = 1;
    u.body = 2;
    u.pins.push_back(pin(0, mm(0, 0), "P", "1"));
    s.units.push_back(u);
    lib.symbols.push_back(s);
    std::string out = written(lib, 10);
    EXPECT_NE(out.find("\t(symbol \"P\"\n\t\t(power global)\n\t\t(body_styles demorgan)\n\t\t(exclude_from_sim no)\n"
                       "\t\t(in_bom yes)\n\t\t(on_board yes)\n\t\t(in_pos_files yes)\n"
                       "\t\t(duplicate_pin_numbers_are_jumpers no)\n"
                       "\t\t(property \"Footprint\" \"\"\n\t\t\t(at 0 0 0)\n\t\t\t(show_name no)\n"
                       "\t\t\t(do_not_autoplace no)\n\t\t\t(hide yes)\n\t\t\t(effects\n\t\t\t\t(font\n"
                       "\t\t\t\t\t(size 1.27 1.27)\n\t\t\t\t)\n\t\t\t)\n\t\t)\n"),
              std::string::npos)
        << out;
}

// Arcs: KiCad 9's own output for each (start, mid, end) read from a file of
// the version given.
TEST(SymArc, AsKiCadHoldsThem)
{
    struct Row {
        long version;
        KvorIU in[6], out[6];
    } rows[] = {
        // Turned round: the mid-point made anew on the circle.
        {20241209, {12700, 0, 3000, 8000, -12700, 0}, {-12700, 0, 0, 8329, 12700, 0}},
        // Clockwise already: kept as read, also a mid-point off the middle.
        {20241209, {28264, 9848, 35736, 8192, 39848, 1736}, {28264, 9848, 35736, 8192, 39848, 1736}},
        {20241209, {58257, 9885, 59825, 10035, 69885, 1743}, {58257, 9885, 59825, 10035, 69885, 1743}},
        {20241209, {148238, 9994, 159802, 2626, 153471, -9536}, {148238, 9994, 159802, 2626, 153471, -9536}},
        {20241209, {208225, 10067, 216706, 7715, 213496, -9606}, {208225, 10067, 216706, 7715, 213496, -9606}},
        // Clockwise, but the mid-point more than a radius from the middle:
        // the arc of the other way round.
        {20241209, {178231, 10030, 181241, 10109, 183483, -9571}, {183483, -9571, 170162, -2636, 178231, 10030}},
        {20241209, {238219, 10103, 246174, -8193, 243509, -9640}, {243509, -9640, 230091, -2655, 238219, 10103}},
        {20241209, {658129, 10613, 663151, 10306, 649387, -1871}, {649387, -1871, 651172, 6182, 658129, 10613}},
        // Turned round about KiCad's centre of the points as read, here
        // rounded to 10 units (CentreAsKiCadRoundsIt).
        {20231120, {19304, 33020, 16277, 30477, 15494, 26670}, {15494, 26670, 16294, 30509, 19304, 33020}},
        {20220914, {25400, 0, 16420, -3720, 12954, -12700}, {12954, -12700, 16457, -3683, 25400, 0}},
        // Old files: 180 degrees read as 179.5, more than 180 as the arc of
        // the other side, less than 180 as it is.
        {20211014, {702000, 0, 600000, 102000, 498000, 0}, {498000, 0, 600000, 101556, 702000, 0}},
        {20211014, {-6350, -44450, 38100, 0, -6350, 44450}, {-6350, 44450, 37907, 0, -6350, -44450}},
        {20211014, {101600, -71120, 96520, -76200, 101600, -81280}, {101600, -81280, 96542, -76200, 101600, -71120}},
        {20211014, {401000, 1, 300000, 101000, 199000, 1}, {199000, 1, 300000, 101000, 401000, 1}},
        {20211014, {1304000, -9, 1200000, 104000, 1096000, -9}, {1096000, -9, 1200000, 103982, 1304000, -9}},
        {20230121, {100000, 0, -70711, 70711, 0, -100000}, {0, -100000, 29289, -29289, 100000, 0}},
        // Old files, clockwise already: kept when less than 180 degrees with
        // the mid-point near the middle; 180 degrees (its whole-unit centre on
        // the chord) as 179.5; else the arc counter-clockwise from start to
        // end, mirrored across the chord when that is more than 180.
        {20211014, {228582, 71418, 240634, 81711, 371418, 71418}, {228582, 71418, 240634, 81711, 371418, 71418}},
        {20211014, {797000, 0, 839458, 83329, 1003000, 0}, {797000, 0, 900000, 102552, 1003000, 0}},
        {20211014, {1096004, -908, 1200000, 104000, 1303996, -908}, {1303996, -908, 1200000, -104000, 1096004, -908}},
        {20211014, {1425754, -74246, 1500000, 105000, 1574246, -74246}, {1574246, -74246, 1500000, -105000, 1425754, -74246}},
        {20211014, {1694403, 9239, 1701719, 39708, 1905597, 9239}, {1905597, 9239, 1800000, -87520, 1694403, 9239}},
        {20211014, {2292000, -9, 2400000, 108000, 2508000, -9}, {2508000, -9, 2400000, -108000, 2292000, -9}},
        {20211014, {-40600, -100, -28300, 9900, -20300, 100}, {-40600, -100, -28300, 9900, -20300, 100}},
        // Mirrored beyond 180: the whole-unit centre (10287, -177) mirrored
        // across the chord, cut toward zero (10286, -178).
        {20210201, {20378, -1357, 11466, 9914, 196, 1001}, {196, 1001, 11465, 9912, 20378, -1357}},
        // The centre beyond 180 found anew from the chord and the angle in
        // degrees: where it falls on a whole number (a level chord), the
        // rounding noise of that computation takes it one unit lower or
        // not (KiCad 9's re-saves of a real library and of crafted arcs).
        {20211014, {-21300, -200, -6600, -10100, -1100, -200}, {-1100, -200, -11200, -9471, -21300, -200}},
        {20211014, {-42900, -200, -28100, -10100, -22700, -200}, {-22700, -200, -32800, -9427, -42900, -200}},
        {20211014, {-9140, 3410, -8004, 818, -5520, 3410}, {-5520, 3410, -7330, 2201, -9140, 3410}},
        {20211014, {20080, -3820, 21033, -7181, 23000, -2700}, {23000, -2700, 21741, -3785, 20080, -3820}},
        {20211014, {8960, 260, 14605, -10703, 16680, 987}, {16680, 987, 12943, -680, 8960, 260}},
        {20230122, {100000, 0, -70711, 70711, 0, -100000}, {0, -100000, -70711, 70711, 100000, 0}},
    };
    for (const Row& r : rows) {
        KvorSymItem a;
        a.kind = KVOR_SYM_ARC;
        a.a = {r.in[0], r.in[1]};
        a.mid = {r.in[2], r.in[3]};
        a.b = {r.in[4], r.in[5]};
        kvor_sym_arc_fix(&a, r.version);
        KvorIU got[6] = {a.a.x, a.a.y, a.mid.x, a.mid.y, a.b.x, a.b.y};
        EXPECT_EQ(std::vector<KvorIU>(got, got + 6), std::vector<KvorIU>(r.out, r.out + 6))
            << r.version << " " << r.in[0] << " " << r.in[1];
    }
}

// The centre KiCad 9 holds (its sort key, read from its order against
// circles at known places): the circumcentre rounded to 10 units, or to
// 100, when both coordinates of that lie within the uncertainty KiCad
// estimates; else rounded to whole units. One shape moved along x and y.
TEST(SymArc, CentreAsKiCadRoundsIt)
{
    struct Row {
        KvorIU in[6], x, y;
    } rows[] = {
        // Circumcentre (448.035, 26321.821): both within reach of (450, 26320).
        {{8225, 26670, 7152, 30279, 4415, 33020}, 450, 26320},
        // One unit to the left the uncertainty is smaller: not rounded ...
        {{8224, 26670, 7151, 30279, 4414, 33020}, 447, 26322},
        // ... unless y lies nearer its multiple of 10.
        {{8224, 26678, 7151, 30287, 4414, 33028}, 450, 26330},
        // x 4.965 from its multiple of 10, beyond its uncertainty.
        {{8232, 26670, 7159, 30279, 4422, 33020}, 455, 26322},
        // Further right the uncertainty grows with x.
        {{8402, 26670, 7329, 30279, 4592, 33020}, 630, 26320},
        {{79294, 26670, 78221, 30279, 75484, 33020}, 71500, 26300},
        // A centre of negative x is never so rounded.
        {{2777, 26670, 1704, 30279, -1033, 33020}, -5000, 26322},
    };
    for (const Row& r : rows) {
        KvorSymItem a;
        a.kind = KVOR_SYM_ARC;
        a.a = {r.in[0], r.in[1]};
        a.mid = {r.in[2], r.in[3]};
        a.b = {r.in[4], r.in[5]};
        kvor_sym_arc_fix(&a, KVOR_SYM_VERSION_9);
        EXPECT_EQ(a.center.x, r.x) << r.in[0] << " " << r.in[1];
        EXPECT_EQ(a.center.y, r.y) << r.in[0] << " " << r.in[1];
    }
}

// KiCad's centre x (its order against circles) where a chord is level or
// upright. A level first chord (start and mid at one height): the middle
// of that chord, not of start and end; never rounded to tens. An upright
// chord: rounded to 10 or 100 as any other (CentreAsKiCadRoundsIt).
TEST(SymArc, CentreWhereAChordIsLevelOrUpright)
{
    struct Row {
        KvorIU in[6], x;
    } rows[] = {
        {{-910, -36228, 1332, -36228, 2762, -36761}, 211},
        {{44235, -29118, 44235, -37842, 23627, -25046}, 32670},  // circumcentre x 32666.799
        {{4675, 1244, 6914, 1267, 6914, 1408}, 5800},            // 5793.658
        {{74214, -8465, 74214, -8672, 66953, -2007}, 67600},     // 67619.544
    };
    for (const Row& r : rows) {
        KvorSymItem a;
        a.kind = KVOR_SYM_ARC;
        a.a = {r.in[0], r.in[1]};
        a.mid = {r.in[2], r.in[3]};
        a.b = {r.in[4], r.in[5]};
        kvor_sym_arc_fix(&a, KVOR_SYM_VERSION_9);
        EXPECT_EQ(a.center.x, r.x) << r.in[0] << " " << r.in[1];
    }
}

// The centre, an arc's sort key: an arc whose centre lies left of a
// circle's comes first.
TEST(SymArc, CentreSortsTheArc)
{
    KvorSymItem a;
    a.kind = KVOR_SYM_ARC;
    a.a = {25654, -50546};
    a.mid = {16853, -46901};
    a.b = {13208, -38100};
    kvor_sym_arc_fix(&a, KVOR_SYM_VERSION_9);
    EXPECT_NEAR(static_cast<double>(a.center.x), 25652.8, 3);
    EXPECT_NEAR(static_cast<double>(a.center.y), -38101.2, 2);
}

// The libraries of the corpus that KiCad 9's re-save leaves byte for byte
// as they are (SOURCES.tsv says "same") come back unchanged through the
// reader and the writer, their own header lines kept.
TEST(SymWriteCorpus, KiCad9FixedPointsComeBackUnchanged)
{
    const std::string dir = std::string(KVOR_SOURCE_DIR) + "/../shared/corpus/sym/";
    std::ifstream tsv(dir + "SOURCES.tsv");
    if (!tsv) GTEST_SKIP() << "no corpus beside the repository";
    std::string line, header;
    std::getline(tsv, header);
    int checked = 0;
    while (std::getline(tsv, line)) {
        std::vector<std::string> col;
        std::stringstream ss(line);
        for (std::string c; std::getline(ss, c, '\t');) col.push_back(c);
        if (col.size() < 10 || col[9] != "same" || col[0].find(".kicad_symdir") != std::string::npos) continue;
        std::ifstream f(dir + col[0], std::ios::binary);
        ASSERT_TRUE(f) << col[0];
        std::stringstream b;
        b << f.rdbuf();
        const std::string in = b.str();
        KvorSymLib lib;
        ASSERT_EQ(kvor_sym_lib_read(in.data(), in.size(), col[0].c_str(), &lib), 1) << col[0];
        std::string out = written(lib);
        if (out != in) {
            size_t p = 0;
            while (p < out.size() && p < in.size() && out[p] == in[p]) p++;
            size_t ls = in.rfind('\n', p ? p - 1 : 0);
            ls = ls == std::string::npos ? 0 : ls + 1;
            ADD_FAILURE() << col[0] << " differs at byte " << p << ": " << in.substr(ls, 120) << " / "
                          << out.substr(ls, 120);
        }
        checked++;
    }
    EXPECT_GT(checked, 0);
}

} // namespace
