// The part dialogue on KiCad 10's files and library folders, through the
// built kvor: kvor --part NAME in.kicad_sym out.kicad_sym on a file of
// KiCad 10's version, and kvor --part NAME IN.kicad_symdir OUT (a folder, the
// same folder, or a .kicad_sym file: the join). The fixtures are KiCad
// 10.0.6's re-save of part/sym_in.kicad_sym (sym_in10.kicad_sym) and its save
// of that as a folder (sym_in10.kicad_symdir): R (with the derived R_US),
// GATE (two units, a pin "EP"), OTHER.
#include <gtest/gtest.h>

#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "kvor_part_steps.h"
#include "kvor_pty.h"
#include "kvortest.h"

namespace {

using kvortest::TempDir;

const std::string kFixtures = std::string(KVOR_FIXTURES) + "/part";

std::string file10() { return kvortest::read_file(kFixtures + "/sym_in10.kicad_sym"); }

// The regular files of a folder, hidden ones too: name -> bytes.
std::map<std::string, std::string> read_dir(const std::string& path)
{
    std::map<std::string, std::string> m;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                m[e->d_name] = kvortest::read_file(path + "/" + e->d_name);
        closedir(d);
    }
    return m;
}

std::map<std::string, std::string> dir10() { return read_dir(kFixtures + "/sym_in10.kicad_symdir"); }

bool write_dir(const std::string& path, const std::map<std::string, std::string>& files)
{
    if (mkdir(path.c_str(), 0755) != 0) return false;
    for (const auto& f : files)
        if (!kvortest::write_file(path + "/" + f.first, f.second)) return false;
    return true;
}

// A library as kvor writes it: its generator lines replaced by kvor's.
std::string as_kvor(std::string lib)
{
    size_t at = lib.find("\n\t(generator ");
    size_t end = at == std::string::npos ? at : lib.find("\n\t(generator_version ", at + 1);
    end = end == std::string::npos ? end : lib.find('\n', end + 1);
    EXPECT_NE(std::string::npos, end) << lib.substr(0, 200);
    if (end != std::string::npos)
        lib.replace(at, end - at, "\n\t(generator \"kvor\")\n\t(generator_version \"1.40\")");
    return lib;
}

// kvor --part PART IN OUT on a terminal, in a folder of its own.
struct PartRun {
    TempDir dir;
    KvorPty pty;
    std::vector<std::string> args;
    std::vector<char*> argv;

    bool start(const std::string& part, const std::string& in, const std::string& out)
    {
        args = {KVOR_BIN, "--part", part, dir / in, dir / out};
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return pty.exec(KVOR_BIN, argv.data());
    }
};

// The inputs of a run: the file, or the folder.
bool put_input(const TempDir& dir, bool folder)
{
    return folder ? write_dir(dir / "in.kicad_symdir", dir10()) : kvortest::write_file(dir / "in.kicad_sym", file10());
}

// ---------------------------------------------------------------------------
// Every answer by default (standard input not a terminal): a file comes back
// in its normal form (KiCad 10's re-save, its version kept) with kvor's
// generator lines; a folder byte for byte (no file changed, so every file
// keeps its generator lines), in place too, where no file is rewritten.

class PartSym10Defaults : public ::testing::TestWithParam<const char*> {};

TEST_P(PartSym10Defaults, KeepTheFile)
{
    TempDir dir;
    ASSERT_TRUE(put_input(dir, false));
    kvortest::RunResult r = kvortest::run_kvor({"--part", GetParam(), dir / "in.kicad_sym", dir / "out.kicad_sym"}, dir.path());
    ASSERT_EQ(0, r.status) << r.err;
    expect_same_lines(text_lines(as_kvor(file10())), text_lines(kvortest::read_file(dir / "out.kicad_sym")));
}

