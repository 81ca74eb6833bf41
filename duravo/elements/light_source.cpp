/*
 * Implements light sources: placement on the owner's bone, the spot light's frustum, the per-frame
 * update that hands the light to the main view, flare and shaft drawing, and XML reading and
 * writing. ReadLightSource fills attributes and child elements, collects the names of lit objects,
 * and ends with UpdateMatrix. Update resolves those names to scene objects once after any change,
 * and rebuilds light_matrix and the spot frustum for moving point, directional and spot lights. It
 * then registers the light with the main view, plus a draw item when there is a flare or shaft.
 * Render draws flares and shafts once per view stamp, and the destructor releases the texture
 * references taken on load or clone.
 */
#include "duravo/elements/light_source.h"

#include "core/log.h"
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/position.h"
#include "duravo/scene.h"
#include "core/xml_vector.h"
#include "render/flares.h"
#include "render/render_view.h"
#include "render/renderer.h"
#include "render/texture_manager.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The owner's bone the light hangs on; null without an owner or with the
// index out of range.
const mat4_t* OwnerBone(const CZLink* link)
{
    // IsBone checks the index before the bone array is indexed.
    const CZPosition* owner = link->parent ? link->parent->AsPosition() : nullptr;
    if (!owner || !owner->bones || !owner->IsBone(link->owner_bone_id))
        return nullptr;
    return &owner->bones[link->owner_bone_id].matrix;
}

void CopyName(char (&out)[32], const char* name)
{
    // Truncates to 31 characters, always terminates, and turns null into an empty name.
    std::snprintf(out, sizeof out, "%s", name ? name : "");
}

void Append(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& s, const char* format, ...)
{
    // Each appended piece is cut at 511 characters.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    s += buffer;
}

} // namespace

void RetainTexture(uint32_t glName)
{
    // Id 0 means no texture; a record whose glName differs from the id is left uncounted.
    if (glName == 0)
        return;
    TextureRecord* record = g_TextureManager.FindTexture(glName);
    if (record && record->glName == glName)
        ++record->refCount;
}

CZLightSource::CZLightSource() = default;

CZLightSource::CZLightSource(CZLink* owner) { parent = owner; }

CZLightSource::~CZLightSource()
{
    if (texture)
        g_TextureManager.ReleaseTexture(texture, false);
    // The flare texture took a reference too; keeping it would pin the
    // texture for the rest of the run.
    if (flare_texture)
        g_TextureManager.ReleaseTexture(flare_texture, false);
}

bool CZLightSource::AddObjectName(const char* name)
{
    // A full list rejects the name and returns false, which lets the reader log the overflow once.
    if (m_nameCount >= uint32_t(kMaxLitObjects))
        return false;
    m_names[m_nameCount++] = name ? name : "";
    // Resolved pointers are dropped until Update looks the names up again.
    lit_object_count = 0;
    m_namesResolved = false;
    return true;
}

void CZLightSource::ClearObjectNames()
{
    for (uint32_t i = 0; i < m_nameCount; ++i)
        m_names[i].clear();
    m_nameCount = 0;
    lit_object_count = 0;
    m_namesResolved = false;
}

void BuildSpotFrustum(CZFrustum& frustum, const mat4_t& M, float spread, float range)
{
    // spread is the full cone angle in degrees, so dividing by 360 and multiplying by pi gives
    // half the angle in radians. Example: spread 90 gives t = 1, so the far square's half side
    // equals range.
    const float t = std::tan(spread * 3.1415927f / 360.0f);
    const vec3_t apex = M.Matrix4GetTranslation();
    // The light looks down its local -Y axis; local Z and X span the far square.
    const vec3_t f = M.Mat4RotateVector(0.0f, -1.0f, 0.0f);
    const vec3_t a = M.Mat4RotateVector(0.0f, 0.0f, 1.0f) * t;
    const vec3_t b = M.Mat4RotateVector(1.0f, 0.0f, 0.0f) * t;
    // The four far corners lie at distance range along f, offset by plus or minus a and b.
    const vec3_t c1 = apex + (f + a + b) * range;
    const vec3_t c2 = apex + (f + a - b) * range;
    const vec3_t c3 = apex + (f - a - b) * range;
    const vec3_t c4 = apex + (f - a + b) * range;
    auto plane = [](plane_t& out, const vec3_t& p1, const vec3_t& p2, const vec3_t& p3) {
        vec3_t n = (p2 - p1).Cross(p3 - p1);
        n.normalize();
        out = plane_t{n.x, n.y, n.z, -n.Dot(p2)};
    };
    // Each side plane passes through the apex and two adjacent far corners, with d chosen so that
    // p2 lies on the plane.
    plane(frustum.planes[0], apex, c1, c2);
    plane(frustum.planes[1], apex, c3, c4);
    plane(frustum.planes[2], apex, c2, c3);
    plane(frustum.planes[3], apex, c4, c1);
    // Plane 4 is the far cap facing back toward the light, and plane 5 is the near cap through the
    // apex facing forward; both are positive inside. At the apex, plane 4 gives range and plane 5
    // gives 0.
    frustum.planes[4] = plane_t{-f.x, -f.y, -f.z, f.Dot(apex) + range};
    frustum.planes[5] = plane_t{f.x, f.y, f.z, -f.Dot(apex)};
    frustum.eye = apex;
}

