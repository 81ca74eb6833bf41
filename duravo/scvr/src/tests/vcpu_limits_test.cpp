// The bounds of the calls from the host: the time limit (for loops that call
// the host, whose work the instruction count does not see), shared by the
// calls of a frame, the termination request, and what a run that was cut
// short reports. Every case runs on both forms of the virtual CPU.
#include <gtest/gtest.h>

#include "cc_test_util.h"

#include <chrono>
#include <string>
#include <ctime>
#include <time.h>

using namespace cctest;

namespace {

int g_ticks = 0;
void t_tick() { ++g_ticks; }
// Heavy host work (loading objects, parsing files): 120 ms of the processor
// a call, longer than any stretch that counts in full.
void t_heavy()
{
    ++g_ticks;
    timespec start{}, now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    do
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 120000000L);
}
void Sleep(long ms)
{
    timespec t{0, ms * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}
// A host function that blocks for 110 ms: each call is a stretch of its own
// between two readings, and counts exactly as long as the longest stretch
// does, however fast or busy the machine.
void t_heavy2()
{
    ++g_ticks;
    Sleep(110);
}
// A host function that blocks for 5 ms, as writing a file may.
void t_block()
{
    ++g_ticks;
    Sleep(5);
}

bool g_closing = false;
bool Closing() { return g_closing; }

// A millisecond of the processor a call, and a stop (as a fault of the host
// function's own) once a call has run far past any limit of these tests, so
// that a clock that loses time fails the test rather than hanging it.
constexpr int kSpinStop = 2000;
void t_spin()
{
    if (++g_ticks >= kSpinStop) {
        scRuntime_Error("t_spin: the call was never cut short\n");
        g_scNativeFault = true;
        return;
    }
    timespec start{}, now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    do
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 1000000L);
}

// A stand-in for the kernel's account of the thread's waits for a
// processor: its `first` reading (from 1) and every `every`-th after it
// either fails, or waits `waitMs` (on the wall clock, between the clock's two
// reads) and adds that to the account, as a thread that lost its processor
// in the middle of a reading.
struct FakeWaits {
    int first = 0;
    int every = 0;
    bool unreadable = false;
    long waitMs = 0;
    int reads = 0;
    int64_t total = 0;
};
FakeWaits g_waits;
bool FakeQueued(int64_t& ns)
{
    const int n = ++g_waits.reads;
    if (n >= g_waits.first && (n - g_waits.first) % g_waits.every == 0) {
        if (g_waits.unreadable)
            return false;
        Sleep(g_waits.waitMs);
        g_waits.total += g_waits.waitMs * 1000000L;
    }
    ns = g_waits.total;
    return true;
}

const char* const kLoops = "import void t_tick();\n"
                           "import void t_heavy();\n"
                           "import void t_heavy2();\n"
                           "import void t_block();\n"
                           "int spins;\n"
                           "void hosted() { while (1) t_tick(); }\n"
                           "void bare() { while (1) { spins = spins + 1; } }\n"
                           "void heavy(int n) { int i; for (i = 0; i < n; i++) t_heavy(); }\n"
                           "void busy() { while (1) t_heavy2(); }\n"
                           "void ticks(int n) { int i; for (i = 0; i < n; i++) t_tick(); }\n"
                           "void blocks(int n) { int i; for (i = 0; i < n; i++) t_block(); }\n"
                           "int ok() { return 7; }\n"
                           "import void t_spin();\n"
                           "void spin() { while (1) t_spin(); }\n"
                           "export hosted; export bare; export heavy; export busy; export ticks;\n"
                           "export ok; export spins; export blocks; export spin;\n";

