// The .kicad_sym reader: the s-expression tokens as KiCad's lexer takes
// them, hostile inputs, the model as KiCad 9 reads small files (one construct
// each), refusals with their messages, and the warnings for what KiCad drops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvorcon.h"
#include "kvorsexp.h"
#include "kvorsymnorm.h"
#include "kvortest.h"

namespace {

struct Read {
    int ok = 0;
    std::string err;
    KvorSymLib lib;
};

Read read(const std::string& text)
{
    Read r;
    kvortest::Capture cap(2);
    r.ok = kvor_sym_lib_read(text.data(), text.size(), "t.kicad_sym", &r.lib);
    r.err = cap.take();
    return r;
}

// A library of one symbol "A" with the body given, at version v.
std::string lib1(const std::string& body, const char* v = "20241209")
{
    return std::string("(kicad_symbol_lib (version ") + v + ") (generator \"x\")\n(symbol \"A\"\n" + body + "\n))\n";
}

const KvorSymProperty* prop(const KvorSymbol& s, const char* name)
{
    for (const auto& p : s.properties)
        if (p.name == name) return &p;
    return nullptr;
}

std::vector<std::string> prop_names(const KvorSymbol& s)
{
    std::vector<std::string> v;
    for (const auto& p : s.properties) v.push_back(p.name);
    return v;
}

// ---- tokens --------------------------------------------------------------

TEST(SexpParse, ErrorsWithLineAndColumn)
{
    struct Case {
        const char* in;
        unsigned long line, col;
        const char* what;
    } cases[] = {
        {"(a \"b\n\")", 1, 4, "a line end inside a string"},
        {"(a\n  \"bcd", 2, 3, "unterminated string"},
        {"(a (b c)", 1, 1, "this list is not closed"},
        {"  x (a)", 1, 3, "a list expected"},
        {"", 1, 1, "a list expected, found the end of the file"},
        {"(a \"x\\\ny\")", 1, 4, "a line end inside a string"},
    };
    for (const auto& c : cases) {
        KvorSexp s;
        KvorSexpError e;
        size_t end;
        std::string in = c.in;
        EXPECT_EQ(0, kvor_sexp_parse(in.data(), in.size(), 0, &s, &end, &e)) << c.in;
        EXPECT_EQ(c.line, e.line) << c.in;
        EXPECT_EQ(c.col, e.col) << c.in;
        EXPECT_EQ(0u, e.what.find(c.what)) << c.in << ": " << e.what;
    }
}

TEST(SexpParse, TokensAsKiCadsLexerTakesThem)
{
    // Each input is one list; the atoms expected after its head, as
    // kind:value.
    struct Case {
        std::string in;
        std::vector<std::string> atoms;
    } cases[] = {
        {"(p a\"b\")", {"w:a\"b\""}},                          // a quote inside a word is part of it
        {"(p abc#def #x)", {"w:abc#def", "w:#x"}},             // "#" inside a line is a word byte
        {"(p\n  # comment (\n x)", {"w:x"}},                   // "#" first on a line: a comment
        {std::string("(p a\0b)", 7), {"w:a", "w:b"}},         // NUL is a blank
        {"(p \"a\rb\" \x0c)", {"s:a\rb", "w:\x0c"}},           // CR inside a string; FF is a word
        {"(p \"\\a\\b\\f\\v\\q\\x41\\101\\e\")", {"s:\a\b\f\v\\qAA\\e"}},
        {"(p \"[\\x]\" \"[\\xZZ]\" \"[\\x4142]\" \"[\\1234]\")", {"s:[x]", "s:[xZZ]", "s:[A42]", "s:[S4]"}},
        {"(p \"[\\'\\?\\8]\" \"[\\t]\" \"[\\\\]\" \"\\\"\")", {"s:[\\'\\?\\8]", "s:[\t]", "s:[\\]", "s:\""}},
        {"(p \"[\\400]\" \"a\\0b\")", {"s:[", "s:a"}},        // a NUL ends the value
        {"(p \"\\777\" \"\xff\")", {"s:", "s:"}},             // invalid UTF-8: empty
        {"(p \"\xce\xa9 \xe6\x97\xa5\")", {"s:\xce\xa9 \xe6\x97\xa5"}},
    };
    for (const auto& c : cases) {
        KvorSexp s;
        KvorSexpError e;
        size_t end;
        ASSERT_EQ(1, kvor_sexp_parse(c.in.data(), c.in.size(), 0, &s, &end, &e)) << c.in << ": " << e.what;
        std::vector<std::string> got;
        for (u_int32_t n = s.nodes[kvor_sexp_nth(s, 1, 0)].next; n; n = s.nodes[n].next) {
            std::string v;
            kvor_sexp_value(s, n, &v);
            got.push_back((s.nodes[n].kind == KVOR_SEXP_STRING ? "s:" : "w:") + v);
        }
        EXPECT_EQ(c.atoms, got) << c.in;
    }
}

TEST(SexpParse, NumbersAsTheLexerClassesThem)
{
    struct Case {
        const char* word;
        bool number;
    } cases[] = {
        {"1", true},    {"-2.540", true}, {"+1", true},    {".5", true},    {"3.", true},    {"1e-3", true},
        {"2.54e+1", true}, {"1E2", true}, {"1abc", false}, {"0x10", false}, {".", false},    {"-", false},
        {"1.2.3", false}, {"1e", false},  {"nan", false},  {"inf", false},
    };
    for (const auto& c : cases) {
        std::string in = std::string("(p ") + c.word + ")";
        KvorSexp s;
        KvorSexpError e;
        size_t end;
        ASSERT_EQ(1, kvor_sexp_parse(in.data(), in.size(), 0, &s, &end, &e));
        EXPECT_EQ(c.number, kvor_sexp_is_number(s, kvor_sexp_nth(s, 1, 1))) << c.word;
    }
}

TEST(SexpTop, ListsAtDepthOneAndTheClose)
{
    std::string in = "# c\n(lib (a \"(\") x\n(b (c)) \")\")junk";
    KvorSexpTop t;
    KvorSexpError e;
    ASSERT_EQ(1, kvor_sexp_top(in.data(), in.size(), &t, &e));
    ASSERT_EQ(2u, t.lists.size());
    EXPECT_EQ('(', in[t.lists[0]]);
    EXPECT_EQ(in.find("(a"), t.lists[0]);
    EXPECT_EQ(in.find("(b"), t.lists[1]);
    EXPECT_EQ(in.rfind(')'), t.close);
    EXPECT_EQ(in.find(" x") + 1, t.stray);
}

// ---- hostile inputs ------------------------------------------------------

TEST(SymReadHostile, NeverCrashes)
{
    std::string deep(1000000, '(');
    std::string digits = lib1("(property \"Reference\" \"U\" (at " + std::string(1000000, '7') + " 0 0))");
    std::string nul = lib1(std::string("(property \"Reference\" \"U") + '\0' + "x\" (at 0 0 0))");
    struct Case {
        std::string in;
        int ok;
        const char* err;
    } cases[] = {
        {"(kicad_symbol_lib (version 20241209) " + deep, 0, "t.kicad_sym:1:294: lists nested deeper than 256 levels"},
        {"(kicad_symbol_lib (version 1)\n (symbol \"A", 0, "t.kicad_sym:2:10: unterminated string"},
        {lib1("(property \"Reference\" \"U"), 0, "t.kicad_sym:3:23: a line end inside a string (KiCad refuses it)"},
        {digits, 0, "out of range"},
        {nul, 1, "warning: a string holds a NUL byte"},
        {lib1("(property \"Reference\" \"U\xff\" (at 0 0 0))"), 1, "not valid UTF-8"},
        {std::string(100, '\0'), 0, "a list expected, found the end of the file"},
        {"(kicad_symbol_lib (version 20241209) (symbol \"A\"", 0, "this list is not closed"},
        {"(kicad_symbol_lib (version 20241209)))", 1, ""},
    };
    for (const auto& c : cases) {
        Read r = read(c.in);
        EXPECT_EQ(c.ok, r.ok) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
    }
}

// ---- the model -----------------------------------------------------------

TEST(SymRead, HeaderAndNames)
{
    Read r = read("(kicad_symbol_lib (version 20211014) (generator kicad_symbol_editor)\n"
                  "(symbol \"lib:Zeta\" (in_bom no) (on_board yes) (symbol \"Zeta_1_1\" (pin input line (at 0 0 0) (length 2.54)"
                  " (name \"A\") (number \"1\")))))");
    ASSERT_EQ(1, r.ok) << r.err;
    EXPECT_EQ(20211014, r.lib.version);
    EXPECT_EQ("kicad_symbol_editor", r.lib.generator);
    EXPECT_FALSE(r.lib.generator_quoted);
    EXPECT_EQ("", r.lib.generator_version);
    ASSERT_EQ(1u, r.lib.symbols.size());
    const KvorSymbol& s = r.lib.symbols[0];
    EXPECT_EQ("Zeta", s.name);
    EXPECT_FALSE(s.in_bom);
    EXPECT_TRUE(s.on_board);
    ASSERT_EQ(1u, s.units.size());
    EXPECT_EQ(1, s.units[0].unit);
    EXPECT_EQ(1, s.units[0].body);
    EXPECT_EQ("", r.err);
}

TEST(SymRead, PropertiesInKiCadsOrder)
{
    auto P = [](const char* name, const char* id) {
        return std::string("(property \"") + name + "\" \"v" + name + "\" (at 0 0 0)" + id + ")\n";
    };
    struct Case {
        std::string body;
        std::vector<std::string> names;
        const char* version;
    } cases[] = {
        // No ids: the five mandatory fields, user fields in file order, ki_ last.
        {P("ki_fp_filters", "") + P("B", "") + P("ki_keywords", "") + P("A", "") + P("Reference", "") +
             P("ki_locked", ""),
         {"Reference", "Value", "Footprint", "Datasheet", "Description", "B", "A", "ki_locked", "ki_keywords",
          "ki_fp_filters"},
         "20241209"},
        // Ids: user fields by id; one without an id (or below 4) takes 4 and the count of the user
        // fields before it; one taken already, the next one free above it.
        {P("Reference", "(id 0)") + P("A", "(id 9)") + P("C", "(id 7)") + P("D", ""),
         {"Reference", "Value", "Footprint", "Datasheet", "Description", "D", "C", "A"},
         "20211014"},
        {P("X", "") + P("M6", "(id 6)") + P("M3", "(id 3)") + P("Z0", "(id 0)") + P("Y", ""),
         {"Reference", "Value", "Footprint", "Datasheet", "Description", "X", "M6", "M3", "Z0", "Y"},
         "20211014"},
        {P("A", "(id 4)") + P("C", "(id 3)") + P("B", "(id 5)") + P("D", "(id 6)"),
         {"Reference", "Value", "Footprint", "Datasheet", "Description", "A", "C", "B", "D"},
         "20211014"},
        {P("A", "(id 7)") + P("A", "(id 8)") + P("B", "(id 7)"),
         {"Reference", "Value", "Footprint", "Datasheet", "Description", "A", "A_1", "B"},
         "20211014"},
        {P("A", "(id 6)") + P("A", "(id 6)") + P("B", "(id 5)"),
         {"Reference", "Value", "Footprint", "Datasheet", "Description", "B", "A", "A_1"},
         "20211014"},
        {P("A", "(id 9)") + P("A", "(id 6)") + P("B", "(id 7)"),
         {"Reference", "Value", "Footprint", "Datasheet", "Description", "A_1", "B", "A"},
         "20211014"},
        {P("Q", "(id 12)") + P("A", "(id 9)") + P("A", "") + P("B", ""),
         {"Reference", "Value", "Footprint", "Datasheet", "Description", "A_1", "B", "A", "Q"},
         "20211014"},
        // A mandatory name with an id of 5 or more is a field of its own.
        {P("Value", "(id 4)") + P("Footprint", "(id 5)") + P("Reference", "(id 7)"),
         {"Reference", "Value", "Footprint", "Datasheet", "Description", "Footprint_1", "Reference_1"},
         "20211014"},
        // Names taken: NAME_1, then NAME_1_1.
        {P("A", "") + P("A", "") + P("A_1", ""),
         {"Reference", "Value", "Footprint", "Datasheet", "Description", "A", "A_1", "A_1_1"},
         "20241209"},
    };
    for (const auto& c : cases) {
        Read r = read(lib1(c.body, c.version));
        ASSERT_EQ(1, r.ok) << r.err;
        EXPECT_EQ(c.names, prop_names(r.lib.symbols[0])) << c.body;
    }
}

TEST(SymRead, MandatoryFieldsAddedAndReplaced)
{
    Read r = read(lib1("(property \"Value\" \"a\" (at 1 2 90))\n(property \"Value\" \"b\" (at 3 4 45.5))\n"
                       "(property \"ki_description\" \"kd\" (at 0 0 0))\n(property \"Description\" \"d\" (at 0 0 0))"));
    ASSERT_EQ(1, r.ok);
    const KvorSymbol& s = r.lib.symbols[0];
    EXPECT_EQ("b", prop(s, "Value")->value);
    EXPECT_EQ(30000, prop(s, "Value")->at.x);
    EXPECT_EQ(45.5, prop(s, "Value")->angle);
    EXPECT_EQ("d", prop(s, "Description")->value);
    EXPECT_FALSE(prop(s, "Reference")->effects.hide);
    EXPECT_TRUE(prop(s, "Footprint")->effects.hide);
    EXPECT_TRUE(prop(s, "Datasheet")->effects.hide);
    EXPECT_NE(std::string::npos, r.err.find("t.kicad_sym:4: warning: the property {Value} replaces the Value {a} at line 3"))
        << r.err;
    EXPECT_NE(std::string::npos, r.err.find("t.kicad_sym:6: warning: the property {Description} replaces"))
        << r.err;
}

TEST(SymRead, NumbersAsKiCadHoldsThem)
{
    struct Case {
        const char* text;
        KvorIU units;
    } cases[] = {
        {"1.23456789", 12346}, {"1.23455", 12346}, {"-0.00005", -1}, {"0.00004", 0}, {"-0", 0},
        {"3.", 30000},         {".5", 5000},       {"00012", 120000}, {"1e-3", 10}, {"2.54e+1", 254000},
        {"1000000", 1518485687}, {"-99999999", -1518485687},
    };
    for (const auto& c : cases) {
        Read r = read(lib1(std::string("(property \"Reference\" \"U\" (at ") + c.text + " 0 0))"));
        ASSERT_EQ(1, r.ok) << c.text << r.err;
        EXPECT_EQ(c.units, prop(r.lib.symbols[0], "Reference")->at.x) << c.text;
    }
}

TEST(SymRead, Bounds)
{
    Read r = read(lib1("(symbol \"A_1_1\" (circle (center 99999999 -99999999) (radius 1) "
                       "(stroke (width 99999999))) (rectangle (start 0 0) (end 1 1) (stroke (width -99999999))))",
                       "20241209"));
    ASSERT_EQ(1, r.ok) << r.err;
    const KvorSymUnit& u = r.lib.symbols[0].units[0];
    EXPECT_EQ(1518485687, u.items[0].center.x);   // coordinates: KiCad's bound
    EXPECT_EQ(-1518485687, u.items[0].center.y);
    EXPECT_EQ(2147483646, u.items[0].stroke.width);  // stroke widths: its integers'
    EXPECT_EQ(-2147483647, u.items[1].stroke.width);
    EXPECT_NE(std::string::npos, r.err.find("cut to that bound")) << r.err;
    r = read("(kicad_symbol_lib (version 1) (generator_version 8.0))");  // a number, as KiCad takes it
    ASSERT_EQ(1, r.ok) << r.err;
    EXPECT_EQ("8.0", r.lib.generator_version);
}

TEST(SymRead, EffectsFontsAndColours)
{
    Read r = read(lib1("(symbol \"A_1_1\" (text \"T\" (at 0 0 45.5) (effects (font (face \"F\") (size 2 1.5) "
                       "(thickness 0.3) bold (italic yes) (line_spacing 1.2) (color 12.6 300 -5 1.5)) "
                       "(justify right top mirror))))"));
    ASSERT_EQ(1, r.ok) << r.err;
    const KvorSymItem& t = r.lib.symbols[0].units[0].items[0];
    EXPECT_EQ(KVOR_SYM_TEXT, t.kind);
    EXPECT_EQ(46, t.angle);
    EXPECT_EQ("F", t.effects.face);
    EXPECT_EQ(20000, t.effects.size_h);
    EXPECT_EQ(15000, t.effects.size_w);
    EXPECT_EQ(3000, t.effects.thickness);
    EXPECT_TRUE(t.effects.bold);
    EXPECT_TRUE(t.effects.italic);
    EXPECT_EQ(1.2, t.effects.line_spacing);
    EXPECT_TRUE(t.effects.color.set);
    EXPECT_EQ(12, t.effects.color.r);
    EXPECT_EQ(300, t.effects.color.g);
    EXPECT_EQ(-5, t.effects.color.b);
    EXPECT_EQ(1.0, t.effects.color.a);
    EXPECT_EQ(KVOR_SYM_HJ_RIGHT, t.effects.hjust);
    EXPECT_EQ(KVOR_SYM_VJ_TOP, t.effects.vjust);
    EXPECT_NE(std::string::npos, r.err.find("\"mirror\" in a justification is dropped")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("fractions of a colour")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("text angles are rounded")) << r.err;
}

TEST(SymRead, PinsAndTheirTexts)
{
    Read r = read(lib1("(symbol \"A_1_1\" (pin unconnected clock (at 1 2 90.5) (length 2.54) hide "
                       "(name \"N\" (effects (font (size 1.2 1.0) bold) hide)) (number \"7\") "
                       "(alternate \"Z\" output inverted) (alternate \"B\" free line)))"));
    ASSERT_EQ(1, r.ok) << r.err;
    const KvorSymPin& p = r.lib.symbols[0].units[0].pins[0];
    EXPECT_STREQ("no_connect", kvor_sym_pin_types[p.type]);
    EXPECT_STREQ("clock", kvor_sym_pin_shapes[p.shape]);
    EXPECT_EQ(90, p.angle);
    EXPECT_EQ(25400, p.length);
    EXPECT_TRUE(p.hide);
    EXPECT_EQ("N", p.name);
    EXPECT_EQ(12000, p.name_size);
    EXPECT_EQ(12700, p.number_size);
    ASSERT_EQ(2u, p.alternates.size());
    EXPECT_STREQ("free", kvor_sym_pin_types[p.alternates[1].type]);
    EXPECT_NE(std::string::npos, r.err.find("only the font height is kept")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("pin angles are cut")) << r.err;
}

TEST(SymRead, UnitsHiddenTextsAndDefaults)
{
    Read r = read(lib1("(property \"Reference\" \"U\" (at 0 0 0))\n(property \"Z\" \"z\" (at 0 0 0))\n"
                       "(symbol \"A_2_1\" (unit_name \"Second\") (rectangle (start 0 0) (end 1 1)))\n"
                       "(symbol \"A_2_2\" (circle (center 0 0) (radius 1)))\n"
                       "(symbol \"A_0_1\")\n"
                       "(symbol \"A_1_1\" (text \"gone\" (at 1 2 0) (effects (font (size 1 1)) hide)) "
                       "(text_box \"tb\" (at 0 0 0) (size 5 5) (stroke (type dash)) (effects (font (size 2 2)))))"));
    ASSERT_EQ(1, r.ok) << r.err;
    const KvorSymbol& s = r.lib.symbols[0];
    ASSERT_EQ(3u, s.units.size());  // the empty A_0_1 is dropped
    EXPECT_EQ("Second", s.units[1].unit_name);  // copied to every body style
    EXPECT_TRUE(s.units[1].has_unit_name);
    const KvorSymItem& rect = s.units[0].items[0];
    EXPECT_EQ(KVOR_SYM_STROKE_DEFAULT, rect.stroke.type);
    EXPECT_EQ(0, rect.stroke.width);
    EXPECT_EQ(KVOR_SYM_FILL_NONE, rect.fill.type);
    EXPECT_EQ(0, s.units[1].items[0].stroke.width);  // no (stroke): 0
    Read bz = read(lib1("(symbol \"A_1_1\" (bezier (pts (xy 1 1) (xy 2 2))) (pin input line (at 0 0 0) "
                        "(alternate \"X\" input line) (alternate \"X\" output clock)))"));
    ASSERT_EQ(1, bz.ok) << bz.err;
    const KvorSymItem& b = bz.lib.symbols[0].units[0].items[0];
    ASSERT_EQ(4u, b.pts.size());  // KiCad's four points, the missing ones 0 0
    EXPECT_EQ(20000, b.pts[1].x);
    EXPECT_EQ(0, b.pts[3].x);
    const KvorSymPin& ap = bz.lib.symbols[0].units[0].pins[0];
    ASSERT_EQ(1u, ap.alternates.size());  // a second of a name replaces the first
    EXPECT_STREQ("clock", kvor_sym_pin_shapes[ap.alternates[0].shape]);
    const KvorSymItem& tb = s.units[2].items[0];
    EXPECT_EQ(1524, tb.stroke.width);  // a (stroke) without a width: 0.1524 mm
    EXPECT_EQ(16000, tb.margins[0]);
    EXPECT_EQ(s.units[2].items.size(), 1u);  // the hidden text is gone
    EXPECT_EQ((std::vector<std::string>{"Reference", "Value", "Footprint", "Datasheet", "Description", "Field-1", "Z"}),
              prop_names(s));
    EXPECT_EQ("", prop(s, "Field-1")->value);
    EXPECT_NE(std::string::npos, r.err.find("t.kicad_sym:7: warning: the empty unit sub-symbol {A_0_1} is dropped"))
        << r.err;
    EXPECT_NE(std::string::npos, r.err.find("t.kicad_sym:8: warning: the hidden text {gone} is dropped")) << r.err;
}

TEST(SymRead, DerivedSymbols)
{
    Read r = read("(kicad_symbol_lib (version 20241209) (generator \"x\")\n"
                  "(symbol \"P\" (property \"ki_keywords\" \"kw\" (at 0 0 0)) (property \"ki_fp_filters\" \"ff\" (at 0 0 0))"
                  " (property \"U1\" \"u\" (at 0 0 0)))\n"
                  "(symbol \"D\" (extends \"P\") (in_bom no) (property \"ki_fp_filters\" \"own\" (at 0 0 0))\n"
                  " (symbol \"D_1_1\" (circle (center 0 0) (radius 1)))))\n");
    ASSERT_EQ(1, r.ok) << r.err;
    const KvorSymbol& d = r.lib.symbols[1];
    EXPECT_EQ("P", d.extends);
    EXPECT_TRUE(d.units.empty());
    EXPECT_TRUE(d.in_bom);
    EXPECT_EQ((std::vector<std::string>{"Reference", "Value", "Footprint", "Datasheet", "Description", "ki_keywords",
                                        "ki_fp_filters"}),
              prop_names(d));
    EXPECT_EQ("kw", prop(d, "ki_keywords")->value);
    EXPECT_EQ("own", prop(d, "ki_fp_filters")->value);
    EXPECT_NE(std::string::npos, r.err.find("t.kicad_sym:3: warning: the flags of the derived symbol {D} are dropped"))
        << r.err;
    EXPECT_NE(std::string::npos, r.err.find("t.kicad_sym:4: warning: the drawing of the derived symbol {D}")) << r.err;
}

TEST(SymRead, TextsAsKiCadReadsThem)
{
    Read r = read(lib1("(property \"reference\" \" U\t\" (at 0 0 0) (effects (font (size 0 300))))\n"
                       "(property \"Description\" \"d\" (at 1 2 0))\n"
                       "(property \"ki_description\" \" kd \" (at 5 5 0) (effects (font (size 2 2))))\n"
                       "(property \"ki_fp_filters\" \" a  b\tc \" (at 0 0 0))\n"
                       "(property \"ki_keywords\" \"\" (at 0 0 0))\n"
                       "(property \"ki_locked\" \"x\" (at 3 3 0))\n"
                       "(property \"N\" \" n \" (at 0 0 0))\n"
                       "(symbol \"A_1_1\" (pin input line (at 0 0 0) (name \" A B \") (number \"1 2\" (effects (font (size 0 0))))))"));
    ASSERT_EQ(1, r.ok) << r.err;
    const KvorSymbol& s = r.lib.symbols[0];
    EXPECT_EQ((std::vector<std::string>{"Reference", "Value", "Footprint", "Datasheet", "Description", "N", "ki_locked",
                                        "ki_fp_filters"}),
              prop_names(s));
    EXPECT_EQ("U", prop(s, "Reference")->value);               // a mandatory field's value is trimmed
    EXPECT_EQ(10, prop(s, "Reference")->effects.size_h);        // at least 0.001 mm
    EXPECT_EQ(2500000, prop(s, "Reference")->effects.size_w);   // at most 250 mm
    EXPECT_EQ("kd", prop(s, "Description")->value);             // ki_description gives the text alone
    EXPECT_EQ(10000, prop(s, "Description")->at.x);
    EXPECT_EQ("a b c", prop(s, "ki_fp_filters")->value);
    EXPECT_EQ("", prop(s, "ki_locked")->value);
    EXPECT_EQ(0, prop(s, "ki_locked")->at.x);
    EXPECT_EQ(" n ", prop(s, "N")->value);
    const KvorSymPin& p = s.units[0].pins[0];
    EXPECT_EQ("_A_B_", p.name);
    EXPECT_EQ("1_2", p.number);
    EXPECT_EQ(0, p.number_size);  // a pin's font keeps its size
    EXPECT_EQ(25400, p.length);   // KiCad's default length
}

TEST(SymRead, SymbolsAndUnitsAsKiCadReadsThem)
{
    Read r = read("(kicad_symbol_lib (version 20241209)\n"
                  "(symbol \"A{slash}B\" (symbol \"A{slash}B_ 2_1\" (unit_name \"X\") (circle (center 0 0) (radius -2)))\n"
                  " (symbol \"A{slash}B_2_2\" (unit_name \"Y\") (circle (center 0 0) (radius 0)))\n"
                  " (symbol \"A{slash}B_-1_1\" (arc (start 1 0) (end 0 1))))\n"
                  "(symbol \"P\" (property \"Reference\" \"first\" (at 0 0 0)))\n"
                  "(symbol \"P\" (property \"Reference\" \"second\" (at 0 0 0)))\n"
                  "(symbol \"D\" (extends \"P\") (power))\n"
                  "(symbol \"\"))\n");
    ASSERT_EQ(1, r.ok) << r.err;
    ASSERT_EQ(4u, r.lib.symbols.size());
    const KvorSymbol& a = r.lib.symbols[0];
    EXPECT_EQ("A/B", a.name);
    ASSERT_EQ(3u, a.units.size());
    EXPECT_EQ(2, a.units[0].unit);
    EXPECT_EQ("Y", a.units[0].unit_name);  // the last name of a unit, on all its body styles
    EXPECT_EQ("Y", a.units[1].unit_name);
    EXPECT_EQ(20000, a.units[0].items[0].radius);
    EXPECT_EQ(1, a.units[1].items[0].radius);
    EXPECT_EQ(-1, a.units[2].unit);
    EXPECT_EQ(0, a.units[2].items[0].a.x);  // an arc without a mid-point: KiCad's zeros
    EXPECT_EQ("second", prop(r.lib.symbols[1], "Reference")->value);
    EXPECT_TRUE(r.lib.symbols[1].power);  // a derived symbol's (power) is its root's
    EXPECT_FALSE(r.lib.symbols[2].power);
    EXPECT_EQ("", r.lib.symbols[3].name);
    EXPECT_NE(std::string::npos, r.err.find("t.kicad_sym:6: warning: the symbol {P} replaces the one of the same name at line 5"))
        << r.err;
    EXPECT_NE(std::string::npos, r.err.find("t.kicad_sym:7: warning: the (power) of the derived symbol {D} makes {P} a power symbol"))
        << r.err;
}

TEST(SymRead, KiCad10Tokens)
{
    Read r = read(lib1("(power local) (body_styles demorgan) (in_pos_files no) (duplicate_pin_numbers_are_jumpers yes)\n"
                       "(property \"Reference\" \"U\" (at 0 0 0) (show_name yes) (do_not_autoplace) (hide yes))",
                       "20251024"));
    ASSERT_EQ(1, r.ok) << r.err;
    const KvorSymbol& s = r.lib.symbols[0];
    EXPECT_TRUE(s.power);
    EXPECT_TRUE(s.power_local);
    EXPECT_TRUE(s.body_styles_demorgan);
    EXPECT_FALSE(s.in_pos_files);
    EXPECT_TRUE(s.duplicate_pin_numbers_are_jumpers);
    const KvorSymProperty* p = prop(s, "Reference");
    EXPECT_TRUE(p->show_name);
    EXPECT_TRUE(p->do_not_autoplace);
    EXPECT_TRUE(p->effects.hide);
}

TEST(SymRead, KiCad10ParentsMayComeLater)
{
    Read r = read("(kicad_symbol_lib (version 20251024)\n"
                  "(symbol \"E\" (extends \"D\"))\n(symbol \"D\" (extends \"P\"))\n"
                  "(symbol \"P\" (property \"ki_keywords\" \"kw\" (at 0 0 0))))\n");
    ASSERT_EQ(1, r.ok) << r.err;
    ASSERT_EQ(3u, r.lib.symbols.size());
    EXPECT_EQ("E", r.lib.symbols[0].name);
    EXPECT_EQ("kw", prop(r.lib.symbols[0], "ki_keywords")->value);
    EXPECT_EQ("kw", prop(r.lib.symbols[1], "ki_keywords")->value);
    r = read("(kicad_symbol_lib (version 20251024) (symbol \"E\" (extends \"Q\")))");
    EXPECT_EQ(0, r.ok);
    EXPECT_NE(std::string::npos, r.err.find("t.kicad_sym:1:38: the parent {Q} of the derived symbol {E} is not in the file"))
        << r.err;
}

TEST(SymRead, AFolderFileOfADerivedSymbol)
{
    const char* t = "(kicad_symbol_lib (version 20251024) (generator \"kicad_symbol_editor\") (generator_version \"10.0\")\n"
                    "(symbol \"D\" (extends \"P\") (property \"Reference\" \"U\" (at 0 0 0))))\n";
    EXPECT_EQ(0, read(t).ok);
    kvor_sym_read_parents_elsewhere = true;
    Read r = read(t);
    kvor_sym_read_parents_elsewhere = false;
    ASSERT_EQ(1, r.ok) << r.err;
    EXPECT_EQ("P", r.lib.symbols[0].extends);
    EXPECT_EQ("", r.err);
}

TEST(SymRead, AKiCad9FileGivesNoWarning)
{
    Read r = read("(kicad_symbol_lib\n\t(version 20241209)\n\t(generator \"kicad_symbol_editor\")\n"
                  "\t(generator_version \"9.0\")\n\t(symbol \"R\"\n\t\t(pin_numbers\n\t\t\t(hide yes)\n\t\t)\n"
                  "\t\t(exclude_from_sim no)\n\t\t(in_bom yes)\n\t\t(on_board yes)\n"
                  "\t\t(property \"Reference\" \"R\"\n\t\t\t(at 2.032 0 90)\n\t\t\t(effects\n\t\t\t\t(font\n"
                  "\t\t\t\t\t(size 1.27 1.27)\n\t\t\t\t)\n\t\t\t)\n\t\t)\n"
                  "\t\t(symbol \"R_0_1\"\n\t\t\t(rectangle\n\t\t\t\t(start -1.016 -2.54)\n\t\t\t\t(end 1.016 2.54)\n"
                  "\t\t\t\t(stroke\n\t\t\t\t\t(width 0.254)\n\t\t\t\t\t(type default)\n\t\t\t\t)\n"
                  "\t\t\t\t(fill\n\t\t\t\t\t(type none)\n\t\t\t\t)\n\t\t\t)\n\t\t)\n"
                  "\t\t(embedded_fonts no)\n\t)\n)\n");
    EXPECT_EQ(1, r.ok);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(20241209, r.lib.version);
    EXPECT_EQ("9.0", r.lib.generator_version);
}

// ---- refusals ------------------------------------------------------------

TEST(SymRead, RefusesWhatKiCadRefuses)
{
    struct Case {
        std::string in;
        const char* err;
    } cases[] = {
        {lib1("(property \"\" \"v\" (at 0 0 0))"), "t.kicad_sym:3:1: a property without a name (KiCad refuses it) {(property \"\" \"v\" (at 0 0 0))}"},
        {lib1("(property \"P\" \"v\" (at 0 0))"), "t.kicad_sym:3:19: an angle expected after x and y"},
        {lib1("(property \"P\" 12.5 (at 0 0 0))"), "t.kicad_sym:3:15: the property's value expected (a string) {12.5}"},
        {lib1("(property \"P\" \"v\" (at +1 0 0))"), "t.kicad_sym:3:23: x expected (a number) {+1}"},
        {lib1("(property \"P\" \"v\" (at 0x10 0 0))"), "x expected (a number) {0x10}"},
        {lib1("(property \"P\" \"v\" (at \"1\" 0 0))"), "x expected (a number) {\"1\"}"},
        {lib1("(property \"P\" \"v\" (at 1e400 0 0))"), "x out of range {1e400}"},
        {lib1("(property \"P\" \"v\" (at 0 0 0) (effects (justify center)))"), "KiCad refuses this justification"},
        {lib1("(symbol \"A_1_1\" (pin input line (at 0 0 45)))"), "a pin's angle must be 0, 90, 180 or 270"},
        {lib1("(symbol \"A_1_1\" (pin input line (at 0 0 -90)))"), "a pin's angle must be 0, 90, 180 or 270"},
        {lib1("(symbol \"A_3\")"), "t.kicad_sym:3:9: a unit sub-symbol's name must be"},
        {lib1("(symbol \"B_1_1\")"), "a unit sub-symbol's name must be"},
        {lib1("(frobnicate)"), "t.kicad_sym:3:1: (frobnicate) is not part of a symbol"},
        {lib1("(symbol \"A_1_1\" (pin sideways line))"), "a pin's electrical type expected {sideways}"},
        {"(kicad_symbol_lib (version 1) (symbol \"a<b\"))", "must not hold <, >, \", \\ or a second \":\""},
        {"(kicad_symbol_lib (version 1) (symbol \"a:b:c\"))", "or a second \":\""},
        {"(kicad_symbol_lib (version 1) (symbol \"l:A\" (symbol \"l:A_1_1\")))", "a unit sub-symbol's name must be"},
        {"(kicad_symbol_lib (version 1) (symbol \"A\" (symbol \"A__1\")))", "a unit sub-symbol's name must be"},
        {"(kicad_symbol_lib (version 1) (symbol \"A\" (symbol \"A_0x1_1\")))", "a unit sub-symbol's name must be"},
        {"(kicad_symbol_lib (version 1) (symbol \"P\") (symbol \"D\" (extends \"l:P\")))", "the parent {l:P}"},
        {lib1("(in_bom)"), "t.kicad_sym:3:1: yes or no expected {(in_bom)}"},
        {lib1("(embedded_fonts)"), "yes or no expected"},
        {lib1("(power global)"), "t.kicad_sym:3:1: KiCad 10's (power ...) in a file of version 20241209 (KiCad 9 refuses it)"},
        {lib1("(body_styles demorgan)"), "KiCad 10's (body_styles ...)"},
        {lib1("(in_pos_files yes)"), "KiCad 10's (in_pos_files ...)"},
        {lib1("(symbol \"A_1_1\" (text \"t\" (at 1 2)))"), "an angle expected after x and y"},
        {lib1("(symbol \"A_1_1\" (pin input line (at 1 2)))"), "an angle expected after x and y"},
        {lib1("(symbol \"A_1_1\" (pin input line (at 0 0 0) (name \"a\" (effects) (effects))))"), "a second (effects) in a pin's name"},
        {"(kicad_symbol_lib (version 1) (version 2))", "t.kicad_sym:1:31: a second (version) (KiCad refuses it)"},
        {lib1("(symbol \"A_1_1\" (polyline (pts)) (circle (center 0 0) (radius 1)))"),
         "t.kicad_sym:3:17: a polyline without points beside another shape of its unit (KiCad refuses it)"},
        {lib1("(symbol \"A_1_1\" (polyline (stroke (width 0)))) (symbol \"A_1_1\" (polyline (pts)))"),
         "t.kicad_sym:3:17: a polyline without points beside another shape"},
        {lib1("(symbol \"A_1_1\" (bezier (pts (xy 0 0) (xy 1 1) (xy 2 2) (xy 3 3) (xy 4 4))))"), "a Bezier curve of more than 4 points"},
        {"(kicad_symbol_lib (version 1) (symbol \"D\" (extends \"P\")) (symbol \"P\"))",
         "t.kicad_sym:1:31: the parent {P} of the derived symbol {D} is not a symbol before it"},
        {"(kicad_symbol_lib (version 1) (symbol \"D\" (extends \"Q\")))", "the parent {Q}"},
        {"(kicad_sch (version 1))", "not a KiCad symbol library"},
        {"(kicad_symbol_lib (generator x))", "the library does not begin with (version N)"},
        {"(kicad_symbol_lib (generator x) (version 20211014))", "t.kicad_sym:1:2: the library does not begin with (version N)"},
        {"(kicad_symbol_lib (foo) (generator x))", "the library does not begin with (version N)"},
        {"(kicad_symbol_lib (version 1) (generator 180))", "t.kicad_sym:1:42: the generator expected (a string) {180}"},
        {"(kicad_symbol_lib (version 1) (generator_version 8.0 9))", "one item too many in (generator_version ...) {9}"},
        {lib1("(symbol \"A_1_1\" (circle (center 0 0 1) (radius 1)))"), "one item too many in (center ...) {1}"},
        {lib1("(property \"P\" \"v\" (id 1 2) (at 0 0 0))"), "one item too many in (id ...) {2}"},
        {"(kicad_symbol_lib (version 1) x)", "t.kicad_sym:1:31: unexpected word in a symbol library {x}"},
    };
    for (const auto& c : cases) {
        Read r = read(c.in);
        EXPECT_EQ(0, r.ok) << c.in;
        EXPECT_NE(std::string::npos, r.err.find(c.err)) << c.in << "\n" << r.err;
        EXPECT_EQ(0u, r.err.find("kvor: t.kicad_sym:")) << r.err;
    }
}

TEST(SymRead, FileVersion)
{
    struct Case {
        const char* in;
        long v;
    } cases[] = {
        {"(kicad_symbol_lib (version 20241209) (generator x))", 20241209},
        {"# a comment\n  # another\n(kicad_symbol_lib (version 20211014))", 20211014},
        {"\n(kicad_symbol_lib\n\t(generator \"g\")\n\t(version 20251024))", 20251024},
        {"(kicad_symbol_lib (symbol \"A\") (version 1))", -1},
        {"(kicad_sch (version 1))", -1},
        {"(kicad_symbol_lib (version x))", -1},
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v, kvor_sym_file_version(c.in, strlen(c.in))) << c.in;
}

}  // namespace

