// The convention checks: a clean symbol with no finding, then one change of
// it per row (the rule's verdict and the line the finding names), the
// exceptions, the choice of rules, the output forms, and the command line
// end to end (exit statuses, the summary, unreadable paths).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvorlint.h"
#include "kvorlint_out.h"
#include "kvorsymnorm.h"
#include "kvortest.h"

namespace {

// One symbol, every item on a line of its own, that follows every rule.
const char kClean[] =
    "(kicad_symbol_lib\n"
    "\t(version 20251024)\n"
    "\t(generator \"kicad_symbol_editor\")\n"
    "\t(generator_version \"10.0\")\n"
    "\t(symbol \"PART\"\n"
    "\t\t(pin_names (offset 0.508))\n"
    "\t\t(exclude_from_sim no) (in_bom yes) (on_board yes)\n"
    "\t\t(property \"Reference\" \"U\" (at 0 10.16 0) (effects (font (size 1.27 1.27))))\n"
    "\t\t(property \"Value\" \"PART\" (at 0 -10.16 0) (effects (font (size 1.27 1.27))))\n"
    "\t\t(property \"Footprint\" \"\" (at 0 0 0) (effects (font (size 1.27 1.27)) (hide yes)))\n"
    "\t\t(property \"Datasheet\" \"https://example.com/part.pdf\" (at 0 0 0) (effects (font (size 1.27 1.27)) (hide yes)))\n"
    "\t\t(property \"Description\" \"Two-input gate\" (at 0 0 0) (effects (font (size 1.27 1.27)) (hide yes)))\n"
    "\t\t(property \"ki_keywords\" \"logic gate\" (at 0 0 0) (effects (font (size 1.27 1.27)) (hide yes)))\n"
    "\t\t(property \"ki_fp_filters\" \"SOIC* DIP*\" (at 0 0 0) (effects (font (size 1.27 1.27)) (hide yes)))\n"
    "\t\t(symbol \"PART_0_1\"\n"
    "\t\t\t(rectangle (start -7.62 7.62) (end 7.62 -7.62) (stroke (width 0.254) (type default)) (fill (type background)))\n"
    "\t\t)\n"
    "\t\t(symbol \"PART_1_1\"\n"
    "\t\t\t(pin input line (at -12.7 2.54 0) (length 5.08) (name \"A\" (effects (font (size 1.27 1.27)))) (number \"1\" (effects (font (size 1.27 1.27)))))\n"
    "\t\t\t(pin input line (at -12.7 -2.54 0) (length 5.08) (name \"B\" (effects (font (size 1.27 1.27)))) (number \"2\" (effects (font (size 1.27 1.27)))))\n"
    "\t\t\t(pin output line (at 12.7 0 180) (length 5.08) (name \"Y\" (effects (font (size 1.27 1.27)))) (number \"3\" (effects (font (size 1.27 1.27)))))\n"
    "\t\t\t(pin power_in line (at 0 12.7 270) (length 5.08) (name \"VCC\" (effects (font (size 1.27 1.27)))) (number \"4\" (effects (font (size 1.27 1.27)))))\n"
    "\t\t\t(pin power_in line (at 0 -12.7 90) (length 5.08) (name \"GND\" (effects (font (size 1.27 1.27)))) (number \"5\" (effects (font (size 1.27 1.27)))))\n"
    "\t\t)\n"
    "\t)\n"
    ")\n";

std::string replaced(std::string s, const std::string& from, const std::string& to)
{
    size_t at = s.find(from);
    if (at == std::string::npos) return "<" + from + " not in the fixture>";
    return s.replace(at, from.size(), to);
}

unsigned line_of(const std::string& s, const std::string& needle)
{
    size_t at = s.find(needle);
    if (at == std::string::npos) return 0;
    unsigned line = 1;
    for (size_t i = 0; i < at; i++) line += s[i] == '\n';
    return line;
}

std::vector<KvorLintFinding> lint(const std::string& text, const KvorLintOptions& opt = KvorLintOptions())
{
    KvorSymLib lib;
    std::vector<KvorLintFinding> out;
    // Read as the command line reads it: a file older than KiCad 10's format
    // as its own KiCad reads it.
    long version = kvor_sym_file_version(text.data(), text.size());
    if (!kvor_sym_lib_read_as(text.data(), text.size(), "t.kicad_sym", &lib, kvor_sym_version_kicad(version), true)) {
        KvorLintFinding f;
        f.message = "unreadable";
        out.push_back(f);
        return out;
    }
    KvorLintInput in;
    in.lib = &lib;
    in.files.push_back({"t.kicad_sym", text.data(), text.size()});
    in.library = "t";
    in.older = version < 20251024;
    kvor_lint(in, opt, &out);
    return out;
}

std::string describe(const std::vector<KvorLintFinding>& v)
{
    std::string s;
    for (const KvorLintFinding& f : v) kvor_lint_text_line(f, &s);
    return s;
}

// The verdict of a rule and the first line it names.
struct Verdict {
    u_int8_t severity = KVOR_LINT_NONE;
    unsigned line = 0;
};
Verdict verdict(const std::vector<KvorLintFinding>& v, const char* rule)
{
    Verdict r;
    for (const KvorLintFinding& f : v)
        if (!strcmp(kvor_lint_rules[f.rule].number, rule)) {
            if (!r.line) r.line = f.line;
            r.severity = std::max(r.severity, f.severity);
        }
    return r;
}

TEST(Lint, CleanSymbolHasNoFinding)
{
    std::vector<KvorLintFinding> v = lint(kClean);
    EXPECT_TRUE(v.empty()) << describe(v);
}

struct Case {
    const char* rule;
    const char* from;
    const char* to;
    u_int8_t severity;
    const char* at;  // text of the line the finding names (null: the symbol's)
    const char* from2 = nullptr;  // a second change, where the case needs one
    const char* to2 = nullptr;
};

const Case kCases[] = {
    // S3.1: the body off the origin; half a step off a small body passes.
    {"S3.1", "(start -7.62 7.62) (end 7.62 -7.62)", "(start -5.08 7.62) (end 10.16 -7.62)", KVOR_LINT_ERROR,
     "(rectangle"},
    {"S3.1", "(start -7.62 7.62) (end 7.62 -7.62)", "(start -7.62 7.62) (end 5.08 -5.08)", KVOR_LINT_NONE, nullptr},
    // Half a step off along a side longer than 800 mil is slightly off; so is
    // half a step on one axis with a whole step on the other.
    {"S3.1", "(start -7.62 7.62) (end 7.62 -7.62)", "(start -17.78 7.62) (end 20.32 -7.62)", KVOR_LINT_WARNING,
     "(rectangle"},
    {"S3.1", "(start -7.62 7.62) (end 7.62 -7.62)", "(start -7.62 12.7) (end 10.16 -7.62)", KVOR_LINT_WARNING,
     "(rectangle"},
    // Of two rectangles the body is the one centred nearest the origin.
    {"S3.1", "\t\t\t(rectangle", "\t\t\t(rectangle (start 10.16 2.54) (end 20.32 -2.54) (stroke (width 0.254)) (fill (type background)))\n\t\t\t(rectangle",
     KVOR_LINT_NONE, nullptr},
    // A body drawn as a closed polyline is a body all the same.
    {"S3.1", "(rectangle (start -7.62 7.62) (end 7.62 -7.62)",
     "(polyline (pts (xy -5.08 7.62) (xy 10.16 7.62) (xy 10.16 -7.62) (xy -5.08 -7.62) (xy -5.08 7.62))",
     KVOR_LINT_ERROR, "(polyline"},
    // Without a rectangle, the connection points: a triangle leaves them
    // centred; a drawing all common to the units has no unit to centre.
    {"S3.1", "(rectangle (start -7.62 7.62) (end 7.62 -7.62)", "(polyline (pts (xy 0 10.16) (xy 10.16 0) (xy 20.32 10.16))",
     KVOR_LINT_NONE, nullptr},
    {"S3.1", "(start -7.62 7.62) (end 7.62 -7.62) (stroke (width 0.254) (type default)) (fill (type background)))\n\t\t)\n\t\t(symbol \"PART_1_1\"",
     "(start -5.08 7.62) (end 10.16 -7.62) (stroke (width 0.254) (type default)) (fill (type background)))\n\t\t)\n\t\t(symbol \"PART_0_0\"",
     KVOR_LINT_NONE, nullptr},
    // S3.2: a field of 60 mil; pin texts of 30 mil.
    {"S3.2", "\"Value\" \"PART\" (at 0 -10.16 0) (effects (font (size 1.27 1.27)", "\"Value\" \"PART\" (at 0 -10.16 0) (effects (font (size 1.524 1.524)",
     KVOR_LINT_ERROR, "(property \"Value\""},
    {"S3.2", "(name \"B\" (effects (font (size 1.27 1.27))))", "(name \"B\" (effects (font (size 0.762 0.762))))",
     KVOR_LINT_WARNING, "(name \"B\""},
    // S3.3: the outline's width, the fill.
    {"S3.3", "(width 0.254)", "(width 0.1524)", KVOR_LINT_ERROR, "(rectangle"},
    {"S3.3", "(fill (type background))", "(fill (type none))", KVOR_LINT_ERROR, "(rectangle"},
    // Only the body counts: a small rectangle off the middle is no body.
    {"S3.3", "\t\t\t(rectangle", "\t\t\t(rectangle (start 10.16 2.54) (end 12.7 0) (stroke (width 0.1524)) (fill (type none)))\n\t\t\t(rectangle",
     KVOR_LINT_NONE, nullptr},
    // A body drawn as a closed polyline is filled all the same.
    {"S3.3", "(rectangle (start -7.62 7.62) (end 7.62 -7.62) (stroke (width 0.254) (type default)) (fill (type background)))",
     "(polyline (pts (xy -7.62 7.62) (xy 7.62 7.62) (xy 7.62 -7.62) (xy -7.62 -7.62) (xy -7.62 7.62)) (stroke (width 0.254) (type default)) (fill (type none)))",
     KVOR_LINT_ERROR, "(polyline"},
    // S3.6: the pin name offset.
    {"S3.6", "(offset 0.508)", "(offset 1.524)", KVOR_LINT_ERROR, "(symbol \"PART\""},
    {"S3.6", "(offset 0.508)", "(offset 0.254)", KVOR_LINT_WARNING, "(symbol \"PART\""},
    // Hidden names have no offset to keep; a power symbol's names have.
    {"S3.6", "(offset 0.508)", "(offset 1.524) (hide yes)", KVOR_LINT_NONE, nullptr},
    {"S3.6", "(pin_names (offset 0.508))", "(power) (pin_names (offset 1.016))", KVOR_LINT_WARNING, "(symbol \"PART\""},
    // S4.1: off the grid, a second number 1 elsewhere, no name.
    {"S4.1", "(at -12.7 2.54 0)", "(at -12.7 1.27 0)", KVOR_LINT_ERROR, "(name \"A\""},
    {"S4.1", "(number \"2\"", "(number \"1\"", KVOR_LINT_ERROR, "(name \"B\""},
    {"S4.1", "(name \"Y\"", "(name \"\"", KVOR_LINT_WARNING, "(at 12.7 0 180)"},
    // A pin longer than 300 mil; one of 40 mil; one of 50 mil (100 mil at
    // least, 50 mil the error's bound); one of 100.01 mil measures 100.
    {"S4.1", "(length 5.08) (name \"A\"", "(length 8.89) (name \"A\"", KVOR_LINT_ERROR, "(name \"A\""},
    {"S4.1", "(length 5.08) (name \"A\"", "(length 1.016) (name \"A\"", KVOR_LINT_ERROR, "(name \"A\""},
    {"S4.1", "(length 5.08) (name \"A\"", "(length 1.27) (name \"A\"", KVOR_LINT_WARNING, "(name \"A\""},
    {"S4.1", "(length 5.08) (name \"A\"", "(length 2.5403) (name \"A\"", KVOR_LINT_NONE, nullptr},
    // A coordinate a converter wrote to the micrometre is on the grid; a
    // no-connect pin is not held to it.
    {"S4.1", "(at -12.7 2.54 0)", "(at -12.7011 2.5397 0)", KVOR_LINT_NONE, nullptr},
    {"S4.1", "(pin output line (at 12.7 0 180)", "(pin no_connect line (at 13.97 0 180)", KVOR_LINT_NONE, nullptr},
    // A second pin 1 on the first, hidden under it: a number twice all the same.
    {"S4.1", "(at -12.7 -2.54 0) (length 5.08) (name \"B\" (effects (font (size 1.27 1.27)))) (number \"2\"",
     "(at -12.7 2.54 0) (length 5.08) (hide yes) (name \"A\" (effects (font (size 1.27 1.27)))) (number \"1\"",
     KVOR_LINT_ERROR, "(hide yes) (name \"A\""},
    // S4.2: the supply at the side.
    {"S4.2", "(at 0 12.7 270)", "(at -12.7 5.08 0)", KVOR_LINT_ERROR, "(name \"VCC\""},
    // An input named GND at the side goes at the bottom all the same.
    {"S4.2", "(name \"A\"", "(name \"GND\"", KVOR_LINT_WARNING, "(name \"GND\""},
    // Hidden supplies are placed as the others; a name the rule does not
    // know (VCC1, PGND) goes anywhere.
    {"S4.2", "(at 0 12.7 270) (length 5.08)", "(at -12.7 5.08 0) (length 5.08) (hide yes)", KVOR_LINT_ERROR,
     "(name \"VCC\""},
    {"S4.2", "(at 0 12.7 270) (length 5.08) (name \"VCC\"", "(at -12.7 5.08 0) (length 5.08) (name \"VCC1\"",
     KVOR_LINT_NONE, nullptr},
    {"S4.2", "(name \"A\"", "(name \"PGND\"", KVOR_LINT_NONE, nullptr},
    {"S4.2", "(name \"A\"", "(name \"DGND\"", KVOR_LINT_WARNING, "(name \"DGND\""},
    // With a power output the part converts power: its supply input goes on
    // the left, not at the top; a power output on the left.
    {"S4.2", "(pin output line (at 12.7 0 180)", "(pin power_out line (at 12.7 0 180)", KVOR_LINT_ERROR,
     "(name \"VCC\""},
    {"S4.2", "(pin input line (at -12.7 2.54 0)", "(pin power_out line (at -12.7 2.54 0)", KVOR_LINT_ERROR,
     "(name \"A\""},
    // S4.3: two visible pins at one point; a hidden one under a visible one.
    {"S4.3", "(at -12.7 -2.54 0) (length 5.08) (name \"B\"", "(at -12.7 2.54 0) (length 5.08) (name \"A\"",
     KVOR_LINT_ERROR, "(name \"A\""},
    {"S4.3", "(pin input line (at -12.7 -2.54 0) (length 5.08) (name \"B\"",
     "(pin input line (at -12.7 2.54 0) (length 5.08) (hide yes) (name \"A\"", KVOR_LINT_WARNING, "(name \"A\""},
    // A supply stacked on passive pins with a second, hidden supply among
    // them: the hidden ones are passive.
    {"S4.3", "\t\t)\n\t)\n)\n",
     "\t\t\t(pin passive line (at 0 -12.7 90) (length 5.08) (hide yes) (name \"GND\" (effects (font (size 1.27 1.27)))) (number \"6\" (effects (font (size 1.27 1.27)))))\n"
     "\t\t\t(pin power_in line (at 0 -12.7 90) (length 5.08) (hide yes) (name \"GND\" (effects (font (size 1.27 1.27)))) (number \"7\" (effects (font (size 1.27 1.27)))))\n"
     "\t\t)\n\t)\n)\n",
     KVOR_LINT_ERROR, "(name \"GND\""},
    // A stack of hidden pins only, and one of the common unit (the
    // library's checker passes both; the convention has one pin of a stack
    // visible, whatever its unit).
    {"S4.3", "(at -12.7 2.54 0) (length 5.08) (name \"A\" (effects (font (size 1.27 1.27)))) (number \"1\" (effects (font (size 1.27 1.27)))))\n"
     "\t\t\t(pin input line (at -12.7 -2.54 0) (length 5.08) (name \"B\"",
     "(at -12.7 2.54 0) (length 5.08) (hide yes) (name \"A\" (effects (font (size 1.27 1.27)))) (number \"1\" (effects (font (size 1.27 1.27)))))\n"
     "\t\t\t(pin input line (at -12.7 2.54 0) (length 5.08) (hide yes) (name \"A\"",
     KVOR_LINT_ERROR, "(hide yes) (name \"A\""},
    {"S4.3", "\t\t\t(rectangle", "\t\t\t(pin input line (at -12.7 -5.08 0) (length 5.08) (name \"C\" (effects (font (size 1.27 1.27)))) (number \"6\" (effects (font (size 1.27 1.27)))))\n"
     "\t\t\t(pin input line (at -12.7 -5.08 0) (length 5.08) (name \"C\" (effects (font (size 1.27 1.27)))) (number \"7\" (effects (font (size 1.27 1.27)))))\n\t\t\t(rectangle",
     KVOR_LINT_ERROR, "(name \"C\""},
    // S4.4: a supply that is no power input.
    {"S4.4", "(pin power_in line (at 0 12.7 270)", "(pin passive line (at 0 12.7 270)", KVOR_LINT_ERROR,
     "(name \"VCC\""},
    {"S4.4", "(pin power_in line (at 0 12.7 270) (length 5.08) (name \"VCC\"",
     "(pin passive line (at 0 12.7 270) (length 5.08) (name \"V_{CC}\"", KVOR_LINT_ERROR, "(name \"V_{CC}\""},
    {"S4.4", "(pin power_in line (at 0 12.7 270) (length 5.08) (name \"VCC\"",
     "(pin passive line (at 0 12.7 270) (length 5.08) (name \"VCCIO\"", KVOR_LINT_NONE, nullptr},
    // A hidden pin under a visible power input is passive.
    {"S4.4", "(pin input line (at -12.7 -2.54 0) (length 5.08) (name \"B\"",
     "(pin input line (at 0 -12.7 90) (length 5.08) (hide yes) (name \"B\"", KVOR_LINT_ERROR, "(name \"B\""},
    // Names that call for a type: SDA bidirectional, VOUT power output; SCL
    // none.
    {"S4.4", "(name \"A\"", "(name \"SDA\"", KVOR_LINT_WARNING, "(name \"SDA\""},
    {"S4.4", "(name \"Y\"", "(name \"VOUT2\"", KVOR_LINT_WARNING, "(name \"VOUT2\""},
    {"S4.4", "(name \"A\"", "(name \"SCL\"", KVOR_LINT_NONE, nullptr},
    // The bar over a part of the name and the bubble; a barred inverted
    // clock is a clock first.
    {"S4.4", "(pin input line (at -12.7 2.54 0) (length 5.08) (name \"A\"",
     "(pin input inverted (at -12.7 2.54 0) (length 5.08) (name \"A/~{EN}\"", KVOR_LINT_ERROR, "(name \"A/~{EN}\""},
    {"S4.4", "(pin input line (at -12.7 2.54 0) (length 5.08) (name \"A\"",
     "(pin input inverted_clock (at -12.7 2.54 0) (length 5.08) (name \"~{A}\"", KVOR_LINT_NONE, nullptr},
    // S4.5: a number left out.
    {"S4.5", "(number \"3\"", "(number \"7\"", KVOR_LINT_WARNING, "(symbol \"PART\""},
    // Numbers from 2 up; a series of "P$" numbers with one left out; "5_8"
    // is of no series (the library's checker reads it as 58).
    {"S4.5", "(number \"1\"", "(number \"6\"", KVOR_LINT_NONE, nullptr},
    {"S4.5", "(number \"1\" (effects (font (size 1.27 1.27)))))\n\t\t\t(pin input line (at -12.7 -2.54 0) (length 5.08) (name \"B\" (effects (font (size 1.27 1.27)))) (number \"2\"",
     "(number \"P$1\" (effects (font (size 1.27 1.27)))))\n\t\t\t(pin input line (at -12.7 -2.54 0) (length 5.08) (name \"B\" (effects (font (size 1.27 1.27)))) (number \"P$3\"",
     KVOR_LINT_WARNING, "(symbol \"PART\""},
    {"S4.5", "(number \"5\"", "(number \"5_8\"", KVOR_LINT_NONE, nullptr},
    // S4.6: a hidden power input.
    {"S4.6", "(pin power_in line (at 0 -12.7 90) (length 5.08)", "(pin power_in line (at 0 -12.7 90) (length 5.08) (hide yes)",
     KVOR_LINT_ERROR, "(name \"GND\""},
    // S5.1: a default footprint that is not "Library:Footprint".
    {"S5.1", "\"Footprint\" \"\"", "\"Footprint\" \"SOIC-8\"", KVOR_LINT_ERROR, "(property \"Footprint\""},
    // A graphic symbol's footprint too; one filter, with or without wildcards, suggests a default footprint.
    {"S5.1", "\"Footprint\" \"\"", "\"Footprint\" \"FIDUCIAL\"", KVOR_LINT_ERROR, "(property \"Footprint\"",
     "\"Reference\" \"U\"", "\"Reference\" \"#SYM\""},
    {"S5.1", "\"SOIC* DIP*\"", "\"SOIC8\"", KVOR_LINT_WARNING, "(property \"Footprint\""},
    // S5.2: a filter that does not end with "*"; no filters.
    {"S5.2", "\"SOIC* DIP*\"", "\"SOIC* DIP8\"", KVOR_LINT_ERROR, "(property \"ki_fp_filters\""},
    {"S5.2", "\"SOIC* DIP*\"", "\"\"", KVOR_LINT_WARNING, "(symbol \"PART\""},
    // No filters for a generic symbol (datasheet "~", no footprint); one with a footprint needs them.
    {"S5.2", "\"SOIC* DIP*\"", "\"\"", KVOR_LINT_NONE, nullptr, "https://example.com/part.pdf", "~"},
    {"S5.2", "\"SOIC* DIP*\"", "\"\"", KVOR_LINT_WARNING, nullptr, "\"Footprint\" \"\"",
     "\"Footprint\" \"Package_SO:SOIC-8\""},
    // A root that others extend needs them as well.
    {"S5.2", "\"SOIC* DIP*\"", "\"\"", KVOR_LINT_WARNING, nullptr, "\t)\n)\n",
     "\t)\n\t(symbol \"PART2\" (extends \"PART\")\n"
     "\t\t(property \"Value\" \"PART2\" (at 0 -10.16 0) (effects (font (size 1.27 1.27))))\n"
     "\t\t(property \"ki_fp_filters\" \"SOIC*\" (at 0 0 0) (effects (font (size 1.27 1.27)) (hide yes)))\n\t)\n)\n"},
    // S6.1: a designator the convention has not.
    {"S6.1", "\"Reference\" \"U\"", "\"Reference\" \"IC\"", KVOR_LINT_ERROR, "(property \"Reference\""},
    // S6.2: a visible datasheet; keywords with a comma; no keywords.
    {"S6.2", "\"https://example.com/part.pdf\" (at 0 0 0) (effects (font (size 1.27 1.27)) (hide yes))",
     "\"https://example.com/part.pdf\" (at 0 0 0) (effects (font (size 1.27 1.27)))", KVOR_LINT_ERROR,
     "(property \"Datasheet\""},
    {"S6.2", "\"logic gate\"", "\"logic, gate\"", KVOR_LINT_ERROR, "(property \"ki_keywords\""},
    // (KiCad drops an empty ki_keywords: the finding names the symbol.)
    {"S6.2", "\"logic gate\"", "\"\"", KVOR_LINT_WARNING, nullptr},
    // No Datasheet at all is an empty one; a visible Footprint, even an empty one.
    {"S6.2", "\t\t(property \"Datasheet\" \"https://example.com/part.pdf\" (at 0 0 0) (effects (font (size 1.27 1.27)) (hide yes)))\n",
     "", KVOR_LINT_ERROR, nullptr},
    {"S6.2", "\"Footprint\" \"\" (at 0 0 0) (effects (font (size 1.27 1.27)) (hide yes))",
     "\"Footprint\" \"\" (at 0 0 0) (effects (font (size 1.27 1.27)))", KVOR_LINT_ERROR, "(property \"Footprint\""},
    // A filler word in a hyphenated keyword; a keyword that ends with a full stop.
    {"S6.2", "\"logic gate\"", "\"rail-to-rail gate\"", KVOR_LINT_ERROR, "(property \"ki_keywords\""},
    {"S6.2", "\"logic gate\"", "\"logic gate.\"", KVOR_LINT_ERROR, "(property \"ki_keywords\""},
    // The pairs of short and long forms, word by word: "amplifiers" is no
    // "amplifier", "ldo-x" no "LDO".
    {"S6.2", "\"Two-input gate\"", "\"Operational amplifier\"", KVOR_LINT_WARNING, "(property \"ki_keywords\""},
    {"S6.2", "\"Two-input gate\"", "\"Operational amplifiers\"", KVOR_LINT_NONE, nullptr},
    {"S6.2", "\"logic gate\"", "\"logic ldo-x\"", KVOR_LINT_NONE, nullptr},
    {"S6.2", "\"logic gate\"", "\"logic x-opamp\"", KVOR_LINT_WARNING, "(property \"ki_keywords\""},
    {"S6.2", "\"logic gate\"", "\"opamp amplifier operational\"", KVOR_LINT_NONE, nullptr},
    // The name in the description, in any case; a datasheet that is no link.
    {"S6.2", "\"Two-input gate\"", "\"Two-input Part gate\"", KVOR_LINT_WARNING, "(property \"Description\""},
    {"S6.2", "https://example.com/part.pdf", "example.com/part.PDF", KVOR_LINT_WARNING, "(property \"Datasheet\""},
    {"S6.2", "https://example.com/part.pdf", "example.com/part.pdf", KVOR_LINT_NONE, nullptr},
    // A value that is the symbol's name, but with characters a name cannot hold.
    {"S6.2", "(symbol \"PART\"\n", "(symbol \"PART(1)\"\n", KVOR_LINT_ERROR, "(property \"Value\"", "\"Value\" \"PART\"",
     "\"Value\" \"PART(1)\""},
    // G1.1: a character names do not use.
    {"G1.1", "(symbol \"PART\"\n", "(symbol \"PART$\"\n", KVOR_LINT_ERROR, "(symbol \"PART$\""},
    // G1.7: CR LF line ends, at the first.
    {"G1.7", "(version 20251024)\n", "(version 20251024)\r\n", KVOR_LINT_ERROR, "(version"},
    // G1.10: a file embedded in the symbol (its fonts embedded: the same rule).
    {"G1.10", "(exclude_from_sim no)", "(embedded_files (file (name \"ds.pdf\") (type datasheet) "
     "(data |JVBERi0xLjQK|) (checksum \"\"))) (exclude_from_sim no)", KVOR_LINT_ERROR, nullptr},
    // G1.11: a font of its own.
    {"G1.11", "(property \"Value\" \"PART\" (at 0 -10.16 0) (effects (font (size",
     "(property \"Value\" \"PART\" (at 0 -10.16 0) (effects (font (face \"Mono\") (size", KVOR_LINT_ERROR,
     "(property \"Value\""},
    // EC01: a segment of no length.
    {"EC01", "\t\t\t(rectangle", "\t\t\t(polyline (pts (xy 0 0) (xy 0 0)) (stroke (width 0.254)) (fill (type none)))\n\t\t\t(rectangle",
     KVOR_LINT_WARNING, "(polyline"},
    // A segment shorter than 0.1 mm; a circle drawn again 0.05 mm off; a blank text is no empty one.
    {"EC01", "\t\t\t(rectangle", "\t\t\t(polyline (pts (xy 0 0) (xy 0.0762 0)) (stroke (width 0.254)) (fill (type none)))\n\t\t\t(rectangle",
     KVOR_LINT_WARNING, "(polyline"},
    {"EC01", "\t\t\t(rectangle", "\t\t\t(circle (center 0 0) (radius 1) (stroke (width 0.254)) (fill (type none)))\n"
     "\t\t\t(circle (center 0.05 0) (radius 1) (stroke (width 0.254)) (fill (type none)))\n\t\t\t(rectangle",
     KVOR_LINT_WARNING, "(circle (center 0.05"},
    {"EC01", "\t\t\t(rectangle", "\t\t\t(text \" \" (at 0 0 0) (effects (font (size 1.27 1.27))))\n\t\t\t(rectangle",
     KVOR_LINT_NONE, nullptr},
    // The same segment in the common unit and in unit 1 (the second named); a
    // filled outline along a line is no segment drawn twice.
    {"EC01", "\t\t\t(rectangle", "\t\t\t(polyline (pts (xy 0 0) (xy 0 2.54)) (stroke (width 0.254)) (fill (type none)))\n\t\t\t(rectangle",
     KVOR_LINT_WARNING, "(polyline (pts (xy 0 2.54) (xy 0 0))", "\t\t\t(pin input line (at -12.7 2.54 0)",
     "\t\t\t(polyline (pts (xy 0 2.54) (xy 0 0)) (stroke (width 0.254)) (fill (type none)))\n\t\t\t(pin input line (at -12.7 2.54 0)"},
    {"EC01", "\t\t\t(rectangle", "\t\t\t(polyline (pts (xy 0 0) (xy 0 2.54)) (stroke (width 0.254)) (fill (type none)))\n\t\t\t(rectangle",
     KVOR_LINT_NONE, nullptr, "\t\t\t(pin input line (at -12.7 2.54 0)",
     "\t\t\t(polyline (pts (xy 0 2.54) (xy 0 0) (xy 1 1)) (stroke (width 0.254)) (fill (type outline)))\n\t\t\t(pin input line (at -12.7 2.54 0)"},
};

class LintCase : public ::testing::TestWithParam<Case> {};

TEST_P(LintCase, VerdictAndLine)
{
    const Case& c = GetParam();
    std::string text = kClean;
    text = replaced(text, c.from, c.to);
    if (c.from2) text = replaced(text, c.from2, c.to2);
    // A symbol renamed: its units too.
    if (!strcmp(c.from, "(symbol \"PART\"\n") && strcmp(c.rule, "G1.1")) {
        std::string name = std::string(c.to).substr(9, strlen(c.to) - 11);
        for (int i = 0; i < 2; i++) text = replaced(text, "(symbol \"PART_", "(symbol \"" + name + "_");
    }
    if (!strcmp(c.rule, "G1.1")) text = replaced(text, "(symbol \"PART_", "(symbol \"PART$_"),
                                 text = replaced(text, "(symbol \"PART_", "(symbol \"PART$_"),
                                 text = replaced(text, "\"Value\" \"PART\"", "\"Value\" \"PART$\"");
    std::vector<KvorLintFinding> v = lint(text);
    Verdict got = verdict(v, c.rule);
    EXPECT_EQ(c.severity, got.severity) << c.rule << " " << c.to << "\n" << describe(v);
    if (c.severity) {
        unsigned want = c.at ? line_of(text, c.at) : line_of(text, "(symbol \"PART");
        EXPECT_EQ(want, got.line) << c.rule << " " << c.to << "\n" << describe(v);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, LintCase, ::testing::ValuesIn(kCases));

// A simple symbol (a crystal of three pins, drawn by lines): its pins on
// the 50 mil grid, 50 mil long.
const char kSimple[] =
    "(kicad_symbol_lib\n"
    "\t(version 20251024)\n"
    "\t(generator \"kicad_symbol_editor\")\n"
    "\t(generator_version \"10.0\")\n"
    "\t(symbol \"XTAL\"\n"
    "\t\t(exclude_from_sim no) (in_bom yes) (on_board yes)\n"
    "\t\t(property \"Reference\" \"Y\" (at 0 5.08 0) (effects (font (size 1.27 1.27))))\n"
    "\t\t(property \"Value\" \"XTAL\" (at 0 -5.08 0) (effects (font (size 1.27 1.27))))\n"
    "\t\t(symbol \"XTAL_0_1\"\n"
    "\t\t\t(polyline (pts (xy -1.27 1.27) (xy -1.27 -1.27)) (stroke (width 0.254) (type default)) (fill (type none)))\n"
    "\t\t)\n"
    "\t\t(symbol \"XTAL_1_1\"\n"
    "\t\t\t(pin passive line (at -3.81 0 0) (length 1.27) (name \"1\" (effects (font (size 1.27 1.27)))) (number \"1\" (effects (font (size 1.27 1.27)))))\n"
    "\t\t\t(pin passive line (at 3.81 0 180) (length 1.27) (name \"2\" (effects (font (size 1.27 1.27)))) (number \"2\" (effects (font (size 1.27 1.27)))))\n"
    "\t\t\t(pin passive line (at 0 -3.81 90) (length 1.27) (name \"3\" (effects (font (size 1.27 1.27)))) (number \"3\" (effects (font (size 1.27 1.27)))))\n"
    "\t\t)\n"
    "\t)\n"
    ")\n";

const char kBox[] = "(stroke (width 0.254) (type default)) (fill (type background)))\n";
const char kCommon[] = "\t\t(symbol \"XTAL_0_1\"\n";
const char kLast[] = "\t\t(symbol \"XTAL_1_1\"\n";
const char kPin4[] = "\t\t\t(pin passive line (at 0 3.81 270) (length 1.27) (name \"4\" (effects (font (size 1.27 1.27)))) (number \"4\" (effects (font (size 1.27 1.27)))))\n";
const char kPin5[] = "\t\t\t(pin passive line (at 2.54 3.81 270) (length 2.54) (name \"5\" (effects (font (size 1.27 1.27)))) (number \"5\" (effects (font (size 1.27 1.27)))))\n";

const char kPin1Again[] = "\t\t\t(pin passive line (at 0 3.81 270) (length 1.27) (name \"1\" (effects (font (size 1.27 1.27)))) (number \"1\" (effects (font (size 1.27 1.27)))))\n";

std::string with(const char* after, const std::string& add) { return std::string(after) + add; }

const struct SimpleCase {
    std::string from, to;
    u_int8_t severity;
    const char* at;
} kSimpleCases[] = {
    // Off the 50 mil grid; 30 mil long (a warning), 20 mil (an error).
    {"(at -3.81 0 0)", "(at -3.175 0 0)", KVOR_LINT_ERROR, "(name \"1\""},
    {"(at -3.81 0 0) (length 1.27)", "(at -3.81 0 0) (length 0.762)", KVOR_LINT_WARNING, "(name \"1\""},
    {"(at -3.81 0 0) (length 1.27)", "(at -3.81 0 0) (length 0.508)", KVOR_LINT_ERROR, "(name \"1\""},
    // A rectangle is a body: the pins on the 100 mil grid (pin 1 at 150 mil
    // is not), 100 mil long. So is a polyline round a box, not one of six
    // points. A rectangle of the last unit is a body too (the library's
    // checker counts only those of the units below the last one).
    {kCommon, with(kCommon, "\t\t\t(rectangle (start -1.27 1.27) (end 1.27 -1.27) " + std::string(kBox)), KVOR_LINT_ERROR,
     "(name \"1\""},
    {kCommon, with(kCommon, "\t\t\t(polyline (pts (xy -1.27 1.27) (xy 1.27 1.27) (xy 1.27 -1.27) (xy -1.27 -1.27) (xy -1.27 1.27)) " + std::string(kBox)),
     KVOR_LINT_ERROR, "(name \"1\""},
    {kCommon, with(kCommon, "\t\t\t(polyline (pts (xy -1.27 1.27) (xy 0 1.27) (xy 1.27 1.27) (xy 1.27 -1.27) (xy -1.27 -1.27) (xy -1.27 1.27)) " + std::string(kBox)),
     KVOR_LINT_NONE, nullptr},
    {kLast, with(kLast, "\t\t\t(rectangle (start -1.27 1.27) (end 1.27 -1.27) " + std::string(kBox)), KVOR_LINT_ERROR,
     "(name \"1\""},
    // Four pins are still a simple symbol's; five are not.
    {kLast, with(kLast, kPin4), KVOR_LINT_NONE, nullptr},
    {kLast, with(kLast, std::string(kPin4) + kPin5), KVOR_LINT_ERROR, "(name \"4\""},
    // The same number in another unit is no second pin of one unit.
    {"\t)\n)\n", "\t\t(symbol \"XTAL_2_1\"\n" + std::string(kPin1Again) + "\t\t)\n\t)\n)\n", KVOR_LINT_NONE, nullptr},
    // "~" is a name in KiCad 10's format; KiCad 10 reads it as none in an
    // older file (and a power symbol's pin has a name all the same).
    {"(name \"1\"", "(name \"~\"", KVOR_LINT_NONE, nullptr},
};

TEST(Lint, SimpleSymbolPins)
{
    ASSERT_TRUE(lint(kSimple).empty() || verdict(lint(kSimple), "S4.1").severity == KVOR_LINT_NONE) << describe(lint(kSimple));
    for (const SimpleCase& c : kSimpleCases) {
        std::string text = replaced(kSimple, c.from, c.to);
        std::vector<KvorLintFinding> v = lint(text);
        Verdict got = verdict(v, "S4.1");
        EXPECT_EQ(c.severity, got.severity) << c.to << "\n" << describe(v);
        if (c.severity) {
            EXPECT_EQ(line_of(text, c.at), got.line) << c.to << "\n" << describe(v);
        }
    }
    std::string older = replaced(replaced(kSimple, "(version 20251024)", "(version 20241209)"), "(name \"1\"", "(name \"~\"");
    older = replaced(older, "(exclude_from_sim no)", "(power) (exclude_from_sim no)");
    std::vector<KvorLintFinding> v = lint(older);
    EXPECT_EQ(KVOR_LINT_WARNING, verdict(v, "S4.1").severity) << describe(v);
    EXPECT_EQ(line_of(older, "(name \"~\""), verdict(v, "S4.1").line) << describe(v);
    // So is a number "~" there: a pin with no number.
    older = replaced(older, "(number \"2\"", "(number \"~\"");
    v = lint(older);
    EXPECT_EQ(KVOR_LINT_ERROR, verdict(v, "S4.1").severity) << describe(v);
    EXPECT_EQ(KVOR_LINT_NONE, verdict(lint(replaced(kSimple, "(number \"2\"", "(number \"~\"")), "S4.1").severity);
}

// S3.2: a symbol drawn small as a whole (every text at one size of 20 to
// 50 mil) is warned of; texts of two small sizes are an error.
TEST(Lint, TextsDrawnSmallAsAWhole)
{
    std::string small = kClean;
    for (size_t at; (at = small.find("(size 1.27 1.27)")) != std::string::npos;)
        small.replace(at, 16, "(size 1.016 1.016)");
    std::vector<KvorLintFinding> v = lint(small);
    EXPECT_EQ(KVOR_LINT_WARNING, verdict(v, "S3.2").severity) << describe(v);
    EXPECT_EQ(line_of(small, "(property \"Reference\""), verdict(v, "S3.2").line) << describe(v);
    std::string two = replaced(small, "\"Reference\" \"U\" (at 0 10.16 0) (effects (font (size 1.016 1.016)",
                               "\"Reference\" \"U\" (at 0 10.16 0) (effects (font (size 0.889 0.889)");
    v = lint(two);
    EXPECT_EQ(KVOR_LINT_ERROR, verdict(v, "S3.2").severity) << describe(v);
    EXPECT_EQ(line_of(two, "(property \"Reference\""), verdict(v, "S3.2").line) << describe(v);
    // A hidden field may stay at 50 mil.
    std::string hidden = replaced(small, "(property \"Datasheet\" \"https://example.com/part.pdf\" (at 0 0 0) (effects (font (size 1.016 1.016)",
                                  "(property \"Datasheet\" \"https://example.com/part.pdf\" (at 0 0 0) (effects (font (size 1.27 1.27)");
    EXPECT_EQ(KVOR_LINT_WARNING, verdict(lint(hidden), "S3.2").severity) << describe(lint(hidden));
}

// The library's checker checks the supplies' types and the stacks unit by
// unit: a drawing of common parts only (every pin in unit 0) is not checked
// for them, while the names' types are; a power symbol's pin is a power
// input whatever its name.
TEST(Lint, SupplyTypesByUnit)
{
    std::string passive = replaced(kClean, "(pin power_in line (at 0 12.7 270)", "(pin passive line (at 0 12.7 270)");
    passive = replaced(passive, "(name \"A\"", "(name \"SDA\"");
    EXPECT_EQ(KVOR_LINT_ERROR, verdict(lint(passive), "S4.4").severity);
    std::string common = replaced(passive, "(symbol \"PART_1_1\"", "(symbol \"PART_0_0\"");
    std::vector<KvorLintFinding> v = lint(common);
    EXPECT_EQ(KVOR_LINT_WARNING, verdict(v, "S4.4").severity) << describe(v);
    std::string power = replaced(kClean, "(exclude_from_sim no)", "(power) (exclude_from_sim no)");
    power = replaced(power, "(name \"Y\"", "(name \"VOUT\"");
    v = lint(power);
    EXPECT_EQ(KVOR_LINT_NONE, verdict(v, "S4.4").severity) << describe(v);
    v = lint(replaced(power, "(pin power_in line (at 0 12.7 270)", "(pin passive line (at 0 12.7 270)"));
    EXPECT_EQ(KVOR_LINT_ERROR, verdict(v, "S4.4").severity) << describe(v);
}

TEST(Lint, ExceptionsHoldRulesOff)
{
    std::string text = replaced(kClean, "(at -12.7 2.54 0)", "(at -12.7 1.27 0)");
    ASSERT_EQ(KVOR_LINT_ERROR, verdict(lint(text), "S4.1").severity);
    const std::string prop = "\t\t(property private \"KLC_S4.1\" \"drawn small\" (at 0 0 0) (effects (font (size 1.27 1.27)) (hide yes)))\n";
    std::string held = replaced(text, "\t\t(symbol \"PART_0_1\"", prop + "\t\t(symbol \"PART_0_1\"");
    EXPECT_EQ(KVOR_LINT_NONE, verdict(lint(held), "S4.1").severity) << describe(lint(held));
    KvorLintOptions no;
    no.exceptions = false;
    EXPECT_EQ(KVOR_LINT_ERROR, verdict(lint(held, no), "S4.1").severity);
    // KLC_<rule>_<pin> holds off that pin's findings only.
    std::string pin = replaced(prop, "KLC_S4.1", "KLC_S4.1_A");
    std::string one = replaced(replaced(text, "(at -12.7 -2.54 0)", "(at -12.7 -1.27 0)"), "\t\t(symbol \"PART_0_1\"",
                               pin + "\t\t(symbol \"PART_0_1\"");
    std::vector<KvorLintFinding> v = lint(one);
    ASSERT_EQ(KVOR_LINT_ERROR, verdict(v, "S4.1").severity) << describe(v);
    EXPECT_EQ(line_of(one, "(name \"B\""), verdict(v, "S4.1").line) << describe(v);
}

TEST(Lint, PowerAndGraphicSymbolsCentredToo)
{
    std::string off = replaced(kClean, "(start -7.62 7.62) (end 7.62 -7.62)", "(start -5.08 7.62) (end 10.16 -7.62)");
    std::string power = replaced(replaced(off, "(pin_names", "(power) (pin_names"), "\"Reference\" \"U\"", "\"Reference\" \"#PWR\"");
    std::string graphic = replaced(off, "\"Reference\" \"U\"", "\"Reference\" \"#SYM\"");
    for (const std::string& text : {power, graphic}) {
        std::vector<KvorLintFinding> v = lint(text);
        EXPECT_EQ(KVOR_LINT_ERROR, verdict(v, "S3.1").severity) << describe(v);
        EXPECT_EQ(line_of(text, "(rectangle"), verdict(v, "S3.1").line) << describe(v);
    }
}

// S3.3 holds a small symbol's outline and fill to a warning: at most two
// pins, or at most four where every rectangle is drawn in the last unit.
TEST(Lint, SmallSymbolsOutlineWarned)
{
    const std::string thin = replaced(kClean, "(width 0.254)", "(width 0.1524)");
    const std::string vcc = "\t\t\t(pin power_in line (at 0 12.7 270)";
    const std::string gnd = "\t\t\t(pin power_in line (at 0 -12.7 90)";
    auto without = [](std::string s, const std::string& line_start) {
        size_t at = s.find(line_start);
        return at == std::string::npos ? "<" + line_start + " not in the fixture>" : s.erase(at, s.find('\n', at) + 1 - at);
    };
    const std::string four = without(thin, gnd), three = without(four, vcc), two = without(three, "\t\t\t(pin output");
    // The body in unit 2, the last; in the common unit, it is in none.
    auto last = [](const std::string& s) { return replaced(s, "(symbol \"PART_0_1\"", "(symbol \"PART_2_1\""); };
    struct {
        std::string text;
        u_int8_t severity;
    } cases[] = {
        {thin, KVOR_LINT_ERROR},        {four, KVOR_LINT_ERROR},        {two, KVOR_LINT_WARNING},
        {last(thin), KVOR_LINT_ERROR},  {last(four), KVOR_LINT_WARNING}, {last(three), KVOR_LINT_WARNING},
    };
    for (const auto& c : cases) {
        std::vector<KvorLintFinding> v = lint(c.text);
        EXPECT_EQ(c.severity, verdict(v, "S3.3").severity) << c.text << describe(v);
        EXPECT_EQ(line_of(c.text, "(rectangle"), verdict(v, "S3.3").line) << describe(v);
    }
}

TEST(Lint, RulesChosenAndWarningsHidden)
{
    std::string text = replaced(replaced(kClean, "(width 0.254)", "(width 0.1524)"), "\"logic gate\"", "\"\"");
    KvorLintOptions only;
    only.rules = {"s3.3"};
    for (const KvorLintFinding& f : lint(text, only)) EXPECT_STREQ("S3.3", kvor_lint_rules[f.rule].number);
    EXPECT_FALSE(lint(text, only).empty());
    KvorLintOptions ex;
    ex.exclude = {"S3.3"};
    EXPECT_EQ(KVOR_LINT_NONE, verdict(lint(text, ex), "S3.3").severity);
    EXPECT_EQ(KVOR_LINT_WARNING, verdict(lint(text, ex), "S6.2").severity);
    KvorLintOptions quiet;
    quiet.warnings = false;
    EXPECT_EQ(KVOR_LINT_NONE, verdict(lint(text, quiet), "S6.2").severity);
    EXPECT_EQ(-1, kvor_lint_rule_find("S9.9"));
}

TEST(Lint, FindingsInLineOrderAndEscapedForms)
{
    std::string text = replaced(replaced(kClean, "(width 0.254)", "(width 0.1524)"), "(at -12.7 2.54 0)", "(at -12.7 1.27 0)");
    std::vector<KvorLintFinding> v = lint(text);
    ASSERT_GE(v.size(), 2u);
    for (size_t i = 1; i < v.size(); i++) EXPECT_LE(v[i - 1].line, v[i].line) << describe(v);
    KvorLintFinding f = v[0];
    f.file = "a,b:c\n.kicad_sym";
    f.symbol = "X\"\x1b[31m";
    f.message = "50% off\nthe grid";
    std::string s;
    KvorLintReport rep;
    rep.symbols.push_back({f.file, "lib", f.symbol});
    kvor_lint_write(KVOR_LINT_GITHUB, {f}, rep, &s);
    EXPECT_NE(std::string::npos, s.find("file=a%2Cb%3Ac%0A.kicad_sym,")) << s;
    EXPECT_NE(std::string::npos, s.find("::50%25 off%0Athe grid")) << s;
    EXPECT_EQ(s.size() - 1, s.find('\n')) << "one line: " << s;
    s.clear();
    kvor_lint_write(KVOR_LINT_JSON, {f}, rep, &s);
    EXPECT_NE(std::string::npos, s.find("\"symbol\": \"X\\\"\\u001b[31m\"")) << s;
    s.clear();
    kvor_lint_text_line(f, &s);
    EXPECT_EQ(std::string::npos, s.find('\x1b')) << s;
    EXPECT_EQ(s.size() - 1, s.find('\n')) << s;
    s.clear();
    kvor_lint_write(KVOR_LINT_JUNIT, {f}, rep, &s);
    EXPECT_NE(std::string::npos, s.find("name=\"lib:X&quot;")) << s;
}

// End to end: the built kvor on files.
struct LintRun : ::testing::Test {
    kvortest::TempDir dir;
    std::string put(const std::string& name, const std::string& text)
    {
        kvortest::write_file(dir / name, text);
        return dir / name;
    }
};

TEST_F(LintRun, ExitStatusesAndSummary)
{
    std::string clean = put("clean.kicad_sym", kClean);
    std::string warn = put("warn.kicad_sym", replaced(kClean, "\"logic gate\"", "\"\""));
    std::string bad = put("bad.kicad_sym", replaced(kClean, "(at -12.7 2.54 0)", "(at -12.7 1.27 0)"));
    kvortest::RunResult r = kvortest::run_kvor({"--lint", clean}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("0 errors, 0 warnings in 1 symbol of 1 file")) << r.err;
    r = kvortest::run_kvor({warn, "--lint"}, dir.path());
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find(warn + ":5:2: warning: S6.2: ")) << r.out;
    EXPECT_EQ(1, kvortest::run_kvor({"--lint", "--strict", warn}, dir.path()).status);
    EXPECT_EQ(1, kvortest::run_kvor({"--lint", warn, bad}, dir.path()).status);
    r = kvortest::run_kvor({"--lint", "--no-warnings", warn}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0, kvortest::run_kvor({"--lint", "--exclude", "S4.1", bad}, dir.path()).status);
    // Command-line errors and unreadable paths.
    EXPECT_EQ(2, kvortest::run_kvor({"--lint", "--rules", "S9.9", bad}, dir.path()).status);
    EXPECT_EQ(2, kvortest::run_kvor({"--lint", "--format", "xml", bad}, dir.path()).status);
    EXPECT_EQ(2, kvortest::run_kvor({"--lint", "--rules"}, dir.path()).status);
    EXPECT_EQ(2, kvortest::run_kvor({"--lint"}, dir.path()).status);
    EXPECT_EQ(2, kvortest::run_kvor({"--lint", "--bogus", bad}, dir.path()).status);
    r = kvortest::run_kvor({"--lint", dir / "missing.kicad_sym", bad}, dir.path());
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.out.find("bad.kicad_sym:")) << "the readable path is still linted: " << r.out;
    std::string broken = put("broken.kicad_sym", "(kicad_symbol_lib (version 20251024) (symbol \"A\"");
    r = kvortest::run_kvor({"--lint", broken}, dir.path());
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("broken.kicad_sym:1:")) << r.err;
}

