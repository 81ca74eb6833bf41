/*
 * Creates, runs and frees script instances. Creation lays out registers, extra data, globals and
 * stack in one arena block, resolves imports into the image and runs the init code; freeing a main
 * instance runs its exit code. Host calls run one export through RunCall. Launched instances go on
 * the current task list, which scRun_Task_List steps. Forks copy registers and stack, keep the
 * main instance's globals and hang off it with counted ids. A pin taken while code runs defers
 * release: a pinned instance that is freed is marked dead and loses its handle.
 */
#include "duravo/scvr/src/instance.h"

#include "duravo/scvr/src/arena.h"
#include "duravo/scvr/src/handles.h"
#include "duravo/scvr/src/image.h"
#include "duravo/scvr/src/scapi.h"
#include "duravo/scvr/src/vcpu.h"

#include "core/log.h"

#include <cstring>
#include <memory>
#include <vector>

// ReleaseRecord clears this when the instance it names goes; the kernel functions at the end act
// on it.
scInstance* g_scActualInstance = nullptr;

// The guard macro makes including these declarations twice harmless.
const char* const kScInstancesHeader =
    "#ifndef Scvr_Internal_Instances\n"
    "#define scstatus_FREE    0\n"
    "#define scstatus_RUNNING 1\n"
    "#define scstatus_PAUSED  2\n"
    "import void scKill_My_Forked_Instances();\n"
    "import void scKill_Forked(int);\n"
    "import int scGet_Forked_Status(int);\n"
    "import int scGet_Actual_Priority();\n"
    "#define Scvr_Internal_Instances\n"
    "#endif\n";

