#pragma once
// Lights as the renderer sees them. Light sources add themselves to the
// current view while the scene is updated (CZRenderView::AddLight): the one
// directional light becomes the view's global light (the sun), any other
// joins the view's light list with its world position and inverse radius.
// Each mesh is then lit by the global light and at most seven list lights
// that reach it (CZRenderView::SelectLights, run by the mesh drawer).
//
// The scene's light source element (object class 5) derives from
// CZRenderLight: these are the fields the renderer reads of it.

#include "core/maths.h"
#include "duravo/link.h"

#include <cstdint>

class CZGameObject;

constexpr int32_t kMaxLitObjects = 64;

// Light types.
enum : int32_t {
    LIGHT_DIRECTIONAL = 0, // the sun: no position, its direction is the light matrix's second column
    LIGHT_POINT = 1,
    LIGHT_POINT_MOVING = 2, // a point light whose matrix follows its owner every frame
    LIGHT_SPOT = 3,
};

class CZRenderLight : public CZLink {
public:
    int32_t GetObjectClass() const override { return OBJ_LIGHT_SOURCE; }

    int32_t light_type = LIGHT_POINT;
    uint32_t texture = 0;       // the projected texture (a cube map), GL name
    uint32_t flare_texture = 0; // GL name
    vec3_t position;            // in the space of the owner's bone owner_bone_id
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float radius = 0.0f;
    float flare_size = 0.0f;
    uint8_t draw_shaft = 0;
    float shaft_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    mat4_t light_matrix;        // its second column is the direction of a directional light
    CZFrustum spot_frustum;     // the spot cone's planes (the first four are its sides)
    // The objects this light alone lights; with none it lights everything.
    CZGameObject* lit_objects[kMaxLitObjects] = {};
    uint32_t lit_object_count = 0;

    // Whether the object list names `object`.
    bool LightsObject(const CZLink* object) const;
    // The light's position in the world: its position through the world
    // matrix of its owner's bone (bone 0 when the index is out of range; as
    // given without an owner with bones).
    vec3_t WorldPosition() const;
};
