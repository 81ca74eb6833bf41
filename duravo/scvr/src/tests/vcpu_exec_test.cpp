// The virtual CPU's instructions, run from hand-assembled images.
#include "duravo/scvr/src/tests/fib_program.h"
#include "duravo/scvr/src/tests/vcpu_test_util.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

using namespace vcputest;

// Fixture with no setup of its own; it groups the execution tests under the shared VcpuTest setup.
class Exec : public VcpuTest {};

// Runs `body` as the function f (an implicit RET follows) and returns r0, or
// both result registers.
int32_t RunInt(const std::string& body)
{
    // The body is placed at label f inside a program with 64 bytes of data and a closing RET. A
    // case therefore needs no return, and the result is r0 as returned by Call.
    Program p(".data 64\n.export f, f, 0\nf:\n" + body + "\n RET\n");
    EXPECT_NE(p.inst, nullptr);
    // On a failed build INT32_MIN is returned. Since some cases expect INT32_MIN, the EXPECT_NE
    // above is what records such a failure.
    if (!p.inst)
        return INT32_MIN;
    const int32_t r = p.Call("f");
    // Any run-time error fails the case even when r0 happens to hold the expected value.
    EXPECT_EQ(g_scErrorNo, 0) << g_scErrorMsg;
    return r;
}

double RunDouble(const std::string& body)
{
    Program p(".data 64\n.export f, f, 0\nf:\n" + body + "\n RET\n");
    uint32_t r[2] = {};
    // The call fills r with the two result registers. Copying their 8 bytes rebuilds the double,
    // with the first register's bytes first.
    EXPECT_TRUE(scVCall_Instance2(p.inst, p.Entry("f"), -1, nullptr, 0, r)) << g_scErrorMsg;
    double d;
    std::memcpy(&d, r, 8);
    return d;
}

std::string RunError(const std::string& body)
{
    // Errors are cleared first so that the check below sees only this body's fault. The program
    // also defines the constant s for bodies that read it.
    ResetErrors();
    Program p(".data 64\n.const s, \"AB\"\n.export f, f, 0\nf:\n" + body + "\n RET\n");
    EXPECT_NE(p.inst, nullptr);
    if (!p.inst)
        return "";
    p.Call("f");
    EXPECT_EQ(g_scErrorNo, scERR_Runtime);
    return g_scErrorMsg;
}

struct IntCase {
    const char* name;
    const char* body;
    int32_t expected;
};

