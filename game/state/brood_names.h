#pragma once
// Display names of the five tribes.

#include <cstddef>
#include <cstdint>

// Writes "none", then for a tribe 0..4 its Windows-1251 display name, into
// out (at most `size` bytes with the terminator, 64 by default); 1 for a
// tribe, 0 otherwise.
int32_t GetBroodDisplayName(int32_t brood, char* out, size_t size = 64);
