// The input poll over a scripted fake device set: keyboard copy and previous
// state, the mouse filter, buttons, wheel, double clicks, the controller's
// stick levels, hat and axes, lost devices and re-initialisation.
#include "platform/input.h"
#include "platform/input_devices.h"

#include "core/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <unistd.h>

namespace {

// A made-up handle that is only passed through to FakeDevices::Open, which ignores it.
HWND const kWindow = reinterpret_cast<HWND>(0x1234);

// What the fake devices hand out in one poll.
struct Frame {
    // Copied whole into the caller's buffer by ReadKeyboard; the tests mark a pressed key with
    // 0x80.
    uint8_t keyboard[256] = {};
    std::vector<MouseEvent> events;
    MouseState mouse;
    ControllerState pad;
    // These let a test make one poll report a lost device or a mouse buffer overflow.
    InputResult keyboardResult = InputResult::Ok;
    InputResult eventsResult = InputResult::Ok;
};

// The counters live in the fixture, so they keep counting across the FakeDevices objects that
// Install swaps in.
struct FakeLog {
    int opens = 0;
    int closes = 0;
    int acquires = 0;
};

// ReadKeyboard takes the next queued Frame into current_, and every other read serves from
// current_. The fake therefore depends on a poll reading the keyboard first. An empty queue yields
// an all-zero Frame.
class FakeDevices : public InputDevices {
public:
    FakeDevices(FakeLog& log, std::deque<Frame>& frames) : log_(log), frames_(frames) {}

    bool openResult = true;
    bool hasController = false;
    uint32_t caps = 0;

    bool Open(HWND) override
    {
        ++log_.opens;
        return openResult;
    }
    // caps is written even when no controller is reported.
    bool OpenController(uint32_t* c) override
    {
        *c = caps;
        return hasController;
    }
    void Close() override { ++log_.closes; }
    void Acquire() override { ++log_.acquires; }

    InputResult ReadKeyboard(uint8_t state[256]) override
    {
        // The keyboard is read first in a poll: take the next frame.
        current_ = frames_.empty() ? Frame{} : frames_.front();
        if (!frames_.empty())
            frames_.pop_front();
        std::memcpy(state, current_.keyboard, 256);
        return current_.keyboardResult;
    }
    InputResult ReadMouseEvents(MouseEvent* events, uint32_t* count) override
    {
        // *count comes in as the caller's capacity and goes out as the number of events written.
        const uint32_t n = std::min<uint32_t>(*count, uint32_t(current_.events.size()));
        for (uint32_t i = 0; i < n; ++i)
            events[i] = current_.events[i];
        *count = n;
        return current_.eventsResult;
    }
    InputResult ReadMouseState(MouseState* state) override
    {
        *state = current_.mouse;
        return InputResult::Ok;
    }
    InputResult ReadController(ControllerState* state) override
    {
        *state = current_.pad;
        return InputResult::Ok;
    }
    // The 500 ms window that the double-click tests measure against.
    uint32_t DoubleClickTime() override { return 500; }

private:
    FakeLog& log_;
    std::deque<Frame>& frames_;
    Frame current_;
};

class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A console in a folder of its own provides the variables the input code reads, such as
        // m_filter.
        folder_ = std::filesystem::temp_directory_path() / ("qel-input-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        g_Console.Destruct(false);
        g_Console.Construct(folder_.string());
        // keys, prevkeys and the mouse globals outlive each test, so they are zeroed before every
        // test.
        std::memset(keys, 0, sizeof keys);
        std::memset(prevkeys, 0, sizeof prevkeys);
        mousex = mousey = 0;
        Install();
    }
    void TearDown() override
    {
        // The installed fake refers to log_ and frames_, so it is dropped here before the
        // fixture's members go away.
        SetInputDevices(nullptr);
        g_Console.Destruct(false);
        std::filesystem::remove_all(folder_);
    }

