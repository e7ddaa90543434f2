// The netlist conversion end to end: the built kvor on netlist files, as a
// user runs it.
#include <gtest/gtest.h>

#include <string>

#include "kvortest.h"

namespace {

using kvortest::read_file;
using kvortest::run_kvor;
using kvortest::TempDir;
using kvortest::write_file;

const std::string fixtures = std::string(KVOR_FIXTURES) + "/net/";

// A netlist in the styles of several writers converts to the expected CR LF
// text, and converting that again changes nothing.
TEST(NetCli, ConvertsAndConvertsAgainToTheSameBytes)
{
    TempDir dir;
    const std::string expected = read_file(fixtures + "mixed_out.net");
    ASSERT_TRUE(write_file(dir / "in.net", read_file(fixtures + "mixed.net")));
    kvortest::RunResult r = run_kvor({"in.net", "out.net"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("\n", r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(expected, read_file(dir / "out.net"));

    r = run_kvor({"out.net", "again.net"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(expected, read_file(dir / "again.net"));

    r = run_kvor({"out.net"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(expected, r.out);  // the same bytes on standard output, nothing else
    EXPECT_EQ((std::vector<std::string>{"again.net", "in.net", "out.net"}), dir.names());
}

// A netlist that cannot be read is reported with the place of the fault, and
// the existing output stays as it was.
TEST(NetCli, FailedReadLeavesOutputAlone)
{
    TempDir dir;
    ASSERT_TRUE(write_file(dir / "in.net", "*PADS-PCB*\n*PART*\nU1 DIP14\n*NET*\n*SIGNAL* S\nU1.1 R5\n*END*\n"));
    ASSERT_TRUE(write_file(dir / "out.net", "old\n"));
    kvortest::RunResult r = run_kvor({"in.net", "out.net"}, dir.path());
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Padsnet signal pin name {} read error\r\nkvor: in.net:6: {U1.1 R5}\nPadsnet nets read error\r\n", r.err);
    EXPECT_EQ("old\n", read_file(dir / "out.net"));
    EXPECT_EQ((std::vector<std::string>{"in.net", "out.net"}), dir.names());
}

TEST(NetCli, FullOutputFails)
{
    TempDir dir;
    ASSERT_TRUE(write_file(dir / "in.net", read_file(fixtures + "mixed.net")));
    if (!kvortest::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    kvortest::RunResult r = run_kvor({"in.net", "/dev/full"}, dir.path());
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("/dev/full")) << r.err;
}

} // namespace
