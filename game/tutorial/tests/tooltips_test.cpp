// Tooltips: the name hash, the records read from "Tooltips.xml", the layout
// and the placement at the pointer, the fade after the delay, the checked
// formatting, and objects deleted under the service.

#include "game/tutorial/tests/tutorial_fixture.h"

#include <vector>

using namespace tutorial_test;

namespace {

const char* kTooltips = R"(<tooltips>
  <tooltip id="0" length="300" name="ab" text="first"/>
  <tooltip id="1" length="200" name="ba" text="second"/>
  <tooltip id="2" length="250" name="hint" text="Привет «мир»…"/>
  <tooltip id="5" length="100" name="count" text="%d of %d"/>
  <tooltip id="1024" length="100" name="far" text="outside"/>
  <tooltip id="-3" length="100" name="below" text="outside"/>
</tooltips>
<other><tooltip id="7" name="ignored" text="x"/></other>
<tooltips><tooltip id="9" length="120" name="second_block" text="again"/></tooltips>
)";

class TooltipTest : public TutorialTest {
protected:
    void SetUp() override
    {
        TutorialTest::SetUp();
        Write("Tooltips.xml", kTooltips);
        TooltipPool();
    }
    // The clones' controller.
    CZTooltips* Fader() { return dynamic_cast<CZTooltips*>(Tooltips().Object()->controller); }
    // One EM_TIME at frame time t.
    void Tick(uint32_t t)
    {
        g_FrameTime = t;
        Send(Tooltips().Object(), EM_TIME);
    }
    float PlaneAlpha() { return Tooltips().Plane()->Fields().transparency; }
    float TextAlpha() { return Tooltips().TextWindow()->transparency; }
};

} // namespace

TEST(TooltipHash, SumOfSignedBytes)
{
    EXPECT_EQ(TooltipNameHash("ab"), 195u);
    EXPECT_EQ(TooltipNameHash("ba"), 195u);
    EXPECT_EQ(TooltipNameHash(""), 0u);
    EXPECT_EQ(TooltipNameHash(nullptr), 0u);
    // Bytes from 0x80 up count negative.
    EXPECT_EQ(TooltipNameHash("\xE0"), uint32_t(-32));
    EXPECT_EQ(TooltipNameHash("a\xFF"), 96u);
}

TEST_F(TooltipTest, RecordsAreReadAndLookedUpByName)
{
    LogCapture log;
    char out[64];
    EXPECT_EQ(GetTooltipText("ab", out, sizeof out), 0);
    EXPECT_STREQ(out, "first");
    // The same hash, told apart by the name.
    EXPECT_EQ(GetTooltipText("ba", out, sizeof out), 1);
    EXPECT_STREQ(out, "second");
    EXPECT_EQ(FindTooltip("second_block"), 9);
    EXPECT_EQ(FindTooltip("ignored"), -1);
    EXPECT_EQ(GetTooltipText("nothing", out, sizeof out), -1);
    EXPECT_STREQ(out, "not available!");
    EXPECT_EQ(FindTooltip(nullptr), -1);
    EXPECT_EQ(GetTooltipText("ab", nullptr, 0), 0);
    // UTF-8 to Windows-1251.
    EXPECT_STREQ(Tooltips().records[2].text, "\xCF\xF0\xE8\xE2\xE5\xF2 \"\xEC\xE8\xF0\"...");
    EXPECT_EQ(Tooltips().records[2].hash, TooltipNameHash("hint"));
    EXPECT_EQ(Tooltips().records[0].length, 300);
    const std::string text = log.Text();
    EXPECT_NE(text.find("tooltip id 1024 is outside 0..1023, skipped"), std::string::npos) << text;
    EXPECT_NE(text.find("tooltip id -3 is outside 0..1023, skipped"), std::string::npos) << text;
    EXPECT_EQ(FindTooltip("far"), -1);
    // Loading cloned both objects into the interface list, transparent.
    ASSERT_NE(Tooltips().Object(), nullptr);
    ASSERT_NE(Tooltips().TextObject(), nullptr);
    EXPECT_TRUE(scene.interface_objects.Contains(Tooltips().Object()));
    EXPECT_EQ(PlaneAlpha(), 0.0f);
    EXPECT_EQ(TextAlpha(), 0.0f);
}