    // Returns a reference to the fake after ownership moves to the input layer, so a test can
    // adjust it right after installing.
    FakeDevices& Install(bool controller = false, uint32_t caps = 0)
    {
        auto devices = std::make_unique<FakeDevices>(log_, frames_);
        devices->hasController = controller;
        devices->caps = caps;
        FakeDevices& ref = *devices;
        SetInputDevices(std::move(devices));
        return ref;
    }

    // Polls once with the given frame.
    void Poll(const Frame& f)
    {
        // The frame is queued, not handed over; it is consumed only if PollInput reads the
        // keyboard.
        frames_.push_back(f);
        PollInput();
    }

    static Frame Motion(int dx, int dy = 0)
    {
        Frame f;
        f.mouse.x = dx;
        f.mouse.y = dy;
        return f;
    }

    static MouseEvent Button(int button, bool down, uint32_t time)
    {
        // The pressed state is 0x80 in the data field; the time is in milliseconds.
        return MouseEvent{MOUSE_OBJECT_BUTTON0 + uint32_t(button), down ? 0x80u : 0u, time, 0};
    }

    std::filesystem::path folder_;
    FakeLog log_;
    std::deque<Frame> frames_;
};

} // namespace

TEST_F(InputTest, NothingIsReadBeforeInitialisationOrAfterShutdown)
{
    keys[5] = 7;
    Poll(Motion(10));
    // Before initialisation a poll changes nothing, and the queued frame is not consumed.
    EXPECT_EQ(keys[5], 7);
    EXPECT_EQ(mousex, 0);
    EXPECT_FALSE(InputReady());

    ASSERT_TRUE(InitDirectInput(kWindow));
    EXPECT_TRUE(InputReady());
    ShutdownDirectInput();
    EXPECT_FALSE(InputReady());
    // The first test frame was never read, so it is removed to leave the queue empty.
    frames_.clear();
    Poll(Motion(10));
    EXPECT_EQ(keys[5], 7);
}

TEST_F(InputTest, InitialisingTwiceReleasesTheDevicesFirst)
{
    ASSERT_TRUE(InitDirectInput(kWindow));
    const int closesAfterFirst = log_.closes;
    ASSERT_TRUE(InitDirectInput(kWindow));
    EXPECT_EQ(log_.opens, 2);
    // The second initialisation closes the devices from the first one before opening again.
    EXPECT_EQ(log_.closes, closesAfterFirst + 1);

    // A fresh fake whose Open fails makes initialisation fail and leaves input not ready; a null
    // window is refused as well.
    FakeDevices& failing = Install();
    failing.openResult = false;
    EXPECT_FALSE(InitDirectInput(kWindow));
    EXPECT_FALSE(InputReady());
    EXPECT_FALSE(InitDirectInput(nullptr));
}

TEST_F(InputTest, KeysAndPreviousKeysDifferExactlyAtTheChangedKeys)
{
    ASSERT_TRUE(InitDirectInput(kWindow));
    Frame a;
    a.keyboard[0x10] = 0x80;
    a.keyboard[0x39] = 0x80;
    Poll(a);
    Frame b;
    b.keyboard[0x10] = 0x80;
    b.keyboard[0x1E] = 0x80;
    Poll(b);
    EXPECT_EQ(keys[0x10], 0x80);
    EXPECT_EQ(keys[0x1E], 0x80);
    EXPECT_EQ(keys[0x39], 0);
    // 0x10 is held in both polls and so matches in prevkeys; 0x1E (pressed) and 0x39 (released)
    // differ. Codes 240 and above belong to the mouse and the controller.
    for (int k = 0; k < 240; ++k) {
        const bool changed = k == 0x1E || k == 0x39;
        EXPECT_EQ(keys[k] != prevkeys[k], changed) << k;
    }
}

