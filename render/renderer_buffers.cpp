// Blend modes and GL buffer objects: the two small services every drawing
// part of the renderer uses.
#include "render/gl_dispatch.h"
#include "render/renderer.h"

namespace {

// Non-zero vertexData picks the array-buffer target and zero the element-array target; every
// buffer method below derives its target here, so a descriptor must keep the same flag from
// creation to deletion.
GLenum TargetOf(uint32_t vertexData) { return vertexData ? GL_ARRAY_BUFFER_ARB : GL_ELEMENT_ARRAY_BUFFER_ARB; }

GLenum UsageOf(const VertexBufferDesc& buffer) { return buffer.dynamic ? GL_STREAM_DRAW_ARB : GL_STATIC_DRAW_ARB; }

} // namespace

void CZRenderer::SetBlendMode(uint32_t mode)
{
    // Rows are {source, destination} factors indexed by mode. Row 0 is never read because mode 0
    // disables blending instead; mode 3, for example, gives source alpha over one minus source
    // alpha.
    static const GLenum kFactors[8][2] = {
        {0, 0},
        {GL_ONE, GL_ONE},
        {GL_DST_COLOR, GL_ZERO},
        {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {GL_SRC_ALPHA, GL_ONE},
        {GL_ONE_MINUS_DST_COLOR, GL_ONE},
        {GL_DST_ALPHA, GL_ONE},
        {GL_DST_COLOR, GL_ONE},
    };
    if (mode >= 8)
        return;
    if (mode == 0) {
        g_GL.glDisable(GL_BLEND);
        return;
    }
    g_GL.glBlendFunc(kFactors[mode][0], kFactors[mode][1]);
    g_GL.glEnable(GL_BLEND);
}

// Allocates buffer.size bytes with no initial data, using the usage the dynamic flag selects, and
// leaves the new buffer bound to its target.
void CZRenderer::CreateBuffer(VertexBufferDesc& buffer)
{
    const GLenum target = TargetOf(buffer.vertexData);
    GLuint name = 0;
    g_GL.glGenBuffersARB(1, &name);
    buffer.name = name;
    g_GL.glBindBufferARB(target, name);
    g_GL.glBufferDataARB(target, GLsizeiptrARB(buffer.size), nullptr, UsageOf(buffer));
}

void CZRenderer::DeleteBuffer(VertexBufferDesc& buffer)
{
    // A zero name means nothing is held, so a second delete of the same descriptor does nothing.
    if (buffer.name == 0)
        return;
    const GLuint name = buffer.name;
    g_GL.glDeleteBuffersARB(1, &name);
    buffer.name = 0;
}

void CZRenderer::BindBuffer(const VertexBufferDesc& buffer)
{
    g_GL.glBindBufferARB(TargetOf(buffer.vertexData), buffer.name);
}

void CZRenderer::UnbindBuffer(uint32_t vertexData) { g_GL.glBindBufferARB(TargetOf(vertexData), 0); }

void* CZRenderer::MapBuffer(const VertexBufferDesc& buffer)
{
    BindBuffer(buffer);
    return g_GL.glMapBufferARB(TargetOf(buffer.vertexData), GL_WRITE_ONLY_ARB);
}

// Expects the buffer to be still bound from MapBuffer, and leaves its target unbound afterwards.
void CZRenderer::UnmapBuffer(const VertexBufferDesc& buffer)
{
    g_GL.glUnmapBufferARB(TargetOf(buffer.vertexData));
    UnbindBuffer(buffer.vertexData);
}

void CZRenderer::UploadBuffer(const VertexBufferDesc& buffer, const void* data)
{
    const GLenum target = TargetOf(buffer.vertexData);
    BindBuffer(buffer);
    g_GL.glBufferDataARB(target, GLsizeiptrARB(buffer.size), data, UsageOf(buffer));
    UnbindBuffer(buffer.vertexData);
}
