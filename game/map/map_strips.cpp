/*
 * Builds and tears down rows of interface objects for the global map screens, and answers
 * person-list queries over the game state's person table. Photo frames, arrows, faces and item
 * windows are cloned or created into the interface list and held only by handle, so deletion goes
 * through DeleteHeld, which resolves the handle and clears it. BuildPhotoStrip empties its arrays
 * itself, while the face and item builders overwrite slots, so ShowCellPersons and
 * RebuildCellStripFaces delete the old faces before building. The cell strip is one static record
 * whose offset survives from one rebuild to the next.
 */
#include "game/map/map_strips.h"

#include "core/log.h"
#include "core/random.h"
#include "duravo/elements/fotorobot.h"
#include "duravo/game_object.h"
#include "duravo/link.h"
#include "duravo/message.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// ---- widget commands ---------------------------------------------------------------

void SetWidgetEnabled(CZGameObject* widget, int32_t flag)
{
    // The message is posted, not called, so the widget acts when the scene delivers it; a zero
    // flag sends 0 and any other value sends 1.
    if (widget && g_Scene)
        g_Scene->PostMessage(widget->Handle(), EM_COMMAND, 17, flag ? 1 : 0);
}

void SetWidgetEnabled(handle_t widget, int32_t flag) { SetWidgetEnabled(ResolveGameObject(widget), flag); }

void SetWidgetOwner(CZGameObject* widget, CZGameObject* owner)
{
    // Nothing is sent unless both objects exist; the owner goes as its handle in the rparam.
    if (widget && owner && g_Scene)
        g_Scene->PostMessage(widget->Handle(), EM_COMMAND, 1, int32_t(owner->Handle()));
}

void HighlightStripButton(const handle_t* buttons, int32_t index, int32_t count)
{
    if (!buttons || !g_Scene)
        return;
    // Handles that no longer resolve are skipped. Only the slot equal to index gets 1, so an index
    // of -1 or one at or past count clears every button.
    for (int32_t i = 0; i < count; ++i)
        if (CZGameObject* b = ResolveGameObject(buttons[i]))
            g_Scene->PostMessage(b->Handle(), EM_COMMAND, 5, i == index ? 1 : 0);
}

// ---- strips ---------------------------------------------------------------------

namespace {

void DeleteHeld(handle_t& h)
{
    // The handle is cleared even when it no longer resolves, so deleting the same slot twice does
    // nothing the second time.
    if (h && g_Scene)
        if (CZLink* l = ResolveLink(h))
            g_Scene->DeleteObject(l);
    h = kNullHandle;
}

CZGameObject* CloneAt(const char* name, const vec3_t& at)
{
    if (!g_Scene)
        return nullptr;
    // The clone goes to the interface list and bone 0 is moved to `at`; a name missing from the
    // pool is logged and gives null.
    CZGameObject* o = g_Scene->CloneObject(name, ADD_INTERFACE);
    if (!o) {
        WriteLogParams("Strip: object \"%s\" not found in the pool", name);
        return nullptr;
    }
    o->SetBonePosition(0, at);
    return o;
}

CZFotorobot* FacePart(CZGameObject* o)
{
    // Follows only the first-child chain and returns the first link of class OBJ_FOTOROBOT, or
    // null when the object is null or none is found.
    for (CZLink* l = o ? o->GetChild() : nullptr; l; l = l->GetChild())
        if (l->GetObjectClass() == OBJ_FOTOROBOT)
            return static_cast<CZFotorobot*>(l);
    return nullptr;
}

} // namespace

void BuildPhotoStrip(int32_t count, handle_t* objects, bool big, bool button, bool arrows, handle_t* leftArrow,
                     handle_t* rightArrow, const vec3_t& position, CZGameObject* owner)
{
    if (!objects)
        return;
    // A negative count becomes 0, so the held row and arrows are still deleted and nothing is
    // built.
    count = std::max(count, 0);
    DeleteStripWithArrows(count, objects, leftArrow, rightArrow);
    const float step = big ? 128.0f : 96.0f;
    float lastX = position.x;
    for (int32_t i = 0; i < count; ++i) {
        // The engine random generator gives a style of 1..5, so each rebuild can change the look
        // of the frames.
        const int32_t style = EngineRand() % 5 + 1;
        char name[64];
        std::snprintf(name, sizeof name, "fotoplane%d%s%s", style, big ? "_big" : "", button ? "_button" : "");
        // lastX keeps the last frame's x for the right arrow and stays position.x when there are
        // no frames. For example, position.x 128 with three small frames gives 128, 224 and 320,
        // and the arrows go at 32 and 416.
        lastX = position.x + float(i) * step;
        CZGameObject* o = CloneAt(name, vec3_t(lastX, position.y, position.z));
        objects[i] = HandleOf(o);
        SetWidgetOwner(o, owner);
    }
    // Arrows are placed only when both handle pointers are given.
    if (arrows && leftArrow && rightArrow) {
        CZGameObject* l = CloneAt(big ? "l_arrow_big" : "l_arrow", vec3_t(position.x - step, position.y, position.z));
        CZGameObject* r = CloneAt(big ? "r_arrow_big" : "r_arrow", vec3_t(lastX + step, position.y, position.z));
        *leftArrow = HandleOf(l);
        *rightArrow = HandleOf(r);
        SetWidgetOwner(l, owner);
        SetWidgetOwner(r, owner);
    }
}

