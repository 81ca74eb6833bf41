// Creatures with the sample's walking animations turn towards an enemy behind
// them and strike: a turn state changes the heading only when it is left, and
// the controllers ask for it again on every tick while the enemy still lies
// behind, so a turn that never ends leaves the creature beside its enemy for
// ever. The animations are the ones the sample data's build writes
// (battle_creatures.xml and its sequences).

#include "game/battle/tests/creature_fixture.h"

#include "core/vfs.h"
#include "core/xml.h"
#include "duravo/animation/ani_sequence.h"
#include "duravo/animation/free_walk_animation.h"
#include "game/battle/animal_controller.h"
#include "game/battle/human_combat.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace creature_test;

const std::string kBase = std::string(QEL_BINARY_DIR) + "/base/";

// The walking animation element of the first sample creature whose element
// names `drivenLayer` as its driven layer (0 for the people, 1 for the
// animals).
std::string SampleWalkElement(int drivenLayer)
{
    std::ifstream in(kBase + "battle_creatures.xml", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string head = "<FreeWalkAnimation driven_layer=\"" + std::to_string(drivenLayer) + "\"";
    const size_t at = text.find(head);
    const std::string tail = "</FreeWalkAnimation>";
    const size_t end = at == std::string::npos ? at : text.find(tail, at);
    if (end == std::string::npos)
        return {};
    return text.substr(at, end + tail.size() - at);
}

// The heading's facing as the controllers see it.
vec3_t Facing(float heading) { return HeadingFacing(heading); }

// Degrees from the facing of `heading` to `d`, counter-clockwise positive.
float AngleTo(float heading, vec3_t d)
{
    const vec3_t f = Facing(heading);
    return std::atan2(f.x * d.y - f.y * d.x, f.x * d.x + f.y * d.y) * 57.29578f;
}

class CreatureTurnTest : public CreatureTest {
protected:
    void SetUp() override
    {
        CreatureTest::SetUp();
        sources = rcList.size();
        AddPathSource((kBase + "anims/").c_str());
        g_SequenceCache.Clear();
    }
    void TearDown() override
    {
        scene.DeleteAllObjects();
        g_SequenceCache.Clear();
        rcList.resize(sources);
        CreatureTest::TearDown();
    }

    // Reads the element onto the object and attaches it.
    CZFreeWalkAnimation* Attach(CZGameObject* o, const std::string& element)
    {
        text.assign(element.begin(), element.end());
        text.push_back('\0');
        CZXmlTree tree;
        tree.Parse(text.data());
        CZFreeWalkAnimation* a = ReadFreeWalkAnimation(o, tree.GetRoot());
        if (a)
            o->AttachAnimation(a);
        return a;
    }

    // One applied frame of 20 game milliseconds.
    void Frame(CZFreeWalkAnimation* a)
    {
        g_FrameDelta = 20;
        a->Apply(++stamp);
        g_FrameDelta = 0;
    }

    size_t sources = 0;
    uint32_t stamp = 100;
    std::vector<char> text;
};

// A person of the sample at its enemy within reach, the enemy at an angle
// from where it faces: it turns (states 8 and 9, chosen as the human
// controller chooses them) and strikes within a few seconds, whichever side
// and however far behind the enemy stands.
TEST_F(CreatureTurnTest, APersonTurnsToAnEnemyBehindAndStrikes)
{
    const std::string element = SampleWalkElement(0);
    ASSERT_FALSE(element.empty()) << "no person's walking animation in " << kBase << "battle_creatures.xml";
    for (const float angle : {180.0f, 120.0f, -100.0f, 60.0f, -170.0f}) {
        SCOPED_TRACE(angle);
        auto* o = new CZGameObject;
        o->SetName("05Warrior");
        o->SetBoneCount(17);
        scene.Add(o, ADD_DYNAMIC);
        CZFreeWalkAnimation* anima = Attach(o, element);
        ASSERT_NE(anima, nullptr);
        ASSERT_GE(anima->layers.size(), 2u);
        // The club's layer in hand, as the human controller picks a weapon.
        for (size_t l = 1; l < anima->layers.size(); ++l)
            anima->SetLayerWeight(int32_t(l), l == 1 ? 1.0f : 0.0f);
        anima->SwitchMainLayer(1);
        anima->SetTargetHeading(0.0f);
        Frame(anima);
        const float r = angle / 57.29578f;
        const vec3_t f = Facing(0.0f);
        // The enemy 60 units off at the angle (counter-clockwise from the
        // facing).
        const vec3_t v = vec3_t(f.x * std::cos(r) - f.y * std::sin(r), f.x * std::sin(r) + f.y * std::cos(r), 0) * 60.0f;

        HumanStateInput in;
        in.kind = ORDER_ATTACK;
        in.mode = 1;
        in.pathPos = 1;
        in.range = 100.0f;
        in.toTarget = v;
        in.targetAlive = true;
        in.shownWeapon = in.slot0Weapon = 1;
        bool struck = false;
        std::vector<int32_t> asked;
        // AI ticks of 100 ms, frames of 40 ms, for six seconds.
        for (int tick = 0; tick < 60 && !struck; ++tick) {
            in.action = anima->GetCurrentState(anima->driven_layer);
            in.heading = anima->GetHeading();
            const HumanStateChoice c = ChooseHumanState(in, [] { return 0; });
            asked.push_back(c.state);
            struck = c.state >= HUMAN_STRIKE_1;
            anima->SetTargetForward(v);
            for (size_t l = 1; l < anima->layers.size(); ++l)
                anima->RequestState(int32_t(l), c.state);
            for (int frame = 0; frame < 5; ++frame)
                Frame(anima);
        }
        std::ostringstream states;
        for (int32_t s : asked)
            states << s << ' ';
        EXPECT_TRUE(struck) << "heading " << anima->GetHeading() << ", enemy at "
                            << AngleTo(anima->GetHeading(), v) << " degrees; states asked: " << states.str();
        EXPECT_LT(std::fabs(AngleTo(anima->GetHeading(), v)), 46.0f);
        scene.DeleteObject(o);
    }
}

// A wolf of the sample attacking a creature within its reach that stands
// behind it, three cells off, where the search finds the enemy in the wolf's
// own cell (the wolf stays at its path's end): the controller turns it
// (states 5 and 6) until the enemy no longer lies behind, and it strikes
// (actions 7 to 9, read as 7).
TEST_F(CreatureTurnTest, AWolfTurnsToAnEnemyBehindAndStrikes)
{
    const std::string element = SampleWalkElement(1);
    ASSERT_FALSE(element.empty()) << "no animal's walking animation in " << kBase << "battle_creatures.xml";
    // The wolf in cell (20, 20) facing -y; the enemy behind on the right (the
    // wolf's right is -x), behind on the left, straight behind.
    for (const vec3_t at : {vec3_t(175, 235, 0), vec3_t(235, 235, 0), vec3_t(205, 235, 0)}) {
        SCOPED_TRACE(testing::Message() << at.x << " " << at.y);
        TearDown();
        SetUp();
        // A wolf object with its walking animation, registered as the
        // sample's are (the animation found on EM_CREATE).
        auto* o = new CZGameObject;
        o->SetName("04Wolf");
        o->SetBoneCount(20);
        o->bones[0].position = vec3_t(200, 200, 0);
        o->bones[0].radius = 12.0f;
        CZFreeWalkAnimation* walk = Attach(o, element);
        ASSERT_NE(walk, nullptr);
        walk->SetTargetHeading(0.0f);
        Frame(walk);
        auto* wolf = new CZAnimalController;
        wolf->SetOwner(o);
        o->controller = wolf;
        const int32_t p = GameState().CreatePers(PERS_WOLF, 0, 0);
        GameState().Person(p)->SetPersParam(PARAM_SIZE, 1.0f);
        GameState().Person(p)->SetPersParam(PARAM_LIFE, 50.0f);
        wolf->m_person = p;
        scene.Add(o, ADD_DYNAMIC);
        message create = MakeMessage(o->Handle(), EM_CREATE);
        wolf->HandleMessage(&create);
        ASSERT_EQ(wolf->m_index, 0);
        ArenaPathGrid().SetAgentPosition(0, vec3_t(200, 200, 0), 1);
        Make("05Warrior", at, 1, PERS_WARRIOR_3, 2);
        AddCreatureToGroup(0, 0);
        AddCreatureToGroup(1, 1);
        g_CreatureGroupCount = 2;
        g_GroupRelation[0][1] = g_GroupRelation[1][0] = -1;

        CreatureOrder o3;
        o3.Set(ORDER_ATTACK, 1, 1, 0, 1000.0f, vec3_t());
        wolf->IssueOrder(o3);
        ASSERT_EQ(wolf->m_order.kind, ORDER_ATTACK);
        ASSERT_GT(wolf->m_order.range, 60.0f);
        wolf->m_aiTimer = 100.0f; // its own decisions wait

        bool struck = false;
        std::vector<int32_t> actions;
        // AI ticks of 100 ms, frames of 40 ms, for six seconds; the body
        // stays where it stands.
        for (int tick = 0; tick < 60 && !struck; ++tick) {
            message m = MakeMessage(o->Handle(), EM_TIME, 0, -12345);
            wolf->HandleMessage(&m);
            actions.push_back(CreatureAt(0)->action);
            struck = CreatureAt(0)->action == 7;
            for (int frame = 0; frame < 5; ++frame) {
                Frame(walk);
                o->bones[0].position = vec3_t(200, 200, 0);
            }
        }
        std::ostringstream seen;
        for (int32_t s : actions)
            seen << s << ' ';
        const vec3_t d = at - vec3_t(200, 200, 0);
        EXPECT_TRUE(struck) << "heading " << walk->GetHeading() << ", enemy at " << AngleTo(walk->GetHeading(), d)
                            << " degrees; actions: " << seen.str();
        EXPECT_LT(std::fabs(AngleTo(walk->GetHeading(), d)), 90.0f);
    }
}

} // namespace
