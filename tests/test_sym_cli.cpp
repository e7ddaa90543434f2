// .kicad_sym files on the command line, run as a user runs kvor: a symbol
// library normalised to a file (also itself) or to standard output, which
// then carries the normal form alone; the version rule (KiCad 9's own
// version keeps its generator lines, an older one gets kvor's, a newer one
// is refused with the output untouched); no conversion to the legacy form;
// --check and --in-place over .kicad_sym, .lib and .net files mixed, which
// never change a file's format version. The normal forms of the fixtures
// are KiCad 9's forced re-saves (tests/fixtures/symcli/README).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kvorsymnorm.h"
#include "kvortest.h"

namespace {

using kvortest::read_file;
using kvortest::RunResult;
using kvortest::TempDir;
using kvortest::write_file;

const std::string kDir = std::string(KVOR_FIXTURES) + "/symcli/";

std::string fixture(const char* name) { return read_file(kDir + name + ".kicad_sym"); }

// The reader and writer of .kicad_sym files are in place.
bool sym_conversion() { return !kvortest::have_source("symbol/kvorsymnorm_stub.cpp"); }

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

// The number (from 1) of the first line in which a and b differ.
unsigned long first_diff_line(const std::string& a, const std::string& b)
{
    unsigned long line = 1;
    for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; i++) line += a[i] == '\n';
    return line;
}

const std::string old_in = fixture("old"), old_norm = fixture("old.norm"), k9 = fixture("k9");
const std::string foreign = fixture("foreign"), foreign_norm = fixture("foreign.norm");
const std::string nogv = fixture("nogv"), nogv_norm = fixture("nogv.norm"), newer = fixture("newer");
// A file that KiCad cannot read: a list that is never closed.
const std::string broken = "(kicad_symbol_lib\n\t(version 20241209)\n\t(generator \"x\")\n\t(symbol \"A\"\n";
// KiCad 9's format but KiCad 8's version: the version line is line 2.
const std::string v8 = [] {
    std::string t = k9;
    t.replace(t.find("20241209"), 8, "20231120");
    return t;
}();
const std::string unquoted = [] {
    std::string t = foreign_norm;
    t.replace(t.find("(generator \"my_tool\")"), 21, "(generator my_tool)");
    return t;
}();
const std::string keep = "keep me\n";
const char nul_text[] = "(kicad_symbol_lib\n\t(version 20241209)\0\n)\n";

struct SymCase {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // made before the run
    int status;
    std::string out;                   // standard output exactly
    std::vector<std::string> err_has;  // in this order on standard error; none: empty
    std::vector<std::pair<std::string, std::string>> after;  // files the run changed or made: their bytes
    bool needs_sym = true;  // needs the reader and the writer
};

void PrintTo(const SymCase& c, std::ostream* os) { *os << c.name; }

