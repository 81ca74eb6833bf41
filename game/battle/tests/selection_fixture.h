#pragma once
// Fixture of the selection and arena-input tests: the creature fixture with
// an arena interface (not attached to any object), fighters of the playable
// brood 0 in the player's group, a cursor object, the exit ring of the arena
// grid (cells next to the blocked border have clearance 1) and input actions
// bound to key codes 200 + action.

#include "game/battle/tests/creature_fixture.h"

#include "core/keys.h"
#include "duravo/elements/interface_plane.h"
#include "game/battle/arena_input.h"
#include "game/battle/arena_interface.h"
#include "game/battle/magic_buttons.h"
#include "game/battle/selection.h"
#include "game/battle/team_panel.h"

#include <cstring>
#include <memory>
#include <vector>

namespace selection_test {

using creature_test::LogCapture;
using creature_test::TestCreature;

constexpr int32_t kKeyBase = 200;

class SelectionTest : public creature_test::CreatureTest {
protected:
    void SetUp() override
    {
        CreatureTest::SetUp();
        CZPathGrid& grid = ArenaPathGrid();
        for (int32_t y = 1; y < 39; ++y)
            for (int32_t x = 1; x < 39; ++x)
                if (x == 1 || y == 1 || x == 38 || y == 38)
                    grid.Cells()[y * 40 + x].clearance = 1;
        std::memcpy(savedBindings, g_KeyBindings, sizeof savedBindings);
        for (int32_t a = 0; a < 40; ++a)
            g_KeyBindings[kKeyBase + a] = a;
        GameState().m_playable_brood = 0;
        // The program's arena state when one exists, else one of this fixture's.
        if (!ArenaState())
            ownArena = std::make_unique<CZArenaState>();
        ArenaState()->m_arena_pers_count = 0;
        iface = std::make_unique<CZArenaInterface>();
        ResetGroundInput();
        ResetArenaInput();
        ResetMagicButtonInput();
        ResetTeamPanelClock();
        g_armed_magic = -1;
        g_leave_request = 0;
        cursor = Cursor(512, 384);
        g_CreatureGroupCount = 2;
        g_CreatureGroups[0].player = 1;
        g_CreatureGroups[1].player = 0;
    }
    void TearDown() override
    {
        iface.reset();
        ArenaState()->m_arena_pers_count = 0;
        ownArena.reset();
        std::memcpy(g_KeyBindings, savedBindings, sizeof savedBindings);
        g_armed_magic = -1;
        g_leave_request = 0;
        CreatureTest::TearDown();
    }

    // A creature of the brood in group 0 (the player's) or 1.
    TestCreature* Fighter(vec3_t at, int32_t brood = 0, int32_t type = PERS_WOLF)
    {
        TestCreature* c = Make("05Warrior", at, 1, type, brood);
        ArenaState()->AddArenaPers(c->m_person); // its arena local id is its index
        AddCreatureToGroup(brood == 0 ? 0 : 1, c->m_index);
        if (CreatureRecord* r = c->Record()) {
            r->screen_x = int32_t(at.x);
            r->screen_y = int32_t(at.y);
        }
        // As every fighter on a field: staying in his cell on the map
        // (placement state 2, as made), commanded by the player.
        if (QEL_PERS* p = c->Person())
            p->npc = 0;
        return c;
    }

    static void Hold(int32_t action, bool down) { keys[kKeyBase + action] = down ? 1 : 0; }
    // The next frame: this frame's keys become the previous ones.
    static void NextFrame() { std::memcpy(prevkeys, keys, sizeof keys); }

    std::vector<int32_t> Selection() const
    {
        return std::vector<int32_t>(g_SelectedCreatures, g_SelectedCreatures + SelectionCount());
    }

    std::unique_ptr<CZArenaState> ownArena;
    std::unique_ptr<CZArenaInterface> iface;
    CZGameObject* cursor = nullptr;
    int32_t savedBindings[kKeyBindingCount] = {};
};

} // namespace selection_test
