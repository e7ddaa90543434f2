// The pictures end to end, as a user runs kvor: a library (.lib with its
// .dcm, or .kicad_sym) into an existing directory (one SVG per symbol, unit
// and body style, named as kicad-cli names them), into one sheet (.svg) and
// into one page (.html); a library that cannot be read writes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "kvorlint_page.h"
#include "kvorpic.h"
#include "kvorpicconv.h"
#include "kvorpichtml.h"
#include "kvorpicsvg.h"
#include "kvorsymnorm.h"
#include "kvortest.h"

namespace {

using kvortest::TempDir;

std::string fixture(const std::string& name) { return kvortest::read_file(std::string(KVOR_FIXTURES) + "/pic/" + name); }

size_t count(const std::string& s, const std::string& what)
{
    size_t n = 0;
    for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += what.size()) n++;
    return n;
}

// The fixtures copied into a directory of their own, with an output
// directory "out" beside them.
struct Work {
    TempDir dir;
    Work()
    {
        for (const char* f : {"pics.lib", "pics.dcm", "pics.kicad_sym", "hostile.kicad_sym"})
            kvortest::write_file(dir / f, fixture(f));
        mkdir((dir / "out").c_str(), 0755);
    }
    std::vector<std::string> out() const
    {
        std::vector<std::string> v;
        if (DIR* d = opendir((dir / "out").c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') v.push_back(e->d_name);
            closedir(d);
        }
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST(PicCli, OneFilePerSymbolUnitAndBodyStyle)
{
    struct Case {
        const char* in;
        std::vector<std::string> names;
    } cases[] = {
        {"pics.lib",
         {"G 7400_unit1.svg", "G 7400_unit1_demorgan.svg", "G 7400_unit2.svg", "G 7400_unit2_demorgan.svg",
          "G7401_unit1.svg", "G7401_unit1_demorgan.svg", "G7401_unit2.svg", "G7401_unit2_demorgan.svg", "R_unit1.svg"}},
        {"pics.kicad_sym", {"LED_unit1.svg", "OPAMP2_unit1.svg", "OPAMP2_unit2.svg", "OPAMP_unit1.svg", "OPAMP_unit2.svg"}},
    };
    for (const Case& c : cases) {
        Work w;
        kvortest::RunResult r = kvortest::run_kvor({c.in, "out"}, w.dir.path());
        ASSERT_EQ(r.status, 0) << c.in << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.in;
        EXPECT_EQ(r.out, "\n") << c.in;
        EXPECT_EQ(w.out(), c.names) << c.in;
        for (const std::string& n : w.out()) {
            std::string svg = kvortest::read_file(w.dir / ("out/" + n));
            EXPECT_EQ(svg.compare(0, 5, "<?xml"), 0) << n;
            ASSERT_GT(svg.size(), 7u) << n;
            EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n") << n;
            EXPECT_NE(svg.find("<title>" + n + "</title>"), std::string::npos) << n;
        }
    }
    // The second unit's reference carries its letter; the derived symbol's
    // own value field, at its own size (1.5 mm: font size 2.0000), and the
    // parent's drawing.
    Work w;
    ASSERT_EQ(kvortest::run_kvor({"pics.kicad_sym", "out"}, w.dir.path()).status, 0);
    std::string u2 = kvortest::read_file(w.dir / "out/OPAMP_unit2.svg");
    EXPECT_NE(u2.find(">U?B</text>"), std::string::npos) << u2;
    std::string d1 = kvortest::read_file(w.dir / "out/OPAMP2_unit1.svg");
    EXPECT_NE(d1.find("font-size=\"2.0000\" text-anchor=\"start\" fill=\"#006464\""), std::string::npos) << d1;
    EXPECT_NE(d1.find(">OPAMP2</text>"), std::string::npos) << d1;
    EXPECT_NE(d1.find(">U?</text>"), std::string::npos) << d1;
    EXPECT_EQ(count(d1, "<path"), count(kvortest::read_file(w.dir / "out/OPAMP_unit1.svg"), "<path"));
    // A run again replaces the files.
    ASSERT_EQ(kvortest::run_kvor({"pics.kicad_sym", "out"}, w.dir.path()).status, 0);
    EXPECT_EQ(w.out().size(), 5u);
}

// Every entry of a directory, hidden ones too.
std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> v;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) v.push_back(e->d_name);
        closedir(d);
    }
    std::sort(v.begin(), v.end());
    return v;
}

