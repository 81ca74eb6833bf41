// Fuzz target: the V_MAP file of the path finder ("%s_v": one byte per cell, rows from the bottom up).
#include "game/path/fuzz/path_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return path_fuzz::Run(path_fuzz::File::VMap, data, size);
}
