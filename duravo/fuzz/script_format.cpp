// Fuzz target: the format walk behind the scripts' sprintf and
// WriteLogParams, with a format and argument words from untrusted bytes. The
// first byte picks the destination size, the text up to the first zero byte
// is the format, the rest are the argument words (any value: some name a
// text in script memory, most name nothing).

#include "core/log.h"
#include "duravo/script_bindings.h"
#include "duravo/scvr/src/arena.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (SetLogEcho(false), true);
    (void)quiet;
    static const uint32_t text = scArenaStrDup("text in script memory");
    if (size < 1)
        return 0;
    const size_t outSize = data[0];
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(rest, 0, restSize));
    const size_t formatSize = zero ? size_t(zero - rest) : restSize;
    const std::string format(reinterpret_cast<const char*>(rest), formatSize);
    std::vector<uint32_t> words;
    for (size_t at = formatSize + 1; at + 4 <= restSize; at += 4) {
        uint32_t w;
        std::memcpy(&w, rest + at, 4);
        // A word of all ones stands for the one text of the target.
        words.push_back(w == 0xFFFFFFFFu ? text : w);
    }
    std::vector<char> out(outSize ? outSize : 1, 'X');
    const int n = ScriptFormat(out.data(), outSize, format.c_str(), words.data(), uint32_t(words.size()));
    if (outSize && (n < 0 || size_t(n) >= outSize || out[size_t(n)] != '\0'))
        __builtin_trap();
    return 0;
}
