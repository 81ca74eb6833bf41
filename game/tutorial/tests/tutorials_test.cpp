// Lessons: reading "Tutorials.xml", prerequisites, the centred window, the
// repeat rule, ad hoc lessons by name, the saved active state and game speed
// with several lessons asked for at once, closing by Enter or by the button,
// and requests the table cannot hold.

#include "duravo/scene_functions.h"
#include "game/tutorial/tests/tutorial_fixture.h"

#include <filesystem>

using namespace tutorial_test;

namespace {

const char* kTutorials = R"(<tutorials>
  <tutorial id="0" length="600" multy_show="0" name="first" text="Первый урок"/>
  <tutorial id="1" length="400" multy_show="1" name="again" text="Again and again"/>
  <tutorial id="2" length="300" name="needs" text="After 0 and 1">
    <dependence lesson="0"/>
    <dependence lesson="1"/>
    <dependence lesson="500"/>
  </tutorial>
  <tutorial id="3" length="200" name="placed" text="Here">
    <position x="40" y="60"/>
  </tutorial>
  <tutorial length="100" name="running" text="my number is my place"/>
  <tutorial id="200" length="100" name="outside" text="x"/>
</tutorials>
)";

class LessonTest : public TutorialTest {
protected:
    void SetUp() override
    {
        TutorialTest::SetUp();
        Write("Tutorials.xml", kTutorials);
        TutorialPool();
        TooltipPool();
        SetGameSpeed(1.0f);
        GameState().SetActiveState(2);
    }
    int32_t State(int32_t n) { return *LessonState(n); }
    // Closes the lesson on screen with its button.
    void ClickOk()
    {
        CZGameObject* obj = Lessons().Object();
        ASSERT_NE(obj, nullptr);
        Send(obj, EM_COMMAND, 2, int32_t(Lessons().button));
    }
};

} // namespace

TEST_F(LessonTest, TheFileIsReadOnceWithItsStatesLocked)
{
    LogCapture log;
    EnsureTutorialsLoaded();
    const TutorialService& s = Lessons();
    EXPECT_EQ(s.records[0].length, 600);
    EXPECT_STREQ(s.records[0].text, "\xCF\xE5\xF0\xE2\xFB\xE9 \xF3\xF0\xEE\xEA");
    EXPECT_STREQ(s.records[0].name, "first");
    EXPECT_EQ(s.records[1].multy_show, 1);
    EXPECT_EQ(s.records[2].dependence[0], 1u);
    EXPECT_EQ(s.records[2].dependence[1], 1u);
    EXPECT_EQ(s.records[2].dependence[3], 0u);
    EXPECT_EQ(s.records[3].position.x, 40.0f);
    EXPECT_EQ(s.records[3].position.z, 0.0f);
    // No id: the running number.
    EXPECT_STREQ(s.records[4].name, "running");
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(State(k), 0) << k;
    // The skipped lesson makes no number known.
    EXPECT_EQ(State(5), -1);
    EXPECT_EQ(State(6), -1);
    EXPECT_EQ(FindLessonByName("placed"), 3);
    EXPECT_EQ(FindLessonByName("outside"), -1);
    EXPECT_EQ(FindLessonByName(""), -1);
    EXPECT_EQ(FindLessonByName(nullptr), -1);
    const std::string text = log.Text();
    EXPECT_NE(text.find("lesson 200 is outside 0..127, skipped"), std::string::npos) << text;
    EXPECT_NE(text.find("lesson 2 depends on lesson 500, which cannot be: skipped"), std::string::npos) << text;

    // A lessons file read before keeps its states.
    ResetTutorialService();
    for (int32_t& st : g_LessonStates)
        st = 2;
    g_LessonsFileLoaded = 1;
    EnsureTutorialsLoaded();
    EXPECT_EQ(State(0), 2);
}

// Lessons numbered out of file order are known by their numbers: found by
// name and shown, while the numbers of their places in the file stay unknown.
TEST_F(LessonTest, LessonsNumberedOutOfFileOrderAreKnownByTheirNumbers)
{
    Write("Tutorials.xml", R"(<tutorials>
  <tutorial id="0" length="300" name="first" text="First"/>
  <tutorial id="40" length="300" multy_show="1" name="wolf_pack" text="Wolves"/>
  <tutorial id="41" length="300" name="wolf_pack_lost" text="Gone"/>
</tutorials>)");
    EnsureTutorialsLoaded();
    EXPECT_EQ(State(0), 0);
    EXPECT_EQ(State(1), -1);
    EXPECT_EQ(State(2), -1);
    EXPECT_EQ(State(40), 0);
    EXPECT_EQ(State(41), 0);
    EXPECT_EQ(FindLessonByName("wolf_pack_lost"), 41);
    EXPECT_TRUE(ShowTutorialByName("wolf_pack"));
    EXPECT_EQ(Lessons().showing, 40);
    EXPECT_EQ(Lessons().TextWindow()->text, "Wolves ");
    ClickOk();
    EXPECT_EQ(State(40), 1);
}

