// The bounds of the calls from the host: the time limit (for loops that call
// the host, whose work the instruction count does not see), shared by the
// calls of a frame, the termination request, and what a run that was cut
// short reports. Every case runs on both forms of the virtual CPU.
#include <gtest/gtest.h>

#include "cc_test_util.h"

#include <chrono>
#include <string>
#include <ctime>

using namespace cctest;

namespace {

int g_ticks = 0;
void t_tick() { ++g_ticks; }
// Heavy host work (making objects, parsing files): 4 ms of the processor a
// call.
void t_heavy()
{
    ++g_ticks;
    timespec start{}, now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    do
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 4000000L);
}
// 2 ms of the processor a call: 64 calls between two readings of the clock
// run past the longest stretch that counts, so each stretch counts exactly
// that much, however fast the machine.
void t_heavy2()
{
    ++g_ticks;
    timespec start{}, now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    do
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 2000000L);
}

bool g_closing = false;
bool Closing() { return g_closing; }

const char* const kLoops = "import void t_tick();\n"
                           "import void t_heavy();\n"
                           "import void t_heavy2();\n"
                           "int spins;\n"
                           "void hosted() { while (1) t_tick(); }\n"
                           "void bare() { while (1) { spins = spins + 1; } }\n"
                           "void heavy(int n) { int i; for (i = 0; i < n; i++) t_heavy(); }\n"
                           "void busy() { while (1) t_heavy2(); }\n"
                           "void ticks(int n) { int i; for (i = 0; i < n; i++) t_tick(); }\n"
                           "int ok() { return 7; }\n"
                           "export hosted; export bare; export heavy; export busy; export ticks;\n"
                           "export ok; export spins;\n";

class CallLimits : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        InitCompiler();
        scAdd_External_Symbol("t_tick", &t_tick);
        scAdd_External_Symbol("t_heavy", &t_heavy);
        scAdd_External_Symbol("t_heavy2", &t_heavy2);
        oldForm_ = vcpu_SetFastForm(GetParam());
        oldBudget_ = vcpu_SetCallBudget(0); // only the clock bounds the calls here
        oldTime_ = vcpu_SetCallTimeLimit(kScDefaultCallTimeMs);
        oldStop_ = vcpu_SetStopCheck(nullptr);
        g_ticks = 0;
        g_closing = false;
    }
    void TearDown() override
    {
        vcpu_SetFastForm(oldForm_);
        vcpu_SetCallBudget(oldBudget_);
        vcpu_SetCallTimeLimit(oldTime_);
        vcpu_SetStopCheck(oldStop_);
        scRemove_External_Symbol("t_tick");
        scRemove_External_Symbol("t_heavy");
        scRemove_External_Symbol("t_heavy2");
        vcpu_EndFrame();
    }
    // Runs an export that never ends by itself; the error text it left.
    static std::string RunAway(Script& s, const char* name)
    {
        g_scErrorNo = 0;
        scCall_Instance(s.inst, s.Entry(name));
        EXPECT_EQ(g_scErrorNo, scERR_Runtime) << name;
        EXPECT_TRUE(vcpu_CallCutShort()) << name;
        return g_scErrorMsg;
    }

    bool oldForm_ = true;
    uint64_t oldBudget_ = 0;
    uint32_t oldTime_ = 0;
    vcpuStopCheck oldStop_ = nullptr;
};

TEST_P(CallLimits, EndlessLoopsEndAtTheTimeLimitWithOrWithoutHostCalls)
{
    vcpu_SetCallTimeLimit(150);
    Script s(kLoops);
    ASSERT_TRUE(s.Ok());
    for (const char* name : {"hosted", "bare"}) {
        g_ticks = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::string error = RunAway(s, name);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_NE(error.find("Time limit (150 ms) exceeded in the script at"), std::string::npos)
            << name << ": " << error;
        // Not measured as speed: only that the bound, not something else,
        // ended the run.
        EXPECT_GE(took, std::chrono::milliseconds(150)) << name;
        if (std::string(name) == "hosted") {
            EXPECT_GT(g_ticks, 64) << "the host function ran";
        }
        // The instance goes on, and an ordinary call is not cut short.
        EXPECT_EQ(s.Call("ok"), 7) << name;
        EXPECT_FALSE(vcpu_CallCutShort()) << name;
    }
    EXPECT_GT(s.Global("spins"), 0);
}

TEST_P(CallLimits, SlowHostWorkDoesNotUseUpTheTime)
{
    // 192 calls of 4 ms: three stretches of 64 calls between readings of the
    // clock, the last two counted; 512 ms in full, over the limit, but each
    // stretch is heavy host work and counts as 100 ms.
    vcpu_SetCallTimeLimit(400);
    Script s(kLoops);
    ASSERT_TRUE(s.Ok());
    g_scErrorNo = 0;
    scCall_Instance(s.inst, s.Entry("heavy"), 192);
    EXPECT_EQ(g_scErrorNo, 0) << g_scErrorMsg;
    EXPECT_EQ(g_ticks, 192);
    EXPECT_FALSE(vcpu_CallCutShort());
}