class CallLimits : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        InitCompiler();
        scAdd_External_Symbol("t_tick", &t_tick);
        scAdd_External_Symbol("t_heavy", &t_heavy);
        scAdd_External_Symbol("t_heavy2", &t_heavy2);
        scAdd_External_Symbol("t_block", &t_block);
        scAdd_External_Symbol("t_spin", &t_spin);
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
        scRemove_External_Symbol("t_block");
        scRemove_External_Symbol("t_spin");
        vcpu_SetQueuedSource(nullptr);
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
        // A call that fails before it runs was not cut short (its caller
        // would count it against the script).
        uint32_t result[2];
        EXPECT_FALSE(scVCall_Instance2(s.inst, 123456, -1, nullptr, 0, result)) << name;
        EXPECT_FALSE(vcpu_CallCutShort()) << name;
        RunAway(s, name);
        // The instance goes on, and an ordinary call is not cut short.
        EXPECT_EQ(s.Call("ok"), 7) << name;
        EXPECT_FALSE(vcpu_CallCutShort()) << name;
    }
    EXPECT_GT(s.Global("spins"), 0);
}

TEST_P(CallLimits, SlowHostWorkDoesNotUseUpTheTime)
{
    // Six calls of 120 ms: the count starts at the first reading (after the
    // third call, the first whose time the coarse clock is looked at for),
    // and the three calls after it, 360 ms in full, over the limit, are each
    // a stretch of heavy host work that counts as 100 ms.
    vcpu_SetCallTimeLimit(350);
    Script s(kLoops);
    ASSERT_TRUE(s.Ok());
    g_scErrorNo = 0;
    scCall_Instance(s.inst, s.Entry("heavy"), 6);
    EXPECT_EQ(g_scErrorNo, 0) << g_scErrorMsg;
    EXPECT_EQ(g_ticks, 6);
    EXPECT_FALSE(vcpu_CallCutShort());
}

