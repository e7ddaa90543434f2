// The everyday uses of the built kvor: --check and --in-place over several
// files (each file on its own, messages grouped per file in argument order,
// nothing written by --check, a failed file left as it was by --in-place),
// standard output as a clean data stream, and files whose lines end in CR
// alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "kvortest.h"

namespace {

using kvortest::read_file;
using kvortest::RunResult;
using kvortest::TempDir;
using kvortest::write_file;

// The normal form of text as kvor writes it to a named output file.
std::string normal_form(const std::string& text, const char* ext)
{
    TempDir d;
    std::string in = std::string("in.") + ext, out = std::string("out.") + ext;
    write_file(d / in, text);
    RunResult r = kvortest::run_kvor({in, out}, d.path());
    EXPECT_EQ(0, r.status) << r.err;
    return read_file(d / out);
}

std::string with_crlf(const std::string& s)
{
    std::string t;
    for (char c : s) t += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return t;
}

std::string with_cr(const std::string& s)
{
    std::string t = s;
    for (char& c : t)
        if (c == '\n') c = '\r';
    return t;
}

// The normal library with one line changed into a form that is not normal:
// the field line gains blanks between its numbers.
std::string late_change(const std::string& normal, unsigned long* line)
{
    size_t at = normal.find("F1 \"R\" 0 0");
    std::string t = normal;
    t.replace(at, 10, "F1 \"R\"  0  0");
    *line = 1;
    for (size_t i = 0; i < at; i++) *line += normal[i] == '\n';
    return t;
}

const std::string norm_lib = normal_form(kvortest::tiny_lib, "lib");
const std::string norm_net = normal_form(kvortest::tiny_net, "net");

struct FilesCase {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // made before
    int status;
    std::string out;                      // standard output exactly
    std::vector<std::string> err_has;     // in this order on standard error
    std::vector<std::pair<std::string, std::string>> after;  // files changed by the run: their bytes
};

void PrintTo(const FilesCase& c, std::ostream* os) { *os << c.name; }

std::vector<FilesCase> check_cases()
{
    unsigned long line = 0;
    std::string late = late_change(norm_lib, &line);
    std::string bad = kvortest::bad_lib;
    return {
        {"all_normal", {"--check", "a.lib", "b.net", "c.LIB"},
         {{"a.lib", norm_lib}, {"b.net", norm_net}, {"c.LIB", norm_lib}}, 0, "", {}, {}},
        // Only the files that would change are listed, with the first line
        // that would change.
        {"mixed", {"--check", "a.lib", "raw.lib", "b.net", "late.lib", "crlf.net"},
         {{"a.lib", norm_lib}, {"raw.lib", kvortest::tiny_lib}, {"b.net", norm_net}, {"late.lib", late},
          {"crlf.net", kvortest::tiny_net}},
         1, "raw.lib:1\nlate.lib:" + std::to_string(line) + "\ncrlf.net:1\n", {}, {}},
        {"crlf_library", {"--check", "w.lib"}, {{"w.lib", with_crlf(norm_lib)}}, 1, "w.lib:1\n", {}, {}},
        // A file that cannot be read or converted: its messages, exit 1,
        // and the others are still checked.
        {"unreadable_and_broken", {"--check", "nosuch.lib", "a.lib", "bad.lib", "x.txt", "raw.lib"},
         {{"a.lib", norm_lib}, {"bad.lib", bad}, {"x.txt", norm_lib}, {"raw.lib", kvortest::tiny_lib}},
         1, "raw.lib:1\n",
         {"Input file [nosuch.lib] open error.", "kvor: bad.lib:1: ", "kvor: bad.lib: cannot be converted, so it was not checked",
          "cannot check [x.txt]"},
         {}},
        {"dotted_names", {"--check", "RGB LED 1.4.lib", "board.fpc.net"},
         {{"RGB LED 1.4.lib", norm_lib}, {"board.fpc.net", norm_net}}, 0, "", {}, {}},
        // Options after the files are options; --debug echoes on standard error.
        {"options_after_files", {"a.lib", "--debug", "--check"}, {{"a.lib", norm_lib}}, 0, "",
         {"#End Library\r\n"}, {}},
        {"no_files", {"--check"}, {}, 0, "", {}, {}},
    };
}

std::vector<FilesCase> in_place_cases()
{
    std::string bad = kvortest::bad_lib;
    std::string bad_net = "*PADS-PCB*\n*PART*\nU1 X\n*NET*\n*SIGNAL* A\n\"U1.1\n*END*\n";
    return {
        // The good files are normalised; the broken ones stay byte for byte
        // and their messages come in argument order.
        {"several_one_broken", {"--in-place", "raw.lib", "bad.lib", "a.net", "bad.net", "crlf.LIB"},
         {{"raw.lib", kvortest::tiny_lib}, {"bad.lib", bad}, {"a.net", kvortest::tiny_net}, {"bad.net", bad_net},
          {"crlf.LIB", with_crlf(kvortest::tiny_lib)}},
         1, "",
         {"kvor: bad.lib:1: ", "kvor: bad.lib: cannot be converted; the file is left as it was", "bad.net:",
          "kvor: bad.net: cannot be converted; the file is left as it was"},
         {{"raw.lib", norm_lib}, {"a.net", norm_net}, {"crlf.LIB", norm_lib}}},
        {"all_good", {"--in-place", "x.lib", "n.lib", "y.net"},
         {{"x.lib", kvortest::tiny_lib}, {"n.lib", norm_lib}, {"y.net", kvortest::tiny_net}}, 0, "", {},
         {{"x.lib", norm_lib}, {"y.net", norm_net}}},
        {"missing_and_unknown", {"--in-place", "nosuch.net", "x.txt", "x.lib.bak", "ok.lib"},
         {{"x.txt", kvortest::tiny_lib}, {"x.lib.bak", kvortest::tiny_lib}, {"ok.lib", kvortest::tiny_lib}},
         1, "", {"Input file [nosuch.net] open error.", "cannot normalise [x.txt]", "cannot normalise [x.lib.bak]"},
         {{"ok.lib", norm_lib}}},
        {"dotted_names", {"--in-place", "buzzer_12.2x3.lib", "LP5907UVX-3.3_NOPB.lib", "b.fpc.NET"},
         {{"buzzer_12.2x3.lib", kvortest::tiny_lib}, {"LP5907UVX-3.3_NOPB.lib", norm_lib},
          {"b.fpc.NET", kvortest::tiny_net}},
         0, "", {}, {{"buzzer_12.2x3.lib", norm_lib}, {"b.fpc.NET", norm_net}}},
    };
}

class FilesRun : public ::testing::TestWithParam<FilesCase> {};

TEST_P(FilesRun, EachFileOnItsOwn)
{
    if (!kvortest::lib_conversion() || !kvortest::net_conversion()) GTEST_SKIP() << "conversions not built yet";
    const FilesCase& c = GetParam();
    TempDir dir;
    for (const auto& f : c.files) ASSERT_TRUE(write_file(dir / f.first, f.second)) << f.first;
    std::vector<std::string> before = dir.names();

    RunResult r = kvortest::run_kvor(c.args, dir.path());

    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_EQ(c.out, r.out);
    if (c.err_has.empty() && c.status == 0) {
        EXPECT_EQ("", r.err);
    }
    size_t at = 0;
    for (const std::string& e : c.err_has) {
        size_t p = r.err.find(e, at);
        EXPECT_NE(std::string::npos, p) << e << " (in order) in: " << r.err;
        if (p != std::string::npos) at = p + e.size();
    }
    // Nothing created, no temporary file left; every file holds what it
    // held, or its normal form where the run made it.
    EXPECT_EQ(before, dir.names());
    for (const auto& f : c.files) {
        std::string want = f.second;
        for (const auto& a : c.after)
            if (a.first == f.first) want = a.second;
        EXPECT_EQ(want, read_file(dir / f.first)) << f.first;
    }
}

INSTANTIATE_TEST_SUITE_P(Check, FilesRun, ::testing::ValuesIn(check_cases()),
                         [](const ::testing::TestParamInfo<FilesCase>& i) { return i.param.name; });
INSTANTIATE_TEST_SUITE_P(InPlace, FilesRun, ::testing::ValuesIn(in_place_cases()),
                         [](const ::testing::TestParamInfo<FilesCase>& i) { return i.param.name; });

// Command lines that mix what cannot be mixed: status 2, nothing touched.
TEST(FilesMode, CommandLineErrors)
{
    TempDir dir;
    ASSERT_TRUE(write_file(dir / "a.lib", kvortest::tiny_lib));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--check", "--in-place", "a.lib"},
          std::vector<std::string>{"--in-place", "a.lib", "--check"},
          std::vector<std::string>{"--part", "U1", "--in-place", "a.lib"},
          std::vector<std::string>{"--check", "--part", "U1", "a.lib"}}) {
        RunResult r = kvortest::run_kvor(args, dir.path());
        EXPECT_EQ(2, r.status) << args[0] << " " << args[1];
        EXPECT_EQ("", r.out);
        EXPECT_NE("", r.err);
        EXPECT_EQ(kvortest::tiny_lib, read_file(dir / "a.lib"));
    }
    // The value of --part may be any word, these too.
    RunResult r = kvortest::run_kvor({"--part", "--check", "a.lib", "out.lib"}, dir.path());
    EXPECT_NE(2, r.status) << r.err;
}

