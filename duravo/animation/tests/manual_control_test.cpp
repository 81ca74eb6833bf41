// Manual control against the occluder boxes of the scene's dynamic objects:
// a walk into a wall at an angle slides along it, a walk straight into it
// stops at its face, and the fall stops on a box below.
#include "core/keys.h"
#include "core/xml.h"
#include "duravo/animation/animation.h"
#include "duravo/game_object.h"
#include "duravo/occluder.h"
#include "duravo/scene.h"
#include "duravo/tests/scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

class ManualControlTest : public scene_test::SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        std::memset(keys, 0, sizeof keys);
    }
    void TearDown() override
    {
        std::memset(keys, 0, sizeof keys);
        SceneTest::TearDown();
    }
    // A dynamic object with one occluder box of half-size `half` at `at`.
    CZGameObject* Box(const char* name, const vec3_t& at, const vec3_t& half)
    {
        CZGameObject* o = MakeObject(name, ADD_DYNAMIC, 0.0f, false);
        o->bones[0].position = at;
        o->UpdateBoneMatrix(0);
        char text[512];
        std::snprintf(text, sizeof text,
                      "<occluder><box bone_id=\"0\"><center x=\"0\" y=\"0\" z=\"0\"/><bbox x=\"%g\" y=\"%g\" "
                      "z=\"%g\"/><rotation x=\"0\" y=\"0\" z=\"0\"/></box></occluder>",
                      double(half.x), double(half.y), double(half.z));
        CZXmlTree tree;
        tree.Parse(text);
        EXPECT_NE(ReadOccluderPart(o, tree.GetRoot()), nullptr);
        return o;
    }
    // The mover at the origin turned by `heading` degrees, walking (up
    // arrow) for `ms` in 16 ms steps.
    vec3_t Walk(float heading, int ms)
    {
        CZGameObject* mover = MakeObject("mover", ADD_DYNAMIC, 0.0f, false);
        mover->bones[0].position = vec3_t(0, 0, 0);
        mover->bones[0].SetRotationDegrees(0, 0, heading);
        CZManualControl control;
        control.owner = mover;
        keys[0xC8] = 0x80;
        for (int t = 0; t < ms; t += 16)
            control.Step(16);
        keys[0xC8] = 0;
        control.owner = nullptr;
        const vec3_t at = mover->bones[0].position;
        scene.DeleteObject(mover);
        return at;
    }
};

} // namespace

TEST_F(ManualControlTest, WalksIntoAWallSlideAlongItOrStopAtIt)
{
    // A wall whose face is at x = -4.5 (the walk goes along -x at heading 0).
    Box("wall", vec3_t(-5, 0, 0), vec3_t(0.5f, 100, 100));
    const vec3_t straight = Walk(0.0f, 2000);
    EXPECT_NEAR(straight.x, -4.4f, 0.01f); // the sphere of 0.1 at the face
    EXPECT_NEAR(straight.y, 0.0f, 1e-3f);
    // At 45 degrees the walk meets the wall after about 6.2 units and slides
    // along it for the rest.
    const vec3_t slanted = Walk(45.0f, 2000);
    EXPECT_NEAR(slanted.x, -4.4f, 0.01f);
    EXPECT_GT(std::fabs(slanted.y), 8.0f);
    EXPECT_LT(std::fabs(slanted.y), 20.0f);
}

TEST_F(ManualControlTest, FallStopsOnABoxBelow)
{
    Box("floor", vec3_t(0, 0, -3), vec3_t(50, 50, 1)); // top face at z = -2
    CZGameObject* mover = MakeObject("mover", ADD_DYNAMIC, 0.0f, false);
    CZManualControl control;
    control.owner = mover;
    for (int i = 0; i < 20; ++i)
        control.Step(40);
    control.owner = nullptr;
    EXPECT_NEAR(mover->bones[0].position.z, -1.9f, 0.01f);
}

TEST_F(ManualControlTest, AWalkIsLoggedWhereItStartsAndWhereItStops)
{
    CZGameObject* mover = MakeObject("mover", ADD_DYNAMIC, 0.0f, false);
    CZManualControl control;
    control.owner = mover;
    testing::internal::CaptureStderr();
    SetLogEcho(true);
    for (int walk = 0; walk < 2; ++walk) {
        keys[0xC8] = 0x80;
        for (int i = 0; i < 50; ++i)
            control.Step(16);
        keys[0xC8] = 0;
        for (int i = 0; i < 10; ++i)
            control.Step(16);
    }
    SetLogEcho(false);
    const std::string log = testing::internal::GetCapturedStderr();
    control.owner = nullptr;
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("manual control: mover at "), 2u) << log;
    EXPECT_EQ(count("manual control: mover stops at "), 2u) << log;
}
