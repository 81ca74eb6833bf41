#pragma once
// A render view: one rendering of the scene into one render target. The view
// owns the target, the camera matrices and frustum of the rendering, the
// roots found visible, the lights and draw items the objects submit while
// they are drawn, and its clear colour. The renderer has two long-lived views
// (the main view "main_render_target" and the shadow view
// "main_shadow_target"); every render-target box and every post-processing
// pass that draws into its own target owns one more.
//
// A frame is BeginFrame (target, clear, viewport, projection, frustum, the
// visible roots through the rooms and portals, sorting) then Render (fog,
// roots, sky, blood decals, grass, projected shadow, draw items). The view
// whose frame began last is the current view; light sources and sorted
// meshes submit themselves to it.
//
// The scene's part of a frame (the roots, drawing links, the projected
// shadow) is asked of the scene through render/render_scene.h.
//
// Its members are spread over several files: the frame (render_view.cpp),
// the material pass state and particle batches (material_pass.cpp), lights
// (lights.cpp) and the blood decals (decals.cpp).

#include "core/handles.h"
#include "core/maths.h"
#include "render/render_scene.h"

#include <cstdint>
#include <vector>

class CZRenderLight;
class CZRenderTarget;
class CZRenderView;
struct CZMaterial;
struct ParticleBatch;

constexpr int32_t kMaxViewLights = 256;
constexpr int32_t kMaxDrawItems = 256;
constexpr int32_t kMaxViewRoots = 4096;
constexpr int32_t kMaxSelectedLights = 8;
constexpr int32_t kMaxExclusiveLights = 3;
constexpr int32_t kMaxBoxObjects = 128;

// Pass kinds of a view.
enum ViewPassKind : int32_t {
    VIEW_NORMAL = 0,
    VIEW_SHADOW = 1,           // the shadow target: casters seen from the sun
    VIEW_SHADOW_RECEIVERS = 2, // the main view drawing the grounds under the projected shadow
};

// One light of a view's light list. For the global (directional) light the
// position is its direction.
struct LightEntry {
    CZRenderLight* light = nullptr;
    handle_t handle = kNullHandle; // the light's handle: a deleted light is dropped
    vec3_t position;
    float inverseRadius = 0.0f;
    float weight = 0.0f; // the per-mesh selection's weight
};

// What a view needs of the render-target box it renders for (a mirror). The
// scene's rt_box element (object class 14) derives from it; the box owns its
// sub-view and updates the plane and the mirror matrix in Update.
class CZRenderBox {
public:
    // Deletes the sub-view.
    virtual ~CZRenderBox();

    int32_t size = 256;    // edge of the square target; 0 or less: no sub-view
    uint8_t clip = 0;      // the sub-view reloads its matrices before its draw items
    plane_t plane{0.0f, 0.0f, 0.0f, 0.0f}; // the mirror plane a x + b y + c z + d = 0
    mat4_t mirror_matrix;  // the reflection about the plane
    CZRenderView* sub_view = nullptr; // owned
    uint32_t last_frame = 0;          // the frame stamp of its last update
};

class CZRenderView {
public:
    explicit CZRenderView(const char* name);
    ~CZRenderView();
    CZRenderView(const CZRenderView&) = delete;
    CZRenderView& operator=(const CZRenderView&) = delete;

    // The view whose frame began last (null before the first), and the
    // setter used when drawing moves between views.
    static CZRenderView* Current();
    static void SetCurrent(CZRenderView* view);

    // ---- The frame (render_view.cpp) ------------------------------------------
    // Makes the target current, clears it, sets viewport, projection and
    // frustum, and collects, updates and sorts the visible roots.
    void BeginFrame(uint32_t stamp);
    // Draws the frame into the current target.
    void Render();
    void BeginFog();
    void EndFog();
    void ClearDrawItems();
    void ClearLights();
    // Appends a link (by handle) to the draw items (drawn after the roots,
    // farthest first) unless 256 are held or the pass kind is not normal.
    void AddDrawItem(handle_t link);
    int32_t DrawItemCount() const { return drawItemCount; }
    // The handle of draw item i; the null handle out of range.
    handle_t DrawItemHandle(int32_t i) const;
    int32_t RootCount() const { return int32_t(rootCount); }
    // The handle of root i; the null handle out of range.
    handle_t RootHandle(int32_t i) const;
    bool IsMain() const;

