// The script controller: event functions called from the object's messages
// with their arguments, timers, the failure guard, clones, Serialize and
// `self`.

#include "duravo/tests/script_test_fixture.h"

#include "core/serial_stream.h"
#include "duravo/game_object.h"
#include "duravo/scvr/src/instance.h"
#include "duravo/scvr/src/vcpu.h"
#include "core/console.h"

#include <cstring>
#include <memory>
#include <stdexcept>

using namespace script_test;

namespace {

// A global of the controller's instance, read as an int.
int32_t GlobalInt(CZScriptController* c, const char* name)
{
    // Every lookup that fails (no controller, no instance, a negative symbol offset or a null
    // pointer from scInstance_Global) yields -12345, a value no test expects, so a missing global
    // shows up as a mismatch rather than a crash.
    if (!c || !c->instance)
        return -12345;
    // scGet_Symbol gives the byte offset of an exported global in the instance's data; a negative
    // result is treated as not found. The scripts below export every global the tests read.
    const int offset = scGet_Symbol(c->instance, name);
    int32_t v = -12345;
    // Four bytes are asked for at that offset and copied out with memcpy, so the read does not
    // depend on the alignment of the instance's data.
    if (const void* p = offset >= 0 ? scInstance_Global(c->instance, uint32_t(offset), 4) : nullptr)
        std::memcpy(&v, p, 4);
    return v;
}

// This is the same lookup as GlobalInt, but for an 8-byte double. It does not test the controller
// or its instance, so the caller must pass a controller that has one.
double GlobalDouble(CZScriptController* c, const char* name)
{
    const int offset = scGet_Symbol(c->instance, name);
    double v = -12345.0;
    if (const void* p = offset >= 0 ? scInstance_Global(c->instance, uint32_t(offset), 8) : nullptr)
        std::memcpy(&v, p, 8);
    return v;
}

// index selects a float of an array such as a vec3_t. Element i lies 4*i bytes past the symbol's
// offset, so index 2 of v reads bytes 8 to 11.
float GlobalFloat(CZScriptController* c, const char* name, int index = 0)
{
    const int offset = scGet_Symbol(c->instance, name);
    float v = -12345.0f;
    if (const void* p =
            offset >= 0 ? scInstance_Global(c->instance, uint32_t(offset) + uint32_t(index) * 4, 4) : nullptr)
        std::memcpy(&v, p, 4);
    return v;
}

// This carries a float through an int32 message word bit for bit. For example, 1.0f becomes
// 0x3F800000, and the handler reads the word back as the same float.
int32_t FloatBits(float f)
{
    int32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Host function of the failure tests: throws when its argument is 2.
void ThrowOnTwo(int32_t n)
{
    // Any other argument returns normally, so a script can call this on each tick and only the
    // call with 2 fails. The exception leaves the script call, and the controller is expected to
    // catch and log it.
    if (n == 2)
        throw std::runtime_error("host failure on purpose");
}

// ON_CREATE makes one timer. ON_TIME counts ticks, and it logs 1 for "own timer" only when the id
// it receives equals the one CreateTimer returned.
const char* const kTimerScript = R"(#include duravo
int ticks = 0;
int timer = 0;
void ON_CREATE()
{
    WriteLog("timer script: created");
    timer = self->CreateTimer(100, 3);
}
void ON_TIME(int id)
{
    ticks = ticks + 1;
    WriteLogParams("timer script: tick %d of %s, own timer %d", ticks, self->GetName(), id == timer);
}
export ON_CREATE;
export ON_TIME;
export ticks;
)";

} // namespace