// A Datasheet "~" as KiCad 10 reads it: empty in a file older than
// 20250318, kept in a later one (even one older than KiCad 10's format).
TEST_F(LintRun, TildeAsKiCad10ReadsIt)
{
    std::string tilde = replaced(kClean, "\"https://example.com/part.pdf\"", "\"~\"");
    for (const char* version : {"20250318", "20250401", "20251024"}) {
        std::string f = put(std::string("kept") + version + ".kicad_sym",
                            replaced(tilde, "(version 20251024)", std::string("(version ") + version + ")"));
        kvortest::RunResult r = kvortest::run_kvor({"--lint", "--rules", "S6.2", f}, dir.path());
        EXPECT_EQ(0, r.status) << version << "\n" << r.out << r.err;
    }
    for (const char* version : {"20241209", "20250317"}) {
        std::string f = put(std::string("emptied") + version + ".kicad_sym",
                            replaced(tilde, "(version 20251024)", std::string("(version ") + version + ")"));
        kvortest::RunResult r = kvortest::run_kvor({"--lint", "--rules", "S6.2", f}, dir.path());
        EXPECT_EQ(1, r.status) << version << "\n" << r.out << r.err;
        EXPECT_NE(std::string::npos, r.out.find("the Datasheet field is empty")) << version << "\n" << r.out;
    }
}

