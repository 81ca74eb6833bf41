/*
 * Controls the global-map scene: a CZGlobalMap is created per scene and registers itself as the
 * current map that the map screens work for. Its constructor fills the material names and points
 * the cell-handling state at its own fields and at the shared MapScreenGlobals. The EM_CREATE
 * message rebuilds the map: events, camera, totem, hover marker, cursor tooltips and the
 * interface, ending with the first EM_TIME that drives RefreshGlobalMap. Commands go first to the
 * controller's own buttons and the final screen, then to the map screens, then to the cell strip.
 * OpenMapInterface and CloseMapInterface clone and delete the interface widgets, each held as a
 * handle.
 */
#include "game/map/global_map.h"

#include "core/log.h"
#include "core/maths.h"
#include "duravo/day_night.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/text_window.h"
#include "duravo/game_object.h"
#include "duravo/link.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/map/campaign_outcome.h"
#include "game/map/game_events.h"
#include "game/map/hiring_screen.h"
#include "game/map/map_parts.h"
#include "game/map/map_refresh.h"
#include "game/map/map_strips.h"
#include "game/map/parties.h"
#include "game/map/person_screens.h"
#include "game/map/world_tick.h"
#include "game/state/game_state.h"
#include "game/tutorial/tooltips.h"
#include "game/tutorial/tutorials.h"
#include "render/renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Pairs of numbers and material names, filled each time a map controller is constructed.
WeaponMaterialName g_WeaponMaterialNames[7] = {};

