/*
 * Runs the arena's on-screen interface as a controller driven by messages. EM_CREATE builds the
 * HUD planes, the per-creature bars, the cursor stars, the battle log and the pause caption, then
 * posts the first EM_TIME. Each EM_TIME posts EM_TIME to the owner again and then runs one frame:
 * the escape menu, the tutorials, the end check, creature upkeep and display, the leave dialog,
 * the cursor, mouse edge detection and finally ArenaOrderInput. EM_COMMAND finds which widget was
 * clicked by its script value. State shared between frames lives in the Hud() singleton, in
 * g_input and in globals such as g_paused, g_leave_request and g_arena_interface.
 */
#include "game/battle/arena_interface.h"
#include "game/battle/arena_display.h"
#include "game/battle/arena_input.h"
#include "game/battle/battle_end.h"
#include "game/battle/creature_controller.h"
#include "game/battle/creature_upkeep.h"
#include "game/battle/human_controller.h"
#include "game/battle/magic.h"
#include "game/battle/magic_buttons.h"

#include "core/cp1251.h"
#include "core/keys.h"
#include "core/log.h"
#include "core/maths.h"
#include "duravo/elements/gui_widgets.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/text_window.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/rules/arena_state.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"
#include "game/tutorial/tooltips.h"
#include "game/tutorial/tutorials.h"
#include "sound/sound_system.h"

#include <bitset>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// An active state the interface's frame also runs in, as in the arena's own
// (STATE_ARENA); no other part of the game names it.
constexpr int32_t kStateArenaToo = 7;
// The ambient sounds' volume during a battle, set every frame.
constexpr float kArenaAmbientVolume = 0.2f;
// The top right corner over the "Меню" button: its hint shows there.
constexpr int32_t kMenuButtonLeft = 896, kMenuButtonBottom = 64;

// Input state kept between frames.
struct FrameInput {
    // ACTION as it was in the previous frame; OnTime compares it with this frame's state to get
    // the pressed and released edges.
    bool action = false;
    // The pause key's state in the previous frame, so holding the key toggles the pause only once.
    bool pause = false;
    // The last known cursor position; it is kept as it was when the scene or its cursor has no
    // bone to read.
    vec3_t mouse;
};
FrameInput g_input;

CZGameObject* ObjectOf(handle_t h) { return ResolveGameObject(h); }

// The first interface-plane part along an object's chain.
CZInterfacePlane* FirstPlane(CZGameObject* obj)
{
    // The walk starts at the object's child, never at the object itself; a null object gives null.
    for (CZLink* l = obj ? obj->GetChild() : nullptr; l; l = l->GetChild())
        if (l->GetObjectClass() == OBJ_INTERFACE_PLANE)
            return static_cast<CZInterfacePlane*>(l);
    return nullptr;
}

// Does nothing when the handle resolves to no interface plane.
void SetTransparency(handle_t h, float t)
{
    if (CZInterfacePlane* p = HudPlane(h))
        p->Fields().transparency = t;
}

// Gives null without a scene, and logs the name when the scene has no such pool object.
CZGameObject* ClonePool(const char* name)
{
    if (!g_Scene)
        return nullptr;
    CZGameObject* obj = g_Scene->CloneObject(name, ADD_INTERFACE);
    if (!obj)
        WriteLogParams("Arena interface: the scene has no pool object \"%s\"", name);
    return obj;
}

// Moves an object out of sight (bone 0 to y 10000) and deletes it.
void RemoveObject(handle_t& h)
{
    // The handle is cleared in every case, including when it no longer resolves to an object.
    if (CZGameObject* obj = ObjectOf(h)) {
        // Only objects that have at least one bone are moved before deletion.
        if (obj->bone_count > 0) {
            vec3_t p = obj->bones[0].position;
            p.y = 10000.0f;
            obj->SetBonePosition(0, p);
        }
        if (g_Scene)
            g_Scene->DeleteObject(obj);
    }
    h = kNullHandle;
}

// The plane is created and its handle returned whether or not there is an object to attach it to.
handle_t AttachPlane(CZGameObject* self, vec3_t pos, vec3_t size, vec3_t uvpos, vec3_t uvsize, const char* texture,
                     float transp)
{
    CZInterfacePlane* p = CreateIFPlane(pos, size, uvpos, uvsize, texture, transp);
    if (self)
        self->Attach(p);
    return p->Handle();
}

// Used for one-shot keys such as cancel and menu: true only while KeyPressed reports the key down
// and its form with the second argument set does not.
bool FreshlyPressed(int32_t action) { return KeyPressed(action) && !KeyPressed(action, true); }

// Copies at most `size` - 1 bytes of a fixed-size name field (which may lack
// its terminator) and terminates.
void CopyField(char* out, size_t size, const char* field, size_t fieldSize)
{
    // For example, an 80-byte field filled without a terminator, copied into a 65-byte buffer,
    // gives n = 80 and k = 64, and out[64] becomes the terminator.
    const size_t n = strnlen(field, fieldSize);
    const size_t k = n < size - 1 ? n : size - 1;
    std::memcpy(out, field, k);
    out[k] = 0;
}

