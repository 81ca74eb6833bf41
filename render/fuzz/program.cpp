// Fuzz target: GPU program texts ("!!ATIfs1.0" and "!!NVts1.0" files a
// player may edit). The text runs through the scanner alone, then through
// both parsers on a GL that does nothing. Nothing may crash, hang or read
// past the text.
#include "core/log.h"
#include "render/ati_fs.h"
#include "render/fuzz/null_gl.h"
#include "render/nv_ts.h"
#include "render/program_text.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        SetLogEcho(false);
        nullgl::Install();
        return true;
    }();
    (void)ready;

    // The loaders hand the parsers a zero-terminated copy of the file.
    const std::string text(reinterpret_cast<const char*>(data), size);

    CZProgramScanner scanner(text.c_str(), "!!NVts1.0");
    scanner.NextChar();
    for (size_t i = 0; i <= size + 1; ++i) {
        scanner.numberMode = (i % 3) == 0;
        scanner.NextToken();
        if (scanner.AtEnd())
            break;
        if (i == 4)
            scanner.state = 1;
    }

    ParseATIfs(text.c_str());
    ParseNVts(text.c_str());
    return 0;
}
