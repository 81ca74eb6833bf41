#include "game/battle/battle_end.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/random.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/text_window.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "game/battle/arena_build.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_types.h"
#include "game/battle/creature_controller.h"
#include "game/battle/map_ports.h"
#include "game/rules/arena_state.h"
#include "game/state/game_state.h"
#include "game/tutorial/tutorials.h"
#include "sound/sound_system.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kEndDelayMs = 4000;

// The progress of one battle's end: started once the end is found, cleared
// while the battle runs (m_end_time 0).
struct EndProgress {
    bool reported = false;    // the outcome was logged
    bool soundPlayed = false; // "dam_warrior_5" was started
    bool settled = false;     // rewards, persons, events and queue are done
};
EndProgress g_end;

// Logs that a port of the map is empty, once.
void ReportMissing(const char* what)
{
    static bool reported = false;
    if (!reported) {
        reported = true;
        WriteLogParams("Arena end: %s is not available; skipped", what);
    }
}

QEL_PERS* PersonRecord(int32_t person)
{
    CZGameState* gs = GameStatePtr();
    return gs ? gs->Person(person) : nullptr;
}

// A person that a record of the story's characters names, or that carries
// its story record itself.
bool HasStoryCharacter(int32_t person)
{
    const QEL_PERS* p = PersonRecord(person);
    if (p && p->story_character != 0)
        return true;
    const CZArenaState* arena = ArenaState();
    if (!arena)
        return false;
    const int32_t n = std::clamp(arena->m_character_count, 0, kStoryCharacterCapacity);
    for (int32_t k = 0; k < n; ++k)
        if (arena->m_characters[k].person == person)
            return true;
    return false;
}

void SetPlaneTransparency(handle_t h, float t)
{
    if (CZInterfacePlane* p = HudPlane(h))
        p->Fields().transparency = t;
}

// The outcome in large letters over the field for the seconds before the
// map, below the pause caption's place (a pause the player takes during
// those seconds shows above it); it goes with the arena's objects.
void ShowOutcomeCaption(CZArenaInterface& iface, bool won, bool escaped)
{
    const char* text = won ? Ru("Победа!") : escaped ? Ru("Отряд ушёл с поля боя") : Ru("Поражение");
    CZTextWindow* caption = TextWindowCreate(text, "lettera", vec3_t(212, 270, 0), vec3_t(600, 200, 0), 56, 2);
    if (!caption)
        return;
    if (!iface.owner) {
        delete caption;
        return;
    }
    caption->colour = vec3_t(1.0f, 0.85f, 0.3f);
    iface.owner->Attach(caption);
    WriteLogParams("Arena end: the caption says the battle was %s", won ? "won" : escaped ? "left" : "lost");
}

// Whether a creature of the table stands for the person: on the field, dead
// on it or gone from it. A person the build could not place has none.
bool CameOntoTheField(int32_t person)
{
    const int32_t n = CreatureCount();
    for (int32_t i = 0; i < n; ++i)
        if (CreaturePerson(i) == person)
            return true;
    return false;
}

// A person of the player's brood stands with the player in the battle.
bool OnPlayersSide(int32_t person)
{
    const QEL_PERS* p = PersonRecord(person);
    return p && p->brood == GameState().m_playable_brood;
}

} // namespace

BattleMapPorts& MapPorts()
{
    static BattleMapPorts ports;
    return ports;
}

int32_t CreaturePerson(int32_t creature)
{
    // The controller knows its person; a record without one (tests, a
    // creature being built) goes by its arena local id.
    if (const CreatureRecord* r = CreatureAt(creature))
        if (const auto* c = dynamic_cast<const CZCreatureController*>(r->controller); c && c->m_person >= 0)
            return c->m_person;
    const CZArenaState* arena = ArenaState();
    if (!arena || creature < 0 || creature >= arena->ArenaPersCount())
        return -1;
    return arena->m_arena_pers[creature];
}

bool IsPersonLiving(int32_t person)
{
    const QEL_PERS* p = PersonRecord(person);
    return p && !p->IsFree() && p->GetPersParam(PARAM_EFFECTIVE_LIFE) > 0.0f;
}

int32_t CountTribeFighters(int32_t brood, int32_t* dead)
{
    int32_t living = 0, fallen = 0;
    const int32_t n = CreatureCount();
    for (int32_t i = 0; i < n; ++i) {
        const QEL_PERS* p = PersonRecord(CreaturePerson(i));
        if (!p || p->brood != brood)
            continue;
        if (g_Creatures[i].alive == 0)
            ++fallen;
        else if (p->npc == 0 && IsPersonLiving(CreaturePerson(i)))
            ++living;
    }
    if (dead)
        *dead = fallen;
    return living;
}

