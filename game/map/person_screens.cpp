/*
 * Shared widget helpers for the map screens, followed by the person-info and equipment screens
 * built from them. The helpers clone named pool objects from the scene, write texts, and run
 * strips of six rows with arrow buttons that show faces or weapon icons from an offset. They also
 * fill a person card with portrait, name, prices and stat bars. Each screen keeps its widget
 * handles in one function-local static record: opening it clones the widgets and sets the game's
 * active state, closing it removes them and Forget clears the handles. EM_COMMAND messages reach
 * the open screen through HandleMapScreenCommand, with the widget in rparam and an event code in
 * lparam: 8 shows a tooltip, 9 hides it, 2 selects, and 7 moves an item.
 */
#include "game/map/person_screens.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/maths.h"
#include "core/random.h"
#include "duravo/elements/fotorobot.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/text_window.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/map/global_map.h"
#include "game/map/hiring.h"
#include "game/map/hiring_screen.h"
#include "game/map/map_strips.h"
#include "game/map/parties.h"
#include "game/map/weapon_trade.h"
#include "game/map/world_tick.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"
#include "game/tutorial/tooltips.h"
#include "game/tutorial/tutorials.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

// ---------------------------------------------------------------------------
// Building blocks
// ---------------------------------------------------------------------------

namespace map_screens {

namespace {

// Every helper resolves handles through this; a handle whose object is gone gives null, and
// callers then skip the widget.
CZGameObject* ObjectOf(handle_t h) { return ResolveGameObject(h); }

// Walks the object's chain of child links, each link's GetChild being the next, and returns the
// first link whose class id is cls, cast to T. It gives null for a dead handle or when no link
// matches.
template <class T> T* FirstPart(handle_t h, int32_t cls)
{
    CZGameObject* obj = ObjectOf(h);
    for (CZLink* l = obj ? obj->GetChild() : nullptr; l; l = l->GetChild())
        if (l->GetObjectClass() == cls)
            return static_cast<T*>(l);
    return nullptr;
}

// The `n`-th interface plane of the object (0 the first).
CZInterfacePlane* NthPlane(handle_t h, int32_t n)
{
    CZGameObject* obj = ObjectOf(h);
    // n counts down only on interface planes, so other parts in the chain do not shift the index;
    // with n 1, the first plane is passed over and the second is returned.
    for (CZLink* l = obj ? obj->GetChild() : nullptr; l; l = l->GetChild())
        if (l->GetObjectClass() == OBJ_INTERFACE_PLANE && n-- == 0)
            return static_cast<CZInterfacePlane*>(l);
    return nullptr;
}

// Posts an EM_COMMAND to the widget; without a scene or with a null target the message is dropped.
void Post(handle_t target, int32_t lparam, int32_t rparam)
{
    if (g_Scene && target != kNullHandle)
        g_Scene->PostMessage(target, EM_COMMAND, lparam, rparam);
}

} // namespace

// The global map's owner object, used as the owner of owned widgets and strips; null while no
// global map is current.
CZGameObject* ControllerObject()
{
    CZGlobalMap* map = CurrentGlobalMap();
    return map ? map->owner : nullptr;
}

// Maps a flag to its byte in the current global map; without a map it gives null, so GetFlag reads
// false and SetFlag does nothing.
static uint8_t* FlagOf(MapScreenFlag flag)
{
    CZGlobalMap* map = CurrentGlobalMap();
    if (!map)
        return nullptr;
    switch (flag) {
    case MapScreenFlag::PersonInfo: return &map->person_info_flag;
    case MapScreenFlag::Tooltip: return &map->tooltip_flag;
    case MapScreenFlag::Selector: return &map->selector_flag;
    case MapScreenFlag::MapHover: return &map->map_hover_flag;
    }
    return nullptr;
}

bool GetFlag(MapScreenFlag flag)
{
    const uint8_t* f = FlagOf(flag);
    return f && *f != 0;
}

void SetFlag(MapScreenFlag flag, bool on)
{
    if (uint8_t* f = FlagOf(flag))
        *f = on ? 1 : 0;
}

// With a global map object its interface is reopened; without one only the game's active state is
// switched to the global map.
void OpenMap()
{
    if (CZGlobalMap* map = CurrentGlobalMap())
        map->OpenMapInterface();
    else if (CZGameState* gs = GameStatePtr())
        gs->SetActiveState(STATE_GLOBAL_MAP);
}

void CloseMap()
{
    if (CZGlobalMap* map = CurrentGlobalMap())
        map->CloseMapInterface();
}

// The row (0..5) whose photo button is `button`; a null handle is refused first so it never
// matches an empty button slot, and a widget of another strip gives -1.
int32_t RowStrip::RowOf(handle_t button) const
{
    if (button == kNullHandle)
        return -1;
    for (int32_t i = 0; i < kRows; ++i)
        if (buttons[i] == button)
            return i;
    return -1;
}

// Row contents are always deleted, the buttons and arrows only when frames is set; handles are not
// reset here, which Forget does.
void RowStrip::Delete(bool frames)
{
    DeleteObjectList(kRows, rows);
    if (frames)
        DeleteStripWithArrows(kRows, buttons, &left, &right);
}

// Only drops the handles and resets the offset; objects still alive are not deleted, so call
// Delete first when they exist.
void RowStrip::Forget()
{
    for (int32_t i = 0; i < kRows; ++i)
        rows[i] = buttons[i] = kNullHandle;
    left = right = kNullHandle;
    offset = 0;
}

// Pool clones are made outside every list, placed, and then inserted into
// the interface list, whose order follows the depth.
static CZGameObject* CloneAt(const char* name, bool owned, const vec3_t* at)
{
    if (!g_Scene)
        return nullptr;
    // A missing pool name is logged and gives null, so every Clone caller gets a null handle
    // rather than a widget.
    CZGameObject* obj = g_Scene->CloneObject(name, -1);
    if (!obj) {
        WriteLogParams("Map screens: the scene has no pool object \"%s\"", name);
        return nullptr;
    }
    if (at)
        obj->SetBonePosition(0, *at);
    g_Scene->Add(obj, ADD_INTERFACE);
    // Only owned clones get the controller object as owner; the screens clone buttons owned and
    // backgrounds and texts not.
    if (owned)
        SetWidgetOwner(obj->Handle());
    return obj;
}

CZGameObject* Clone(const char* name, bool owned) { return CloneAt(name, owned, nullptr); }

handle_t CloneHandle(const char* name, bool owned) { return HandleOf(Clone(name, owned)); }

static handle_t CloneHandleAt(const char* name, bool owned, float x, float y, float z)
{
    const vec3_t at(x, y, z);
    return HandleOf(CloneAt(name, owned, &at));
}

// Deletes the object while the handle still resolves and nulls the handle in every case, so
// removing twice or removing a null handle does nothing more.
void Remove(handle_t& h)
{
    if (CZGameObject* obj = ObjectOf(h))
        if (g_Scene)
            g_Scene->DeleteObject(obj);
    h = kNullHandle;
}

// Writes into the first text window part; a null text becomes empty, and an object without a text
// window is left as it is.
void SetText(handle_t h, const char* text)
{
    if (CZTextWindow* t = FirstPart<CZTextWindow>(h, OBJ_TEXT_WINDOW))
        t->SetText(text ? text : "");
}

void SetTextColour(handle_t h, float r, float g, float b)
{
    if (CZTextWindow* t = FirstPart<CZTextWindow>(h, OBJ_TEXT_WINDOW))
        t->colour = vec3_t(r, g, b);
}

void SetWidgetOwner(handle_t widget) { ::SetWidgetOwner(ObjectOf(widget), ControllerObject()); }

void HighlightRow(RowStrip& strip, int32_t row) { HighlightStripButton(strip.buttons, row, kRows); }

// Unhighlighting goes out as posted command 5 to the widget, not as a direct call on it.
void Unhighlight(handle_t widget) { Post(widget, 5, 0); }

// Six photo buttons, with arrows when asked, placed from (x, y, z) and owned by the controller
// object.
void BuildFrames(RowStrip& s, bool big, bool arrows, float x, float y, float z)
{
    ::BuildPhotoStrip(kRows, s.buttons, big, true, arrows, &s.left, &s.right, vec3_t(x, y, z), ControllerObject());
}

// The rows a list can fill from its offset (at most six).
static int32_t RowsFrom(int32_t offset, int32_t count) { return std::clamp(count - offset, 0, kRows); }

// Old rows are deleted first, then faces for persons[offset] onward are built; a null list or
// negative offset leaves the strip empty.
void BuildFaces(RowStrip& s, const int32_t* persons, int32_t count, bool big, float x, float y, float z)
{
    DeleteObjectList(kRows, s.rows);
    if (persons && s.offset >= 0)
        ::BuildFaceStrip(RowsFrom(s.offset, count), s.offset, s.rows, persons, big, vec3_t(x, y, z));
}

// The texture name is the weapon kind's texture, "_", then the material's texture, each cut to 63
// characters so the result fits the 160-byte buffers used below. A negative kind or material gives
// an empty string, and size 0 leaves out untouched.
void WeaponTexture(const WeaponItem& w, char* out, size_t size)
{
    if (w.type < 0 || w.material < 0) {
        if (size)
            out[0] = 0;
        return;
    }
    std::snprintf(out, size, "%.63s_%.63s", RuleWeapon(w.type).texture, RuleMaterial(w.material).texture);
}

// The skill word is chosen by the kind's sex field (1 text1, 2 text2, any other value text3),
// giving "word name (material)".
void WeaponText(const WeaponItem& w, char* out, size_t size)
{
    const WeaponKind& kind = RuleWeapon(w.type);
    const AssembleSkill& skill = RuleSkill(w.skill);
    const char* word = kind.sex == 1 ? skill.text1 : (kind.sex == 2 ? skill.text2 : skill.text3);
    std::snprintf(out, size, "%.31s %.63s (%.31s)", word, kind.name, RuleMaterial(w.material).text);
}

// A square, unselectable window of the given size showing the weapon's texture; null handle
// without a scene.
static handle_t MakeIcon(const WeaponItem& w, float x, float y, float z, float size)
{
    if (!g_Scene)
        return kNullHandle;
    char tex[160];
    WeaponTexture(w, tex, sizeof tex);
    CZGameObject* obj = SceneCreateIFWindow(*g_Scene, nullptr, vec3_t(x, y, z), vec3_t(size, size, 0.0f),
                                            vec3_t(0.0f, 1.0f, 0.0f), vec3_t(1.0f, -1.0f, 0.0f), tex, "");
    if (obj)
        obj->Selectable(false);
    return HandleOf(obj);
}

// As BuildFaces, but with weapon icons of items[offset] onward.
void BuildIcons(RowStrip& s, const WeaponItem* items, int32_t count, bool big, float x, float y, float z)
{
    DeleteObjectList(kRows, s.rows);
    if (items && s.offset >= 0)
        ::BuildItemStrip(items, RowsFrom(s.offset, count), s.offset, s.rows, big, vec3_t(x, y, z));
}

// A button is enabled exactly when its row holds a live object, so buttons past the end of a short
// list cannot be clicked.
void EnableButtonsByRows(RowStrip& s)
{
    for (int32_t i = 0; i < kRows; ++i)
        SetWidgetEnabled(s.buttons[i], ObjectOf(s.rows[i]) != nullptr ? 1 : 0);
}

// Moves the view one row and keeps the arrows and highlight in step. Left: offset 1 disables the
// left arrow, as this step reaches 0, and offset 0 refuses. Right, with 9 entries (offsets 0..3):
// offset 2 (9 - 7) disables the right arrow on its way to 3, and offset 3 (9 - 6) refuses. The
// highlighted row moves against the step so it stays on the same entry. Once outside 0..5 no row
// is shown lit, but *highlight keeps the value, so stepping back relights it.
bool StepStrip(RowStrip& s, bool next, int32_t entries, int32_t* highlight)
{
    if (!next) {
        if (s.offset == 1)
            SetWidgetEnabled(s.left, 0);
        if (s.offset <= 0)
            return false;
        --s.offset;
        SetWidgetEnabled(s.right, 1);
        if (highlight && *highlight >= 0)
            ++*highlight;
    } else {
        if (s.offset >= entries - 7)
            SetWidgetEnabled(s.right, 0);
        if (s.offset >= entries - 6)
            return false;
        ++s.offset;
        SetWidgetEnabled(s.left, 1);
        if (highlight && *highlight >= 0)
            --*highlight;
    }
    if (highlight)
        HighlightRow(s, *highlight >= 0 && *highlight < kRows ? *highlight : -1);
    return true;
}

// Drops the card's handles without deleting their objects.
void PersonCard::Forget()
{
    feed = portrait = name = kNullHandle;
    for (int32_t k = 0; k < 4; ++k)
        prices[k] = bars[k] = skills[k] = kNullHandle;
}

// The four lines come from the person's character type, not the person: each factor times 100,
// saturated to an integer, so a fishing factor of 0.5 shows 50.
void ShowGatheringSkills(PersonCard& card, int32_t person)
{
    CZGameState* gs = GameStatePtr();
    const QEL_PERS* p = gs ? gs->Person(person) : nullptr;
    if (!p || p->IsFree()) {
        // No person: the lines are blank, as the card is.
        for (handle_t h : card.skills)
            SetText(h, "");
        return;
    }
    const CharacterType& ch = RuleCharacter(p->type);
    const float values[4] = {ch.meat_gathering, ch.fish_gathering, ch.berry_gathering, ch.root_gathering};
    static const char* const kFormats[4] = {"Охота: %d", "Рыболовство: %d", "Сбор ягод: %d", "Сбор кореньев: %d"};
    char text[64];
    for (int32_t k = 0; k < 4; ++k) {
        std::snprintf(text, sizeof text, Ru(kFormats[k]), FloatToIntSaturated(values[k] * 100.0f));
        SetText(card.skills[k], text);
    }
}

// Portrait and name are removed and recreated on every call. With no person the price texts show
// the four stocks in white instead. The name is copied from its fixed-size field with a terminator
// added, so a field filled to its end still prints correctly.
void ShowPersonCard(PersonCard& card, int32_t person, bool subtract, float tribeStrength)
{
    CZGameState* gs = GameStatePtr();
    const QEL_PERS* p = gs ? gs->Person(person) : nullptr;
    Remove(card.portrait);
    Remove(card.name);
    if (!p || p->IsFree()) {
        // No person: the card is empty and the price texts show the stocks.
        for (int32_t k = 0; k < 4 && gs; ++k) {
            static constexpr int32_t kStock[4] = {STOCK_FISH, STOCK_MEAT, STOCK_BERRIES, STOCK_ROOTS};
            char text[32];
            std::snprintf(text, sizeof text, "%d", FloatToIntSaturated(gs->m_stocks[kStock[k]]));
            SetText(card.prices[k], text);
            SetTextColour(card.prices[k], 1.0f, 1.0f, 1.0f);
        }
        return;
    }
    SetText(card.feed, RuleFeeding(p->feeding_level).text);
    card.portrait = CloneHandleAt(p->IsPersWoman() ? "fotorobot_female" : "fotorobot_male", false, 60.0f, 250.0f, 0.0f);
    if (CZFotorobot* f = FirstPart<CZFotorobot>(card.portrait, OBJ_FOTOROBOT)) {
        f->Generate();
        f->Fields().size = vec3_t(180.0f, 180.0f, 0.0f);
        f->SetFaceCode(p->face_codes);
    }
    card.name = CloneHandle("pers_name");
    char name[sizeof p->name + 1];
    std::memcpy(name, p->name, sizeof p->name);
    name[sizeof p->name] = 0;
    SetText(card.name, name);
    // The person-info screen never clones price texts, so there the card stops after the name.
    if (card.prices[0] == kNullHandle)
        return;
    const StockAmounts price = HirePrice(*p, tribeStrength);
    static constexpr int32_t kStock[4] = {STOCK_FISH, STOCK_MEAT, STOCK_BERRIES, STOCK_ROOTS};
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t s = kStock[k];
        char text[48];
        // "stock - price" when hiring subtracts, "stock + price" otherwise; with stock 10, price
        // 12 and subtract set, the text reads "10 - 12" in red.
        std::snprintf(text, sizeof text, subtract ? "%d - %d" : "%d + %d", FloatToIntSaturated(gs->m_stocks[s]),
                      FloatToIntSaturated(price.v[s]));
        SetText(card.prices[k], text);
        const bool red = subtract && price.v[s] > gs->m_stocks[s];
        SetTextColour(card.prices[k], 1.0f, red ? 0.0f : 1.0f, red ? 0.0f : 1.0f);
    }
}