// Worked numbers: 0x10000 x 0x10001 is 0x100010000, of which 0x10000 remains. Unsigned -1 is
// 4294967295, and mod 10 gives 5. SHL by 33 gives 2, as a shift by 33 & 31 = 1. CMOV of 0x41 into
// 0xFFFFFFFF leaves 0xFFFFFF41 = -191. FIXDIV of 1.0 by 3.0 in 16.16 is 0x5555. DFIX of -1.5 is
// -1.5 x 65536 = -98304. In the option case, opt reads 0, so r0 = 1 << 1 | 0 | 0 << 4 = 2.
const IntCase kIntCases[] = {
    {"mov", "MOV r0, 42", 42},
    {"add wraps", "MOV r0, 0x7fffffff\n ADD r0, 1", INT32_MIN},
    {"sub", "MOV r0, 5\n SUB r0, 7", -2},
    {"mul keeps low bits", "MOV r0, 0x10000\n MUL r0, 0x10001", 0x10000},
    {"mul wraps", "MOV r0, 0x7fffffff\n MUL r0, 2", -2},
    {"div truncates", "MOV r0, -7\n DIV r0, 2", -3},
    {"mod signed", "MOV r0, -7\n MOD r0, 2", -1},
    {"div unsigned", "MOV r0, -2\n OPTIONS 1\n DIV r0, 2", 0x7fffffff},
    {"mod unsigned", "MOV r0, -1\n OPTIONS 1\n MOD r0, 10", 5},
    {"cmpe", "MOV r0, 3\n CMPE r0, 3", 1},
    {"cmpg signed", "MOV r0, -1\n CMPG r0, 1", 0},
    {"cmpg unsigned", "MOV r0, -1\n OPTIONS 1\n CMPG r0, 1", 1},
    {"cmpl", "MOV r0, -1\n CMPL r0, 1", 1},
    {"cmpl unsigned", "MOV r0, -1\n OPTIONS 1\n CMPL r0, 1", 0},
    {"cmpng", "MOV r0, 2\n CMPNG r0, 2", 1},
    {"cmpnl", "MOV r0, 1\n CMPNL r0, 2", 0},
    {"cmpnl unsigned", "MOV r0, -1\n OPTIONS 1\n CMPNL r0, 2", 1},
    // ADD keeps the unsigned bit, the first CMPG uses and clears it, the
    // second compares signed: r2 = 1, r3 = 0.
    {"option bit serves one instruction",
     "MOV r2, -1\n OPTIONS 1\n ADD r2, 0\n CMPG r2, 1\n MOV r3, -1\n CMPG r3, 1\n"
     " MOV r0, r2\n SHL r0, 1\n OR r0, r3\n MOV r4, opt\n SHL r4, 4\n OR r0, r4",
     2},
    {"cmpe keeps the unsigned bit", "OPTIONS 1\n MOV r2, 1\n CMPE r2, 1\n MOV r0, opt", 1},
    {"and", "MOV r0, 0xF0\n AND r0, 0x3C", 0x30},
    {"or", "MOV r0, 0x30\n OR r0, 1", 0x31},
    {"xor", "MOV r0, 0x31\n XOR r0, 0xFF", 0xCE},
    {"andl", "MOV r0, 5\n ANDL r0, 0", 0},
    {"andl both", "MOV r0, 5\n ANDL r0, -3", 1},
    {"orl", "MOV r0, 0\n ORL r0, 7", 1},
    {"shl", "MOV r0, 3\n SHL r0, 4", 48},
    {"shl count masked", "MOV r0, 1\n SHL r0, 33", 2},
    {"shr arithmetic", "MOV r0, -16\n SHR r0, 2", -4},
    {"shr logical", "MOV r0, -16\n OPTIONS 1\n SHR r0, 28", 15},
    {"shr count masked", "MOV r0, 64\n SHR r0, 34", 16},
    {"not of zero", "MOV r0, 0\n NOT r0", 1},
    {"not of non-zero", "MOV r0, 5\n NOT r0", 0},
    {"neg", "MOV r0, 5\n NEG r0", -5},
    {"neg of the most negative", "MOV r0, 0x80000000\n NEG r0", INT32_MIN},
    {"jmp", "MOV r0, 1\n JMP @skip\n MOV r0, 2\nskip:", 1},
    {"jtrue taken", "MOV r0, 1\n MOV r2, 1\n JTRUE r2, @s\n MOV r0, 2\ns:", 1},
    {"jtrue not taken", "MOV r0, 1\n MOV r2, 0\n JTRUE r2, @s\n MOV r0, 2\ns:", 2},
    {"jfalse taken", "MOV r0, 1\n JFALSE 0, @s\n MOV r0, 2\ns:", 1},
    {"jfalse memory condition", "MOV [d 0], 0\n MOV r0, 1\n JFALSE [d 0], @s\n MOV r0, 2\ns:", 1},
    {"jmp through a register", "MOV r0, 1\n MOV r2, 8\n JMP r2\n MOV r0, 2\n", 1},
    {"push and pop", "PUSH 7\n PUSH 9\n POP r0\n POP r2\n SUB r0, r2", 2},
    {"pushadr", "PUSHADR [d 4]\n POP r0\n SUB r0, db", 4},
    {"mov and pop into an immediate change nothing", "MOV r0, 3\n MOV 5, 9\n PUSH 4\n POP 5", 3},
    {"globals", "MOV [d 4], 11\n ADD [d 4], 1\n MOV r0, [d 4]", 12},
    {"register-addressed memory", "MOV r2, db\n ADD r2, 8\n MOV [r2], 5\n MOV r0, [d 8]", 5},
    {"register base with the data mode", "MOV r2, 8\n MOV [d r2], 6\n MOV r0, [d 8]", 6},
    {"frame with a register base", "ENTER\n PUSH 77\n MOV r2, -4\n MOV r0, [f r2]\n LEAVE", 77},
    {"cmov zero-extends a register", ".const s, \"AB\"\n MOV r0, -1\n CMOV r0, [k $s]", 0x41},
    {"wmov zero-extends a register", ".const s, \"AB\"\n MOV r0, -1\n WMOV r0, [k $s]", 0x4241},
    {"cmov into memory keeps the other bytes", "MOV [d 0], -1\n CMOV [d 0], 0x41\n MOV r0, [d 0]", -191},
    {"wmov into memory", "MOV [d 0], 0\n WMOV [d 0], 0x12345678\n MOV r0, [d 0]", 0x5678},
    {"copy", "MOV [d 0], 0x11223344\n MOV len, 4\n COPY [d 8], [d 0]\n MOV r0, [d 8]", 0x11223344},
    {"copy with length 0 does nothing", "MOV [d 8], 9\n MOV len, 0\n COPY [d 8], [d 0]\n MOV r0, [d 8]", 9},
    {"copy of overlapping bytes", "MOV [d 0], 0x04030201\n MOV len, 3\n COPY [d 1], [d 0]\n MOV r0, [d 0]",
     0x03020101},
    {"call with arguments",
     "PUSH 5\n PUSH 7\n CALL @sub\n ADD sp, 8\n RET\nsub:\n ENTER\n MOV r0, [f 8]\n SUB r0, [f 12]\n LEAVE\n RET",
     2},
    {"packed ret skips the rest of its word", "CALL @sub\n MOV r0, cli\n RET\nsub:\n RET\n CLI\n CLI\n CLI", 0},
    {"cli and sti nest", "CLI\n CLI\n STI\n MOV r0, cli\n STI", 1},
    {"wait does nothing without a time slice", "MOV r0, 4\n WAIT\n ADD r0, 1", 5},
    {"sentinels do not stop a host call", "MOV r0, 1\n .sentinel\n ADD r0, 1\n .sentinel", 2},
    {"fixmul", "MOV r0, 0x18000\n FIXMUL r0, 0x20000", 0x30000},
    {"fixmul negative", "MOV r0, -0x18000\n FIXMUL r0, 0x20000", -0x30000},
    {"fixdiv", "MOV r0, 0x30000\n FIXDIV r0, 0x20000", 0x18000},
    {"fixdiv of a third", "MOV r0, 0x10000\n FIXDIV r0, 0x30000", 0x5555},
    {"fixdiv by zero shifts", "MOV r0, 2\n FIXDIV r0, 0", 0x20000},
    {"dint truncates toward zero", "DMOV r2, #-1.7\n DINT r0, r2", -1},
    {"dint of the most negative", "DMOV r2, #-2147483648.9\n DINT r0, r2", INT32_MIN},
    {"dint of a large value", "DMOV r2, #3e9\n DINT r0, r2", INT32_MIN},
    {"dint of nan", "DMOV r2, #nan\n DINT r0, r2", INT32_MIN},
    {"dfix", "DMOV r2, #-1.5\n DFIX r0, r2", -98304},
    {"dfix of an immediate", "DFIX r0, #2.25", 0x24000},
    {"dfix out of range", "DFIX r0, #40000.0", INT32_MIN},
    {"dflt", "DMOV r2, #1.5\n DFLT r0, r2", 0x3FC00000},
    {"dcmpe", "DMOV r0, #1.5\n DCMPE r0, #1.5", 1},
    {"dcmpg", "DMOV r0, #1.5\n DCMPG r0, #1.0", 1},
    {"dcmpl", "DMOV r0, #1.5\n DCMPL r0, #1.0", 0},
    {"dcmpng", "DMOV r0, #1.0\n DCMPNG r0, #1.0", 1},
    {"dcmpnl", "DMOV r0, #0.5\n DCMPNL r0, #1.0", 0},
    {"dcmpe with nan", "DMOV r0, #nan\n DCMPE r0, r0", 0},
};