TEST_F(LintRun, LegacyLibraryAndFolder)
{
    std::string lib = put("tiny.lib",
                          "EESchema-LIBRARY Version 2.4\n#encoding utf-8\nDEF R R 0 0 N Y 1 F N\nF0 \"R\" 80 0 50 V V C CNN\n"
                          "F1 \"R\" 0 0 50 V V C CNN\nDRAW\nS -40 -100 40 100 0 1 10 N\nX ~ 1 0 150 20 D 50 50 1 1 P\n"
                          "X ~ 2 0 -150 50 U 50 50 1 1 P\nENDDRAW\nENDDEF\n#End Library\n");
    kvortest::RunResult r = kvortest::run_kvor({"--lint", "--format", "json", lib}, dir.path());
    EXPECT_EQ(1, r.status) << r.err;
    // The body is not filled: S3.3 names the S line (7), a small symbol's
    // warning (the body is common to all units: no unit); pin 1, too short
    // even for a simple symbol, its X line, in unit 1.
    EXPECT_NE(std::string::npos, r.out.find("\"line\": 7, \"column\": 1, \"symbol\": \"R\", \"rule\": \"S3.3\", \"severity\": \"warning\"")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\"line\": 8, \"column\": 1, \"symbol\": \"R\", \"unit\": 1, \"rule\": \"S4.1\"")) << r.out;
    ASSERT_EQ(0, mkdir((dir / "lib.kicad_symdir").c_str(), 0755));
    put("lib.kicad_symdir/PART.kicad_sym", replaced(kClean, "(at -12.7 2.54 0)", "(at -12.7 1.27 0)"));
    r = kvortest::run_kvor({"--lint", dir / "lib.kicad_symdir"}, dir.path());
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("lib.kicad_symdir/PART.kicad_sym:")) << r.out;
}

