#include "duravo/respawn_controller.h"

#include "core/log.h"
#include "core/random.h"
#include "core/serial_stream.h"
#include "duravo/native_controllers.h"
#include "duravo/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The live hero, or null.
CZGameObject* Hero(handle_t h) { return ResolveGameObject(h); }

vec3_t BoneZeroPosition(const CZGameObject* obj)
{
    return obj && obj->bone_count > 0 ? obj->bones[0].position : vec3_t(0.0f, 0.0f, 0.0f);
}

// The last walking animation (animation class 2) of the object's list.
CZAniLink* LastWalkAnimation(CZGameObject* obj)
{
    CZAniLink* walk = nullptr;
    for (CZAniLink* a = obj ? obj->GetAniLink() : nullptr; a; a = a->GetChild())
        if (a->GetAnimationClass() == 2)
            walk = a;
    return walk;
}

// The creatures that sit where they are placed keep the spawner's heading.
bool KeepsSpawnerHeading(const char* name)
{
    return std::strcmp(name, "grandmom_sit") == 0 || std::strcmp(name, "sleeping_bomj") == 0;
}

} // namespace

void CZRespawnController::Serialize(SerialStream* stream)
{
    if (!stream)
        return;
    stream->TransferByte(&active);
    stream->TransferDword(&spawned_id);
    stream->TransferDword(&spawn_count);
    stream->TransferByte(&spawn_request);
}

void CZRespawnController::HandleMessage(message* m)
{
    if (!m || !owner)
        return;
    switch (m->message_id) {
    case EM_CREATE: {
        owner->CreateTimer(40 + EngineRand() % 20, -1);
        // The spawner itself need not be updated for a long while.
        owner->update_stamp += 500000;
        CZGameObject* h = g_Scene ? g_Scene->FindObjectByName("hero") : nullptr;
        hero = HandleOf(h);
        if (spawn_count == 0) {
            active = 0;
            WriteLogParams("%s goes inactive", owner->name);
            spawn_count = 1; // held back for a later activation
        }
        if (activator_count < 1)
            WriteLogParams("%s has no activators", owner->name);
        break;
    }
    case EM_TIME:
        Check();
        break;
    case EM_NOTIFY:
        if (m->lparam == RESPAWN_SPAWN_NOW) {
            active = 1;
            Spawn();
        } else if (m->lparam == RESPAWN_DISABLE) {
            WriteLogParams("Disable respawn %s", owner->name);
            active = 0;
        } else if (m->lparam == RESPAWN_ENABLE) {
            active = 1;
        }
        break;
    default:
        break;
    }
}

bool CZRespawnController::HeroInActivator(const CZGameObject* heroObject) const
{
    if (!heroObject)
        return false;
    const vec3_t h = BoneZeroPosition(heroObject);
    for (int32_t i = 0; i < activator_count && i < 5; ++i) {
        const Activator& a = activators[i];
        const float dx = h.x - a.position.x, dy = h.y - a.position.y;
        if (std::sqrt(dx * dx + dy * dy) <= a.radius && std::fabs(h.z - a.position.z) < 250.0f)
            return true;
    }
    return false;
}

void CZRespawnController::Check()
{
    if (!active || !g_Scene)
        return;
    if (spawned_id != 0 && g_Scene->FindObjectById(spawned_id))
        return;
    if (spawn_count < 1) {
        g_Scene->DeleteObject(owner);
        return;
    }
    // Without a hero the spawner checks at its shortest interval.
    CZGameObject* heroObject = Hero(hero);
    const float d = heroObject ? (BoneZeroPosition(owner) - BoneZeroPosition(heroObject)).Len() : 0.0f;

    // A spawner far from the hero checks less often: its timer is held back
    // for max(d / 30, 40) ms.
    owner->update_stamp = uint32_t(g_GameTime + 10000);
    if (owner->animations) {
        const int32_t i = int32_t(std::max(d / 30.0f, 40.0f));
        owner->update_stamp = uint32_t(i);
        owner->animations->stamp = uint32_t(g_GameTime + i);
    }

    if (activator_count < 1) {
        if (spawn_count != 0)
            spawn_request = 1;
    } else if (HeroInActivator(heroObject)) {
        spawn_request = 1;
    }
    if (spawn_request)
        Spawn();
}

void CZRespawnController::Spawn()
{
    if (!g_Scene || !owner)
        return;
    CZGameObject* obj = g_Scene->CloneObject(spawn_name, ADD_DYNAMIC);
    if (!obj) {
        WriteLogParams("%s failed to spawn %s!", owner->name, spawn_name);
        active = 0;
        g_Scene->DeleteObject(owner);
        return;
    }
    vec3_t p = BoneZeroPosition(owner);
    if (obj->bone_count > 0)
        p -= obj->bones[0].center;
    obj->SetBonePosition(0, p);
    WriteLogParams("%s spawn %s at %.2f,%.2f,%.2f", owner->name, spawn_name, double(p.x), double(p.y),
                   double(p.z));
    // A creature starts its own AI on the spot, walking up to 400 around it.
    if (CZController* ai = obj->GetAI())
        if (MonsterAIRecord* r = ai->AiRecord()) {
            r->ai_switch = 1;
            r->position = p;
            r->home = p;
            r->walk_radius = 400.0f;
        }
    // Facing: a sitter takes the spawner's heading, a walker turns to the
    // hero (the centre of his bone 0 in the world).
    const NativeControllerServices& services = ControllerServices();
    if (CZAniLink* walk = LastWalkAnimation(obj)) {
        CZGameObject* h = Hero(hero);
        if (KeepsSpawnerHeading(spawn_name)) {
            vec3_t degrees(0.0f, 0.0f, 0.0f);
            owner->GetBoneRotation(0, degrees);
            if (services.walkHeading)
                services.walkHeading(walk, degrees.z);
        } else if (h && h->bone_count > 0 && services.walkForward) {
            const vec3_t heroAt = h->bones[0].center.Transform(h->bones[0].matrix);
            services.walkForward(walk, heroAt - BoneZeroPosition(owner));
        }
    }
    spawned_id = obj->object_id;
    --spawn_count;
    spawn_request = 0;
}

CZController* MakeRespawnController(CZGameObject* owner, const char* scriptName)
{
    auto* c = new CZRespawnController;
    if (owner)
        owner->class_id = 5;
    constexpr size_t kPrefix = 9; // "_respawn_"
    const char* rest = scriptName && std::strlen(scriptName) >= kPrefix ? scriptName + kPrefix : "";
    const char* sep = std::strchr(rest, '_');
    const size_t nameLen = std::min(sep ? size_t(sep - rest) : std::strlen(rest), sizeof c->spawn_name - 1);
    std::memcpy(c->spawn_name, rest, nameLen);
    c->spawn_name[nameLen] = '\0';
    if (sep) {
        // The count ends at the first '#'; the number reader stops there.
        c->spawn_count = ParseNameNumber(sep + 1);
    }
    return c;
}
