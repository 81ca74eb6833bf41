/*
 * Reads a ragdoll_animation element into a point body that stands for the owner's bones, and
 * rebuilds the element as text from the children it accepts. ReadXml makes the body once and
 * registers it with the physics world; each child is then checked by a Reader and turned into
 * links, ranges, masses, flags or axis hints. Per-bone children need a point that an earlier link
 * made, so link children must come first. Apply then couples points and bones by the state that
 * SetPhysicsState sets, and ApplyRagdollImpulse displaces one point and steps the body.
 */
#include "duravo/physics/ragdoll_animation.h"

#include "core/log.h"
#include "core/xml.h"
#include "duravo/physics/physics_world.h"
#include "duravo/physics/point_body.h"
#include "duravo/position.h"
#include "duravo/script_bindings.h"
#include "duravo/scvr/src/scapi.h"

#include <cmath>
#include <cstdio>

namespace {

// One point per possible bone (kMaxBodyBones is also 64); these are the fixed capacities of every
// body made here, whatever the element's counts say.
constexpr int32_t kRagdollPoints = 64;
constexpr int32_t kRagdollConstraints = 256;

// Formats one text line of at most 255 characters (longer output is cut by snprintf) and ends it
// with "\n\r".
template <typename... Args>
void Append(std::string& out, const char* format, Args... args)
{
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    out += line;
    out += "\n\r";
}

// The attributes of one child, read with neutral values for missing ones
// (a missing bone id names no bone and is refused).
struct ChildAttrs {
    explicit ChildAttrs(CZXmlNode* node) : list(node) {}
    int Int(const char* name)
    {
        // A missing integer reads as -1.
        int v = -1;
        GetXmlAttrInt(list.get(), name, &v);
        return v;
    }
    // A value that is not a number (or infinite) refuses the child.
    float Float(const char* name)
    {
        // A missing float reads as 0.0; only a present non-finite value sets bad.
        float v = 0.0f;
        GetXmlAttrFloat(list.get(), name, &v);
        if (!std::isfinite(v)) {
            WriteLogParams("Ragdoll: %s=\"%s\" is not a finite number; the element is refused", name,
                           FindXmlAttrValue(list.get(), name));
            bad = true;
            v = 0.0f;
        }
        return v;
    }
    CZXmlAttributes list;
    bool bad = false;
};

// The reader's checks; each refusal is logged.
class Reader {
public:
    // Both pointers are null when the animation has no owner; ReadChild then makes no checks.
    Reader(CZPointBody* body, CZPosition* owner) : m_body(body), m_owner(owner) {}

