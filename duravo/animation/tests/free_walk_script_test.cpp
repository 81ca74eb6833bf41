// The FREE_ANI script functions: registered with the sizes their header
// declares, and a script that steers the walking animation of its object.
#include "core/xml.h"
#include "duravo/animation/ani_sequence.h"
#include "duravo/animation/free_walk_animation.h"
#include "duravo/scvr/src/image.h"
#include "duravo/scvr/src/native.h"
#include "duravo/tests/script_test_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test gets a script environment with the walking animation's script functions bound, and an
// empty sequence cache at both ends.
class FreeWalkScriptTest : public script_test::ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Must come before RegisterScriptBindings, which only binds the hooks already added.
        InstallFreeWalkAnimation();
        RegisterScriptBindings(); // runs the hook the animation added
        g_SequenceCache.Clear();
    }
    void TearDown() override
    {
        ScriptTest::TearDown();
        g_SequenceCache.Clear();
    }
};

// Looks up a script global by name and returns it as `count` 32-bit ints (count * 4 bytes), or
// whatever null the instance gives back.
const int32_t* Ints(CZScriptController* c, const char* name, uint32_t count)
{
    const int offset = scGet_Symbol(c->instance, name);
    return static_cast<const int32_t*>(scInstance_Global(c->instance, uint32_t(offset), count * 4));
}

TEST_F(FreeWalkScriptTest, FunctionsMatchTheirDeclarations)
{
    REQUIRE_SCRIPT_COMPILER();
    // never() is never run; its three calls only make the compiler import the three FREE_ANI host
    // functions.
    scScript* image = scCompile_Text(R"(#include duravo
void never()
{
    vec3_t v; FREE_ANI* f; GAME_OBJECT* o;
    f->SetTargetState(0, 1); f->SetNotifyObj(o); f->SetTargetForward(v);
}
)");
    ASSERT_NE(image, nullptr) << g_scErrorMsg << "\n> " << g_scErrorLine;
    int checked = 0;
    // Each import's name must resolve to a host function whose declared size in words, times 4,
    // matches the byte size the script was compiled against.
    for (const scImportEntry& e : image->imports) {
        uint32_t word = 0;
        ASSERT_TRUE(scFind_External_Symbol(e.name.c_str(), &word)) << e.name;
        const scHostFunction* fn = scFind_Host_Function(word);
        ASSERT_NE(fn, nullptr) << e.name;
        EXPECT_EQ(e.second, fn->words * 4) << e.name;
        ++checked;
    }
    scFree_Script(image);
    // One import for each distinct method called.
    EXPECT_EQ(checked, 3);
}

TEST_F(FreeWalkScriptTest, ScriptSteersItsObjectsWalk)
{
    REQUIRE_SCRIPT_COMPILER();
    // ON_CREATE stores each call's result in the exported array r so the test can read it
    // afterwards.
    Write("steer.scv", R"(#include duravo
int r[4];
void ON_CREATE()
{
    LINK* link = (LINK*)self;
    FREE_ANI* walk = (FREE_ANI*)link->GetAniLink();
    walk->SetNotifyObj(self);
    r[0] = walk->SetTargetState(0, 1);
    r[1] = walk->SetTargetState(0, 0);
    r[2] = walk->SetTargetState(3, 0);
    vec3_t d;
    d.Assign(250.0, 0.0, 0.0);
    walk->SetTargetForward(d);
    ANILINK* first = (ANILINK*)walk;
    FREE_ANI* other = (FREE_ANI*)first->GetChild();
    r[3] = other->SetTargetState(0, 1);
}
export ON_CREATE; export r;
)");
    CZGameObject* obj = ScriptObject("walker", "steer.scv");
    // Two states and a transition from any state to any state, allowed at once.
    const char* element = R"(<FreeWalkAnimation><layer><state id="0"/><state id="1"/>
        <transaction from_id="-1" to_id="-1"><allowed_frames from="-1" to="0"/></transaction></layer></FreeWalkAnimation>)";
    std::vector<char> text(element, element + std::strlen(element) + 1);
    CZXmlTree tree;
    tree.Parse(text.data());
    CZFreeWalkAnimation* walk = ReadFreeWalkAnimation(obj, tree.GetRoot());
    obj->AttachAnimation(walk);
    // The script reaches this one through GetChild, so its SetTargetState call is made on an
    // animation that is not a walk.
    obj->AttachAnimation(new CZAniLink(obj)); // not a walking animation
    // Cleared so that the notify object checked below can only come from the script's
    // SetNotifyObj(self).
    walk->SetNotifyObj(kNullHandle);
    script_test::LogCapture log;
    scene.DispatchMessages();
    const int32_t* r = Ints(ScriptOf(obj), "r", 4);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0], 1);  // accepted
    EXPECT_EQ(r[1], 2);  // already current
    EXPECT_EQ(r[2], -1); // no layer 3
    EXPECT_EQ(r[3], 0);  // not a walking animation: a run-time error ends the call
    EXPECT_EQ(walk->layers[0].notify, obj->Handle());
    // Only the first request, from state 0 to state 1, is still waiting.
    EXPECT_EQ(walk->layers[0].Pending(), 1);
    EXPECT_FLOAT_EQ(walk->target_heading, 90.0f); // made unit: straight along +x
    EXPECT_NE(log.Text().find("Invalid object in call of host function `FREE_ANI.SetTargetState'"),
              std::string::npos)
        << log.Text();
}

} // namespace
