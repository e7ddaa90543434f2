// KiCad 10's library folders (.kicad_symdir) end to end: the built kvor
// splits a library into a folder, joins a folder into a library and
// normalises a folder into a folder, byte for byte as KiCad 10.0.6 writes
// them (the expected files of tests/fixtures/symdir are its output for the
// inputs beside them); it refuses what KiCad 10 refuses, and what KiCad 10
// would resolve by dropping a symbol; and a failure leaves every folder as
// it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kvortest.h"

namespace {

namespace fs = std::filesystem;
using kvortest::RunResult;
using kvortest::TempDir;
using kvortest::read_file;
using kvortest::run_kvor;
using kvortest::write_file;

const std::string kFix = std::string(KVOR_FIXTURES) + "/symdir/";

// A folder's files, name and bytes, in name order.
std::vector<std::pair<std::string, std::string>> tree(const std::string& dir)
{
    std::vector<std::pair<std::string, std::string>> v;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        v.push_back({n, e.is_directory() ? std::string("<folder>") : read_file(e.path().string())});
    }
    std::sort(v.begin(), v.end());
    return v;
}

void copy_in(const std::string& fixture, const std::string& to)
{
    fs::copy(kFix + fixture, to, fs::copy_options::recursive);
}

// The folder holds exactly the names given (no temporary folder left).
void holds(const TempDir& tmp, std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, tmp.names());
}

TEST(SymDir, SplitJoinAndFolderToFolderAreKiCad10s)
{
    struct Case {
        const char* in;
        const char* out;
        const char* expected;
    } cases[] = {
        {"lib.kicad_sym", "out.kicad_symdir", "split.kicad_symdir"},
        {"dir.kicad_symdir", "out.kicad_symdir", "dirout.kicad_symdir"},
        {"dir.kicad_symdir", "out.kicad_sym", "join.kicad_sym"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " -> " + c.out);
        TempDir tmp;
        copy_in(c.in, tmp / c.in);
        RunResult r = run_kvor({c.in, c.out}, tmp.path());
        EXPECT_EQ(0, r.status) << r.err;
        if (fs::is_directory(kFix + c.expected))
            EXPECT_EQ(tree(kFix + c.expected), tree(tmp / c.out));
        else
            EXPECT_EQ(read_file(kFix + c.expected), read_file(tmp / c.out));
        holds(tmp, {c.in, c.out});
    }
}