    bool Bone(int32_t id, const char* tag)
    {
        // The bound keeps every accepted id usable as an index into the body's 64 axis hints.
        if (m_owner && m_owner->IsBone(id) && id < kMaxBodyBones)
            return true;
        WriteLogParams("Ragdoll: %s names bone %d, which the owner (%d bones) does not have or which is beyond %d",
                       tag, id, m_owner ? m_owner->bone_count : 0, kMaxBodyBones - 1);
        return false;
    }
    // The point of a bone named by a per-bone tag.
    CZPhysPoint* Point(int32_t id, const char* tag)
    {
        if (!m_body || !Bone(id, tag))
            return nullptr;
        // Only bones that already have a point are accepted, which ties this tag to the order of
        // the children.
        const int32_t p = m_body->PointOfBone(id);
        if (p < 0) {
            WriteLogParams("Ragdoll: %s names bone %d, which no link has named yet", tag, id);
            return nullptr;
        }
        return &m_body->points()[p];
    }
    // Link of two bones; null when refused.
    CZPhysConstraint* Link(int32_t a, int32_t b, float radius, const char* tag)
    {
        if (!m_body || !Bone(a, tag) || !Bone(b, tag))
            return nullptr;
        // AddBoneLink returns -1 (already logged) when the body is full; the pointer returned
        // points into the body's constraint array, and callers retag the link through it.
        const int32_t c = m_body->AddBoneLink(m_owner, a, b, radius);
        return c >= 0 ? &m_body->constraints()[c] : nullptr;
    }
    CZPointBody* body() const { return m_body; }
    CZPosition* owner() const { return m_owner; }

private:
    CZPointBody* m_body;
    CZPosition* m_owner;
};

// Turns one child into body changes and appends its normalized line to xml; returns false, with no
// line, for an unknown tag or a refused child. Without a body every known tag is accepted for the
// text only, even with a non-finite value.
bool ReadChild(Reader& r, CZXmlNode* child, std::string& xml)
{
    const CZXmlString name = child->GetName();
    ChildAttrs at(child);
    CZPointBody* body = r.body();
    const bool haveBody = body != nullptr;

    if (name == "bone_constraint") {
        const int id = at.Int("bone_id");
        const float radius = at.Float("radius");
        if (haveBody) {
            if (at.bad)
                return false;
            if (!r.Bone(id, "bone_constraint"))
                return false;
            // The new link joins the bone to its parent bone, with the radius as the segment's
            // collision radius.
            const int32_t parent = r.owner()->bones[id].parent_bone;
            if (!r.owner()->IsBone(parent)) {
                WriteLogParams("Ragdoll: bone_constraint on bone %d, which has no parent, refused", id);
                return false;
            }
            if (!r.Link(parent, id, radius, "bone_constraint"))
                return false;
        }
        Append(xml, "<bone_constraint bone_id=\"%d\" radius=\"%f\"/>", id, double(radius));
        return true;
    }
    if (name == "support_sphere") {
        const int id = at.Int("bone_id");
        float radius = at.Float("radius");
        if (haveBody) {
            if (at.bad)
                return false;
            if (!r.Bone(id, "support_sphere") || !std::isfinite(radius))
                return false;
            // Huge radii are capped, and the capped value is what the text records: 25000 is
            // stored and written as 10000.
            radius = std::min(radius, 10000.0f);
            body->AddSupportSphere(r.owner(), id, radius);
        }
        Append(xml, "<support_sphere bone_id=\"%d\" radius=\"%f\"/>", id, double(radius));
        return true;
    }
    if (name == "support_constraint") {
        const int a = at.Int("bone_id1"), b = at.Int("bone_id2");
        if (haveBody) {
            if (at.bad)
                return false;
            CZPhysConstraint* c = r.Link(a, b, 0.0f, "support_constraint");
            if (!c)
                return false;
            // Retagged after AddBoneLink, so the rest length is the bones' present distance.
            c->kind = CONSTRAINT_SUPPORT;
        }
        Append(xml, "<support_constraint bone_id1=\"%d\" bone_id2=\"%d\"/>", a, b);
        return true;
    }
    if (name == "angle_constraint") {
        const int a = at.Int("bone_id1"), b = at.Int("bone_id2");
        const float mn = at.Float("min"), mx = at.Float("max");
        if (haveBody) {
            if (at.bad)
                return false;
            CZPhysConstraint* c = r.Link(a, b, 0.0f, "angle_constraint");
            if (!c)
                return false;
            // The min and max attributes bound the link's distance, not an angle.
            c->kind = CONSTRAINT_RANGE;
            c->min = mn;
            c->max = mx;
        }
        Append(xml, "<angle_constraint bone_id1=\"%d\" bone_id2=\"%d\" min=\"%f\" max=\"%f\"/>", a, b, double(mn),
               double(mx));
        return true;
    }
    if (name == "eval_constraint") {
        const int a = at.Int("bone_id1"), b = at.Int("bone_id2"), c3 = at.Int("bone_id3"), d4 = at.Int("bone_id4");
        if (haveBody) {
            if (at.bad)
                return false;
            // The second pair is checked as bones but not as points, unlike the first pair, which
            // AddBoneLink gives points.
            if (!r.Bone(c3, "eval_constraint") || !r.Bone(d4, "eval_constraint"))
                return false;
            CZPhysConstraint* c = r.Link(a, b, 0.0f, "eval_constraint");
            if (!c)
                return false;
            c->kind = CONSTRAINT_EQUALIZE;
            c->c = c3;
            c->d = d4;
        }
        Append(xml, "<eval_constraint bone_id1=\"%d\" bone_id2=\"%d\" bone_id3=\"%d\" bone_id4=\"%d\"/>", a, b, c3, d4);
        return true;
    }
    if (name == "bone_mass") {
        const int id = at.Int("bone_id");
        const float value = at.Float("value");
        if (haveBody) {
            if (at.bad)
                return false;
            CZPhysPoint* p = r.Point(id, "bone_mass");
            if (!p)
                return false;
            // The mass is inverse to the value: 50 gives 2.0, 200 gives 0.5. A value of 0 gives an
            // infinite mass and a negative one fails the sign test; both are refused before the
            // point changes.
            const float mass = 100.0f / value;
            if (!(value > 0.0f) || !std::isfinite(mass)) {
                WriteLogParams("Ragdoll: bone_mass %f of bone %d refused (it must be a positive number)",
                               double(value), id);
                return false;
            }
            p->mass = mass;
        }
        Append(xml, "<bone_mass bone_id=\"%d\" value=\"%f\"/>", id, double(value));
        return true;
    }
    struct Flag {
        const char* tag;
        uint8_t CZPhysPoint::*field;
    };
    // Pointers to members let the three one-flag tags share one reading path.
    static const Flag kFlags[] = {{"bone_fixator", &CZPhysPoint::fixed},
                                  {"bone_skip2", &CZPhysPoint::keep_rotation},
                                  {"bone_dummy", &CZPhysPoint::no_drive}};
    for (const Flag& f : kFlags) {
        if (!(name == f.tag))
            continue;
        const int id = at.Int("bone_id");
        if (haveBody) {
            if (at.bad)
                return false;
            CZPhysPoint* p = r.Point(id, f.tag);
            if (!p)
                return false;
            p->*f.field = 1;
        }
        char format[64];
        // The tag is put into the format while %%d stays a placeholder for the id.
        std::snprintf(format, sizeof format, "<%s bone_id=\"%%d\"/>", f.tag);
        Append(xml, format, id);
        return true;
    }
    struct Axis {
        const char* tag;
        BoneAxisPair BoneAxes::*pair;
    };
    // Each tag fills the BoneAxes member the table names, not the axis its name suggests; a later
    // tag for the same main bone and member replaces the earlier pair.
    static const Axis kAxes[] = {{"bone_axis_x", &BoneAxes::second},
                                 {"bone_axis_y", &BoneAxes::third},
                                 {"bone_axis_z", &BoneAxes::first}};
    for (const Axis& x : kAxes) {
        if (!(name == x.tag))
            continue;
        const int main = at.Int("bone_id_main"), a = at.Int("bone_id1"), b = at.Int("bone_id2");
        if (haveBody) {
            if (at.bad)
                return false;
            if (!r.Bone(main, x.tag) || !r.Bone(a, x.tag) || !r.Bone(b, x.tag))
                return false;
            // The hint stores point indices, so both bones must already have points.
            const int32_t pa = body->PointOfBone(a), pb = body->PointOfBone(b);
            if (pa < 0 || pb < 0) {
                WriteLogParams("Ragdoll: %s names bones %d and %d, which no link has named yet", x.tag, a, b);
                return false;
            }
            BoneAxisPair& pair = body->axes[size_t(main)].*x.pair;
            pair.p = pa;
            pair.q = pb;
            pair.present = 1;
        }
        char format[96];
        std::snprintf(format, sizeof format, "<%s bone_id_main=\"%%d\" bone_id1=\"%%d\" bone_id2=\"%%d\"/>", x.tag);
        Append(xml, format, main, a, b);
        return true;
    }
    if (name == "delta_constraint") {
        const int a = at.Int("bone_id1"), b = at.Int("bone_id2");
        const float delta = at.Float("delta");
        if (haveBody) {
            if (at.bad)
                return false;
            CZPhysConstraint* c = r.Link(a, b, 0.0f, "delta_constraint");
            if (!c)
                return false;
            c->kind = CONSTRAINT_RANGE;
            // The range is centred on the present distance: rest 0.8 and delta 0.1 give [0.7,
            // 0.9].
            c->min = c->rest - delta;
            c->max = c->rest + delta;
            c->force = delta;
        }
        Append(xml, "<delta_constraint bone_id1=\"%d\" bone_id2=\"%d\" delta=\"%f\"/>", a, b, double(delta));
        return true;
    }
    if (name == "max_constraint") {
        const int a = at.Int("bone_id1"), b = at.Int("bone_id2");
        const float force = at.Float("force");
        if (haveBody) {
            if (at.bad)
                return false;
            CZPhysConstraint* c = r.Link(a, b, 0.0f, "max_constraint");
            if (!c)
                return false;
            c->kind = CONSTRAINT_PUSH;
            c->force = force;
        }
        Append(xml, "<max_constraint bone_id1=\"%d\" bone_id2=\"%d\" force=\"%f\"/>", a, b, double(force));
        return true;
    }
    return false;
}

// Script entry point; an object that is not a ragdoll animation is reported to the script host and
// ignored.
void RAGDOLL_SetPhysicsState(CZAniLink* a, int32_t state)
{
    CZRagdollAnimation* r = CZRagdollAnimation::From(a);
    if (!r) {
        ScriptHostError("Invalid object in call of host function `%s'!\n", "RAGDOLL_ANI.SetPhysicsState");
        return;
    }
    r->SetPhysicsState(state);
}

void RegisterRagdollFunctions() { scAdd_External_Symbol("RAGDOLL_ANI.SetPhysicsState", &RAGDOLL_SetPhysicsState); }

} // namespace

