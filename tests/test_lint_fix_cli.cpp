// kvor --lint --fix as a user runs it: the file rewritten in place with its
// fixable findings mended (the bytes of fixtures/lint/fix.fixed.kicad_sym),
// the message, the findings left (none of them fixable), a second run that
// writes nothing; an older file written in KiCad 9's format and said so; CR
// LF line ends; a folder, whose unchanged files are kept; a legacy library
// refused; and a fix that cannot be written leaving the file as it was. The
// rules are named (--rules), so that the bytes depend only on their fixes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvortest.h"

namespace {

using kvortest::RunResult;
using kvortest::TempDir;

const char kRules[] = "G1.10,G1.11,S6.2";

std::string fixture(const char* name)
{
    return kvortest::read_file(std::string(KVOR_FIXTURES) + "/lint/" + name);
}

struct stat stat_of(const std::string& p)
{
    struct stat st = {};
    EXPECT_EQ(0, stat(p.c_str(), &st)) << p;
    return st;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

size_t count(const std::string& s, const std::string& what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

TEST(LintFixCli, FixesInPlaceOnce)
{
    TempDir dir;
    ASSERT_TRUE(kvortest::write_file(dir / "a.kicad_sym", fixture("fix.kicad_sym")));
    RunResult r = kvortest::run_kvor({"--lint", "--fix", "--rules", kRules, "a.kicad_sym"}, dir.path());
    EXPECT_EQ(1, r.status) << r.err;  // the empty Datasheet fields are errors no fix mends
    EXPECT_EQ(fixture("fix.fixed.kicad_sym"), kvortest::read_file(dir / "a.kicad_sym"));
    EXPECT_NE(std::string::npos, r.err.find("kvor: a.kicad_sym: fixed 8 findings (G1.10, G1.11, S6.2)\n")) << r.err;
    // What is left, with the lines of the file as written.
    EXPECT_NE(std::string::npos, r.out.find("a.kicad_sym:37:3: error: S6.2: the Datasheet field is empty")) << r.out;
    EXPECT_EQ(4u, count(r.out, "\n")) << r.out;
    EXPECT_EQ((std::vector<std::string>{"a.kicad_sym"}), dir.names());

    // Again: nothing fixable, nothing written.
    struct stat before = stat_of(dir / "a.kicad_sym");
    r = kvortest::run_kvor({"--lint", "--fix", "--format", "json", "--rules", kRules, "a.kicad_sym"}, dir.path());
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(std::string::npos, r.err.find("fixed")) << r.err;
    EXPECT_EQ(0u, count(r.out, "\"fixable\": true")) << r.out;
    EXPECT_EQ(4u, count(r.out, "\"fixable\": false")) << r.out;
    EXPECT_TRUE(same_file(before, stat_of(dir / "a.kicad_sym")));
}

// The file's own KiCad writes an older file in its format: KiCad 9's.
TEST(LintFixCli, OlderFileInItsKiCadsFormat)
{
    TempDir dir;
    std::string old = fixture("fix.kicad_sym");
    old.replace(old.find("20241209"), 8, "20231120");
    ASSERT_TRUE(kvortest::write_file(dir / "old.kicad_sym", old));
    RunResult r = kvortest::run_kvor({"--lint", "--fix", "--rules", "G1.10", "old.kicad_sym"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("kvor: old.kicad_sym: fixed 1 finding (G1.10); written in KiCad 9's "
                                            "format (version 20241209; it was 20231120)\n"))
        << r.err;
    std::string now = kvortest::read_file(dir / "old.kicad_sym");
    EXPECT_NE(std::string::npos, now.find("(version 20241209)\n\t(generator \"kvor\")\n"));
    EXPECT_NE(std::string::npos, now.find("(embedded_fonts no)"));
}

// Line ends: the file written with LF alone.
TEST(LintFixCli, LineEnds)
{
    TempDir dir;
    std::string crlf;
    for (char c : fixture("fix.kicad_sym")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_TRUE(kvortest::write_file(dir / "crlf.kicad_sym", crlf));
    RunResult r = kvortest::run_kvor({"--lint", "--rules", "G1.7", "crlf.kicad_sym"}, dir.path());
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.out.find("crlf.kicad_sym:1:")) << r.out;
    r = kvortest::run_kvor({"--lint", "--fix", "--rules", "G1.7", "crlf.kicad_sym"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err << r.out;
    EXPECT_EQ(fixture("fix.kicad_sym"), kvortest::read_file(dir / "crlf.kicad_sym"));
}

// A folder: the file whose symbol is fixed is new, the other is kept.
TEST(LintFixCli, FolderKeepsItsUnchangedFiles)
{
    TempDir dir;
    std::string text = fixture("fix.fixed.kicad_sym");
    std::string u1 = text.substr(0, text.find("\t(symbol \"U2\"")) + ")\n";
    std::string u2 = text.substr(0, text.find("\t(symbol \"U1\"")) + text.substr(text.find("\t(symbol \"U2\""));
    u1.replace(u1.find("(version 20241209)"), 18, "(version 20251024)");
    u2.replace(u2.find("(version 20241209)"), 18, "(version 20251024)");
    u1.replace(u1.find("(embedded_fonts no)"), 19, "(embedded_fonts yes)");
    ASSERT_EQ(0, mkdir((dir / "d.kicad_symdir").c_str(), 0755));
    ASSERT_TRUE(kvortest::write_file(dir / "d.kicad_symdir/U1.kicad_sym", u1));
    ASSERT_TRUE(kvortest::write_file(dir / "d.kicad_symdir/U2.kicad_sym", u2));
    // Normal form first (as KiCad 10 writes them), so that only the fix changes them.
    RunResult r = kvortest::run_kvor({"--in-place", "d.kicad_symdir"}, dir.path());
    ASSERT_EQ(0, r.status) << r.err;
    std::string u1_before = kvortest::read_file(dir / "d.kicad_symdir/U1.kicad_sym");
    struct stat u2_before = stat_of(dir / "d.kicad_symdir/U2.kicad_sym");
    r = kvortest::run_kvor({"--lint", "--fix", "--rules", "G1.10", "d.kicad_symdir"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("kvor: d.kicad_symdir: fixed 1 finding (G1.10) in 1 file\n")) << r.err;
    std::string want = u1_before;
    want.replace(want.find("(embedded_fonts yes)"), 20, "(embedded_fonts no)");
    EXPECT_EQ(want, kvortest::read_file(dir / "d.kicad_symdir/U1.kicad_sym"));
    EXPECT_EQ(u2_before.st_ino, stat_of(dir / "d.kicad_symdir/U2.kicad_sym").st_ino);
    EXPECT_EQ((std::vector<std::string>{"d.kicad_symdir"}), dir.names());
}

// A legacy library is linted, not rewritten: the run says so and fails as
// for a path it could not do.
TEST(LintFixCli, LegacyLibraryRefused)
{
    TempDir dir;
    ASSERT_TRUE(kvortest::write_file(dir / "x.lib", kvortest::tiny_lib));
    RunResult r = kvortest::run_kvor({"--lint", "--fix", "x.lib"}, dir.path());
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("kvor: x.lib: --fix rewrites .kicad_sym files and .kicad_symdir folders, "
                                            "not a legacy library"))
        << r.err;
    EXPECT_EQ(kvortest::tiny_lib, kvortest::read_file(dir / "x.lib"));
    r = kvortest::run_kvor({"--lint", "--format", "json", "x.lib"}, dir.path());
    EXPECT_EQ(0u, count(r.out, "\"fixable\": true")) << r.out;
}

// A fix that cannot be written (the folder is not the user's to write in)
// leaves the file byte for byte as it was, and no file beside it.
TEST(LintFixCli, FailedWriteLeavesTheFile)
{
    TempDir dir;
    ASSERT_EQ(0, mkdir((dir / "ro").c_str(), 0755));
    ASSERT_TRUE(kvortest::write_file(dir / "ro/a.kicad_sym", fixture("fix.kicad_sym")));
    ASSERT_EQ(0, chmod((dir / "ro/a.kicad_sym").c_str(), 0666));
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    ASSERT_EQ(0, chmod((dir / "ro").c_str(), 0555));
    RunResult r = kvortest::run_kvor({"--lint", "--fix", "--rules", kRules, "ro/a.kicad_sym"}, dir.path(), "",
                                     "/dev/null", geteuid() == 0);
    chmod((dir / "ro").c_str(), 0755);
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "kvor cannot be run as an unprivileged user here";
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("kvor: ro/a.kicad_sym: the fixed library could not be written; the file "
                                            "is left as it was\n"))
        << r.err;
    EXPECT_EQ(fixture("fix.kicad_sym"), kvortest::read_file(dir / "ro/a.kicad_sym"));
    std::vector<std::string> left;
    if (DIR* d = opendir((dir / "ro").c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) left.push_back(e->d_name);
        closedir(d);
    }
    EXPECT_EQ((std::vector<std::string>{"a.kicad_sym"}), left);
}

}  // namespace
