/*
 * Simulates a ragdoll as a point body: each point keeps its current and previous position, and
 * constraints move both of their ends. AddBoneLink and AddSupportSphere build points from an
 * owner's bone matrices. Integrate and Step move and relax the points. TakeFromBones reads a pose
 * in, while ApplyToBones and DriveBone write the simulated pose back to the bones, interpolated by
 * g_PhysicsFraction. GatherObjectTriangles fills the cache through OfferTriangle, and
 * CollideTriangles and ProbeRootAgainstWalls test against it. The last two methods push the root
 * against rigid bodies and the player's mover.
 */
#include "duravo/physics/point_body.h"
#include "duravo/physics/object_triangles.h"

#include "core/log.h"
#include "duravo/bone.h"
#include "duravo/game_object.h"
#include "duravo/models/lod3.h"
#include "duravo/occluder.h"
#include "duravo/physics/character_body.h"
#include "duravo/physics/physics_world.h"
#include "duravo/physics/rigid_body.h"
#include "duravo/position.h"
#include "duravo/scene.h"

#include <algorithm>
#include <cmath>

// ---- points and constraints ------------------------------------------------------------

void IntegratePoint(CZPhysPoint& p)
{
    // A fixed point is put back at its previous position, undoing whatever moved it since. For a
    // free point, with previous equal to position and acceleration z −10, the point falls 0.729 in
    // the first step and 1.458 more in the next.
    if (p.fixed) {
        p.position = p.previous;
        return;
    }
    const vec3_t old = p.position;
    const vec3_t next = old + (old - p.previous) + p.acceleration * 0.0729f;
    p.previous = old;
    p.position = next;
    p.velocity = next - old;
    p.speed = p.velocity.Len();
}

// Rest length and midpoint come from the current positions, so a new link keeps its ends at the
// distance they already have. a and b must index into points.
CZPhysConstraint CZPhysConstraint::Between(const CZPhysPoint* points, int32_t a, int32_t b, uint8_t edge)
{
    CZPhysConstraint c;
    c.a = a;
    c.b = b;
    c.rest = (points[a].position - points[b].position).Len();
    c.midpoint = (points[a].position + points[b].position) * 0.5f;
    c.kind = CONSTRAINT_LINK;
    c.edge = edge;
    return c;
}

// Out-of-range indices are skipped, and so are ends closer than 1e-5, which also keeps the
// divisions by L finite.
void SatisfyConstraint(CZPhysConstraint& c, CZPhysPoint* points, int32_t count)
{
    if (c.a < 0 || c.b < 0 || c.a >= count || c.b >= count)
        return;
    CZPhysPoint& A = points[c.a];
    CZPhysPoint& B = points[c.b];
    vec3_t d = A.position - B.position;
    const float L = d.Len();
    if (L < 1e-5f)
        return;
    switch (c.kind) {
    // Moves the ends only when their distance lies outside [min, max], each by half the error and
    // regardless of mass. For example, ends 12 apart with max 10 each move 1 inward.
    case CONSTRAINT_RANGE: {
        float bound;
        if (L < c.min)
            bound = c.min;
        else if (L > c.max)
            bound = c.max;
        else
            return;
        d = d * ((bound - L) / L * 0.5f);
        A.position += d;
        B.position -= d;
        return;
    }
    // Acts only when A–B is shorter than Q–R (the check also rejects NaN). With L 4 and M 8, h is
    // −2: A–B grows by 2 and Q–R shrinks by 2, so both become 6.
    case CONSTRAINT_EQUALIZE: {
        if (c.c < 0 || c.d < 0 || c.c >= count || c.d >= count)
            return;
        CZPhysPoint& Q = points[c.c];
        CZPhysPoint& R = points[c.d];
        vec3_t e = Q.position - R.position;
        const float M = e.Len();
        const float h = (L - M) / 2.0f;
        if (!(h < 0.0f) || M < 1e-5f)
            return;
        d = d * (-h / L * 0.5f);
        A.position += d;
        B.position -= d;
        e = e * (h / M * 0.5f);
        Q.position += e;
        R.position -= e;
        return;
    }
    // Separates the ends by force in total, whatever their distance; a negative force pulls them
    // together.
    case CONSTRAINT_PUSH:
        d = d * (c.force / L * 0.5f);
        A.position += d;
        B.position -= d;
        return;
    // Restores the rest length, and each end moves in proportion to its own mass value. With rest
    // 10, L 12 and masses 1 and 1, each end moves 1 inward; with masses 1 and 3 they move 0.5 and
    // 1.5.
    default: {
        const float masses = A.mass + B.mass;
        if (!(masses > 0.0f))
            return;
        const float k = (c.rest - L) / (masses * L);
        d = d * k;
        A.position += d * A.mass;
        B.position -= d * B.mass;
        c.midpoint = (A.position + B.position) * 0.5f;
        // The link has turned over since the last step: its ends change places.
        if ((A.position - B.position).Dot(A.previous - B.previous) <= 0.0f)
            std::swap(A.position, B.position);
        return;
    }
    }
}