// ---- threads ---------------------------------------------------------------

#include "fuzz/kvorfuzz_sym.h"

namespace {

// A library of n symbols of every kind of content, the k-th of them
// carrying extra (a warning, an error) when asked.
std::string many(int n, int k, const std::string& extra)
{
    std::string t = "(kicad_symbol_lib (version 20231120) (generator \"x\")\n";
    for (int i = 0; i < n; i++) {
        std::string nm = "S" + std::to_string(i);
        t += "(symbol \"" + nm + "\" (in_bom yes) (on_board yes)\n"
             " (property \"Reference\" \"U\" (at 0 1.27 0) (effects (font (size 1.27 1.27))))\n"
             " (property \"ki_keywords\" \"k" + std::to_string(i) + "\" (at 0 0 0) (effects (font (size 1.27 1.27)) hide))\n" +
             (i == k ? extra : std::string()) +
             " (symbol \"" + nm + "_1_1\" (rectangle (start -1 -1) (end 1 1) (stroke (width 0.254)) (fill (type background)))\n"
             "  (pin input line (at -3.81 0 0) (length 2.54) (name \"A\" (effects (font (size 1.27 1.27)))) (number \"1\" (effects (font (size 1.27 1.27)))))))\n";
        if (i % 3 == 2) t += "(symbol \"D" + std::to_string(i) + "\" (extends \"" + nm + "\") (property \"Reference\" \"D\" (at 0 0 0)))\n";
    }
    return t + ")\n";
}

struct Both {
    Read one, par;
};

Both read_both(const std::string& text)
{
    Both b;
    size_t keep = kvor_sym_read_par_min;
    kvor_sym_read_par_min = static_cast<size_t>(-1);
    b.one = read(text);
    kvor_sym_read_par_min = 0;
    b.par = read(text);
    kvor_sym_read_par_min = keep;
    return b;
}

}  // namespace

