// The per-frame scene tick: the game-time and physics tables, the order of
// its steps, the camera and listener, saves, the interface and captures.

#include "duravo/tests/loader_fixture.h"

#include "core/keys.h"
#include "duravo/camera.h"
#include "duravo/frame_clock.h"

#include <cmath>
#include <cstring>
#include <fstream>

using namespace scene_test;

namespace {

class CountingPhysics : public FakePhysics {
public:
    void StepWorld() override { ++steps; }
    void SetFrameTime(float fraction) override { fractions.push_back(fraction); }
    int steps = 0;
    std::vector<float> fractions;
};

class ListeningSound : public FakeSound {
public:
    void SetDefaultEnvironment(int env) override { environments.push_back(env); }
    void SetListenerPosition(const vec3_t& p) override { position = p; }
    void SetListenerOrientation(const vec3_t& f, const vec3_t& u) override
    {
        forward = f;
        up = u;
    }
    void Update(uint32_t t) override { updates.push_back(t); }
    std::vector<int> environments;
    vec3_t position, forward, up;
    std::vector<uint32_t> updates;
};

// A part that notes when it is drawn.
std::vector<std::string> g_drawn;

class DrawnPart : public CZLink {
public:
    explicit DrawnPart(std::string n) : name(std::move(n)) {}
    void Render(CZRenderView*) override { g_drawn.push_back(name); }
    std::string name;
};

class TickTest : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        ScenePorts().SetPhysics(&physics2);
        ScenePorts().SetSound(&sound2);
        g_PhysicsAccumulator = 0;
        g_RecordVideo = 0;
        g_TakeScreenshot = 0;
        g_VideoFrameNumber = 0;
        std::memset(keys, 0, sizeof keys);
        std::memset(prevkeys, 0, sizeof prevkeys);
        g_drawn.clear();
    }
    void TearDown() override
    {
        g_RecordVideo = 0;
        g_TakeScreenshot = 0;
        save_enabled = 0;
        menu_enabled = 0;
        std::memset(keys, 0, sizeof keys);
        std::memset(prevkeys, 0, sizeof prevkeys);
        SetKeyBinding(0x3F, -1);
        LoaderTest::TearDown();
    }

    CountingPhysics physics2;
    ListeningSound sound2;
};

} // namespace

