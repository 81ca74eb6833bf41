// Fuzz target of the virtual CPU: arbitrary code words run in an instance
// with a bounded number of instructions per run, and arbitrary image bytes
// go through the image loader and instance creation. Nothing may crash or
// touch host memory; every fault must end as a run-time error. Every input
// runs in both forms of the virtual CPU (decoded and plain), which must do
// the same (forms_compare.h).
//
// Input: byte 0 selects the mode (bit 0: 0 code, 1 image) and the time
// slice (bits 1-3); byte 1 the global data size; byte 2 the stack size; the
// rest is the code (or the image).
#include "duravo/scvr/src/scvr.h"

#include "core/log.h"
#include "duravo/scvr/src/fuzz/forms_compare.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FzVec {
    float x, y, z;
};

int fz_add(int a, int b) { return int(uint32_t(a) + uint32_t(b)); }
int fz_len(const char* s) { return int(std::strlen(s)); }
FzVec fz_vec(float f) { return FzVec{f, f, f}; }
double fz_half(double d) { return d / 2; }
int fz_sum(int n, scVarArgs rest)
{
    uint32_t s = 0;
    for (uint32_t i = 0; i < rest.count && int(i) < n; ++i)
        s += rest.words[i];
    return int(s);
}
void fz_free_self() { scFree_Instance(g_scActualInstance); }

uint32_t g_var = 0;

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetLogEcho(false);
    scInit();
    scAdd_External_Symbol("fz_add", &fz_add);
    scAdd_External_Symbol("fz_len", &fz_len);
    scAdd_External_Symbol("fz_vec", &fz_vec);
    scAdd_External_Symbol("fz_half", &fz_half);
    scAdd_External_Symbol("fz_sum", &fz_sum);
    scAdd_External_Symbol("fz_free_self", &fz_free_self);
    g_var = scArenaAlloc(256);
    scAdd_External_Variable("fz_var", g_var);
}

void Drain(scInstance* main)
{
    // Keep fork families small so that one input stays cheap.
    int listed = 0;
    for (scInstance* i = scGet_Task_List()->head; i; i = i->nextTask)
        ++listed;
    if (listed > 16)
        scKill_Forked_Instances(main);
}

// What a run did so far: the last call's result and error.
void Note(std::string& trace, const char* what, long long r)
{
    fuzzforms::Put(trace, what, r);
    fuzzforms::Put(trace, "error", g_scErrorNo);
    if (g_scErrorNo)
        trace += std::string(g_scErrorMsg) + "\n";
    g_scErrorNo = 0;
}

void NoteBlock(std::string& trace, const char* what, uint32_t handle)
{
    if (scInstance* i = scInstance_FromHandle(handle))
        if (const uint8_t* p = scArenaPtr(i->data, i->dataBytes))
            fuzzforms::PutBytes(trace, what, p, i->dataBytes);
}

std::string CodeOf(const scScript* s)
{
    const uint8_t* p = scScript_Bytes(s);
    return p ? std::string(reinterpret_cast<const char*>(p) + s->codeOffset, s->codeSize) : std::string();
}

