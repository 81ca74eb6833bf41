// Magic of the arena: choosing a magic for the AI, the pool, casting with its
// tolerance, range and energy checks, each effect operator and the clamps,
// cancels, the follow-up chain, flying effects and the effect objects.

#include "game/tutorial/tests/tutorial_fixture.h"

#include "duravo/elements/particle_emitter.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_types.h"
#include "game/battle/creature_controller.h"
#include "game/battle/magic.h"
#include "game/rules/arena_state.h"
#include "game/state/rules.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

using namespace tutorial_test;

namespace {

// Fixture for the magic tests. Four persons stand on the arena, two of brood 0 and two of brood 1,
// with creature records 100 apart along x, and an arena interface collects the battle log. Every
// global it changes is saved in SetUp and put back in TearDown.
class MagicTest : public TutorialTest {
protected:
    void SetUp() override
    {
        // The base setup runs first. The resets that follow then start each test with an empty
        // pool of running magics and empty definition, button and creature tables.
        TutorialTest::SetUp();
        ResetMagics();
        ResetMagicTables();
        ResetCreatureTables();
        // Feeding level 2 is the level every test person gets. Its mind factor of 1 makes
        // effective mind equal the raw parameter, so the cost checks divide by exactly 20.
        savedFeeding = g_GameRules.feeding[2];
        g_GameRules.feeding[2].mind = 1.0f;
        // The flying test expects the caster's mind to rise by exactly this 0.6 once the effect
        // object sets out.
        savedMindUp = g_GameRules.characters[0].spd_up_mind;
        g_GameRules.characters[0].spd_up_mind = 0.6f;
        // The program's arena state when there is one (other suites keep
        // using it), else one of our own.
        if (!ArenaState())
            ownArena = std::make_unique<CZArenaState>();
        arena = ArenaState();
        // The arena's own count and list are copied out before the list is rebuilt. Only the first
        // eight entries are kept, the size of savedPers.
        savedPersCount = arena->m_arena_pers_count;
        std::memcpy(savedPers, arena->m_arena_pers, sizeof savedPers);
        // Emptying the list makes the four AddArenaPers calls below hand out local ids 0..3 in
        // order.
        arena->m_arena_pers_count = 0;
        // Brood 0 becomes the playable one.
        GameState().m_playable_brood = 0;
        // Persons 10..13 are the arena's local ids 0..3.
        for (int32_t i = 0; i < 4; ++i) {
            // Persons 10 and 11 take brood 0; 12 and 13 take brood 1.
            Person(10 + i, i < 2 ? 0 : 1);
            arena->AddArenaPers(10 + i);
            CreatureRecord& r = g_Creatures[i];
            // Creature i stands at x = 100·i, so person 11's creature is 100 from person 10's. The
            // range checks measure from these records.
            r.pos = vec3_t(100.0f * float(i), 0.0f, 0.0f);
            r.alive = 1;
        }
        // The magic and effect code reads the creature count and the game time; the run starts at
        // time 1000.
        g_CreatureCount = 4;
        g_GameTime = 1000;
        // An arena interface for the battle log.
        RegisterBattleControllers();
        // These pool objects and the cursor are set up before the interface object is made and
        // sent EM_CREATE.
        Pool("log_fon_small", nullptr, 1, 0);
        Pool("log_button_down", "_guiButton", 4, 0);
        Pool("menu_button", "_guiButton", 4, 0);
        Pool("cristall", nullptr, 0, 0);
        Cursor(512, 384);
        CZGameObject* io = MakeObject("arena_if", ADD_INTERFACE, 0.0f, false);
        // The controller is made by its registered name, and the cast checks that the name gave an
        // arena interface.
        ASSERT_TRUE(CreateController(io, "_qel_arena_interface", nullptr));
        iface = dynamic_cast<CZArenaInterface*>(io->controller);
        ASSERT_NE(iface, nullptr);
        // EM_CREATE is sent and dispatched now, so the interface is fully created before any test
        // reads LogText.
        Send(io, EM_CREATE);
        scene.DispatchMessages();
    }
    void TearDown() override
    {
        // The magic and creature tables are emptied before the arena list is restored.
        // ownArena.reset() does nothing when the program's own arena state was used.
        ResetMagics();
        ResetMagicTables();
        ResetCreatureTables();
        arena->m_arena_pers_count = savedPersCount;
        std::memcpy(arena->m_arena_pers, savedPers, sizeof savedPers);
        ownArena.reset();
        g_GameRules.feeding[2] = savedFeeding;
        g_GameRules.characters[0].spd_up_mind = savedMindUp;
        // The base teardown runs last, after every global this fixture touched is back.
        TutorialTest::TearDown();
    }
    // Person record i in the game state; tests address persons 10..16 this way.
    static QEL_PERS& P(int32_t i) { return GameState().m_pers[i]; }
    static void Person(int32_t i, int32_t brood)
    {
        QEL_PERS& p = P(i);
        // Construct() starts the record from scratch, so no values remain from an earlier test.
        p.Construct();
        p.type = 0;
        p.brood = brood;
        std::snprintf(p.name, sizeof p.name, "P%d", i);
        // Feeding level 2 is the level whose mind factor SetUp set to 1.
        p.feeding_level = 2;
        p.params[PARAM_LIFE] = 50.0f;
        p.params[PARAM_MIND] = 20.0f; // effective mind 20 with the feeding above
        p.params[4] = 1.0f;
        // A wound of 1 and a weariness of 1 leave the person unhurt and rested. The dying test
        // sets the wound to 0, which makes effective life 0, and the casting tests read weariness
        // as the energy left.
        p.params[PARAM_WOUND] = 1.0f;
        p.params[PARAM_WEARINESS] = 1.0f;
    }
    // A definition; its index.
    static int32_t Def(const char* name, int32_t delay, int32_t time, int32_t cost = 0, int32_t after = -1)
    {
        // Definitions are appended, so the index returned is the order of Def calls in the test.
        // After a table reset the first one is 0.
        const int32_t i = g_MagicDefCount++;
        MagicDef& d = g_MagicDefs[i];
        d.Reset();
        std::snprintf(d.name, sizeof d.name, "%s", name);
        // A name that starts with "fly" marks a flying magic, which is why the flight tests name
        // theirs "fly_x".
        d.fly = std::strncmp(name, "fly", 3) == 0;
        d.delay = delay;
        d.time = time;
        d.cost = cost;
        d.after = after;
        // kMagicAllBroods lets any brood's person cast it.
        d.brood = kMagicAllBroods;
        return i;
    }
    static void Effect(int32_t def, int32_t param, int32_t target, int32_t op, float value, int32_t permanent = 0)
    {
        MagicDef& d = g_MagicDefs[def];
        // The fields go in the order parameter, target kind, a zero, operand, operator, permanent
        // flag. The list is appended, and ApplyMagic walks it in this order.
        d.effects[d.effect_count++] = {param, target, 0.0f, value, op, permanent};
    }
    static void Tolerance(int32_t def, int32_t other, int32_t action)
    {
        MagicDef& d = g_MagicDefs[def];
        MagicTolerance& t = d.tolerance[d.tolerance_count++];
        // Both the other magic's name and its index are stored, so the tolerance works whichever
        // one the code reads.
        std::snprintf(t.magic_name, sizeof t.magic_name, "%s", g_MagicDefs[other].name);
        t.magic = other;
        t.action = action;
    }
    static void Button(const char* name, int32_t brood, int32_t cost)
    {
        // PickMagicForBrood reaches definitions through these buttons by name. A button whose name
        // matches no definition is never chosen.
        MagicButton& b = g_MagicButtons[g_MagicButtonCount++];
        b.Reset();
        std::snprintf(b.name, sizeof b.name, "%s", name);
        b.brood = brood;
        b.cost = cost;
    }
    // Counts every slot not yet finished. Cancelled slots are counted too, since only
    // MAGIC_STATE_FINISHED is left out.
    static int32_t Running()
    {
        int32_t n = 0;
        for (int32_t s = 0; s < g_ActiveMagicCount; ++s)
            n += g_ActiveMagics[s].state != MAGIC_STATE_FINISHED;
        return n;
    }
    // Advances the magic clock by ms (the first call starts it).
    static void Advance(int32_t ms)
    {
        // Game time moves first so that UpdateMagics sees the new time. Tests that step the clock
        // call UpdateMagics once before CreateMagic, so ages count from the moment of the cast.
        g_GameTime += ms;
        UpdateMagics();
    }
    // A creature object with one bone at pos (box centre at the origin).
    CZGameObject* Body(int32_t creature, vec3_t pos)
    {
        // The scene owns the object once it is added. The bone's matrix is updated so the effect
        // code reads the bone's position from it.
        auto* o = new CZGameObject;
        o->SetName("body");
        o->SetBoneCount(1);
        o->bones[0].position = pos;
        o->bones[0].UpdateMatrix(1, mat4_t());
        scene.Add(o, ADD_DYNAMIC);
        // Linking the object to the creature record and moving the record as well keeps range
        // checks and flight aims in step with the body.
        g_Creatures[creature].object = o;
        g_Creatures[creature].pos = pos;
        return o;
    }

