#pragma once
// The virtual CPU: a small register machine that interprets the code section
// of a code image for one instance.
//
// All machine state lives in the first 1024 bytes of the instance's data block
// (256 registers of 32 bits), so an instance can stop at any instruction
// boundary and be resumed by calling vcpu_Execute again.
//
// Every address the code uses is a script address and goes through the
// arena's checked translation; the instruction pointer, call targets and the
// stack pointer are checked as well. A fault is a run-time error reported
// through scRuntime_Error, never a host crash.

#include <cstdint>

struct scInstance;

// Opcodes. Two-operand opcodes are 11..54, one-operand 1..10, zero-operand
// 55..61 (packed up to four to a word).
enum vcpuOpcode : int {
    vcpu_NAO = 0,
    vcpu_PUSH = 1,
    vcpu_PUSHADR = 2,
    vcpu_DPUSH = 3,
    vcpu_POP = 4,
    vcpu_NEG = 5,
    vcpu_DNEG = 6,
    vcpu_NOT = 7,
    vcpu_OPTIONS = 8,
    vcpu_JMP = 9,
    vcpu_CALL = 10,
    vcpu_MOV = 11,
    vcpu_XCHG = 12,
    vcpu_CALLEX = 13,
    vcpu_COPY = 14,
    vcpu_ADD = 15,
    vcpu_SUB = 16,
    vcpu_MUL = 17,
    vcpu_DIV = 18,
    vcpu_CMPE = 19,
    vcpu_CMPG = 20,
    vcpu_CMPL = 21,
    vcpu_CMPNG = 22,
    vcpu_CMPNL = 23,
    vcpu_MOD = 24,
    vcpu_AND = 25,
    vcpu_OR = 26,
    vcpu_XOR = 27,
    vcpu_ANDL = 28,
    vcpu_ORL = 29,
    vcpu_SHL = 30,
    vcpu_SHR = 31,
    vcpu_JTRUE = 32,
    vcpu_JFALSE = 33,
    vcpu_DADD = 34,
    vcpu_DSUB = 35,
    vcpu_DMUL = 36,
    vcpu_DDIV = 37,
    vcpu_DCMPE = 38,
    vcpu_DCMPG = 39,
    vcpu_DCMPL = 40,
    vcpu_DCMPNG = 41,
    vcpu_DCMPNL = 42,
    vcpu_FIXMUL = 43,
    vcpu_FIXDIV = 44,
    vcpu_CMOV = 45,
    vcpu_WMOV = 46,
    vcpu_DMOV = 47,
    vcpu_IDBL = 48,
    vcpu_DINT = 49,
    vcpu_FDBL = 50,
    vcpu_DFLT = 51,
    vcpu_DFIX = 52,
    vcpu_FIXDBL = 53,
    vcpu_FORK = 54,
    vcpu_RET = 55,
    vcpu_WAIT = 56,
    vcpu_CLI = 57,
    vcpu_STI = 58,
    vcpu_ENTER = 59,
    vcpu_LEAVE = 60,
    vcpu_NOP = 61,
    vcpu_OpcodeCount = 62,
};

struct scOpcodeInfo {
    const char* name;
    int operands;
};
extern const scOpcodeInfo scOpcodeTable[vcpu_OpcodeCount];

// The statement sentinel: not an instruction; marks a statement boundary for
// the time slice.
constexpr uint32_t scStatementSentinel = 0x12345600;

// Register numbers of the machine's special registers.
enum vcpuRegister : uint32_t {
    vcpuR_CodeOffset = 240, // image offset of the code section
    vcpuR_DataBase = 241,   // script address of the global data
    vcpuR_ConstBase = 242,  // script address of the constant section
    vcpuR_StackBase = 243,  // script address of the stack area
    vcpuR_IP = 244,         // byte offset of the next word in the code section
    vcpuR_SP = 245,         // byte offset of the stack top from the stack base
    vcpuR_FP = 246,         // script address of the current frame
    vcpuR_CopyLength = 247, // bytes moved by COPY
    vcpuR_EntrySP = 248,    // SP at which the current call began; 0 = no call
    vcpuR_CLI = 249,        // CLI nesting count
    vcpuR_Options = 251,    // bit 0: next DIV/MOD/SHR/CMPx works unsigned
};

// CALLEX flag word.
constexpr uint32_t scCALL_BytesMask = 0xFFFF;
constexpr uint32_t scCALL_Discard = 1u << 21;
constexpr uint32_t scCALL_KindShift = 22;
constexpr uint32_t scCALL_KindMask = 7u << 22;
constexpr uint32_t scCALL_Script = 1u << 25;
constexpr uint32_t scCALL_Double = 1u << 26;
constexpr uint32_t scCALL_This = 1u << 27;
constexpr uint32_t scCALL_DispatcherShift = 28;

// Runs the instance from its IP. `speed` is the time slice in statement
// sentinels: negative never yields at sentinels, 0 yields at the first, n at
// the n-th. Returns 1 when the running call is complete (RET at the entry
// level, or FORK -1), 0 when the instance yielded, -1 after a run-time error.
// g_scActualInstance is this instance while it runs and null afterwards.
//
// A fork that ended itself with FORK -1 and that no caller holds is released
// before this returns: the caller must not touch it afterwards.
int vcpu_Execute(scInstance* instance, int speed);

// Chooses the form vcpu_Execute runs: the decoded form (true, the default),
// made once per image and dispatched handler to handler, or the plain
// interpreter that reads every instruction word as it runs (false). Both
// behave alike; the plain one is the reference the tests and the fuzz target
// compare against. Returns the previous choice.
bool vcpu_SetFastForm(bool fast);