// ---- the body ------------------------------------------------------------------------------

CZPointBody::CZPointBody(int32_t pointCapacity, int32_t constraintCapacity)
    : cache(std::make_unique<PointBodyCache>()),
      m_points(std::make_unique<CZPhysPoint[]>(size_t(std::max(pointCapacity, 0)))),
      m_constraints(std::make_unique<CZPhysConstraint[]>(size_t(std::max(constraintCapacity, 0)))),
      m_pointCapacity(std::max(pointCapacity, 0)), m_constraintCapacity(std::max(constraintCapacity, 0))
{
}

// Only the points, the constraints, their counts and the axes table are copied, with ten spare
// points and ten spare constraints. Everything else keeps its initial value, and the copy gets a
// fresh cache.
CZPointBody* CZPointBody::Clone() const
{
    auto* copy = new CZPointBody(point_count + 10, constraint_count + 10);
    std::copy(m_points.get(), m_points.get() + point_count, copy->m_points.get());
    std::copy(m_constraints.get(), m_constraints.get() + constraint_count, copy->m_constraints.get());
    copy->point_count = point_count;
    // The bones are the source's owner's: the copy takes its own from its
    // owner at its first animated frame.
    for (int32_t i = 0; i < point_count; ++i)
        copy->m_points[i].bone = nullptr;
    copy->constraint_count = constraint_count;
    // The hints are a table by bone, not part of the constraints: the copy
    // drives its bones the same way.
    copy->axes = axes;
    return copy;
}

// Searches from the end, so when two points share a bone the later one is found.
int32_t CZPointBody::PointOfBone(int32_t boneId) const
{
    for (int32_t i = point_count - 1; i >= 0; --i)
        if (m_points[i].bone_id == boneId)
            return i;
    return -1;
}

// Logs and returns −1 when a bone is missing, when a bone is at kMaxBodyBones or beyond, or when
// the capacities cannot take the link. needed counts the points still to add, so two new bones
// need 2 and a new bone linked to itself needs 1. A bone already in the body reuses its point. New
// points sit at the bone's world translation with mass 1.
int32_t CZPointBody::AddBoneLink(CZPosition* owner, int32_t ia, int32_t ib, float radius)
{
    if (!owner || !owner->IsBone(ia) || !owner->IsBone(ib) || ia >= kMaxBodyBones || ib >= kMaxBodyBones) {
        WriteLogParams("Ragdoll: link of bones %d and %d refused: the owner has %d bones (at most %d are used)", ia,
                       ib, owner ? owner->bone_count : 0, kMaxBodyBones);
        return -1;
    }
    int32_t pa = PointOfBone(ia);
    int32_t pb = PointOfBone(ib);
    const int32_t needed = (pa < 0) + (pb < 0 && ib != ia);
    if (point_count + needed > m_pointCapacity || constraint_count >= m_constraintCapacity) {
        WriteLogParams("Ragdoll: link of bones %d and %d refused: the body holds at most %d points and %d constraints",
                       ia, ib, m_pointCapacity, m_constraintCapacity);
        return -1;
    }
    // The owner is held by handle, so ForgetDeadOwner can notice when it is deleted.
    m_bonesOwner = HandleOf(owner);
    auto add = [&](int32_t bone) {
        owner->UpdateBoneMatrix(bone);
        const mat4_t& m = owner->bones[bone].matrix;
        CZPhysPoint p(vec3_t(m.m[12], m.m[13], m.m[14]), 1.0f);
        p.bone_id = bone;
        p.bone = &owner->bones[bone];
        m_points[point_count] = p;
        return point_count++;
    };
    if (pa < 0)
        pa = add(ia);
    // A bone linked to itself gives a zero-length link, which SatisfyConstraint leaves alone but
    // which still carries a radius for collision.
    if (pb < 0)
        pb = ib == ia ? pa : add(ib);
    CZPhysConstraint c = CZPhysConstraint::Between(m_points.get(), pa, pb, 0);
    c.radius = radius;
    m_constraints[constraint_count] = c;
    return constraint_count++;
}

