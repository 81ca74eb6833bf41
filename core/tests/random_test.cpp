#include "core/random.h"

#include <gtest/gtest.h>

TEST(EngineRandom, ClassicSequence)
{
    // The first numbers of the classic 15-bit generator for seeds 1 and 0.
    EngineRandSeed(1);
    const int seed1[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int v : seed1)
        EXPECT_EQ(EngineRand(), v);
    EngineRandSeed(0);
    EXPECT_EQ(EngineRand(), 38);
    EXPECT_EQ(EngineRand(), 7719);
}

TEST(EngineRandom, SeedRepeatsAndStaysInRange)
{
    EngineRandSeed(0xDEADBEEF);
    int first[100];
    for (int& v : first) {
        v = EngineRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, kEngineRandMax);
    }
    EngineRandSeed(0xDEADBEEF);
    for (int v : first)
        EXPECT_EQ(EngineRand(), v);
    // The state wraps modulo 2^32 like the 32-bit original.
    uint32_t seed = 0xDEADBEEF;
    EngineRandSeed(seed);
    for (int i = 0; i < 3; ++i) {
        seed = seed * 214013u + 2531011u;
        EXPECT_EQ(EngineRand(), int((seed >> 16) & 0x7FFF));
    }
}
