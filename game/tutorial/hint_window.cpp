/*
 * Turns the four stored handles into scene objects, resolving each handle anew on every call. The
 * plane and the text window also go through LinkAs with their expected object kind.
 */
#include "game/tutorial/hint_window.h"

#include "duravo/elements/interface_plane.h"
#include "duravo/elements/text_window.h"
#include "duravo/game_object.h"
#include "duravo/link.h"

CZInterfacePlane* HintWindow::Plane() const { return LinkAs<CZInterfacePlane>(ResolveLink(plane), OBJ_INTERFACE_PLANE); }
CZTextWindow* HintWindow::TextWindow() const { return LinkAs<CZTextWindow>(ResolveLink(text_window), OBJ_TEXT_WINDOW); }
CZGameObject* HintWindow::TextObject() const { return ResolveGameObject(text_object); }
CZGameObject* HintWindow::Object() const { return ResolveGameObject(object); }