std::vector<SymCase> convert_cases()
{
    const char* cannot = "cannot convert";
    return {
        // To standard output: the normal form and nothing else.
        {"old_to_stdout", {"old.kicad_sym"}, {{"old.kicad_sym", old_in}}, 0, old_norm, {}, {}},
        {"old_to_file", {"old.kicad_sym", "out.kicad_sym"}, {{"old.kicad_sym", old_in}}, 0, "\n", {},
         {{"out.kicad_sym", old_norm}}},
        // The input itself as the output: replaced only by its normal form.
        {"same_name", {"f.kicad_sym", "f.kicad_sym"}, {{"f.kicad_sym", old_in}}, 0, "\n", {},
         {{"f.kicad_sym", old_norm}}},
        {"same_name_through_a_path", {"f.kicad_sym", "./f.kicad_sym"}, {{"f.kicad_sym", foreign}}, 0, "\n", {},
         {{"f.kicad_sym", foreign_norm}}},
        // A file KiCad 9 saved is already normal; KiCad 9's version keeps
        // the generator lines it has, and a missing generator_version stays
        // missing.
        {"kicad9_saved_is_normal", {"k9.kicad_sym"}, {{"k9.kicad_sym", k9}}, 0, k9, {}, {}},
        {"own_version_keeps_generator", {"foreign.kicad_sym", "out.kicad_sym"},
         {{"foreign.kicad_sym", foreign}, {"out.kicad_sym", keep}}, 0, "\n", {}, {{"out.kicad_sym", foreign_norm}}},
        {"no_generator_version_stays_so", {"nogv.kicad_sym"}, {{"nogv.kicad_sym", nogv}}, 0, nogv_norm, {}, {}},
        // Kept in KiCad's form: quoted, as KiCad writes every string.
        {"unquoted_generator_quoted", {"u.kicad_sym"}, {{"u.kicad_sym", unquoted}}, 0, foreign_norm, {}, {}},
        {"crlf_lines", {"w.kicad_sym"}, {{"w.kicad_sym", with_crlf(old_in)}}, 0, old_norm, {}, {}},
        {"letter_case", {"IN.KICAD_SYM", "out.Kicad_Sym"}, {{"IN.KICAD_SYM", old_in}}, 0, "\n", {},
         {{"out.Kicad_Sym", old_norm}}},
        {"dotted_name", {"RGB LED 1.4.kicad_sym"}, {{"RGB LED 1.4.kicad_sym", k9}}, 0, k9, {}, {}},
        // --debug echoes the input on standard error while standard output
        // carries the data.
        {"debug_to_stdout", {"--debug", "k9.kicad_sym"}, {{"k9.kicad_sym", k9}}, 0, k9,
         {"(kicad_symbol_lib\r\n", "\t(generator_version \"9.0\")\r\n"}, {}},

        // Refused: exit 1, the output as it was, nothing on standard output
        // when it would carry the data.
        {"newer_version", {"newer.kicad_sym", "out.kicad_sym"},
         {{"newer.kicad_sym", newer}, {"out.kicad_sym", keep}}, 1, "\n",
         {"kvor: newer.kicad_sym:2: format version 20260101 is newer than 20251024"}, {}, false},
        {"newer_version_to_stdout", {"newer.kicad_sym"}, {{"newer.kicad_sym", newer}}, 1, "",
         {"format version 20260101"}, {}, false},
        {"newer_version_onto_itself", {"newer.kicad_sym", "newer.kicad_sym"}, {{"newer.kicad_sym", newer}}, 1, "\n",
         {"format version 20260101"}, {}, false},
        {"unreadable", {"bad.kicad_sym", "out.kicad_sym"}, {{"bad.kicad_sym", broken}, {"out.kicad_sym", keep}}, 1,
         "\n", {"bad.kicad_sym:"}, {}},
        {"unreadable_onto_itself", {"bad.kicad_sym", "bad.kicad_sym"}, {{"bad.kicad_sym", broken}}, 1, "\n",
         {"bad.kicad_sym:"}, {}},
        {"unreadable_to_stdout", {"bad.kicad_sym"}, {{"bad.kicad_sym", broken}}, 1, "", {"bad.kicad_sym:"}, {}},
        // A NUL byte is a blank, as KiCad reads it; a file of KiCad 9's
        // version without a generator gets kvor's generator lines.
        {"nul_byte_no_generator", {"nul.kicad_sym", "out.kicad_sym"},
         {{"nul.kicad_sym", std::string(nul_text, sizeof nul_text - 1)}, {"out.kicad_sym", keep}}, 0, "\n", {},
         {{"out.kicad_sym", "(kicad_symbol_lib\n\t(version 20241209)\n\t(generator \"kvor\")\n\t(generator_version "
                            "\"1.40\")\n)\n"}}},
        {"missing_input", {"nosuch.kicad_sym", "out.kicad_sym"}, {{"out.kicad_sym", keep}}, 1, "\n",
         {"Input file [nosuch.kicad_sym] open error."}, {}, false},
        {"empty_file", {"e.kicad_sym", "out.kicad_sym"}, {{"e.kicad_sym", ""}, {"out.kicad_sym", keep}}, 1, "\n",
         {"e.kicad_sym"}, {}},
        // No conversion to the legacy form or a netlist: the message names
        // both files and what kvor converts, the output untouched.
        {"to_legacy_library", {"k9.kicad_sym", "out.lib"}, {{"k9.kicad_sym", k9}, {"out.lib", keep}}, 1, "\n",
         {cannot, "[k9.kicad_sym] to [out.lib]", "\"kicad_sym\" a KiCad 6+ symbol library (read and written)",
          "the output file was not touched"},
         {}, false},
        {"to_legacy_library_new", {"k9.kicad_sym", "OUT.LIB"}, {{"k9.kicad_sym", k9}}, 1, "\n", {cannot}, {}, false},
        {"to_netlist", {"k9.kicad_sym", "out.net"}, {{"k9.kicad_sym", k9}, {"out.net", keep}}, 1, "\n", {cannot}, {},
         false},
        {"backup_is_no_library", {"k9.kicad_sym.bak"}, {{"k9.kicad_sym.bak", k9}}, 1, "", {cannot}, {}, false},
    };
}

