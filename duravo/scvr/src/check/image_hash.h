#pragma once
// What the image checker compares: a text compiled with the given options
// gives either its image bytes or its error (code, message and line); both
// are reduced to one 64-bit hash, so two compilers can be compared on many
// texts through short lines of hashes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "duravo/scvr/src/cc_compiler.h"
#include "duravo/scvr/src/scapi.h"

namespace scvrcheck {

inline uint64_t Fnv(const void* data, size_t size, uint64_t h = 1469598103934665603ull)
{
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

inline uint64_t Fnv(const std::string& s, uint64_t h = 1469598103934665603ull)
{
    return Fnv(s.data(), s.size(), h);
}

// The options a compilation depends on besides its text.
struct Options {
    int sentinels = 0;
    int stackSize = 4000;
};

// The hash of what compiling `text` gives: "i" and the image bytes, or "e",
// the error code, message and line.
inline uint64_t ResultHash(const std::string& text, const Options& options = {})
{
    g_scStatementSentinels = options.sentinels;
    g_scStackSize = options.stackSize;
    g_scErrorLine[0] = 0;
    std::vector<uint8_t> bytes;
    const bool ok = ccCompileToBytes(text.c_str(), bytes);
    if (ok)
        return Fnv(bytes.data(), bytes.size(), Fnv("i"));
    char code[16];
    std::snprintf(code, sizeof code, "%d\n", g_scErrorNo);
    return Fnv(std::string(g_scErrorLine), Fnv(std::string(g_scErrorMsg) + "\n", Fnv(std::string("e") + code)));
}

} // namespace scvrcheck
