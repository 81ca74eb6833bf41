// Fuzz target: `flare` elements from untrusted scene-file text, read onto an
// object (on a GL that does nothing), updated, drawn, cloned, written back
// and read again. Nothing may crash, and after one round trip the written
// text is stable.

#include "duravo/elements/flare.h"
#include "duravo/elements/fuzz/element_round_trip.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzElementRoundTrip(data, size, "flare", 1, [](CZGameObject& owner, CZXmlNode* node) {
        auto* f = new CZFlare(&owner);
        owner.Attach(f);
        ReadFlare(f, node);
        f->Update(5);
        f->Render(nullptr);
        std::unique_ptr<CZLink> copy(f->Clone());
        std::string out = f->WriteXml();
        f->LinkDelete();
        return out;
    });
}
