// The command line as a user meets it: one table of runs of the built kvor
// (files before, arguments in; exit status, both streams and files after),
// then kvor_format and kvor_str_sort in-process.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kvor.h"
#include "kvortest.h"

namespace {

using kvortest::RunResult;
using kvortest::TempDir;

enum class Needs { nothing, lib, net };

// What a file holds after the run.
struct FileCheck {
    std::string name;
    enum { same, absent, starts } how;
    std::string text;  // the expected bytes (same), or their start (starts)
};

struct CliCase {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // made before; "<dir>" makes a directory
    int status = 0;
    std::string out;
    bool out_starts = false;  // out is only the start of standard output
    bool err_checked = false;
    std::string err;          // standard error exactly, when err_checked
    std::vector<std::string> err_has;  // texts that standard error holds
    std::vector<FileCheck> after;
    Needs needs = Needs::nothing;

    CliCase(std::string n, std::vector<std::string> a) : name(std::move(n)), args(std::move(a)) {}
    CliCase& file(const std::string& f, const std::string& content)
    {
        files.emplace_back(f, content);
        return *this;
    }
    CliCase& exits(int s)
    {
        status = s;
        return *this;
    }
    CliCase& prints(const std::string& o)
    {
        out = o;
        return *this;
    }
    CliCase& prints_start(const std::string& o)
    {
        out = o;
        out_starts = true;
        return *this;
    }
    CliCase& says(const std::string& e)
    {
        err_checked = true;
        err = e;
        return *this;
    }
    CliCase& says_also(std::vector<std::string> e)
    {
        err_has = std::move(e);
        return *this;
    }
    CliCase& leaves(const std::string& f, const std::string& content)
    {
        after.push_back({f, FileCheck::same, content});
        return *this;
    }
    CliCase& leaves_start(const std::string& f, const std::string& start)
    {
        after.push_back({f, FileCheck::starts, start});
        return *this;
    }
    CliCase& no_file(const std::string& f)
    {
        after.push_back({f, FileCheck::absent, ""});
        return *this;
    }
    CliCase& needs_lib()
    {
        needs = Needs::lib;
        return *this;
    }
    CliCase& needs_net()
    {
        needs = Needs::net;
        return *this;
    }
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

const std::string keep = "keep me\r\n";
const std::string long_name = std::string(1030, 'n') + ".lib";
const char* const cannot = "cannot convert";

std::vector<CliCase> cli_cases()
{
    using kvortest::tiny_lib;
    using kvortest::tiny_net;
    std::vector<CliCase> v;
    // No input file: the empty line only, success.
    v.push_back(CliCase("no_arguments", {}).exits(0).prints("\n").says(""));
    v.push_back(CliCase("debug_alone", {"--debug"}).exits(0).prints("\n").says(""));
    v.push_back(CliCase("part_without_files", {"--part", "U1"}).exits(0).prints("\n").says(""));
    v.push_back(CliCase("sort_all_six_words", {"--sort", "enable", "--sort", "on", "--sort", "ON", "--sort",
                                               "disable", "--sort", "off", "--sort", "OFF"})
                    .exits(0).prints("\n").says(""));

    // Option errors: status 2, nothing on standard output, no file touched.
    v.push_back(CliCase("sort_last", {"--sort"}).exits(2).prints("").says("Option {--sort} requiry argument\n"));
    v.push_back(CliCase("sort_bad_word", {"--sort", "Off", "in.lib", "out.lib"})
                    .file("in.lib", tiny_lib).file("out.lib", keep)
                    .exits(2).prints("").says("Option --sort requiry argument on or off\n")
                    .leaves("out.lib", keep));
    v.push_back(CliCase("part_last", {"--part"}).exits(2).prints("").says("Option --part requiry argument\r\n"));
    v.push_back(CliCase("file_name_too_long", {"in.lib", long_name})
                    .file("in.lib", tiny_lib).exits(2).prints("")
                    .says_also({"file name longer than 1023 bytes"}).leaves("in.lib", tiny_lib));
    // An over-long name that is no file argument is ignored like any other.
    v.push_back(CliCase("long_ignored_argument", {long_name, "--debug", "--debug"}).exits(0).prints("\n").says(""));

    // Informational options end the run at once, before the empty line.
    v.push_back(CliCase("version", {"--version"}).exits(0).prints("\r\nVersion 1.40\r\n").says(""));
    v.push_back(CliCase("help_before_file", {"--help", "in.lib"}).exits(0).prints_start("KVOR 1.40 ").says(""));
    v.push_back(CliCase("todo_prints_nothing", {"--todo", "nosuch.lib"}).exits(0).prints("").says(""));

    // The last two arguments are files, whatever they look like.
    v.push_back(CliCase("help_as_output_name", {"nosuch.lib", "--help"})
                    .exits(1).prints("\n").says_also({"Input file [nosuch.lib] open error.\n"}).no_file("--help"));
    v.push_back(CliCase("x_ignored_y_in_z_out", {"x", "y", "z"})
                    .file("x", keep).exits(1).prints("\n").says_also({"Input file [y] open error.\n"})
                    .no_file("z").leaves("x", keep));
    v.push_back(CliCase("debug_as_output_name", {"in.lib", "out.lib", "--debug"})
                    .file("in.lib", tiny_lib).exits(1).prints("\n")
                    .says_also({"Input file [out.lib] open error.\n"}).no_file("--debug"));
    v.push_back(CliCase("listed_but_unknown_option", {"--input-format", "lib", "in.lib"})
                    .file("in.lib", keep).exits(1).prints("\n").says_also({"Input file [lib] open error.\n"})
                    .leaves("in.lib", keep));

    // Inputs that cannot be opened.
    // Without an output file standard output is the data stream: no empty
    // line there, also when nothing can be converted.
    v.push_back(CliCase("missing_input", {"nosuch.lib"})
                    .exits(1).prints("").says_also({"Input file [nosuch.lib] open error.\n"}));
    v.push_back(CliCase("missing_input_keeps_output", {"nosuch.lib", "out.lib"})
                    .file("out.lib", keep).exits(1).prints("\n")
                    .says_also({"Input file [nosuch.lib] open error.\n"}).leaves("out.lib", keep));
    v.push_back(CliCase("directory_input", {"dir.lib", "out.lib"})
                    .file("dir.lib", "<dir>").exits(1).prints("\n")
                    .says_also({"Input file [dir.lib] open error.\n"}).no_file("out.lib"));

    // No conversion for the pair: a message, status 1, the output untouched.
    v.push_back(CliCase("lib_to_net", {"in.lib", "out.net"})
                    .file("in.lib", tiny_lib).file("out.net", keep).exits(1).prints("\n")
                    .says_also({cannot, "in.lib", "out.net", "\"lib\"", "any letter case", "\"net\""})
                    .leaves("out.net", keep).leaves("in.lib", tiny_lib));
    v.push_back(CliCase("part_lib_to_net", {"--part", "U1", "in.lib", "out.net"})
                    .file("in.lib", tiny_lib).exits(1).prints("\n").says_also({cannot, "out.net"})
                    .no_file("out.net"));
    v.push_back(CliCase("net_to_lib", {"in.net", "out.lib"})
                    .file("in.net", tiny_net).file("out.lib", keep).exits(1).prints("\n")
                    .says_also({cannot, "in.net", "out.lib"}).leaves("out.lib", keep));
    v.push_back(CliCase("unknown_extension", {"in.txt"})
                    .file("in.txt", keep).exits(1).prints("").says_also({cannot, "in.txt"}));
    // The extension follows the last dot: a backup is no library.
    v.push_back(CliCase("backup_of_a_library", {"x.lib.bak", "out.lib"})
                    .file("x.lib.bak", tiny_lib).exits(1).prints("\n").says_also({cannot, "x.lib.bak"})
                    .no_file("out.lib").leaves("x.lib.bak", tiny_lib));
    v.push_back(CliCase("backup_as_output", {"in.lib", "out.lib.bak"})
                    .file("in.lib", tiny_lib).exits(1).prints("\n").says_also({cannot, "out.lib.bak"})
                    .no_file("out.lib.bak"));
    v.push_back(CliCase("no_extension", {"in", "out.lib"})
                    .file("in", tiny_lib).exits(1).prints("\n").says_also({cannot}).no_file("out.lib"));

    // These convert, so they run once the library or netlist conversion is
    // in place (they are skipped while it is a placeholder).
    v.push_back(CliCase("lib_to_stdout", {"in.lib"})
                    .file("in.lib", tiny_lib).exits(0).prints_start("EESchema-LIBRARY Version ").says("")
                    .needs_lib());
    v.push_back(CliCase("part_without_output_converts", {"--part", "U1", "in.lib"})
                    .file("in.lib", tiny_lib).exits(0).prints_start("EESchema-LIBRARY Version ").says("")
                    .needs_lib());
    // Real names hold dots and upper-case extensions; the last dot counts.
    for (const char* name : {"RGB LED 1.4.lib", "LP5907UVX-3.3_NOPB.lib", "PX4FMUv2.4-cache.lib",
                             "buzzer_12.2x3.lib", "in.Lib", "IN.LIB", "a.b.lib"})
        v.push_back(CliCase(std::string("dotted_or_cased_") + std::to_string(v.size()), {name, "out.lib"})
                        .file(name, tiny_lib).exits(0).prints("\n").says("")
                        .leaves_start("out.lib", "EESchema-LIBRARY Version ").needs_lib());
    for (const char* name : {"board.fpc.net", "BOARD.NET", "b.Net"})
        v.push_back(CliCase(std::string("dotted_or_cased_") + std::to_string(v.size()), {name, "out.fpc.net"})
                        .file(name, tiny_net).exits(0).prints("\n").says("")
                        .leaves_start("out.fpc.net", "*PADS-PCB*\r\n").needs_net());
    v.push_back(CliCase("upper_case_extension", {"in.LIB", "out.lib"})
                    .file("in.LIB", tiny_lib).exits(0).prints("\n").says("")
                    .leaves_start("out.lib", "EESchema-LIBRARY Version ").needs_lib());
    // The echo of --debug goes with the output file to standard output, and
    // to standard error when standard output carries the converted text.
    v.push_back(CliCase("debug_echoes_lines", {"--debug", "in.lib", "out.lib"})
                    .file("in.lib", tiny_lib).exits(0).prints_start("\nEESchema-LIBRARY Version 2.3\r\n")
                    .says("").leaves_start("out.lib", "EESchema-LIBRARY Version ").needs_lib());
    v.push_back(CliCase("debug_echo_beside_the_data", {"--debug", "in.lib"})
                    .file("in.lib", tiny_lib).exits(0).prints_start("EESchema-LIBRARY Version 2.3 Date")
                    .says_also({"EESchema-LIBRARY Version 2.3\r\n", "#End Library\r\n"}).needs_lib());
    v.push_back(CliCase("sort_then_input", {"--sort", "on", "in.lib"})
                    .file("in.lib", tiny_lib).exits(0).prints_start("EESchema-LIBRARY Version ").says("")
                    .needs_lib());
    v.push_back(CliCase("dotted_directory", {"dir.old/x.lib"})
                    .file("dir.old", "<dir>").file("dir.old/x.lib", tiny_lib).exits(0)
                    .prints_start("EESchema-LIBRARY Version ").says("").needs_lib());
    v.push_back(CliCase("output_named_help", {"in.lib", "--help.lib"})
                    .file("in.lib", tiny_lib).exits(0).prints("\n").says("")
                    .leaves_start("--help.lib", "EESchema-LIBRARY Version ").needs_lib());
    v.push_back(CliCase("failed_conversion", {"in.lib", "out.lib"})
                    .file("in.lib", kvortest::bad_lib).file("out.lib", keep).exits(1).prints("\n")
                    .leaves("out.lib", keep));
    v.push_back(CliCase("net_to_stdout", {"in.net"})
                    .file("in.net", tiny_net).exits(0).prints_start("*PADS-PCB*\r\n").says("").needs_net());
    v.push_back(CliCase("net_to_net", {"in.net", "out.net"})
                    .file("in.net", tiny_net).exits(0).prints("\n").says("")
                    .leaves_start("out.net", "*PADS-PCB*\r\n").needs_net());
    return v;
}

class CommandLine : public ::testing::TestWithParam<CliCase> {};

TEST_P(CommandLine, Run)
{
    const CliCase& c = GetParam();
    if (c.needs == Needs::lib && !kvortest::lib_conversion()) GTEST_SKIP() << "library conversion not built yet";
    if (c.needs == Needs::net && !kvortest::net_conversion()) GTEST_SKIP() << "netlist conversion not built yet";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const auto& f : c.files) {
        if (f.second == "<dir>")
            ASSERT_EQ(0, mkdir((dir / f.first).c_str(), 0755)) << f.first;
        else
            ASSERT_TRUE(kvortest::write_file(dir / f.first, f.second)) << f.first;
    }

