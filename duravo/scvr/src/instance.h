#pragma once
// Script instances, forks, the task list and priorities.
//
// An instance is one running copy of a code image: the shared image plus a
// private data block in the script arena (1024 bytes of registers, the global
// data, the stack). A fork (made by the FORK instruction) copies the
// registers and the stack of the instance that forked, shares the family's
// global data, belongs to the family of its main instance and carries a
// small positive fork id.
//
// The host holds main instances by pointer (it creates and frees them);
// scripts reach instances only through handles (a `script` object holds the
// instance's handle in its word 1), so a script never holds a host pointer.
//
// Lifetime rules that keep the host safe:
// - An instance that is being executed (or held by a caller of vcpu_Execute)
//   is not released when it is freed: it is marked dead, its handle goes
//   stale, it leaves its family and the task list, and the last holder
//   releases it when the run returns.
// - Freeing a main instance first frees its forks.
// - An instance on a task list is taken off the list when it is freed.

#include "duravo/scvr/src/arena.h"
#include "duravo/scvr/src/image.h"

#include <cstdint>

struct scScript;
struct scTaskList;

struct scInstance {
    scScript* image = nullptr; // shared, not owned (each instance counts as a user)
    uint32_t data = 0;         // script address of the data block (owned)
    uint32_t dataBytes = 0;
    int32_t priority = 0;
    int32_t forkId = 0;  // main: minus the forks made; fork: its id
    int32_t speed = -1;  // time slice for the scheduler
    int32_t paused = 0;
    scInstance* firstFork = nullptr;
    scInstance* nextSibling = nullptr;
    scInstance* parent = nullptr;
    scInstance* nextTask = nullptr;

    // Run-time bookkeeping.
    scTaskList* listedIn = nullptr; // the task list that holds it
    uint32_t handle = 0;            // its handle (kind scHK_Instance)
    int pins = 0;                   // runs and callers holding it
    bool executing = false;         // vcpu_Execute is running it
    bool dead = false;              // freed while held: released by the last holder
    bool releasing = false;
};

// Status values.
enum scstatus : int {
    scstatus_FREE = 0,
    scstatus_RUNNING = 1,
    scstatus_PAUSED = 2,
};

constexpr int32_t kScNoPriority = 0x7fffffff;

// The running instance (null while the host runs).
extern scInstance* g_scActualInstance;

// Builds an instance: data block (zeroed), registers, imports resolved against
// the host's registrations, initial data applied, initialisation code run.
// Null for a null or bad image, an unresolved import ("Unresolved reference
// to `%s'") or when script memory is exhausted. `parameters` is not used.
scInstance* scCreate_Instance(scScript* script, const char* parameters = "");

// Frees an instance or a fork (null: nothing). A main instance runs its exit
// code first, after its forks are freed.
void scFree_Instance(scInstance* instance);

// For an exported function the image offset of its export entry's value word
// (what scCall_Instance takes); for an exported variable its offset in the
// global data; -1 when not exported or for null.
int scGet_Symbol(scInstance* instance, const char* name);

// Calls a script function to its end. `byteCount` is the size of the argument
// block the function receives (negative: the size its export entry gives).
// `args` holds `argBytes` bytes; no more than that is read, and a block
// larger than what was passed is filled up with zero bytes.
int scVCall_Instance(scInstance* instance, int entry, int byteCount, const void* args, int argBytes);

// The same, returning both result words (register 0, register 1) for a
// double or 64-bit result. Returns false when the call did not complete.
bool scVCall_Instance2(scInstance* instance, int entry, int byteCount, const void* args, int argBytes,
                       uint32_t result[2]);

// Puts the instance on the current task list, ready to run from the code
// address with that speed. 1 on success, 0 after an error.
int scLaunch_Instance(scInstance* instance, int speed, int codeAddress);

scInstance* scFork_Instance(scInstance* instance);
void scKill_Instance(scInstance* instance);
void scKill_Forked_Instances(scInstance* instance);
scInstance* scGet_Forked(scInstance* instance, int id);
scInstance* scGet_Actual_Forked(int id);
int scGet_Instance_Status(scInstance* instance);
void scSet_Priority(scInstance* instance, int priority);
int scGet_Priority(scInstance* instance);

// The task list: a cell holding the first listed instance.
struct scTaskList {
    scInstance* head = nullptr;
};
scTaskList* scGet_Task_List();
// Installs a cell (a fresh empty one when null) and returns the previous one.
scTaskList* scSet_Task_List(scTaskList* cell);

// The scheduler: one pass over the current task list. Each listed instance
// that is not already running runs for its time slice; those whose call is
// complete, that ended themselves, or that failed leave the list (a failure's
// message is logged). Returns how many instances are still listed.
int scRun_Task_List();

// Host access to an instance's data block.
inline uint32_t* scInstance_Registers(const scInstance* instance)
{
    return reinterpret_cast<uint32_t*>(scArenaPtr(instance->data, kScRegisterBytes));
}
// Host pointer to `bytes` bytes of global data at `offset` (an exported
// variable's offset), or null when that lies outside the global data.
void* scInstance_Global(const scInstance* instance, uint32_t offset, uint32_t bytes);
// The handle scripts use for this instance (the word 1 of a `script` object).
uint32_t scInstance_Handle(const scInstance* instance);
// The live instance a handle names, or null.
scInstance* scInstance_FromHandle(uint32_t handle);

// Releases a held instance: the caller of vcpu_Execute that pinned it lets go.
// Internal to the run-time and its tests.
inline void sciPin(scInstance* instance) { ++instance->pins; }
// The last holder of a dead instance releases it.
void sciRelease_Unpinned(scInstance* instance);
inline void sciUnpin(scInstance* instance)
{
    if (--instance->pins == 0 && instance->dead && !instance->releasing)
        sciRelease_Unpinned(instance);
}
// Puts a fresh fork on the task list at `codeAddress`, keeping the stack
// pointer it copied (FORK's launch).
void sciLaunch_Fork(scInstance* fork, int speed, uint32_t codeAddress);

// Kernel functions of the header "Instances" (registered by scInit).
void scKill_My_Forked_Instances();
void scKill_Forked(int id);
int scGet_Forked_Status(int id);
int scGet_Actual_Priority();

// Text of the internal header "Instances".
extern const char* const kScInstancesHeader;

// Host-side argument packing for scCall_Instance.
namespace scdetail {
struct ArgBlock {
    uint32_t words[64];
    int count = 0;
    void Put(uint32_t w)
    {
        if (count < 64)
            words[count++] = w;
    }
};
inline void PutArg(ArgBlock& a, int32_t v) { a.Put(uint32_t(v)); }
inline void PutArg(ArgBlock& a, uint32_t v) { a.Put(v); }
void PutArg(ArgBlock& a, float v);
void PutArg(ArgBlock& a, double v);
template <class T>
void PutArg(ArgBlock& a, T* p) = delete; // pointers: pass script addresses as uint32_t
} // namespace scdetail

// Calls a script function with the given arguments (int, unsigned, float,
// double; an int or unsigned is one word, a float one word, a double two).
// The function receives the block size its export entry declares; missing
// words are zero, extra words are not passed.
template <class... A>
int scCall_Instance(scInstance* instance, int entry, A... args)
{
    scdetail::ArgBlock a;
    (scdetail::PutArg(a, args), ...);
    return scVCall_Instance(instance, entry, -1, a.words, a.count * 4);
}