TEST_F(Exec, IntegerResults)
{
    for (const IntCase& c : kIntCases) {
        // Each case starts with a cleared error so that the check inside RunInt sees only that
        // case's fault.
        ResetErrors();
        EXPECT_EQ(RunInt(c.body), c.expected) << c.name;
    }
}

struct DoubleCase {
    const char* name;
    const char* body;
    double expected;
};

// DMUL by the integer immediate 2 yields 3.0. DDIV by zero expects HUGE_VAL, positive infinity
// under IEEE 754. The DPUSH case pops the two stacked words into r0 and r1, which together rebuild
// 2.5.
const DoubleCase kDoubleCases[] = {
    {"dmov", "DMOV r0, #1.25", 1.25},
    {"dadd", "DMOV r0, #1.5\n DADD r0, #2.25", 3.75},
    {"dsub", "DMOV r0, #1.5\n DSUB r0, #2.25", -0.75},
    {"dmul", "DMOV r0, #1.5\n DMUL r0, 2", 3.0},
    {"ddiv", "DMOV r0, #1\n DDIV r0, #4", 0.25},
    {"ddiv by zero", "DMOV r0, #1\n DDIV r0, #0", HUGE_VAL},
    {"dneg", "DMOV r0, #2\n DNEG r0", -2.0},
    {"idbl", "MOV r2, -3\n IDBL r0, r2", -3.0},
    {"fdbl", "MOV r2, 0x3FC00000\n FDBL r0, r2", 1.5},
    {"fixdbl", "MOV r2, 0x18000\n FIXDBL r0, r2", 1.5},
    {"fixdbl negative", "MOV r2, -0x8000\n FIXDBL r0, r2", -0.5},
    {"dpush lays the double in memory order", "DPUSH #2.5\n POP r0\n POP r1", 2.5},
    {"double in global memory", "DMOV [d 8], #6.5\n DMOV r0, [d 8]", 6.5},
};

