/*
 * Writes, copies, draws and reads interface models. WriteXml wraps the CZLod3 element in an
 * interface_lod element that carries the bone index, and ReadInterfaceLod reads the bone index
 * back and hands each lod3 child to CZLod3::ReadXml. Render binds a vertex buffer (the part's own
 * when it has one, else the mesh's) and the index buffer, and sets fixed blend, depth and texture
 * state. It then draws only the first material range, with the material's UV shift on the texture
 * matrix, and unbinds both buffers.
 */
#include "duravo/elements/interface_lod.h"

#include "core/xml.h"
#include "render/gl_dispatch.h"
#include "render/material_library.h"
#include "render/render_view.h"
#include "render/renderer.h"

#include <cstdio>

std::string CZInterfaceLod::WriteXml() const
{
    // 64 bytes hold the fixed text plus an int32 bone index of up to 11 characters.
    char head[64];
    std::snprintf(head, sizeof head, "<interface_lod parent_bone_id=\"%i\">", owner_bone_id);
    return head + CZLod3::WriteXml() + "</interface_lod>";
}

CZLink* CZInterfaceLod::Clone() const
{
    // The mesh pointer is shared with the original, so its cache reference count goes up by one
    // for the clone.
    auto* copy = new CZInterfaceLod;
    copy->neardistance = neardistance;
    copy->fardistance = fardistance;
    copy->meat = meat;
    g_MeatCache.AddRef(meat);
    copy->skin_mode = skin_mode;
    copy->cast_shadow = cast_shadow;
    copy->InitBuffers();
    return copy;
}

void CZInterfaceLod::Render(CZRenderView*)
{
    CZMeat* mesh = Mesh();
    // Nothing is drawn without a mesh, a material range, a live context or buffer-object support,
    // because every pointer set below is a buffer offset.
    if (!mesh || mesh->ranges.empty() || !g_RenderState.contextLive || !g_GL.glBindBufferARB)
        return;
    const MeshMaterialRange& range = mesh->ranges[0];
    CZMaterial* material = g_MaterialLibrary.GetMaterial(range.material);
    if (material && !material->texturesLoaded)
        LoadMaterialTextures(*material);

    // A part buffer with a nonzero name takes the place of the mesh's vertex buffer; the index
    // buffer always comes from the mesh.
    const VertexBufferDesc& points = vertex_buffer.name ? vertex_buffer : mesh->vertex_buffer;
    // stride is scaled by 4, the size of a float, to give bytes.
    const GLsizei stride = GLsizei(mesh->stride * 4);
    g_Renderer.BindBuffer(points);
    g_Renderer.BindBuffer(mesh->index_buffer);
    g_GL.glEnableClientState(GL_VERTEX_ARRAY);
    g_GL.glVertexPointer(3, GL_FLOAT, stride, nullptr);

    if (g_Renderer.mainView)
        g_Renderer.mainView->ApplyMaterialPass(-1);
    g_GL.glEnable(GL_BLEND);
    g_GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    g_GL.glDisable(GL_ALPHA_TEST);
    g_GL.glEnable(GL_DEPTH_TEST);
    g_GL.glEnable(GL_CULL_FACE);
    // Depth writes are on for this draw and switched back off after it.
    g_GL.glDepthMask(GL_TRUE);
    g_GL.glDepthFunc(GL_LEQUAL);
    g_GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

    if (g_GL.glActiveTextureARB)
        g_GL.glActiveTextureARB(GL_TEXTURE0_ARB);
    if (g_GL.glClientActiveTextureARB)
        g_GL.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    g_GL.glEnable(GL_TEXTURE_2D);
    g_GL.glBindTexture(GL_TEXTURE_2D, material ? material->textures[0] : 0);
    g_GL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Texture coordinates follow the 12-byte position and 12 bytes for each attrib3 entry; with
    // attrib3_count 1 the offset is 24.
    const uintptr_t uvOffset = uintptr_t(12 + 12 * mesh->attrib3_count);
    g_GL.glTexCoordPointer(2, GL_FLOAT, stride, reinterpret_cast<const void*>(uvOffset));

    // Skinning runs after the pointers are set and before the draw call.
    if (needs_skin)
        Skin(true);

    // The push happens in whatever matrix mode is current on entry, and the pop happens after
    // switching back to GL_MODELVIEW, so the pair balances only when the mode on entry is
    // modelview.
    g_GL.glPushMatrix();
    g_GL.glMatrixMode(GL_TEXTURE);
    g_GL.glLoadIdentity();
    if (material) {
        vec3_t shift;
        material->GetUVShift(shift);
        g_GL.glTranslatef(shift.x, shift.y, shift.z);
    }
    // Indices are 16-bit, and min_vertex and max_vertex bound the vertices they reach; with no
    // indices or no glDrawRangeElementsEXT nothing is drawn, but the state is still restored.
    if (range.index_count > 0 && g_GL.glDrawRangeElementsEXT)
        g_GL.glDrawRangeElementsEXT(GL_TRIANGLES, GLuint(range.min_vertex), GLuint(range.max_vertex),
                                    GLsizei(range.index_count), GL_UNSIGNED_SHORT, nullptr);
    // The texture matrix goes back to identity for the elements drawn next.
    g_GL.glLoadIdentity();
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glPopMatrix();
    g_GL.glDepthMask(GL_FALSE);

    g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    g_GL.glDisableClientState(GL_VERTEX_ARRAY);
    g_Renderer.UnbindBuffer(1);
    g_Renderer.UnbindBuffer(0);
}

bool ReadInterfaceLod(CZInterfaceLod* lod, CZXmlNode* node, int32_t skinMode)
{
    if (!lod || !node)
        return false;
    CZXmlAttributes attrs(node);
    // The bone index is reset to 0 first, so a missing attribute gives 0 and not an earlier value.
    lod->owner_bone_id = 0;
    GetXmlAttrInt(attrs.get(), "parent_bone_id", &lod->owner_bone_id);
    bool result = false;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (c->GetKind() != CZXmlNode::ELEMENT || !(c->GetName() == "lod3"))
            continue;
        // skin_mode is set before each read; every lod3 child reads into the same part.
        lod->skin_mode = skinMode;
        result = lod->ReadXml(c);
    }
    return result;
}