TEST_F(InputTest, MouseFilterHalvesASingleMovementOverFiveFrames)
{
    ASSERT_TRUE(InitDirectInput(kWindow));
    // y gets the opposite motion, so the test also shows the filter treats negative motion the
    // same way.
    const int moves[] = {0, 16, 0, 0, 0, 0};
    const int expected[] = {0, 8, 4, 2, 1, 0};
    for (int i = 0; i < 6; ++i) {
        Poll(Motion(moves[i], -moves[i]));
        EXPECT_EQ(mousex, expected[i]) << "frame " << i;
        EXPECT_EQ(mousey, -expected[i]) << "frame " << i;
    }

    // Off: the raw motion; turned on again, the filter is primed afresh.
    g_Console.FindVar("m_filter")->value = 0;
    Poll(Motion(16));
    EXPECT_EQ(mousex, 16);
    Poll(Motion(-3));
    EXPECT_EQ(mousex, -3);
    g_Console.FindVar("m_filter")->value = 1;
    Poll(Motion(16)); // primed with 16 in all four entries
    EXPECT_EQ(mousex, 15);
    Poll(Motion(0));
    EXPECT_EQ(mousex, 7); // (0 + 8 + 4 + 2) / 2
}

TEST_F(InputTest, MouseButtonsAndWheelGoIntoTheKeyArray)
{
    ASSERT_TRUE(InitDirectInput(kWindow));
    Frame f;
    f.mouse.buttons[0] = 0x80;
    f.mouse.buttons[2] = 0x80;
    f.mouse.buttons[3] = 0x80;
    f.mouse.buttons[7] = 0x80;
    f.mouse.z = 120;
    Poll(f);
    // Pressed buttons read 1, not 0x80. Buttons 0 to 2 map to 240 to 242, positive and negative
    // wheel to 243 and 244, and button n from 3 on to 242 + n (3 to 245, 7 to 249).
    EXPECT_EQ(keys[240], 1);
    EXPECT_EQ(keys[241], 0);
    EXPECT_EQ(keys[242], 1);
    EXPECT_EQ(keys[243], 1);
    EXPECT_EQ(keys[244], 0);
    EXPECT_EQ(keys[245], 1);
    EXPECT_EQ(keys[249], 1);
    EXPECT_EQ(g_MouseButtonDown[MOUSE_LEFT], 1);
    EXPECT_EQ(g_MouseButtonDown[MOUSE_MIDDLE], 1);

    Frame down;
    down.mouse.z = -240;
    Poll(down);
    EXPECT_EQ(keys[243], 0);
    EXPECT_EQ(keys[244], 1);
    Poll(Frame{}); // the wheel only counts for the frame in which it turned
    EXPECT_EQ(keys[243], 0);
    EXPECT_EQ(keys[244], 0);
    EXPECT_EQ(keys[240], 0);
}

TEST_F(InputTest, LeftDoubleClicksPairUpAndAThirdQuickClickStartsAfresh)
{
    ASSERT_TRUE(InitDirectInput(kWindow));
    Frame first;
    // The first press at 100000 leaves nothing earlier to pair with. The second press at 100300
    // falls within 500 ms and counts as a double click. The press at 100450 comes right after a
    // pair, so it starts a new one and gets no flag.
    first.events = {Button(0, true, 100000), Button(0, false, 100080)};
    Poll(first);
    EXPECT_EQ(g_MouseDoubleClick[MOUSE_LEFT], 0);
    Frame second;
    second.events = {Button(0, true, 100300)};
    Poll(second);
    EXPECT_EQ(g_MouseDoubleClick[MOUSE_LEFT], 1);
    EXPECT_EQ(g_MouseButtonDown[MOUSE_LEFT], 1);
    Frame third;
    third.events = {Button(0, false, 100350), Button(0, true, 100450)};
    Poll(third);
    EXPECT_EQ(g_MouseDoubleClick[MOUSE_LEFT], 0);
    Poll(Frame{}); // the flag lasts one poll
    EXPECT_EQ(g_MouseDoubleClick[MOUSE_LEFT], 0);

    Frame slow;
    // The second press at 200700 comes 700 ms after the first press and 650 ms after the release,
    // past the 500 ms window.
    slow.events = {Button(0, true, 200000), Button(0, false, 200050), Button(0, true, 200700)};
    Poll(slow);
    EXPECT_EQ(g_MouseDoubleClick[MOUSE_LEFT], 0);
}

