// The two sides of a comparison read on threads (kvor_diff_read_both): the
// models and the messages, in their order, of reading one after the other;
// and the sides' kinds by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvordiff.h"
#include "kvorsymdir.h"
#include "kvorsymnorm.h"
#include "kvortest.h"

namespace {

const std::string kFx = KVOR_FIXTURES;

// The model's bytes as the writer gives them.
std::string text_of(const KvorDiffSide& s)
{
    std::string t;
    EXPECT_EQ(1, kvor_sym_lib_text(s.lib, &t));
    return t;
}

struct Pair {
    std::string a, b;
};

TEST(DiffReadThreads, BothAsOneAfterTheOther)
{
    kvortest::TempDir d;
    // Each side with a warning of its own, so that their order shows.
    std::string base = kvortest::read_file(kFx + "/diff/base.kicad_sym");
    std::string warn_a = base, warn_b = base;
    warn_a.replace(warn_a.find("\"RC0603\""), 8, "\"RC0603 \"");
    warn_a.replace(warn_a.find("(property \"Value\" \"R\""), 20, "(property \"Value\" \"R \"");
    warn_b.replace(warn_b.find("(property \"Value\" \"U\""), 20, "(property \"Value\" \"U \"");
    ASSERT_TRUE(kvortest::write_file(d / "a.kicad_sym", warn_a));
    ASSERT_TRUE(kvortest::write_file(d / "b.kicad_sym", warn_b));
    const std::vector<Pair> pairs = {
        {d / "a.kicad_sym", d / "b.kicad_sym"},
        {kFx + "/pic/pics.lib", kFx + "/pic/pics.kicad_sym"},
        {kFx + "/pic/pics.kicad_sym", kFx + "/pic/pics.lib"},
        {kFx + "/diff/base.kicad_sym", d / "missing.kicad_sym"},
    };
    size_t saved = kvor_sym_read_par_min;
    kvor_sym_read_par_min = 256;  // the reader's own threads too
    for (const Pair& p : pairs) {
        KvorDiffSide a1, b1, a2, b2;
        std::string err1, err2;
        int ok1, ok2;
        {
            kvortest::Capture err(2);
            ok1 = kvor_diff_read(p.a.c_str(), p.a.c_str(), &a1);
            ok1 = kvor_diff_read(p.b.c_str(), p.b.c_str(), &b1) && ok1;
            if (ok1) kvor_diff_align(&a1, &b1);
            err1 = err.take();
        }
        {
            kvortest::Capture err(2);
            ok2 = kvor_diff_read_both(p.a.c_str(), p.a.c_str(), p.b.c_str(), p.b.c_str(), &a2, &b2);
            err2 = err.take();
        }
        EXPECT_EQ(ok1, ok2) << p.a;
        EXPECT_EQ(err1, err2) << p.a;
        if (&p == &pairs[0]) {
            EXPECT_LT(err1.find("a.kicad_sym:"), err1.find("b.kicad_sym:")) << err1;
            EXPECT_NE(std::string::npos, err1.find("b.kicad_sym:")) << err1;
        }
        if (!ok1) continue;
        EXPECT_EQ(text_of(a1), text_of(a2)) << p.a;
        EXPECT_EQ(text_of(b1), text_of(b2)) << p.b;
        KvorDiff d1, d2;
        kvor_diff_compare(a1, b1, &d1);
        kvor_diff_compare(a2, b2, &d2);
        std::string j1, j2;
        kvor_diff_json(d1, &j1);
        kvor_diff_json(d2, &j2);
        EXPECT_EQ(j1, j2);
    }
    kvor_sym_read_par_min = saved;
}

// What a writer that draws the old and new units reads: the roots, the
// units' indexes and the marks of their items and pins.
TEST(DiffRecords, UnitsAndMarks)
{
    kvortest::TempDir d;
    std::string base = kvortest::read_file(kFx + "/diff/base.kicad_sym");
    std::string edited = base;
    edited.replace(edited.find("(name \"Y\""), 10, "(name \"Z\"");
    edited.replace(edited.find("(end 5.08 -5.08)"), 16, "(end 6.35 -5.08)");
    // The derived symbol now extends LED: its drawing is LED's.
    edited.replace(edited.find("(extends \"U\")"), 14, "(extends \"LED\")");
    ASSERT_TRUE(kvortest::write_file(d / "a.kicad_sym", base));
    ASSERT_TRUE(kvortest::write_file(d / "b.kicad_sym", edited));
    KvorDiffSide a, b;
    ASSERT_EQ(1, kvor_diff_read_both((d / "a.kicad_sym").c_str(), "a.kicad_sym", (d / "b.kicad_sym").c_str(),
                                     "b.kicad_sym", &a, &b));
    KvorDiff diff;
    kvor_diff_compare(a, b, &diff);
    ASSERT_EQ(2u, diff.symbols.size());
    const KvorDiffSymbol& u = diff.symbols[0];
    ASSERT_EQ("U", u.name);
    EXPECT_EQ(u.a, u.a_root);
    EXPECT_EQ(u.b, u.b_root);
    EXPECT_EQ((std::vector<std::string>{}), u.inheriting);  // U_alt no longer extends U
    ASSERT_EQ(3u, u.units.size());  // 0/1, 1/1, 2/1
    const KvorDiffUnit& common = u.units[0];
    EXPECT_EQ(0, common.unit);
    EXPECT_EQ(KVOR_DIFF_CHANGED, common.change);
    EXPECT_EQ((std::vector<u_int8_t>{KVOR_DIFF_CHANGED}), common.a_items);
    EXPECT_EQ((std::vector<u_int8_t>{KVOR_DIFF_CHANGED}), common.b_items);
    const KvorDiffUnit& one = u.units[1];
    ASSERT_GE(one.b, 0);
    const KvorSymUnit& nu = u.b_root->units[static_cast<size_t>(one.b)];
    ASSERT_EQ(3u, nu.pins.size());
    for (size_t i = 0; i < nu.pins.size(); i++)
        EXPECT_EQ(nu.pins[i].number == "3" ? KVOR_DIFF_CHANGED : KVOR_DIFF_SAME, one.b_pins[i]) << i;
    EXPECT_EQ(KVOR_DIFF_SAME, u.units[2].change);

    const KvorDiffSymbol& alt = diff.symbols[1];
    ASSERT_EQ("U_alt", alt.name);
    EXPECT_EQ("U", alt.a_root->name);
    EXPECT_EQ("LED", alt.b_root->name);
    ASSERT_FALSE(alt.attributes.empty());
    EXPECT_STREQ("extends", alt.attributes[0].what);
    // Its drawing compared as the roots': U's units removed, LED's added.
    bool removed = false, added = false;
    for (const KvorDiffUnit& x : alt.units) {
        removed |= x.change == KVOR_DIFF_REMOVED;
        added |= x.change == KVOR_DIFF_ADDED;
    }
    EXPECT_TRUE(removed);
    EXPECT_FALSE(added);  // LED has units 0 and 1, which U has too
}

TEST(DiffRead, KindsByName)
{
    struct Row {
        const char* path;
        int kind;
    };
    const std::vector<Row> rows = {
        {"/dev/null", KVOR_DIFF_NONE},
        {"a.lib", KVOR_DIFF_LIB},
        {"dir/A.LIB", KVOR_DIFF_LIB},
        {"a.kicad_sym", KVOR_DIFF_SYM},
        {"lib.kicad_symdir", KVOR_DIFF_SYMDIR},
        {"lib.kicad_symdir/", KVOR_DIFF_SYMDIR},
        {"lib.kicad_symdir/R.kicad_sym", KVOR_DIFF_SYMPART},
        {"x/lib.KICAD_SYMDIR/R.Kicad_Sym", KVOR_DIFF_SYMPART},
        {"a.net", -1},
        {"a.json", -1},
        {"kicad_sym", -1},
        {"", -1},
    };
    for (const Row& r : rows) EXPECT_EQ(r.kind, kvor_diff_kind(r.path)) << r.path;
}

}  // namespace