void CZLightSource::UpdateMatrix()
{
    light_matrix.Mat4SetIdentity();
    if (light_type == LIGHT_SPOT) {
        // Clamped to 1..179 degrees and written back, so the stored angle changes too and the
        // tangent below stays finite.
        if (spread_angle >= 180.0f)
            spread_angle = 179.0f;
        if (spread_angle <= 0.0f)
            spread_angle = 1.0f;
        // The cotangent of half the spread scales x and z; spread 90 gives s = 1, so the matrix is
        // unscaled.
        const float s = std::tan((90.0f - spread_angle / 2.0f) * 3.14159f / 180.0f);
        light_matrix.m[0] = s;
        light_matrix.m[5] = 1.0f;
        light_matrix.m[10] = s;
    }
    quat_t q;
    q.QuatFromEulerDeg(direction.x, direction.y, direction.z);
    mat4_t local;
    q.QuatToMatrix(local);
    if (light_type != LIGHT_DIRECTIONAL)
        local.MatrixSetTranslation(position);

    const mat4_t* bone = OwnerBone(this);
    mat4_t placed; // owner bone x local
    if (bone)
        bone->Mat4Multiply(placed, local);
    else
        placed = local;
    // light_matrix becomes placed times the spot scale; for other light types the scale is the
    // identity.
    placed.Mat4Multiply(light_matrix, light_matrix);
    if (light_type == LIGHT_SPOT)
        BuildSpotFrustum(spot_frustum, placed, spread_angle, radius);
}

void CZLightSource::Update(uint32_t stamp)
{
    // Clearing the stamp lets Render draw once in the new frame.
    m_drawnStamp = 0;
    // Names are looked up once after each change; a name that is not found, or a missing scene,
    // leaves a null entry, and the count still covers it.
    if (m_nameCount > 0 && !m_namesResolved) {
        m_namesResolved = true;
        for (uint32_t i = 0; i < m_nameCount; ++i)
            lit_objects[i] = g_Scene ? g_Scene->FindObjectByName(m_names[i].c_str()) : nullptr;
        lit_object_count = m_nameCount;
    }
    if (light_type == LIGHT_DIRECTIONAL || light_type == LIGHT_POINT_MOVING || light_type == LIGHT_SPOT)
        UpdateMatrix();
    // A point or spot light with no radius is neither added nor drawn; directional lights go on
    // whatever their radius.
    if (light_type != LIGHT_DIRECTIONAL && radius <= 0.0f)
        return;
    CZRenderView* main = g_Renderer.mainView;
    if (!main)
        return;
    main->AddLight(this);
    if (flare_size > 0.0f || draw_shaft)
        main->AddDrawItem(Handle());
}

void CZLightSource::Render(CZRenderView* view)
{
    if (!view || view != g_Renderer.mainView || !view->itemsPass)
        return;
    // A stamp of 0 is treated as 1, so it never equals the cleared m_drawnStamp of 0 and the first
    // draw of a frame always runs.
    const uint32_t stamp = view->stamp ? view->stamp : 1u;
    if (stamp == m_drawnStamp)
        return;
    m_drawnStamp = stamp;
    RenderFlaresAndShafts(view, this);
}

std::string CZLightSource::WriteXml() const
{
    std::string s = "<light_source ";
    Append(s, "owner_bone_id=\"%i\" ", owner_bone_id);
    Append(s, "light_type=\"%d\" ", light_type);
    Append(s, "radius=\"%.4f\" ", double(radius));
    Append(s, "spread_angle=\"%.4f\" ", double(spread_angle));
    Append(s, "cast_shadows=\"%d\" ", int(cast_shadows));
    Append(s, "draw_shaft=\"%d\" ", int(draw_shaft));
    Append(s, "flare_size=\"%.4f\" ", double(flare_size));
    // Empty texture names are left out, so reading the file back keeps no texture for them.
    if (texture_name[0])
        Append(s, "texture=\"%s\" ", texture_name);
    if (flare_texture_name[0])
        Append(s, "flare=\"%s\" ", flare_texture_name);
    s += ">";
    s += WriteXmlVector("position", position);
    s += WriteXmlVector("direction", direction);
    s += WriteColorElement("color", color);
    if (draw_shaft)
        s += WriteColorElement("shaft_color", shaft_color);
    if (m_nameCount > 0) {
        s += "<objects>\n\r";
        for (uint32_t i = 0; i < m_nameCount; ++i)
            s += "<object name=\"" + m_names[i] + "\" />\n\r";
        s += "</objects>\n\r";
    }
    s += "</light_source>\n\r";
    return s;
}

