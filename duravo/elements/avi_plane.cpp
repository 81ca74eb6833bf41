#include "duravo/elements/avi_plane.h"

#include "core/log.h"
#include "core/xml.h"
#include "duravo/position.h"
#include "duravo/render_links.h"
#include "duravo/scene.h"
#include "core/xml_vector.h"
#include "platform/winapi.h"
#include "render/gl_dispatch.h"
#include "render/renderer.h"
#include "render/texture_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The modal error box of a video that cannot be played. Unattended runs log
// its text instead (the platform's message box does); without a window
// system at all the text is logged here.
void VideoErrorBox(const char* text)
{
    if (g_GL.MessageBoxA)
        g_GL.MessageBoxA(nullptr, text, "Error", MB_ICONEXCLAMATION);
    else
        WriteLogParams("%s", text);
}

} // namespace

bool SpanFitsFrame(float from, float to, int32_t frame, float* shift)
{
    const float edge = float(kVideoTextureEdge);
    const float low = std::min(from, to);
    const float high = std::max(from, to);
    // Whole repeats of the large texture; a span that starts a little below
    // a repeat's edge is taken as starting at it (it reaches half a texel
    // into the blank texel before the frame at most).
    *shift = std::floor(low + 0.5f / edge);
    return (high - *shift) * edge <= float(frame) + 0.5f;
}

void KeyVideoPixels(uint8_t* pixels, size_t count)
{
    // Branch-free on whole pixels, so the compiler can take several at once.
    for (size_t i = 0; i < count; ++i) {
        uint32_t v;
        std::memcpy(&v, pixels + i * 4, 4);
        const uint32_t b = v & 0xFFu, g = (v >> 8) & 0xFFu, r = (v >> 16) & 0xFFu;
        const uint32_t sum = r + g;
        const uint32_t keyed = uint32_t(-int32_t((sum <= 255u) & (b >= sum)));
        const uint32_t blue = b & ~keyed;
        const uint32_t alpha = 255u - (b & keyed);
        v = r | (g << 8) | (blue << 16) | (alpha << 24);
        std::memcpy(pixels + i * 4, &v, 4);
    }
}

CZAviPlane::~CZAviPlane()
{
    m_reader.Close();
    if (texture)
        g_TextureManager.ReleaseTexture(texture, false);
}

void CZAviPlane::SetAviName(const char* name)
{
    std::snprintf(aviname, sizeof aviname, "%s", name ? name : "");
}