TEST(SymDir, AJoinGoesToStandardOutputAlone)
{
    TempDir tmp;
    copy_in("dir.kicad_symdir", tmp / "dir.kicad_symdir");
    RunResult r = run_kvor({"dir.kicad_symdir"}, tmp.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(read_file(kFix + "join.kicad_sym"), r.out);
}

TEST(SymDir, AnOlderLibrarySplitIsAtKiCad10sVersionWithKvorsGeneratorLines)
{
    TempDir tmp;
    copy_in("lib9.kicad_sym", tmp / "lib9.kicad_sym");
    RunResult r = run_kvor({"lib9.kicad_sym", "out.kicad_symdir"}, tmp.path());
    EXPECT_EQ(0, r.status) << r.err;
    auto want = tree(kFix + "split9.kicad_symdir");
    for (auto& f : want) {
        std::string& t = f.second;
        size_t a = t.find("\t(generator \""), b = t.find("\t(symbol ");
        ASSERT_NE(std::string::npos, a);
        t.replace(a, b - a, "\t(generator \"kvor\")\n\t(generator_version \"1.40\")\n");
    }
    EXPECT_EQ(want, tree(tmp / "out.kicad_symdir"));
}

TEST(SymDir, InPlaceKeepsWhatKiCad10LeavesAlone)
{
    // The folder converted into itself, and --in-place: the files made
    // normal, the file without a symbol and the other file kept as they were.
    for (bool option : {false, true}) {
        SCOPED_TRACE(option ? "--in-place" : "DIR DIR");
        TempDir tmp;
        copy_in("dir.kicad_symdir", tmp / "dir.kicad_symdir");
        RunResult r = option ? run_kvor({"--in-place", "dir.kicad_symdir"}, tmp.path())
                             : run_kvor({"dir.kicad_symdir", "dir.kicad_symdir"}, tmp.path());
        EXPECT_EQ(0, r.status) << r.err;
        auto want = tree(kFix + "dirout.kicad_symdir");
        want.push_back({"E.kicad_sym", read_file(kFix + "dir.kicad_symdir/E.kicad_sym")});
        want.push_back({"README.txt", read_file(kFix + "dir.kicad_symdir/README.txt")});
        std::sort(want.begin(), want.end());
        EXPECT_EQ(want, tree(tmp / "dir.kicad_symdir"));
        holds(tmp, {"dir.kicad_symdir"});
        // Now normal: --check finds nothing.
        r = run_kvor({"--check", "dir.kicad_symdir"}, tmp.path());
        EXPECT_EQ(0, r.status) << r.out << r.err;
        EXPECT_EQ("", r.out);
    }
}

TEST(SymDir, CheckNamesEachFileThatWouldChange)
{
    TempDir tmp;
    copy_in("dir.kicad_symdir", tmp / "d.kicad_symdir");
    // One file already normal.
    fs::copy_file(kFix + "dirout.kicad_symdir/Wrong.kicad_sym", tmp / "d.kicad_symdir/Wrong.kicad_sym",
                  fs::copy_options::overwrite_existing);
    auto before = tree(tmp / "d.kicad_symdir");
    RunResult r = run_kvor({"--check", "d.kicad_symdir/"}, tmp.path());
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("d.kicad_symdir/AB.kicad_sym:1\nd.kicad_symdir/D.kicad_sym:1\nd.kicad_symdir/P.kicad_sym:1\n", r.out);
    EXPECT_EQ(before, tree(tmp / "d.kicad_symdir"));
}

// lib9.kicad_sym with its symbols P and D renamed root and derived, at
// version.
std::string lib9_as(const std::string& root, const std::string& derived, const char* version)
{
    std::string t = read_file(kFix + "lib9.kicad_sym");
    auto put = [&t](const std::string& from, const std::string& to) {
        for (size_t at = t.find(from); at != std::string::npos; at = t.find(from, at + to.size()))
            t.replace(at, from.size(), to);
    };
    put("\"P\"", "\"" + root + "\"");
    put("\"P_1_1\"", "\"" + root + "_1_1\"");
    put("\"D\"", "\"" + derived + "\"");
    put("20241209", version);
    return t;
}

TEST(SymDir, CheckAndInPlaceNeverChangeAFilesVersion)
{
    TempDir tmp;
    copy_in("dir.kicad_symdir", tmp / "d.kicad_symdir");
    // KiCad 9's version is its own: normalised at it. A version between
    // KiCad 9's and 10's would move: named and left as it is.
    std::string between = lib9_as("Q", "QD", "20250101");
    ASSERT_TRUE(write_file(tmp / "d.kicad_symdir/Old.kicad_sym", lib9_as("O", "OD", "20241209")));
    ASSERT_TRUE(write_file(tmp / "d.kicad_symdir/Between.kicad_sym", between));
    RunResult r = run_kvor({"--in-place", "d.kicad_symdir"}, tmp.path());
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("d.kicad_symdir/Between.kicad_sym:1: format version 20250101 lies between"))
        << r.err;
    // It is upgraded with its folder, where its parents are.
    EXPECT_NE(std::string::npos, r.err.find("run: kvor d.kicad_symdir d.kicad_symdir\n")) << r.err;
    EXPECT_EQ(between, read_file(tmp / "d.kicad_symdir/Between.kicad_sym"));
    std::string now = read_file(tmp / "d.kicad_symdir/Old.kicad_sym");
    EXPECT_NE(std::string::npos, now.find("(version 20241209)"));
    EXPECT_EQ(std::string::npos, now.find("in_pos_files"));
    EXPECT_EQ(read_file(kFix + "dirout.kicad_symdir/P.kicad_sym"), read_file(tmp / "d.kicad_symdir/P.kicad_sym"));
}

