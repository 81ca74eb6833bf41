// The decoded form of the virtual CPU against the plain interpreter: every
// program here runs in both forms from the same state, and the results, the
// errors and the whole data block (registers, globals, stack) must be the
// same. With QEL_VCPU_PLAIN set, the whole suite runs on the plain form.
#include <gtest/gtest.h>

#include "cc_test_util.h"
#include "vcpu_test_util.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class PlainFormEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* v = std::getenv("QEL_VCPU_PLAIN");
        if (v && v[0] && v[0] != '0')
            vcpu_SetFastForm(false);
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new PlainFormEnvironment);

int32_t FormsHostAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

struct Outcome {
    bool completed = false;
    uint32_t result[2] = {};
    int error = 0;
    std::string message;
    std::vector<uint8_t> block;
};

std::vector<uint8_t> Block(scInstance* inst)
{
    const uint8_t* p = scArenaPtr(inst->data, inst->dataBytes);
    return std::vector<uint8_t>(p, p + inst->dataBytes);
}

Outcome RunIn(bool fast, scInstance* inst, int entry, const std::vector<uint32_t>& args)
{
    const bool old = vcpu_SetFastForm(fast);
    g_scErrorNo = 0;
    g_scErrorMsg[0] = 0;
    Outcome o;
    o.completed = scVCall_Instance2(inst, entry, -1, args.data(), int(args.size() * 4), o.result);
    o.error = g_scErrorNo;
    o.message = g_scErrorMsg;
    o.block = Block(inst);
    vcpu_SetFastForm(old);
    return o;
}

// Runs the call in the plain form, puts the data block back as it was, runs
// it in the decoded form and compares.
void ExpectFormsAgree(scInstance* inst, const char* name, const std::vector<uint32_t>& args,
                      const std::string& what)
{
    const int entry = scGet_Symbol(inst, name);
    ASSERT_GE(entry, 0) << what << ": " << name;
    const std::vector<uint8_t> before = Block(inst);
    const Outcome plain = RunIn(false, inst, entry, args);
    std::memcpy(scArenaPtr(inst->data, inst->dataBytes), before.data(), before.size());
    const Outcome fast = RunIn(true, inst, entry, args);
    EXPECT_EQ(plain.completed, fast.completed) << what;
    EXPECT_EQ(plain.result[0], fast.result[0]) << what;
    EXPECT_EQ(plain.result[1], fast.result[1]) << what;
    EXPECT_EQ(plain.error, fast.error) << what;
    EXPECT_EQ(plain.message, fast.message) << what;
    EXPECT_TRUE(plain.block == fast.block) << what << ": the data blocks differ";
}

struct Program {
    const char* title;
    const char* text;
    const char* function;
    std::vector<uint32_t> args;
};

const Program kCompiled[] = {
    {"fib", "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }", "fib", {15}},
    {"sieve",
     "int sieve[500];\n"
     "int primes(int n) { int i; int j; int count = 0;\n"
     "  for (i = 0; i < n; i++) sieve[i] = 1;\n"
     "  for (i = 2; i < n; i++) if (sieve[i]) { count++; for (j = i + i; j < n; j = j + i) sieve[j] = 0; }\n"
     "  return count; }",
     "primes", {500}},
    {"host calls",
     "import int forms_host_add(int a, int b);\n"
     "int hostcalls(int n) { int i; int t = 0; for (i = 0; i < n; i++) t = forms_host_add(t, i); return t; }",
     "hostcalls", {100}},
    {"unsigned and signed arithmetic",
     "unsigned u; int s; int r[12];\n"
     "int f(int a, int b) { u = a; s = a;\n"
     "  r[0] = u > b; r[1] = s > b; r[2] = u / 3; r[3] = s / 3; r[4] = u % 7; r[5] = s % 7;\n"
     "  r[6] = u >> 3; r[7] = s >> 3; r[8] = s << b; r[9] = (s & b) | (s ^ 5);\n"
     "  r[10] = !s + (s && b) + (s || 0); r[11] = -s; return r[0] + r[1]; }",
     "f", {0x80000005u, 3}},
    {"doubles, floats and fixed",
     "double d; float f; fixed x; int i;\n"
     "double g(int a) { d = a; d = d * 1.5 + 0.25; f = d; d = d / f - (d > 2.0) + (d <= 1.0);\n"
     "  x = (fixed)a; x = x * (fixed)2 / (fixed)3; i = (int)x + (int)(d * 1000.0);\n"
     "  d = d + i + (double)x - f; return d; }",
     "g", {7}},
    {"structures and arrays of them",
     "struct P { int x; int y; double w; };\n"
     "P ps[16]; P q;\n"
     "int h(int n) { int i; int t = 0;\n"
     "  for (i = 0; i < 16; i++) { ps[i].x = i * n; ps[i].y = i - n; ps[i].w = i * 0.5; }\n"
     "  for (i = 0; i < 16; i++) t = t + ps[i].x * ps[i].y + (int)ps[i].w;\n"
     "  q = ps[3]; return t + q.x; }",
     "h", {5}},
    {"division by zero in a nested call",
     "int z;\nint d(int a) { return a / z; }\nint e(int a) { return d(a) + 1; }",
     "e", {5}},
    {"endless recursion", "int r(int n) { int a[4]; a[0] = n; return r(n + 1) + a[0]; }", "r", {1}},
    {"pointers out of the arena", "int p(int a) { int* q = (int*)a; return *q; }", "p", {16}},
    {"nested floating arithmetic in a loop",
     "double fl(int n) { int i; double a = 0.0;\n"
     "  for (i = 0; i < n; i++) a = a + ((i * 0.5 + 1.25) * (i - 3.5) / (i + 1.0)) - a * 0.001;\n"
     "  return a; }",
     "fl", {40}},
    {"characters and shorts",
     "char text[64]; short w[16]; char c; short h; int sum;\n"
     "int ch(int n) { int i; char* p; short* q; p = &text[0]; q = &w[0];\n"
     "  for (i = 0; i < 63; i++) text[i] = 'a' + (i * n) % 26;\n"
     "  text[63] = 0; sum = 0;\n"
     "  for (i = 0; text[i]; i++) { c = text[i]; sum = sum * 31 + c; if (c == 'q') text[i] = 'Q'; }\n"
     "  for (i = 0; i < 16; i++) { w[i] = i * 5000 - n; q[i] += 3; }\n"
     "  h = w[15]; c = 300 + n; p[1] = p[2]; text[5]++; w[2] -= 7;\n"
     "  return sum + h + c + text[1] + w[2] + w[3]; }",
     "ch", {7}},
    {"loop with a switch",
     "int w(int n) { int i; int t = 0; for (i = 0; i < n; i++) { switch (i % 4) { case 0: t++; break;\n"
     "  case 1: t = t + 2; break; case 2: t--; break; default: t = t * 2; } } return t; }",
     "w", {50}},
};

} // namespace