TEST_F(LessonTest, LongTextsAndNamesAreCut)
{
    const std::string text(1500, 'a');
    const std::string name(100, 'b');
    Write("Tutorials.xml", "<tutorials><tutorial id=\"7\" length=\"10\" name=\"" + name + "\" text=\"" + text +
                               "\"/></tutorials>");
    LogCapture log;
    EnsureTutorialsLoaded();
    EXPECT_EQ(std::string(Lessons().records[7].text), text.substr(0, 1023));
    EXPECT_EQ(std::string(Lessons().records[7].name), name.substr(0, 63));
    EXPECT_NE(log.Text().find("the text of lesson 7 is cut to 1023 bytes"), std::string::npos);
    EXPECT_NE(log.Text().find("the name of lesson 7 is cut to 63 characters"), std::string::npos);
}

TEST_F(LessonTest, ALessonOpensOnlyOnceItsPrerequisitesAreDone)
{
    EXPECT_FALSE(Tutorial(2));
    EXPECT_EQ(State(2), 0);
    g_LessonStates[0] = 2;
    EXPECT_FALSE(Tutorial(2));
    EXPECT_EQ(State(2), 0);
    g_LessonStates[1] = 2;
    EXPECT_TRUE(Tutorial(2));
    EXPECT_EQ(State(2), 3);
    // Showing: asked again, refused.
    EXPECT_FALSE(Tutorial(2));
    ClickOk();
    EXPECT_EQ(State(2), 2);
    EXPECT_FALSE(Tutorial(2));
}

TEST_F(LessonTest, TheWindowIsCentredAndItsPlaceKept)
{
    g_LessonStates[1] = 1;
    ASSERT_TRUE(Tutorial(1));
    CZInterfacePlane* plane = Lessons().Plane();
    CZTextWindow* text = Lessons().TextWindow();
    ASSERT_NE(plane, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "Again and again "); // the window ends every text with a blank
    EXPECT_EQ(text->length, 400.0f);
    EXPECT_EQ(text->transparency, 1.0f);
    EXPECT_EQ(plane->Fields().transparency, 1.0f);
    ASSERT_GE(text->line_count, 1);
    const float height = float(text->line_count) * 20.0f + 175.0f;
    EXPECT_EQ(plane->Fields().size.y, height);
    EXPECT_EQ(plane->Fields().size.x, 500.0f);
    EXPECT_EQ(plane->Fields().origin.x, 312.0f);
    EXPECT_EQ(plane->Fields().origin.y, float((768 - int(height)) / 2));
    EXPECT_EQ(Lessons().TextObject()->bones[0].position.x, 362.0f);
    EXPECT_EQ(Lessons().TextObject()->bones[0].position.y, plane->Fields().origin.y + 50.0f);
    // The button's first plane is 120 wide: centred under the text.
    EXPECT_EQ(Lessons().Button()->bones[0].position.x, (500.0f - 120.0f) / 2.0f + 312.0f);
    EXPECT_EQ(Lessons().Button()->bones[0].position.y, plane->Fields().origin.y + height - 100.0f);
    EXPECT_EQ(Lessons().records[1].position.x, 312.0f);
    // The controller knows its lesson; the button its owner.
    EXPECT_EQ(dynamic_cast<CZTutorial*>(Lessons().Object()->controller)->lesson, 1u);
    bool toldButton = false;
    for (int32_t i = 0; i < scene.QueuedCount(); ++i) {
        const message m = scene.QueuedAt(i);
        if (m.p_target == Lessons().button && m.message_id == EM_COMMAND && m.lparam == 1 &&
            uint32_t(m.rparam) == Lessons().object)
            toldButton = true;
    }
    EXPECT_TRUE(toldButton);

    // A lesson that may repeat is available again and shows at its place.
    ClickOk();
    EXPECT_EQ(State(1), 1);
    Lessons().records[1].position.x = 10.0f; // the stored place is used
    ASSERT_TRUE(Tutorial(1));
    EXPECT_EQ(Lessons().Plane()->Fields().origin.x, 10.0f);

    // Lesson 0: 600 wide, x = 212.
    ClickOk();
    g_LessonStates[0] = 1;
    ASSERT_TRUE(Tutorial(0));
    EXPECT_EQ(Lessons().Plane()->Fields().origin.x, 212.0f);
    // A place from the file.
    ClickOk();
    g_LessonStates[3] = 1;
    ASSERT_TRUE(Tutorial(3));
    EXPECT_EQ(Lessons().Plane()->Fields().origin.x, 40.0f);
    EXPECT_EQ(Lessons().Plane()->Fields().origin.y, 60.0f);
}