TEST_F(TooltipTest, LongNamesAndTextsAreCutAndMissingAttributesKeepTheLastOnes)
{
    const std::string longName(300, 'n');
    const std::string longText(400, 't');
    Write("Tooltips.xml", "<tooltips><tooltip id=\"3\" length=\"10\" name=\"" + longName + "\" text=\"" + longText +
                              "\"/><tooltip length=\"20\" name=\"noid\"/></tooltips>");
    LogCapture log;
    EXPECT_EQ(FindTooltip(longName.substr(0, 127).c_str()), -1); // replaced below by "noid" at id 3
    const TooltipRecord& r = Tooltips().records[3];
    // The element without id and text took id 3 and the text read last.
    EXPECT_STREQ(r.name, "noid");
    EXPECT_EQ(r.length, 20);
    EXPECT_EQ(std::string(r.text), longText.substr(0, 255));
    const std::string text = log.Text();
    EXPECT_NE(text.find("the name of tooltip 3 is cut to 127 characters"), std::string::npos) << text;
    EXPECT_NE(text.find("the text of tooltip 3 is cut to 255 bytes"), std::string::npos) << text;
}

TEST_F(TooltipTest, LayoutSizesAndPositions)
{
    ShowTooltipAt(0, 100, 200, 0);
    CZGameObject* obj = Tooltips().Object();
    CZGameObject* textObj = Tooltips().TextObject();
    CZTextWindow* w = Tooltips().TextWindow();
    EXPECT_EQ(obj->bones[0].position.x, 100.0f);
    EXPECT_EQ(obj->bones[0].position.y, 200.0f);
    EXPECT_EQ(obj->bones[0].position.z, 5.0f); // z stays
    EXPECT_EQ(textObj->bones[0].position.x, 150.0f);
    EXPECT_EQ(textObj->bones[0].position.y, 235.0f);
    EXPECT_EQ(w->length, 300.0f);
    EXPECT_EQ(w->text, "first "); // the window ends every text with a blank
    ASSERT_GE(w->line_count, 1);
    EXPECT_EQ(Tooltips().Plane()->Fields().size.x, 400.0f);
    EXPECT_EQ(Tooltips().Plane()->Fields().size.y, float(w->line_count) * 20.0f + 70.0f);
    EXPECT_EQ(Tooltips().current, 0);
    EXPECT_EQ(Tooltips().shown, 1);

    // A free text with no record of its name: the 400 default is not used,
    // nothing is laid out.
    HideTooltip();
    ShowTooltip(10, 10, 0, "no such record");
    EXPECT_EQ(Tooltips().current, -1);
    // A free text at the pointer in the width of record 1.
    Cursor(20, 30);
    ShowTooltip(kTooltipAtCursor, 1, 0, "free text");
    EXPECT_EQ(Tooltips().current, 1);
    EXPECT_EQ(w->text, "free text ");
    EXPECT_EQ(w->length, 200.0f);
    EXPECT_EQ(obj->bones[0].position.x, 20.0f);
    EXPECT_EQ(obj->bones[0].position.y, 30.0f);
}