TEST_F(ScriptTest, CreateAndTimerEventsProduceTheirLogLines)
{
    REQUIRE_SCRIPT_COMPILER();
    Write("timer.scv", kTimerScript);
    LogCapture log;
    CZGameObject* obj = ScriptObject("door", "timer.scv");
    ASSERT_NE(ScriptOf(obj), nullptr) << log.Text();
    EXPECT_EQ(ScriptOf(obj)->kind, CONTROLLER_SCRIPT);
    // Thirty frames of 40 each pass 1200 units of scene time. The test expects ticks 1 and 3
    // within that time, and no tick 4.
    for (int i = 0; i < 30; ++i)
        Frame(40);
    const std::string text = log.Text();
    EXPECT_EQ(LogCapture::Count(text, "timer script: created"), 1u) << text;
    EXPECT_NE(text.find("timer script: tick 1 of door, own timer 1"), std::string::npos) << text;
    EXPECT_NE(text.find("timer script: tick 3 of door, own timer 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("tick 4"), std::string::npos) << text;
    // The exported counter confirms the log: exactly three ON_TIME calls.
    EXPECT_EQ(GlobalInt(ScriptOf(obj), "ticks"), 3);
}

TEST_F(ScriptTest, OnlyCreateIsCalledOncePerObject)
{
    REQUIRE_SCRIPT_COMPILER();
    Write("once.scv", "#include duravo\nint calls;\nvoid ON_CREATE() { calls = calls + 1; }\n"
                      "export ON_CREATE;\nexport calls;\n");
    CZGameObject* a = ScriptObject("a", "once.scv");
    CZGameObject* b = ScriptObject("b", "once.scv");
    ASSERT_NE(ScriptOf(a), nullptr);
    // ON_CREATE has not run yet because EM_CREATE is dispatched only on the next frame.
    EXPECT_EQ(GlobalInt(ScriptOf(a), "calls"), 0); // not before the next dispatch
    Frame();
    // once.scv has no handlers for these two messages. Posting them checks that other traffic does
    // not run ON_CREATE a second time.
    scene.PostMessage(a->Handle(), EM_TIME, 0, 7);
    scene.PostMessage(a->Handle(), EM_LBUTTONDOWN);
    Frame();
    Frame();
    EXPECT_EQ(GlobalInt(ScriptOf(a), "calls"), 1);
    EXPECT_EQ(GlobalInt(ScriptOf(b), "calls"), 1);
    // Both objects share one compiled script.
    EXPECT_EQ(ScriptOf(a)->script, ScriptOf(b)->script);
    // Two controllers acquired the same cache entry, so its count is 2.
    EXPECT_EQ(g_ScriptCache.GetEntry(ScriptOf(a)->script)->refcount, 2);
}

TEST_F(ScriptTest, EventArgumentsComeFromTheMessageWords)
{
    REQUIRE_SCRIPT_COMPILER();
    Write("args.scv", R"(#include duravo
int calls;
int code;
int a; int b; int c;
double d;
vec3_t v;
void ON_MOUSEOVER(vec3_t p) { calls = calls + 1; code = 2; v = p; }
void ON_TIME(int id) { calls = calls + 1; code = 5; a = id; }
void ON_NOTIFY(int x) { calls = calls + 1; code = 12; a = x; }
void ON_SOUND(vec3_t p, double vol, int k) { calls = calls + 1; code = 13; v = p; d = vol; a = k; }
void ON_DAMAGE(double amount, vec3_t dir, int k) { calls = calls + 1; code = 14; d = amount; v = dir; a = k; }
void ON_ANIMATION(int x, int y) { calls = calls + 1; code = 15; a = x; b = y; }
void ON_AISOUND(vec3_t p, double vol, int k) { calls = calls + 1; code = 16; v = p; d = vol; a = k; }
void ON_COMMAND(int x, int y) { calls = calls + 1; code = 19; a = x; b = y; }
void ON_COLLISION() { calls = calls + 1; code = 1; }
void ON_LBUTTONDOWN() { calls = calls + 1; code = 8; }
void ON_LBUTTONUP() { calls = calls + 1; code = 9; }
void ON_SETFOCUS() { calls = calls + 1; code = 10; }
void ON_KILLFOCUS() { calls = calls + 1; code = 11; }
void ON_LBUTTONDBL() { calls = calls + 1; code = 20; }
void ON_DESTROY() { calls = calls + 1; code = 4; }
export ON_MOUSEOVER; export ON_TIME; export ON_NOTIFY; export ON_SOUND; export ON_DAMAGE;
export ON_ANIMATION; export ON_AISOUND; export ON_COMMAND; export ON_COLLISION;
export ON_LBUTTONDOWN; export ON_LBUTTONUP; export ON_SETFOCUS; export ON_KILLFOCUS;
export ON_LBUTTONDBL; export ON_DESTROY;
export calls; export code; export a; export b; export d; export v;
)");
    CZGameObject* obj = ScriptObject("args", "args.scv");
    CZScriptController* c = ScriptOf(obj);
    ASSERT_NE(c, nullptr);
    // This builds the message and then overwrites m.i from its first element with the extra words.
    // As the vec3_t cases show, handlers read those words after lparam and rparam. The lambda
    // calls HandleMessage directly, without the scene's queue or a frame.
    auto send = [&](int32_t code, int32_t lparam, int32_t rparam, std::initializer_list<int32_t> more = {}) {
        message m = MakeMessage(obj->Handle(), code, lparam, rparam);
        int i = 0;
        for (int32_t w : more)
            m.i[i++] = w;
        c->HandleMessage(&m);
    };

    // EM_TIME passes rparam, not lparam.
    send(EM_TIME, 11, 22);
    EXPECT_EQ(GlobalInt(c, "code"), 5);
    EXPECT_EQ(GlobalInt(c, "a"), 22);
    // EM_NOTIFY passes lparam (0x101); rparam 9 is ignored.
    send(EM_NOTIFY, 0x101, 9);
    EXPECT_EQ(GlobalInt(c, "a"), 0x101);
    send(EM_COMMAND, 3, 4);
    EXPECT_EQ(GlobalInt(c, "code"), 19);
    EXPECT_EQ(GlobalInt(c, "a"), 3);
    EXPECT_EQ(GlobalInt(c, "b"), 4);
    // EN_ANIMATION, with its EN prefix, reaches ON_ANIMATION (code 15) with lparam and rparam as x
    // and y.
    send(EN_ANIMATION, 12, 13);
    EXPECT_EQ(GlobalInt(c, "code"), 15);
    EXPECT_EQ(GlobalInt(c, "b"), 13);

    // The vec3_t of ON_MOUSEOVER is made from lparam, rparam and the first extra word, in that
    // order: (1.5, -2, 3.25).
    send(EM_MOUSEOVER, FloatBits(1.5f), FloatBits(-2.0f), {FloatBits(3.25f)});
    EXPECT_EQ(GlobalInt(c, "code"), 2);
    EXPECT_EQ(GlobalFloat(c, "v", 0), 1.5f);
    EXPECT_EQ(GlobalFloat(c, "v", 1), -2.0f);
    EXPECT_EQ(GlobalFloat(c, "v", 2), 3.25f);

    // EM_DAMAGE: the float in lparam first, widened to a double.
    send(EM_DAMAGE, FloatBits(0.1f), FloatBits(4.0f), {FloatBits(5.0f), FloatBits(6.0f), 77});
    EXPECT_EQ(GlobalInt(c, "code"), 14);
    // The expected value is double(0.1f), not 0.1, because only float precision travelled in the
    // word.
    EXPECT_EQ(GlobalDouble(c, "d"), double(0.1f));
    EXPECT_EQ(GlobalFloat(c, "v", 0), 4.0f);
    // The direction is taken from rparam and the first two extra words, (4, 5, 6), and the kind
    // from the third extra word, 77.
    EXPECT_EQ(GlobalFloat(c, "v", 2), 6.0f);
    EXPECT_EQ(GlobalInt(c, "a"), 77);

    // EM_SOUND uses a different order from EM_DAMAGE: the position is in the first three words,
    // the volume float is in the fourth (widened to a double) and the kind is in the fifth.
    send(EM_SOUND, FloatBits(7.0f), FloatBits(8.0f), {FloatBits(9.0f), FloatBits(0.5f), 3});
    EXPECT_EQ(GlobalInt(c, "code"), 13);
    EXPECT_EQ(GlobalFloat(c, "v", 1), 8.0f);
    EXPECT_EQ(GlobalDouble(c, "d"), 0.5);
    EXPECT_EQ(GlobalInt(c, "a"), 3);
    // Code 16 reaches ON_AISOUND, whose arguments have the same layout as ON_SOUND.
    send(16, FloatBits(1.0f), FloatBits(2.0f), {FloatBits(3.0f), FloatBits(0.25f), 4});
    EXPECT_EQ(GlobalInt(c, "code"), 16);
    EXPECT_EQ(GlobalDouble(c, "d"), 0.25);

    // Each of these codes maps to a handler without arguments, and the handler stores its own
    // number in code.
    for (int32_t code : {1, 8, 9, 10, 11, 20, 4}) {
        send(code, 0, 0);
        EXPECT_EQ(GlobalInt(c, "code"), code);
    }

    // Codes without an event function call nothing.
    const int32_t calls = GlobalInt(c, "calls");
    // These codes are all unmapped: zero, the gaps 6, 7, 17 and 18, a negative code, 21, one past
    // the highest mapped code, and 2048 and 2049. None of them may change calls.
    for (int32_t code : {0, 6, 7, 17, 18, -1, 21, 2048, 2049})
        send(code, 1, 2);
    EXPECT_EQ(GlobalInt(c, "calls"), calls);
}

TEST_F(ScriptTest, HostFailureInsideTimeIsLoggedAndTheNextTimeRuns)
{
    REQUIRE_SCRIPT_COMPILER();
    // The host function is registered before the script loads, because its import has to resolve
    // at load time. A script with an unresolved name gets no controller.
    scAdd_External_Symbol("ThrowOnTwo", &ThrowOnTwo);
    Write("thrower.scv", R"(#include duravo
import void ThrowOnTwo(int n);
int ticks;
int after;
void ON_CREATE() { self->CreateTimer(0, -1); }
void ON_TIME(int id)
{
    ticks = ticks + 1;
    ThrowOnTwo(ticks);
    after = after + 1;
    WriteLogParams("thrower: after %d", ticks);
}
export ON_CREATE; export ON_TIME; export ticks; export after;
)");
    LogCapture log;
    CZGameObject* obj = ScriptObject("thrower", "thrower.scv");
    ASSERT_NE(ScriptOf(obj), nullptr);
    // CreateTimer(0, -1) in the script lets ON_TIME run on most of these six frames. The test only
    // requires at least four ticks, which shows the timer goes on after the throw.
    for (int i = 0; i < 6; ++i)
        Frame();
    const std::string text = log.Text();
    // Only the second tick throws, so the exception is logged exactly once, with the object's
    // name.
    EXPECT_EQ(LogCapture::Count(text, "ERROR: Exception in script attached to the object: 'thrower'"), 1u) << text;
    EXPECT_NE(text.find("host failure on purpose"), std::string::npos);
    EXPECT_NE(text.find("thrower: after 1"), std::string::npos);
    // The throw skips the rest of that ON_TIME call, so "after 2" never appears and after stays
    // one behind ticks.
    EXPECT_EQ(text.find("thrower: after 2"), std::string::npos);
    EXPECT_NE(text.find("thrower: after 3"), std::string::npos) << text;
    const int32_t ticks = GlobalInt(ScriptOf(obj), "ticks");
    EXPECT_GE(ticks, 4);
    EXPECT_EQ(GlobalInt(ScriptOf(obj), "after"), ticks - 1);
    // The symbol is removed so that it does not remain registered for later tests.
    scRemove_External_Symbol("ThrowOnTwo");
}

TEST_F(ScriptTest, RuntimeErrorInsideAnEventIsLoggedAndTheInstanceGoesOn)
{
    REQUIRE_SCRIPT_COMPILER();
    Write("divide.scv", R"(#include duravo
int ticks;
int zero;
void ON_TIME(int id)
{
    ticks = ticks + 1;
    if (ticks == 2)
        ticks = ticks / zero;
}
export ON_TIME; export ticks;
)");
    LogCapture log;
    CZGameObject* obj = ScriptObject("divider", "divide.scv");
    CZScriptController* c = ScriptOf(obj);
    ASSERT_NE(c, nullptr);
    // This message is sent three times directly with rparam 1, which is the id ON_TIME receives.
    message m = MakeMessage(obj->Handle(), EM_TIME, 0, 1);
    for (int i = 0; i < 3; ++i)
        c->HandleMessage(&m);
    const std::string text = log.Text();
    EXPECT_EQ(LogCapture::Count(text, "ERROR: Exception in script attached to the object: 'divider'"), 1u) << text;
    EXPECT_NE(text.find("Division by zero"), std::string::npos) << text;
    // The division fails before the assignment, so the second call leaves ticks at 2. The third
    // call still runs and makes it 3.
    EXPECT_EQ(GlobalInt(c, "ticks"), 3);
}

TEST_F(ScriptTest, FailureWithoutALiveTargetNamesTheScript)
{
    REQUIRE_SCRIPT_COMPILER();
    scAdd_External_Symbol("ThrowOnTwo", &ThrowOnTwo);
    Write("orphan.scv", "#include duravo\nimport void ThrowOnTwo(int n);\n"
                        "void ON_NOTIFY(int x) { ThrowOnTwo(x); }\nexport ON_NOTIFY;\n");
    CZGameObject* obj = ScriptObject("orphan", "orphan.scv");
    ASSERT_NE(ScriptOf(obj), nullptr);
    LogCapture log;
    // The target is kNullHandle, so no live object can be named, and the log names the script's
    // file instead.
    message m = MakeMessage(kNullHandle, EM_NOTIFY, 2);
    ScriptOf(obj)->HandleMessage(&m);
    EXPECT_NE(log.Text().find("ERROR: Exception in script 'orphan.scv'"), std::string::npos) << log.Text();
    scRemove_External_Symbol("ThrowOnTwo");
}

TEST_F(ScriptTest, CloneRunsItsOwnInstanceFromTheInitialData)
{
    REQUIRE_SCRIPT_COMPILER();
    Write("dbl.scv", R"(#include duravo
int n = 5;
void ON_LBUTTONDBL() { n = n + 1; }
export ON_LBUTTONDBL; export n;
)");
    CZGameObject* src = ScriptObject("src", "dbl.scv");
    CZScriptController* sc = ScriptOf(src);
    ASSERT_NE(sc, nullptr);
    message m = MakeMessage(src->Handle(), EM_LBUTTONDBL);
    sc->HandleMessage(&m);
    EXPECT_EQ(GlobalInt(sc, "n"), 6);
    // The instance's self global holds the handle of the object that owns the controller.
    EXPECT_EQ(uint32_t(GlobalInt(sc, "self")), src->Handle());

    // The clone gets a fresh instance built from the script's initial data. It starts from n = 5,
    // not the 6 of the source, and its self is the copy's handle.
    auto* copy = static_cast<CZGameObject*>(src->Clone());
    scene.Add(copy, ADD_DYNAMIC);
    CZScriptController* cc = ScriptOf(copy);
    ASSERT_NE(cc, nullptr);
    EXPECT_NE(cc->instance, sc->instance);
    EXPECT_EQ(cc->script, sc->script);
    EXPECT_EQ(g_ScriptCache.GetEntry(sc->script)->refcount, 2);
    EXPECT_EQ(cc->kind, CONTROLLER_SCRIPT);
    EXPECT_STREQ(cc->name, "dbl.scv");
    EXPECT_EQ(GlobalInt(cc, "n"), 5);
    EXPECT_EQ(uint32_t(GlobalInt(cc, "self")), copy->Handle());
    message mc = MakeMessage(copy->Handle(), EM_LBUTTONDBL);
    cc->HandleMessage(&mc);
    EXPECT_EQ(GlobalInt(cc, "n"), 6);
    // The copy's call changed only its own instance, and the source keeps its 6.
    EXPECT_EQ(GlobalInt(sc, "n"), 6);

    // Deleting the copy gives its reference back; the script stays cached.
    scene.DestroySceneObject(copy);
    // Destroying the copy releases one reference, and the entry stays in the cache with the
    // source's single reference.
    EXPECT_EQ(g_ScriptCache.GetEntry(sc->script)->refcount, 1);
}

TEST_F(ScriptTest, SerializeStoresAndRestoresThroughTheStream)
{
    REQUIRE_SCRIPT_COMPILER();
    Write("saved.scv", R"(#include duravo
int value = 7;
int Serialize(SERIAL_STREAM* s)
{
    s->TransferData((char*)&value, 4);
    return 1;
}
void ON_NOTIFY(int x) { value = x; }
export Serialize; export ON_NOTIFY; export value;
)");
    Write("plain.scv", "#include duravo\nint value;\nexport value;\n");
    CZGameObject* a = ScriptObject("a", "saved.scv");
    ASSERT_NE(ScriptOf(a), nullptr);
    message m = MakeMessage(a->Handle(), EM_NOTIFY, 4242);
    ScriptOf(a)->HandleMessage(&m);

    SerialStream out; // store direction
    // SerializeScript calls the script's exported Serialize and returns its result, which is 1
    // here. The size of 4 is the one int the script transferred.
    EXPECT_EQ(ScriptOf(a)->SerializeScript(&out), 1);
    ASSERT_EQ(out.size, 4);

    CZGameObject* b = ScriptObject("b", "saved.scv");
    EXPECT_EQ(GlobalInt(ScriptOf(b), "value"), 7);
    SerialStream in;
    // substr(9, 8) takes eight characters starting at offset 9. FromHex reads them back as the
    // four stored bytes.
    in.FromHex(out.ToCData().substr(9, 8).c_str());
    // With g_SerialStoring at 0, TransferData loads instead of storing. It is set back to 1 so
    // that later code stores again.
    g_SerialStoring = 0;
    ScriptOf(b)->Serialize(&in);
    g_SerialStoring = 1;
    EXPECT_EQ(GlobalInt(ScriptOf(b), "value"), 4242);

    // A script without Serialize stores nothing.
    CZGameObject* p = ScriptObject("p", "plain.scv");
    SerialStream none;
    // A script without an exported Serialize makes SerializeScript return -1 and leaves the stream
    // empty.
    EXPECT_EQ(ScriptOf(p)->SerializeScript(&none), -1);
    EXPECT_EQ(none.size, 0);
}

TEST_F(ScriptTest, MissingOrBrokenScriptsLeaveTheObjectWithoutController)
{
    REQUIRE_SCRIPT_COMPILER();
    // Dialog is not provided to scripts here, so loading dialog.scv fails on an unresolved
    // reference.
    Write("dialog.scv", "#include duravo\nvoid ON_CREATE() { Dialog(\"x\"); }\nexport ON_CREATE;\n");
    LogCapture log;
    CZGameObject* missing = ScriptObject("m", "nothere.scv");
    CZGameObject* unresolved = ScriptObject("u", "dialog.scv");
    const std::string text = log.Text();
    // Neither object gets a controller: one file does not exist and the other does not link. Both
    // failures are logged.
    EXPECT_EQ(missing->controller, nullptr);
    EXPECT_EQ(unresolved->controller, nullptr);
    EXPECT_NE(text.find("nothere.scv"), std::string::npos);
    EXPECT_NE(text.find("Unresolved reference to `Dialog'"), std::string::npos) << text;
    // The failed controller gave its cache reference back.
    for (int32_t i = 0; i < g_ScriptCache.Count(); ++i)
        EXPECT_EQ(g_ScriptCache.GetEntry(i)->refcount, 0);
}

TEST_F(ScriptTest, ForkedStatementsRunInTheFrameThatDispatchedThem)
{
    REQUIRE_SCRIPT_COMPILER();
    scAdd_External_Symbol("ThrowOnTwo", &ThrowOnTwo);
    Write("forker.scv", R"(#include duravo
import void ThrowOnTwo(int n);
int done;
void ON_CREATE() { fork done = 5; }
void ON_NOTIFY(int x) { fork ThrowOnTwo(x); }
export ON_CREATE; export ON_NOTIFY; export done;
)");
    CZGameObject* obj = ScriptObject("forker", "forker.scv");
    ASSERT_NE(ScriptOf(obj), nullptr);
    Frame(); // EM_CREATE is dispatched, then the task list runs the fork
    EXPECT_EQ(GlobalInt(ScriptOf(obj), "done"), 5);

    // A failure inside a task is caught and the frames go on.
    LogCapture log;
    // The forked ThrowOnTwo(2) runs on the task list, so the exception is reported as a task's.
    // Two frames give the message time to be dispatched and the task time to run.
    scene.PostMessage(obj->Handle(), EM_NOTIFY, 2);
    Frame();
    Frame();
    EXPECT_NE(log.Text().find("ERROR: Exception in a script task"), std::string::npos) << log.Text();
    scene.PostMessage(obj->Handle(), EM_NOTIFY, 3);
    Frame();
    Frame();
    // After a failed task and a finished task, no task is left to run.
    EXPECT_EQ(RunScriptTasks(), 0);
    scRemove_External_Symbol("ThrowOnTwo");
}

TEST_F(ScriptTest, EndlessScriptsEndAtTheInstructionLimitAndTheObjectsGoOn)
{
    REQUIRE_SCRIPT_COMPILER();
    // The variable is created only if the fixture has not made it, so that SetFloat has a variable
    // to change.
    if (!g_Console.FindVar("n_script_steps"))
        g_Console.AddFloatVar("n_script_steps", 300000000, nullptr);
    // With a budget of 50000 instructions, the endless loop in ON_CREATE ends on the first frame
    // and is logged once.
    g_Console.SetFloat("n_script_steps", 50000);
    Write("spinner.scv", R"(#include duravo
int notes;
void ON_CREATE() { while (1) {} }
void ON_NOTIFY(int x) { notes = notes + 1; if (x == 2) { fork { while (1) {} } } }
export ON_CREATE; export ON_NOTIFY; export notes;
)");
    LogCapture log;
    CZGameObject* obj = ScriptObject("spinner", "spinner.scv");
    ASSERT_NE(ScriptOf(obj), nullptr);
    Frame();
    std::string text = log.Text();
    EXPECT_EQ(LogCapture::Count(text, "ERROR: Exception in script attached to the object: 'spinner'"), 1u) << text;
    EXPECT_NE(text.find("Instruction limit (50000) exceeded in the script at"), std::string::npos) << text;
    // The call budget the virtual CPU uses is the value of the console variable.
    EXPECT_EQ(vcpu_CallBudget(), 50000u);

    // The object goes on; a forked endless loop ends on the task list.
    LogCapture taskLog;
    // With x == 2, ON_NOTIFY forks an endless loop that the task list cuts off, and it is logged
    // once. The second notify shows the handler still runs, giving notes = 2.
    scene.PostMessage(obj->Handle(), EM_NOTIFY, 2);
    Frame();
    Frame();
    scene.PostMessage(obj->Handle(), EM_NOTIFY, 3);
    Frame();
    EXPECT_EQ(GlobalInt(ScriptOf(obj), "notes"), 2);
    text = taskLog.Text();
    EXPECT_EQ(LogCapture::Count(text, "Instruction limit (50000) exceeded"), 1u) << text;
    EXPECT_EQ(RunScriptTasks(), 0);

    // Values that make no sense fall back to the default.
    g_Console.SetFloat("n_script_steps", -5);
    // After -5, the next dispatch falls back to kScDefaultCallBudget.
    scene.PostMessage(obj->Handle(), EM_NOTIFY, 3);
    Frame();
    EXPECT_EQ(vcpu_CallBudget(), kScDefaultCallBudget);
    // The large default is restored so that later tests do not run under a small budget.
    g_Console.SetFloat("n_script_steps", 300000000);
}

TEST_F(ScriptTest, HandlersCutShortAgainAndAgainAreNoLongerCalled)
{
    // ON_NOTIFY runs away when its argument is 1 (a loop that writes to the
    // log, which the instruction count alone bounded only after a hundred
    // million lines); ON_COMMAND fails on a host error, which is not a limit.
    REQUIRE_SCRIPT_COMPILER();
    scAdd_External_Symbol("ThrowOnTwo", &ThrowOnTwo);
    if (!g_Console.FindVar("n_script_steps"))
        g_Console.AddFloatVar("n_script_steps", 300000000, nullptr);
    // A budget of 1e12 steps keeps the instruction limit from triggering, so only the 100 ms time
    // limit ends the loop. The old time limit is kept for restoring.
    g_Console.SetFloat("n_script_steps", 1e12f);
    const uint32_t oldTime = vcpu_SetCallTimeLimit(100);
    Write("runaway.scv", R"(#include duravo
import void ThrowOnTwo(int n);
int notes;
int commands;
void ON_NOTIFY(int x) { notes = notes + 1; while (x == 1) { WriteLog("runaway: still here"); } }
void ON_COMMAND(int a, int b) { commands = commands + 1; ThrowOnTwo(a); }
export ON_NOTIFY; export ON_COMMAND; export notes; export commands;
)");
    CZGameObject* obj = ScriptObject("runner", "runaway.scv");
    CZScriptController* c = ScriptOf(obj);
    ASSERT_NE(c, nullptr);
    LogCapture log;
    // Traced in order, NOTIFY 1 overruns (notes 1), NOTIFY 0 runs (notes 2), NOTIFY 1 overruns
    // twice more (notes 3 and 4), and the third overrun disables the handler. After that, the
    // NOTIFY 0 and NOTIFY 1 messages are skipped. All four COMMAND messages run and throw, giving
    // commands = 4.
    const struct {
        int32_t code, lparam;
    } sent[] = {{EM_NOTIFY, 1}, {EM_NOTIFY, 0}, {EM_COMMAND, 2}, {EM_NOTIFY, 1}, {EM_COMMAND, 2},
                {EM_NOTIFY, 1}, {EM_NOTIFY, 0}, {EM_NOTIFY, 1}, {EM_COMMAND, 2}, {EM_COMMAND, 2}};
    for (const auto& s : sent) {
        message m = MakeMessage(obj->Handle(), s.code, s.lparam);
        c->HandleMessage(&m);
    }
    const std::string text = log.Text();
    // The third run past the limit is the last call of ON_NOTIFY; ON_COMMAND
    // is called every time.
    EXPECT_EQ(GlobalInt(c, "notes"), 4);
    EXPECT_EQ(GlobalInt(c, "commands"), 4);
    EXPECT_EQ(LogCapture::Count(text, "Time limit (100 ms) exceeded in the script at"), 3u) << text.substr(0, 2000);
    // The error names the script's file, which has no title of its own.
    EXPECT_EQ(LogCapture::Count(text, "Runtime error  in `runaway.scv':Time limit"), 3u);
    EXPECT_EQ(LogCapture::Count(text, "host failure on purpose"), 4u);
    EXPECT_EQ(LogCapture::Count(text, "ERROR: ON_NOTIFY of the script 'runaway.scv' ran past its limit 3 times: it "
                                      "is not called again for the object 'runner'"),
              1u);
    // The disabling is logged once. The calls skipped after it add no further lines.
    EXPECT_EQ(LogCapture::Count(text, "ran past its limit"), 1u);

    // A clone starts with its own count.
    std::unique_ptr<CZController> clone(c->Clone());
    auto* copy = dynamic_cast<CZScriptController*>(clone.get());
    ASSERT_NE(copy, nullptr);
    message m = MakeMessage(obj->Handle(), EM_NOTIFY, 0);
    copy->HandleMessage(&m);
    EXPECT_EQ(GlobalInt(copy, "notes"), 1);

    // The time limit and step budget are restored and the host function is removed before the test
    // ends.
    vcpu_SetCallTimeLimit(oldTime);
    g_Console.SetFloat("n_script_steps", 300000000);
    scRemove_External_Symbol("ThrowOnTwo");
}