TEST_F(Exec, DoubleResults)
{
    // Exact equality works because each expected value is exactly representable in binary, such as
    // 3.75 and -0.75.
    for (const DoubleCase& c : kDoubleCases)
        EXPECT_EQ(RunDouble(c.body), c.expected) << c.name;
}

TEST_F(Exec, FixedPointHelpers)
{
    // In 16.16, 0x18000 is 1.5 and 0x20000 is 2.0, so their product 3.0 is 0x30000. A divisor of 0
    // yields 2 << 16, matching the FIXDIV case above.
    EXPECT_EQ(scFixMul(0x00018000, 0x00020000), 0x00030000);
    EXPECT_EQ(scFixDiv(0x00000002, 0), 0x00020000);
    // (-2^31)^2 = 2^62; taken down by 16 bits it is 2^46, whose low 32 bits are all zero.
    EXPECT_EQ(scFixMul(INT32_MIN, INT32_MIN), 0);
    EXPECT_EQ(scFixDiv(INT32_MIN, -1), 0); // low 32 bits of 2^47
    // vcpu_DoubleToInt truncates toward zero inside the int32 range. 2147483648.0 and -infinity,
    // both outside it, give INT32_MIN.
    EXPECT_EQ(vcpu_DoubleToInt(-1.5 * 65536.0), -98304);
    EXPECT_EQ(vcpu_DoubleToInt(2147483647.9), INT32_MAX);
    EXPECT_EQ(vcpu_DoubleToInt(2147483648.0), INT32_MIN);
    EXPECT_EQ(vcpu_DoubleToInt(-HUGE_VAL), INT32_MIN);
}

TEST_F(Exec, Fibonacci)
{
    Program p(std::string(".export fib, fib, 4\n") + kFibAssembly);
    ASSERT_NE(p.inst, nullptr);
    // fib(20) = 6765 and fib(1) = 1 come from the same instance, called twice in a row.
    EXPECT_EQ(p.Call("fib", 20), 6765);
    EXPECT_EQ(g_scErrorNo, 0) << g_scErrorMsg;
    EXPECT_EQ(p.Call("fib", 1), 1);
    // The instance is idle again after each call.
    EXPECT_EQ(p.Regs()[vcpuR_EntrySP], 0u);
}

// One fault: a function body and the exact text, wrapped by InScript before the comparison, that
// the run must leave in g_scErrorMsg.
struct ErrorCase {
    const char* name;
    const char* body;
    const char* message;
};