TEST(TickTables, GameTimeOfAFrame)
{
    struct Case {
        uint32_t dt;
        float speed;
        bool video;
        int32_t delta;
    };
    const Case cases[] = {
        {100, 1.0f, false, 50},  // 10 fps: cut by 10 / 20
        {40, 1.0f, false, 40},   // 25 fps
        {50, 1.0f, false, 50},   // exactly 20 fps
        {1000, 1.0f, false, 50}, // a slow frame still gives 50
        {5000, 1.0f, false, 50},
        {40, 2.0f, false, 80},
        {0, 1.0f, false, 0}, // two frames in the same millisecond
        {40, 0.0f, false, 0},
        {100, 1.0f, true, 40}, // recording: 40 x speed whatever the frame
        {7, 1.5f, true, 60},
        {1000, 0.25f, true, 10},
        {1000, 40.0f, false, 2000}, // a fast game with a slow frame passes 1000
        {40, std::nanf(""), false, 0},
        {40, 1e30f, false, INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameGameDelta(c.dt, c.speed, c.video), c.delta) << c.dt << " ms at " << c.speed;
}

TEST(TickTables, TheFrameClockWithAndWithoutAFixedStep)
{
    struct Case {
        uint32_t now, last;
        float step;
        uint32_t clock;
    };
    const Case cases[] = {
        {5000, 1000, 0.0f, 5000},          // off: the real clock
        {5000, 1000, 50.0f, 1050},         // a slow frame lasts the step
        {1001, 1000, 50.0f, 1050},         // and so does a fast one
        {5000, 1000, 40.7f, 1040},         // whole milliseconds
        {5000, 1000, 0.5f, 5000},          // below a millisecond: off
        {5000, 1000, -50.0f, 5000},        // a negative step: off
        {5000, 1000, std::nanf(""), 5000}, // not a number: off
        {5000, 1000, 1e30f, 2000},         // at most a second
        {20, 0xFFFFFFE0u, 50.0f, 0x12u},   // the clock wraps as the real one does
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameClock(c.now, c.last, c.step), c.clock) << c.now << " after " << c.last << " at " << c.step;
}

TEST(TickTables, PhysicsStepsAndTheRemainder)
{
    struct Case {
        int32_t before, delta;
        int32_t steps, after;
    };
    const Case cases[] = {
        {0, 99, 2, 33},     {0, 100, 3, 0},    {0, 33, 0, 33},   {0, 34, 1, 1},       {33, 33, 1, 33},
        {0, 1000, 0, 0},    {20, 5000, 0, 20}, {0, 199, 6, 0}, // 6 steps take 200: no debt is kept
        {10, -50, 0, 0},    {-40, 10, 0, 10},  {0, 999, 30, 0},
    };
    for (const Case& c : cases) {
        int32_t acc = c.before;
        EXPECT_EQ(TakePhysicsSteps(acc, c.delta), c.steps) << c.before << " + " << c.delta;
        EXPECT_EQ(acc, c.after) << c.before << " + " << c.delta;
    }
}

TEST_F(TickTest, PhysicsRunsInFixedStepsOfTheGameTime)
{
    Frame(40); // 40 game ms: one step, 7 left
    EXPECT_EQ(physics2.steps, 1);
    EXPECT_EQ(g_PhysicsAccumulator, 7);
    ASSERT_EQ(physics2.fractions.size(), 1u);
    EXPECT_FLOAT_EQ(physics2.fractions[0], 7.0f / 33.0f);
    Frame(100); // 50 game ms: 57, one step, 24 left
    EXPECT_EQ(physics2.steps, 2);
    EXPECT_EQ(g_PhysicsAccumulator, 24);
    SetGameSpeed(0.0f); // frozen game: no physics, the remainder stays
    Frame(40);
    EXPECT_EQ(physics2.steps, 2);
    EXPECT_EQ(g_PhysicsAccumulator, 24);
    EXPECT_EQ(g_Gravity, -9.8f);
}

TEST_F(TickTest, AFixedStepMakesEveryFramePlayAlikeHoweverLongItTakes)
{
    if (!g_Console.FindVar("n_fixedstep"))
        g_Console.AddFloatVar("n_fixedstep", 0.0f, nullptr);
    struct Run {
        std::vector<uint32_t> clocks;
        std::vector<int32_t> gameTimes;
        int physicsSteps = 0;
    };
    // The same twelve frames on a fast machine (5 ms each), a slow one
    // (300 ms) and an uneven one.
    const std::vector<std::vector<uint32_t>> machines = {
        std::vector<uint32_t>(12, 5), std::vector<uint32_t>(12, 300), {1, 900, 16, 2000, 33, 5, 70, 1, 400, 12, 60, 3}};
    std::vector<Run> runs;
    g_Console.SetFloat("n_fixedstep", 50.0f);
    for (const auto& frames : machines) {
        Run run;
        const uint32_t clock0 = g_FrameTime;
        const int32_t game0 = g_GameTime;
        const int steps0 = physics2.steps;
        g_PhysicsAccumulator = 0;
        for (const uint32_t ms : frames) {
            Frame(ms);
            run.clocks.push_back(g_FrameTime - clock0);
            run.gameTimes.push_back(g_GameTime - game0);
        }
        run.physicsSteps = physics2.steps - steps0;
        runs.push_back(run);
    }
    g_Console.SetFloat("n_fixedstep", 0.0f);
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].clocks.front(), 50u) << "machine " << i;
        EXPECT_EQ(runs[i].clocks.back(), 600u) << "machine " << i;
        EXPECT_EQ(runs[i].gameTimes.back(), 600) << "machine " << i;
        EXPECT_EQ(runs[i].clocks, runs[0].clocks) << "machine " << i;
        EXPECT_EQ(runs[i].gameTimes, runs[0].gameTimes) << "machine " << i;
        EXPECT_EQ(runs[i].physicsSteps, runs[0].physicsSteps) << "machine " << i;
    }
    EXPECT_EQ(runs[0].physicsSteps, 18); // 600 game ms in steps of 33.3
    // The game speed still applies to the game time, not to the clock.
    g_Console.SetFloat("n_fixedstep", 50.0f);
    SetGameSpeed(2.0f);
    const uint32_t clock = g_FrameTime;
    const int32_t game = g_GameTime;
    Frame(700);
    EXPECT_EQ(g_FrameTime - clock, 50u);
    EXPECT_EQ(g_GameTime - game, 100);
    SetGameSpeed(0.0f); // paused: the frame clock runs on, the game time stands
    Frame(3);
    EXPECT_EQ(g_FrameTime - clock, 100u);
    EXPECT_EQ(g_GameTime - game, 100);
    SetGameSpeed(1.0f);
    // The phases of a frame are timed on the wall clock, whatever the frame
    // clock says: a test's frame takes milliseconds, not the machine's
    // uptime (the frame clock here is a few seconds, the wall clock's count
    // since boot far more).
    for (int32_t& t : g_PhaseTimes)
        t = 0;
    Frame(40);
    for (int phase = 0; phase < PHASE_COUNT; ++phase)
        EXPECT_LT(g_PhaseTimes[phase], 10000) << "phase " << phase;
    // Off again: the real clock.
    g_Console.SetFloat("n_fixedstep", 0.0f);
    Frame(40);
    EXPECT_EQ(g_FrameTime, now);
}