std::vector<SymCase> files_cases()
{
    std::string norm_lib = normal_form(kvortest::tiny_lib, "lib"), norm_net = normal_form(kvortest::tiny_net, "net");
    std::string foreign_at = std::to_string(first_diff_line(foreign, foreign_norm));
    const char* upgrade = "; to upgrade it on purpose, run: kvor ";
    return {
        {"check_all_normal", {"--check", "k9.kicad_sym", "a.lib", "b.net", "F.KICAD_SYM"},
         {{"k9.kicad_sym", k9}, {"a.lib", norm_lib}, {"b.net", norm_net}, {"F.KICAD_SYM", foreign_norm}}, 0, "", {},
         {}},
        // Each file that would change with its first line to change; an
        // older version with the line of its version and how to upgrade it;
        // a newer one refused. The others are still checked.
        {"check_mixed",
         {"--check", "foreign.kicad_sym", "old.kicad_sym", "raw.lib", "v8.kicad_sym", "newer.kicad_sym", "k9.kicad_sym",
          "bad.kicad_sym", "n.net"},
         {{"foreign.kicad_sym", foreign}, {"old.kicad_sym", old_in}, {"raw.lib", kvortest::tiny_lib}, {"v8.kicad_sym", v8},
          {"newer.kicad_sym", newer}, {"k9.kicad_sym", k9}, {"bad.kicad_sym", broken}, {"n.net", norm_net}},
         1, "foreign.kicad_sym:" + foreign_at + "\nold.kicad_sym:1\nraw.lib:1\nv8.kicad_sym:2\n",
         {"kvor: old.kicad_sym:1: format version 20211014 is older than KiCad 9's 20241209; --check does not change",
          std::string(upgrade) + "old.kicad_sym old.kicad_sym\n",
          "kvor: v8.kicad_sym:2: format version 20231120", std::string(upgrade) + "v8.kicad_sym v8.kicad_sym\n",
          "kvor: newer.kicad_sym:2: format version 20260101 is newer", "kvor: newer.kicad_sym: cannot be converted",
          "bad.kicad_sym:", "kvor: bad.kicad_sym: cannot be converted, so it was not checked"},
         {}},
        // The command to upgrade names the file as a shell word.
        {"check_old_name_quoted", {"--check", "my lib's.kicad_sym"}, {{"my lib's.kicad_sym", old_in}}, 1,
         "my lib's.kicad_sym:1\n", {"run: kvor 'my lib'\\''s.kicad_sym' 'my lib'\\''s.kicad_sym'\n"}, {}},
        {"in_place_mixed",
         {"--in-place", "foreign.kicad_sym", "old.kicad_sym", "raw.lib", "newer.kicad_sym", "nogv.kicad_sym",
          "bad.kicad_sym", "n.net", "v8.kicad_sym"},
         {{"foreign.kicad_sym", foreign}, {"old.kicad_sym", old_in}, {"raw.lib", kvortest::tiny_lib},
          {"newer.kicad_sym", newer}, {"nogv.kicad_sym", nogv}, {"bad.kicad_sym", broken}, {"n.net", kvortest::tiny_net},
          {"v8.kicad_sym", v8}},
         1, "",
         {"kvor: old.kicad_sym:1: format version 20211014 is older than KiCad 9's 20241209; --in-place left the file "
          "as it was",
          std::string(upgrade) + "old.kicad_sym old.kicad_sym\n", "format version 20260101",
          "kvor: newer.kicad_sym: cannot be converted; the file is left as it was", "bad.kicad_sym:",
          "kvor: bad.kicad_sym: cannot be converted; the file is left as it was", "kvor: v8.kicad_sym:2: "},
         {{"foreign.kicad_sym", foreign_norm}, {"raw.lib", norm_lib}, {"nogv.kicad_sym", nogv_norm}, {"n.net", norm_net}}},
        {"in_place_all_good", {"--in-place", "f.kicad_sym", "k9.kicad_sym", "x.lib"},
         {{"f.kicad_sym", with_crlf(foreign)}, {"k9.kicad_sym", k9}, {"x.lib", kvortest::tiny_lib}}, 0, "", {},
         {{"f.kicad_sym", foreign_norm}, {"x.lib", norm_lib}}},
        // An upgrade made on purpose, then checked.
        {"upgraded_then_checked", {"--check", "up.kicad_sym"}, {{"up.kicad_sym", old_norm}}, 0, "", {}, {}},
        {"check_newer_alone", {"--check", "newer.kicad_sym"}, {{"newer.kicad_sym", newer}}, 1, "",
         {"format version 20260101"}, {}, false},
    };
}