TEST(VcpuForms, CompiledProgramsAgree)
{
    cctest::InitCompiler();
    scAdd_External_Symbol("forms_host_add", &FormsHostAdd);
    for (const Program& p : kCompiled) {
        const std::string text = std::string(p.text) + "\nexport " + p.function + ";\n";
        cctest::Script s(text);
        ASSERT_TRUE(s.Ok()) << p.title;
        ExpectFormsAgree(s.inst, p.function, p.args, p.title);
    }
    scRemove_External_Symbol("forms_host_add");
}

TEST(VcpuForms, AgreeOnEveryYieldOfStatementSlicesAndStepBudgets)
{
    cctest::InitCompiler();
    g_scStatementSentinels = 1;
    cctest::Script s("int n;\nint f() { int i; for (i = 0; i < 20; i++) { n = n + i; secured n = n * 1; } return n; }\n"
                     "export f;\n");
    g_scStatementSentinels = 0;
    ASSERT_TRUE(s.Ok());
    const int code = int(s.inst->image->exports[0].value);
    const std::vector<uint8_t> before = Block(s.inst);
    for (int speed : {-1, 0, 1, 3}) {
        for (uint64_t budget : {0, 1, 7, 50}) {
            std::vector<std::vector<uint8_t>> blocks[2];
            std::vector<int> results[2];
            for (int form = 0; form < 2; ++form) {
                std::memcpy(scArenaPtr(s.inst->data, s.inst->dataBytes), before.data(), before.size());
                const bool old = vcpu_SetFastForm(form == 1);
                const uint64_t oldBudget = vcpu_SetStepBudget(budget);
                ASSERT_EQ(scLaunch_Instance(s.inst, speed, code), 1);
                for (int run = 0; run < 400; ++run) {
                    const int r = vcpu_Execute(s.inst, speed);
                    results[form].push_back(r);
                    blocks[form].push_back(Block(s.inst));
                    if (r != 0)
                        break;
                }
                scKill_Instance(s.inst);
                vcpu_SetStepBudget(oldBudget);
                vcpu_SetFastForm(old);
            }
            EXPECT_EQ(results[0], results[1]) << "speed " << speed << ", budget " << budget;
            EXPECT_TRUE(blocks[0] == blocks[1]) << "speed " << speed << ", budget " << budget;
            EXPECT_EQ(results[0].back(), 1) << "speed " << speed << ", budget " << budget;
        }
    }
}

