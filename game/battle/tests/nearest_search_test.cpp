// The searches over the creature table that look round a creature on the
// bucket grid instead of at every creature: the human AI's nearest enemy and
// friend, and the player's fighters noticing enemies. On many random layouts
// (ties on a lattice, creatures on cell edges and on one point, the dead and
// the fallen, the unheard and the unseen, loners and groups beyond the count,
// far-off and non-finite positions, one group only) each choice must be the
// one a plain scan over the whole table makes. And the grid on its own: a
// walk with a limit meets every point within it.

#include "game/battle/tests/creature_fixture.h"

#include "core/cp1251.h"
#include "duravo/animation/free_walk_animation.h"
#include "game/battle/arena_interface.h"
#include "game/battle/creature_grid.h"
#include "game/battle/human_ai.h"
#include "game/battle/perception.h"
#include "game/rules/name_tables.h"
#include "game/state/rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace creature_test;

class TestHuman : public CZHumanControllerBase {
public:
    int32_t PickWeapon(int32_t) override { return 0; }
    void Face(CZFreeWalkAnimation* walk) { m_walk = walk; }
};

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The plain scan: every other creature in index order, the first of the
// nearest that qualify.
int32_t ScanNearest(int32_t self, int32_t relation, float start, bool omniscient, float* dist)
{
    int32_t best = -1;
    float bestDist = start;
    const vec3_t here = g_Creatures[self].pos;
    const PerceptionEye eye = ObserverEye(self);
    for (int32_t i = 0; i < CreatureCount(); ++i) {
        const CreatureRecord& other = g_Creatures[i];
        if (i == self || !other.alive || CreatureRelation(self, i) != relation)
            continue;
        const float d = (other.pos - here).Len();
        if (!(d < bestDist))
            continue;
        if (!omniscient) {
            const int32_t r = PerceiveCreature(eye, other.pos, i, other.action, nullptr);
            if (r != 1 && r != 2)
                continue;
        }
        const int32_t p = GetArenaPers(i);
        const QEL_PERS* person = p < 0 ? nullptr : GameState().Person(p);
        if (!(person && person->GetPersParam(PARAM_EFFECTIVE_LIFE) > 0.0f))
            continue;
        bestDist = d;
        best = i;
    }
    *dist = bestDist;
    return best;
}

class NearestSearchTest : public CreatureTest {
protected:
    void SetUp() override
    {
        CreatureTest::SetUp();
        if (!ArenaState())
            arena_ = std::make_unique<CZArenaState>();
        ArenaState()->m_arena_pers_count = 0;
        saved_ = g_GameRules.characters[PERS_WARRIOR_1];
        g_GameRules.characters[PERS_WARRIOR_1].hearing_range = 300;
        g_GameRules.characters[PERS_WARRIOR_1].view_range = 500;
        GameState().m_playable_brood = 0;
        g_GameTime = 5000;
    }
    void TearDown() override
    {
        g_GameRules.characters[PERS_WARRIOR_1] = saved_;
        CreatureTest::TearDown();
        arena_.reset();
    }

    // A human at the point, its person in the arena's list under its index.
    TestHuman* Human(vec3_t at, int32_t brood, bool faces)
    {
        TestHuman* h = Make<TestHuman>("05Warrior", at, 1, PERS_WARRIOR_1, brood);
        ArenaState()->AddArenaPers(h->m_person);
        QEL_PERS* p = GameState().Person(h->m_person);
        p->params[PARAM_WOUND] = 1.0f;
        if (faces) {
            auto* walk = new CZFreeWalkAnimation(h->owner);
            h->owner->AttachAnimation(walk);
            walk->heading = float(rng_() % 360);
            h->Face(walk);
        }
        humans_.push_back(h);
        return h;
    }

