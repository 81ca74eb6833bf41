/*
 * Builds, copies, steps and pushes the rigid body behind a physics animation. ReadXml reads the
 * first rigid_body element and builds the body at bone 0 of the owner's position in a free rigid
 * slot of g_PhysicsWorld. It also keeps the scene text that WriteXml returns. Each Apply call
 * rebinds the body to bone 0 and, by state, lets the body drive the bone, resets it to the bone
 * pose for each 33 ms step, or keeps it awake. Touches go out as EM_COLLISION messages through
 * ReportHit, and ApplyPhysicsImpulse moves the points directly and wakes overlapping bodies in a
 * chain.
 */
#include "duravo/physics/physics_animation.h"

#include "core/log.h"
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/message.h"
#include "duravo/physics/physics_world.h"
#include "duravo/physics/rigid_body.h"
#include "duravo/position.h"
#include "duravo/scene.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void AppendLine(std::string& out, const std::string& line)
{
    out += line;
    out += "\n\r";
}

// Copies the float's bit pattern into an int32, so a message's integer fields carry it unchanged.
int32_t Bits(float f)
{
    int32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

} // namespace

float PhysicsMassValue(const char* text)
{
    if (!text)
        return 1.0f;
    const int m = XmlTextToInt(text);
    if (m <= 0) {
        WriteLogParams("Physics: model_mass=\"%s\" is not a positive mass; the default mass is used", text);
        return 1.0f;
    }
    return 100.0f / float(m);
}

// The slot is emptied only while it still holds this body, so a slot now holding another body is
// left alone; the body is deleted in either case.
CZPhysicsAnimation::~CZPhysicsAnimation()
{
    if (m_body) {
        if (body_index >= 0 && body_index < kRigidSlots && g_PhysicsWorld.rigid[body_index] == m_body)
            g_PhysicsWorld.rigid[body_index] = nullptr;
        delete m_body;
    }
}

// Class 3 is what this type reports, so the cast holds only for a CZPhysicsAnimation; any other
// animation, and null, gives null.
CZPhysicsAnimation* CZPhysicsAnimation::From(CZAniLink* a)
{
    return a && a->GetAnimationClass() == 3 ? static_cast<CZPhysicsAnimation*>(a) : nullptr;
}

void CZPhysicsAnimation::ReadXml(CZXmlNode* element)
{
    CZPosition* pos = owner ? owner->AsPosition() : nullptr;
    if (pos)
        for (int32_t i = 0; i < pos->bone_count; ++i)
            pos->UpdateBoneMatrix(i);
    xml.clear();
    AppendLine(xml, "<physics_animation>");
    CZXmlNode* rb = nullptr;
    for (CZXmlNode* c = CZXmlNode::GetFirstChild(element); c; c = c->GetNextSibling())
        if (c->GetKind() == CZXmlNode::ELEMENT && CZXmlNode::GetName(c) == "rigid_body") {
            rb = c;
            break;
        }
    if (!rb) {
        AppendLine(xml, "</physics_animation>");
        return;
    }
    {
        CZXmlAttributes attrs(rb);
        if (GetXmlAttrString(attrs.get(), "model_file", model_file))
            model_file = XmlUnescape(model_file);
        const char* mass = FindXmlAttrValue(attrs.get(), "model_mass");
        mass_value = PhysicsMassValue(mass);
        // The mass as read is written back (100 / the mass value, without
        // the float's rounding, so the text reads back to itself).
        model_mass = mass && XmlTextToInt(mass) > 0 ? XmlTextToInt(mass) : 100;
        int s = state;
        if (GetXmlAttrInt(attrs.get(), "state", &s))
            state = s;
    }
    // A body is built only once, so a second ReadXml keeps the old body and does not write the new
    // mass to its points.
    if (!m_body && pos && pos->bone_count > 0) {
        auto* body = new CZRigidBody(model_file.c_str(), &pos->bones[0]);
        body_index = g_PhysicsWorld.AddRigidBody(body);
        // When every rigid slot is taken, the body is dropped and Apply and ApplyPhysicsImpulse
        // then do nothing for this animation.
        if (body_index < 0) {
            delete body;
        } else {
            m_body = body;
            for (int32_t i = 0; i < body->point_count; ++i)
                body->points[i].mass = mass_value;
            body->owner_object = HandleOf(owner);
            body->SetOwnerBone(&pos->bones[0]);
            body->enabled = 1;
            body->applied = 1;
        }
    } else if (!pos || pos->bone_count < 1) {
        WriteLogParams("Physics: physics_animation of %s has no bones to build its body from",
                       pos ? pos->name : "an object without bones");
    }
    // The file name is written whole, however long its escaped text.
    char mass[64];
    // The mass is printed with two decimals, so model_mass 100 is written as "100.00".
    std::snprintf(mass, sizeof mass, "\" model_mass=\"%.2f\"/>", double(model_mass));
    AppendLine(xml, "<rigid_body model_file=\"" + XmlEscape(model_file) + mass);
    AppendLine(xml, "</physics_animation>");
}

