#pragma once
// Start-up of the scene elements: the part readers of the scene files'
// `text_window` and `interface_plane` elements, the script functions of text
// windows and interface planes (TEXT_WINDOW.*, TextWindowCreate,
// TextWindowCreateTransp, CreateIFPlane, IFPlane.SetEnable), and the parts
// of the scene's window-building functions (SCENE.CreateTextWindow,
// SCENE.CreateIFWindow). Run after RegisterScriptBindings; running it again
// registers the same again.
void RegisterSceneElements();