// The run-time errors with their fixed texts, and the faults that the
// machine now reports instead of touching memory it does not own.
const ErrorCase kErrorCases[] = {
    {"xchg", "XCHG r2, r3", "Unknown opcode:12 in the script at 4!\n"},
    {"nao reads its operand first", ".word 0\n .word 0", "Unknown opcode:0 in the script at 8!\n"},
    {"unknown packed byte", ".word 0x0000003E", "Unknown opcode 62 in the script at 4!\n"},
    {"unknown later packed byte", ".word 0x00403D3D", "Unknown opcode 64 in the script at 4!\n"},
    {"sti without cli", "STI", "multitasking violation"},
    {"call of -1", "CALL -1", "not defined function called"},
    {"empty dispatcher", "CALLEX 0, 0x50000000", "Undefined dispatcher (5) used!\n"},
    {"unknown host function", "CALLEX 0x1234, 0", "Call of an unknown host function (00001234)!\n"},
    {"memory outside the arena", "MOV r2, 0\n MOV r0, [r2]", "Invalid memory access at 0x00000000 in the script at 12!\n"},
    {"memory past the arena's end", "MOV r2, -8\n MOV [r2], 1", "Invalid memory access at 0xFFFFFFF8 in the script at 12!\n"},
    {"double read that runs past the arena", "MOV r2, -4\n DMOV r0, [r2]",
     "Invalid memory access at 0xFFFFFFFC in the script at 12!\n"},
    {"copy from an immediate", "MOV len, 16\n COPY [d 0], 5", "Invalid memory access at 0x00000000 in the script at 12!\n"},
    {"import offset outside the table", "MOV r0, [imp 400]", "Invalid import offset 400 in the script at 4!\n"},
    {"jump outside the code", "JMP @100000", "Instruction pointer 100000 outside the code in the script!\n"},
    {"negative instruction pointer", "MOV ip, -4", "Instruction pointer -4 outside the code in the script!\n"},
    {"call outside the code", "CALL @4000", "Call to address 4000 outside the code in the script at 4!\n"},
    {"stack below its floor", "loop:\n PUSH 1\n JMP @loop", "Stack overflow in the script at 4!\n"},
    {"stack below its floor by recursion", "loop:\n ENTER\n CALL @loop", "Stack overflow in the script at 4!\n"},
    {"frame below the stack's floor", "MOV sp, 8\n SUB sp, 16", "Stack overflow in the script at 12!\n"},
    {"stack pointer set below the floor", "MOV sp, -8\n PUSH 1", "Stack overflow in the script at 4!\n"},
    {"pop above the stack", "POP r0", "Stack underflow in the script at 4!\n"},
    {"return through a stray stack pointer", "MOV sp, 0x7FFFFFF0\n RET",
     "Stack underflow in the script at 12!\n"},
    {"division by zero", "MOV r0, 1\n DIV r0, 0", "Division by zero in the script at 12!\n"},
    {"modulo by zero", "MOV r0, 1\n MOD r0, 0", "Division by zero in the script at 12!\n"},
    {"unsigned division by zero", "MOV r0, 1\n OPTIONS 1\n DIV r0, 0", "Division by zero in the script at 20!\n"},
    {"most negative divided by -1", "MOV r0, 0x80000000\n DIV r0, -1",
     "Integer overflow in division in the script at 12!\n"},
    {"most negative modulo -1", "MOV r0, 0x80000000\n MOD r0, -1",
     "Integer overflow in division in the script at 12!\n"},
};

// The position in each text is where the instruction pointer stood when the fault was found, past
// the words already read. A DIV at 8 reports 12, XCHG at 0 reports 4, and opcode 0 at 0 reports 8
// after reading its operand word.
TEST_F(Exec, RuntimeErrorTexts)
{
    for (const ErrorCase& c : kErrorCases)
        EXPECT_EQ(RunError(c.body), InScript(c.message)) << c.name;
}

