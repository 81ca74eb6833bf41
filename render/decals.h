#pragma once
// The blood-decal pass of the main view (CZRenderView::DrawBloodDecals):
// the decals grow once per frame, then every decal is drawn as one textured
// quad laid just over the surface it marks.

#include "render/renderer.h"

#include <cstdint>
#include <functional>

// What one frame of decals draws.
struct BloodDecalBatch {
    int32_t count = 0;                    // decals; 4 vertices each
    VertexBufferDesc buffer{0, 1, 1, 0};  // 32-byte vertices: position at 0, texture coordinates at 24
    uint32_t texture = 0;                 // GL name
    int32_t blendKind = 0;                // 2: the decals multiply; any other: alpha blended
};

// Installed by the blood decals: grows them for this frame and tells what to
// draw. Without it the pass draws nothing.
extern std::function<BloodDecalBatch()> g_UpdateBloodDecals;

// Vertex layout of a decal.
constexpr int32_t kDecalVertexBytes = 32;
constexpr int32_t kDecalTexCoordOffset = 24;