void ResetBattleEnd() { g_end = EndProgress(); }

int32_t CheckArenaEnd(CZArenaInterface& iface)
{
    const int32_t count = CreatureCount();
    // A table still empty waits for the creatures of the build; an arena
    // built with nobody on it has no fighter of the player on the field and
    // is decided like any other.
    if (count == 0 && !g_ArenaBuiltEmpty)
        return 1;
    if (iface.m_end_time == 0)
        ResetBattleEnd();
    // The creature controllers report a fallen or departed fighter of the
    // player in the shared player-left field.
    if (g_ArenaPlayerLeft != 0)
        iface.m_end_state = g_ArenaPlayerLeft;
    CZGameState& gs = GameState();
    const CZArenaState* arena = ArenaState();

    // The story's conditions. A character the build made no person for
    // counts for nothing, and one that must die holds the battle only once
    // it came onto the field: one that could not be placed can never be
    // killed. One the story wants dead holds it whatever its brood: a
    // person of the player's own keeps the battle open until it falls or
    // the player's fighters leave the field.
    bool lost = false, notWon = false;
    if (arena) {
        const int32_t n = std::clamp(arena->m_character_count, 0, kStoryCharacterCapacity);
        for (int32_t k = 0; k < n; ++k) {
            const StoryCharacter& c = arena->m_characters[k];
            if (c.person < 0)
                continue;
            if (c.condition_to_win == 2 && !IsPersonLiving(c.person)) {
                lost = true;
                break;
            }
            if (c.condition_to_win == 1 && IsPersonLiving(c.person) && CameOntoTheField(c.person))
                notWon = true;
        }
    }
    // Outside the story, a creature counts by its side: the player's
    // enemies keep the battle running until they fall or leave the field.
    for (int32_t i = 0; i < count && !notWon; ++i) {
        const int32_t person = CreaturePerson(i);
        const QEL_PERS* p = PersonRecord(person);
        if (p && g_Creatures[i].alive != 0 && !HasStoryCharacter(person) && IsPersonLiving(person) &&
            !OnPlayersSide(person))
            notWon = true;
    }
    const int32_t living = CountTribeFighters(gs.m_playable_brood, nullptr);

    if (!lost && living > 0) {
        if (notWon)
            return 0;
        iface.m_lost = 0;
        iface.m_escaped = 0;
    } else {
        // The last report decides: a fighter of the player who died makes
        // the end a defeat, one who walked off the field (the rest having
        // left or fallen before) an escape. With neither reported, a fighter
        // of the player who fell by any cause (a magic, a script) makes it a
        // defeat, never an escape with its rewards.
        bool fell = iface.m_end_state == 1;
        for (int32_t i = 0; i < count && !fell && iface.m_end_state != 2; ++i) {
            const int32_t person = CreaturePerson(i);
            const QEL_PERS* p = PersonRecord(person);
            fell = p && !p->IsFree() && p->brood == gs.m_playable_brood && p->npc == 0 && !IsPersonLiving(person);
        }
        iface.m_lost = 1;
        iface.m_escaped = fell ? 0 : 1;
    }
    // 0 stands for a battle that runs.
    if (iface.m_end_time == 0)
        iface.m_end_time = std::max<int32_t>(g_GameTime, 1);
    if (!g_end.reported) {
        g_end.reported = true;
        WriteLogParams("Arena end: %s at %d ms (%d of the player's fighters on the field)",
                       !iface.m_lost ? "won" : iface.m_escaped ? "escaped" : "lost", iface.m_end_time, living);
        ShowOutcomeCaption(iface, iface.m_lost == 0, iface.m_lost != 0 && iface.m_escaped != 0);
        // A decided battle goes on to the map by itself: the pause its last
        // blow made (a kill by the player's fighter, a fallen fighter of the
        // player) is lifted. A pause the player takes from here on holds
        // the end until the player goes on.
        if (g_paused) {
            WriteLog("Arena end: the pause is lifted, the end goes on");
            iface.TogglePause();
        }
    }
    return FinishArena(iface);
}

