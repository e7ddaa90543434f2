// Files embedded in symbols: the fixtures of fixtures/symembed against
// KiCad 9's and KiCad 10's own re-save of them (NAME.k9, NAME.k10: kicad-cli
// sym upgrade --force NAME.kicad_sym -o NAME.kN), what is refused, the
// reading on threads, and the command line's paths (--check, --in-place,
// folders, no output on a refusal).
#include <gtest/gtest.h>

#include <dirent.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "kvorout.h"
#include "kvorpichtml.h"
#include "kvorsym10.h"
#include "kvorsymembed.h"
#include "kvorsymnorm.h"
#include "kvortest.h"

#include "fuzz/kvorfuzz_sym.h"

namespace {

const std::string kDir = std::string(KVOR_FIXTURES) + "/symembed";

struct Read {
    int ok = 0;
    KvorSymLib lib;
    std::string err;
};

Read read_as(const std::string& text, int kicad)
{
    Read r;
    kvortest::Capture cap(2);
    r.ok = kvor_sym_lib_read_as(text.data(), text.size(), "t.kicad_sym", &r.lib, kicad, true);
    r.err = cap.take();
    return r;
}

std::string written(const KvorSymLib& lib, int kicad)
{
    kvor_out_memory();
    EXPECT_EQ(1, kvor_sym_lib_write(lib, kicad));
    size_t n = 0;
    char* p = kvor_out_memory_take(&n);
    kvor_out_reset();
    std::string s(p ? p : "", n);
    free(p);
    return s;
}

// The text without its generator lines.
std::string sans_generator(const std::string& t)
{
    std::string o;
    size_t at = 0;
    while (at < t.size()) {
        size_t e = t.find('\n', at);
        e = e == std::string::npos ? t.size() : e + 1;
        if (t.compare(at, 11, "\t(generator") != 0) o.append(t, at, e - at);
        at = e;
    }
    return o;
}

std::vector<std::string> fixtures()
{
    std::vector<std::string> names;
    if (DIR* d = opendir(kDir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 10 && n.compare(n.size() - 10, 10, ".kicad_sym") == 0) names.push_back(n.substr(0, n.size() - 10));
        }
        closedir(d);
    }
    return names;
}

}  // namespace

TEST(SymEmbedJudged, AsKiCad9And10ResaveThem)
{
    std::vector<std::string> names = fixtures();
    ASSERT_GE(names.size(), 5u);
    for (const std::string& n : names) {
        std::string text = kvortest::read_file(kDir + "/" + n + ".kicad_sym");
        long v = kvor_sym_file_version(text.data(), text.size());
        int own = kvor_sym_version_kicad(v);
        if (kvortest::exists(kDir + "/" + n + ".k9")) {
            ASSERT_EQ(9, own) << n;
            Read r = read_as(text, 9);
            ASSERT_EQ(1, r.ok) << n << ": " << r.err;
            EXPECT_EQ(kvortest::read_file(kDir + "/" + n + ".k9"), written(r.lib, 9)) << n;
        }
        ASSERT_TRUE(kvortest::exists(kDir + "/" + n + ".k10")) << n;
        std::string want10 = kvortest::read_file(kDir + "/" + n + ".k10");
        Read r = read_as(text, 10);
        ASSERT_EQ(1, r.ok) << n << ": " << r.err;
        if (own == 10) {
            EXPECT_EQ(want10, written(r.lib, 10)) << n;
        } else {
            // A file of KiCad 9 as KiCad 10 saves it (kvor's generator lines).
            kvor_sym_lib_to_10(&r.lib);
            EXPECT_EQ(sans_generator(want10), sans_generator(written(r.lib, 10))) << n;
        }
    }
}

