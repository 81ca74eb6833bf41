/*
 * Reads the mouse and keys of each battle frame and turns them into selection changes, armed order
 * modes and creature orders. ArenaOrderInput is the per-frame entry point. It keeps the focus on a
 * selected creature, then handles the portrait, magic buttons, box selection, group keys, HUD
 * buttons, team panel, focus display, weapons and tooltip, then the keyboard modes and finally the
 * click. Press and release edges rely on g_mem, which holds last frame's key states. The flags
 * g_mode_attack, g_mode_follow, g_point_mode and g_armed_magic are shared: arming a mode clears
 * the others and the magic, and an armed magic clears the modes.
 */
#include "game/battle/arena_input.h"

#include "core/cp1251.h"
#include "core/keys.h"
#include "core/log.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "duravo/script_bindings.h"
#include "duravo/scvr/src/scapi.h"
#include "game/battle/arena_build.h"
#include "game/battle/arena_display.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_end.h"
#include "game/battle/creature_controller.h"
#include "game/battle/creature_upkeep.h"
#include "game/battle/magic.h"
#include "game/battle/magic_buttons.h"
#include "game/battle/selection.h"
#include "game/battle/team_panel.h"
#include "game/rules/magic_defs.h"
#include "game/state/game_state.h"
#include "game/state/pers.h"
#include "sound/sound_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Key states of the previous frame and the focus of the last frame.
struct InputMemory {
    // Stop key held last frame; StopButton fires the stop order when a hold ends.
    bool stop = false;
    // Held states of the three mode keys; ModeKeys arms a mode on the press edge and disarms it on
    // the release edge.
    bool selectTarget = false, follow = false, point = false;
    // Lets CastMagicKey act only on the frame the key goes down, not on every held frame.
    bool castMagic = false;
    bool alt = false;
    // Compared with the current focus so a change of focus reloads the weapon icons.
    const CZController* lastFocus = nullptr;
};
// ResetArenaInput replaces this with a default InputMemory, forgetting every held key and the last
// focus.
InputMemory g_mem;

// Leaves g_armed_magic untouched; callers that must disarm the magic set it to -1 themselves.
void ClearModes()
{
    g_mode_attack = g_mode_follow = g_point_mode = 0;
}

bool AnyMode() { return g_mode_attack || g_mode_follow || g_point_mode; }

void Tooltip(CZArenaInterface& iface, const char* key) { SetArenaTooltip(iface, key, {}); }

// Maps a creature index to its person through CreaturePerson; null when there is no game state.
QEL_PERS* PersonOfCreature(int32_t creature)
{
    CZGameState* gs = GameStatePtr();
    return gs ? gs->Person(CreaturePerson(creature)) : nullptr;
}

// An unknown controller gives index -1, which is passed on to PersonOfCreature as is.
QEL_PERS* PersonOfController(const CZController* c) { return PersonOfCreature(CreatureIndexOf(c)); }

// Skips selection entries without a controller; MovementKeys passes -1 here on every frame no
// movement key is held.
void SetAllMoveModes(int32_t mode)
{
    const int32_t n = SelectionCount();
    for (int32_t i = 0; i < n; ++i)
        if (CZCreatureController* c = SelectedController(i))
            c->SetOrderMode(mode);
}

// The action counts only while neither left Ctrl nor left Shift is down, keeping the mode keys
// apart from Ctrl or Shift combinations.
bool HeldWithoutModifiers(int32_t action)
{
    return KeyPressed(action) && !keys[kKeyLeftCtrl] && !keys[kKeyLeftShift];
}

// A fighter the player commands: one whose person is not left to act on its
// own (the not-playable flag clear), as the selection frame and the team
// panel take them. (The person's placement on the global map says nothing
// here: every fighter on a field stays in his cell, state 2.)
bool PlayerCommands(const QEL_PERS* p) { return p && p->npc == 0; }

