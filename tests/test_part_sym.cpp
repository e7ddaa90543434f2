// The part dialogue on a KiCad 6+ symbol library: in memory (the model,
// edited by kvor_sym_part_edit in a child on a terminal) and through the
// built kvor (kvor --part NAME in.kicad_sym out.kicad_sym).
#include <gtest/gtest.h>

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

} // namespace
