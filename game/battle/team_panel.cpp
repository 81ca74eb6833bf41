/*
 * Builds and animates the arena interface's team panel, which has one plate window and one name
 * text per fighter, the two portrait composers, and the selection frame planes. AddArenaPersSlot
 * fills the next ArenaPersSlot in the interface's array and keeps only handles, so every later
 * pass resolves them again and skips whatever has been deleted. AnimateTeamPanel runs once per
 * frame. It slides the plates and names of fallen fighters to the left, switches a plate's texture
 * row while its fighter is selected, and deletes plates once they are off screen. It then closes
 * the gaps in fixed kSlotStepMs steps, paid from a clock kept across calls, letting later plates
 * fall with growing speed until each one stands kSlotGap above the nearest plate still present.
 * GetTeamPanelHover hit-tests the same plate positions.
 */
#include "game/battle/team_panel.h"

#include "core/log.h"
#include "core/maths.h"
#include "duravo/elements/fotorobot.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/text_window.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/battle/arena_display.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_end.h"
#include "game/battle/selection.h"
#include "game/rules/arena_state.h"
#include "game/state/game_state.h"
#include "game/state/pers.h"

#include <algorithm>
#include <cstring>

namespace {

// Milliseconds not yet spent on closing steps; kept across frames and
// battles.
int32_t g_closingClock = 0;

// The interface pass draws objects of a smaller z later, over the others:
// the plates stand at z 0, the arena interface's own object (with the bar at
// the bottom that plate 0 overlaps) above them. The names therefore hang
// under an object of their own just below the plates, at the origin, so
// that their coordinates stay screen coordinates.
constexpr float kNameLayerZ = -1.0f;
// Holds the name layer's handle, created on first use by NameLayer; a layer that has since been
// deleted is recreated.
handle_t g_nameLayer = kNullHandle;

// Reuses the layer while its handle still resolves, otherwise creates one and overwrites the
// handle; returns null without a scene, and AddArenaPersSlot then attaches the name to the
// interface owner instead.
CZGameObject* NameLayer()
{
    if (CZGameObject* layer = ResolveGameObject(g_nameLayer))
        return layer;
    if (!g_Scene)
        return nullptr;
    // A plane of no size draws nothing; the layer is never under the cursor.
    CZGameObject* layer = SceneCreateIFWindow(*g_Scene, nullptr, vec3_t(0.0f, 0.0f, kNameLayerZ), vec3_t(), vec3_t(),
                                              vec3_t(), "white", "");
    if (layer) {
        layer->SetName("team_panel_names");
        layer->selectable = 0;
    }
    g_nameLayer = HandleOf(layer);
    return layer;
}

// Follows the GetChild chain downward from the first child and returns the first fotorobot part;
// returns null for a null object or when none is found.
CZFotorobot* FacePart(CZGameObject* obj)
{
    for (CZLink* l = obj ? obj->GetChild() : nullptr; l; l = l->GetChild())
        if (l->GetObjectClass() == OBJ_FOTOROBOT)
            return static_cast<CZFotorobot*>(l);
    return nullptr;
}

// Checks the class after resolving, so a stale or foreign handle gives null and ShowPersPortrait
// leaves that face alone.
CZFotorobot* FaceOf(handle_t h)
{
    CZLink* l = ResolveLink(h);
    return l && l->GetObjectClass() == OBJ_FOTOROBOT ? static_cast<CZFotorobot*>(l) : nullptr;
}

const QEL_PERS* PersonRecordOf(int32_t person)
{
    CZGameState* gs = GameStatePtr();
    return gs ? gs->Person(person) : nullptr;
}

float PersonLife(int32_t person)
{
    const QEL_PERS* p = PersonRecordOf(person);
    // A missing person record reads as life 0, so AnimateTeamPanel treats it as fallen and the
    // hover tooltip shows 0.
    return p ? p->GetPersParam(PARAM_EFFECTIVE_LIFE) : 0.0f;
}

bool SlotAlive(const ArenaPersSlot& slot)
{
    const CreatureRecord* r = CreatureAt(slot.creature);
    return r && r->alive != 0;
}

// Moves a plate's window. Its bone is placed anew at the next drawing even
// when the game stands paused: the scene updates an object once per game
// time, and while the game time stands still (a fighter's death pauses the
// game) a plate would stay where it was drawn while its name moves on.
void MovePlate(CZGameObject* w, const vec3_t& p)
{
    w->SetBonePosition(0, p);
    w->update_stamp = 0;
}

// Moves plate and name vertically together, keeping their x. The name moves even when the plate's
// window is gone: a plate at y 492 puts its name at 512.
void SetSlotY(ArenaPersSlot& slot, float y)
{
    if (CZGameObject* w = ResolveGameObject(slot.window)) {
        vec3_t p;
        if (w->GetBonePosition(0, p)) {
            p.y = y;
            MovePlate(w, p);
        }
    }
    if (CZTextWindow* t = SlotName(slot))
        t->y = y + kSlotNameOffset;
}

} // namespace