// Eligible for the group keys: on the field, of the playable brood, a
// fighter the player commands, and alive.
bool GroupKeyEligible(int32_t creature)
{
    const CreatureRecord* r = CreatureAt(creature);
    const QEL_PERS* p = PersonOfCreature(creature);
    const CZGameState* gs = GameStatePtr();
    return r && r->alive == 1 && p && gs && p->brood == gs->m_playable_brood && PlayerCommands(p) &&
           p->GetPersParam(PARAM_EFFECTIVE_LIFE) > 0.0f;
}

// Appends without a duplicate check: GroupKeys tests FindSelectedCreature first where the
// selection is kept, and the other callers empty the selection before appending. At
// kSelectionCapacity it logs and returns false, and GroupKeys stops its scan on that.
bool AppendSelected(int32_t creature)
{
    const int32_t n = SelectionCount();
    if (n >= kSelectionCapacity) {
        WriteLogParams("Selection: full (%d creatures), creature %d not added", kSelectionCapacity, creature);
        return false;
    }
    g_SelectedCreatures[n] = creature;
    g_SelectedCount = n + 1;
    return true;
}

// Keeps the focus on a selected creature: a focus that left the selection
// (a death or a departure) moves to the first entry.
void CheckFocus(CZArenaInterface& iface)
{
    // A null focus is left alone; only a focus missing from the selection is moved.
    if (iface.m_focus_creature && FindSelectedCreatureObject(iface.m_focus_creature) < 0)
        FocusFirstSelected();
}

// A press anchors both corners at the cursor and forgets the last frame's contents; a drag moves
// the second corner. When the button is neither held nor just released, x0 = -100 marks that no
// frame exists. On the release frame the corners stay as they were, so the frame is still applied
// once.
void SelectionFrame(CZArenaInterface& iface, int32_t mx, int32_t my, bool down, bool pressed, bool released)
{
    if (pressed) {
        iface.m_frame_x0 = iface.m_frame_x1 = mx;
        iface.m_frame_y0 = iface.m_frame_y1 = my;
        iface.m_frame_prev_count = 0;
    } else if (down) {
        iface.m_frame_x1 = mx;
        iface.m_frame_y1 = my;
    } else if (!released) {
        iface.m_frame_x0 = -100;
    }
    if (iface.m_frame_x0 > -1) {
        const int32_t xmin = std::min(iface.m_frame_x0, iface.m_frame_x1);
        const int32_t xmax = std::max(iface.m_frame_x0, iface.m_frame_x1);
        const int32_t ymin = std::min(iface.m_frame_y0, iface.m_frame_y1);
        const int32_t ymax = std::max(iface.m_frame_y0, iface.m_frame_y1);
        // A click with little movement stays a click: the frame acts only once it grows past
        // kFrameDragThreshold on either axis.
        if (xmax - xmin > kFrameDragThreshold || ymax - ymin > kFrameDragThreshold) {
            int32_t inside[kFramePrevCapacity];
            const int32_t n = CollectCreaturesInScreenRect(xmin, xmax, ymin, ymax, inside, kFramePrevCapacity);
            // Toggles only the difference from last frame's contents, so dragging back off a
            // creature undoes its toggle. Example: previous {3, 5}, now {5, 7}: 7 toggles on, 3
            // toggles back, 5 stays, and m_frame_prev becomes {5, 7}.
            if (KeyPressed(ACTION_MULTIPLY_SELECTION)) {
                const int32_t prevCount = std::clamp(iface.m_frame_prev_count, 0, kFramePrevCapacity);
                const int32_t* prevBegin = iface.m_frame_prev;
                for (int32_t i = 0; i < n; ++i)
                    if (std::find(prevBegin, prevBegin + prevCount, inside[i]) == prevBegin + prevCount)
                        ToggleCreatureSelection(inside[i]);
                for (int32_t k = 0; k < prevCount; ++k)
                    if (std::find(inside, inside + n, iface.m_frame_prev[k]) == inside + n)
                        ToggleCreatureSelection(iface.m_frame_prev[k]);
                iface.m_frame_prev_count = 0;
                for (int32_t i = 0; i < n; ++i)
                    iface.AddFramePrev(inside[i]);
            } else {
                // A plain frame replaces the selection with the creatures inside; the log line is
                // written only when the count changed.
                const int32_t before = SelectionCount();
                g_SelectedCount = 0;
                for (int32_t i = 0; i < n; ++i)
                    AppendSelected(inside[i]);
                if (before != n)
                    WriteLogParams("Selection frame (%d, %d)-(%d, %d): %d creatures", xmin, ymin, xmax, ymax, n);
            }
            FocusFirstSelected();
            PlaceSelectionFrame(iface, xmin, xmax, ymin, ymax);
        }
    } else {
        // With no frame, its four planes get transparency 0, the opposite of the 1 that
        // PlaceSelectionFrame sets.
        for (handle_t h : iface.m_frame_planes)
            if (CZInterfacePlane* p = HudPlane(h))
                p->Fields().transparency = 0.0f;
    }
    if (released && SelectionCount() > 0)
        FocusFirstSelected();
}