bool CZAviPlane::Open()
{
    if (opened)
        return true;
    std::string error;
    if (!m_reader.Open(aviname, &error)) {
        WriteLogParams("AVI plane %s: %s", aviname, error.c_str());
        VideoErrorBox("Failed To Open The AVI Stream");
        return true;
    }
    width = m_reader.Width();
    height = m_reader.Height();
    frame_count = m_reader.FrameCount();
    // The time of the whole stream over its frames; an empty stream has no
    // frame time and is never played (nothing is divided by its count).
    ms_per_frame = m_reader.MsPerFrame();
    if (frame_count == 0 || ms_per_frame <= 0) {
        WriteLogParams("AVI plane %s: %s, not played", aviname,
                       frame_count == 0 ? "no frames" : "frames of 0 ms");
        m_reader.Close();
        return true;
    }
    // Frames must fit the shared texture: larger ones are scaled down to fit,
    // keeping their shape.
    if (width > kVideoTextureEdge || height > kVideoTextureEdge) {
        const double scale = std::min(double(kVideoTextureEdge) / width, double(kVideoTextureEdge) / height);
        const int32_t w = std::clamp(int32_t(width * scale), 1, kVideoTextureEdge);
        const int32_t h = std::clamp(int32_t(height * scale), 1, kVideoTextureEdge);
        WriteLogParams("AVI plane %s: frames of %dx%d scaled to %dx%d to fit the %dx%d video texture", aviname, width,
                       height, w, h, kVideoTextureEdge, kVideoTextureEdge);
        m_reader.SetOutputSize(w, h);
        width = w;
        height = h;
    }
    bits = keying ? 32 : 24;
    pixels.assign(size_t(CZVideoReader::RowBytes(width, bits)) * size_t(height), 0);
    // The frame getter's test: the first frame must decode.
    if (!m_reader.ReadFrame(0, bits, pixels.data(), &error)) {
        WriteLogParams("AVI plane %s: %s", aviname, error.c_str());
        VideoErrorBox("Failed To Open The AVI Frame");
        m_reader.Close();
        pixels.clear();
        return true;
    }
    uvsize.x *= float(width) / 1024.0f - 0.01f;
    uvsize.y *= float(height) / 1024.0f - 0.01f;
    uvposition.y = uvposition.y - (1.0f + uvsize.y);
    // A rectangle that shows the frame and no more than the blank texels
    // beside it needs a texture of the frame's size only, with one blank
    // column and row that take the place of the large texture's blank rest
    // (which the filter reaches at the frame's edges and through the wrap).
    // Planes of frames of one size share it; other rectangles share the
    // large texture.
    float shiftS = 0.0f, shiftT = 0.0f;
    if (width < kVideoTextureEdge && height < kVideoTextureEdge &&
        SpanFitsFrame(uvposition.x, uvposition.x + uvsize.x, width, &shiftS) &&
        SpanFitsFrame(uvposition.y, uvposition.y + uvsize.y, height, &shiftT)) {
        texture_width = width + 1;
        texture_height = height + 1;
        char name[64];
        std::snprintf(name, sizeof name, "texture256x256_%dx%d", texture_width, texture_height);
        texture = g_TextureManager.CreateTextureFromPixels(name, 0, texture_width, texture_height, 32);
    } else {
        texture_width = texture_height = kVideoTextureEdge;
        texture = g_TextureManager.CreateTextureFromPixels("texture256x256", 0, kVideoTextureEdge, kVideoTextureEdge,
                                                           32);
    }
    if (g_RenderState.contextLive && texture) {
        // The texture rectangle reaches past the texture's edge (see below):
        // the shared texture repeats, as GL textures do by default.
        g_GL.glBindTexture(GL_TEXTURE_2D, texture);
        g_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        g_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    opened = 1;
    return true;
}

void CZAviPlane::UpdateFrame()
{
    const uint32_t now = uint32_t(g_GameTime);
    const uint32_t elapsed = last_time ? now - last_time : 1u;
    last_time = now;
    play_time += int32_t(elapsed);
    current_frame = ms_per_frame > 0 ? uint32_t(play_time) / uint32_t(ms_per_frame) : 0;
}

bool CZAviPlane::DecodeFrame(uint32_t frame)
{
    if (pixels.empty())
        return false;
    std::string error;
    if (!m_reader.ReadFrame(frame, bits, pixels.data(), &error)) {
        WriteLogParams("AVI plane %s: %s", aviname, error.c_str());
        return false;
    }
    ++decoded_frames;
    if (keying)
        KeyVideoPixels(pixels.data(), size_t(width) * size_t(height));
    if (!g_RenderState.contextLive || !texture)
        return true;
    g_GL.glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are padded to four bytes, as the reader gives them.
    g_GL.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    g_GL.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, keying ? GL_RGBA : GL_BGR_EXT, GL_UNSIGNED_BYTE,
                         pixels.data());
    return true;
}

