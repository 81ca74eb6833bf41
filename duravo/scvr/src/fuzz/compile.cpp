// Fuzz target: a script text compiled whole (preprocessor, declarations,
// statements, expressions, calls, classes, initialisers) into a code image.
// Each input ends in an image or in a compile error, never in a crash, a
// hang or memory touched outside its blocks. A finished image must load,
// and its instance is created and its exported functions are called with a
// bounded number of instructions, so that the code the compiler wrote is
// checked by the virtual CPU as well, in both of its forms, which must do the
// same (forms_compare.h). After every run the compiler's pool is empty.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "duravo/scvr/src/cc_compiler.h"
#include "duravo/scvr/src/comp_mem.h"
#include "duravo/scvr/src/fuzz/forms_compare.h"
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
    fuzzforms::CompareForms([&](std::string& trace) {
        scScript* script = scLoad_Image(image.data(), uint32_t(image.size()));
        if (!script)
            std::abort(); // the compiler wrote an image the loader refuses
        const uint8_t* bytes = scScript_Bytes(script);
        const std::string code(reinterpret_cast<const char*>(bytes) + script->codeOffset, script->codeSize);
        g_scErrorNo = 0;
        if (scInstance* inst = scCreate_Instance(script, "")) {
            std::vector<std::string> names;
            for (const scExportEntry& e : script->exports)
                if (e.second != 0xFFFFFFFFu && e.second <= 64)
                    names.push_back(e.name);
            for (const std::string& name : names) {
                uint32_t args[16] = {};
                uint32_t result[2] = {};
                g_scErrorNo = 0;
                const bool done = scVCall_Instance2(inst, scGet_Symbol(inst, name.c_str()), -1, args, sizeof args,
                                                    result);
                fuzzforms::Put(trace, name.c_str(), done);
                fuzzforms::Put(trace, "r0", result[0]);
                fuzzforms::Put(trace, "r1", result[1]);
                fuzzforms::Put(trace, "error", g_scErrorNo);
                if (g_scErrorNo)
                    trace += std::string(g_scErrorMsg) + "\n";
                if (const uint8_t* p = scArenaPtr(inst->data, inst->dataBytes))
                    fuzzforms::PutBytes(trace, "block", p, inst->dataBytes);
            }
            fuzzforms::Put(trace, "tasks", scRun_Task_List());
            scFree_Instance(inst);
        } else {
            fuzzforms::Put(trace, "no instance", g_scErrorNo);
        }
        const bool same = std::string(reinterpret_cast<const char*>(bytes) + script->codeOffset, script->codeSize) ==
                          code;
        // Forks left on the task list by the calls are released with the family.
        scFree_Script(script);
        return same;
    });
    return 0;
}