TEST_F(TickTest, VideoRecordingAdvancesFixedStepsAndCapturesEveryFrame)
{
    std::error_code ec;
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    int captures = 0;
    ScenePorts().captureScreen = [&](int32_t w, int32_t h, uint8_t* out) {
        ++captures;
        std::memset(out, 0x80, size_t(w) * size_t(h) * 4);
        return true;
    };
    g_Renderer.windowWidth = 4;
    g_Renderer.windowHeight = 2;
    g_RecordVideo = 1;
    const int32_t t0 = g_GameTime;
    Frame(5);
    Frame(300);
    EXPECT_EQ(g_GameTime - t0, 80);
    EXPECT_EQ(captures, 2);
    EXPECT_EQ(g_VideoFrameNumber, 2);
    g_RecordVideo = 0;
    g_TakeScreenshot = 1;
    Frame(40);
    EXPECT_EQ(g_TakeScreenshot, 0);
    EXPECT_EQ(captures, 3);
    Frame(40);
    EXPECT_EQ(captures, 3);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n.rfind("screen__", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".tga") {
            ++files;
            EXPECT_EQ(std::filesystem::file_size(e.path()), 18u + 4u * 2u * 4u);
        }
    }
    EXPECT_EQ(files, 3);
    // A capture that fails writes nothing but still counts the frame.
    ScenePorts().captureScreen = [](int32_t, int32_t, uint8_t*) { return false; };
    g_TakeScreenshot = 1;
    Frame(40);
    EXPECT_EQ(g_VideoFrameNumber, 4);
    std::filesystem::current_path(cwd, ec);
}

TEST_F(TickTest, TheCameraObjectDrivesTheViewTheRoomAndTheListener)
{
    Write("two.xml",
          Scene("<area_objects>"
                "<room id=\"1\" snd_env=\"3\"><frustum><plane1 a=\"-1\" b=\"0\" c=\"0\" d=\"0\"/>"
                "<plane2 a=\"1\" b=\"0\" c=\"0\" d=\"500\"/><plane3 a=\"0\" b=\"1\" c=\"0\" d=\"500\"/>"
                "<plane4 a=\"0\" b=\"-1\" c=\"0\" d=\"500\"/><plane5 a=\"0\" b=\"0\" c=\"1\" d=\"500\"/>"
                "<plane6 a=\"0\" b=\"0\" c=\"-1\" d=\"500\"/></frustum></room>"
                "<room id=\"2\" snd_env=\"7\"><frustum><plane1 a=\"1\" b=\"0\" c=\"0\" d=\"0\"/>"
                "<plane2 a=\"-1\" b=\"0\" c=\"0\" d=\"500\"/><plane3 a=\"0\" b=\"1\" c=\"0\" d=\"500\"/>"
                "<plane4 a=\"0\" b=\"-1\" c=\"0\" d=\"500\"/><plane5 a=\"0\" b=\"0\" c=\"1\" d=\"500\"/>"
                "<plane6 a=\"0\" b=\"0\" c=\"-1\" d=\"500\"/></frustum></room></area_objects>"
                "<dynamic_objects><object name=\"cam\"><position bonecount=\"2\"><bones>"
                "<bone bone_id=\"0\"><position x=\"-100\" y=\"0\" z=\"0\"/></bone>"
                "<bone bone_id=\"1\" parent_bone_id=\"0\"><position x=\"0\" y=\"0\" z=\"50\"/></bone>"
                "</bones></position></object></dynamic_objects>"));
    FreshLoad("two.xml");
    CZGameObject* cam = scene.FindObjectByName("cam");
    ASSERT_NE(cam, nullptr);
    scene.SetCamObject(cam);
    Frame();
    // The eye is bone 1: (-100, 0, 50), in room 0.
    EXPECT_FLOAT_EQ(g_Renderer.eyePosition[0], -100.0f);
    EXPECT_FLOAT_EQ(g_Renderer.eyePosition[2], 50.0f);
    EXPECT_FLOAT_EQ(g_Renderer.cameraTranslation[0], 100.0f);
    EXPECT_FLOAT_EQ(sound2.position.x, -100.0f);
    EXPECT_FLOAT_EQ(sound2.forward.z, -1.0f); // looking down its -z
    EXPECT_FLOAT_EQ(sound2.up.y, 1.0f);
    EXPECT_EQ(g_Rooms.current_room, 0);
    // Room 0 is current from the load on: no change, no environment.
    EXPECT_TRUE(sound2.environments.empty());
    ASSERT_FALSE(sound2.updates.empty());
    EXPECT_EQ(sound2.updates.back(), g_FrameTime);
    // Into room 2: a new environment.
    cam->bones[0].position.x = 100.0f;
    Frame();
    EXPECT_EQ(g_Rooms.current_room, 1);
    EXPECT_EQ(sound2.environments, (std::vector<int>{7}));
    // A camera object with one bone leaves the view alone.
    cam->SetBoneCount(1);
    cam->bones[0].position.x = -300.0f;
    Frame();
    EXPECT_FLOAT_EQ(g_Renderer.eyePosition[0], 100.0f);
}