    // A random layout of n humans in `groups` groups, on a lattice of
    // `step` (16 steps a side), the hear/view factors' multipliers at most
    // `factor`.
    void Layout(int32_t n, int32_t groups, float step, float factor)
    {
        std::uniform_int_distribution<int32_t> lattice(0, 16);
        auto pick = [this](std::initializer_list<float> values) {
            return *(values.begin() + rng_() % values.size());
        };
        g_CreatureGroupCount = groups;
        for (int32_t a = 0; a < groups; ++a)
            for (int32_t b = 0; b < groups; ++b)
                g_GroupRelation[a][b] = a == b ? 1 : int32_t(rng_() % 3) - 1;
        for (int32_t i = 0; i < n; ++i) {
            // Mostly on the lattice (ties, cell edges, shared points),
            // some anywhere, a few far off or not finite (moved there once
            // made: the path grid takes no such point).
            const vec3_t made(float(lattice(rng_)) * step, float(lattice(rng_)) * step, 0.0f);
            vec3_t at = made;
            switch (rng_() % 16) {
            case 0:
                at = vec3_t(float(rng_() % 4000) * step / 250.0f, float(rng_() % 4000) * step / 250.0f,
                            float(rng_() % 50));
                break;
            case 1:
                at.x += 20000.0f;
                break;
            case 2:
                at.y = std::numeric_limits<float>::quiet_NaN();
                break;
            default:
                break;
            }
            TestHuman* h = Human(made, int32_t(rng_() % 2), rng_() % 2 == 0);
            SetCreaturePosition(h->m_index, at);
            // Most in a group, some in none, some in one beyond the count.
            const int32_t r = int32_t(rng_() % 10);
            if (r < 8)
                AddCreatureToGroup(int32_t(rng_() % uint32_t(groups)), h->m_index);
            else if (r == 8 && groups < kCreatureGroupCapacity)
                AddCreatureToGroup(groups, h->m_index);
            CreatureRecord& rec = g_Creatures[h->m_index];
            rec.action = int32_t(pick({0.0f, 2.0f, 3.0f, 5.0f, 6.0f, 7.0f, 10.0f}));
            if (rng_() % 10 == 0)
                rec.alive = 0;
            QEL_PERS* p = GameState().Person(h->m_person);
            if (rng_() % 10 == 0)
                p->params[PARAM_WOUND] = 0.0f; // fallen, alive byte still set
            p->multipliers[PARAM_HEAR] = pick({0.0f, 0.5f, 1.0f, 2.0f});
            p->multipliers[PARAM_VIEW] = pick({0.0f, 0.5f, 1.0f, 2.0f});
            p->multipliers[PARAM_HEAR_VIEW_FACTOR] = factor * pick({0.0f, 0.5f, 1.0f, 1.0f, -0.5f});
            h->m_awareTime = rng_() % 2 ? g_GameTime - 1 : g_GameTime + 100000;
        }
    }

    // Every human's enemy and friend, against the plain scan.
    void ExpectScanChoices(const char* when)
    {
        for (TestHuman* h : humans_) {
            const bool omniscient = h->m_awareTime < g_GameTime;
            float want = 0.0f, got = 0.0f;
            const int32_t enemy = ScanNearest(h->m_index, -1, 100000.0f, omniscient, &want);
            EXPECT_EQ(h->FindNearestEnemy(&got), enemy) << when << ", creature " << h->m_index;
            EXPECT_TRUE(SameBits(got, want)) << when << ", creature " << h->m_index << ": " << got << " " << want;
            const int32_t ally = ScanNearest(h->m_index, 1, 10000.0f, false, &want);
            EXPECT_EQ(h->FindNearestFriend(&got), ally) << when << ", creature " << h->m_index;
            EXPECT_TRUE(SameBits(got, want)) << when << ", creature " << h->m_index;
        }
    }

    std::mt19937 rng_{20261213};
    std::vector<TestHuman*> humans_;
    std::unique_ptr<CZArenaState> arena_;
    CharacterType saved_;
};

TEST_F(NearestSearchTest, EveryChoiceIsThePlainScansOnRandomLayouts)
{
    int32_t found = 0, searches = 0;
    for (int32_t layout = 0; layout < 60; ++layout) {
        const int32_t n = 2 + int32_t(rng_() % 40);
        const int32_t groups = layout % 10 == 0 ? 1 : 2 + int32_t(rng_() % 3);
        const float step = layout % 3 == 0 ? 25.0f : layout % 3 == 1 ? 100.0f : 250.0f;
        Layout(n, groups, step, layout % 4 == 0 ? 3.0f : layout % 4 == 1 ? 1.0f : 0.5f);
        const std::string name = "layout " + std::to_string(layout);
        ExpectScanChoices(name.c_str());
        // The creatures walk (some onto one another, some off the grid's
        // cells) between searches, and the game time moves on.
        for (int32_t step = 0; step < 3; ++step) {
            for (TestHuman* h : humans_) {
                if (rng_() % 3 != 0)
                    continue;
                const vec3_t to = rng_() % 8 == 0 ? g_Creatures[humans_[0]->m_index].pos
                                                 : g_Creatures[h->m_index].pos +
                                                       vec3_t(float(int32_t(rng_() % 9) - 4) * step,
                                                              float(int32_t(rng_() % 9) - 4) * step, 0.0f);
                SetCreaturePosition(h->m_index, to);
            }
            if (step == 1)
                g_GameTime += 40;
            ExpectScanChoices((name + ", step " + std::to_string(step)).c_str());
        }
        for (TestHuman* h : humans_) {
            float d = 0.0f;
            searches += 2;
            found += (h->FindNearestEnemy(&d) >= 0) + (h->FindNearestFriend(&d) >= 0);
        }
        if (HasFailure())
            break;
        scene.DeleteAllObjects();
        humans_.clear();
        GameState().ClearState();
        ResetCreatureTables();
        ASSERT_NE(ArenaState(), nullptr);
        ArenaState()->m_arena_pers_count = 0;
    }
    // The layouts are not idle: many searches find someone, many find none.
    EXPECT_GT(found, searches / 5);
    EXPECT_LT(found, searches * 4 / 5);
}

