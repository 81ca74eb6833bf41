#pragma once
#include <cstdint>

// Start-up of the models subsystem: plugs the mesh cache and the model parts
// into the scene, the renderer and the script host.

// Registers the `lod3` part reader, the scene's models port and mesh store
// (unload collection and its report), the occluders' collision mesh reader,
// the renderer's sky mesh loader and mesh lookup, and the LOD script
// functions (as a script-bindings hook). Call once before the renderer
// starts; calling it again changes nothing.
void InstallModels();

// The renderer's built-in mesh: loads it through the mesh cache, makes its
// vertex buffer static, binds its materials and uploads its points. The
// renderer's reference keeps it through every unload. -1 when it does not
// exist.
int32_t LoadBuiltinMesh(const char* file);

// The room ray test's view of model instances (their triangles); part of
// InstallModels.
void InstallLod3RayMeshPort();
