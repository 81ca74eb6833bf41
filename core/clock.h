#pragma once
#include <cstdint>

// Millisecond clocks with the classic desktop semantics: an unsigned 32-bit
// count of milliseconds since the system started, wrapping after ~49.7 days.
uint32_t timeGetTime();
uint32_t GetTickCount();
void Sleep(uint32_t milliseconds);