// A creature moved by a write to its record, not through
// SetCreaturePosition, is found where it now stands from the next game time
// on; one moved through it at once.
TEST_F(NearestSearchTest, ARecordMovedBehindTheIndexIsFoundFromTheNextGameTime)
{
    TestHuman* me = Human(vec3_t(100, 100, 0), 0, false);
    TestHuman* a = Human(vec3_t(3000, 3000, 0), 1, false);
    TestHuman* b = Human(vec3_t(300, 100, 0), 1, false);
    AddCreatureToGroup(0, me->m_index);
    AddCreatureToGroup(1, a->m_index);
    AddCreatureToGroup(1, b->m_index);
    g_CreatureGroupCount = 2;
    g_GroupRelation[0][1] = g_GroupRelation[1][0] = -1;
    me->m_awareTime = 0;
    float d = 0.0f;
    EXPECT_EQ(me->FindNearestEnemy(&d), b->m_index);
    g_Creatures[a->m_index].pos = vec3_t(150, 100, 0);
    g_GameTime += 40;
    EXPECT_EQ(me->FindNearestEnemy(&d), a->m_index);
    EXPECT_FLOAT_EQ(d, 50.0f);
    SetCreaturePosition(b->m_index, vec3_t(100, 130, 0));
    EXPECT_EQ(me->FindNearestEnemy(&d), b->m_index);
    EXPECT_FLOAT_EQ(d, 30.0f);
}

// The fighters of the player look at each enemy in their order; only those
// within reach of it are asked, so the states, and the fighter each log line
// names, must be the plain loop's.
TEST_F(NearestSearchTest, EnemyVisibilityIsThePlainLoopsOnRandomLayouts)
{
    int32_t noticed = 0;
    for (int32_t layout = 0; layout < 40; ++layout) {
        auto* board = new CZGameObject;
        board->SetName("arena_if");
        board->SetBoneCount(1);
        auto* iface = new CZArenaInterface;
        iface->SetOwner(board);
        board->controller = iface;
        scene.Add(board, ADD_INTERFACE);
        iface->CreateBattleLog();
        // At most ten enemies: their lines fit the log.
        const int32_t n = 2 + int32_t(rng_() % 27);
        for (int32_t i = 0; i < n; ++i) {
            const vec3_t at(float(rng_() % 17) * 25.0f, float(rng_() % 17) * 25.0f, 0.0f);
            TestHuman* h = Human(at, i % 3 == 0 ? 1 : 0, rng_() % 2 == 0);
            QEL_PERS* p = GameState().Person(h->m_person);
            p->SetPersName(("F" + std::to_string(i)).c_str());
            p->multipliers[PARAM_HEAR] = float(rng_() % 3) * 0.5f;
            p->multipliers[PARAM_VIEW] = float(rng_() % 3) * 0.5f;
            p->multipliers[PARAM_HEAR_VIEW_FACTOR] = float(rng_() % 4) * 0.5f;
            g_Creatures[h->m_index].action = int32_t(rng_() % 8);
            // The player's group first, then the others.
            CreatureGroup& group = g_CreatureGroups[i % 3 == 0 ? 1 : 0];
            group.members[group.count++] = h->m_index;
        }
        g_CreatureGroups[0].player = 1;
        g_CreatureGroupCount = 2;

        // The plain loop: each enemy, each fighter in order.
        std::vector<int32_t> mine, others;
        for (int32_t g = 0; g < 2; ++g)
            for (int32_t m = 0; m < g_CreatureGroups[g].count; ++m)
                (g == 0 ? mine : others).push_back(g_CreatureGroups[g].members[m]);
        std::vector<uint8_t> want(size_t(n), 0);
        std::vector<int32_t> seer(size_t(n), -1);
        for (int32_t e : others) {
            CreatureRecord& r = g_Creatures[e];
            const vec3_t point = r.pos + vec3_t(0.0f, 0.0f, kEyeHeight);
            const int32_t mode = IsBroodMember(CreatureController(e)->Person()) ? r.action : 7;
            for (int32_t p : mine) {
                const int32_t res = PerceiveCreature(ObserverEye(p), point, e, mode, nullptr);
                if (res > want[size_t(e)]) {
                    want[size_t(e)] = uint8_t(res);
                    seer[size_t(e)] = p;
                }
                if (res == 2)
                    break;
            }
        }
        const int32_t before = iface->m_log_count;
        UpdateEnemyVisibility(nullptr);
        std::vector<std::string> lines;
        for (int32_t k = before; k < iface->m_log_count; ++k)
            lines.emplace_back(iface->LogText(k % 10));
        int32_t line = 0;
        for (int32_t e : others) {
            EXPECT_EQ(g_Creatures[e].visibility, want[size_t(e)]) << "layout " << layout << ", enemy " << e;
            if (want[size_t(e)] == 0)
                continue;
            ++noticed;
            // One line each, in the enemies' order, naming the fighter.
            ASSERT_LT(line, int32_t(lines.size()));
            const char* name = GameState().Person(CreatureController(seer[size_t(e)])->m_person)->name;
            EXPECT_EQ(lines[size_t(line)].rfind(name + std::string(" "), 0), 0u)
                << "layout " << layout << ": " << lines[size_t(line)] << " / " << name;
            ++line;
        }
        if (HasFailure())
            break;
        scene.DeleteAllObjects();
        humans_.clear();
        GameState().ClearState();
        ResetCreatureTables();
        ArenaState()->m_arena_pers_count = 0;
    }
    EXPECT_GT(noticed, 20);
}