// Needs A together with Ctrl or Shift. Ctrl+A selects every eligible creature in table order.
// Shift+A selects the eligible ones on screen. Ctrl+Shift+A adds the on-screen ones to the current
// selection. This runs on every frame the keys are held, and each frame rebuilds the same result.
void GroupKeys()
{
    const bool ctrl = keys[kKeyLeftCtrl] != 0, shift = keys[kKeyLeftShift] != 0, a = keys[kKeyA] != 0;
    if (!a || (!ctrl && !shift))
        return;
    const int32_t n = CreatureCount();
    if (ctrl && !shift) {
        g_SelectedCount = 0;
        for (int32_t i = 0; i < n; ++i)
            if (GroupKeyEligible(i) && !AppendSelected(i))
                break;
    } else if (shift) {
        if (!ctrl)
            g_SelectedCount = 0;
        for (int32_t i = 0; i < n; ++i) {
            const CreatureRecord& r = g_Creatures[i];
            if (!GroupKeyEligible(i) || FindSelectedCreature(i) >= 0)
                continue;
            // Strict bounds: a creature exactly on the screen edge, such as x = 0 or x = 1024, is
            // left out.
            if (!(r.screen_x > 0 && r.screen_x < 1024 && r.screen_y > 0 && r.screen_y < 768))
                continue;
            if (!AppendSelected(i))
                break;
        }
    }
    FocusFirstSelected();
}

// The hover areas are fixed screen rectangles. Hovering changes uvorigin.y, and the tooltip
// follows the selection's common mode m. A click gives every selected creature WalkButtonMode(m)
// or DownButtonMode(m); with m = 3 the walk button sets 0.
void MoveModeButtons(CZArenaInterface& iface, int32_t mx, int32_t my, bool pressed)
{
    ArenaHud& hud = Hud();
    const int32_t m = GetSelectionOrderMode();
    if (CZInterfacePlane* walk = HudPlane(hud.walk_button)) {
        if (564 < mx && mx < 585 && 679 < my && my < 703) {
            walk->Fields().uvorigin.y = 0.321289f;
            Tooltip(iface, m == 3 ? "b_button_how_walk" : m == 0 ? "b_button_how_run" : "b_button_how_nothing");
            if (pressed) {
                PlayClickSound();
                SetAllMoveModes(WalkButtonMode(m));
            }
        } else {
            walk->Fields().uvorigin.y = 0.365234f;
        }
    }
    if (CZInterfacePlane* dn = HudPlane(hud.down_button)) {
        if (492 < mx && mx < 510 && 679 < my && my < 707) {
            dn->Fields().uvorigin.y = 0.321289f;
            if (m == 0) {
                Tooltip(iface, "b_button_how_down");
            } else if (m == 1) {
                Tooltip(iface, "b_button_how_walk");
            } else {
                Tooltip(iface, "b_button_how_nothing");
                // For a common mode other than 0 or 1, the down button keeps its normal look even
                // under the cursor.
                dn->Fields().uvorigin.y = 0.365234f;
            }
            if (pressed) {
                PlayClickSound();
                SetAllMoveModes(DownButtonMode(m));
            }
        } else {
            dn->Fields().uvorigin.y = 0.365234f;
        }
    }
}

