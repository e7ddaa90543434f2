/*
 * Checks a single call of kvor_format, on "a.lib", against the value 5.
 */
#include <gtest/gtest.h>
#include "kvor.h"
TEST(Format, Basic) { EXPECT_EQ(5, kvor_format("a.lib")); }