// The copy has no owner and starts with the default accumulator, countdown and no_notify. When no
// rigid slot is free, its cloned body is deleted and the copy has none.
CZAniLink* CZPhysicsAnimation::Clone() const
{
    auto* copy = new CZPhysicsAnimation;
    copy->state = state;
    copy->xml = xml;
    copy->model_file = model_file;
    copy->mass_value = mass_value;
    copy->model_mass = model_mass;
    if (m_body) {
        CZRigidBody* body = m_body->Clone();
        copy->body_index = g_PhysicsWorld.AddRigidBody(body);
        if (copy->body_index < 0)
            delete body;
        else
            copy->m_body = body;
    }
    return copy;
}

// Counts the whole 33 ms steps the accumulator has passed. With 100 ms, t takes the values 33, 66
// and 99, so n is 3, and 100 − 3 × 1000 / 30 leaves 0. At 33 ms or less nothing happens and the
// time stays. With everyStep the bone-0 matrix is refreshed before every reset, otherwise once.
int32_t CZPhysicsAnimation::ResetSteps(bool everyStep)
{
    time_accumulator += g_FrameDelta;
    if (time_accumulator <= 33)
        return 0;
    CZPosition* pos = owner ? owner->AsPosition() : nullptr;
    int32_t n = 0;
    for (int32_t t = 33; t < time_accumulator; t += 33)
        ++n;
    if (pos && pos->bone_count > 0 && m_body) {
        if (!everyStep)
            pos->UpdateBoneMatrix(0);
        for (int32_t k = 0; k < n; ++k) {
            if (everyStep)
                pos->UpdateBoneMatrix(0);
            m_body->ResetToBone(&pos->bones[0]);
        }
    }
    time_accumulator -= n * 1000 / 30;
    return n;
}

// Each call rebinds the body to bone 0 and marks it registered, so the world steps it. State 1
// drives the bone, passing true while drive_countdown is at least 1, which is the first two calls.
// State 0 resets the body and puts it to sleep once a step has passed, and state 2 resets it and
// wakes it. Any other state only rebinds.
void CZPhysicsAnimation::Apply(uint32_t)
{
    CZRigidBody* body = m_body;
    CZPosition* pos = owner ? owner->AsPosition() : nullptr;
    if (!body || !pos || pos->bone_count < 1)
        return;
    body->registered = 1;
    body->owner_object = HandleOf(owner);
    body->owner = &pos->bones[0];
    body->owner_bone = &pos->bones[0];
    if (state == 1) {
        body->DriveBone(drive_countdown >= 1);
        if (drive_countdown > 0)
            --drive_countdown;
        body->simulated = 1;
        if (body->touched && !no_notify)
            ReportHit();
        body->touched = 0;
        return;
    }
    if (state == 0) {
        if (ResetSteps(false) > 0) {
            body->simulated = 0;
            body->asleep = 1;
        }
        return;
    }
    if (state == 2) {
        if (ResetSteps(true) > 0) {
            body->simulated = 1;
            body->Wake();
        }
        // In state 2, no_notify holds back reports for a single call, since it is cleared on the
        // first call that does not report. State 1 never clears it.
        if (body->touched && !no_notify) {
            ReportHit();
            body->touched = 0;
            return;
        }
        body->touched = 0;
        no_notify = 0;
    }
}

