#pragma once
#include <cstdint>

// The engine-wide random generator with the classic 15-bit sequence:
// seed = seed * 214013 + 2531011; result = (seed >> 16) & 0x7FFF.
// Seedable, so runs and tests are repeatable. The seed starts at 1.

constexpr int kEngineRandMax = 0x7FFF;

void EngineRandSeed(uint32_t seed);
// The next number, 0..32767.
int EngineRand();
