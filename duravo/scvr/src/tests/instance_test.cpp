// Instances, forks, the task list, calls between scripts and the host, and
// the lifetime rules that keep the host safe.
#include "duravo/scvr/src/tests/vcpu_test_util.h"

#include <cstring>

namespace {

using namespace vcputest;

// Instance tests share the VcpuTest fixture and the Program helper, which builds, loads and
// instantiates one image.
class Instances : public VcpuTest {};

// ---------------------------------------------------------------- creation

TEST_F(Instances, CreationAppliesInitialDataAndRunsTheInitialisationCode)
{
    // The variable lives in the arena so the script can reach it through the word registered for
    // t_hostvar.
    static int32_t* hostVar = nullptr;
    const uint32_t hv = scArenaAlloc(4);
    hostVar = scArenaGet<int32_t>(hv);
    *hostVar = 77;
    scAdd_External_Variable("t_hostvar", hv);
    // Each .initreloc form is checked below by its result: -1 gives a data-base address, -2 a
    // constant's address, -3 the word at data offset 0, -4 the word reached through the import.
    Program p(R"(
.data 40
.const s, "text"
.import t_hostvar, var
.exportvar g, 0
.exportvar hv, 28
.initword 0, 1234
.initbytes 8, "hi"
.initreloc 16, -1, 8
.initreloc 20, -2, $s
.initreloc 24, -3, 0, 4
.initreloc 28, -4, $t_hostvar, 4
.init myinit
myinit:
 ADD [d 32], 1
 MOV r2, [imp t_hostvar]
 MOV r3, [r2]
 MOV [d 36], r3
 RET
)");
    ASSERT_NE(p.inst, nullptr) << g_scErrorMsg;
    EXPECT_EQ(p.Global(0), 1234);
    EXPECT_STREQ(static_cast<const char*>(scInstance_Global(p.inst, 8, 3)), "hi");
    const uint32_t* regs = p.Regs();
    // Offset 16 holds the instance's data base plus 8, an absolute address rather than an offset.
    EXPECT_EQ(uint32_t(p.Global(16)), regs[vcpuR_DataBase] + 8);
    EXPECT_STREQ(scArenaStr(uint32_t(p.Global(20))), "text");
    EXPECT_EQ(p.Global(24), 1234);
    EXPECT_EQ(p.Global(28), 77);
    EXPECT_EQ(p.Global(32), 1); // the initialisation code ran once
    EXPECT_EQ(p.Global(36), 77); // through the import slot
    EXPECT_EQ(scGet_Symbol(p.inst, "g"), 0);
    EXPECT_EQ(scGet_Symbol(p.inst, "hv"), 28);
    // Globals begin 1024 bytes into the instance's data block, and a 4-byte read at offset 40 of a
    // 40-byte data area is refused with nullptr.
    EXPECT_EQ(scInstance_Global(p.inst, 0, 4), scArenaPtr(p.inst->data + 1024, 4));
    EXPECT_EQ(scInstance_Global(p.inst, 40, 4), nullptr);
    // Registers of a fresh instance.
    EXPECT_EQ(regs[vcpuR_StackBase], regs[vcpuR_DataBase] + 40);
    EXPECT_EQ(regs[vcpuR_SP], 4000u);
    EXPECT_EQ(regs[vcpuR_EntrySP], 0u);
    EXPECT_EQ(regs[vcpuR_ConstBase], p.script->address + p.script->constOffset);
    scRemove_External_Symbol("t_hostvar");
    scArenaFree(hv);
}

TEST_F(Instances, UnresolvedImportGivesNoInstance)
{
    scScript* s = Image(".import Dialog, 4\n");
    ASSERT_NE(s, nullptr);
    const uint32_t blocks = scArenaLiveBlocks();
    const uint32_t handles = scHandleLiveCount();
    EXPECT_EQ(scCreate_Instance(s, ""), nullptr);
    // No instance exists yet, so the message names no script.
    EXPECT_STREQ(g_scErrorMsg, "Runtime error  in :Unresolved reference to `Dialog'");
    EXPECT_EQ(g_scErrorNo, scERR_Runtime);
    // The partly built instance was released.
    EXPECT_EQ(scArenaLiveBlocks(), blocks);
    EXPECT_EQ(scHandleLiveCount(), handles);
    EXPECT_EQ(s->users, 0);
    scFree_Script(s);
}

// Two rounds create, fill with -1 and free an instance, so the second round checks that a reused
// data block is zeroed again.
TEST_F(Instances, DataBlockStartsZeroed)
{
    scScript* s = Image(".data 256\n.export fill, fill, 0\nfill:\n MOV r2, 0\nl:\n MOV [d r2], -1\n ADD r2, 4\n"
                        " MOV r3, r2\n CMPL r3, 256\n JTRUE r3, @l\n RET\n");
    ASSERT_NE(s, nullptr);
    for (int round = 0; round < 2; ++round) {
        scInstance* inst = scCreate_Instance(s, "");
        ASSERT_NE(inst, nullptr);
        const uint8_t* block = scArenaPtr(inst->data, inst->dataBytes);
        for (uint32_t i = 0; i < inst->dataBytes; ++i) {
            // Only the registers set at creation may be non-zero.
            if (i >= 960 && i < 1024)
                continue;
            ASSERT_EQ(block[i], 0) << "byte " << i << " round " << round;
        }
        scCall_Instance(inst, scGet_Symbol(inst, "fill"));
        EXPECT_EQ(*static_cast<int32_t*>(scInstance_Global(inst, 252, 4)), -1);
        scFree_Instance(inst);
    }
    scFree_Script(s);
}

TEST_F(Instances, BadImagesGiveNoInstance)
{
    EXPECT_EQ(scCreate_Instance(nullptr, ""), nullptr);
    EXPECT_EQ(scGet_Symbol(nullptr, "f"), -1);
}

// ---------------------------------------------------------------- calls

const char* kCalls = R"(
.data 16
.exportvar v0, 0
.exportvar v4, 4
.export sum2, sum2, 8
.export dbl, dbl, 0
.export getv, getv, 0
sum2:
 ENTER
 MOV r0, [f 12]
 MUL r0, 1000
 ADD r0, [f 8]
 LEAVE
 RET
dbl:
 DMOV r0, #2.5
 RET
getv:
 MOV r0, [d 4]
 RET
)";

