/*
 * Runs the column of magic buttons frame by frame. CreateMagicButtons makes six interface windows
 * and stores their plane handles, which MagicButtonPlane later resolves, so it must run before any
 * update. Each update maps button positions to the brood's entries of the rules' button table,
 * reads the magic keys, the selected casters and the mouse, and then fades the buttons, colours
 * the armed one and sets g_armed_magic. Between frames the code keeps g_prev_magic_key and
 * g_magic_key_time, and each plane keeps its own transparency and colour. The armed colour is also
 * what the key logic tests to tell whether a button is armed.
 */
#include "game/battle/magic_buttons.h"

#include "core/keys.h"
#include "core/log.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_end.h"
#include "game/battle/selection.h"
#include "game/battle/team_panel.h"
#include "game/rules/magic_defs.h"
#include "game/state/game_state.h"
#include "game/state/pers.h"
#include "game/tutorial/tooltips.h"

#include <algorithm>
#include <cstdio>
#include <vector>

const vec3_t kMagicArmedColour(0.9f, 0.2f, 0.2f);
const vec3_t kMagicNormalColour(1.0f, 1.0f, 1.0f);

int32_t g_prev_magic_key = -1;
uint32_t g_magic_key_time = 0;

namespace {

// An entry belongs to a brood when it is marked for all broods or names that exact brood.
bool EntryOfBrood(const MagicButton& b, int32_t brood) { return b.brood == kMagicButtonAllBroods || b.brood == brood; }

// The persons of the selected shamans, in selection order.
std::vector<const QEL_PERS*> Casters()
{
    std::vector<const QEL_PERS*> out;
    CZGameState* gs = GameStatePtr();
    if (!gs)
        return out;
    const int32_t n = SelectionCount();
    for (int32_t i = 0; i < n; ++i) {
        // Persons that do not resolve are skipped, and only persons of type 0 or 1 are kept.
        const QEL_PERS* p = gs->Person(CreaturePerson(g_SelectedCreatures[i]));
        if (p && (p->type == 0 || p->type == 1))
            out.push_back(p);
    }
    return out;
}

float Weariness(const QEL_PERS* p)
{
    // HAGetParamL is non-const, hence the cast. A missing parameter counts as weariness 0, and at
    // weariness 0 a cost of 1 or more is never affordable.
    float* w = const_cast<QEL_PERS*>(p)->HAGetParamL(PARAM_WEARINESS);
    return w ? *w : 0.0f;
}

} // namespace

bool Vec3NotEqual(const vec3_t& a, const vec3_t& b) { return !Vec3Equal(a, b); }

bool IsPointInIFPlane(const CZInterfacePlane* plane, int32_t x, int32_t y)
{
    if (!plane)
        return false;
    const IFPlaneRecord& r = plane->Fields();
    // Each axis is normalised so that lo <= hi. For example, origin.x 955 with size.x -64 gives lo
    // 891 and hi 955. A zero size gives lo == hi, and because the test is strict, no point falls
    // inside.
    const float lox = r.size.x > 0.0f ? r.origin.x : r.origin.x + r.size.x;
    const float hix = r.size.x >= 0.0f ? r.origin.x + r.size.x : r.origin.x;
    const float loy = r.size.y > 0.0f ? r.origin.y : r.origin.y + r.size.y;
    const float hiy = r.size.y >= 0.0f ? r.origin.y + r.size.y : r.origin.y;
    const float fx = float(x), fy = float(y);
    return lox < fx && fx < hix && loy < fy && fy < hiy;
}

bool MagicCostAffordable(int32_t cost, float weariness, float param26)
{
    if (cost < 1)
        return true;
    // This test also rejects NaN, not only zero and negative values, so the division below never
    // uses them.
    if (!(param26 > 0.0f))
        return false;
    // For example, weariness 10, cost 20 and parameter 4 give 10 - 5 = 5, so the cost is
    // affordable.
    return weariness - float(cost) / param26 >= 0.0f;
}

