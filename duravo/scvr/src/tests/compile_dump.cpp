// With QEL_SCVR_DUMP=<folder>, every text the compiler tests compile through
// ccCompileToBytes is written to that folder (named by the hash of the text
// and the options it compiles with), for the image checker
// (check/image_check.cpp) to compile with two builds of the compiler.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "duravo/scvr/src/cc_compiler.h"
#include "duravo/scvr/src/check/image_hash.h"

namespace {

void Dump(const char* text)
{
    static const char* folder = std::getenv("QEL_SCVR_DUMP");
    if (!folder || !folder[0])
        return;
    const std::string t = text;
    char name[64];
    std::snprintf(name, sizeof name, "/%016llx_s%d_k%d.scv", (unsigned long long)scvrcheck::Fnv(t),
                  g_scStatementSentinels, g_scStackSize);
    if (FILE* f = std::fopen((std::string(folder) + name).c_str(), "wb")) {
        std::fwrite(t.data(), 1, t.size(), f);
        std::fclose(f);
    }
}

const bool g_installed = [] {
    const char* folder = std::getenv("QEL_SCVR_DUMP");
    if (folder && folder[0])
        g_ccCompileObserver = &Dump;
    return true;
}();

} // namespace
