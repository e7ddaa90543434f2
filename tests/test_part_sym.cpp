// The part dialogue on a KiCad 6+ symbol library: in memory (the model,
// edited by kvor_sym_part_edit in a child on a terminal) and through the
// built kvor (kvor --part NAME in.kicad_sym out.kicad_sym).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "kvor_part_steps.h"
#include "kvor_pty.h"
#include "kvortest.h"
#include "kvorpart.h"
#include "kvorsymlib.h"

namespace {

// ---------------------------------------------------------------------------
// The model of a small library and a text of all of it that the edit may touch.

KvorSymProperty prop(const char* name, const char* value, KvorIU x = 0, KvorIU y = 0, bool hide = false)
{
    KvorSymProperty p;
    p.name = name;
    p.value = value;
    p.at = {x, y};
    p.effects.hide = hide;
    return p;
}

// Type and shape indexes by name, as the model holds them.
u_int8_t type_of(const char* name)
{
    for (unsigned i = 0; i < KVOR_SYM_PIN_TYPE_COUNT; i++)
        if (!strcmp(kvor_sym_pin_types[i], name)) return static_cast<u_int8_t>(i);
    ADD_FAILURE() << "no pin type " << name;
    return 0;
}
u_int8_t shape_of(const char* name)
{
    for (unsigned i = 0; i < KVOR_SYM_PIN_SHAPE_COUNT; i++)
        if (!strcmp(kvor_sym_pin_shapes[i], name)) return static_cast<u_int8_t>(i);
    ADD_FAILURE() << "no pin shape " << name;
    return 0;
}

KvorSymPin pin(const char* num, const char* name, const char* type, const char* shape, KvorIU x, KvorIU y,
               int angle = 0)
{
    KvorSymPin p;
    p.number = num;
    p.name = name;
    p.type = type_of(type);
    p.shape = shape_of(shape);
    p.at = {x, y};
    p.angle = angle;
    p.length = 25400;
    return p;
}

KvorSymbol root(const char* name, const char* ref)
{
    KvorSymbol s;
    s.name = name;
    s.properties = {prop("Reference", ref, 0, 25400), prop("Value", name, 0, -25400), prop("Footprint", "", 0, 0, true),
                    prop("Datasheet", "", 0, 0, true), prop("Description", "", 0, 0, true)};
    return s;
}

// R: two passive pins (the first with an alternate), hidden pin numbers, a
// pin name offset of 0, a user property and keywords, one derived symbol;
// U: two units and a De Morgan body style, pins "A1" and "0" beside the
// plain numbers, pin 4 hidden; OTHER: one pin.
KvorSymLib small_lib()
{
    KvorSymLib lib;
    KvorSymbol r = root("R", "R");
    r.pin_numbers_hide = true;
    r.pin_names_offset = 0;
    r.properties[4].value = "Resistor";
    r.properties.push_back(prop("MPN", "RC0603", 100, 200, true));
    r.properties.push_back(prop("ki_keywords", "res", 0, 0, true));
    KvorSymUnit body;
    body.unit = 0;
    body.body = 1;
    KvorSymItem rect;
    rect.kind = KVOR_SYM_RECTANGLE;
    rect.a = {-10160, 25400};
    rect.b = {10160, -25400};
    body.items.push_back(rect);
    r.units.push_back(body);
    KvorSymUnit u1;
    u1.unit = 1;
    u1.body = 1;
    u1.pins = {pin("1", "~", "passive", "line", 0, 38100, 270), pin("2", "~", "passive", "line", 0, -38100, 90)};
    u1.pins[0].alternates.push_back({"ALT", type_of("output"), shape_of("clock")});
    r.units.push_back(u1);
    lib.symbols.push_back(r);

    KvorSymbol d = root("R_US", "R");
    d.extends = "R";
    lib.symbols.push_back(d);

    KvorSymbol u = root("U", "U");
    for (int unit = 1; unit <= 2; unit++)
        for (int style = 1; style <= 2; style++) {
            KvorSymUnit su;
            su.unit = unit;
            su.body = style;
            KvorSymItem c;
            c.kind = KVOR_SYM_CIRCLE;
            c.radius = 50800;
            su.items.push_back(c);
            if (unit == 1) {
                su.pins = {pin("1", "A", "input", style == 1 ? "line" : "inverted", -76200, 0),
                           pin("2", "B", "input", "line", -76200, -25400),
                           pin("3", "Y", "output", "line", 76200, 0, 180)};
            } else {
                su.pins = {pin("5", "A", "input", "line", -76200, 0), pin("6", "B", "input", "line", -76200, -25400),
                           pin("7", "Y", "output", "line", 76200, 0, 180)};
            }
            u.units.push_back(su);
        }
    KvorSymUnit common;
    common.unit = 0;
    common.body = 0;
    common.pins = {pin("4", "GND", "power_in", "line", 0, -76200, 90), pin("A1", "X", "passive", "line", 0, 76200, 270),
                   pin("0", "Z", "free", "non_logic", 25400, 76200, 270)};
    common.pins[0].hide = true;
    u.units.push_back(common);
    lib.symbols.push_back(u);

    KvorSymbol o = root("OTHER", "J");
    KvorSymUnit ou;
    ou.unit = 1;
    ou.body = 1;
    ou.pins = {pin("1", "P", "passive", "line", 0, 0)};
    o.units.push_back(ou);
    lib.symbols.push_back(o);
    return lib;
}

std::string effects(const KvorSymEffects& e)
{
    std::ostringstream o;
    o << " size " << e.size_h << "x" << e.size_w << " j" << int(e.hjust) << int(e.vjust) << (e.hide ? " hide" : "");
    return o.str();
}

// Every member the edit may touch, one line each, in model order.
std::string dump(const KvorSymLib& lib)
{
    std::ostringstream o;
    for (const KvorSymbol& s : lib.symbols) {
        o << "symbol " << s.name;
        if (!s.extends.empty()) o << " extends " << s.extends;
        o << (s.power ? " power" : "") << (s.pin_numbers_hide ? " nums-hidden" : "")
          << (s.pin_names_hide ? " names-hidden" : "") << " offset " << s.pin_names_offset << "\n";
        for (const KvorSymFile& f : s.files)
            o << "  file " << f.name << " " << int(f.type) << " " << f.data << " " << f.checksum << "\n";
        for (const KvorSymProperty& p : s.properties)
            o << "  property " << p.name << "=" << p.value << " at " << p.at.x << "," << p.at.y << effects(p.effects)
              << "\n";
        for (const KvorSymUnit& u : s.units) {
            o << "  unit " << u.unit << "_" << u.body << " items " << u.items.size() << "\n";
            for (const KvorSymItem& it : u.items)
                o << "    item " << int(it.kind) << " " << it.a.x << "," << it.a.y << " " << it.b.x << "," << it.b.y
                  << " r" << it.radius << " w" << it.stroke.width << " s" << int(it.stroke.type) << " f"
                  << int(it.fill.type) << "\n";
            for (const KvorSymPin& p : u.pins) {
                o << "    pin " << p.number << " " << p.name << " " << kvor_sym_pin_types[p.type] << " "
                  << kvor_sym_pin_shapes[p.shape] << " at " << p.at.x << "," << p.at.y << " " << p.angle << " len "
                  << p.length << (p.hide ? " hidden" : "") << " sizes " << p.name_size << "," << p.number_size;
                for (const KvorSymAlternate& a : p.alternates)
                    o << " alt " << a.name << " " << kvor_sym_pin_types[a.type] << " " << kvor_sym_pin_shapes[a.shape];
                o << "\n";
            }
        }
    }
    return o.str();
}

// kvor_sym_part_edit(lib, part) in a child on a terminal, answered with
// steps; the child's result and the dump of the library after it.
struct EditRun {
    KvorPty pty;
    int rvl = -1;
    std::string after;
};

void run_edit(EditRun& run, const KvorSymLib& lib, const std::string& part, const std::vector<Step>& steps)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    ASSERT_TRUE(run.pty.start([&] {
        close(fds[0]);
        KvorSymLib copy = lib;
        int rvl = kvor_sym_part_edit(&copy, part.c_str());
        std::string text = std::to_string(rvl) + "\n" + dump(copy);
        size_t at = 0;
        while (at < text.size()) {
            ssize_t w = write(fds[1], text.data() + at, text.size() - at);
            if (w <= 0) return 1;
            at += static_cast<size_t>(w);
        }
        return 0;
    }));
    close(fds[1]);
    answer_all(run.pty, steps);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    ASSERT_EQ(0, run.pty.wait()) << run.pty.out();
    size_t nl = got.find('\n');
    ASSERT_NE(std::string::npos, nl) << run.pty.out();
    run.rvl = std::stoi(got.substr(0, nl));
    run.after = got.substr(nl + 1);
}

