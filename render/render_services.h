#pragma once
// What the renderer's start-up, shutdown and lost render targets ask of
// subsystems outside render/ that are not built into the engine's lower
// layers: the game rules, the mesh cache (for the sky), the grass field and
// the blood decals. Each is one function pointer; an empty one means the
// subsystem is not there and the step is skipped. The owning subsystems
// install their functions before the window is created.

#include <cstdint>

struct CZRenderServices {
    // Reads the game rules "params.xml"; reports its own failures.
    void (*loadGameParams)() = nullptr;
    // Loads a mesh through the mesh cache, makes its buffers static, binds its
    // materials and uploads its vertex data (g_Renderer.UploadBuffer).
    // Returns the resource id, or -1 when the mesh does not exist.
    int32_t (*loadSkyMesh)(const char* file) = nullptr;
    // Creates the grass field manager (construction, then the seeds); the
    // renderer keeps the one manager and deletes it at shutdown.
    void* (*createGrowField)() = nullptr;
    void (*deleteGrowField)(void* field) = nullptr;
    // Loads and releases the blood-decal texture and vertex buffer.
    void (*initMarks)() = nullptr;
    void (*freeMarks)() = nullptr;
    // After a lost render target was made again: the GPU buffers that died
    // with it are rebuilt. The grass field's cells and seed meshes (every
    // cell is then flagged for rebuilding), and the blood decals' vertex
    // buffer.
    void (*recreateGrowBuffers)(void* field) = nullptr;
    void (*recreateMarkBuffers)() = nullptr;
};

extern CZRenderServices g_RenderServices;

// The grass field manager made at start-up (null without vertex programs or
// without the grass subsystem).
extern void* g_GrowField;
