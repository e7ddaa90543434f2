// The symbol library token writer (numbers, strings, overbars, text
// effects) and the unit sub-symbols of a component: fixtures whose expected
// bytes are KiCad's own upgrade of them, the arc and sort rules, and what
// KiCad refuses or drops.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "kvorrun.h"
#include "kvorlibhdr.h"
#include "kvorsymfromlib.h"
#include "kvorsymnorm.h"
#include "kvorsymout.h"
#include "lib_io.h"

namespace {

std::string mm(long long mils)
{
    char buf[KVOR_SYM_NUM_MAX];
    return std::string(buf, kvor_sym_mm_put(buf, mils));
}

std::string units(long long u)
{
    char buf[KVOR_SYM_NUM_MAX];
    return std::string(buf, kvor_sym_units_put(buf, u));
}

TEST(SymNumbers, MilsAsMillimetres)
{
    struct Row {
        long long mils;
        const char* out;
    } rows[] = {
        {0, "0"},          {1, "0.0254"},     {10, "0.254"},     {50, "1.27"},
        {-7, "-0.1778"},   {12345, "313.563"}, {1000000, "25400"}, {-50, "-1.27"},
        {100, "2.54"},     {-1, "-0.0254"},   {40, "1.016"},     {60, "1.524"},
        // the largest lengths whose units fit 32 bits, and the first beyond
        {8454660, "214748.364"}, {-8454660, "-214748.364"},
        {8454661, "-214748.3648"}, {-8454661, "-214748.3648"}, {9000000, "-214748.3648"},
        {-9000000000ll, "-214748.3648"}, {9000000000000000ll, "-214748.3648"},
    };
    for (const Row& r : rows) EXPECT_EQ(r.out, mm(r.mils)) << r.mils;
}

TEST(SymNumbers, UnitsAsMillimetres)
{
    struct Row {
        long long u;
        const char* out;
    } rows[] = {
        {0, "0"},           {1, "0.0001"},       {-1, "-0.0001"},     {10, "0.001"},
        {17961, "1.7961"},  {-179605, "-17.9605"}, {10000, "1"},      {-10000, "-1"},
        {123450, "12.345"}, {2147483647ll, "214748.3647"}, {-2147483648ll, "-214748.3648"},
        {2147483648ll, "-214748.3648"},
    };
    for (const Row& r : rows) EXPECT_EQ(r.out, units(r.u)) << r.u;
}

TEST(SymText, OverbarRule)
{
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"~RESET", "~{RESET}"}, {"~RESET~", "~{RESET}"}, {"A~B", "A~{B}"},   {"~A~B~C", "~{A}B~{C}"},
        {"A~", "A~{}"},         {"~~A", "~A"},           {"~A~~B~", "~{A~B}"}, {"~~~", "~~{}"},
        {"PC6(~RESET)", "PC6(~{RESET})"}, {"~A(B)C", "~{A(B})C"}, {"~A B", "~{A} B"}, {"~A}B", "~{A}}B"},
        {"~A/~B", "~{A/}B"},    {"A~_{x}B", "A~{_{x}}B"}, {"~{RESET}", "~{RESET}"}, {"RST~{X}", "RST~{X}"},
        {"~{A}~", "~{A}~"},     {"~", "~"},              {"", ""},              {"plain", "plain"},
        {" ~ ", " ~{} "},
    };
    std::string out;
    for (const Row& r : rows) {
        ASSERT_EQ(1, kvor_sym_overbar(reinterpret_cast<const u_int8_t*>(r.in), strlen(r.in), &out));
        EXPECT_EQ(r.out, out) << r.in;
    }
}

TEST(SymText, InvalidUtf8ReadsAsLatin1)
{
    struct Row {
        const char* in;
        const char* out;
        int valid;
    } rows[] = {
        {"abc", "abc", 1},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 1},  // é€😀
        {"\xb2", "\xc2\xb2", 0},                  // ²
        {"a\xe9z", "a\xc3\xa9z", 0},              // é as Latin-1
        {"\xc0\x80", "\xc3\x80\xc2\x80", 0},      // overlong
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80", 0},  // surrogate
        {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80", 0},  // beyond U+10FFFF
        {"\xc3", "\xc3\x83", 0},                  // cut short
    };
    std::string out;
    for (const Row& r : rows) {
        const u_int8_t* s = reinterpret_cast<const u_int8_t*>(r.in);
        EXPECT_EQ(r.valid, kvor_sym_utf8_ok(s, strlen(r.in))) << r.in;
        ASSERT_EQ(1, kvor_sym_text(s, strlen(r.in), &out));
        EXPECT_EQ(r.out, out) << r.in;
    }
}