namespace {

// Null until scSet_Task_List runs; PutLaunched uses it unchecked, so a list must be set before
// launching.
scTaskList* g_taskList = nullptr;
// Lists made for a null cell live until the program ends, so the pointers handed out stay valid.
std::vector<std::unique_ptr<scTaskList>> g_ownedLists;

scInstance* NewRecord(scScript* image)
{
    auto* rec = new scInstance;
    rec->image = image;
    // The image gains a user so it outlives every record that runs it.
    sciScript_AddUser(image);
    rec->handle = scHandleNew(rec, scHK_Instance);
    return rec;
}

void Unlist(scInstance* inst)
{
    scTaskList* list = inst->listedIn;
    if (!list)
        return;
    // Walking pointers to links removes the head the same way as any later entry.
    for (scInstance** link = &list->head; *link; link = &(*link)->nextTask) {
        if (*link == inst) {
            *link = inst->nextTask;
            break;
        }
    }
    inst->nextTask = nullptr;
    inst->listedIn = nullptr;
}

// Takes a fork out of its family's list.
void Detach(scInstance* fork)
{
    scInstance* root = fork->parent;
    if (!root)
        return;
    for (scInstance** link = &root->firstFork; *link; link = &(*link)->nextSibling) {
        if (*link == fork) {
            *link = fork->nextSibling;
            break;
        }
    }
    fork->nextSibling = nullptr;
    fork->parent = nullptr;
}

void ReleaseRecord(scInstance* inst)
{
    // Leaving the list and family first means neither keeps a pointer to freed memory; releasing
    // the handle makes every script copy resolve to null.
    Unlist(inst);
    Detach(inst);
    scHandleRelease(inst->handle);
    inst->handle = 0;
    scArenaFree(inst->data);
    if (g_scActualInstance == inst)
        g_scActualInstance = nullptr;
    // The image is read before the record is deleted and dropped after, since dropping the last
    // user may delete it.
    scScript* image = inst->image;
    delete inst;
    sciScript_DropUser(image);
}

const scExportEntry* FindEntry(const scScript* image, int entry)
{
    for (const scExportEntry& e : image->exports)
        if (int(e.valueOffset) == entry)
            return &e;
    return nullptr;
}

const char* TitleOf(const scInstance* inst)
{
    const char* t = scGet_Instance_Title(inst);
    return t ? t : "";
}

// Runs the code at `codeAddress` to the end of the call with the argument
// block on the stack; `result` receives registers 0 and 1. Returns the value
// of vcpu_Execute, or -1 when the call could not start.
int RunCall(scInstance* inst, uint32_t codeAddress, int byteCount, const void* args, int argBytes,
            uint32_t result[2])
{
    uint32_t* regs = scInstance_Registers(inst);
    const uint32_t stackSize = inst->image->stackSize;
    // SP is an offset from the stack base, so stackSize is the empty top.
    regs[vcpuR_SP] = stackSize;
    regs[vcpuR_IP] = codeAddress;
    if (byteCount != 0) {
        // E.g. stackSize 4000 and byteCount 8 set SP to 3988, and the arguments fill offsets 3992
        // to 3999.
        if (byteCount < 0 || uint64_t(byteCount) + 4 > stackSize) {
            scRuntime_Error("Stack overflow in the script at %d!\n", int(codeAddress));
            return -1;
        }
        regs[vcpuR_SP] -= uint32_t(byteCount) + 4;
        uint8_t* dst = scArenaPtr(regs[vcpuR_StackBase] + regs[vcpuR_SP] + 4, uint32_t(byteCount));
        if (!dst) {
            scRuntime_Error("Invalid memory access at 0x%08X in the script at %d!\n",
                            regs[vcpuR_StackBase] + regs[vcpuR_SP] + 4, int(codeAddress));
            return -1;
        }
        // argBytes is clamped to 0..byteCount and the rest zeroed: byteCount 8 with argBytes 4
        // copies 4 bytes and clears 4.
        const int n = argBytes < 0 ? 0 : (argBytes < byteCount ? argBytes : byteCount);
        if (n == 4) // the common case without a library call
            std::memcpy(dst, args, 4);
        else if (n > 0)
            std::memcpy(dst, args, n);
        if (n < byteCount)
            std::memset(dst + n, 0, byteCount - n);
    }
    // A nonzero EntrySP marks the instance busy; calls and launches refuse it until Hold sets it
    // back to 0.
    regs[vcpuR_EntrySP] = regs[vcpuR_SP];

    struct Hold {
        scInstance* inst;
        uint32_t* regs;
        ~Hold()
        {
            regs[vcpuR_EntrySP] = 0;
            sciUnpin(inst);
        }
    };
    // While pinned, FreeOrMark only marks the instance dead, so code that frees it through a host
    // call cannot delete it under vcpu_Execute.
    sciPin(inst);
    Hold hold{inst, regs};
    const int r = vcpu_Execute(inst, -1);
    // The results are copied before Hold's destructor unpins.
    result[0] = regs[0];
    result[1] = regs[1];
    return r;
}

// The full release of a main instance: forks, exit code, memory.
void ReleaseMain(scInstance* inst)
{
    // Makes scFree_Instance ignore calls made while the exit code runs.
    inst->releasing = true;
    scKill_Forked_Instances(inst);
    Unlist(inst);
    inst->paused = 0;
    inst->speed = -1;
    if (!inst->executing) {
        uint32_t result[2];
        RunCall(inst, inst->image->exitCode, 0, nullptr, 0, result);
    }
    // The exit code may have forked again.
    scKill_Forked_Instances(inst);
    ReleaseRecord(inst);
}

void Release(scInstance* inst)
{
    // Forks have ids from 1 up; a main instance's forkId is 0 or its negative fork counter.
    if (inst->forkId > 0)
        ReleaseRecord(inst);
    else
        ReleaseMain(inst);
}

// Frees or, while the instance is held, marks it dead.
void FreeOrMark(scInstance* inst)
{
    // A dead instance is waiting for its last unpin and must not be freed twice.
    if (inst->dead)
        return;
    if (inst->forkId > 0)
        Detach(inst);
    else
        scKill_Forked_Instances(inst);
    Unlist(inst);
    // The record and memory stay; releasing the handle now makes lookups by handle, as in
    // scRun_Task_List, miss it.
    if (inst->pins > 0) {
        inst->dead = true;
        scHandleRelease(inst->handle);
        inst->handle = 0;
        return;
    }
    Release(inst);
}

void PutLaunched(scInstance* inst, int speed, uint32_t codeAddress)
{
    scTaskList* list = scGet_Task_List();
    inst->nextTask = list->head;
    list->head = inst;
    inst->listedIn = list;
    inst->speed = speed;
    inst->paused = 0;
    g_scErrorNo = 0;
    uint32_t* regs = scInstance_Registers(inst);
    // scLaunch_Instance has reset SP to the stack top, while a fork keeps the SP it copied.
    regs[vcpuR_EntrySP] = regs[vcpuR_SP];
    regs[vcpuR_IP] = codeAddress;
}

// Saves the running instance's priority and lifts it to the top while a
// kernel function works.
struct PriorityLift {
    scInstance* inst = g_scActualInstance;
    int32_t saved = inst ? inst->priority : 0;
    PriorityLift()
    {
        if (inst)
            inst->priority = kScNoPriority;
    }
    ~PriorityLift()
    {
        if (inst)
            inst->priority = saved;
    }
};

} // namespace

