// The netlist stores: growth in steps of 100, refused adds, the part lookup
// through the name index, release; and the writer's handling of records that
// point nowhere and of a failed write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvor.h"
#include "kvorout.h"
#include "kvornet.h"
#include "kvortest.h"

namespace {

// Exercises the netlist stores, which are global arrays of parts, nodes and signals, each with a
// global count. While records are added, the count is the capacity and the caller's own counter
// marks the next free slot. Tests that print or release therefore first copy that counter into the
// count, so only filled records are covered. A second fixture builds on the first and points the
// output stream kvor_fo at a temporary file, so that the writer's text can be compared with its
// messages on standard error.
u_int8_t* u8(const char* s) { return reinterpret_cast<u_int8_t*>(const_cast<char*>(s)); }

class NetStore : public ::testing::Test {
protected:
    // The stores outlive a test, so they are released here even when an ASSERT ended the test
    // early.
    void TearDown() override { kvor_padsnet_free(); }
};

TEST_F(NetStore, GrowsInStepsOfHundredAndKeepsRecords)
{
    u_int32_t used = 0;
    for (int i = 0; i < 101; i++) {
        std::string n = "R" + std::to_string(i);
        ASSERT_EQ(1, kvor_padsnet_comp_add(&used, u8(n.c_str()), u8("R0805")));
        // The count is the capacity: the 100th part (i = 99) still fits into 100 slots, the 101st
        // makes it 200.
        EXPECT_EQ(i < 100 ? 100u : 200u, kvor_padsnet_comp_count);
    }
    EXPECT_EQ(101u, used);
    for (u_int32_t i = 0; i < 101; i++)
        EXPECT_EQ("R" + std::to_string(i), reinterpret_cast<char*>(kvor_padsnet_comp[i].name));
    // Slot 150 was gained by growth but never filled, so growth has to clear new slots.
    EXPECT_EQ(nullptr, kvor_padsnet_comp[150].name);
    // The alloc rule: n above the count is the new capacity, else count + n.
    ASSERT_EQ(1, kvor_padsnet_signal_alloc(50));
    EXPECT_EQ(50u, kvor_padsnet_signal_count);
    ASSERT_EQ(1, kvor_padsnet_signal_alloc(30));
    // 30 is not above the current 50, so it is added: 50 + 30 = 80, and slot 79 is the last.
    EXPECT_EQ(80u, kvor_padsnet_signal_count);
    EXPECT_EQ(nullptr, kvor_padsnet_signal[79].name);
}

TEST_F(NetStore, RefusesIncompleteRecordsSilently)
{
    u_int32_t used = 0;
    kvortest::Capture err(2);
    // Without a text the number counts, and 0xFFFFFFFF stands for no number, so this node has no
    // name. The next call lacks the pin in the same way.
    EXPECT_EQ(0, kvor_padsnet_node_add(&used, nullptr, 0xFFFFFFFFu, u8("1"), 0));
    EXPECT_EQ(0, kvor_padsnet_node_add(&used, u8("U1"), 0, nullptr, 0xFFFFFFFFu));
    EXPECT_EQ(0, kvor_padsnet_node_add(nullptr, u8("U1"), 0, u8("1"), 0));
    EXPECT_EQ(0, kvor_padsnet_comp_add(&used, u8("U1"), nullptr));
    EXPECT_EQ(0, kvor_padsnet_signal_add(&used, nullptr));
    // A refused add must not advance the caller's counter, or an empty slot would count as used.
    EXPECT_EQ(0u, used);
    EXPECT_EQ("", err.take());
    EXPECT_EQ(0, kvor_padsnet_comp_clear(nullptr));
    EXPECT_EQ(0, kvor_padsnet_node_clear(nullptr));
    EXPECT_EQ(0, kvor_padsnet_signal_clear(nullptr));
}

TEST_F(NetStore, NodeKeepsTextOrNumber)
{
    u_int32_t used = 0;
    ASSERT_EQ(1, kvor_padsnet_node_add(&used, nullptr, 3, u8("A1"), 0));
    ASSERT_EQ(1, kvor_padsnet_node_add(&used, u8("X9"), 0, nullptr, 7));
    // The type joins one flag for the name and one for the pin, telling which member of each holds
    // the value.
    EXPECT_EQ(KVOR_PADSNET_NAME_NUM | KVOR_PADSNET_PIN_TEXT, kvor_padsnet_node[0].type);
    EXPECT_EQ(3u, kvor_padsnet_node[0].name.num);
    EXPECT_STREQ("A1", reinterpret_cast<char*>(kvor_padsnet_node[0].pin.text));
    EXPECT_EQ(KVOR_PADSNET_NAME_TEXT | KVOR_PADSNET_PIN_NUM, kvor_padsnet_node[1].type);
    EXPECT_EQ(7u, kvor_padsnet_node[1].pin.num);
    // An unused slot has type 0, neither text nor number; the writer reports such a node as an
    // unknown type.
    EXPECT_EQ(0, kvor_padsnet_node[2].type);
}

// The lookup answers as a walk from index 0 would: the first part of the
// name, -1 for none, also past cleared slots and after a release.
TEST_F(NetStore, LookupFindsFirstPartOfName)
{
    u_int32_t used = 0;
    EXPECT_EQ(-1, kvor_padsnet_comp_num(u8("U1")));
    const int n = 4950;
    for (int i = 0; i < n; i++) {
        std::string name = "U" + std::to_string(i % 3000);  // 1950 names twice
        // An empty second text is accepted, whereas a null one is refused.
        ASSERT_EQ(1, kvor_padsnet_comp_add(&used, u8(name.c_str()), u8("")));
    }
    for (int i = 0; i < 3000; i++) {
        std::string name = "U" + std::to_string(i);
        // U0 is stored at 0 and again at 3000, and the lookup must give 0. Names from U1950 on
        // occur once.
        ASSERT_EQ(i, kvor_padsnet_comp_num(u8(name.c_str())));
    }
    // Many names at once answer the same, including absent and null names.
    std::vector<std::string> asked;
    // Steps of 7 run to U3094, so the names from U3003 on are absent and must give -1.
    for (int i = 0; i < 3100; i += 7) asked.push_back("U" + std::to_string(i));
    std::vector<u_int8_t*> names;
    for (const std::string& a : asked) names.push_back(u8(a.c_str()));
    names.push_back(nullptr);
    // The lookup never answers -2, so an entry left unwritten would show.
    std::vector<int> got(names.size(), -2);
    kvor_padsnet_comp_nums(names.data(), names.size(), got.data());
    for (size_t i = 0; i < names.size(); i++) EXPECT_EQ(kvor_padsnet_comp_num(names[i]), got[i]) << i;
    EXPECT_EQ(-1, got.back());
    EXPECT_EQ(-1, kvor_padsnet_comp_num(u8("U3000")));
    EXPECT_EQ(-1, kvor_padsnet_comp_num(u8("u1")));
    EXPECT_EQ(-1, kvor_padsnet_comp_num(u8("U1 ")));
    EXPECT_EQ(-1, kvor_padsnet_comp_num(u8("")));
    EXPECT_EQ(-1, kvor_padsnet_comp_num(nullptr));
    EXPECT_GT(kvor_padsnet_comp_count, used);  // cleared slots beyond the parts
    kvor_padsnet_comp_count = used;
    EXPECT_EQ(1, kvor_padsnet_comp_free());
    // The name index must go with the parts, or it would still answer 1 here.
    EXPECT_EQ(-1, kvor_padsnet_comp_num(u8("U1")));
    // The counter belongs to the test and is not reset by the release; left at 4950, the next add
    // would not go to slot 0.
    used = 0;
    ASSERT_EQ(1, kvor_padsnet_comp_add(&used, u8("U7"), u8("")));
    // U7 was at 7 before the release, so 0 shows that the index was built anew.
    EXPECT_EQ(0, kvor_padsnet_comp_num(u8("U7")));
    EXPECT_EQ(-1, kvor_padsnet_comp_num(u8("U1")));
}

TEST_F(NetStore, FreeEmptiesEverythingTwice)
{
    u_int32_t c = 0, n = 0, s = 0;
    ASSERT_EQ(1, kvor_padsnet_comp_add(&c, u8("U1"), u8("DIP")));
    ASSERT_EQ(1, kvor_padsnet_node_add(&n, u8("U2"), 0, u8("A"), 0));
    // The signal starts at node 0 and has one node, the one added above.
    KVOR_PADSNET_SIGNAL sig{reinterpret_cast<u_int8_t*>(strdup("GND")), 0, 1};
    ASSERT_EQ(1, kvor_padsnet_signal_add(&s, &sig));
    kvor_padsnet_comp_count = c;
    kvor_padsnet_node_count = n;
    kvor_padsnet_signal_count = s;
    EXPECT_EQ(1, kvor_padsnet_free());
    EXPECT_EQ(nullptr, kvor_padsnet_comp);
    EXPECT_EQ(nullptr, kvor_padsnet_node);
    EXPECT_EQ(nullptr, kvor_padsnet_signal);
    EXPECT_EQ(0u, kvor_padsnet_comp_count + kvor_padsnet_node_count + kvor_padsnet_signal_count);
    // Releasing empty stores must succeed too, as TearDown releases them once more.
    EXPECT_EQ(1, kvor_padsnet_free());
}

// Writes through kvor_fo into a temporary file; returns what was written.
class NetWriter : public NetStore {
protected:
    void SetUp() override
    {
        fo_ = tmpfile();
        kvor_fo = fo_;
        // Clears the writer's state, so a failure kept from an earlier stream cannot block this
        // one.
        kvor_out_reset();
    }
    void TearDown() override
    {
        // Cleared before the close, so the global never points to a closed stream.
        kvor_fo = nullptr;
        if (fo_) fclose(fo_);
        NetStore::TearDown();
    }
    std::string written()
    {
        fflush(fo_);
        rewind(fo_);
        std::string s;
        char buf[4096];
        size_t k;
        while ((k = fread(buf, 1, sizeof buf, fo_)) > 0) s.append(buf, k);
        return s;
    }
    FILE* fo_ = nullptr;
};

TEST_F(NetWriter, RecordsPointingNowhereAreReported)
{
    u_int32_t c = 0, n = 0;
    ASSERT_EQ(1, kvor_padsnet_comp_add(&c, u8("U1"), u8("DIP")));
    // The node refers to part 5 while only one part exists.
    ASSERT_EQ(1, kvor_padsnet_node_add(&n, nullptr, 5, nullptr, 1));
    kvor_padsnet_comp_count = c;
    kvor_padsnet_node_count = n;
    KVOR_PADSNET_NODE bad{};
    KVOR_PADSNET_SIGNAL sig{u8("S"), 0, 3};
    kvortest::Capture err(2);
    EXPECT_EQ(0, kvor_padsnet_node_print(&bad));
    // Gives two messages: node 0 fails on its part number, then the walk goes on to node 1, past
    // the single stored node.
    EXPECT_EQ(0, kvor_padsnet_signal_print(&sig));
    EXPECT_EQ(0, kvor_padsnet_node_print(nullptr));
    EXPECT_EQ("Node unknown component reference type {0} error\r\n"
              "Node out of padsnet component buffer error,component number {5},component count {1}\r\n"
              "Error, out of node buffer, signale name {S},start node number {0}, ignal nodes count {3},"
              "nodes total count {1}\r\n",
              err.take());
    // The signal's heading is written before its nodes are checked, so it stays in the output
    // despite the failure.
    EXPECT_EQ("*SIGNAL* S\r\n \r\n", written());
}

TEST_F(NetWriter, StopsAtFirstFailedWrite)
{
    FILE* full = fopen("/dev/full", "w");
    if (!full) GTEST_SKIP() << "no /dev/full";
    // Without a stream buffer each write reaches the device, so ENOSPC shows at the write itself
    // and not only at a later flush.
    setvbuf(full, nullptr, _IONBF, 0);
    kvor_fo = full;
    u_int32_t c = 0;
    for (int i = 0; i < 1000; i++) {
        std::string name = "R" + std::to_string(i);
        ASSERT_EQ(1, kvor_padsnet_comp_add(&c, u8(name.c_str()), u8("R0805")));
    }
    kvor_padsnet_comp_count = c;
    EXPECT_EQ(0, kvor_padsnet_print());
    EXPECT_EQ(0, kvor_out_ok());
    EXPECT_EQ(ENOSPC, kvor_out_errno());
    fclose(full);
    kvor_fo = fo_;
}

} // namespace