    RunResult r = kvortest::run_kvor(c.args, dir.path());

    EXPECT_EQ(c.status, r.status) << "stderr: " << r.err;
    if (c.out_starts)
        EXPECT_EQ(c.out, r.out.substr(0, c.out.size()));
    else
        EXPECT_EQ(c.out, r.out);
    if (c.err_checked) {
        EXPECT_EQ(c.err, r.err);
    }
    for (const std::string& e : c.err_has) EXPECT_NE(std::string::npos, r.err.find(e)) << e << " in: " << r.err;
    for (const FileCheck& f : c.after) {
        std::string path = dir / f.name;
        switch (f.how) {
        case FileCheck::absent:
            EXPECT_FALSE(kvortest::exists(path)) << f.name;
            break;
        case FileCheck::same:
            EXPECT_EQ(f.text, kvortest::read_file(path)) << f.name;
            break;
        case FileCheck::starts:
            EXPECT_EQ(f.text, kvortest::read_file(path).substr(0, f.text.size())) << f.name;
            break;
        }
    }
    // No temporary file stays behind.
    for (const std::string& n : dir.names()) EXPECT_NE('.', n[0]) << n;
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLine, ::testing::ValuesIn(cli_cases()),
                         [](const ::testing::TestParamInfo<CliCase>& i) { return i.param.name; });

struct FormatCase {
    const char* name;
    int code;
};

class FormatCode : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatCode, Name) { EXPECT_EQ(GetParam().code, kvor_format(GetParam().name)) << GetParam().name; }