// The red_line clone holds two planes; each is shortened in width by its parameter / 100, capped
// at 1 and floored at 0, e.g. life 40 and effective life 120 give 0.4 and 1.0.
void PlaceStatBar(handle_t& bar, int32_t person, float x, float y, int32_t first, int32_t second)
{
    Remove(bar);
    CZGameState* gs = GameStatePtr();
    const QEL_PERS* p = gs ? gs->Person(person) : nullptr;
    // Nobody chosen: no bar (a bar of nobody's values has no length).
    if (!p)
        return;
    bar = CloneHandleAt("red_line", false, x, y, 0.0f);
    const float factors[2] = {std::min(p->GetPersParam(first) / 100.0f, 1.0f),
                              std::min(p->GetPersParam(second) / 100.0f, 1.0f)};
    for (int32_t k = 0; k < 2; ++k)
        if (CZInterfacePlane* plane = NthPlane(bar, k)) {
            const float f = std::max(factors[k], 0.0f);
            // Size and uv width are scaled together, so the texture is cut to the shorter length
            // rather than squeezed into it.
            plane->Fields().size.x *= f;
            plane->Fields().uvsize.x *= f;
        }
}

// Removes every widget of the card, including the bars, skills and prices that Remove nulls even
// when they were never made.
void DeleteCard(PersonCard& card)
{
    Remove(card.portrait);
    Remove(card.name);
    Remove(card.feed);
    for (int32_t k = 0; k < 4; ++k) {
        Remove(card.prices[k]);
        Remove(card.bars[k]);
        Remove(card.skills[k]);
    }
}

} // namespace map_screens