// Links every leaf bone to supportBone as a range of [radius, 10000]; a leaf is a bone that no
// other bone names as parent. Stops at the first refused link and returns how many were made. A
// missing owner or bone falls through to AddBoneLink, which refuses, so the result is 0.
int32_t CZPointBody::AddSupportSphere(CZPosition* owner, int32_t supportBone, float radius)
{
    if (!owner || !owner->IsBone(supportBone))
        return AddBoneLink(owner, supportBone, supportBone, radius) >= 0 ? 1 : 0;
    int32_t made = 0;
    for (int32_t leaf = 0; leaf < owner->bone_count && leaf < kMaxBodyBones; ++leaf) {
        bool isParent = false;
        for (int32_t j = 0; j < owner->bone_count && !isParent; ++j)
            isParent = owner->bones[j].parent_bone == leaf && j != leaf;
        if (isParent)
            continue;
        const int32_t c = AddBoneLink(owner, leaf, supportBone, radius);
        if (c < 0)
            break;
        m_constraints[c].kind = CONSTRAINT_RANGE;
        m_constraints[c].min = radius;
        m_constraints[c].max = 10000.0f;
        ++made;
    }
    return made;
}

// Runs the constraints in order, and each one sees the positions that earlier ones moved, so their
// order matters.
void CZPointBody::RelaxOnce()
{
    for (int32_t i = 0; i < constraint_count; ++i)
        SatisfyConstraint(m_constraints[i], m_points.get(), point_count);
}

// Once the owner is deleted, the points drop their bone pointers and later steps no longer read
// that owner's bones.
void CZPointBody::ForgetDeadOwner()
{
    if (m_bonesOwner == kNullHandle || ResolveLink(m_bonesOwner))
        return;
    m_bonesOwner = kNullHandle;
    owner = nullptr;
    for (int32_t i = 0; i < point_count; ++i)
        m_points[i].bone = nullptr;
}

// radius is taken from the root bone only while it is still 0, while position follows the root
// bone on every call.
void CZPointBody::RefreshRadiusAndPosition()
{
    ForgetDeadOwner();
    if (point_count < 1 || !m_points[0].bone)
        return;
    if (radius == 0.0f)
        radius = m_points[0].bone->radius;
    position = m_points[0].bone->position;
}

// Returns false without moving anything while the body is asleep, not applied or without an owner.
// Only the z of each point's acceleration is set to gravity.
bool CZPointBody::Integrate()
{
    RefreshRadiusAndPosition();
    if (asleep || !applied || !owner)
        return false;
    for (int32_t i = 0; i < point_count; ++i) {
        m_points[i].acceleration.z = g_Gravity;
        IntegratePoint(m_points[i]);
    }
    return true;
}

void CZPointBody::Step()
{
    RefreshRadiusAndPosition();
    RelaxOnce();
    RelaxOnce();
}

// Only the fastest point without no_drive counts. The threshold is 2.5 up to 1250 from the camera
// and distance / 500 beyond, so 2000 away needs speed 4. After 30 slow calls in a row the next
// slow call puts the body to sleep. Sleeping zeroes the velocities and sets previous to position,
// so the body wakes from rest.
void CZPointBody::UpdateSleep(const vec3_t* cameraRoot)
{
    float s = 0.0f;
    for (int32_t i = 0; i < point_count; ++i)
        if (!m_points[i].no_drive)
            s = std::max(s, m_points[i].speed);
    float t = 2.5f;
    if (cameraRoot) {
        t = (gather_position - *cameraRoot).Len() / 500.0f;
        if (t <= 2.5f)
            t = 2.5f;
    }
    if (s >= t) {
        asleep = 0;
        still_frames = 0;
    } else if (still_frames < 30) {
        ++still_frames;
        asleep = 0;
    } else {
        for (int32_t i = 0; i < point_count; ++i) {
            m_points[i].previous = m_points[i].position;
            m_points[i].velocity = vec3_t();
            m_points[i].speed = 0.0f;
        }
        asleep = 1;
    }
}

