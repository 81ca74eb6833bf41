/*
 * Implements face planes: a textured rectangle in one bone's space, drawn as a stack of layers in
 * which face_code picks one texture variant per layer. Textures are held by GL name in
 * textures[layer][variant], -1 when empty. The plane gives back each texture's reference when the
 * texture is replaced or the plane is destroyed. The rectangle's fields live in a record from
 * TakePlaneRecord, reached through m_rec. ReadFotorobot loads variants named after a base name
 * plus explicit element overrides. WriteXml writes the rectangle, the textures by name and the
 * face code. Render draws every layer whose code selects a loaded texture.
 */
#include "duravo/elements/fotorobot.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/vfs.h"
#include "core/xml.h"
#include "duravo/position.h"
#include "duravo/render_links.h"
#include "core/xml_vector.h"
#include "render/gl_dispatch.h"
#include "render/renderer.h"
#include "render/texture_manager.h"

#include <cstdio>
#include <cstring>

namespace {

// Whether the texture manager would find an image file for `name` (the
// naming scheme probes variants until one is missing; a probe must not log
// a missing texture).
bool TextureFileExists(const std::string& name)
{
    // Lower-cased by the code page 1251 rules before probing; only the .dds and .tga files are
    // tried.
    const std::string lower = Lower1251(name.c_str());
    CZFile probe;
    return probe.FindSource((lower + ".dds").c_str()) || probe.FindSource((lower + ".tga").c_str());
}

// Zero, the renderer's invalid texture, an unknown GL name, or a record named "_invalid" all count
// as no texture.
bool IsInvalidTexture(uint32_t glName)
{
    if (glName == 0)
        return true;
    if (g_RenderState.invalidTexture && glName == g_RenderState.invalidTexture)
        return true;
    const TextureRecord* r = g_TextureManager.FindTexture(glName);
    return !r || !r->glName || std::strcmp(r->name, "_invalid") == 0;
}

void InitFields(FRPlaneRecord& r)
{
    r.color = vec3_t(1.0f, 1.0f, 1.0f);
    r.transparency = 1.0f;
}

const char* const kFaceCodeKeys[8] = {"body", "ears", "head", "mouth", "nose", "eyes", "hair", "eyebrowes"};

} // namespace

// The record comes from TakePlaneRecord with m_fallback; all texture slots and face codes start at
// -1, which means empty and hidden.
CZFotorobot::CZFotorobot() : m_rec(TakePlaneRecord(this, m_fallback))
{
    InitFields(*m_rec);
    for (auto& layer : textures)
        for (int32_t& t : layer)
            t = -1;
    for (int32_t& v : face_code)
        v = -1;
}

CZFotorobot::CZFotorobot(CZLink* owner) : CZFotorobot() { parent = owner; }

// Each filled slot holds one reference, which is given back here.
CZFotorobot::~CZFotorobot()
{
    for (auto& layer : textures)
        for (int32_t& t : layer)
            if (t != -1) {
                g_TextureManager.ReleaseTexture(uint32_t(t), false);
                t = -1;
            }
}

void CZFotorobot::SetFaceCode(const int32_t code[kFaceLayerCount])
{
    // A null array leaves the face code unchanged.
    if (code)
        std::memcpy(face_code, code, sizeof face_code);
}

// Sets every layer's code to -1, which hides all layers.
void CZFotorobot::Generate()
{
    for (int32_t& v : face_code)
        v = -1;
}

void CZFotorobot::SetTexture(int32_t layer, int32_t variant, int32_t texture)
{
    if (layer < 0 || layer >= kFaceLayerCount || variant < 0 || variant >= kFaceVariantCount)
        return;
    int32_t& slot = textures[layer][variant];
    // Setting the same texture again keeps its single reference; setting -1 releases the old
    // texture and leaves the slot empty.
    if (slot != -1 && slot != texture) {
        // The slot's earlier texture (from the naming scheme or an earlier
        // override) would otherwise keep its reference for ever.
        const TextureRecord* r = g_TextureManager.FindTexture(uint32_t(slot));
        WriteLogParams("Face plane: layer %d variant %d: %s replaced by a new texture", layer, variant,
                       r && r->name[0] ? r->name : "a texture");
        g_TextureManager.ReleaseTexture(uint32_t(slot), false);
    }
    slot = texture;
}