TEST_F(InputTest, RightAndMiddleDoubleClicksCountFromTheButtonsLastEvent)
{
    ASSERT_TRUE(InitDirectInput(kWindow));
    Frame f;
    // Right: press, release 400 ms later, press again 300 ms after the release.
    f.events = {Button(1, true, 300000), Button(1, false, 300400), Button(1, true, 300700),
                MouseEvent{MOUSE_OBJECT_X, 5, 300710, 0}};
    Poll(f);
    EXPECT_EQ(g_MouseDoubleClick[MOUSE_RIGHT], 1);
    EXPECT_EQ(g_MouseDoubleClick[MOUSE_LEFT], 0);
    EXPECT_EQ(g_MouseButtonDown[MOUSE_RIGHT], 1);

    Frame m;
    m.events = {Button(2, true, 400000), Button(2, false, 400100), Button(2, true, 400900)};
    Poll(m);
    EXPECT_EQ(g_MouseDoubleClick[MOUSE_MIDDLE], 0); // 800 ms after the release
}

TEST_F(InputTest, LostDevicesAreAcquiredAgainInTheSamePoll)
{
    ASSERT_TRUE(InitDirectInput(kWindow));
    const int before = log_.acquires;
    Frame lost;
    lost.keyboardResult = InputResult::Lost;
    Poll(lost);
    // A lost keyboard is acquired again within that same poll; a mouse buffer overflow also
    // triggers an acquire.
    EXPECT_EQ(log_.acquires, before + 1);
    Frame overflow;
    overflow.eventsResult = InputResult::BufferOverflow;
    Poll(overflow);
    EXPECT_EQ(log_.acquires, before + 2);
}

TEST_F(InputTest, StickLevelsFollowTheDeflection)
{
    Install(true, CAPS_X_AXIS | CAPS_Y_AXIS);
    ASSERT_TRUE(InitDirectInput(kWindow));
    struct Case {
        int32_t x, y;
        uint8_t left, right, up, down;
    };
    // Axes run from 0 to 65535 with the centre at 32767. A deflection under 8192 reads 0, 8192
    // reads 1, 16383 reads 2, and full deflection reads 4. In the last case, 20000 to the left
    // gives 2 and 10000 down gives 1.
    const Case cases[] = {
        {65535, 32767, 0, 4, 0, 0}, // fully right
        {32767 + 16383, 32767, 0, 2, 0, 0}, // half-way
        {32767 + 8192, 32767, 0, 1, 0, 0},  // a quarter
        {32767 + 8191, 32767, 0, 0, 0, 0},  // just inside the dead zone
        {32767, 32767, 0, 0, 0, 0},         // dead centre
        {0, 32767, 4, 0, 0, 0},             // fully left
        {32767, 0, 0, 0, 4, 0},             // pushed up
        {32767, 65535, 0, 0, 0, 4},         // pulled down
        {32767 - 20000, 32767 + 10000, 2, 0, 0, 1},
    };
    for (const Case& c : cases) {
        Frame f;
        f.pad.x = c.x;
        f.pad.y = c.y;
        Poll(f);
        // Keys 96 to 99 hold the up, down, left and right levels.
        EXPECT_EQ(keys[98], c.left) << c.x << "," << c.y;
        EXPECT_EQ(keys[99], c.right) << c.x << "," << c.y;
        EXPECT_EQ(keys[96], c.up) << c.x << "," << c.y;
        EXPECT_EQ(keys[97], c.down) << c.x << "," << c.y;
    }
}

