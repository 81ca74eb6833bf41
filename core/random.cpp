#include "core/random.h"

#include <atomic>

namespace {
// Atomic only so that a draw from another thread is never a data race; the
// sequence itself is meant for the window's thread.
std::atomic<uint32_t> g_seed{1};
} // namespace

void EngineRandSeed(uint32_t seed) { g_seed.store(seed, std::memory_order_relaxed); }

int EngineRand()
{
    const uint32_t seed = g_seed.load(std::memory_order_relaxed) * 214013u + 2531011u;
    g_seed.store(seed, std::memory_order_relaxed);
    return int((seed >> 16) & 0x7FFF);
}
