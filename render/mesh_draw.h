#pragma once
// Mesh drawing: a model's level-of-detail part draws its mesh through
// RenderLod3Mesh, which renders the image of an attached render-target box
// first, picks the lights that reach the mesh, binds the mesh's buffers and
// runs every material range through the material passes. Ranges of sorted
// materials are drawn later, among the view's draw items.
//
// The models subsystem's mesh and level-of-detail part derive from the two
// records below: CZRenderMesh is what the drawer reads of a mesh,
// CZRenderLod what it reads and keeps of a part. Every link of object class
// 11 (model) or 10 (interface model) is a CZRenderLod.

#include "core/handles.h"
#include "duravo/link.h"
#include "render/renderer.h"

#include <cstdint>
#include <functional>
#include <vector>

class CZRenderView;

// One material range of a mesh: `index_count` indices from `first_index` on,
// using the points min_vertex..max_vertex.
struct MeshMaterialRange {
    int32_t material = 0; // material library index; 0 = none
    int32_t index_count = 0;
    int32_t min_vertex = 65535;
    int32_t max_vertex = 0;
    int32_t first_index = 0;
    char name[32] = {};
};

// What the drawer reads of a mesh. Points are `stride` floats: the position,
// attrib3_count three-float groups (the first is the normal), then
// attrib2_count texture-coordinate pairs. Indices are 16-bit.
struct CZRenderMesh {
    int32_t buffer_kind = -1; // 0 static; the models subsystem's skin modes otherwise
    VertexBufferDesc vertex_buffer{0, 1, 0, 0};
    VertexBufferDesc index_buffer{0, 0, 0, 0};
    int32_t point_count = 0;
    int32_t index_count = 0;
    int32_t attrib3_count = 0;
    int32_t attrib2_count = 0;
    int32_t stride = 3; // floats per point
    std::vector<MeshMaterialRange> ranges;
};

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

// What the drawer asks of the models subsystem.
struct CZMeshDrawServices {
    // The mesh of a mesh-cache id (the sky's); null when there is none.
    std::function<CZRenderMesh*(int32_t id)> meshById;
};
extern CZMeshDrawServices g_MeshDrawServices;
CZRenderMesh* MeshById(int32_t id);

// Draws a level-of-detail part in `view`.
void RenderLod3Mesh(CZRenderView* view, CZRenderLod* lod);

// Whether the part draws in the projected shadow (see shadow_receiver).
bool IsShadowReceiver(CZRenderLod* lod);
