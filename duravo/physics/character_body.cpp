/*
 * Moves the player's character body through one physics step and keeps it out of nearby geometry.
 * Step applies Move's vertical impulses and integration, regathers the surroundings when the head
 * has moved more than 100 from the last gather point, damps horizontal motion and runs Collide.
 * EndStep damps again and ends the jump request. Gather puts room contacts and nearby dynamic
 * objects into the cache, BuildCache turns their triangles into corners, normals and horizontal
 * normals, and Collide tests probe segments and rings against those entries. CharacterMover owns
 * the one body registered as the physics world's character and ties it to the root bone of the
 * object it follows.
 */
#include "duravo/physics/character_body.h"

#include "core/log.h"
#include "duravo/game_object.h"
#include "duravo/physics/object_triangles.h"
#include "duravo/physics/physics_world.h"
#include "duravo/room_set.h"
#include "duravo/scene.h"

#include <algorithm>
#include <cmath>

namespace {

// The last slot is held back: OfferTriangle keeps writing into it when the cache is full, and
// Collide tests no more than this many.
constexpr int32_t kCacheLimit = kPhysCacheSize - 1; // 1999 triangles are tested

bool InFront(const vec3_t& n, const vec3_t& t0, const vec3_t& p) { return n.Dot(p - t0) > 0.0f; }

// The eight vectors of the probe ring for r (X = (r, 0, 0), Y = (0, r, 0)).
void Ring(float r, float scale, vec3_t out[8])
{
    // With r=10 and scale 1: out[0]=(-10,0,0), out[4]=(10,0,0), out[5]=(10,10,0)/1.7≈(5.9,5.9,0);
    // the eight run round in order, so out[k] to out[k+1] with wrap closes an octagon.
    const vec3_t X(r * scale, 0, 0), Y(0, r * scale, 0);
    out[0] = X * -1.0f;
    out[1] = (X * -1.0f - Y) * (1.0f / 1.7f);
    out[2] = Y * -1.0f;
    out[3] = (X - Y) * (1.0f / 1.7f);
    out[4] = X;
    out[5] = (X + Y) * (1.0f / 1.7f);
    out[6] = Y;
    out[7] = (Y - X) * (1.0f / 1.7f);
}

} // namespace

void CZCharacterBody::Move()
{
    CZPhysPoint& p = point;
    // On the ground a jump sets the upward acceleration and crouching without support overrides
    // it; previous.z is set to position.z so the vertical difference between them is dropped
    // before integrating.
    if (grounded) {
        if (jump_requested)
            p.acceleration.z = 200.0f;
        // Tested after the jump, so it wins.
        if (crouched && unsupported)
            p.acceleration.z = -40.0f;
        p.previous.z = p.position.z;
    } else if (jump_requested) {
        p.acceleration.z = 230.0f;
        p.previous.z = p.position.z;
    } else {
        // Acceleration is zeroed after every integration, so in the air this is -24 for the step
        // rather than a growing sum.
        p.acceleration.z -= 24.0f;
    }
    IntegratePoint(p);
    p.acceleration = vec3_t();
    head = p.position + vec3_t(0, 0, 80);
    // The contact flags are cleared here and set again only by Collide, so they describe the
    // current step.
    floor_contact = grounded = wall_contact = 0;
}

void CZCharacterBody::Step(bool firstFrames)
{
    // Marked unsupported until Collide's vertical probes meet a triangle counted as floor.
    unsupported = 1;
    Move();
    // Regathers in the first frames, before any gather, or once the head is more than 100 from the
    // gather point; Gather looks radius+100 round that point.
    if (firstFrames || !gathered || (head - gather_point).Len() > 100.0f)
        Gather();
    CZPhysPoint& p = point;
    const float z = p.position.z;
    // Horizontal motion is divided by 1.2 (a step of 12 becomes 10); z is restored so only x and y
    // are damped.
    p.position = p.previous + (p.position - p.previous) * (1.0f / 1.2f);
    p.position.z = z;
    RefreshInterpolated();
    // Landings are recorded afresh by this step's Collide.
    landing = 0;
    hardest_landing = 0;
    Collide();
}

void CZCharacterBody::RefreshInterpolated()
{
    const float f = g_PhysicsFraction;
    interpolated = point.position * f + point.previous * (1.0f - f);
}

