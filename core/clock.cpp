#include "core/clock.h"

#include <chrono>
#include <thread>
#include <time.h>

uint32_t timeGetTime()
{
    // CLOCK_MONOTONIC counts from boot on Linux, which matches "since the
    // system started"; the truncation to 32 bits gives the wrap-around.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return uint32_t(ms);
}

uint32_t GetTickCount() { return timeGetTime(); }

void Sleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
