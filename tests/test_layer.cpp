// The layer table: growth by the alloc rule, adds with and without a slot
// counter, lookups, the listing, and the failure messages.
#include <gtest/gtest.h>

#include <string>

#include "kvorlayer.h"
#include "kvortest.h"

namespace {

using kvortest::Capture;

u_int8_t* name(const char* s) { return reinterpret_cast<u_int8_t*>(const_cast<char*>(s)); }

class LayerTable : public ::testing::Test {
protected:
    void SetUp() override { kvor_layer_free(); }
    void TearDown() override { kvor_layer_free(); }
};

TEST_F(LayerTable, FirstAddMakesHundredSlots)
{
    EXPECT_EQ(0, kvor_layers_print());  // no array yet
    EXPECT_EQ(-1, kvor_layer_num(name("TOP")));
    EXPECT_EQ(0, kvor_layer_add(nullptr, name("TOP"), 1));
    EXPECT_EQ(100u, kvor_layer_count);
    EXPECT_EQ(0, kvor_layer_num(name("TOP")));
    EXPECT_EQ(-1, kvor_layer_num(name("BOTTOM")));
    EXPECT_EQ(-1, kvor_layer_num(name("TO")));
    EXPECT_EQ(-1, kvor_layer_num(nullptr));
    for (u_int32_t i = 1; i < kvor_layer_count; i++) {
        EXPECT_EQ(nullptr, kvor_layer[i].name) << i;
        EXPECT_EQ(0, kvor_layer[i].num) << i;
    }
    Capture out(1);
    EXPECT_EQ(1, kvor_layers_print());
    EXPECT_EQ("0. TOP 1\r\n", out.take());
}

TEST_F(LayerTable, WithoutCounterTakesFirstFreeSlot)
{
    u_int32_t pos = 0;
    EXPECT_EQ(0, kvor_layer_add(&pos, name("A"), 10));
    EXPECT_EQ(1, kvor_layer_add(&pos, name("B"), 20));
    EXPECT_EQ(2, kvor_layer_add(&pos, name("C"), 30));
    EXPECT_EQ(3u, pos);
    free(kvor_layer[1].name);
    kvor_layer_clear(&kvor_layer[1]);
    EXPECT_EQ(1, kvor_layer_add(nullptr, name("D"), 40));
    EXPECT_EQ(3, kvor_layer_add(nullptr, name("E"), 50));
    Capture out(1);
    kvor_layers_print();
    EXPECT_EQ("0. A 10\r\n1. D 40\r\n2. C 30\r\n3. E 50\r\n", out.take());
}

TEST_F(LayerTable, CounterReplacesAndGrows)
{
    u_int32_t pos = 0;
    kvor_layer_add(&pos, name("TOP"), 1);
    pos = 0;
    EXPECT_EQ(0, kvor_layer_add(&pos, name("BOTTOM"), 2));  // the old name is released
    EXPECT_STREQ("BOTTOM", reinterpret_cast<char*>(kvor_layer[0].name));
    EXPECT_EQ(2, kvor_layer[0].num);

    pos = 150;
    EXPECT_EQ(150, kvor_layer_add(&pos, name("INNER"), 3));
    EXPECT_EQ(200u, kvor_layer_count);
    EXPECT_EQ(151u, pos);
    EXPECT_STREQ("BOTTOM", reinterpret_cast<char*>(kvor_layer[0].name));  // kept through growth
    EXPECT_EQ(150, kvor_layer_num(name("INNER")));
}

TEST_F(LayerTable, CounterTooFarFails)
{
    kvor_layer_alloc(100);
    u_int32_t pos = 250;
    Capture err(2);
    EXPECT_EQ(0, kvor_layer_add(&pos, name("FAR"), 1));
    EXPECT_EQ("Error layer allocate\r\n", err.take());
    EXPECT_EQ(250u, pos);
    EXPECT_EQ(-1, kvor_layer_num(name("FAR")));
    EXPECT_EQ(0, kvor_layer_add(&pos, nullptr, 1));
}

struct AllocCase {
    u_int32_t before;
    unsigned int n;
    u_int32_t after;
};

class LayerTableAlloc : public ::testing::TestWithParam<AllocCase> {};

TEST_P(LayerTableAlloc, Rule)
{
    kvor_layer_free();
    if (GetParam().before) {
        ASSERT_EQ(1, kvor_layer_alloc(GetParam().before));
    }
    ASSERT_EQ(1, kvor_layer_alloc(GetParam().n));
    EXPECT_EQ(GetParam().after, kvor_layer_count);
    for (u_int32_t i = 0; i < kvor_layer_count; i++) EXPECT_EQ(nullptr, kvor_layer[i].name);
    kvor_layer_free();
    EXPECT_EQ(nullptr, kvor_layer);
    EXPECT_EQ(0u, kvor_layer_count);
}

INSTANTIATE_TEST_SUITE_P(Table, LayerTableAlloc,
                         ::testing::Values(AllocCase{100, 30, 130}, AllocCase{20, 30, 30}, AllocCase{0, 100, 100},
                                           AllocCase{100, 100, 200}, AllocCase{30, 30, 60}));

TEST(LayerTableClear, NullRecord)
{
    EXPECT_EQ(0, kvor_layer_clear(nullptr));
    KVOR_LAYER l{name("X"), 5};
    EXPECT_EQ(1, kvor_layer_clear(&l));
    EXPECT_EQ(nullptr, l.name);
    EXPECT_EQ(0, l.num);
}

} // namespace