std::string replace_all_cr(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

// Replaces the one line of text that starts with from by to (lines end in LF).
std::string replace_line(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at == std::string::npos) return text;
    size_t end = text.find('\n', at);
    return text.replace(at, end + 1 - at, to);
}

// The questions of the symbol R with every answer empty but the ones given.
std::vector<Step> r_steps()
{
    return {
        {"Name [R] ", "\r"},
        {"Reference [R] ", "\r"},
        {"Text offset [0] ", "\r"},
        {"Display pin number y/[N] ", "\r"},
        {"Display pin name [Y]/n ", "\r"},
        {"Unit count [1] ", "\r"},
        {"Unit can't be swapped [N]/y ", "\r"},
        {"Power component y/[N] ", "\r"},
        {"Alias,[R_US].Enter to terminate ", "\r"},
        {"Alias,Enter to terminate ", "\r"},
        {"Pin count [2] ", "\r"},
        {"Pin number 1 ", "\r"},
        {"Pin name [~] ", "\r"},
        {etype_question('P'), "\r"},
        {shape_question("L"), "\r"},
        {"Pin number 2 ", "\r"},
        {"Pin name [~] ", "\r"},
        {etype_question('P'), "\r"},
        {shape_question("L"), "\r"},
    };
}

TEST(PartSym, EveryDefaultKeepsTheSymbol)
{
    EditRun run;
    KvorSymLib lib = small_lib();
    std::vector<Step> steps = r_steps();
    run_edit(run, lib, "R", steps);
    EXPECT_EQ(1, run.rvl);
    EXPECT_EQ(dump(lib), run.after);
    // The screen as in kvor, but for the empty line that main writes first.
    std::vector<std::string> screen = screen_of(steps);
    screen.erase(screen.begin());
    expect_same_lines(screen, screen_lines(run.pty.out()));
}