void CZCharacterBody::EndStep()
{
    CZPhysPoint& p = point;
    const float z = p.position.z;
    // A second horizontal damping by 1.1: a step of 11 becomes 10.
    p.position = p.previous + (p.position - p.previous) * (1.0f / 1.1f);
    p.position.z = z;
    RefreshInterpolated();
    // A jump request lasts for one step.
    jump_requested = 0;
    if (hardest_landing != 0)
        WriteLogParams("Character body: landed from a fall of %d a step at %d %d %d", -hardest_landing,
                       int(p.position.x), int(p.position.y), int(p.position.z));
}

// ---- the surroundings -----------------------------------------------------------------------

void CZCharacterBody::Gather()
{
    gather_point = head;
    gathered = 1;
    CZGameObject* found[kMaxGatheredObjects];
    const float r = float(radius) + 100.0f;
    // Rooms fill the array first; each scene search appends from n and returns the new count,
    // bounded by kMaxGatheredObjects.
    int32_t n = g_Rooms.CollectRoomContactsInSphere(gather_point, r, found, kMaxGatheredObjects);
    if (g_Scene) {
        n = g_Scene->FindDynamicObjectsInSphere(gather_point, r, found, 1, 8, n, kMaxGatheredObjects);
        n = g_Scene->FindDynamicObjectsInSphere(gather_point, r, found, 1, 9, n, kMaxGatheredObjects);
    }
    SetGathered(found, n);
    BuildCache();
}

void CZCharacterBody::SetGathered(CZGameObject* const* objects, int32_t count)
{
    // Clamped so a negative or oversized count cannot index past the handle array.
    count = std::clamp(count, 0, kMaxGatheredObjects);
    for (int32_t i = 0; i < count; ++i)
        cache->objects[i] = objects[i] ? objects[i]->Handle() : kNullHandle;
    cache->object_count = count;
}

void CZCharacterBody::BuildCache()
{
    cache->count = 0;
    for (int32_t i = 0; i < cache->object_count; ++i) {
        const CZGameObject* obj = ResolveGameObject(cache->objects[i]);
        // Unresolved handles are skipped, as is geometry class 5, which the writer names
        // notcollision; class 7 (ladder in the writer) gets flag 1, which Collide treats as
        // standing contact only.
        if (!obj || (obj->superclass_id == 1 && obj->class_id == 5))
            continue;
        const uint8_t flag = obj->superclass_id == 1 && obj->class_id == 7 ? 1 : 0;
        ForEachObjectTriangle(obj, [&](const vec3_t& a, const vec3_t& b, const vec3_t& c) { OfferTriangle(a, b, c, flag); });
    }
}

void CZCharacterBody::OfferTriangle(const vec3_t& t0, const vec3_t& t1, const vec3_t& t2, uint8_t flag)
{
    CharacterBodyCache& c = *cache;
    // Normal from (t2-t0)x(t1-t0); the negated test also drops a NaN length, and triangles under
    // 0.001 are dropped as degenerate.
    vec3_t n = (t2 - t0).Cross(t1 - t0);
    if (!(n.Len() >= 0.001f))
        return;
    n.normalize();
    // Counter-clockwise about n: t0, t2, t1.
    if (!SphereTriangleTest(t0, t2, t1, n, head, float(radius) + 200.0f))
        return;
    // When the cache is full every new triangle overwrites the last slot.
    const int32_t slot = std::clamp(c.count, 0, kCacheLimit);
    c.corners[slot][0] = t0;
    c.corners[slot][1] = t2;
    c.corners[slot][2] = t1;
    c.normals[slot] = n;
    // The normal with z dropped and renormalised; it stays zero for a horizontal triangle, so wall
    // pushes along it do nothing.
    vec3_t flat(n.x, n.y, 0.0f);
    if (flat.Len() > 0.0f)
        flat.normalize();
    c.flat[slot] = flat;
    c.flags[slot] = flag;
    if (++c.count >= kPhysCacheSize) {
        WriteLog("WARNING");
        c.count = kCacheLimit;
    }
}

// ---- the collision --------------------------------------------------------------------------

