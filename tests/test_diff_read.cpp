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