// The grid alone: a walk with a limit meets every point within the limit
// (on the ground plane), wherever the point and the centre lie; one that
// keeps lowering its limit ends with the nearest.
TEST(CreatureGridTest, AWalkMeetsEveryPointWithinItsLimit)
{
    std::mt19937 rng(5);
    for (int32_t round = 0; round < 200; ++round) {
        const int32_t n = 1 + int32_t(rng() % kCreatureCapacity);
        const float spread = round % 4 == 0 ? 1.0f : float(1 + rng() % 5000);
        std::vector<vec3_t> points(static_cast<size_t>(n));
        for (vec3_t& p : points)
            p = vec3_t(float(rng() % 1000) * spread / 1000.0f, float(rng() % 1000) * spread / 1000.0f,
                       float(rng() % 100));
        CreatureGrid grid;
        grid.Build(points.data(), n);
        // Some wander off the cells.
        for (int32_t k = 0; k < n; k += 7)
            grid.Move(k, points[size_t(k)] = points[size_t(k)] + vec3_t(spread * 3.0f, -spread, 0.0f));
        const vec3_t here(float(int32_t(rng() % 3000)) * spread / 1000.0f - spread,
                          float(int32_t(rng() % 3000)) * spread / 1000.0f - spread, 0.0f);
        const float reach = float(rng() % 1000) * spread / 500.0f;
        std::vector<int32_t> met(static_cast<size_t>(n), 0);
        float limit = reach;
        grid.Near(here, limit, [&](int32_t k, float&) { ++met[size_t(k)]; });
        float nearest = INFINITY;
        for (int32_t k = 0; k < n; ++k) {
            const vec3_t d = points[size_t(k)] - here;
            const float flat = std::sqrt(d.x * d.x + d.y * d.y);
            nearest = std::min(nearest, flat);
            EXPECT_LE(met[size_t(k)], 1) << "round " << round << ", point " << k;
            if (flat <= reach) {
                EXPECT_EQ(met[size_t(k)], 1) << "round " << round << ", point " << k << " at " << flat;
            }
        }
        float best = INFINITY;
        limit = INFINITY;
        grid.Near(here, limit, [&](int32_t k, float& l) {
            const vec3_t d = points[size_t(k)] - here;
            best = std::min(best, std::sqrt(d.x * d.x + d.y * d.y));
            l = best;
        });
        EXPECT_EQ(best, nearest) << "round " << round;
    }
}

} // namespace