CZRagdollAnimation::~CZRagdollAnimation()
{
    if (m_body) {
        // Removing the body from the world before deleting it keeps the world from holding a freed
        // body.
        g_PhysicsWorld.RemoveRagdollBody(body_index, m_body);
        delete m_body;
    }
}

CZPointBody* CZRagdollAnimation::Body() const { return m_body; }

CZRagdollAnimation* CZRagdollAnimation::From(CZAniLink* a)
{
    // Only links whose animation class is 4 are cast; null and every other class give null.
    return a && a->GetAnimationClass() == 4 ? static_cast<CZRagdollAnimation*>(a) : nullptr;
}

void CZRagdollAnimation::ReadXml(CZXmlNode* element)
{
    // Refreshing every bone matrix first makes the points that AddBoneLink places sit at the
    // bones' present world positions.
    CZPosition* pos = owner ? owner->AsPosition() : nullptr;
    if (pos)
        for (int32_t i = 0; i < pos->bone_count; ++i)
            pos->UpdateBoneMatrix(i);

    int vertices = 0, constraints = 0, player = 0;
    bool hasPlayer = false;
    {
        CZXmlAttributes attrs(element);
        // The two counts are only written back into the text; capacities stay at the fixed
        // constants.
        GetXmlAttrInt(attrs.get(), "vertex_count", &vertices);
        GetXmlAttrInt(attrs.get(), "constraint_count", &constraints);
        hasPlayer = GetXmlAttrInt(attrs.get(), "player", &player);
    }
    // The body is made once; when the world has no free slot it is deleted and m_body stays null,
    // so the children are then read for the text only.
    if (!m_body) {
        auto* body = new CZPointBody(kRagdollPoints, kRagdollConstraints);
        body_index = g_PhysicsWorld.AddRagdollBody(body);
        if (body_index < 0)
            delete body;
        else
            m_body = body;
    }
    // The player flag changes only when the attribute is present; any value above 0 sets it.
    if (m_body && hasPlayer)
        m_body->player = player > 0;

    // The text is rebuilt from scratch on each read and holds only the accepted children.
    xml.clear();
    Append(xml, "<ragdoll_animation vertex_count=\"%d\" constraint_count=\"%d\">", vertices, constraints);
    // Without a body (no owner, or no slot) the children are only checked
    // for the text.
    Reader reader(pos ? m_body : nullptr, pos);
    for (CZXmlNode* c = CZXmlNode::GetFirstChild(element); c; c = c->GetNextSibling())
        if (c->GetKind() == CZXmlNode::ELEMENT)
            ReadChild(reader, c, xml);
    Append(xml, "</ragdoll_animation>");
}