TEST_F(InputTest, ControllerButtonsHatAndSecondAxes)
{
    Install(true, CAPS_X_AXIS | CAPS_Y_AXIS | CAPS_Z_AXIS | CAPS_Z_ROTATION | CAPS_POV);
    ASSERT_TRUE(InitDirectInput(kWindow));
    // With the filter off, mousex and mousey show the combined motion of one poll directly.
    g_Console.FindVar("m_filter")->value = 0;

    Frame f;
    f.pad.buttons[0] = 0x80;
    f.pad.buttons[5] = 0x80;
    f.pad.buttons[6] = 0x80; // a seventh button has no code
    Poll(f);
    // Button 0 maps to 250 and button 5 to 255, with nothing in between pressed. Controller
    // buttons do not move the mouse.
    EXPECT_EQ(keys[250], 1);
    EXPECT_EQ(keys[251], 0);
    EXPECT_EQ(keys[255], 1);
    EXPECT_EQ(mousex, 0);

    Frame hat = Motion(3, 4);
    // The hat is given in hundredths of a degree. On each axis it points along, it gives ±20 in
    // place of the mouse's motion; down gives -20 on y.
    hat.pad.pov[0] = 4500; // diagonally: 20 on both axes
    Poll(hat);
    EXPECT_EQ(mousex, 20);
    EXPECT_EQ(mousey, 20);
    hat.pad.pov[0] = 27000; // left: y keeps the mouse's motion
    Poll(hat);
    EXPECT_EQ(mousex, -20);
    EXPECT_EQ(mousey, 4);
    hat.pad.pov[0] = 18000;
    Poll(hat);
    EXPECT_EQ(mousex, 3);
    EXPECT_EQ(mousey, -20);

    Frame axes = Motion(3, 4);
    axes.pad.z = 32767 + 2048 + 100;
    axes.pad.rz = 32767 - 3000;
    Poll(axes);
    EXPECT_EQ(mousex, 2);
    EXPECT_EQ(mousey, -2); // truncated towards zero
}

TEST_F(InputTest, WithoutAControllerItsCodesStayZero)
{
    // The default fake reports no controller, so the controller fields of the frame are ignored.
    ASSERT_TRUE(InitDirectInput(kWindow));
    Frame f;
    f.pad.x = 65535;
    f.pad.buttons[0] = 0x80;
    Poll(f);
    EXPECT_EQ(keys[99], 0);
    EXPECT_EQ(keys[250], 0);
}

TEST(InputMapping, SdlValuesBecomeTheClassicCodes)
{
    // SDL's centre 0 becomes 32767, and the ends become 0 and 65535; -1 stays below 32768.
    EXPECT_EQ(ControllerAxisFromSdl(0), 32767);
    EXPECT_EQ(ControllerAxisFromSdl(-32768), 0);
    EXPECT_EQ(ControllerAxisFromSdl(32767), 65535);
    EXPECT_EQ(ControllerAxisFromSdl(16384), 32767 + 16384);
    EXPECT_LT(ControllerAxisFromSdl(-1), 32768);

    // Hat bits follow SDL (1 up, 2 right, 4 down); the result is in hundredths of a degree, with
    // kPovCentred when no bit is set.
    EXPECT_EQ(PovFromSdlHat(0), kPovCentred);
    EXPECT_EQ(PovFromSdlHat(1), 0u);     // up
    EXPECT_EQ(PovFromSdlHat(2 | 4), 13500u); // right and down

    // Scancode 0 has no key and maps to 0; the mapped codes index keys, as 0x1E does in the
    // keyboard test.
    EXPECT_EQ(DikFromSdlScancode(4), 0x1E);  // A
    EXPECT_EQ(DikFromSdlScancode(53), 0x29); // grave
    EXPECT_EQ(DikFromSdlScancode(70), 0xB7); // print screen
    EXPECT_EQ(DikFromSdlScancode(82), 0xC8); // up arrow
    EXPECT_EQ(DikFromSdlScancode(88), 0x9C); // keypad enter
    EXPECT_EQ(DikFromSdlScancode(0), 0);
}
