// Hostile input, end to end: the built kvor (KVOR_BIN) run as a user runs it,
// in a temporary directory of its own, on files that real users meet (cut
// downloads, binary junk, huge lines, files of other tools) and on file
// system situations that stop a run. kvor must not crash or hang; a file it
// cannot read fails the run (status 1) with a message that names the file
// (and the line, where there is one); files that existed stay as they were.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvortest.h"

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Names in a directory, without "." and "..".
std::set<std::string> names_in(const std::string& dir)
{
    std::set<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.insert(e->d_name);
        closedir(d);
    }
    return out;
}

void remove_tree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);
        for (const std::string& n : names_in(path)) remove_tree(path + "/" + n);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

struct KvorRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// A scratch area: work/ is kvor's working directory, beside it the captured
// streams, so that work/ holds only what a test and kvor put there.
class Hostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kvor-hostile-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        root_ = tmpl;
        work_ = root_ + "/work";
        ASSERT_EQ(0, mkdir(work_.c_str(), 0755));
    }
    void TearDown() override { remove_tree(root_); }

    std::string at(const std::string& name) const { return work_ + "/" + name; }

    // Runs kvor in work/. With unprivileged, a root test process runs it as
    // the user nobody, for whom file permissions hold.
    KvorRun kvor(const std::vector<std::string>& args, bool unprivileged = false)
    {
        KvorRun r;
        const std::string out = root_ + "/stdout", err = root_ + "/stderr";
        pid_t pid = fork();
        if (pid == 0) {
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int n = open("/dev/null", O_RDONLY);
            if (o < 0 || e < 0 || n < 0) _exit(126);
            if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
            if (chdir(work_.c_str()) != 0) _exit(126);
            dup2(n, 0);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char*> argv = kvortest::kvor_argv(args);
            execv(KVOR_BIN, argv.data());
            _exit(127);
        }
        int st = 0;
        if (pid > 0 && waitpid(pid, &st, 0) == pid)
            r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    std::string root_, work_;
};

const char kPrecious[] = "precious: not to be touched\n";

// A failed run: status 1 and the named texts on standard error.
void expect_failure(const KvorRun& r, const std::vector<std::string>& in_stderr)
{
    EXPECT_EQ(1, r.status) << r.err;
    for (const std::string& s : in_stderr) EXPECT_NE(std::string::npos, r.err.find(s)) << "wanted {" << s << "} in:\n" << r.err;
}

TEST_F(Hostile, InputThatIsADirectory)
{
    for (const char* name : {"in.lib", "in.net"}) {
        ASSERT_EQ(0, mkdir(at(name).c_str(), 0755));
        std::string out = std::string("out") + strrchr(name, '.');
        spit(at(out), kPrecious);
        KvorRun r = kvor({name, out});
        expect_failure(r, {std::string("Input file [") + name + "] open error.", std::string("kvor: ") + name + ": Is a directory"});
        EXPECT_EQ(kPrecious, slurp(at(out)));
        EXPECT_EQ((std::set<std::string>{name, out}), names_in(work_)) << name;
        remove_tree(at(name));
        unlink(at(out).c_str());
    }
}

TEST_F(Hostile, MissingInput)
{
    spit(at("out.lib"), kPrecious);
    KvorRun r = kvor({"absent.lib", "out.lib"});
    expect_failure(r, {"Input file [absent.lib] open error.", "kvor: absent.lib: No such file or directory"});
    EXPECT_EQ(kPrecious, slurp(at("out.lib")));
}

// An output whose directory is a regular file (ENOTDIR, whoever runs the test).
TEST_F(Hostile, OutputUnderARegularFile)
{
    spit(at("in.lib"), "EESchema-LIBRARY Version 2.4\n#End Library\n");
    spit(at("plain"), kPrecious);
    KvorRun r = kvor({"in.lib", "plain/out.lib"});
    expect_failure(r, {"Output file [plain/out.lib] open error: Not a directory"});
    EXPECT_EQ(kPrecious, slurp(at("plain")));
    EXPECT_EQ("EESchema-LIBRARY Version 2.4\n#End Library\n", slurp(at("in.lib")));
    EXPECT_EQ((std::set<std::string>{"in.lib", "plain"}), names_in(work_));
}

