/*
 * Implements the scene object. The constructor marks every room slot free with -1, and the
 * destructor deletes the controller before reporting the object to the scene as dying. Clone
 * copies the object's own fields and gives the copy a clone of the controller, bound to the copy.
 * Each bone accessor checks the index with IsBone before touching the bone. CreateGameObject
 * builds an object for scripts: default bones, a controller from a script name and a derived name.
 */
#include "duravo/game_object.h"

#include "duravo/controller.h"
#include "duravo/scene.h"
#include "duravo/timer.h"

#include <cstring>
#include <string>

CZGameObject::CZGameObject()
{
    // -1 marks an unused room slot; code that removes an object from its rooms skips the -1
    // entries.
    for (int32_t& r : room_ids)
        r = -1;
}

CZGameObject::~CZGameObject()
{
    // The field is cleared before the delete, so anything reached while the controller is
    // destroyed finds the object without one; SceneObjectDying runs only after that.
    CZController* c = controller;
    controller = nullptr;
    delete c;
    SceneObjectDying(this);
}

CZLink* CZGameObject::Clone() const
{
    auto* copy = new CZGameObject;
    copy->CopyPositionFrom(*this);
    copy->class_id = class_id;
    copy->superclass_id = superclass_id;
    copy->object_flags = object_flags;
    // All 16 slots are copied byte for byte, -1 entries included.
    std::memcpy(copy->room_ids, room_ids, sizeof room_ids);
    copy->extra_word = extra_word;
    copy->selectable = selectable;
    copy->group = group;
    copy->owner_bone_id = owner_bone_id;
    if (controller) {
        // Clone may return null; the copy then has no controller, but EM_CREATE is still posted
        // because the test below is on the original's controller.
        CZController* c = controller->Clone();
        copy->controller = c;
        if (c) {
            // A script controller is bound through SetScriptSelf and any other kind through
            // SetOwner; in both cases the kind is copied across explicitly.
            if (controller->kind == CONTROLLER_SCRIPT) {
                c->kind = CONTROLLER_SCRIPT;
                c->SetScriptSelf(copy);
            } else {
                c->kind = controller->kind;
                c->SetOwner(copy);
            }
            c->SetName(controller->name);
        }
        // With no scene, no EM_CREATE is queued.
        if (g_Scene)
            g_Scene->PostMessage(copy->Handle(), EM_CREATE);
    }
    return copy;
}

bool CZGameObject::SetBonePosition(int bone_id, const vec3_t& pos)
{
    if (!IsBone(bone_id))
        return false;
    bones[bone_id].position = pos;
    return true;
}

bool CZGameObject::SetBoneRotation(int bone_id, const vec3_t& degrees)
{
    if (!IsBone(bone_id))
        return false;
    bones[bone_id].SetRotationDegrees(degrees);
    return true;
}

bool CZGameObject::SetBoneScale(int bone_id, const vec3_t& scale)
{
    if (!IsBone(bone_id))
        return false;
    bones[bone_id].scale = scale;
    return true;
}

bool CZGameObject::SetBoneCenter(int bone_id, const vec3_t& center)
{
    if (!IsBone(bone_id))
        return false;
    bones[bone_id].center = center;
    return true;
}

bool CZGameObject::GetBonePosition(int bone_id, vec3_t& pos) const
{
    if (!IsBone(bone_id))
        return false;
    pos = bones[bone_id].position;
    return true;
}

bool CZGameObject::GetBoneRotation(int bone_id, vec3_t& degrees) const
{
    if (!IsBone(bone_id))
        return false;
    degrees = bones[bone_id].GetRotationDegrees();
    return true;
}

bool CZGameObject::GetBoneScale(int bone_id, vec3_t& scale) const
{
    if (!IsBone(bone_id))
        return false;
    scale = bones[bone_id].scale;
    return true;
}

