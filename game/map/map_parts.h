#pragma once
// The map screen's small part switches: the first part of an object held by
// handle, and showing or hiding it when it is a text window or an interface
// plane (anything else, or a gone object, is left alone).

#include "duravo/elements/interface_plane.h"
#include "duravo/elements/text_window.h"
#include "duravo/game_object.h"
#include "duravo/handles.h"
#include "duravo/link.h"

namespace map_parts {

inline CZLink* FirstPart(handle_t h)
{
    CZGameObject* o = ResolveGameObject(h);
    return o ? o->GetChild() : nullptr;
}

inline void EnableText(handle_t h, bool on)
{
    if (CZLink* l = FirstPart(h); l && l->GetObjectClass() == OBJ_TEXT_WINDOW)
        static_cast<CZTextWindow*>(l)->enable = on ? 1 : 0;
}

inline void EnablePlane(handle_t h, bool on)
{
    if (CZLink* l = FirstPart(h); l && l->GetObjectClass() == OBJ_INTERFACE_PLANE)
        static_cast<CZInterfacePlane*>(l)->SetEnable(on);
}

} // namespace map_parts
