#pragma once
// Mesh drawing: a model's level-of-detail part draws its mesh through
// RenderLod3Mesh, which renders the image of an attached render-target box
// first, picks the lights that reach the mesh, binds the mesh's buffers and
// runs every material range through the material passes. Ranges of sorted
// materials are drawn later, among the view's draw items.
//
// The models subsystem's mesh and level-of-detail part derive from two
// records: CZRenderMesh (render/render_mesh.h) is what the drawer reads of a
// mesh, CZRenderLod what it reads and keeps of a part. Every link of object
// class 11 (model) or 10 (interface model) is a CZRenderLod.

#include "core/handles.h"
#include "duravo/link.h"
#include "render/render_mesh.h"

#include <cstdint>

class CZRenderView;

// Skin modes of a level-of-detail part.
enum : int32_t {
    SKIN_STATIC = 0,
    SKIN_DYNAMIC = 1,
    SKIN_INTERFACE = 2,
    SKIN_GPU = 3,
    SKIN_POOL = 5,
};

// What the drawer reads and keeps of a level-of-detail part.
class CZRenderLod : public CZLink {
public:
    int32_t GetObjectClass() const override { return OBJ_LOD3; }
    // The mesh it shows; null draws nothing.
    virtual CZRenderMesh* RenderMesh() { return nullptr; }
    // Recomputes the skinned copy of the points and uploads it; clears
    // needs_skin.
    virtual void Skin(bool positionsOnly) { needs_skin = 0; }

    int32_t skin_mode = SKIN_STATIC;
    uint8_t cast_shadow = 0;
    uint8_t needs_skin = 0;
    char rt_box[32] = {};                      // the object whose render-target box it shows
    VertexBufferDesc vertex_buffer{0, 1, 1, 0}; // its own skinned copy (0: the mesh's buffer)
    // Drawn in the projected shadow: 1 yes, 0 no, -1 when any of its
    // materials' shaders receives shadows.
    int8_t shadow_receiver = -1;

    // Kept by the drawer: the box found for rt_box (looked up once).
    handle_t render_target_link = kNullHandle;
    uint8_t render_target_resolved = 0;
};

// The lod of a link: a link of class 11 or 10; null for any other.
CZRenderLod* AsRenderLod(CZLink* link);

// Draws a level-of-detail part in `view`.
void RenderLod3Mesh(CZRenderView* view, CZRenderLod* lod);

// Whether the part draws in the projected shadow (see shadow_receiver).
bool IsShadowReceiver(CZRenderLod* lod);

// The lights of the view's list that reach the mesh of `lod` (normal passes
// only), into the view's selected and exclusive lists: the global light
// first, then at most 7 more.
void SelectLights(CZRenderView* view, CZRenderLod* lod);
