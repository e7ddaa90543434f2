// The conversion's reader that keeps only what the whole-library steps need
// and the writer that reads each symbol again when it comes to it
// (kvor_sym_lib_read_texts, kvor_sym_lib_write_texts) against the whole
// model: the same bytes, the same messages in the same order, the same
// result, over libraries that exercise every whole-library step and over
// every library of the corpus and the fixtures.
#include <gtest/gtest.h>

#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kvorout.h"
#include "kvorsymnorm.h"
#include "kvortest.h"

namespace {

struct Run {
    int ok = 0;
    std::string out, err;
};

std::string taken()
{
    size_t n = 0;
    char* p = kvor_out_memory_take(&n);
    kvor_out_reset();
    std::string s(p ? p : "", n);
    free(p);
    return s;
}

// The whole model, as the driver read it before.
Run whole(const std::string& in, int kicad)
{
    Run r;
    KvorSymLib lib;
    {
        kvortest::Capture cap(2);
        r.ok = kvor_sym_lib_read_as(in.data(), in.size(), "t.kicad_sym", &lib, kicad, true);
        r.err = cap.take();
    }
    if (!r.ok) return r;
    kvor_out_memory();
    r.ok = kvor_sym_lib_write(lib, kicad);
    r.out = taken();
    return r;
}

// The texts, every symbol written on the helpers (no size too small).
Run texts(const std::string& in, int kicad)
{
    Run r;
    KvorSymLib lib;
    KvorSymTexts t;
    size_t keep = kvor_sym_read_par_min;
    kvor_sym_read_par_min = 0;
    {
        kvortest::Capture cap(2);
        r.ok = kvor_sym_lib_read_texts(in.data(), in.size(), "t.kicad_sym", &lib, kicad, false, &t);
        r.err = cap.take();
    }
    kvor_sym_read_par_min = keep;
    if (!r.ok) return r;
    kvor_out_memory();
    r.ok = kvor_sym_lib_write_texts(lib, t, kicad);
    r.out = taken();
    return r;
}

// 1 when the file is one that the driver reads as texts; kicad its form.
bool as_texts(const std::string& in, int* kicad)
{
    long v = kvor_sym_file_version(in.data(), in.size());
    int rule = kvor_sym_version_rule(v);
    *kicad = kvor_sym_version_kicad(v);
    return rule == KVOR_SYM_VERSION_OWN || rule == KVOR_SYM_VERSION_OLDER;
}

void same(const std::string& in, const std::string& what)
{
    int kicad = 9;
    if (!as_texts(in, &kicad)) return;
    Run a = whole(in, kicad), b = texts(in, kicad);
    EXPECT_EQ(a.ok, b.ok) << what;
    EXPECT_EQ(a.err, b.err) << what;
    if (a.out != b.out) {
        size_t p = 0;
        while (p < a.out.size() && p < b.out.size() && a.out[p] == b.out[p]) p++;
        ADD_FAILURE() << what << ": the texts differ at byte " << p << ": "
                      << a.out.substr(p > 60 ? p - 60 : 0, 120) << " / " << b.out.substr(p > 60 ? p - 60 : 0, 120);
    }
}

std::string sym(const std::string& name, const std::string& body)
{
    return "(symbol \"" + name + "\" (in_bom yes) (on_board yes)\n" + body +
           " (symbol \"" + name + "_1_1\" (rectangle (start -1 -1) (end 1 1) (stroke (width 0.254)) (fill (type "
           "background)))\n  (pin input line (at -3.81 0 0) (length 2.54) (name \"A\" (effects (font (size 1.27 "
           "1.27)))) (number \"1\" (effects (font (size 1.27 1.27)))))))\n";
}

std::string prop(const char* name, const std::string& value)
{
    return std::string(" (property \"") + name + "\" \"" + value + "\" (at 0 0 0) (effects (font (size 1.27 1.27)) hide))\n";
}

std::string derived(const std::string& name, const std::string& parent, const std::string& body)
{
    return "(symbol \"" + name + "\" (extends \"" + parent + "\")\n" + prop("Reference", "D") + body + ")\n";
}

std::string libv(const char* v, const std::string& body)
{
    return std::string("(kicad_symbol_lib (version ") + v + ") (generator \"x\")\n" + body + ")\n";
}

}  // namespace