// An edited symbol keeps the files embedded in it.
TEST(PartSym, EmbeddedFilesAreKept)
{
    EditRun run;
    KvorSymLib lib = small_lib();
    KvorSymFile f;
    f.name = "r.pdf";
    f.type = KVOR_SYM_FILE_DATASHEET;
    f.data = "QUFB";
    f.checksum = "1";
    for (KvorSymbol& s : lib.symbols)
        if (s.name == "R") s.files.push_back(f);
    std::vector<Step> steps = r_steps();
    steps[1].keys = "RN\r";
    run_edit(run, lib, "R", steps);
    EXPECT_EQ(1, run.rvl);
    EXPECT_NE(std::string::npos, run.after.find("symbol R nums-hidden offset 0\n  file r.pdf 0 QUFB 1\n")) << run.after;
}

// Two units in two body styles: the numbers offered are the symbol's own
// (1, 2, 3, then 5 after the 4 of the common unit), the pins of one number
// answer together, and the pins "A1" and "0", which no question can name,
// stay as they are.
TEST(PartSym, EveryDefaultKeepsAMultiUnitSymbol)
{
    EditRun run;
    KvorSymLib lib = small_lib();
    std::vector<Step> steps = {
        {"Name [U] ", "\r"},
        {"Reference [U] ", "\r"},
        {"Text offset [20] ", "\r"},
        {"Display pin number [Y]/n ", "\r"},
        {"Display pin name [Y]/n ", "\r"},
        {"Unit count [2] ", "\r"},
        {"Unit can't be swapped [N]/y ", "\r"},
        {"Power component y/[N] ", "\r"},
        {"Alias,Enter to terminate ", "\r"},
        {"Pin count [7] ", "\r"},
    };
    const char* names[] = {"A", "B", "Y", "GND", "A", "B", "Y"};
    const char types[] = {'I', 'I', 'O', 'W', 'I', 'I', 'O'};
    for (int i = 0; i < 7; i++) {
        steps.push_back({"Pin number " + std::to_string(i + 1) + " ", "\r"});
        steps.push_back({"Pin name [" + std::string(names[i]) + "] ", "\r"});
        steps.push_back({etype_question(types[i]), "\r"});
        steps.push_back({shape_question("L"), "\r"});
    }
    run_edit(run, lib, "U", steps);
    EXPECT_EQ(1, run.rvl);
    EXPECT_EQ(dump(lib), run.after);
}