// A file of a .kicad_symdir named alone (a pre-commit hook names them so)
// is read with its folder: its derived symbol finds its parent in another
// file, and only its own findings are given. A plain folder, and --fix,
// which writes the file from its own model, read the file alone.
TEST_F(LintRun, FileOfAFolderReadWithItsFolder)
{
    const std::string fx = std::string(KVOR_FIXTURES) + "/symdir/dir.kicad_symdir/";
    for (const char* d : {"lib.kicad_symdir", "plain"}) {
        ASSERT_EQ(0, mkdir((dir / d).c_str(), 0755));
        for (const char* n : {"P.kicad_sym", "D.kicad_sym"})
            put(std::string(d) + "/" + n, kvortest::read_file(fx + n));
    }
    struct Case {
        const char* cwd;  // under dir
        std::vector<std::string> args;
        int status;
        const char* has;
        const char* lacks;
    } cases[] = {
        {"", {"--lint", "lib.kicad_symdir/D.kicad_sym"}, 1, "lib.kicad_symdir/D.kicad_sym:2:3: error: S6.2:", "P.kicad_sym"},
        {"lib.kicad_symdir", {"--lint", "D.kicad_sym"}, 1, "\nD.kicad_sym:2:3: error: S6.2:", "P.kicad_sym"},
        {"", {"--lint", "plain/D.kicad_sym"}, 2, "is not in the file", "S6.2"},
        {"", {"--lint", "--fix", "lib.kicad_symdir/D.kicad_sym"}, 2, "is not in the file", "S6.2"},
    };
    for (const Case& c : cases) {
        kvortest::RunResult r = kvortest::run_kvor(c.args, dir / c.cwd);
        std::string all = "\n" + r.out + r.err;
        EXPECT_EQ(c.status, r.status) << c.args.back() << all;
        EXPECT_NE(std::string::npos, all.find(c.has)) << c.args.back() << all;
        EXPECT_EQ(std::string::npos, all.find(c.lacks)) << c.args.back() << all;
        if (c.status == 1) {
            EXPECT_NE(std::string::npos, r.err.find(" in 1 symbol of 1 file")) << r.err;
        }
    }
    // The folder's lines for the file are the file's lines alone.
    kvortest::RunResult whole = kvortest::run_kvor({"--lint", "lib.kicad_symdir"}, dir.path());
    kvortest::RunResult one = kvortest::run_kvor({"--lint", "lib.kicad_symdir/D.kicad_sym"}, dir.path());
    std::string mine;
    for (size_t at = 0, end; at < whole.out.size(); at = end + 1) {
        end = whole.out.find('\n', at);
        std::string line = whole.out.substr(at, end - at + 1);
        if (line.compare(0, 28, "lib.kicad_symdir/D.kicad_sym") == 0) mine += line;
    }
    EXPECT_EQ(mine, one.out);
    std::string fixed = kvortest::read_file(dir / "lib.kicad_symdir/D.kicad_sym");
    EXPECT_EQ(kvortest::read_file(fx + "D.kicad_sym"), fixed) << "--fix left the file as it was";
}