using namespace map_screens;

// ---------------------------------------------------------------------------
// The person-info and equipment screens
// ---------------------------------------------------------------------------

namespace {

// Persons beyond this count in one cell are counted and logged but not listed.
constexpr int32_t kCellListCapacity = 256;

// The person-info screen's widgets and selection; its only instance lives in Info().
struct PersonInfoScreen {
    bool open = false;
    handle_t fone, ok;
    handle_t slots[3];
    handle_t slot_icons[3];
    handle_t selectors[4]; // left, right, top, bottom
    handle_t info_texts[4]; // power_info, dexterity_info, stamina_info, mind_info
    PersonCard card;
    RowStrip persons;
    RowStrip store;
    int32_t list[kCellListCapacity];
    int32_t count;
    // Index into list, not a person id; its row in the strip is shown - persons.offset.
    int32_t shown; // the person shown (index into the list)
    int32_t person_row; // highlighted row of the person list, -1 none
    int32_t store_row;
    // The weapon slot (0..2) picked for an exchange, -1 for none.
    int32_t selected_slot;
    // Index into the home store's items (strip offset plus row) picked for an exchange; an
    // exchange runs once both this and selected_slot are set.
    int32_t selected_item;

    // Resets handles, list and selection without deleting any object.
    void Forget()
    {
        open = false;
        fone = ok = kNullHandle;
        for (int32_t k = 0; k < 3; ++k)
            slots[k] = slot_icons[k] = kNullHandle;
        for (int32_t k = 0; k < 4; ++k)
            selectors[k] = info_texts[k] = kNullHandle;
        card.Forget();
        persons.Forget();
        store.Forget();
        for (int32_t& e : list)
            e = -1;
        count = shown = 0;
        person_row = store_row = -1;
        selected_slot = selected_item = -1;
    }
};

// The equipment screen's widgets, its four item strips and the baskets of pending trades.
struct EquipmentScreen {
    bool open = false;
    handle_t fone, flowers[2], yes, no;
    handle_t prices[4]; // at x 500: fish, meat, berries, roots
    handle_t stocks[4]; // at x 770
    handle_t card_icon;
    handle_t card_texts[3];
    RowStrip lists[4]; // shop, buy basket, home store, sell basket
    // One row shared by all four lists: selecting in one list unlights the other three.
    int32_t highlight;
    // Pending buys and sells, settled or undone by CloseEquipment.
    TradeBaskets baskets;