// Typed answers change what they name and nothing else: the reference, pin
// name display, unit lock (ki_locked before the keywords), one pin's name,
// type and shape (its alternate kept), the other pin untouched.
TEST(PartSym, TypedAnswersChangeWhatTheyName)
{
    EditRun run;
    KvorSymLib lib = small_lib();
    std::vector<Step> steps = r_steps();
    steps[1].keys = "RN\r";
    steps[3].keys = "y\r";
    steps[6].keys = "y\r";
    steps[12].keys = "TOP END\r";
    steps[13].keys = "o\r";
    steps[14].keys = "c\r";
    run_edit(run, lib, "R", steps);
    EXPECT_EQ(1, run.rvl);
    std::string want = dump(lib);
    want = replace_line(want, "symbol R nums-hidden", "symbol R offset 0\n");
    want = replace_line(want, "  property Reference=R at", "  property Reference=RN at 0,25400 size 12700x12700 j00\n");
    want = replace_line(want, "  property ki_keywords=res",
                        "  property ki_locked= at 0,0 size 12700x12700 j00\n"
                        "  property ki_keywords=res at 0,0 size 12700x12700 j00 hide\n");
    want = replace_line(want, "    pin 1 ~ passive line",
                        "    pin 1 TOP_END output clock at 0,38100 270 len 25400 sizes 12700,12700 alt ALT output clock\n");
    EXPECT_EQ(want, run.after);
}

// A new name: the symbol, its Value and the derived symbol's parent follow;
// a typed alias renames the derived symbol offered, a further one is a new
// derived symbol with the parent's fields; a smaller pin count drops pin 2.
TEST(PartSym, RenameAliasesAndFewerPins)
{
    EditRun run;
    KvorSymLib lib = small_lib();
    std::vector<Step> steps = r_steps();
    steps[0].keys = "RES\r";
    steps[8].keys = "RES_US\r";
    steps[9].keys = "RES:EU\r";
    steps.insert(steps.begin() + 10, {"Alias,Enter to terminate ", "\r"});
    steps[11].keys = "1\r";
    steps.resize(16);
    run_edit(run, lib, "R", steps);
    EXPECT_EQ(1, run.rvl);
    std::string want = dump(lib);
    want = replace_line(want, "symbol R nums", "symbol RES nums-hidden offset 0\n");
    want = replace_line(want, "  property Value=R at 0,-25400", "  property Value=RES at 0,-25400 size 12700x12700 j00\n");
    want = replace_line(want, "    pin 2 ", "");
    want = replace_line(want, "symbol R_US extends R", "symbol RES_US extends RES offset 5080\n");
    want = replace_line(want, "  property Value=R_US", "  property Value=RES_US at 0,-25400 size 12700x12700 j00\n");
    want += "symbol RES{colon}EU extends RES offset 5080\n"
            "  property Reference=R at 0,25400 size 12700x12700 j00\n"
            "  property Value=RES:EU at 0,-25400 size 12700x12700 j00\n"
            "  property Footprint= at 0,0 size 12700x12700 j00 hide\n"
            "  property Datasheet= at 0,0 size 12700x12700 j00 hide\n"
            "  property Description= at 0,0 size 12700x12700 j00 hide\n"
            "  property ki_keywords=res at 0,0 size 12700x12700 j00 hide\n";
    EXPECT_EQ(want, run.after);
}