CZInterfacePlane* FindIFPlanePart(CZGameObject* object)
{
    for (CZLink* l = object ? object->GetChild() : nullptr; l; l = l->GetChild())
        if (l->GetObjectClass() == OBJ_INTERFACE_PLANE)
            return static_cast<CZInterfacePlane*>(l);
    return nullptr;
}

CZInterfacePlane* SlotPlane(const ArenaPersSlot& slot)
{
    // The window must still resolve as well, so once the window is deleted the slot counts as
    // having no plate. AnimateTeamPanel relies on this when it uses the window without checking
    // it.
    if (slot.plane == kNullHandle || !ResolveGameObject(slot.window))
        return nullptr;
    CZLink* l = ResolveLink(slot.plane);
    return l && l->GetObjectClass() == OBJ_INTERFACE_PLANE ? static_cast<CZInterfacePlane*>(l) : nullptr;
}

CZTextWindow* SlotName(const ArenaPersSlot& slot)
{
    CZLink* l = ResolveLink(slot.name_text);
    return l && l->GetObjectClass() == OBJ_TEXT_WINDOW ? static_cast<CZTextWindow*>(l) : nullptr;
}

bool SlotPosition(const ArenaPersSlot& slot, vec3_t& out)
{
    CZGameObject* w = ResolveGameObject(slot.window);
    return w && SlotPlane(slot) && w->GetBonePosition(0, out);
}

bool AddArenaPersSlot(CZArenaInterface& iface, int32_t person)
{
    // The next free index; a negative count is treated as 0.
    const int32_t i = std::max(iface.m_pers_slot_count, 0);
    if (i >= kPersSlotCapacity) {
        WriteLogParams("Team panel: full (%d slots), person %d gets none", kPersSlotCapacity, person);
        return false;
    }
    ArenaPersSlot& slot = iface.m_pers_slots[i];
    // Resets the slot so no handles left in the array carry over.
    slot = ArenaPersSlot();
    // Plate i starts at x = i + 5 and y = 535 - 43i, so slot 0 is at (5, 535) and slot 2 at (7,
    // 449). AnimateTeamPanel compares against that x to spot the first frame of a slide-out.
    const float fi = float(i);
    if (g_Scene) {
        CZGameObject* w = SceneCreateIFWindow(*g_Scene, nullptr, vec3_t(fi + 5.0f, kSlotFirstY - kSlotGap * fi, 0.0f),
                                              vec3_t(130.0f, 58.0f, 0.0f), vec3_t(0.0f, (514.0f - fi) / 1024.0f, 0.0f),
                                              vec3_t(105.0f / 1024.0f, -65.0f / 1024.0f, 0.0f), "interface", "");
        slot.window = HandleOf(w);
        slot.plane = HandleOf(FindIFPlanePart(w));
    }
    // The buffer is one longer than the record's field and zero-filled, and strnlen stops at the
    // field's size, so a name that fills the field still ends in a null. It stays empty without a
    // person record.
    char name[sizeof(QEL_PERS::name) + 1] = {};
    if (const QEL_PERS* p = PersonRecordOf(person))
        std::memcpy(name, p->name, strnlen(p->name, sizeof p->name));
    // A y of 555 - 43i equals the plate's y plus kSlotNameOffset, the same relation SetSlotY
    // keeps.
    CZTextWindow* text = TextWindowCreate(name, "lettera", vec3_t(10.0f, 555.0f - kSlotGap * fi, 0.0f),
                                          vec3_t(150.0f, 0.0f, 0.0f), 18, 0);
    text->colour = vec3_t(1.0f, 1.0f, 1.0f);
    text->transparency = 1.0f;
    if (CZGameObject* layer = NameLayer())
        layer->Attach(text);
    else if (CZGameObject* self = iface.owner)
        self->Attach(text);
    slot.name_text = text->Handle();
    slot.person = person;
    slot.creature = GetArenaLocalId(person);
    slot.fall_speed = 0.0f;
    // The count grows only after the slot is fully filled.
    iface.m_pers_slot_count = i + 1;
    WriteLogParams("Team panel: slot %d for %s (person %d, creature %d)", i, name, person, slot.creature);
    return true;
}