// The person record, or null outside the table or for a free record.
const QEL_PERS* PersonAt(int32_t index)
{
    // Only the index range and the presence of a game state are checked before the record's
    // address is taken.
    CZGameState* gs = GameStatePtr();
    if (!gs || index < 0 || index >= CHARACTERS_MAX)
        return nullptr;
    return &gs->m_pers[index];
}

// True only when the record exists and its brood equals the playable brood, so any out-of-range
// index counts as not the player's.
bool IsPlayersPerson(int32_t index)
{
    const QEL_PERS* p = PersonAt(index);
    CZGameState* gs = GameStatePtr();
    return p && gs && p->brood == gs->m_playable_brood;
}

// The person's own name and the type's name_rod and name_dat, each stored terminated by CopyField.
struct Names {
    char own[68];
    char rod[65];
    char dat[65];
};

Names NamesOf(int32_t index)
{
    // Zero-initialised, so a bad index gives three empty strings and the messages still format.
    Names n{};
    if (const QEL_PERS* p = PersonAt(index)) {
        CopyField(n.own, sizeof n.own, p->name, sizeof p->name);
        const CharacterType& t = RuleCharacter(p->type);
        CopyField(n.rod, sizeof n.rod, t.name_rod, sizeof t.name_rod);
        CopyField(n.dat, sizeof n.dat, t.name_dat, sizeof t.name_dat);
    }
    return n;
}

int32_t ParamOf(int32_t index, int32_t param)
{
    const QEL_PERS* p = PersonAt(index);
    // The parameter is read as a float and converted with saturation; a missing record gives 0.
    return p ? FloatToIntSaturated(p->GetPersParam(param)) : 0;
}

// Writes the formatted text; a text longer than the buffer is cut (logged).
void FormatInto(char* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// out must have room for kBattleLogTextSize bytes; the format attribute lets the compiler check
// the arguments against the format.
void FormatInto(char* out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, kBattleLogTextSize, format, args);
    va_end(args);
    // On an encoding error vsnprintf promises no content, so the buffer is emptied.
    if (n < 0) {
        out[0] = 0;
    } else if (n >= kBattleLogTextSize) {
        WriteLogParams("Battle log: a text of %d characters cut to %d", n, kBattleLogTextSize - 1);
    }
}

// Logs a bad index once per kind of table.
void ReportBadIndex(const char* table, int32_t index)
{
    // The flags are static, so each slot is reported once per program run. Slot 0 is "bars", slot
    // 1 is "crystals", and every other name, "previous-frame" included, shares slot 2.
    static std::bitset<8> reported;
    const size_t k = std::strcmp(table, "bars") == 0 ? 0 : std::strcmp(table, "crystals") == 0 ? 1 : 2;
    if (!reported.test(k)) {
        reported.set(k);
        WriteLogParams("Arena interface: %s index %d out of range", table, index);
    }
}

// The leave dialog's answer: a selected fighter marked as leaving walks off
// and leaves the arena at the grid's edge.
void SetSelectionLeaving(bool leaving)
{
    // Bounded by both the count and the array's capacity; selected creatures that have no
    // controller are skipped.
    for (int32_t i = 0; i < g_SelectedCount && i < kSelectionCapacity; ++i)
        if (CZCreatureController* c = CreatureController(g_SelectedCreatures[i]))
            c->m_leaving = leaving ? 1 : 0;
}

} // namespace

// A function-local static, zero-initialised on first use and shared by every interface instance.
ArenaHud& Hud()
{
    static ArenaHud hud{};
    return hud;
}

CreatureBars* CreatureBarsAt(int32_t index)
{
    // An out-of-range index is logged once and gives null, so callers must check the result.
    if (index < 0 || index >= kCreatureBarCount) {
        ReportBadIndex("bars", index);
        return nullptr;
    }
    return &Hud().creature_bars[index];
}

handle_t CrystalAt(int32_t index)
{
    // An out-of-range index gives the null handle rather than reading past the array.
    if (index < 0 || index >= kCrystalCount) {
        ReportBadIndex("crystals", index);
        return kNullHandle;
    }
    return Hud().cristalls[index];
}

CZInterfacePlane* HudPlane(handle_t h)
{
    // The handle may name a plane directly, or a game object whose link chain holds one.
    CZLink* l = ResolveLink(h);
    if (!l)
        return nullptr;
    if (l->GetObjectClass() == OBJ_INTERFACE_PLANE)
        return static_cast<CZInterfacePlane*>(l);
    return FirstPlane(l->AsGameObject());
}

void PlayClickSound()
{
    if (g_SoundSystem)
        g_SoundSystem->CreateSource(0, "button_down", SND_GRP_INTERFACE, 20, 0, vec3_t(0.0f, 0.0f, 0.0f), 1.0f);
}

// ---- construction --------------------------------------------------------------

CZArenaInterface::CZArenaInterface()
{
    // ResetArenaInterface also makes this object g_arena_interface, so the most recently built
    // interface receives AddBattleLog calls.
    ResetArenaInterface();
    m_end_state = 0;
    m_lost = m_escaped = 0;
    m_pause_text = nullptr;
    m_focus_creature = nullptr;
    g_SelectedCount = 0;
    // A new arena's build has yet to run (an empty arena left for the menu
    // leaves the mark behind).
    g_ArenaBuiltEmpty = 0;
}

