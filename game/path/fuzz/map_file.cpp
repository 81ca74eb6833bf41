// Fuzz target: the MAP file of the path finder (one byte per cell, rows from the top down).
#include "game/path/fuzz/path_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return path_fuzz::Run(path_fuzz::File::Map, data, size);
}
