/*
 * Keeps a fixed table of tooltip records read once from "Tooltips.xml" and one on-screen tooltip
 * cloned from the pool objects "tooltip_obj" and "tooltip_text". The show functions pick a record
 * by index or by name, optionally format its text with typed arguments, and may place it at the
 * cursor within 1024 x 768. LayoutTooltip sizes and positions the window and arms the CZTooltips
 * controller. That controller posts EM_TIME to itself every frame and, once the record's delay has
 * passed, fades the plane and text in. HideTooltip makes both invisible and disarms it; destroying
 * the controller clears `loaded`, so the next load rereads the file and clones again.
 */
#include "game/tutorial/tooltips.h"

#include "core/log.h"
#include "core/text.h"
#include "core/vfs.h"
#include "core/xml.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/text_window.h"
#include "duravo/scene.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Written by GetTooltipText when the name matches no record.
constexpr const char* kNotAvailable = "not available!";

// Copies text into a fixed field, cut to fit; true when it was cut.
bool CopyField(char* out, size_t size, const char* text)
{
    const size_t n = std::strlen(text);
    // With size 4 and "hello", n is 5 and take is 3, giving "hel" and returning true. The size
    // must be at least 1.
    const size_t take = n < size ? n : size - 1;
    std::memcpy(out, text, take);
    out[take] = '\0';
    return take < n;
}

// The first link of the object's chain after the object itself.
CZLink* FirstPart(CZGameObject* obj) { return obj ? obj->GetChild() : nullptr; }

// Only x and y change; z is kept, and the move goes through SetBonePosition.
void SetRootXY(CZGameObject* obj, float x, float y)
{
    if (!obj || obj->bone_count < 1)
        return;
    vec3_t p = obj->bones[0].position;
    p.x = x;
    p.y = y;
    obj->SetBonePosition(0, p);
}

// For example, 3 lines at charsize 20 give 60. A null window gives 0.
float TextHeight(const CZTextWindow* w) { return w ? float(w->line_count) * w->charsize : 0.0f; }

CZTooltips* ControllerOf(CZGameObject* obj)
{
    // Only a `_tooltips` controller on "tooltip_obj" takes the fade state;
    // anything else there is left alone.
    return obj ? dynamic_cast<CZTooltips*>(obj->controller) : nullptr;
}

CZGameObject* CloneToInterface(const char* name)
{
    if (!g_Scene)
        return nullptr;
    CZGameObject* obj = g_Scene->CloneObject(name, ADD_INTERFACE);
    if (!obj)
        WriteLogParams("Tooltips: the scene has no pool object \"%s\"", name);
    return obj;
}

} // namespace

TooltipService& Tooltips()
{
    // Created on first call and never deleted, so every caller shares one instance.
    static auto* service = new TooltipService();
    return *service;
}

void ResetTooltipService()
{
    TooltipService& s = Tooltips();
    std::memset(static_cast<void*>(s.records), 0, sizeof s.records);
    s.ForgetWindow();
    // With `loaded` at 0, the next EnsureTooltipsLoaded rereads the file and clones the window
    // again. A `current` of -1 means no tooltip is laid out.
    s.shown = 0;
    s.loaded = 0;
    s.current = -1;
    s.missing.clear();
}

uint32_t TooltipNameHash(const char* name)
{
    if (!name)
        return 0;
    uint32_t sum = 0;
    // The hash is a plain sum of signed chars: "ab" gives 97 + 98 = 195, and bytes above 127 count
    // as negative. Different names can collide, so FindTooltip also compares them with strcmp.
    for (const char* p = name; *p; ++p)
        sum += uint32_t(int32_t(static_cast<signed char>(*p)));
    return sum;
}

// ---------------------------------------------------------------------------
// Loading

