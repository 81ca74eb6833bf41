/*
 * Builds and keeps up the render-target box part. ReadRenderTargetBox parses the element and
 * resets size and clip to their defaults first. For a positive size it replaces the box's sub-view
 * with a square render target and stores the object names. Update recomputes the mirror plane and
 * matrix from the owner's first bone on each call. On its first call with names it resolves them
 * to handles, and on later calls it re-reads the objects through those handles. WriteXml writes
 * size, clip and the names back, and RegisterRenderTargetBoxReader hooks ReadRenderTargetBox into
 * the object reader under the element name rt_box.
 */
#include "duravo/rt_box.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/object_reader.h"
#include "duravo/position.h"
#include "duravo/scene.h"
#include "render/gl_dispatch.h"
#include "render/render_target.h"
#include "render/renderer.h"

#include <cstdio>

namespace {

// Returns the owner's name when the parent is a position, else an empty string, so the result can
// go straight into %s formats.
const char* OwnerName(const CZLink* box)
{
    CZPosition* owner = box->parent ? box->parent->AsPosition() : nullptr;
    return owner ? owner->name : "";
}

} // namespace

// Builds R = I - 2 n nᵀ in the 3x3 part and the translation -2 d n in elements 12 to 14, then
// multiplies it in. Example: the plane z = 5 is (0,0,1,-5), so the translation is (0,0,10) and a
// point's z maps to 10 - z. With a normal that is not unit length, R is no reflection.
void MultiplyByReflection(mat4_t& matrix, const plane_t& p)
{
    mat4_t r;
    r.m[0] = 1.0f - 2.0f * p.a * p.a;
    r.m[1] = -2.0f * p.a * p.b;
    r.m[2] = -2.0f * p.a * p.c;
    r.m[3] = 0.0f;
    r.m[4] = -2.0f * p.a * p.b;
    r.m[5] = 1.0f - 2.0f * p.b * p.b;
    r.m[6] = -2.0f * p.b * p.c;
    r.m[7] = 0.0f;
    r.m[8] = -2.0f * p.a * p.c;
    r.m[9] = -2.0f * p.b * p.c;
    r.m[10] = 1.0f - 2.0f * p.c * p.c;
    r.m[11] = 0.0f;
    r.m[12] = -2.0f * p.a * p.d;
    r.m[13] = -2.0f * p.b * p.d;
    r.m[14] = -2.0f * p.c * p.d;
    r.m[15] = 1.0f;
    matrix.Mat4MultiplyAssign(r);
}

CZRenderTargetBox::CZRenderTargetBox(CZLink* owner)
{
    parent = owner;
    plane = plane_t{0.0f, 0.0f, 0.0f, 0.0f};
    clip = 0;
}

CZRenderTargetBox::~CZRenderTargetBox() = default;

void CZRenderTargetBox::ComputeMirror()
{
    CZPosition* owner = parent ? parent->AsPosition() : nullptr;
    // Without a first bone, the plane and the matrix keep their last values (the zero plane and
    // the identity before any success).
    if (!owner || owner->bone_count <= 0 || !owner->bones)
        return;
    const mat4_t& m = owner->bones[0].matrix;
    const vec3_t t = m.Matrix4GetTranslation();
    const vec3_t x = m.Mat4RotateVector(1.0f, 0.0f, 0.0f);
    const vec3_t y = m.Mat4RotateVector(0.0f, 1.0f, 0.0f);
    // p0, p1 and p2 are three corners of the unit square spanned by the bone's x and y axes about
    // its translation, so they lie in the bone's local x-y plane.
    const vec3_t p0 = t - y - x;
    const vec3_t p1 = t + y - x;
    const vec3_t p2 = t + y + x;
    // Normal (p1 - p2) x (p0 - p2): the owner's own z axis.
    PlaneFromPoints(plane, p2, p1, p0);
    // Starting from identity makes mirror_matrix the reflection itself.
    mirror_matrix.Mat4SetIdentity();
    MultiplyByReflection(mirror_matrix, plane);
}

void CZRenderTargetBox::Update(uint32_t)
{
    ComputeMirror();
    // The lookup runs once: resolved stays set, so a name not found then is not retried. Each
    // later update resolves the stored handles again, so an object deleted since then reads as
    // null.
    if (object_count != 0 && !resolved) {
        resolved = 1;
        for (uint32_t i = 0; i < object_count && i < uint32_t(kMaxBoxObjects); ++i)
            m_handles[i] = HandleOf(g_Scene ? g_Scene->FindObjectByName(names[i].c_str()) : nullptr);
    }
    if (resolved)
        for (uint32_t i = 0; i < object_count && i < uint32_t(kMaxBoxObjects); ++i)
            objects[i] = ResolveGameObject(m_handles[i]);
}

