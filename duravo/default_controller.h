#pragma once
// The controller of objects without a script name: blood or green gib
// fountains where the object is hit, and pushes on its physics body when it
// is damaged.

#include "duravo/controller.h"

class CZAniLink;

class CZDefaultController : public CZController {
public:
    // EM_CREATE finds the owner's last physics animation; EM_NOTIFY with
    // rparam 137 or 144 spawns a blood or green fountain at point B; EM_DAMAGE
    // with rparam up to 100 pushes the physics body three times along B - A.
    // The points travel as float bits: A = i[0..2], B = i[3..5]; i[6] is a
    // triangle of the owner's mesh (-1 none).
    void HandleMessage(message* m) override;
    CZController* Clone() const override { return new CZDefaultController; }
    void Serialize(SerialStream*) override {}

    // The physics animation found on EM_CREATE (a handle: a script may delete
    // the animation), or null.
    CZAniLink* PhysicsAnimation() const;

    handle_t physics_animation = kNullHandle;
};