TEST_F(Instances, HostCallsPassExplicitArguments)
{
    Program p(kCalls);
    ASSERT_NE(p.inst, nullptr);
    // sum2 returns [f 12] * 1000 + [f 8], so arguments 5 and 7 give 7 * 1000 + 5 = 7005.
    EXPECT_EQ(p.Call("sum2", 5, 7), 7005);
    // Fewer words than the function takes: the rest are zero, nothing is
    // read past what was passed.
    EXPECT_EQ(p.Call("sum2", 5), 5);
    const int32_t one[1] = {9};
    // Passing 8 as the byte count with a 4-byte buffer gives 0 * 1000 + 9 = 9.
    EXPECT_EQ(scVCall_Instance(p.inst, p.Entry("sum2"), 8, one, 4), 9);
    // More words than it takes: only its block is passed.
    EXPECT_EQ(p.Call("sum2", 1, 2, 3), 2001);
    uint32_t r[2];
    // A byte count of -1 takes the function's own count; the two result words hold a double.
    EXPECT_TRUE(scVCall_Instance2(p.inst, p.Entry("dbl"), -1, nullptr, 0, r));
    double d;
    std::memcpy(&d, r, 8);
    EXPECT_EQ(d, 2.5);
    p.SetGlobal(4, 31);
    EXPECT_EQ(p.Call("getv"), 31);
}

TEST_F(Instances, CallFailures)
{
    Program p(kCalls);
    ASSERT_NE(p.inst, nullptr);
    ResetErrors();
    EXPECT_EQ(scCall_Instance(nullptr, 0), 0);
    EXPECT_STREQ(g_scErrorMsg, "Runtime error  in :Invalid instance!");
    ResetErrors();
    // An entry of -1 is reported as a missing function, with the script's title.
    EXPECT_EQ(scCall_Instance(p.inst, -1), 0);
    EXPECT_STREQ(g_scErrorMsg, "Runtime error  in :Function not found in `Untitled'!");
    // An entry that is no export's value word.
    ResetErrors();
    EXPECT_EQ(scCall_Instance(p.inst, p.Entry("sum2") + 1), 0);
    EXPECT_EQ(g_scErrorNo, scERR_Runtime);
    // A variable's entry with the byte count of its entry: -1, no message.
    ResetErrors();
    const int v4 = p.Entry("v4");
    EXPECT_EQ(v4, 4);
    const scExportEntry& var = p.script->exports[1];
    // Calling a variable's entry returns -1 and leaves both the error code and the message empty.
    EXPECT_EQ(scVCall_Instance(p.inst, int(var.valueOffset), -1, nullptr, 0), -1);
    EXPECT_EQ(g_scErrorNo, 0);
    EXPECT_STREQ(g_scErrorMsg, "");
    EXPECT_EQ(p.Entry("nothing"), -1);
    EXPECT_EQ(scGet_Symbol(p.inst, "v0"), 0);
}

// ---------------------------------------------------------------- host functions

struct V3 {
    float x, y, z;
};
struct P2 {
    int32_t a, b;
};
struct S4 {
    int16_t a, b;
};

// A host object reached by handle; Add returns the new total, so the count test reads 5 + 2 = 7.
struct Counter {
    int n = 0;
    int Add(int k) { return n += k; }
};