    // Only set when the program had no arena state of its own; dropping it in TearDown then frees
    // that instance.
    std::unique_ptr<CZArenaState> ownArena;
    // Points at whichever arena state SetUp found or made.
    CZArenaState* arena = nullptr;
    int32_t savedPersCount = 0;
    // Eight ids is all SetUp saves and TearDown restores of the arena's list.
    int32_t savedPers[8] = {};
    CZArenaInterface* iface = nullptr;
    FeedingLevel savedFeeding{};
    float savedMindUp = 0.0f;
};

} // namespace

// Buttons supply brood, cost and name; definitions supply usefulness. A button qualifies when its
// brood matches (or is all-broods), its cost is within the mind budget, and useful times the
// wanted sign is not negative.
TEST_F(MagicTest, PickMagicForBroodFiltersByBroodCostAndUse)
{
    const int32_t heal = Def("heal", 0, 100);
    const int32_t hurt = Def("hurt", 0, 100);
    g_MagicDefs[heal].useful = 1;
    g_MagicDefs[hurt].useful = -1;
    Button("heal", kMagicButtonAllBroods, 10);
    Button("hurt", 2, 10);
    Button("missing", kMagicButtonAllBroods, 0);
    Button("heal", 3, 50);
    // Brood 0, budget 10, wanted sign 1. Only the first heal button qualifies: cost 10 ≤ 10 and
    // 1·1 ≥ 0.
    EXPECT_EQ(PickMagicForBrood(0, 10.0f, 1), heal);   // hurt is wolfs', "missing" names nothing
    EXPECT_EQ(PickMagicForBrood(0, 9.9f, 1), -1);      // too dear
    // For brood 2, hurt's −1·−1 = 1 qualifies. Heal fails, since 1·−1 < 0.
    EXPECT_EQ(PickMagicForBrood(2, 10.0f, -1), hurt);  // harmful wanted: heal's 1 x -1 < 0
    // Brood −1 matches no brood-specific button; the all-broods heal is the only one left.
    EXPECT_EQ(PickMagicForBrood(-1, 100.0f, 1), heal); // only the all-broods button
    // More than ten candidates: the first ten, drawn among.
    for (int32_t i = 0; i < 12; ++i)
        Button("heal", kMagicButtonAllBroods, 0);
    // All twelve extra buttons name heal, so whichever of the first ten is drawn, the answer stays
    // heal on every repeat.
    for (int32_t k = 0; k < 20; ++k)
        EXPECT_EQ(PickMagicForBrood(4, 0.0f, 0), heal);
}