TEST(VcpuForms, AssembledFaultsAgree)
{
    // Hand-written code that the compiler never writes: unaligned and wild
    // jumps, stray stack pointers, writes into the register block, the
    // unsigned option, immediates as destinations, packed words.
    const char* const bodies[] = {
        "MOV r0, 5\n JMP 2",
        "MOV r0, 5\n MOV r3, @target\n ADD r3, 2\n MOV [r3], 1\ntarget:\n RET",
        "MOV sp, 8\n SUB sp, 16",
        "MOV sp, 0x7FFFFFF0\n RET",
        "MOV r2, 0\n MOV r0, [r2]",
        "MOV r2, -8\n MOV [r2], 1",
        "PUSHADR r5\n POP r2\n MOV [r2], 7\n MOV r0, r5",
        "PUSHADR r244\n POP r2\n MOV [r2], @done\n MOV r0, 1\n RET\ndone:\n MOV r0, 2\n RET",
        "MOV r0, 0x80000000\n OPTIONS 1\n CMPG r0, 1",
        "MOV r0, 0x80000000\n OPTIONS 1\n DIV r0, 3\n MOD r0, 0",
        "MOV 5, 6\n MOV r0, 1",
        "CLI\n STI\n STI",
        "MOV r0, 1\n NOP\n ENTER\n LEAVE\n MOV r1, 2",
        "MOV len, 8\n COPY [d 0], [d 4]\n MOV r0, [d 0]",
        "MOV r0, 3\nloop:\n SUB r0, 1\n JTRUE r0, @loop\n MOV r1, ip",
        "DMOV r0, #1.5\n DADD r0, #2.25\n DINT r2, r0\n DCMPG r0, #3.0\n DMOV r4, [d 0]\n IDBL r6, r2\n FDBL r8, r2",
        "CALL -1",
        "CALL @4000",
        "JMP @100000",
        "MOV r0, [imp 400]",
        "!MOV r0, 1\n ADD r0, 2", // falls off the end of the code
        // A word of data in the code that reads as the first word of a
        // two-word instruction: the code after it is reached by a jump only.
        "MOV r0, 5\n JMP @skip\n .word 0x0000010B\nskip:\n ADD r0, 2\n MOV r1, r0",
        "MOV r0, 0\n MOV r2, 4\n JMP @loop\n .word 0x0000010B\nloop:\n ADD r0, r2\n SUB r2, 1\n JTRUE r2, @loop\n"
        " .word 0x0000010B\n MOV r1, 7",
        // Instructions the decoded form runs two at a time: a register loaded
        // and made a double, two floating operations on one register (the
        // second reading what the first wrote), a jump to the second of such
        // a pair, a fault in the first.
        "MOV r2, 7\n IDBL r4, r2\n DINT r0, r4\n MOV r6, [d 0]\n IDBL r6, r6",
        "MOV r2, 3\n JMP @second\n MOV r2, 5\nsecond:\n IDBL r4, r2\n DINT r0, r4",
        "DMOV r2, #1.5\n DMUL r2, #4.0\n DADD r2, #0.5\n DSUB r2, r2\n DMOV r4, [d 0]\n DDIV r4, #2.0\n"
        " DADD r2, r4\n DMUL r2, r2\n DINT r0, r2",
        "DMOV r2, #1.5\n JMP @second\n DMOV r2, #8.0\nsecond:\n DMUL r2, #3.0\n DINT r0, r2",
        "MOV fp, 0x7FFFFF00\n DMOV r2, [f 8]\n DADD r2, #1.0\n DINT r0, r2",
        // Byte and 16-bit moves: a register is zeroed before the low bytes
        // are copied (also from itself), memory keeps its other bytes, and
        // faults at the arena's end or in the register block.
        "MOV r0, 0x12345678\n MOV r1, 0xFFFFFFFF\n CMOV r1, r0\n MOV r2, -1\n WMOV r2, r0\n CMOV r0, r0",
        "MOV [d 0], 0x11223344\n CMOV [d 0], 0xAB\n WMOV [d 1], 0xCDEF\n MOV r0, [d 0]\n CMOV r1, [d 3]\n"
        " WMOV r2, [d 2]",
        "MOV r2, 5\n MOV r3, 0xBEEF\n WMOV [d r2], r3\n CMOV [f 8], r3\n MOV r0, [d 4]\n CMOV r1, [d r2]",
        "MOV r2, -1\n CMOV r0, [r2]",
        "MOV r2, -2\n WMOV [r2], 7",
        "PUSHADR r5\n POP r2\n CMOV [r2], 7\n WMOV [r2], 0x102\n MOV r0, r5",
        "CMOV sp, 4\n MOV r0, 1",
        "MOV r0, 9\n CMOV 5, r0\n WMOV r1, ip",
        // A return into the middle of an instruction (its immediate is a RET).
        "MOV r0, 1\n MOV r3, @x\n ADD r3, 4\n PUSH r3\n RET\nx:\n MOV r1, 0x3D3D3D37\n MOV r0, 9",
    };
    for (const char* body : bodies) {
        std::string error;
        const bool noReturn = body[0] == '!';
        const std::string text = vcputest::WithPrologue(std::string(".data 16\n.export f, f, 0\nf:\n ") +
                                                        (body + (noReturn ? 1 : 0)) + (noReturn ? "\n" : "\n RET\n"));
        scScript* script = scAssemble_Image(text, &error);
        if (!script) {
            ADD_FAILURE() << body << ": " << error;
            continue;
        }
        scInstance* inst = scCreate_Instance(script, "");
        ASSERT_NE(inst, nullptr) << body;
        ExpectFormsAgree(inst, "f", {}, body);
        scFree_Instance(inst);
        scFree_Script(script);
    }
}
