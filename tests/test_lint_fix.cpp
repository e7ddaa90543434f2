// The fixes of the conventions' findings (lint/kvorlint_fix.h), on the model
// of one small library: per fixable rule, the finding, the bytes the library
// is written with before and after its fix (the lines that change), that a
// second fix finds nothing to do and that no pin moves or is renumbered;
// the findings that no fix mends; and the rule table's fixable column
// against the fixes' table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvorlint_fix.h"
#include "kvorsymdir.h"
#include "kvorsymnorm.h"
#include "kvortest.h"

namespace {

std::string fixture()
{
    return kvortest::read_file(std::string(KVOR_FIXTURES) + "/lint/fix.kicad_sym");
}

// The lint input of a model (of a KiCad 9 file).
KvorLintInput input_of(const KvorSymLib& lib)
{
    KvorLintInput in;
    in.lib = &lib;
    in.older = true;
    return in;
}

KvorSymLib read_lib(const std::string& text)
{
    KvorSymLib lib;
    EXPECT_EQ(1, kvor_sym_lib_read_as(text.data(), text.size(), "fix.kicad_sym", &lib, 9, true));
    return lib;
}

std::string text_of(const KvorSymLib& lib)
{
    std::string t;
    EXPECT_EQ(1, kvor_sym_lib_text(lib, &t));
    return t;
}

KvorLintFinding finding(const char* rule, u_int8_t at, size_t symbol, size_t unit, size_t index)
{
    KvorLintFinding f;
    int r = kvor_lint_rule_find(rule);
    EXPECT_GE(r, 0) << rule;
    f.rule = static_cast<unsigned>(r);
    f.at = at;
    f.symbol_index = symbol;
    f.unit_index = unit;
    f.index = index;
    f.fixable = true;  // as the rule marks it
    return f;
}

// Every pin of the library: unit, number, connection point, in order.
std::vector<std::string> pins(const KvorSymLib& lib)
{
    std::vector<std::string> v;
    for (const KvorSymbol& s : lib.symbols)
        for (const KvorSymUnit& u : s.units)
            for (const KvorSymPin& p : u.pins)
                v.push_back(s.name + "/" + std::to_string(u.unit) + "/" + p.number + "@" + std::to_string(p.at.x) +
                            "," + std::to_string(p.at.y));
    return v;
}

struct Edit {
    const char* from;
    const char* to;
};
struct FixCase {
    const char* what;
    const char* rule;
    u_int8_t at;
    size_t symbol, unit, index;
    std::vector<Edit> edits;  // the fixture's bytes with these replaced (each once) are the fixed bytes
};

// The fixture: U1 (units 0: a rectangle and a text; 1: pins IN and OUT) and
// U2, derived from U1.
const FixCase kFixes[] = {
    {"S3.2 of a field", "S3.2", KVOR_LINT_AT_PROPERTY, 0, KVOR_LINT_NO_INDEX, 0,
     {{"(size 1.016 1.016)", "(size 1.27 1.27)"}}},
    {"S3.2 of a pin's name", "S3.2", KVOR_LINT_AT_PIN, 0, 1, 0, {{"(size 0.762 0.762)", "(size 1.27 1.27)"}}},
    {"S3.2 of a text", "S3.2", KVOR_LINT_AT_ITEM, 0, 0, 1, {{"(size 0.508 0.508)", "(size 1.27 1.27)"}}},
    {"S3.3 of the body", "S3.3", KVOR_LINT_AT_ITEM, 0, 0, 0,
     {{"(width 0.508)", "(width 0.254)"}, {"(type none)", "(type background)"}}},
    {"S3.6", "S3.6", KVOR_LINT_AT_SYMBOL, 0, KVOR_LINT_NO_INDEX, KVOR_LINT_NO_INDEX,
     {{"\t\t(pin_names\n\t\t\t(offset 1.524)\n\t\t)\n", ""}}},
    {"S3.6 of a derived symbol: its root's offset", "S3.6", KVOR_LINT_AT_SYMBOL, 1, KVOR_LINT_NO_INDEX,
     KVOR_LINT_NO_INDEX, {{"\t\t(pin_names\n\t\t\t(offset 1.524)\n\t\t)\n", ""}}},
    {"G1.10", "G1.10", KVOR_LINT_AT_SYMBOL, 0, KVOR_LINT_NO_INDEX, KVOR_LINT_NO_INDEX,
     {{"(embedded_fonts yes)", "(embedded_fonts no)"}}},
    {"G1.11 of a field", "G1.11", KVOR_LINT_AT_PROPERTY, 0, KVOR_LINT_NO_INDEX, 1,
     {{"\n\t\t\t\t\t(face \"Arial\")", ""}}},
    {"G1.11 of a text", "G1.11", KVOR_LINT_AT_ITEM, 0, 0, 1, {{"\n\t\t\t\t\t\t(face \"Arial\")", ""}}},
    {"G1.11 of the symbol: every text", "G1.11", KVOR_LINT_AT_SYMBOL, 0, KVOR_LINT_NO_INDEX, KVOR_LINT_NO_INDEX,
     {{"\n\t\t\t\t\t(face \"Arial\")", ""}, {"\n\t\t\t\t\t\t(face \"Arial\")", ""}}},
    {"S6.2: a hidden Reference shown", "S6.2", KVOR_LINT_AT_PROPERTY, 0, KVOR_LINT_NO_INDEX, 0,
     {{"(size 1.016 1.016)\n\t\t\t\t)\n\t\t\t\t(hide yes)\n", "(size 1.016 1.016)\n\t\t\t\t)\n"}}},
    {"S6.2: a shown Footprint hidden", "S6.2", KVOR_LINT_AT_PROPERTY, 1, KVOR_LINT_NO_INDEX, 2,
     {{"\"Footprint\" \"Package_SO:SOIC-8\"\n\t\t\t(at 0 0 0)\n\t\t\t(effects\n\t\t\t\t(font\n\t\t\t\t\t(size 1.27 1.27)"
       "\n\t\t\t\t)\n\t\t\t)",
       "\"Footprint\" \"Package_SO:SOIC-8\"\n\t\t\t(at 0 0 0)\n\t\t\t(effects\n\t\t\t\t(font\n\t\t\t\t\t(size 1.27 1.27)"
       "\n\t\t\t\t)\n\t\t\t\t(hide yes)\n\t\t\t)"}}},
    {"S6.2: a Value made the symbol's name", "S6.2", KVOR_LINT_AT_PROPERTY, 1, KVOR_LINT_NO_INDEX, 1,
     {{"(property \"Value\" \"U2x\"", "(property \"Value\" \"U2\""}}},
    // An empty field is hidden too ("~" of a file this old KiCad 10 reads as empty).
    {"S6.2: a shown empty Datasheet hidden", "S6.2", KVOR_LINT_AT_PROPERTY, 1, KVOR_LINT_NO_INDEX, 3,
     {{"\"Datasheet\" \"~\"\n\t\t\t(at 0 0 0)\n\t\t\t(effects\n\t\t\t\t(font\n\t\t\t\t\t(size 1.27 1.27)\n\t\t\t\t)\n\t\t\t)",
       "\"Datasheet\" \"~\"\n\t\t\t(at 0 0 0)\n\t\t\t(effects\n\t\t\t\t(font\n\t\t\t\t\t(size 1.27 1.27)\n\t\t\t\t)\n\t\t\t\t(hide yes)\n\t\t\t)"}}},
};

class LintFix : public ::testing::TestWithParam<FixCase> {};

TEST_P(LintFix, MendsWhatTheFindingPointsAt)
{
    const FixCase& c = GetParam();
    std::string before = fixture();
    KvorSymLib lib = read_lib(before);
    ASSERT_EQ(before, text_of(lib)) << "the fixture is in normal form";
    std::string want = before;
    for (const Edit& e : c.edits) {
        size_t at = want.find(e.from);
        ASSERT_NE(std::string::npos, at) << e.from;
        ASSERT_EQ(std::string::npos, want.find(e.from, at + 1)) << "not unique: " << e.from;
        want.replace(at, strlen(e.from), e.to);
    }
    std::vector<KvorLintFinding> found = {finding(c.rule, c.at, c.symbol, c.unit, c.index)};
    std::vector<std::string> pins_before = pins(lib);
    kvor_lint_fix_mark(input_of(lib), &found);
    EXPECT_TRUE(found[0].fixable);
    EXPECT_EQ(1u, kvor_lint_fix_apply(input_of(lib), &lib, found));
    EXPECT_EQ(want, text_of(lib));
    EXPECT_EQ(pins_before, pins(lib));
    // Mended: nothing is left to fix, and the text reads back the same.
    EXPECT_FALSE(kvor_lint_fixable(input_of(lib), found[0]));
    EXPECT_EQ(0u, kvor_lint_fix_apply(input_of(lib), &lib, found));
    EXPECT_EQ(want, text_of(read_lib(want)));
}

INSTANTIATE_TEST_SUITE_P(Rules, LintFix, ::testing::ValuesIn(kFixes));

// Findings that no fix mends: rules without a fix, a thing already as
// prescribed, a finding that points at nothing a fix knows.
TEST(LintFixNone, NotFixable)
{
    KvorSymLib lib = read_lib(fixture());
    const KvorLintFinding none[] = {
        finding("S4.1", KVOR_LINT_AT_PIN, 0, 1, 0),                                      // no fix
        finding("S6.1", KVOR_LINT_AT_PROPERTY, 0, KVOR_LINT_NO_INDEX, 0),                // no fix
        finding("S3.2", KVOR_LINT_AT_PROPERTY, 0, KVOR_LINT_NO_INDEX, 2),                // already 50 mil
        finding("S3.2", KVOR_LINT_AT_PIN, 0, 1, 1),                                      // already 50 mil
        finding("S3.2", KVOR_LINT_AT_SYMBOL, 0, KVOR_LINT_NO_INDEX, KVOR_LINT_NO_INDEX), // which text?
        finding("S3.3", KVOR_LINT_AT_ITEM, 0, 0, 1),                                     // a text has no outline
        finding("S3.6", KVOR_LINT_AT_PIN, 0, 1, 0),                                      // the offset is the symbol's
        finding("S6.2", KVOR_LINT_AT_PROPERTY, 0, KVOR_LINT_NO_INDEX, 1),                // Value already shown
        finding("S6.2", KVOR_LINT_AT_PROPERTY, 0, KVOR_LINT_NO_INDEX, 4),                // the Description is free
        finding("G1.10", KVOR_LINT_AT_SYMBOL, 1, KVOR_LINT_NO_INDEX, KVOR_LINT_NO_INDEX),// U2 embeds no font
        finding("G1.7", KVOR_LINT_AT_SYMBOL, 0, KVOR_LINT_NO_INDEX, KVOR_LINT_NO_INDEX), // line ends are the file's
        finding("S3.2", KVOR_LINT_AT_PIN, 0, 9, 0),                                      // no such unit
        finding("S3.2", KVOR_LINT_AT_PROPERTY, 7, KVOR_LINT_NO_INDEX, 0),                // no such symbol
    };
    std::vector<KvorLintFinding> v(std::begin(none), std::end(none));
    // A finding that its rule did not mark fixable stays so, whatever a fix could do.
    v.push_back(finding("S3.2", KVOR_LINT_AT_PROPERTY, 0, KVOR_LINT_NO_INDEX, 0));
    v.back().fixable = false;
    kvor_lint_fix_mark(input_of(lib), &v);
    for (size_t i = 0; i < v.size(); i++) EXPECT_FALSE(v[i].fixable) << "case " << i;
    std::string before = text_of(lib);
    EXPECT_EQ(0u, kvor_lint_fix_apply(input_of(lib), &lib, v));
    EXPECT_EQ(before, text_of(lib));
    // A Value is not made a name that names may not be (G1.1: the symbol is
    // to be renamed), nor one with blanks at its ends (KiCad drops them).
    for (const char* name : {"U 2", " U2", "U2\t"}) {
        KvorSymLib odd = read_lib(fixture());
        odd.symbols[1].name = name;
        EXPECT_FALSE(kvor_lint_fixable(input_of(odd), finding("S6.2", KVOR_LINT_AT_PROPERTY, 1, KVOR_LINT_NO_INDEX, 1)))
            << name;
    }
    // A symbol derived from a power symbol: the rule wants its Reference
    // shown, but KiCad draws it as a power symbol, so no fix shows it.
    KvorSymLib power = read_lib(fixture());
    power.symbols[0].power = true;
    power.symbols[1].properties[0].effects.hide = true;
    EXPECT_FALSE(kvor_lint_fixable(input_of(power), finding("S6.2", KVOR_LINT_AT_PROPERTY, 1, KVOR_LINT_NO_INDEX, 0)));
    // The line ends of a file are fixed by writing it.
    KvorLintFinding crlf = finding("G1.7", KVOR_LINT_AT_FILE, KVOR_LINT_NO_INDEX, KVOR_LINT_NO_INDEX,
                                   KVOR_LINT_NO_INDEX);
    EXPECT_TRUE(kvor_lint_fixable(input_of(lib), crlf));
}

// Two findings of one outline (its width, its fill) are both fixed by the
// one change; the rule table marks fixable exactly the rules with a fix.
TEST(LintFixTable, FixableColumnIsTheFixes)
{
    for (size_t r = 0; r < kvor_lint_rule_count; r++)
        EXPECT_EQ(kvor_lint_rules[r].fixable, kvor_lint_fix_of(static_cast<unsigned>(r)) != nullptr)
            << kvor_lint_rules[r].number;
    for (size_t x = 0; x < kvor_lint_fix_count; x++)
        EXPECT_GE(kvor_lint_rule_find(kvor_lint_fixes[x].number), 0) << kvor_lint_fixes[x].number;
    KvorSymLib lib = read_lib(fixture());
    std::vector<KvorLintFinding> two = {finding("S3.3", KVOR_LINT_AT_ITEM, 0, 0, 0),
                                        finding("S3.3", KVOR_LINT_AT_ITEM, 0, 0, 0)};
    EXPECT_EQ(2u, kvor_lint_fix_apply(input_of(lib), &lib, two));
    EXPECT_EQ(KVOR_LINT_OUTLINE, lib.symbols[0].units[0].items[0].stroke.width);
    EXPECT_EQ(KVOR_SYM_FILL_BACKGROUND, lib.symbols[0].units[0].items[0].fill.type);
}

// A body drawn as a closed polyline is filled with the background colour as
// a rectangle is; an open polyline gets its outline's width alone.
TEST(LintFixTable, PolylineBodyFilled)
{
    for (size_t corners : {5u, 4u}) {
        KvorSymLib lib = read_lib(fixture());
        KvorSymItem& it = lib.symbols[0].units[0].items[0];
        ASSERT_EQ(KVOR_SYM_RECTANGLE, it.kind);
        KvorSymPt a = it.a, b = it.b;
        it.kind = KVOR_SYM_POLYLINE;
        it.pts = {a, {b.x, a.y}, b, {a.x, b.y}, a};
        it.pts.resize(corners);
        it.fill.type = KVOR_SYM_FILL_NONE;
        std::vector<KvorLintFinding> one = {finding("S3.3", KVOR_LINT_AT_ITEM, 0, 0, 0)};
        EXPECT_EQ(1u, kvor_lint_fix_apply(input_of(lib), &lib, one));
        const KvorSymItem& got = lib.symbols[0].units[0].items[0];
        EXPECT_EQ(KVOR_LINT_OUTLINE, got.stroke.width);
        EXPECT_EQ(corners == 5 ? KVOR_SYM_FILL_BACKGROUND : KVOR_SYM_FILL_NONE, got.fill.type) << corners;
    }
}

}  // namespace