// A directory without write permission. Root writes anywhere, so a root test
// runs kvor as the user nobody (and skips when it cannot).
TEST_F(Hostile, OutputInADirectoryThatIsNotWritable)
{
    spit(at("in.net"), "*PADS-PCB*\n*PART*\nR1 R0805\n*NET*\n*SIGNAL* A\nR1.1\n*END*\n");
    ASSERT_EQ(0, mkdir(at("ro").c_str(), 0755));
    spit(at("ro/out.net"), kPrecious);
    ASSERT_EQ(0, chmod(at("ro").c_str(), 0555));
    ASSERT_EQ(0, chmod(root_.c_str(), 0755));
    ASSERT_EQ(0, chmod(at("in.net").c_str(), 0644));
    KvorRun r = kvor({"in.net", "ro/out.net"}, true);
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "kvor cannot be run as an unprivileged user here";
    expect_failure(r, {"Output file [ro/out.net] open error: Permission denied"});
    EXPECT_EQ(kPrecious, slurp(at("ro/out.net")));
    EXPECT_EQ((std::set<std::string>{"out.net"}), names_in(at("ro")));
}

// ---------------------------------------------------------------------------
// Hostile contents: one input file, one run "kvor in.EXT out.EXT" over an
// existing out.EXT, then the status, the messages and the files.

// Writes the input into a file; large inputs are written in pieces.
using Maker = std::function<void(const std::string& path)>;

Maker text(std::string data)
{
    return [data](const std::string& path) { spit(path, data); };
}

// head, then n bytes of fill without a line end, then tail.
Maker huge(std::string head, char fill, size_t n, std::string tail)
{
    return [=](const std::string& path) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fwrite(head.data(), 1, head.size(), f);
        std::string block(1 << 20, fill);
        for (size_t done = 0; done < n; done += block.size())
            fwrite(block.data(), 1, std::min(block.size(), n - done), f);
        fwrite(tail.data(), 1, tail.size(), f);
        fclose(f);
    };
}

struct HostileCase {
    const char* name;
    const char* ext;                  // "lib" or "net"
    Maker make;
    int status;                       // expected exit status
    std::vector<std::string> stderr_has;  // texts standard error must hold
    // For a run that succeeds: a check of the output (its text given).
    std::function<void(const std::string& out)> check_output;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileInput : public Hostile, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileInput, FailsCleanlyOrKeepsEverything)
{
    const HostileCase& c = GetParam();
    const std::string in = std::string("in.") + c.ext, out = std::string("out.") + c.ext;
    c.make(at(in));
    spit(at(out), kPrecious);
    struct stat before;
    ASSERT_EQ(0, stat(at(in).c_str(), &before));

    KvorRun r = kvor({in, out});
    EXPECT_EQ(c.status, r.status) << r.err;
    for (const std::string& s : c.stderr_has)
        EXPECT_NE(std::string::npos, r.err.find(s)) << "wanted {" << s << "} in:\n" << r.err.substr(0, 2000);
    EXPECT_LT(r.err.size(), 4096u) << "messages must not echo a whole hostile input";

    struct stat after;
    ASSERT_EQ(0, stat(at(in).c_str(), &after));
    EXPECT_EQ(before.st_size, after.st_size);
    EXPECT_EQ(before.st_mtime, after.st_mtime);
    EXPECT_EQ((std::set<std::string>{in, out}), names_in(work_)) << "a temporary file was left behind";
    if (c.status != 0) {
        EXPECT_EQ(kPrecious, slurp(at(out))) << "a failed run replaced the output";
        // The same file as input and output: a failure leaves it as it was.
        std::string data = slurp(at(in));
        KvorRun same = kvor({in, in});
        EXPECT_EQ(c.status, same.status);
        EXPECT_TRUE(data == slurp(at(in))) << "a failed same-file run changed the input";
    } else if (c.check_output) {
        c.check_output(slurp(at(out)));
    }
}

const char kNetHead[] = "*PADS-PCB*\n*PART*\nU1 DIP8\nU2 SO8\n*NET*\n";

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) n++;
    return n;
}