TEST_F(LessonTest, TwoLessonsInOneFrameKeepTheSavedStateAndSpeed)
{
    g_LessonStates[0] = 1;
    g_LessonStates[1] = 1;
    LogCapture log;
    EXPECT_TRUE(Tutorial(0));
    EXPECT_FALSE(Tutorial(1)); // waits
    EXPECT_FALSE(Tutorial(1)); // once
    EXPECT_EQ(GameState().GetActiveState(), kLessonActiveState);
    EXPECT_EQ(GetGameSpeed(), 0.0f);
    EXPECT_EQ(Lessons().saved_active_state, 2);
    EXPECT_EQ(Lessons().saved_game_speed, 1.0f);
    EXPECT_EQ(Lessons().queue.size(), 1u);
    EXPECT_NE(log.Text().find("lesson 1 waits for lesson 0"), std::string::npos);

    // Closing the first opens the second, still halted, with the state and
    // speed of before the first.
    const handle_t firstWindow = Lessons().object;
    ClickOk();
    EXPECT_EQ(State(0), 2);
    EXPECT_EQ(Lessons().showing, 1);
    EXPECT_EQ(State(1), 3);
    EXPECT_NE(Lessons().object, firstWindow);
    EXPECT_EQ(GameState().GetActiveState(), kLessonActiveState);
    EXPECT_EQ(GetGameSpeed(), 0.0f);
    EXPECT_EQ(Lessons().saved_active_state, 2);
    EXPECT_EQ(Lessons().saved_game_speed, 1.0f);
    ClickOk();
    EXPECT_EQ(Lessons().showing, -1);
    EXPECT_EQ(GameState().GetActiveState(), 2);
    EXPECT_EQ(GetGameSpeed(), 1.0f);

    // The window's objects go with the next dispatch.
    scene.DispatchMessages();
    EXPECT_EQ(ResolveGameObject(firstWindow), nullptr);
}

TEST_F(LessonTest, EnterOverTheWindowOrItsButtonClosesIt)
{
    g_LessonStates[1] = 1;
    ASSERT_TRUE(Tutorial(1));
    CZGameObject* obj = Lessons().Object();
    // Enter held since the previous frame, or another key: nothing.
    keys[0x1C] = 1;
    prevkeys[0x1C] = 1;
    Send(obj, EM_MOUSEOVER);
    keys[0x1C] = 0;
    prevkeys[0x1C] = 0;
    keys[0x39] = 1;
    Send(obj, EM_MOUSEOVER);
    EXPECT_EQ(Lessons().showing, 1);
    // A click reported by another object: nothing.
    Send(obj, EM_COMMAND, 2, int32_t(obj->Handle()));
    Send(obj, EM_COMMAND, 1, int32_t(Lessons().button));
    EXPECT_EQ(Lessons().showing, 1);
    // Enter pressed this frame.
    keys[0x1C] = 1;
    Send(obj, EM_MOUSEOVER);
    EXPECT_EQ(Lessons().showing, -1);
    EXPECT_EQ(GetGameSpeed(), 1.0f);
    // The closed window's controller no longer answers.
    SetGameSpeed(0.5f);
    prevkeys[0x1C] = 0;
    Send(obj, EM_MOUSEOVER);
    EXPECT_EQ(GetGameSpeed(), 0.5f);
}

TEST_F(LessonTest, LessonsByName)
{
    g_LessonStates[3] = 1;
    EXPECT_TRUE(ShowTutorialByName("placed"));
    EXPECT_EQ(Lessons().showing, 3);
    // An unknown name while a lesson shows is refused.
    EXPECT_FALSE(ShowTutorialByName("Unknown words"));
    ClickOk();
    EXPECT_TRUE(ShowTutorialByName("Unknown words"));
    EXPECT_EQ(Lessons().showing, kAdHocLesson);
    EXPECT_EQ(Lessons().TextWindow()->text, "Unknown words ");
    EXPECT_EQ(Lessons().TextWindow()->length, 500.0f);
    ClickOk();
    EXPECT_EQ(State(kAdHocLesson), 2);
    EXPECT_TRUE(ShowTutorialByName(""));
    EXPECT_EQ(Lessons().TextWindow()->text, "=NULL= ");
    ClickOk();
}