// ---------------------------------------------------------------- pins

void sciRelease_Unpinned(scInstance* instance) { Release(instance); }

// ---------------------------------------------------------------- create / free

scInstance* scCreate_Instance(scScript* script, const char*)
{
    scInit();
    if (!script || script->header[scHW_Magic0] != kScMagicScvr || script->header[scHW_Magic1] != kScMagicVCPU)
        return nullptr;
    if (script->released) {
        WriteLog("Script: an instance of a released image was asked for.");
        return nullptr;
    }
    scInstance* inst = NewRecord(script);
    // E.g. dataExtra 0, dataSize 100 and stackSize 4000 give 5124 bytes: globals at data + 1024,
    // stack base at data + 1124. The sum is taken in 64 bits before the arena limit.
    const uint64_t bytes =
        uint64_t(kScRegisterBytes) + script->dataExtra + script->dataSize + script->stackSize;
    inst->data = bytes <= kScArenaMaxBlock ? scArenaAlloc(uint32_t(bytes)) : 0;
    if (!inst->data) {
        scRuntime_Error("Not enough script memory for an instance of `%s'!\n", script->title.c_str());
        ReleaseRecord(inst);
        return nullptr;
    }
    inst->dataBytes = uint32_t(bytes);
    uint32_t* regs = scInstance_Registers(inst);
    regs[vcpuR_CodeOffset] = script->codeOffset;
    regs[vcpuR_DataBase] = inst->data + kScRegisterBytes + script->dataExtra;
    regs[vcpuR_ConstBase] = script->address + script->constOffset;
    regs[vcpuR_StackBase] = regs[vcpuR_DataBase] + script->dataSize;
    regs[vcpuR_SP] = script->stackSize;

    // Imports: the resolved words go into the image's table, shared by every
    // instance of the image.
    uint8_t* image = scScript_Bytes(script);
    for (const scImportEntry& e : script->imports) {
        uint32_t word;
        if (!scFind_External_Symbol(e.name.c_str(), &word)) {
            scRuntime_Error("Unresolved reference to `%s'", e.name.c_str());
            ReleaseRecord(inst);
            return nullptr;
        }
        // Resolution stops at the first unresolved name; slots already written keep their values.
        std::memcpy(image + script->importOffset + e.slot, &word, 4);
    }

    // Initial data (the records were checked against the global data when
    // the image was loaded).
    const uint32_t globals = regs[vcpuR_DataBase];
    for (const scInitRecord& r : script->initData) {
        if (r.length > 0) {
            // dest and length were bounded by dataSize at load, and the block holds all the
            // globals, so the pointers go unchecked.
            std::memcpy(scArenaPtr(globals + r.dest, uint32_t(r.length)), image + r.literal, uint32_t(r.length));
            continue;
        }
        uint32_t word = 0;
        switch (r.length) {
        case scINIT_DataAddress:
            // An arena address, not an offset: globals at 5000 with operand 16 write 5016.
            word = globals + r.operand;
            std::memcpy(scArenaPtr(globals + r.dest, 4), &word, 4);
            break;
        case scINIT_ConstAddress:
            word = regs[vcpuR_ConstBase] + r.operand;
            std::memcpy(scArenaPtr(globals + r.dest, 4), &word, 4);
            break;
        case scINIT_CopyGlobal:
            // memmove, since both ranges lie in the global data and may overlap.
            if (r.count)
                std::memmove(scArenaPtr(globals + r.dest, r.count), scArenaPtr(globals + r.operand, r.count),
                             r.count);
            break;
        case scINIT_CopyImport: {
            // The word is the address resolved into the slot above; the operand was checked at
            // load to name a slot.
            std::memcpy(&word, image + script->importOffset + r.operand, 4);
            const uint8_t* from = r.count ? scArenaPtr(word, r.count) : nullptr;
            if (r.count && !from) {
                scRuntime_Error("Invalid initial data of an imported variable in `%s'!\n", script->title.c_str());
                ReleaseRecord(inst);
                return nullptr;
            }
            if (r.count)
                std::memmove(scArenaPtr(globals + r.dest, r.count), from, r.count);
            break;
        }
        default:
            break;
        }
    }

    // The initialisation code; it might free the instance through a host call.
    sciPin(inst);
    uint32_t result[2];
    RunCall(inst, script->initCode, 0, nullptr, 0, result);
    // Init code that freed the instance leaves it dead; the caller gets null.
    if (inst->dead) {
        sciUnpin(inst);
        return nullptr;
    }
    sciUnpin(inst);
    return inst;
}