void CZCharacterBody::Collide()
{
    CharacterBodyCache& c = *cache;
    CZPhysPoint& p = point;
    int32_t contacts = 0;
    const float r = float(radius / 3);
    vec3_t motion = p.position - p.previous;
    if (motion.Len() > 0.0f)
        motion.normalize();
    // The place and speed before any push; the final clamp compares the result against them.
    before_collision = p.position;
    speed = (p.position - p.previous).Len();
    if (c.count > kPhysCacheSize)
        WriteLog("More indexes than PHYS_CACHE_SIZE");
    const int32_t tested = std::min(c.count, kCacheLimit);

    // The first pass; a ceiling met by a body that was crouched keeps it
    // crouched and starts the pass again with the lower probes.
    for (bool again = true; again;) {
        again = false;
        // A crouched body in the air uses half heights: top 75 and head 40 above the feet instead
        // of 150 and 80.
        const float h = crouched && !grounded ? 2.0f : 1.0f;
        vec3_t top = p.position + vec3_t(0, 0, 150.0f / h);
        vec3_t headp = p.position + vec3_t(0, 0, 80.0f / h);
        vec3_t ring[8], wide[8];
        Ring(r, 1.0f, ring);
        Ring(r, 1.3f, wide);
        const vec3_t probes[4] = {vec3_t(-r, 0, 0), vec3_t(0, -r, 0), vec3_t(r, 0, 0), vec3_t(0, r, 0)};
        auto ringHits = [&](const vec3_t& at, const vec3_t* v, int32_t t, vec3_t& X) {
            for (int k = 0; k < 8; ++k)
                if (SegmentTriangleIntersect(c.corners[t][0], c.corners[t][1], c.corners[t][2], c.normals[t],
                                             at + v[k], at + v[(k + 1) % 8], X))
                    return true;
            return false;
        };
        for (int32_t t = 0; t < tested && !again; ++t) {
            const vec3_t* T = c.corners[t];
            const vec3_t& n = c.normals[t];
            // A triangle with both the head and top points in front of its plane is skipped.
            if (InFront(n, T[0], headp) && InFront(n, T[0], top))
                continue;
            if (!SphereTriangleTest(T[0], T[1], T[2], n, headp, 200.0f))
                continue;
            vec3_t X;
            // a. Flagged triangles only tell that the body stands on them.
            if (c.flags[t]) {
                if (ringHits(headp, wide, t, X)) {
                    grounded = floor_contact = 1;
                    if (n.z < 0.1f)
                        wall_contact = 1;
                }
                if (ringHits(p.position, wide, t, X)) {
                    grounded = floor_contact = 1;
                    if (std::fabs(n.z) < 0.1f)
                        wall_contact = 1;
                }
            }
            // b. Four vertical probes from the top down to the feet.
            for (const vec3_t& V : probes) {
                const vec3_t upper = top + V * 0.5f;
                const vec3_t lower = p.position + V * 0.5f;
                if (!SegmentTriangleIntersect(T[0], T[1], T[2], n, upper, lower, X))
                    continue;
                const float toTop = (X - upper).Len();
                const float toBottom = (X - lower).Len();
                // A hit nearer the top than the feet, for a body crouched last step but not now,
                // counts as a ceiling: it crouches again and the pass restarts.
                if (toTop < toBottom && !crouched && crouched_before) {
                    crouched = 1;
                    again = true;
                    break;
                }
                const float step = std::trunc(p.position.z - p.previous.z);
                // A fall is recorded only on a triangle with n.z below -0.5 and a vertical step
                // below -30: a step of -45.7 gives landing -45; hardest_landing keeps the most
                // negative.
                landing = n.z < -0.5f && step < -30.0f ? int32_t(step) : 0;
                hardest_landing = std::min(hardest_landing, landing);
                // Those triangles lift the body straight up; others push it back along the normal,
                // in each case by the nearer of the two probe ends.
                const vec3_t push = n.z < -0.5f ? vec3_t(0, 0, -1) : n;
                p.position -= push * std::min(toTop, toBottom);
                top = p.position + vec3_t(0, 0, 150.0f / h);
                headp = p.position + vec3_t(0, 0, 80.0f / h);
                ++contacts;
                if (n.z < -0.5f) {
                    floor_contact = 1;
                    unsupported = 0;
                }
            }
            if (again)
                break;
            // c. The ring round the head, else the ring round the top, pushes
            // the body off walls along the horizontal normal.
            const vec3_t& flat = c.flat[t];
            if (ringHits(headp, ring, t, X) || ringHits(top, ring, t, X)) {
                // The push grows with how much of the motion runs along the horizontal normal: at
                // speed 10 straight into a wall it is 10, sliding parallel it is 0.
                p.position -= flat * (std::fabs(flat.Dot(motion)) * speed);
                top = p.position + vec3_t(0, 0, 150.0f / h);
                headp = p.position + vec3_t(0, 0, 80.0f / h);
                ++contacts;
            }
        }
    }

    // The swept pass for a fall or a fast body.
    const float h = crouched && !grounded ? 2.0f : 1.0f;
    const float vertical = p.position.z - p.previous.z;
    // The swept pass runs only for a vertical change over 30 without floor contact, or for a speed
    // over 50.
    if ((!floor_contact && std::fabs(vertical) > 30.0f) || speed > 50.0f) {
        for (int32_t t = 0; t < tested; ++t) {
            const vec3_t* T = c.corners[t];
            const vec3_t& n = c.normals[t];
            if (InFront(n, T[0], p.previous))
                continue;
            vec3_t X;
            const bool falling = p.position.z < p.previous.z;
            if (falling) {
                if (!SegmentTriangleIntersect(T[0], T[1], T[2], n, p.previous, p.position, X))
                    continue;
                const float step = std::trunc(p.position.z - p.previous.z);
                p.position -= n * (X - p.position).Len();
                ++contacts;
                if (n.z < -0.5f) {
                    landing = step < -30.0f ? int32_t(step) : 0;
                    hardest_landing = std::min(hardest_landing, landing);
                }
            } else {
                const vec3_t top = p.position + vec3_t(0, 0, 150.0f / h);
                // Rising: the segment runs from the top point moved once more by the motion back
                // to the top point, and the hit pushes the body back along the normal.
                if (!SegmentTriangleIntersect(T[0], T[1], T[2], n, top + (p.position - p.previous), top, X))
                    continue;
                p.position -= n * (X - top).Len();
                ++contacts;
            }
        }
    }

    // The collision never reverses the motion nor lengthens it.
    const vec3_t was = before_collision - p.previous;
    const vec3_t now = p.position - p.previous;
    // A push that reversed the motion cancels the step; one that lengthened it is cut back to the
    // original length along the new direction: was 10, now 12 gives 10.
    if (now.Dot(was) < 0.0f) {
        p.position = p.previous;
    } else if (now.Len() > was.Len()) {
        vec3_t d = now;
        d.normalize();
        p.position = p.previous + d * was.Len();
    }
    // After a contact that lifted the body, previous.z is raised so the lift is not carried into
    // the next step, unless a jump is under way.
    if (contacts > 0 && p.previous.z < p.position.z && !jump_requested)
        p.previous.z = p.position.z;
    crouched_before = crouched;
    head = p.position + vec3_t(0, 0, 80);
}

