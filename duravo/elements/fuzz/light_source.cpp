// Fuzz target: `light_source` elements from untrusted scene-file text, read
// onto an object with two bones (on a GL that does nothing), updated, cloned,
// written back and read again. Nothing may crash, at most 64 object names are
// kept, and after one round trip the written text is stable.

#include "duravo/elements/fuzz/element_round_trip.h"
#include "duravo/elements/light_source.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzElementRoundTrip(data, size, "light_source", 2, [](CZGameObject& owner, CZXmlNode* node) {
        auto* l = new CZLightSource(&owner);
        owner.Attach(l);
        ReadLightSource(l, node);
        if (l->ObjectNameCount() > uint32_t(kMaxLitObjects))
            std::abort();
        l->Update(5);
        l->Render(nullptr);
        std::unique_ptr<CZLink> copy(l->Clone());
        copy->Update(6);
        std::string out = l->WriteXml();
        l->LinkDelete();
        return out;
    });
}