INSTANTIATE_TEST_SUITE_P(
    Netlist, HostileInput,
    ::testing::Values(
        // A 100 MB line where a "*SIGNAL*" line must stand.
        HostileCase{"HundredMegabyteLine", "net", huge(kNetHead, 'x', 100u << 20, "\n*END*\n"), 1,
                    {"Wait *SIGNAL*, readed {xxxx", "kvor: in.net:6: {xxxxxxxx"}, nullptr},
        HostileCase{"NulBytes", "net", text(std::string(4096, '\0')), 1,
                    {"kvor: in.net:1: the line holds a NUL byte (the file is not text): {????"}, nullptr},
        // A NUL in a node line would cut the nodes behind it.
        HostileCase{"NulInsideANodeLine", "net",
                    text(std::string(kNetHead) + "*SIGNAL* A\nU1.1 U2.2" + std::string(1, '\0') + " U1.3\n*END*\n"),
                    1, {"kvor: in.net:7: the line holds a NUL byte (the file is not text): {U1.1 U2.2? U1.3}"}, nullptr},
        HostileCase{"BinaryJunk", "net", text(std::string("\x89PNG\r\n\x1a\n\x01\x02\xff\xfe", 12)), 1,
                    {"Wait *PADS-PCB*, readed {\x89PNG}", "kvor: in.net:1: {\x89PNG}"}, nullptr},
        HostileCase{"CutInsideThePartList", "net", text("*PADS-PCB*\n*PART*\nU1 DIP8\nU2"), 0, {},
                    [](const std::string& out) {
                        EXPECT_EQ("*PADS-PCB*\r\n*PART*\r\nU1 DIP8\r\nU2\r\n\r\n*NET*\r\n*END*\r\n", out);
                    }},
        // The header alone is an empty netlist, as an empty file is.
        HostileCase{"HeaderOnly", "net", text("*PADS-PCB*\n"), 0, {},
                    [](const std::string& out) { EXPECT_EQ("*PADS-PCB*\r\n*PART*\r\n\r\n*NET*\r\n*END*\r\n", out); }},
        // Bytes that are not UTF-8 are names like any other: kept as read.
        HostileCase{"InvalidUtf8", "net",
                    text("*PADS-PCB*\n*PART*\nR\xff\xfe" "1 \xc0\x80" "fp\n*NET*\n*SIGNAL* N\xe9t\nR\xff\xfe" "1.1 Q\xed\xa0\x80.2\n*END*\n"),
                    0, {},
                    [](const std::string& out) {
                        EXPECT_EQ("*PADS-PCB*\r\n*PART*\r\nR\xff\xfe" "1 \xc0\x80" "fp\r\n\r\n*NET*\r\n*SIGNAL* N\xe9t\r\n"
                                  "R\xff\xfe" "1.1 Q\xed\xa0\x80.2 \r\n*END*\r\n",
                                  out);
                    }},
        // Node lines that run to the end of the file: no line end, no
        // "*END*" (some generators write none). Every node is kept.
        HostileCase{"NodeLineThatNeverEnds", "net",
                    [](const std::string& path) {
                        std::string s = std::string(kNetHead) + "*SIGNAL* GND\n";
                        for (int i = 0; i < 200000; i++) s += (i % 2 ? " U2." : " U1.") + std::to_string(i % 8 + 1);
                        spit(path, s);
                    },
                    0, {},
                    [](const std::string& out) {
                        EXPECT_EQ(100000u, count_of(out, "U1."));
                        EXPECT_EQ(100000u, count_of(out, "U2."));
                        EXPECT_EQ(25000u, count_of(out, "\r\nU1."));  // 8 nodes a line
                        EXPECT_EQ("*END*\r\n", out.substr(out.size() - 7));
                    }}),
    [](const ::testing::TestParamInfo<HostileCase>& i) { return std::string(i.param.name); });

const char kLibHead[] = "EESchema-LIBRARY Version 2.4\n#encoding utf-8\n";
const char kLibResistor[] =
    "#\n# R\n#\nDEF R R 0 0 N Y 1 F N\nF0 \"R\" 30 0 50 V V C CNN\nF1 \"R\" 0 0 50 V V C CNN\n"
    "DRAW\nS -40 -100 40 100 0 1 10 N\nX ~ 1 0 150 50 D 50 50 1 1 P\nX ~ 2 0 -150 50 U 50 50 1 1 P\nENDDRAW\nENDDEF\n";

