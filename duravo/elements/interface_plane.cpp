/*
 * Implements interface planes, whose fields live in the IFPlaneRecord that TakePlaneRecord returns
 * for the plane, with the member m_fallback passed along. Render either hands two triangles to the
 * interface batch (when batching is on and the plane is not fogged) or draws a four-vertex strip
 * directly, with a second texture unit for the shared noise overlay when fogged. PlaneStrip turns
 * a record into vertices for both paths. The shared PlaneNoise holds the overlay texture and
 * offsets, which advance at most once per game time. The reader, Clone, SetIFPlaneTexture and
 * CreateIFPlane take texture references for the plane, and the destructor gives its texture back.
 */
#include "duravo/elements/interface_plane.h"

#include "duravo/elements/interface_batch.h"

#include "core/xml.h"
#include "duravo/position.h"
#include "duravo/render_links.h"
#include "duravo/scene.h"
#include "core/xml_vector.h"
#include "render/gl_dispatch.h"
#include "render/renderer.h"
#include "render/texture_manager.h"

#include <cstdio>
#include <cstring>

namespace {

// Defaults set here are white, fully opaque and enabled; other fields keep whatever the record
// already holds.
void InitFields(IFPlaneRecord& r)
{
    r.color = vec3_t(1.0f, 1.0f, 1.0f);
    r.transparency = 1.0f;
    r.enabled = 1;
}

} // namespace

PlaneNoise& SharedPlaneNoise()
{
    // One overlay shared by every fogged plane, so all of them use the same offsets within a
    // frame.
    static PlaneNoise noise;
    return noise;
}

void StepPlaneNoise(int32_t gameTime, int32_t frameDelta)
{
    PlaneNoise& n = SharedPlaneNoise();
    // Several fogged planes in one frame pass the same gameTime, so only the first one advances
    // the offsets.
    if (gameTime == n.lastTime)
        return;
    // Example: a 40 ms frame steps nu and nv by 0.002 each; the offsets keep growing and are never
    // wrapped.
    const float step = float(frameDelta) * 0.00005f;
    n.nu += step;
    n.nv += step;
    n.lastTime = gameTime;
}

// Members are built in declaration order, so m_fallback is value-initialised after m_rec is set;
// InitFields runs in the body, after both, so its defaults survive even when m_rec points at
// m_fallback.
CZInterfacePlane::CZInterfacePlane() : m_rec(TakePlaneRecord(this, m_fallback)) { InitFields(*m_rec); }

CZInterfacePlane::CZInterfacePlane(CZLink* owner) : CZInterfacePlane() { parent = owner; }

CZInterfacePlane::~CZInterfacePlane()
{
    // A texture_id of 0 means no texture, and nothing is released.
    if (m_rec->texture_id)
        g_TextureManager.ReleaseTexture(uint32_t(m_rec->texture_id), false);
}