// Fixed-point 16.16 product and quotient.
int32_t scFixMul(int32_t a, int32_t b);
int32_t scFixDiv(int32_t a, int32_t b);

// Converts a double to int the way the machine does: truncation toward zero;
// NaN and values outside the int range give 0x80000000 (the integer
// indefinite value of the processors the scripts were written for).
int32_t vcpu_DoubleToInt(double v);

// A bound on the instructions one vcpu_Execute call may run before it yields
// (0 = none, the default). Scripts know only the statement time slice; this
// bound exists for the fuzz target and tests, which run code that has no
// statement sentinels. Returns the previous bound.
uint64_t vcpu_SetStepBudget(uint64_t instructions);

// The most instructions one call from the host into scripts may run: an
// event call, a call of an exported function, an instance's initialisation
// or exit code, or one time slice of a listed task. The count starts afresh
// when a run begins while no other script is running, and calls that scripts
// make into other instances (directly or through the host) draw from it too.
// A call that reaches it ends with the run-time error "Instruction limit
// exceeded ..." so that a script that never ends cannot hang the program.
// 0 means no limit. Returns the previous limit.
constexpr uint64_t kScDefaultCallBudget = 300'000'000;
uint64_t vcpu_SetCallBudget(uint64_t instructions);
uint64_t vcpu_CallBudget();

// The calls from the host are bounded in time as well, for loops that call
// the host, whose work the instruction count does not see. The time is the
// thread's own: the wall clock less the time the thread waited for a
// processor, so a busy machine does not shorten it while a host function
// that blocks (writing a file, say) spends it like a loop. A reading whose
// wall clock went on while the waits were read (the thread waited for a
// processor between the two) is taken again, and a stretch never counts
// less than nothing, so that a busy machine cannot take time off the count
// either. A stretch whose waits could not be read at both its ends counts
// its wall time in full: where they cannot be read at all, the wall clock
// alone bounds the calls. It is read every
// kScClockSlice instructions and every kScClockSlice / kScHostCallWeight
// host calls (not more often than once a millisecond of wall time), and after
// host calls that find kScSlowStretchMs of wall time gone since the latest
// reading (kScLateCallMs once the frame's calls have used up the limit or
// the program is closing): the coarse wall clock is looked at after a call's
// first host call, then, while they stay quick, after every second, fourth
// and at most eighth, and after every one once they take a millisecond. It
// is counted for each call from its first reading on. A stretch between two readings that took longer than
// kScSlowStretchMs (one host function doing heavy work, such as loading a
// level's objects, or one that waits long on a busy disk) counts as that
// much only, so that the bound catches loops rather than one slow piece of
// host work: a handler's one slow write does not use up its second, while a
// loop that waits on the disk round after round is cut within about ten
// such waits (or sooner by the instruction count). A host function that
// blocks cannot be interrupted: the call ends at the first reading after it.
//
// The calls of one frame (between vcpu_BeginFrame and vcpu_EndFrame) share
// the limit: a call ends with the run-time error "Time limit (%u ms)
// exceeded in the script at %d!\n" when it has run past the limit itself
// or, once the frame's calls together have, when it has run kScLateCallMs
// itself. So many scripts that run away in one frame cost about one limit,
// not one each, and the frames go on. Outside a frame (loading a level, say)
// each call has the limit to itself. 0 means no time limit. Returns the
// previous limit.
constexpr uint32_t kScDefaultCallTimeMs = 1000;
constexpr uint32_t kScLateCallMs = 10;
constexpr uint64_t kScClockSlice = uint64_t(1) << 18;
constexpr uint64_t kScHostCallWeight = kScClockSlice / 64;
constexpr uint32_t kScSlowStretchMs = 100;
uint32_t vcpu_SetCallTimeLimit(uint32_t milliseconds);

// Where the clock takes the time the thread has waited for a processor
// (ns): true with the value, false when it could not be read (the stretches
// on either side of that reading then count the wall time in full). The
// kernel's scheduler statistics by default; tests pass their own, null
// brings the default back.
// Returns the previous source.
using vcpuQueuedSource = bool (*)(int64_t& ns);
vcpuQueuedSource vcpu_SetQueuedSource(vcpuQueuedSource source);

// A frame begins: the calls from the host until it ends share a fresh time
// limit. The scene calls them around each frame.
void vcpu_BeginFrame();
void vcpu_EndFrame();

// The host's answer to "is the program ending?", asked at the same readings
// of the clock (null, the default: never). Once it has said yes for longer
// than kScStopGraceMs of wall time, a call that reaches a reading ends with
// the run-time error "Stopped in the script at %d: the program is
// closing!\n", so that a termination request is answered even while
// scripts run away. The grace is one for all calls: a call that reaches a
// reading after it is stopped at once. Short calls (the scene's own clean-up
// on the way out) run to their end. Returns the previous check.
using vcpuStopCheck = bool (*)();
constexpr uint32_t kScStopGraceMs = 100;
vcpuStopCheck vcpu_SetStopCheck(vcpuStopCheck check);

// True when the latest call from the host was cut short by the instruction
// limit, the time limit or a termination request (rather than by a fault of
// the script's own). Reset when such a call begins.
bool vcpu_CallCutShort();
// A call from the host begins (none runs): until a limit ends it, it is not
// cut short, also when it fails before it runs.
void vcpu_HostCallBegins();