TEST(SymEmbed, TheModelHoldsWhatWasRead)
{
    Read r = read_as(kvortest::read_file(kDir + "/layout.kicad_sym"), 9);
    ASSERT_EQ(1, r.ok) << r.err;
    const KvorSymbol* l6 = nullptr;
    const KvorSymbol* l5 = nullptr;
    for (const KvorSymbol& s : r.lib.symbols) {
        if (s.name == "L6") l6 = &s;
        if (s.name == "L5") l5 = &s;
    }
    ASSERT_TRUE(l6 && l5);
    // Two lists merged, by the bytes of the names.
    ASSERT_EQ(3u, l6->files.size());
    EXPECT_EQ("R", l6->files[0].name);
    EXPECT_EQ("c", l6->files[1].name);
    EXPECT_EQ("r", l6->files[2].name);
    EXPECT_EQ("123abc", l6->files[1].checksum);
    EXPECT_EQ(KVOR_SYM_FILE_MODEL, l6->files[0].type);
    EXPECT_EQ(49474u, kvor_sym_file_size(l6->files[0]));  // the size its compressed frame gives
    EXPECT_EQ(3u, kvor_sym_file_size(l6->files[1]));      // "QUFB": three bytes stored
    ASSERT_EQ(1u, l5->files.size());
    EXPECT_EQ("n\"q\\\ttab", l5->files[0].name);
    EXPECT_EQ("QUFB", l5->files[0].data);  // the words between the bars joined
    EXPECT_EQ(KVOR_SYM_FILE_OTHER, l5->files[0].type);
    EXPECT_EQ("", l5->files[0].checksum);
}

TEST(SymEmbed, FontsAreKeptOnlyWithEmbeddedFonts)
{
    Read r = read_as(kvortest::read_file(kDir + "/fonts.kicad_sym"), 9);
    ASSERT_EQ(1, r.ok) << r.err;
    ASSERT_EQ(2u, r.lib.symbols.size());
    EXPECT_EQ(1u, r.lib.symbols[0].files.size());
    ASSERT_EQ(1u, r.lib.symbols[1].files.size());
    EXPECT_EQ("notes.txt", r.lib.symbols[1].files[0].name);
    EXPECT_NE(std::string::npos, r.err.find("t.kicad_sym:7: warning: the fonts embedded in the symbol {F2} are dropped"))
        << r.err;
}

// What KiCad refuses, crashes on or loses data on is refused, at its place.
TEST(SymEmbed, BadInputIsRefusedAtItsPlace)
{
    auto lib = [](const std::string& files) {
        return "(kicad_symbol_lib (version 20241209) (generator \"x\")\n(symbol \"A\"\n" + files + "\n))\n";
    };
    auto file = [](const std::string& items) { return "(embedded_files (file (name \"f\") " + items + "))"; };
    struct Case {
        std::string in;
        const char* err;
    } cases[] = {
        {lib(file("(type other) (checksum \"1\")")), "t.kicad_sym:3:17: an embedded file without data (KiCad drops it"},
        {lib(file("(data ||)")), "t.kicad_sym:3:17: an embedded file without data"},
        {lib(file("(data | |)")), "an embedded file without data"},
        {lib(file("(data QUFB)")), "t.kicad_sym:3:40: \"|\" expected (base64 data between bars) {QUFB}"},
        {lib(file("(data \"|QUFB|\")")), "\"|\" expected (base64 data between bars) {\"|QUFB|\"}"},
        {lib(file("(data |QU|FB|)")), "t.kicad_sym:3:40: ')' expected after the data's closing \"|\" {|QU|FB|}"},
        {lib(file("(data |QU| |FB|)")), "')' expected after the data's closing \"|\" {|FB|}"},
        {lib(file("(data |QUFB)")), "t.kicad_sym:3:34: the data's closing \"|\" missing {(data |QUFB)}"},
        {lib(file("(data |12 34|)")), "t.kicad_sym:3:40: base64 data expected (KiCad refuses a number) {|12}"},
        {lib(file("(data |QU (x) FB|)")), "base64 data expected {(x)}"},
        {lib(file("(data |QUFB|) (data |QkJC|)")), "t.kicad_sym:3:48: a second (data) in an embedded file"},
        {lib(file("(type pdf) (data |QUFB|)")), "t.kicad_sym:3:40: datasheet, font, model, worksheet or other expected {pdf}"},
        {lib(file("(type) (data |QUFB|)")), "a value expected in (type)"},
        {lib(file("(data |QUFB|) (checksum \"1\" \"2\")")), "one item too many in (checksum ...) {\"2\"}"},
        {lib(file("(data |QUFB|) (size 3)")), "t.kicad_sym:3:48: (size) is not part of an embedded file {(size 3)}"},
        {lib("(embedded_files (file (type other) (name \"f\") (data |QUFB|)))"),
         "t.kicad_sym:3:23: an embedded file must begin with its (name ...) (KiCad 9 crashes on it) {(type other)}"},
        {lib("(embedded_files (file (name \"\") (data |QUFB|)))"), "an embedded file without a name (KiCad refuses it)"},
        {lib("(embedded_files (file (name 12) (data |QUFB|)))"), "the file's name expected (a string) {12}"},
        {lib("(embedded_files (file (name \"f\") (name \"g\") (data |QUFB|)))"), "a second (name) in an embedded file"},
        {lib("(embedded_files (folder))"), "t.kicad_sym:3:17: (folder) is not part of the embedded files {(folder)}"},
        {lib("(embedded_files x)"), "unexpected word in the embedded files {x}"},
        {lib("(embedded_files (file (name \"f\") (data |QUFB|)) (file (name \"f\") (data |QkJC|)))"),
         "t.kicad_sym:3:49: a second embedded file of the name {f} with other data (KiCad keeps one of them)"},
        {"(kicad_symbol_lib (version 20241209) (symbol \"A\") (embedded_files))",
         "(embedded_files) is not part of a symbol library"},
        {"(kicad_symbol_lib (version 20251024) (embedded_fonts no) (symbol \"A\"))",
         "(embedded_fonts) is not part of a symbol library"},
    };
    for (const Case& c : cases) {
        Read r = read_as(c.in, 9);
        EXPECT_EQ(0, r.ok) << c.in;
        EXPECT_NE(std::string::npos, r.err.find(c.err)) << c.in << "\n" << r.err;
        EXPECT_EQ(0u, r.err.find("kvor: t.kicad_sym:")) << r.err;
    }
}

