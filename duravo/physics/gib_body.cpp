/*
 * Gib bodies are single points with a limited life, each carrying the scene object that shows it.
 * The physics world keeps them in its global gib slots. Each Step moves the point under gravity.
 * When needed it regathers the room triangles near the point, then bounces the point off the first
 * triangle its step crosses. Expire deletes the carried object and, for kinds 136, 137 and 144
 * with fountains on, leaves a stain and a fountain clone. CZGibAnimation ties a scene object to a
 * slot by index and places it each frame. ThrowGibs clones matching pool pieces, puts a new body
 * in a free slot for each and launches it.
 */
#include "duravo/physics/gib_body.h"

#include "core/log.h"
#include "core/random.h"
#include "duravo/elements/wall_marks.h"
#include "duravo/game_object.h"
#include "duravo/room_set.h"
#include "duravo/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

GibBody::GibBody(const vec3_t& at, int32_t lifetimeMs, int32_t now)
    : point(at, 1.0f), cache(std::make_unique<GatheredTriangles>())
{
    // Keeping the lifetime at 1 ms or more means LifeLeft never divides by zero or by a negative
    // number.
    if (lifetimeMs < 1) {
        WriteLogParams("Gib: a lifetime of %d ms is taken as 1 ms", lifetimeMs);
        lifetimeMs = 1;
    }
    lifetime = lifetimeMs;
    // The expiry is absolute scene time, so Move, Step and the animation compare it with the clock
    // directly.
    expiry_time = now + lifetimeMs;
    point.acceleration.z = g_Gravity;
}

// Lifetime 2500 with expiry 3500 gives 1.0 at now 1000, 0.5 at now 2250, and a negative value once
// the time passes expiry.
float GibBody::LifeLeft(int32_t now) const { return float(expiry_time - now) / float(lifetime); }

bool GibBody::Move(int32_t now)
{
    if (now > expiry_time)
        return false;
    IntegratePoint(point);
    // Gravity is put back after the integration so the next step starts from it again.
    point.acceleration.z = g_Gravity;
    spin_angles += spin_speed;
    // Step ignores this result; only whether the gib is still alive there decides anything.
    return object != kNullHandle && ResolveGameObject(object) != nullptr;
}

void GibBody::PlaceObject(CZGameObject* obj, int32_t now) const
{
    if (!obj)
        return;
    obj->SetBonePosition(0, point.position);
    const float t = LifeLeft(now);
    // The factor 300 t² makes the spin fade with age: at t 1 the angles are scaled by 300, at t
    // 0.5 only by 75.
    obj->SetBoneRotation(0, spin_angles * (300.0f * t * t));
}

void GibBody::SetGathered(CZLink* const* objects, int32_t count) { SetGatheredObjects(*cache, objects, count); }

void GibBody::OfferTriangle(const vec3_t& t0, const vec3_t& t1, const vec3_t& t2, int32_t object)
{
    OfferGatheredTriangle(*cache, t0, t1, t2, object, gather_position, radius + 300.0f, "gib");
}

void GibBody::GatherTriangles()
{
    // More than 255 gathered objects leaves the old triangles.
    if (cache->object_count > kMaxTriangleObjects)
        return;
    // Triangles are kept up to radius + 300 from the gather position, a wider reach than the
    // radius + 100 Step uses to pick objects.
    GatherTrianglesNear(*cache, gather_position, radius + 300.0f);
}

void GibBody::Bounce(int32_t now)
{
    GatheredTriangles& c = *cache;
    // The cap matches the highest count OfferGatheredTriangle leaves, and a negative count runs no
    // loop.
    const int32_t cached = std::min(c.triangle_count, kPhysCacheSize - 1);
    const float t = LifeLeft(now);
    for (int32_t k = 0; k < cached; ++k) {
        const vec3_t& n = c.normals[k];
        // A plane test using the step's speed as the radius cheaply rejects most triangles before
        // the segment test.
        if (!SphereTouchesPlane(c.vertices[k][0], n, point.position, point.speed))
            continue;
        vec3_t X;
        // Corners go in as 0, 2, 1, the counter-clockwise order the test wants. The segment is
        // this step's motion, from the previous position to the new one.
        if (!SegmentTriangleIntersect(c.vertices[k][0], c.vertices[k][2], c.vertices[k][1], n, point.position,
                                      point.previous, X))
            continue;
        if (count_bounces)
            ++bounce_counter;
        contact_normal = n * -1.0f;
        contact_point = vec3_t();
        // An owner index outside the gathered range yields the null handle rather than a stale
        // entry.
        hit_object = c.object[k] >= 0 && c.object[k] < c.object_count ? c.objects[c.object[k]] : kNullHandle;
        hit_tag = c.tag[k];
        // The point goes back to where it was and is moved against the normal by speed × life
        // left. With speed 9 at t 0.5 that is 4.5 units, so older gibs rebound less.
        point.position = point.previous - n * (t * point.speed);
        // Only the first crossed triangle in cache order is handled in each step.
        return;
    }
}

