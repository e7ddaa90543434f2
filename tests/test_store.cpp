// The generic record store beneath every named store: the alloc rule, the
// steps of 100 while a store is filled, cleared new slots, records that
// survive growth, release, and the 32-bit limit.
#include <gtest/gtest.h>

#include <string>

#include "kvorstore.h"

namespace {

struct REC {
    u_int8_t* text;
    int value;
};

REC* rec = nullptr;
u_int32_t rec_count = 0;
KVOR_STORE_REAL<REC> rec_real;
int cleared = 0;

void clear_rec(REC* r)
{
    r->text = nullptr;
    r->value = -7;
    cleared++;
}

void release_rec(REC* r)
{
    free(r->text);
    r->text = nullptr;
}

class RecordStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvor_store_free(rec, rec_count, rec_real, release_rec);
        cleared = 0;
    }
    void TearDown() override { kvor_store_free(rec, rec_count, rec_real, release_rec); }
};

struct AllocCase {
    u_int32_t before;
    u_int32_t n;
    u_int32_t after;
};

class RecordStoreAlloc : public RecordStore, public ::testing::WithParamInterface<AllocCase> {};

TEST_P(RecordStoreAlloc, Rule)
{
    const AllocCase& c = GetParam();
    if (c.before) {
        ASSERT_EQ(1, kvor_store_alloc(rec, rec_count, rec_real, c.before, clear_rec));
    }
    for (u_int32_t i = 0; i < rec_count; i++) rec[i].value = static_cast<int>(i);
    cleared = 0;
    ASSERT_EQ(1, kvor_store_alloc(rec, rec_count, rec_real, c.n, clear_rec));
    EXPECT_EQ(c.after, rec_count);
    EXPECT_EQ(static_cast<int>(c.after - c.before), cleared);
    for (u_int32_t i = 0; i < c.before; i++) EXPECT_EQ(static_cast<int>(i), rec[i].value);
    for (u_int32_t i = c.before; i < c.after; i++) EXPECT_EQ(-7, rec[i].value);
}

INSTANTIATE_TEST_SUITE_P(Table, RecordStoreAlloc,
                         ::testing::Values(AllocCase{0, 100, 100}, AllocCase{100, 30, 130}, AllocCase{20, 30, 30},
                                           AllocCase{100, 100, 200}, AllocCase{30, 30, 60}, AllocCase{0, 0, 0},
                                           AllocCase{250, 1000, 1000}));

// A fill as the readers do it: a used counter of the filling party, room
// made before every add. The count is the capacity, in steps of 100; the
// records added keep their values and strings as the array moves.
TEST_F(RecordStore, FillStepsByHundredAndKeepsRecords)
{
    u_int32_t used = 0;
    for (int i = 0; i < 1234; i++) {
        ASSERT_EQ(1, kvor_store_room(rec, rec_count, rec_real, used, clear_rec));
        EXPECT_EQ((used / 100 + 1) * 100, rec_count);
        std::string t = "r" + std::to_string(i);
        rec[used].text = kvor_strdup(reinterpret_cast<const u_int8_t*>(t.c_str()));
        rec[used].value = i;
        used++;
    }
    EXPECT_EQ(1300u, rec_count);
    EXPECT_EQ(1300, cleared);
    for (u_int32_t i = 0; i < used; i++) {
        EXPECT_EQ(static_cast<int>(i), rec[i].value);
        EXPECT_EQ("r" + std::to_string(i), reinterpret_cast<char*>(rec[i].text));
    }
    for (u_int32_t i = used; i < rec_count; i++) EXPECT_EQ(nullptr, rec[i].text);
    rec_count = used;  // the used counter written back: count = records in use
    EXPECT_EQ(1, kvor_store_room(rec, rec_count, rec_real, 100, clear_rec));  // a slot that exists: no growth
    EXPECT_EQ(1234u, rec_count);
    EXPECT_EQ(1, kvor_store_free(rec, rec_count, rec_real, release_rec));  // strings released (leak check)
    EXPECT_EQ(nullptr, rec);
    EXPECT_EQ(0u, rec_count);
}

// A used counter far past the count: one step of 100 does not reach it.
TEST_F(RecordStore, RoomFailsWhenOneStepIsNotEnough)
{
    ASSERT_EQ(1, kvor_store_alloc(rec, rec_count, rec_real, 100, clear_rec));
    EXPECT_EQ(0, kvor_store_room(rec, rec_count, rec_real, 250, clear_rec));
    EXPECT_EQ(200u, rec_count);
    EXPECT_EQ(1, kvor_store_room(rec, rec_count, rec_real, 200, clear_rec));
    EXPECT_EQ(300u, rec_count);
}

// A capacity past 32 bits is refused before anything is touched.
TEST_F(RecordStore, CountNeverWraps)
{
    rec_count = 0xFFFFFFF0u;  // no array behind it: the check must come first
    EXPECT_EQ(0, kvor_store_alloc(rec, rec_count, rec_real, 100, clear_rec));
    EXPECT_EQ(0xFFFFFFF0u, rec_count);
    EXPECT_EQ(nullptr, rec);
    EXPECT_EQ(0, cleared);
    rec_count = 0;
}

TEST(RecordStoreStrdup, CopiesExactly)
{
    EXPECT_EQ(nullptr, kvor_strdup(nullptr));
    const u_int8_t s[] = "\xe0\xe1 x";
    u_int8_t* d = kvor_strdup(s);
    ASSERT_NE(nullptr, d);
    EXPECT_STREQ(reinterpret_cast<const char*>(s), reinterpret_cast<char*>(d));
    EXPECT_NE(s, d);
    free(d);
}

} // namespace
