/*
 * Resolves mesh ids through the installed lookup; negative ids or no lookup give null.
 */
#include "render/render_mesh.h"

CZMeshDrawServices g_MeshDrawServices;

CZRenderMesh* MeshById(int32_t id)
{
    return id >= 0 && g_MeshDrawServices.meshById ? g_MeshDrawServices.meshById(id) : nullptr;
}
