/*
 * Pins the first values after seed 1, the range, and the separate state of each thread.
 */
#include "platform/base/CrtRandom.h"

#include <gtest/gtest.h>

#include <thread>

TEST(CrtRandom, GivesTheRunTimeSequenceInFifteenBits)
{
    CrtSrand(1);
    EXPECT_EQ(CrtRand(), 41);
    EXPECT_EQ(CrtRand(), 18467);
    EXPECT_EQ(CrtRand(), 6334);
    EXPECT_EQ(CrtRand(), 26500);
    CrtSrand(12345);
    for (int i = 0; i < 1000; ++i) {
        const int value = CrtRand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, CRT_RAND_MAX);
    }
}

TEST(CrtRandom, EachThreadHasItsOwnGenerator)
{
    CrtSrand(1);
    int other = 0;
    // Joined before the main thread draws: a shared generator would by then give its third value,
    // 6334, not 41.
    std::thread([&] { CrtSrand(1); CrtRand(); other = CrtRand(); }).join();
    EXPECT_EQ(CrtRand(), 41);
    EXPECT_EQ(other, 18467);
}
