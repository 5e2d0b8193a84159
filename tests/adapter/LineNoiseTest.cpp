#include "adapter/LineNoise.h"

#include <gtest/gtest.h>

namespace {

TEST(LineNoise, BurstsAreShortAndCannotFormALine)
{
    LineNoise noise(1);
    for (int i = 0; i < 2000; ++i) {
        const std::string burst = noise.Next();
        ASSERT_GE(burst.size(), 1u);
        ASSERT_LE(burst.size(), 8u);
        EXPECT_EQ(burst.find_first_of("\r\nAOK"), std::string::npos) << i;
    }
}

TEST(LineNoise, SameSeedSameNoise)
{
    LineNoise a(42);
    LineNoise b(42);
    LineNoise c(43);
    std::string fromA, fromB, fromC;
    for (int i = 0; i < 20; ++i) {
        fromA += a.Next();
        fromB += b.Next();
        fromC += c.Next();
    }
    EXPECT_EQ(fromA, fromB);
    EXPECT_NE(fromA, fromC);
}

} // namespace