// A symbol the library lacks is made as the legacy editor makes a
// component (the layout of its worked example, in mils times 254), after
// the others, which stay as they were.
TEST(PartSym, NewSymbolAsTheLegacyEditorMakesIt)
{
    EditRun run;
    KvorSymLib lib = small_lib();
    std::vector<Step> steps = new_component_steps("74HC00", 14);
    run_edit(run, lib, "74HC00", steps);
    EXPECT_EQ(1, run.rvl);
    std::string want = dump(lib) +
                       "symbol 74HC00 offset 25400\n"
                       "  property Reference=U at 114300,114300 size 15240x15240 j22\n"
                       "  property Value=74HC00 at 114300,-139700 size 15240x15240 j22\n"
                       "  property Footprint= at 0,0 size 12700x12700 j00 hide\n"
                       "  property Datasheet= at 0,0 size 12700x12700 j00 hide\n"
                       "  property Description= at 0,0 size 12700x12700 j00 hide\n"
                       "  unit 0_0 items 1\n"
                       "    item 3 -114300,-114300 114300,114300 r0 w254 s1 f0\n";
    for (int i = 1; i <= 14; i++) {
        bool left = i <= 7;
        long long y = left ? 250 - 100 * (i - 1) : 350 - 100 * (i - 8);
        want += "    pin " + std::to_string(i) + " " + std::to_string(i) + " input line at " +
                std::to_string(left ? -750 * 254 : 750 * 254) + "," + std::to_string(y * 254) + " " +
                (left ? "0" : "180") + " len 76200 sizes 15240,15240\n";
    }
    EXPECT_EQ(want, run.after);
}

// A pin number the symbol lacks is a new pin in the common unit, at the
// place the layout gives the fourth of four pins; a smaller unit count
// drops the second unit.
TEST(PartSym, NewPinAndFewerUnits)
{
    EditRun run;
    KvorSymLib lib = small_lib();
    std::vector<Step> steps = {
        {"Name [U] ", "\r"},
        {"Reference [U] ", "\r"},
        {"Text offset [20] ", "\r"},
        {"Display pin number [Y]/n ", "\r"},
        {"Display pin name [Y]/n ", "\r"},
        {"Unit count [2] ", "1\r"},
        {"Unit can't be swapped [N]/y ", "\r"},
        {"Power component y/[N] ", "\r"},
        {"Alias,Enter to terminate ", "\r"},
        {"Pin count [7] ", "4\r"},
    };
    const char* names[] = {"A", "B", "Y", "GND"};
    const char types[] = {'I', 'I', 'O', 'W'};
    for (int i = 0; i < 3; i++) {
        steps.push_back({"Pin number " + std::to_string(i + 1) + " ", "\r"});
        steps.push_back({"Pin name [" + std::string(names[i]) + "] ", "\r"});
        steps.push_back({etype_question(types[i]), "\r"});
        steps.push_back({shape_question("L"), "\r"});
    }
    steps.push_back({"Pin number 4 ", "9\r"});
    steps.push_back({"Pin name [9] ", "\r"});
    steps.push_back({etype_question('I'), "\r"});
    steps.push_back({shape_question("L"), "\r"});
    run_edit(run, lib, "U", steps);
    EXPECT_EQ(1, run.rvl);
    std::string want = dump(lib);
    // Units 2_1 and 2_2 go, pin 4 of the common unit goes, pin 9 comes.
    for (int style = 1; style <= 2; style++) {
        size_t at = want.find("  unit 2_" + std::to_string(style));
        size_t end = want.find("  unit ", at + 1);
        want.erase(at, end - at);
    }
    want = replace_line(want, "    pin 4 GND", "");
    // W = 9 * 20 = 180, H = 40 + 200 = 240: the fourth pin is the second
    // on the right, at x 90 + 60, y 120 - 20 - 100.
    want = replace_line(want, "symbol OTHER",
                        "    pin 9 9 input line at 38100,0 180 len 15240 sizes 15240,15240\n"
                        "symbol OTHER offset 5080\n");
    EXPECT_EQ(want, run.after);
}

