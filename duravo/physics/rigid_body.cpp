/*
 * Simulates a rigid object as a hull of 8 (box) or 16 (prism) mass points held together by
 * distance constraints, and writes its pose back to the owning bone. The constructor builds the
 * hull in bone-local coordinates from the bone's box, and SetOwnerBone moves it into place. Each
 * step integrates the points under gravity, relaxes the constraints, and resolves contacts with
 * cached level triangles, with other rigid bodies and with the character mover, then updates sleep
 * and drives the bone. The cached centre and the touched, contact and last-hit fields are shared
 * by these steps. GatherTriangles or OfferTriangle must fill the cache before LevelContacts reads
 * it.
 */
#include "duravo/physics/rigid_body.h"
#include "duravo/physics/object_triangles.h"
#include "duravo/physics/character_body.h"

#include "core/log.h"
#include "duravo/bone.h"
#include "duravo/game_object.h"
#include "duravo/models/lod3.h"
#include "duravo/occluder.h"
#include "duravo/physics/physics_world.h"
#include "duravo/scene.h"

#include <algorithm>
#include <cmath>

namespace {

// Bounce factors are the share of a point's previous position blended into a pushed position, so
// 0.3 keeps 30% of last step's place. kLargeBody is the radius from which LevelContacts tests hull
// edges instead of a sphere, and kWakeSpeed is the other body's average speed above which HitBy
// wakes a sleeping body.
constexpr float kLevelBounce = 0.3f;
constexpr float kBodyBounce = 0.5f;
constexpr float kLargeBody = 10.0f;
constexpr float kWakeSpeed = 1.0f;

// Triangles as index triples into points; BuildHull copies them into faces, and their winding sets
// the direction of FaceNormal.
const int32_t kBoxFaces[12][3] = {{0, 1, 2}, {2, 3, 0}, {7, 6, 5}, {5, 4, 7}, {4, 1, 0}, {1, 4, 5},
                                  {5, 2, 1}, {2, 5, 6}, {6, 3, 2}, {3, 6, 7}, {7, 0, 3}, {0, 7, 4}};
const int32_t kPrismFaces[24][3] = {{0, 1, 2},    {2, 3, 0},    {7, 6, 5},    {5, 4, 7},   {4, 1, 0},
                                    {1, 4, 5},    {5, 13, 9},   {9, 1, 5},    {6, 3, 2},   {3, 6, 7},
                                    {2, 10, 14},  {14, 6, 2},   {8, 9, 10},   {10, 11, 8}, {15, 14, 13},
                                    {13, 12, 15}, {4, 8, 12},   {8, 4, 0},    {13, 10, 9}, {10, 13, 14},
                                    {7, 15, 11},  {11, 3, 7},   {15, 8, 11},  {8, 15, 12}};
// Point pairs made into constraints flagged as edges, which are the only constraints the contact
// code tests against triangles and faces.
const int32_t kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                  {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// Point pairs made into constraints with the edge flag clear; they only hold the shape and are
// skipped by every contact test.
const int32_t kBoxBraces[20][2] = {{0, 6}, {1, 7}, {2, 4}, {3, 5}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {0, 5},
                                   {0, 7}, {1, 4}, {1, 5}, {1, 6}, {2, 5}, {2, 6}, {2, 7}, {3, 4}, {3, 6}, {3, 7}};

// Blends a point between its last two positions: f = 1 gives position, f = 0 previous, and f =
// 0.25 a quarter of the way from previous.
vec3_t Interp(const CZPhysPoint& p, float f) { return p.position * f + p.previous * (1.0f - f); }

// Takes v by value, so the caller's vector keeps its length.
vec3_t Unit(vec3_t v)
{
    v.normalize();
    return v;
}

// The triangle tests want the corners counter-clockwise about the normal,
// which points into the solid: the cache keeps them in the other order.
bool SegmentCrosses(const GatheredTriangles& c, int32_t t, const vec3_t& p0, const vec3_t& p1, vec3_t& X)
{
    return SegmentTriangleIntersect(c.vertices[t][0], c.vertices[t][2], c.vertices[t][1], c.normals[t], p0, p1, X);
}

} // namespace

// Moves whichever end of edge AB lies nearer the crossing X by s along the part of N perpendicular
// to the edge, directed against v, then blends it with its previous position by bounce. Coincident
// ends give no direction, so nothing moves.
void RigidEdgePush(CZPhysPoint& A, CZPhysPoint& B, const vec3_t& N, const vec3_t& X, const vec3_t& v, float s,
                   float bounce)
{
    const vec3_t ab = A.position - B.position;
    const float len = ab.Len();
    if (len < 1e-5f)
        return;
    // The fraction of the edge from A to X: with A at 0, B at (10,0,0) and X at (3,0,0), r = 0.3,
    // so A is moved.
    const float r = (A.position - X).Len() / len;
    // (ab × N) × ab keeps only the part of N perpendicular to the edge; it is flipped to agree
    // with v, so the subtraction below moves the point opposite v.
    vec3_t w = ab.Cross(N).Cross(ab);
    if (w.Dot(v) < 0.0f)
        w = w * -1.0f;
    w = Unit(w);
    CZPhysPoint& P = r < 0.5f ? A : B;
    P.position = (P.position - w * s) * (1.0f - bounce) + P.previous * bounce;
}

// The name decides the flags: a leading '_' clears collides_with_mover, a leading '*' clears
// star_flag, and '#' as first or second character makes a prism, so "_#crate" is a prism that
// ignores the mover. With no bone the zero box is raised to the minimum half-size.
CZRigidBody::CZRigidBody(const char* modelName, CZBone* bone) : cache(std::make_unique<GatheredTriangles>())
{
    model_name = modelName ? modelName : "";
    collides_with_mover = model_name.empty() || model_name[0] != '_';
    star_flag = model_name.empty() || model_name[0] != '*';
    owner = bone;
    const bool prism = model_name.size() >= 1 && (model_name[0] == '#' || (model_name.size() >= 2 && model_name[1] == '#'));
    m_prism = prism;
    BuildHull(bone ? bone->bbox : vec3_t(), prism);
}

// Rebuilds the hull from the bone's current box while keeping point masses index by index, then
// places it on the bone; a null bone changes nothing. The rebuild is needed because SetOwnerBone
// transforms the current points and expects them in local coordinates.
void CZRigidBody::ResetToBone(CZBone* bone)
{
    if (!bone)
        return;
    float masses[kRigidMaxPoints];
    for (int32_t i = 0; i < point_count; ++i)
        masses[i] = points[i].mass;
    const int32_t count = point_count;
    BuildHull(bone->bbox, m_prism);
    for (int32_t i = 0; i < point_count && i < count; ++i)
        points[i].mass = masses[i];
    SetOwnerBone(bone);
}

// Any zero-size, too small or non-finite half-size is logged, only once per body because of
// m_warnedSmall.
void CZRigidBody::BuildHull(const vec3_t& halfSize, bool prism)
{
    vec3_t h = halfSize;
    if (std::fabs(h.x) < kRigidMinHalfSize || std::fabs(h.y) < kRigidMinHalfSize ||
        std::fabs(h.z) < kRigidMinHalfSize || !std::isfinite(h.x + h.y + h.z)) {
        if (!m_warnedSmall)
            WriteLogParams("Rigid body %s: the bone's box (%.3f, %.3f, %.3f) is too small; each half-size is at least %.1f",
                       model_name.c_str(), double(h.x), double(h.y), double(h.z), double(kRigidMinHalfSize));
        m_warnedSmall = true;
        // Once any component fails, all three go through fix: with minimum m, (-5, 0, NaN) becomes
        // (5, m, m) when 5 ≥ m.
        auto fix = [](float v) { return std::isfinite(v) && std::fabs(v) >= kRigidMinHalfSize ? std::fabs(v) : kRigidMinHalfSize; };
        h = vec3_t(fix(h.x), fix(h.y), fix(h.z));
    }
    const float x = h.x, y = h.y, z = h.z;
    // Corners 0 to 3 lie at -z and corner i + 4 differs from corner i only in z. DriveBone depends
    // on this order, reading 0→3 as x, 0→1 as y and 0→4 as z.
    const vec3_t box[8] = {vec3_t(-x, -y, -z), vec3_t(-x, y, -z), vec3_t(x, y, -z), vec3_t(x, -y, -z),
                           vec3_t(-x, -y, z),  vec3_t(-x, y, z),  vec3_t(x, y, z),  vec3_t(x, -y, z)};
    point_count = prism ? 16 : 8;
    for (int i = 0; i < 8; ++i) {
        points[i] = CZPhysPoint(box[i], 1.0f);
        if (prism) {
            // The same corner with the magnitudes of x and y exchanged.
            const vec3_t& b = box[i];
            const float sx = b.x < 0 ? -1.0f : 1.0f, sy = b.y < 0 ? -1.0f : 1.0f;
            // With x = 4 and y = 2, corner (-4, -2, -z) gives (-2, -4, -z).
            points[8 + i] = CZPhysPoint(vec3_t(sx * y, sy * x, b.z), 1.0f);
        }
    }
    // The add calls below give 32 constraints for a box and 112 for a prism (32 per layer, 20 each
    // way between layers, 8 links), all of which the constraints array must hold.
    constraint_count = 0;
    auto add = [&](int32_t a, int32_t b, uint8_t edge) {
        constraints[constraint_count++] = CZPhysConstraint::Between(points, a, b, edge);
    };
    auto addBox = [&](int32_t offA, int32_t offB, bool edges, bool braces) {
        if (edges)
            for (const auto& e : kBoxEdges)
                add(e[0] + offA, e[1] + offB, 1);
        if (braces)
            for (const auto& e : kBoxBraces)
                add(e[0] + offA, e[1] + offB, 0);
    };
    addBox(0, 0, true, true);
    if (prism) {
        addBox(8, 8, true, true);
        // Braces between the two layers in both directions join the 8 box points and the 8
        // exchanged points.
        addBox(8, 0, false, true);
        addBox(0, 8, false, true);
        // Each box corner is tied to its exchanged twin by an edge constraint.
        for (int32_t i = 0; i < 8; ++i)
            add(i, i + 8, 1);
    }
    face_count = prism ? 24 : 12;
    for (int32_t f = 0; f < face_count; ++f) {
        const int32_t* src = prism ? kPrismFaces[f] : kBoxFaces[f];
        faces[f][0] = src[0];
        faces[f][1] = src[1];
        faces[f][2] = src[2];
        faces[f][3] = -1;
    }
    // Centre and average_speed are reset so readers of the cached values do not see the old hull.
    centre = Centre();
    average_speed = 0.0f;
}

// Only masses are copied: the copy's hull is rebuilt from the bone's box in local coordinates,
// because the constructor does not call SetOwnerBone, and it is marked as cloned.
CZRigidBody* CZRigidBody::Clone() const
{
    auto* copy = new CZRigidBody(model_name.c_str(), owner);
    for (int32_t i = 0; i < point_count && i < copy->point_count; ++i)
        copy->points[i].mass = points[i].mass;
    copy->cloned = true;
    return copy;
}

// Moves local hull points into place: each is offset by the bone's centre and then transformed by
// its matrix. Setting previous equal to position leaves no implied velocity. The points must still
// be local, since a second call would transform them again.
void CZRigidBody::SetOwnerBone(CZBone* bone)
{
    owner_bone = bone;
    if (!bone)
        return;
    for (int32_t i = 0; i < point_count; ++i) {
        CZPhysPoint& p = points[i];
        p.position = (p.position + bone->center).Transform(bone->matrix);
        p.previous = p.position;
        p.velocity = vec3_t();
        p.speed = 0.0f;
    }
    centre = Centre();
}

// Gravity is set on every point each step, and stepping always clears asleep; the result is always
// true.
bool CZRigidBody::Integrate()
{
    asleep = 0;
    for (int32_t i = 0; i < point_count; ++i) {
        points[i].acceleration.z = g_Gravity;
        IntegratePoint(points[i]);
    }
    centre = Centre();
    average_speed = AverageSpeed();
    return true;
}

// The sleep threshold grows with camera distance: t = distance / 2000 with a floor of 0.1, so a
// body 600 away sleeps below 0.3 per step and one 100 away below 0.1.
void CZRigidBody::UpdateSleep(const vec3_t* cameraRoot)
{
    float t = 0.1f;
    if (cameraRoot) {
        t = (centre - *cameraRoot).Len() / 2000.0f;
        if (t <= 0.1f)
            t = 0.1f;
    }
    if (AverageSpeed() >= t) {
        asleep = 0;
        still_frames = 0;
    } else if (still_frames >= 10) {
        for (int32_t i = 0; i < point_count; ++i) {
            points[i].previous = points[i].position;
            points[i].velocity = vec3_t();
            points[i].speed = 0.0f;
        }
        asleep = 1;
        still_frames = 0;
    } else {
        ++still_frames;
        asleep = 0;
    }
}

// Each pass applies the constraints in order on the shared points, so later constraints see the
// corrections of earlier ones.
void CZRigidBody::Relax()
{
    for (int32_t k = 0; k < iterations; ++k)
        for (int32_t i = 0; i < constraint_count; ++i)
            SatisfyConstraint(constraints[i], points, point_count);
}

// Builds the bone's rotation from three hull edges at positions interpolated by g_PhysicsFraction,
// and its position from the mean of all points. A sleeping body is skipped unless force is set;
// fewer than 8 points cannot give the axes.
void CZRigidBody::DriveBone(bool force)
{
    if (!owner_bone || point_count < 8)
        return;
    if (!force && asleep)
        return;
    const float f = g_PhysicsFraction;
    const vec3_t o = Interp(points[0], f);
    const vec3_t X = Unit(Interp(points[3], f) - o);
    const vec3_t Y = Unit(Interp(points[1], f) - o);
    const vec3_t Z = Unit(Interp(points[4], f) - o);
    mat4_t M;
    M.m[0] = X.x, M.m[1] = X.y, M.m[2] = X.z;
    M.m[4] = Y.x, M.m[5] = Y.y, M.m[6] = Y.z;
    M.m[8] = Z.x, M.m[9] = Z.y, M.m[10] = Z.z;
    vec3_t mean;
    for (int32_t i = 0; i < point_count; ++i)
        mean += Interp(points[i], f);
    mean = mean * (1.0f / float(point_count));
    // The hull stands round the box centre, which lies off the bone's origin
    // by the rotated (and scaled) centre: without this the object would jump
    // when it goes physical.
    const vec3_t& s = owner_bone->scale;
    // With centre (0,0,5) and scale (1,1,2), c = (0,0,10) and the bone sits 10 along Z below the
    // mean.
    const vec3_t c(owner_bone->center.x * s.x, owner_bone->center.y * s.y, owner_bone->center.z * s.z);
    const vec3_t offset = X * c.x + Y * c.y + Z * c.z;
    owner_bone->position = mean - offset;
    quat_t q;
    q.QuatFromMatrix(M);
    owner_bone->rotation = q;
}

vec3_t CZRigidBody::Centre() const
{
    vec3_t c;
    for (int32_t i = 0; i < point_count; ++i)
        c += points[i].position;
    return point_count > 0 ? c * (1.0f / float(point_count)) : c;
}

// The mean distance each point moved since the last step, a per-step displacement rather than a
// rate over time.
float CZRigidBody::AverageSpeed() const
{
    float s = 0.0f;
    for (int32_t i = 0; i < point_count; ++i)
        s += (points[i].position - points[i].previous).Len();
    return point_count > 0 ? s / float(point_count) : 0.0f;
}

// The winding of the face tables makes this normal point out of the hull; ContainsPoint and
// BodyContact rely on that.
vec3_t CZRigidBody::FaceNormal(int32_t f) const
{
    const vec3_t& p0 = points[faces[f][0]].position;
    return Unit((points[faces[f][1]].position - p0).Cross(points[faces[f][2]].position - p0));
}

// A point is inside when it lies on or behind every face plane, so a point exactly on a face
// counts as inside.
bool CZRigidBody::ContainsPoint(const vec3_t& p) const
{
    for (int32_t f = 0; f < face_count; ++f) {
        const vec3_t n = FaceNormal(f);
        if (n.Dot(p) - n.Dot(points[faces[f][0]].position) > 0.0f)
            return false;
    }
    return true;
}

// The t at which p + t·d meets face f's plane, or 0 when d is almost parallel to it. With the
// plane z = 0, p = (0,0,-2) and d = (0,0,-2), t = -1.
float CZRigidBody::FaceRayParameter(int32_t f, const vec3_t& p, const vec3_t& d) const
{
    const vec3_t n = FaceNormal(f);
    const float den = n.Dot(d);
    if (std::fabs(den) < 1e-12f)
        return 0.0f;
    return -(n.Dot(p) - n.Dot(points[faces[f][0]].position)) / den;
}

// The bone's radius when it is finite and at least 1. Otherwise the farthest point from the centre
// is used, with a floor of 1, so a hull of half-size 2 reaches about 3.46.
float CZRigidBody::Radius() const
{
    const float r = owner ? owner->radius : 0.0f;
    if (r >= 1.0f && std::isfinite(r))
        return r;
    // Without a usable bone radius the hull's own reach stands in.
    float reach = 1.0f;
    const vec3_t c = Centre();
    for (int32_t i = 0; i < point_count; ++i)
        reach = std::max(reach, (points[i].position - c).Len());
    return reach;
}

// ---- contacts ------------------------------------------------------------------------------------

void CZRigidBody::SetGathered(CZLink* const* objects, int32_t count) { SetGatheredObjects(*cache, objects, count); }

// Point 0's speed widens the gather so a fast body still finds triangles ahead of it.
float CZRigidBody::GatherReach() const { return Radius() + 300.0f + points[0].speed; }

// Uses gather_centre, which only GatherTriangles sets, so triangles offered before it are judged
// against a stale centre.
void CZRigidBody::OfferTriangle(const vec3_t& t0, const vec3_t& t1, const vec3_t& t2, int32_t object,
                                const char* name)
{
    OfferGatheredTriangle(*cache, t0, t1, t2, object, gather_centre, GatherReach(), name);
}

void CZRigidBody::GatherTriangles()
{
    gather_centre = centre;
    GatherTrianglesNear(*cache, gather_centre, GatherReach());
}

// Resolves the hull against the cached triangles and returns touched, which this method only ever
// sets.
bool CZRigidBody::LevelContacts()
{
    GatheredTriangles& c = *cache;
    // At most kPhysCacheSize - 1 triangles are read, whatever triangle_count says.
    const int32_t cached = std::min(c.triangle_count, kPhysCacheSize - 1);
    const vec3_t ctr = Centre();
    contact_point = ctr;
    if (cached <= 0)
        return touched;
    // Records the triangle's owner handle when its object index is in range, otherwise
    // kNullHandle, and the triangle's tag.
    auto hit = [&](int32_t t) {
        last_hit_object = t >= 0 && c.object[t] >= 0 && c.object[t] < c.object_count ? c.objects[c.object[t]]
                                                                                        : kNullHandle;
        last_hit_index = c.tag[t];
    };
    const float R = Radius();
    bool any = false;
    // Large bodies first test the path of their centre, then each hull edge. Small bodies are
    // treated as a sphere of radius R.
    if (R >= kLargeBody) {
        vec3_t m;
        for (int32_t i = 0; i < point_count; ++i)
            m += points[i].previous;
        m = m * (1.0f / float(point_count));
        // The segment runs from the mean of the previous positions to the current centre; after
        // the undo the method returns false even though touched is set.
        for (int32_t t = 0; t < cached; ++t) {
            vec3_t X;
            if (!SegmentCrosses(c, t, m, ctr, X))
                continue;
            // Tunnelled through: the whole step is undone.
            for (int32_t i = 0; i < point_count; ++i)
                points[i].position = points[i].previous;
            touched = 1;
            hit(t);
            return false;
        }
        for (int32_t k = 0; k < constraint_count; ++k) {
            const CZPhysConstraint& e = constraints[k];
            if (!e.edge)
                continue;
            CZPhysPoint& A = points[e.a];
            CZPhysPoint& B = points[e.b];
            const float s = (A.speed + B.speed) * 0.5f;
            vec3_t sum, nsum, X;
            int32_t crossings = 0, last = -1;
            for (int32_t t = 0; t < cached; ++t) {
                const vec3_t& n = c.normals[t];
                // Triangles whose solid side holds the centre are skipped, since the normals point
                // into the solid.
                if (n.Dot(ctr - c.vertices[t][0]) > 0.0f)
                    continue;
                if (!SegmentCrosses(c, t, A.position, B.position, X))
                    continue;
                sum += X;
                nsum += n;
                ++crossings;
                last = t;
                contact_normal = n * -1.0f;
                contact_point = X;
                hit(t);
            }
            if (crossings == 0)
                continue;
            touched = 1;
            any = true;
            const vec3_t N = Unit(nsum);
            // Two or more crossings on a surface that is not horizontal push the edge off the
            // averaged crossing point; otherwise a single end is projected out.
            if (crossings >= 2 && N.z > -0.999f && N.z < 0.999f) {
                const vec3_t Xm = sum * (1.0f / float(crossings));
                RigidEdgePush(A, B, N, Xm, Xm - ctr, s, kLevelBounce);
            } else {
                const vec3_t& T0 = c.vertices[last][0];
                const float d = N.Dot(A.position - T0);
                // The end with positive depth along the inward normal is inside the solid; when A
                // is not, B is pushed.
                CZPhysPoint& P = d <= 0.0f ? B : A;
                const float depth = N.Dot(P.position - T0);
                if (N.z > -0.999f && N.z < 0.999f) {
                    const vec3_t out = P.position - N * depth;
                    const vec3_t mixed = out * 0.7f + P.previous * 0.3f;
                    P.position = vec3_t(mixed.x, mixed.y, out.z);
                } else {
                    P.position = P.position * 0.7f + P.previous * 0.3f;
                    P.position.z = T0.z;
                }
            }
        }
    } else {
        // Every triangle the sphere touches pushes every point.
        for (int32_t t = 0; t < cached; ++t) {
            const vec3_t& n = c.normals[t];
            const vec3_t& T0 = c.vertices[t][0];
            if (!SphereTriangleTest(T0, c.vertices[t][2], c.vertices[t][1], n, ctr, R))
                continue;
            const float depth = R - std::fabs(n.Dot(ctr - T0));
            for (int32_t i = 0; i < point_count; ++i) {
                CZPhysPoint& P = points[i];
                // Each point is pushed by the larger of the sphere's overlap and its own step into
                // the triangle: with R = 5, the centre 3 from the plane and a point that moved 4
                // along n, the push is 4.
                const float push = std::max(depth, n.Dot(P.position - P.previous));
                P.position = (P.position - n * push) * 0.7f + P.previous * 0.3f;
            }
            touched = 1;
            any = true;
            contact_normal = n * -1.0f;
            hit(t);
        }
    }
    // With no contact found above, each point's own step is tested, so a point that passed through
    // a triangle is slid back by its motion along the normal.
    if (!any) {
        for (int32_t i = 0; i < point_count; ++i) {
            CZPhysPoint& P = points[i];
            for (int32_t t = 0; t < cached; ++t) {
                vec3_t X;
                if (!SegmentCrosses(c, t, P.position, P.previous, X))
                    continue;
                const vec3_t& n = c.normals[t];
                P.position = (P.position - n * n.Dot(P.position - P.previous)) * 0.7f + P.previous * 0.3f;
                touched = 1;
                contact_normal = n * -1.0f;
                contact_point = vec3_t();
                hit(t);
            }
        }
    }
    return touched;
}

// Pushes point P of another body out of this hull through the face plane P reached first on its
// way from origin, and pushes that face's three corners the other way by the same size. Both moves
// are blended with previous positions by bounce.
void CZRigidBody::PointPush(CZPhysPoint& P, const vec3_t& origin, float size, float bounce)
{
    int32_t best = 0;
    float bestT = -1e30f;
    bool found = false;
    const vec3_t d = P.position - origin;
    // Only every second face is tried, and faces whose outward normal agrees with the direction
    // from origin to P are skipped.
    for (int32_t f = 0; f < face_count; f += 2) {
        const vec3_t n = FaceNormal(f);
        if (n.Dot(d) > 0.0f)
            continue;
        const float t = FaceRayParameter(f, P.position, d);
        // The negative t nearest zero is the plane met first going back from P toward origin.
        if (t < 0.0f && t > bestT) {
            bestT = t;
            best = f;
            found = true;
        }
    }
    (void)found;
    // When no face qualifies, best stays 0 and face 0 is used.
    const vec3_t push = FaceNormal(best) * -size;
    for (int k = 0; k < 3; ++k) {
        CZPhysPoint& Q = points[faces[best][k]];
        Q.position = (Q.position + push) * (1.0f - bounce) + Q.previous * bounce;
    }
    P.position = (P.position - push) * (1.0f - bounce) + P.previous * bounce;
}

// last_hit_index -1 marks a hit by a body rather than a triangle.
void CZRigidBody::HitBy(CZRigidBody& other)
{
    if (asleep && other.average_speed > kWakeSpeed)
        Wake();
    touched = 1;
    last_hit_index = -1;
    last_hit_object = other.owner_object;
    contact_point = other.centre;
}

void CZRigidBody::BodyContact(CZRigidBody& B, bool secondPass)
{
    CZRigidBody& A = *this;
    if ((A.centre - B.centre).Len() > A.Radius() + B.Radius())
        return;
    A.average_speed = A.AverageSpeed();
    B.average_speed = B.AverageSpeed();
    const float s = (A.average_speed + B.average_speed) * 0.5f;
    // B resolves against A first; secondPass stops the recursion after one level, so each pair is
    // handled both ways.
    if (!secondPass)
        B.BodyContact(A, true);

    int32_t crossed = -1;
    // Casts a 1000-long segment from B's centre into A through each face that looks toward B. When
    // several faces qualify, the last crossed one is kept.
    for (int32_t f = 0; f < A.face_count; ++f) {
        const vec3_t n = A.FaceNormal(f) * -1.0f;
        if (n.Dot(B.centre - A.centre) > -0.001f)
            continue;
        const vec3_t& p0 = A.points[A.faces[f][0]].position;
        const vec3_t& p1 = A.points[A.faces[f][1]].position;
        const vec3_t& p2 = A.points[A.faces[f][2]].position;
        vec3_t X;
        // The outward normal n_out = -n: corners counter-clockwise about it.
        if (SegmentTriangleIntersect(p0, p1, p2, n * -1.0f, B.centre, B.centre + n * 1000.0f, X))
            crossed = f;
    }
    bool contact = false;
    if (crossed < 0) {
        for (int32_t i = 0; i < B.point_count; ++i)
            if (A.ContainsPoint(B.points[i].position)) {
                A.PointPush(B.points[i], B.centre, s, kBodyBounce);
                contact = true;
            }
        if (!contact) {
            for (int32_t k = 0; k < B.constraint_count; ++k) {
                const CZPhysConstraint& e = B.constraints[k];
                if (!e.edge)
                    continue;
                CZPhysPoint& P = B.points[e.a];
                CZPhysPoint& Q = B.points[e.b];
                vec3_t sum, nsum;
                int32_t crossings = 0;
                for (int32_t f = 0; f < A.face_count; ++f) {
                    const vec3_t n = A.FaceNormal(f);
                    vec3_t X;
                    if (!SegmentTriangleIntersect(A.points[A.faces[f][0]].position, A.points[A.faces[f][1]].position,
                                                  A.points[A.faces[f][2]].position, n, P.position, Q.position, X))
                        continue;
                    sum += X;
                    // A normal is only added while the sum stays longer than 0.5, so (0,0,1) and
                    // then (0,0,-1) do not cancel to zero.
                    if ((nsum + n).Len() > 0.5f)
                        nsum += n;
                    ++crossings;
                }
                if (crossings >= 2) {
                    const vec3_t Xm = sum * (1.0f / float(crossings));
                    RigidEdgePush(P, Q, nsum, Xm, A.centre - Xm, s, kBodyBounce);
                    contact = true;
                }
            }
        }
    } else {
        // B's points that are past the crossed face are moved back out along it and halved toward
        // their previous positions.
        const vec3_t n = A.FaceNormal(crossed) * -1.0f;
        const CZPhysPoint& p0 = A.points[A.faces[crossed][0]];
        for (int32_t i = 0; i < B.point_count; ++i) {
            CZPhysPoint& P = B.points[i];
            const float den = P.mass + p0.mass;
            if (den <= 0.0f)
                continue;
            // With masses 1 and 1 and a point 0.5 inside, k = 0.5 and it moves 0.5; with masses 3
            // and 1, k = 0.25 and it moves 0.75.
            const float k = 2.0f * n.Dot(P.position - p0.position) / den;
            if (k <= 0.0f)
                continue;
            P.position = (P.position - n * (k * P.mass)) * 0.5f + P.previous * 0.5f;
            contact = true;
        }
    }
    if (!contact)
        return;
    A.HitBy(B);
    B.HitBy(A);
}

// ---- the character mover --------------------------------------------------------------------

void CZRigidBody::MoverContact(CZCharacterBody& mover)
{
    // Resolves the character mover's sphere, which sits R above its point, against each hull point
    // and then against the hull's centre. Bodies more than 200 beyond their radius are skipped.
    const float R = float(mover.radius);
    const float radius = Radius();
    if ((Centre() - mover.point.position).Len() > radius + 200.0f)
        return;
    vec3_t lastPush;
    // One contact of the mover's sphere round h with the point `at` (a hull
    // point or the centre) within `reach`; the push it made, or none.
    auto contact = [&](const vec3_t& at, float reach, float mass, vec3_t& push) {
        const vec3_t h = mover.point.position + vec3_t(0, 0, R);
        vec3_t e = h - at;
        const float d = e.Len();
        if (!(d < reach))
            return false;
        vec3_t a = at, b = h;
        // A mover more than about 32° above vertical from the point is compared by height alone
        // and marked as standing on the body.
        if (d > 0.0f && e.z / d > 0.85f) {
            // From above: only the height counts, and the mover stands on the body.
            a.x = a.y = b.x = b.y = 0.0f;
            mover.on_body = 1;
        }
        e = a - b;
        const float dist = e.Len();
        if (!(dist < R) || !(mass + 1.0f > 0.0f))
            return false;
        if (dist > 0.0f)
            e = e * (1.0f / dist);
        else
            e = vec3_t(0, 0, -1);
        // Scaled by the point's mass: with R = 30, dist 20 and mass 1, the push is 5 long and
        // points from the mover toward the point.
        push = e * ((R - dist) / (mass + 1.0f));
        return true;
    };
    for (int32_t i = 0; i < point_count; ++i) {
        CZPhysPoint& P = points[i];
        vec3_t push;
        if (!contact(P.position, 2.0f * R, P.mass, push))
            continue;
        P.position += push * P.mass;
        if (push.z > 0.0f)
            push.z = 0.0f;
        // The push's upward part is dropped first, so the mover is never pushed down, and points
        // of mass 25 or more do not shove it.
        if (P.mass < 25.0f)
            mover.point.position -= push;
        Wake();
        touched = 1;
        last_hit_index = -1;
        contact_point = Centre();
        CZGameObject* hero = g_Scene ? g_Scene->FindObjectByName("hero") : nullptr;
        last_hit_object = hero ? hero->Handle() : kNullHandle;
        mover.Collide();
        lastPush = push;
    }
    {
        // The whole hull moves as one, using point 0's mass for every point, and the centre is
        // reached from farther away than a single point.
        const float mass = point_count > 0 ? points[0].mass : 0.0f;
        vec3_t push;
        if (contact(Centre(), 2.0f * R + radius / 1.5f, mass, push)) {
            for (int32_t i = 0; i < point_count; ++i)
                points[i].position += push * points[i].mass;
            if (push.z > 0.0f)
                push.z = 0.0f;
            if (mass < 25.0f)
                mover.point.position -= push;
            Wake();
            touched = 1;
            last_hit_index = -1;
            contact_point = Centre();
            mover.Collide();
            lastPush = push;
        }
    }
    // The most recent push moves the mover once more whatever the mass. When that lifted the
    // mover, previous.z is matched so no vertical speed remains.
    mover.point.position -= lastPush;
    if (lastPush.z < 0.0f)
        mover.point.previous.z = mover.point.position.z;
}
