// --kicad 9|10 run as a user runs kvor: the values and the command-line
// errors; with 10, a symbol library of any version and a legacy library
// written as KiCad 10 saves them (against KiCad 10's own outputs, in
// tests/fixtures/kicad10) and drawn as KiCad 10 draws them; with 9, what
// KiCad 9 cannot read refused with the output untouched; --check and
// --in-place, which never change a file's version.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kvortest.h"

namespace {

using kvortest::read_file;
using kvortest::RunResult;
using kvortest::TempDir;
using kvortest::write_file;

std::string fixture(const std::string& path) { return read_file(std::string(KVOR_FIXTURES) + "/" + path); }

// A .kicad_sym text without its generator lines (KiCad 10 writes its own,
// kvor its own into a file whose version it changes).
std::string without_generator(const std::string& s)
{
    std::string out;
    for (size_t at = 0; at < s.size();) {
        size_t nl = s.find('\n', at);
        size_t end = nl == std::string::npos ? s.size() : nl + 1;
        std::string line = s.substr(at, end - at);
        if (line.compare(0, 11, "\t(generator") != 0) out += line;
        at = end;
    }
    return out;
}

const char kKvorGenerator[] = "\t(version 20251024)\n\t(generator \"kvor\")\n\t(generator_version \"1.40\")\n";

// The fixtures in a directory of their own.
struct Work {
    TempDir dir;
    Work()
    {
        for (const char* f : {"symcli/old.kicad_sym", "symcli/k9.kicad_sym", "pic/pics.lib", "pic/pics.dcm",
                              "kicad10/old.k10.kicad_sym", "kicad10/k9.k10.kicad_sym", "kicad10/pics.k10.kicad_sym"}) {
            std::string name = f;
            write_file(dir / name.substr(name.find('/') + 1), fixture(f));
        }
    }
    RunResult run(const std::vector<std::string>& args) { return kvortest::run_kvor(args, dir.path()); }
    std::string read(const std::string& name) { return read_file(dir / name); }
};

// The files of a directory, name and bytes, in name order.
std::vector<std::pair<std::string, std::string>> files_of(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> v;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') v.emplace_back(e->d_name, read_file(path + "/" + e->d_name));
        closedir(d);
    }
    std::sort(v.begin(), v.end());
    return v;
}

TEST(KicadOption, ValuesAndErrors)
{
    struct Case {
        std::vector<std::string> opt;
        int status;
        const char* out;  // the fixture the output equals (without generator lines), or null: none written
    } cases[] = {
        {{}, 0, "k9.kicad_sym"},
        {{"--kicad", "9"}, 0, "k9.kicad_sym"},
        {{"--kicad=9"}, 0, "k9.kicad_sym"},
        {{"--kicad", "10"}, 0, "k9.k10.kicad_sym"},
        {{"--kicad=10"}, 0, "k9.k10.kicad_sym"},
        {{"--kicad", "11"}, 2, nullptr},
        {{"--kicad", "ten"}, 2, nullptr},
        {{"--kicad="}, 2, nullptr},
        {{"--kicad=10x"}, 2, nullptr},
        {{"--kicad", "09"}, 2, nullptr},
        {{"--kicad"}, 2, nullptr},
    };
    for (const Case& c : cases) {
        Work w;
        std::vector<std::string> args = c.opt;
        if (c.opt.size() == 1 && c.opt[0] == "--kicad") {
            // The value missing (the last two arguments are the files
            // wherever an option stands, so only alone).
            args = {"--kicad"};
        } else {
            args.push_back("k9.kicad_sym");
            args.push_back("out.kicad_sym");
        }
        RunResult r = w.run(args);
        std::string what = c.opt.empty() ? "(none)" : c.opt[0] + (c.opt.size() > 1 ? " " + c.opt[1] : "");
        EXPECT_EQ(c.status, r.status) << what << ": " << r.err;
        if (c.out) {
            EXPECT_EQ(without_generator(w.read(c.out)), without_generator(w.read("out.kicad_sym"))) << what;
        } else {
            EXPECT_FALSE(kvortest::exists(w.dir / "out.kicad_sym")) << what;
            EXPECT_NE(std::string::npos, r.err.find("--kicad")) << what << ": " << r.err;
        }
    }
}

TEST(KicadOption, TenWritesWhatKiCad10Saves)
{
    // Older versions, KiCad 9's and a legacy library, each against KiCad
    // 10's own output; in place too.
    struct Case {
        const char* in;
        const char* kicad10;
    } cases[] = {{"old.kicad_sym", "old.k10.kicad_sym"},
                 {"k9.kicad_sym", "k9.k10.kicad_sym"},
                 {"pics.lib", "pics.k10.kicad_sym"}};
    for (const Case& c : cases) {
        Work w;
        RunResult r = w.run({"--kicad", "10", c.in, "out.kicad_sym"});
        ASSERT_EQ(0, r.status) << c.in << ": " << r.err;
        std::string out = w.read("out.kicad_sym");
        EXPECT_EQ(without_generator(w.read(c.kicad10)), without_generator(out)) << c.in;
        EXPECT_NE(std::string::npos, out.find(kKvorGenerator)) << out.substr(0, 120);
        // KiCad 10's file is its own normal form, generator lines and all.
        r = w.run({"--kicad", "10", c.kicad10, "again.kicad_sym"});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(w.read(c.kicad10), w.read("again.kicad_sym")) << c.kicad10;
    }
    Work w;
    ASSERT_EQ(0, w.run({"--kicad=10", "k9.kicad_sym", "k9.kicad_sym"}).status);
    EXPECT_EQ(without_generator(w.read("k9.k10.kicad_sym")), without_generator(w.read("k9.kicad_sym")));
}