void CZInterfacePlane::Render(CZRenderView*)
{
    const IFPlaneRecord& r = *m_rec;
    // Negative or NaN transparency also fails the > 0 test, so it hides the plane just as 0 does.
    if (!(r.transparency > 0.0f) || !r.enabled || !r.visible)
        return;
    PlaneNoise& noise = SharedPlaneNoise();
    const bool fogged = r.fogged != 0;
    const bool gl = g_RenderState.contextLive;
    if (fogged) {
        // The noise texture is loaded lazily, once, by the first fogged plane drawn while a
        // context is live; until then it stays 0.
        if (!noise.texture && gl)
            noise.texture = g_TextureManager.LoadTexture("noise01", 7);
        // The offsets advance even without a context, so they keep moving while nothing is drawn.
        StepPlaneNoise(g_GameTime, g_FrameDelta);
    }
    if (!gl)
        return;
    CZInterfaceBatch& batch = InterfaceBatch();
    // Batched planes are transformed on the processor: each corner is moved by the bone matrix,
    // because the batch draws many planes under one modelview matrix.
    if (batch.Active()) {
        if (!fogged) {
            PlaneVertex strip[4];
            PlaneStrip(r, noise.nu, noise.nv, strip);
            const mat4_t* m = LinkOwnerBoneMatrix(this);
            BatchVertex v[6];
            // Strip order 0,1,2,3 becomes the triangles (0,1,2) and (2,1,3), the same two
            // triangles and winding the strip would draw.
            static const int kStripTriangles[6] = {0, 1, 2, 2, 1, 3};
            for (int k = 0; k < 6; ++k) {
                const PlaneVertex& s = strip[kStripTriangles[k]];
                vec3_t p(s.x, s.y, s.z);
                if (m)
                    p = p.Transform(*m);
                // Colour and transparency go into every vertex, because a batch run has no colour
                // of its own.
                v[k] = BatchVertex{p.x, p.y, p.z, s.s, s.t, r.color.x, r.color.y, r.color.z, r.transparency};
            }
            batch.Add(uint32_t(r.texture_id), r.additive != 0, v, 6);
            return;
        }
        // The noise overlay needs a second texture unit: what the batch holds
        // is drawn first.
        batch.Flush();
    }
    // Without glActiveTextureARB a fogged plane is drawn with its own texture only.
    const bool multi = fogged && g_GL.glActiveTextureARB;
    if (multi) {
        g_GL.glActiveTextureARB(GL_TEXTURE1_ARB);
        g_GL.glEnable(GL_TEXTURE_2D);
        g_GL.glBindTexture(GL_TEXTURE_2D, noise.texture);
        g_GL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        g_GL.glActiveTextureARB(GL_TEXTURE0_ARB);
        g_GL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    // Texturing goes back to what it was (on in the interface pass): switching
    // it off and on around every plane costs the software rasteriser a flush
    // of the whole frame each time.
    const GLboolean textured = g_GL.glIsEnabled(GL_TEXTURE_2D);
    g_GL.glEnable(GL_TEXTURE_2D);
    g_GL.glEnable(GL_BLEND);
    g_GL.glBlendFunc(GL_SRC_ALPHA, r.additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    g_GL.glColor4f(r.color.x, r.color.y, r.color.z, r.transparency);
    g_GL.glPushMatrix();
    // Here the bone matrix goes on the modelview stack, whereas the batch path transforms the
    // vertices themselves.
    if (const mat4_t* m = LinkOwnerBoneMatrix(this))
        g_GL.glMultMatrixf(m->m);
    g_GL.glBindTexture(GL_TEXTURE_2D, uint32_t(r.texture_id));

    // One strip from a client array (no buffer object bound).
    PlaneVertex strip[4];
    PlaneStrip(r, noise.nu, noise.nv, strip);
    // Unbinding the array buffer makes the pointers below address the strip on the stack.
    if (g_GL.glBindBufferARB)
        g_GL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    g_GL.glEnableClientState(GL_VERTEX_ARRAY);
    g_GL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    g_GL.glVertexPointer(3, GL_FLOAT, sizeof(PlaneVertex), &strip[0].x);
    g_GL.glTexCoordPointer(2, GL_FLOAT, sizeof(PlaneVertex), &strip[0].s);
    // The noise coordinates go to unit 1's client array; the client unit then goes back to 0 so
    // that later pointer calls affect unit 0.
    if (multi && g_GL.glClientActiveTextureARB) {
        g_GL.glClientActiveTextureARB(GL_TEXTURE1_ARB);
        g_GL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        g_GL.glTexCoordPointer(2, GL_FLOAT, sizeof(PlaneVertex), &strip[0].ns);
        g_GL.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    g_GL.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    if (multi && g_GL.glClientActiveTextureARB) {
        g_GL.glClientActiveTextureARB(GL_TEXTURE1_ARB);
        g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        g_GL.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    g_GL.glDisableClientState(GL_VERTEX_ARRAY);

    if (multi) {
        g_GL.glActiveTextureARB(GL_TEXTURE1_ARB);
        g_GL.glDisable(GL_TEXTURE_2D);
        g_GL.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    if (!textured)
        g_GL.glDisable(GL_TEXTURE_2D);
    g_GL.glPopMatrix();
    // The colour goes back to white so the next element does not inherit this plane's tint.
    g_GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// Corners in strip order are (o.x+s.x, o.y), (o.x, o.y), (o.x+s.x, o.y+s.y) and (o.x, o.y+s.y),
// all at z = o.z. Example: origin (10,20) and size (100,50) give x in {110,10} and y in {20,70}.
// The noise coordinates span 2 across and 1 up from (nu, nv).
void PlaneStrip(const IFPlaneRecord& r, float nu, float nv, PlaneVertex out[4])
{
    const vec3_t& o = r.origin;
    const vec3_t& s = r.size;
    const vec3_t& u = r.uvorigin;
    const vec3_t& w = r.uvsize;
    out[0] = {o.x + s.x, o.y, o.z, u.x + w.x, u.y, nu + 2.0f, nv};
    out[1] = {o.x, o.y, o.z, u.x, u.y, nu, nv};
    out[2] = {o.x + s.x, o.y + s.y, o.z, u.x + w.x, u.y + w.y, nu + 2.0f, nv + 1.0f};
    out[3] = {o.x, o.y + s.y, o.z, u.x, u.y + w.y, nu, nv + 1.0f};
}

std::string CZInterfacePlane::WriteXml() const
{
    const IFPlaneRecord& r = *m_rec;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%i", owner_bone_id);
    std::string out = "<interface_plane parent_bone_id=\"";
    out += buf;
    out += "\" texturename=\"";
    const TextureRecord* record = g_TextureManager.FindTexture(uint32_t(r.texture_id));
    // An unknown id writes an empty texturename; a name is copied up to its terminator or the
    // field's size, whichever comes first.
    if (record)
        out.append(record->name, strnlen(record->name, sizeof record->name));
    out += "\" >\n\r";
    out += WriteXmlVector("position", r.origin);
    out += WriteXmlVector("size", r.size);
    out += WriteXmlVector("uvposition", r.uvorigin);
    out += WriteXmlVector("uvsize", r.uvsize);
    out += WriteXmlVector("clamp", r.clamp);
    out += WriteColorElement("color", r.color, r.transparency);
    out += "\n\r</interface_plane>\n\r";
    return out;
}

CZLink* CZInterfacePlane::Clone() const
{
    auto* p = new CZInterfacePlane;
    IFPlaneRecord& d = p->Fields();
    const IFPlaneRecord& r = *m_rec;
    d.texture_id = r.texture_id;
    // The clone's destructor will release this id, so the count is raised here; a record with no
    // GL name is not counted.
    if (TextureRecord* record = g_TextureManager.FindTexture(uint32_t(r.texture_id)); record && record->glName)
        ++record->refCount;
    d.size = r.size;
    d.origin = r.origin;
    d.uvorigin = r.uvorigin;
    d.uvsize = r.uvsize;
    d.color = r.color;
    d.transparency = r.transparency;
    p->owner_bone_id = owner_bone_id;
    return p;
}

bool ReadInterfacePlane(CZInterfacePlane* plane, CZXmlNode* node)
{
    if (!plane)
        return false;
    // attrs is freed on every path below, whether or not any attribute was found.
    CZXmlNodeArray* attrs = CZXmlNode::GetAttributes(node);
    if (attrs && attrs->GetCount() > 0) {
        IFPlaneRecord& r = plane->Fields();
        GetXmlAttrInt(attrs, "parent_bone_id", &plane->owner_bone_id);
        // Non-element nodes and unknown children are skipped; a repeated child overwrites the
        // earlier value.
        for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
            if (c->GetKind() != CZXmlNode::ELEMENT)
                continue;
            if (c->GetName() == "position")
                r.origin = ReadXmlVector(c);
            else if (c->GetName() == "size")
                r.size = ReadXmlVector(c);
            else if (c->GetName() == "uvposition")
                r.uvorigin = ReadXmlVector(c);
            else if (c->GetName() == "uvsize")
                r.uvsize = ReadXmlVector(c);
            else if (c->GetName() == "clamp")
                r.clamp = ReadXmlVector(c);
            else if (c->GetName() == "color") {
                float rgba[4];
                ReadColorElement(c, rgba);
                r.color = vec3_t(rgba[0], rgba[1], rgba[2]);
                r.transparency = rgba[3];
            }
        }
        // The texture is loaded after the children so that clamp, which comes from a child, is
        // known when the repeat flags are chosen. Example: clamp (1,0,0) gives TEX_REPEAT_T only.
        std::string name;
        if (GetXmlAttrString(attrs, "texturename", name)) {
            uint32_t flags = 0;
            if (r.clamp.x == 0.0f)
                flags |= TEX_REPEAT_S;
            if (r.clamp.y == 0.0f)
                flags |= TEX_REPEAT_T;
            // The old reference is released before the new load, so reading a plane again does not
            // add a second count; without texturename the old texture stays.
            if (r.texture_id)
                g_TextureManager.ReleaseTexture(uint32_t(r.texture_id), false);
            r.texture_id = int32_t(g_TextureManager.LoadTexture(name.c_str(), flags));
        }
    }
    CZXmlNodeArray::Free(attrs);
    return true;
}

void SetIFPlaneTexture(CZInterfacePlane* plane, const char* name)
{
    if (!plane || !name)
        return;
    IFPlaneRecord& r = plane->Fields();
    if (r.texture_id)
        g_TextureManager.ReleaseTexture(uint32_t(r.texture_id), false);
    // Repeat is always on in both directions here, unlike the reader, which derives the flags from
    // clamp.
    r.texture_id = int32_t(g_TextureManager.LoadTexture(name, TEX_REPEAT_S | TEX_REPEAT_T));
}

CZInterfacePlane* CreateIFPlane(const vec3_t& position, const vec3_t& size, const vec3_t& uvposition,
                                const vec3_t& uvsize, const char* texturename, float transp)
{
    // Starts from the constructor's defaults, so enabled is 1.
    auto* p = new CZInterfacePlane;
    IFPlaneRecord& r = p->Fields();
    // No name: a plane of plain colour, as one read without a texture name
    // (nothing is looked up).
    r.texture_id =
        texturename && *texturename ? int32_t(g_TextureManager.LoadTexture(texturename, TEX_REPEAT_S | TEX_REPEAT_T)) : 0;
    r.origin = position;
    r.size = size;
    r.uvorigin = uvposition;
    r.uvsize = uvsize;
    r.transparency = transp;
    r.color = vec3_t(1.0f, 1.0f, 1.0f);
    return p;
}
