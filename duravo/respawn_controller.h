#pragma once
// `_respawn_<pool name>[_<count>][#...]`: a spawner that keeps one clone of
// a pool object alive at its own place, `spawn_count` times, then removes
// itself. Scripts switch it with EM_NOTIFY (89 spawn now, 718 off, 719 on).
//
// Every object it refers to is held by handle or id, so the hero or the
// last clone may be deleted at any time.

#include "core/maths.h"
#include "duravo/controller.h"
#include "duravo/handles.h"

// EM_NOTIFY lparams of the spawner.
enum : int32_t {
    RESPAWN_SPAWN_NOW = 89,
    RESPAWN_DISABLE = 718,
    RESPAWN_ENABLE = 719,
};

class CZRespawnController : public CZController {
public:
    struct Activator {
        vec3_t position;
        float radius = 0.0f;
    };

    void HandleMessage(message* m) override;
    // A cloned spawner object has no controller.
    CZController* Clone() const override { return nullptr; }
    // active (1 byte), spawned_id (4), spawn_count (4), spawn_request (1).
    void Serialize(SerialStream* stream) override;

    // Clones the pool object at the spawner's place (or ends the spawner
    // when the pool has none).
    void Spawn();

    Activator activators[5];
    uint8_t active = 1;
    int32_t activator_count = 0;
    uint32_t spawned_id = 0;
    uint8_t spawn_request = 0;
    handle_t hero = kNullHandle;
    char spawn_name[64] = {};
    int32_t spawn_count = 1;

private:
    void Check();
    // Whether some activator holds the hero (horizontal distance within its
    // radius, height difference below 250).
    bool HeroInActivator(const CZGameObject* heroObject) const;
};

// The factory's maker: sets the owner's class to 5 and reads the pool name
// and the count from the script name.
CZController* MakeRespawnController(CZGameObject* owner, const char* scriptName);