// ---- bone couplings ------------------------------------------------------------------------

void CZPointBody::TakeFromBones(CZPosition* o)
{
    // Each point whose bone exists jumps to the bone's world position, with previous halfway
    // between old and new, so the next step carries on at half the jump. Other points keep their
    // position and bone pointer.
    owner = o;
    m_bonesOwner = HandleOf(o);
    if (!o)
        return;
    for (int32_t i = 0; i < point_count; ++i) {
        CZPhysPoint& p = m_points[i];
        if (!o->IsBone(p.bone_id))
            continue;
        p.bone = &o->bones[p.bone_id];
        o->UpdateBoneMatrix(p.bone_id);
        const mat4_t& m = p.bone->matrix;
        const vec3_t now(m.m[12], m.m[13], m.m[14]);
        p.previous = (p.position + now) * 0.5f;
        p.position = now;
        p.speed = (p.position - p.previous).Len();
    }
}

// An unapplied body writes nothing. The bone pointers are taken again from o before bones up to
// kMaxBodyBones are driven in index order.
void CZPointBody::ApplyToBones(CZPosition* o)
{
    if (!o || !applied)
        return;
    owner = o;
    m_bonesOwner = HandleOf(o);
    for (int32_t i = 0; i < point_count; ++i)
        m_points[i].bone = o->IsBone(m_points[i].bone_id) ? &o->bones[m_points[i].bone_id] : nullptr;
    for (int32_t b = 0; b < o->bone_count && b < kMaxBodyBones; ++b)
        DriveBone(o, b);
}

namespace {

// f 1 gives the current position, f 0 the previous one, and 0.25 a quarter of the way from
// previous to current.
vec3_t Interp(const CZPhysPoint& p, float f) { return p.position * f + p.previous * (1.0f - f); }

vec3_t Unit(vec3_t v)
{
    v.normalize();
    return v;
}

} // namespace

