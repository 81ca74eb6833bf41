#pragma once
// Start-up of the scene elements: the part readers of the scene files'
// `text_window`, `interface_plane`, `interface_lod`, `avi_plane` and
// `fotorobot` elements (with the video and face plane functions,
// video_face_elements.h), the script functions of text
// windows and interface planes (TEXT_WINDOW.*, TextWindowCreate,
// TextWindowCreateTransp, CreateIFPlane, IFPlane.SetEnable), and the parts
// of the scene's window-building functions (SCENE.CreateTextWindow,
// SCENE.CreateIFWindow). Run after RegisterScriptBindings (which calls the
// script part again whenever it runs later); running it again registers the
// same again.
void RegisterSceneElements();