// Each button's look follows its flag. A click toggles the flag, holding the button shows the
// pushed look, and an armed flag clears the other two flags and the armed magic.
void ModeButtons(CZArenaInterface& iface, int32_t mx, int32_t my, bool down, bool pressed)
{
    struct Button {
        handle_t plane;
        uint8_t* mode;
        const char* tooltip;
        float normal, armed, pushed;
    };
    ArenaHud& hud = Hud();
    const Button buttons[3] = {
        {hud.follow_button, &g_mode_follow, "b_button_follow", 0.509766f, 0.644531f, 0.78125f},
        {hud.point_button, &g_point_mode, "b_button_point", 0.553711f, 0.688477f, 0.825195f},
        {hud.attack_button, &g_mode_attack, "b_button_attack", 0.605469f, 0.740234f, 0.874023f},
    };
    for (const Button& b : buttons) {
        CZInterfacePlane* p = HudPlane(b.plane);
        if (!p)
            continue;
        // Set before the hit test, so a button away from the cursor still shows whether its flag
        // is armed.
        p->Fields().uvorigin.x = *b.mode ? b.armed : b.normal;
        if (!IsPointInIFPlane(p, mx, my))
            continue;
        Tooltip(iface, b.tooltip);
        if (pressed) {
            PlayClickSound();
            *b.mode = *b.mode ? 0 : 1;
            WriteLogParams("Order mode %s %s", b.tooltip, *b.mode ? "armed" : "cleared");
        }
        if (down)
            p->Fields().uvorigin.x = b.pushed;
        if (*b.mode) {
            for (const Button& other : buttons)
                if (other.mode != b.mode)
                    *other.mode = 0;
            g_armed_magic = -1;
        }
    }
}

// The stop order fires on the release frame of a button press over the button, or when the stop
// key goes up after a hold. While either is held, the modes and the magic are disarmed on each
// frame. Without the plane, the key edge still orders but disarms nothing.
void StopButton(CZArenaInterface& iface, int32_t mx, int32_t my, bool down, bool pressed, bool released)
{
    CZInterfacePlane* stop = HudPlane(Hud().stop_button);
    const bool stopKey = KeyPressed(ACTION_STOP);
    bool order = false;
    if (stop) {
        stop->Fields().uvorigin.x = 0.472656f;
        if (IsPointInIFPlane(stop, mx, my)) {
            Tooltip(iface, "b_button_stop");
            if (pressed)
                PlayClickSound();
            if (down) {
                stop->Fields().uvorigin.x = 0.918945f;
                ClearModes();
                g_armed_magic = -1;
            }
            order = released;
        }
        if (stopKey) {
            stop->Fields().uvorigin.x = 0.918945f;
            ClearModes();
            g_armed_magic = -1;
        }
    }
    // Key edge: held last frame and up now.
    order = order || (g_mem.stop && !stopKey);
    g_mem.stop = stopKey;
    if (order) {
        const int32_t n = OrderSelection(StopOrder());
        WriteLogParams("Stop order to %d creatures", n);
    }
}

// Does nothing while a magic is armed; Clicks then takes the panel slot under the cursor as the
// magic's target. Clicking the focused creature's slot again also centres the camera on it. With
// the multiply key the slot's creature is toggled in the selection instead.
void TeamPanelClick(CZArenaInterface& iface, int32_t mx, int32_t my, bool pressed)
{
    if (g_armed_magic != -1 || !pressed)
        return;
    CZController* h = GetTeamPanelHover(iface, mx, my);
    if (!h)
        return;
    PlayClickSound();
    if (!KeyPressed(ACTION_MULTIPLY_SELECTION)) {
        if (h == iface.m_focus_creature && g_Scene)
            if (const CreatureRecord* r = CreatureAt(CreatureIndexOf(h)))
                g_Scene->SetCameraFocusPoint(r->pos);
        SelectSingleCreature(h);
    } else if (FindSelectedCreatureObject(h) == -1) {
        AddCreatureToSelection(h);
    } else {
        RemoveCreatureFromSelection(h);
    }
    WriteLogParams("Team panel: creature %d clicked, %d selected", CreatureIndexOf(h), SelectionCount());
}

