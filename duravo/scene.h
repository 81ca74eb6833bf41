#pragma once
// The scene as the shell drives it: construction (which reads the
// configuration and moves to the base folder), the per-frame tick, level
// loading and deletion by class mask.

#include <cstdint>

// Frames since the last fresh level load; the shell swaps only after 5.
extern int32_t g_FrameCounter;

// The scene object's construction: has the console read "qel.cfg", then
// makes `base_dir` the working folder and the first file-system source.
void ConstructScene();
void DestructScene();

// One frame: input poll, game step, message dispatch, rendering, console.
void SceneTick();

// Loads a scene file ("Start.XML" on the first idle pass of the shell).
bool SceneLoadLevel(const char* name);

// SCENE.Delete: deletes the objects of every class whose bit is in the mask.
void SceneDelete(uint32_t classMask);
