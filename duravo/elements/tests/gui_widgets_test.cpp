// GUI widget controllers: the factory, each widget's state table and its
// messages to the notify target, and widgets missing parts.

#include "duravo/elements/gui_widgets.h"

#include "core/keys.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/tests/elements_fixture.h"
#include "duravo/elements/text_window.h"
#include "duravo/scvr/src/arena.h"

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

using namespace elements_test;

namespace {

// A function-local static gives one list that every test shares and that exists before its first
// use. SetUp clears it, so each test sees only the sounds it caused.
std::vector<std::string>& Sounds()
{
    static std::vector<std::string> s;
    return s;
}
// Installed as the GUI sound hook in SetUp. Each sound name a widget plays is appended in order,
// so a test can compare the whole sequence at once.
void RecordSound(const char* name) { Sounds().push_back(name); }

// Copies the float's exact bit pattern into an int32_t so a pointer coordinate can travel in an
// int32 message parameter. memcpy does the type pun without breaking aliasing rules.
int32_t Bits(float f)
{
    int32_t i;
    std::memcpy(&i, &f, sizeof i);
    return i;
}

// One message posted to the target, kept as code and both parameters. Comparing by value lets
// EXPECT_EQ on a vector check both the order and the contents of what was sent.
struct Sent {
    int32_t code, lparam, rparam;
    bool operator==(const Sent& o) const { return code == o.code && lparam == o.lparam && rparam == o.rparam; }
};
// Lets gtest print Sent values when an expectation on a vector of them fails.
std::ostream& operator<<(std::ostream& os, const Sent& s)
{
    return os << "{" << s.code << "," << s.lparam << "," << s.rparam << "}";
}

class GuiTest : public ElementsTest {
protected:
    // The base SetUp runs first so the scene exists before anything is added. The key arrays are
    // zeroed because the text field reads them on each tick. The target is an interface object
    // that receives every widget notification.
    void SetUp() override
    {
        ElementsTest::SetUp();
        Sounds().clear();
        SetGuiSoundHook(RecordSound);
        std::memset(keys, 0, sizeof keys);
        std::memset(prevkeys, 0, sizeof prevkeys);
        target = MakeObject("target", ADD_INTERFACE);
    }
    void TearDown() override
    {
        // The hook is removed before the base teardown, so RecordSound is no longer installed once
        // the fixture is gone.
        SetGuiSoundHook(nullptr);
        std::memset(keys, 0, sizeof keys);
        std::memset(prevkeys, 0, sizeof prevkeys);
        ElementsTest::TearDown();
    }