INSTANTIATE_TEST_SUITE_P(Names, FormatCode,
                         ::testing::Values(FormatCase{"in.lib", 5}, FormatCase{"in.LIB", 5}, FormatCase{"in.Lib", 5},
                                           FormatCase{"in.net", 7}, FormatCase{"in.NET", 7}, FormatCase{"in.nEt", 7},
                                           FormatCase{"dir.old/x.lib", 5}, FormatCase{"/a.b/c.d/x.net", 7},
                                           FormatCase{"dir.lib/x", 0}, FormatCase{"a.b.lib", 5},
                                           FormatCase{"board.fpc.net", 7}, FormatCase{"RGB LED 1.4.lib", 5},
                                           FormatCase{"x.lib.bak", 0}, FormatCase{"x.net.orig", 0},
                                           FormatCase{"x.lib/", 0}, FormatCase{"/", 0}, FormatCase{"", 0},
                                           FormatCase{"lib", 0}, FormatCase{".lib", 5}, FormatCase{"x.", 0},
                                           FormatCase{"x.lib ", 0}, FormatCase{"x.libx", 0}, FormatCase{"x.li", 0},
                                           FormatCase{"dir.lib/", 0}, FormatCase{"x..lib", 5}));

TEST(FormatCode, NullName) { EXPECT_EQ(0, kvor_format(nullptr)); }

TEST(StrSort, NullsFirstThenByteOrder)
{
    unsigned char b[] = "b", a[] = "a", hi[] = "\xe0", ab[] = "ab", a2[] = "a";
    unsigned char* v[] = {b, nullptr, hi, ab, a, nullptr, a2};
    ASSERT_EQ(1, kvor_str_sort(v, 7));
    EXPECT_EQ(nullptr, v[0]);
    EXPECT_EQ(nullptr, v[1]);
    std::vector<std::string> got;
    for (int i = 2; i < 7; i++) got.emplace_back(reinterpret_cast<char*>(v[i]));
    EXPECT_EQ((std::vector<std::string>{"a", "a", "ab", "b", "\xe0"}), got);
    EXPECT_EQ(0, kvor_str_sort(nullptr, 3));
    EXPECT_EQ(1, kvor_str_sort(v, 0));
}

} // namespace