CZInterfacePlane* MagicButtonPlane(const CZArenaInterface& iface, int32_t button)
{
    if (button < 0 || button >= kMagicButtonSlots)
        return nullptr;
    // A handle may be null or resolve to some other object; the class check is what makes the
    // static_cast valid.
    CZLink* l = ResolveLink(iface.m_magic_buttons[button]);
    return l && l->GetObjectClass() == OBJ_INTERFACE_PLANE ? static_cast<CZInterfacePlane*>(l) : nullptr;
}

int32_t MagicButtonEntry(int32_t brood, int32_t button)
{
    // The count is clamped to the table's bounds. The loop stops after six matches, so matching
    // entries past the sixth never get a button. For example, if a brood's entries are 0, 3 and 4,
    // button 1 maps to entry 3 and button 3 maps to -1.
    const int32_t n = std::clamp(g_MagicButtonCount, 0, kMagicButtonCapacity);
    int32_t k = 0;
    for (int32_t e = 0; e < n && k < kMagicButtonSlots; ++e) {
        if (!EntryOfBrood(g_MagicButtons[e], brood))
            continue;
        if (k == button)
            return e;
        ++k;
    }
    return -1;
}

void CreateMagicButtons(CZArenaInterface& iface)
{
    for (int32_t i = 0; i < kMagicButtonSlots; ++i) {
        // The handle is cleared first, so a window or plane that fails to be created leaves the
        // slot empty.
        iface.m_magic_buttons[i] = kNullHandle;
        if (!g_Scene)
            continue;
        CZGameObject* w = SceneCreateIFWindow(*g_Scene, nullptr, vec3_t(0.0f, 0.0f, 100.0f), vec3_t(64.0f, 64.0f, 0.0f),
                                              vec3_t(0.0f, 0.0f, 0.0f), vec3_t(0.0625f, -0.0625f, 0.0f), "interface", "");
        CZInterfacePlane* p = FindIFPlanePart(w);
        if (!p)
            continue;
        iface.m_magic_buttons[i] = p->Handle();
        // The buttons form a column at x 955 that steps down 64 units per button: button 0 sits at
        // y 556 and button 5 at y 236.
        p->Fields().origin = vec3_t(955.0f, 556.0f - 64.0f * float(i), -10.0f);
        p->Fields().transparency = 0.0f;
    }
}

