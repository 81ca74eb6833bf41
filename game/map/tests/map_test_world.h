#pragma once
// A small campaign for the map tests: every cell level 0 (passable) unless
// set otherwise, no persons, no events, an empty queue, fresh owners and
// parties, and a global-map grid whose passable cells are open.

#include "core/random.h"
#include "game/map/global_map.h"
#include "game/map/parties.h"
#include "game/path/path_grids.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"
#include "render/renderer.h"
#include "render/shader_setup.h"
#include "render/tests/fake_gl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

struct MapWorld {
    void Save()
    {
        std::memcpy(savedArenas_, g_GameRules.arenas, sizeof savedArenas_);
        Reset();
    }
    // A fresh world (tests with a table of cases call it per case).
    void Reset()
    {
        std::memset(static_cast<void*>(g_GameRules.arenas), 0, sizeof savedArenas_);
        for (int32_t l = 0; l < 11; ++l)
            g_GameRules.arenas[l].pass = l == 7 ? 0 : 1;
        EngineRandSeed(1);
        CZGameState& gs = GameState();
        gs.m_playable_brood = 0;
        std::memset(static_cast<void*>(gs.m_pers), 0xFF, sizeof gs.m_pers);
        gs.m_char_count = 0;
        for (ItemStore& s : gs.m_cells)
            s.level_id = 0;
        for (int32_t& e : gs.m_cell_events)
            e = -1;
        gs.m_event_count = 0;
        gs.m_queue.ClearGameEventQueue();
        gs.m_parties.ConstructPartyArray();
        std::memset(gs.m_balance, 0, sizeof gs.m_balance);
        ResetCellOwners();
        PartyStep() = PartyStepState{};
        MapScreenGlobals().strip_shown = 0;
        RebuildGrid();
    }
    void Restore()
    {
        std::memcpy(g_GameRules.arenas, savedArenas_, sizeof savedArenas_);
        MapScreenGlobals().strip_shown = 0;
    }

    // The grid follows the cells' levels: passable cells clearance 1.
    void RebuildGrid()
    {
        CZPathGrid& grid = GlobalMapPathGrid();
        ASSERT_TRUE(grid.Resize(16, 16, vec3_t(7.0f - 3181.0f, -6.0f - 3181.0f, 1.0f), vec3_t(6362.0f, 6362.0f, 1.0f),
                                false));
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x)
                grid.Cell(y * 16 + x)->clearance = MapCellPassable(x, y) ? 1 : 0;
    }
    void SetLevel(int32_t x, int32_t y, int32_t level) { GameState().CellResources(x, y)->level_id = level; }

    int32_t Person(int32_t type, int32_t brood, int32_t x, int32_t y)
    {
        CZGameState& gs = GameState();
        const int32_t p = gs.CreatePers(type, x, y);
        if (p >= 0) {
            gs.m_pers[p].brood = brood;
            gs.m_pers[p].map_state = 2;
        }
        return p;
    }
    // A party of the persons sent from its cell to cell (tx, ty); its index.
    int32_t Send(std::initializer_list<int32_t> persons, int32_t x, int32_t y, int32_t tx, int32_t ty)
    {
        CZPartyList& list = GameState().m_parties;
        bool first = true;
        for (int32_t p : persons) {
            if (first)
                CreateParty(list, p, x, y);
            else
                AddPartyMember(list, p);
            first = false;
        }
        const int32_t index = list.m_current_party;
        SetPartyDestination(list, MapCellCentre(tx, ty));
        SendCurrentParty(list);
        return index;
    }
    // Ticks until the queue holds something or the party stops moving; the
    // number of ticks taken.
    int32_t RunUntilQueued(int32_t party, int32_t limit = 5000)
    {
        CZGameState& gs = GameState();
        for (int32_t t = 1; t <= limit; ++t) {
            UpdatePartyOnMap();
            if (gs.m_queue.count > 0 || !gs.m_parties.parties[party].moving)
                return t;
        }
        return -1;
    }
    std::string QueuedName(int32_t i) { return GameState().m_queue.records[i].name; }

    ArenaKind savedArenas_[sizeof(g_GameRules.arenas) / sizeof(g_GameRules.arenas[0])];
};

class MapWorldTest : public ::testing::Test, public MapWorld {
protected:
    void SetUp() override { Save(); }
    void TearDown() override { Restore(); }
};

// The scene light that the map sets by the hour, made readable: two
// day-night samples whose fog red is their hour (0 and 12), so between them
// the renderer's fog red is the hour last given (to the blend's 1/1024 of an
// hour), and a recording GL that counts the settings (each sets the ambient
// light once).
struct HourWatch {
    // Called at the end of a fixture's set-up (which may read the samples).
    void Start()
    {
        std::copy(std::begin(g_DayNightSamples), std::end(g_DayNightSamples), std::begin(saved_));
        savedCount_ = g_DayNightSampleCount;
        for (int32_t k = 0; k < 2; ++k) {
            g_DayNightSamples[k] = DayNightSample{};
            g_DayNightSamples[k].time = 12.0f * float(k);
            g_DayNightSamples[k].fog_color[0] = 12.0f * float(k);
        }
        g_DayNightSampleCount = 2;
        g_Renderer.fogColor[0] = -1.0f;
        gl_ = std::make_unique<FakeGL>();
    }
    // Called at the start of a fixture's tear-down.
    void Stop()
    {
        if (!gl_)
            return;
        gl_.reset();
        std::copy(std::begin(saved_), std::end(saved_), std::begin(g_DayNightSamples));
        g_DayNightSampleCount = savedCount_;
    }
    // How many times the hour was set.
    size_t Settings() const { return gl_ ? gl_->Count("glLightModelfv") : 0; }
    // The hour last set (-1 before any).
    float Hour() const { return g_Renderer.fogColor[0]; }

private:
    std::unique_ptr<FakeGL> gl_;
    DayNightSample saved_[kMaxDayNightSamples];
    int32_t savedCount_ = 0;
};
