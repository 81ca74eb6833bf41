// Fuzz target: `particle_emitter` elements from untrusted scene-file text,
// read onto an object (on a GL that does nothing), run for a few updates,
// their quads built and sorted, cloned; what they wrote before the updates
// is read again. Nothing
// may crash, the pool never exceeds 16384 particles, the quad count stays
// within the pool, and after one round trip the written text is stable.

#include "duravo/elements/fuzz/element_round_trip.h"
#include "duravo/elements/particle_emitter.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzElementRoundTrip(data, size, "particle_emitter", 1, [](CZGameObject& owner, CZXmlNode* node) {
        auto* e = new CZParticleEmitter(&owner);
        owner.Attach(e);
        ReadParticleEmitter(e, node);
        if (e->ParticleCount() < 0 || e->ParticleCount() > kMaxParticles)
            std::abort();
        // Written before the updates move the emitter-wide factors.
        std::string out = e->WriteXml();
        for (uint32_t t : {16u, 33u, 500u})
            e->Update(t);
        mat4_t view;
        if (e->BuildQuads(view) > e->ParticleCount())
            std::abort();
        e->Render(nullptr);
        std::unique_ptr<CZLink> copy(e->Clone());
        e->LinkDelete();
        return out;
    });
}