// Swaps only when slot b holds a weapon (type not -1); slot a may be empty. False for a null
// person.
bool SwapWeapons(QEL_PERS* p, int32_t a, int32_t b)
{
    if (!p || p->weapons[b].type == -1)
        return false;
    std::swap(p->weapons[a], p->weapons[b]);
    return true;
}

void Weapons(CZArenaInterface& iface, int32_t mx, int32_t my, bool pressed)
{
    // switchKey holds only when KeyPressed for the switch action is true without its second
    // argument and false with true.
    const bool switchKey = KeyPressed(ACTION_SWITCH_WEAPON) && !KeyPressed(ACTION_SWITCH_WEAPON, true);
    bool refresh = false;
    if (switchKey && SelectionCount() > 0) {
        bool any = false;
        const int32_t n = SelectionCount();
        for (int32_t i = 0; i < n; ++i)
            any = SwapWeapons(PersonOfCreature(g_SelectedCreatures[i]), 0, 1) || any;
        if (any) {
            PlayClickSound();
            refresh = true;
        }
    }
    // Icon clicks count only for a single selection with a focus, and not on a frame when the
    // switch key already acted; icon 1 or 2 swaps into slot 0.
    if (SelectionCount() == 1 && iface.m_focus_creature) {
        refresh = refresh || iface.m_focus_creature != g_mem.lastFocus;
        if (pressed && !switchKey) {
            QEL_PERS* p = PersonOfController(iface.m_focus_creature);
            const ArenaHud& hud = Hud();
            if (IsPointInIFPlane(HudPlane(hud.weapon_icons[1]), mx, my) && SwapWeapons(p, 0, 1))
                refresh = true;
            else if (IsPointInIFPlane(HudPlane(hud.weapon_icons[2]), mx, my) && SwapWeapons(p, 0, 2))
                refresh = true;
        }
    }
    g_mem.lastFocus = iface.m_focus_creature;
    UpdateWeaponIcons(iface, mx, my, refresh);
}

// Momentary modes: pressing a key clears the other modes and the magic and arms its own; releasing
// disarms it. Example: hold the follow key to arm follow mode, click a creature, release to
// disarm.
void ModeKeys()
{
    struct Key {
        int32_t action;
        uint8_t* mode;
        bool* prev;
    };
    const Key table[3] = {
        {ACTION_SELECT_TARGET, &g_mode_attack, &g_mem.selectTarget},
        {ACTION_FOLLOW, &g_mode_follow, &g_mem.follow},
        {ACTION_POINT, &g_point_mode, &g_mem.point},
    };
    for (const Key& k : table) {
        const bool held = HeldWithoutModifiers(k.action);
        if (held && !*k.prev) {
            ClearModes();
            *k.mode = 1;
            g_armed_magic = -1;
        } else if (!held && *k.prev) {
            *k.mode = 0;
        }
        *k.prev = held;
    }
}

// Later tests override earlier ones, so down (3) beats run (1) beats walk (0). These are the
// values the walk and down buttons give.
void MovementKeys()
{
    int32_t mode = -1;
    if (KeyPressed(ACTION_WALK))
        mode = 0;
    if (KeyPressed(ACTION_RUN))
        mode = 1;
    if (KeyPressed(ACTION_DOWN))
        mode = 3;
    SetAllMoveModes(mode);
}

// On the press edge with a creature under the cursor, each selected creature's person casts magic
// 3 at the hovered creature's person.
void CastMagicKey()
{
    const bool held = KeyPressed(ACTION_CAST_MAGIC);
    if (held && !g_mem.castMagic && g_HoveredCreature) {
        const int32_t target = CreaturePerson(CreatureIndexOf(g_HoveredCreature));
        const int32_t n = SelectionCount();
        for (int32_t i = 0; i < n; ++i)
            CreateMagic(CreaturePerson(g_SelectedCreatures[i]), 3, target);
    }
    g_mem.castMagic = held;
}