bool CZGameObject::GetBoneBBox(int bone_id, float& radius, vec3_t& bbox) const
{
    if (!IsBone(bone_id))
        return false;
    radius = bones[bone_id].radius;
    bbox = bones[bone_id].bbox;
    return true;
}

bool CZGameObject::SetBoneBBox(int bone_id, float radius, const vec3_t& bbox)
{
    if (!IsBone(bone_id))
        return false;
    bones[bone_id].radius = radius;
    bones[bone_id].bbox = bbox;
    return true;
}

void CZGameObject::MoveBoneLocal(int bone_id, const vec3_t& delta)
{
    if (!IsBone(bone_id))
        return;
    CZBone& b = bones[bone_id];
    // The delta is turned by the bone matrix, then normalised and rescaled to its own length, so
    // scale in the matrix cannot change the distance moved. For example, delta (0,0,2) under a
    // matrix that scales by 3 gives length 6; normalising gives 1, and the result has length 2
    // again.
    vec3_t d = b.matrix.Mat4RotateVector(delta);
    d.normalize();
    d *= delta.Len();
    b.position += d;
}

void CZGameObject::GetBoneVector(int bone_id, int param, vec3_t& res) const
{
    if (!IsBone(bone_id))
        return;
    const float* m = bones[bone_id].matrix.m;
    switch (param) {
    case 0:
        res = vec3_t(m[2], m[6], m[10]);
        break;
    case 1:
        res = vec3_t(m[0], m[4], m[8]);
        break;
    case 2:
        res = vec3_t(m[1], m[5], m[9]);
        break;
    default:
        break;
    }
}

void CZGameObject::Align(const CZGameObject* p_obj)
{
    // Bone 0 must exist on both objects, because it is read from one and written to the other.
    if (!p_obj || bone_count < 1 || p_obj->bone_count < 1)
        return;
    bones[0].position = p_obj->bones[0].position;
    bones[0].rotation = p_obj->bones[0].rotation;
}

int32_t CZGameObject::CreateTimer(int32_t interv, int32_t repeatcount)
{
    // The due time is summed as unsigned, so a sum past 2^32 wraps instead of overflowing a signed
    // int.
    auto* timer = new CZTimer(this, int32_t(uint32_t(g_GameTime) + uint32_t(interv)), interv, repeatcount);
    AttachAnimation(timer);
    return timer->timer_id;
}

CZController* CZGameObject::GetAI() const
{
    return controller && controller->kind == CONTROLLER_AI ? controller : nullptr;
}

CZGameObject* CreateGameObject(int bonecount, const char* scriptname, const vec3_t& pos, const vec3_t& size)
{
    auto* obj = new CZGameObject;
    // A count of zero or less, or one SetBoneCount refuses, leaves bone_count 0, and the bone
    // setup below is skipped.
    if (bonecount > 0)
        obj->SetBoneCount(bonecount);
    // A refused count leaves the object without bones.
    if (obj->bone_count > 0) {
        obj->bones[0].position = pos;
        // The box and the centre are both half the size: size (2,4,6) gives (1,2,3) for each.
        obj->bones[0].bbox = size * 0.5f;
        obj->bones[0].center = size * 0.5f;
        for (int i = 1; i < obj->bone_count; ++i)
            obj->bones[i].parent_bone = 0;
    }
    const char* script = scriptname ? scriptname : "";
    CreateController(obj, script, nullptr);
    std::string name = script;
    // Every ".scv" is removed, not only a trailing one: "a.scv.scv" becomes "a" and "x.scvb"
    // becomes "xb".
    for (size_t at; (at = name.find(".scv")) != std::string::npos;)
        name.erase(at, 4);
    obj->SetName(name.c_str());
    if (g_Scene)
        g_Scene->PostMessage(obj->Handle(), EM_CREATE);
    obj->selectable = 1;
    // Set after CreateController has run, so the object ends with class and superclass 0 whatever
    // the controller setup wrote.
    obj->class_id = 0;
    obj->superclass_id = 0;
    return obj;
}
