// Fuzz target: the PRE_MAP file of the path finder ("%s_pre": clearance and escape link per cell).
#include "game/path/fuzz/path_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return path_fuzz::Run(path_fuzz::File::PreMap, data, size);
}
