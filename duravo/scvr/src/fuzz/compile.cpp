// Fuzz target: a script text compiled whole (preprocessor, declarations,
// statements, expressions, calls, classes, initialisers) into a code image.
// Each input ends in an image or in a compile error, never in a crash, a
// hang or memory touched outside its blocks. A finished image must load,
// and its instance is created and its exported functions are called with a
// bounded number of instructions, so that the code the compiler wrote is
// checked by the virtual CPU as well. After every run the compiler's pool is
// empty.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "duravo/scvr/src/cc_compiler.h"
#include "duravo/scvr/src/comp_mem.h"
#include "duravo/scvr/src/scvr.h"

namespace {

bool NoFiles(const char*, std::string&)
{
    return false;
}

void Init()
{
    SetLogEcho(false);
    scInstall_Compiler();
    scInit();
    scSetFileReader(&NoFiles);
    vcpu_SetStepBudget(20000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialised = (Init(), true);
    (void)initialised;
    if (size > 64 * 1024)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<uint8_t> image;
    const bool ok = ccCompileToBytes(text.c_str(), image);
    if (scmemCount() != 0)
        std::abort();
    if (!ok) {
        // A compile error always leaves its code and text.
        if (g_scErrorNo == 0 || g_scErrorMsg[0] == 0)
            std::abort();
        return 0;
    }
    scScript* script = scLoad_Image(image.data(), uint32_t(image.size()));
    if (!script)
        std::abort(); // the compiler wrote an image the loader refuses
    if (scInstance* inst = scCreate_Instance(script, "")) {
        std::vector<std::string> names;
        for (const scExportEntry& e : script->exports)
            if (e.second != 0xFFFFFFFFu && e.second <= 64)
                names.push_back(e.name);
        for (const std::string& name : names) {
            uint32_t args[16] = {};
            scVCall_Instance(inst, scGet_Symbol(inst, name.c_str()), -1, args, sizeof args);
        }
        scRun_Task_List();
        scFree_Instance(inst);
    }
    // Forks left on the task list by the calls are released with the family.
    scFree_Script(script);
    return 0;
}