CZAniLink* CZRagdollAnimation::Clone() const
{
    // The copy starts from the default constructor and shares no body: it gets a clone registered
    // on its own, or none when the world is full.
    auto* copy = new CZRagdollAnimation;
    copy->xml = xml;
    if (m_body) {
        CZPointBody* body = m_body->Clone();
        copy->body_index = g_PhysicsWorld.AddRagdollBody(body);
        if (copy->body_index < 0)
            delete body;
        else
            copy->m_body = body;
    }
    return copy;
}

void CZRagdollAnimation::Apply(uint32_t)
{
    CZPointBody* body = m_body;
    CZPosition* pos = owner ? owner->AsPosition() : nullptr;
    if (!body || !pos)
        return;
    body->active = 1;
    // Any state other than 1 lets the bones lead: the points are taken from the bones and the body
    // is held asleep.
    if (state != 1) {
        body->TakeFromBones(pos);
        body->asleep = 1;
        body->applied = 1;
        return;
    }
    // In state 1 the points lead, but a sleeping body leaves the bones as they are.
    if (!body->asleep) {
        body->applied = 1;
        body->ApplyToBones(pos);
    }
    body->applied = 1;
}

void CZRagdollAnimation::SetPhysicsState(int32_t newState)
{
    state = newState;
    // Other states are only stored; the next Apply pulls the points back to the bones.
    if (newState != 1 || !m_body)
        return;
    m_body->asleep = 0;
    m_body->still_frames = 0;
    // One relaxation pass on waking pulls the constraints towards their rules before the first
    // step.
    m_body->RelaxOnce();
}