TEST_F(Exec, ErrorLeavesTheInstanceUsable)
{
    // bad sets r0 to 1 and then divides by zero. good is a separate entry in the same image.
    Program p(".data 8\n.export bad, bad, 0\n.export good, good, 0\nbad:\n MOV r0, 1\n DIV r0, 0\n RET\n"
              "good:\n MOV r0, 9\n RET\n");
    ASSERT_NE(p.inst, nullptr);
    // The faulting call still returns r0 as it stood, 1. The entry stack pointer and the
    // current-instance pointer are both reset afterwards.
    EXPECT_EQ(p.Call("bad"), 1);
    EXPECT_EQ(g_scErrorNo, scERR_Runtime);
    EXPECT_EQ(p.Regs()[vcpuR_EntrySP], 0u);
    EXPECT_EQ(g_scActualInstance, nullptr);
    // No ResetErrors precedes this call, so the successful run is itself what leaves g_scErrorNo
    // at 0.
    EXPECT_EQ(p.Call("good"), 9);
    EXPECT_EQ(g_scErrorNo, 0);
}

// Counts statements: every statement adds 1 to global 0.
const char* kSliceProgram = R"(
.data 16
.export f, f, 0
f:
 ADD [d 0], 1
 .sentinel
 ADD [d 0], 1
 .sentinel
 ADD [d 0], 1
 .sentinel
 ADD [d 0], 1
 .sentinel
 WAIT
 ADD [d 0], 100
 RET
)";

TEST_F(Exec, TimeSliceCountsSentinels)
{
    Program p(kSliceProgram);
    ASSERT_NE(p.inst, nullptr);
    const int f = scGet_Symbol(p.inst, "f");
    // The entry address handed to scLaunch_Instance is the first export's value; scGet_Symbol only
    // has to find f.
    const int code = int(p.inst->image->exports[0].value);
    ASSERT_GE(f, 0);

    // Speed 0: yields at every sentinel.
    ASSERT_EQ(scLaunch_Instance(p.inst, 0, code), 1);
    // At speed 0, each vcpu_Execute runs up to the next sentinel and returns 0 while the task is
    // unfinished. Each run adds one to global 0, and no instance stays current between runs.
    EXPECT_EQ(vcpu_Execute(p.inst, 0), 0);
    EXPECT_EQ(p.Global(0), 1);
    EXPECT_EQ(g_scActualInstance, nullptr);
    EXPECT_EQ(vcpu_Execute(p.inst, 0), 0);
    EXPECT_EQ(p.Global(0), 2);
    // Killing the task lets the same instance be launched again with a new speed; global 0 is set
    // back to 0 by hand before each launch.
    scKill_Instance(p.inst);

    // Speed 3: the third sentinel yields; WAIT yields with a positive slice.
    p.SetGlobal(0, 0);
    ASSERT_EQ(scLaunch_Instance(p.inst, 3, code), 1);
    // At speed 3, the run counts three sentinels before yielding, so global 0 is 3.
    EXPECT_EQ(vcpu_Execute(p.inst, 3), 0);
    EXPECT_EQ(p.Global(0), 3);
    EXPECT_EQ(vcpu_Execute(p.inst, 3), 0); // the fourth sentinel, then WAIT
    EXPECT_EQ(p.Global(0), 4);
    // The third run resumes after WAIT, adds 100 for 104 and reaches RET, so it returns 1.
    EXPECT_EQ(vcpu_Execute(p.inst, 3), 1);
    EXPECT_EQ(p.Global(0), 104);
    scKill_Instance(p.inst);

    // Speed -1: runs to the end.
    p.SetGlobal(0, 0);
    ASSERT_EQ(scLaunch_Instance(p.inst, -1, code), 1);
    // At speed -1, a single run passes every sentinel and the WAIT and finishes with 104.
    EXPECT_EQ(vcpu_Execute(p.inst, -1), 1);
    EXPECT_EQ(p.Global(0), 104);
    scKill_Instance(p.inst);
}