TEST(SymEmbed, ASecondFileOfOneNameAndDataIsDropped)
{
    Read r = read_as("(kicad_symbol_lib (version 20241209) (generator \"x\")\n(symbol \"A\"\n"
                     "(embedded_files (file (name \"f\") (type model) (data |QUFB|)))\n"
                     "(embedded_files (file (name \"f\") (type font) (data |QUFB|) (checksum \"2\")))))\n",
                     9);
    ASSERT_EQ(1, r.ok) << r.err;
    ASSERT_EQ(1u, r.lib.symbols[0].files.size());
    EXPECT_EQ(KVOR_SYM_FILE_MODEL, r.lib.symbols[0].files[0].type);  // the first, as KiCad keeps it
    EXPECT_EQ("kvor: t.kicad_sym:4: warning: a second embedded file of one name and data is dropped, as KiCad drops it\n",
              r.err);
}

// A library large enough to be read on threads, files in many of its
// symbols, gives the model and messages of one pass.
TEST(SymEmbedThreads, SameModelAsOnePass)
{
    std::string t = "(kicad_symbol_lib (version 20241209) (generator \"x\")\n";
    for (int i = 0; i < 600; i++) {
        std::string nm = "S" + std::to_string(i);
        t += "(symbol \"" + nm + "\" (in_bom yes) (on_board yes)\n"
             " (property \"Reference\" \"U\" (at 0 1.27 0) (effects (font (size 1.27 1.27))))\n"
             " (symbol \"" + nm + "_1_1\" (rectangle (start -1 -1) (end 1 1) (stroke (width 0.254)) (fill (type background))))\n";
        if (i % 2 == 0) {
            std::string data(76 * (i % 7) + i % 5 + 1, 'Q');
            for (size_t k = 76; k < data.size(); k += 77) data.insert(k, "\n\t");
            t += " (embedded_files (file (name \"d" + std::to_string(i) + ".pdf\") (type datasheet) (data |" + data +
                 "|) (checksum \"" + std::to_string(i) + "\")))\n";
        }
        if (i % 3 == 0) t += " (embedded_fonts yes) (embedded_files (file (name \"f.ttf\") (type font) (data |QUFB|)))\n";
        if (i == 301) t += " (embedded_files (file (name \"d300.pdf\") (data |QUFB|)) (file (name \"d300.pdf\") (data |QUFB|)))\n";
        t += ")\n";
    }
    t += ")\n";
    size_t keep = kvor_sym_read_par_min;
    kvor_sym_read_par_min = static_cast<size_t>(-1);
    Read one = read_as(t, 9);
    kvor_sym_read_par_min = 0;
    Read par = read_as(t, 9);
    kvor_sym_read_par_min = keep;
    ASSERT_EQ(1, one.ok) << one.err;
    EXPECT_EQ(1, par.ok);
    EXPECT_EQ(one.err, par.err);
    EXPECT_NE("", one.err);
    EXPECT_EQ(kvorfuzz::dump_sym_lib(one.lib), kvorfuzz::dump_sym_lib(par.lib));
    EXPECT_EQ(written(one.lib, 9), written(par.lib, 9));
}