    void Forget()
    {
        open = false;
        fone = flowers[0] = flowers[1] = yes = no = kNullHandle;
        for (int32_t k = 0; k < 4; ++k) {
            prices[k] = stocks[k] = kNullHandle;
            lists[k].Forget();
        }
        card_icon = kNullHandle;
        for (handle_t& h : card_texts)
            h = kNullHandle;
        highlight = -1;
    }
};

// Indexes into lists and the list argument of ListItems, RebuildList and the log words of
// EquipCommand.
enum { LIST_SHOP = 0, LIST_BUY = 1, LIST_HOME = 2, LIST_SELL = 3 };

// Built once on first call, with Forget run so every handle starts null and every index at -1.
PersonInfoScreen& Info()
{
    static PersonInfoScreen s = [] {
        PersonInfoScreen x;
        x.Forget();
        return x;
    }();
    return s;
}

// Built once on first call on the heap, with handles cleared and baskets emptied.
EquipmentScreen& Equip()
{
    static std::unique_ptr<EquipmentScreen> s = [] {
        auto x = std::make_unique<EquipmentScreen>();
        x->Forget();
        x->baskets.Empty();
        return x;
    }();
    return *s;
}

// The weapon store of the player's home cell; null without a game state.
ItemStore* HomeStore()
{
    CZGameState* gs = GameStatePtr();
    return gs ? gs->CellWeapons(g_PlayerHomeCell.x, g_PlayerHomeCell.y) : nullptr;
}

int32_t ItemCount(const ItemStore* s) { return s ? s->ValidCount() : 0; }

// The clicked widget's handle travels in rparam, read through uint32 to keep its bit pattern.
handle_t RParamHandle(const message& m) { return handle_t(uint32_t(m.rparam)); }

// Drops any party being put together on the map before a screen opens.
void CancelParty()
{
    if (CZGameState* gs = GameStatePtr())
        CancelCurrentParty(gs->m_parties);
}

// ---- person-info screen ----------------------------------------------------

void CollectCellPersons(PersonInfoScreen& s)
{
    // Persons of the selected cell (m_sel_x, m_sel_y), in record order, skipping free records and
    // those with map_state 1. The total is counted past the capacity so a cut list is logged.
    CZGameState* gs = GameStatePtr();
    for (int32_t& e : s.list)
        e = -1;
    s.count = 0;
    if (!gs)
        return;
    int32_t total = 0;
    for (int32_t i = 0; i < CHARACTERS_MAX; ++i) {
        const QEL_PERS& p = gs->m_pers[i];
        if (p.IsFree() || p.cell_x != gs->m_sel_x || p.cell_y != gs->m_sel_y || p.map_state == 1)
            continue;
        ++total;
        if (s.count < kCellListCapacity)
            s.list[s.count++] = i;
    }
    if (total > s.count)
        WriteLogParams("Person info: %d persons stay in the cell, the first %d are listed", total, s.count);
}

void ShowSlots(PersonInfoScreen& s)
{
    CZGameState* gs = GameStatePtr();
    const QEL_PERS* p = gs ? gs->Person(gs->m_sel_pers) : nullptr;
    // Each slot's old icon is removed first; an empty slot is disabled, a filled one gets a 128 x
    // 128 icon at x 825 and y 135 + 138 i (slot 2 at y 411).
    for (int32_t i = 0; i < 3; ++i) {
        Remove(s.slot_icons[i]);
        if (!p || p->weapons[i].IsEmpty()) {
            SetWidgetEnabled(s.slots[i], false);
            continue;
        }
        SetWidgetEnabled(s.slots[i], true);
        s.slot_icons[i] = [&] {
            CZGameObject* obj = nullptr;
            if (g_Scene) {
                char tex[160];
                WeaponTexture(p->weapons[i], tex, sizeof tex);
                obj = SceneCreateIFWindow(*g_Scene, nullptr, vec3_t(825.0f, 135.0f + 138.0f * float(i), 0.0f),
                                          vec3_t(128.0f, 128.0f, 0.0f), vec3_t(0.0f, 1.0f, 0.0f),
                                          vec3_t(1.0f, -1.0f, 0.0f), tex, "");
            }
            if (obj)
                obj->Selectable(false);
            return HandleOf(obj);
        }();
    }
}

void ShowPersonStatBars(PersonInfoScreen& s)
{
    CZGameState* gs = GameStatePtr();
    const int32_t person = gs ? gs->m_sel_pers : -1;
    // Each bar pairs a base parameter with its effective value; with no person, PlaceStatBar only
    // removes the old bars.
    PlaceStatBar(s.card.bars[0], person, 509, 156, PARAM_LIFE, PARAM_EFFECTIVE_LIFE);
    PlaceStatBar(s.card.bars[1], person, 510, 212, PARAM_STAMINA, PARAM_EFFECTIVE_STAMINA);
    PlaceStatBar(s.card.bars[2], person, 510, 261, PARAM_DEXTERITY, PARAM_EFFECTIVE_DEXTERITY);
    PlaceStatBar(s.card.bars[3], person, 510, 319, PARAM_MIND, PARAM_EFFECTIVE_MIND);
    const QEL_PERS* p = gs ? gs->Person(person) : nullptr;
    if (!p)
        return;
    // The selectors take the meal size on the scale they report it in
    // (message 16 gives 500 for a meal size of 1).
    static constexpr int32_t kParams[4] = {PARAM_BERRY_MEAL, PARAM_MEAT_MEAL, PARAM_ROOT_MEAL, PARAM_FISH_MEAL};
    for (int32_t k = 0; k < 4; ++k)
        if (s.selectors[k] != kNullHandle && g_Scene)
            g_Scene->PostMessage(s.selectors[k], EM_COMMAND, 3,
                                 FloatToIntSaturated(p->GetPersParam(kParams[k]) * 500.0f));
}

void RebuildStore(PersonInfoScreen& s)
{
    // Rebuilds the home-store strip from its offset, at the screen's bottom row.
    ItemStore* home = HomeStore();
    // The icons lie in front of their photo buttons (depth 0 against the
    // buttons' 1), as on the equipment screen: at the buttons' own depth the
    // later icons would be drawn behind them and the row would look empty.
    BuildIcons(s.store, home ? home->items : nullptr, ItemCount(home), true, 138, 660, 0);
    EnableButtonsByRows(s.store);
}

// The card is shown with added prices here, against OpenPersonInfoFromCell's subtracted ones.
void ShowShownPerson(PersonInfoScreen& s)
{
    CZGameState* gs = GameStatePtr();
    ShowPersonCard(s.card, gs ? gs->m_sel_pers : -1, false, GetTribeStrength());
    ShowSlots(s);
    ShowGatheringSkills(s.card, gs ? gs->m_sel_pers : -1);
    ShowPersonStatBars(s);
}

// Expects s.shown and m_sel_pers to be set by the caller, as OpenPersonInfoFromCell does;
// gathering skills are drawn from m_sel_pers before the list is collected.
void OpenPersonInfo(PersonInfoScreen& s)
{
    CZGameState* gs = GameStatePtr();
    if (!gs)
        return;
    s.open = true;
    gs->SetActiveState(STATE_PERSON_INFO);
    s.store.offset = 0;
    s.fone = CloneHandle("info_fone");
    static const char* const kSlots[3] = {"weapon1", "weapon2", "weapon3"};
    for (int32_t k = 0; k < 3; ++k)
        s.slots[k] = CloneHandle(kSlots[k], true);
    static const char* const kSkills[4] = {"hunting", "fishing", "berrying", "rooting"};
    for (int32_t k = 0; k < 4; ++k)
        s.card.skills[k] = CloneHandle(kSkills[k]);
    ShowGatheringSkills(s.card, gs->m_sel_pers);
    static const char* const kSelectors[4] = {"left_krest", "right_krest", "top_krest", "bottom_krest"};
    for (int32_t k = 0; k < 4; ++k)
        s.selectors[k] = CloneHandle(kSelectors[k], true);
    static const char* const kInfo[4] = {"power_info", "dexterity_info", "stamina_info", "mind_info"};
    for (int32_t k = 0; k < 4; ++k)
        s.info_texts[k] = CloneHandle(kInfo[k]);
    s.card.feed = CloneHandleAt("feed", false, 15, 180, 0);
    SetText(s.card.feed, "");
    s.ok = CloneHandle("info_ok", true);
    CollectCellPersons(s);
    // The person shown is in view.
    s.persons.offset = std::max(0, std::min(s.shown, s.count - kRows));
    BuildFrames(s.store, true, true, 128, 650, 1);
    BuildFrames(s.persons, true, true, 128, 0, 1);
    BuildFaces(s.persons, s.list, s.count, true, 136, -10, 0);
    RebuildStore(s);
    EnableButtonsByRows(s.persons);
    SetWidgetEnabled(s.persons.left, s.persons.offset > 0);
    SetWidgetEnabled(s.store.left, false);
    SetWidgetEnabled(s.persons.right, s.count - s.persons.offset > kRows);
    // The store's right arrow only opens with 7 or more items, that is, more than one view of six.
    SetWidgetEnabled(s.store.right, ItemCount(HomeStore()) >= 7);
    s.person_row = s.shown - s.persons.offset;
    HighlightRow(s.persons, s.person_row);
    // The map's hover flag is cleared so the hidden map does not keep hover state.
    SetFlag(MapScreenFlag::MapHover, false);
}

// Runs only when both a slot and a store item are picked. On success the store, slots and right
// arrow are redrawn. The picks and their highlights are cleared whether or not the exchange took
// place.
void ExchangeIfBoth(PersonInfoScreen& s)
{
    if (s.selected_slot < 0 || s.selected_item < 0)
        return;
    CZGameState* gs = GameStatePtr();
    QEL_PERS* p = gs ? gs->Person(gs->m_sel_pers) : nullptr;
    ItemStore* home = HomeStore();
    const int32_t slot = s.selected_slot;
    const bool done = p && home && ExchangeSlotWithStore(*p, slot, *home, s.selected_item);
    if (done) {
        RebuildStore(s);
        ShowSlots(s);
        SetWidgetEnabled(s.store.right, s.store.offset < ItemCount(home) - kRows);
    }
    Unhighlight(s.slots[slot]);
    HighlightRow(s.store, -1);
    s.selected_slot = s.selected_item = -1;
}

// Returns true whenever the widget belongs to this screen, even for an ignored event code, so
// other screens do not also handle it; false lets the next handler try.
bool InfoCommand(PersonInfoScreen& s, const message& m)
{
    const handle_t w = RParamHandle(m);
    const int32_t ev = m.lparam;
    CZGameState* gs = GameStatePtr();
    if (!gs)
        return false;
    ItemStore* home = HomeStore();
    if (w == s.ok) {
        // Only a click closes; the screen is removed before the map interface is reopened.
        if (ev == 2) {
            ClosePersonInfo();
            OpenMap();
            HideTooltip();
        }
        return true;
    }
    for (int32_t k = 0; k < 4; ++k)
        if (w == s.selectors[k]) {
            // Hovering a meal selector sets the Selector flag, which ShowMealSizeTooltip requires
            // before it shows anything.
            if (ev == 8)
                SetFlag(MapScreenFlag::Selector, true);
            else if (ev == 9)
                SetFlag(MapScreenFlag::Selector, false);
            return true;
        }
    if (w == s.persons.left || w == s.persons.right) {
        if (ev == 2 && StepStrip(s.persons, w == s.persons.right, s.count, &s.person_row))
            BuildFaces(s.persons, s.list, s.count, true, 136, -10, 0);
        return true;
    }
    if (w == s.store.left || w == s.store.right) {
        if (ev == 2 && StepStrip(s.store, w == s.store.right, ItemCount(home), &s.store_row))
            RebuildStore(s);
        return true;
    }
    if (const int32_t r = s.persons.RowOf(w); r >= 0) {
        // A row past the list's end gives person -1.
        const int32_t k = s.persons.offset + r;
        const int32_t person = k < s.count ? s.list[k] : -1;
        if (ev == 8 && person >= 0) {
            ShowPersonTooltip(person);
            SetFlag(MapScreenFlag::Tooltip, true);
        } else if (ev == 9) {
            HideTooltip();
        } else if (ev == 2) {
            // The selection is written before the checks; for an empty row the method returns
            // without redrawing the card.
            gs->m_sel_pers = person;
            if (person < 0 || !ObjectOf(s.persons.rows[r]))
                return true;
            s.person_row = r;
            HighlightRow(s.persons, r);
            // Picks are dropped because the slot index referred to the previously shown person.
            s.selected_slot = s.selected_item = -1;
            ShowShownPerson(s);
        }
        return true;
    }
    if (const int32_t r = s.store.RowOf(w); r >= 0) {
        const int32_t k = s.store.offset + r;
        const bool has = ObjectOf(s.store.rows[r]) != nullptr && home && k < ItemCount(home);
        if (ev == 8 && has) {
            char text[200];
            WeaponText(home->items[k], text, sizeof text);
            ShowTooltipFormatted(4, -1000, 0, 2000,
                                 {std::string(text), int32_t(home->items[k].damage), int32_t(home->items[k].hit_count)});
            SetFlag(MapScreenFlag::Tooltip, true);
        } else if (ev == 9) {
            HideTooltip();
        } else if (ev == 2) {
            if (!has) {
                Unhighlight(w);
                return true;
            }
            // Clicking the picked item again unpicks it and clears the row light.
            s.selected_item = s.selected_item == k ? -1 : k;
            HighlightRow(s.store, s.selected_item == -1 ? -1 : r);
            s.store_row = r;
            ExchangeIfBoth(s);
        } else if (ev == 7 && has) {
            QEL_PERS* p = gs->Person(gs->m_sel_pers);
            // Event 7 arms the person straight from the store; ArmFromStore gives the slot used or
            // -1, and the failure log names the reason checked by PersonMayHold.
            const int32_t slot = p ? ArmFromStore(*p, *home, k) : -1;
            if (slot >= 0) {
                ShowSlots(s);
                WriteLogParams("Person info: person %d took weapon kind %d from the home store into slot %d",
                               gs->m_sel_pers, p->weapons[slot].type, slot);
            } else if (p) {
                WriteLogParams("Person info: no slot of person %d takes weapon kind %d of the home store (%s)",
                               gs->m_sel_pers, home->items[k].type,
                               PersonMayHold(*p, home->items[k]) ? "every slot is taken" : "not for the person's type");
            }
            RebuildStore(s);
            // The store shrank by one item, so the right arrow is checked again against the
            // current offset.
            SetWidgetEnabled(s.store.right, ItemCount(home) - s.store.offset > kRows);
            HideTooltip();
            s.selected_item = -1;
            HighlightRow(s.store, -1);
        }
        return true;
    }
    for (int32_t i = 0; i < 3; ++i)
        if (w == s.slots[i]) {
            QEL_PERS* p = gs->Person(gs->m_sel_pers);
            if (ev == 8 && p && !p->weapons[i].IsEmpty()) {
                char text[200];
                WeaponText(p->weapons[i], text, sizeof text);
                vec3_t at;
                if (CZGameObject* o = ObjectOf(w))
                    o->GetBonePosition(0, at);
                // The slot tooltip is placed 400 units left of the slot's bone position, level
                // with it.
                ShowTooltipFormatted(4, int32_t(at.x) - 400, int32_t(at.y), 2000,
                                     {std::string(text), int32_t(p->weapons[i].damage),
                                      int32_t(p->weapons[i].hit_count)});
                SetFlag(MapScreenFlag::Tooltip, true);
            } else if (ev == 9) {
                HideTooltip();
            } else if (ev == 2) {
                // Only the clicked slot may stay lit; clicking the picked slot again unpicks it.
                for (int32_t j = 0; j < 3; ++j)
                    if (j != i)
                        Unhighlight(s.slots[j]);
                s.selected_slot = s.selected_slot == i ? -1 : i;
                ExchangeIfBoth(s);
            } else if (ev == 7 && p && home) {
                const int32_t kind = p->weapons[i].type;
                // On success the store gains the weapon, so the store strip and its right arrow
                // are redrawn.
                if (DisarmToStore(*p, i, *home)) {
                    WriteLogParams("Person info: person %d put weapon kind %d from slot %d into the home store",
                                   gs->m_sel_pers, kind, i);
                    RebuildStore(s);
                    SetWidgetEnabled(s.store.right, ItemCount(home) - s.store.offset > kRows);
                    HideTooltip();
                }
                ShowSlots(s);
                if (s.selected_slot >= 0)
                    Unhighlight(s.slots[s.selected_slot]);
                s.selected_slot = -1;
            }
            return true;
        }
    return false;
}

// ---- equipment screen --------------------------------------------------------

WeaponItem* ListItems(EquipmentScreen& e, int32_t list, int32_t*& count)
{
    // Returns the list's items and points count at that list's counter; shop and home counters are
    // first refreshed from ValidCount. With no game state, no home store or an unknown list, the
    // result is null and count points at a static zero, so callers may always read *count.
    CZGameState* gs = GameStatePtr();
    static int32_t none = 0;
    count = &none;
    switch (list) {
    case LIST_SHOP:
        if (!gs)
            return nullptr;
        gs->m_player_store.count = gs->m_player_store.ValidCount();
        count = &gs->m_player_store.count;
        return gs->m_player_store.items;
    case LIST_BUY:
        count = &e.baskets.buy.count;
        return e.baskets.buy.items;
    case LIST_HOME:
        if (ItemStore* h = HomeStore()) {
            h->count = h->ValidCount();
            count = &h->count;
            return h->items;
        }
        return nullptr;
    case LIST_SELL:
        count = &e.baskets.sell.count;
        return e.baskets.sell.items;
    default:
        return nullptr;
    }
}

void RebuildList(EquipmentScreen& e, int32_t list)
{
    // Per-list origin of the icons: shop, buy basket, home store, sell basket.
    static constexpr float kPos[4][3] = {{138, 10, 0}, {360, 138, 0}, {138, 660, 0}, {110, 559, 0}};
    int32_t* count = nullptr;
    WeaponItem* items = ListItems(e, list, count);
    RowStrip& s = e.lists[list];
    // A list that shrank below its view steps back so the view stays full.
    s.offset = std::max(0, std::min(s.offset, *count - kRows));
    // Shop and home show big icons, the two baskets small ones.
    const bool big = list == LIST_SHOP || list == LIST_HOME;
    BuildIcons(s, items, *count, big, kPos[list][0], kPos[list][1], kPos[list][2]);
    EnableButtonsByRows(s);
    SetWidgetEnabled(s.right, *count - s.offset > kRows);
    SetWidgetEnabled(s.left, s.offset > 0);
}

void WriteStocks(EquipmentScreen& e)
{
    CZGameState* gs = GameStatePtr();
    if (!gs)
        return;
    static constexpr int32_t kStock[4] = {STOCK_FISH, STOCK_MEAT, STOCK_BERRIES, STOCK_ROOTS};
    for (int32_t k = 0; k < 4; ++k) {
        char text[32];
        std::snprintf(text, sizeof text, "%d", FloatToIntSaturated(gs->m_stocks[kStock[k]]));
        SetText(e.stocks[k], text);
    }
}

// The old icon and texts are removed first; an invalid or empty item leaves only the four prices
// reading "0".
void ShowItemCard(EquipmentScreen& e, const WeaponItem* items, int32_t count, int32_t index, bool full)
{
    Remove(e.card_icon);
    for (handle_t& h : e.card_texts)
        Remove(h);
    if (!items || index < 0 || index >= count || items[index].IsEmpty()) {
        for (handle_t h : e.prices)
            SetText(h, "0");
        return;
    }
    const WeaponItem& w = items[index];
    e.card_icon = MakeIcon(w, 90, 280, 0, 150);
    char text[96];
    e.card_texts[0] = CloneHandle("weapon_name");
    SetText(e.card_texts[0], RuleWeapon(w.type).name);
    e.card_texts[1] = CloneHandleAt("weapon_name", false, 255, 300, 0);
    std::snprintf(text, sizeof text, "%d", int32_t(w.damage));
    SetText(e.card_texts[1], text);
    e.card_texts[2] = CloneHandleAt("weapon_name", false, 255, 450, 0);
    std::snprintf(text, sizeof text, "%d", int32_t(w.hit_count));
    SetText(e.card_texts[2], text);
    // Texts fish, meat, berries, roots; price slots meat 0, fish 1, roots 2,
    // berries 3.
    static constexpr int32_t kSlot[4] = {1, 0, 3, 2};
    for (int32_t k = 0; k < 4; ++k) {
        // Shop and sell-basket items show the full price, others a third of it in integer
        // division, so 10 shows 3.
        std::snprintf(text, sizeof text, "%d", full ? w.price[kSlot[k]] : w.price[kSlot[k]] / 3);
        SetText(e.prices[k], text);
    }
}

bool EquipCommand(EquipmentScreen& e, const message& m)
{
    const handle_t w = RParamHandle(m);
    const int32_t ev = m.lparam;
    CZGameState* gs = GameStatePtr();
    if (!gs)
        return false;
    if (w == e.yes || w == e.no) {
        if (ev == 2) {
            CloseEquipment(w == e.yes);
            OpenMap();
            HideTooltip();
        }
        return true;
    }
    // Each list's items and counter are fetched before its widgets are compared, which also
    // refreshes the shop and home counters.
    for (int32_t list = 0; list < 4; ++list) {
        RowStrip& s = e.lists[list];
        int32_t* count = nullptr;
        WeaponItem* items = ListItems(e, list, count);
        if (w == s.left || w == s.right) {
            if (ev == 2 && StepStrip(s, w == s.right, *count, &e.highlight))
                RebuildList(e, list);
            return true;
        }
        const int32_t r = s.RowOf(w);
        if (r < 0)
            continue;
        const int32_t k = s.offset + r;
        // A row counts as holding an item only if its icon is alive, the index is within the
        // counter and the item is not empty.
        const bool has = ObjectOf(s.rows[r]) != nullptr && items && k < *count && !items[k].IsEmpty();
        if (ev == 8 && has) {
            ShowItemTooltip(items[k].type, items[k].material, items[k].skill);
            SetFlag(MapScreenFlag::Tooltip, true);
        } else if (ev == 9) {
            HideTooltip();
        } else if (ev == 2) {
            if (!has) {
                Unhighlight(w);
                return true;
            }
            e.highlight = r;
            for (int32_t o = 0; o < 4; ++o)
                HighlightRow(e.lists[o], o == list ? r : -1);
            ShowItemCard(e, items, *count, k, list == LIST_SHOP || list == LIST_SELL);
        } else if (ev == 7) {
            HideTooltip();
            if (!has)
                return true;
            ItemStore* home = HomeStore();
            if (!home)
                return true;
            TradeResult res = TradeResult::NoItem;
            // The list that receives the item: shop to buy basket, home to sell basket, and back
            // the other way.
            int32_t other = LIST_SHOP;
            switch (list) {
            case LIST_SHOP:
                res = BuyWeapon(*gs, gs->m_player_store, *home, e.baskets, k);
                other = LIST_BUY;
                break;
            case LIST_HOME:
                res = SellWeapon(*gs, gs->m_player_store, *home, e.baskets, k);
                other = LIST_SELL;
                break;
            case LIST_BUY:
                res = ReturnWeapon(*gs, gs->m_player_store, e.baskets, k);
                other = LIST_SHOP;
                break;
            case LIST_SELL:
                res = TakeBackWeapon(*gs, *home, e.baskets, k);
                other = LIST_HOME;
                break;
            }
            // A refused trade only unlights the row and changes nothing on the screen.
            if (res != TradeResult::Done) {
                Unhighlight(w);
                return true;
            }
            static const char* const kWhat[4] = {"bought", "returned", "sold", "taken back"};
            WriteLogParams("Equipment: a weapon %s, stocks meat %d, fish %d, berries %d, roots %d", kWhat[list],
                           FloatToIntSaturated(gs->m_stocks[STOCK_MEAT]),
                           FloatToIntSaturated(gs->m_stocks[STOCK_FISH]),
                           FloatToIntSaturated(gs->m_stocks[STOCK_BERRIES]),
                           FloatToIntSaturated(gs->m_stocks[STOCK_ROOTS]));
            // After a trade the card is cleared, every row unlit, both affected lists rebuilt and
            // the stock texts rewritten.
            ShowItemCard(e, nullptr, 0, -1, true);
            e.highlight = -1;
            for (RowStrip& l : e.lists)
                HighlightRow(l, -1);
            RebuildList(e, list);
            RebuildList(e, other);
            WriteStocks(e);
        }
        return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

void OpenPersonInfoFromCell()
{
    // Refuses while any map screen is open, then cancels the party being formed even when the cell
    // turns out empty.
    CZGameState* gs = GameStatePtr();
    if (!gs)
        return;
    PersonInfoScreen& s = Info();
    if (s.open || OpenMapScreen() != 0) {
        WriteLog("Person info: another screen is open");
        return;
    }
    CancelParty();
    CollectCellPersons(s);
    // A cell without listed persons opens nothing and leaves the map as it was.
    if (s.count <= 0)
        return;
    const int32_t offset = MapCellStrip().offset;
    // The map strip's offset picks the person shown when it lies inside the list, else the first
    // one.
    s.shown = offset >= 0 && offset < s.count ? offset : 0;
    // m_sel_pers must be set before OpenPersonInfo, which draws the gathering skills from it.
    gs->m_sel_pers = s.list[s.shown];
    CloseMap();
    OpenPersonInfo(s);
    ShowPersonCard(s.card, gs->m_sel_pers, true, GetTribeStrength());
    ShowSlots(s);
    ShowPersonStatBars(s);
    WriteLogParams("Person info: person %d of cell (%d, %d), %d persons there", gs->m_sel_pers, gs->m_sel_x,
                   gs->m_sel_y, s.count);
}

void OnEquipButton()
{
    OpenPersonInfoFromCell();
    // The lesson is about the person card: a cell without persons opens
    // none, and the lesson waits for a card to show.
    if (Info().open)
        Tutorial(8);
}

// Removes every widget, clears the selected person and resets the record; reopening the map is
// left to the caller.
void ClosePersonInfo()
{
    PersonInfoScreen& s = Info();
    if (!s.open)
        return;
    Remove(s.fone);
    Remove(s.ok);
    for (int32_t k = 0; k < 3; ++k) {
        Remove(s.slots[k]);
        Remove(s.slot_icons[k]);
    }
    for (int32_t k = 0; k < 4; ++k) {
        Remove(s.selectors[k]);
        Remove(s.info_texts[k]);
    }
    DeleteCard(s.card);
    s.persons.Delete(true);
    s.store.Delete(true);
    if (CZGameState* gs = GameStatePtr())
        gs->m_sel_pers = -1;
    s.Forget();
}

// Refuses while any map screen is open; otherwise closes the map, cancels the party being formed
// and sets the equipment state before cloning widgets.
void OpenEquipment()
{
    CZGameState* gs = GameStatePtr();
    if (!gs)
        return;
    EquipmentScreen& e = Equip();
    if (e.open || OpenMapScreen() != 0) {
        WriteLog("Equipment: another screen is open");
        return;
    }
    CloseMap();
    CancelParty();
    e.open = true;
    gs->SetActiveState(STATE_EQUIPMENT);
    e.fone = CloneHandle("equip_fone");
    e.flowers[0] = CloneHandle("menu_flower1");
    e.flowers[1] = CloneHandle("menu_flower2");
    e.yes = CloneHandle("equip_yes", true);
    e.no = CloneHandle("equip_no", true);
    BuildFrames(e.lists[LIST_SHOP], true, true, 128, 0, 1);
    BuildFrames(e.lists[LIST_HOME], true, true, 128, 645, 1);
    BuildFrames(e.lists[LIST_BUY], false, true, 350, 128, 1);
    BuildFrames(e.lists[LIST_SELL], false, true, 100, 549, 1);
    static const char* const kNames[4] = {"fish_count_naem", "meat_count_naem", "berry_count_naem", "root_count_naem"};
    for (int32_t k = 0; k < 4; ++k) {
        // Price texts at x 500 and stock texts at x 770 share rows 60 units apart from y 300,
        // roots at y 480.
        const float y = 300.0f + 60.0f * float(k);
        e.prices[k] = CloneHandleAt(kNames[k], false, 500, y, 0);
        SetText(e.prices[k], "0");
        e.stocks[k] = CloneHandleAt(kNames[k], false, 770, y, 0);
    }
    WriteStocks(e);
    // Baskets are emptied before the lists are built, so both basket strips open empty.
    e.baskets.Empty();
    e.highlight = -1;
    for (int32_t list = 0; list < 4; ++list) {
        e.lists[list].offset = 0;
        RebuildList(e, list);
    }
    WriteLogParams("Equipment: the shop holds %d weapons, the home store %d", gs->m_player_store.ValidCount(),
                   ItemCount(HomeStore()));
}

// Clears the map hover flag before the screen opens and then starts lesson 2.
void OnShopButton()
{
    SetFlag(MapScreenFlag::MapHover, false);
    OpenEquipment();
    HideTooltip();
    Tutorial(2);
}

// commit is passed to SettleBaskets; without a game state or home store the baskets are only
// emptied.
void CloseEquipment(bool commit)
{
    EquipmentScreen& e = Equip();
    if (!e.open)
        return;
    Remove(e.fone);
    Remove(e.flowers[0]);
    Remove(e.flowers[1]);
    Remove(e.yes);
    Remove(e.no);
    for (RowStrip& s : e.lists)
        s.Delete(true);
    // Clearing the card also writes "0" into the price texts, which are removed right after.
    ShowItemCard(e, nullptr, 0, -1, true);
    for (int32_t k = 0; k < 4; ++k) {
        Remove(e.prices[k]);
        Remove(e.stocks[k]);
    }
    CZGameState* gs = GameStatePtr();
    ItemStore* home = HomeStore();
    if (gs && home)
        SettleBaskets(*gs, gs->m_player_store, *home, e.baskets, commit);
    else
        e.baskets.Empty();
    e.Forget();
}

// The state id of the open screen, hiring checked first, 0 when none is open.
int32_t OpenMapScreen()
{
    if (HiringOpen())
        return STATE_HIRING;
    if (Equip().open)
        return STATE_EQUIPMENT;
    if (Info().open)
        return STATE_PERSON_INFO;
    return 0;
}

// Only EM_COMMAND messages are handled; each open screen is offered the message in turn, and the
// first to claim it ends the search.
bool HandleMapScreenCommand(const message& m)
{
    if (m.message_id != EM_COMMAND)
        return false;
    if (HiringOpen() && HandleHiringCommand(m))
        return true;
    if (Info().open && InfoCommand(Info(), m))
        return true;
    if (Equip().open && EquipCommand(Equip(), m))
        return true;
    return false;
}

// The selector reports the meal size times 500; 625 sets 1.25 for the shown person and shows its
// tooltip.
bool HandleMealSelector(int32_t value, handle_t selector)
{
    PersonInfoScreen& s = Info();
    if (!s.open || selector == kNullHandle)
        return false;
    static constexpr int32_t kParams[4] = {PARAM_BERRY_MEAL, PARAM_MEAT_MEAL, PARAM_ROOT_MEAL, PARAM_FISH_MEAL};
    for (int32_t k = 0; k < 4; ++k)
        if (s.selectors[k] == selector) {
            CZGameState* gs = GameStatePtr();
            QEL_PERS* p = gs ? gs->Person(gs->m_sel_pers) : nullptr;
            const float v = float(value) / 500.0f;
            if (p)
                p->SetPersParam(kParams[k], v);
            ShowMealSizeTooltip(v);
            SetFlag(MapScreenFlag::PersonInfo, true);
            return true;
        }
    return false;
}

// The tooltip reads the person's name followed by the character type's name_im.
void ShowPersonTooltip(int32_t person)
{
    CZGameState* gs = GameStatePtr();
    const QEL_PERS* p = gs ? gs->Person(person) : nullptr;
    if (!p)
        return;
    char name[sizeof p->name + 1];
    std::memcpy(name, p->name, sizeof p->name);
    name[sizeof p->name] = 0;
    char text[160];
    std::snprintf(text, sizeof text, "%s %.63s", name, RuleCharacter(p->type).name_im);
    ShowTooltipFormatted(59, -1000, 0, 2000, {std::string(text)});
}

// A reset weapon with only kind, material and skill set, enough for WeaponText.
void ShowItemTooltip(int32_t kind, int32_t material, int32_t skill)
{
    WeaponItem w;
    w.Reset();
    w.type = kind;
    w.material = material;
    w.skill = skill;
    char text[200];
    WeaponText(w, text, sizeof text);
    ShowTooltipFormatted(59, -1000, 0, 1000, {std::string(text)});
}

void ShowMealSizeTooltip(float value)
{
    if (!map_screens::GetFlag(MapScreenFlag::Selector))
        return;
    int32_t record = -1;
    if (value < 0.5f)
        record = 61;
    else if (value > 0.5f && value < 0.75f)
        record = 62;
    else if (value > 0.75f && value < 1.25f)
        record = 63;
    else if (value > 1.25f && value < 1.5f)
        record = 64;
    else if (value > 1.5f)
        record = 65;
    if (record >= 0)
        ShowTooltipAt(record, -1000, 0, 0);
}

// Resets both screens' records and the hiring state without deleting any scene object.
void ForgetMapScreens()
{
    Info().Forget();
    Equip().Forget();
    Equip().baskets.Empty();
    ForgetHiring();
}
