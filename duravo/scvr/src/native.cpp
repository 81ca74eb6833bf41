/*
 * Keeps the table of registered host functions and carries a script's call of one through to its
 * thunk. Registration appends a record to a deque and stores a pointer to it in an index vector;
 * the function word it returns is the tag ORed with that index. The dispatcher first takes a
 * result address off the front of the block for kinds 2 to 5. The invoke step then checks the
 * block size against the record, copies the words out of the arena and runs the thunk. Each
 * failure reports a run-time error and sets g_scNativeFault.
 */
#include "duravo/scvr/src/native.h"

#include "duravo/scvr/src/scapi.h"
#include "duravo/scvr/src/vcpu.h"

#include "core/log.h"

#include <deque>
#include <vector>

namespace {

// Records are never removed: an image may hold the word of a function whose
// name was registered again later.
std::deque<scHostFunction> g_functions;
// These pointers stay valid because a deque does not move its elements on push_back.
std::vector<const scHostFunction*> g_byIndex; // the records of g_functions, by index

} // namespace

void scNativeCall::Fail(int index)
{
    // Only the first bad argument of a call is reported; later failures in the same call return
    // here.
    if (failed)
        return;
    failed = true;
    const char* name = fn ? fn->name.c_str() : "";
    if (index == 0)
        scRuntime_Error("Invalid object in call of host function `%s'!\n", name);
    else if (index < 0)
        scRuntime_Error("Invalid result address in call of host function `%s'!\n", name);
    else
        scRuntime_Error("Invalid argument %d in call of host function `%s'!\n", index, name);
}

uint32_t scRegister_Host_Function(const scHostFunction& f)
{
    // Indices run from 0 to the mask, so the table holds at most 2^24 records. A refused
    // registration returns 0, which carries no tag, so scFind_Host_Function never resolves it.
    if (g_functions.size() > kScHostFunctionIndexMask) {
        WriteLog("Script host functions: the table is full.");
        return 0;
    }
    g_functions.push_back(f);
    g_byIndex.push_back(&g_functions.back());
    return kScHostFunctionTag | uint32_t(g_functions.size() - 1);
}

const scHostFunction* scFind_Host_Function(uint32_t word)
{
    // Any word whose top byte is not the tag, such as a script address, is rejected before the
    // index is used.
    if ((word & ~kScHostFunctionIndexMask) != kScHostFunctionTag)
        return nullptr;
    const uint32_t index = word & kScHostFunctionIndexMask;
    return index < g_byIndex.size() ? g_byIndex[index] : nullptr;
}

uint32_t scdetail::RegisterNamed(const char* name, const scHostFunction& f)
{
    scInit();
    const uint32_t word = scRegister_Host_Function(f);
    // A refused registration (word 0) binds no name.
    if (word)
        scAdd_External_Word(name, word);
    return word;
}

void scdetail::LogForeignPointer(const char* function)
{
    WriteLogParams("Host function `%s' returned a pointer outside script memory; scripts get 0.", function);
}

int32_t scdetail::vcpuDoubleToIntForResult(double v) { return vcpu_DoubleToInt(v); }

bool scInvoke_Host_Function(uint32_t function, uint32_t args, int bytes, scNativeResult& out)
{
    const scHostFunction* f = scFind_Host_Function(function);
    if (!f || !f->thunk) {
        scRuntime_Error("Call of an unknown host function (%08X)!\n", function);
        g_scNativeFault = true;
        return false;
    }
    // For example, words = 3 needs exactly 12 bytes. A variadic function with words = 2 takes 8,
    // 12, 16 and so on, but never 10. The 64-bit product keeps the comparison from overflowing.
    const uint64_t need = uint64_t(f->words) * 4;
    if (bytes < 0 || bytes % 4 != 0 || (!f->variadic && uint64_t(bytes) != need) ||
        (f->variadic && uint64_t(bytes) < need)) {
        scRuntime_Error("Host function `%s' takes %u bytes of arguments, not %d!\n", f->name.c_str(),
                        unsigned(need), bytes);
        g_scNativeFault = true;
        return false;
    }
    // The block is copied out of script memory first, so the function sees
    // its arguments as they were at the call whatever it writes.
    uint32_t local[32];
    std::vector<uint32_t> big;
    uint32_t* words = local;
    const uint32_t count = uint32_t(bytes) / 4;
    // Blocks of up to 32 words use the stack buffer; larger ones use a heap vector of exactly that
    // size.
    if (count > 32) {
        big.resize(count);
        words = big.data();
    }
    if (count) {
        const uint8_t* p = scArenaPtr(args, uint32_t(bytes));
        if (!p) {
            scRuntime_Error("Invalid argument block in call of host function `%s'!\n", f->name.c_str());
            g_scNativeFault = true;
            return false;
        }
        if (count == 2) // the common sizes without a library call
            std::memcpy(words, p, 8);
        else if (count == 1)
            std::memcpy(words, p, 4);
        else
            std::memcpy(words, p, bytes);
    }
    scNativeCall call;
    call.fn = f;
    call.words = words;
    call.count = count;
    f->thunk(call, out);
    // The result is not used after a failure, even if it was partly filled.
    if (call.failed) {
        g_scNativeFault = true;
        return false;
    }
    return true;
}

void scCallDispatcher(uint32_t* result, uint32_t function, uint32_t args, int bytes, uint32_t flags)
{
    const uint32_t kind = (flags & scCALL_KindMask) >> scCALL_KindShift;
    uint8_t* place = reinterpret_cast<uint8_t*>(result);
    // Kind 5 is a two-word result, so with scCALL_Double the target must cover 8 bytes.
    const bool wide = (flags & scCALL_Double) || kind == 5;
    if (kind >= 2 && kind <= 5) {
        // The first word of the block is where the result goes.
        const uint8_t* first = bytes >= 4 ? scArenaPtr(args, 4) : nullptr;
        uint32_t address = 0;
        if (first)
            std::memcpy(&address, first, 4);
        // If the block is shorter than one word, or the address does not cover 4 or 8 bytes, the
        // call fails before the host function runs.
        place = first ? scArenaPtr(address, wide ? 8 : 4) : nullptr;
        if (!place) {
            const scHostFunction* f = scFind_Host_Function(function);
            scRuntime_Error("Invalid result address in call of host function `%s'!\n", f ? f->name.c_str() : "");
            g_scNativeFault = true;
            return;
        }
        args += 4;
        bytes -= 4;
    }
    scNativeResult r;
    if (!scInvoke_Host_Function(function, args, bytes, r))
        return;
    // For kinds below 2, place is the caller's result buffer itself.
    if (flags & scCALL_Double) {
        std::memcpy(place, &r.d, 8);
    } else {
        std::memcpy(place, &r.lo, 4);
        if (kind == 5)
            std::memcpy(place + 4, &r.hi, 4);
    }
}

void scCallDispatcherPlain(uint32_t* result, uint32_t function, uint32_t args, int bytes, uint32_t flags)
{
    // Forwards everything except the scCALL_This bit, which is cleared.
    scCallDispatcher(result, function, args, bytes, flags & ~scCALL_This);
}