TEST_F(LessonTest, NumbersOutsideTheTableAreRefused)
{
    LogCapture log;
    const float speed = GetGameSpeed();
    for (int32_t n : {-1, 129, 100000, int32_t(0x80000000)}) {
        EXPECT_FALSE(Tutorial(n)) << n;
        MakeAvailTutorial(n);
    }
    EXPECT_EQ(GetGameSpeed(), speed);
    EXPECT_EQ(Lessons().showing, -1);
    EXPECT_NE(log.Text().find("there is no lesson 129"), std::string::npos);
    MakeAvailTutorial(5);
    EXPECT_EQ(State(5), 1);
    MakeAvailTutorial(kAdHocLesson);
    EXPECT_EQ(State(kAdHocLesson), 1);
}

TEST_F(LessonTest, WithoutItsWindowALessonDoesNotHaltTheGame)
{
    scene.DeleteAllObjects();
    g_LessonStates[0] = 1;
    LogCapture log;
    EXPECT_FALSE(Tutorial(0));
    EXPECT_EQ(GetGameSpeed(), 1.0f);
    EXPECT_EQ(GameState().GetActiveState(), 2);
    EXPECT_EQ(Lessons().showing, -1);
    EXPECT_NE(log.Text().find("lesson 0 cannot be shown"), std::string::npos);

    // Asked again every frame, as the arena interface does, it logs nothing
    // more; nor do two lessons asked for in turns, as the arena asks for
    // lessons 5 and 10.
    g_LessonStates[5] = 1;
    EXPECT_FALSE(Tutorial(5));
    const size_t lines = log.Text().size();
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_FALSE(Tutorial(0));
        EXPECT_FALSE(Tutorial(5));
    }
    EXPECT_EQ(log.Text().size(), lines) << log.Text();
}

// A scene whose lesson window is missing (its text and button are there)
// puts nothing on the screen for a lesson asked for: no button stands
// alone on it, frame after frame.
TEST_F(LessonTest, WithoutItsWindowNoButtonStandsAlone)
{
    scene.DeleteAllObjects();
    Pool("tutorial_text", nullptr, 0, 1, 0, 0, vec3_t(0, 0, 1));
    Pool("tutorial_btn", "_guiButton", 4, 0, 120, 30, vec3_t(0, 0, 0));
    g_LessonStates[0] = 1;
    const int32_t before = scene.interface_objects.Count();
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_FALSE(Tutorial(0));
    EXPECT_EQ(scene.interface_objects.Count(), before);
    EXPECT_EQ(Lessons().showing, -1);
}

TEST_F(LessonTest, WithoutTheFileALessonShowsEmpty)
{
    std::filesystem::remove(folder / "Tutorials.xml");
    // State -1: shown anyway, as an empty window.
    EXPECT_TRUE(Tutorial(9));
    EXPECT_EQ(Lessons().TextWindow()->text, "");
    ClickOk();
    EXPECT_EQ(State(9), 2);
}

TEST_F(LessonTest, TheLessonsFileKeepsEveryState)
{
    const std::filesystem::path file = folder / "ini.zlf";
    for (int k = 0; k < kLessonCount; ++k)
        g_LessonStates[k] = k % 3;
    ASSERT_TRUE(SaveLessons(file.string()));
    EXPECT_EQ(std::filesystem::file_size(file), 512u);
    ResetLessons();
    LoadLessons(file.string());
    for (int k = 0; k < kLessonCount; ++k)
        EXPECT_EQ(g_LessonStates[k], k % 3) << k;
}

TEST_F(LessonTest, AWindowThatGoesWithoutClosingGivesTheGameBack)
{
    g_LessonStates[0] = 1;
    g_LessonStates[1] = 1;
    ASSERT_TRUE(Tutorial(0));
    EXPECT_FALSE(Tutorial(1)); // waits
    const handle_t text = Lessons().text_object;
    LogCapture log;
    // A scene unload takes the window away.
    scene.DestroySceneObject(Lessons().Object());
    EXPECT_NE(log.Text().find("lesson 0 lost its window, the game goes on"), std::string::npos) << log.Text();
    EXPECT_EQ(Lessons().showing, -1);
    EXPECT_TRUE(Lessons().queue.empty());
    EXPECT_EQ(State(0), 1);
    EXPECT_EQ(GameState().GetActiveState(), 2);
    EXPECT_EQ(GetGameSpeed(), 1.0f);
    scene.DispatchMessages();
    EXPECT_EQ(ResolveGameObject(text), nullptr);
    // The lesson can be shown again.
    EXPECT_TRUE(Tutorial(0));
    ClickOk();
    EXPECT_EQ(State(0), 2);
}