TEST(SymReadThreads, SameModelAndMessagesAsOnePass)
{
    struct Case {
        int k;
        std::string extra;
        int ok;
    } cases[] = {
        {-1, "", 1},
        {700, " (property \"Value\" \"v\" (at 0 0 0) (effects (font (size 1 1)) (justify mirror)))\n", 1},
        {900, " (property \"\" \"v\" (at 0 0 0))\n", 0},
        {3, " (property \"Value\" \"v\" (at 0 0))\n", 0},
    };
    // Warnings in the parts of several helpers: a kind given once per file
    // is given once, at its first line; others at each.
    std::string mirror = " (property \"Value\" \"v\" (at 0 0 0) (effects (font (size 1 1)) (justify mirror)))\n";
    std::string hidden = " (symbol \"S%_2_1\" (text \"h\" (at 0 0 0) (effects (font (size 1 1)) hide)))\n";
    std::string text = many(1000, 100, mirror + hidden);
    size_t at = text.find("(symbol \"S900\"");
    text.insert(text.find('\n', at) + 1, mirror + hidden);
    for (size_t p = text.find('%'); p != std::string::npos; p = text.find('%')) text.replace(p, 1, p < at ? "100" : "900");
    Both w = read_both(text);
    EXPECT_EQ(1, w.par.ok) << w.par.err;
    EXPECT_EQ(w.one.err, w.par.err);
    EXPECT_EQ(kvorfuzz::dump_sym_lib(w.one.lib), kvorfuzz::dump_sym_lib(w.par.lib));
    size_t mirrors = 0, hiddens = 0;
    for (size_t p = w.par.err.find("\"mirror\""); p != std::string::npos; p = w.par.err.find("\"mirror\"", p + 1)) mirrors++;
    for (size_t p = w.par.err.find("hidden text"); p != std::string::npos; p = w.par.err.find("hidden text", p + 1)) hiddens++;
    EXPECT_EQ(1u, mirrors) << w.par.err;
    EXPECT_EQ(2u, hiddens) << w.par.err;
    for (const auto& c : cases) {
        Both b = read_both(many(1000, c.k, c.extra));
        EXPECT_EQ(c.ok, b.one.ok);
        EXPECT_EQ(b.one.ok, b.par.ok);
        EXPECT_EQ(b.one.err, b.par.err);
        if (c.ok) {
            EXPECT_EQ(kvorfuzz::dump_sym_lib(b.one.lib), kvorfuzz::dump_sym_lib(b.par.lib));
        }
        if (c.k < 0) {
            EXPECT_EQ("", b.par.err);
        } else {
            EXPECT_NE("", b.par.err);
        }
    }
}