namespace {

using map_parts::EnablePlane;
using map_parts::EnableText;
using map_parts::FirstPart;

// Set by the constructor and by Create, and cleared only by the destructor of that same
// controller.
CZGlobalMap* g_current = nullptr;

// Returns a null handle when the clone fails; the failure is logged only when a scene exists.
handle_t ClonePool(const char* name, int list = 2)
{
    CZGameObject* o = g_Scene ? g_Scene->CloneObject(name, list) : nullptr;
    if (!o && g_Scene)
        WriteLogParams("Global map: no pool object \"%s\"", name);
    return HandleOf(o);
}

void Remove(handle_t& h)
{
    if (CZLink* l = ResolveLink(h); l && g_Scene)
        g_Scene->DeleteObject(l);
    // The handle is nulled even when nothing resolved, so a second call only nulls it again.
    h = kNullHandle;
}

void WriteNumber(handle_t h, int32_t v)
{
    // Writes only into a first part that is a text window; any other object is left as it is.
    if (CZLink* l = FirstPart(h); l && l->GetObjectClass() == OBJ_TEXT_WINDOW) {
        char text[32];
        std::snprintf(text, sizeof text, "%d", v);
        static_cast<CZTextWindow*>(l)->SetText(text);
    }
}

// The message parameter is converted through uint32_t to a handle.
handle_t RParam(const message& m) { return handle_t(uint32_t(m.rparam)); }

float FloatOf(int32_t bits)
{
    float f;
    // Reinterprets the bits of an integer message parameter as a float; the mouse-over message
    // carries floats this way.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

GlobalMapScreen& MapScreenGlobals()
{
    // One shared instance for all map controllers; the constructor points cells at some of its
    // fields.
    static GlobalMapScreen s;
    return s;
}

CZGlobalMap* CurrentGlobalMap() { return g_current; }

// The name argument is unused; the caller receives the new controller and owns it.
CZController* MakeGlobalMapController(CZGameObject* owner, const char*)
{
    auto* c = new CZGlobalMap;
    c->owner = owner;
    return c;
}

CZGlobalMap::CZGlobalMap()
{
    // Seven pairs, copied into g_WeaponMaterialNames in this order.
    static const WeaponMaterialName kMaterials[7] = {{0, "wood"},        {5, "strong_wood"}, {7, "obsidian"},
                                                     {8, "bone"},        {9, "strong_bone"}, {10, "sharp_stone"},
                                                     {12, "stone"}};
    std::copy(std::begin(kMaterials), std::end(kMaterials), g_WeaponMaterialNames);
    // An index of -1 marks a cell with no campfire or totem figure.
    for (auto& row : campfire_index)
        std::fill(std::begin(row), std::end(row), -1);
    for (auto& row : totem_index)
        std::fill(std::begin(row), std::end(row), -1);
    MapScreenGlobals().strip_shown = 0;

    // cells keeps pointers into this controller and into MapScreenGlobals, so its handlers see
    // changes made here without copies.
    cells.hoverMarker = &hover_marker;
    cells.totem = &totem;
    cells.equip = &equip;
    cells.personInfoFlag = &person_info_flag;
    cells.mapHoverFlag = &map_hover_flag;
    cells.lastClick = &MapScreenGlobals().last_click;
    cells.stripShown = &MapScreenGlobals().strip_shown;
    cells.highlightKind = &MapScreenGlobals().highlight_kind;
    cells.highlightedRow = &MapScreenGlobals().highlighted_row;
    // The map's screens work for the controller of the scene being loaded.
    g_current = this;
}

CZGlobalMap::~CZGlobalMap()
{
    // Only the current controller clears the shared state, so an older map destroyed after a newer
    // one was made leaves the newer one untouched.
    if (g_current == this) {
        g_current = nullptr;
        // The scene is going: its objects go with it, nothing is deleted here.
        ForgetMapScreens();
        // The cell strip is reset to a default CellStrip, and its handles of the departing scene
        // are dropped.
        MapCellStrip() = CellStrip();
    }
}

void CZGlobalMap::HandleMessage(message* m)
{
    if (!m)
        return;
    switch (m->message_id) {
    case EM_MOUSEOVER:
        // lparam, rparam and the first integer slot carry the three mouse-over floats.
        MapMouseOver(cells, FloatOf(m->lparam), FloatOf(m->rparam), FloatOf(m->i[0]));
        break;
    case EM_CREATE:
        Create();
        break;
    case EM_TIME:
        // Each EM_TIME refreshes the map; Create posts the first one.
        RefreshGlobalMap(*this);
        break;
    case 16:
        HandleMealSelector(m->lparam, RParam(*m));
        break;
    // Commands from widgets carry the event code in lparam and the widget handle in rparam.
    case EM_COMMAND:
        Command(*m);
        break;
    default:
        break;
    }
}

void CZGlobalMap::Create()
{
    // Create makes this controller current again, since another controller may have been
    // constructed in between.
    g_current = this;
    cells.owner = owner;

    CZGameState& gs = GameState();
    const int32_t arrival = gs.GetActiveState();
    // 1. The home cell and the player's own cave flag.
    const int32_t brood = gs.m_playable_brood;
    if (brood >= 0 && brood < kTribeCount) {
        g_PlayerHomeCell = kTribeHomeCells[brood];
        gs.m_dolmens[brood] = 1;
    }
    // 2. The signs were objects of the scene that was left: the tick puts
    // them up again. A placed event keeps its cell and its window (a loaded
    // campaign shows the events it was saved with, and a battle's follow-up
    // event stays where the arena's end put it); one waiting for its battle
    // keeps waiting while that battle is queued. Any other is idle.
    bool battleQueued = false;
    // Only the valid part of the queue is searched, for any battle record.
    for (int32_t k = 0; k < gs.m_queue.ValidCount(); ++k)
        battleQueued |= gs.m_queue.records[k].kind == GAME_EVENT_BATTLE;
    for (GameEvent& e : gs.m_events) {
        // Example: an event in state 2 stays waiting only if some battle is queued; without one it
        // returns to 0, as do any other states besides 1.
        if (e.state != 1 && !(e.state == 2 && battleQueued))
            e.state = 0;
        // Sign handles of the left scene are cleared for every event, so UpdateEventSigns clones
        // new ones.
        e.sign = 0;
    }
    // 3. Victory or defeat.
    CheckGameOutcome();
    // 4. A selected cell on the border row or column is the home cell.
    if (gs.m_sel_x == 0 || gs.m_sel_y == 0) {
        // Either coordinate at 0 resets both of them to the home cell.
        gs.m_sel_x = g_PlayerHomeCell.x;
        gs.m_sel_y = g_PlayerHomeCell.y;
    }
    const vec3_t centre = MapCellCentre(gs.m_sel_x, gs.m_sel_y);
    // 5. The camera above the selected cell; the light of the clock's hour.
    if (CZGameObject* camera = g_Scene ? g_Scene->FindObjectByName("camera") : nullptr) {
        // The camera stands 1000 units above the centre of the selected cell with its rotation
        // cleared.
        camera->SetBonePosition(0, vec3_t(centre.x, centre.y, 1000.0f));
        camera->SetBoneRotation(0, vec3_t(0.0f, 0.0f, 0.0f));
    }
    CAMERA_SetHour(&g_Renderer, float(GetDayTimeHours()));
    // 6. No figures yet.
    for (auto& row : campfire_index)
        std::fill(std::begin(row), std::end(row), -1);
    for (auto& row : totem_index)
        std::fill(std::begin(row), std::end(row), -1);
    // 7. Totem, hover marker, cursor and the tooltip backgrounds under it.
    char name[32];
    // The totem pool object is chosen by brood number, for example "totem_2".
    std::snprintf(name, sizeof name, "totem_%d", brood);
    totem = ClonePool(name, 1);
    hover_marker = ClonePool("Quick_Selector", 1);
    // The marker's two frames (passable, impassable) hang under it as
    // objects; a scene file cannot nest objects, so a marker that comes
    // without them gets the pool's "Quick_Selector_ok" and "_no".
    if (CZGameObject* marker = ResolveGameObject(hover_marker)) {
        bool framed = false;
        // Follows the chain of first children and looks for a game object parented directly to the
        // marker; the frames are cloned only when none is found.
        for (CZLink* l = marker->GetChild(); l && !framed; l = l->GetChild())
            framed = l->parent == marker && l->AsGameObject();
        for (const char* frame : {"Quick_Selector_ok", "Quick_Selector_no"})
            if (CZGameObject* f = !framed && g_Scene ? g_Scene->CloneObject(frame, 0) : nullptr)
                marker->Attach(f);
    }
    CZGameObject* cursorObject = g_Scene ? g_Scene->FindObjectByName("cursor") : nullptr;
    cursor = HandleOf(cursorObject);
    // The two backgrounds and the tip text are cloned into list 0, attached under the cursor
    // object when both exist, then hidden.
    tip_fone = ClonePool("tip_fone", 0);
    common_tip_fone = ClonePool("common_tip_fone", 0);
    tip_text = ClonePool("tip_text", 0);
    for (handle_t h : {tip_fone, common_tip_fone, tip_text})
        if (CZGameObject* o = ResolveGameObject(h); o && cursorObject)
            cursorObject->Attach(o);
    EnablePlane(tip_fone, false);
    EnablePlane(common_tip_fone, false);
    EnableText(tip_text, false);
    // 8. The map interface.
    OpenMapInterface();
    // 9. The totem on the selected cell.
    if (CZGameObject* t = ResolveGameObject(totem)) {
        vec3_t hit(centre.x, centre.y, 0.0f);
        int32_t bone = -1, tri = -1;
        // The ray starts at height 1100 and passes the totem to the query. When nothing is hit, or
        // no scene exists, hit keeps its seeded height of zero; the totem is then set 100 units
        // further along y.
        if (g_Scene)
            SceneGetRayCollision(*g_Scene, vec3_t(centre.x, centre.y, 1100.0f), vec3_t(0.0f, 0.0f, -100.0f), hit,
                                 bone, tri, t, 100000.0f);
        t->SetBonePosition(0, vec3_t(hit.x, hit.y + 100.0f, hit.z));
    }
    // 10. The tribes the player has met may attack.
    static constexpr int32_t kMetOrder[5] = {0, 2, 1, 4, 3};
    // Flag k stands for tribe kMetOrder[k]: flag 1 lets every map state of tribe 2 attack, and
    // flag 3 every map state of tribe 4.
    for (int32_t k = 0; k < 5; ++k)
        if (gs.m_attack_flags[k])
            for (CZGlobalMapState& s : gs.m_map_states)
                if (s.tribe == kMetOrder[k])
                    SetTribeCanAttack(s);
    WriteLogParams("Global map: built for brood %d (active state %d on arrival), selected cell (%d, %d), day %d "
                   "%02d:%02d",
                   brood, arrival, gs.m_sel_x, gs.m_sel_y, gs.m_dates[CLOCK_NOW].day, gs.m_dates[CLOCK_NOW].hour,
                   gs.m_dates[CLOCK_NOW].minute);
    // 11. The refresh keeps itself going from here.
    if (g_Scene && owner)
        g_Scene->PostMessage(owner->Handle(), EM_TIME);
}

void CZGlobalMap::OpenMapInterface()
{
    // An interface still standing is taken down first (never two of each).
    for (handle_t* h : {&naem, &equip, &shop, &menu, &grass})
        Remove(*h);
    // Removing first keeps a second call from leaving two copies of each widget.
    for (int32_t k = 0; k < 4; ++k) {
        Remove(icons[k]);
        Remove(balance_icons[k]);
        Remove(counts[k]);
        Remove(balance_texts[k]);
    }
    naem = ClonePool("naem");
    equip = ClonePool("equip");
    shop = ClonePool("shop");
    menu = ClonePool("menu");
    // The icons are cloned in fish, meat, root, berry order; the counts in fish, meat, berry, root
    // order, which kCountStocks follows; the balance texts in meat, berry, fish, root order.
    static const char* const kIcons[4] = {"fish", "meat", "root", "berry"};
    for (int32_t k = 0; k < 4; ++k)
        icons[k] = ClonePool(kIcons[k]);
    grass = ClonePool("grass");
    static const char* const kBalanceIcons[4] = {"fish_dyn", "meat_dyn", "root_dyn", "berry_dyn"};
    for (int32_t k = 0; k < 4; ++k)
        balance_icons[k] = ClonePool(kBalanceIcons[k]);
    static const char* const kCounts[4] = {"fish_count", "meat_count", "berry_count", "root_count"};
    for (int32_t k = 0; k < 4; ++k)
        counts[k] = ClonePool(kCounts[k]);
    static const char* const kBalanceTexts[4] = {"meat_dyn_count", "berry_dyn_count", "fish_dyn_count",
                                                 "root_dyn_count"};
    for (int32_t k = 0; k < 4; ++k)
        balance_texts[k] = ClonePool(kBalanceTexts[k]);

    // The balance texts and icons start hidden.
    for (int32_t k = 0; k < 4; ++k) {
        EnableText(balance_texts[k], false);
        EnablePlane(balance_icons[k], false);
    }
    CZGameState& gs = GameState();
    static constexpr int32_t kCountStocks[4] = {STOCK_FISH, STOCK_MEAT, STOCK_BERRIES, STOCK_ROOTS};
    for (int32_t k = 0; k < 4; ++k)
        WriteNumber(counts[k], FloatToIntSaturated(gs.m_stocks[kCountStocks[k]]));
    // The four buttons are owned by the controller's owner object.
    for (handle_t h : {menu, naem, equip, shop})
        SetWidgetOwner(ResolveGameObject(h), owner);
    CellStrip& strip = MapCellStrip();
    // A strip button is enabled only when its face resolves to an object.
    for (int32_t k = 0; k < kCellStripShown; ++k)
        SetWidgetEnabled(strip.buttons[k], ResolveGameObject(strip.faces[k]) ? 1 : 0);
    ShowCellPersons(gs.m_sel_x, gs.m_sel_y, owner);
    // The interface ends by setting the active state to the global map, which Create reads on
    // arrival before this.
    gs.SetActiveState(STATE_GLOBAL_MAP);
}

void CZGlobalMap::CloseMapInterface()
{
    // Tears down the strip, buttons and icons that OpenMapInterface created, and clears the hover
    // flag.
    HideTooltip();
    CellStrip& strip = MapCellStrip();
    DeleteStripWithArrows(kCellStripShown, strip.buttons, &strip.left, &strip.right);
    DeleteObjectList(kCellStripShown, strip.faces);
    for (handle_t* h : {&naem, &menu, &equip, &shop, &grass})
        Remove(*h);
    for (int32_t k = 0; k < 4; ++k) {
        Remove(icons[k]);
        Remove(balance_icons[k]);
        Remove(counts[k]);
        Remove(balance_texts[k]);
    }
    map_hover_flag = 0;
    HideTooltip();
}

void CZGlobalMap::OpenEscapeMenu()
{
    // The hover flag is cleared even when no scene exists.
    map_hover_flag = 0;
    if (!g_Scene)
        return;
    const SceneObjectList& shown = g_Scene->interface_objects;
    // Scans the interface list for an object named "escape_menu"; when one is found, it is logged
    // and not cloned again.
    for (int32_t i = 0; i < shown.Count(); ++i)
        if (std::strcmp(shown[i]->GetName(), "escape_menu") == 0) {
            WriteLogParams("menu->name = %s", shown[i]->GetName());
            return;
        }
    if (ClonePool("escape_menu", 2) != kNullHandle)
        WriteLog("Global map: the escape menu");
}

void CZGlobalMap::Command(const message& m)
{
    const handle_t widget = RParam(m);
    // mine is true only for a non-null handle equal to one of the four buttons; a null widget
    // never matches an unset button handle.
    const bool mine = widget != kNullHandle && (widget == menu || widget == naem || widget == equip || widget == shop);
    switch (m.lparam) {
    case 8:
        if (widget == naem)
            ShowTooltipAt(0, 50, 75, 2000);
        else if (widget == shop)
            ShowTooltipAt(1, 50, 75, 2000);
        else if (widget == menu)
            ShowTooltipAt(2, 750, 75, 2000);
        else if (widget == equip)
            ShowTooltipAt(58, 80, 575, 2000);
        // Codes 8 and 9 on the four buttons set or clear tooltip_flag and stop here; the same
        // codes from other widgets fall through to the screens below.
        if (mine) {
            tooltip_flag = 1;
            return;
        }
        break;
    case 9:
        tooltip_flag = 0;
        if (mine) {
            HideTooltip();
            return;
        }
        break;
    case 2:
        // The final button works in two steps: the first click shows the result titles, the next
        // one deletes the scene objects and loads "credits.xml".
        if (widget != kNullHandle && widget == FinalScreenButton()) {
            if (!ResultTitlesShown()) {
                ShowResultTitles();
            } else if (g_Scene) {
                WriteLog("Global map: the campaign is over, to the credits");
                g_Scene->Delete(255);
                g_Scene->Load("credits.xml");
            }
            return;
        }
        // Each button check also requires a non-null widget, so a button whose clone failed never
        // takes a null-handle command.
        if (widget == menu && widget != kNullHandle) {
            OpenEscapeMenu();
            return;
        }
        if (widget == naem && widget != kNullHandle) {
            OnNaemButton();
            return;
        }
        if (widget == equip && widget != kNullHandle) {
            OnEquipButton();
            return;
        }
        if (widget == shop && widget != kNullHandle) {
            OnShopButton();
            return;
        }
        break;
    default:
        break;
    }
    // Commands not handled above go to the map screens, and reach the cell strip only when no
    // screen takes them.
    if (HandleMapScreenCommand(m))
        return;
    HandleCellStripCommand(cells, m);
}
