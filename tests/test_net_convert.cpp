// The netlist conversion in process: one table of input, written netlist,
// messages and result, over the worked example and the cases that matter.
#include <gtest/gtest.h>

#include <string>

#include "kvor.h"
#include "kvorio.h"
#include "kvorout.h"
#include "kvornet.h"
#include "kvortest.h"

namespace {

struct Converted {
    int result = -1;
    std::string out;  // what the writer wrote
    std::string err;  // standard error
};

std::string read_all(FILE* f)
{
    std::string s;
    rewind(f);
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

// Runs the conversion on input as the file in.net.
Converted convert(const std::string& input)
{
    Converted c;
    FILE* fi = tmpfile();
    FILE* fo = tmpfile();
    if (!fi || !fo) return c;
    fwrite(input.data(), 1, input.size(), fi);
    rewind(fi);
    snprintf(kvor_ifile, sizeof kvor_ifile, "in.net");
    kvor_fi = fi;
    kvor_fo = fo;
    kvor_read_reset();
    kvor_out_reset();
    {
        kvortest::Capture err(2);
        c.result = kvor_padsnet_recover();
        c.err = err.take();
    }
    fflush(fo);
    c.out = read_all(fo);
    kvor_fi = nullptr;
    kvor_fo = nullptr;
    fclose(fi);
    fclose(fo);
    return c;
}

// Joins lines, each ended by "\r\n".
std::string crlf(std::initializer_list<const char*> lines)
{
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

const std::string head = "*PADS-PCB*\r\n*PART*\r\n";
const std::string nets = "\r\n*NET*\r\n";
const std::string skeleton = head + nets + "*END*\r\n";

struct NetCase {
    const char* name;
    std::string input;
    std::string output;
    std::string messages;
    int result;
};

std::ostream& operator<<(std::ostream& o, const NetCase& c) { return o << c.name; }

std::string nodes_line(int from, int to, const char* part)
{
    std::string s;
    for (int i = from; i <= to; i++) s += std::string(part) + "." + std::to_string(i) + " ";
    return s;
}

std::vector<NetCase> cases()
{
    std::vector<NetCase> v;
    v.push_back({"worked_example",
                 "*PADS-PCB*\n*PART*\nU1 DIP14\nR1 R0805\n*NET*\n*SIGNAL* GND\nU1.7 R1.2\n*SIGNAL* VCC\n"
                 "U1.14 R1.1 X9.3\n*END*\n",
                 head + crlf({"U1 DIP14", "R1 R0805"}) + nets +
                     crlf({"*SIGNAL* GND", "U1.7 R1.2 ", "*SIGNAL* VCC", "U1.14 R1.1 X9.3 ", "*END*"}),
                 "", 1});
    v.push_back({"crlf_tabs_padding_comments",
                 "# made by hand\r\n\r\n*PADS-PCB* x\r\n*PART*  ITEMS\r\n# c\r\n C1\t\tC0805  \r\n"
                 "R1               R0805\r\n\r\n*NET*\r\n*SIGNAL*  N1 ROUTE=1 C1.9\r\n  C1.1\r\n\tR1.2 \r\n*END*\r\n",
                 head + crlf({"C1 C0805", "R1 R0805"}) + nets + crlf({"*SIGNAL* N1", "C1.1 R1.2 ", "*END*"}), "", 1});
    v.push_back({"empty_input", "", skeleton, "", 1});
    v.push_back({"comments_only", "# a\n#b\n", skeleton, "", 1});
    v.push_back({"parts_without_nets", "*PADS-PCB*\n*PART*\nU1 DIP14\n",
                 head + crlf({"U1 DIP14"}) + nets + "*END*\r\n", "", 1});
    v.push_back({"end_where_part_expected", "*PADS-PCB*\n*END*\nU1 DIP14\n", skeleton, "", 1});
    v.push_back({"end_in_part_list", "*PADS-PCB*\n*PART*\nU1 DIP14\n*END*\nR1 X\n",
                 head + crlf({"U1 DIP14"}) + nets + "*END*\r\n", "", 1});
    v.push_back({"net_where_part_expected", "*PADS-PCB*\n*NET*\n*SIGNAL* N1\nU1.1 R1.1\n*END*\n",
                 head + nets + crlf({"*SIGNAL* N1", "U1.1 R1.1 ", "*END*"}), "", 1});
    v.push_back({"star_title_after_header", "*PADS-PCB*\n*tnor_test.net2 Thu Apr 17 2008*\n*PART*\nR1 R\n*END*\n",
                 head + crlf({"R1 R"}) + nets + "*END*\r\n", "", 1});
    v.push_back({"bad_header", "PADS\n*PART*\nU1 DIP14\n", skeleton,
                 "Wait *PADS-PCB*, readed {PADS}\r\nPadsnet components read error\r\nkvor: in.net:1: {PADS}\n", 0});
    v.push_back({"bad_part_keyword", "*PADS-PCB*\n*PART\nU1 DIP14\n", skeleton,
                 "Wait *PART*, readed {*PART}\r\nPadsnet components read error\r\nkvor: in.net:2: {*PART}\n", 0});
    // A footprint is the rest of the part line, written quoted when it holds a blank.
    v.push_back({"footprint_with_blanks", "*PADS-PCB*\n*PART*\nC1 Capacitors SMD:C_0805   \nR9 20k 1%@RC0805_1\n*END*\n",
                 head + crlf({"C1 \"Capacitors SMD:C_0805\"", "R9 \"20k 1%@RC0805_1\""}) + nets + "*END*\r\n", "",
                 1});
    v.push_back({"part_without_footprint", "*PADS-PCB*\n*PART*\n_X3 \nU1\n*NET*\n*SIGNAL* S\nU1.1\n*END*\n",
                 head + crlf({"_X3", "U1"}) + nets + crlf({"*SIGNAL* S", "U1.1 ", "*END*"}), "", 1});
    // Quoted texts (as the writer puts them) read back without their quotes.
    v.push_back({"quoted_texts_read_back",
                 "*PADS-PCB*\n*PART*\n\"R 5\" \"Conn Term 6pos\"\nJ1 \"a b\"\n*NET*\n*SIGNAL* \"My Net\" x\n"
                 "\"R 5\".3 U1.\"A 1\" \"R5 U2\".7\n*END*\n",
                 head + crlf({"\"R 5\" \"Conn Term 6pos\"", "J1 \"a b\""}) + nets +
                     crlf({"*SIGNAL* \"My Net\"", "\"R 5\".3 U1.\"A 1\" \"R5 U2\".7 ", "*END*"}),
                 "", 1});
    // An empty name stays quoted, or it would not read back as a name.
    v.push_back({"empty_quoted_names", "*PADS-PCB*\n*PART*\n\"\" FP\n*NET*\n*SIGNAL* \"\"\n\"\".1\n*END*\n",
                 head + crlf({"\"\" FP"}) + nets + crlf({"*SIGNAL* \"\"", ".1 ", "*END*"}), "", 1});
    // The format has no escape for a quote: a text that must be quoted and
    // holds one is refused, never written so that it reads back as another.
    v.push_back({"quote_that_cannot_be_written_back",
                 "*PADS-PCB*\n*PART*\n\"a b\"x\" FP\nU1 X\n*NET*\n*SIGNAL* S\nU1.1 \"p q\"r\".2\n*END*\n",
                 head + crlf({"U1 X"}) + nets + crlf({"*SIGNAL* S", "U1.1  ", "*END*"}),
                 "Padsnet text {a bx\"} holds a double quote that cannot be written back\r\n"
                 "Padsnet text {p qr\"} holds a double quote that cannot be written back\r\n",
                 0});
    v.push_back({"blank_line_in_part_list", "*PADS-PCB*\n*PART*\nU1 DIP14\n \nR1 X\n",
                 head + crlf({"U1 DIP14"}) + nets + "*END*\r\n",
                 "Padsnet component name { } read error\r\nPadsnet components read error\r\nkvor: in.net:4: { }\n", 0});
    v.push_back({"blank_line_after_net", "*PADS-PCB*\n*PART*\n*NET*\n\t\n*SIGNAL* S\nU1.1\n*END*\n", skeleton,
                 "Wait *SIGNAL*, readed { }\r\nPadsnet nets read error\r\nkvor: in.net:4: { }\n", 0});
    v.push_back({"junk_before_signal", "*PADS-PCB*\n*PART*\n*NET*\nU1.1\n*SIGNAL* S\n*END*\n", skeleton,
                 "Wait *SIGNAL*, readed {U1.1}\r\nPadsnet nets read error\r\nkvor: in.net:4: {U1.1}\n", 0});
    v.push_back({"signal_without_name", "*PADS-PCB*\n*PART*\n*NET*\n*SIGNAL* \nU1.1\n*END*\n", skeleton,
                 "Padsnet component name {*SIGNAL* } read error\r\nPadsnet nets read error\r\n"
                 "kvor: in.net:4: {*SIGNAL* }\n",
                 0});
    v.push_back({"node_lines_blank_hash_and_signal_line",
                 "*PADS-PCB*\n*PART*\nU1 X\n*NET*\n*SIGNAL* S U1.9\n \n#P1.1 U1.2\n*END*\nU1.3\n",
                 head + crlf({"U1 X"}) + nets + crlf({"*SIGNAL* S", "#P1.1 U1.2 ", "*END*"}), "", 1});
    // Pins: digits are numbers (written in decimal), an empty pin stays empty,
    // other pins and numbers beyond an int stay text.
    v.push_back({"pins", "*PADS-PCB*\n*PART*\nU1 X\n*NET*\n*SIGNAL* S\nU1.007 U1. U1.A1 U1.0 U1.99999999999 X9.3\n*END*\n",
                 head + crlf({"U1 X"}) + nets +
                     crlf({"*SIGNAL* S", "U1.7 U1. U1.A1 U1.0 U1.99999999999 X9.3 ", "*END*"}),
                 "", 1});
    v.push_back({"node_without_dot_last",
                 "*PADS-PCB*\n*PART*\nR5 X\n*NET*\n*SIGNAL* S\nU2.3 R5\nR5.1\n*SIGNAL* T\nQ1\n*END*\n",
                 head + crlf({"R5 X"}) + nets + crlf({"*SIGNAL* S", "U2.3 R5.0 R5.1 ", "*SIGNAL* T", "Q1.0 ", "*END*"}),
                 "Padsnet signal pin name {} read error\r\nkvor: in.net:6: {U2.3 R5}\nPadsnet nets read error\r\n", 0});
    v.push_back({"node_without_dot_swallows_next", "*PADS-PCB*\n*PART*\n*NET*\n*SIGNAL* S\nR5 U2.3\n*END*\n",
                 head + nets + crlf({"*SIGNAL* S", "\"R5 U2\".3 ", "*END*"}), "", 1});
    v.push_back({"eight_nine_and_no_nodes",
                 "*PADS-PCB*\n*PART*\n*NET*\n*SIGNAL* E\n*SIGNAL* N8\n" + nodes_line(1, 8, "U") + "\n*SIGNAL* N9\n" +
                     nodes_line(1, 9, "U") + "\n*END*\n",
                 head + nets +
                     crlf({"*SIGNAL* E", "", "*SIGNAL* N8", "U.1 U.2 U.3 U.4 U.5 U.6 U.7 U.8 ", "", "*SIGNAL* N9",
                           "U.1 U.2 U.3 U.4 U.5 U.6 U.7 U.8 ", "U.9 ", "*END*"}),
                 "", 1});
    // A node line of any length is read whole.
    {
        std::string in = "*PADS-PCB*\n*PART*\nU DIP\n*NET*\n*SIGNAL* GND\n" + nodes_line(1, 3000, "U") + "\n*END*\n";
        std::string out = head + crlf({"U DIP"}) + nets + "*SIGNAL* GND\r\n";
        for (int i = 1; i <= 3000; i++) {
            out += "U." + std::to_string(i) + " ";
            if (i % 8 == 0) out += "\r\n";
        }
        out += "\r\n*END*\r\n";
        v.push_back({"long_node_line", in, out, "", 1});
    }
    {
        std::string n200(200, 'N'), n127(127, 'N');
        v.push_back({"names_cut_to_127", "*PADS-PCB*\n*PART*\n" + n200 + " " + n200 + "\n*NET*\n*SIGNAL* " + n200 + "\n" +
                                             n200 + "." + n200 + "\n*END*\n",
                     head + n127 + " " + n127 + "\r\n" + nets + "*SIGNAL* " + n127 + "\r\n" + n127 + "." + n127 +
                         " \r\n*END*\r\n",
                     "", 1});
    }
    return v;
}

class NetConvert : public ::testing::TestWithParam<NetCase> {};

TEST_P(NetConvert, Table)
{
    const NetCase& c = GetParam();
    Converted r = convert(c.input);
    EXPECT_EQ(c.output, r.out);
    EXPECT_EQ(c.messages, r.err);
    EXPECT_EQ(c.result, r.result);
    EXPECT_EQ(nullptr, kvor_padsnet_comp);
    EXPECT_EQ(nullptr, kvor_padsnet_node);
    EXPECT_EQ(nullptr, kvor_padsnet_signal);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetConvert, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<NetCase>& i) { return std::string(i.param.name); });

// Converting the writer's output again gives the same bytes, also for texts
// the writer had to quote.
TEST(NetConvert, OwnOutputIsAFixedPoint)
{
    const std::string in =
        "*PADS-PCB*\n*PART*\nC1 Capacitors SMD:C_0805\n\"R 5\" X\nU1\nV1 type=\"V\" model=\"SINE(0 1 1k)\"\n"
        "*NET*\n*SIGNAL* \"My Net\"\n"
        "R5 U2.3 C1.1 U1.\"A 1\" U1. X9.007\n*END*\n";
    Converted a = convert(in);
    ASSERT_EQ(1, a.result) << a.err;
    Converted b = convert(a.out);
    EXPECT_EQ(1, b.result) << b.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ("", b.err);
    EXPECT_NE(std::string::npos, a.out.find("\r\nV1 \"type=\"V\" model=\"SINE(0 1 1k)\"\"\r\n")) << a.out;
}

// The stores hold what was read: parts by index, unknown parts as text,
// pins as numbers or text, signals as runs of nodes.
TEST(NetConvert, StoresOfTheWorkedExample)
{
    const std::string in = "*PADS-PCB*\n*PART*\nU1 DIP14\nR1 R0805\n*NET*\n*SIGNAL* GND\nU1.7 R1.2\n*SIGNAL* VCC\n"
                           "U1.14 R1.1 X9.3\n*END*\n";
    FILE* fi = tmpfile();
    ASSERT_NE(nullptr, fi);
    fwrite(in.data(), 1, in.size(), fi);
    rewind(fi);
    kvor_fi = fi;
    kvor_read_reset();
    ASSERT_EQ(1, kvor_padsnet_read());
    kvor_fi = nullptr;
    fclose(fi);
    ASSERT_EQ(2u, kvor_padsnet_comp_count);
    EXPECT_STREQ("R1", reinterpret_cast<char*>(kvor_padsnet_comp[1].name));
    EXPECT_STREQ("R0805", reinterpret_cast<char*>(kvor_padsnet_comp[1].footprint));
    ASSERT_EQ(2u, kvor_padsnet_signal_count);
    EXPECT_EQ(0u, kvor_padsnet_signal[0].node);
    EXPECT_EQ(2u, kvor_padsnet_signal[0].ncount);
    EXPECT_EQ(2u, kvor_padsnet_signal[1].node);
    EXPECT_EQ(3u, kvor_padsnet_signal[1].ncount);
    ASSERT_EQ(5u, kvor_padsnet_node_count);
    const KVOR_PADSNET_NODE& u7 = kvor_padsnet_node[0];
    EXPECT_EQ(KVOR_PADSNET_NAME_NUM | KVOR_PADSNET_PIN_NUM, u7.type);
    EXPECT_EQ(0u, u7.name.num);
    EXPECT_EQ(7u, u7.pin.num);
    const KVOR_PADSNET_NODE& x9 = kvor_padsnet_node[4];
    EXPECT_EQ(KVOR_PADSNET_NAME_TEXT | KVOR_PADSNET_PIN_NUM, x9.type);
    EXPECT_STREQ("X9", reinterpret_cast<char*>(x9.name.text));
    EXPECT_EQ(3u, x9.pin.num);
    EXPECT_EQ(1, kvor_padsnet_free());
}

} // namespace