// The pictures join what the directory holds: a picture drawn before is
// replaced (keeping its permission bits), other files stay. Nothing changes
// when a picture cannot take its place, and nothing of the run is left.
TEST(PicCli, DirectoryGetsThePicturesAndKeepsTheRest)
{
    Work w;
    kvortest::write_file(w.dir / "out/notes.txt", "mine\n");
    kvortest::write_file(w.dir / "out/LED_unit1.svg", "old\n");
    chmod((w.dir / "out/LED_unit1.svg").c_str(), 0640);
    kvortest::RunResult r = kvortest::run_kvor({"pics.kicad_sym", "out"}, w.dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entries(w.dir / "out"), (std::vector<std::string>{"LED_unit1.svg", "OPAMP2_unit1.svg", "OPAMP2_unit2.svg",
                                                               "OPAMP_unit1.svg", "OPAMP_unit2.svg", "notes.txt"}));
    EXPECT_EQ(kvortest::read_file(w.dir / "out/notes.txt"), "mine\n");
    EXPECT_NE(kvortest::read_file(w.dir / "out/LED_unit1.svg").find("<title>LED_unit1.svg</title>"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat((w.dir / "out/LED_unit1.svg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A folder where a picture goes: refused, the directory as it was.
    kvortest::write_file(w.dir / "out/LED_unit1.svg", "old\n");
    unlink((w.dir / "out/OPAMP_unit2.svg").c_str());
    ASSERT_EQ(mkdir((w.dir / "out/OPAMP_unit2.svg").c_str(), 0755), 0);
    std::vector<std::string> before = entries(w.dir / "out");
    r = kvortest::run_kvor({"pics.kicad_sym", "out"}, w.dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("OPAMP_unit2.svg"), std::string::npos) << r.err;
    EXPECT_EQ(entries(w.dir / "out"), before);
    EXPECT_EQ(kvortest::read_file(w.dir / "out/LED_unit1.svg"), "old\n");
}

// Two symbols whose names differ only in what a file name cannot hold take
// one file: the later is written, as KiCad writes it, and the user is told.
TEST(PicCli, PicturesThatShareAFileName)
{
    Work w;
    std::string sym = kvortest::read_file(w.dir / "pics.kicad_sym");
    std::string lib = "(kicad_symbol_lib (version 20241209) (generator \"kicad_symbol_editor\") (generator_version \"9.0\")\n";
    for (const char* name : {"A|B", "A*B"})
        lib += std::string(" (symbol \"") + name + "\" (property \"Reference\" \"R\" (at 0 0 0) (effects (font (size 1.27 1.27))))\n"
               "  (property \"Value\" \"" + name + "\" (at 0 -2 0) (effects (font (size 1.27 1.27))))\n"
               "  (symbol \"" + name + "_1_1\" (rectangle (start -1 -1) (end 1 1) (stroke (width 0) (type default)) (fill (type none))))\n )\n";
    lib += ")\n";
    kvortest::write_file(w.dir / "twice.kicad_sym", lib);
    kvortest::RunResult r = kvortest::run_kvor({"twice.kicad_sym", "out"}, w.dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kvor: warning: symbols {A|B} and {A*B} take one file name {A B_unit1.svg}; the picture of {A*B} "
                     "is written\n");
    EXPECT_EQ(w.out(), std::vector<std::string>{"A B_unit1.svg"});
    EXPECT_NE(kvortest::read_file(w.dir / "out/A B_unit1.svg").find(">A*B</text>"), std::string::npos);
}

// The symbols of the library one (a .kicad_sym) copies times, each copy's
// names made its own.
std::string many_symbols(const std::string& one, int copies)
{
    size_t body = one.find("\n (symbol ");
    if (body == std::string::npos) return one;
    std::string syms = one.substr(body + 1, one.rfind(')') - body - 1);
    std::string lib = one.substr(0, body + 1);
    for (int k = 0; k < copies; k++) {
        std::string copy = syms;
        for (const char* name : {"\"OPAMP", "\"LED"})
            for (size_t at = 0; (at = copy.find(name, at)) != std::string::npos; at += strlen(name) + 3)
                copy.insert(at + 1, "K" + std::to_string(k) + "_");
        lib += copy;
    }
    return lib + ")\n";
}

// A library of many symbols is drawn on threads: every picture, the sheet
// and the page are what this thread alone draws of it.
TEST(PicThreads, PicturesSheetAndPageAsOneThreadDrawsThem)
{
    Work w;
    std::string lib = many_symbols(kvortest::read_file(w.dir / "pics.kicad_sym"), 140);
    kvortest::write_file(w.dir / "many.kicad_sym", lib);
    ASSERT_EQ(kvortest::run_kvor({"many.kicad_sym", "out"}, w.dir.path()).status, 0);
    ASSERT_EQ(kvortest::run_kvor({"many.kicad_sym", "many.svg"}, w.dir.path()).status, 0);
    ASSERT_EQ(kvortest::run_kvor({"many.kicad_sym", "many.html"}, w.dir.path()).status, 0);

    KvorSymLib model;
    ASSERT_EQ(kvor_sym_lib_read(lib.data(), lib.size(), "many.kicad_sym", &model), 1);
    unsigned saved = kvor_pic_threads;
    kvor_pic_threads = 1;
    std::vector<std::string> want;
    for (const KvorPicRef& r : kvor_pic_list(model)) {
        KvorPicScene sc;
        kvor_pic_draw(*r.root, r.unit, r.body, &sc);
        kvor_pic_fields(*r.sym, r.unit, r.units, &sc);
        std::string name = kvor_pic_file_name(r.sym->name, r.unit, r.body == 2), svg;
        kvor_pic_svg_unit(sc, name, &svg);
        want.push_back(name);
        EXPECT_EQ(kvortest::read_file(w.dir / ("out/" + name)), svg) << name;
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(entries(w.dir / "out"), want);
    EXPECT_EQ(want.size(), 700u);  // 560 symbols: more than one batch of the page
    std::string sheet, page;
    kvor_pic_svg_sheet(model, "many", &sheet);
    // The page lists the conventions' findings, as the command line has it.
    kvor_pic_html_notes = kvor_lint_page_notes;
    kvor_pic_input_sym = 1;
    kvor_pic_html(model, "many", &page);
    kvor_pic_html_notes = nullptr;
    kvor_pic_threads = saved;
    EXPECT_EQ(kvortest::read_file(w.dir / "many.svg"), sheet);
    EXPECT_EQ(kvortest::read_file(w.dir / "many.html"), page);
}

// A run stopped by a fatal signal while the pictures are written on threads
// (here: files may not grow beyond 600 bytes, SIGXFSZ) leaves the directory
// as it was: the new pictures go, the old ones stay.
TEST(PicThreads, StoppedRunLeavesTheDirectoryAsItWas)
{
    Work w;
    kvortest::write_file(w.dir / "many.kicad_sym", many_symbols(kvortest::read_file(w.dir / "pics.kicad_sym"), 40));
    kvortest::write_file(w.dir / "out/notes.txt", "mine\n");
    kvortest::write_file(w.dir / "out/K7_LED_unit1.svg", "old\n");
    std::vector<std::string> before = entries(w.dir / "out");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 600;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    kvortest::RunResult r = kvortest::run_kvor({"many.kicad_sym", "out"}, w.dir.path());
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("SIGXFSZ"), std::string::npos) << r.out;
    EXPECT_EQ(entries(w.dir / "out"), before);
    EXPECT_EQ(kvortest::read_file(w.dir / "out/K7_LED_unit1.svg"), "old\n");
}

TEST(PicCli, SheetDrawsEachParentOnce)
{
    Work w;
    kvortest::RunResult r = kvortest::run_kvor({"pics.lib", "sheet.svg"}, w.dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string svg = kvortest::read_file(w.dir / "sheet.svg");
    // Four drawings of G/7400 (two units, two styles) and one of R, nine
    // pictures: its alias G7401 uses its parent's.
    EXPECT_EQ(count(svg, "<g id=\"d"), 5u);
    EXPECT_EQ(count(svg, "<use "), 9u);
    EXPECT_NE(svg.find(">G7401 unit B (De Morgan)</text>"), std::string::npos);
    EXPECT_NE(svg.find(">R</text>"), std::string::npos);
    EXPECT_NE(svg.find("<title>pics</title>"), std::string::npos);
}

TEST(PicCli, PageHoldsSymbolsPropertiesAndPins)
{
    Work w;
    kvortest::RunResult r = kvortest::run_kvor({"pics.kicad_sym", "page.html"}, w.dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string h = kvortest::read_file(w.dir / "page.html");
    EXPECT_NE(h.find("<p id=\"counts\">3 symbols (1 derived), 3 units, 9 pins"), std::string::npos);
    EXPECT_EQ(count(h, "<section class=sym "), 3u);
    EXPECT_EQ(count(h, "<figure><svg "), 5u);
    EXPECT_NE(h.find("<a href=\"docs/opamp.pdf\""), std::string::npos);
    EXPECT_NE(h.find("<a href=\"https://example.com/opamp2.pdf\""), std::string::npos);
    EXPECT_NE(h.find("<th>Footprint filters<td>SOIC*3.9x4.9mm*P1.27mm*<"), std::string::npos);
    // The pins as a table of aligned text, the root's only.
    EXPECT_NE(h.find("<details><summary>6 pins</summary><pre class=pins>"
                     "<b>Number  Name  Type      Shape     Unit</b>\n"
                     "3       +     input     line      A\n"
                     "2       -     input     inverted  A\n"
                     "1       ~     output    line      A\n"
                     "5       +     input     clock     B\n"
                     "7       ~     output    line      B\n"
                     "8       V+    power_in  line      all</pre></details>"),
              std::string::npos);
    EXPECT_NE(h.find("\n3       NC    no_connect  line (hidden)  A</pre>"), std::string::npos);
    EXPECT_NE(h.find("Pins: those of <a href=\"#s0\">OPAMP</a>"), std::string::npos);
    // No style but the page's own sheet (the only one its policy lets apply).
    EXPECT_EQ(h.find(" style="), std::string::npos);
    // Nothing fetched: no other file, no network.
    for (const char* fetch : {" src=", "<link", "@import", "url(", "<img", "<iframe", "<object"})
        EXPECT_EQ(h.find(fetch), std::string::npos) << fetch;
}

// A library that cannot be read: exit 1 and nothing written, whatever the
// output (an existing file keeps its bytes).
// A library of 65535 units and 64 symbols derived from it: 4.2 million
// pictures.
std::string many_pictures()
{
    std::string t = "(kicad_symbol_lib (version 20241209) (generator \"x\")\n (symbol \"A\"\n"
                    "  (symbol \"A_65535_1\" (rectangle (start -1 -1) (end 1 1))))\n";
    for (int i = 0; i < 64; i++) t += " (symbol \"D" + std::to_string(i) + "\" (extends \"A\"))\n";
    return t + ")\n";
}

TEST(PicCli, UnreadableLibraryWritesNothing)
{
    const std::string many = many_pictures();
    const std::pair<const char*, const char*> inputs[] = {
        {"many.kicad_sym", many.c_str()},
        {"bad.lib", "EESchema-LIBRARY Version 2.4\nDEF X U 0 40 Y Y 1 F N\nX ~ 1 0 0 100 Q 50 50 1 1 I\nENDDRAW\n"},
        {"bad.kicad_sym", "(kicad_symbol_lib (version 20241209) (symbol \"A\" (symbol \"A_1_1\" (pin input"},
        {"bad2.kicad_sym", "(kicad_symbol_lib (version 20241209) (symbol \"A<\"))\n"},
        {"empty.lib", ""},
        // units up to 99999999: a hundred million pictures
        {"units.kicad_sym", "(kicad_symbol_lib (version 20241209) (generator \"x\")\n (symbol \"A\"\n"
                            "  (symbol \"A_99999999_1\" (rectangle (start -1 -1) (end 1 1)))))\n"},
    };
    for (const auto& in : inputs) {
        for (const char* out : {"out", "new.svg", "old.html"}) {
            Work w;
            kvortest::write_file(w.dir / in.first, in.second);
            kvortest::write_file(w.dir / "old.html", "old");
            kvortest::RunResult r = kvortest::run_kvor({in.first, out}, w.dir.path());
            EXPECT_EQ(r.status, 1) << in.first << " " << out;
            EXPECT_NE(r.err.find(in.first), std::string::npos) << in.first << " " << out << ": " << r.err;
            EXPECT_TRUE(w.out().empty()) << in.first;
            EXPECT_FALSE(kvortest::exists(w.dir / "new.svg")) << in.first;
            EXPECT_EQ(kvortest::read_file(w.dir / "old.html"), "old") << in.first;
        }
    }
}

TEST(PicCli, OutputsThatAreNoPicture)
{
    Work w;
    // A directory that does not exist is a file without an extension.
    kvortest::RunResult r = kvortest::run_kvor({"pics.lib", "nodir"}, w.dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot convert"), std::string::npos) << r.err;
    EXPECT_FALSE(kvortest::exists(w.dir / "nodir"));
    // A netlist has no pictures.
    kvortest::write_file(w.dir / "a.net", "*PADS-PCB*\n*PART*\n*NET*\n*END*\n");
    for (const char* out : {"out", "a.svg", "a.html"}) {
        r = kvortest::run_kvor({"a.net", out}, w.dir.path());
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_NE(r.err.find("cannot convert"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(w.out().empty());
    EXPECT_FALSE(kvortest::exists(w.dir / "a.svg"));
}

}  // namespace

namespace {

// The picture in docs/pictures.md is the sheet kvor draws of the example library.
TEST(PicCli, ReadmeSheetIsCurrent)
{
    TempDir t;
    kvortest::write_file(t / "sample.lib", kvortest::read_file(std::string(KVOR_SOURCE_DIR) + "/examples/sample.lib"));
    ASSERT_EQ(kvortest::run_kvor({"sample.lib", "sample.svg"}, t.path()).status, 0);
    EXPECT_EQ(kvortest::read_file(t / "sample.svg"), kvortest::read_file(std::string(KVOR_SOURCE_DIR) + "/examples/sample.svg"))
        << "make it anew: kvor examples/sample.lib examples/sample.svg";
}

}  // namespace

namespace {

// A KiCad 10 library folder: a root symbol and, in a file of its own, one
// derived from it.
const char kRootFile[] =
    "(kicad_symbol_lib (version 20251024) (generator \"kicad_symbol_editor\")\n"
    " (symbol \"R\" (property \"Reference\" \"R\" (at 0 2 0)) (property \"Value\" \"R\" (at 0 -2 0))\n"
    "  (symbol \"R_1_1\" (rectangle (start -1 -1) (end 1 1))\n"
    "   (pin passive line (at -3.81 0 0) (length 2.54) (name \"A\") (number \"1\")))))\n";
const char kDerivedFile[] =
    "(kicad_symbol_lib (version 20251024) (generator \"kicad_symbol_editor\")\n"
    " (symbol \"R2\" (extends \"R\") (property \"Reference\" \"R\" (at 0 2 0))"
    " (property \"Value\" \"R2\" (at 0 -2 0))))\n";

void folder(const TempDir& w, const std::string& name, const std::vector<std::pair<std::string, std::string>>& files)
{
    mkdir((w / name).c_str(), 0755);
    for (const auto& f : files) kvortest::write_file(w / (name + "/" + f.first), f.second);
}

// The strings of the <text> elements of an SVG file (their markup left
// out), each with its x and y, sorted.
std::vector<std::string> placed_texts(const std::string& svg)
{
    std::vector<std::string> v;
    for (size_t at = 0; (at = svg.find("<text x=\"", at)) != std::string::npos;) {
        size_t end = svg.find("</text>", at);
        if (end == std::string::npos) break;
        size_t x = at + 9, y = svg.find("\" y=\"", x), open = svg.find('>', at);
        std::string s;
        bool tag = false;
        for (size_t i = open + 1; i < end; i++) {
            if (svg[i] == '<' || svg[i] == '>') tag = svg[i] == '<';
            else if (!tag) s += svg[i];
        }
        v.push_back(s + " @" + svg.substr(x, y - x) + " " + svg.substr(y + 5, svg.find('"', y + 5) - y - 5));
        at = end;
    }
    std::sort(v.begin(), v.end());
    return v;
}

TEST(PicCli, FieldOfSeveralLinesIsOneText)
{
    // lines.kicad_sym is KiCad 9's re-save of a crafted symbol: fields
    // holding line breaks (justified each way, turned, a LF first and
    // last), a graphic text of two lines at each vertical justification and
    // a text box. The texts are those of KiCad 9's picture (kicad-cli sym
    // export svg), which KiCad 10 draws alike: a field is one text placed as
    // it would be as one line, its line breaks in its string; a graphic
    // text or a text box is one text per line.
    Work w;
    kvortest::write_file(w.dir / "lines.kicad_sym", fixture("lines.kicad_sym"));
    kvortest::RunResult r = kvortest::run_kvor({"lines.kicad_sym", "out"}, w.dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = kvortest::read_file(w.dir / "out/LINES_unit1.svg");
    const std::vector<std::string> kicad = {
        "\nN1 @52.5688 7.1831",      "A1\nB2 @22.5688 7.8181", "AB\nCD @7.5688 22.2631", "C1\nD2 @27.5688 6.5481",
        "E1\nF2\nG3 @32.5688 7.8181", "EF @7.5688 16.1608",     "GH @7.5688 18.2054",     "H1\nI2\nJ3 @37.5688 6.5481",
        "K1\nL2 @42.5688 7.8181",     "M1\n @47.5688 7.1831",   "P1 @7.5688 27.8181",     "Q2 @7.5688 29.8627",
        "R1 @12.5688 24.5035",        "S2 @12.5688 26.5481",    "U1 @18.0688 22.3181",    "U? @7.5688 12.1031",
        "V2 w @18.0688 24.3627",
    };
    EXPECT_EQ(placed_texts(svg), kicad) << svg;
    // Each line of a field is still drawn on its own, where KiCad draws its
    // letters, and its line breaks are not drawn.
    EXPECT_NE(svg.find("<tspan x=\"7.5688\" y=\"21.2408\" textLength=\"2.5618\" lengthAdjust=\"spacingAndGlyphs\">AB</tspan>"
                       "<tspan display=\"none\">\n</tspan>"
                       "<tspan x=\"7.5688\" y=\"23.2854\" textLength=\"2.7432\" lengthAdjust=\"spacingAndGlyphs\">CD</tspan>"),
              std::string::npos)
        << svg;
}

}  // namespace

TEST(PicCli, FolderIsDrawnAsItsJoinedLibrary)
{
    Work w;
    folder(w.dir, "lib.kicad_symdir", {{"R.kicad_sym", kRootFile}, {"R2.kicad_sym", kDerivedFile}});
    kvortest::RunResult r = kvortest::run_kvor({"lib.kicad_symdir", "out"}, w.dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(w.out(), (std::vector<std::string>{"R2_unit1.svg", "R_unit1.svg"}));
    // The derived symbol takes its parent's drawing from the other file.
    EXPECT_NE(kvortest::read_file(w.dir / "out/R2_unit1.svg").find(">A</text>"), std::string::npos);
    for (const char* out : {"lib.svg", "lib.html"}) {
        r = kvortest::run_kvor({"lib.kicad_symdir/", out}, w.dir.path());
        EXPECT_EQ(r.status, 0) << out << ": " << r.err;
        std::string s = kvortest::read_file(w.dir / out);
        EXPECT_NE(s.find("R2"), std::string::npos) << out;
        EXPECT_NE(s.find(">lib<"), std::string::npos) << out;  // titled by the folder's name
    }
}

TEST(PicCli, BrokenFolderWritesNothing)
{
    const std::string other = std::string(kDerivedFile).replace(std::string(kDerivedFile).find("\"R2\""), 4, "\"R\"");
    const std::vector<std::pair<std::string, std::string>> cases[] = {
        {},                                          // no .kicad_sym file
        {{"R2.kicad_sym", kDerivedFile}},            // a parent in no file
        {{"R.kicad_sym", kRootFile}, {"S.kicad_sym", other}},  // two symbols of one name
        {{"R.kicad_sym", "(kicad_symbol_lib (version 20251024) (symbol \"R\""}},
        {{"R.kicad_sym", "(kicad_symbol_lib (version 20991231))\n"}},  // newer than KiCad 10
    };
    for (const auto& files : cases) {
        for (const char* out : {"out", "new.svg", "old.html"}) {
            Work w;
            folder(w.dir, "bad.kicad_symdir", files);
            kvortest::write_file(w.dir / "old.html", "old");
            kvortest::RunResult r = kvortest::run_kvor({"bad.kicad_symdir", out}, w.dir.path());
            EXPECT_EQ(r.status, 1) << files.size() << " " << out;
            EXPECT_NE(r.err.find("bad.kicad_symdir"), std::string::npos) << out << ": " << r.err;
            EXPECT_TRUE(w.out().empty()) << out;
            EXPECT_FALSE(kvortest::exists(w.dir / "new.svg"));
            EXPECT_EQ(kvortest::read_file(w.dir / "old.html"), "old");
        }
    }
}

TEST(PicCli, KiCad10PinTextsStandFurtherOff)
{
    // The same symbol at KiCad 9's and at KiCad 10's version: the pin number
    // stands 0.1016 mm further above its line in KiCad 10's drawing.
    Work w;
    std::string nine = kRootFile;
    nine.replace(nine.find("20251024"), 8, "20241209");
    kvortest::write_file(w.dir / "nine.kicad_sym", nine);
    kvortest::write_file(w.dir / "ten.kicad_sym", kRootFile);
    auto number_y = [&](const char* in) {
        kvortest::RunResult r = kvortest::run_kvor({in, "out"}, w.dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        std::string s = kvortest::read_file(w.dir / "out/R_unit1.svg");
        size_t at = s.find(">1</text>");
        size_t y = s.rfind(" y=\"", at);
        return at == std::string::npos || y == std::string::npos ? 0.0 : std::stod(s.substr(y + 4));
    };
    double y9 = number_y("nine.kicad_sym"), y10 = number_y("ten.kicad_sym");
    EXPECT_NEAR(y9 - y10, 0.1016, 0.0002);
}