// The command line: a normal file is normal (--check), --in-place writes
// KiCad's form, a folder keeps the files through a split and a join, and a
// refused file leaves the output as it was.
TEST(SymEmbedCli, EveryPathKeepsTheFiles)
{
    kvortest::TempDir dir;
    std::string in = kvortest::read_file(kDir + "/datasheet.kicad_sym");
    std::string k9 = kvortest::read_file(kDir + "/datasheet.k9");
    ASSERT_TRUE(kvortest::write_file(dir / "k9.kicad_sym", k9));
    ASSERT_TRUE(kvortest::write_file(dir / "in.kicad_sym", in));
    kvortest::RunResult r = kvortest::run_kvor({"--check", "k9.kicad_sym"}, dir.path());
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ("", r.out);
    r = kvortest::run_kvor({"--check", "in.kicad_sym"}, dir.path());
    EXPECT_EQ(1, r.status) << r.err;
    r = kvortest::run_kvor({"--in-place", "in.kicad_sym"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(k9, kvortest::read_file(dir / "in.kicad_sym"));
    // A split: each symbol's file in KiCad 10's form; joined back, the same.
    std::string k10 = kvortest::read_file(kDir + "/k10.kicad_sym");
    ASSERT_TRUE(kvortest::write_file(dir / "k10.kicad_sym", k10));
    r = kvortest::run_kvor({"k10.kicad_sym", "split.kicad_symdir"}, dir.path());
    ASSERT_EQ(0, r.status) << r.err;
    std::string part = kvortest::read_file(dir / "split.kicad_symdir/A.kicad_sym");
    std::string want10 = kvortest::read_file(kDir + "/k10.k10");
    size_t at = want10.find("\t\t(embedded_fonts");
    ASSERT_NE(std::string::npos, at);
    EXPECT_NE(std::string::npos, part.find(want10.substr(at))) << part.substr(0, 400);
    r = kvortest::run_kvor({"split.kicad_symdir", "joined.kicad_sym"}, dir.path());
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(sans_generator(want10), sans_generator(kvortest::read_file(dir / "joined.kicad_sym")));
    r = kvortest::run_kvor({"--check", "split.kicad_symdir"}, dir.path());
    EXPECT_EQ(0, r.status) << r.out << r.err;
    // A refusal: nothing written, the old output kept.
    std::string bad = in;
    bad.replace(bad.find("(type datasheet)"), 16, "(type pdf)");
    ASSERT_TRUE(kvortest::write_file(dir / "bad.kicad_sym", bad));
    ASSERT_TRUE(kvortest::write_file(dir / "out.kicad_sym", "old\n"));
    r = kvortest::run_kvor({"bad.kicad_sym", "out.kicad_sym"}, dir.path());
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.err.find("kvor: bad.kicad_sym:6:48: datasheet, font, model")) << r.err;
    EXPECT_EQ("old\n", kvortest::read_file(dir / "out.kicad_sym"));
    r = kvortest::run_kvor({"bad.kicad_sym"}, dir.path());
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
}

// The page names each file under its symbol with its type and size, its
// name escaped.
TEST(SymEmbedPage, NamesEachFileWithTypeAndSize)
{
    Read r = read_as(kvortest::read_file(kDir + "/layout.kicad_sym"), 9);
    ASSERT_EQ(1, r.ok) << r.err;
    KvorSymFile hostile;
    hostile.name = "</ul><script>alert(1)</script>";
    hostile.data = "QUFBQQ==";
    r.lib.symbols[0].files.push_back(hostile);
    std::string page;
    kvor_pic_html(r.lib, "t", &page);
    EXPECT_EQ(std::string::npos, page.find(hostile.name));
    EXPECT_NE(std::string::npos, page.find("<li>&lt;/ul&gt;&lt;script&gt;alert(1)&lt;/script&gt; (other, 4 bytes)"));
    EXPECT_NE(std::string::npos, page.find("<ul class=files><li>R (model, 49474 bytes)<li>c (other, 3 bytes)<li>r (model, 49474 bytes)</ul>"));
    EXPECT_NE(std::string::npos, page.find("<li>n&quot;q\\\ttab (other, 3 bytes)</ul>"));
}
