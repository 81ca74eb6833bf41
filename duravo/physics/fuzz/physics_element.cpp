// Fuzz target: `physics_animation` elements from untrusted scene-file text,
// read onto a crate over a floor, stepped, pushed, cloned, written back and
// read again. Nothing may crash, no bone may become a NaN, and the written
// text reads back to itself.
#include "core/log.h"
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/physics/physics_animation.h"
#include "duravo/physics/physics_world.h"
#include "duravo/physics/rigid_body.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Parses the input into an XML tree and reads the physics animation for `owner` from its root.
// Returns null when the text yields no root element.
CZPhysicsAnimation* Read(CZGameObject* owner, std::string text)
{
    CZXmlTree tree;
    tree.Parse(text.data());
    CZXmlNode* root = tree.GetRoot();
    if (!root)
        return nullptr;
    return ReadPhysicsAnimation(owner, root);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetLogEcho(false);
    // The world is reset at the start and the end of each input, so no body from an earlier input
    // is stepped with this one.
    g_PhysicsWorld = PhysicsWorld();
    auto owner = std::make_unique<CZGameObject>();
    owner->SetBoneCount(1);
    // One bone forms a box whose bottom sits 15 units below its centre, placed 40 units above the
    // floor at z = 0.
    owner->bones[0].bbox = vec3_t(20, 10, 15);
    owner->bones[0].center = vec3_t(0, 0, 15);
    owner->bones[0].radius = 30.0f;
    owner->bones[0].position = vec3_t(0, 0, 40);
    owner->UpdateBoneMatrix(0);
    std::unique_ptr<CZPhysicsAnimation> a(Read(owner.get(), std::string(reinterpret_cast<const char*>(data), size)));
    if (!a)
        return 0;
    if (CZRigidBody* b = a->Body()) {
        // Two triangles cover a 1000 by 1000 square at z = 0 as a floor; the gather centre is set
        // to the body's centre before they are offered.
        const vec3_t p(-500, -500, 0), q(500, -500, 0), r(500, 500, 0), s(-500, 500, 0);
        b->gather_centre = b->Centre();
        b->OfferTriangle(p, q, r, -1, "floor");
        b->OfferTriangle(r, s, p, -1, "floor");
    }
    for (uint32_t i = 0; i < 12; ++i) {
        // Each step gets a new stamp, 1 through 12.
        a->Apply(1 + i);
        StepPhysicsWorld(g_PhysicsWorld, false);
    }
    // After the push, Apply(20) writes the body's state back to the bone before its matrix is
    // checked.
    a->ApplyPhysicsImpulse(vec3_t(1, 0, -1), 3, 30.0f, true);
    a->Apply(20);
    owner->UpdateBoneMatrix(0);
    // Aborting turns any non-finite matrix entry into a crash the fuzzer reports.
    for (float m : owner->bones[0].matrix.m)
        if (!std::isfinite(m))
            std::abort();
    std::unique_ptr<CZAniLink> copy(a->Clone());
    const std::string text = a->WriteXml();
    a->owner = nullptr;
    std::unique_ptr<CZPhysicsAnimation> again(Read(owner.get(), text));
    // The written text must read back and write out unchanged, or the run aborts.
    if (!again || again->WriteXml() != text)
        std::abort();
    // Teardown goes in reverse order of creation before the world is reset.
    again.reset();
    copy.reset();
    a.reset();
    g_PhysicsWorld = PhysicsWorld();
    return 0;
}
