// Fuzz target: `fotorobot` elements from untrusted scene-file text, read onto
// an object (on a GL that does nothing), given a face code from the input,
// drawn, cloned, written back and read again. Nothing may crash, and after
// one round trip the written text is stable.

#include "duravo/elements/fotorobot.h"
#include "duravo/elements/fuzz/element_round_trip.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzElementRoundTrip(data, size, "fotorobot", 2, [&](CZGameObject& owner, CZXmlNode* node) {
        auto* p = new CZFotorobot(&owner);
        owner.Attach(p);
        ReadFotorobot(p, node);
        int32_t code[kFaceLayerCount];
        for (int i = 0; i < kFaceLayerCount; ++i)
            code[i] = size > size_t(i) ? int32_t(int8_t(data[i])) : -1;
        p->SetFaceCode(code);
        p->Render(nullptr);
        std::unique_ptr<CZLink> copy(p->Clone());
        copy->Render(nullptr);
        p->Generate();
        std::string out = p->WriteXml();
        p->LinkDelete();
        return out;
    });
}