CZArenaInterface::~CZArenaInterface()
{
    // The global is cleared only if it still points here, so destroying an older interface leaves
    // a newer one registered.
    if (g_arena_interface == this)
        g_arena_interface = nullptr;
}

// Resets the pause, the selection, the modes, the log count and the tooltip. It leaves
// m_end_state, m_lost, m_escaped and the HUD handles other than the checker untouched.
void CZArenaInterface::ResetArenaInterface()
{
    m_game_speed = 1.0f;
    m_end_time = 0;
    g_HoveredCreature = nullptr;
    m_focus_creature = nullptr;
    g_SelectedCount = 0;
    m_pers_slot_count = 0;
    m_log_count = 0;
    g_mode_attack = g_mode_follow = g_point_mode = 0;
    g_paused = 0;
    g_leave_request = 0;
    Hud().checker = kNullHandle;
    std::memset(m_tooltip_text, 0, sizeof m_tooltip_text);
    m_tooltip_id = -1;
    g_arena_interface = this;
}

bool CZArenaInterface::AddFramePrev(int32_t creature)
{
    // A negative count is treated as empty. When the array is full the creature is dropped, false
    // is returned, and the loss is reported once through the shared slot of ReportBadIndex.
    if (m_frame_prev_count < 0)
        m_frame_prev_count = 0;
    if (m_frame_prev_count >= kFramePrevCapacity) {
        ReportBadIndex("previous-frame", m_frame_prev_count);
        return false;
    }
    m_frame_prev[m_frame_prev_count++] = creature;
    return true;
}

void CZArenaInterface::SetWidgetOwner(CZGameObject* widget)
{
    // Tells the widget its owner by posting EM_COMMAND with 1 and the owner's handle; it needs the
    // widget, an owner and a scene.
    if (widget && owner && g_Scene)
        g_Scene->PostMessage(widget->Handle(), EM_COMMAND, 1, int32_t(owner->Handle()));
}

void CZArenaInterface::HandleMessage(message* m)
{
    if (!m)
        return;
    switch (m->message_id) {
    case EM_MOUSEOVER:
        // Mouse-over messages are accepted and ignored, as are all unlisted ids.
        break; // InterfaceMouseOver has no effect
    case EM_CREATE:
        OnCreate();
        break;
    case EM_DESTROY:
        OnDestroy();
        break;
    case EM_TIME:
        OnTime();
        break;
    case EM_COMMAND:
        OnCommand(m);
        break;
    default:
        break;
    }
}

// ---- EM_CREATE -------------------------------------------------------------------