TEST_P(CallLimits, TheCallsOfAFrameShareTheTime)
{
    // Every stretch of 64 calls of t_heavy2 between two readings counts
    // 100 ms, and a call's count starts at its first reading (its 64th
    // call): a call with the whole limit is cut short at its fourth reading
    // (200 ms counted), a later one in the same frame at its third (100 ms
    // of its own, kScLateCallMs and more). A new frame gives the whole limit
    // again, and so does every call made outside a frame (loading, say).
    vcpu_SetCallTimeLimit(150);
    Script s(kLoops);
    ASSERT_TRUE(s.Ok());
    enum When { kNewFrame, kSameFrame, kNoFrame };
    const struct {
        When when;
        int ticks;
    } calls[] = {{kNewFrame, 192}, {kSameFrame, 128}, {kNewFrame, 192}, {kNoFrame, 192}};
    for (const auto& c : calls) {
        if (c.when == kNewFrame)
            vcpu_BeginFrame();
        else if (c.when == kNoFrame)
            vcpu_EndFrame();
        g_ticks = 0;
        EXPECT_NE(RunAway(s, "busy").find("Time limit (150 ms) exceeded in the script at"), std::string::npos);
        EXPECT_EQ(g_ticks, c.ticks) << int(&c - calls);
        // However spent the frame's time, a short call runs to its end, and
        // so does one that reads the clock but runs less than kScLateCallMs.
        EXPECT_EQ(s.Call("ok"), 7);
        g_ticks = 0;
        g_scErrorNo = 0;
        scCall_Instance(s.inst, s.Entry("ticks"), 1000);
        EXPECT_EQ(g_scErrorNo, 0) << g_scErrorMsg;
        EXPECT_EQ(g_ticks, 1000);
    }
}

TEST_P(CallLimits, OneGraceForAllCallsOnceTheProgramCloses)
{
    vcpu_SetCallTimeLimit(0);
    vcpu_SetStopCheck(&Closing);
    g_closing = true;
    Script s(kLoops);
    ASSERT_TRUE(s.Ok());
    // The first call to see the request runs out the grace; every later
    // one is stopped at its first reading of the clock, its 64th host call.
    for (const int round : {1, 2, 3}) {
        g_ticks = 0;
        EXPECT_NE(RunAway(s, "hosted").find("Stopped in the script at"), std::string::npos) << round;
        if (round == 1)
            EXPECT_GT(g_ticks, 64);
        else
            EXPECT_EQ(g_ticks, 64) << round;
    }
    EXPECT_EQ(s.Call("ok"), 7);
}

TEST_P(CallLimits, TerminationRequestEndsRunawayCallsOnly)
{
    vcpu_SetCallTimeLimit(0);
    vcpu_SetStopCheck(&Closing);
    Script s(kLoops);
    ASSERT_TRUE(s.Ok());
    // Asked while nothing closes: never cut short.
    g_closing = false;
    EXPECT_EQ(s.Call("ok"), 7);
    g_closing = true;
    for (const char* name : {"hosted", "bare"}) {
        const std::string error = RunAway(s, name);
        EXPECT_NE(error.find("Stopped in the script at"), std::string::npos) << name << ": " << error;
        EXPECT_NE(error.find(": the program is closing!"), std::string::npos) << name << ": " << error;
    }
    // A short call still runs to its end on the way out.
    EXPECT_EQ(s.Call("ok"), 7);
    // Without a stop check or a time limit only the instruction count bounds
    // a call again.
    vcpu_SetStopCheck(nullptr);
    vcpu_SetCallBudget(200000);
    EXPECT_NE(RunAway(s, "bare").find("Instruction limit (200000) exceeded"), std::string::npos);
}

TEST_P(CallLimits, ATimedOutInnerCallEndsTheOuterOneToo)
{
    // The host swallows the failure of the inner call; the bound is the
    // outermost call's, so the outer script ends as soon as it goes on
    // rather than running for a bound of its own.
    vcpu_SetCallTimeLimit(100);
    Script inner(kLoops);
    ASSERT_TRUE(inner.Ok());
    static Script* innerScript;
    innerScript = &inner;
    scAdd_External_Symbol("t_inner", +[] {
        const int saved = g_scErrorNo;
        scCall_Instance(innerScript->inst, innerScript->Entry("bare"));
        g_scErrorNo = saved;
    });
    Script outer("import void t_inner();\nint after;\n"
                 "void f() { t_inner(); after = 1; while (1) {} }\nexport f; export after;\n");
    ASSERT_TRUE(outer.Ok());
    const std::string error = RunAway(outer, "f");
    EXPECT_EQ(outer.Global("after"), 0);
    EXPECT_NE(error.find("Time limit (100 ms) exceeded"), std::string::npos) << error;
    scRemove_External_Symbol("t_inner");
}

INSTANTIATE_TEST_SUITE_P(BothForms, CallLimits, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Decoded" : "Plain");
                         });

TEST(RunTimeErrors, NameTheScriptFileWhenNoTitleDirectiveDid)
{
    InitCompiler();
    const uint64_t old = vcpu_SetCallBudget(1000);
    struct Case {
        const char* text;
        const char* file;
        const char* named;
    } const cases[] = {
        {"void f() { while (1) {} }\nexport f;\n", "levels\\spin.scv", " in `levels\\spin.scv':"},
        {"#title \"Spinner\"\nvoid f() { while (1) {} }\nexport f;\n", "spin.scv", " in `Spinner':"},
        {"void f() { while (1) {} }\nexport f;\n", "", " in `Untitled':"},
    };
    for (const Case& c : cases) {
        Script s(c.text);
        ASSERT_TRUE(s.Ok()) << c.text;
        s.script->fileName = c.file;
        g_scErrorNo = 0;
        scCall_Instance(s.inst, s.Entry("f"));
        EXPECT_EQ(std::string(g_scErrorMsg).rfind(std::string("Runtime error ") + c.named, 0), 0u)
            << c.file << ": " << g_scErrorMsg;
    }
    vcpu_SetCallBudget(old);
}

} // namespace