// Each case casts a one-effect magic from person 10 on person 11 and applies slot 0 once. Results
// of the arithmetic operators are clamped to [0, 1]. For example DIV 0.5 / 0 gives infinity,
// clamped to 1, and SUB 0.5 − 0.75 = −0.25, clamped to 0.
TEST_F(MagicTest, ApplyMagicAppliesEachOperatorAndClamps)
{
    struct Case {
        int32_t op;
        float start, value, expected;
    } cases[] = {
        {MAGIC_OP_MUL, 0.8f, 2.0f, 1.0f}, // clamped to 1
        {MAGIC_OP_MUL, 0.4f, 0.5f, 0.2f},
        {MAGIC_OP_DIV, 0.5f, 2.0f, 0.25f},
        {MAGIC_OP_DIV, 0.5f, 0.0f, 1.0f}, // infinity clamped to 1
        {MAGIC_OP_ADD, 0.5f, 0.25f, 0.75f},
        {MAGIC_OP_SUB, 0.5f, 0.75f, 0.0f}, // below 0 clamped
        {MAGIC_OP_SET, 0.5f, 3.0f, 3.0f},  // assigned values are not clamped
        {7, 0.5f, 3.0f, 0.5f},             // unknown operator: unchanged
    };
    for (const Case& c : cases) {
        // Resetting both tables each time puts the definition at index 0 and the new magic in slot
        // 0, which is what ApplyMagic(0) below relies on.
        ResetMagics();
        ResetMagicTables();
        const int32_t m = Def("speedy", 0, 1000);
        Effect(m, PARAM_SPEED, MAGIC_TARGET_SELECTED, c.op, c.value);
        // Operators act on the multiplier of the selected target, not on its base parameter.
        P(11).multipliers[PARAM_SPEED] = c.start;
        LogCapture log;
        CreateMagic(10, m, 11);
        ASSERT_EQ(g_ActiveMagicCount, 1);
        // Applied directly, without advancing the clock, so delay and time play no part here.
        ApplyMagic(0);
        EXPECT_FLOAT_EQ(P(11).multipliers[PARAM_SPEED], c.expected) << "operator " << c.op << " value " << c.value;
        if (c.op == 7) {
            EXPECT_NE(log.Text().find("Unknown magic operator(7)!"), std::string::npos);
        }
    }
    // A not-a-number result becomes 0.
    ResetMagics();
    ResetMagicTables();
    const int32_t m = Def("nan", 0, 1000);
    Effect(m, PARAM_SPEED, MAGIC_TARGET_SELECTED, MAGIC_OP_MUL, 0.0f);
    // Infinity times 0 is NaN, which ApplyMagic turns into 0 rather than clamping it.
    P(11).multipliers[PARAM_SPEED] = INFINITY;
    CreateMagic(10, m, 11);
    ApplyMagic(0);
    EXPECT_EQ(P(11).multipliers[PARAM_SPEED], 0.0f);
}

// Permanent effects change params, not multipliers. Weariness goes 0.75 − 0.25 = 0.5, wound goes 1
// + 0.5 = 1.5 and is clamped to 1, and the weariness multiplier stays at 1.
TEST_F(MagicTest, PermanentEffectsChangeTheBaseParameterOfTheCaster)
{
    const int32_t m = Def("rest", 0, 1000);
    Effect(m, PARAM_WEARINESS, MAGIC_TARGET_MAGICIAN, MAGIC_OP_SUB, 0.25f, 1);
    Effect(m, PARAM_WOUND, MAGIC_TARGET_MAGICIAN, MAGIC_OP_ADD, 0.5f, 1); // 1.5 clamped to 1
    P(10).params[PARAM_WEARINESS] = 0.75f;
    CreateMagic(10, m, -1);
    ApplyMagic(0);
    EXPECT_FLOAT_EQ(P(10).params[PARAM_WEARINESS], 0.5f);
    EXPECT_FLOAT_EQ(P(10).params[PARAM_WOUND], 1.0f);
    EXPECT_FLOAT_EQ(P(10).multipliers[PARAM_WEARINESS], 1.0f);
}

// There is no target, so the selected effect is dropped without a log line. The all-targets effect
// writes the log line and is dropped, and only the magician effect applies: 1 × 0.5.
TEST_F(MagicTest, SelectedEffectsWithoutTargetAndBadKindsAreSkipped)
{
    const int32_t m = Def("odd", 0, 1000);
    Effect(m, PARAM_SPEED, MAGIC_TARGET_SELECTED, MAGIC_OP_SET, 0.5f); // no target: skipped
    Effect(m, PARAM_SPEED, MAGIC_TARGET_ALL, MAGIC_OP_SET, 0.25f);     // logged, skipped
    Effect(m, PARAM_SPEED, MAGIC_TARGET_MAGICIAN, MAGIC_OP_MUL, 0.5f);
    LogCapture log;
    CreateMagic(10, m, -1);
    ApplyMagic(0);
    EXPECT_FLOAT_EQ(P(10).multipliers[PARAM_SPEED], 0.5f);
    EXPECT_NE(log.Text().find("BAAAAAAAAAAAAAAAAAAAD Magic!!!"), std::string::npos);
}