// The bone moves to its point's interpolated position. X is the mean direction of the links whose
// a-end is this bone's point, and Y and Z come from the bone's current axes. A bone with no such
// link is left untouched.
void CZPointBody::DriveBone(CZPosition* o, int32_t bone)
{
    if (!o || !o->IsBone(bone))
        return;
    const float f = g_PhysicsFraction;
    const CZPhysPoint* pts = m_points.get();
    auto interp = [&](int32_t i) { return i >= 0 && i < point_count ? Interp(pts[i], f) : vec3_t(); };

    // Unlike PointOfBone, this takes the first point of the bone.
    const int32_t self = [&] {
        for (int32_t i = 0; i < point_count; ++i)
            if (pts[i].bone_id == bone)
                return i;
        return -1;
    }();
    const vec3_t T = self >= 0 ? interp(self) : vec3_t();

    vec3_t X;
    bool linked = false;
    for (int32_t i = 0; i < constraint_count; ++i) {
        const CZPhysConstraint& c = m_constraints[i];
        if (c.kind != CONSTRAINT_LINK || pts[c.a].bone_id != bone)
            continue;
        linked = true;
        const vec3_t d = interp(c.b) - interp(c.a);
        if (d.Len() < 1e-5f)
            continue;
        X += Unit(d);
    }
    if (!linked)
        return;
    X.normalize();
    CZBone& b = o->bones[bone];
    const vec3_t Y0 = Unit(vec3_t(b.matrix.m[4], b.matrix.m[5], b.matrix.m[6]));
    const vec3_t Z0 = Unit(vec3_t(b.matrix.m[8], b.matrix.m[9], b.matrix.m[10]));

    // X is kept in every case. A second or third hint gives a direction whose part perpendicular
    // to X becomes Y or Z, the other axis follows by cross product, and the third hint wins over
    // the second.
    const BoneAxes& h = axes[size_t(bone)];
    if (h.first.present)
        X = interp(h.first.p) - interp(h.first.q);
    vec3_t Z = X.Cross(Y0);
    vec3_t Y = Z0.Cross(X);
    if (h.second.present) {
        Y = interp(h.second.p) - interp(h.second.q);
        Z = X.Cross(Y);
        Y = Z.Cross(X);
    }
    if (h.third.present) {
        Z = interp(h.third.p) - interp(h.third.q);
        Y = Z.Cross(X);
        Z = X.Cross(Y);
    }
    X.normalize();
    Y.normalize();
    Z.normalize();
    const auto finite = [](const vec3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    if (!finite(T))
        return;
    // A degenerate frame (an axis along the bone's own, or points on top of
    // each other) gives no rotation: the bone keeps its own, and still
    // follows the body's point.
    bool frame = true;
    for (const vec3_t& v : {X, Y, Z})
        if (!finite(v) || v.Len() < 0.5f)
            frame = false;

    // The world frame into the parent's frame (the bones' frames are rigid).
    vec3_t lx = X, ly = Y, lz = Z, lt = T;
    if (b.parent_bone >= 0 && o->IsBone(b.parent_bone)) {
        // The parent's matrix is refreshed first, so the conversion uses its current world pose; a
        // bone without a parent keeps the world values.
        o->UpdateBoneMatrix(b.parent_bone);
        const mat4_t& P = o->bones[b.parent_bone].matrix;
        lx = P.Mat4InverseRotateVector(X);
        ly = P.Mat4InverseRotateVector(Y);
        lz = P.Mat4InverseRotateVector(Z);
        lt = P.Mat4InverseTransformPoint(T);
    }
    // The no-point and no_drive checks come only after the frame is built, and either one leaves
    // the bone unchanged.
    if (self < 0 || pts[self].no_drive)
        return;
    b.position = lt;
    // keep_rotation moves the bone but keeps its rotation.
    if (frame && !pts[self].keep_rotation) {
        mat4_t local;
        local.m[0] = lx.x, local.m[1] = lx.y, local.m[2] = lx.z;
        local.m[4] = ly.x, local.m[5] = ly.y, local.m[6] = ly.z;
        local.m[8] = lz.x, local.m[9] = lz.y, local.m[10] = lz.z;
        b.rotation.QuatFromMatrix(local);
    }
    o->UpdateBoneMatrix(bone);
}

// ---- collision -----------------------------------------------------------------------------

void CZPointBody::SetGathered(CZLink* const* objects, int32_t count)
{
    // Counts are clamped to 0..kMaxGatheredObjects, and objects are stored by handle, so one
    // deleted before gathering is skipped there.
    count = std::clamp(count, 0, kMaxGatheredObjects);
    for (int32_t i = 0; i < count; ++i)
        cache->objects[i] = HandleOf(objects[i]);
    cache->object_count = count;
}

// The normal is (t2 − t0) × (t1 − t0), and slivers shorter than 0.001 are dropped. The data is
// written before the reach test, but the count grows only for a kept triangle, so a rejected
// triangle is overwritten by the next offer. Once the cache is full, every kept triangle
// overwrites the last slot and logs.
void CZPointBody::OfferTriangle(const vec3_t& t0, const vec3_t& t1, const vec3_t& t2, const char* objectName)
{
    PointBodyCache& c = *cache;
    if (c.triangle_count < 0)
        c.triangle_count = 0;
    const int32_t slot = std::min(c.triangle_count, kPhysCacheSize - 1);
    vec3_t n = (t2 - t0).Cross(t1 - t0);
    if (n.Len() < 0.001f)
        return;
    n.normalize();
    c.vertices[slot][0] = t0;
    c.vertices[slot][1] = t1;
    c.vertices[slot][2] = t2;
    c.normals[slot] = n;
    const vec3_t centre = (t0 + t1 + t2) * (1.0f / 3.0f);
    c.centres[slot] = centre;
    c.radii[slot] = std::max({(t0 - centre).Len(), (t1 - centre).Len(), (t2 - centre).Len()});
    // The triangle tests want the corners counter-clockwise about the normal.
    if (!SphereTriangleTest(t0, t2, t1, n, position, radius + 300.0f))
        return;
    if (++c.triangle_count >= kPhysCacheSize) {
        c.triangle_count = kPhysCacheSize - 1;
        WriteLogParams("Too complex geometry for collision in %s (my radius is %.1f)", objectName ? objectName : "",
                       double(radius));
    }
}

void CZPointBody::GatherObjectTriangles()
{
    PointBodyCache& c = *cache;
    // With more than kMaxTriangleObjects objects, nothing is regathered and the old triangles
    // stay.
    if (c.object_count > kMaxTriangleObjects)
        return;
    c.triangle_count = 0;
    c.processed = 0;
    for (int32_t i = 0; i < c.object_count; ++i) {
        CZGameObject* obj = ResolveGameObject(c.objects[i]);
        if (!obj || (obj->superclass_id == 1 && obj->class_id == 5))
            continue;
        // processed counts the live objects other than superclass 1 class 5.
        ++c.processed;
        ForEachObjectTriangle(obj, [&](const vec3_t& a, const vec3_t& b, const vec3_t& d) {
            OfferTriangle(a, b, d, obj->name);
        });
    }
}

void CZPointBody::CollideTriangles()
{
    PointBodyCache& c = *cache;
    const int32_t cached = std::min(c.triangle_count, kPhysCacheSize - 1);
    if (cached <= 0 || point_count < 1)
        return;
    CZPhysPoint* pts = m_points.get();

    // Only the triangles that come near the body (its points now and before,
    // grown by the thickest link and by the floor lift) can be touched; the
    // tests below walk them in cache order.
    vec3_t middle;
    for (int32_t i = 0; i < point_count; ++i)
        middle += pts[i].position + pts[i].previous;
    // The sum holds 2 × point_count positions, hence 0.5 / point_count.
    middle = middle * (0.5f / float(point_count));
    float extent = 0.0f;
    for (int32_t i = 0; i < point_count; ++i)
        extent = std::max({extent, (pts[i].position - middle).Len(), (pts[i].previous - middle).Len()});
    float thickest = 0.0f;
    for (int32_t k = 0; k < constraint_count; ++k)
        if (m_constraints[k].kind == CONSTRAINT_LINK)
            thickest = std::max(thickest, std::fabs(m_constraints[k].radius));
    // A push lays a link's far end onto the plane its near end touches, so a
    // point ends up at most a link's length (twice the extent) and a radius
    // from where the body was: three times the extent keeps every later test
    // inside.
    const float bodyReach = 3.0f * (extent + thickest) + 1.0f;
    // Distances are compared squared. For example, extent 20 and thickest link 5 give a reach of
    // 76.
    int32_t triangles = 0;
    for (int32_t t = 0; t < cached; ++t) {
        const vec3_t apart = c.centres[t] - middle;
        const float near = bodyReach + c.radii[t];
        if (apart.Dot(apart) <= near * near)
            c.near[triangles++] = t;
    }
    if (triangles == 0)
        return;

    // Floor lift: a body whose lowest and highest points lie on both sides of
    // a floor rises by a tenth of the lowest point's depth.
    int32_t lo = 0, hi = 0;
    for (int32_t i = 1; i < point_count; ++i) {
        if (pts[i].position.z < pts[lo].position.z)
            lo = i;
        if (pts[i].position.z > pts[hi].position.z)
            hi = i;
    }
    for (int32_t k = 0; k < triangles; ++k) {
        const int32_t t = c.near[k];
        const vec3_t& n = c.normals[t];
        // Only triangles whose normal points almost straight down count, which with normals into
        // the solid is a floor's upper face.
        if (n.z > -0.999f)
            continue;
        vec3_t X;
        if (!SegmentTriangleIntersect(c.vertices[t][0], c.vertices[t][2], c.vertices[t][1], n, pts[lo].position,
                                      pts[hi].position, X))
            continue;
        // For example, a lowest point at z 0 and a crossing at z 20 lift every point by 2,
        // previous included, so the lift adds no velocity. Only the first floor found lifts.
        const float rise = (X.z - pts[lo].position.z) / 10.0f;
        for (int32_t i = 0; i < point_count; ++i) {
            pts[i].position.z += rise;
            pts[i].previous.z += rise;
        }
        break;
    }

    // Links: the spheres at their ends and the segments they swept.
    for (int32_t k = 0; k < constraint_count; ++k) {
        const CZPhysConstraint& link = m_constraints[k];
        if (link.kind != CONSTRAINT_LINK || link.a < 0 || link.b < 0 || link.a >= point_count ||
            link.b >= point_count)
            continue;
        CZPhysPoint& A = pts[link.a];
        CZPhysPoint& B = pts[link.b];
        const float r = link.radius;
        // A sphere round everything the link's tests look at (its ends now
        // and before); it grows as pushes move the ends.
        vec3_t centre = (A.position + B.position + A.previous + B.previous) * 0.25f;
        float reach = r + std::max({(A.position - centre).Len(), (B.position - centre).Len(),
                                    (A.previous - centre).Len(), (B.previous - centre).Len()});
        for (int32_t k = 0; k < triangles; ++k) {
            const int32_t t = c.near[k];
            const vec3_t apart = c.centres[t] - centre;
            const float near = reach + c.radii[t];
            if (apart.Dot(apart) > near * near)
                continue;
            const vec3_t& n = c.normals[t];
            const vec3_t& T0 = c.vertices[t][0];
            const vec3_t& T1 = c.vertices[t][1];
            const vec3_t& T2 = c.vertices[t][2];
            // Nothing of the link comes near the triangle's plane: no contact.
            const float da = n.Dot(A.position - T0), db = n.Dot(B.position - T0);
            const float pa = n.Dot(A.previous - T0), pb = n.Dot(B.previous - T0);
            if ((da > r && db > r && pa > r && pb > r) || (da < -r && db < -r && pa < -r && pb < -r))
                continue;
            vec3_t X;
            const bool contact = SphereTriangleTest(T0, T2, T1, n, A.position, r) ||
                                 SphereTriangleTest(T0, T2, T1, n, B.position, r) ||
                                 SegmentTriangleIntersect(T0, T2, T1, n, A.position, B.position, X) ||
                                 SegmentTriangleIntersect(T0, T2, T1, n, A.position, A.previous, X) ||
                                 SegmentTriangleIntersect(T0, T2, T1, n, B.position, B.previous, X);
            if (!contact)
                continue;
            // Both ends are pushed, whichever test found the contact, to −r along the normal, that
            // is, r outside the plane. Their horizontal position then goes three quarters of the
            // way back to the previous one, removing 75% of the sideways motion.
            for (CZPhysPoint* P : {&A, &B}) {
                const float dist = n.Dot(P->position - T0);
                P->position = P->position - n * (dist + r);
                const vec3_t slid = P->position + (P->previous - P->position) * 0.75f;
                P->position.x = slid.x;
                P->position.y = slid.y;
            }
            // The link's sphere is recomputed after a push, so later triangles are tested against
            // where the ends are now.
            centre = (A.position + B.position + A.previous + B.previous) * 0.25f;
            reach = r + std::max({(A.position - centre).Len(), (B.position - centre).Len(),
                                  (A.previous - centre).Len(), (B.previous - centre).Len()});
        }
    }
}

// The body's position becomes the mean of its points. Eight probes run from there: to points r
// along ±x and ±y, and to the midpoints between neighbouring ones. They are tested against
// triangles whose plane lies within 2r of the root bone, with r a quarter of that bone's radius.
// The first crossing moves point 0 and its bone horizontally against the normal by the length from
// the crossing to the probe's end.
bool CZPointBody::ProbeRootAgainstWalls()
{
    if (point_count < 1 || m_points[0].fixed)
        return false;
    const PointBodyCache& c = *cache;
    vec3_t S;
    for (int32_t i = 0; i < point_count; ++i)
        S += m_points[i].position;
    S = S * (1.0f / float(point_count));
    position = S;
    CZBone* rootBone = m_points[0].bone;
    const float r = (rootBone ? rootBone->radius : 0.0f) / 4.0f;
    const vec3_t rootPos = rootBone ? rootBone->position : m_points[0].position;
    const vec3_t E[4] = {S - vec3_t(r, 0, 0), S - vec3_t(0, r, 0), S + vec3_t(r, 0, 0), S + vec3_t(0, r, 0)};
    if (c.triangle_count >= kPhysCacheSize)
        WriteLog("Error: Object cache lager than array!");
    const int32_t triangles = std::min(c.triangle_count, kPhysCacheSize - 1);
    for (int32_t t = 0; t < triangles; ++t) {
        const vec3_t& n = c.normals[t];
        const vec3_t& T0 = c.vertices[t][0];
        if (std::fabs(n.Dot(rootPos - T0)) > 2.0f * r)
            continue;
        for (int k = 0; k < 4; ++k) {
            const vec3_t ends[2] = {E[k], (E[k] + E[(k + 1) % 4]) * 0.5f};
            for (const vec3_t& Q : ends) {
                vec3_t X;
                if (!SegmentTriangleIntersect(T0, c.vertices[t][2], c.vertices[t][1], n, S, Q, X))
                    continue;
                vec3_t h(n.x, n.y, 0.0f);
                h.normalize();
                m_points[0].position -= h * (Q - X).Len();
                if (rootBone)
                    rootBone->position = m_points[0].position;
                return true;
            }
        }
    }
    return false;
}

// ---- rigid bodies and the mover ----------------------------------------------------------------

void CZPointBody::CollideWithRigidBody(CZRigidBody& rigid)
{
    // Only a ragdoll that is not applied is affected. A rigid point within radius of the root bone
    // is separated to exactly radius, weighted by mass. With radius 10, distance 6 and masses 1
    // and 1, the rigid point moves 2 one way, and the bone and point 0 move 2 the other. Each
    // contact wakes the body and records the ragdoll's owner as the hit, with index −1.
    if (applied || point_count < 1)
        return;
    CZPhysPoint& p = m_points[0];
    CZBone* b = p.bone;
    if (!b)
        return;
    const float R = rigid.Radius();
    if ((rigid.Centre() - p.position).Len() > R + b->radius)
        return;
    bool moved = false;
    for (int32_t i = 0; i < rigid.point_count; ++i) {
        CZPhysPoint& Q = rigid.points[i];
        vec3_t dir = b->position - Q.position;
        const float d = dir.Len();
        if (!(d <= radius) || !(Q.mass + p.mass > 0.0f))
            continue;
        if (d > 0.0f)
            dir = dir * (1.0f / d);
        rigid.Wake();
        const float k = (radius - d) / (Q.mass + p.mass);
        Q.position -= dir * (k * Q.mass);
        b->position += dir * (k * p.mass);
        p.position += dir * (k * p.mass);
        rigid.touched = 1;
        rigid.last_hit_index = -1;
        rigid.last_hit_object = m_bonesOwner;
        moved = true;
    }
    // After a push, the rigid body relaxes and meets the level once, and the root is kept out of
    // walls.
    if (moved) {
        rigid.Relax();
        rigid.LevelContacts();
        ProbeRootAgainstWalls();
    }
}

// The mover counts as a sphere of radius M centred M above its point. Within 2M plus the bone
// radius, the mover is collided again. Only within (M + bone radius / 2) / 2 is anything pushed:
// the root moves away by its speed unless it is fixed, and the mover moves back by its last step's
// length. With M 20 and a bone radius of 8, these distances are 48 and 12.
void CZPointBody::CollideWithMover(CZCharacterBody& mover)
{
    if (applied || point_count < 1)
        return;
    CZPhysPoint& p = m_points[0];
    CZBone* b = p.bone;
    if (!b)
        return;
    const float M = float(mover.radius);
    const vec3_t c = mover.point.position + vec3_t(0, 0, M);
    vec3_t dir = b->position - c;
    const float d = dir.Len();
    if (!(2.0f * M + b->radius > d))
        return;
    if (d > 0.0f)
        dir = dir * (1.0f / d);
    if ((M + b->radius / 2.0f) / 2.0f > d) {
        if (!p.fixed) {
            b->position += dir * p.speed;
            p.position += dir * p.speed;
        }
        mover.point.position -= dir * (mover.point.position - mover.point.previous).Len();
    }
    mover.Collide();
}