class SymRun : public ::testing::TestWithParam<SymCase> {};

TEST_P(SymRun, FilesStatusAndStreams)
{
    const SymCase& c = GetParam();
    if (c.needs_sym && !sym_conversion()) GTEST_SKIP() << "the .kicad_sym reader and writer are not built yet";
    if (!kvortest::lib_conversion() || !kvortest::net_conversion()) GTEST_SKIP() << "conversions not built yet";
    TempDir dir;
    for (const auto& f : c.files) ASSERT_TRUE(write_file(dir / f.first, f.second)) << f.first;
    std::vector<std::string> want_names = dir.names();
    for (const auto& a : c.after)
        if (!kvortest::exists(dir / a.first)) want_names.push_back(a.first);
    std::sort(want_names.begin(), want_names.end());

    RunResult r = kvortest::run_kvor(c.args, dir.path());

    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_EQ(c.out, r.out);
    if (c.err_has.empty()) {
        EXPECT_EQ("", r.err);
    }
    size_t at = 0;
    for (const std::string& e : c.err_has) {
        size_t p = r.err.find(e, at);
        EXPECT_NE(std::string::npos, p) << e << " (in order) in: " << r.err;
        if (p != std::string::npos) at = p + e.size();
    }
    // Nothing else made, no temporary file left; every file as it was but
    // where the run made its normal form.
    EXPECT_EQ(want_names, dir.names());
    for (const auto& f : c.files) {
        std::string want = f.second;
        for (const auto& a : c.after)
            if (a.first == f.first) want = a.second;
        EXPECT_EQ(want, read_file(dir / f.first)) << f.first;
    }
    for (const auto& a : c.after) EXPECT_EQ(a.second, read_file(dir / a.first)) << a.first;
}

INSTANTIATE_TEST_SUITE_P(Convert, SymRun, ::testing::ValuesIn(convert_cases()),
                         [](const ::testing::TestParamInfo<SymCase>& i) { return i.param.name; });
INSTANTIATE_TEST_SUITE_P(Files, SymRun, ::testing::ValuesIn(files_cases()),
                         [](const ::testing::TestParamInfo<SymCase>& i) { return i.param.name; });