void CZAviPlane::Render(CZRenderView*)
{
    if (!opened)
        return;
    const uint32_t previous = current_frame;
    UpdateFrame();
    if (current_frame >= frame_count) {
        if (repeat > 0)
            --repeat;
        if (repeat == 0) {
            // The last pass is over: the plane leaves its object and is
            // freed with the frame's deferred deletions.
            opened = 0;
            LinkDetach();
            SceneDeleteLinkLater(this);
            return;
        }
        current_frame = 0;
        play_time = 0;
    }
    if (current_frame != previous)
        DecodeFrame(current_frame);
    if (!g_RenderState.contextLive)
        return;

    const GLboolean textured = g_GL.glIsEnabled(GL_TEXTURE_2D);
    const GLboolean blended = g_GL.glIsEnabled(GL_BLEND);
    g_GL.glEnable(GL_BLEND);
    g_GL.glEnable(GL_TEXTURE_2D);
    g_GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    g_GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    g_GL.glPushMatrix();
    if (const mat4_t* m = LinkOwnerBoneMatrix(this))
        g_GL.glMultMatrixf(m->m);
    g_GL.glBindTexture(GL_TEXTURE_2D, texture);

    const vec3_t& p = position;
    const vec3_t& s = size;
    // The rectangle is given in units of the large texture; a texture of
    // the frame's size takes the same texels (moved by whole repeats to its
    // first one).
    vec3_t u = uvposition;
    vec3_t w = uvsize;
    if (texture_width != kVideoTextureEdge || texture_height != kVideoTextureEdge) {
        float shiftS = 0.0f, shiftT = 0.0f;
        SpanFitsFrame(u.x, u.x + w.x, width, &shiftS);
        SpanFitsFrame(u.y, u.y + w.y, height, &shiftT);
        const float scaleS = float(kVideoTextureEdge) / float(std::max(texture_width, 1));
        const float scaleT = float(kVideoTextureEdge) / float(std::max(texture_height, 1));
        u.x = (u.x - shiftS) * scaleS;
        u.y = (u.y - shiftT) * scaleT;
        w.x *= scaleS;
        w.y *= scaleT;
    }
    const float quad[4][5] = {
        {p.x + s.x, p.y, p.z, u.x + w.x, u.y},
        {p.x, p.y, p.z, u.x, u.y},
        {p.x, p.y + s.y, p.z, u.x, u.y + w.y},
        {p.x + s.x, p.y + s.y, p.z, u.x + w.x, u.y + w.y},
    };
    if (g_GL.glBindBufferARB)
        g_GL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    g_GL.glEnableClientState(GL_VERTEX_ARRAY);
    g_GL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    g_GL.glVertexPointer(3, GL_FLOAT, sizeof quad[0], &quad[0][0]);
    g_GL.glTexCoordPointer(2, GL_FLOAT, sizeof quad[0], &quad[0][3]);
    g_GL.glDrawArrays(GL_QUADS, 0, 4);
    g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    g_GL.glDisableClientState(GL_VERTEX_ARRAY);

    // Texturing and blending back as the pass had them (both on in the
    // interface pass, which the elements drawn after this one rely on).
    if (!textured)
        g_GL.glDisable(GL_TEXTURE_2D);
    if (!blended)
        g_GL.glDisable(GL_BLEND);
    g_GL.glPopMatrix();
}

bool ReadAviPlane(CZAviPlane* plane, CZXmlNode* node)
{
    if (!plane)
        return false;
    if (node) {
        CZXmlAttributes attrs(node);
        std::string name;
        if (GetXmlAttrString(attrs.get(), "aviname", name))
            plane->SetAviName(name.c_str());
        int value = 0;
        if (GetXmlAttrInt(attrs.get(), "keying", &value))
            plane->keying = value != 0 ? 1 : 0;
        if (GetXmlAttrInt(attrs.get(), "repeat", &value))
            plane->repeat = value;
        for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
            if (c->GetKind() != CZXmlNode::ELEMENT)
                continue;
            if (c->GetName() == "position")
                plane->position = ReadXmlVector(c);
            else if (c->GetName() == "size")
                plane->size = ReadXmlVector(c);
            else if (c->GetName() == "uvposition")
                plane->uvposition = ReadXmlVector(c);
            else if (c->GetName() == "uvsize")
                plane->uvsize = ReadXmlVector(c);
        }
    }
    return plane->Open();
}

CZAviPlane* CreateAVIPlane(const vec3_t& pos, const vec3_t& size, const vec3_t& uvpos, const vec3_t& uvsize,
                           bool keying, const char* name, int32_t rep)
{
    auto* p = new CZAviPlane;
    p->SetAviName(name);
    p->position = pos;
    p->size = size;
    p->uvposition = uvpos;
    p->uvsize = uvsize;
    p->keying = keying ? 1 : 0;
    p->repeat = rep;
    p->Open();
    return p;
}