TEST(SymDir, RefusalsLeaveEveryFolderAsItWas)
{
    // Each case: a change to a copy of dir.kicad_symdir (or a split of a
    // library), the command, a part of the message.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // written into the folder ("" removes)
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"a file that is not a library", {{"X.kicad_sym", "(kicad_symbol_lib (version 20251024)"}},
         {"d.kicad_symdir", "out.kicad_symdir"}, "d.kicad_symdir/X.kicad_sym:1:"},
        {"a missing parent", {{"P.kicad_sym", ""}}, {"d.kicad_symdir", "out.kicad_symdir"},
         "extends {P}, which is in no file of the folder"},
        {"one symbol in two files",
         {{"Z.kicad_sym", "(kicad_symbol_lib (version 20251024) (generator \"x\") (symbol \"W\"))\n"}},
         {"d.kicad_symdir", "out.kicad_sym"}, "the symbol {W} is also in d.kicad_symdir/Wrong.kicad_sym:"},
        {"a newer version", {{"N.kicad_sym", "(kicad_symbol_lib (version 20260101) (generator \"x\"))\n"}},
         {"d.kicad_symdir", "out.kicad_symdir"}, "format version 20260101 is newer than 20251024"},
        {"a folder named as a library", {{"F.kicad_sym/", ""}}, {"d.kicad_symdir", "out.kicad_symdir"},
         "d.kicad_symdir/F.kicad_sym: a folder where a library file is read"},
        {"a bad file, in place", {{"X.kicad_sym", "(kicad_symbol_lib (version 20251024)"}},
         {"d.kicad_symdir", "d.kicad_symdir"}, "X.kicad_sym:1:"},
        {"a bad file, --in-place", {{"X.kicad_sym", "(kicad_symbol_lib (version 20251024)"}},
         {"--in-place", "d.kicad_symdir"}, "the folder is left as it was"},
        {"an output folder that is not empty", {}, {"d.kicad_symdir", "full.kicad_symdir"},
         "[full.kicad_symdir] is not empty"},
        {"two symbols for one file name",
         {{"bar.kicad_sym", "(kicad_symbol_lib (version 20251024) (generator \"x\") (symbol \"a|b\") (symbol "
                            "\"a{bar}b\"))\n"}},
         {"d.kicad_symdir/bar.kicad_sym", "out.kicad_symdir"}, "would both be written to the file {a{bar}b.kicad_sym}"},
        {"parents in a ring across two files",
         {{"R1.kicad_sym", "(kicad_symbol_lib (version 20251024) (generator \"x\") (symbol \"R1\" (extends \"R2\")))\n"},
          {"R2.kicad_sym", "(kicad_symbol_lib (version 20251024) (generator \"x\") (symbol \"R2\" (extends \"R1\")))\n"}},
         {"d.kicad_symdir", "out.kicad_symdir"}, "is among its own parents"},
        {"a folder without a library file", {{"README.txt", ""}, {"AB.kicad_sym", ""}, {"D.kicad_sym", ""},
                                             {"E.kicad_sym", ""}, {"P.kicad_sym", ""}, {"Wrong.kicad_sym", ""}},
         {"d.kicad_symdir", "out.kicad_sym"}, "no .kicad_sym file in the folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        copy_in("dir.kicad_symdir", tmp / "d.kicad_symdir");
        for (const auto& f : c.files) {
            std::string p = tmp / ("d.kicad_symdir/" + f.first);
            if (f.first.back() == '/')
                fs::create_directory(p);
            else if (f.second.empty())
                fs::remove(p);
            else
                ASSERT_TRUE(write_file(p, f.second));
        }
        fs::create_directory(tmp / "full.kicad_symdir");
        ASSERT_TRUE(write_file(tmp / "full.kicad_symdir/mine.txt", "mine\n"));
        auto before = tree(tmp / "d.kicad_symdir");
        RunResult r = run_kvor(c.args, tmp.path());
        EXPECT_EQ(1, r.status);
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_EQ(before, tree(tmp / "d.kicad_symdir"));
        EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"mine.txt", "mine\n"}}),
                  tree(tmp / "full.kicad_symdir"));
        holds(tmp, {"d.kicad_symdir", "full.kicad_symdir"});
    }
}