TEST_F(TooltipTest, AtThePointerNearTheEdgesTheBoxStaysOnScreen)
{
    struct Case {
        float cx, cy;
        int32_t index;
        bool movedX, movedY;
    } cases[] = {
        {1000, 760, 0, true, true}, // box 400 wide
        {100, 100, 0, false, false},
        {624, 100, 0, false, false}, // exactly at the edge
        {625, 100, 0, true, false},
        {900, 10, -1, true, false}, // no record: 500 wide
    };
    FindTooltip("ab");
    CZGameObject* c = Cursor(0, 0);
    for (const Case& k : cases) {
        c->bones[0].position.x = k.cx;
        c->bones[0].position.y = k.cy;
        int32_t x = 0, y = 0;
        PlaceTooltipAtCursor(k.index, x, y, "one line");
        const int32_t w = k.index < 0 ? 500 : Tooltips().records[k.index].length + 100;
        const int32_t h = int32_t(float(Tooltips().TextWindow()->line_count) * 20.0f + 50.0f);
        EXPECT_EQ(x, k.movedX ? 1024 - w : int32_t(k.cx)) << k.cx;
        EXPECT_EQ(y, k.movedY ? 768 - h : int32_t(k.cy)) << k.cy;
        EXPECT_LE(x + w, 1024);
        EXPECT_LE(y + h, 768);
    }
    // Without a cursor object the hint goes to the corner.
    scene.SetCursorObject(nullptr);
    int32_t x = 5, y = 5;
    PlaceTooltipAtCursor(0, x, y, "t");
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(TooltipTest, FadesInAfterTheDelay)
{
    g_FrameTime = 10000;
    ShowTooltipAt(0, 100, 100, 2000);
    CZTooltips* fader = Fader();
    ASSERT_NE(fader, nullptr);
    EXPECT_EQ(fader->pending, 1);
    EXPECT_EQ(fader->request_time, 10000u);
    // Fully transparent through the delay, the boundary included.
    for (uint32_t t : {10040u, 11000u, 12000u}) {
        Tick(t);
        EXPECT_EQ(PlaneAlpha(), 0.0f) << t;
        EXPECT_EQ(fader->fading, 0) << t;
    }
    Tick(12001); // the delay has passed: the fade starts with the next frame
    EXPECT_EQ(fader->fading, 1);
    EXPECT_EQ(PlaneAlpha(), 0.0f);
    for (int frame = 1; frame <= 5; ++frame) {
        Tick(12001 + 40 * frame);
        EXPECT_NEAR(PlaneAlpha(), 0.1f * frame, 1e-5) << frame;
        EXPECT_NEAR(TextAlpha(), 0.1f * frame, 1e-5) << frame;
    }
    // The same record again keeps the hint and its fade.
    ShowTooltipAt(0, 100, 100, 2000);
    EXPECT_EQ(fader->fading, 1);
    EXPECT_NEAR(PlaneAlpha(), 0.5f, 1e-5);
    // Another record hides the first and restarts the delay.
    g_FrameTime = 20000;
    ShowTooltipAt(1, 100, 100, 500);
    EXPECT_EQ(PlaneAlpha(), 0.0f);
    EXPECT_EQ(TextAlpha(), 0.0f);
    EXPECT_EQ(fader->fading, 0);
    EXPECT_EQ(fader->pending, 1);
    EXPECT_EQ(fader->request_time, 20000u);
    Tick(20500);
    EXPECT_EQ(fader->fading, 0);
    Tick(20501);
    EXPECT_EQ(fader->fading, 1);
    // Hiding stops it.
    HideTooltip();
    Tick(20600);
    EXPECT_EQ(PlaneAlpha(), 0.0f);
    EXPECT_EQ(Tooltips().shown, 0);
    EXPECT_EQ(Tooltips().current, -1);
}

TEST_F(TooltipTest, TheControllerRunsOncePerFrameThroughTheQueue)
{
    FindTooltip("ab");
    CZGameObject* obj = Tooltips().Object();
    scene.DispatchMessages(); // EM_CREATE of the clone posts the first EM_TIME
    int queued = 0;
    for (int32_t i = 0; i < scene.QueuedCount(); ++i)
        if (scene.QueuedAt(i).p_target == obj->Handle() && scene.QueuedAt(i).message_id == EM_TIME)
            ++queued;
    EXPECT_EQ(queued, 1);
    scene.DispatchMessages();
    queued = 0;
    for (int32_t i = 0; i < scene.QueuedCount(); ++i)
        if (scene.QueuedAt(i).p_target == obj->Handle() && scene.QueuedAt(i).message_id == EM_TIME)
            ++queued;
    EXPECT_EQ(queued, 1);
}

TEST_F(TooltipTest, FormattedTextsAreCheckedAgainstTheirArguments)
{
    struct Case {
        const char* format;
        std::vector<TooltipArg> args;
        std::string out;
        bool logged;
    } cases[] = {
        {"%d of %d", {3, 4}, "3 of 4", false},
        {"life %i/%i", {int32_t(-2), 10}, "life -2/10", false},
        {"100%%", {}, "100%", false},
        {"%.1f m", {2.25}, "2.2 m", false},
        {"%-4d|", {7}, "7   |", false},
        {"%s!", {std::string("ok")}, "ok!", false},
        {"%ld", {5}, "5", false},
        {"%d of %d", {3}, "%d of %d", true},          // too few
        {"%d", {3, 4}, "%d", true},                   // too many
        {"%s", {3}, "%s", true},                      // a number for a string
        {"%d", {1.5}, "%d", true},                    // a double for an integer
        {"%n", {1}, "%n", true},                      // never written through
        {"%*d", {4, 1}, "%*d", true},                 // no star widths
        {"%p", {1}, "%p", true},
        {"ends with %", {}, "ends with %", true},
    };
    for (const Case& k : cases) {
        LogCapture log;
        EXPECT_EQ(FormatTooltipText(k.format, k.args), k.out) << k.format;
        EXPECT_EQ(log.Text().find("shown unformatted") != std::string::npos, k.logged) << k.format;
    }
    // Shown through the record.
    ShowTooltipFormatted(5, 0, 0, 0, {2, 9});
    EXPECT_EQ(Tooltips().TextWindow()->text, "2 of 9 ");
    ShowTooltipFormatted(5, 0, 0, 0, {std::string("x")});
    EXPECT_EQ(Tooltips().TextWindow()->text, "%d of %d ");
}

TEST_F(TooltipTest, DeletedObjectsAreLeftAloneAndClonedAgain)
{
    ShowTooltipAt(0, 100, 100, 0);
    const handle_t first = Tooltips().object;
    ASSERT_EQ(Tooltips().loaded, 1);
    // The scene unloads its interface objects (the clones' controller goes
    // with them and clears the loaded flag).
    scene.DestroySceneObject(Tooltips().Object());
    scene.DestroySceneObject(Tooltips().TextObject());
    EXPECT_EQ(Tooltips().Object(), nullptr);
    EXPECT_EQ(Tooltips().Plane(), nullptr);
    EXPECT_EQ(Tooltips().loaded, 0);
    HideTooltip(); // touches nothing
    LayoutTooltip(0, "x", 1, 1);
    EXPECT_EQ(Tooltips().shown, 0);
    // The next show reads the file again and clones fresh objects.
    ShowTooltipAt(1, 50, 50, 0);
    ASSERT_NE(Tooltips().Object(), nullptr);
    EXPECT_NE(Tooltips().object, first);
    EXPECT_EQ(Tooltips().TextWindow()->text, "second ");
}

TEST_F(TooltipTest, WithoutTheFileOrThePoolObjects)
{
    Write("Tooltips.xml", "");
    std::filesystem::remove(folder / "Tooltips.xml");
    scene.DeleteAllObjects();
    LogCapture log;
    char out[32];
    EXPECT_EQ(GetTooltipText("ab", out, sizeof out), -1);
    EXPECT_STREQ(out, "not available!");
    EXPECT_EQ(Tooltips().loaded, 1);
    EXPECT_NE(log.Text().find("the scene has no pool object \"tooltip_obj\""), std::string::npos) << log.Text();
    // Every operation still works without objects.
    ShowTooltipAt(0, 0, 0, 0);
    ShowTooltip(kTooltipAtCursor, 0, 0, "t");
    ShowTooltipAt(5000, 0, 0, 0);
    HideTooltip();
    EXPECT_EQ(Tooltips().shown, 0);
}

// A control asking every frame for a tooltip that is not there logs it once;
// reading the table again lets it be logged again.
TEST_F(TooltipTest, AMissingTooltipIsLoggedOnce)
{
    std::string text;
    {
        LogCapture log;
        for (int frame = 0; frame < 50; ++frame) {
            ShowTooltipAt(5000, 0, 0, 0);
            ShowTooltipAt(-1, 0, 0, 0);
            ShowTooltip(kTooltipAtCursor, -7, 0, "t");
        }
        text = log.Text();
    }
    EXPECT_EQ(LogCapture::Count(text, "Tooltips: no tooltip 5000"), 1u) << text;
    EXPECT_EQ(LogCapture::Count(text, "Tooltips: no tooltip -1\n"), 1u) << text;
    EXPECT_EQ(LogCapture::Count(text, "Tooltips: no tooltip -7"), 1u) << text;
    ResetTooltipService();
    LogCapture again;
    ShowTooltipAt(5000, 0, 0, 0);
    EXPECT_EQ(LogCapture::Count(again.Text(), "Tooltips: no tooltip 5000"), 1u);
}
