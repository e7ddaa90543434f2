// The netlist conversion on several threads gives what the conversion of the
// whole file in one go gives: the same output bytes, result and messages,
// for good netlists and for broken ones (where it gives up and the whole
// file decides). The threads are forced onto small files here by cutting at
// every signal.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kvor.h"
#include "kvorfile.h"
#include "kvorio.h"
#include "kvorout.h"
#include "kvornet.h"
#include "kvortest.h"
#include "par_test.h"

namespace {

using kvortest::read_file;
using kvortest::TempDir;
using kvortest::write_file;

const kvortest::ParFormat kNet{&kvor_padsnet_par_min, &kvor_padsnet_par_piece, &kvor_padsnet_par_threads,
                                kvor_padsnet_recover_parallel, kvor_padsnet_free, kvor_padsnet_recover, "net"};

std::string fixture(const std::string& rel) { return read_file(std::string(KVOR_FIXTURES) + "/" + rel); }

const char kHead[] = "*PADS-PCB*\n*PART*\nU1 SOIC-8\nR1 R0805\n\"C 1\" \"C 0805\"\n\n*NET*\n";
const char kSigA[] = "*SIGNAL* GND\nU1.4 R1.2 \"C 1\".2\n";
const char kSigB[] = "*SIGNAL* VCC\nU1.8 R1.1\nX9.A1 \"C 1\".1\n";

struct Case {
    const char* name;
    std::string text;
    bool threads_convert;  // the threads convert it themselves (else they give up)
};

std::vector<Case> cases()
{
    std::string h = kHead, a = kSigA, b = kSigB;
    std::string many = h;
    for (int i = 0; i < 40; i++) many += (i % 2 ? a : b);
    std::string nul = "*SIGNAL* N1\nU1.1 R";
    nul += '\0';
    nul += "1.1\n";
    std::string crlf = "*PADS-PCB*\r\n*PART*\r\nU1 SOIC-8\r\n\r\n*NET*\r\n*SIGNAL* A\r\nU1.1\r\n*SIGNAL* B\r\nU1.2\r\n*END*\r\n";
    return {
        {"sample", read_file(std::string(KVOR_SOURCE_DIR) + "/examples/sample.net"), true},
        {"mixed", fixture("net/mixed.net"), true},
        {"mixed_out", fixture("net/mixed_out.net"), true},
        {"many", many + "*END*\n", true},
        {"crlf", crlf, true},
        // Lines ended by CR alone: no line begins after a line feed, so no
        // cut is found and the whole file decides.
        {"cr_only", "*PADS-PCB*\r*PART*\rU1 SOIC-8\r*NET*\r*SIGNAL* A\rU1.1\r*SIGNAL* B\rU1.2\r*END*\r", false},
        {"quoted_names", h + "*SIGNAL* \"A B\"\n\"C 1\".\"pin 2\" U1.1\n*SIGNAL* \"\"\nR1.1\n" + a + "*END*\n", true},
        {"no_end", h + a + b, true},
        {"no_final_line_end", h + a + b.substr(0, b.size() - 1), true},
        {"comments_before_the_first_signal", h + "# note\n#\n" + a + b + "*END*\n", true},
        {"text_after_the_last_end", h + a + b + "*END*\ntrailing words\n", true},
        {"no_signals", h + "*END*\n", true},
        {"no_parts", "*PADS-PCB*\n*NET*\n" + a + b + "*END*\n", true},
        {"titles_and_comments_in_the_part_list",
         "*PADS-PCB*\n*board.net2 today*\n*PART*\n# note\nU1 SOIC-8\n#\nR1\n\"C 1\" \"C 0805\"\n*NET*\n" + a + b, true},
        // The part list ends where the whole file's reader ends it, or the
        // threads give up: "*END*" in it, a "*NET*" line with a blank before
        // it, a part line that begins "*NET".
        {"end_in_the_part_list", "*PADS-PCB*\n*PART*\nU1 SOIC-8\n*END*\nR1 R0805\n*NET*\n" + a, false},
        {"net_line_after_a_blank", "*PADS-PCB*\n*PART*\nU1 SOIC-8\n *NET*\n" + a + b, false},
        {"net_line_after_a_blank_then_another",
         "*PADS-PCB*\n*PART*\nU1 SOIC-8\n *NET*\n" + a + "*NET*\n" + b, false},
        {"part_line_beginning_with_net", "*PADS-PCB*\n*PART*\n*NET*X Y\nU1 SOIC-8\n*NET*\n" + a + b, false},
        // A line "*SIGNAL*..." that reads as a node: the cut there fails and
        // the whole file decides.
        {"signal_word_as_node", h + a + "*SIGNAL*X.1 U1.2\n" + b, false},
        // Broken netlists: the messages (with their line numbers) and the
        // output are those of the whole file.
        {"bad_node_in_the_middle", h + a + "*SIGNAL* BAD\nU1.3 R1\n" + b + a, false},
        {"end_then_more_signals", h + a + "*END*\n" + b + a, false},
        {"end_inside_a_part_then_more", h + a + b + "*END*\n*SIGNAL* LATE\nU1.1\n", false},
        {"nul_byte_late", h + a + b + nul + a, false},
        {"no_net_line", "*PADS-PCB*\n*PART*\nU1 SOIC-8\n" + a + b, false},
        {"only_end", "*PADS-PCB*\n*PART*\nU1 SOIC-8\n*END*\n" + a, false},
        {"no_header", std::string("*PART*\nU1 SOIC-8\n*NET*\n") + a + b, false},
        {"bad_part_line", "*PADS-PCB*\n*PART*\nU1 SOIC-8\n \n*NET*\n" + a + b, false},
        {"line_before_the_first_signal", h + "stray\n" + a + b, false},
        {"signal_without_name", h + a + "*SIGNAL*\nU1.1\n" + b, false},
        // A node component with a quote and a blank, which the writer refuses.
        {"quote_in_a_node_name", h + a + "*SIGNAL* Q\nR1.1 X\"Y Z.1\n" + b, false},
    };
}

class NetParallel : public ::testing::TestWithParam<Case> {};

TEST_P(NetParallel, SameAsTheWholeFile)
{
    const Case& k = GetParam();
    kvortest::expect_par_same(kNet, k.text, k.threads_convert);
}

INSTANTIATE_TEST_SUITE_P(Netlists, NetParallel, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The inputs that the fuzzer once found troublesome, cut at every signal.
TEST(NetParallel, FuzzFindingsSameAsTheWholeFile)
{
    kvortest::expect_par_same_for_fuzz_findings(kNet, "net");
}

// A netlist of about 1.5 MB converted by the built kvor goes through the
// threads on any machine with two processors; the output is the normal form
// of each signal in turn.
TEST(NetParallel, LargeNetlistEndToEnd)
{
    TempDir dir;
    std::string text = "*PADS-PCB*\n*PART*\n", expect = "*PADS-PCB*\r\n*PART*\r\n";
    for (int i = 0; i < 2000; i++) {
        text += "U" + std::to_string(i) + "\tSOIC-8\n";
        expect += "U" + std::to_string(i) + " SOIC-8\r\n";
    }
    text += "\n*NET*\n";
    expect += "\r\n*NET*\r\n";
    for (int s = 0; text.size() < 1500000; s++) {
        std::string name = "N" + std::to_string(s);
        text += "*SIGNAL* " + name + "\n";
        expect += "*SIGNAL* " + name + "\r\n";
        for (int k = 0; k < 10; k++) {
            std::string node = "U" + std::to_string((s * 7 + k) % 2000) + "." + std::to_string(k + 1);
            text += node + (k == 4 || k == 9 ? "\n" : "  ");
            expect += node + " ";
            if (k == 7) expect += "\r\n";
        }
        expect += "\r\n";
    }
    text += "*END*\n";
    expect += "*END*\r\n";
    write_file(dir / "big.net", text);
    kvortest::RunResult r = kvortest::run_kvor({"big.net", "out.net"}, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_TRUE(read_file(dir / "out.net") == expect);
    EXPECT_EQ((std::vector<std::string>{"big.net", "out.net"}), dir.names());
}

} // namespace