    // ---- Lights (lights.cpp) ------------------------------------------------------
    // A directional light becomes the global light; any other joins the list
    // once (at most 256). The scene's mesh drawer picks the lights of each
    // mesh from the list (selected, exclusive).
    void AddLight(CZRenderLight* light);

    // ---- Material pass state (material_pass.cpp) ------------------------------
    // Puts the GL state of one material and pass in place, by outerPass and
    // innerPass; material -1 resets the state. Protocol: outerPass = innerPass
    // = -1 and call (fills outerCount and innerCount; 0 means nothing is
    // drawn); then for each outer pass set innerPass = -1 and call, then for
    // each inner pass 0..innerCount-1 call and draw.
    void ApplyMaterialPass(int32_t material);
    // Draws one particle emitter's quads (normal views only).
    void DrawParticleBatch(const ParticleBatch& batch);

    // ---- The main view's passes (decals.cpp) -------------------------------------
    void DrawBloodDecals();

    // ---- Material-pass cursor ------------------------------------------------------
    int32_t outerPass = -1;  // -1: begin the material
    int32_t innerPass = -1;  // -1: begin the outer pass; else the light iteration
    int32_t outerCount = 0;
    int32_t innerCount = 0;
    uint8_t sorted = 0;      // the material is drawn in the sorted phase (the draw items)
    CZMaterial* currentMaterial = nullptr;
    CZRenderTarget* mirrorTexture = nullptr; // the current mesh's box image
    // The object being drawn (its handle) and what the material pass reads
    // of it.
    handle_t currentObject = kNullHandle;
    float objectFade = 1000.0f;
    uint8_t objectHasColor = 0;
    float objectColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    vec3_t objectPosition;

    // ---- Lights --------------------------------------------------------------------------
    vec3_t globalLightColor;
    LightEntry globalLight;
    LightEntry lights[kMaxViewLights];
    int32_t lightCount = 0;
    uint32_t fogOn = 0;
    LightEntry* selected[kMaxSelectedLights] = {};
    int32_t selectedCount = 0;
    LightEntry* exclusive[kMaxExclusiveLights] = {};
    int32_t exclusiveCount = 0;
    LightEntry shadowLight; // the light of the projected shadow

    // ---- Roots and draw items ----------------------------------------------------------
    // The roots found visible (handles, nearest first), filled by the scene.
    uint32_t rootCount = 0;
    handle_t roots[kMaxViewRoots] = {};
    uint8_t itemsPass = 0; // set while the draw items are drawn (the sorted phase)
    int32_t drawItemCount = 0;
    handle_t drawItems[kMaxDrawItems] = {};
    vec3_t cameraPosition; // world position of the eye, for the draw items

    // ---- Settings of the rendering ------------------------------------------------------
    float field = 0.0f;   // the r_field value in force
    int32_t passKind = VIEW_NORMAL;
    uint8_t staticOnly = 0;    // a box's view: only meshes with static buffers are drawn
    uint8_t groundPass = 0;    // the shadow view while grounds are drawn: colour writes off
    uint8_t ownObjectList = 0; // a box's view that draws only the box's objects
    float clearColor[4] = {0.5f, 0.5f, 0.1f, 0.0f};
    CZFrustum frustum;
    float modelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // set before BeginFrame
    mat4_t projection;     // read back from GL by BeginFrame
    mat4_t viewProjection; // projection x model-view
    float ownFov = 0.0f;   // 0 = the camera's field of view
    CZRenderTarget* renderTarget = nullptr; // owned
    CZRenderBox* ownerBox = nullptr;         // a mirror's box; null otherwise
    uint32_t stamp = 0;    // the stamp of the last BeginFrame

private:
    void SetFieldViewport(int32_t w, int32_t h, float f);
    void DrawSky();
    void DrawItems();
};