void scFree_Instance(scInstance* instance)
{
    scInit();
    if (!instance || instance->releasing)
        return;
    FreeOrMark(instance);
}

// ---------------------------------------------------------------- symbols and calls

int scGet_Symbol(scInstance* instance, const char* name)
{
    scInit();
    if (!instance || !name)
        return -1;
    for (const scExportEntry& e : instance->image->exports) {
        // A function gives its value word offset, the entry scVCall_Instance2 looks up; a variable
        // (0xFFFFFFFF) gives its global-data offset for scInstance_Global.
        if (e.name == name)
            return e.second != 0xFFFFFFFFu ? int(e.valueOffset) : int(e.value);
    }
    return -1;
}

bool scVCall_Instance2(scInstance* instance, int entry, int byteCount, const void* args, int argBytes,
                       uint32_t result[2])
{
    scInit();
    vcpu_HostCallBegins();
    result[0] = result[1] = 0;
    if (!instance || instance->dead) {
        scRuntime_Error("Invalid instance!");
        return false;
    }
    const uint32_t* regs = scInstance_Registers(instance);
    if (regs[vcpuR_EntrySP] != 0 || instance->executing || instance->listedIn) {
        scRuntime_Error("Instance already running!");
        return false;
    }
    const scExportEntry* e = entry == -1 ? nullptr : FindEntry(instance->image, entry);
    if (!e) {
        scRuntime_Error("Function not found in `%s'!", TitleOf(instance));
        return false;
    }
    g_scErrorNo = 0;
    // A variable's 0xFFFFFFFF reads as -1 here, so calling a variable fails with result -1.
    if (byteCount < 0)
        byteCount = int32_t(e->second);
    if (byteCount < 0) {
        result[0] = uint32_t(-1);
        return false;
    }
    instance->paused = 0;
    instance->speed = -1;
    // True only when vcpu_Execute returns 1; -1 from RunCall means the call never started.
    return RunCall(instance, e->value, byteCount, args, argBytes, result) == 1;
}

int scVCall_Instance(scInstance* instance, int entry, int byteCount, const void* args, int argBytes)
{
    uint32_t result[2];
    scVCall_Instance2(instance, entry, byteCount, args, argBytes, result);
    // 0 on most failures, -1 when the entry is a variable.
    return int32_t(result[0]);
}