// Called only from Apply after the body has been checked. The hit handle is the integer argument,
// i[0..5] hold the normal's and then the point's float bits, and i[6] holds the hit index. Nothing
// is posted without a scene.
void CZPhysicsAnimation::ReportHit()
{
    CZRigidBody* body = m_body;
    const handle_t hit = body->last_hit_object;
    message m = MakeMessage(HandleOf(owner), EM_COLLISION, int32_t(hit));
    m.i[0] = Bits(body->contact_normal.x);
    m.i[1] = Bits(body->contact_normal.y);
    m.i[2] = Bits(body->contact_normal.z);
    m.i[3] = Bits(body->contact_point.x);
    m.i[4] = Bits(body->contact_point.y);
    m.i[5] = Bits(body->contact_point.z);
    m.i[6] = body->last_hit_index;
    if (!g_Scene)
        return;
    // The owner hears of every hit whose object the body knows, also of one
    // deleted since (the handle then names nothing); the hit object itself
    // only while it lives.
    if (hit != kNullHandle)
        g_Scene->PostMessage(m);
    else
        WriteLog("Error: object_hit field not set !!! Failed to send notify.");
    if (hit != kNullHandle && ResolveLink(hit)) {
        message toHit = m;
        toHit.p_target = hit;
        g_Scene->PostMessage(toHit);
    }
}

// The push is force × the struck point's mass / 1.7 along the unit direction, spread over six
// passes. For example, force 17 and mass 1 move every point 10 in all, and the struck point 60.
// Each pass also meets the level and relaxes five times.
void CZPhysicsAnimation::ApplyPhysicsImpulse(const vec3_t& direction, int32_t point, float force, bool upwardOnly)
{
    CZRigidBody* body = m_body;
    if (!body || point < 0 || point >= body->point_count)
        return;
    vec3_t d = direction;
    d.normalize();
    // The z is dropped without renormalising, so a straight-down blow pushes nothing.
    if (upwardOnly && d.z < 0.0f)
        d.z = 0.0f;
    d = d * (force * body->points[point].mass / 1.7f);
    d = d * (1.0f / 6.0f);
    for (int pass = 0; pass < 6; ++pass) {
        for (int32_t i = 0; i < body->point_count; ++i)
            body->points[i].position += d;
        body->points[point].position += d * 5.0f;
        body->Wake();
        body->LevelContacts();
        for (int k = 0; k < 5; ++k)
            body->Relax();
    }
    body->centre = body->Centre();
    // A chain of contact: sleeping bodies overlapping a woken one wake too.
    std::vector<CZRigidBody*> woken{body};
    // An index loop is used because push_back can reallocate the vector; bodies woken here are
    // themselves tested in turn.
    for (size_t w = 0; w < woken.size(); ++w) {
        CZRigidBody* b = woken[w];
        for (int32_t i = 0; i < g_PhysicsWorld.rigid_count && i < kRigidSlots; ++i) {
            CZRigidBody* o = g_PhysicsWorld.rigid[i];
            if (!o || !o->asleep || o == b)
                continue;
            if ((o->Centre() - b->Centre()).Len() < o->Radius() + b->Radius()) {
                o->Wake();
                woken.push_back(o);
            }
        }
    }
    // Only the struck body is compared with the ragdolls, using each ragdoll's last gather
    // position and the sum of the two radii.
    for (int32_t i = 0; i < g_PhysicsWorld.ragdoll_count && i < kRagdollSlots; ++i) {
        CZPointBody* r = g_PhysicsWorld.ragdolls[i];
        if (r && r->active && (r->gather_position - body->centre).Len() < r->radius + body->Radius()) {
            r->asleep = 0;
            r->still_frames = 0;
        }
    }
}

CZPhysicsAnimation* ReadPhysicsAnimation(CZLink* owner, CZXmlNode* element)
{
    auto* a = new CZPhysicsAnimation(owner);
    a->ReadXml(element);
    return a;
}

void InstallPhysicsAnimation()
{
    // Later calls return at once, so the reader is registered only once.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    RegisterAnimationReader("physics_animation", [](CZPosition* owner, CZXmlNode* element) -> CZAniLink* {
        return ReadPhysicsAnimation(owner, element);
    });
}
