#pragma once
// `_lifetime_<ms>`: the object removes itself that many milliseconds of game
// time after its EM_CREATE.

#include "duravo/controller.h"

class CZLifetimeController : public CZController {
public:
    explicit CZLifetimeController(int32_t lifetimeMs = 0) : lifetime(lifetimeMs) {}

    // EM_CREATE starts a one-shot timer of `lifetime` ms on the owner; any
    // EM_TIME deletes the owner (SCENE.DeleteObject).
    void HandleMessage(message* m) override;
    CZController* Clone() const override { return new CZLifetimeController(lifetime); }
    void Serialize(SerialStream*) override {}

    int32_t lifetime = 0;
};

// The factory's maker: the number after "_lifetime_" is the lifetime.
CZController* MakeLifetimeController(CZGameObject* owner, const char* scriptName);
