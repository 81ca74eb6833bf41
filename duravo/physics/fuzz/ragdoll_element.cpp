// Fuzz target: `ragdoll_animation` elements from untrusted scene-file text,
// read onto a small figure, stepped as a physical body with a floor, hit,
// cloned, written back and read again. Nothing may crash, no bone may become
// a NaN, and the written text reads back to itself.
#include "core/log.h"
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/physics/physics_world.h"
#include "duravo/physics/point_body.h"
#include "duravo/physics/ragdoll_animation.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Builds an 8-bone figure. Bone 1 is 90 above the root. Bones 2-3 and 4-5 hang from bone 1 as two
// chains, 10 to either side and 40 down per bone. Bones 6 and 7 rise 30, then 20 more, above bone
// 1.
std::unique_ptr<CZGameObject> Figure()
{
    auto o = std::make_unique<CZGameObject>();
    o->SetBoneCount(8);
    const int parents[] = {-1, 0, 1, 2, 1, 4, 1, 6};
    const vec3_t offsets[] = {vec3_t(0, 0, 0),    vec3_t(0, 0, 90),  vec3_t(10, 0, -40), vec3_t(0, 0, -40),
                              vec3_t(-10, 0, -40), vec3_t(0, 0, -40), vec3_t(0, 0, 30),  vec3_t(0, 0, 20)};
    for (int i = 0; i < 8; ++i) {
        o->bones[i].parent_bone = parents[i];
        o->bones[i].position = offsets[i];
        o->bones[i].radius = 12.0f;
    }
    // Every parent has a lower index than its children, so updating in index order finishes each
    // parent's matrix first.
    for (int i = 0; i < 8; ++i)
        o->UpdateBoneMatrix(i);
    return o;
}

// Parses the input and reads a ragdoll animation for `owner` from the root element. Returns null
// when there is none.
CZRagdollAnimation* Read(CZGameObject* owner, std::string text)
{
    CZXmlTree tree;
    tree.Parse(text.data());
    CZXmlNode* root = tree.GetRoot();
    if (!root)
        return nullptr;
    return ReadRagdollAnimation(owner, root);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetLogEcho(false);
    // A fresh world keeps bodies from earlier inputs out of this run.
    g_PhysicsWorld = PhysicsWorld();
    auto owner = Figure();
    std::unique_ptr<CZRagdollAnimation> r(Read(owner.get(), std::string(reinterpret_cast<const char*>(data), size)));
    if (!r)
        return 0;
    // The owner is set explicitly after reading, before the body is given its floor.
    r->owner = owner.get();
    if (CZPointBody* b = r->Body()) {
        // The floor is a 1000 by 1000 square at z = -20, just below the root bone.
        const vec3_t a(-500, -500, -20), c(500, -500, -20), d(500, 500, -20), e(-500, 500, -20);
        b->OfferTriangle(a, c, d, "floor");
        b->OfferTriangle(d, e, a, "floor");
    }
    // Apply(1) runs once, and then the physics state is set to 1, before the first world step.
    r->Apply(1);
    r->SetPhysicsState(1);
    for (uint32_t i = 0; i < 12; ++i) {
        StepPhysicsWorld(g_PhysicsWorld, false);
        // Apply follows each world step with stamps 2 through 13.
        r->Apply(2 + i);
    }
    r->ApplyRagdollImpulse(vec3_t(1, 0, -1), 1, 3.0f);
    // Every bone's matrix is rebuilt after the hit and must stay finite; any NaN or infinity
    // aborts.
    for (int32_t i = 0; i < owner->bone_count; ++i) {
        owner->UpdateBoneMatrix(i);
        for (float m : owner->bones[i].matrix.m)
            if (!std::isfinite(m))
                std::abort();
    }
    std::unique_ptr<CZAniLink> copy(r->Clone());
    const std::string text = r->WriteXml();
    r->owner = nullptr;
    std::unique_ptr<CZRagdollAnimation> again(Read(owner.get(), text));
    // Reading the written text must give an element that writes the same text again.
    if (!again || again->WriteXml() != text)
        std::abort();
    // The clone, the read-back copy and the element are freed before the world is reset.
    again.reset();
    copy.reset();
    r.reset();
    g_PhysicsWorld = PhysicsWorld();
    return 0;
}