// On the press edge, follows a hovered creature of the focus's brood and attacks any other. A
// missing focus or hovered person counts as not the same brood, so the whole selection gets an
// attack order.
void AltAction(CZArenaInterface& iface)
{
    const bool held = KeyPressed(ACTION_ALT_ACTION);
    if (held && !g_mem.alt && iface.m_focus_creature && g_HoveredCreature) {
        const QEL_PERS* focus = PersonOfController(iface.m_focus_creature);
        const QEL_PERS* hovered = PersonOfController(g_HoveredCreature);
        const int32_t target = CreatureIndexOf(g_HoveredCreature);
        if (target >= 0) {
            const bool friendly = focus && hovered && focus->brood == hovered->brood;
            const int32_t n = OrderSelection(friendly ? FollowOrder(target) : AttackOrder(target));
            WriteLogParams("%s order at creature %d to %d creatures", friendly ? "Follow" : "Attack", target, n);
        }
    }
    g_mem.alt = held;
}

// The object's class picks a voice slot; unknown classes and slots without a positive source play
// nothing.
void PlayVoice(const CZController* focus)
{
    const CreatureRecord* r = CreatureAt(CreatureIndexOf(focus));
    if (!r || !r->object || !g_SoundSystem)
        return;
    int32_t slot = -1;
    switch (r->object->class_id) {
    case 208: slot = 0; break;
    case 204: slot = 3; break;
    case 206: slot = 2; break;
    case 210: slot = 1; break;
    default: break;
    }
    // The voices are made by nobody yet: an empty slot stays silent.
    if (slot >= 0 && Hud().voice_sources[slot] > 0)
        g_SoundSystem->PlaySource(Hud().voice_sources[slot], false);
}

// Selectable only for class ids 204 to 211, a person the player commands, and membership in a
// group whose player field is 1. Group and member counts are clamped so bad counts stay inside the
// arrays.
bool HoveredSelectable(int32_t creature)
{
    const CreatureRecord* r = CreatureAt(creature);
    if (!r || !r->object || r->object->class_id < 204 || r->object->class_id > 211)
        return false;
    if (!PlayerCommands(PersonOfCreature(creature)))
        return false;
    const int32_t groups = std::clamp(g_CreatureGroupCount, 0, kCreatureGroupCapacity);
    for (int32_t g = 0; g < groups; ++g) {
        const CreatureGroup& group = g_CreatureGroups[g];
        const int32_t n = std::clamp(group.count, 0, kGroupMemberCapacity);
        if (group.player == 1 && std::find(group.members, group.members + n, creature) != group.members + n)
            return true;
    }
    return false;
}

// A click on a selectable creature with no mode or magic armed changes the selection; on any other
// creature it ends the click. With attack or follow armed, a click on an unselected creature
// orders the selection and attack wins when both are set. Then an armed magic is cast.
void Clicks(CZArenaInterface& iface, int32_t mx, int32_t my)
{
    CZController* hovered = g_HoveredCreature;
    const int32_t hoveredIndex = CreatureIndexOf(hovered);
    if (hovered && !AnyMode() && g_armed_magic == -1) {
        if (!HoveredSelectable(hoveredIndex))
            return;
        if (!KeyPressed(ACTION_MULTIPLY_SELECTION))
            SelectSingleCreature(hovered);
        else if (FindSelectedCreatureObject(hovered) == -1)
            AddCreatureToSelection(hovered);
        else
            RemoveCreatureFromSelection(hovered);
        WriteLogParams("Creature %d clicked, %d selected", hoveredIndex, SelectionCount());
        if (iface.m_focus_creature)
            PlayVoice(iface.m_focus_creature);
        ClearModes();
    } else if ((g_mode_attack || g_mode_follow) && !g_point_mode && g_armed_magic == -1 && iface.m_focus_creature &&
               hovered && hoveredIndex >= 0 && FindSelectedCreature(hoveredIndex) < 0) {
        const bool follow = g_mode_follow && !g_mode_attack;
        const int32_t n = OrderSelection(follow ? FollowOrder(hoveredIndex) : AttackOrder(hoveredIndex));
        WriteLogParams("%s order at creature %d to %d creatures", follow ? "Follow" : "Attack", hoveredIndex, n);
        ClearModes();
    }
    if (g_armed_magic == -1)
        return;
    // Clamped so an out-of-range armed index still reads a button inside g_MagicButtons.
    const int32_t entry = std::clamp(g_armed_magic, 0, kMagicButtonCapacity - 1);
    // One byte longer than the field and zeroed, so the copy is terminated even when the name
    // fills the whole field.
    char name[sizeof(MagicButton::name) + 1] = {};
    std::memcpy(name, g_MagicButtons[entry].name, strnlen(g_MagicButtons[entry].name, sizeof(MagicButton::name)));
    const int32_t def = FindMagicDef(name);
    if (def < 0) {
        WriteLogParams(Ru("Магия не найдена: \"%s\""), name);
        return;
    }
    int32_t target = -1;
    // A team panel slot under the cursor takes precedence over the creature hovered in the world.
    if (CZController* slot = GetTeamPanelHover(iface, mx, my))
        target = CreatureIndexOf(slot);
    else
        target = hoveredIndex;
    if (target < 0)
        return;
    const int32_t targetPerson = CreaturePerson(target);
    const int32_t n = SelectionCount();
    for (int32_t i = 0; i < n; ++i) {
        const QEL_PERS* p = PersonOfCreature(g_SelectedCreatures[i]);
        // Only persons of type 0 or 1 cast; others in the selection are skipped.
        if (p && (p->type == 0 || p->type == 1)) {
            WriteLogParams("Magic \"%s\" cast by creature %d at creature %d", name, g_SelectedCreatures[i], target);
            CreateMagic(CreaturePerson(g_SelectedCreatures[i]), def, targetPerson);
        }
    }
    // Disarms the magic once no magic key is held, so it stays armed only while one of its keys is
    // down.
    PollMagicKeys();
}

