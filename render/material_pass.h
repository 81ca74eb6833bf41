#pragma once
// The material pass state: every mesh, grass cell, particle batch and
// interface plane is drawn through CZRenderView::ApplyMaterialPass
// (render_view.h), which puts the fixed-function GL state of one material and
// one pass in place: texture units, environments and combiners, texture
// generation and matrices, lighting, blending, depth, culling, polygon offset
// and alpha test. It works from the material and the shader record its
// shader name resolves to. Beside it: the switch that turns the programmable
// stages off, the particle batch, polygon clipping and small vector helpers.

#include "core/maths.h"
#include "render/renderer.h"

#include <cstdint>

struct CZMaterial;

// Shader record flag bits.
enum : int32_t {
    SHADER_TERRAIN = 1,   // four blended layers plus a final colour pass
    SHADER_FADE = 2,      // a fading object (fade below 1000) is drawn sorted and translucent
    SHADER_ENV_PASS = 4,  // a second, environment-mapped pass
    SHADER_PROJECTOR = 8, // the render-target box's image projected on unit 1
};

// Inner passes of a terrain material: four layers and the final colour pass.
constexpr int32_t kTerrainPasses = 5;

// Set by the material pass when a terrain material is drawn in three texture
// units (combine3 or combine4 and more than two units): the mesh drawer then
// gives unit 2 the mesh's second coordinate set. The mesh drawer clears it
// before each mesh.
extern bool g_TerrainInThreeUnits;

// Calls of CZRenderView::ApplyMaterialPass so far (any material, the reset
// included): a drawer that reset the material state can tell whether a
// material pass has run since.
extern uint32_t g_MaterialPassCalls;

// Switches the programmable stages off: the vertex program and the render
// path's fragment stage (register combiners and texture shader, ARB fragment
// program or ATI fragment shader). Nothing without vertex programs.
void DisableShaderPrograms();

// The texture matrix of a material: its UV rotation angles (uvAnimA, degrees
// about x, then y, then z) about its rotation centre (uvAnimB), moved by its
// UV shift: T(centre + shift) x Rx x Ry x Rz x T(-centre).
mat4_t MaterialUVMatrix(const CZMaterial& material);

// One particle emitter as the particle batch reads it.
struct ParticleBatch {
    uint32_t flags = 0;   // 1: additive
    uint32_t texture = 0; // GL texture
    VertexBufferDesc buffer{0, 1, 1, 0}; // 48-byte vertices: position 0, colour 12, texture coordinates 40
    const uint16_t* indices = nullptr;    // 4 per particle (non-additive emitters)
    int32_t count = 0;                    // particles with a quad to draw
    uint8_t nearCamera = 0;               // the emitter hangs under the camera object: drawn in front
};

// Polygon clipping: keeps the part of the polygon on the positive side of
// the plane (a x + b y + c z + d >= 0). Writes at most outCapacity points
// (count + 1 always suffices) and returns the count.
int32_t ClipPolygonByPlane(const plane_t& plane, int32_t count, const vec3_t* in, vec3_t* out,
                           int32_t outCapacity);
// A quad clipped by four planes in turn; stops early when fewer than 3
// points remain. `out` gets the result (at most kClipQuadPoints points).
constexpr int32_t kClipQuadPoints = 8;
int32_t ClipPolygonByPlanes(const plane_t planes[4], const vec3_t corners[4], vec3_t out[kClipQuadPoints]);
// True when the point lies strictly on the positive side of all six planes.
bool PointInsidePlanes(const vec3_t& point, const plane_t planes[6]);

// Four floats.
struct vec4_t {
    float x, y, z, w;
};
inline vec4_t MakeVec4(const vec3_t& v, float w) { return vec4_t{v.x, v.y, v.z, w}; }
inline vec3_t Vec4Xyz(const vec4_t& v) { return vec3_t(v.x, v.y, v.z); }
inline float Vec4W(const vec4_t& v) { return v.w; }
