#pragma once
// Start-up of the video planes and face planes: the `avi_plane` and
// `fotorobot` part readers and the script functions CreateAVIPlane,
// FRPlane.SetFaceCode and FRPlane.Generate (registered again after every
// later RegisterScriptBindings). RegisterSceneElements runs it.

#include "duravo/scene_functions.h"

class CZGameObject;
class CZLink;

void RegisterVideoAndFaceElements();

// The video plane part of SCENE.CreateAviWindow: owned by `owner`, at
// (0, 0, 0), with the given name, rectangle and keying, opened.
CZLink* MakeSceneVideoPlane(CZGameObject* owner, const SceneVideoFields& fields);