int g_hostCalls = 0;
int t_add(int a, int b) { return a + b; }
double t_half(double v) { return v / 2; }
int t_len(const char* s) { return int(std::strlen(s)); }
V3 t_vec(float f) { return V3{f, f * 2, f * 3}; }
P2 t_pair(int a) { return P2{a, -a}; }
S4 t_small() { return S4{3, 4}; }
// The count in n is bounded by the varargs actually passed as well, so a large n reads no further
// than rest.count words.
int t_sum(int n, scVarArgs rest)
{
    int s = 0;
    for (int i = 0; i < n && uint32_t(i) < rest.count; ++i)
        s += int32_t(rest.words[i]);
    return s;
}
// Sets an error code without a message, to check how the run-time reports such a failure.
void t_priority() { g_scErrorNo = scERR_Priority; }
void t_out(int* out) { *out = 5; }
void t_bye() { ++g_hostCalls; }
float t_float() { return 0.75f; }
int64_t t_wide() { return 0x123456789LL; }

} // namespace

// Registers Counter as a handle kind, so Counter pointers cross into scripts as table handles of
// kind kScHandleFirstHostKind.
template <>
struct scHandleTraits<Counter> : scTableHandleTraits<Counter, kScHandleFirstHostKind> {};

namespace {

Counter g_counter;
Counter* t_counter() { return &g_counter; }
int t_count(Counter* c) { return c ? c->n : -1; }

// Registers every host function kHostCalls imports; each test calls this before building its
// program, since imports are resolved at instance creation.
void RegisterHostFunctions()
{
    scAdd_External_Symbol("t_add", &t_add);
    scAdd_External_Symbol("t_half", &t_half);
    scAdd_External_Symbol("t_len", &t_len);
    scAdd_External_Symbol("t_vec", &t_vec);
    scAdd_External_Symbol("t_pair", &t_pair);
    scAdd_External_Symbol("t_small", &t_small);
    scAdd_External_Symbol("t_sum", &t_sum);
    scAdd_External_Symbol("t_priority", &t_priority);
    scAdd_External_Symbol("t_out", &t_out);
    scAdd_External_Symbol("t_bye", &t_bye);
    scAdd_External_Symbol("t_float", &t_float);
    scAdd_External_Symbol("t_wide", &t_wide);
    scAdd_External_Symbol("t_counter", &t_counter);
    scAdd_External_Symbol("t_count", &t_count);
    // The script passes the object handle as the first word pushed last, before the int argument.
    scAdd_External_Method<&Counter::Add>("Counter.Add");
}

const char* kHostCalls = R"(
.data 64
.const hello, "hello"
.import t_add, 8
.import t_half, 8
.import t_len, 4
.import t_vec, 8
.import t_pair, 8
.import t_small, 4
.import t_sum, 16
.import t_priority, 0
.import t_out, 4
.import t_float, 0
.import t_wide, 0
.import t_counter, 0
.import t_count, 4
.import Counter.Add, 8
.export add, add, 0
.export half, half, 0
.export len, len, 0
.export vec, vec, 0
.export pair, pair, 0
.export small, small, 0
.export sum, sum, 0
.export prio, prio, 0
.export out, out, 0
.export flt, flt, 0
.export wide, wide, 0
.export count, count, 0
.export badsize, badsize, 0
.export badstr, badstr, 0
.export badobj, badobj, 0
.export discard, discard, 0
add:
 PUSH 4
 PUSH 3
 CALLEX [imp t_add], 8
 RET
half:
 DPUSH #5.0
 CALLEX [imp t_half], 0x04000008
 RET
len:
 PUSHADR [k $hello]
 CALLEX [imp t_len], 4
 RET
vec:
 PUSH 0x40000000          ; 2.0f
 PUSHADR [d 0]            ; hidden result address (kind 1)
 CALLEX [imp t_vec], 0x00400008
 MOV r2, [d 8]
 MOV [d 20], r0
 RET
pair:
 PUSH 6
 PUSHADR [d 24]           ; result address (kind 5)
 CALLEX [imp t_pair], 0x01400008
 RET
small:
 PUSHADR [d 32]           ; result address (kind 4)
 CALLEX [imp t_small], 0x01000004
 RET
sum:
 PUSH 30
 PUSH 20
 PUSH 10
 PUSH 3
 CALLEX [imp t_sum], 16
 RET
prio:
 CALLEX [imp t_priority], 0
 RET
out:
 PUSHADR [d 40]
 CALLEX [imp t_out], 4
 MOV r0, [d 40]
 RET
flt:
 CALLEX [imp t_float], 0x04000000
 RET
wide:
 PUSHADR [d 48]
 CALLEX [imp t_wide], 0x01400004
 RET
count:
 CALLEX [imp t_counter], 0
 MOV r5, r0
 PUSH 5
 PUSH r5
 CALLEX [imp Counter.Add], 0x08000008
 PUSH 2
 PUSH r5
 CALLEX [imp Counter.Add], 0x08000008
 RET
badsize:
 PUSH 1
 CALLEX [imp t_add], 4
 RET
badstr:
 PUSH 12
 CALLEX [imp t_len], 4
 RET
badobj:
 PUSH 5
 PUSH 0x12345
 CALLEX [imp Counter.Add], 0x08000008
 RET
discard:
 MOV r0, 99
 PUSH 1
 PUSH 1
 CALLEX [imp t_add], 0x00200008
 RET
)";