void CZRagdollAnimation::ApplyRagdollImpulse(const vec3_t& direction, int32_t point, float force)
{
    CZPointBody* body = m_body;
    if (body_index < 0 || !body || point < 0 || point >= body->point_count)
        return;
    vec3_t u = direction;
    u.normalize();
    // Any negative z part of the direction is dropped.
    if (u.z < 0.0f)
        u.z = 0.0f;
    CZPhysPoint& p = body->points()[point];
    // The displacement is force × mass / 3 along the direction: force 30 on a point of mass 1.0
    // moves it 10 units, or 500 without player treatment, where point 0 is not moved at all.
    u = u * (force * p.mass / 12.0f);
    u = u * 4.0f;
    // Only the position moves, so the Verlet step reads the displacement as velocity.
    if (!player_treatment)
        p.position += u * 50.0f;
    else if (point != 0)
        p.position += u;
    // The body is woken and its still counter reset, so the sleep test does not stop it at once.
    body->asleep = 0;
    body->still_frames = 0;
    body->CollideTriangles();
    // The triangle pass and five steps (two relaxation passes each) settle the displaced point
    // against its links and the scene.
    for (int i = 0; i < 5; ++i)
        body->Step();
}

CZRagdollAnimation* ReadRagdollAnimation(CZLink* owner, CZXmlNode* element)
{
    // An animation is returned even when its body could not be made.
    auto* a = new CZRagdollAnimation(owner);
    a->ReadXml(element);
    return a;
}

void ApplyRagdollImpulse(CZAniLink* ragdoll, const vec3_t& direction, int32_t point, float force)
{
    if (CZRagdollAnimation* r = CZRagdollAnimation::From(ragdoll))
        r->ApplyRagdollImpulse(direction, point, force);
}

void InstallRagdollAnimation()
{
    // The static flag makes later calls no-ops, so the reader and the script hook are each
    // registered only once.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    RegisterAnimationReader("ragdoll_animation", [](CZPosition* owner, CZXmlNode* element) -> CZAniLink* {
        return ReadRagdollAnimation(owner, element);
    });
    AddScriptBindingsHook(RegisterRagdollFunctions);
}