TEST_F(TickTest, QuickKeysActOnTheFrameTheyGoDownAndSavesAreReported)
{
    int quickSaves = 0, quickLoads = 0, saves = 0;
    ScenePorts().quickSave = [&] { ++quickSaves; };
    ScenePorts().quickLoad = [&] { ++quickLoads; };
    SaveOutcome saveResult = SaveOutcome::kWritten;
    ScenePorts().saveGame = [&] {
        ++saves;
        return saveResult;
    };
    SetKeyBinding(0x3F, ACTION_QUICKSAVE);
    keys[0x3F] = 1;
    Frame(); // disabled
    EXPECT_EQ(quickSaves, 0);
    save_enabled = 1;
    prevkeys[0x3F] = 0;
    Frame();
    EXPECT_EQ(quickSaves, 1);
    prevkeys[0x3F] = 1; // held down
    Frame();
    EXPECT_EQ(quickSaves, 1);
    SetKeyBinding(0x3F, ACTION_QUICKLOAD);
    prevkeys[0x3F] = 0;
    Frame();
    EXPECT_EQ(quickLoads, 0); // menu_enabled is 0
    menu_enabled = 1;
    Frame();
    EXPECT_EQ(quickLoads, 1);

    // A save asked for is made once, and the player is told what came of
    // it: written, failed, or nothing (not made: nothing may be saved at
    // that moment, and the save games have said why). With no save game
    // installed it fails.
    struct Told {
        SaveOutcome outcome;
        const char* notice; // none when null
    } const told[] = {{SaveOutcome::kWritten, "Игра сохранена успешно"},
                      {SaveOutcome::kFailed, "Ошибка сохранения игры"},
                      {SaveOutcome::kNotMade, nullptr}};
    int expectedSaves = 0;
    scene.draw_interface = 0; // notices are not aged away undrawn
    for (const bool installed : {true, false}) {
        if (!installed)
            ScenePorts().saveGame = nullptr;
        for (const Told& t : told) {
            SCOPED_TRACE(std::to_string(int(t.outcome)) + (installed ? "" : ", no save game"));
            saveResult = t.outcome;
            scene.need_save = 1;
            const int notices = g_Console.NoticeCount();
            Frame();
            EXPECT_EQ(saves, installed ? ++expectedSaves : expectedSaves);
            EXPECT_EQ(scene.need_save, 0);
            const char* notice = installed ? t.notice : "Ошибка сохранения игры";
            ASSERT_EQ(g_Console.NoticeCount(), notices + (notice ? 1 : 0));
            if (notice) {
                EXPECT_EQ(g_Console.NoticeText(notices), Ru(notice));
            }
        }
    }
}

TEST_F(TickTest, InterfaceObjectsAreDrawnLastToFirstWhenOnTheScreen)
{
    auto add = [&](const char* name, float x, float z, bool bones = true) {
        CZGameObject* o = MakeObject(name, -1, z, false);
        if (!bones)
            o->SetBoneCount(0);
        else {
            o->bones[0].position.x = x;
            o->bones[0].position.y = 300.0f;
            o->bones[0].bbox = vec3_t(10, 10, 0);
        }
        o->Attach(new DrawnPart(name));
        scene.Add(o, ADD_INTERFACE);
        return o;
    };
    add("front", 100.0f, 1.0f);
    add("back", 200.0f, 5.0f);
    add("offscreen", 2000.0f, 3.0f);
    add("edge", -9.0f, 4.0f); // its box still meets the screen
    add("nobones", 0.0f, 2.0f, false);
    Frame();
    EXPECT_EQ(g_drawn, (std::vector<std::string>{"back", "edge", "front"}));
    g_drawn.clear();
    scene.draw_interface = 0;
    Frame();
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_STREQ(scene.PostProcessSetup(), "_glow");
}

TEST_F(TickTest, TheFrameCounterCountsFromTheLastLoad)
{
    Write("e.xml", Scene(""));
    Frame();
    Frame();
    EXPECT_EQ(g_FrameCounter, 2);
    FreshLoad("e.xml");
    EXPECT_EQ(g_FrameCounter, 0);
    Frame();
    EXPECT_EQ(g_FrameCounter, 1);
}
