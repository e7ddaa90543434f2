// What a run does to the files it names, end to end: a read-only input
// converts; an output is replaced only by a complete result, keeps its
// permission bits and stays a link when it is one; a failure leaves every
// file as it was; write errors fail the run with a message; no temporary
// file stays behind. Each success case runs with a netlist and, once the
// library conversion is built, with a library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "kvortest.h"

namespace {

using kvortest::RunResult;
using kvortest::TempDir;

struct Kind {
    const char* ext;      // "lib" or "net"
    const char* good;     // an input that converts
    const char* bad;      // an input whose conversion fails
    const char* head;     // how the converted text begins
    bool (*built)();
};

const Kind kinds[] = {
    {"lib", kvortest::tiny_lib, kvortest::bad_lib, "EESchema-LIBRARY Version ", kvortest::lib_conversion},
    {"net", kvortest::tiny_net, "no netlist here\n", "*PADS-PCB*\r\n", kvortest::net_conversion},
};

struct stat stat_of(const std::string& path, bool follow = true)
{
    struct stat st {};
    if (follow)
        stat(path.c_str(), &st);
    else
        lstat(path.c_str(), &st);
    return st;
}

std::string link_of(const std::string& path)
{
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? "<no link>" : std::string(buf, static_cast<size_t>(n));
}

class Output : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (!kind().built()) GTEST_SKIP() << kind().ext << " conversion not built yet";
        ASSERT_FALSE(dir.path().empty());
    }
    const Kind& kind() const { return kinds[GetParam()]; }
    std::string name(const char* base) const { return std::string(base) + "." + kind().ext; }
    std::string path(const char* base) const { return dir / name(base); }
    RunResult run(std::vector<std::string> args, const std::string& out = "") const
    {
        return kvortest::run_kvor(args, dir.path(), out);
    }
    // The bytes a successful conversion of the good input writes.
    std::string converted()
    {
        TempDir d;
        kvortest::write_file(d / name("in"), kind().good);
        RunResult r = kvortest::run_kvor({name("in")}, d.path());
        EXPECT_EQ(0, r.status) << r.err;
        return r.out;  // the data stream holds nothing else
    }
    void no_temporary_file()
    {
        for (const std::string& n : dir.names()) EXPECT_NE('.', n[0]) << "left behind: " << n;
    }
    TempDir dir;
};

TEST_P(Output, ReadOnlyInputConverts)
{
    ASSERT_TRUE(kvortest::write_file(path("in"), kind().good));
    chmod(path("in").c_str(), 0444);
    RunResult r = run({name("in"), name("out")});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(converted(), kvortest::read_file(path("out")));
    EXPECT_EQ(kind().good, kvortest::read_file(path("in")));
    EXPECT_EQ(0444u, stat_of(path("in")).st_mode & 07777);
    no_temporary_file();
}

TEST_P(Output, ExistingOutputIsReplacedAndKeepsItsMode)
{
    ASSERT_TRUE(kvortest::write_file(path("in"), kind().good));
    ASSERT_TRUE(kvortest::write_file(path("out"), "old\n"));
    chmod(path("out").c_str(), 0640);
    RunResult r = run({name("in"), name("out")});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(converted(), kvortest::read_file(path("out")));
    EXPECT_EQ(0640u, stat_of(path("out")).st_mode & 07777);
    no_temporary_file();
}

TEST_P(Output, NewOutputTakesTheUmask)
{
    ASSERT_TRUE(kvortest::write_file(path("in"), kind().good));
    mode_t mask = umask(027);
    RunResult r = run({name("in"), name("out")});
    umask(mask);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(0640u, stat_of(path("out")).st_mode & 07777);
    no_temporary_file();
}

// The same file as input and output, by its name and through a link: a
// success replaces it, a failure leaves it byte for byte.
TEST_P(Output, SameFileReplacedOnlyOnSuccess)
{
    ASSERT_TRUE(kvortest::write_file(path("in"), kind().bad));
    ASSERT_EQ(0, symlink(name("in").c_str(), path("link").c_str()));
    for (const char* out : {"in", "link"}) {
        RunResult r = run({name("in"), name(out)});
        EXPECT_EQ(1, r.status) << out;
        EXPECT_NE("", r.err) << out;
        EXPECT_EQ(kind().bad, kvortest::read_file(path("in"))) << out;
    }
    EXPECT_EQ(name("in"), link_of(path("link")));

    ASSERT_TRUE(kvortest::write_file(path("in"), kind().good));
    RunResult r = run({name("in"), name("link")});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(converted(), kvortest::read_file(path("in")));
    EXPECT_EQ(name("in"), link_of(path("link")));  // still a link, its target replaced
    r = run({name("in"), name("in")});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(converted(), kvortest::read_file(path("in")));
    no_temporary_file();
}

