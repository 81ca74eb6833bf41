// Fuzz target: `interface_plane` elements from untrusted scene-file text,
// read onto an object (on a GL that does nothing), drawn with the noise
// overlay, written back and read again. Nothing may crash, and after one
// round trip the written text is stable.

#include "duravo/elements/fuzz/element_round_trip.h"
#include "duravo/elements/interface_plane.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzElementRoundTrip(data, size, "interface_plane", 1, [](CZGameObject& owner, CZXmlNode* node) {
        auto* p = new CZInterfacePlane(&owner);
        owner.Attach(p);
        ReadInterfacePlane(p, node);
        p->Fields().fogged = 1;
        p->Render(nullptr);
        std::unique_ptr<CZLink> copy(p->Clone());
        copy->Render(nullptr);
        std::string out = p->WriteXml();
        p->LinkDelete();
        return out;
    });
}
