#pragma once
// Pure translation of SDL events into window messages, kept apart from the
// window code so it can be tested with hand-made events.

#include "platform/winapi.h"

#include <SDL2/SDL_events.h>
#include <vector>

struct EventTranslator {
    // Whether the window holds the keyboard focus as far as the engine was
    // told: focus changes are reported once, never twice in a row.
    bool focused = false;

    // Appends the messages that one SDL event stands for.
    void Translate(const SDL_Event& event, HWND window, uint32_t time, std::vector<MSG>& out);
};

// Virtual-key code of an SDL key (0 when the key has none).
uint32_t VirtualKeyFromSdl(const SDL_Keysym& key);
