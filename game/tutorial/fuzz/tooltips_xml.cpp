// Fuzz target: a "Tooltips.xml" as a player may hand it over. The records are
// read, then every record is looked up by name and shown with its text used
// as a format with a few typed arguments (no scene: the windows are absent).
#include "core/log.h"
#include "game/tutorial/tooltips.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetLogEcho(false);
    ResetTooltipService();
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    ReadTooltipsText(text.data());
    // The file counts as read: lookups use the records above.
    Tooltips().loaded = 1;
    const std::vector<TooltipArg> args = {int32_t(7), 2.5, std::string("s")};
    for (int32_t i = 0; i < kTooltipCount; ++i) {
        const TooltipRecord& r = Tooltips().records[i];
        if (!r.name[0] && !r.text[0])
            continue;
        char out[kTooltipTextSize];
        GetTooltipText(r.name, out, sizeof out);
        ShowTooltipFormatted(i, kTooltipAtCursor, 0, 100, args);
        ShowTooltip(10, 10, 0, r.name);
        HideTooltip();
    }
    return 0;
}