bool GibBody::Step(bool firstFrames)
{
    const int32_t now = g_GameTime;
    if (now > expiry_time)
        return false;
    Move(now);
    // A negative count means the cache was never filled, so the first step always gathers.
    if (cache->triangle_count < 0 || firstFrames || (point.position - gather_position).Len() >= 100.0f) {
        gather_position = point.position;
        // Room contacts come back as game objects and are copied into a link array, the form
        // SetGathered takes.
        CZGameObject* found[kMaxGatheredObjects];
        const int32_t n = g_Rooms.CollectRoomContactsInSphere(gather_position, radius + 100.0f, found,
                                                              kMaxGatheredObjects);
        CZLink* links[kMaxGatheredObjects];
        for (int32_t i = 0; i < n; ++i)
            links[i] = found[i];
        SetGathered(links, n);
        GatherTriangles();
    }
    Bounce(now);
    return true;
}

void GibBody::Expire()
{
    CZGameObject* obj = ResolveGameObject(object);
    if (fountains && obj && g_Scene) {
        const char* name = kind == 136 || kind == 137 ? "gibs_blood_fountain" : kind == 144 ? "gibs_green_fountain"
                                                                                            : nullptr;
        if (name) {
            // The fountain's stain on the ground below where the gib last was.
            PutMarkAtDirection(point.previous, vec3_t(0, 0, -1), kind == 144 ? 17 : 4, 80.0f, -1.0f, -1.0f);
            if (CZGameObject* f = g_Scene->CloneObject(name)) {
                f->SetBonePosition(0, point.position);
                WriteLogParams("Gibs: a %s where a gib fell at %d %d %d", name, int(point.position.x),
                               int(point.position.y), int(point.position.z));
            }
        }
    }
    if (obj && g_Scene)
        g_Scene->DeleteObject(obj);
    // The handle is dropped so nothing later resolves the deleted object.
    object = kNullHandle;
}

GibBody* GibInSlot(int32_t index)
{
    if (index < 0 || index >= kGibSlots)
        return nullptr;
    // A slot holding some other CZGibBody type yields null here.
    return dynamic_cast<GibBody*>(g_PhysicsWorld.gibs[index]);
}

int32_t AddGibBody(GibBody* gib)
{
    for (int32_t i = 0; i < kGibSlots; ++i)
        if (!g_PhysicsWorld.gibs[i]) {
            g_PhysicsWorld.gibs[i] = gib;
            return i;
        }
    WriteLogParams("Physics: all %d gib slots are taken", kGibSlots);
    // On failure the slot array does not take the gib; the caller still owns it.
    return -1;
}

void RemoveGibBody(int32_t index)
{
    if (index < 0 || index >= kGibSlots || !g_PhysicsWorld.gibs[index])
        return;
    CZGibBody* body = g_PhysicsWorld.gibs[index];
    GibBody* gib = dynamic_cast<GibBody*>(body);
    // The slot is emptied before deleting, so nothing can find a gib that is being deleted.
    g_PhysicsWorld.gibs[index] = nullptr;
    // A body of another type is deleted without touching any scene object.
    if (!gib) {
        delete body;
        return;
    }
    if (CZGameObject* obj = ResolveGameObject(gib->object); obj && g_Scene)
        g_Scene->DeleteObject(obj);
    delete gib;
}

// ---- gib animation ---------------------------------------------------------------------