TEST(SymReadThreads, TheCallersConsoleStateIsKept)
{
    std::string text = many(1000, -1, "");
    size_t keep = kvor_sym_read_par_min;
    kvor_sym_read_par_min = 0;
    kvor_con_quiet = 1;
    kvor_con_dropped = 5;
    KvorSymLib lib;
    EXPECT_EQ(1, kvor_sym_lib_read(text.data(), text.size(), "t.kicad_sym", &lib));
    EXPECT_EQ(1, kvor_con_quiet);
    EXPECT_EQ(5u, kvor_con_dropped);
    kvor_con_quiet = 0;
    kvor_con_dropped = 0;
    kvor_sym_read_par_min = keep;
}

TEST(SymReadMapped, SameAsTheBytesRead)
{
    kvortest::TempDir dir;
    struct Case {
        int k;
        std::string extra;
    } cases[] = {{-1, ""}, {2500, " (property \"P\" \"v\" (at 0 0 0) (effects (justify mirror)))\n"}, {2900, " (bogus)\n"}};
    for (const auto& c : cases) {
        std::string text = many(3000, c.k, c.extra);
        ASSERT_TRUE(kvortest::write_file(dir / "m.kicad_sym", text));
        FILE* f = fopen((dir / "m.kicad_sym").c_str(), "rb");
        ASSERT_NE(nullptr, f);
        KvorSymMap m;
        ASSERT_EQ(1, kvor_sym_map_file(f, &m));
        fclose(f);
        ASSERT_EQ(text.size(), m.size);
        Read mapped;
        {
            kvortest::Capture cap(2);
            mapped.ok = kvor_sym_lib_read_mapped(m, "t.kicad_sym", &mapped.lib);
            mapped.err = cap.take();
        }
        Read plain = read(text);
        EXPECT_EQ(plain.ok, mapped.ok);
        EXPECT_EQ(plain.err, mapped.err);
        EXPECT_EQ(kvorfuzz::dump_sym_lib(plain.lib), kvorfuzz::dump_sym_lib(mapped.lib));
        EXPECT_EQ(0, memcmp(m.data, text.data(), text.size()));  // what was given back reads back the same
    }
    FILE* pipe = popen("true", "r");
    KvorSymMap none;
    EXPECT_EQ(0, kvor_sym_map_file(pipe, &none));
    pclose(pipe);
}