// Script function GroundMouseOver (vec3_t Position).
void ScriptGroundMouseOver(vec3_t position) { GroundMouseOver(position); }

// Makes GroundMouseOver callable from scripts; RegisterArenaInput schedules this through the
// script bindings hook.
void RegisterGroundOrderBinding() { scAdd_External_Symbol("GroundMouseOver", &ScriptGroundMouseOver); }

} // namespace

// Returns -2 only on the frame it disarms, and otherwise the current g_armed_magic, which is -1
// when none is armed.
int32_t PollMagicKeys()
{
    bool held = false;
    for (int32_t k = 0; k < kMagicButtonSlots; ++k)
        held = held || KeyPressed(ACTION_MAGIC_1 + k);
    if (!held && g_armed_magic != -1) {
        g_armed_magic = -1;
        return -2;
    }
    return g_armed_magic;
}

// Common mode 0 or 1 gives 1; any other, including 3 or a mixed selection's value, gives 0.
int32_t WalkButtonMode(int32_t common)
{
    switch (common) {
    case 0: return 1;
    case 1: return 1;
    default: return 0;
    }
}

// Common mode 0 or 3 gives 3; any other gives 0, so m = 1 goes to 0.
int32_t DownButtonMode(int32_t common)
{
    switch (common) {
    case 0: return 3;
    case 3: return 3;
    default: return 0;
    }
}

// The three order builders differ only in kind, second argument and target; all use
// kInputOrderRange and a zero position.
CreatureOrder StopOrder()
{
    CreatureOrder o;
    o.Set(ORDER_NONE, -1, 0, 0, kInputOrderRange, vec3_t(0.0f, 0.0f, 0.0f));
    return o;
}

CreatureOrder FollowOrder(int32_t target)
{
    CreatureOrder o;
    o.Set(ORDER_FOLLOW, 2, target, 0, kInputOrderRange, vec3_t(0.0f, 0.0f, 0.0f));
    return o;
}

CreatureOrder AttackOrder(int32_t target)
{
    CreatureOrder o;
    o.Set(ORDER_ATTACK, -1, target, 0, kInputOrderRange, vec3_t(0.0f, 0.0f, 0.0f));
    return o;
}

// Counts only entries with a controller; the count serves the log lines.
int32_t OrderSelection(const CreatureOrder& order)
{
    int32_t count = 0;
    const int32_t n = SelectionCount();
    for (int32_t i = 0; i < n; ++i)
        if (CZCreatureController* c = SelectedController(i)) {
            c->IssueOrder(order);
            ++count;
        }
    return count;
}