TEST_F(Exec, CliHoldsTheTimeSlice)
{
    Program p(R"(
.data 16
.export f, f, 0
f:
 CLI
 ADD [d 0], 1
 .sentinel
 ADD [d 0], 1
 .sentinel
 STI
 ADD [d 0], 1
 .sentinel
 ADD [d 0], 1
 RET
)");
    ASSERT_NE(p.inst, nullptr);
    const int code = int(p.inst->image->exports[0].value);
    ASSERT_EQ(scLaunch_Instance(p.inst, 0, code), 1);
    // The two sentinels between CLI and STI do not yield, so the first yield comes at the sentinel
    // after STI, with global 0 at 3. The second run adds the last 1 and returns 1.
    EXPECT_EQ(vcpu_Execute(p.inst, 0), 0);
    EXPECT_EQ(p.Global(0), 3);
    EXPECT_EQ(vcpu_Execute(p.inst, 0), 1);
    EXPECT_EQ(p.Global(0), 4);
    scKill_Instance(p.inst);
}

TEST_F(Exec, InstructionLimitEndsEachHostCallThatRunsTooLong)
{
    // `spin` never ends; `count` runs 2 + 3 x 200 instructions.
    Program p(".data 8\n.export spin, spin, 0\n.export count, count, 0\n"
              "spin:\nloop:\n JMP @loop\n"
              "count:\n MOV r0, 200\nnext:\n SUB r0, 1\n CMPG r0, 0\n JTRUE r0, @next\n RET\n");
    ASSERT_NE(p.inst, nullptr);
    // vcpu_SetCallBudget returns the previous limit, which is restored at the end so that later
    // tests keep the setting they had.
    const uint64_t old = vcpu_SetCallBudget(1000);
    EXPECT_EQ(vcpu_CallBudget(), 1000u);
    ResetErrors();
    p.Call("spin");
    // spin is cut off after 1000 instructions, with the instruction pointer at 4, past the first
    // word of the JMP at 0. The instance is left idle afterwards.
    EXPECT_EQ(std::string(g_scErrorMsg), InScript("Instruction limit (1000) exceeded in the script at 4!\n"));
    EXPECT_EQ(p.Regs()[vcpuR_EntrySP], 0u);
    // The count starts afresh with every call from the host.
    for (int i = 0; i < 3; ++i) {
        ResetErrors();
        // Three calls of count run 3 x 602 = 1806 instructions in all, more than 1000, so they
        // pass only because each call counts from zero.
        p.Call("count");
        EXPECT_EQ(g_scErrorNo, 0) << g_scErrorMsg;
    }
    // A launched task gets the same limit for each of its runs.
    ASSERT_EQ(scLaunch_Instance(p.inst, -1, int(p.inst->image->exports[0].value)), 1);
    ResetErrors();
    // A launched task's run is ended by the same limit: vcpu_Execute returns -1 and a run-time
    // error is set.
    EXPECT_EQ(vcpu_Execute(p.inst, -1), -1);
    EXPECT_EQ(g_scErrorNo, scERR_Runtime);
    scKill_Instance(p.inst);
    // No limit.
    vcpu_SetCallBudget(0);
    ResetErrors();
    p.Call("count");
    EXPECT_EQ(g_scErrorNo, 0);
    vcpu_SetCallBudget(old);
}

TEST_F(Exec, StepBudgetYieldsAtAnInstructionBoundary)
{
    Program p(".data 8\n.export f, f, 0\nf:\nloop:\n ADD [d 0], 1\n JMP @loop\n");
    ASSERT_NE(p.inst, nullptr);
    const int code = int(p.inst->image->exports[0].value);
    // vcpu_SetStepBudget returns the previous budget, which is restored before the task is killed.
    const uint64_t old = vcpu_SetStepBudget(100);
    ASSERT_EQ(scLaunch_Instance(p.inst, -1, code), 1);
    // Each run yields after 100 instructions. The loop is ADD and JMP, two instructions, so global
    // 0 grows by 50 per run, to 50 and then 100, and each run returns 0 because the task is
    // unfinished.
    EXPECT_EQ(vcpu_Execute(p.inst, -1), 0);
    EXPECT_EQ(p.Global(0), 50);
    EXPECT_EQ(vcpu_Execute(p.inst, -1), 0);
    EXPECT_EQ(p.Global(0), 100);
    vcpu_SetStepBudget(old);
    scKill_Instance(p.inst);
}

} // namespace