// Each whole-library step that changes a symbol after it was read: power
// moved to the root, a later symbol of the same name, ki_keywords and
// ki_fp_filters inherited (own or not, along chains), KiCad 10's rules
// (parents after their children, a derived symbol's power dropped), with
// the messages the steps give and the errors that refuse the file.
TEST(SymTextsParallel, WholeLibraryStepsGiveTheWholeModelsBytes)
{
    std::string kw = prop("ki_keywords", "kw"), ff = prop("ki_fp_filters", "ff*");
    std::string bodies[] = {
        sym("A", kw + ff) + derived("B", "A", "") + derived("C", "B", prop("ki_fp_filters", "own*")) +
            derived("D", "C", prop("ki_keywords", "ownk")) + derived("E", "A", kw + ff),
        sym("P", "") + derived("Q", "P", " (power)\n") + sym("R", " (power)\n") + derived("S", "R", " (power)\n"),
        sym("A", kw) + sym("B", "") + sym("A", ff) + derived("C", "A", ""),
        derived("C", "A", "") + sym("A", kw + ff) + derived("D", "C", " (power)\n"),
        sym("A", "") + derived("B", "X", ""),
        sym("A", "") + derived("B", "A", " (power)\n") + sym("A", "") + derived("C", "A", " (power)\n"),
        sym("Z", ff) + sym("A", kw) + derived("M", "Z", "") + derived("B", "A", ff),
    };
    const char* versions[] = {"20241209", "20251024", "20231120", "20211014"};
    for (const std::string& b : bodies)
        for (const char* v : versions) same(libv(v, b), std::string(v) + "\n" + b);
    // Many symbols (every helper holds some), a warning in the part of one.
    std::string big;
    for (int i = 0; i < 600; i++) {
        std::string n = "S" + std::to_string(i);
        big += sym(n, i % 5 == 0 ? kw : ff);
        if (i % 3 == 0) big += derived("D" + std::to_string(i), n, i % 6 == 0 ? " (power)\n" : "");
        if (i == 300)
            big += sym("S7", " (property \"Value\" \"v\" (at 0 0 0) (effects (font (size 1 1)) (justify mirror)))\n");
    }
    for (const char* v : versions) same(libv(v, big), std::string("big ") + v);
}