// A larger unit count than the symbol draws cannot be kept (KiCad keeps no
// unit without a drawing): the symbol stays as it is, and a warning says so.
TEST(PartSym, LargerUnitCountIsWarnedAbout)
{
    EditRun run;
    KvorSymLib lib = small_lib();
    std::vector<Step> steps = r_steps();
    steps[5].keys = "3\r";
    run_edit(run, lib, "R", steps);
    EXPECT_EQ(1, run.rvl);
    EXPECT_EQ(dump(lib), run.after);
    EXPECT_NE(std::string::npos,
              replace_all_cr(run.pty.out())
                  .find("kvor: warning: the symbol {R} is drawn in 1 unit(s), not 3: KiCad keeps no unit without a "
                        "drawing, so it has 1\n"))
        << run.pty.out();
}

// Refusals before anything is asked or written: a derived symbol named,
// and answers that would give two symbols one name.
TEST(PartSym, DerivedSymbolIsRefused)
{
    KvorSymLib lib = small_lib();
    kvortest::Capture err(2);
    EXPECT_EQ(0, kvor_sym_part_edit(&lib, "R_US"));
    std::string text = err.take();
    EXPECT_NE(std::string::npos, text.find("{R_US} is derived from {R}")) << text;
}

TEST(PartSym, TwoSymbolsOfOneNameAreRefused)
{
    EditRun run;
    KvorSymLib lib = small_lib();
    std::vector<Step> steps = r_steps();
    steps[0].keys = "OTHER\r";
    run_edit(run, lib, "R", steps);
    EXPECT_EQ(0, run.rvl);
    EXPECT_NE(std::string::npos, run.pty.out().find("two symbols named {OTHER}")) << run.pty.out();
}

// ---------------------------------------------------------------------------
// kvor --part NAME in.kicad_sym out.kicad_sym, as a user runs it. The
// fixture is KiCad 9's re-save of a small library: R (hidden pin numbers,
// offset 0, a user property, keywords, filters, an alternate, the derived
// R_US), GATE (two units, one named, unit lock, hidden power pins, a pin
// "EP"), OTHER.

using kvortest::TempDir;

std::string sym_fixture() { return kvortest::read_file(std::string(KVOR_FIXTURES) + "/part/sym_in.kicad_sym"); }

// The library as kvor writes it: KiCad's generator lines replaced by kvor's.
std::string as_kvor(std::string lib)
{
    const std::string from = "\t(generator \"kicad_symbol_editor\")\n\t(generator_version \"9.0\")\n";
    size_t at = lib.find(from);
    EXPECT_NE(std::string::npos, at);
    if (at != std::string::npos) lib.replace(at, from.size(), "\t(generator \"kvor\")\n\t(generator_version \"1.40\")\n");
    return lib;
}

// The text of the top-level symbol named name ("\t(symbol \"NAME\"\n" up to
// the next top-level symbol or the end of the library).
std::string symbol_text(const std::string& lib, const std::string& name)
{
    size_t at = lib.find("\n\t(symbol \"" + name + "\"\n");
    if (at == std::string::npos) return "<no " + name + ">";
    size_t end = lib.find("\n\t(symbol \"", at + 1);
    if (end == std::string::npos) end = lib.rfind("\n)");
    return lib.substr(at + 1, end - at);
}

class PartSymDefaults : public ::testing::TestWithParam<const char*> {};

// Standard input not a terminal: every question takes its default, and
// the library comes back as it was but for the generator lines.
TEST_P(PartSymDefaults, KeepTheLibrary)
{
    TempDir dir;
    ASSERT_TRUE(kvortest::write_file(dir / "in.kicad_sym", sym_fixture()));
    kvortest::RunResult r =
        kvortest::run_kvor({"--part", GetParam(), dir / "in.kicad_sym", dir / "out.kicad_sym"}, dir.path());
    ASSERT_EQ(0, r.status) << r.err;
    expect_same_lines(text_lines(as_kvor(sym_fixture())), text_lines(kvortest::read_file(dir / "out.kicad_sym")));
}

INSTANTIATE_TEST_SUITE_P(Symbols, PartSymDefaults, ::testing::Values("R", "GATE", "OTHER"));

// kvor --part NAME in out on a terminal, in dir.
struct SymPartRun {
    TempDir dir;
    KvorPty pty;
    std::vector<std::string> args;
    std::vector<char*> argv;