// Four 2-pixel strips: top, bottom, left, right. Example: box (10, 20)-(110, 70) gives 100x2 at y
// 20, 102x2 at y 70, and 2x50 at x 10 and x 110. The bottom strip's extra 2 covers the corner
// below the right strip.
void PlaceSelectionFrame(CZArenaInterface& iface, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    const float x0 = float(xmin), x1 = float(xmax), y0 = float(ymin), y1 = float(ymax);
    const vec3_t origins[4] = {{x0, y0, 0.0f}, {x0, y1, 0.0f}, {x0, y0, 0.0f}, {x1, y0, 0.0f}};
    const vec3_t sizes[4] = {{x1 - x0, 2.0f, 0.0f}, {x1 - x0 + 2.0f, 2.0f, 0.0f}, {2.0f, y1 - y0, 0.0f},
                             {2.0f, y1 - y0, 0.0f}};
    for (int k = 0; k < 4; ++k)
        if (CZInterfacePlane* p = HudPlane(iface.m_frame_planes[k])) {
            p->Fields().origin = origins[k];
            p->Fields().size = sizes[k];
            p->Fields().transparency = 1.0f;
        }
}

// The order matters. CheckFocus runs first so later steps see a selected focus. The magic buttons
// run before the frame, whose test then sees an armed magic. The keyboard modes update before
// Clicks, which comes last.
void ArenaOrderInput(CZArenaInterface& iface, int32_t mx, int32_t my, bool down, bool pressed, bool released)
{
    CheckFocus(iface);
    const int32_t n = SelectionCount();
    // A click on the portrait brings the camera to the selection.
    if (pressed && n > 0 && 40 < mx && mx < 180 && 600 < my && my < 768 && g_Scene) {
        vec3_t sum;
        int32_t k = 0;
        for (int32_t i = 0; i < n; ++i)
            if (const CreatureRecord* r = CreatureAt(g_SelectedCreatures[i])) {
                sum = sum + r->pos;
                ++k;
            }
        if (k > 0)
            g_Scene->SetCameraFocusPoint(sum * (1.0f / float(k)));
    }
    // Packs the mouse edges: 1 for a press, 2 for a release, 3 for both in one frame.
    UpdateMagicButtons(iface, mx, my, (pressed ? 1 : 0) + 2 * (released ? 1 : 0));
    if (g_armed_magic != -1)
        ClearModes();
    // Box selection only above kFrameBottomLimit, and only when nothing is armed.
    if (my < kFrameBottomLimit && !AnyMode() && g_armed_magic == -1)
        SelectionFrame(iface, mx, my, down, pressed, released);
    // Skipped while the button is held or just released, so Ctrl/Shift+A do not rewrite the
    // selection in the middle of a frame drag.
    if (!down && !released)
        GroupKeys();
    if (iface.m_focus_creature) {
        MoveModeButtons(iface, mx, my, pressed);
        ModeButtons(iface, mx, my, down, pressed);
        StopButton(iface, mx, my, down, pressed, released);
    } else {
        // Keeps the stop key's previous state current while StopButton is skipped, so its release
        // edge compares with the last frame rather than the last frame that had a focus.
        g_mem.stop = KeyPressed(ACTION_STOP);
    }
    iface.PauseInput(mx, my, down, pressed, released);
    TeamPanelClick(iface, mx, my, pressed);
    UpdateFocusDisplay(iface, mx, my);
    Weapons(iface, mx, my, pressed);
    // Real frame time clamped to 0 to 1000 for the team panel animation.
    const int32_t real = std::clamp(int32_t(g_FrameTime - g_LastFrameTime), 0, 1000);
    AnimateTeamPanel(iface, real);
    ShowArenaTooltip(iface);
    ModeKeys();
    MovementKeys();
    CastMagicKey();
    AltAction(iface);
    // Runs only on the press frame, after the keyboard has updated the modes.
    if (pressed)
        Clicks(iface, mx, my);
}

// Clears every remembered key state and the last focus.
void ResetArenaInput() { g_mem = InputMemory(); }

void RegisterArenaInput()
{
    AddScriptBindingsHook(&RegisterGroundOrderBinding);
}
