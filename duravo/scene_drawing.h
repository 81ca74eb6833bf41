#pragma once
// The scene as the renderer draws it: the answers to what the renderer asks
// of the scene (render/render_scene.h). A view's roots are the dynamic
// objects with bones that the rooms and portals let it see (a mirror's view:
// through the mirror's rectangle, only the box's listed objects when it has
// a list); drawing a root draws its chain of links; the draw items, lights
// and flares are the links behind their handles.
//
// Installed once, before the first link exists (the link code does it), so
// that every view draws the scene in g_Scene.

class CZLink;

void InstallSceneDrawing();

// Whether the topmost link above `link` (itself without a parent) is the
// scene's camera object: what hangs under the camera is drawn in front of
// the scene (depth range 0..0.1).
bool UnderCameraObject(CZLink* link);
