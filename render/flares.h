#pragma once
// Glows drawn over the lit scene in normal views: the volumetric shaft of a
// spot light and the flare of a light source (both through the programs of
// the shader setups "_shaft" and "_flare"), and the fixed-function sprite of
// a flare element, whose visibility fades in and out with a depth test
// against the opaque scene. Also the binding of a setup pass's programs for
// the current render path.
//
// The scene's flare element (object class 15) derives from CZRenderFlare:
// these are the fields the renderer reads and writes of it, and what it asks
// of the scene object behind them.

#include "core/maths.h"

#include <cstdint>

class CZRenderLight;
class CZRenderView;

class CZRenderFlare {
public:
    virtual ~CZRenderFlare() = default;
    // The world matrix of the owner's bone owner_bone_id (bone 0 when the
    // index is out of range); null without an owner with bones.
    virtual const mat4_t* OwnerBoneMatrix() const = 0;

    uint8_t enabled = 1;  // a disabled flare's visibility is held at 0
    uint32_t texture = 0; // GL name
    vec3_t position;      // in the space of the owner's bone owner_bone_id
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float size = 10.0f;
    float visibility = 0.0f; // 0..1, moved by the depth test of the main view
    uint8_t no_rotate = 0;

    // The flare's position in the world (through the owner bone's matrix;
    // bone 0 when the index is out of range; as given without bones).
    vec3_t WorldPosition() const;
};

// How fast a flare fades: visibility per millisecond.
constexpr float kFlareFadePerMs = 0.0033f;

// One step of a flare's visibility: up when `visible`, down otherwise, by
// frameMs x kFlareFadePerMs, kept within 0..1.
float StepFlareVisibility(float visibility, bool visible, float frameMs);

// Binds the vertex program and the path's fragment stage of pass
// view->innerPass of the setup (only binds; see EnablePassPrograms).
void BindPassPrograms(CZRenderView* view, int32_t setup);
// Enables the vertex program and the fragment stage of the render path
// (DisableShaderPrograms switches them off).
void EnablePassPrograms();

// A light source's shaft (spot lights with draw_shaft) and flare
// (flare_size > 0), in normal views only.
void RenderFlaresAndShafts(CZRenderView* view, CZRenderLight* light);
// A flare element's sprite, in normal views only.
void DrawFlareSprite(CZRenderView* view, CZRenderFlare* flare);
// The depth test of every flare element on the view's draw list; run once a
// frame per view before the draw items are drawn: one depth read per flare
// inside the view.
void UpdateFlareVisibility(CZRenderView* view);

// The window depth (0..1) a flare's point is tested with: its normalised
// depth taken to the depth buffer's range, pulled towards the eye by a bias
// that shrinks with the distance.
float FlareWindowDepth(float ndcZ, float distance);

// The milliseconds of the current frame (real time) and the number of the
// frame, as the glows read them.
float FlareFrameMilliseconds();