// What a writer put out, caught in memory: buffered (1) or not (0).
template <class F>
std::string written(int buffered, F f, int* result = nullptr)
{
    char* data = nullptr;
    size_t size = 0;
    FILE* mem = open_memstream(&data, &size);
    FILE* saved = kvor_fo;
    kvor_fo = mem;
    kvor_out_reset();
    if (buffered) kvor_out_buffer(mem);
    int r = f();
    kvor_out_flush();
    if (result) *result = r;
    fflush(mem);
    std::string out(data, size);
    kvor_fo = saved;
    kvor_out_reset();
    fclose(mem);
    free(data);
    return out;
}

TEST(SymText, QuotedStrings)
{
    std::string in = "a\\b\"c\nd\re\tf\x01g\xc3\xa9";
    std::string want = "\"a\\\\b\\\"c\\nd\\re\tf\x01g\xc3\xa9\"";
    // A long one goes out in pieces.
    std::string long_in, long_want = "\"";
    for (int i = 0; i < 3000; i++) {
        long_in += "x\"";
        long_want += "x\\\"";
    }
    long_want += "\"";
    for (int buffered = 0; buffered < 2; buffered++) {
        EXPECT_EQ(want, written(buffered, [&] {
            return kvor_sym_str(reinterpret_cast<const u_int8_t*>(in.data()), in.size());
        }));
        EXPECT_EQ(long_want, written(buffered, [&] {
            return kvor_sym_str(reinterpret_cast<const u_int8_t*>(long_in.data()), long_in.size());
        }));
        EXPECT_EQ("\"\"", written(buffered, [] { return kvor_sym_str(nullptr, 0); }));
    }
}

TEST(SymText, Effects)
{
    KVOR_SYM_EFFECTS plain = {12700, 0, 0, 0, 0, 0};
    KVOR_SYM_EFFECTS all = {15240, 1, 1, 1, 1, 1};
    KVOR_SYM_EFFECTS right = {10, 0, 0, 2, 0, 0};
    KVOR_SYM_EFFECTS bottom = {10, 0, 1, 0, 2, 1};
    EXPECT_EQ("\t(effects\n\t\t(font\n\t\t\t(size 1.27 1.27)\n\t\t)\n\t)\n",
              written(1, [&] { return kvor_sym_effects(1, &plain); }));
    EXPECT_EQ("\t\t(effects\n\t\t\t(font\n\t\t\t\t(size 1.524 1.524)\n\t\t\t\t(bold yes)\n\t\t\t\t(italic yes)\n"
              "\t\t\t)\n\t\t\t(justify left top)\n\t\t\t(hide yes)\n\t\t)\n",
              written(0, [&] { return kvor_sym_effects(2, &all); }));
    EXPECT_EQ("(effects\n\t(font\n\t\t(size 0.001 0.001)\n\t)\n\t(justify right)\n)\n",
              written(1, [&] { return kvor_sym_effects(0, &right); }));
    EXPECT_EQ("(effects\n\t(font\n\t\t(size 0.001 0.001)\n\t\t(italic yes)\n\t)\n\t(justify bottom)\n\t(hide yes)\n)\n",
              written(1, [&] { return kvor_sym_effects(0, &bottom); }));
    EXPECT_EQ("\t\t\t(at 0.254 -1.27 90)\n", written(1, [] { return kvor_sym_at(3, 10, -50, "90", 2); }));
    EXPECT_EQ("\t\t)\n", written(0, [] { return kvor_sym_close(2); }));
}

