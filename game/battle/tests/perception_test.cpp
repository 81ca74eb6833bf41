// The enemy visibility of a frame: an enemy only heard stays hidden and its
// log line names the player's fighter that heard it.

#include "game/battle/tests/creature_fixture.h"

#include "core/cp1251.h"
#include "game/battle/arena_interface.h"
#include "game/battle/perception.h"
#include "game/state/rules.h"

#include <algorithm>
#include <string>

namespace {

using namespace creature_test;

class PerceptionTest : public CreatureTest {
protected:
    void SetUp() override
    {
        CreatureTest::SetUp();
        saved_ = g_GameRules.characters[PERS_WARRIOR_1];
        GameState().m_playable_brood = 0;
    }
    void TearDown() override
    {
        g_GameRules.characters[PERS_WARRIOR_1] = saved_;
        CreatureTest::TearDown();
    }
    // Creature i (made in this order) into group g.
    static void Join(int32_t g, int32_t i, bool player)
    {
        CreatureGroup& group = g_CreatureGroups[g];
        group.members[group.count++] = i;
        group.player = player ? 1 : 0;
        g_CreatureGroupCount = std::max(g_CreatureGroupCount, g + 1);
    }
    static QEL_PERS* PersonOf(const CZCreatureController* c) { return GameState().Person(c->m_person); }

    CharacterType saved_;
};

TEST_F(PerceptionTest, AHeardEnemyIsLoggedByTheFighterThatHeardIt)
{
    g_GameRules.characters[PERS_WARRIOR_1].hearing_range = 1000;
    auto* board = new CZGameObject;
    board->SetName("arena_if");
    board->SetBoneCount(1);
    auto* log = new CZArenaInterface;
    log->SetOwner(board);
    board->controller = log;
    scene.Add(board, ADD_INTERFACE);
    CZArenaInterface& iface = *log;
    iface.CreateBattleLog();
    // Two fighters of the player far from a running wolf (no sight within
    // 400): the first hears it, the second hears nothing; neither sees.
    TestCreature* ear = Make("01Hunter", vec3_t(20, 20, 0), 1, PERS_WARRIOR_1, 0);
    TestCreature* deaf = Make("02Hunter", vec3_t(30, 20, 0), 1, PERS_WARRIOR_1, 0);
    TestCreature* wolf = Make("03Wolf", vec3_t(390, 390, 0), 1, PERS_WOLF, 14);
    for (TestCreature* c : {ear, deaf, wolf}) {
        PersonOf(c)->params[PARAM_WOUND] = 1.0f;
        ASSERT_EQ(CreatureAt(c->m_index)->alive, 1);
    }
    PersonOf(ear)->SetPersName("Ear");
    PersonOf(deaf)->SetPersName("Deaf");
    for (TestCreature* c : {ear, deaf})
        PersonOf(c)->multipliers[PARAM_VIEW] = 0.0f;
    PersonOf(deaf)->multipliers[PARAM_HEAR] = 0.0f;
    Join(0, ear->m_index, true);
    Join(0, deaf->m_index, true);
    Join(1, wolf->m_index, false);

    const int32_t before = iface.m_log_count;
    UpdateEnemyVisibility(nullptr);
    EXPECT_EQ(CreatureAt(wolf->m_index)->visibility, VISIBILITY_HEARD);
    ASSERT_EQ(iface.m_log_count, before + 1);
    std::string line = iface.LogText((iface.m_log_count + 9) % 10);
    if (!line.empty() && line.back() == ' ')
        line.pop_back();
    EXPECT_EQ(line, Ru("Ear услышал шорох...")) << line;
    // The line is about the wolf.
    EXPECT_EQ(iface.m_log_lines[(iface.m_log_count + 9) % 10].person, wolf->m_person);
}

} // namespace
