// The library record stores: growth in steps of 100, cleared values, the
// ownership of strings, the lookup by name and the release of everything.
#include <gtest/gtest.h>

#include <cstring>

#include "kvorlib.h"
#include "kvorlibhdr.h"

namespace {

// Drives the record stores directly, without the line readers. A test clears a local record, fills
// it and adds it at a counter of its own, which the add function moves on. While a store is being
// filled its global count is the capacity; writing the counter back afterwards turns it into the
// number of records in use. Names put into records are made with strdup because the store takes
// them over and releases them. The stores outlive a test, so the fixture empties them after each
// one.
u_int8_t* dup(const char* s) { return reinterpret_cast<u_int8_t*>(strdup(s)); }
// Casts const away to suit the parameter type. The result may point to a string literal, so it
// must go to functions that do not write through it.
u_int8_t* u8(const char* s) { return reinterpret_cast<u_int8_t*>(const_cast<char*>(s)); }

struct LibStore : ::testing::Test {
    void TearDown() override { kvor_lib_free(); }
};

TEST_F(LibStore, GrowsInStepsOfHundredAndKeepsRecords)
{
    u_int32_t used = kvor_lib_pin_count;
    KVOR_LIB_PIN pin;
    // 101 is the smallest number of records that needs a second step: the first add makes room for
    // 100, and the add at i = 100 raises that to 200.
    for (int i = 0; i < 101; i++) {
        // The record is uninitialized in the first round and afterwards still holds a name that
        // now belongs to the store, so clearing must overwrite the pointer and not free it.
        ASSERT_EQ(1, kvor_lib_pin_clear(&pin));
        pin.name = dup("P");
        pin.num = static_cast<u_int32_t>(i);
        ASSERT_EQ(1, kvor_lib_pin_add(&used, &pin));
        if (i == 0) {
            EXPECT_EQ(100u, kvor_lib_pin_count);
            // Slots that are allocated but not yet used must be cleared as well, so that their
            // names are null and not leftover memory.
            EXPECT_EQ(nullptr, kvor_lib_pin[1].name);
            EXPECT_EQ(nullptr, kvor_lib_pin[99].name);
        }
    }
    EXPECT_EQ(101u, used);
    EXPECT_EQ(200u, kvor_lib_pin_count);
    // Growing may move the array, so the earlier records are checked again by index and not
    // through old pointers.
    for (u_int32_t i = 0; i < 101; i++) EXPECT_EQ(i, kvor_lib_pin[i].num);
    EXPECT_EQ(nullptr, kvor_lib_pin[150].name);
    kvor_lib_pin_count = used;  // the fill writes its counter back
    EXPECT_EQ(1, kvor_lib_pin_free());
    EXPECT_EQ(nullptr, kvor_lib_pin);
    EXPECT_EQ(0u, kvor_lib_pin_count);
}

TEST_F(LibStore, AllocRule)
{
    ASSERT_EQ(1, kvor_lib_rect_alloc(50));  // n above the count: n
    EXPECT_EQ(50u, kvor_lib_rect_count);
    ASSERT_EQ(1, kvor_lib_rect_alloc(30));  // else count + n
    EXPECT_EQ(80u, kvor_lib_rect_count);
    // The caller's counter chooses the slot, not the store's count: the record goes to index 10
    // and the counter becomes 11.
    u_int32_t used = 10;
    KVOR_LIB_RECT r;
    kvor_lib_rect_clear(&r);
    r.x0 = 7;
    ASSERT_EQ(1, kvor_lib_rect_add(&used, &r));  // below the count: no growth
    EXPECT_EQ(80u, kvor_lib_rect_count);
    EXPECT_EQ(11u, used);
    EXPECT_EQ(7, kvor_lib_rect[10].x0);
    // a capacity past 32 bits is refused, the store stays as it was
    KVOR_LIB_RECT* before = kvor_lib_rect;
    EXPECT_EQ(0, kvor_lib_rect_alloc(0xFFFFFFFFu));
    // Through a local: g++ 12's UndefinedBehaviorSanitizer takes the
    // per-thread store bound to a reference here for a null reference.
    KVOR_LIB_RECT* after = kvor_lib_rect;
    EXPECT_EQ(before, after);
    EXPECT_EQ(80u, kvor_lib_rect_count);
    EXPECT_EQ(7, kvor_lib_rect[10].x0);
}

TEST_F(LibStore, LaterFillAppendsBehindRecordsInUse)
{
    u_int32_t used = 0;
    KVOR_LIB_COMP c;
    const char* names[] = {"A", "B", "C"};
    for (const char* n : names) {
        kvor_lib_comp_clear(&c);
        c.name = dup(n);
        ASSERT_EQ(1, kvor_lib_comp_add(&used, &c));
    }
    // Drops the count from the capacity 100 to the 3 records in use. The next add finds no room
    // and grows; as 100 is above 3, the new capacity is 100 and not 103.
    kvor_lib_comp_count = used;
    EXPECT_EQ(3u, kvor_lib_comp_count);
    kvor_lib_comp_clear(&c);
    c.name = dup("D");
    ASSERT_EQ(1, kvor_lib_comp_add(&used, &c));
    EXPECT_EQ(100u, kvor_lib_comp_count);
    EXPECT_STREQ("C", reinterpret_cast<char*>(kvor_lib_comp[2].name));
    EXPECT_STREQ("D", reinterpret_cast<char*>(kvor_lib_comp[3].name));
    kvor_lib_comp_count = used;
}

TEST_F(LibStore, CompNumFindsFirstMatchOnly)
{
    u_int32_t used = 0;
    KVOR_LIB_COMP c;
    // The record without a name sits before "C", so the lookup has to pass over a null name to
    // reach index 2. "R" stands at 0 and 3, and the lower index wins.
    const char* names[] = {"R", nullptr, "C", "R"};
    for (const char* n : names) {
        kvor_lib_comp_clear(&c);
        c.name = n ? dup(n) : nullptr;
        ASSERT_EQ(1, kvor_lib_comp_add(&used, &c));
    }
    kvor_lib_comp_count = used;
    EXPECT_EQ(0, kvor_lib_comp_num(u8("R")));
    EXPECT_EQ(2, kvor_lib_comp_num(u8("C")));
    EXPECT_EQ(-1, kvor_lib_comp_num(u8("r")));
    EXPECT_EQ(-1, kvor_lib_comp_num(u8("")));
    // A null name finds nothing, although record 1 has a null name itself.
    EXPECT_EQ(-1, kvor_lib_comp_num(nullptr));
}

TEST_F(LibStore, ClearedValues)
{
    KVOR_LIB_RING ring;
    KVOR_LIB_TEXT text;
    KVOR_LIB_COMP comp;
    ASSERT_EQ(1, kvor_lib_ring_clear(&ring));
    ASSERT_EQ(1, kvor_lib_text_clear(&text));
    ASSERT_EQ(1, kvor_lib_comp_clear(&comp));
    EXPECT_EQ(3, ring.fill);
    EXPECT_EQ(0xFF, text.unused);
    EXPECT_EQ(nullptr, text.text);
    // The links of a component start as KVOR_LIB_NONE, since 0 would be a valid index, whereas
    // alias, draw and pin start at 0.
    EXPECT_EQ(KVOR_LIB_NONE, comp.ref);
    EXPECT_EQ(KVOR_LIB_NONE, comp.val);
    EXPECT_EQ(KVOR_LIB_NONE, comp.pcb);
    EXPECT_EQ(KVOR_LIB_NONE, comp.diagram);
    EXPECT_EQ(KVOR_LIB_NONE, comp.field);
    EXPECT_EQ(0u, comp.alias);
    EXPECT_EQ(0u, comp.draw);
    EXPECT_EQ(0u, comp.pin);
    EXPECT_EQ(0, kvor_lib_comp_clear(nullptr));
    EXPECT_EQ(0, kvor_lib_field_clear(nullptr));
}

TEST_F(LibStore, NullArgumentsAndNameCopies)
{
    u_int32_t used = 0;
    EXPECT_EQ(0, kvor_lib_alias_add(nullptr, u8("x")));
    EXPECT_EQ(0, kvor_lib_alias_add(&used, nullptr));
    EXPECT_EQ(0, kvor_lib_field_add(&used, nullptr));
    EXPECT_EQ(0, kvor_lib_poly_add(nullptr, 1, 2));
    // The refused calls must leave the counter alone, or the next record would land behind an
    // unfilled slot.
    EXPECT_EQ(0u, used);
    char name[] = "ALT";
    ASSERT_EQ(1, kvor_lib_alias_add(&used, reinterpret_cast<u_int8_t*>(name)));
    name[0] = 'X';  // the store holds its own copy
    EXPECT_STREQ("ALT", reinterpret_cast<char*>(kvor_lib_alias[0].name));
    u_int32_t fp = 0;
    ASSERT_EQ(1, kvor_lib_fplist_add(&fp, u8("R_*")));
    EXPECT_STREQ("R_*", reinterpret_cast<char*>(kvor_lib_fplist[0].name));
    kvor_lib_alias_count = used;
    kvor_lib_fplist_count = fp;
}

TEST_F(LibStore, FreeEmptyAndFreeAllResult)
{
    EXPECT_EQ(1, kvor_lib_arc_free());
    EXPECT_EQ(nullptr, kvor_lib_arc);
    EXPECT_EQ(0u, kvor_lib_arc_count);
    kvor_lib_header_clear(&kvor_lib_header);
    // The result depends on the header text alone: 0 here without one, 1 below once a text is
    // stored.
    EXPECT_EQ(0, kvor_lib_free());  // no header text was stored
    kvor_lib_header.header = dup("EESchema-LIBRARY Version 2.4");
    EXPECT_EQ(1, kvor_lib_free());
    EXPECT_EQ(nullptr, kvor_lib_header.header);
}

}  // namespace
