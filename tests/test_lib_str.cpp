// Texts of the library's records: packed texts, texts of their own and texts
// of malloc are all released by one call, in any order, and keep their bytes
// while they live.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kvorlibstr.h"

namespace {

TEST(LibStr, TextsLiveUntilReleasedInAnyOrder)
{
    std::mt19937 rnd(11);
    struct Held {
        u_int8_t* p;
        std::string want;
    };
    for (int round = 0; round < 3; round++) {
        std::vector<Held> held;
        for (int i = 0; i < 60000; i++) {
            size_t n = i % 997 == 0 ? 1000 + rnd() % 5000 : rnd() % 40;
            std::string text(n, static_cast<char>('a' + i % 26));
            if (n) text[0] = static_cast<char>('A' + round);
            u_int8_t* p;
            if (i % 13 == 0) {
                p = static_cast<u_int8_t*>(malloc(n + 1));  // a text put into a record by other means
                ASSERT_NE(nullptr, p);
                memcpy(p, text.c_str(), n + 1);
            } else {
                p = kvor_lib_str_dup(reinterpret_cast<const u_int8_t*>(text.data()), n);
                ASSERT_NE(nullptr, p);
            }
            held.push_back({p, text});
            if (i % 7 == 3) {  // some go early, while the others are still being made
                size_t k = rnd() % held.size();
                ASSERT_EQ(held[k].want, reinterpret_cast<const char*>(held[k].p));
                kvor_lib_str_free(held[k].p);
                held[k] = held.back();
                held.pop_back();
            }
        }
        std::shuffle(held.begin(), held.end(), rnd);
        for (Held& h : held) {
            ASSERT_EQ(h.want, reinterpret_cast<const char*>(h.p));
            kvor_lib_str_free(h.p);
        }
    }
    kvor_lib_str_free(nullptr);
    u_int8_t* empty = kvor_lib_str_dup(nullptr, 0);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, empty[0]);
    kvor_lib_str_free(empty);
}

} // namespace