    // An interface object at (x, y) with a zero box, the widget of that name
    // and `planes` planes of 100 x 20 at the origin, then `texts` text windows.
    CZGameObject* Widget(const char* script, int planes, int texts = 0, int bones = 1)
    {
        auto* o = new CZGameObject;
        // Skips the four-character prefix of the script name. For example, "_guiButton" + 4 gives
        // "Button", the name the log lines quote.
        o->SetName(script + 4);
        o->SetBoneCount(bones);
        // With the bone at (300, 200) and planes of 100 x 20, the tests treat 300..400 by 200..220
        // as inside. For example, (350, 210) and the corner (400, 220) count as inside, and (10,
        // 10) is outside.
        o->bones[0].position = vec3_t(300, 200, 0);
        o->bones[0].UpdateMatrix(1, mat4_t());
        for (int i = 0; i < planes; ++i) {
            auto* p = new CZInterfacePlane(o);
            p->Fields().size = vec3_t(100, 20, 0);
            p->Fields().uvsize = vec3_t(1, 1, 0);
            o->Attach(p);
        }
        for (int i = 0; i < texts; ++i)
            o->Attach(new CZTextWindow(o));
        // The object joins the scene before its controller is made. The target is set before
        // EM_CREATE, so anything the widget posts while being created reaches the target (the
        // slider's first value report, for example).
        scene.Add(o, ADD_INTERFACE);
        EXPECT_TRUE(CreateController(o, script, nullptr));
        Send(o, EM_COMMAND, GUI_SET_TARGET, int32_t(target->Handle()));
        Send(o, EM_CREATE);
        return o;
    }
    static CZLink* Part(CZGameObject* o, int n)
    {
        // Part 0 is the object itself. Attached parts follow the next links from 1 in attach
        // order, and the result is null when there are fewer than n parts.
        CZLink* l = o;
        for (int i = 0; l && i < n; ++i)
            l = l->next;
        return l;
    }
    // Unchecked cast: the caller must know that part n is a plane.
    static CZInterfacePlane* Plane(CZGameObject* o, int n) { return static_cast<CZInterfacePlane*>(Part(o, n)); }
    // The visible flags of parts 1..n as a string of 0 and 1.
    static std::string Visible(CZGameObject* o, int n)
    {
        std::string s;
        for (int i = 1; i <= n; ++i)
            s += Part(o, i)->visible ? '1' : '0';
        return s;
    }
    static void Send(CZGameObject* o, int32_t code, int32_t l = 0, int32_t r = 0)
    {
        message m = MakeMessage(o->Handle(), code, l, r);
        // Calls the controller directly instead of queueing, so state changes can be checked right
        // after. Anything the widget posts still lands in the scene queue.
        o->controller->HandleMessage(&m);
    }
    static void Over(CZGameObject* o, float x, float y)
    {
        message m = MakeMessage(o->Handle(), EM_MOUSEOVER, Bits(x), Bits(y));
        o->controller->HandleMessage(&m);
    }
    // What was posted to the target since the last call.
    std::vector<Sent> Taken()
    {
        std::vector<Sent> out;
        for (int32_t i = 0; i < scene.QueuedCount(); ++i) {
            const message m = scene.QueuedAt(i);
            // Only messages to the target are kept. The whole queue is then emptied, including
            // ticks addressed elsewhere, so each call reports only what was posted since the
            // previous one.
            if (m.p_target == target->Handle())
                out.push_back({m.message_id, m.lparam, m.rparam});
        }
        scene.queue.RemoveAll();
        return out;
    }
    // The text a text window shows (the window keeps a trailing blank).
    static std::string Shown(const CZTextWindow* w)
    {
        std::string s = w->text;
        // Removes every trailing space, not just one.
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    template <class T>
    static T* As(CZGameObject* o)
    {
        // Null when the controller is of another type.
        return dynamic_cast<T*>(o->controller);
    }

    CZGameObject* target = nullptr;
};

} // namespace

TEST_F(GuiTest, FactoryMakesTheFiveWidgetsByExactName)
{
    struct Case {
        const char* name;
        const char* type; // null: no controller
    };
    // Matching is exact and case-sensitive: a longer name ("_guiButtons"), a prefix ("_gui") or a
    // different case ("_guibutton") all yield no controller.
    const Case cases[] = {{"_guiButton", typeid(CZGuiButton).name()},     {"_guiProgress", typeid(CZGuiProgress).name()},
                          {"_guiSlider", typeid(CZGuiSlider).name()},     {"_guiCheckBox", typeid(CZGuiCheckBox).name()},
                          {"_guiTextEdit", typeid(CZGuiTextEdit).name()}, {"_guiButtons", nullptr},
                          {"_gui", nullptr},                              {"_guibutton", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZController* w = CreateGuiWidget(c.name);
        if (!c.type) {
            EXPECT_EQ(w, nullptr);
            continue;
        }
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(typeid(*w).name(), c.type);
        delete w;
    }
    // Through the controller factory.
    auto* o = new CZGameObject;
    EXPECT_TRUE(CreateController(o, "_guiCheckBox", nullptr));
    EXPECT_NE(dynamic_cast<CZGuiCheckBox*>(o->controller), nullptr);
    EXPECT_EQ(o->controller->owner, o);
    delete o;
}

TEST_F(GuiTest, ButtonStateTableAndMessages)
{
    CZGameObject* b = Widget("_guiButton", 4);
    CZGuiButton* w = As<CZGuiButton>(b);
    const int32_t self = int32_t(b->Handle());
    // The box came from the normal plane: centre and half-size 50 x 10.
    EXPECT_EQ(b->bones[0].bbox.x, 50.0f);
    EXPECT_EQ(b->bones[0].center.y, 10.0f);
    EXPECT_EQ(w->state, 0);
    EXPECT_EQ(Visible(b, 4), "1000");
    // Discards what creation posted, so the first step sees only its own messages.
    Taken();

    struct Step {
        int32_t code;
        float x, y; // pointer for EM_MOUSEOVER
        int32_t state;
        const char* visible;
        std::vector<Sent> sent;
    };
    // In each step, state n shows part n + 1 alone. A click (code 2) is sent only when the release
    // follows a press with the pointer still inside. Every mouse-over reports code 18, whether or
    // not the state changes.
    const Step steps[] = {
        {EM_SETFOCUS, 0, 0, 1, "0100", {{EM_COMMAND, 8, self}}},
        {EM_MOUSEOVER, 350, 210, 1, "0100", {{EM_COMMAND, 18, self}}}, // no press: unchanged
        {EM_LBUTTONDOWN, 0, 0, 2, "0010", {}},
        {EM_MOUSEOVER, 10, 10, 1, "0100", {{EM_COMMAND, 18, self}}}, // dragged off
        {EM_LBUTTONUP, 0, 0, 1, "0100", {}},                         // released outside: no click
        {EM_LBUTTONDOWN, 0, 0, 2, "0010", {}},
        {EM_MOUSEOVER, 400, 220, 2, "0010", {{EM_COMMAND, 18, self}}}, // the far corner counts
        {EM_LBUTTONUP, 0, 0, 1, "0100", {{EM_COMMAND, 2, self}}},
        {EM_LBUTTONDBL, 0, 0, 1, "0100", {{EM_COMMAND, 7, self}}},
        {EM_KILLFOCUS, 0, 0, 0, "1000", {{EM_COMMAND, 9, self}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.code);
        if (s.code == EM_MOUSEOVER)
            Over(b, s.x, s.y);
        else
            Send(b, s.code);
        EXPECT_EQ(w->state, s.state);
        EXPECT_EQ(Visible(b, 4), s.visible);
        EXPECT_EQ(Taken(), s.sent);
    }
    // One "button_down" per press, and nothing for release, focus or mouse-over.
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"button_down", "button_down"}));

