#pragma once
// Lights as the renderer sees them. Light sources add themselves to the
// current view while the scene is updated (CZRenderView::AddLight): the one
// directional light becomes the view's global light (the sun), any other
// joins the view's light list with its world position and inverse radius.
// Each mesh is then lit by the global light and at most seven list lights
// that reach it (chosen by the scene's mesh drawer).
//
// The scene's light source element (object class 5) derives from
// CZRenderLight: these are the fields the renderer reads of it, and the two
// things it asks of the scene object behind them.

#include "core/handles.h"
#include "core/maths.h"

#include <cstdint>

// Light types.
enum : int32_t {
    LIGHT_DIRECTIONAL = 0, // the sun: no position, its direction is the light matrix's second column
    LIGHT_POINT = 1,
    LIGHT_POINT_MOVING = 2, // a point light whose matrix follows its owner every frame
    LIGHT_SPOT = 3,
};

class CZRenderLight {
public:
    virtual ~CZRenderLight() = default;
    // The handle of the scene object (a light dropped from a view's list
    // when its handle no longer leads to it).
    virtual handle_t LightHandle() const = 0;
    // The world matrix of the owner's bone owner_bone_id (bone 0 when the
    // index is out of range); null without an owner with bones.
    virtual const mat4_t* OwnerBoneMatrix() const = 0;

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

    // The light's position in the world: its position through the world
    // matrix of its owner's bone (bone 0 when the index is out of range; as
    // given without an owner with bones).
    vec3_t WorldPosition() const;
};