// Each result form in turn: int, double, string argument, struct results written through a result
// address, varargs, an out pointer, float, a 64-bit value, handle-bound methods and a discarded
// result.
TEST_F(Instances, HostFunctionsThroughTypedThunks)
{
    RegisterHostFunctions();
    Program p(kHostCalls);
    ASSERT_NE(p.inst, nullptr) << g_scErrorMsg;
    // The stack pointer before any call, compared at the end.
    const uint32_t sp = p.Regs()[vcpuR_SP];
    EXPECT_EQ(p.Call("add"), 7);
    uint32_t r[2];
    ASSERT_TRUE(scVCall_Instance2(p.inst, p.Entry("half"), -1, nullptr, 0, r));
    double d;
    std::memcpy(&d, r, 8);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(p.Call("len"), 5);

    // A 12-byte struct result goes to the hidden result address, which comes
    // back in r0.
    p.Call("vec");
    const V3* v = static_cast<const V3*>(scInstance_Global(p.inst, 0, 12));
    EXPECT_EQ(v->x, 2.0f);
    EXPECT_EQ(v->y, 4.0f);
    EXPECT_EQ(v->z, 6.0f);
    EXPECT_EQ(uint32_t(p.Global(20)), p.Regs()[vcpuR_DataBase]);

    p.Call("pair");
    EXPECT_EQ(p.Global(24), 6);
    EXPECT_EQ(p.Global(28), -6);
    p.Call("small");
    EXPECT_EQ(p.Global(32), 0x00040003);
    // The pushes put 3 nearest the top, so n is 3 and the rest are 10, 20, 30, summing to 60.
    EXPECT_EQ(p.Call("sum"), 60);
    EXPECT_EQ(p.Call("out"), 5);
    ASSERT_TRUE(scVCall_Instance2(p.inst, p.Entry("flt"), -1, nullptr, 0, r));
    std::memcpy(&d, r, 8);
    EXPECT_EQ(d, 0.75);
    p.Call("wide");
    // The 64-bit result is stored low word first: 0x23456789 at 48 and the 1 above it at 52.
    EXPECT_EQ(uint32_t(p.Global(48)), 0x23456789u);
    EXPECT_EQ(p.Global(52), 1);

    // Methods on an object held by handle.
    g_counter.n = 0;
    // t_counter returns g_counter's handle, and both Add calls go through it: 5 + 2 = 7.
    EXPECT_EQ(p.Call("count"), 7);
    EXPECT_EQ(g_counter.n, 7);

    // A discarded result leaves r0 alone.
    EXPECT_EQ(p.Call("discard"), 99);
    EXPECT_EQ(g_scErrorNo, 0) << g_scErrorMsg;
    // CALLEX pops the arguments.
    EXPECT_EQ(p.Regs()[vcpuR_SP], sp);
}

TEST_F(Instances, HostCallFaultsStopTheRun)
{
    RegisterHostFunctions();
    Program p(kHostCalls);
    ASSERT_NE(p.inst, nullptr);
    ResetErrors();
    p.Call("badsize");
    // The low part of the CALLEX word is the argument byte count; 4 against t_add's two ints fails
    // the check.
    EXPECT_STREQ(g_scErrorMsg, InScript("Host function `t_add' takes 8 bytes of arguments, not 4!\n").c_str());
    ResetErrors();
    p.Call("badstr");
    // 12 is no string address, so the argument is refused before t_len is called.
    EXPECT_STREQ(g_scErrorMsg, InScript("Invalid argument 1 in call of host function `t_len'!\n").c_str());
    ResetErrors();
    p.Call("badobj");
    // 0x12345 is no live Counter handle, so Counter.Add is never reached.
    EXPECT_STREQ(g_scErrorMsg, InScript("Invalid object in call of host function `Counter.Add'!\n").c_str());
    ResetErrors();
    // The host function left code 102 without a text: the report follows the
    // standing (empty) text.
    p.Call("prio");
    EXPECT_STREQ(g_scErrorMsg, ",\nRuntime error  in `Untitled':Priority violation!");
    EXPECT_EQ(g_scErrorNo, scERR_Priority);

    // A stale handle resolves to nothing.
    const uint32_t h = scHandleOf(&g_counter, kScHandleFirstHostKind);
    EXPECT_EQ(scHandleGet(h, kScHandleFirstHostKind), &g_counter);
    scHandleDrop(&g_counter, kScHandleFirstHostKind);
    EXPECT_EQ(scHandleGet(h, kScHandleFirstHostKind), nullptr);
}