TEST_P(PartSym10Defaults, KeepTheFolder)
{
    TempDir dir;
    ASSERT_TRUE(put_input(dir, true));
    kvortest::RunResult r =
        kvortest::run_kvor({"--part", GetParam(), dir / "in.kicad_symdir", dir / "out.kicad_symdir"}, dir.path());
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(dir10(), read_dir(dir / "out.kicad_symdir"));
    struct stat before, after;
    ASSERT_EQ(0, stat((dir / "in.kicad_symdir/GATE.kicad_sym").c_str(), &before));
    r = kvortest::run_kvor({"--part", GetParam(), dir / "in.kicad_symdir", dir / "in.kicad_symdir"}, dir.path());
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(dir10(), read_dir(dir / "in.kicad_symdir"));
    ASSERT_EQ(0, stat((dir / "in.kicad_symdir/GATE.kicad_sym").c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ((std::vector<std::string>{"in.kicad_symdir", "out.kicad_symdir"}), dir.names());
}

INSTANTIATE_TEST_SUITE_P(Symbols, PartSym10Defaults, ::testing::Values("R", "GATE", "OTHER"));

// The version rule: every default gives the file's normal form (kvor's
// conversion of it on its own, which keeps or moves its version as the rule
// says) but for the generator lines: KiCad 9's version stays, one between
// KiCad 9's and 10's goes to KiCad 10's, an older one to KiCad 9's.
TEST(PartSym10, VersionsAsTheRuleSays)
{
    struct Case {
        const char* from;  // the version written into part/sym_in.kicad_sym; null: sym_in10.kicad_sym
        const char* to;
    } cases[] = {{nullptr, "20251024"}, {"20250601", "20251024"}, {"20241209", "20241209"}, {"20231120", "20241209"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from ? c.from : "20251024");
        TempDir dir;
        std::string in = c.from ? kvortest::read_file(kFixtures + "/sym_in.kicad_sym") : file10();
        if (c.from) {
            size_t at = in.find("(version 20241209)");
            ASSERT_NE(std::string::npos, at);
            in.replace(at + 9, 8, c.from);
        }
        ASSERT_TRUE(kvortest::write_file(dir / "in.kicad_sym", in));
        kvortest::RunResult r = kvortest::run_kvor({"--part", "GATE", dir / "in.kicad_sym", dir / "out.kicad_sym"}, dir.path());
        ASSERT_EQ(0, r.status) << r.err;
        r = kvortest::run_kvor({dir / "in.kicad_sym", dir / "norm.kicad_sym"}, dir.path());
        ASSERT_EQ(0, r.status) << r.err;
        std::string out = kvortest::read_file(dir / "out.kicad_sym"), norm = kvortest::read_file(dir / "norm.kicad_sym");
        EXPECT_NE(std::string::npos, out.find(std::string("\t(version ") + c.to + ")\n"));
        EXPECT_NE(std::string::npos, out.find("\t(generator \"kvor\")\n"));
        norm = as_kvor(norm);
        expect_same_lines(text_lines(norm), text_lines(out));
    }
}

// ---------------------------------------------------------------------------
// A changed reference and pin: only the lines that hold them change (pin 8
// goes: the count of 7 leaves it out). In a folder only GATE's file
// changes, and it gets kvor's generator lines.

std::vector<Step> gate_steps()
{
    std::vector<Step> steps = {
        {"Name [GATE] ", "\r"},
        {"Reference [U] ", "IC\r"},
        {"Text offset [20] ", "\r"},
        {"Display pin number [Y]/n ", "\r"},
        {"Display pin name [Y]/n ", "\r"},
        {"Unit count [2] ", "\r"},
        {"Unit can't be swapped [Y]/n ", "\r"},
        {"Power component y/[N] ", "\r"},
        {"Alias,Enter to terminate ", "\r"},
        {"Pin count [8] ", "7\r"},
    };
    const char* names[] = {"A", "B", "Y", "GND", "A", "B", "Y"};
    const char types[] = {'I', 'I', 'O', 'W', 'I', 'I', 'O'};
    for (int n = 1; n <= 7; n++) {
        steps.push_back({"Pin number " + std::to_string(n) + " ", "\r"});
        steps.push_back({"Pin name [" + std::string(names[n - 1]) + "] ", n == 3 ? "OUT\r" : "\r"});
        steps.push_back({etype_question(types[n - 1]), n == 3 ? "t\r" : "\r"});
        steps.push_back({shape_question(n == 3 || n == 7 ? "I" : "L"), n == 3 ? "c\r" : "\r"});
    }
    return steps;
}

// The library text holding GATE as those answers leave it.
std::string gate_edited(std::string want)
{
    auto replace_at = [&](size_t at, const std::string& from, const std::string& to) {
        EXPECT_NE(std::string::npos, at) << from;
        if (at == std::string::npos) return;
        EXPECT_EQ(from, want.substr(at, from.size()));
        want.replace(at, from.size(), to);
    };
    replace_at(want.find("(property \"Reference\" \"U\""), "(property \"Reference\" \"U\"", "(property \"Reference\" \"IC\"");
    size_t pin3 = want.rfind("(pin output inverted", want.find("(number \"3\""));
    replace_at(pin3, "(pin output inverted", "(pin tri_state clock");
    replace_at(want.find("(name \"Y\"", pin3), "(name \"Y\"", "(name \"OUT\"");
    size_t vcc = want.rfind("\t\t\t(pin ", want.find("(name \"VCC\""));
    size_t vcc_end = want.find("\n\t\t\t)\n", vcc) + 6;
    if (vcc != std::string::npos && vcc_end > vcc) want.erase(vcc, vcc_end - vcc);
    return as_kvor(want);
}

TEST(PartSym10, ChangedReferenceAndPinInTheFile)
{
    PartRun run;
    ASSERT_TRUE(put_input(run.dir, false));
    ASSERT_TRUE(run.start("GATE", "in.kicad_sym", "out.kicad_sym"));
    answer_all(run.pty, gate_steps());
    ASSERT_EQ(0, run.pty.wait()) << run.pty.out();
    expect_same_lines(text_lines(gate_edited(file10())), text_lines(kvortest::read_file(run.dir / "out.kicad_sym")));
}

TEST(PartSym10, ChangedReferenceAndPinInTheFolder)
{
    for (bool in_place : {false, true}) {
        PartRun run;
        ASSERT_TRUE(put_input(run.dir, true));
        ASSERT_TRUE(run.start("GATE", "in.kicad_symdir", in_place ? "in.kicad_symdir" : "out.kicad_symdir"));
        answer_all(run.pty, gate_steps());
        ASSERT_EQ(0, run.pty.wait()) << run.pty.out();
        std::map<std::string, std::string> want = dir10();
        want["GATE.kicad_sym"] = gate_edited(want["GATE.kicad_sym"]);
        std::map<std::string, std::string> got = read_dir(run.dir / (in_place ? "in.kicad_symdir" : "out.kicad_symdir"));
        EXPECT_EQ(want.size(), got.size());
        for (const auto& f : want) {
            SCOPED_TRACE(f.first + (in_place ? " in place" : ""));
            expect_same_lines(text_lines(f.second), text_lines(got[f.first]));
        }
    }
}

// ---------------------------------------------------------------------------
// A new symbol with an alias: in a folder each gets a file of its own, named
// as a split names it, and the other files stay byte for byte. The folder
// joined into a file (--part NEW IN.kicad_symdir OUT.kicad_sym) and the file
// edited are the same library; the file edited and split into a folder is
// the folder edited.

std::vector<Step> new_steps()
{
    std::vector<Step> steps = new_component_steps("NEW", 3);
    steps[1].keys = "IC\r";
    steps[8].keys = "NEW/A\r";
    steps.insert(steps.begin() + 9, {"Alias,Enter to terminate ", "\r"});
    steps[10] = {"Pin count [14] ", "3\r"};
    steps[11 + 1].keys = "CLK\r";
    steps[11 + 2].keys = "o\r";
    steps[11 + 7].keys = "lc\r";
    return steps;
}

std::string run_new(const std::string& in, const std::string& out, std::map<std::string, std::string>* folder)
{
    PartRun run;
    EXPECT_TRUE(put_input(run.dir, in == "in.kicad_symdir"));
    EXPECT_TRUE(run.start("NEW", in, out));
    answer_all(run.pty, new_steps());
    EXPECT_EQ(0, run.pty.wait()) << run.pty.out();
    if (folder) *folder = read_dir(run.dir / out);
    return kvortest::read_file(run.dir / out);
}

TEST(PartSym10, NewSymbolGetsItsOwnFile)
{
    std::map<std::string, std::string> folder, in_place, split;
    std::string file = run_new("in.kicad_sym", "out.kicad_sym", nullptr);
    run_new("in.kicad_symdir", "out.kicad_symdir", &folder);
    run_new("in.kicad_symdir", "in.kicad_symdir", &in_place);
    std::string joined = run_new("in.kicad_symdir", "out.kicad_sym", nullptr);
    run_new("in.kicad_sym", "out.kicad_symdir", &split);

    std::map<std::string, std::string> want = dir10();
    for (const char* f : {"NEW.kicad_sym", "NEW{slash}A.kicad_sym"}) {
        ASSERT_EQ(1u, folder.count(f)) << f;
        want[f] = folder[f];
        EXPECT_NE(std::string::npos, folder[f].find("\t(generator \"kvor\")\n")) << f;
    }
    EXPECT_NE(std::string::npos, want["NEW{slash}A.kicad_sym"].find("\t\t(extends \"NEW\")\n"));
    EXPECT_EQ(want, folder);
    EXPECT_EQ(want, in_place);
    EXPECT_EQ(want, split);
    expect_same_lines(text_lines(file), text_lines(joined));
    // The file holds the fixture and the two symbols, each as in its file.
    for (const char* f : {"NEW.kicad_sym", "NEW{slash}A.kicad_sym"}) {
        std::string text = folder[f];
        size_t from = text.find("\n\t(symbol ") + 1, to = text.rfind("\n)");
        EXPECT_NE(std::string::npos, file.find(text.substr(from, to + 1 - from))) << f;
    }
}

// ---------------------------------------------------------------------------
// What cannot be done leaves the folder as it was (its files, and nothing
// beside it) and says why: a derived symbol named (before any question),
// answers that would give two symbols one name, a new symbol whose file the
// folder has (holding another symbol), an output folder that is not empty
// (before any question).

TEST(PartSym10, FailuresLeaveTheFolder)
{
    struct Case {
        const char* part;
        const char* alias;  // typed at the first alias question; null: no dialogue
        const char* out;
        const char* message;
    } cases[] = {
        {"R_US", nullptr, "in.kicad_symdir", "{R_US} is derived from {R}"},
        {"GATE", "OTHER", "in.kicad_symdir", "two symbols named {OTHER}"},
        {"GATE", "OTHER", "out.kicad_symdir", "two symbols named {OTHER}"},
        {"GATE", "Taken", "in.kicad_symdir", "would be written to the file {Taken.kicad_sym}, which the folder has"},
        {"GATE", nullptr, "full.kicad_symdir", "is not empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " " + (c.alias ? c.alias : "-") + " " + c.out);
        PartRun run;
        std::map<std::string, std::string> files = dir10();
        // Taken.kicad_sym: the folder's file of a symbol of another name.
        std::string other = files["OTHER.kicad_sym"];
        for (size_t at; (at = other.find("\"OTHER")) != std::string::npos;) other.replace(at, 6, "\"ELSE");
        files["Taken.kicad_sym"] = other;
        ASSERT_TRUE(write_dir(run.dir / "in.kicad_symdir", files));
        ASSERT_TRUE(write_dir(run.dir / "full.kicad_symdir", {{"x", "x\n"}}));
        std::vector<std::string> names = run.dir.names();
        if (!c.alias) {
            kvortest::RunResult r = kvortest::run_kvor({"--part", c.part, run.dir / "in.kicad_symdir", run.dir / c.out},
                                                       run.dir.path());
            EXPECT_EQ(1, r.status);
            EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
            EXPECT_EQ(std::string::npos, r.out.find("Name [")) << r.out;
        } else {
            ASSERT_TRUE(run.start(c.part, "in.kicad_symdir", c.out));
            std::vector<Step> steps = gate_steps();
            steps[1].keys = "\r";
            steps[8].keys = std::string(c.alias) + "\r";
            steps.insert(steps.begin() + 9, {"Alias,Enter to terminate ", "\r"});
            answer_all(run.pty, steps);
            EXPECT_EQ(1, run.pty.wait()) << run.pty.out();
            EXPECT_NE(std::string::npos, run.pty.out().find(c.message)) << run.pty.out();
        }
        EXPECT_EQ(files, read_dir(run.dir / "in.kicad_symdir"));
        EXPECT_EQ((std::map<std::string, std::string>{{"x", "x\n"}}), read_dir(run.dir / "full.kicad_symdir"));
        EXPECT_EQ(names, run.dir.names());
    }
}

} // namespace