void ReadTooltipsText(char* text)
{
    TooltipService& s = Tooltips();
    // An element lacking `id` or `text` keeps the last one read.
    int id = 0;
    char source[kTooltipSourceTextSize] = {};
    ForEachXmlElement(text, "tooltips", "tooltip", [&](CZXmlNode* n) {
        CZXmlAttributes attrs(n);
        GetXmlAttrInt(attrs.get(), "id", &id);
        if (const char* t = FindXmlAttrValue(attrs.get(), "text")) {
            // The text is copied before the id is checked, so a skipped element still leaves its
            // text for a following element that has none.
            if (CopyField(source, sizeof source, t))
                WriteLogParams("Tooltips: the text of tooltip %d is cut to %d bytes", id, kTooltipSourceTextSize - 1);
        }
        if (id < 0 || id >= kTooltipCount) {
            WriteLogParams("Tooltips: tooltip id %d is outside 0..%d, skipped", id, kTooltipCount - 1);
            return;
        }
        TooltipRecord& r = s.records[id];
        // A missing `length` leaves the record's previous value.
        GetXmlAttrInt(attrs.get(), "length", &r.length);
        if (const char* name = FindXmlAttrValue(attrs.get(), "name")) {
            if (CopyField(r.name, sizeof r.name, name))
                WriteLogParams("Tooltips: the name of tooltip %d is cut to %d characters", id, kTooltipNameSize - 1);
        }
        // The text is converted from the raw source, then cut to the record's size; this cut is
        // not logged.
        const std::string converted = Utf8ToCp1251KeepLead(source);
        CopyField(r.text, sizeof r.text, converted.c_str());
        // The hash is recomputed from the stored, possibly cut, name, so name lookups match what
        // is kept.
        r.hash = TooltipNameHash(r.name);
    });
}

void EnsureTooltipsLoaded()
{
    TooltipService& s = Tooltips();
    if (s.loaded)
        return;
    std::vector<char> buffer;
    // A missing file loads no records, yet the service is still marked loaded and the window is
    // still cloned.
    if (ReadWholeFile("Tooltips.xml", buffer))
        ReadTooltipsText(buffer.data());
    s.loaded = 1;
    // Clearing the set lets a missing index be logged again after a reload.
    s.missing.clear();

    CZGameObject* obj = CloneToInterface("tooltip_obj");
    s.object = HandleOf(obj);
    CZLink* plane = FirstPart(obj);
    // The handle is kept only when the first link is an interface plane; otherwise it is null and
    // later steps skip the plane.
    s.plane = plane && plane->GetObjectClass() == OBJ_INTERFACE_PLANE ? plane->Handle() : kNullHandle;
    if (CZInterfacePlane* p = s.Plane())
        p->Fields().transparency = 0.0f;

    CZGameObject* text = CloneToInterface("tooltip_text");
    s.text_object = HandleOf(text);
    CZLink* window = FirstPart(text);
    s.text_window = window && window->GetObjectClass() == OBJ_TEXT_WINDOW ? window->Handle() : kNullHandle;
    if (CZTextWindow* w = s.TextWindow())
        w->transparency = 0.0f;
}

int32_t FindTooltip(const char* name)
{
    EnsureTooltipsLoaded();
    if (!name)
        return -1;
    const uint32_t hash = TooltipNameHash(name);
    const TooltipService& s = Tooltips();
    // The scan covers the whole table; the hash filters records before the string comparison.
    for (int32_t i = 0; i < kTooltipCount; ++i)
        if (s.records[i].hash == hash && std::strcmp(s.records[i].name, name) == 0)
            return i;
    return -1;
}

int32_t GetTooltipText(const char* name, char* out, size_t outSize)
{
    const int32_t i = FindTooltip(name);
    // `out` is filled even for an unknown name, while the return value stays -1.
    if (out && outSize > 0)
        CopyField(out, outSize, i < 0 ? kNotAvailable : Tooltips().records[i].text);
    return i;
}

// ---------------------------------------------------------------------------
// Formatting