void CZArenaInterface::OnCreate()
{
    CZGameObject* self = owner;
    ArenaHud& hud = Hud();
    // Selection frame edges (the team panel's planes).
    CreateFramePlanes(*this);
    // Bars of every creature index: frame, bar, flash.
    if (g_Scene)
        for (CreatureBars& b : hud.creature_bars) {
            // Each creature index gets three zero-sized windows drawn in order bar (100), frame
            // (101), flash (102). The flash plane starts fully transparent.
            const float zs[3] = {101.0f, 100.0f, 102.0f};
            handle_t* slots[3] = {&b.frame, &b.bar, &b.flash};
            for (int k = 0; k < 3; ++k) {
                CZGameObject* w = SceneCreateIFWindow(*g_Scene, nullptr, vec3_t(0.0f, 0.0f, zs[k]), vec3_t(), vec3_t(),
                                                      vec3_t(), "interface", "");
                // A window whose chain holds no plane leaves that slot as the null handle.
                CZInterfacePlane* p = FirstPlane(w);
                *slots[k] = p ? p->Handle() : kNullHandle;
            }
            SetTransparency(b.flash, 0.0f);
        }
    const char* tex = "interface";
    // The panel background; its handle is not kept, so it lives and dies with the owner.
    AttachPlane(self, {0, 553, 5}, {1024, 215, 0}, {0, 0.2099f, 0}, {1, -0.2099f, 0}, tex, 1);
    hud.life_frame = AttachPlane(self, {23, 773, 4}, {20, -185, 0}, {0.03125f, 0.819336f, 0}, {0.0195312f, 0.180664f, 0}, tex, 1);
    hud.life_fill = AttachPlane(self, {27, 773, 4}, {20, -185, 0}, {0.0117188f, 0.819336f, 0}, {0.0195312f, 0.180664f, 0}, tex, 1);
    hud.mana_frame = AttachPlane(self, {191, 773, 4}, {20, -185, 0}, {0.0800781f, 0.819336f, 0}, {0.0195312f, 0.180664f, 0}, tex, 1);
    hud.mana_fill = AttachPlane(self, {191, 773, 4}, {20, -185, 0}, {0.0605469f, 0.819336f, 0}, {0.0195312f, 0.180664f, 0}, tex, 1);
    hud.point_button = AttachPlane(self, {835, 720, 4}, {50, 42, 0}, {0.553711f, 0.255859f, 0}, {0.0488281f, -0.0390625f, 0}, tex, 1);
    hud.follow_button = AttachPlane(self, {835, 670, 4}, {45, 42, 0}, {0.509766f, 0.255859f, 0}, {0.0439453f, -0.0390625f, 0}, tex, 1);
    hud.attack_button = AttachPlane(self, {888, 670, 4}, {35, 42, 0}, {0.605469f, 0.255859f, 0}, {0.0341797f, -0.0390625f, 0}, tex, 1);
    hud.stop_button = AttachPlane(self, {888, 720, 4}, {35, 42, 0}, {0.472656f, 0.255859f, 0}, {0.0341797f, -0.0390625f, 0}, tex, 1);
    // The three weapon icons and the mode icon start with transparency 0, while the buttons start
    // at 1.
    hud.weapon_icons[0] = AttachPlane(self, {270, 635, 0}, {128, 128, 0}, {0, 1, 0}, {1, -1, 0}, "axe_bone", 0);
    hud.weapon_icons[1] = AttachPlane(self, {620, 660, 4}, {100, 100, 0}, {0, 1, 0}, {1, -1, 0}, "axe_bone", 0);
    hud.weapon_icons[2] = AttachPlane(self, {720, 660, 4}, {100, 100, 0}, {0, 1, 0}, {1, -1, 0}, "axe_bone", 0);
    hud.move_mode_icon = AttachPlane(self, {500, 660, 4}, {70, 58, 0}, {0.102539f, 0.447266f, 0}, {0.0683594f, -0.0566406f, 0}, tex, 0);
    hud.down_button = AttachPlane(self, {480, 670, 4}, {45, 45, 0}, {0.170898f, 0.365234f, 0}, {0.0439453f, -0.0439453f, 0}, tex, 1);
    hud.walk_button = AttachPlane(self, {550, 670, 4}, {45, 45, 0}, {0.214844f, 0.365234f, 0}, {0.0439453f, -0.0439453f, 0}, tex, 1);
    hud.pause_button = AttachPlane(self, {950, 660, 4}, {75, 75, 0}, {0.43457f, 0.414062f, 0}, {0.0732422f, -0.0732422f, 0}, tex, 1);
    // The leave dialog's backing plane is created hidden and is hidden again by CloseLeaveDialog.
    hud.leave_back_plane = AttachPlane(self, {317, 0, 4}, {390, 276, 0}, {0, 1, 0}, {0.634766f, -0.449219f, 0}, "interface_05", 0);
    // Cursor stars.
    if (g_Scene) {
        static const char* kStars[4] = {"star_01", "star_02", "star_03", "star_04"};
        // The four stars are children of the cursor object and are created fully transparent.
        for (int i = 0; i < 4; ++i) {
            CZGameObject* s = SceneCreateIFWindow(*g_Scene, g_Scene->CursorObject(), vec3_t(), vec3_t(64, 64, 0),
                                                  vec3_t(0, 1, 0), vec3_t(1, -1, 0), kStars[i], "");
            m_stars[i] = s ? s->Handle() : kNullHandle;
            SetTransparency(m_stars[i], 0.0f);
        }
    }
    CreatePortraits(*this);
    CreateMagicButtons(*this);
    // Log background, its button and the log.
    CZGameObject* fon = ClonePool("log_fon_small");
    CZGameObject* down = ClonePool("log_button_down");
    m_log_fon_small = HandleOf(fon);
    m_log_button_down = HandleOf(down);
    m_log_fon_big = m_log_button_up = kNullHandle;
    SetWidgetOwner(down);
    CreateBattleLog();
    SetBattleLogOffset(kSmallLogOffset);
    CZGameObject* menu = ClonePool("menu_button");
    m_menu_button = HandleOf(menu);
    SetWidgetOwner(menu);
    // The pause caption is created hidden; PauseInput shows it while paused.
    m_pause_text = TextWindowCreate(Ru("ПАУЗА"), "lettera", vec3_t(312, 200, 0), vec3_t(400, 200, 0), 30, 2);
    m_pause_text->colour = vec3_t(1, 1, 1);
    m_pause_text->LinkSetVisible(0);
    if (self)
        self->Attach(m_pause_text);
    // Crystals are dynamic-layer clones, unlike the interface widgets; OnDestroy deletes them.
    for (handle_t& c : hud.cristalls)
        c = g_Scene ? HandleOf(g_Scene->CloneObject("cristall", ADD_DYNAMIC)) : kNullHandle;
    // This first EM_TIME starts the per-frame loop that OnTime keeps going.
    if (self && g_Scene)
        g_Scene->PostMessage(self->Handle(), EM_TIME);
}

// ---- EM_TIME ---------------------------------------------------------------------