TEST_P(Output, FailedConversionKeepsTheOldOutput)
{
    ASSERT_TRUE(kvortest::write_file(path("in"), kind().bad));
    ASSERT_TRUE(kvortest::write_file(path("out"), "old\n"));
    ino_t ino = stat_of(path("out")).st_ino;
    RunResult r = run({name("in"), name("out")});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(name("in"))) << r.err;  // where the input failed
    EXPECT_EQ("old\n", kvortest::read_file(path("out")));
    EXPECT_EQ(ino, stat_of(path("out")).st_ino);
    no_temporary_file();
}

// A full disk: the output full.EXT is a link to /dev/full. The run fails
// with the name and the reason, and the link is left as it was.
TEST_P(Output, FullDiskFailsTheRun)
{
    ASSERT_TRUE(kvortest::write_file(path("in"), kind().good));
    ASSERT_EQ(0, symlink("/dev/full", path("full").c_str()));
    RunResult r = run({name("in"), name("full")});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(name("full"))) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(strerror(ENOSPC))) << r.err;
    EXPECT_TRUE(S_ISLNK(stat_of(path("full"), false).st_mode));
    EXPECT_EQ("/dev/full", link_of(path("full")));
    EXPECT_TRUE(S_ISCHR(stat_of("/dev/full").st_mode));
    no_temporary_file();

    // The same when the converted text goes to standard output.
    r = run({name("in")}, "/dev/full");
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(strerror(ENOSPC))) << r.err;
}

// Outputs that are no regular files are written in place, never renamed over.
TEST_P(Output, DeviceOutputIsWrittenInPlace)
{
    ASSERT_TRUE(kvortest::write_file(path("in"), kind().good));
    ASSERT_EQ(0, symlink("/dev/null", path("null").c_str()));
    RunResult r = run({name("in"), name("null")});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("/dev/null", link_of(path("null")));
    no_temporary_file();
}

// An output name of 250 bytes is valid; the temporary file beside it must
// be too.
TEST_P(Output, LongOutputName)
{
    ASSERT_TRUE(kvortest::write_file(path("in"), kind().good));
    std::string out = std::string(246, 'o') + "." + kind().ext;
    RunResult r = run({name("in"), out});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(converted(), kvortest::read_file(dir / out));
    no_temporary_file();
}

// A file that the user may not write is not replaced, though the directory
// would let a new file take its name. (Root may write any file, so a root
// test runs kvor as the user nobody.)
TEST_P(Output, ReadOnlyOutputIsRefused)
{
    ASSERT_TRUE(kvortest::write_file(path("in"), kind().good));
    ASSERT_TRUE(kvortest::write_file(path("out"), "old\n"));
    ASSERT_EQ(0, chmod(path("out").c_str(), 0444));
    ASSERT_EQ(0, chmod(path("in").c_str(), 0644));
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
    RunResult r = kvortest::run_kvor({name("in"), name("out")}, dir.path(), "", "/dev/null", true);
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "kvor cannot be run as an unprivileged user here";
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(name("out"))) << r.err;
    EXPECT_EQ("old\n", kvortest::read_file(path("out")));
    no_temporary_file();
}

INSTANTIATE_TEST_SUITE_P(Kinds, Output, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(kinds[i.param].ext); });

// No conversion for the pair: the existing output is not opened at all.
TEST(OutputUntouched, NoConversionForThePair)
{
    TempDir dir;
    ASSERT_TRUE(kvortest::write_file(dir / "in.lib", kvortest::tiny_lib));
    ASSERT_TRUE(kvortest::write_file(dir / "out.net", "keep\r\n"));
    struct stat before = stat_of(dir / "out.net");
    RunResult r = kvortest::run_kvor({"in.lib", "out.net"}, dir.path());
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("cannot convert")) << r.err;
    struct stat after = stat_of(dir / "out.net");
    EXPECT_EQ("keep\r\n", kvortest::read_file(dir / "out.net"));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ((std::vector<std::string>{"in.lib", "out.net"}), dir.names());
}

} // namespace