std::string FormatTooltipText(const char* format, const std::vector<TooltipArg>& args)
{
    if (!format)
        return std::string();
    std::string out;
    // `used` counts the arguments consumed; each conversion takes exactly one.
    size_t used = 0;
    bool ok = true;
    const char* p = format;
    while (*p && ok) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        // "%%" writes one percent sign and consumes no argument.
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        // %[flags][width][.precision][length]conversion
        std::string spec = "%";
        const char* q = p + 1;
        while (*q && std::strchr("-+ #0", *q))
            spec += *q++;
        int digits = 0;
        // Width and precision take at most 3 digits each. In "%1234d" the width is 123 and '4'
        // becomes the conversion, which matches no type and fails the format.
        while (*q >= '0' && *q <= '9' && digits < 3) {
            spec += *q++;
            ++digits;
        }
        if (*q == '.') {
            spec += *q++;
            digits = 0;
            while (*q >= '0' && *q <= '9' && digits < 3) {
                spec += *q++;
                ++digits;
            }
        }
        // The length modifiers of 32-bit integers and doubles change nothing
        // here: the arguments are typed.
        while (*q == 'h' || *q == 'l')
            ++q;
        const char conv = *q;
        // A format that ends inside a specifier, or that has more conversions than arguments,
        // fails.
        if (conv == '\0' || used >= args.size()) {
            ok = false;
            break;
        }
        const TooltipArg& a = args[used++];
        // snprintf cuts any single piece longer than 511 characters.
        char piece[512];
        // The conversion must match the argument's variant type. For example, %d with a double
        // fails, and %c takes an int32_t.
        if (std::strchr("diuxXoc", conv) && std::holds_alternative<int32_t>(a)) {
            spec += conv;
            std::snprintf(piece, sizeof piece, spec.c_str(), std::get<int32_t>(a));
        } else if (std::strchr("fFeEgG", conv) && std::holds_alternative<double>(a)) {
            spec += conv;
            std::snprintf(piece, sizeof piece, spec.c_str(), std::get<double>(a));
        } else if (conv == 's' && std::holds_alternative<std::string>(a)) {
            spec += conv;
            std::snprintf(piece, sizeof piece, spec.c_str(), std::get<std::string>(a).c_str());
        } else {
            ok = false;
            break;
        }
        out += piece;
        p = q + 1;
    }
    // Unused arguments also fail the format: "%d" given two arguments is shown raw.
    if (ok && used != args.size())
        ok = false;
    if (!ok) {
        WriteLogParams("Tooltip text \"%s\" does not match its %u arguments: shown unformatted", format,
                       unsigned(args.size()));
        // The raw format is shown with its % sequences intact.
        out = format;
    }
    // The result is cut to kTooltipTextSize - 1 bytes, whether formatted or raw.
    if (out.size() > size_t(kTooltipTextSize - 1))
        out.resize(kTooltipTextSize - 1);
    return out;
}

// ---------------------------------------------------------------------------
// Showing and hiding

void LayoutTooltip(int32_t index, const char* text, int32_t x, int32_t y)
{
    TooltipService& s = Tooltips();
    const bool valid = index >= 0 && index < kTooltipCount;
    // An index outside the table lays out at width 400.
    const int32_t width = valid ? s.records[index].length : 400;
    CZGameObject* obj = s.Object();
    CZGameObject* textObj = s.TextObject();
    CZInterfacePlane* plane = s.Plane();
    CZTextWindow* window = s.TextWindow();

    SetRootXY(obj, float(x), float(y));
    if (plane)
        plane->Fields().size.x = float(width + 100);
    if (textObj && obj && obj->bone_count > 0 && textObj->bone_count > 0) {
        vec3_t p = textObj->bones[0].position;
        p.x = obj->bones[0].position.x + 50.0f;
        p.y = obj->bones[0].position.y + 35.0f;
        textObj->SetBonePosition(0, p);
    }
    if (window)
        window->length = float(width);
    // The timer is re-armed only when the index changes, so laying out the same tooltip again
    // keeps its fade timing.
    if (index != s.current) {
        if (CZTooltips* c = ControllerOf(obj)) {
            c->request_time = g_FrameTime;
            c->pending = 1;
        }
    }
    s.current = index;
    if (window)
        window->SetText(text ? text : "");
    if (plane)
        plane->Fields().size.y = TextHeight(window) + 70.0f;
}