// Slot 0 is person 10's slow, slot 1 person 11's slow and slot 2 person 10's clear. The cancel
// effect puts the caster's multipliers back to 1, marks every one of that caster's magics
// cancelled (clear itself included) and stops processing the effects after it.
TEST_F(MagicTest, CancelResetsMultipliersAndStopsTheCastersMagics)
{
    const int32_t slow = Def("slow", 0, 5000);
    Effect(slow, PARAM_SPEED, MAGIC_TARGET_MAGICIAN, MAGIC_OP_MUL, 0.5f);
    Effect(slow, PARAM_WOUND, MAGIC_TARGET_MAGICIAN, MAGIC_OP_MUL, 0.5f);
    const int32_t clear = Def("clear", 0, 5000);
    Effect(clear, MAGIC_PARAM_CANCEL, MAGIC_TARGET_MAGICIAN, MAGIC_OP_SET, 1.0f);
    Effect(clear, PARAM_SPEED, MAGIC_TARGET_MAGICIAN, MAGIC_OP_SET, 0.1f); // never reached
    CreateMagic(10, slow, -1);
    CreateMagic(11, slow, -1);
    // Only slot 0 is applied, so person 11's multipliers are never changed.
    ApplyMagic(0);
    EXPECT_FLOAT_EQ(P(10).multipliers[PARAM_SPEED], 0.5f);
    CreateMagic(10, clear, -1);
    ApplyMagic(2);
    EXPECT_FLOAT_EQ(P(10).multipliers[PARAM_SPEED], 1.0f);
    EXPECT_FLOAT_EQ(P(10).multipliers[PARAM_WOUND], 1.0f);
    EXPECT_EQ(g_ActiveMagics[0].state, MAGIC_STATE_CANCELLED);
    EXPECT_EQ(g_ActiveMagics[2].state, MAGIC_STATE_CANCELLED);
    EXPECT_NE(g_ActiveMagics[1].state, MAGIC_STATE_CANCELLED); // another caster's
    // The count returned is the number of magics that person had; an id matching no caster stops
    // none.
    EXPECT_EQ(StopPersMagics(11), 1);
    EXPECT_EQ(StopPersMagics(-5), 0);
}

// Parameter 112 is the summoning effect, and effects after it in the same magic are not processed.
// Ids outside the known parameters are logged and skipped.
TEST_F(MagicTest, SummonsCallTheHerdAndBadIdsAreLogged)
{
    const int32_t call = Def("call", 0, 1000);
    Effect(call, 112, MAGIC_TARGET_MAGICIAN, MAGIC_OP_SET, 1.0f);
    Effect(call, PARAM_SPEED, MAGIC_TARGET_MAGICIAN, MAGIC_OP_SET, 0.1f); // not processed
    // A herd of brood 13 (creatures 4 and 5, persons 14 and 15) against the
    // caster's side (creature 1, the caster's): the member nearest the
    // caster at x 100 (not the one nearest the origin) is called; the
    // controller sets its AI timer to 9.
    CZCreatureController nearAlly, farAlly;
    Person(14, 13);
    Person(15, 13);
    nearAlly.m_person = 14;
    farAlly.m_person = 15;
    g_Creatures[4].controller = &nearAlly;
    g_Creatures[4].pos = vec3_t(160.0f, 0.0f, 0.0f);
    g_Creatures[5].controller = &farAlly;
    g_Creatures[5].pos = vec3_t(-50.0f, 0.0f, 0.0f);
    g_CreatureCount = 6;
    // Group 0 (brood-13 herd) holds creatures 5 and 4, and group 1 holds the caster's creature 1.
    // From creature 1 at x 100, creature 4 at x 160 is 60 away and creature 5 at x −50 is 150
    // away, though creature 5 is nearer the origin.
    AddCreatureToGroup(0, 5);
    AddCreatureToGroup(0, 4);
    AddCreatureToGroup(1, 1);
    g_CreatureGroupCount = 2;
    // Both timers start at 0, so any change shows which controller was called.
    nearAlly.m_aiTimer = farAlly.m_aiTimer = 0.0f;
    // The running slot of a caster's magic.
    auto slotOf = [](int32_t caster, int32_t magic) {
        for (int32_t s = g_ActiveMagicCount - 1; s >= 0; --s)
            if (g_ActiveMagics[s].caster == caster && g_ActiveMagics[s].magic == magic)
                return s;
        return -1;
    };
    CreateMagic(11, call, -1);
    ApplyMagic(slotOf(11, call));
    EXPECT_EQ(nearAlly.m_aiTimer, 9.0f);
    EXPECT_EQ(farAlly.m_aiTimer, 0.0f);
    EXPECT_FLOAT_EQ(P(11).multipliers[PARAM_SPEED], 1.0f);
    // Cast by a person who is not on the field: nobody is called.
    nearAlly.m_aiTimer = 0.0f;
    // Person 16 is not on the arena's list and has no creature, so there is nothing to measure the
    // herd against.
    Person(16, 0);
    CreateMagic(16, call, -1);
    ApplyMagic(slotOf(16, call));
    EXPECT_EQ(nearAlly.m_aiTimer, 0.0f);
    // The controllers live on the stack of this test, so the records must stop pointing at them
    // and the counts go back to 4 creatures and no groups.
    g_Creatures[4].controller = g_Creatures[5].controller = nullptr;
    g_CreatureCount = 4;
    g_CreatureGroupCount = 0;
    const int32_t bad = Def("bad", 0, 1000);
    Effect(bad, 120, MAGIC_TARGET_MAGICIAN, MAGIC_OP_SET, 1.0f);
    LogCapture log;
    CreateMagic(11, bad, -1);
    ApplyMagic(slotOf(11, bad));
    EXPECT_NE(log.Text().find("BAD MAGIC PARAM (p_id = 120)"), std::string::npos);
}

