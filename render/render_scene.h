#pragma once
// What the renderer asks of the scene. The renderer draws what the scene
// hands it: the roots a view sees, the draw items and lights that scene
// objects submit while they are drawn, and the records of lights and flares.
// It knows scene objects only by their handles; everything that needs the
// objects themselves (walking the rooms and the object lists, drawing a
// chain of links, resolving a handle) is asked of the one CZRenderScene the
// scene library installs. Without one a view finds no roots, draws no items
// and casts no projected shadow.

#include "core/handles.h"
#include "core/maths.h"

#include <cstdint>
#include <functional>

class CZRenderFlare;
class CZRenderLight;
class CZRenderView;

class CZRenderScene {
public:
    virtual ~CZRenderScene() = default;

    // The scene's half of a view's frame start, run once the view's target,
    // matrices and frustum are in place and its roots are cleared: the
    // frustum of a mirror's view is narrowed to the mirror, the objects the
    // view may see are updated for the frame, and the visible ones become
    // the view's roots (RootHandle), updated, with their view distances set,
    // nearest first. False when there is no scene: the frame start stops.
    virtual bool CollectRoots(CZRenderView& view) = 0;
    // Draws the chain of a root link (every animation's reserved call, then
    // each visible link); nothing when the link died.
    virtual void DrawTree(handle_t root, CZRenderView& view) = 0;
    // A draw item's distance from the eye (measured to its owner's first
    // bone; 0 without one). False when the link died: the item is dropped.
    virtual bool ItemDistance(handle_t item, const vec3_t& eye, float& distance) = 0;
    // Draws one draw item (the link alone, not its chain).
    virtual void DrawItem(handle_t item, CZRenderView& view) = 0;
    // The main view's projected shadow of the sun (see render/shadow.h).
    virtual void DrawProjectedShadow(CZRenderView& view) = 0;
    // The light or flare record behind a handle; null when the link died or
    // is not a light source (a flare element).
    virtual CZRenderLight* LightOf(handle_t link) = 0;
    virtual CZRenderFlare* FlareOf(handle_t link) = 0;
    // The sky's texture (the cloud texture of the scene's fog element); 0
    // without one.
    virtual uint32_t SkyTexture() = 0;
    // The scene's ambient colour (four floats); null without a scene.
    virtual const float* AmbientColor() = 0;
    // The real-time milliseconds of the current frame, and the number of the
    // frame (it moves once a frame), as the glows read them.
    virtual float FrameMilliseconds() = 0;
    virtual int32_t FrameNumber() = 0;
};

// The scene the views draw from (null before the scene library installs it).
CZRenderScene* RenderScene();
void SetRenderScene(CZRenderScene* scene);

// What the views ask of the scene's elements beyond the scene itself. An
// empty function skips the step.
struct CZViewServices {
    // The grass field: moved with the camera and rebuilt (per frame of the
    // main view), and drawn.
    std::function<void(void* field, uint32_t stamp)> updateGrowField;
    std::function<void(void* field, CZRenderView* view)> drawGrowField;
    // The flare visibility test of a view's draw items (before they draw).
    std::function<void(CZRenderView* view)> updateFlareVisibility;
};
extern CZViewServices g_ViewServices;