void CZArenaInterface::OnTime()
{
    if (g_SoundSystem)
        g_SoundSystem->GroupVolume(SND_GRP_AMBIENT, kArenaAmbientVolume);
    // Posting EM_TIME to the owner every frame is what keeps OnTime running next frame.
    if (owner && g_Scene)
        g_Scene->PostMessage(owner->Handle(), EM_TIME);
    const int32_t state = GameState().GetActiveState();
    // Outside STATE_ARENA the stars are hidden and the cursor colour is reset. kStateArenaToo then
    // goes on with the frame; every other state hides the tooltip and stops here.
    if (state != STATE_ARENA) {
        for (handle_t s : m_stars)
            SetTransparency(s, 0.0f);
        if (g_Scene)
            if (CZInterfacePlane* c = FirstPlane(g_Scene->CursorObject()))
                c->Fields().color = vec3_t(1, 1, 1);
        if (state != kStateArenaToo) {
            HideTooltip();
            return;
        }
    }
    ArenaHud& hud = Hud();
    // The escape menu, opened once.
    if (FreshlyPressed(ACTION_CANCEL)) {
        CZGameObject* menu = ObjectOf(hud.escape_menu);
        // A new escape menu is cloned only when the tracked one is gone or is no longer named
        // "escape_menu", so repeated cancel presses do not stack menus.
        if (!menu || std::strcmp(menu->GetName(), "escape_menu") != 0) {
            m_tooltip_id = -1;
            HideTooltip();
            hud.escape_menu = HandleOf(ClonePool("escape_menu"));
        } else {
            WriteLogParams("menu->name = %s", menu->GetName());
        }
    }
    Tutorial(5);
    Tutorial(10);
    // The story lesson opens only on a fresh menu press and only when a lesson name is set.
    if (FreshlyPressed(ACTION_MENU) && !m_story_lesson.empty())
        ShowTutorialByName(m_story_lesson.c_str());
    // The end check answers "over" at once on an empty creature table; the
    // interface keeps answering input while the creatures of the build have
    // yet to come. An arena built with nobody on it is decided.
    if ((CreatureCount() > 0 || g_ArenaBuiltEmpty) && CheckArenaEnd(*this) != 0)
        return;
    // The tooltip is cleared here so that upkeep, display and input can each set it again during
    // this frame.
    m_tooltip_text[0] = 0;
    m_tooltip_id = -1;
    CreatureUpkeep(*this);
    // After perception has shown the creatures: a drawn arrow only on a bow
    // that is drawn.
    UpdateWeaponParts();
    UpdateMagics();
    CreatureDisplay(*this);
    // LeaveDialog sets stop on every frame after the one that opened the dialog, which skips
    // cursor and order input while it stays open.
    bool stop = false;
    LeaveDialog(stop);
    if (stop)
        return;
    CursorDisplay(*this);

    // Mouse.
    if (g_Scene)
        if (CZGameObject* cursor = g_Scene->CursorObject(); cursor && cursor->bone_count > 0)
            g_input.mouse = cursor->bones[0].position;
    // Cursor coordinates are truncated toward zero to whole interface units.
    const int32_t mx = int32_t(g_input.mouse.x), my = int32_t(g_input.mouse.y);
    const bool down = KeyPressed(ACTION_ACTION);
    // Example: last frame up and this frame down gives pressed; last frame down and this frame up
    // gives released; steady states give neither.
    const bool pressed = down && !g_input.action;
    const bool released = !down && g_input.action;
    g_input.action = down;
    BattleLogMouseOver(mx, my, pressed);
    // The menu hint shows only in the corner strictly right of x 896 and above y 64.
    if (mx > kMenuButtonLeft && my < kMenuButtonBottom)
        m_tooltip_id = GetTooltipText("b_button_menu", m_tooltip_name, sizeof m_tooltip_name);

    // The order input runs the pause button and key after the order
    // buttons.
    ArenaOrderInput(*this, mx, my, down, pressed, released);
    // The hovered creature is cleared after input, so each frame's display has to set it again.
    g_HoveredCreature = nullptr;
}

void CZArenaInterface::PauseInput(int32_t mx, int32_t my, bool down, bool pressed, bool released)
{
    ArenaHud& hud = Hud();
    // The button has four looks by paused state and by whether it is held; the look is reset every
    // frame before the hit test.
    CZInterfacePlane* pause = HudPlane(hud.pause_button);
    if (pause) {
        IFPlaneRecord& r = pause->Fields();
        r.uvorigin.x = g_paused ? 0.507812f : 0.43457f;
        // An inclusive rectangle test against the plane's own origin and size.
        const bool inside = float(mx) >= r.origin.x && float(mx) <= r.origin.x + r.size.x &&
                            float(my) >= r.origin.y && float(my) <= r.origin.y + r.size.y;
        if (inside) {
            if (pressed)
                PlayClickSound();
            if (down)
                r.uvorigin.x = g_paused ? 0.65332f : 0.581055f;
            if (released) {
                // The pause toggles on release inside the button, not on press, and the look is
                // then refreshed for the new state.
                TogglePause();
                r.uvorigin.x = g_paused ? 0.507812f : 0.43457f;
            }
            // The hint of the button's next press (going on while paused,
            // stopping while running), under the one id of the button.
            SetArenaTooltip(*this, g_paused ? "b_button_pause_resume" : "b_button_pause_stop", {});
            // Both hint texts are reported under the resume hint's id, so the tooltip id stays the
            // same whichever text shows.
            m_tooltip_id = FindTooltip("b_button_pause_resume");
        }
    }
    const bool pauseKey = KeyPressed(ACTION_PAUSE);
    // The key toggles only on the frame it goes down, using the state saved below.
    if (pauseKey && !g_input.pause) {
        PlayClickSound();
        TogglePause();
        if (pause)
            pause->Fields().uvorigin.x = g_paused ? 0.507812f : 0.43457f;
    }
    g_input.pause = pauseKey;
    // The caption shows exactly while the game is paused. The leave dialog
    // asks its question on the same line: the level draws the dialog over
    // the interface, so a caption standing then lies under it.
    if (m_pause_text)
        m_pause_text->LinkSetVisible(g_paused ? 1 : 0);
}