    bool start(const std::string& part, const std::string& in_name, const std::string& in, const std::string& out_name)
    {
        if (!kvortest::write_file(dir / in_name, in)) return false;
        args = {KVOR_BIN, "--part", part, dir / in_name, dir / out_name};
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return pty.exec(KVOR_BIN, argv.data());
    }
};

// A changed reference and a changed pin: the lines that hold them change,
// and nothing else (pin 7 of the other unit, which looked the same, stays).
TEST(PartSym, ChangedReferenceAndPinInTheFile)
{
    SymPartRun run;
    ASSERT_TRUE(run.start("GATE", "in.kicad_sym", sym_fixture(), "out.kicad_sym"));
    std::vector<Step> steps = {
        {"Name [GATE] ", "\r"},
        {"Reference [U] ", "IC\r"},
        {"Text offset [20] ", "\r"},
        {"Display pin number [Y]/n ", "\r"},
        {"Display pin name [Y]/n ", "\r"},
        {"Unit count [2] ", "\r"},
        {"Unit can't be swapped [Y]/n ", "\r"},
        {"Power component y/[N] ", "\r"},
        {"Alias,Enter to terminate ", "\r"},
        {"Pin count [8] ", "7\r"},
    };
    const char* names[] = {"A", "B", "Y", "GND", "A", "B", "Y", "VCC"};
    const char types[] = {'I', 'I', 'O', 'W', 'I', 'I', 'O', 'W'};
    const int nums[] = {1, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 7; i++) {
        int n = nums[i];
        steps.push_back({"Pin number " + std::to_string(n) + " ", "\r"});
        steps.push_back({"Pin name [" + std::string(names[n - 1]) + "] ", n == 3 ? "OUT\r" : "\r"});
        steps.push_back({etype_question(types[n - 1]), n == 3 ? "t\r" : "\r"});
        steps.push_back({shape_question(n == 3 || n == 7 ? "I" : "L"), n == 3 ? "c\r" : "\r"});
    }
    // Pin 8 is not asked for: the count of 7 leaves it out.
    answer_all(run.pty, steps);
    ASSERT_EQ(0, run.pty.wait()) << run.pty.out();
    std::string want = as_kvor(sym_fixture());
    auto replace_at = [&](size_t at, const std::string& from, const std::string& to) {
        ASSERT_NE(std::string::npos, at) << from;
        ASSERT_EQ(from, want.substr(at, from.size()));
        want.replace(at, from.size(), to);
    };
    replace_at(want.find("(property \"Reference\" \"U\""), "(property \"Reference\" \"U\"", "(property \"Reference\" \"IC\"");
    size_t pin3 = want.rfind("(pin output inverted", want.find("(number \"3\""));
    replace_at(pin3, "(pin output inverted", "(pin tri_state clock");
    replace_at(want.find("(name \"Y\"", pin3), "(name \"Y\"", "(name \"OUT\"");
    // Pin 8 (VCC) goes: from its "(pin" line to the one after its closing line.
    size_t vcc = want.rfind("\t\t\t(pin ", want.find("(name \"VCC\""));
    size_t vcc_end = want.find("\n\t\t\t)\n", vcc) + 6;
    want.erase(vcc, vcc_end - vcc);
    expect_same_lines(text_lines(want), text_lines(kvortest::read_file(run.dir / "out.kicad_sym")));
}