// ---- the player's mover -------------------------------------------------------------------

CharacterMover::~CharacterMover()
{
    // Deletes the body only while it is still the world's character, then clears that slot.
    if (m_body && g_PhysicsWorld.character == m_body) {
        delete m_body;
        g_PhysicsWorld.character = nullptr;
    }
}

CZCharacterBody* CharacterMover::Body() const
{
    // Null when the world's character is some other body.
    return m_body && g_PhysicsWorld.character == m_body ? m_body : nullptr;
}

CZCharacterBody* CharacterMover::Follow(CZGameObject* object)
{
    if (!object || object->bone_count < 1)
        return nullptr;
    CZBone& root = object->bones[0];
    CZCharacterBody* body = Body();
    if (!body) {
        // Only one body may be the world's character at a time.
        if (g_PhysicsWorld.character)
            return nullptr; // another mover's body
        body = m_body = g_PhysicsWorld.character = new CZCharacterBody(root.position);
        m_placed = root.position;
        WriteLogParams("Character body: %s at %d %d %d", object->name, int(root.position.x), int(root.position.y),
                       int(root.position.z));
    }
    CZPhysPoint& p = body->point;
    // What the collisions did since the last call takes the object back.
    vec3_t at = root.position;
    // Example: placed at x 100 on the last call and moved by collisions to 104, the root bone goes
    // 4 further in x; z is left to the object.
    at.x += p.position.x - m_placed.x;
    at.y += p.position.y - m_placed.y;
    if (at.x != root.position.x || at.y != root.position.y)
        object->SetBonePosition(0, at);
    // The body stands where the object now stands, with no horizontal
    // motion of its own: the walk is the object's, so that after the steps
    // the body's place less this one is only what the collisions did.
    p.previous.x = p.position.x = at.x;
    p.previous.y = p.position.y = at.y;
    // Recorded so the next call can tell what the collisions did.
    m_placed = p.position;
    return body;
}
