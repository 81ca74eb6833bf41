// Fuzz target: `text_window` elements from untrusted scene-file text, read
// onto an object (laid out with the font the element names, on a GL that does
// nothing), drawn, written back and read again. Nothing may crash, the glyphs
// stay within the text, and after one round trip the written text is stable.

#include "duravo/elements/fuzz/element_round_trip.h"
#include "duravo/elements/text_window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzElementRoundTrip(data, size, "text_window", 2, [](CZGameObject& owner, CZXmlNode* node) {
        auto* w = new CZTextWindow(&owner);
        owner.Attach(w);
        ReadTextWindow(w, node);
        if (w->GlyphCount() < 0 || size_t(w->GlyphCount()) > w->text.size())
            std::abort();
        w->active = 1;
        w->Render(nullptr);
        std::string out = w->WriteXml();
        w->LinkDelete();
        return out;
    });
}