void scdetail::PutArg(ArgBlock& a, float v)
{
    uint32_t w;
    std::memcpy(&w, &v, 4);
    a.Put(w);
}
void scdetail::PutArg(ArgBlock& a, double v)
{
    uint32_t w[2];
    std::memcpy(w, &v, 8);
    a.Put(w[0]);
    a.Put(w[1]);
}

// ---------------------------------------------------------------- task list

int scLaunch_Instance(scInstance* instance, int speed, int codeAddress)
{
    scInit();
    if (!instance || instance->dead) {
        scRuntime_Error("Invalid instance!");
        return 0;
    }
    uint32_t* regs = scInstance_Registers(instance);
    if (regs[vcpuR_EntrySP] != 0 || instance->listedIn || instance->executing) {
        scRuntime_Error("Instance already running!");
        return 0;
    }
    // -1 is what scGet_Symbol returns for a missing name.
    if (codeAddress == -1) {
        scRuntime_Error("Function not found in `%s'!", TitleOf(instance));
        return 0;
    }
    regs[vcpuR_SP] = instance->image->stackSize;
    PutLaunched(instance, speed, uint32_t(codeAddress));
    return 1;
}

// A fork starts after the FORK instruction with the stack it copied: its
// stack pointer stays where the forking instance's was, so the frames the
// forked statement reads are not overwritten by its first pushes.
void sciLaunch_Fork(scInstance* fork, int speed, uint32_t codeAddress)
{
    PutLaunched(fork, speed, codeAddress);
}

scInstance* scFork_Instance(scInstance* instance)
{
    if (!instance || instance->dead)
        return nullptr;
    // Forks of forks join the main family, sharing one sibling list and one id counter.
    scInstance* root = instance->parent ? instance->parent : instance;
    const uint32_t stackSize = instance->image->stackSize;
    const uint32_t* from = scInstance_Registers(instance);
    const uint8_t* stack = scArenaPtr(from[vcpuR_StackBase], stackSize);
    if (!stack && stackSize)
        return nullptr;
    // Only registers and stack; the copied DataBase register still points at the main instance's
    // globals.
    const uint32_t data = scArenaAlloc(kScRegisterBytes + stackSize);
    if (!data)
        return nullptr;
    scInstance* fork = NewRecord(instance->image);
    fork->data = data;
    fork->dataBytes = kScRegisterBytes + stackSize;
    fork->priority = instance->priority;
    fork->speed = instance->speed;
    fork->paused = instance->paused;
    // The counter goes down from 0, so the first fork gets id 1 and the next 2, until
    // scKill_Forked_Instances resets it.
    root->forkId -= 1;
    fork->forkId = -root->forkId;
    fork->parent = root;
    fork->nextSibling = root->firstFork;
    root->firstFork = fork;

    uint8_t* block = scArenaPtr(data, kScRegisterBytes + stackSize);
    std::memcpy(block, from, kScRegisterBytes);
    if (stackSize)
        std::memcpy(block + kScRegisterBytes, stack, stackSize);
    uint32_t* regs = scInstance_Registers(fork);
    const uint32_t oldBase = regs[vcpuR_StackBase];
    const uint32_t newBase = data + kScRegisterBytes;
    regs[vcpuR_StackBase] = newBase;
    // FP is an absolute address and moves with the stack: old base 8000, new base 20000 and FP
    // 11000 give 23000. SP is base-relative and stays.
    regs[vcpuR_FP] = regs[vcpuR_FP] + newBase - oldBase;
    regs[vcpuR_EntrySP] = 0;
    return fork;
}

void scKill_Instance(scInstance* instance)
{
    if (!instance)
        return;
    Unlist(instance);
    // The instance stays allocated; clearing EntrySP lets it be called or launched again.
    scInstance_Registers(instance)[vcpuR_EntrySP] = 0;
}

void scKill_Forked_Instances(scInstance* instance)
{
    if (!instance || !instance->firstFork)
        return;
    // Detach makes the next fork the head, so the loop ends when the family is empty.
    while (scInstance* fork = instance->firstFork) {
        Detach(fork);
        scKill_Instance(fork);
        FreeOrMark(fork);
    }
    instance->forkId = 0;
}

