// Lights of a view: the light list and the global light, and the lights
// chosen for one mesh.
#include "render/lights.h"
#include "duravo/tests/render_view_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace viewtest;

namespace {

class LightsTest : public ViewFixture {
protected:
    // A point light of radius `radius` on an object at `at` (its owner bone's
    // matrix places it).
    TestLight* Lamp(const vec3_t& at, float radius, float r = 1.0f, float g = 1.0f, float b = 1.0f)
    {
        auto* light = new TestLight;
        light->radius = radius;
        light->color[0] = r;
        light->color[1] = g;
        light->color[2] = b;
        CZGameObject* owner = WithPart(MakeObject("lamp", at, vec3_t(1, 1, 1)), light);
        owners.emplace_back(owner);
        return light;
    }
    // A mesh part on an object at the origin with half-size 10.
    TestLod* Mesh(int32_t skinMode = SKIN_STATIC)
    {
        auto* lod = new TestLod;
        lod->skin_mode = skinMode;
        CZGameObject* o = WithPart(MakeObject("mesh", vec3_t(), vec3_t(10, 0, 0)), lod);
        owners.emplace_back(o);
        return lod;
    }
    std::vector<CZRenderLight*> Selected()
    {
        std::vector<CZRenderLight*> out;
        for (int32_t i = 0; i < View().selectedCount; ++i)
            out.push_back(View().selected[i]->light);
        return out;
    }

