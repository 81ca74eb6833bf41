#pragma once
// A new campaign of the bears played through its first days under whatever
// rules are loaded, as the game plays it: the new game (ClearState), its
// first hunt (the tutorial story's persons made as the arena build makes
// them, won, its rewards handed out, a tamed wolf among them) and then the
// world clock, step by step as the map's refresh takes it (events placed
// and ended, the shop restocked and the hire pool renewed, gathering and
// meals). The block passes the save check every game hour and at every
// step while the queue holds a named record, and each day (and, as asked,
// the new game and the won hunt) is written as a save and loaded back
// through the real save path, the campaign going on from the save it
// loaded. Tests that use it run on a SampleCampaignTest fixture.

#include "core/random.h"
#include "game/battle/arena_build.h"
#include "game/map/map_refresh.h"
#include "game/map/tests/play_on.h"
#include "game/map/world_tick.h"
#include "game/rules/arena_state.h"
#include "game/rules/name_tables.h"
#include "game/state/game_state.h"
#include "game/state/save_check.h"
#include "game/state/save_game.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace first_days {

inline constexpr const char* kProfile = "Hunter";

using play_on::WorldStep;

inline int32_t Living(const CZGameState& gs, int32_t brood)
{
    int32_t n = 0;
    for (const QEL_PERS& p : gs.m_pers)
        n += !p.IsFree() && p.brood == brood;
    return n;
}

// A file for a save of this process: in memory where the machine has a
// folder for it (a save is 11 MB, flushed to its disk at every write).
inline std::filesystem::path SaveFilePath(const char* tag)
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::is_directory("/dev/shm", error)
                                             ? std::filesystem::path("/dev/shm")
                                             : std::filesystem::temp_directory_path();
    return folder / ("qel_first_days_" + std::to_string(::getpid()) + "_" + tag + ".sav");
}

// Writes the block as the game writes a save: empty, or why it was not.
inline std::string WriteSave(const CZGameState& gs, const std::filesystem::path& file)
{
    const std::string bad = FirstBadSaveField(gs, kProfile);
    if (!bad.empty())
        return "not saved: " + bad;
    std::string why;
    if (!WriteSaveFile(file.string(), gs, MakeSaveHeader(gs, LocalSaveTime()), &why))
        return "not written: " + why;
    return "";
}

// Loads a save over the running game as a load does: empty, or "not
// loaded".
inline std::string LoadSave(CZGameState& gs, const std::filesystem::path& file)
{
    FILE* f = std::fopen(file.string().c_str(), "rb");
    const bool loaded = f && ReadSaveStream(f, gs, "first days");
    if (f)
        std::fclose(f);
    return loaded ? "" : "not loaded";
}

// The block written as a save and loaded back over the running game as a
// load does: empty, or why the save was refused or did not load.
inline std::string SavedAndLoaded(CZGameState& gs)
{
    const std::filesystem::path file = SaveFilePath("round");
    std::string why = WriteSave(gs, file);
    if (why.empty())
        why = LoadSave(gs, file);
    std::filesystem::remove(file);
    return why;
}

// The tutorial story with a wolf among its rewards.
inline std::string TutorialStoryWithAWolf()
{
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/data/story_tutorial.xml", std::ios::binary);
    std::string story((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = story.rfind("</root>");
    if (end != std::string::npos)
        story.insert(end, "<reward name=\"wolf\" count=\"1\"/>\n");
    return story;
}

// Which blocks are written as saves and loaded back: the new game's, the
// won hunt's and each day's, or each day's alone (the others are checked).
enum class Saves { EveryStage, EveryDay };

// Whether the queue holds a named record: one lives a single world step.
inline bool HoldsNamedRecord(const CZGameState& gs)
{
    for (int32_t k = 0; k < gs.m_queue.ValidCount(); ++k)
        if (gs.m_queue.records[k].kind == GAME_EVENT_NAMED)
            return true;
    return false;
}

// Plays `days` days on the map from the block as it stands, as the map's
// refresh takes them: the block passes the check every game hour and at
// every step while the queue holds a named record, and each day's end is
// saved and loaded back, the campaign going on from the save it loaded.
// The first refusal on the way, with where it happened, or empty.
inline std::string PlayDays(int32_t days)
{
    CZGameState& gs = GameState();
    for (int32_t day = 1; day <= days; ++day) {
        for (int32_t step = 0; step < 24 * 60; ++step) {
            WorldStep(gs);
            if (step % 60 != 0 && !HoldsNamedRecord(gs))
                continue;
            const std::string bad = FirstBadSaveField(gs, kProfile);
            if (!bad.empty())
                return "day " + std::to_string(day) + ", minute " + std::to_string(step) + ": " + bad;
        }
        const std::string why = SavedAndLoaded(gs);
        if (!why.empty())
            return "day " + std::to_string(day) + ": " + why;
    }
    return "";
}

// Plays the campaign's first `days` days (see above); the first refusal on
// the way, with where it happened, or empty. `story` is the first hunt's
// story file (TutorialStoryWithAWolf).
inline std::string Play(const std::string& story, int32_t days, Saves saves = Saves::EveryStage)
{
    CZGameState& gs = GameState();
    CZArenaState* arena = ArenaState();
    EXPECT_NE(arena, nullptr);
    if (!arena)
        return "no arena state";
    std::string refused;
    auto save = [&](const std::string& when) {
        if (!refused.empty())
            return;
        const std::string why = saves == Saves::EveryStage ? SavedAndLoaded(gs) : FirstBadSaveField(gs, kProfile);
        if (!why.empty())
            refused = when + ": " + why;
    };

    std::strcpy(gs.m_profile, kProfile);
    gs.m_playable_brood = 1;
    EngineRandSeed(7);
    gs.NewGame();
    save("the new game");

    // The first hunt (its story read as LoadStory reads the file), won: the
    // rewards join the tribe, and the battle's own persons are gone.
    arena->m_arena_pers_count = 0;
    arena->m_spawn_place_count = arena->m_character_count = 0;
    arena->m_reward_count = arena->m_esc_reward_count = 0;
    std::string text = story;
    EXPECT_TRUE(LoadStoryFromText(text.data(), "story_tutorial.xml"));
    EXPECT_EQ(arena->m_character_count, 6);
    gs.SetActiveState(STATE_ARENA);
    for (int32_t i = 0; i < arena->m_character_count; ++i) {
        StoryCharacter& character = arena->m_characters[i];
        EXPECT_GE(AddStoryPers(PersTypeByName(character.name), character.brood, &character), 0);
    }
    GrantArenaRewards();
    for (QEL_PERS& p : gs.m_pers)
        if (p.from_story == 1)
            p.type = -1;
    gs.SetActiveState(STATE_GLOBAL_MAP);
    EXPECT_EQ(Living(gs, 1), 4);
    save("the hunt won");
    return refused.empty() ? PlayDays(days) : refused;
}

} // namespace first_days