// Cost 10 over effective mind 20 uses 0.5 of the caster's weariness, taking it from 1 to 0.5. A
// successful cast adds its follow-up at once, in the next slot, with the same caster and target.
TEST_F(MagicTest, CastChecksRangeAndEnergyAndCastsTheFollowUp)
{
    const int32_t hit = Def("hit", 0, 100);
    const int32_t cast = Def("cast", 0, 800, 10, hit); // need 10 / mind 20 = 0.5
    CreateMagic(10, cast, 11);
    ASSERT_EQ(g_ActiveMagicCount, 2);
    EXPECT_EQ(g_ActiveMagics[0].magic, cast);
    EXPECT_EQ(g_ActiveMagics[0].state, MAGIC_STATE_CREATED);
    EXPECT_EQ(g_ActiveMagics[1].magic, hit);
    EXPECT_EQ(g_ActiveMagics[1].caster, 10);
    EXPECT_EQ(g_ActiveMagics[1].target, 11);
    EXPECT_FLOAT_EQ(P(10).params[PARAM_WEARINESS], 0.5f);
    EXPECT_NE(std::string(iface->LogText(0)).find(Ru("заколдовал")), std::string::npos) << iface->LogText(0);
    // Not enough energy left for a second: kind 7 and the slot cancelled.
    P(10).params[PARAM_WEARINESS] = 0.4f;
    CreateMagic(10, cast, 11);
    ASSERT_EQ(g_ActiveMagicCount, 3);
    EXPECT_EQ(g_ActiveMagics[2].state, MAGIC_STATE_CANCELLED);
    EXPECT_FLOAT_EQ(P(10).params[PARAM_WEARINESS], 0.4f);
    EXPECT_NE(std::string(iface->LogText(1)).find(Ru("недостаточно сил")), std::string::npos) << iface->LogText(1);
    // Too far: kind 8.
    P(10).params[PARAM_WEARINESS] = 1.0f;
    // The target's record is now 1500.1 from the caster's at the origin, past the 1500 limit.
    g_Creatures[1].pos = vec3_t(1500.1f, 0.0f, 0.0f);
    CreateMagic(10, cast, 11);
    EXPECT_EQ(g_ActiveMagics[3].state, MAGIC_STATE_CANCELLED);
    EXPECT_NE(std::string(iface->LogText(2)).find(Ru("слишком далеко")), std::string::npos) << iface->LogText(2);
    // Exactly 1500 away is in range.
    g_Creatures[1].pos = vec3_t(1500.0f, 0.0f, 0.0f);
    CreateMagic(10, cast, 11);
    EXPECT_EQ(g_ActiveMagics[4].state, MAGIC_STATE_CREATED);
    EXPECT_EQ(g_ActiveMagics[5].magic, hit);
}

// With no mind the cost cannot be divided out. The cast is cancelled before any follow-up and
// before any weariness is spent, and it is logged both to the program log and to the battle log.
TEST_F(MagicTest, ACasterWithoutMindCannotCast)
{
    const int32_t hit = Def("hit", 0, 100);
    const int32_t cast = Def("cast", 0, 800, 10, hit);
    P(10).params[PARAM_MIND] = 0.0f;
    LogCapture log;
    CreateMagic(10, cast, 11);
    EXPECT_EQ(g_ActiveMagicCount, 1);
    EXPECT_EQ(g_ActiveMagics[0].state, MAGIC_STATE_CANCELLED);
    EXPECT_FLOAT_EQ(P(10).params[PARAM_WEARINESS], 1.0f);
    EXPECT_NE(log.Text().find("CreateMagic: person 10 has no mind to cast with"), std::string::npos);
    EXPECT_NE(std::string(iface->LogText(0)).find(Ru("недостаточно сил")), std::string::npos) << iface->LogText(0);
    // A free cast without mind is refused the same way (0 / 0).
    g_MagicDefs[cast].cost = 0;
    CreateMagic(10, cast, 11);
    EXPECT_EQ(g_ActiveMagics[1].state, MAGIC_STATE_CANCELLED);
}