// The second registration replaces the first: t_count takes one word, where t_add takes two.
TEST_F(Instances, RegisteringANameAgainKeepsTheLastOne)
{
    scAdd_External_Symbol("t_twice", &t_add);
    scAdd_External_Symbol("t_twice", &t_count);
    uint32_t word;
    ASSERT_TRUE(scFind_External_Symbol("t_twice", &word));
    EXPECT_EQ(scFind_Host_Function(word)->name, "t_twice");
    EXPECT_EQ(scFind_Host_Function(word)->words, 1u);
    // A word that was never registered finds no host function.
    EXPECT_EQ(scFind_Host_Function(0x1234), nullptr);
}

// ---------------------------------------------------------------- script-to-script calls

TEST_F(Instances, CallsIntoAnotherInstanceGoThroughHandles)
{
    // b exports twice, taking 4 bytes and returning its argument doubled, so passing 21 gives 42.
    Program b(".export twice, twice, 4\ntwice:\n ENTER\n MOV r0, [f 8]\n ADD r0, r0\n LEAVE\n RET\n");
    Program a(R"(
.data 32
.export callb, callb, 0
callb:
 PUSH 21
 PUSHADR [d 0]
 CALLEX 12, 0x02000008
 RET
)");
    ASSERT_NE(a.inst, nullptr);
    ASSERT_NE(b.inst, nullptr);
    // The script object: word 1 the instance handle, word 3 the export entry.
    a.SetGlobal(4, int32_t(scInstance_Handle(b.inst)));
    a.SetGlobal(12, b.Entry("twice"));
    EXPECT_EQ(a.Call("callb"), 42);
    EXPECT_EQ(g_scErrorNo, 0) << g_scErrorMsg;

    // A value that is no live instance handle is refused, never used as a
    // pointer.
    for (int32_t bad : {0, 0x12345, int32_t(scInstance_Handle(b.inst) + (1u << kScHandleIndexBits))}) {
        ResetErrors();
        a.SetGlobal(4, bad);
        a.Call("callb");
        EXPECT_STREQ(g_scErrorMsg, "Runtime error  in `Untitled':Invalid instance!") << bad;
    }
    // After b is freed, its old handle is refused the same way.
    const uint32_t stale = scInstance_Handle(b.inst);
    scFree_Instance(b.inst);
    b.inst = nullptr;
    ResetErrors();
    a.SetGlobal(4, int32_t(stale));
    a.Call("callb");
    EXPECT_STREQ(g_scErrorMsg, "Runtime error  in `Untitled':Invalid instance!");
}

scInstance* g_self = nullptr;
std::string g_nestedMessage;
// Called from inside outer, so the nested call finds its own instance running; the message is
// saved before the outer run goes on.
int t_reenter()
{
    scCall_Instance(g_self, scGet_Symbol(g_self, "val"));
    g_nestedMessage = g_scErrorMsg;
    return 5;
}

TEST_F(Instances, CallingARunningInstanceIsRefused)
{
    scAdd_External_Symbol("t_reenter", &t_reenter);
    Program p(".import t_reenter, 0\n.export outer, outer, 0\n.export val, val, 0\n"
              "outer:\n CALLEX [imp t_reenter], 0\n ADD r0, 1\n RET\nval:\n MOV r0, 3\n RET\n");
    ASSERT_NE(p.inst, nullptr);
    g_self = p.inst;
    // The nested call failed, yet the host function still returned 5, and outer adds 1.
    EXPECT_EQ(p.Call("outer"), 6);
    EXPECT_EQ(g_nestedMessage, "Runtime error  in `Untitled':Instance already running!");
    // The refused nested call leaves no error code set once the outer run has returned.
    EXPECT_EQ(g_scErrorNo, 0);
}

// ---------------------------------------------------------------- forks

const char* kForks = R"(
.data 64
.import scGet_Forked_Status, 4
.import scKill_Forked, 4
.import scKill_My_Forked_Instances, 0
.import scGet_Actual_Priority, 0
.export forks, forks, 0
.export status, status, 4
.export kill, kill, 4
.export killall, killall, 0
.export prio, prio, 0
.export nested, nested, 0
.export selfkill, selfkill, 0
.export keepsp, keepsp, 0
.export endmain, endmain, 0
forks:
 FORK [d 0], @after
 ADD [d 4], 1
 FORK -1, -1
after:
 FORK [d 8], @after2
 ADD [d 4], 10
 FORK -1, -1
after2:
 RET
status:
 ENTER
 PUSH [f 8]
 CALLEX [imp scGet_Forked_Status], 4
 LEAVE
 RET