    // Disabled: the disabled look, presses ignored; hidden: nothing shown.
    Send(b, EM_COMMAND, GUI_ENABLE, 0);
    EXPECT_EQ(w->state, 3);
    EXPECT_EQ(Visible(b, 4), "0001");
    Send(b, EM_LBUTTONDOWN);
    Send(b, EM_SETFOCUS);
    EXPECT_EQ(w->state, 3);
    EXPECT_EQ(w->pressed, 0);
    Send(b, EM_COMMAND, GUI_ENABLE, -1);
    EXPECT_EQ(w->state, -1);
    EXPECT_EQ(Visible(b, 4), "0000");
    Send(b, EM_COMMAND, GUI_ENABLE, 1);
    EXPECT_EQ(w->state, 0);
    EXPECT_EQ(Visible(b, 4), "1000");
    EXPECT_EQ(Sounds().size(), 2u);
}

TEST_F(GuiTest, ButtonLooksFallBackOnFewerParts)
{
    struct Case {
        int parts;
        int normal, hover, pressed, disabled; // part numbers
    };
    // With fewer parts, the missing looks reuse earlier parts. For example, with 2 parts, normal
    // and disabled use part 1, while hover and pressed both use part 2.
    const Case cases[] = {{1, 1, 1, 1, 1}, {2, 1, 2, 2, 1}, {3, 1, 2, 3, 1}, {4, 1, 2, 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts);
        CZGameObject* b = Widget("_guiButton", c.parts);
        CZGuiButton* w = As<CZGuiButton>(b);
        EXPECT_EQ(w->parts[0], Part(b, c.normal)->Handle());
        EXPECT_EQ(w->parts[1], Part(b, c.hover)->Handle());
        EXPECT_EQ(w->parts[2], Part(b, c.pressed)->Handle());
        EXPECT_EQ(w->parts[3], Part(b, c.disabled)->Handle());
        Send(b, EM_SETFOCUS);
        // Focus must show the hover part even when that part is shared with another look.
        EXPECT_TRUE(ResolveLink(w->parts[1])->visible);
    }
}