// Pausing saves the current speed and sets it to 0; resuming restores it and clears g_AlertPause.
void CZArenaInterface::TogglePause()
{
    if (!g_paused) {
        m_game_speed = GetGameSpeed();
        // A saved speed of 0 would make resuming leave the game stopped, so 1 is stored instead
        // and the case is logged.
        if (m_game_speed == 0.0f) {
            WriteLog(Ru("Неверная скорость!!"));
            m_game_speed = 1.0f;
        }
        GameSpeed(0.0f);
        g_paused = 1;
    } else {
        GameSpeed(m_game_speed);
        g_paused = 0;
        g_AlertPause = 0;
    }
}

// The leave dialog; `stop` ends the frame's work while it is open.
void CZArenaInterface::LeaveDialog(bool& stop)
{
    ArenaHud& hud = Hud();
    CZArenaState* arena = ArenaState();
    // On the first frame of a request the state is halted and the speed saved and zeroed; the
    // accept and cancel keys mark or unmark the selection on every frame the request holds.
    if (g_leave_request) {
        if (!g_leave_dialog_open) {
            GameState().SetActiveState(STATE_HALTED);
            g_saved_speed = GetGameSpeed();
            GameSpeed(0.0f);
        }
        if (KeyPressed(ACTION_ACCEPT))
            SetSelectionLeaving(true);
        if (KeyPressed(ACTION_CANCEL))
            SetSelectionLeaving(false);
        // Only the frame that opens the dialog gets past this point, and it returns without
        // setting stop.
        if (g_leave_dialog_open) {
            stop = true;
            return;
        }
        g_leave_dialog_open = 1;
        CZGameObject* back = ClonePool("pers_escape_fone");
        hud.escape_back = HandleOf(back);
        CZGameObject* ok = ClonePool("pers_escape_ok_button");
        CZGameObject* cancel = ClonePool("pers_escape_cancel_button");
        m_escape_ok_button = HandleOf(ok);
        m_escape_cancel_button = HandleOf(cancel);
        SetWidgetOwner(ok);
        SetWidgetOwner(cancel);
        // Leaving is forbidden when either permission is negative, the same rule OnCommand applies
        // to the OK button.
        const bool forbidden = arena && (arena->m_leave_permission[0] < 0 || arena->m_leave_permission[1] < 0);
        WriteLog(forbidden ? Ru("Leave dialog: Уйти нельзя!") : Ru("Leave dialog: Уйти с арены?"));
        m_escape_text = TextWindowCreate(forbidden ? Ru("Уйти нельзя!") : Ru("Уйти с арены?"), "lettera",
                                         vec3_t(400, 200, 0), vec3_t(500, 200, 0), 30, 0);
        m_escape_text->colour = vec3_t(1, 1, 1);
        // The text is attached to the background so that it is deleted with it; with no background
        // it is deleted here at once.
        if (back)
            back->Attach(m_escape_text);
        else {
            delete m_escape_text;
            m_escape_text = nullptr;
        }
        return;
    }
    // This runs every frame without a request; the checks inside make repeated calls leave the
    // speed alone.
    CloseLeaveDialog();
}

void CZArenaInterface::CloseLeaveDialog()
{
    // The speed is restored only when a dialog was actually open, so later calls with no dialog
    // change nothing.
    if (g_leave_dialog_open)
        GameSpeed(g_saved_speed);
    g_leave_dialog_open = 0;
    SetTransparency(Hud().leave_back_plane, 0.0f);
    // The pointer is dropped before the background goes, because deleting the background also
    // deletes the text.
    if (ObjectOf(Hud().escape_back))
        m_escape_text = nullptr; // deleted with its background
    RemoveObject(Hud().escape_back);
    RemoveObject(m_escape_ok_button);
    RemoveObject(m_escape_cancel_button);
}

// ---- EM_COMMAND ------------------------------------------------------------------

void CZArenaInterface::SwapLogBackground(bool toBig)
{
    // Enlarging swaps in the big background and up button with offset 0, so every line shows.
    // Shrinking swaps back and applies kSmallLogOffset, which hides the first seven display rows.
    if (toBig) {
        RemoveObject(m_log_fon_small);
        RemoveObject(m_log_button_down);
        m_log_fon_big = HandleOf(ClonePool("log_fon_big"));
        CZGameObject* up = ClonePool("log_button_up");
        m_log_button_up = HandleOf(up);
        SetWidgetOwner(up);
        SetBattleLogOffset(0.0f);
    } else {
        RemoveObject(m_log_fon_big);
        RemoveObject(m_log_button_up);
        m_log_fon_small = HandleOf(ClonePool("log_fon_small"));
        CZGameObject* down = ClonePool("log_button_down");
        m_log_button_down = HandleOf(down);
        SetWidgetOwner(down);
        SetBattleLogOffset(kSmallLogOffset);
    }
}