kill:
 ENTER
 PUSH [f 8]
 CALLEX [imp scKill_Forked], 4
 LEAVE
 RET
killall:
 CALLEX [imp scKill_My_Forked_Instances], 0
 RET
prio:
 CALLEX [imp scGet_Actual_Priority], 0
 RET
nested:
 FORK [d 0], @main_after
 FORK [d 12], @f1_done
 ADD [d 16], 1
 FORK -1, -1
f1_done:
 ADD [d 16], 10
 FORK -1, -1
main_after:
 RET
selfkill:
 FORK [d 0], @s_after
 PUSH [d 0]
 CALLEX [imp scKill_Forked], 4
 ADD [d 20], 1000
 FORK -1, -1
s_after:
 RET
keepsp:
 ENTER
 SUB sp, 4
 MOV [f -4], 1234
 FORK [d 0], @k_after
 PUSH 7
 PUSH 8
 PUSH 9
 MOV [d 24], [f -4]
 FORK -1, -1
k_after:
 LEAVE
 RET
endmain:
 ADD [d 28], 1
 FORK -1, -1
 ADD [d 28], 100
 RET
)";

// Counts the instances on the current task list by walking nextTask from its head.
int Listed()
{
    int n = 0;
    for (scInstance* i = scGet_Task_List()->head; i; i = i->nextTask)
        ++n;
    return n;
}

// FORK stores the new fork's id at its first operand; the fork runs the lines after FORK, the
// parent jumps to the label, and FORK -1, -1 ends a fork.
TEST_F(Instances, ForkIdsStartAgainAfterAKill)
{
    Program p(kForks);
    ASSERT_NE(p.inst, nullptr) << g_scErrorMsg;
    p.Call("forks");
    EXPECT_EQ(p.Global(0), 1);
    EXPECT_EQ(p.Global(8), 2);
    // Both forks are listed but not yet run, while the main instance is back to FREE.
    EXPECT_EQ(Listed(), 2);
    scInstance* f1 = scGet_Forked(p.inst, 1);
    scInstance* f2 = scGet_Forked(p.inst, 2);
    ASSERT_NE(f1, nullptr);
    ASSERT_NE(f2, nullptr);
    EXPECT_EQ(f1->parent, p.inst);
    // Ids are per family, so a fork looks up its sibling by id.
    EXPECT_EQ(scGet_Forked(f2, 1), f1); // the family of a fork is its parent's
    EXPECT_EQ(scGet_Instance_Status(f1), scstatus_RUNNING);
    EXPECT_EQ(scGet_Instance_Status(p.inst), scstatus_FREE);
    EXPECT_EQ(p.Call("status", 1), scstatus_RUNNING);
    EXPECT_EQ(p.Call("status", 9), scstatus_FREE);

    // Killing all forks empties the list and makes ids start again from 1.
    scKill_Forked_Instances(p.inst);
    EXPECT_EQ(Listed(), 0);
    EXPECT_EQ(scGet_Forked(p.inst, 1), nullptr);
    p.Call("forks");
    EXPECT_EQ(p.Global(0), 1);
    EXPECT_EQ(p.Global(8), 2);

    // Forks run from the task list and free themselves; the ids go on.
    EXPECT_EQ(scRun_Task_List(), 0);
    EXPECT_EQ(p.Global(4), 11);
    EXPECT_EQ(scGet_Forked(p.inst, 1), nullptr);
    p.Call("forks");
    EXPECT_EQ(p.Global(0), 3);
    EXPECT_EQ(p.Global(8), 4);
    scKill_Forked_Instances(p.inst);
}

TEST_F(Instances, KernelFunctionsFromScripts)
{
    Program p(kForks);
    ASSERT_NE(p.inst, nullptr);
    p.Call("forks");
    // An unknown id kills nothing and raises no error.
    p.Call("kill", 7); // unknown id: nothing
    EXPECT_EQ(Listed(), 2);
    p.Call("kill", 1);
    EXPECT_EQ(Listed(), 1);
    EXPECT_EQ(scGet_Forked(p.inst, 1), nullptr);
    EXPECT_NE(scGet_Forked(p.inst, 2), nullptr);
    p.Call("killall");
    EXPECT_EQ(Listed(), 0);
    scSet_Priority(p.inst, 5);
    EXPECT_EQ(p.Call("prio"), 5);
    EXPECT_EQ(scGet_Priority(p.inst), 5);
    // Outside a run there is no actual priority, and a null instance has none either.
    EXPECT_EQ(scGet_Actual_Priority(), kScNoPriority);
    EXPECT_EQ(scGet_Priority(nullptr), kScNoPriority);
    EXPECT_EQ(g_scErrorNo, 0) << g_scErrorMsg;
}