std::string CZRenderTargetBox::WriteXml() const
{
    char head[64];
    // clip is written as 1 only when set and is left out otherwise; the loop below writes no more
    // names than both object_count and the stored names allow.
    if (clip)
        std::snprintf(head, sizeof head, "<rt_box size=\"%d\" clip=\"%d\"", size, 1);
    else
        std::snprintf(head, sizeof head, "<rt_box size=\"%d\"", size);
    std::string out = head;
    if (object_count == 0) {
        out += "/>\n\r";
        return out;
    }
    out += ">\n\r<objects>\n\r";
    for (uint32_t i = 0; i < object_count && i < names.size(); ++i) {
        out += "<object name=\"";
        out += XmlEscape(names[i]);
        out += "\"/>\n\r";
    }
    out += "</objects>\n\r</rt_box>\n\r";
    return out;
}

bool ReadRenderTargetBox(CZRenderTargetBox* box, CZXmlNode* node)
{
    // A null box counts as success, so reading the rest of the object goes on.
    if (!box)
        return true;
    box->size = 256;
    box->clip = 0;
    {
        CZXmlAttributes attrs(node);
        int value = 0;
        if (GetXmlAttrInt(attrs.get(), "size", &value))
            box->size = value;
        if (GetXmlAttrInt(attrs.get(), "clip", &value))
            box->clip = value > 0 ? 1 : 0;
    }

    bool ok = true;
    // A re-read replaces the old sub-view: it is deleted before a new one is made.
    delete box->sub_view;
    box->sub_view = nullptr;
    if (box->size > 0) {
        // Creating the target may change the current render target, so the previous one is made
        // current again afterwards, or the window when there was none.
        CZRenderTarget* previous = CurrentRenderTarget();
        char name[64];
        std::snprintf(name, sizeof name, "%s_render_target", OwnerName(box));
        auto* view = new CZRenderView(name);
        view->ownerBox = box;
        view->renderTarget->width = box->size;
        view->renderTarget->height = box->size;
        if (view->renderTarget->Create()) {
            box->sub_view = view;
            // Once the target exists, front faces are set to clockwise and the first mirror is
            // computed.
            g_GL.glFrontFace(GL_CW);
            box->ComputeMirror();
        } else {
            delete view;
            WriteLog(Ru("Ошибка при создании динамической текстуры"));
            ok = false;
        }
        if (!previous)
            g_Renderer.MakeWindowCurrent();
        else
            previous->MakeCurrent();
    }

    // The names are kept even when the target failed, so that writing the
    // scene back loses none of them.
    box->names.clear();
    box->object_count = 0;
    box->resolved = 0;
    bool reported = false;
    // Every objects child is read, so several lists append to one list.
    for (CZXmlNode* list = CZXmlNode::GetFirstChild(node); list; list = list->GetNextSibling()) {
        if (list->GetKind() != CZXmlNode::ELEMENT || !(list->GetName() == "objects"))
            continue;
        for (CZXmlNode* object = list->GetFirstChild(); object; object = object->GetNextSibling()) {
            if (object->GetKind() != CZXmlNode::ELEMENT || !(object->GetName() == "object"))
                continue;
            // ownObjectList is set as soon as any object element is met, even one without a name.
            if (box->sub_view)
                box->sub_view->ownObjectList = 1;
            CZXmlAttributes attrs(object);
            const char* value = FindXmlAttrValue(attrs.get(), "name");
            if (!value)
                continue;
            // Names past kMaxBoxObjects are skipped, and the log line is written once per read.
            if (box->object_count >= uint32_t(kMaxBoxObjects)) {
                if (!reported)
                    WriteLogParams("rt_box of %s: more than %d objects, the rest are skipped", OwnerName(box),
                                   kMaxBoxObjects);
                reported = true;
                continue;
            }
            box->names.push_back(XmlUnescape(value));
            // The object slots stay null until Update resolves the names.
            box->objects[box->object_count] = nullptr;
            ++box->object_count;
        }
    }
    return ok;
}

void RegisterRenderTargetBoxReader()
{
    PartReader reader;
    reader.make = [](CZGameObject* owner) -> CZLink* { return new CZRenderTargetBox(owner); };
    // The read callback ignores its third argument.
    reader.read = [](CZLink* part, CZXmlNode* element, int) {
        return ReadRenderTargetBox(static_cast<CZRenderTargetBox*>(part), element);
    };
    RegisterPartReader("rt_box", std::move(reader));
}
