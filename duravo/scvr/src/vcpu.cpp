#include "duravo/scvr/src/vcpu.h"

#include "duravo/scvr/src/arena.h"
#include "duravo/scvr/src/image.h"
#include "duravo/scvr/src/instance.h"
#include "duravo/scvr/src/scapi.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

static_assert(std::endian::native == std::endian::little, "script memory is little-endian");

const scOpcodeInfo scOpcodeTable[vcpu_OpcodeCount] = {
    {"NAO", 0},    {"PUSH", 1},   {"PUSHADR", 1}, {"DPUSH", 1},  {"POP", 1},    {"NEG", 1},    {"DNEG", 1},
    {"NOT", 1},    {"OPTIONS", 1}, {"JMP", 1},    {"CALL", 1},   {"MOV", 2},    {"XCHG", 2},   {"CALLEX", 2},
    {"COPY", 2},   {"ADD", 2},    {"SUB", 2},     {"MUL", 2},    {"DIV", 2},    {"CMPE", 2},   {"CMPG", 2},
    {"CMPL", 2},   {"CMPNG", 2},  {"CMPNL", 2},   {"MOD", 2},    {"AND", 2},    {"OR", 2},     {"XOR", 2},
    {"ANDL", 2},   {"ORL", 2},    {"SHL", 2},     {"SHR", 2},    {"JTRUE", 2},  {"JFALSE", 2}, {"DADD", 2},
    {"DSUB", 2},   {"DMUL", 2},   {"DDIV", 2},    {"DCMPE", 2},  {"DCMPG", 2},  {"DCMPL", 2},  {"DCMPNG", 2},
    {"DCMPNL", 2}, {"FIXMUL", 2}, {"FIXDIV", 2},  {"CMOV", 2},   {"WMOV", 2},   {"DMOV", 2},   {"IDBL", 2},
    {"DINT", 2},   {"FDBL", 2},   {"DFLT", 2},    {"DFIX", 2},   {"FIXDBL", 2}, {"FORK", 2},   {"RET", 0},
    {"WAIT", 0},   {"CLI", 0},    {"STI", 0},     {"ENTER", 0},  {"LEAVE", 0},  {"NOP", 0},
};

int32_t scFixMul(int32_t a, int32_t b)
{
    const int64_t product = int64_t(a) * int64_t(b);
    return int32_t(uint32_t(uint64_t(product >> 16)));
}

int32_t scFixDiv(int32_t a, int32_t b)
{
    if (b == 0)
        return int32_t(uint32_t(a) << 16);
    const int64_t num = int64_t(a) * 65536;
    return int32_t(uint32_t(uint64_t(num / b)));
}

int32_t vcpu_DoubleToInt(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT32_MIN;
    return int32_t(v);
}