void CZArenaInterface::OnCommand(message* m)
{
    // Only clicks are handled. The sender is found by comparing each known widget's script value
    // with rparam; widgets that no longer exist are skipped.
    if (m->lparam != GUI_CLICKED)
        return;
    CZGameObject* sender = nullptr;
    for (handle_t h : {m_menu_button, m_escape_ok_button, m_escape_cancel_button, m_log_button_down, m_log_button_up})
        if (CZGameObject* o = ObjectOf(h); o && int32_t(ScriptValueOf(o)) == m->rparam)
            sender = o;
    if (!sender)
        return;
    const handle_t h = sender->Handle();
    CZArenaState* arena = ArenaState();
    if (h == m_menu_button) {
        m_tooltip_id = -1;
        HideTooltip();
        // Each menu click clones a menu; the handle is not stored in the HUD.
        ClonePool("escape_menu");
    } else if (h == m_escape_ok_button || h == m_escape_cancel_button) {
        // OK marks the selection as leaving only when both permissions are non-negative; cancel
        // always unmarks it. The request is then cleared, so the next frame's LeaveDialog closes
        // the dialog.
        const bool allowed = arena && arena->m_leave_permission[0] >= 0 && arena->m_leave_permission[1] >= 0;
        const bool leaving = h == m_escape_ok_button && allowed;
        SetSelectionLeaving(leaving);
        m_tooltip_id = -1;
        HideTooltip();
        g_leave_request = 0;
        GameState().SetActiveState(STATE_ARENA);
    } else if (h == m_log_button_down) {
        SwapLogBackground(true);
    } else if (h == m_log_button_up) {
        SwapLogBackground(false);
    }
}

void CZArenaInterface::OnDestroy()
{
    // Magic effects are released first, then the crystals are deleted and their handles cleared,
    // then voice sources with positive ids are deleted.
    ReleaseAllMagicFX();
    for (handle_t& c : Hud().cristalls) {
        if (CZGameObject* o = ObjectOf(c); o && g_Scene)
            g_Scene->DeleteObject(o);
        c = kNullHandle;
    }
    if (g_SoundSystem)
        for (int32_t& s : Hud().voice_sources)
            if (s > 0)
                g_SoundSystem->DeleteSource(s);
}

// ---- battle log -------------------------------------------------------------------

int32_t CZArenaInterface::CreateBattleLog()
{
    // Line i starts at y = i * 15, attached to the owner with no person, so hovering over it does
    // nothing.
    for (int32_t i = 0; i < kBattleLogLines; ++i) {
        CZTextWindow* w = TextWindowCreate("", "lettera", vec3_t(10.0f, float(i * 15), -10.0f), vec3_t(800, 20, 0), 16, 0);
        w->colour = vec3_t(1, 1, 1);
        w->transparency = 1.0f;
        if (owner)
            owner->Attach(w);
        m_log_lines[i].text = w;
        m_log_lines[i].person = -1;
    }
    // Each slot is filled once with an empty message (kind -1), which advances m_log_count by
    // kBattleLogLines and lays the log out.
    for (int32_t i = 0; i < kBattleLogLines; ++i)
        AddBattleLogMessage(-1, -1, -1, -1.0f);
    return 0;
}

bool CZArenaInterface::FormatBattleLogMessage(int32_t kind, int32_t first, int32_t second, float value, char* out,
                                              int32_t& person)
{
    out[0] = 0;
    const bool a = first >= 0 && IsPlayersPerson(first);
    const bool b = second >= 0 && IsPlayersPerson(second);
    // Kinds outside 1..12 are accepted as blank lines with no person, which is how CreateBattleLog
    // clears slots.
    if (kind < 1 || kind > 12) {
        person = -1;
        return true;
    }
    const Names f = NamesOf(first), s = NamesOf(second);
    const bool twoSided = kind == BLOG_DEATH || kind == BLOG_MISS || kind == BLOG_DAMAGE || kind == BLOG_BEWITCHED;
    // A message is kept only if the first person is the player's, or, for death, miss, damage and
    // bewitched, if the second is. Example: damage from an enemy to the player's fighter gives a
    // false and b true, so the "received" wording is used and person is the second.
    if (!a && !(twoSided && b))
        return false;
    // A sighting is about the creature seen or heard: a click on the line
    // brings the camera to it.
    person = (a && kind != BLOG_SAW && kind != BLOG_HEARD) ? first : second;
    switch (kind) {
    case BLOG_DEATH:
        if (a)
            FormatInto(out, Ru("%s упал замертво под ударом %s"), f.own, s.rod);
        else
            FormatInto(out, Ru("%s нанес смертельный удар %s"), s.own, f.dat);
        break;
    case BLOG_MISS:
        if (a)
            FormatInto(out, Ru("%s промахнулся мимо %s"), f.own, s.rod);
        else
            FormatInto(out, Ru("%s увернулся от удара %s"), s.own, f.rod);
        break;
    case BLOG_DAMAGE:
        if (a)
            FormatInto(out, Ru("%s нанес %3.0f урона %s"), f.own, double(value), s.dat);
        else
            FormatInto(out, Ru("%s получил %3.0f урона от %s"), s.own, double(value), f.rod);
        break;
    case BLOG_SAW:
        FormatInto(out, Ru("%s увидел %s"), f.own, s.rod);
        break;
    case BLOG_HEARD:
        FormatInto(out, Ru("%s услышал шорох..."), f.own);
        break;
    case BLOG_BEWITCHED:
        if (a)
            FormatInto(out, Ru("%s заколдовал %s"), f.own, s.rod);
        else
            FormatInto(out, Ru("%s поражен магией %s"), s.own, f.rod);
        break;
    case BLOG_NO_STRENGTH:
        FormatInto(out, Ru("%s - недостаточно сил для заклинания"), f.own);
        break;
    case BLOG_TOO_FAR:
        FormatInto(out, Ru("%s не сумел заколдовать %s - слишком далеко"), f.own, s.rod);
        break;
    case BLOG_HEALTH:
        // The four parameter messages read parameter indices 0, 3, 2 and 1 of the first person.
        FormatInto(out, Ru("%s здоровье +1: %d"), f.own, ParamOf(first, 0));
        break;
    case BLOG_AGILITY:
        FormatInto(out, Ru("%s ловкость +1: %d"), f.own, ParamOf(first, 3));
        break;
    case BLOG_MIND:
        FormatInto(out, Ru("%s ум +1: %d"), f.own, ParamOf(first, 2));
        break;
    case BLOG_STAMINA:
        FormatInto(out, Ru("%s выносливость +1: %d"), f.own, ParamOf(first, 1));
        break;
    default:
        break;
    }
    return true;
}