TEST_P(CallLimits, TheCallsOfAFrameShareTheTime)
{
    // Every call of t_heavy2 blocks longer than the longest stretch that
    // counts, so once the coarse clock is looked at after each (from the
    // third on) each is followed by a reading that counts 100 ms; a call's
    // count starts at its first reading (after its third host call): a call
    // with the whole limit is cut short at its third reading (200 ms
    // counted, its fifth host call), a later one in the same frame at its
    // second (100 ms of its own, kScLateCallMs and more). A new frame gives the whole limit again, and
    // so does every call made outside a frame (loading, say).
    vcpu_SetCallTimeLimit(150);
    Script s(kLoops);
    ASSERT_TRUE(s.Ok());
    enum When { kNewFrame, kSameFrame, kNoFrame };
    const struct {
        When when;
        int ticks;
    } calls[] = {{kNewFrame, 5}, {kSameFrame, 4}, {kNewFrame, 5}, {kNoFrame, 5}};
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

TEST_P(CallLimits, HostCallsThatBlockSpendTheTimeLikeALoop)
{
    // 200 calls of 5 ms (a second in full) that use next to no processor:
    // each call's blocked time counts from the first reading (after the
    // third host call), and a reading follows as soon as a host call finds
    // a stretch's worth of time gone, so the call ends a little past the
    // limit, long before its 64th host call; in the same frame a later call
    // ends after kScLateCallMs of its own. Where the account of the thread's
    // waits for a processor cannot be read at all, the wall clock counts
    // alone, and the calls end just the same.
    vcpu_SetCallTimeLimit(150);
    Script s(kLoops);
    ASSERT_TRUE(s.Ok());
    const struct {
        const char* what;
        vcpuQueuedSource source;
    } sources[] = {
        {"the kernel's account of the waits", nullptr},
        {"an account of the waits never readable", +[](int64_t&) { return false; }},
    };
    const struct {
        int most; // host calls at most
    } calls[] = {{3 + 2 * ((100 + 4) / 5 + 1) + 2}, {3 + 2 * ((10 + 4) / 5 + 1) + 2}};
    for (const auto& from : sources) {
        vcpu_SetQueuedSource(from.source);
        vcpu_BeginFrame();
        for (const auto& c : calls) {
            g_ticks = 0;
            g_scErrorNo = 0;
            scCall_Instance(s.inst, s.Entry("blocks"), 200);
            EXPECT_TRUE(vcpu_CallCutShort()) << from.what << ", call " << int(&c - calls);
            EXPECT_NE(std::string(g_scErrorMsg).find("Time limit (150 ms) exceeded in the script at"),
                      std::string::npos)
                << from.what << ": " << g_scErrorMsg;
            EXPECT_LE(g_ticks, c.most) << from.what << ", call " << int(&c - calls);
        }
    }
}

TEST_P(CallLimits, ABusyMachineTakesNoTimeOffTheCount)
{
    // A loop of host calls of a millisecond of the processor each, with a
    // limit of 100 ms: the count starts at the first reading, and readings
    // come every 64 host calls (or once 100 ms have gone), so the call ends
    // well before its 250th, sooner on a busy machine. A reading
    // that waits for a processor between its two clocks (here longer than
    // the longest stretch that counts), or that cannot read the account of
    // those waits, must not make the count lose what the loop ran.
    vcpu_SetCallTimeLimit(100);
    Script s(kLoops);
    ASSERT_TRUE(s.Ok());
    // A wait that a reading's stretch loses comes back in the next, where
    // the longest stretch that counts cut it off; an account that reads as
    // none at the call's first reading made every later stretch negative;
    // one that is never readable leaves the wall clock to count.
    const struct {
        const char* what;
        int first, every;
        bool unreadable;
        long waitMs;
    } cases[] = {
        {"a wait for a processor within a reading", 3, 3, false, 400},
        {"the account of the waits unreadable", 1, 3, true, 0},
        {"the account of the waits never readable", 1, 1, true, 0},
    };
    for (const auto& c : cases) {
        // Ten seconds of waits before the call, as a thread of a busy
        // program has.
        g_waits = FakeWaits{c.first, c.every, c.unreadable, c.waitMs, 0, int64_t(10'000) * 1000000};
        vcpu_SetQueuedSource(&FakeQueued);
        g_ticks = 0;
        g_scErrorNo = 0;
        scCall_Instance(s.inst, s.Entry("spin"));
        vcpu_SetQueuedSource(nullptr);
        EXPECT_TRUE(vcpu_CallCutShort()) << c.what;
        EXPECT_NE(std::string(g_scErrorMsg).find("Time limit (100 ms) exceeded in the script at"), std::string::npos)
            << c.what << ": " << g_scErrorMsg;
        EXPECT_LE(g_ticks, 250) << c.what;
    }
}

TEST_P(CallLimits, ATerminationRequestEndsACallThatBlocksAtItsNextHostCall)
{
    vcpu_SetCallTimeLimit(0);
    vcpu_SetStopCheck(&Closing);
    g_closing = true;
    Script s(kLoops);
    ASSERT_TRUE(s.Ok());
    // The grace (100 ms) runs out while the call blocks; from its third host
    // call on a reading follows each host call once a millisecond has gone.
    g_ticks = 0;
    g_scErrorNo = 0;
    scCall_Instance(s.inst, s.Entry("blocks"), 200);
    EXPECT_NE(std::string(g_scErrorMsg).find("Stopped in the script at"), std::string::npos) << g_scErrorMsg;
    EXPECT_LE(g_ticks, 3 + (100 + 4) / 5 + 1 + 2);
}

TEST_P(CallLimits, OneGraceForAllCallsOnceTheProgramCloses)
{
    vcpu_SetCallTimeLimit(0);
    vcpu_SetStopCheck(&Closing);
    g_closing = true;
    Script s(kLoops);
    ASSERT_TRUE(s.Ok());
    // The first call to see the request runs out the grace; every later
    // one is stopped at its first reading of the clock, by its 64th host
    // call (sooner when the coarse clock moves on meanwhile).
    for (const int round : {1, 2, 3}) {
        g_ticks = 0;
        EXPECT_NE(RunAway(s, "hosted").find("Stopped in the script at"), std::string::npos) << round;
        if (round == 1)
            EXPECT_GT(g_ticks, 64);
        else
            EXPECT_LE(g_ticks, 64) << round;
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