TEST(KicadOption, NineRefusesWhatKiCad9CannotRead)
{
    Work w;
    mkdir((w.dir / "pics").c_str(), 0755);
    write_file(w.dir / "out.kicad_sym", "kept\n");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--kicad", "9", "k9.k10.kicad_sym", "out.kicad_sym"}, "newer than KiCad 9's 20241209"},
        {{"--kicad", "9", "k9.k10.kicad_sym"}, "newer than KiCad 9's 20241209"},
        {{"--kicad", "9", "k9.k10.kicad_sym", "pics"}, "newer than KiCad 9's 20241209"},
        {{"--kicad", "9", "k9.kicad_sym", "out.kicad_symdir"}, "KiCad 9 has no library folders"},
    };
    for (const Case& c : cases) {
        RunResult r = w.run(c.args);
        EXPECT_EQ(1, r.status) << c.args[2];
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("(kicad_symbol_lib")) << "nothing converted on standard output";
    }
    EXPECT_EQ("kept\n", w.read("out.kicad_sym"));
    EXPECT_TRUE(files_of(w.dir / "pics").empty());
    EXPECT_FALSE(kvortest::exists(w.dir / "out.kicad_symdir"));
    // A folder as the input, to a file and in --check.
    ASSERT_EQ(0, w.run({"k9.kicad_sym", "lib.kicad_symdir"}).status);
    RunResult r = w.run({"--kicad", "9", "lib.kicad_symdir", "out.kicad_sym"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("kept\n", w.read("out.kicad_sym"));
    r = w.run({"--check", "--kicad", "9", "lib.kicad_symdir"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("KiCad 9 has no library folders")) << r.err;
}

TEST(KicadOption, CheckAndInPlaceKeepTheVersion)
{
    // With --kicad 10, KiCad 10's own file is checked against KiCad 10's
    // normal form; an older one, which KiCad 10 moves to its version when
    // it saves it, is named with the command that upgrades it.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;  // a part of the message, or null for none
    } cases[] = {
        {{"--check", "k9.kicad_sym"}, 0, "", nullptr},
        {{"--check", "--kicad", "9", "k9.kicad_sym"}, 0, "", nullptr},
        {{"--check", "--kicad", "10", "k9.k10.kicad_sym"}, 0, "", nullptr},
        {{"--check", "--kicad", "10", "k9.kicad_sym"}, 1, "k9.kicad_sym:2\n",
         "k9.kicad_sym:2: format version 20241209 is older than KiCad 10's 20251024, to which KiCad 10 moves a file "
         "it saves; --check does not change a file's format version; to upgrade it on purpose, run: kvor --kicad 10 "
         "k9.kicad_sym k9.kicad_sym"},
        {{"k9.kicad_sym", "--kicad=10", "--check", "old.kicad_sym"}, 1, "k9.kicad_sym:2\nold.kicad_sym:1\n",
         "run: kvor --kicad 10 old.kicad_sym old.kicad_sym"},
        {{"--check", "--kicad", "9", "k9.k10.kicad_sym"}, 1, "", "newer than KiCad 9's 20241209"},
        {{"--in-place", "--kicad", "10", "k9.kicad_sym"}, 1, "", "--in-place left the file as it was"},
    };
    for (const Case& c : cases) {
        Work w;
        std::string before = w.read("k9.kicad_sym");
        RunResult r = w.run(c.args);
        EXPECT_EQ(c.status, r.status) << c.args[0] << " " << c.args[1] << ": " << r.err;
        EXPECT_EQ(c.out, r.out);
        if (c.err) {
            EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
        }
        EXPECT_EQ(before, w.read("k9.kicad_sym"));
    }
}

TEST(KicadOption, TenDrawsAsKiCad10)
{
    // A KiCad 9 file drawn as KiCad 10 draws it is drawn as its KiCad 10
    // re-save is (pin texts 0.1016 mm further off their lines than KiCad
    // 9 sets them); a legacy library as KiCad 10's upgrade of it is.
    Work w;
    for (const char* d : {"k9", "k9_10", "k10", "lib10", "up10"}) mkdir((w.dir / d).c_str(), 0755);
    ASSERT_EQ(0, w.run({"k9.kicad_sym", "k9"}).status);
    ASSERT_EQ(0, w.run({"--kicad", "10", "k9.kicad_sym", "k9_10"}).status);
    ASSERT_EQ(0, w.run({"k9.k10.kicad_sym", "k10"}).status);
    ASSERT_EQ(0, w.run({"--kicad", "10", "pics.lib", "lib10"}).status);
    ASSERT_EQ(0, w.run({"pics.k10.kicad_sym", "up10"}).status);
    auto k9 = files_of(w.dir / "k9"), k9_10 = files_of(w.dir / "k9_10"), k10 = files_of(w.dir / "k10");
    ASSERT_FALSE(k9.empty());
    EXPECT_EQ(k10, k9_10);
    EXPECT_NE(k9, k9_10);
    EXPECT_EQ(files_of(w.dir / "up10"), files_of(w.dir / "lib10"));
    // The sheet and the page follow too.
    // The sheet too (titled by the file's name: the re-save under the same).
    mkdir((w.dir / "re").c_str(), 0755);
    write_file(w.dir / "re/k9.kicad_sym", w.read("k9.k10.kicad_sym"));
    ASSERT_EQ(0, w.run({"--kicad", "10", "k9.kicad_sym", "a.svg"}).status);
    ASSERT_EQ(0, kvortest::run_kvor({"k9.kicad_sym", "../b.svg"}, w.dir / "re").status);
    EXPECT_EQ(w.read("b.svg"), w.read("a.svg"));
}

} // namespace