namespace {

uint64_t g_stepBudget = 0;
uint64_t g_callBudget = kScDefaultCallBudget;
uint64_t g_callLeft = 0; // instructions the running host call may still run
int g_runDepth = 0;      // nested vcpu_Execute calls
bool g_fastForm = true;  // run the decoded form (false: the plain interpreter)

// The time bound of the calls from the host (see vcpu_SetCallTimeLimit).
uint32_t g_callTimeMs = kScDefaultCallTimeMs;
vcpuStopCheck g_stopCheck = nullptr;
uint64_t g_sliceLeft = 0;     // instructions until the clock is read again
// A reading of the clock that counts against a script (ns): the wall clock
// (-1: none yet) and the time the thread has waited for a processor so far
// (-1: not read).
struct Reading {
    int64_t wall = -1;
    int64_t queued = -1;
};
Reading g_last;               // the call's latest reading
int64_t g_lastLookWall = 0;   // the coarse wall clock at that reading (ns; 0: none yet)
int64_t g_lastCheckWall = 0;  // the coarse wall clock at the latest look after host calls (ns)
uint32_t g_hostCallsToCheck = 0; // host calls until the coarse wall clock is looked at
uint32_t g_checkStride = 1;   // host calls between the latest two looks
int64_t g_counted = 0;        // time counted against the running call (ns)
int64_t g_frameCounted = 0;   // time counted against the frame's calls (ns)
bool g_inFrame = false;       // between vcpu_BeginFrame and vcpu_EndFrame
int64_t g_closingSince = -1;  // wall clock when a reading first saw the program closing (ns)
bool g_cutShort = false;      // the running call was ended by a limit
bool g_timeUp = false;        // the running call's time is up

constexpr int64_t kMs = 1'000'000;

int64_t WallNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The wall clock to the kernel's tick: nearly free to read.
int64_t CoarseWallNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// How long this thread has waited for a processor while it was ready to run
// (ns), from the kernel's scheduler statistics: false when they could not be
// read (this time, or at all where the kernel keeps none).
bool SchedStatQueuedNs(int64_t& ns)
{
    thread_local int fd = -1; // -2: not to be had
    if (fd == -1) {
        fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fd = -2;
    }
    if (fd < 0)
        return false;
    char text[96];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return false;
    text[n] = '\0';
    // "<time on a processor> <time waiting for one> <slices>"
    unsigned long long onCpu = 0, queued = 0;
    if (std::sscanf(text, "%llu %llu", &onCpu, &queued) != 2)
        return false;
    ns = int64_t(queued);
    return true;
}

vcpuQueuedSource g_queuedSource = &SchedStatQueuedNs;

// The longest a reading of the thread's own time may take: a longer one
// waited for a processor between its two clocks, and a wait that falls
// between them is counted in one clock and not the other.
constexpr int64_t kReadingSpanNs = kMs / 4;
constexpr int kReadingTries = 3;

// The time that counts against a script is the wall clock less the time the
// thread waited for a processor. A busy machine does not shorten a script's
// time, but a host function that blocks (on the disk, say) spends it as
// surely as a loop does. Reading the waits is a call into the kernel
// (microseconds on a virtual machine). The two clocks are read one after the
// other, and a reading whose wall clock went on for long meanwhile is taken
// again: the thread may have waited for a processor after the wall clock was
// read and before the statistics were, and the stretch up to that reading
// would lose the wait while the next would gain it (where the longest
// stretch that counts may cut the gain off). False when no close reading
// could be had: the stretch then runs on to the next reading. A reading
// whose waits cannot be read has the wall clock alone (see TimeIsUp).
bool ReadClock(Reading& r)
{
    for (int tries = 0; tries < kReadingTries; ++tries) {
        const int64_t before = WallNs();
        int64_t queued = 0;
        if (!g_queuedSource(queued)) {
            r = {before, -1};
            return true;
        }
        if (WallNs() - before < kReadingSpanNs) {
            r = {before, queued};
            return true;
        }
    }
    return false;
}

// The most host calls between two looks at the coarse wall clock while they
// are quick: reading even that clock costs a third of a host call.
constexpr uint32_t kHostCallsPerCheck = 8;

// How long host calls may let the clock go on before the next reading is
// brought forward: a millisecond before the call's first reading (which
// starts its count), then the longest stretch that counts in full, or, once
// the frame's calls have used up their limit or the program is closing, as
// long as a late call may run.
int64_t LookAfterNs()
{
    if (g_last.wall < 0)
        return kMs;
    const bool late = g_closingSince >= 0 || (g_inFrame && g_frameCounted > int64_t(g_callTimeMs) * kMs);
    return int64_t(late ? kScLateCallMs : kScSlowStretchMs) * kMs;
}

// Looks at the coarse wall clock after some host calls: when they let it go
// on long enough (a host function that blocks, say), the next instruction
// reads the clock. A call's first host call is looked after; then, while
// they stay quick, every second, fourth and at most every
// kHostCallsPerCheck-th; once a millisecond has gone between two looks,
// every one.
[[gnu::noinline]] void CheckAfterHostCalls()
{
    const int64_t wall = CoarseWallNs();
    if (g_lastCheckWall != 0 && wall - g_lastCheckWall >= kMs)
        g_checkStride = 1;
    else
        g_checkStride = std::min(2 * g_checkStride, kHostCallsPerCheck);
    g_hostCallsToCheck = g_checkStride;
    g_lastCheckWall = wall;
    if (g_lastLookWall == 0)
        g_lastLookWall = wall; // the call's first look: from here on
    else if (wall - g_lastLookWall >= LookAfterNs())
        g_sliceLeft = 0;
}

// Counts the thread's own time since the call's latest reading: true when
// the call is to end, having run past the time limit or, once the frame's
// calls have used it up, past kScLateCallMs of its own (outside a frame each
// call has the limit to itself). The thread cannot have run longer than the
// wall clock went on, so while the coarse wall clock shows less than a
// millisecond since the latest reading (or the call's first look after a
// host call) there is nothing worth counting yet and the kernel is not
// asked: a loop that calls the host reaches a reading every 64 calls, and
// asking each time cost more than the calls themselves.
//
// A stretch takes the thread's waits for a processor off its wall time only
// where they were read at both its ends; otherwise it counts the wall time
// in full. So where the waits cannot be read at all (a kernel that keeps no
// such statistics, a read that always fails) the wall clock alone bounds the
// call, as it did before the waits were taken off; where they fail now and
// then, the stretches on either side of the failed reading may count a wait
// for a processor, but the call's own time is never lost nor counted twice.
bool TimeIsUp()
{
    const int64_t wall = CoarseWallNs();
    if (wall - g_lastLookWall < kMs)
        return false;
    Reading now;
    if (!ReadClock(now))
        return false;
    g_lastLookWall = wall;
    const Reading last = g_last;
    g_last = now;
    // The count starts at the call's first reading.
    if (last.wall < 0)
        return false;
    const int64_t waited = last.queued >= 0 && now.queued >= 0 ? now.queued - last.queued : 0;
    // A stretch never counts less than nothing: what is left of a reading's
    // error would otherwise take time off the count that the call spent.
    const int64_t stretch = std::clamp<int64_t>(now.wall - last.wall - waited, 0, int64_t(kScSlowStretchMs) * kMs);
    g_counted += stretch;
    g_frameCounted += stretch;
    const int64_t limit = int64_t(g_callTimeMs) * kMs;
    return g_counted > limit ||
           (g_inFrame && g_frameCounted > limit && g_counted >= int64_t(kScLateCallMs) * kMs);
}

// True once the host has said for longer than kScStopGraceMs that the
// program is closing: one grace for all calls, so a call that reaches a
// reading after it is stopped at once.
bool ClosingGraceOver()
{
    if (!g_stopCheck()) {
        g_closingSince = -1;
        return false;
    }
    const int64_t wall = WallNs();
    if (g_closingSince < 0)
        g_closingSince = wall;
    return wall - g_closingSince > int64_t(kScStopGraceMs) * kMs;
}

inline uint32_t Rd32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline double RdD(const uint8_t* p)
{
    double v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void WrD(uint8_t* p, double v) { std::memcpy(p, &v, 8); }
inline float RdF(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

struct Operand {
    uint32_t addr = 0; // script address unless temp
    bool temp = false; // an immediate or an import word: writes go nowhere
    uint8_t tmp[8] = {};
};

// Opcodes whose double-typed operand takes two immediate words.
bool SecondIsDouble(int op)
{
    return (op >= vcpu_DADD && op <= vcpu_DCMPNL) || op == vcpu_DMOV || op == vcpu_DFIX;
}

constexpr int kContinue = 2;

class Machine {
public:
    Machine(scInstance* inst, int speed)
        : inst_(inst), img_(inst->image), regs_(scInstance_Registers(inst)), speed_(speed), countdown_(speed)
    {
        code_ = scScript_Bytes(img_) + img_->codeOffset;
        codeSize_ = img_->codeSize;
        stackSize_ = img_->stackSize;
        data_ = inst->data;
    }

    int Run();
    int RunFast();

private:
    int Step();
    void BudgetError();
    // Reads the clock at the end of a slice: false (with the run-time error
    // reported) when the call's time is up or the program is closing.
    bool NextSlice();
    // Fetches the word at IP and moves IP past it.
    bool Fetch(uint32_t& w)
    {
        const uint32_t ip = regs_[vcpuR_IP];
        if (ip > codeSize_ || codeSize_ - ip < 4) {
            scRuntime_Error("Instruction pointer %d outside the code in the script!\n", int32_t(ip));
            return false;
        }
        w = Rd32(code_ + ip);
        regs_[vcpuR_IP] = ip + 4;
        return true;
    }

    bool Resolve(bool memory, bool reg, uint32_t mode, uint32_t regNo, bool dbl, Operand& o);

    // Host pointer to `width` bytes of an operand; null (error reported)
    // when they lie outside script memory.
    uint8_t* At(Operand& o, uint32_t width)
    {
        if (o.temp) {
            if (width <= sizeof o.tmp)
                return o.tmp;
            BadAddress(0);
            return nullptr;
        }
        uint8_t* p = scArenaPtr(o.addr, width);
        if (!p)
            BadAddress(o.addr);
        return p;
    }

    void BadAddress(uint32_t address)
    {
        scRuntime_Error("Invalid memory access at 0x%08X in the script at %d!\n", address, int32_t(insn_));
    }

    bool Push(uint32_t v)
    {
        const uint32_t sp = regs_[vcpuR_SP];
        if (sp < 4 || sp > stackSize_) {
            StackFault(sp);
            return false;
        }
        uint8_t* p = scArenaPtr(regs_[vcpuR_StackBase] + sp - 4, 4);
        if (!p) {
            BadAddress(regs_[vcpuR_StackBase] + sp - 4);
            return false;
        }
        Wr32(p, v);
        regs_[vcpuR_SP] = sp - 4;
        return true;
    }

    bool Pop(uint32_t& v)
    {
        const uint32_t sp = regs_[vcpuR_SP];
        if (uint64_t(sp) + 4 > stackSize_) {
            StackFault(sp);
            return false;
        }
        const uint8_t* p = scArenaPtr(regs_[vcpuR_StackBase] + sp, 4);
        if (!p) {
            BadAddress(regs_[vcpuR_StackBase] + sp);
            return false;
        }
        v = Rd32(p);
        regs_[vcpuR_SP] = sp + 4;
        return true;
    }

    // A stack pointer that went below the stack's floor wraps around to a
    // huge offset: that is an overflow too.
    void StackFault(uint32_t sp)
    {
        if (sp < 4 || int32_t(sp) < 0)
            scRuntime_Error("Stack overflow in the script at %d!\n", int32_t(insn_));
        else
            scRuntime_Error("Stack underflow in the script at %d!\n", int32_t(insn_));
    }

    int UnknownOpcode(int op)
    {
        scRuntime_Error("Unknown opcode:%d in the script at %d!\n", op, int32_t(regs_[vcpuR_IP] - 4));
        return -1;
    }

    int Packed(uint32_t word);
    int OneOperand(int op, uint32_t word);
    int TwoOperands(int op, uint32_t word);
    int CallEx(Operand& a, Operand& b);
    int CallExValues(uint32_t target, uint32_t flags);
    int Fork(bool aIsMemory, Operand& a, Operand& b);

    scInstance* inst_;
    const scScript* img_;
    uint32_t* regs_;
    const uint8_t* code_ = nullptr;
    uint32_t codeSize_ = 0;
    uint32_t stackSize_ = 0;
    uint32_t data_ = 0;
    int speed_;
    int countdown_;
    uint32_t insn_ = 0;  // offset of the instruction being executed
    uint64_t steps_ = 0; // instructions run by this call (for the step budget)
};


bool Machine::Resolve(bool memory, bool reg, uint32_t mode, uint32_t regNo, bool dbl, Operand& o)
{
    if (!memory) {
        if (reg) {
            o.addr = data_ + 4 * regNo;
            return true;
        }
        uint32_t w;
        if (!Fetch(w))
            return false;
        o.temp = true;
        std::memcpy(o.tmp, &w, 4);
        if (dbl) {
            if (!Fetch(w))
                return false;
            std::memcpy(o.tmp + 4, &w, 4);
        }
        return true;
    }
    uint32_t base;
    if (reg)
        base = regs_[regNo];
    else if (!Fetch(base))
        return false;
    switch (mode) {
    case 0:
        if (reg) {
            o.addr = base;
        } else {
            // An offset in the import table: the operand is a read-only copy
            // of the resolved word there.
            const uint8_t* p = uint64_t(base) + 4 <= img_->importBytes
                                   ? scArenaPtr(img_->address + img_->importOffset + base, 4)
                                   : nullptr;
            if (!p) {
                scRuntime_Error("Invalid import offset %d in the script at %d!\n", int32_t(base), int32_t(insn_));
                return false;
            }
            o.temp = true;
            std::memcpy(o.tmp, p, 4);
        }
        break;
    case 1:
        o.addr = base + regs_[vcpuR_ConstBase];
        break;
    case 2:
        o.addr = base + regs_[vcpuR_DataBase];
        break;
    default:
        o.addr = base + regs_[vcpuR_FP];
        break;
    }
    return true;
}

int Machine::Run()
{
    for (;;) {
        if (g_stepBudget && ++steps_ > g_stepBudget)
            return 0;
        if (g_callBudget && g_callLeft-- == 0) {
            g_callLeft = 0;
            BudgetError();
            return -1;
        }
        if (g_sliceLeft == 0 && !NextSlice())
            return -1;
        --g_sliceLeft;
        const int r = Step();
        if (r != kContinue)
            return r;
    }
}

void Machine::BudgetError()
{
    g_cutShort = true;
    scRuntime_Error("Instruction limit (%llu) exceeded in the script at %d!\n",
                    static_cast<unsigned long long>(g_callBudget), int32_t(regs_[vcpuR_IP]));
}

bool Machine::NextSlice()
{
    g_sliceLeft = kScClockSlice;
    // Calls that end within their first slice (nearly all) never read the
    // clock. Once up, the time stays up for the rest of the call.
    if (g_callTimeMs && (g_timeUp || (g_timeUp = TimeIsUp())))
        scRuntime_Error("Time limit (%u ms) exceeded in the script at %d!\n", g_callTimeMs,
                        int32_t(regs_[vcpuR_IP]));
    else if (g_stopCheck && ClosingGraceOver())
        scRuntime_Error("Stopped in the script at %d: the program is closing!\n", int32_t(regs_[vcpuR_IP]));
    else {
        // Without a time limit the reading is the stop check's alone.
        if (!g_callTimeMs)
            g_lastLookWall = CoarseWallNs();
        return true;
    }
    // Every later instruction of this call (an outer script that goes on
    // after a failed inner call) looks again at once.
    g_sliceLeft = 0;
    g_cutShort = true;
    return false;
}

int Machine::Step()
{
    insn_ = regs_[vcpuR_IP];
    uint32_t word;
    if (!Fetch(word))
        return -1;
    if (word == scStatementSentinel) {
        if (countdown_ > 0)
            --countdown_;
        if (countdown_ == 0 && regs_[vcpuR_CLI] == 0)
            return 0;
        return kContinue;
    }
    const int op = int(word & 0x3F);
    if (op >= vcpu_RET)
        return Packed(word);
    if (op < vcpu_MOV)
        return OneOperand(op, word);
    return TwoOperands(op, word);
}

int Machine::Packed(uint32_t word)
{
    for (int i = 0; i < 4; ++i) {
        const int b = int((word >> (8 * i)) & 0xFF);
        switch (b) {
        case vcpu_RET: {
            if (regs_[vcpuR_SP] == regs_[vcpuR_EntrySP])
                return 1;
            uint32_t ret;
            if (!Pop(ret))
                return -1;
            regs_[vcpuR_IP] = ret;
            return kContinue; // the rest of the word is not executed
        }
        case vcpu_WAIT:
            if (speed_ > 0)
                return 0;
            break;
        case vcpu_CLI:
            ++regs_[vcpuR_CLI];
            break;
        case vcpu_STI:
            if (regs_[vcpuR_CLI] == 0) {
                scRuntime_Error("multitasking violation");
                return -1;
            }
            --regs_[vcpuR_CLI];
            break;
        case vcpu_ENTER:
            if (!Push(regs_[vcpuR_FP] - regs_[vcpuR_StackBase]))
                return -1;
            regs_[vcpuR_FP] = regs_[vcpuR_StackBase] + regs_[vcpuR_SP];
            break;
        case vcpu_LEAVE: {
            regs_[vcpuR_SP] = regs_[vcpuR_FP] - regs_[vcpuR_StackBase];
            uint32_t fp;
            if (!Pop(fp))
                return -1;
            regs_[vcpuR_FP] = fp + regs_[vcpuR_StackBase];
            break;
        }
        case vcpu_NOP:
            break;
        default:
            scRuntime_Error("Unknown opcode %d in the script at %d!\n", b, int32_t(regs_[vcpuR_IP] - 4));
            return -1;
        }
    }
    return kContinue;
}

int Machine::OneOperand(int op, uint32_t word)
{
    const uint32_t b1 = (word >> 8) & 0xFF;
    Operand a;
    if (!Resolve(b1 & 1, b1 & 2, (b1 >> 2) & 3, (word >> 16) & 0xFF, op == vcpu_DPUSH || op == vcpu_DNEG, a))
        return -1;
    if (op == vcpu_PUSHADR) {
        // A temporary has no script address: its address is 0.
        return Push(a.temp ? 0 : a.addr) ? kContinue : -1;
    }
    if (op == vcpu_NAO)
        return UnknownOpcode(op);
    const uint32_t width = (op == vcpu_DPUSH || op == vcpu_DNEG) ? 8 : 4;
    uint8_t* p = At(a, width);
    if (!p)
        return -1;
    switch (op) {
    case vcpu_PUSH:
        return Push(Rd32(p)) ? kContinue : -1;
    case vcpu_DPUSH:
        return Push(Rd32(p + 4)) && Push(Rd32(p)) ? kContinue : -1;
    case vcpu_POP: {
        uint32_t v;
        if (!Pop(v))
            return -1;
        Wr32(p, v);
        return kContinue;
    }
    case vcpu_NEG:
        Wr32(p, 0u - Rd32(p));
        return kContinue;
    case vcpu_DNEG:
        WrD(p, -RdD(p));
        return kContinue;
    case vcpu_NOT:
        Wr32(p, Rd32(p) == 0 ? 1 : 0);
        return kContinue;
    case vcpu_OPTIONS:
        regs_[vcpuR_Options] = Rd32(p);
        return kContinue;
    case vcpu_JMP:
        regs_[vcpuR_IP] += Rd32(p);
        return kContinue;
    case vcpu_CALL: {
        const uint32_t target = Rd32(p);
        if (!Push(regs_[vcpuR_IP]))
            return -1;
        if (int32_t(target) == -1) {
            scRuntime_Error("not defined function called");
            return -1;
        }
        if (target > codeSize_ || codeSize_ - target < 4) {
            scRuntime_Error("Call to address %d outside the code in the script at %d!\n", int32_t(target),
                            int32_t(insn_));
            return -1;
        }
        regs_[vcpuR_IP] = target;
        return kContinue;
    }
    default:
        return UnknownOpcode(op);
    }
}

int Machine::TwoOperands(int op, uint32_t word)
{
    const uint32_t b0 = word & 0xFF;
    const uint32_t b1 = (word >> 8) & 0xFF;
    const bool memA = b0 & 0x40;
    Operand a, b;
    if (!Resolve(memA, b1 & 0x01, (b1 >> 1) & 3, (word >> 16) & 0xFF, false, a))
        return -1;
    if (!Resolve(b0 & 0x80, b1 & 0x10, (b1 >> 5) & 3, word >> 24, SecondIsDouble(op), b))
        return -1;

    if (op == vcpu_CALLEX)
        return CallEx(a, b);
    if (op == vcpu_FORK)
        return Fork(memA, a, b);
    if (op == vcpu_XCHG)
        return UnknownOpcode(op);

    // Widths of the two operands.
    uint32_t wa = 4, wb = 4;
    switch (op) {
    case vcpu_COPY: {
        const int32_t len = int32_t(regs_[vcpuR_CopyLength]);
        if (len <= 0)
            return kContinue;
        wa = wb = uint32_t(len);
        break;
    }
    case vcpu_DADD: case vcpu_DSUB: case vcpu_DMUL: case vcpu_DDIV: case vcpu_DCMPE: case vcpu_DCMPG:
    case vcpu_DCMPL: case vcpu_DCMPNG: case vcpu_DCMPNL: case vcpu_DMOV:
        wa = wb = 8;
        break;
    case vcpu_CMOV:
        wa = wb = 1;
        break;
    case vcpu_WMOV:
        wa = wb = 2;
        break;
    case vcpu_IDBL: case vcpu_FDBL: case vcpu_FIXDBL:
        wa = 8;
        break;
    case vcpu_DINT: case vcpu_DFLT: case vcpu_DFIX:
        wb = 8;
        break;
    default:
        break;
    }
    if ((op == vcpu_CMOV || op == vcpu_WMOV) && !memA && !a.temp) {
        // A byte or 16-bit move into a register zero-extends.
        uint8_t* r = At(a, 4);
        if (!r)
            return -1;
        Wr32(r, 0);
    }
    uint8_t* pa = At(a, wa);
    if (!pa)
        return -1;
    uint8_t* pb = At(b, wb);
    if (!pb)
        return -1;

    uint32_t& options = regs_[vcpuR_Options];
    auto takeUnsigned = [&options]() {
        const bool u = options & 1;
        options &= ~1u;
        return u;
    };
    const uint32_t x = (wa >= 4) ? Rd32(pa) : 0;
    const uint32_t y = (wb >= 4) ? Rd32(pb) : 0;
    const int32_t sx = int32_t(x), sy = int32_t(y);

    switch (op) {
    case vcpu_MOV:
        Wr32(pa, y);
        break;
    case vcpu_COPY:
        std::memmove(pa, pb, wa);
        break;
    case vcpu_ADD:
        Wr32(pa, x + y);
        break;
    case vcpu_SUB:
        Wr32(pa, x - y);
        break;
    case vcpu_MUL:
        Wr32(pa, x * y);
        break;
    case vcpu_DIV:
    case vcpu_MOD: {
        const bool u = takeUnsigned();
        if (y == 0) {
            scRuntime_Error("Division by zero in the script at %d!\n", int32_t(insn_));
            return -1;
        }
        if (u) {
            Wr32(pa, op == vcpu_DIV ? x / y : x % y);
        } else {
            if (sx == INT32_MIN && sy == -1) {
                scRuntime_Error("Integer overflow in division in the script at %d!\n", int32_t(insn_));
                return -1;
            }
            Wr32(pa, uint32_t(op == vcpu_DIV ? sx / sy : sx % sy));
        }
        break;
    }
    case vcpu_CMPE:
        Wr32(pa, x == y);
        break;
    case vcpu_CMPG:
        Wr32(pa, takeUnsigned() ? x > y : sx > sy);
        break;
    case vcpu_CMPL:
        Wr32(pa, takeUnsigned() ? x < y : sx < sy);
        break;
    case vcpu_CMPNG:
        Wr32(pa, takeUnsigned() ? x <= y : sx <= sy);
        break;
    case vcpu_CMPNL:
        Wr32(pa, takeUnsigned() ? x >= y : sx >= sy);
        break;
    case vcpu_AND:
        Wr32(pa, x & y);
        break;
    case vcpu_OR:
        Wr32(pa, x | y);
        break;
    case vcpu_XOR:
        Wr32(pa, x ^ y);
        break;
    case vcpu_ANDL:
        Wr32(pa, x != 0 && y != 0);
        break;
    case vcpu_ORL:
        Wr32(pa, x != 0 || y != 0);
        break;
    case vcpu_SHL:
        Wr32(pa, x << (y & 31));
        break;
    case vcpu_SHR:
        Wr32(pa, takeUnsigned() ? x >> (y & 31) : uint32_t(sx >> (y & 31)));
        break;
    case vcpu_JTRUE:
        if (x != 0)
            regs_[vcpuR_IP] += y;
        break;
    case vcpu_JFALSE:
        if (x == 0)
            regs_[vcpuR_IP] += y;
        break;
    case vcpu_DADD:
        WrD(pa, RdD(pa) + RdD(pb));
        break;
    case vcpu_DSUB:
        WrD(pa, RdD(pa) - RdD(pb));
        break;
    case vcpu_DMUL:
        WrD(pa, RdD(pa) * RdD(pb));
        break;
    case vcpu_DDIV:
        WrD(pa, RdD(pa) / RdD(pb));
        break;
    case vcpu_DCMPE:
        Wr32(pa, RdD(pa) == RdD(pb));
        break;
    case vcpu_DCMPG:
        Wr32(pa, RdD(pa) > RdD(pb));
        break;
    case vcpu_DCMPL:
        Wr32(pa, RdD(pa) < RdD(pb));
        break;
    case vcpu_DCMPNG:
        Wr32(pa, RdD(pa) <= RdD(pb));
        break;
    case vcpu_DCMPNL:
        Wr32(pa, RdD(pa) >= RdD(pb));
        break;
    case vcpu_FIXMUL:
        Wr32(pa, uint32_t(scFixMul(sx, sy)));
        break;
    case vcpu_FIXDIV:
        Wr32(pa, uint32_t(scFixDiv(sx, sy)));
        break;
    case vcpu_CMOV:
        *pa = *pb;
        break;
    case vcpu_WMOV:
        std::memmove(pa, pb, 2);
        break;
    case vcpu_DMOV:
        std::memmove(pa, pb, 8);
        break;
    case vcpu_IDBL:
        WrD(pa, double(sy));
        break;
    case vcpu_DINT:
        Wr32(pa, uint32_t(vcpu_DoubleToInt(RdD(pb))));
        break;
    case vcpu_FDBL:
        WrD(pa, double(RdF(pb)));
        break;
    case vcpu_DFLT: {
        const float f = float(RdD(pb));
        std::memcpy(pa, &f, 4);
        break;
    }
    case vcpu_DFIX:
        Wr32(pa, uint32_t(vcpu_DoubleToInt(RdD(pb) * 65536.0)));
        break;
    case vcpu_FIXDBL:
        WrD(pa, double(sy) / 65536.0);
        break;
    default:
        return UnknownOpcode(op);
    }
    if (!memA && (b1 & 0x01) && ((word >> 16) & 0xFF) == vcpuR_SP &&
        int32_t(regs_[vcpuR_SP]) < 0) {
        // Frames are made and dropped by arithmetic on the stack pointer: a
        // frame that does not fit is caught here, before its first access.
        StackFault(regs_[vcpuR_SP]);
        return -1;
    }
    return kContinue;
}

int Machine::CallEx(Operand& a, Operand& b)
{
    const uint8_t* pa = At(a, 4);
    const uint8_t* pb = pa ? At(b, 4) : nullptr;
    if (!pb)
        return -1;
    return CallExValues(Rd32(pa), Rd32(pb));
}

int Machine::CallExValues(uint32_t target, uint32_t flags)
{
    g_scErrorNo = 0;
    const int slot = int(flags >> scCALL_DispatcherShift);
    const uint32_t bytes = flags & scCALL_BytesMask;
    const scDispatcher dispatcher = scGet_Dispatcher(slot);
    if (!dispatcher) {
        scRuntime_Error("Undefined dispatcher (%d) used!\n", slot);
        return -1;
    }
    const uint32_t sp = regs_[vcpuR_SP];
    const uint32_t block = regs_[vcpuR_StackBase] + sp;
    g_scNativeFault = false;
    if (flags & scCALL_Script) {
        // stack[SP] is the address of a `script` object: its word 1 is the
        // handle of the target instance, its word target/4 the export entry.
        if (uint64_t(sp) + 4 > stackSize_) {
            StackFault(sp);
            return -1;
        }
        const uint8_t* top = scArenaPtr(block, 4);
        if (!top) {
            BadAddress(block);
            return -1;
        }
        const uint32_t object = Rd32(top);
        const uint8_t* handleWord = scArenaPtr(object + 4, 4);
        const uint8_t* entryWord = scArenaPtr(object + (target & ~3u), 4);
        if (!handleWord || !entryWord) {
            BadAddress(handleWord ? object + (target & ~3u) : object + 4);
            return -1;
        }
        scInstance* callee = scInstance_FromHandle(Rd32(handleWord));
        const uint32_t argBytes = bytes >= 4 ? bytes - 4 : 0;
        const uint8_t* args = argBytes ? scArenaPtr(block + 4, argBytes) : nullptr;
        if (argBytes && !args) {
            BadAddress(block + 4);
            return -1;
        }
        uint32_t result[2];
        scVCall_Instance2(callee, int32_t(Rd32(entryWord)), int(bytes), args, int(argBytes), result);
        g_scActualInstance = inst_;
        if (g_scErrorNo != 0)
            return -1;
        regs_[0] = result[0];
        if (flags & scCALL_Double)
            regs_[1] = result[1];
    } else {
        uint32_t scratch[2] = {};
        dispatcher((flags & scCALL_Discard) ? scratch : regs_, target, block, int(bytes), flags);
    }
    g_scActualInstance = inst_;
    regs_[vcpuR_SP] += bytes;
    // Host calls bring the next reading of the clock nearer: a loop that
    // calls the host spends its time there. One that let the clock go on for
    // long (that blocked, say) brings it at once.
    g_sliceLeft = g_sliceLeft > kScHostCallWeight ? g_sliceLeft - kScHostCallWeight : 0;
    if (--g_hostCallsToCheck == 0)
        CheckAfterHostCalls();
    if (g_scNativeFault) {
        g_scNativeFault = false;
        return -1;
    }
    if (g_scErrorNo == scERR_Priority) {
        scRuntime_Error("Priority violation!");
        return -1;
    }
    g_scErrorNo = 0;
    if (inst_->dead && !inst_->releasing)
        return 1; // freed during the call: the run ends here
    if (inst_->paused)
        return 0;
    return kContinue;
}

int Machine::Fork(bool aIsMemory, Operand& a, Operand& b)
{
    uint8_t* pa = At(a, 4);
    if (!pa)
        return -1;
    if (!aIsMemory && int32_t(Rd32(pa)) == -1) {
        // The running instance ends itself. A fork is freed (released when
        // its runner lets go); a main instance belongs to the host, so only
        // its call ends.
        if (inst_->forkId > 0)
            scFree_Instance(inst_);
        return 1;
    }
    uint8_t* pb = At(b, 4);
    if (!pb)
        return -1;
    const uint32_t next = Rd32(pb);
    scInstance* child = scFork_Instance(inst_);
    if (!child) {
        scRuntime_Error("Not enough script memory to fork in the script at %d!\n", int32_t(insn_));
        return -1;
    }
    sciLaunch_Fork(child, speed_, regs_[vcpuR_IP]);
    g_scActualInstance = inst_;
    Wr32(pa, uint32_t(child->forkId));
    regs_[vcpuR_IP] = next;
    return kContinue;
}

#include "duravo/scvr/src/vcpu_fast.inl"

} // namespace

bool vcpu_SetFastForm(bool fast)
{
    const bool previous = g_fastForm;
    g_fastForm = fast;
    return previous;
}

uint64_t vcpu_SetCallBudget(uint64_t instructions)
{
    const uint64_t previous = g_callBudget;
    g_callBudget = instructions;
    return previous;
}

uint64_t vcpu_CallBudget() { return g_callBudget; }

uint32_t vcpu_SetCallTimeLimit(uint32_t milliseconds)
{
    const uint32_t previous = g_callTimeMs;
    g_callTimeMs = milliseconds;
    return previous;
}

vcpuQueuedSource vcpu_SetQueuedSource(vcpuQueuedSource source)
{
    const vcpuQueuedSource previous = g_queuedSource;
    g_queuedSource = source ? source : &SchedStatQueuedNs;
    return previous;
}

vcpuStopCheck vcpu_SetStopCheck(vcpuStopCheck check)
{
    const vcpuStopCheck previous = g_stopCheck;
    g_stopCheck = check;
    g_closingSince = -1;
    return previous;
}

bool vcpu_CallCutShort() { return g_cutShort; }

void vcpu_HostCallBegins()
{
    if (g_runDepth == 0)
        g_cutShort = false;
}

void vcpu_BeginFrame()
{
    g_frameCounted = 0;
    g_inFrame = true;
}

void vcpu_EndFrame() { g_inFrame = false; }

uint64_t vcpu_SetStepBudget(uint64_t instructions)
{
    const uint64_t previous = g_stepBudget;
    g_stepBudget = instructions;
    return previous;
}

int vcpu_Execute(scInstance* instance, int speed)
{
    // A dead instance runs only its exit code, while it is being released.
    if (!instance || (instance->dead && !instance->releasing)) {
        scRuntime_Error("Invalid instance!");
        g_scActualInstance = nullptr;
        return -1;
    }
    if (instance->executing) {
        scRuntime_Error("Instance already running!");
        g_scActualInstance = nullptr;
        return -1;
    }
    struct Guard {
        scInstance* inst;
        ~Guard()
        {
            g_scActualInstance = nullptr;
            inst->executing = false;
            --g_runDepth;
            sciUnpin(inst); // may release a fork that ended itself
        }
    };
    if (g_runDepth == 0) {
        g_callLeft = g_callBudget;
        g_sliceLeft = kScClockSlice;
        g_cutShort = false;
        g_timeUp = false;
        g_counted = 0;
        g_last = Reading();
        g_lastLookWall = 0;
        g_lastCheckWall = 0;
        g_hostCallsToCheck = g_checkStride = 1;
    }
    ++g_runDepth;
    sciPin(instance);
    instance->executing = true;
    Guard guard{instance};
    g_scActualInstance = instance;
    Machine m(instance, speed);
    return g_fastForm ? m.RunFast() : m.Run();
}
