#pragma once
// The window a tooltip or a lesson shows in: the object cloned from its pool
// object with an interface plane as its first part, and the text object
// with its text window. Both are kept by handle, so a window the scene has
// deleted since resolves to null.

#include "duravo/handles.h"

class CZGameObject;
class CZInterfacePlane;
class CZTextWindow;

struct HintWindow {
    handle_t plane = kNullHandle;
    handle_t text_window = kNullHandle;
    handle_t text_object = kNullHandle;
    handle_t object = kNullHandle;

    CZInterfacePlane* Plane() const;
    CZTextWindow* TextWindow() const;
    CZGameObject* TextObject() const;
    CZGameObject* Object() const;
    // Forgets the four handles (the objects themselves are the scene's).
    void ForgetWindow() { plane = text_window = text_object = object = kNullHandle; }
};