void BuildFaceStrip(int32_t count, int32_t first, handle_t* faces, const int32_t* persons, bool big,
                    const vec3_t& position)
{
    if (!faces || !persons || !g_Scene)
        return;
    CZGameState& gs = GameState();
    const float size = big ? 107.0f : 75.0f;
    for (int32_t i = 0; i < count; ++i) {
        // The slot is cleared before any skip, so a person without a record leaves a null handle
        // there and not an old one.
        faces[i] = kNullHandle;
        const int32_t index = first + i;
        if (index < 0)
            continue;
        QEL_PERS* p = gs.Person(persons[index]);
        if (!p)
            continue;
        const char* name = p->IsPersWoman() ? "fotorobot_female" : "fotorobot_male";
        CZGameObject* o = g_Scene->ClonePoolObject(name);
        if (!o) {
            WriteLogParams("Strip: object \"%s\" not found in the pool", name);
            continue;
        }
        if (CZFotorobot* face = FacePart(o)) {
            face->Generate();
            face->Fields().size = vec3_t(size, size, 0.0f);
            face->SetFaceCode(p->face_codes);
        }
        // Faces are size + 21 apart: 96 when small and 128 when big, the same steps as
        // BuildPhotoStrip, so each face sits over its frame. For example, small face 2 is at
        // position.x + 196.
        o->SetBonePosition(0, vec3_t(position.x + (size + 21.0f) * float(i) + 4.0f, position.y + 16.0f, position.z));
        // The face is cloned from the pool, and only added to the interface list after its face
        // code and position are set.
        g_Scene->Add(o, ADD_INTERFACE);
        faces[i] = HandleOf(o);
    }
}

int32_t BuildItemStrip(const WeaponItem* items, int32_t count, int32_t first, handle_t* objects, bool big,
                       const vec3_t& position)
{
    if (!items || !objects || !g_Scene)
        return 0;
    const float size = big ? 107.0f : 75.0f;
    int32_t i = 0;
    for (; i < count; ++i) {
        // Only count bounds the read. items[first .. first + count) must exist unless an empty
        // item ends the row first.
        const WeaponItem& item = items[first + i];
        if (item.type == -1)
            break;
        // An item without a material gets a window without a texture (as
        // its card icon does): it can still be picked, and the items after
        // it show.
        char texture[160] = "";
        if (item.material >= 0)
            std::snprintf(texture, sizeof texture, "%s_%s", RuleWeapon(item.type).texture,
                          RuleMaterial(item.material).texture);
        // Windows step by size + 21 like the faces, but without the face's (4, 16) offset.
        CZGameObject* o = SceneCreateIFWindow(*g_Scene, nullptr,
                                              vec3_t(position.x + (size + 21.0f) * float(i), position.y, position.z),
                                              vec3_t(size, size, 0.0f), vec3_t(0.0f, 1.0f, 0.0f),
                                              vec3_t(1.0f, -1.0f, 0.0f), texture, "");
        if (o)
            o->Selectable(false);
        // Slots from the returned count onward are left as they were.
        objects[i] = HandleOf(o);
    }
    return i;
}

void DeleteStripWithArrows(int32_t count, handle_t* objects, handle_t* leftArrow, handle_t* rightArrow)
{
    DeleteObjectList(count, objects);
    if (leftArrow)
        DeleteHeld(*leftArrow);
    if (rightArrow)
        DeleteHeld(*rightArrow);
}

void DeleteObjectList(int32_t count, handle_t* objects)
{
    if (!objects)
        return;
    for (int32_t i = 0; i < count; ++i)
        DeleteHeld(objects[i]);
}

// ---- person lists ---------------------------------------------------------------

int32_t CountPersonsInCell(int32_t x, int32_t y)
{
    CZGameState& gs = GameState();
    int32_t n = 0;
    for (const QEL_PERS& p : gs.m_pers)
        if (!p.IsFree() && p.cell_x == x && p.cell_y == y && p.map_state != 1)
            ++n;
    return n;
}