// SUICIDE refuses a new cast while the same caster's copy still runs, but not another caster's
// copy. SUICIDE_BEFORE_CREATE refuses only while the running copy's age is at most its delay. KILL
// ends the other caster's named magic before casting.
TEST_F(MagicTest, ToleranceKillsRefusesAndWaits)
{
    const int32_t rest = Def("rest", 0, 5000);
    Tolerance(rest, rest, MAGIC_TOL_SUICIDE);
    CreateMagic(10, rest, -1);
    CreateMagic(10, rest, -1); // refused while the first runs
    EXPECT_EQ(Running(), 1);
    CreateMagic(11, rest, -1); // another caster may
    EXPECT_EQ(Running(), 2);

    const int32_t stone = Def("stone", 300, 5000);
    Tolerance(stone, stone, MAGIC_TOL_SUICIDE_BEFORE_CREATE);
    CreateMagic(12, stone, -1);
    // Age 300 equals stone's delay of 300, so the cast is still refused; at age 301 it goes ahead.
    g_GameTime += 300;
    CreateMagic(12, stone, -1); // age 300 is not past the delay
    EXPECT_EQ(Running(), 3);
    g_GameTime += 1;
    CreateMagic(12, stone, -1);
    EXPECT_EQ(Running(), 4);

    const int32_t wake = Def("wake", 0, 100);
    Tolerance(wake, rest, MAGIC_TOL_KILL);
    const int32_t used = g_ActiveMagicCount;
    // Rest of person 10 sits in slot 0. It is ended and its slot is reused, so the pool does not
    // grow.
    CreateMagic(10, wake, -1);
    // Person 10's rest ended, and its slot is the first free one.
    EXPECT_EQ(g_ActiveMagicCount, used);
    EXPECT_EQ(g_ActiveMagics[0].magic, wake);
    EXPECT_EQ(g_ActiveMagics[0].state, MAGIC_STATE_CREATED);
    EXPECT_EQ(g_ActiveMagics[1].magic, rest); // person 11's rest stays
    EXPECT_NE(g_ActiveMagics[1].state, MAGIC_STATE_FINISHED);
}

// Seventeen running rests for one caster are more than KILL may end in one cast. The cast is then
// logged and refused, and none is ended.
TEST_F(MagicTest, MoreThanSixteenKilledSlotsRefuseTheCast)
{
    const int32_t rest = Def("rest", 0, 100000);
    const int32_t wake = Def("wake", 0, 100);
    Tolerance(wake, rest, MAGIC_TOL_KILL);
    for (int32_t i = 0; i < 17; ++i)
        CreateMagic(10, rest, -1);
    LogCapture log;
    CreateMagic(10, wake, -1);
    EXPECT_NE(log.Text().find("Перебор!!!"), std::string::npos);
    EXPECT_EQ(Running(), 17); // nothing ended, nothing cast
    // Sixteen are ended and the cast goes ahead.
    g_ActiveMagics[16].state = MAGIC_STATE_FINISHED;
    CreateMagic(10, wake, -1);
    EXPECT_EQ(Running(), 1);
    EXPECT_EQ(g_ActiveMagics[0].magic, wake);
}

// Once kActiveMagicCapacity slots are in use, the next cast is logged and refused and the count
// does not move.
TEST_F(MagicTest, PoolOf128RefusesTheNext)
{
    const int32_t m = Def("long", 0, 100000);
    for (int32_t i = 0; i < kActiveMagicCapacity; ++i)
        CreateMagic(10, m, -1);
    EXPECT_EQ(g_ActiveMagicCount, kActiveMagicCapacity);
    LogCapture log;
    CreateMagic(10, m, -1);
    EXPECT_EQ(g_ActiveMagicCount, kActiveMagicCapacity);
    EXPECT_NE(log.Text().find("Достигнуто максимальное кол-во созданных магий!!!"), std::string::npos);
    // A finished slot at the end shrinks the count and is taken again.
    g_ActiveMagics[kActiveMagicCapacity - 1].state = MAGIC_STATE_FINISHED;
    // A finished slot at the end of the pool lowers the count, so the allocator hands back that
    // same last index.
    EXPECT_EQ(AllocActiveMagic(), kActiveMagicCapacity - 1);
}

// The clock steps in 10 ms units, and a step applies only between the magic's delay and its time.
// Steps at ages 510, 520, …, 1010 are 51 steps of 0.001, giving 0.051, and by then no slot is
// still running.
TEST_F(MagicTest, UpdateMagicsAppliesBetweenDelayAndTimeInTenMsSteps)
{
    const int32_t m = Def("tick", 500, 1000);
    Effect(m, PARAM_WEARINESS, MAGIC_TARGET_MAGICIAN, MAGIC_OP_ADD, 0.001f, 1);
    P(10).params[PARAM_WEARINESS] = 0.0f;
    UpdateMagics(); // starts the clock
    CreateMagic(10, m, -1);
    for (int32_t i = 0; i < 150; ++i)
        Advance(10);
    // Steps at ages 510..1010: a step applies before it releases, so the
    // one that ends the magic still acts.
    EXPECT_NEAR(P(10).params[PARAM_WEARINESS], 0.051f, 1e-4f);
    EXPECT_EQ(Running(), 0);
}

// The step loop runs while the carried remainder is above zero. 25 ms takes three steps and
// carries −5. Adding 5 leaves 0 and no step, and adding 1 more gives one step.
TEST_F(MagicTest, TheRemainderCarriesOverAndAllStepsUseOneTime)
{
    const int32_t m = Def("tick", 0, 100000);
    Effect(m, PARAM_WEARINESS, MAGIC_TARGET_MAGICIAN, MAGIC_OP_ADD, 0.001f, 1);
    P(10).params[PARAM_WEARINESS] = 0.0f;
    UpdateMagics();
    CreateMagic(10, m, -1);
    Advance(25); // three steps (25 -> 15 -> 5 -> -5)
    EXPECT_NEAR(P(10).params[PARAM_WEARINESS], 0.003f, 1e-5f);
    Advance(5); // the -5 carried: nothing
    EXPECT_NEAR(P(10).params[PARAM_WEARINESS], 0.003f, 1e-5f);
    Advance(1);
    EXPECT_NEAR(P(10).params[PARAM_WEARINESS], 0.004f, 1e-5f);
}