// ---- judged by KiCad ---------------------------------------------------------

#include <dirent.h>

#include <fstream>
#include <sstream>

#include "kvorout.h"

TEST(SymReadJudged, AsKiCad9ResavesThem)
{
    std::string dir = std::string(KVOR_FIXTURES) + "/symread";
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 10 && n.compare(n.size() - 10, 10, ".kicad_sym") == 0) names.push_back(n.substr(0, n.size() - 10));
        }
        closedir(d);
    }
    ASSERT_FALSE(names.empty());
    auto slurp = [](const std::string& p, bool* there) {
        std::ifstream in(p, std::ios::binary);
        *there = in.good();
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    for (const std::string& n : names) {
        bool there;
        std::string text = slurp(dir + "/" + n + ".kicad_sym", &there);
        std::string want = slurp(dir + "/" + n + ".k9", &there);
        Read r;
        {
            kvortest::Capture cap(2);
            r.ok = kvor_sym_lib_read(text.data(), text.size(), (n + ".kicad_sym").c_str(), &r.lib);
            r.err = cap.take();
        }
        if (!there) {
            EXPECT_EQ(0, r.ok) << n << ": KiCad 9 refuses it";
            EXPECT_EQ(0u, r.err.find("kvor: " + n + ".kicad_sym:")) << n << ": " << r.err;
            continue;
        }
        ASSERT_EQ(1, r.ok) << n << ": " << r.err;
        r.lib.version = KVOR_SYM_VERSION_9;
        r.lib.generator = "kicad_symbol_editor";
        r.lib.generator_quoted = true;
        r.lib.generator_version = "9.0";
        kvor_out_memory();
        EXPECT_EQ(1, kvor_sym_lib_write(r.lib)) << n;
        size_t len = 0;
        char* p = kvor_out_memory_take(&len);
        kvor_out_reset();
        std::string got = p ? std::string(p, len) : std::string();
        free(p);
        EXPECT_EQ(want, got) << n;
    }
}