int32_t CollectPersons(int32_t* list, int32_t capacity, int32_t start, int32_t mode)
{
    if (!list || start < 0)
        return start;
    CZGameState& gs = GameState();
    int32_t end = start;
    // The loop stops once end reaches capacity. A start at or past capacity adds nothing and
    // returns start; start 2 with capacity 32 and five matches returns 7.
    for (int32_t i = 0; i < CHARACTERS_MAX && end < capacity; ++i) {
        const QEL_PERS& p = gs.m_pers[i];
        if (p.IsFree())
            continue;
        bool take = false;
        switch (mode) {
        // map_state 1 is the state SendCurrentParty gives the members of a party it sends, so
        // persons on their way are not listed in the cell they are passing.
        case 0: take = p.cell_x == gs.m_sel_x && p.cell_y == gs.m_sel_y && p.map_state != 1; break;
        case 1: take = p.cell_x == -1 && p.cell_y == -1; break;
        case 2: take = p.cell_x == -1 && p.cell_y == 0; break;
        case 3: take = p.brood == gs.m_playable_brood; break;
        default: break;
        }
        if (take)
            list[end++] = i;
    }
    return end;
}

int32_t CountHirePool()
{
    int32_t n = 0;
    for (const QEL_PERS& p : GameState().m_pers)
        if (!p.IsFree() && p.cell_x == -1 && p.cell_y == -1)
            ++n;
    return n;
}

void RemoveListEntry(int32_t* list, int32_t count, int32_t index)
{
    // The arguments are checked first. For example, {4, 7, 9} with count 3 and index 0 becomes {7,
    // 9, -1}.
    if (!list || index < 0 || index >= count)
        return;
    for (int32_t k = index; k + 1 < count; ++k)
        list[k] = list[k + 1];
    list[count - 1] = -1;
}

void RemoveItemEntry(WeaponItem* items, int32_t count, int32_t index)
{
    if (!items || index < 0 || index >= count)
        return;
    for (int32_t k = index; k + 1 < count; ++k)
        items[k] = items[k + 1];
    // The vacated last item is overwritten byte by byte with 0xFF.
    std::memset(static_cast<void*>(&items[count - 1]), 0xFF, sizeof(WeaponItem));
}

// ---- the cell strip ---------------------------------------------------------------

CellStrip::CellStrip() { std::fill(std::begin(persons), std::end(persons), -1); }

CellStrip& MapCellStrip()
{
    // One strip serves the map interface and is built on first use; the constructor fills its
    // persons with -1.
    static CellStrip strip;
    return strip;
}

// For example, 8 frames give (1024 - 768) / 2 = 128 and 3 frames give 368.
int32_t CellStripLeft(int32_t n) { return (1024 - n * 96) / 2; }

void ShowCellPersons(int32_t x, int32_t y, CZGameObject* owner)
{
    CellStrip& s = MapCellStrip();
    // All eight slots are cleared, not just the last shown count; null handles in them are
    // skipped.
    DeleteObjectList(kCellStripShown, s.faces);
    DeleteStripWithArrows(kCellStripShown, s.buttons, &s.left, &s.right);
    std::fill(std::begin(s.persons), std::end(s.persons), -1);
    const int32_t staying = CountPersonsInCell(x, y);
    if (staying > kCellStripCapacity)
        WriteLogParams("Cell (%d, %d): %d persons stay there, the strip lists the first %d", x, y, staying,
                       kCellStripCapacity);
    s.count = std::min(staying, kCellStripCapacity);
    // This collects the persons of the selected cell, up to the 32 slots, while the count above
    // uses (x, y). The two agree only when the caller passes the selected cell.
    CollectPersons(s.persons, kCellStripCapacity, 0, 0);
    s.shown = std::min(s.count, kCellStripShown);
    // The offset kept from the previous strip is clamped so that a full row still shows. With
    // count 11 and shown 8 the offset stays in 0..3; with count 5 it becomes 0.
    s.offset = std::clamp(s.offset, 0, std::max(s.count - s.shown, 0));
    const float x0 = float(CellStripLeft(s.shown));
    // An empty cell builds nothing; the arrays were already cleared above.
    if (s.count > 0) {
        // Faces sit 7 units right of the frames and 10 units lower in y.
        BuildFaceStrip(s.shown, s.offset, s.faces, s.persons, false, vec3_t(x0 + 7.0f, 658.0f, 0.0f));
        BuildPhotoStrip(s.shown, s.buttons, false, false, s.count > kCellStripShown, &s.left, &s.right,
                        vec3_t(x0, 668.0f, 1.0f), owner);
    }
}

// Only the faces are rebuilt, for the current offset. Buttons and arrows stay, so shown must still
// match the row that was built.
void RebuildCellStripFaces()
{
    CellStrip& s = MapCellStrip();
    DeleteObjectList(kCellStripShown, s.faces);
    const float x0 = float(CellStripLeft(s.shown));
    BuildFaceStrip(s.shown, s.offset, s.faces, s.persons, false, vec3_t(x0 + 7.0f, 658.0f, 0.0f));
}