// With no target the cost check is skipped: a's cost of 50 is not taken from weariness. The chain
// a → b → c is laid out in slots 0, 1 and 2 in the same call.
TEST_F(MagicTest, TheFollowUpChainWithoutTarget)
{
    const int32_t c = Def("c", 0, 100);
    const int32_t b = Def("b", 0, 100, 0, c);
    const int32_t a = Def("a", 0, 100, 50, b);
    CreateMagic(10, a, -1); // no target: no cost check, follow-ups at once
    ASSERT_EQ(g_ActiveMagicCount, 3);
    EXPECT_EQ(g_ActiveMagics[1].magic, b);
    EXPECT_EQ(g_ActiveMagics[2].magic, c);
    EXPECT_FLOAT_EQ(P(10).params[PARAM_WEARINESS], 1.0f);
}

// A flying magic's first update makes the effect object, puts the slot into MAGIC_STATE_FX and
// raises the caster's mind by the 0.6 set in SetUp. The object then travels toward the target. On
// arrival the struck person casts the follow-up on itself, and at the next update the flying slot
// finishes.
TEST_F(MagicTest, AFlyingMagicTravelsAndTheStruckPersonCastsTheFollowUp)
{
    Pool("magic_fx", "_qel_magic_fx", 0, 0);
    Body(0, vec3_t(0, 0, 0));
    Body(1, vec3_t(400, 0, 0));
    const int32_t after = Def("after", 0, 100);
    Effect(after, PARAM_SPEED, MAGIC_TARGET_MAGICIAN, MAGIC_OP_MUL, 0.5f);
    const int32_t fly = Def("fly_x", 0, 100000, 0, after);
    const float mindBefore = P(10).params[PARAM_MIND];
    UpdateMagics();
    CreateMagic(10, fly, 11);
    Advance(10); // the effect object is made and sets out
    ASSERT_EQ(g_ActiveMagics[0].state, MAGIC_STATE_FX);
    EXPECT_FLOAT_EQ(P(10).params[PARAM_MIND], mindBefore + 0.6f);
    CZGameObject* fx = ResolveGameObject(g_ActiveMagics[0].fx);
    ASSERT_NE(fx, nullptr);
    EXPECT_STREQ(fx->GetName(), "magic_fx");
    auto* c = dynamic_cast<MagicFX*>(fx->controller);
    ASSERT_NE(c, nullptr);
    // The effect's owner is the caster's creature index (0), not its person id (10).
    EXPECT_EQ(c->m_owner_id, 0);
    EXPECT_EQ(c->fly, 1);
    // From (0, 0, -70) toward (400, 0, 70): 10 units a step.
    const vec3_t start = fx->bones[0].position;
    Advance(10);
    EXPECT_NEAR((fx->bones[0].position - start).Len(), 10.0f, 1e-3f);
    // From (0, 0, −70) to (400, 0, 70) is about 424 units, some 38 steps of 10, which fits within
    // the loop's limit of 100.
    for (int32_t i = 0; i < 100 && g_ActiveMagicCount < 2; ++i)
        Advance(10);
    ASSERT_EQ(g_ActiveMagicCount, 2);
    EXPECT_EQ(g_ActiveMagics[1].magic, after);
    EXPECT_EQ(g_ActiveMagics[1].caster, 11); // the struck person casts on itself
    EXPECT_EQ(g_ActiveMagics[1].target, -1);
    EXPECT_LT((vec3_t(400, 0, 70) - fx->bones[0].position).Len(), 50.0f);
    Advance(10);
    EXPECT_EQ(g_ActiveMagics[0].state, MAGIC_STATE_FINISHED); // its time moved back
    EXPECT_FLOAT_EQ(P(11).multipliers[PARAM_SPEED], 0.5f);
}

// The object is put back at the origin and stepped by direct ApplyMagic calls. Steps to x 10 and x
// 20 leave it 60 and then 50 from the aim. The third step is the one that adds the follow-up.
TEST_F(MagicTest, FlightStepsNearTheAim)
{
    // 70 units away: 60, then 50 (not below 50), then the follow-up.
    Pool("magic_fx", "_qel_magic_fx", 0, 0);
    Body(0, vec3_t(0, 0, 0));
    Body(1, vec3_t(70, 0, -70)); // aim (70, 0, 0)
    const int32_t after = Def("after", 0, 100);
    const int32_t fly = Def("fly_x", 0, 100000, 0, after);
    UpdateMagics();
    CreateMagic(10, fly, 11);
    Advance(10);
    CZGameObject* fx = ResolveGameObject(g_ActiveMagics[0].fx);
    ASSERT_NE(fx, nullptr);
    fx->bones[0].position = vec3_t(0, 0, 0);
    // The make step moved it already; put it back and step by hand.
    ApplyMagic(0);
    EXPECT_NEAR(fx->bones[0].position.x, 10.0f, 1e-4f);
    EXPECT_EQ(g_ActiveMagicCount, 1);
    ApplyMagic(0);
    EXPECT_EQ(g_ActiveMagicCount, 1); // 50 away
    ApplyMagic(0);
    EXPECT_EQ(g_ActiveMagicCount, 2);
    // 15 away lands on the aim.
    fx->bones[0].position = vec3_t(55, 0, 0);
    ApplyMagic(0);
    EXPECT_NEAR(fx->bones[0].position.x, 70.0f, 1e-4f);
}