// The normal form is a fixed point: converting kvor's output again gives
// the same bytes, and --check passes on it.
TEST(SymCli, NormalFormIsAFixedPoint)
{
    if (!sym_conversion()) GTEST_SKIP() << "the .kicad_sym reader and writer are not built yet";
    for (const std::string* in : {&old_in, &foreign, &nogv, &k9}) {
        TempDir dir;
        ASSERT_TRUE(write_file(dir / "in.kicad_sym", *in));
        RunResult a = kvortest::run_kvor({"in.kicad_sym", "a.kicad_sym"}, dir.path());
        ASSERT_EQ(0, a.status) << a.err;
        RunResult b = kvortest::run_kvor({"a.kicad_sym"}, dir.path());
        EXPECT_EQ(0, b.status) << b.err;
        EXPECT_EQ(read_file(dir / "a.kicad_sym"), b.out);
        RunResult c = kvortest::run_kvor({"--check", "a.kicad_sym"}, dir.path());
        EXPECT_EQ(0, c.status) << c.out << c.err;
        EXPECT_EQ("", c.out + c.err);
    }
}

// An input that is no regular file (a FIFO, which cannot be mapped) is read
// whole and converts as a file does.
TEST(SymCli, InputThroughAPipe)
{
    if (!sym_conversion()) GTEST_SKIP() << "the .kicad_sym reader and writer are not built yet";
    TempDir dir;
    std::string fifo = dir / "in.kicad_sym";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    pid_t w = fork();
    ASSERT_GE(w, 0);
    if (w == 0) {
        int fd = open(fifo.c_str(), O_WRONLY);
        size_t done = 0;
        while (fd >= 0 && done < old_in.size()) {
            ssize_t n = write(fd, old_in.data() + done, old_in.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        _exit(done == old_in.size() ? 0 : 1);
    }
    RunResult r = kvortest::run_kvor({"in.kicad_sym"}, dir.path());
    int ws = 0;
    waitpid(w, &ws, 0);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(old_norm, r.out);
    EXPECT_EQ("", r.err);
}

// The line of the (version N) list among the header's lists.
TEST(SymVersion, LineOfTheVersionList)
{
    struct Row {
        const char* text;
        unsigned long line;
    };
    const Row rows[] = {
        {"(kicad_symbol_lib (version 20211014) (generator x)", 1},
        {"(kicad_symbol_lib\n\t(version 20241209)\n", 2},
        {"(kicad_symbol_lib\r\n\t(generator \"a\\\"(version 1)\n\")\r\n\t(version 2)", 4},
        {"(kicad_symbol_lib\n\t(generator (version 3))\n\t(version\n 20241209)", 3},
        {"(kicad_symbol_lib\n\t(symbol \"A\")\n\t(version 20241209)\n", 0},
        {"(kicad_symbol_lib\n\t(versions 5)\n", 0},
        {"(kicad_symbol_lib)\n(version 5)\n", 0},
        {"", 0},
        {"(kicad_symbol_lib\n\t(version", 2},
        {"(kicad_symbol_lib\n# (x\n  # (y\n\t(version 1)", 4},
        {"(kicad_symbol_lib (generator \"#\") #\n\t(version 1)", 2},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.line, kvor_sym_version_line(r.text, strlen(r.text))) << r.text;
}

// The version rule: KiCad 9's own version, older and newer ones, none.
TEST(SymVersion, Rule)
{
    EXPECT_EQ(KVOR_SYM_VERSION_OWN, kvor_sym_version_rule(20241209));
    EXPECT_EQ(KVOR_SYM_VERSION_OLDER, kvor_sym_version_rule(20241208));
    EXPECT_EQ(KVOR_SYM_VERSION_OLDER, kvor_sym_version_rule(20200126));
    EXPECT_EQ(KVOR_SYM_VERSION_BETWEEN, kvor_sym_version_rule(20241210));
    EXPECT_EQ(KVOR_SYM_VERSION_BETWEEN, kvor_sym_version_rule(20251023));
    EXPECT_EQ(KVOR_SYM_VERSION_OWN, kvor_sym_version_rule(KVOR_SYM_VERSION_10));
    EXPECT_EQ(KVOR_SYM_VERSION_NEWER, kvor_sym_version_rule(20251025));
    EXPECT_EQ(KVOR_SYM_VERSION_NONE, kvor_sym_version_rule(-1));
}

} // namespace