void PlaceTooltipAtCursor(int32_t index, int32_t& x, int32_t& y, const char* text)
{
    TooltipService& s = Tooltips();
    CZGameObject* cursor = g_Scene ? g_Scene->CursorObject() : nullptr;
    // Without a cursor, the tooltip goes to (0, 0) and is not clamped.
    if (!cursor || cursor->bone_count < 1) {
        x = 0;
        y = 0;
        return;
    }
    x = int32_t(cursor->bones[0].position.x);
    y = int32_t(cursor->bones[0].position.y);
    const bool valid = index >= 0 && index < kTooltipCount;
    // The width is the record's length plus 100, or 500 for an index outside the table.
    const int32_t w = valid ? s.records[index].length + 100 : 500;
    CZTextWindow* window = s.TextWindow();
    // The text is set here so its height can be measured before clamping.
    if (window)
        window->SetText(text ? text : "");
    const float h = TextHeight(window) + 50.0f;
    // Only the right and bottom edges are clamped. A cursor x of 900 with w 400 gives 1024 - 400 =
    // 624.
    if (x > 1024 - w)
        x = 1024 - w;
    if (y > 768 - int32_t(h))
        y = 768 - int32_t(h);
}

namespace {

// A tooltip index without a record: logged once (a pointer resting on a
// control asks for it every frame).
void LogMissingTooltip(int32_t index)
{
    constexpr size_t kMostRemembered = 1024;
    std::set<int32_t>& missing = Tooltips().missing;
    // The first insertion of an index logs it. Once 1024 indices are remembered, new ones are
    // neither stored nor logged.
    if (missing.size() < kMostRemembered && missing.insert(index).second)
        WriteLogParams("Tooltips: no tooltip %d", index);
}

// ShowTooltipAt with the text to show (the record's own or formatted).
void ShowRecordText(int32_t index, int32_t x, int32_t y, uint32_t delay, const char* text)
{
    TooltipService& s = Tooltips();
    if (index < 0 || index >= kTooltipCount) {
        LogMissingTooltip(index);
        return;
    }
    // When a tooltip is already shown and the window's text begins with the new text, comparing
    // only strlen(text) characters, nothing changes and the timer keeps running. Otherwise the old
    // tooltip is hidden first.
    if (s.shown) {
        const CZTextWindow* window = s.TextWindow();
        const size_t n = std::strlen(text);
        if (window && window->text.compare(0, n, text, n) == 0)
            return;
        HideTooltip();
    }
    s.shown = 1;
    // The marker in x makes PlaceTooltipAtCursor overwrite both x and y.
    if (x == kTooltipAtCursor)
        PlaceTooltipAtCursor(index, x, y, text);
    // The delay is stored on the record; the controller's EM_TIME reads it through `current`.
    s.records[index].delay = delay;
    LayoutTooltip(index, text, x, y);
}

} // namespace

void ShowTooltipAt(int32_t index, int32_t x, int32_t y, uint32_t delay)
{
    EnsureTooltipsLoaded();
    if (index < 0 || index >= kTooltipCount) {
        LogMissingTooltip(index);
        return;
    }
    // A copy: the layout may not read a record that changes under it.
    char text[kTooltipTextSize];
    std::memcpy(text, Tooltips().records[index].text, sizeof text);
    // The last byte is forced to a terminator, whatever the record holds.
    text[sizeof text - 1] = '\0';
    ShowRecordText(index, x, y, delay, text);
}

void ShowTooltipFormatted(int32_t index, int32_t x, int32_t y, uint32_t delay, const std::vector<TooltipArg>& args)
{
    EnsureTooltipsLoaded();
    if (index < 0 || index >= kTooltipCount) {
        LogMissingTooltip(index);
        return;
    }
    // The record's own text serves as the format string.
    const std::string text = FormatTooltipText(Tooltips().records[index].text, args);
    ShowRecordText(index, x, y, delay, text.c_str());
}