TEST_F(GuiTest, WidgetsMissingPartsAreSkippedWithALogLine)
{
    struct Case {
        const char* script;
        int planes, texts, bones;
        const char* line;
    };
    const Case cases[] = {
        {"_guiButton", 0, 0, 1, "_guiButton: the object 'Button' has no part; the widget is skipped"},
        {"_guiCheckBox", 1, 0, 1, "_guiCheckBox: the object 'CheckBox' has no second part"},
        {"_guiSlider", 1, 0, 1, "_guiSlider: the object 'Slider' has no track and bar planes"},
        {"_guiSlider", 0, 2, 1, "_guiSlider: the object 'Slider' has no track and bar planes"},
        {"_guiTextEdit", 2, 0, 1, "_guiTextEdit: the object 'TextEdit' has no text window after its first part"},
        {"_guiProgress", 1, 0, 1, "_guiProgress: the object 'Progress' has no second bone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Opened before Widget so the log line written during creation is captured.
        LogCapture log;
        CZGameObject* o = Widget(c.script, c.planes, c.texts, c.bones);
        const std::string text = log.Text();
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        auto* w = dynamic_cast<CZGuiWidget*>(o->controller);
        ASSERT_NE(w, nullptr);
        // usable 0 marks a widget that creation refused. No message afterwards may post to the
        // target or play a sound.
        EXPECT_EQ(w->usable, 0);
        // Every message is ignored, none reaches the target.
        for (int32_t code : {EM_SETFOCUS, EM_LBUTTONDOWN, EM_LBUTTONUP, EM_KILLFOCUS, EM_TIME})
            Send(o, code);
        Over(o, 300, 200);
        Send(o, EM_COMMAND, GUI_SET_VALUE, 500);
        EXPECT_TRUE(Taken().empty());
        EXPECT_TRUE(Sounds().empty());
    }
}

TEST_F(GuiTest, CheckBoxTogglesOnReleaseAndAnswersCommands)
{
    CZGameObject* c = Widget("_guiCheckBox", 3);
    CZGuiCheckBox* w = As<CZGuiCheckBox>(c);
    const int32_t self = int32_t(c->Handle());
    // normal, pressed, check
    EXPECT_EQ(Visible(c, 3), "100");
    Taken();
    Send(c, EM_SETFOCUS);
    EXPECT_EQ(Taken(), (std::vector<Sent>{{EM_COMMAND, 8, self}}));
    Send(c, EM_LBUTTONDOWN);
    EXPECT_EQ(Visible(c, 3), "010");
    // Moving outside while pressed shows the normal look, and moving back in restores the pressed
    // look. Each move still posts code 18.
    Over(c, 10, 10); // outside while pressed: the normal look
    EXPECT_EQ(Visible(c, 3), "100");
    Over(c, 320, 205);
    EXPECT_EQ(Visible(c, 3), "010");
    EXPECT_EQ(Taken(), (std::vector<Sent>{{EM_COMMAND, 18, self}, {EM_COMMAND, 18, self}}));
    Send(c, EM_LBUTTONUP);
    // The check toggles on release, not on press, and the release also posts the click code 2.
    EXPECT_EQ(w->checked, 1);
    EXPECT_EQ(Visible(c, 3), "101");
    EXPECT_EQ(Taken(), (std::vector<Sent>{{EM_COMMAND, 2, self}}));
    Send(c, EM_LBUTTONDOWN);
    Send(c, EM_LBUTTONUP);
    EXPECT_EQ(w->checked, 0);
    EXPECT_EQ(Visible(c, 3), "100");
    Taken();

    // The nonzero value 7 is stored as 1.
    Send(c, EM_COMMAND, GUI_SET_CHECKED, 7);
    EXPECT_EQ(w->checked, 1);
    Send(c, EM_COMMAND, GUI_GET_CHECKED);
    // The reply carries the checked flag as rparam instead of the widget's handle.
    EXPECT_EQ(Taken(), (std::vector<Sent>{{EM_COMMAND, 6, 1}}));
    Send(c, EM_LBUTTONDBL);
    EXPECT_EQ(Taken(), (std::vector<Sent>{{EM_COMMAND, 7, self}}));
    // Disabling clears the check and stops presses and double clicks.
    Send(c, EM_COMMAND, GUI_ENABLE, 0);
    EXPECT_EQ(w->checked, 0);
    EXPECT_EQ(w->enabled, 0);
    Send(c, EM_LBUTTONDOWN);
    Send(c, EM_LBUTTONUP);
    Send(c, EM_LBUTTONDBL);
    EXPECT_EQ(w->checked, 0);
    EXPECT_TRUE(Taken().empty());
    Send(c, EM_KILLFOCUS);
    EXPECT_EQ(Taken(), (std::vector<Sent>{{EM_COMMAND, 9, self}}));
    // Enabling also clears it.
    Send(c, EM_COMMAND, GUI_SET_CHECKED, 1);
    Send(c, EM_COMMAND, GUI_ENABLE, 1);
    EXPECT_EQ(w->checked, 0);
    EXPECT_EQ(w->enabled, 1);
}

TEST_F(GuiTest, CheckBoxWithTwoPartsUsesTheSecondAsTheCheck)
{
    CZGameObject* c = Widget("_guiCheckBox", 2);
    CZGuiCheckBox* w = As<CZGuiCheckBox>(c);
    // With two parts, part 2 is the check and part 1 serves as the pressed look. A release with no
    // press before it still turns the check on.
    EXPECT_EQ(w->check, Part(c, 2)->Handle());
    EXPECT_EQ(w->pressed_part, Part(c, 1)->Handle());
    Send(c, EM_LBUTTONUP);
    EXPECT_TRUE(Part(c, 2)->visible);
}

TEST_F(GuiTest, SliderValueClampsMovesTheBarAndThumbAndReports)
{
    CZGameObject* s = Widget("_guiSlider", 3);
    CZGuiSlider* w = As<CZGuiSlider>(s);
    const int32_t self = int32_t(s->Handle());
    // The thumb is widened to 10 after creation. That gives a half-width of 5, which the origin
    // checks below subtract.
    Plane(s, 3)->Fields().size.x = 10.0f; // the thumb
    EXPECT_EQ(w->full_width, 100.0f);
    // A new slider starts at value 1.0 and reports it as 1000.
    EXPECT_EQ(Taken(), (std::vector<Sent>{{EM_SLIDER_VALUE, 1000, self}}));

    struct Case {
        int32_t command;
        float value;
        int32_t reported;
    };
    // Commands are thousandths clamped to 0..1000. For example, 1500 becomes 1.0 (reported 1000)
    // and -200 becomes 0. The bar's width and its uv width both scale by the value, and the thumb
    // is centred on the bar's end: 100 * 0.25 - 5 = 20.
    const Case cases[] = {{500, 0.5f, 500}, {1500, 1.0f, 1000}, {-200, 0.0f, 0}, {250, 0.25f, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Send(s, EM_COMMAND, GUI_SET_VALUE, c.command);
        EXPECT_FLOAT_EQ(w->value, c.value);
        EXPECT_FLOAT_EQ(Plane(s, 2)->Fields().size.x, 100.0f * c.value);
        EXPECT_FLOAT_EQ(Plane(s, 2)->Fields().uvsize.x, c.value);
        EXPECT_FLOAT_EQ(Plane(s, 3)->Fields().origin.x, 100.0f * c.value - 5.0f);
        EXPECT_EQ(Taken(), (std::vector<Sent>{{EM_SLIDER_VALUE, c.reported, self}}));
    }

    // Command 4 writes the value x 1000 into a script variable.
    Send(s, EM_COMMAND, GUI_SET_VALUE, 500);
    const uint32_t addr = scArenaAlloc(16);
    ASSERT_NE(addr, 0u);
    // GUI_GET_VALUE writes the value times 1000 as an int32 at the given script arena address, so
    // 0.5 is written as 500.
    Send(s, EM_COMMAND, GUI_GET_VALUE, int32_t(addr));
    int32_t out = 0;
    std::memcpy(&out, scArenaPtr(addr, 4), 4);
    EXPECT_EQ(out, 500);
    scArenaFree(addr);
    // A bad address is refused with a log line.
    LogCapture log;
    // Each of these addresses is refused with the log line below instead of being written.
    for (int32_t bad : {0, 12, -4})
        Send(s, EM_COMMAND, GUI_GET_VALUE, bad);
    EXPECT_NE(log.Text().find("_guiSlider: the object 'Slider' was asked for its value at the bad address"),
              std::string::npos);
}

TEST_F(GuiTest, SliderDragsWhileTheButtonIsHeld)
{
    CZGameObject* s = Widget("_guiSlider", 2);
    CZGuiSlider* w = As<CZGuiSlider>(s);
    // Without a press, mouse-over does not move the value.
    Over(s, 340, 205); // not dragging: nothing
    EXPECT_FLOAT_EQ(w->value, 1.0f);
    Send(s, EM_LBUTTONDOWN);
    // The press claims the scene's hover so pointer moves keep arriving while the button is held.
    EXPECT_EQ(scene.hover_active, 1);
    EXPECT_EQ(scene.HoverObject(), s);
    // The value is (x - 300) / 100, clamped. For example, x = 340 gives 0.4 and x = 900 clamps to
    // 1.0. Only two planes are present here, so dragging works without a thumb.
    Over(s, 340, 205); // 40 units into the 100-unit track
    EXPECT_FLOAT_EQ(w->value, 0.4f);
    Over(s, 900, 205);
    EXPECT_FLOAT_EQ(w->value, 1.0f);
    Send(s, EM_LBUTTONUP);
    EXPECT_EQ(scene.hover_active, 0);
    EXPECT_EQ(w->dragging, 0);
    Over(s, 310, 205);
    EXPECT_FLOAT_EQ(w->value, 1.0f);
}

TEST_F(GuiTest, ProgressScalesTheSecondBone)
{
    CZGameObject* p = Widget("_guiProgress", 1, 0, 2);
    EXPECT_FLOAT_EQ(p->bones[1].scale.x, 0.5f);
    struct Case {
        int32_t command;
        float scale;
    };
    // The second bone's x scale is 1 minus the clamped value. For example, 1500 clamps to 1.0 and
    // gives a scale of 0, -200 gives 1, and 250 gives 0.75.
    for (const Case& c : {Case{1500, 0.0f}, Case{-200, 1.0f}, Case{250, 0.75f}}) {
        Send(p, EM_COMMAND, GUI_SET_VALUE, c.command);
        EXPECT_FLOAT_EQ(p->bones[1].scale.x, c.scale);
    }
}

TEST_F(GuiTest, TextFieldTypesUpToSixteenCharactersAndAnswersWithAScriptAddress)
{
    CZGameObject* t = Widget("_guiTextEdit", 1, 1);
    CZGuiTextEdit* w = As<CZGuiTextEdit>(t);
    auto* display = static_cast<CZTextWindow*>(Part(t, 2));
    EXPECT_FALSE(display->visible);
    const int32_t self = int32_t(t->Handle());
    // The tick is running.
    ASSERT_EQ(scene.QueuedCount(), 1);
    EXPECT_EQ(scene.QueuedAt(0).message_id, EM_TIME);
    scene.queue.RemoveAll();

    // A key counts on the tick where it is down in keys but not in prevkeys. The second tick
    // copies the keys into prevkeys and releases them, so one call enters each key at most once.
    // prevkeys is then cleared for the next call.
    auto press = [&](std::initializer_list<int> codes) {
        std::memset(keys, 0, sizeof keys);
        for (int c : codes)
            keys[c] = 1;
        Send(t, EM_TIME);
        std::memcpy(prevkeys, keys, sizeof keys);
        std::memset(keys, 0, sizeof keys);
        Send(t, EM_TIME); // a frame with the keys up again
        std::memset(prevkeys, 0, sizeof prevkeys);
    };
    press({30}); // not editing: ignored
    EXPECT_STREQ(w->Text(), "");
    Send(t, EM_LBUTTONDOWN);
    EXPECT_TRUE(display->visible);
    // While editing, the window shows the text followed by "_".
    EXPECT_EQ(Shown(display), "_");
    press({14}); // Backspace on nothing
    EXPECT_STREQ(w->Text(), "");
    // The characters come out in the order of the widget's key table, not the order listed here.
    press({35, 18, 38, 24}); // keys pressed together go in table order
    EXPECT_STREQ(w->Text(), "eohl");
    press({14});
    EXPECT_STREQ(w->Text(), "eoh");
    EXPECT_EQ(Shown(display), "eoh_");
    for (int i = 0; i < 13; ++i)
        press({2});
    EXPECT_EQ(std::string(w->Text()), "eoh1111111111111");
    // The text holds at most 16 characters, and a key that would add a 17th is ignored.
    press({3}); // the 17th is refused
    EXPECT_EQ(std::strlen(w->Text()), 16u);
    Taken();
    // Ends editing: the "_" goes away and code 19 is posted.
    press({28});
    EXPECT_EQ(w->editing, 0);
    EXPECT_EQ(Shown(display), "eoh1111111111111");
    EXPECT_EQ(Taken(), (std::vector<Sent>{{EM_COMMAND, 19, self}}));
    // Every tick posts the next one.
    Send(t, EM_TIME);
    EXPECT_EQ(scene.QueuedAt(scene.QueuedCount() - 1).message_id, EM_TIME);
    EXPECT_EQ(scene.QueuedAt(scene.QueuedCount() - 1).p_target, t->Handle());

    Send(t, EM_COMMAND, GUI_GET_TEXT);
    const std::vector<Sent> sent = Taken();
    ASSERT_EQ(sent.size(), 1u);
    // The reply's rparam is a script arena address holding the 16 characters and a terminating
    // NUL, which makes 17 bytes.
    EXPECT_EQ(sent[0].lparam, 21);
    const uint8_t* p = scArenaPtr(uint32_t(sent[0].rparam), 17);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(p), "eoh1111111111111");
    Send(t, EM_COMMAND, GUI_START_EDIT);
    // GUI_START_EDIT starts editing again without a press.
    EXPECT_EQ(w->editing, 1);
}