int32_t FinishArena(CZArenaInterface& iface)
{
    // Four seconds of game time, not counted while the game is paused; the
    // end sound plays on the frame the end was found (the end check lifts a
    // pause standing then), or, when the game is paused all the same, on
    // the first frame after the pause; never skipped.
    if (iface.m_end_time == 0 || g_GameTime - iface.m_end_time < kEndDelayMs || g_paused) {
        if (iface.m_end_time != 0 && !g_paused && !g_end.soundPlayed) {
            g_end.soundPlayed = true;
            WriteLog("Arena end: the end sound plays");
            if (g_SoundSystem)
                g_SoundSystem->CreateSource(0, "dam_warrior_5", SND_GRP_INTERFACE, 20, 0, vec3_t(0.0f, 0.0f, 0.0f),
                                            1.0f);
        }
        return 0;
    }

    for (handle_t s : iface.m_stars)
        SetPlaneTransparency(s, 0.0f);
    if (g_Scene)
        if (CZGameObject* cursor = g_Scene->CursorObject())
            if (CZInterfacePlane* p = HudPlane(cursor->Handle()))
                p->Fields().color = vec3_t(1.0f, 1.0f, 1.0f);

    CZGameState& gs = GameState();
    CZArenaState* arena = ArenaState();
    const bool won = iface.m_lost == 0;
    const bool escaped = !won && iface.m_escaped != 0;

    // The closing lesson, once; the sequence goes on after it has been
    // closed (while it shows, the interface does not run).
    if (arena && arena->m_story_read_flag == 0) {
        const char* lesson =
            won ? arena->m_story.win_message : escaped ? arena->m_story.esc_message : arena->m_story.lose_message;
        arena->m_story_read_flag = 1;
        if (lesson[0] && ShowTutorialByName(lesson))
            return 0;
    }

    // Rewards, persons, the follow-up event and the queue: once per battle,
    // however many frames the map load takes to begin.
    if (!g_end.settled) {
        g_end.settled = true;
        if (won)
            GrantArenaRewards();
        else if (escaped)
            GrantEscapeRewards();

        if (CountTribeFighters(gs.m_playable_brood, nullptr) > 0) {
            const int32_t n = CreatureCount();
            for (int32_t i = 0; i < n; ++i) {
                const int32_t person = CreaturePerson(i);
                QEL_PERS* p = PersonRecord(person);
                if (p && g_Creatures[i].alive != 0 && p->brood == gs.m_playable_brood && IsPersonLiving(person)) {
                    p->SetPersParam(PARAM_WEARINESS, 1.0f);
                    p->SetPersParam(PARAM_WOUND, 1.0f);
                }
            }
        }

        const int32_t chars = std::clamp(gs.m_char_count, 0, CHARACTERS_MAX);
        for (int32_t i = 0; i < chars; ++i) {
            QEL_PERS& p = gs.m_pers[i];
            if (!IsPersonLiving(i) || p.from_story == 1)
                p.type = -1;
        }

        // Seeded from the frame clock: the millisecond clock in play, and
        // under a fixed frame step the same in every run of a battle.
        EngineRandSeed(g_FrameTime);
        const int32_t x = EngineRand() % 16;
        const int32_t y = EngineRand() % 16;
        if (arena) {
            const StoryInfo& story = arena->m_story;
            const char* name = won ? story.win_event : story.lose_event;
            const int32_t start = won ? story.win_event_start : story.lose_event_start;
            const int32_t wait = won ? story.win_event_wait : story.lose_event_wait;
            char event[sizeof story.win_event + 1] = {};
            std::memcpy(event, name, strnlen(name, sizeof story.win_event));
            const int32_t index = event[0] ? gs.FindGameEvent(event) : -1;
            if (!event[0]) {
                WriteLog("Arena end: the story names no follow-up event");
            } else if (index < 0) {
                WriteLogParams("Arena end: no game event \"%s\"; nothing placed", event);
            } else if (MapPorts().placeGameEvent) {
                WriteLogParams("Arena end: placing game event \"%s\" on cell (%d, %d)", event, x, y);
                MapPorts().placeGameEvent(index, x, y, 0, start, wait, true);
            } else {
                ReportMissing("PlaceGameEvent");
            }
        }
        gs.m_queue.PopGameEvent();
    }

    const int32_t state = gs.GetActiveState();
    if (state != STATE_ARENA && state != STATE_HALTED)
        return 0;
    if (arena)
        arena->SetStoryFile(nullptr);
    gs.SetActiveState(STATE_GLOBAL_MAP);
    g_ArenaBuiltEmpty = 0;
    WriteLog("Arena end: loading Start_Global.xml");
    if (g_Scene) {
        g_Scene->Delete(0xFF);
        g_Scene->Load("Start_Global.xml");
    }
    return 1;
}