// Parts are looked up as fx_a_i_j for rising i until one i has none. fx_a_2_* is missing, so
// fx_a_3_0 is never reached; the variant is the j of the last part found.
TEST_F(MagicTest, EffectObjectFindsItsPartsAndFadesAfterItsEnd)
{
    CZGameObject* pool = Pool("magic_fx", "_qel_magic_fx", 0, 0);
    (void)pool;
    // Parts fx_a_0_1 and fx_a_1_0 (the variant is the last one's j), no fx_a_2_*.
    CZGameObject* p01 = Pool("fx_a_0_1", nullptr, 0, 0);
    // The emitter is attached to the pool part, and the count below finds it among the effect's
    // children.
    p01->Attach(new CZParticleEmitter(p01));
    Pool("fx_a_1_0", nullptr, 0, 0);
    Pool("fx_a_3_0", nullptr, 0, 0);
    CZGameObject* body = Body(0, vec3_t(10, 20, 0));
    body->bones[0].center = vec3_t(0, 0, 90);
    body->bones[0].UpdateMatrix(1, mat4_t());
    const int32_t m = Def("aura", 0, 200);
    std::strcpy(g_MagicDefs[m].fx_name, "fx_a");
    UpdateMagics();
    CreateMagic(10, m, -1);
    Advance(10);
    CZGameObject* fx = ResolveGameObject(g_ActiveMagics[0].fx);
    ASSERT_NE(fx, nullptr);
    // EM_CREATE is handled here, and that is when the parts are attached.
    scene.DispatchMessages(); // EM_CREATE
    auto* c = dynamic_cast<MagicFX*>(fx->controller);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->variant, 0);
    int parts = 0, emitters = 0;
    for (CZLink* l = fx->GetChild(); l; l = l->GetChild()) {
        parts += l->GetObjectClass() == OBJ_GAME_OBJECT;
        emitters += l->GetObjectClass() == OBJ_PARTICLE_EMITTER;
    }
    EXPECT_EQ(parts, 2);
    EXPECT_EQ(emitters, 1);
    // The magic ends: the effect is asked to finish, stops emitting, and goes
    // 10 s later.
    Advance(200);
    EXPECT_EQ(g_ActiveMagics[0].state, MAGIC_STATE_FINISHED);
    EXPECT_EQ(c->finish_request, 1);
    message tm{};
    tm.message_id = EM_TIME;
    c->HandleMessage(&tm);
    EXPECT_EQ(c->finish_request, 2);
    for (CZLink* l = fx->GetChild(); l; l = l->GetChild())
        if (l->GetObjectClass() == OBJ_PARTICLE_EMITTER) {
            EXPECT_EQ(static_cast<CZParticleEmitter*>(l)->emission, -200.0f);
        }
    const handle_t h = fx->Handle();
    // Deletion waits until more than 10000 ms have passed: the object is still there at exactly
    // +10000 and gone at +10001.
    g_GameTime += 10000;
    c->HandleMessage(&tm);
    scene.DispatchMessages();
    EXPECT_NE(ResolveGameObject(h), nullptr);
    g_GameTime += 1;
    c->HandleMessage(&tm);
    scene.DispatchMessages();
    EXPECT_EQ(ResolveGameObject(h), nullptr);
}

TEST_F(MagicTest, AnEffectWithoutOwnerIsLoggedAndDeleted)
{
    Pool("magic_fx", "_qel_magic_fx", 0, 0);
    CZGameObject* fx = scene.CloneObject("magic_fx", ADD_DYNAMIC);
    ASSERT_NE(fx, nullptr);
    const handle_t h = fx->Handle();
    LogCapture log;
    // The first dispatch runs EM_CREATE, which finds no owner, logs it and asks for deletion. The
    // second dispatch carries the deletion out.
    scene.DispatchMessages(); // EM_CREATE with m_owner_id -1
    scene.DispatchMessages();
    EXPECT_NE(log.Text().find("MagicFX is not intialize by m_owner_id!"), std::string::npos);
    EXPECT_EQ(ResolveGameObject(h), nullptr);
}

// The magic still has most of its 100000 ms to run, but once the caster's effective life is 0 the
// next EM_TIME deletes the effect.
TEST_F(MagicTest, TheEffectGoesAtOnceWhenTheCasterDies)
{
    Pool("magic_fx", "_qel_magic_fx", 0, 0);
    Body(0, vec3_t(0, 0, 0));
    const int32_t m = Def("aura", 0, 100000);
    UpdateMagics();
    CreateMagic(10, m, -1);
    Advance(10);
    const handle_t h = g_ActiveMagics[0].fx;
    scene.DispatchMessages();
    ASSERT_NE(ResolveGameObject(h), nullptr);
    P(10).params[PARAM_WOUND] = 0.0f; // effective life 0
    message tm{};
    tm.message_id = EM_TIME;
    ResolveGameObject(h)->controller->HandleMessage(&tm);
    scene.DispatchMessages();
    EXPECT_EQ(ResolveGameObject(h), nullptr);
}

TEST_F(MagicTest, ReleaseAllEmptiesThePool)
{
    const int32_t m = Def("long", 0, 100000);
    CreateMagic(10, m, -1);
    CreateMagic(11, m, -1);
    // Every slot is dropped, so both the count and the running tally are 0.
    ReleaseAllMagicFX();
    EXPECT_EQ(g_ActiveMagicCount, 0);
    EXPECT_EQ(Running(), 0);
}