// Four vertices of x, y, z, u, v for a triangle strip: right-bottom, left-bottom, right-top,
// left-top. For example, origin 0, size (2, 1, 0), uv origin 0 and uv size 1 give (2,0,0,1,0),
// (0,0,0,0,0), (2,1,0,1,1) and (0,1,0,0,1).
void FotorobotStrip(const FRPlaneRecord& r, float out[4][5])
{
    const vec3_t& o = r.origin;
    const vec3_t& s = r.size;
    const vec3_t& u = r.uvorigin;
    const vec3_t& w = r.uvsize;
    const float v[4][5] = {
        {o.x + s.x, o.y, o.z, u.x + w.x, u.y},
        {o.x, o.y, o.z, u.x, u.y},
        {o.x + s.x, o.y + s.y, o.z, u.x + w.x, u.y + w.y},
        {o.x, o.y + s.y, o.z, u.x, u.y + w.y},
    };
    std::memcpy(out, v, sizeof v);
}

void CZFotorobot::Render(CZRenderView*)
{
    // Nothing is drawn without a live GL context.
    if (!g_RenderState.contextLive)
        return;
    const FRPlaneRecord& r = *m_rec;
    // The GL_TEXTURE_2D state is saved and restored at the end; blending is left switched on.
    const GLboolean textured = g_GL.glIsEnabled(GL_TEXTURE_2D);
    g_GL.glEnable(GL_TEXTURE_2D);
    g_GL.glEnable(GL_BLEND);
    g_GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    g_GL.glColor4f(r.color.x, r.color.y, r.color.z, r.transparency);
    g_GL.glPushMatrix();
    // Without a bone matrix, the plane is drawn in the current space.
    if (const mat4_t* m = LinkOwnerBoneMatrix(this))
        g_GL.glMultMatrixf(m->m);

    float strip[4][5];
    FotorobotStrip(r, strip);
    bool arrays = false;
    for (int32_t layer = 0; layer < kFaceLayerCount; ++layer) {
        const int32_t v = face_code[layer];
        if (v < 0 || v >= kFaceVariantCount)
            continue; // -1 and 255 hide the layer, as any other value out of range
        const int32_t t = textures[layer][v];
        if (t == -1)
            continue;
        // Client arrays are set up only once, for the first layer that draws. Any bound array
        // buffer is unbound first, so the pointers address the local strip.
        if (!arrays) {
            if (g_GL.glBindBufferARB)
                g_GL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
            g_GL.glEnableClientState(GL_VERTEX_ARRAY);
            g_GL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            g_GL.glVertexPointer(3, GL_FLOAT, sizeof strip[0], &strip[0][0]);
            g_GL.glTexCoordPointer(2, GL_FLOAT, sizeof strip[0], &strip[0][3]);
            arrays = true;
        }
        g_GL.glBindTexture(GL_TEXTURE_2D, uint32_t(t));
        g_GL.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    if (arrays) {
        g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        g_GL.glDisableClientState(GL_VERTEX_ARRAY);
    }
    if (!textured)
        g_GL.glDisable(GL_TEXTURE_2D);
    g_GL.glPopMatrix();
    // The colour is reset to opaque white for whatever draws next.
    g_GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

std::string CZFotorobot::WriteXml() const
{
    const FRPlaneRecord& r = *m_rec;
    char buf[512];
    // The bone id is written as parent_bone_id, the attribute ReadFotorobot reads.
    std::snprintf(buf, sizeof buf, "<fotorobot parent_bone_id=\"%i\" >\n\r", owner_bone_id);
    std::string out = buf;
    out += WriteXmlVector("position", r.origin);
    out += WriteXmlVector("size", r.size);
    out += WriteXmlVector("uvposition", r.uvorigin);
    out += WriteXmlVector("uvsize", r.uvsize);
    out += "\n\r";
    for (int32_t layer = 0; layer < kFaceLayerCount; ++layer)
        for (int32_t v = 0; v < kFaceVariantCount; ++v) {
            const int32_t t = textures[layer][v];
            if (t == -1)
                continue;
            const TextureRecord* record = g_TextureManager.FindTexture(uint32_t(t));
            // strnlen bounds the record's name in case it fills its array without a terminator; an
            // unknown texture writes an empty name.
            const std::string name = record ? std::string(record->name, strnlen(record->name, sizeof record->name))
                                            : std::string();
            std::snprintf(buf, sizeof buf, "<element layer=\"%i\" id=\"%i\" texturename=\"%s\" />", layer, v,
                          name.c_str());
            out += buf;
        }
    out += "<facecode ";
    for (int i = 0; i < 8; ++i) {
        // The format of the last key also closes the facecode element.
        std::snprintf(buf, sizeof buf, i < 7 ? "%s=\"%i\" " : "%s=\"%i\" />", kFaceCodeKeys[i], face_code[i]);
        out += buf;
    }
    out += "</fotorobot>\n\r";
    return out;
}

CZLink* CZFotorobot::Clone() const
{
    // The new record gets the colour, rectangle and transparency. Each filled texture slot is
    // copied with one more reference on the texture manager's record, so both planes release their
    // own.
    auto* p = new CZFotorobot;
    FRPlaneRecord& d = p->Fields();
    const FRPlaneRecord& r = *m_rec;
    d.color = r.color;
    d.origin = r.origin;
    std::memcpy(p->face_code, face_code, sizeof face_code);
    for (int32_t layer = 0; layer < kFaceLayerCount; ++layer)
        for (int32_t v = 0; v < kFaceVariantCount; ++v) {
            const int32_t t = textures[layer][v];
            p->textures[layer][v] = t;
            if (t == -1)
                continue;
            if (TextureRecord* record = g_TextureManager.FindTexture(uint32_t(t)); record && record->glName)
                ++record->refCount;
        }
    d.size = r.size;
    d.transparency = r.transparency;
    d.uvorigin = r.uvorigin;
    d.uvsize = r.uvsize;
    return p;
}

bool ReadFotorobot(CZFotorobot* plane, CZXmlNode* node)
{
    // Only a null plane fails; a missing node leaves the plane as constructed and counts as
    // success.
    if (!plane)
        return false;
    if (!node)
        return true;
    FRPlaneRecord& r = plane->Fields();
    {
        CZXmlAttributes attrs(node);
        if (attrs && attrs.get()->GetCount() > 0) {
            GetXmlAttrInt(attrs.get(), "parent_bone_id", &plane->owner_bone_id);
            std::string base;
            if (GetXmlAttrString(attrs.get(), "texture_name", base)) {
                for (int32_t layer = 0; layer < kFaceLayerCount; ++layer)
                    for (int32_t v = 0; v < kFaceVariantCount; ++v) {
                        char name[300];
                        // Variant names are base_LL_VV with two digits each; base "face", layer 3
                        // and variant 0 give face_03_00.
                        std::snprintf(name, sizeof name, "%s_%02d_%02d", base.c_str(), layer, v);
                        uint32_t t = 0;
                        // Probing the file first keeps a missing variant from being logged by the
                        // texture manager. A load that still yields the invalid texture is
                        // released and treated as missing.
                        if (TextureFileExists(name)) {
                            t = g_TextureManager.LoadTexture(name, 0);
                            if (IsInvalidTexture(t)) {
                                if (t)
                                    g_TextureManager.ReleaseTexture(t, false);
                                t = 0;
                            }
                        }
                        if (!t) {
                            // The first missing variant ends the layer.
                            plane->SetTexture(layer, v, -1);
                            break;
                        }
                        plane->SetTexture(layer, v, int32_t(t));
                    }
            }
        }
    }
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (c->GetKind() != CZXmlNode::ELEMENT)
            continue;
        const auto& name = c->GetName();
        if (name == "position")
            r.origin = ReadXmlVector(c);
        else if (name == "size")
            r.size = ReadXmlVector(c);
        else if (name == "uvposition")
            r.uvorigin = ReadXmlVector(c);
        else if (name == "uvsize")
            r.uvsize = ReadXmlVector(c);
        else if (name == "element") {
            CZXmlAttributes attrs(c);
            int layer = 0, id = 0;
            std::string texture;
            if (GetXmlAttrInt(attrs.get(), "layer", &layer) && GetXmlAttrInt(attrs.get(), "id", &id) &&
                GetXmlAttrString(attrs.get(), "texturename", texture)) {
                // Out-of-range elements are logged and skipped here, since SetTexture would drop
                // them without a log line.
                if (layer < 0 || layer >= kFaceLayerCount || id < 0 || id >= kFaceVariantCount) {
                    WriteLogParams("Face plane: element layer %d id %d is out of range, ignored", layer, id);
                    continue;
                }
                // An element replaces any variant loaded from the base name for that slot;
                // SetTexture releases the old texture and logs the replacement.
                plane->SetTexture(layer, id, int32_t(g_TextureManager.LoadTexture(texture.c_str(), 0)));
            }
        } else if (name == "facecode") {
            CZXmlAttributes attrs(c);
            for (int i = 0; i < kFaceLayerCount; ++i) {
                char key[16];
                std::snprintf(key, sizeof key, "layer%d", i);
                int value = 0;
                // Only keys that are present are set; the other layers keep their code.
                if (GetXmlAttrInt(attrs.get(), key, &value))
                    plane->face_code[i] = value;
            }
        }
    }
    // A face plane shows no layer until a face code is set.
    plane->Generate();
    return true;
}