    std::vector<std::unique_ptr<CZGameObject>> owners;
};

TEST_F(LightsTest, TheLightListAndTheGlobalLight)
{
    CZRenderView& v = View();
    TestLight* lamp = Lamp(vec3_t(5, 6, 7), 50.0f);
    lamp->position = vec3_t(1, 0, 0);
    v.AddLight(lamp);
    v.AddLight(lamp);
    ASSERT_EQ(v.lightCount, 1);
    EXPECT_EQ(v.lights[0].light, lamp);
    // The position in the owner bone's space, carried into the world.
    EXPECT_FLOAT_EQ(v.lights[0].position.x, 6.0f);
    EXPECT_FLOAT_EQ(v.lights[0].position.z, 7.0f);
    EXPECT_FLOAT_EQ(v.lights[0].inverseRadius, 0.02f);

    // A light without a radius is not listed; the 257th is ignored.
    v.AddLight(Lamp(vec3_t(), 0.0f));
    EXPECT_EQ(v.lightCount, 1);
    for (int i = 0; i < kMaxViewLights; ++i)
        v.AddLight(Lamp(vec3_t(float(i), 0, 0), 10.0f));
    EXPECT_EQ(v.lightCount, kMaxViewLights);

    // Directional lights replace the global light; the list is not touched.
    TestLight* sun = MakeSun(vec3_t(0, 1, 0), 0.1f, 0.2f, 0.3f);
    owners.emplace_back(WithPart(MakeObject("sun", vec3_t(), vec3_t(1, 1, 1)), sun));
    TestLight* moon = MakeSun(vec3_t(0, 0, 1), 0.4f, 0.5f, 0.6f);
    owners.emplace_back(WithPart(MakeObject("moon", vec3_t(), vec3_t(1, 1, 1)), moon));
    v.AddLight(sun);
    EXPECT_EQ(v.globalLight.light, sun);
    EXPECT_FLOAT_EQ(v.globalLight.position.y, 1.0f);
    v.AddLight(moon);
    EXPECT_EQ(v.globalLight.light, moon);
    EXPECT_FLOAT_EQ(v.globalLight.position.z, 1.0f);
    EXPECT_FLOAT_EQ(v.globalLightColor.x, 0.4f);
    EXPECT_EQ(v.lightCount, kMaxViewLights);

    // The list lives for one frame; the global light stays until it dies.
    v.ClearLights();
    EXPECT_EQ(v.lightCount, 0);
    EXPECT_EQ(v.globalLight.light, moon);
    owners.pop_back(); // the moon's owner, with the moon
    v.ClearLights();
    EXPECT_EQ(v.globalLight.light, nullptr);
    EXPECT_FLOAT_EQ(v.globalLightColor.x, 0.0f);
}

TEST_F(LightsTest, AMeshGetsTheGlobalLightAndTheLightsThatReachIt)
{
    CZRenderView& v = View();
    TestLod* mesh = Mesh();
    // Reach: distance to the bone centre <= |half-extents| (10) + radius x red.
    TestLight* near = Lamp(vec3_t(0, 0, 30), 25.0f);
    TestLight* far = Lamp(vec3_t(0, 0, 60), 25.0f);
    TestLight* dimRed = Lamp(vec3_t(0, 0, 30), 25.0f, 0.5f, 1.0f, 1.0f); // reaches 22.5 only
    for (TestLight* l : {near, far, dimRed})
        v.AddLight(l);
    SelectLights(&v, mesh);
    EXPECT_EQ(v.selected[0], &v.globalLight);
    EXPECT_EQ(Selected(), (std::vector<CZRenderLight*>{nullptr, near}));
    // weight = (d / radius)^2 / |r + g + b|
    EXPECT_FLOAT_EQ(v.lights[0].weight, (30.0f / 25.0f) * (30.0f / 25.0f) / 3.0f);
}

TEST_F(LightsTest, TheNinthReachingLightReplacesTheHeaviest)
{
    CZRenderView& v = View();
    TestLod* mesh = Mesh();
    std::vector<TestLight*> lamps;
    // Seven lights fill the selection beside the global light; the one at
    // distance 9 weighs most. The eighth list light is heavier still.
    for (float d : {1.0f, 2.0f, 9.0f, 3.0f, 4.0f, 5.0f, 6.0f, 20.0f})
        lamps.push_back(Lamp(vec3_t(0, 0, d), 100.0f));
    for (TestLight* l : lamps)
        v.AddLight(l);
    SelectLights(&v, mesh);
    ASSERT_EQ(v.selectedCount, kMaxSelectedLights);
    EXPECT_EQ(Selected(), (std::vector<CZRenderLight*>{nullptr, lamps[0], lamps[1], lamps[7], lamps[3], lamps[4],
                                                       lamps[5], lamps[6]}));
}

TEST_F(LightsTest, ALightKeptForOtherObjectsSkipsOnlyItself)
{
    CZRenderView& v = View();
    TestLod* mesh = Mesh();
    TestLight* shared = Lamp(vec3_t(0, 0, 5), 100.0f);
    TestLight* elsewhere = Lamp(vec3_t(0, 0, 6), 100.0f);
    TestLight* spot = Lamp(vec3_t(0, 0, 7), 100.0f);
    TestLight* mine = Lamp(vec3_t(0, 0, 8), 100.0f);
    CZGameObject* other = MakeObject("other", vec3_t(), vec3_t(1, 1, 1));
    owners.emplace_back(other);
    elsewhere->lit_objects[0] = other;
    elsewhere->lit_object_count = 1;
    spot->light_type = LIGHT_SPOT;
    spot->lit_objects[0] = other;
    spot->lit_object_count = 1;
    mine->lit_objects[0] = other;
    mine->lit_objects[1] = static_cast<CZGameObject*>(mesh->parent);
    mine->lit_object_count = 2;
    for (TestLight* l : {shared, elsewhere, spot, mine})
        v.AddLight(l);

    SelectLights(&v, mesh);
    EXPECT_EQ(Selected(), (std::vector<CZRenderLight*>{nullptr, shared, mine}));
    ASSERT_EQ(v.exclusiveCount, 1);
    EXPECT_EQ(v.exclusive[0]->light, elsewhere);

    // Moving meshes are lit by every light that reaches them.
    mesh->skin_mode = SKIN_DYNAMIC;
    SelectLights(&v, mesh);
    EXPECT_EQ(Selected(), (std::vector<CZRenderLight*>{nullptr, shared, elsewhere, spot, mine}));
    EXPECT_EQ(v.exclusiveCount, 0);
}

TEST_F(LightsTest, LightsComeFromTheFrameOfTheView)
{
    // A light source's update during the frame start hands it to the view.
    TestLight* sun = MakeSun(vec3_t(0, 0, 1), 1, 1, 1);
    TestLight* lamp = new TestLight;
    lamp->radius = 10.0f;
    scene->AddDynamic(WithPart(MakeObject("sun", vec3_t(), vec3_t(1, 1, 1)), sun));
    scene->AddDynamic(WithPart(MakeObject("lamp", vec3_t(0, 0, 5), vec3_t(1, 1, 1)), lamp));
    View().BeginFrame(2);
    EXPECT_EQ(CZRenderView::Current(), &View());
    EXPECT_EQ(View().globalLight.light, sun);
    ASSERT_EQ(View().lightCount, 1);
    EXPECT_EQ(View().lights[0].light, lamp);
}

} // namespace