CZGibAnimation::~CZGibAnimation()
{
    // An index outside 0..127 is only logged; no slot is removed.
    if (gib_index < 0 || gib_index > 127) {
        WriteLog("Ivalid gib index!");
        return;
    }
    // The carried object is this animation's owner when it goes with it:
    // the gib forgets it rather than delete it twice.
    if (GibBody* gib = GibInSlot(gib_index); gib && owner && gib->object == owner->Handle())
        gib->object = kNullHandle;
    RemoveGibBody(gib_index);
}

void CZGibAnimation::Apply(uint32_t)
{
    if (gib_index < 0 || gib_index > 127) {
        // `word` is a one-shot flag, so the log and the delete happen once and not at every later
        // Apply.
        if (word == 0) {
            WriteLog("Ivalid gib index!");
            word = 1; // reported; the object goes at the next dispatch
            if (g_Scene && owner)
                g_Scene->DeleteObject(owner);
        }
        return;
    }
    GibBody* gib = GibInSlot(gib_index);
    // Resolving the owner's handle skips an owner the scene has already dropped.
    CZGameObject* obj = owner ? ResolveGameObject(owner->Handle()) : nullptr;
    if (!gib || !obj)
        return;
    gib->PlaceObject(obj, g_GameTime);
    // The object goes 3000 ms after the gib's expiry: with expiry 3500, once the game time passes
    // 6500.
    if (gib->expiry_time + 3000 < g_GameTime && g_Scene)
        g_Scene->DeleteObject(owner);
}

// ---- gib fountains ------------------------------------------------------------------------

namespace {

CZGibAnimation* GibAnimationOf(CZGameObject* obj)
{
    for (CZAniLink* a = obj ? obj->animations : nullptr; a; a = a->next)
        if (a->GetAnimationClass() == 5)
            return static_cast<CZGibAnimation*>(a);
    return nullptr;
}

// -1 .. 1 from the engine's generator.
float Spread() { return float(EngineRand() - 16383) / 16383.0f; }

} // namespace

int32_t ThrowGibs(const vec3_t& at, int32_t kind, const char* fountain, const GibThrow& how)
{
    if (!g_Scene || !fountain)
        return 0;
    const size_t length = std::strlen(fountain);
    int32_t thrown = 0;
    for (int32_t i = 0; i < g_Scene->PoolCount(); ++i) {
        CZGameObject* piece = g_Scene->PoolAt(i);
        // A piece must be named as the fountain followed by "_": for fountain "gibs_x",
        // "gibs_x_arm" matches but "gibs_xy" does not.
        if (!piece || std::strncmp(piece->name, fountain, length) != 0 || piece->name[length] != '_' ||
            !GibAnimationOf(piece))
            continue;
        auto body = std::make_unique<GibBody>(at, how.lifetime, g_GameTime);
        const int32_t slot = AddGibBody(body.get());
        // A full slot table stops the whole throw; the unique_ptr deletes the body that was not
        // taken.
        if (slot < 0)
            break;
        GibBody* gib = body.release(); // the world's slot owns it now
        CZGameObject* obj = g_Scene->CloneObject(piece->name, ADD_DYNAMIC);
        CZGibAnimation* ani = GibAnimationOf(obj);
        // A clone that is null or has no gib animation gives up its slot, and RemoveGibBody
        // deletes the body.
        if (!ani) {
            RemoveGibBody(slot);
            continue;
        }
        ani->gib_index = slot;
        gib->object = obj->Handle();
        gib->kind = kind;
        gib->fountains = 1;
        gib->radius = how.radius;
        // Outwards in any direction and upwards, no two alike.
        const float angle = float(EngineRand() % 360) * kDegToRad;
        vec3_t v(std::cos(angle) * 0.6f, std::sin(angle) * 0.6f, 0.8f + 0.2f * Spread());
        v.normalize();
        // The velocity is set through the previous position: `at` less v times speed scaled by 0.6
        // to 1.0, since Spread runs from -1 to 1.
        gib->point.previous = at - v * (how.speed * (0.8f + 0.2f * Spread()));
        // The spin per step is random in -12..12 on each axis.
        gib->spin_speed = vec3_t(Spread() * 12.0f, Spread() * 12.0f, Spread() * 12.0f);
        // Placing the object now shows it at `at` before the first physics step.
        gib->PlaceObject(obj, g_GameTime);
        ++thrown;
    }
    WriteLogParams("Gibs: %s throws %d", fountain, thrown);
    return thrown;
}