// A new symbol with an alias is written as the legacy editor writes the
// same answers to a .kicad_sym file, and the rest of the library stays.
TEST(PartSym, NewSymbolAsFromALegacyLibrary)
{
    if (!kvortest::lib_conversion()) GTEST_SKIP() << "library conversion not built yet";
    std::vector<Step> steps = new_component_steps("NEW", 3);
    steps[1].keys = "IC\r";
    steps[8].keys = "NEW_A\r";
    steps.insert(steps.begin() + 9, {"Alias,Enter to terminate ", "\r"});
    steps[10] = {"Pin count [14] ", "3\r"};
    steps[11 + 1].keys = "CLK\r";             // pin 1's name
    steps[11 + 2].keys = "o\r";               // its type
    steps[11 + 7].keys = "lc\r";              // pin 2's shape
    std::string outs[2];
    for (int legacy = 0; legacy < 2; legacy++) {
        SymPartRun run;
        if (legacy)
            ASSERT_TRUE(run.start("NEW", "in.lib", "EESchema-LIBRARY Version 2.3\n#\n#End Library\n", "out.kicad_sym"));
        else
            ASSERT_TRUE(run.start("NEW", "in.kicad_sym", sym_fixture(), "out.kicad_sym"));
        answer_all(run.pty, steps);
        ASSERT_EQ(0, run.pty.wait()) << run.pty.out();
        outs[legacy] = kvortest::read_file(run.dir / "out.kicad_sym");
    }
    for (const char* name : {"NEW", "NEW_A"}) {
        EXPECT_EQ(symbol_text(outs[1], name), symbol_text(outs[0], name)) << name;
        EXPECT_EQ(std::string::npos, symbol_text(outs[0], name).find("<no ")) << name;
    }
    // The library is the fixture with the two symbols in their places.
    std::string rest = outs[0];
    for (const char* name : {"NEW", "NEW_A"}) {
        std::string t = symbol_text(rest, name);
        rest.erase(rest.find(t), t.size());
    }
    expect_same_lines(text_lines(as_kvor(sym_fixture())), text_lines(rest));
}

// The dialogue on a legacy library written as a .kicad_sym file is the
// conversion of the library it writes: an alias copies the fields of its
// component as KiCad copies them from the ALIAS line after them.
TEST(PartSym, LegacyDialogueToSymIsTheConversionOfItsLibrary)
{
    if (!kvortest::lib_conversion()) GTEST_SKIP() << "library conversion not built yet";
    std::vector<Step> steps = new_component_steps("NEW", 2);
    steps[1].keys = "IC\r";
    steps[8].keys = "NEW_A\r";
    steps.insert(steps.begin() + 9, {"Alias,Enter to terminate ", "\r"});
    steps[10] = {"Pin count [14] ", "2\r"};
    std::string outs[2];
    const char* names[2] = {"out.lib", "out.kicad_sym"};
    TempDir conv;
    for (int i = 0; i < 2; i++) {
        SymPartRun run;
        ASSERT_TRUE(run.start("NEW", "in.lib", "EESchema-LIBRARY Version 2.3\n#\n#End Library\n", names[i]));
        answer_all(run.pty, steps);
        ASSERT_EQ(0, run.pty.wait()) << run.pty.out();
        outs[i] = kvortest::read_file(run.dir / names[i]);
    }
    ASSERT_TRUE(kvortest::write_file(conv / "out.lib", outs[0]));
    kvortest::RunResult r = kvortest::run_kvor({conv / "out.lib", conv / "conv.kicad_sym"}, conv.path());
    ASSERT_EQ(0, r.status) << r.err;
    expect_same_lines(text_lines(kvortest::read_file(conv / "conv.kicad_sym")), text_lines(outs[1]));
}

// What cannot be done leaves the output as it was and says why.
TEST(PartSym, RefusalsLeaveTheOutput)
{
    struct Case {
        const char* part;
        const char* in;
        const char* message;
    } cases[] = {
        {"R_US", nullptr, "{R_US} is derived from {R}"},
        {"X", "(kicad_symbol_lib (version 20251025) (generator \"x\"))\n", "format version 20251025 is newer"},
        {"X", "(kicad_symbol_lib (version 20241209) (generator \"x\")\n", "in.kicad_sym:"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_TRUE(kvortest::write_file(dir / "in.kicad_sym", c.in ? c.in : sym_fixture()));
        ASSERT_TRUE(kvortest::write_file(dir / "out.kicad_sym", "old\n"));
        kvortest::RunResult r =
            kvortest::run_kvor({"--part", c.part, dir / "in.kicad_sym", dir / "out.kicad_sym"}, dir.path());
        EXPECT_EQ(1, r.status) << c.message;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_EQ("old\n", kvortest::read_file(dir / "out.kicad_sym"));
        EXPECT_EQ((std::vector<std::string>{"in.kicad_sym", "out.kicad_sym"}), dir.names());
    }
}

} // namespace
