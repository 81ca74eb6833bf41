#pragma once
// Meshes as the renderer reads them: the buffers, the point layout and the
// material ranges. The models subsystem's mesh derives from CZRenderMesh;
// the scene's mesh drawer (duravo/mesh_draw.h) draws them, and the views
// draw the sky's mesh.

#include "render/renderer.h"

#include <cstdint>
#include <functional>
#include <vector>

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

// What the renderer asks of the models subsystem.
struct CZMeshDrawServices {
    // The mesh of a mesh-cache id (the sky's); null when there is none.
    std::function<CZRenderMesh*(int32_t id)> meshById;
};
extern CZMeshDrawServices g_MeshDrawServices;
CZRenderMesh* MeshById(int32_t id);