bool RunCode(const uint8_t* data, size_t size, std::string& trace)
{
    const int speed = int((data[0] >> 1) & 7) - 2; // -2 .. 5
    scImageBuilder b;
    b.title = "fuzz";
    b.dataSize = 16 + 4u * data[1];
    b.stackSize = 64 + 16u * data[2];
    const size_t words = (size - 3) / 4;
    b.code.assign(data + 3, data + 3 + words * 4);
    // A routine that returns at once, for initialisation and exit.
    const uint32_t ret = uint32_t(b.code.size());
    b.code.insert(b.code.end(), {vcpu_RET, vcpu_NOP, vcpu_NOP, vcpu_NOP});
    b.initCode = b.exitCode = ret;
    b.exports = {{"f", 0, 0}, {"g", 0, 8}, {"v", 4, 0xFFFFFFFF}};
    b.imports = {{"fz_add", 8},       {"fz_len", 4},        {"fz_vec", 8},
                 {"fz_half", 8},      {"fz_sum", 12},       {"fz_free_self", 0},
                 {"fz_var", 0xFFFFFFFF}, {"scKill_Forked", 4}, {"scGet_Forked_Status", 4},
                 {"scKill_My_Forked_Instances", 0}, {"scGet_Actual_Priority", 0}};
    const char text[] = "constant text";
    b.constants.assign(text, text + sizeof text);
    const uint32_t one = 1;
    b.AddInitBytes(0, &one, 4);
    b.AddInitReloc(8, scINIT_ConstAddress, 0);
    const std::vector<uint8_t> bytes = b.Build();

    scScript* s = scLoad_Image(bytes.data(), uint32_t(bytes.size()));
    if (!s)
        return true;
    const std::string code = CodeOf(s);
    scInstance* peer = scCreate_Instance(s, "");
    scInstance* main = scCreate_Instance(s, "");
    // The code may free instances through the host: they are held by handle.
    const uint32_t peerHandle = scInstance_Handle(peer);
    const uint32_t handle = scInstance_Handle(main);
    if (main && peer) {
        // A script object naming the peer: word 1 its handle, word 3 the
        // export entry of f.
        const uint32_t object[4] = {0, peerHandle, 0, uint32_t(scGet_Symbol(peer, "f"))};
        if (void* p = scInstance_Global(main, 0, 16))
            std::memcpy(p, object, 16);
        Note(trace, "call", scCall_Instance(main, scGet_Symbol(main, "g"), 1, 2));
        NoteBlock(trace, "main", handle);
        NoteBlock(trace, "peer", peerHandle);
        if ((main = scInstance_FromHandle(handle))) {
            Drain(main);
            if (scLaunch_Instance(main, speed, 0)) {
                for (int i = 0; i < 3; ++i) {
                    main = scInstance_FromHandle(handle);
                    if (!main || !main->listedIn)
                        break;
                    const int r = vcpu_Execute(main, speed);
                    Note(trace, "run", r);
                    NoteBlock(trace, "main", handle);
                    if (r != 0)
                        break;
                }
                if ((main = scInstance_FromHandle(handle)))
                    scKill_Instance(main);
            }
        }
        if ((main = scInstance_FromHandle(handle)))
            Drain(main);
        Note(trace, "tasks", scRun_Task_List());
        NoteBlock(trace, "main", handle);
        NoteBlock(trace, "peer", peerHandle);
    }
    fuzzforms::PutBytes(trace, "var", scArenaPtr(g_var, 256), 256);
    const bool same = CodeOf(s) == code;
    scFree_Instance(scInstance_FromHandle(handle));
    scFree_Instance(scInstance_FromHandle(peerHandle));
    while (scGet_Task_List()->head)
        scKill_Instance(scGet_Task_List()->head);
    scFree_Script(s);
    return same;
}

bool RunImage(const uint8_t* data, size_t size, std::string& trace)
{
    std::vector<uint8_t> v(data + 1, data + size);
    if (v.size() < 16)
        return true;
    std::memcpy(v.data(), "ScvrVCPU", 8);
    const uint32_t n = uint32_t(v.size());
    std::memcpy(v.data() + 12, &n, 4);
    scScript* s = scLoad_Image(v.data(), n);
    if (!s)
        return true;
    const std::string code = CodeOf(s);
    scInstance* inst = scCreate_Instance(s, "");
    Note(trace, "created", inst != nullptr);
    const uint32_t handle = scInstance_Handle(inst);
    for (size_t i = 0; i < s->exports.size() && scInstance_FromHandle(handle); ++i) {
        Note(trace, "call", scVCall_Instance(inst, int(s->exports[i].valueOffset), -1, data, int(size)));
        NoteBlock(trace, "inst", handle);
    }
    const bool same = CodeOf(s) == code;
    scFree_Instance(scInstance_FromHandle(handle));
    while (scGet_Task_List()->head)
        scKill_Instance(scGet_Task_List()->head);
    scFree_Script(s);
    return same;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup();
    if (size < 3)
        return 0;
    g_scErrorNo = 0;
    vcpu_SetStepBudget(2000);
    fuzzforms::CompareForms([&](std::string& trace) {
        g_scErrorNo = 0;
        return (data[0] & 1) ? RunImage(data, size, trace) : RunCode(data, size, trace);
    });
    vcpu_SetStepBudget(0);
    return 0;
}