void ShowTooltip(int32_t x, int32_t y, uint32_t delay, const char* text)
{
    EnsureTooltipsLoaded();
    TooltipService& s = Tooltips();
    const char* t = text ? text : "";
    // With the cursor marker, y carries the tooltip index rather than a coordinate. Otherwise the
    // text is looked up as a tooltip name.
    int32_t index = x == kTooltipAtCursor ? y : FindTooltip(t);
    // An index of -1 passes without a log entry. The service is still marked shown and, at the
    // cursor, the text window gets the text, but nothing is laid out or armed.
    if (index < -1 || index >= kTooltipCount) {
        LogMissingTooltip(index);
        index = -1;
    }
    // Only a different index hides the current tooltip first.
    if (s.shown && index != s.current)
        HideTooltip();
    s.shown = 1;
    if (x == kTooltipAtCursor)
        PlaceTooltipAtCursor(index, x, y, t);
    if (index != -1) {
        s.records[index].delay = delay;
        LayoutTooltip(index, t, x, y);
    }
}

void HideTooltip()
{
    TooltipService& s = Tooltips();
    // Resetting `current` makes the next LayoutTooltip of any index re-arm the timer.
    s.current = -1;
    CZGameObject* obj = s.Object();
    // The plane's transparency and the fade state are reset only when a `_tooltips` controller is
    // present.
    if (CZTooltips* c = ControllerOf(obj)) {
        if (CZInterfacePlane* p = s.Plane())
            p->Fields().transparency = 0.0f;
        c->pending = 0;
        c->fading = 0;
    }
    if (s.TextObject()) {
        if (CZTextWindow* w = s.TextWindow())
            w->transparency = 0.0f;
    }
    s.shown = 0;
}

// ---------------------------------------------------------------------------
// The controller

CZTooltips::~CZTooltips() { Tooltips().loaded = 0; }

void CZTooltips::HandleMessage(message* m)
{
    if (!m || !owner || !g_Scene)
        return;
    TooltipService& s = Tooltips();
    switch (m->message_id) {
    case EM_CREATE:
        // When the service is not loaded, after a reset or a controller's destruction, the old
        // window handles are dropped before anything uses them.
        if (!s.loaded) {
            s.ForgetWindow();
            s.shown = 0;
        }
        s.current = -1;
        // This starts the self-posted EM_TIME loop.
        g_Scene->PostMessage(owner->Handle(), EM_TIME);
        break;
    case EM_TIME: {
        if (fading) {
            if (CZInterfacePlane* p = s.Plane())
                p->Fields().transparency += 0.1f;
            if (CZTextWindow* w = s.TextWindow())
                w->transparency += 0.1f;
            for (CZGameObject* obj : {s.Object(), s.TextObject()}) {
                if (!obj)
                    continue;
                // Both objects are stamped with this frame time and their link trees updated at
                // g_FrameTime + 1.
                obj->update_stamp = g_FrameTime;
                UpdateLinkTree(obj, g_FrameTime + 1);
            }
        }
        const bool validCurrent = s.current >= 0 && s.current < kTooltipCount;
        const uint32_t delay = validCurrent ? s.records[s.current].delay : 0;
        // The comparison is strict: with request_time 100 and delay 30, fading starts at frame
        // time 131. An invalid `current` uses a delay of 0.
        if (pending && g_FrameTime - request_time > delay)
            fading = 1;
        // Posting again every time keeps the loop running for as long as the controller handles
        // messages.
        g_Scene->PostMessage(owner->Handle(), EM_TIME);
        break;
    }
    default:
        break;
    }
}

// Both arguments are ignored; each call makes a fresh controller.
CZController* MakeTooltipsController(CZGameObject*, const char*) { return new CZTooltips; }