void AnimateTeamPanel(CZArenaInterface& iface, int32_t frameMs)
{
    const int32_t count = std::clamp(iface.m_pers_slot_count, 0, kPersSlotCapacity);
    // A 30 ms frame slides 30 / 15 = 2 units.
    const float slide = float(frameMs) / kSlotSlideDivisor;
    for (int32_t i = 0; i < count; ++i) {
        ArenaPersSlot& slot = iface.m_pers_slots[i];
        CZInterfacePlane* plane = SlotPlane(slot);
        if (!plane)
            continue;
        const bool alive = SlotAlive(slot);
        CZGameObject* w = ResolveGameObject(slot.window);
        vec3_t pos;
        w->GetBonePosition(0, pos);
        // Slide-out of the fallen.
        if (!alive || !(PersonLife(slot.person) > 0.0f)) {
            // The log fires only while x still equals its starting i + 5, which is the slide's
            // first frame.
            if (pos.x == float(i) + 5.0f && slide > 0.0f)
                WriteLogParams("Team panel: slot %d slides out", i);
            pos.x -= slide;
            MovePlate(w, pos);
            if (CZTextWindow* t = SlotName(slot))
                t->x -= slide;
        }
        // Highlight.
        const bool selected = alive && FindSelectedCreature(slot.creature) >= 0;
        plane->Fields().uvorigin.y = selected ? kSlotUvSelected : kSlotUvIdle;
        // Removal once out of sight.
        if (pos.x + plane->Fields().size.x < 0.0f) {
            if (g_Scene)
                g_Scene->DeleteObject(w);
            slot.plane = kNullHandle;
            slot.window = kNullHandle;
            WriteLogParams("Team panel: the plate of slot %d is gone", i);
        }
    }
    // Closing the gaps in fixed steps.
    g_closingClock += frameMs;
    while (g_closingClock > 0) {
        g_closingClock -= kSlotStepMs;
        for (int32_t i = 0; i < count; ++i) {
            ArenaPersSlot& slot = iface.m_pers_slots[i];
            vec3_t pos;
            if (!SlotPosition(slot, pos))
                continue;
            // The lowest plate still present aims at kSlotFirstY; any other aims kSlotGap above
            // the nearest earlier plate still present. That plate's speed was already updated in
            // this same step.
            float target = kSlotFirstY, earlierSpeed = 0.0f;
            for (int32_t k = i - 1; k >= 0; --k) {
                vec3_t earlier;
                if (SlotPosition(iface.m_pers_slots[k], earlier)) {
                    target = earlier.y - kSlotGap;
                    earlierSpeed = iface.m_pers_slots[k].fall_speed;
                    break;
                }
            }
            // A plate falls only while the plate below it rests or has passed a speed of 4, which
            // takes some twenty steps at 0.2 each, so a column starts falling from the bottom up.
            if (pos.y < target && (earlierSpeed == 0.0f || earlierSpeed > 4.0f)) {
                // Each plate moves before it accelerates: the first step moves it 0, the next 0.2,
                // then 0.4.
                pos.y += slot.fall_speed;
                SetSlotY(slot, pos.y);
                slot.fall_speed += kSlotFallAcceleration;
            }
            // An overshoot snaps to the target and stops the plate, so it lands exactly in place.
            if (pos.y >= target) {
                SetSlotY(slot, target);
                slot.fall_speed = 0.0f;
            }
        }
    }
}