CZLink* CZLightSource::Clone() const
{
    auto* c = new CZLightSource();
    c->owner_bone_id = owner_bone_id;
    c->light_type = light_type;
    // The copy gives its textures back when it dies: it takes references
    // of its own.
    c->texture = texture;
    RetainTexture(texture);
    std::memcpy(c->texture_name, texture_name, sizeof texture_name);
    c->flare_texture = flare_texture;
    RetainTexture(flare_texture);
    std::memcpy(c->flare_texture_name, flare_texture_name, sizeof flare_texture_name);
    c->position = position;
    c->direction = direction;
    std::memcpy(c->color, color, sizeof color);
    c->radius = radius;
    c->spread_angle = spread_angle;
    c->cast_shadows = cast_shadows;
    c->flare_size = flare_size;
    return c;
}

bool ReadLightSource(CZLightSource* light, CZXmlNode* node)
{
    if (!light || !node)
        return false;
    {
        CZXmlAttributes attrs(node);
        CZXmlNodeArray* list = attrs.get();
        GetXmlAttrInt(list, "owner_bone_id", &light->owner_bone_id);
        int v = 1;
        // Missing attributes take defaults: light_type LIGHT_POINT, radius 0, spread 90, flags 0
        // and flare size 0.
        light->light_type = GetXmlAttrInt(list, "light_type", &v) ? v : LIGHT_POINT;
        float f = 0.0f;
        light->radius = GetXmlAttrFloat(list, "radius", &f) ? f : 0.0f;
        f = 90.0f;
        light->spread_angle = GetXmlAttrFloat(list, "spread_angle", &f) ? f : 90.0f;
        v = 0;
        light->cast_shadows = GetXmlAttrInt(list, "cast_shadows", &v) && v != 0 ? 1 : 0;
        // A texture attribute replaces the old reference; spot lights load the texture with
        // TEX_CUBE_FACE.
        if (const char* name = FindXmlAttrValue(list, "texture")) {
            CopyName(light->texture_name, name);
            if (light->texture)
                g_TextureManager.ReleaseTexture(light->texture, false);
            light->texture =
                g_TextureManager.LoadTexture(light->texture_name, light->light_type == LIGHT_SPOT ? uint32_t(TEX_CUBE_FACE) : 0u);
        }
        f = 0.0f;
        light->flare_size = GetXmlAttrFloat(list, "flare_size", &f) ? f : 0.0f;
        if (const char* name = FindXmlAttrValue(list, "flare")) {
            CopyName(light->flare_texture_name, name);
            if (light->flare_texture)
                g_TextureManager.ReleaseTexture(light->flare_texture, false);
            light->flare_texture = g_TextureManager.LoadTexture(light->flare_texture_name, 7);
        }
        v = 0;
        light->draw_shaft = GetXmlAttrInt(list, "draw_shaft", &v) && v != 0 ? 1 : 0;
    }

    // Names are cleared before the children are read, so reading again replaces the lit list
    // instead of adding to it.
    light->ClearObjectNames();
    bool reported = false;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (c->GetKind() != CZXmlNode::ELEMENT)
            continue;
        if (c->GetName() == "position")
            light->position = ReadXmlVec3(c);
        else if (c->GetName() == "direction")
            light->direction = ReadXmlVec3(c);
        else if (c->GetName() == "color")
            ReadColorElement(c, light->color);
        else if (c->GetName() == "shaft_color")
            ReadColorElement(c, light->shaft_color);
        else if (c->GetName() == "objects") {
            for (CZXmlNode* o = c->GetFirstChild(); o; o = o->GetNextSibling()) {
                if (o->GetKind() != CZXmlNode::ELEMENT || !(o->GetName() == "object"))
                    continue;
                CZXmlAttributes attrs(o);
                std::string name;
                if (!GetXmlAttrString(attrs.get(), "name", name))
                    continue;
                // Only the first rejected name is logged.
                if (!light->AddObjectName(name.c_str()) && !reported) {
                    reported = true;
                    WriteLogParams("light_source: more than %d object names, the rest are ignored", kMaxLitObjects);
                }
            }
        }
    }
    // The matrix and spot frustum are built now, so the light is placed before its first Update.
    light->UpdateMatrix();
    return true;
}