INSTANTIATE_TEST_SUITE_P(
    Library, HostileInput,
    ::testing::Values(
        // A 100 MB line where a definition must begin.
        HostileCase{"HundredMegabyteLine", "lib", huge(kLibHead, 'x', 100u << 20, "\n#End Library\n"), 1,
                    {"Wait DEF, readed {xxxx", "kvor: in.lib:3: {xxxxxxxx"}, nullptr},
        HostileCase{"NulBytes", "lib", text(std::string(4096, '\0')), 1,
                    {"Error read LIB header", "kvor: in.lib:1: the line holds a NUL byte (the file is not text): {????"},
                    nullptr},
        HostileCase{"NulInsideAPinLine", "lib",
                    text(std::string(kLibHead) + "DEF R R 0 0 N Y 1 F N\nDRAW\nX ~ 1 0 150 50 D 50 50 1 1 P" +
                         std::string(1, '\0') + "\nENDDRAW\nENDDEF\n"),
                    1, {"kvor: in.lib:5: the line holds a NUL byte (the file is not text): {X ~ 1 0 150 50 D 50 50 1 1 P?}"},
                    nullptr},
        HostileCase{"BinaryJunk", "lib", text(std::string("\x7f" "ELF\x02\x01\x01\n\x03\x00\x3e", 11)), 1,
                    {"Kicac lib header read error", "kvor: in.lib:1: {?ELF???}"}, nullptr},
        // Cut inside a pin line, and after a whole line of the drawing.
        HostileCase{"CutInsideADefinition", "lib",
                    text(std::string(kLibHead) +
                         std::string(kLibResistor).substr(0, std::string(kLibResistor).find("X ~ 2 0 -1") + 10)),
                    1,
                    {"kvor: in.lib:12: the input ends after this line: {X ~ 2 0 -1}"}, nullptr},
        HostileCase{"CutAfterADrawingLine", "lib",
                    text(std::string(kLibHead) + "DEF R R 0 0 N Y 1 F N\nDRAW\nS -40 -100 40 100 0 1 10 N\n"), 1,
                    {"kvor: in.lib:5: the input ends after this line: {S -40 -100 40 100 0 1 10 N}"}, nullptr},
        // The header alone is an empty library.
        HostileCase{"HeaderOnly", "lib", text("EESchema-LIBRARY Version 2.4\n"), 0, {},
                    [](const std::string& out) {
                        EXPECT_EQ(0u, out.find("EESchema-LIBRARY Version 2.4 Date: ")) << out;
                        EXPECT_EQ(out.size() - 16, out.find("\n#\n#End Library\n")) << out;
                    }},
        // Names and texts that are not UTF-8 are kept byte for byte.
        HostileCase{"InvalidUtf8", "lib",
                    text(std::string(kLibHead) + "#\n# R\xff\xfe\n#\nDEF R\xff\xfe R 0 0 N Y 1 F N\n"
                         "F0 \"R\xc0\x80\" 30 0 50 V V C CNN\nF1 \"\xed\xa0\x80\" 0 0 50 V V C CNN\n"
                         "DRAW\nX \xe9 1 0 150 50 D 50 50 1 1 P\nENDDRAW\nENDDEF\n#End Library\n"),
                    0, {},
                    [](const std::string& out) {
                        EXPECT_NE(std::string::npos, out.find("\n#\n# R\xff\xfe\n#\nDEF R\xff\xfe R 0 0 N Y 1 F N\n")) << out;
                        EXPECT_NE(std::string::npos, out.find("\nF0 \"R\xc0\x80\" 30 0 50 V V C CNN\n")) << out;
                        EXPECT_NE(std::string::npos, out.find("\nF1 \"\xed\xa0\x80\" 0 0 50 V V C CNN\n")) << out;
                        EXPECT_NE(std::string::npos, out.find("\nX \xe9 1 0 150 50 D 50 50 1 1 P\n")) << out;
                    }}),
    [](const ::testing::TestParamInfo<HostileCase>& i) { return std::string(i.param.name); });

} // namespace