int32_t UpdateMagicButtons(CZArenaInterface& iface, int32_t x, int32_t y, int32_t click, uint32_t now,
                           int32_t frameMs)
{
    int32_t key = -1;
    // When several magic keys are down, the lowest-numbered one is used.
    for (int32_t k = 0; k < kMagicButtonSlots && key < 0; ++k)
        if (KeyPressed(ACTION_MAGIC_1 + k))
            key = k;
    // The timer starts only on the frame a key first goes down, and only if its button does not
    // already look armed. The later hold test measures from that press.
    if (key != -1 && g_prev_magic_key == -1)
        if (CZInterfacePlane* p = MagicButtonPlane(iface, key); !p || Vec3NotEqual(p->Fields().color, kMagicArmedColour))
            g_magic_key_time = now;
    const bool changed = g_prev_magic_key != key;
    // The fade step is frameMs / 400. A 16 ms frame adds 0.04, so a full rise from 0 to 1 takes 25
    // such frames. A negative frame length counts as 0.
    const float fade = float(std::max(frameMs, 0)) / kMagicFadeDivisor;

    const std::vector<const QEL_PERS*> casters = Casters();
    // With no casters selected, nothing is armed and every button is hidden and reset. The key is
    // still recorded so that the next frame detects presses correctly.
    if (casters.empty()) {
        g_armed_magic = -1;
        for (int32_t k = 0; k < kMagicButtonSlots; ++k)
            if (CZInterfacePlane* p = MagicButtonPlane(iface, k)) {
                p->Fields().transparency = 0.0f;
                p->Fields().color = kMagicNormalColour;
            }
        g_prev_magic_key = key;
        return g_armed_magic;
    }
    CZGameState* gs = GameStatePtr();
    const int32_t brood = gs ? gs->m_playable_brood : -1;

    // Tooltips.
    for (int32_t k = 0; k < kMagicButtonSlots; ++k) {
        // The first button without an entry ends the loop, because all later buttons lack one too.
        const int32_t e = MagicButtonEntry(brood, k);
        if (e < 0)
            break;
        if (IsPointInIFPlane(MagicButtonPlane(iface, k), x, y)) {
            // The tooltip key carries the table entry index, not the button index, so buttons of
            // different broods show their own texts.
            std::snprintf(iface.m_tooltip_name, sizeof iface.m_tooltip_name, "b_magic_%02d", e);
            iface.m_tooltip_id = GetTooltipText(iface.m_tooltip_name, iface.m_tooltip_text, sizeof iface.m_tooltip_text);
        }
    }

    // Buttons.
    for (int32_t k = 0; k < kMagicButtonSlots; ++k) {
        const int32_t e = MagicButtonEntry(brood, k);
        if (e < 0)
            break;
        CZInterfacePlane* plane = MagicButtonPlane(iface, k);
        if (!plane)
            continue;
        IFPlaneRecord& r = plane->Fields();
        const MagicButton& entry = g_MagicButtons[e];
        // A button counts as affordable if any one of the selected casters can pay its cost.
        bool affordable = entry.cost < 1;
        for (const QEL_PERS* c : casters)
            affordable = affordable ||
                         MagicCostAffordable(entry.cost, Weariness(c), c->GetPersParam(PARAM_EFFECTIVE_MIND));
        auto rise = [&] { r.transparency = std::min(1.0f, r.transparency + fade); };
        if (!IsPointInIFPlane(plane, x, y)) {
            // This branch covers a button whose key is held or was released this frame. On a key
            // change, a button that already looks armed is disarmed by pressing its key again or
            // by releasing a key held longer than kMagicKeyHoldMs. A shorter release keeps it
            // armed, and a press on an unarmed button arms it.
            if (key == k || g_prev_magic_key == k) {
                rise();
                if (changed) {
                    const bool armedLook = Vec3Equal(r.color, kMagicArmedColour);
                    if (armedLook &&
                        ((g_prev_magic_key == k && now - g_magic_key_time > uint32_t(kMagicKeyHoldMs)) || key == k)) {
                        g_armed_magic = -1;
                    } else if (key == k) {
                        g_armed_magic = e;
                        r.color = kMagicArmedColour;
                        WriteLogParams("Magic button %d armed by its key (entry %d)", k, e);
                    }
                }
            } else if (e != g_armed_magic) {
                if (affordable)
                    r.transparency = 1.0f;
                else
                    r.transparency = std::max(kMagicUnaffordableTransparency, r.transparency - fade);
            }
        } else {
            rise();
            // A mouse press selects the entry at once, even if another entry was armed. The
            // release then toggles the armed colour: the first release colours it and plays the
            // click, and a release on an already coloured button disarms it.
            if (click == 1)
                g_armed_magic = e;
            if (click == 2 && g_armed_magic == e) {
                if (Vec3NotEqual(r.color, kMagicArmedColour)) {
                    PlayClickSound();
                    r.color = kMagicArmedColour;
                    WriteLogParams("Magic button %d armed (entry %d)", k, e);
                } else {
                    g_armed_magic = -1;
                    WriteLogParams("Magic button %d disarmed (entry %d)", k, e);
                }
            }
        }
        // The colour is reset on every unarmed button each frame, so a disarm anywhere above also
        // clears its red.
        if (e != g_armed_magic)
            r.color = kMagicNormalColour;
        // The texture origin comes from the entry's position in a 1024-unit atlas, with y flipped.
        // For example, (128, 256) gives (0.125, 0.75).
        r.uvorigin = vec3_t(entry.position.x / 1024.0f, 1.0f - entry.position.y / 1024.0f, 0.0f);
    }
    g_prev_magic_key = key;
    return g_armed_magic;
}

int32_t UpdateMagicButtons(CZArenaInterface& iface, int32_t x, int32_t y, int32_t click)
{
    // The frame length is the difference of the two frame clocks, narrowed to int32_t.
    return UpdateMagicButtons(iface, x, y, click, g_FrameTime, int32_t(g_FrameTime - g_LastFrameTime));
}

void ResetMagicButtonInput()
{
    g_prev_magic_key = -1;
    g_magic_key_time = 0;
}