// A text held as pieces of the file: the lines it shares with the file
// taken from there (runs of lines, lines that the text leaves out or adds),
// its own lines as they are; the records only when they are shorter.
TEST(SymTexts, PiecesOfTheFile)
{
    const std::string A = "\t(symbol \"A\"\n", P = "\t\t(property \"Reference\" \"U\")\n";
    const std::string E = "\t\t(embedded_fonts no)\n", O = "\t\t(old)\n", C = "\t)\n";
    struct Case {
        std::string file;
        size_t from;  // where the text's first line is looked for
        std::string text;
        std::string recs;  // the records: I OFF LEN / T "BYTES", or "" for none
    } cases[] = {
        {"x\n" + A + P + C, 2, A + P + C, "I 2 45"},
        // a line added, then the file again
        {A + P + P + C, 0, A + P + E + P + C, "I 0 42 T \"" + E + "\" I 42 32"},
        // a line of the file left out
        {A + O + P + C, 0, A + P + C, "I 0 13 I 21 32"},
        // nothing in common; the file's last line without its LF
        {"(kicad_symbol_lib (symbol A))", 0, A + P + C, ""},
        {A + P + "\t)", 0, A + P + C, "I 0 42 T \"" + C + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string &file = c.file, &text = c.text;
        std::string rec = "keep";
        int ok = kvor_sym_pieces_make(text.data(), text.size(), file.data(), file.size(), c.from, &rec);
        std::string got;
        for (size_t i = 4; i + 5 <= rec.size();) {
            u_int32_t a, b;
            memcpy(&a, rec.data() + i + 1, 4);
            if (!got.empty()) got += " ";
            if (rec[i] == 'I') {
                memcpy(&b, rec.data() + i + 5, 4);
                got += "I " + std::to_string(a) + " " + std::to_string(b);
                i += 9;
            } else {
                got += "T \"" + rec.substr(i + 5, a) + "\"";
                i += 5 + a;
            }
        }
        EXPECT_EQ(c.recs, got);
        EXPECT_EQ(!c.recs.empty(), ok == 1);
        EXPECT_EQ(0u, rec.compare(0, 4, "keep"));  // appended to what was there
        if (ok) {
            EXPECT_LT(rec.size() - 4, text.size());
            std::string back;
            kvor_sym_pieces_text(rec.data() + 4, rec.size() - 4, file.data(), &back);
            EXPECT_EQ(text, back);
            kvor_out_memory();
            EXPECT_EQ(1, kvor_sym_pieces_out(rec.data() + 4, rec.size() - 4, file.data(), file.size(), nullptr));
            EXPECT_EQ(text, taken());
        } else {
            EXPECT_EQ("keep", rec);
        }
    }
}

// A library in KiCad's own layout, whose texts are held as pieces of the
// file: the same bytes as the whole model, also when a derived symbol's
// (power) makes its root, already written, a power symbol.
TEST(SymTextsParallel, PiecesGiveTheWholeModelsBytes)
{
    std::string body;
    for (int i = 0; i < 40; i++) {
        std::string n = "S" + std::to_string(i);
        body += sym(n, prop("ki_keywords", "k" + std::to_string(i))) + derived("D" + n, n, "");
    }
    ::Run k = whole(libv("20241209", body), 9);
    ASSERT_EQ(1, k.ok) << k.err;
    same(k.out, "KiCad's layout");
    std::string power = k.out;
    size_t at = power.find("\t\t(extends \"S7\")\n");
    ASSERT_NE(std::string::npos, at);
    power.insert(at + 17, "\t\t(power)\n");
    same(power, "KiCad's layout, a derived symbol's power");
    // a line in every symbol that the normal form adds
    std::string added = k.out;
    for (size_t p = 0; (p = added.find("\t\t(embedded_fonts no)\n", p)) != std::string::npos;) added.erase(p, 22);
    same(added, "KiCad's layout less a line");
}

// A regular file, mapped, its symbols read again through its descriptor
// when written (on the helpers, and in one go): the whole model's bytes; a
// file cut short between the reading and the writing fails the symbol that
// is no longer there, with a message naming it, and nothing after it.
TEST(SymTextsParallel, SymbolsReadAgainFromTheFile)
{
    std::string body;
    for (int i = 0; i < 200; i++) {
        std::string n = "S" + std::to_string(199 - i);  // not in the output's order
        body += sym(n, prop("ki_keywords", "k" + n)) + derived("D" + n, n, "");
    }
    const std::string in = libv("20241209", body);
    ::Run want = whole(in, 9);
    ASSERT_EQ(1, want.ok) << want.err;
    kvortest::TempDir dir;
    const std::string path = dir / "t.kicad_sym";
    for (size_t par_min : {static_cast<size_t>(0), static_cast<size_t>(-1)}) {
        for (bool cut : {false, true}) {
            SCOPED_TRACE(std::string(par_min ? "one go" : "helpers") + (cut ? ", cut short" : ""));
            {
                std::ofstream o(path, std::ios::binary);
                o << in;
            }
            FILE* f = fopen(path.c_str(), "rb");
            ASSERT_NE(nullptr, f);
            KvorSymMap map;
            ASSERT_EQ(1, kvor_sym_map_file(f, &map));
            KvorSymLib lib;
            KvorSymTexts t;
            size_t keep = kvor_sym_read_par_min;
            kvor_sym_read_par_min = 0;  // the reader on its helpers: the texts' form
            int ok = kvor_sym_lib_read_texts(map.data, map.size, "t.kicad_sym", &lib, 9, true, &t);
            kvor_sym_read_par_min = par_min;
            ASSERT_EQ(1, ok);
            ASSERT_EQ(lib.symbols.size(), t.spans.size());
            t.fd = fileno(f);
            // Cut before the last symbol of the file, S0's derived one.
            if (cut) {
                ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(in.rfind("(symbol \"DS0\""))));
            }
            kvortest::Capture cap(2);
            kvor_out_memory();
            ok = kvor_sym_lib_write_texts(lib, t, 9);
            std::string out = taken(), err = cap.take();
            kvor_sym_read_par_min = keep;
            fclose(f);
            if (!cut) {
                EXPECT_EQ(1, ok);
                EXPECT_EQ("", err);
                EXPECT_TRUE(want.out == out) << "the bytes differ";
            } else {
                EXPECT_EQ(0, ok);
                EXPECT_EQ("kvor: the symbol {DS0} could not be read again\n", err);
                // the symbols before it in the output's order, and no more
                size_t at = out.find("(symbol \"DS0\"");
                EXPECT_EQ(std::string::npos, at);
                EXPECT_EQ(0u, want.out.compare(0, out.size(), out));
            }
        }
    }
}

// Every .kicad_sym of the corpus and of the fixtures.
TEST(SymTextsParallel, CorpusAndFixturesGiveTheWholeModelsBytes)
{
    std::vector<std::string> dirs = {std::string(KVOR_SOURCE_DIR) + "/../shared/corpus/sym"};
    std::vector<std::string> files;
    for (const char* sub : {"sym", "symcli", "symdraw", "symframe", "symread", "fuzz", "symdir"})
        dirs.push_back(std::string(KVOR_FIXTURES) + "/" + sub);
    for (size_t d = 0; d < dirs.size(); d++) {
        DIR* dp = opendir(dirs[d].c_str());
        if (!dp) continue;
        while (struct dirent* e = readdir(dp)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            std::string path = dirs[d] + "/" + n;
            if (n.size() > 10 && n.compare(n.size() - 10, 10, ".kicad_sym") == 0) {
                files.push_back(path);
            } else if (n.find('.') == std::string::npos || n.find(".kicad_symdir") != std::string::npos) {
                dirs.push_back(path);  // a folder (opendir fails on a file)
            }
        }
        closedir(dp);
    }
    if (files.empty()) GTEST_SKIP() << "no libraries";
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream b;
        b << in.rdbuf();
        same(b.str(), f);
    }
}