ino_t inode_of(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// --in-place replaces a file that changes atomically, keeping its mode and
// a symbolic link to it; a file already normal is not written at all.
TEST(FilesMode, InPlaceReplacesOnlyWhatChanges)
{
    TempDir dir;
    ASSERT_TRUE(write_file(dir / "raw.lib", kvortest::tiny_lib));
    ASSERT_TRUE(write_file(dir / "norm.lib", norm_lib));
    ASSERT_EQ(0, chmod((dir / "raw.lib").c_str(), 0640));
    ASSERT_EQ(0, symlink("raw.lib", (dir / "link.lib").c_str()));
    ino_t raw = inode_of(dir / "raw.lib"), norm = inode_of(dir / "norm.lib");
    RunResult r = kvortest::run_kvor({"--in-place", "link.lib", "norm.lib"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ(norm_lib, read_file(dir / "raw.lib"));
    EXPECT_NE(raw, inode_of(dir / "raw.lib"));
    EXPECT_EQ(norm, inode_of(dir / "norm.lib"));
    struct stat st;
    ASSERT_EQ(0, lstat((dir / "link.lib").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(0, stat((dir / "raw.lib").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ((std::vector<std::string>{"link.lib", "norm.lib", "raw.lib"}), dir.names());
}

// A file that may not be written is refused (as a named output would be),
// and the others are still done.
TEST(FilesMode, InPlaceRefusesAReadOnlyFile)
{
    TempDir dir;
    ASSERT_TRUE(write_file(dir / "ro.lib", kvortest::tiny_lib));
    ASSERT_TRUE(write_file(dir / "rw.lib", kvortest::tiny_lib));
    ASSERT_EQ(0, chmod((dir / "ro.lib").c_str(), 0444));
    ASSERT_EQ(0, chmod((dir / "rw.lib").c_str(), 0666));
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));  // (a root test runs kvor as the user nobody)
    RunResult r = kvortest::run_kvor({"--in-place", "ro.lib", "rw.lib"}, dir.path(), "", "/dev/null", true);
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "kvor cannot be run as an unprivileged user here";
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("ro.lib")) << r.err;
    EXPECT_EQ(kvortest::tiny_lib, read_file(dir / "ro.lib"));
    EXPECT_EQ(norm_lib, read_file(dir / "rw.lib"));
    EXPECT_EQ((std::vector<std::string>{"ro.lib", "rw.lib"}), dir.names());
}

// Standard output that carries the converted text carries the bytes of the
// output file and nothing else, also with --debug: the first line is the
// header, which is what KiCad requires.
TEST(DataStream, SameBytesAsTheOutputFile)
{
    struct Row {
        const char* ext;
        std::string text;
        const char* first;
    };
    for (const Row& row : {Row{"lib", kvortest::tiny_lib, "EESchema-LIBRARY Version 2.3 "},
                           Row{"net", kvortest::tiny_net, "*PADS-PCB*\r\n"}}) {
        for (bool debug : {false, true}) {
            TempDir dir;
            std::string in = std::string("in.") + row.ext;
            ASSERT_TRUE(write_file(dir / in, row.text));
            std::vector<std::string> args = {in};
            if (debug) args.insert(args.begin(), "--debug");
            ASSERT_TRUE(write_file(dir / "stdout", ""));
            RunResult piped = kvortest::run_kvor(args, dir.path(), dir / "stdout");
            args.push_back(std::string("out.") + row.ext);
            RunResult named = kvortest::run_kvor(args, dir.path());
            EXPECT_EQ(0, piped.status) << piped.err;
            EXPECT_EQ(0, named.status) << named.err;
            std::string data = read_file(dir / "stdout");
            EXPECT_EQ(read_file(dir / (std::string("out.") + row.ext)), data) << row.ext << debug;
            EXPECT_EQ(0u, data.find(row.first)) << data;
            // The echo went to standard error, line by line.
            EXPECT_EQ(debug ? std::string::npos : 0u, piped.err.empty() ? 0u : std::string::npos) << piped.err;
            if (debug) {
                EXPECT_NE(std::string::npos, piped.err.find(std::string(row.text.substr(0, 10)))) << piped.err;
                EXPECT_EQ(0u, named.out.find("\n")) << "with an output file, the empty line and the echo as before";
            }
        }
    }
}

// A library or netlist whose lines end in CR alone converts to what the same
// file with LF line ends converts to: never an empty result with status 0.
// The conversion on threads (for a large file) gives the same bytes.
TEST(CrAlone, ConvertsLikeTheSameLinesEndedByLf)
{
    struct Row {
        const char* ext;
        std::string text;
        const char* holds;  // what the result must hold
    };
    std::string big_lib = "EESchema-LIBRARY Version 2.4\n";
    std::string def = kvortest::tiny_lib;
    def = def.substr(def.find("#\n# R"));
    def = def.substr(0, def.find("#\n#End"));
    while (big_lib.size() < (1u << 20) + 4096) big_lib += def;
    big_lib += "#\n#End Library\n";
    for (const Row& row : {Row{"lib", kvortest::tiny_lib, "\nDEF R R "}, Row{"net", kvortest::tiny_net, "R1.1 R2.1"},
                           Row{"lib", big_lib, "\nDEF R R "}}) {
        TempDir dir;
        std::string cr = std::string("cr.") + row.ext, lf = std::string("lf.") + row.ext;
        ASSERT_TRUE(write_file(dir / cr, with_cr(row.text)));
        ASSERT_TRUE(write_file(dir / lf, row.text));
        RunResult a = kvortest::run_kvor({cr, std::string("a.") + row.ext}, dir.path());
        RunResult b = kvortest::run_kvor({lf, std::string("b.") + row.ext}, dir.path());
        EXPECT_EQ(0, a.status) << a.err;
        EXPECT_EQ(0, b.status) << b.err;
        std::string got = read_file(dir / (std::string("a.") + row.ext));
        EXPECT_EQ(read_file(dir / (std::string("b.") + row.ext)), got) << row.ext << " " << row.text.size();
        EXPECT_NE(std::string::npos, got.find(row.holds));
        // --check names the first line; --in-place mends it.
        RunResult c = kvortest::run_kvor({"--check", cr}, dir.path());
        EXPECT_EQ(1, c.status);
        EXPECT_EQ(cr + ":1\n", c.out);
        RunResult i = kvortest::run_kvor({"--in-place", cr}, dir.path());
        EXPECT_EQ(0, i.status) << i.err;
        EXPECT_EQ(got, read_file(dir / cr));
    }
}

}  // namespace
