#pragma once
// Fixture of the creature tests: the tutorial fixture's headless scene, an
// empty creature table and a 40 x 40 arena grid of 10-unit cells (border
// blocked, clearance 5 inside), and creatures made with their person and
// registered by their EM_CREATE.

#include "game/tutorial/tests/tutorial_fixture.h"

#include "duravo/scene.h"
#include "game/battle/battle_types.h"
#include "game/battle/creature_controller.h"
#include "game/path/path_grids.h"
#include "game/rules/arena_state.h"
#include "game/state/game_state.h"
#include "game/state/pers.h"

namespace creature_test {

using tutorial_test::LogCapture;

class TestCreature : public CZCreatureController {
public:
    TestCreature() : CZCreatureController(0) {}
};

class CreatureTest : public tutorial_test::TutorialTest {
protected:
    void SetUp() override
    {
        TutorialTest::SetUp();
        ResetCreatureTables();
        // 40 x 40 cells of 10 units from the origin; the border is blocked.
        CZPathGrid& grid = ArenaPathGrid();
        ASSERT_TRUE(grid.Resize(40, 40, vec3_t(0, 0, 0), vec3_t(400, 400, 1), true));
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x)
                grid.Cells()[y * 40 + x].clearance = (x == 0 || y == 0 || x == 39 || y == 39) ? 0 : 5;
    }
    void TearDown() override
    {
        // The persons made here must not reach the next test.
        GameState().ClearState();
        GameState().SetActiveState(2);
        ResetCreatureTables();
        ArenaPathGrid().FreePathArrays();
        TutorialTest::TearDown();
    }

    // A creature object of the name standing at the point, with its person
    // and its controller, registered by its EM_CREATE.
    template <class T = TestCreature>
    T* Make(const char* name, vec3_t at, int32_t size = 1, int32_t type = PERS_WOLF, int32_t brood = -1)
    {
        auto* o = new CZGameObject;
        o->SetName(name);
        o->SetBoneCount(1);
        o->bones[0].position = at;
        o->bones[0].radius = 12.0f;
        auto* c = new T;
        c->SetOwner(o);
        o->controller = c;
        const int32_t p = GameState().CreatePers(type, 0, 0);
        if (QEL_PERS* pers = GameState().Person(p)) {
            pers->SetPersParam(PARAM_SIZE, float(size));
            pers->SetPersParam(PARAM_LIFE, 50.0f);
            pers->SetPersBrood(brood);
        }
        c->m_person = p;
        scene.Add(o, ADD_DYNAMIC);
        message m = MakeMessage(o->Handle(), EM_CREATE);
        c->HandleMessage(&m);
        if (c->m_index >= 0)
            ArenaPathGrid().SetAgentPosition(c->m_index, at, size);
        return c;
    }
};


} // namespace creature_test