// Reads a library text, builds it into the model as the conversion does
// and writes each symbol, in the order of the input, as the input file
// t.lib: out holds their unit sub-symbols alone.
struct UnitsRun {
    int result = 0;
    std::string out, err;
    UnitsRun(const std::string& lib, int buffered = 1)
    {
        snprintf(kvor_ifile, sizeof kvor_ifile, "t.lib");
        LibRun run(lib, [&] {
            if (!kvor_lib_read()) return 0;
            KvorSymLib model;
            if (!kvor_sym_lib_from_legacy(KVOR_LIB_NONE, nullptr, &model)) return 0;
            int ok = 1;
            std::string all = written(buffered, [&] {
                for (size_t i = 0; i < model.symbols.size() && ok; i++) ok = kvor_sym_symbol_write(model.symbols[i]);
                return ok;
            });
            // Each symbol's unit sub-symbols stand between its last property
            // and its (embedded_fonts no).
            for (size_t p = 0; (p = all.find("\n\t\t(symbol \"", p)) != std::string::npos;) {
                size_t e = all.find("\t\t(embedded_fonts", p);
                out += all.substr(p + 1, e - p - 1);
                p = e;
            }
            return ok;
        });
        result = run.result;
        err = run.err;
        kvor_ifile[0] = 0;
    }
};

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Each fixture NAME.lib stands beside NAME.units: the unit sub-symbols of
// KiCad 9's upgrade of it; and NAME.err, when there is one, the warnings of
// the conversion.
class SymUnitsFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(SymUnitsFixture, AsKiCadWritesThem)
{
    std::string base = std::string(KVOR_FIXTURES) + "/symdraw/" + GetParam();
    std::string lib = slurp(base + ".lib"), want = slurp(base + ".units"), want_err = slurp(base + ".err");
    ASSERT_FALSE(lib.empty());
    ASSERT_FALSE(want.empty());
    for (int buffered = 0; buffered < 2; buffered++) {
        UnitsRun run(lib, buffered);
        EXPECT_EQ(1, run.result) << run.err;
        EXPECT_EQ(want_err, run.err);
        EXPECT_EQ(want, run.out) << "buffered " << buffered;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SymUnitsFixture,
                         ::testing::Values("gnd", "order", "arcs", "pins", "shapes", "texts24", "texts20", "units",
                                           "plus"));

// The whole library in the model (as the pictures take it), written by the
// writer at once, is the file the conversion writes symbol by symbol: the
// fixtures of KiCad's upgrade, their .dcm files beside them.
TEST(SymModel, WholeLibraryWrittenAtOnceIsTheConversion)
{
    for (const char* name : {"alias", "doc", "docbad", "dup", "fields", "units", "names", "power", "kept", "shapes",
                             "pins", "texts", "angles", "arcs", "latin1", "v20", "numbers", "overbar", "crlf"}) {
        SCOPED_TRACE(name);
        std::string base = std::string(KVOR_FIXTURES) + "/sym/" + name;
        std::string want = slurp(base + ".kicad_sym");
        ASSERT_FALSE(want.empty());
        std::string out;
        snprintf(kvor_ifile, sizeof kvor_ifile, "%s.lib", name);
        LibRun run(slurp(base + ".lib"), [&] {
            KvorSymLib model;
            if (!kvor_lib_read() || !kvor_sym_lib_from_legacy(KVOR_LIB_NONE, (base + ".lib").c_str(), &model)) return 0;
            kvor_lib_free();  // the model holds all it needs
            out = written(1, [&] { return kvor_sym_lib_write(model); });
            return 1;
        });
        kvor_ifile[0] = 0;
        EXPECT_EQ(1, run.result) << run.err;
        EXPECT_TRUE(want == out) << out.substr(0, 2000);
    }
}

// Numbers with a plus sign in graphic element and pin lines read as KiCad
// reads them ("+5" is 5), also for the legacy form, which used to turn the
// rest of such a line into zeros.
TEST(SymNumbers, PlusSignsInDrawLines)
{
    std::string lib = slurp(std::string(KVOR_FIXTURES) + "/symdraw/plus.lib");
    std::string out;
    LibRun run(lib, [&] {
        int ok = kvor_lib_read();
        for (u_int32_t i = 0; ok && i < kvor_lib_draw_count; i++) ok = kvor_lib_draw_print(&kvor_lib_draw[i]);
        for (u_int32_t i = 0; ok && i < kvor_lib_pin_count; i++) ok = kvor_lib_pin_print(&kvor_lib_pin[i]);
        return ok;
    });
    EXPECT_EQ(1, run.result) << run.err;
    EXPECT_EQ("T 900 10 20 60 0 1 1 abc\nP 2 0 1 0 10 20 30 40 N\nC 1 2 3 0 1 0 N\n"
              "A 0 0 100 0 900 0 1 0 N 100 0 0 100\nS 5 0 10 10 0 1 0 N\nX A +1 10 10 100 R 50 50 1 1 I\n",
              run.out);
}

std::string one_def(const std::string& draw)
{
    return "EESchema-LIBRARY Version 2.4\nDEF X U 0 40 Y Y 1 F N\nF0 \"U\" 0 0 50 H V C CNN\n"
           "F1 \"X\" 0 0 50 H V C CNN\nDRAW\n" + draw + "ENDDRAW\nENDDEF\n#End Library\n";
}

// The (start) (mid) (end) lines of the one arc written.
std::string arc_of(const std::string& a)
{
    UnitsRun run(one_def(a + "\n"));
    std::string r;
    for (const char* key : {"(start ", "(mid ", "(end "}) {
        size_t p = run.out.find(key);
        if (p == std::string::npos) return "none: " + run.err;
        size_t q = run.out.find(')', p);
        r += (r.empty() ? "" : " | ") + run.out.substr(p + strlen(key), q - p - strlen(key));
    }
    return r;
}

TEST(SymArcs, StartMidEnd)
{
    struct Row {
        const char* arc;
        const char* out;
    } rows[] = {
        {"A 0 0 100 0 900 0 1 0 N 100 0 0 100", "0 2.54 | 1.7961 1.7961 | 2.54 0"},
        {"A 0 0 100 900 0 0 1 0 N 0 100 100 0", "0 2.54 | 1.7961 1.7961 | 2.54 0"},
        {"A 0 0 1000 0 2700 0 1 0 N 1000 0 0 -1000", "25.4 0 | 17.9605 -17.9605 | 0 -25.4"},
        {"A 0 0 1000 900 -900 0 1 0 N 0 1000 0 -1000", "0 25.4 | 25.4 0 | 0 -25.4"},
        {"A 0 0 1000 -900 900 0 1 0 N 0 -1000 0 1000", "0 -25.4 | -25.4 0 | 0 25.4"},
        {"A 0 0 1000 0 3599 0 1 0 N 1000 0 1000 -2", "25.4 -0.0508 | -25.4 0.0254 | 25.4 0"},
        {"A 0 0 1000 3599 0 0 1 0 N 1000 -2 1000 0", "25.4 0 | 25.4 -0.0254 | 25.4 -0.0508"},
        {"A -20 -54 21 -1633 -167 0 1 0 N -40 -60 0 -60", "0 -1.524 | -0.508 -1.902 | -1.016 -1.524"},
        {"A 0 0 1000 0 900 0 1 0 N 1000 0 0 500", "0 12.7 | 8.9803 8.9803 | 25.4 0"},
        {"A 0 0 1000 0 900 0 1 0 N 0 1000 1000 0", "25.4 0 | -17.9605 -17.9605 | 0 25.4"},
        {"A 0 0 100 0 900 0 1 0 N 100 0 100 0", "2.54 0 | -2.54 0 | 2.54 0"},
        {"A 0 0 100 450 900 0 1 0 N", "0 2.54 | 0.972 2.3467 | 1.7961 1.7961"},
        {"A 10 10 333 123 1777 0 1 0 N", "-8.1974 0.5934 | -0.4832 8.68 | 8.518 2.0559"},
        // the start on the centre: the mid there too; the end on the centre
        {"A 10 10 100 0 900 0 1 0 N 110 10 10 10", "0.254 0.254 | 0.254 0.254 | 2.794 0.254"},
        {"A 10 10 100 0 900 0 1 0 N 10 10 110 10", "2.794 0.254 | -2.286 0.254 | 0.254 0.254"},
    };
    for (const Row& r : rows) EXPECT_EQ(r.out, arc_of(r.arc)) << r.arc;
}

// The kind of the first item written, as "(pin input inverted" or the message.
std::string pin_head(const std::string& x)
{
    UnitsRun run(one_def(x + "\n"));
    if (!run.result) return "refused: " + run.err;
    size_t p = run.out.find("(pin ");
    std::string head = run.out.substr(p, run.out.find('\n', p) - p);
    if (run.out.find("(hide yes)\n\t\t\t\t(name") != std::string::npos) head += " hidden";
    size_t a = run.out.find("(at ");
    head += " " + run.out.substr(a, run.out.find('\n', a) - a);
    return head;
}

// Pins alike but for lengths too long for KiCad, which holds both as the
// one most negative length: they keep their input order, as in KiCad's
// upgrade (ordered by the lengths as read, B came first).
TEST(SymPins, LengthsBeyondKiCadsTieInInputOrder)
{
    for (const char* lengths : {"9000000 8500000", "8500000 9000000"}) {
        std::string a(lengths, strchr(lengths, ' ')), b(strchr(lengths, ' ') + 1);
        UnitsRun run(one_def("X A 1 0 0 " + a + " R 50 50 1 1 I\nX B 1 0 0 " + b + " R 50 50 1 1 O\n"));
        EXPECT_EQ(1, run.result) << run.err;
        EXPECT_LT(run.out.find("(name \"A\""), run.out.find("(name \"B\"")) << lengths;
        EXPECT_NE(std::string::npos, run.out.find("(length -214748.3648)")) << lengths;
    }
}

TEST(SymPins, ShapesTypesDirections)
{
    struct Row {
        const char* x;
        const char* out;
    } rows[] = {
        {"X A 1 0 0 100 R 50 50 1 1 I", "(pin input line (at 0 0 0)"},
        {"X A 1 0 0 100 L 50 50 1 1 O I", "(pin output inverted (at 0 0 180)"},
        {"X A 1 0 0 100 U 50 50 1 1 B C", "(pin bidirectional clock (at 0 0 90)"},
        {"X A 1 0 0 100 D 50 50 1 1 T CI", "(pin tri_state inverted_clock (at 0 0 270)"},
        {"X A 1 0 0 100 X 50 50 1 1 P IIC", "(pin passive inverted_clock (at 0 0 0)"},
        {"X A 1 0 0 100 l 50 50 1 1 U L", "(pin unspecified input_low (at 0 0 0)"},
        {"X A 1 0 0 100 R 50 50 1 1 W LC", "(pin power_in clock_low (at 0 0 0)"},
        {"X A 1 0 0 100 R 50 50 1 1 w V", "(pin power_out output_low (at 0 0 0)"},
        {"X A 1 0 0 100 R 50 50 1 1 C F", "(pin open_collector edge_clock_high (at 0 0 0)"},
        {"X A 1 0 0 100 R 50 50 1 1 E X", "(pin open_emitter non_logic (at 0 0 0)"},
        {"X A 1 0 0 100 R 50 50 1 1 N NN", "(pin no_connect line hidden (at 0 0 0)"},
        {"X A 1 0 0 100 R 50 50 1 1 I ~N~I", "(pin input inverted hidden (at 0 0 0)"},
        {"X A 1 0 0 100 R 50 50 1 1 I gt", "refused: kvor: t.lib:6: a pin shape: {gt}; KiCad cannot read the library\n"},
        {"X A 1 0 0 100 R 50 50 1 1 I IL", "refused: kvor: t.lib:6: a pin shape: {IL}; KiCad cannot read the library\n"},
        {"X A 1 0 0 100 R 50 50 1 1 I n", "refused: kvor: t.lib:6: a pin shape: {n}; KiCad cannot read the library\n"},
        {"X A 1 0 0 100 R 50 50 1 1 Q", "refused: kvor: t.lib:6: a pin type: {Q}; KiCad cannot read the library\n"},
        {"X A 1 0 0 100 R 50 50 1 1", "refused: kvor: t.lib:6: a pin type; KiCad cannot read the library\n"},
        {"X A 1 0 0 100 R 50 50 1 1 IO", "refused: kvor: t.lib:6: a pin type word of more letters than one: {I}; KiCad cannot read the library\n"},
        {"X A 1 0 0 100 RR 50 50 1 1 I", "refused: kvor: t.lib:6: a pin direction other than one letter; KiCad cannot read the library\n"},
    };
    for (const Row& r : rows) EXPECT_EQ(r.out, pin_head(r.x)) << r.x;
}

// The legacy reader reads another direction letter as right, as KiCad does,
// and a longer word as left; which word it was is kept apart, and whether
// the type word was longer.
TEST(SymPins, OddDirectionsReadAsKiCadReadsThem)
{
    struct Row {
        const char* dir;
        u_int8_t ornt, odd;
    } rows[] = {
        {"U 50 50 1 1 I", 1, 0},  {"D 50 50 1 1 I", 2, 0},  {"R 50 50 1 1 I", 3, 0},
        {"L 50 50 1 1 I", 4, 0},  {"X 50 50 1 1 I", 3, 1},  {"l 50 50 1 1 I", 3, 1},
        {"RR 50 50 1 1 I", 4, 2}, {"U 50 50 1 1 IO", 1, 4}, {"up 50 50 1 1 IO C", 4, 6},
    };
    for (const Row& r : rows) {
        u_int8_t ornt = 0, odd = 9;
        LibRun run(one_def(std::string("X A 1 0 0 100 ") + r.dir + "\n"), [&] {
            int ok = kvor_lib_read();
            if (ok && kvor_lib_pin_count == 1) {
                ornt = kvor_lib_pin[0].ornt;
                odd = kvor_lib_pin[0].odd;
            }
            return ok;
        });
        EXPECT_EQ(1, run.result) << r.dir;
        EXPECT_EQ(r.ornt, ornt) << r.dir;
        EXPECT_EQ(r.odd, odd) << r.dir;
    }
}

// What KiCad refuses in a drawing: a message naming the file and the line;
// nothing is written.
TEST(SymRefused, MessageWithLine)
{
    struct Row {
        const char* draw;
        const char* err;
    } rows[] = {
        {"S 0 0 10 10 0 1 0 N\nP 0 0 1 0 N\n",
         "kvor: t.lib:7: a polyline without points beside another shape of its unit; KiCad cannot read the library\n"},
        {"P 0 0 1 0 N\nP 0 0 1 0 N\n",
         "kvor: t.lib:6: a polyline without points beside another shape of its unit; KiCad cannot read the library\n"},
        {"P 2 0 1 0 0 0 10 10 Y\n", "kvor: t.lib:6: a polyline with a fill word other than N, F and f; KiCad cannot read the library\n"},
        {"P 2 0 1 0 0 0 10 10 DC\n", "kvor: t.lib:6: a polyline with a fill word other than N, F and f; KiCad cannot read the library\n"},
        {"C 0 0 10 0 1 0 Y\n", "kvor: t.lib:6: a circle with a fill word other than N, F and f; KiCad cannot read the library\n"},
        {"A 0 0 100 0 900 0 1 0 Y 100 0 0 100\n", "kvor: t.lib:6: an arc with a fill word other than N, F and f; KiCad cannot read the library\n"},
        {"S 0 0 10 10 0 1 0 x\n", "kvor: t.lib:6: a rectangle with a fill word other than N, F and f; KiCad cannot read the library\n"},
        {"S 0 0 10 10 0 1 0 Fx\n", "kvor: t.lib:6: a rectangle with a fill word other than N, F and f; KiCad cannot read the library\n"},
        {"S 0 0 10 10 0 1 0 n\n", "kvor: t.lib:6: a rectangle with a fill word other than N, F and f; KiCad cannot read the library\n"},
        {"C 0 0 10 0 1 0 x\n", "kvor: t.lib:6: a circle with a fill word other than N, F and f; KiCad cannot read the library\n"},
        {"C 0 0 10 0 1 0 Nx\n", "kvor: t.lib:6: a circle with a fill word other than N, F and f; KiCad cannot read the library\n"},
        {"A 0 0 100 0 900 0 1 0 x\n", "kvor: t.lib:6: an arc with a fill word other than N, F and f; KiCad cannot read the library\n"},
        {"A 0 0 100 0 900 0 1 0 100 0 0 100\n", "kvor: t.lib:6: an arc with a fill word other than N, F and f; KiCad cannot read the library\n"},
        {"A 0 0 100 0 900 1 1 0 N 100 0\n",
         "kvor: t.lib:6: an arc with one to three of its four end-point numbers; KiCad cannot read the library\n"},
        {"A 0 0 100 0 900 1 1 0 N 100 0 0\n",
         "kvor: t.lib:6: an arc with one to three of its four end-point numbers; KiCad cannot read the library\n"},
        {"T 0 0 0 50 0 1 1 abc Bold 1 C C\n", "kvor: t.lib:6: a text style: {Bold 1 C C}; KiCad cannot read the library\n"},
        {"T 0 0 0 50 0 1 1 abc Normal\n", "kvor: t.lib:6: a text style: {Normal}; KiCad cannot read the library\n"},
        {"T 0 0 0 50 0 1 1 abc Normal 0 L\n", "kvor: t.lib:6: a text style: {Normal 0 L}; KiCad cannot read the library\n"},
        {"T 0 0 0 50 0 1 1 abc Normal 0 l t\n", "kvor: t.lib:6: a text style: {Normal 0 l t}; KiCad cannot read the library\n"},
        {"T 0 0 0 50 0 1 1 abc Normal x C C\n", "kvor: t.lib:6: a text style: {Normal x C C}; KiCad cannot read the library\n"},
        {"T 0 0 0 50 0 1 1 \"\"\n", "kvor: t.lib:6: a quoted text that is empty or has no closing quote: {\"\"}; KiCad cannot read the library\n"},
        {"T 0 0 0 50 0 1 1 \"abc\n", "kvor: t.lib:6: a quoted text that is empty or has no closing quote: {\"abc}; KiCad cannot read the library\n"},
        {"T 0 0 0 50 0 1 1 \"abc\\\"\n", "kvor: t.lib:6: a quoted text that is empty or has no closing quote: {\"abc\\\"}; KiCad cannot read the library\n"},
        // Numbers that are not integers: read up to their digits' end as
        // KiCad reads them, the rest standing where the next items belong.
        {"S 1.9 0 10 10 0 1 0 N\n", "kvor: t.lib:6: a rectangle with a fill word other than N, F and f; KiCad cannot read the library\n"},
        {"C 0 0 0x10 0 1 0 N\n", "kvor: t.lib:6: a circle with a fill word other than N, F and f; KiCad cannot read the library\n"},
        {"A 0 0 100 0 900 0 1 0 N\nT 900.5 0 0 50 0 1 1 abc\n",
         "kvor: t.lib:7: a text style: {0 0 50 0 1 1 abc}; KiCad cannot read the library\n"},
        // a pin line's numbers are read word by word
        {"X A 1 0 0 100x R 50 50 1 1 I\n",
         "kvor: t.lib:6: a pin with a position, length, size, unit or body style that is not a whole number; KiCad cannot read the library\n"},
        {"X A 1 0 -0.5 100 R 50 50 1 1 I\n",
         "kvor: t.lib:6: a pin with a position, length, size, unit or body style that is not a whole number; KiCad cannot read the library\n"},
        {"X A 1 0 0 100 R 50 50 1 x I\n",
         "kvor: t.lib:6: a pin with a position, length, size, unit or body style that is not a whole number; KiCad cannot read the library\n"},
        {"X A 1 0 0 100 R 50 50 1 I\n",
         "kvor: t.lib:6: a pin with a position, length, size, unit or body style that is not a whole number; KiCad cannot read the library\n"},
        // a number missing at the end of the line, a minus apart from its digits
        {"S 0 0 10 10 0 1\n", "kvor: t.lib:6: a rectangle with a number missing or a minus apart from its digits; KiCad cannot read the library\n"},
        {"S 0 0 10 10 0 1 - 5 N\n", "kvor: t.lib:6: a rectangle with a number missing or a minus apart from its digits; KiCad cannot read the library\n"},
        {"X A 1 0 0 100 R 50 50 1\n",
         "kvor: t.lib:6: a pin with a position, length, size, unit or body style that is not a whole number; KiCad cannot read the library\n"},
        {"X \xb2 1 0 0 100 R 50 50 1 1 I\n",
         "kvor: t.lib:6: a pin name that is not UTF-8; KiCad cannot read the library\n"},
        {"X A \xb2 0 0 100 R 50 50 1 1 I\n",
         "kvor: t.lib:6: a pin number that is not UTF-8; KiCad cannot read the library\n"},
    };
    for (const Row& r : rows) {
        UnitsRun run(one_def(r.draw));
        EXPECT_EQ(0, run.result) << r.draw;
        EXPECT_EQ(r.err, run.err) << r.draw;
    }
}

// Accepted beside what is refused above.
TEST(SymRefused, AcceptedNeighbours)
{
    const char* rows[] = {
        "P 0 0 1 0 N\nX A 1 0 0 100 R 50 50 0 1 I\n",   // an empty polyline beside a pin
        "P 0 0 1 0 N\nT 0 0 0 50 0 0 1 abc\n",          // ... a text
        "P 0 0 1 0 N\nS 0 0 10 10 1 1 0 N\n",           // ... a shape of another unit
        "T 0 0 0 50 0 1 1 abc NORMAL 7 L B more words\n",
        "T 0 0 0 50 0 1 1 \"\\\\\"\n",                 // a quoted backslash
        "A 0 0 100 0 900 0 1 0 N 1.5 0 0 100\n",        // arc end points are read leniently
        "S F 0 100 100 0 1 0 N\n",                      // a word for a number: 0, the word stays
        "S 0 0F 100 V 0 1 0 N\n",
        "C 0 0 10 0 1 0 N extra\n",                     // words after the fill
        "S 0 0 10 10 0 1 0 N extra\n",
        "P 2 0 1 0 0 0 10 10 N extra\n",
    };
    for (const char* r : rows) {
        UnitsRun run(one_def(r));
        EXPECT_EQ(1, run.result) << r << run.err;
        EXPECT_EQ("", run.err) << r;
    }
}

// A Bezier curve of other than 4 points, which KiCad drops without a word:
// kept as a polyline through its points with a warning naming the line; left
// out (with a warning) where it is all there is beside an empty polyline, or
// when it has no points.
TEST(SymBezier, OddCurvesKeptAsPolylines)
{
    UnitsRun three(one_def("B 3 0 1 0 0 0 10 10 20 0 N\n"));
    EXPECT_EQ(1, three.result);
    EXPECT_EQ("kvor: t.lib:6: warning: a Bezier curve of 3 points (KiCad drops it: it reads 4) is written as a "
              "polyline through its points\n",
              three.err);
    EXPECT_EQ("\t\t(symbol \"X_0_1\"\n\t\t\t(polyline\n\t\t\t\t(pts\n\t\t\t\t\t(xy 0 0) (xy 0.254 0.254) (xy 0.508 0)\n"
              "\t\t\t\t)\n\t\t\t\t(stroke\n\t\t\t\t\t(width 0)\n\t\t\t\t\t(type solid)\n\t\t\t\t)\n"
              "\t\t\t\t(fill\n\t\t\t\t\t(type none)\n\t\t\t\t)\n\t\t\t)\n\t\t)\n",
              three.out);

    UnitsRun beside(one_def("P 0 0 1 0 N\nB 2 0 1 0 0 0 10 10 F\n"));
    EXPECT_EQ(1, beside.result);
    EXPECT_EQ("kvor: t.lib:7: warning: a Bezier curve of 2 points beside a polyline without points is left out, "
              "as KiCad does\n",
              beside.err);
    EXPECT_EQ(std::string::npos, beside.out.find("(xy"));

    UnitsRun none(one_def("B 0 0 1 0 N\n"));
    EXPECT_EQ(1, none.result);
    EXPECT_EQ("kvor: t.lib:6: warning: a Bezier curve without points is left out, as KiCad does\n", none.err);
    EXPECT_EQ("", none.out);
}

// Text items: the string as KiCad reads it, and hidden ones left out.
TEST(SymTexts, Strings)
{
    struct Row {
        const char* text;
        const char* out;
    } rows[] = {
        {"abc", "abc"},
        {"a~b''c", "a b\"c"},
        {"~~", "  "},
        {"\"a b\"", "a b"},
        {"\"~A B\"", "~{A} B"},
        {"\"a\\\"b\\\\c''d\"", "a\"b\\c\"d"},
        {"\"a\\tb\"", "a\\tb"},
        {"\xb2", "\xc2\xb2"},
        {"\"x\xe9\"", "x\xc3\xa9"},
    };
    for (const Row& r : rows) {
        KVOR_LIB_TEXT t;
        kvor_lib_text_clear(&t);
        t.text = reinterpret_cast<u_int8_t*>(const_cast<char*>(r.text));
        std::string out;
        EXPECT_EQ(1, kvor_sym_text_string(&t, &out)) << r.text;
        EXPECT_EQ(r.out, out) << r.text;
    }
    UnitsRun hidden(one_def("T 0 0 0 50 1 1 1 gone\n"));
    EXPECT_EQ(1, hidden.result);
    EXPECT_EQ("", hidden.out);
}

// The numbers behind a text's size are hidden, unit and body style, as KiCad
// reads them also where fewer stand there; a bold word without digits reads
// as 0 and is the horizontal letter.
TEST(SymTexts, NumbersAndStyleAsKiCadReadsThem)
{
    struct Row {
        const char* t;
        const char* group;  // null: hidden, no group
        const char* justify;
    } rows[] = {
        {"T 0 0 0 50 0 1 1 abc", "X_1_1", nullptr},
        {"T 0 0 0 50 1 1 abc", nullptr, nullptr},
        {"T 0 0 0 50 0 1 abc", "X_1_0", nullptr},
        {"T 0 0 0 50 0 abc", "X_0_0", nullptr},
        {"T 0 0 0 50 abc", "X_0_0", nullptr},
        {"T 0 10 0 50 0 2 abc Normal C C", "X_2_0", nullptr},
        {"T 0 10 0 50 0 2 1 abc Normal L T", "X_2_1", "(justify left top)"},
        {"T 0 10 0 50 0 2 1 abc Normal +1 R B", "X_2_1", "(justify right bottom)"},
    };
    for (const Row& r : rows) {
        UnitsRun run(one_def(std::string(r.t) + "\n"));
        EXPECT_EQ(1, run.result) << r.t << run.err;
        if (!r.group) {
            EXPECT_EQ("", run.out) << r.t;
            continue;
        }
        EXPECT_EQ(0u, run.out.find(std::string("\t\t(symbol \"") + r.group + "\"\n")) << r.t << run.out;
        if (r.justify) {
            EXPECT_NE(std::string::npos, run.out.find(r.justify)) << r.t;
        }
    }
    UnitsRun bad(one_def("T 0 0 0 50 1 1 abc Normal 0 L N\n"));  // hidden, and refused all the same
    EXPECT_EQ(0, bad.result);
    EXPECT_EQ("kvor: t.lib:6: the style of a text KiCad cannot read: {Normal 0 L N}\n", bad.err);
}

} // namespace
