#pragma once
// The arena interface: the native controller of an arena level's interface
// object (script name "_qel_arena_interface"). On EM_CREATE it builds the
// battle HUD (bottom panel, life and mana bars, order, movement and pause
// buttons, weapon icons, per-creature bar triples, cursor stars, the battle
// log, the menu button, the pause caption, the selection crystals), then runs
// once per frame through a self-posted EM_TIME: menus, pause, leaving the
// arena, the battle log and the calls into the creature and HUD code. Its
// widgets (log size buttons, menu button, leave dialog buttons) report back
// with EM_COMMAND.
//
// Each frame it calls, in this order, the end check of the battle
// (CheckArenaEnd), the creature upkeep with perception (CreatureUpkeep), the
// magics, the HUD over the creatures (CreatureDisplay), the leave dialog, the
// cursor marks (CursorDisplay) and the order input (ArenaOrderInput).

#include "core/maths.h"
#include "duravo/controller.h"
#include "duravo/handles.h"
#include "game/battle/battle_types.h"
#include "game/battle/team_panel.h"

#include <cstdint>
#include <string>

class CZGameObject;
class CZInterfacePlane;
class CZTextWindow;

constexpr int32_t kBattleLogLines = 10;
constexpr int32_t kCreatureBarCount = 128;
constexpr int32_t kCrystalCount = 32;
constexpr int32_t kFramePrevCapacity = 64;
constexpr int32_t kBattleLogTextSize = 256;
constexpr float kSmallLogOffset = -105.0f;

// Battle log message kinds.
enum : int32_t {
    BLOG_DEATH = 1,
    BLOG_MISS = 2,
    BLOG_DAMAGE = 3,
    BLOG_SAW = 4,
    BLOG_HEARD = 5,
    BLOG_BEWITCHED = 6,
    BLOG_NO_STRENGTH = 7,
    BLOG_TOO_FAR = 8,
    BLOG_HEALTH = 9,
    BLOG_AGILITY = 10,
    BLOG_MIND = 11,
    BLOG_STAMINA = 12,
};

struct BattleLogLine {
    CZTextWindow* text = nullptr; // attached to the interface's object
    int32_t person = -1;          // -1 for an empty line
};

// One creature's bars: flash, bar and frame planes (each the first plane of
// its own interface object).
struct CreatureBars {
    handle_t flash = kNullHandle, bar = kNullHandle, frame = kNullHandle;
};

class CZArenaInterface : public CZController {
public:
    CZArenaInterface();
    ~CZArenaInterface() override;

    void HandleMessage(message* m) override;
    CZController* Clone() const override { return new CZArenaInterface(); }

    // Resets the frame state and the module state and makes this interface
    // the current one.
    void ResetArenaInterface();
    // EM_COMMAND lparam 1 with the interface's own object to the widget.
    void SetWidgetOwner(CZGameObject* widget);

    // ---- battle log ----
    int32_t CreateBattleLog();
    // 0 when a line was written, 1 when the message was dropped.
    int32_t AddBattleLogMessage(int32_t kind, int32_t first, int32_t second, float value);
    void SetBattleLogOffset(float offset);
    bool BattleLogMouseOver(int32_t x, int32_t y, bool clicked);
    // The text of a message into out (kBattleLogTextSize bytes); the line's
    // person through `person`. False when the message is dropped.
    static bool FormatBattleLogMessage(int32_t kind, int32_t first, int32_t second, float value, char* out,
                                       int32_t& person);
    // The text of the line in slot i (0..9), "" when it has none.
    const char* LogText(int32_t slot) const;

    // ---- pause ----
    void TogglePause();
    // The pause button and the PAUSE key, once per frame after the order
    // buttons.
    void PauseInput(int32_t mx, int32_t my, bool down, bool pressed, bool released);

    // ---- frame steps ----
    void OnCreate();
    void OnTime();
    void OnCommand(message* m);
    void OnDestroy();

    BattleLogLine m_log_lines[kBattleLogLines];
    int32_t m_log_count = 0;
    float m_log_offset = 0.0f;
    int32_t m_end_state = 0;
    CZTextWindow* m_pause_text = nullptr;
    int32_t m_end_time = 0;
    uint8_t m_lost = 0, m_escaped = 0;
    handle_t m_magic_buttons[6] = {};
    handle_t m_stars[4] = {};
    char m_tooltip_text[1024] = {};
    char m_tooltip_name[1024] = {};
    int32_t m_tooltip_id = -1;
    // The lesson of the arena's story that HELP opens; empty: none.
    std::string m_story_lesson;
    float m_game_speed = 1.0f;
    handle_t m_menu_button = kNullHandle;
    handle_t m_escape_ok_button = kNullHandle, m_escape_cancel_button = kNullHandle;
    CZTextWindow* m_escape_text = nullptr;
    handle_t m_portrait_male = kNullHandle, m_portrait_female = kNullHandle; // face planes
    int32_t m_portrait_person = -1; // the person the portrait shows; -1 none
    ArenaPersSlot m_pers_slots[kPersSlotCapacity];
    int32_t m_pers_slot_count = 0;
    int32_t m_frame_x0 = -100, m_frame_y0 = 0, m_frame_x1 = 0, m_frame_y1 = 0;
    handle_t m_frame_planes[4] = {};
    handle_t m_log_fon_small = kNullHandle, m_log_fon_big = kNullHandle;
    handle_t m_log_button_down = kNullHandle, m_log_button_up = kNullHandle;
    CZController* m_focus_creature = nullptr;
    int32_t m_frame_prev[kFramePrevCapacity] = {};
    int32_t m_frame_prev_count = 0;

    // Appends to m_frame_prev; false (logged once) when it is full.
    bool AddFramePrev(int32_t creature);

private:
    void LayoutBattleLog();
    void LeaveDialog(bool& stop);
    void CloseLeaveDialog();
    void SwapLogBackground(bool toBig);
};

// Module state of the HUD (one copy each).
struct ArenaHud {
    handle_t life_frame, life_fill, mana_frame, mana_fill;
    handle_t point_button, follow_button, attack_button, stop_button;
    handle_t weapon_icons[3];
    handle_t move_mode_icon, down_button, walk_button, pause_button;
    handle_t leave_back_plane;
    CreatureBars creature_bars[kCreatureBarCount];
    handle_t cristalls[kCrystalCount];
    handle_t checker;
    handle_t escape_menu;
    handle_t escape_back;
    int32_t voice_sources[4];
};
ArenaHud& Hud();

// A creature's bars; null (logged once) outside 0..127.
CreatureBars* CreatureBarsAt(int32_t index);
// A selection crystal; kNullHandle (logged once) outside 0..31.
handle_t CrystalAt(int32_t index);
// The plane of a HUD handle, or null.
CZInterfacePlane* HudPlane(handle_t h);

// The click sound of the interface ("button_down", group 1, flags 20).
void PlayClickSound();

// The maker registered for "_qel_arena_interface", and the script function
// AddBattleLogMessage on the current interface (1 without one).
CZController* MakeArenaInterface(CZGameObject* owner, const char* scriptName);
int32_t AddBattleLog(int32_t kind, int32_t first, int32_t second, float value);

// Registers the controller and the battle's script functions.
void RegisterBattleControllers();
void RegisterBattleBindings();
void InstallBattle();