scInstance* scGet_Forked(scInstance* instance, int id)
{
    if (!instance)
        return nullptr;
    scInstance* root = instance->parent ? instance->parent : instance;
    for (scInstance* f = root->firstFork; f; f = f->nextSibling)
        if (f->forkId == id)
            return f;
    return nullptr;
}

scInstance* scGet_Actual_Forked(int id) { return scGet_Forked(g_scActualInstance, id); }

int scGet_Instance_Status(scInstance* instance)
{
    if (!instance || !instance->listedIn)
        return scstatus_FREE;
    return instance->paused ? scstatus_PAUSED : scstatus_RUNNING;
}

void scSet_Priority(scInstance* instance, int priority)
{
    if (instance)
        instance->priority = priority;
}

int scGet_Priority(scInstance* instance) { return instance ? instance->priority : kScNoPriority; }

scTaskList* scGet_Task_List() { return g_taskList; }

scTaskList* scSet_Task_List(scTaskList* cell)
{
    scTaskList* previous = g_taskList;
    if (!cell) {
        g_ownedLists.push_back(std::make_unique<scTaskList>());
        cell = g_ownedLists.back().get();
    }
    g_taskList = cell;
    return previous;
}

int scRun_Task_List()
{
    scInit();
    static bool running = false;
    scTaskList* list = scGet_Task_List();
    // A re-entrant call returns 0 at once; Flag clears the guard on every way out.
    if (running || !list)
        return 0;
    struct Flag {
        ~Flag() { running = false; }
    } flag;
    running = true;

    // Running code may launch, kill or free instances, so handles are taken first and looked up
    // again at each turn. This skips freed, relisted or executing instances, and ones launched
    // meanwhile wait for the next call.
    std::vector<uint32_t> order;
    for (scInstance* i = list->head; i; i = i->nextTask)
        order.push_back(i->handle);
    for (uint32_t h : order) {
        scInstance* inst = scInstance_FromHandle(h);
        if (!inst || inst->listedIn != list || inst->executing)
            continue;
        sciPin(inst);
        struct Hold {
            scInstance* inst;
            ~Hold() { sciUnpin(inst); }
        } hold{inst};
        const int r = vcpu_Execute(inst, inst->speed);
        if (r == -1)
            WriteLogParams("%s", g_scErrorMsg);
        // A nonzero result takes a live instance off the list; 0 keeps it for the next call.
        if (r != 0 && !inst->dead)
            scKill_Instance(inst);
    }
    int count = 0;
    for (scInstance* i = list->head; i; i = i->nextTask)
        ++count;
    return count;
}

// ---------------------------------------------------------------- host access

void* scInstance_Global(const scInstance* instance, uint32_t offset, uint32_t bytes)
{
    if (!instance || uint64_t(offset) + bytes > instance->image->dataSize)
        return nullptr;
    return scArenaPtr(instance->data + kScRegisterBytes + instance->image->dataExtra + offset, bytes);
}

uint32_t scInstance_Handle(const scInstance* instance) { return instance ? instance->handle : 0; }

scInstance* scInstance_FromHandle(uint32_t handle)
{
    return static_cast<scInstance*>(scHandleGet(handle, scHK_Instance));
}

// ---------------------------------------------------------------- kernel functions

void scKill_My_Forked_Instances()
{
    PriorityLift lift;
    scKill_Forked_Instances(g_scActualInstance);
}

void scKill_Forked(int id)
{
    PriorityLift lift;
    scInstance* f = scGet_Actual_Forked(id);
    if (!f)
        return;
    scKill_Instance(f);
    // A pinned fork is only marked dead.
    scFree_Instance(f);
}

int scGet_Forked_Status(int id)
{
    PriorityLift lift;
    return scGet_Instance_Status(scGet_Actual_Forked(id));
}

int scGet_Actual_Priority()
{
    // A PriorityLift here would make every answer kScNoPriority.
    return g_scActualInstance ? g_scActualInstance->priority : kScNoPriority;
}
