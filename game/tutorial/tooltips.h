#pragma once
// Tooltips: one pop-up hint at a time on the interface layer, a translucent
// plane with a text window on it that fades in after a per-call delay. The
// hints are the records of "Tooltips.xml", read the first time a show or
// lookup operation runs; the visible parts are clones of the scene's pool
// objects "tooltip_obj" (an interface plane first, the `_tooltips`
// controller) and "tooltip_text" (a text window first), made in the
// interface list when the table is loaded.
//
// The service holds the cloned objects and their parts by handle: once the
// objects are gone (a scene unload deletes them) every operation leaves them
// alone, and the next show or lookup reads the file again and clones fresh
// ones.

#include "duravo/controller.h"
#include "duravo/handles.h"
#include "game/tutorial/hint_window.h"

#include <cstdint>
#include <set>
#include <string>
#include <variant>
#include <vector>

class CZGameObject;
class CZInterfacePlane;
class CZTextWindow;

constexpr int32_t kTooltipCount = 1024;
constexpr int32_t kTooltipTextSize = 1024;
constexpr int32_t kTooltipNameSize = 128;
// The `text` attribute is read into a buffer of this size before conversion.
constexpr int32_t kTooltipSourceTextSize = 256;
// x of the show operations that places the hint at the pointer.
constexpr int32_t kTooltipAtCursor = -1000;

struct TooltipRecord {
    char text[kTooltipTextSize];
    int32_t length;
    char name[kTooltipNameSize];
    uint32_t hash;
    uint32_t delay;
};

// The service's state. Its window is the cloned "tooltip_obj" (an
// interface plane first) and "tooltip_text" (a text window first).
struct TooltipService : HintWindow {
    TooltipRecord records[kTooltipCount];
    uint8_t shown = 0;
    uint8_t loaded = 0;
    int32_t current = -1;
    // Indices asked for that have no tooltip, each logged once until the
    // table is read again.
    std::set<int32_t> missing;
};
TooltipService& Tooltips();

// Empties the table and forgets the objects (tests).
void ResetTooltipService();

// The `_tooltips` controller: runs the fade-in of the hint.
class CZTooltips : public CZController {
public:
    // Clears the service's loaded flag, so that the next operation reads the
    // file again and clones fresh objects.
    ~CZTooltips() override;
    void HandleMessage(message* m) override;
    CZController* Clone() const override { return new CZTooltips; }
    void Serialize(SerialStream*) override {}

    uint8_t pending = 0;
    uint8_t fading = 0;
    uint32_t request_time = 0;
};
CZController* MakeTooltipsController(CZGameObject* owner, const char* scriptName);

// The sum of the name's bytes taken as signed 8-bit values, as an unsigned
// 32-bit number; 0 for null.
uint32_t TooltipNameHash(const char* name);

// Reads the records of a "Tooltips.xml" text (which it parses in place) into
// the table. Records with an id outside 0..1023 are skipped, over-long names
// and texts cut, each with a log line.
void ReadTooltipsText(char* text);
// Reads "Tooltips.xml" and clones the objects, once per load.
void EnsureTooltipsLoaded();

// The record of that name, -1 for null or no match (loads first).
int32_t FindTooltip(const char* name);
// The record of that name with its text copied into out (when not null);
// -1 and "not available!" without one.
int32_t GetTooltipText(const char* name, char* out, size_t outSize);

// One argument of a formatted hint.
using TooltipArg = std::variant<int32_t, double, std::string>;
// Formats a record text with arguments. Every conversion of the text is
// checked against the argument in its place (integer conversions take an
// int32_t, floating ones a double, %s a string; no `*` widths, no %n); when
// any does not match, or their counts differ, the text is returned as it
// stands, with a log line. The result is cut to 1023 bytes.
std::string FormatTooltipText(const char* format, const std::vector<TooltipArg>& args);

void ShowTooltipAt(int32_t index, int32_t x, int32_t y, uint32_t delay);
void ShowTooltipFormatted(int32_t index, int32_t x, int32_t y, uint32_t delay, const std::vector<TooltipArg>& args);
void ShowTooltip(int32_t x, int32_t y, uint32_t delay, const char* text);
void HideTooltip();

// The steps of the show operations (tests call them too).
void LayoutTooltip(int32_t index, const char* text, int32_t x, int32_t y);
void PlaceTooltipAtCursor(int32_t index, int32_t& x, int32_t& y, const char* text);
