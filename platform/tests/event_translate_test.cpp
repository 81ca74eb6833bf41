/*
 * Checks that EventTranslator turns single SDL events into Windows-style MSG records. A table
 * pairs each SDL event with the translator's focus flag before the call and the exact messages
 * expected. The table test translates each event with a fixed handle and time, then compares every
 * field of every message. Two smaller tests check that focus loss clears the flag and how LParam
 * words are packed.
 */
#include "platform/event_translate.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// A made-up handle that is never dereferenced; every translated message must carry it back
// unchanged in hwnd.
HWND const kWindow = reinterpret_cast<HWND>(0x1234);

SDL_Event Key(uint32_t type, SDL_Scancode sc, bool repeat = false)
{
    // Value-initialisation zeroes the whole union, so only the fields set below differ between
    // cases.
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat;
    return e;
}

SDL_Event Button(uint32_t type, uint8_t button, uint8_t clicks, int x, int y)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event Window(uint8_t event)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    return e;
}

// One expected message; hwnd and time are checked against kWindow and 77 for every message
// instead.
struct Expected {
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};

struct Case {
    const char* name;
    SDL_Event event;
    // Written into translator.focused before translating, so the focus cases can start from either
    // state.
    bool focusedBefore;
    std::vector<Expected> expected;
};

std::vector<Case> Cases()
{
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 300;
    motion.motion.y = 200;

    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // The expected messages below are 'a' and then the single code unit 0xC6, one WM_CHAR each
    // with lParam 1.
    std::strcpy(text.text.text, "a\xD0\x96"); // 'a' and Cyrillic capital Zhe

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    // One notch with y = -1 is expected as a wheel delta of -120 in the high word of wParam, with
    // lParam 0.
    wheel.wheel.y = -1;

    SDL_Event quit{};
    quit.type = SDL_QUIT;

    // data1 and data2 are expected packed as width and height, as MakeLParam(800, 600).
    SDL_Event resize = Window(SDL_WINDOWEVENT_SIZE_CHANGED);
    resize.window.data1 = 800;
    resize.window.data2 = 600;

    // In the key cases, lParam has a repeat count of 1 in bit 0 and the SDL scancode number in
    // bits 16-23 (4, 40, 80, 53, 62). Bit 24 marks an extended key, bit 30 a key that was already
    // down (auto-repeat and release), and bit 31 a release. A click count of 2 is a double click,
    // but 3 is a plain press again. A second focus loss while unfocused, or a key with no virtual
    // key, yields no messages.
    return {
        {"key A down", Key(SDL_KEYDOWN, SDL_SCANCODE_A), true, {{WM_KEYDOWN, 'A', LPARAM(1u | (4u << 16))}}},
        {"key A auto-repeat", Key(SDL_KEYDOWN, SDL_SCANCODE_A, true), true,
         {{WM_KEYDOWN, 'A', LPARAM(1u | (4u << 16) | (1u << 30))}}},
        {"key A up", Key(SDL_KEYUP, SDL_SCANCODE_A), true,
         {{WM_KEYUP, 'A', LPARAM(1u | (4u << 16) | (1u << 30) | (1u << 31))}}},
        {"return types a carriage return", Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN), true,
         {{WM_KEYDOWN, VK_RETURN, LPARAM(1u | (40u << 16))}, {WM_CHAR, 13, LPARAM(1u | (40u << 16))}}},
        {"left arrow is extended", Key(SDL_KEYDOWN, SDL_SCANCODE_LEFT), true,
         {{WM_KEYDOWN, VK_LEFT, LPARAM(1u | (80u << 16) | (1u << 24))}}},
        {"grave key", Key(SDL_KEYDOWN, SDL_SCANCODE_GRAVE), true, {{WM_KEYDOWN, VK_OEM_3, LPARAM(1u | (53u << 16))}}},
        {"F5", Key(SDL_KEYDOWN, SDL_SCANCODE_F5), true, {{WM_KEYDOWN, VK_F1 + 4, LPARAM(1u | (62u << 16))}}},
        {"text in Windows-1251", text, true, {{WM_CHAR, 'a', 1}, {WM_CHAR, 0xC6, 1}}},
        {"mouse move packs x and y", motion, true, {{WM_MOUSEMOVE, 0, MakeLParam(300, 200)}}},
        {"left press", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 10, 20), true,
         {{WM_LBUTTONDOWN, 0, MakeLParam(10, 20)}}},
        {"left second press is a double click", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 10, 20), true,
         {{WM_LBUTTONDBLCLK, 0, MakeLParam(10, 20)}}},
        {"left third press is a plain press", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 3, 10, 20), true,
         {{WM_LBUTTONDOWN, 0, MakeLParam(10, 20)}}},
        {"left release after double click", Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 2, 10, 20), true,
         {{WM_LBUTTONUP, 0, MakeLParam(10, 20)}}},
        {"right press", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 5, 6), true,
         {{WM_RBUTTONDOWN, 0, MakeLParam(5, 6)}}},
        {"right release", Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 1, 5, 6), true,
         {{WM_RBUTTONUP, 0, MakeLParam(5, 6)}}},
        {"wheel towards the user", wheel, true, {{WM_MOUSEWHEEL, WPARAM(uint32_t(uint16_t(int16_t(-120))) << 16), 0}}},
        {"focus gained activates", Window(SDL_WINDOWEVENT_FOCUS_GAINED), false, {{WM_ACTIVATE, WA_ACTIVE, 0}}},
        {"focus lost deactivates and kills focus", Window(SDL_WINDOWEVENT_FOCUS_LOST), true,
         {{WM_ACTIVATE, WA_INACTIVE, 0}, {WM_KILLFOCUS, 0, 0}}},
        {"focus lost twice is reported once", Window(SDL_WINDOWEVENT_FOCUS_LOST), false, {}},
        {"window close", Window(SDL_WINDOWEVENT_CLOSE), true, {{WM_CLOSE, 0, 0}}},
        {"quit request", quit, true, {{WM_CLOSE, 0, 0}}},
        {"resize", resize, true, {{WM_SIZE, 0, MakeLParam(800, 600)}}},
        {"key without a virtual key", Key(SDL_KEYDOWN, SDL_SCANCODE_INTERNATIONAL1), true, {}},
    };
}

} // namespace