TEST(SymDir, FileNamesAsKiCad10WritesThem)
{
    // Only "/" and "|" are written otherwise; a name too long for a file
    // is refused.
    struct Case {
        std::string symbol, file;
    } cases[] = {{"a/b", "a{slash}b"}, {"a|b", "a{bar}b"},  {"/", "{slash}"},      {"a b*?~", "a b*?~"},
                 {".", "."},           {"x.kicad_sym", "x.kicad_sym"}, {"\xce\xa9", "\xce\xa9"}, {"{slash}", "{slash}"}};
    std::string body;
    for (const Case& c : cases)
        if (c.symbol != "/") body += " (symbol \"" + c.symbol + "\")";
    TempDir tmp;
    ASSERT_TRUE(write_file(tmp / "l.kicad_sym", "(kicad_symbol_lib (version 20251024) (generator \"x\")" + body + ")\n"));
    RunResult r = run_kvor({"l.kicad_sym", "o.kicad_symdir"}, tmp.path());
    EXPECT_EQ(0, r.status) << r.err;
    std::vector<std::string> want;
    for (const Case& c : cases)
        if (c.symbol != "/") want.push_back(c.file + ".kicad_sym");
    std::sort(want.begin(), want.end());
    std::vector<std::string> got;
    for (const auto& f : tree(tmp / "o.kicad_symdir")) got.push_back(f.first);
    EXPECT_EQ(want, got);

    ASSERT_TRUE(write_file(tmp / "long.kicad_sym", "(kicad_symbol_lib (version 20251024) (generator \"x\") (symbol \"" +
                                                       std::string(250, 'a') + "\"))\n"));
    r = run_kvor({"long.kicad_sym", "p.kicad_symdir"}, tmp.path());
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("too long a name for a file of its own")) << r.err;
    EXPECT_FALSE(kvortest::exists(tmp / "p.kicad_symdir"));
}

} // namespace

namespace {

TEST(Sym10, FilesReadAndConvertedAsKiCad10DoesIt)
{
    // k10read: version 20250101, which KiCad 10 converts: "~" values and
    // pin names empty, an empty ki_keywords gone, the Description of id 10
    // taken as the Description, the derived symbol before its parent, its
    // (power) dropped, pins by number. k10own: the same at 20251024 ("~"
    // kept, its generator lines kept). k10hidden: hidden texts, which
    // KiCad 10 drops for empty properties "Field42" before the Reference.
    // The expected files are KiCad 10's re-saves; kvor's generator lines
    // replace KiCad's for the converted file.
    struct Case {
        const char* in;
        bool converted;
        const char* warning;
    } cases[] = {{"k10read", true, "the (power) of the derived symbol {D} is dropped"},
                 {"k10own", false, "the (power) of the derived symbol {D} is dropped"},
                 {"k10hidden", false, "the hidden text {hid2} is dropped and an empty property \"Field42\" written"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        TempDir tmp;
        std::string in = std::string(c.in) + ".kicad_sym";
        copy_in(in, tmp / in);
        RunResult r = run_kvor({in, "out.kicad_sym"}, tmp.path());
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.warning)) << r.err;
        std::string want = read_file(kFix + c.in + ".out");
        if (c.converted)
            want.replace(want.find("\t(generator \""), want.find("\t(symbol ") - want.find("\t(generator \""),
                         "\t(generator \"kvor\")\n\t(generator_version \"1.40\")\n");
        EXPECT_EQ(want, read_file(tmp / "out.kicad_sym"));
    }
    // At KiCad 9's version the derived symbol before its parent is refused,
    // as KiCad 9 refuses it.
    TempDir tmp;
    std::string k9 = read_file(kFix + "k10read.kicad_sym");
    k9.replace(k9.find("20250101"), 8, "20241209");
    ASSERT_TRUE(write_file(tmp / "k9.kicad_sym", k9));
    RunResult r = run_kvor({"k9.kicad_sym", "out.kicad_sym"}, tmp.path());
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("is not a symbol before it (KiCad 9 refuses it)")) << r.err;
}

} // namespace