CZController* GetTeamPanelHover(CZArenaInterface& iface, int32_t x, int32_t y)
{
    // Every plate's right edge lies left of x 131, so points to the right are rejected at once.
    if (float(x) >= kTeamPanelHoverRight)
        return nullptr;
    const int32_t count = std::clamp(iface.m_pers_slot_count, 0, kPersSlotCapacity);
    for (int32_t i = 0; i < count; ++i) {
        const ArenaPersSlot& slot = iface.m_pers_slots[i];
        const CZInterfacePlane* plane = SlotPlane(slot);
        vec3_t pos;
        // Only living fighters' plates answer, and the first slot in array order whose plate
        // strictly contains the point wins.
        if (!plane || !SlotAlive(slot) || !SlotPosition(slot, pos))
            continue;
        const vec3_t size = plane->Fields().size;
        if (!(pos.x < float(x) && float(x) < pos.x + size.x && pos.y < float(y) && float(y) < pos.y + size.y))
            continue;
        const QEL_PERS* p = PersonRecordOf(slot.person);
        // The tooltip is set before the controller is looked up, with both life values saturated
        // to int.
        SetArenaTooltip(iface, "b_bar_hp",
                        {FloatToIntSaturated(PersonLife(slot.person)),
                         FloatToIntSaturated(p ? p->GetPersParam(PARAM_LIFE) : 0.0f)});
        // Prefers the controller of the person's scene object, then falls back to the creature
        // record's controller.
        CZGameObject* obj = p ? ResolveGameObject(p->object) : nullptr;
        if (obj && obj->controller)
            return obj->controller;
        const CreatureRecord* r = CreatureAt(slot.creature);
        return r ? r->controller : nullptr;
    }
    return nullptr;
}

bool CreatePortraits(CZArenaInterface& iface)
{
    const char* names[2] = {"fotorobot_male", "fotorobot_female"};
    handle_t* faces[2] = {&iface.m_portrait_male, &iface.m_portrait_female};
    for (int k = 0; k < 2; ++k) {
        *faces[k] = kNullHandle;
        CZGameObject* clone = g_Scene ? g_Scene->CloneObject(names[k], 0) : nullptr;
        if (!clone) {
            WriteLogParams("Team panel: the scene has no pool object \"%s\"", names[k]);
            continue;
        }
        if (iface.owner)
            iface.owner->Attach(clone);
        clone->SetBonePosition(0, vec3_t(40.0f, 590.0f, 0.0f));
        if (CZFotorobot* face = FacePart(clone)) {
            face->Fields().size = vec3_t(155.0f, 155.0f, 0.0f);
            // The composer gets its size before Generate, and its handle is stored only when a
            // fotorobot part exists.
            face->Generate();
            *faces[k] = face->Handle();
        }
    }
    return true;
}

bool ShowPersPortrait(CZArenaInterface& iface, int32_t person)
{
    CZFotorobot* male = FaceOf(iface.m_portrait_male);
    CZFotorobot* female = FaceOf(iface.m_portrait_female);
    const QEL_PERS* p = person >= 0 ? PersonRecordOf(person) : nullptr;
    // A negative or unknown person hides both composers.
    if (!p) {
        if (male)
            male->LinkSetVisible(0);
        if (female)
            female->LinkSetVisible(0);
        return true;
    }
    // The face code goes only to the matching composer, and exactly the existing one of that sex
    // is shown.
    const bool woman = p->IsPersWoman() != 0;
    CZFotorobot* shown = woman ? female : male;
    if (shown)
        shown->SetFaceCode(p->face_codes);
    if (male)
        male->LinkSetVisible(woman ? 0 : 1);
    if (female)
        female->LinkSetVisible(woman ? 1 : 0);
    return true;
}

void CreateFramePlanes(CZArenaInterface& iface)
{
    // Each entry ends up holding the plane part's handle, not the window's; it stays null without
    // a scene or a plane part.
    for (handle_t& h : iface.m_frame_planes) {
        h = kNullHandle;
        if (!g_Scene)
            continue;
        // Plain white: with no texture the plane would show the missing-texture
        // pattern.
        CZGameObject* w = SceneCreateIFWindow(*g_Scene, nullptr, vec3_t(0.0f, 0.0f, 50.0f), vec3_t(), vec3_t(),
                                              vec3_t(), "white", "");
        if (CZInterfacePlane* p = FindIFPlanePart(w)) {
            p->Fields().color = vec3_t(1.0f, 1.0f, 1.0f);
            h = p->Handle();
        }
    }
}

void ResetTeamPanelClock() { g_closingClock = 0; }