TEST(EventTranslate, TableOfEvents)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A fresh translator per case keeps focus state from leaking between cases.
        EventTranslator translator;
        translator.focused = c.focusedBefore;
        std::vector<MSG> out;
        translator.Translate(c.event, kWindow, 77, out);
        // A size mismatch ends the whole test here, so later cases are not run; it also keeps the
        // loop below from indexing past either vector.
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].hwnd, kWindow);
            EXPECT_EQ(out[i].message, c.expected[i].message) << "message " << i;
            EXPECT_EQ(out[i].wParam, c.expected[i].wParam) << "message " << i;
            EXPECT_EQ(out[i].lParam, c.expected[i].lParam) << "message " << i;
            EXPECT_EQ(out[i].time, 77u);
        }
    }
}

TEST(EventTranslate, FocusLossClearsTheFocusFlag)
{
    // The table test only sees output messages, so the flag change on focus loss is checked
    // separately.
    EventTranslator translator;
    translator.focused = true;
    std::vector<MSG> out;
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    translator.Translate(lost, kWindow, 0, out);
    EXPECT_FALSE(translator.focused);
}

TEST(EventTranslate, LParamPacking)
{
    // MakeLParam puts x in the low 16 bits and y in the high 16 bits. A low word of -1 reads back
    // as 0xFFFF, which shows that x is cut to 16 bits.
    EXPECT_EQ(MakeLParam(0xFFFF, 1), LPARAM(0x0001FFFF));
    EXPECT_EQ(LoWord(uint32_t(MakeLParam(-1, 7))), 0xFFFF);
    EXPECT_EQ(HiWord(uint32_t(MakeLParam(3, 768))), 768);
}