// Fork 1 makes fork 2 while running; fork 2 is numbered and owned as a child of the main instance,
// not of fork 1.
TEST_F(Instances, AForkForkingJoinsTheMainFamily)
{
    Program p(kForks);
    ASSERT_NE(p.inst, nullptr);
    p.Call("nested");
    EXPECT_EQ(Listed(), 1);
    // Only fork 2 is left listed after the first run, and its id 2 landed in the shared globals.
    EXPECT_EQ(scRun_Task_List(), 1); // fork 1 made fork 2 and ended
    EXPECT_EQ(p.Global(12), 2);
    scInstance* f2 = scGet_Forked(p.inst, 2);
    ASSERT_NE(f2, nullptr);
    EXPECT_EQ(f2->parent, p.inst);
    EXPECT_EQ(scRun_Task_List(), 0);
    EXPECT_EQ(p.Global(16), 11);
}

// keepsp stores 1234 in its frame before forking; the fork pushes three words and then reads the
// frame, which works only if it kept the stack pointer and frame it copied.
TEST_F(Instances, AForkKeepsTheStackPointerItCopied)
{
    Program p(kForks);
    ASSERT_NE(p.inst, nullptr);
    p.Call("keepsp");
    EXPECT_EQ(scRun_Task_List(), 0);
    EXPECT_EQ(p.Global(24), 1234) << g_scErrorMsg;
}

// The fork kills itself by its own id, so the ADD after the kill must never run.
TEST_F(Instances, AForkThatKillsItselfStopsAtOnce)
{
    Program p(kForks);
    ASSERT_NE(p.inst, nullptr);
    p.Call("selfkill");
    EXPECT_EQ(scRun_Task_List(), 0);
    EXPECT_EQ(p.Global(20), 0);
    EXPECT_EQ(scGet_Forked(p.inst, 1), nullptr);
    EXPECT_EQ(g_scErrorNo, 0) << g_scErrorMsg;
}

// Only fork 2 runs after fork 1 is freed, so the shared counter gets 10 but not 1.
TEST_F(Instances, FreeingAListedForkTakesItOffTheList)
{
    Program p(kForks);
    ASSERT_NE(p.inst, nullptr);
    p.Call("forks");
    scFree_Instance(scGet_Forked(p.inst, 1));
    EXPECT_EQ(Listed(), 1);
    EXPECT_EQ(scRun_Task_List(), 0);
    EXPECT_EQ(p.Global(4), 10);
}

// The two forks add two live arena blocks; freeing the main instance frees them and takes them off
// the list.
TEST_F(Instances, FreeingAMainInstanceFreesItsForksFirst)
{
    scScript* s = Image(kForks);
    scInstance* inst = scCreate_Instance(s, "");
    ASSERT_NE(inst, nullptr);
    const uint32_t blocks = scArenaLiveBlocks();
    scCall_Instance(inst, scGet_Symbol(inst, "forks"));
    EXPECT_EQ(scArenaLiveBlocks(), blocks + 2);
    scFree_Instance(inst);
    EXPECT_EQ(Listed(), 0);
    EXPECT_EQ(scRun_Task_List(), 0);
    EXPECT_EQ(s->users, 0);
    scFree_Script(s);
}

// FORK -1, -1 in the main instance ends the run after the first ADD, and the instance stays
// usable.
TEST_F(Instances, MainInstanceEndingItselfStaysWithTheHost)
{
    Program p(kForks);
    ASSERT_NE(p.inst, nullptr);
    EXPECT_EQ(p.Call("endmain"), 0);
    EXPECT_EQ(p.Global(28), 1);
    // Export 8 is endmain; launching puts the main instance on the task list, and running it stops
    // at the same FORK, giving 2.
    ASSERT_EQ(scLaunch_Instance(p.inst, -1, int(p.script->exports[8].value)), 1);
    EXPECT_EQ(scRun_Task_List(), 0);
    EXPECT_EQ(p.Global(28), 2);
    EXPECT_EQ(scGet_Instance_Status(p.inst), scstatus_FREE);
}

// ---------------------------------------------------------------- freeing while running

scInstance* g_victim = nullptr;
// Frees whichever instance the test put in g_victim, from inside a running script.
void t_freevictim() { scFree_Instance(g_victim); }

const char* kFreeing = R"(
.data 16
.import t_freevictim, 0
.import t_bye, 0
.exit byebye
.export suicide, suicide, 0
.export forkfree, forkfree, 0
suicide:
 ADD [d 0], 1
 CALLEX [imp t_freevictim], 0
 ADD [d 0], 100
 RET
forkfree:
 FORK [d 4], @ff_after
 CALLEX [imp t_freevictim], 0
 ADD [d 8], 100
 FORK -1, -1
ff_after:
 RET
byebye:
 CALLEX [imp t_bye], 0
 RET
)";