int32_t CZArenaInterface::AddBattleLogMessage(int32_t kind, int32_t first, int32_t second, float value)
{
    char text[kBattleLogTextSize];
    int32_t person = -1;
    // A filtered message returns 1 and leaves the log untouched; a stored one returns 0.
    if (!FormatBattleLogMessage(kind, first, second, value, text, person))
        return 1;
    if (m_log_count < 0)
        m_log_count = 0;
    // Writes over the oldest slot of the ring; a negative count is first reset to 0.
    BattleLogLine& line = m_log_lines[m_log_count % kBattleLogLines];
    line.person = person;
    if (line.text)
        line.text->SetText(text);
    ++m_log_count;
    LayoutBattleLog();
    return 0;
}

void CZArenaInterface::SetBattleLogOffset(float offset)
{
    m_log_offset = offset;
    LayoutBattleLog();
}

void CZArenaInterface::LayoutBattleLog()
{
    // After a write, base is the slot of the oldest line, so display row 0 is the oldest and the
    // last row is the newest.
    const int32_t base = m_log_count < 0 ? 0 : m_log_count % kBattleLogLines;
    for (int32_t i = 0; i < kBattleLogLines; ++i) {
        CZTextWindow* w = m_log_lines[(base + i) % kBattleLogLines].text;
        if (!w)
            continue;
        // With offset 0 every row shows at i * 15 + 10. With any other offset, rows 0 to 6 (the
        // oldest) are parked at y -1000 and the rest are shifted by the offset.
        w->y = (m_log_offset == 0.0f || i >= 7) ? float(i * 15) + 10.0f + m_log_offset : -1000.0f;
        w->Rebuild();
    }
}

// slot is a storage index in the ring, not a display row; a bad or empty slot gives "".
const char* CZArenaInterface::LogText(int32_t slot) const
{
    if (slot < 0 || slot >= kBattleLogLines || !m_log_lines[slot].text)
        return "";
    return m_log_lines[slot].text->text.c_str();
}

bool CZArenaInterface::BattleLogMouseOver(int32_t x, int32_t y, bool clicked)
{
    for (BattleLogLine& line : m_log_lines) {
        if (line.person < 0 || !line.text)
            continue;
        CZTextWindow* w = line.text;
        // A line counts as hovered when y lies strictly inside its height and x is below 400. Only
        // lines with a person take part, and those not hovered go back to white.
        const bool over = float(y) > w->y && float(y) < w->y + w->height && x < 400;
        if (!over) {
            w->colour = vec3_t(1, 1, 1);
            continue;
        }
        w->colour = vec3_t(1, 0, 0);
        if (!clicked)
            continue;
        PlayClickSound();
        // The log's person index is mapped to its arena-local creature id; a person with no
        // creature in this arena is logged and the camera stays where it is.
        const int32_t id = GetArenaLocalId(line.person);
        const CreatureRecord* c = CreatureAt(id);
        if (!c) {
            WriteLogParams("Battle log: person %d has no creature in this arena", line.person);
            continue;
        }
        if (g_Scene)
            g_Scene->SetCameraFocusPoint(c->pos);
    }
    // Always answers false, even after a click.
    return false;
}

// ---- registration ------------------------------------------------------------------

CZController* MakeArenaInterface(CZGameObject* owner, const char*)
{
    // The constructor has already registered the new object as g_arena_interface; the owner is set
    // afterwards.
    auto* c = new CZArenaInterface();
    c->SetOwner(owner);
    return c;
}

int32_t AddBattleLog(int32_t kind, int32_t first, int32_t second, float value)
{
    // Without an interface the message is dropped and 1 is returned, the same as a filtered
    // message.
    return g_arena_interface ? g_arena_interface->AddBattleLogMessage(kind, first, second, value) : 1;
}