namespace {

// The lines of a .kicad_sym text without its generator lines.
std::string without_generator(const std::string& s)
{
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        size_t e = s.find('\n', i);
        e = e == std::string::npos ? s.size() : e + 1;
        if (s.compare(i, 11, "\t(generator") != 0) out.append(s, i, e - i);
        i = e;
    }
    return out;
}

TEST(Sym10, VersionsReadAsKiCad10ReadsThem)
{
    // tests/fixtures/sym10: NAME.kicad_sym and KiCad 10's forced re-save of
    // it, NAME.k10 (make_expected.sh). tilde*: "~" in every property, pin
    // name and number, text, text box and alternate, which KiCad 10 empties
    // (but in texts, text boxes and alternates) in files older than
    // 20250318 and keeps from that version on. widths*: odd and out of range
    // stroke widths and text thicknesses, which KiCad 10 bounds by 32 bits
    // (2^63 units and more become the most negative width), also when it
    // reads a file of KiCad 9's version. sortwrap*: shapes and pins whose
    // coordinates or widths differ by more than 2^31 units, which KiCad
    // orders by their wrapped difference. tokens*: KiCad 10's own lists in
    // a file of KiCad 8's version, which KiCad 10 reads (and KiCad 9, so
    // the file's normal form, refuses).
    const std::string dir = std::string(KVOR_FIXTURES) + "/sym10/";
    const char* const names[] = {"tilde20241209", "tilde20250317", "tilde20250318", "tilde20251024",
                                 "widths20241209", "widths20250101", "widths20251024", "sortwrap20251024", "tokens20231120"};
    for (const char* n : names) {
        SCOPED_TRACE(n);
        TempDir tmp;
        std::string in = std::string(n) + ".kicad_sym";
        std::string text = read_file(dir + in);
        ASSERT_TRUE(write_file(tmp / in, text));
        std::string want = read_file(dir + n + ".k10");
        ASSERT_FALSE(want.empty());
        bool own = text.find("(version 20251024)") != std::string::npos;
        bool k9 = text.find("(version 20241209)") != std::string::npos;
        if (text.find("(version 20231120)") != std::string::npos) {
            RunResult r = run_kvor({in, "out.kicad_sym"}, tmp.path());
            EXPECT_EQ(1, r.status);
            EXPECT_NE(std::string::npos, r.err.find("(KiCad 9 refuses it)")) << r.err;
        } else if (!k9) {
            // The normal form: KiCad 10's re-save; a file that moves to
            // KiCad 10's version has kvor's generator lines.
            RunResult r = run_kvor({in, "out.kicad_sym"}, tmp.path());
            ASSERT_EQ(0, r.status) << r.err;
            std::string got = read_file(tmp / "out.kicad_sym");
            if (own) {
                EXPECT_EQ(want, got);
            } else {
                EXPECT_EQ(without_generator(want), without_generator(got));
                EXPECT_NE(std::string::npos, got.find("\t(generator \"kvor\")\n")) << got;
            }
        }
        // Split into a folder and joined again: what KiCad 10 holds of the
        // file, whatever its version.
        RunResult r = run_kvor({in, "d.kicad_symdir"}, tmp.path());
        ASSERT_EQ(0, r.status) << r.err;
        r = run_kvor({"d.kicad_symdir", "j.kicad_sym"}, tmp.path());
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(without_generator(want), without_generator(read_file(tmp / "j.kicad_sym")));
    }
}

} // namespace