TEST_F(LintRun, FootprintsLookedUpInTheFolder)
{
    ASSERT_EQ(0, mkdir((dir / "fp").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir / "fp/Package_SO.pretty").c_str(), 0755));
    put("fp/Package_SO.pretty/SOIC-8.kicad_mod", "(footprint \"SOIC-8\")\n");
    std::string with = replaced(replaced(kClean, "\"Footprint\" \"\"", "\"Footprint\" \"Package_SO:SOIC-8\""),
                                "\"SOIC* DIP*\"", "\"SOIC*\"");
    std::string good = put("good.kicad_sym", with);
    std::string bad = put("bad.kicad_sym", replaced(with, "Package_SO:SOIC-8", "Package_SO:SOIC-9"));
    // Without the folder: a warning that it was not looked for.
    kvortest::RunResult r = kvortest::run_kvor({"--lint", "--rules", "S5.1", good}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.out.find("warning: S5.1: the footprint \"Package_SO:SOIC-8\" is not looked for")) << r.out;
    r = kvortest::run_kvor({"--lint", "--rules", "S5.1", "--footprints", dir / "fp", good, bad}, dir.path());
    EXPECT_EQ(1, r.status) << r.out << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("good.kicad_sym")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("bad.kicad_sym:" + std::to_string(line_of(with, "(property \"Footprint\"")) +
                                            ":3: error: S5.1: the footprint \"Package_SO:SOIC-9\" is not in the footprint "
                                            "libraries"))
        << r.out;
    EXPECT_EQ(2, kvortest::run_kvor({"--lint", "--footprints", dir / "none", good}, dir.path()).status);
}

}  // namespace
