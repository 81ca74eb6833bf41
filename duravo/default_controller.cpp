/*
 * Handles messages for objects that have no script name. On creation it records a physics
 * animation by handle. When notified it spawns a gib fountain at the point hit and throws gibs. On
 * damage it pushes the physics body along the hit direction.
 */
#include "duravo/default_controller.h"

#include "duravo/game_object.h"
#include "duravo/scene_ports.h"

#include <cstring>

namespace {

// The three ints are reinterpreted as float bits, not converted as numbers.
vec3_t PointFromBits(const int32_t* words)
{
    float f[3];
    std::memcpy(f, words, sizeof f);
    return vec3_t(f[0], f[1], f[2]);
}

} // namespace

CZAniLink* CZDefaultController::PhysicsAnimation() const
{
    CZAniLink* a = ResolveAnimation(physics_animation);
    // Only while it still belongs to this controller's object.
    return a && owner && a->owner == owner ? a : nullptr;
}

void CZDefaultController::HandleMessage(message* m)
{
    if (!m || !owner)
        return;
    switch (m->message_id) {
    case EM_CREATE: {
        physics_animation = kNullHandle;
        // Every class-3 animation overwrites the handle, so the last one in the list is kept.
        for (CZAniLink* a = owner->animations; a; a = a->next)
            if (a->GetAnimationClass() == 3)
                physics_animation = a->Handle();
        break;
    }
    case EM_NOTIFY: {
        const vec3_t b = PointFromBits(&m->i[3]);
        // Only rparam 137 or 144 selects a fountain; any other value spawns nothing.
        const char* fountain = m->rparam == 137 ? "gibs_blood_fountain" : m->rparam == 144 ? "gibs_green_fountain"
                                                                                        : nullptr;
        // The fountain throws its pieces from the point hit.
        if (fountain && ScenePorts().Effects().SpawnObjectAtBone(owner, b, fountain, 0, m->i[6], m->rparam == 137 ? 4 : 17))
            ScenePorts().Physics().ThrowGibs(b, m->rparam, fountain);
        break;
    }
    case EM_DAMAGE: {
        // Damage with rparam over 100 causes no push.
        if (m->rparam > 100)
            break;
        // The surface kind of the hit triangle is not used: no lookup.
        if (CZAniLink* physics = PhysicsAnimation()) {
            const vec3_t dir = PointFromBits(&m->i[3]) - PointFromBits(&m->i[0]);
            const handle_t h = physics->Handle();
            for (int k = 0; k < 3; ++k) {
                // The handle is resolved again before each of the three pushes, so a body that is
                // gone after one push ends the loop.
                CZAniLink* p = ResolveAnimation(h);
                if (!p)
                    break;
                ScenePorts().Physics().ApplyPhysicsImpulse(p, dir, 0, 1.0f, true);
            }
        }
        break;
    }
    default:
        break;
    }
}