// The host frees the instance during its own call; the release waits until the call returns, then
// runs the exit code and clears the actual instance.
TEST_F(Instances, HostFreesTheRunningInstance)
{
    scAdd_External_Symbol("t_freevictim", &t_freevictim);
    scAdd_External_Symbol("t_bye", &t_bye);
    scScript* s = Image(kFreeing);
    scInstance* inst = scCreate_Instance(s, "");
    ASSERT_NE(inst, nullptr) << g_scErrorMsg;
    const uint32_t handle = scInstance_Handle(inst);
    g_victim = inst;
    g_hostCalls = 0;
    scCall_Instance(inst, scGet_Symbol(inst, "suicide"));
    // The instance was released after the call returned; its exit code ran.
    EXPECT_EQ(scInstance_FromHandle(handle), nullptr);
    EXPECT_EQ(g_hostCalls, 1);
    EXPECT_EQ(s->users, 0);
    EXPECT_EQ(g_scActualInstance, nullptr);
    scFree_Script(s);
}

// Here the fork frees the main instance while running from the task list; the exit code runs once
// and the script loses its last user.
TEST_F(Instances, HostFreesTheMainInstanceFromAFork)
{
    scAdd_External_Symbol("t_freevictim", &t_freevictim);
    scAdd_External_Symbol("t_bye", &t_bye);
    scScript* s = Image(kFreeing);
    scInstance* inst = scCreate_Instance(s, "");
    ASSERT_NE(inst, nullptr);
    g_victim = inst;
    g_hostCalls = 0;
    scCall_Instance(inst, scGet_Symbol(inst, "forkfree"));
    EXPECT_EQ(Listed(), 1);
    EXPECT_EQ(scRun_Task_List(), 0);
    EXPECT_EQ(g_hostCalls, 1);
    EXPECT_EQ(s->users, 0);
    scFree_Script(s);
}

// Freeing the image first only releases the host's hold: the instance keeps running it, no new
// instance can be made from it, and the image goes with its last instance.
TEST_F(Instances, ReleasedImageLivesWhileInstancesUseIt)
{
    scScript* s = Image(kCalls);
    scInstance* inst = scCreate_Instance(s, "");
    ASSERT_NE(inst, nullptr);
    scFree_Script(s); // the host lets go of the image first
    EXPECT_EQ(scCall_Instance(inst, scGet_Symbol(inst, "sum2"), 1, 2), 2001);
    EXPECT_EQ(scCreate_Instance(s, ""), nullptr);
    scFree_Instance(inst); // the image goes with its last instance
}

TEST_F(Instances, LaunchFailures)
{
    Program p(kCalls);
    ASSERT_NE(p.inst, nullptr);
    ResetErrors();
    // Launch with entry -1 fails, as a call does, with the title in the message.
    EXPECT_EQ(scLaunch_Instance(p.inst, 0, -1), 0);
    EXPECT_STREQ(g_scErrorMsg, "Runtime error  in :Function not found in `Untitled'!");
    ResetErrors();
    // A launched instance counts as running until the task list runs it, so a second launch and a
    // direct call are both refused, and scKill_Instance returns it to FREE.
    EXPECT_EQ(scLaunch_Instance(p.inst, 0, 4), 1);
    EXPECT_EQ(scLaunch_Instance(p.inst, 0, 4), 0);
    EXPECT_STREQ(g_scErrorMsg, "Runtime error  in :Instance already running!");
    EXPECT_EQ(scCall_Instance(p.inst, p.Entry("getv")), 0);
    scKill_Instance(p.inst);
    EXPECT_EQ(scGet_Instance_Status(p.inst), scstatus_FREE);
}

// The division by zero fails inside scRun_Task_List; the error code stays set, and the instance is
// dropped back to FREE.
TEST_F(Instances, SchedulerLogsAndDropsFailingInstances)
{
    Program p(".export bad, bad, 0\nbad:\n MOV r0, 1\n DIV r0, 0\n RET\n");
    ASSERT_NE(p.inst, nullptr);
    ASSERT_EQ(scLaunch_Instance(p.inst, 0, int(p.script->exports[0].value)), 1);
    EXPECT_EQ(scRun_Task_List(), 0);
    EXPECT_EQ(g_scErrorNo, scERR_Runtime);
    EXPECT_EQ(scGet_Instance_Status(p.inst), scstatus_FREE);
}

TEST_F(Instances, TaskListCells)
{
    scTaskList* first = scGet_Task_List();
    ASSERT_NE(first, nullptr);
    // Setting nullptr installs a fresh empty list and returns the previous one, so the test can
    // put the first list back.
    scTaskList* previous = scSet_Task_List(nullptr);
    EXPECT_EQ(previous, first);
    EXPECT_NE(scGet_Task_List(), first);
    EXPECT_EQ(scGet_Task_List()->head, nullptr);
    scSet_Task_List(first);
    EXPECT_EQ(scGet_Task_List(), first);
}

} // namespace
