// The time of day: the blend of the day-night samples around an hour (with
// the wrap past midnight) and what setting the hour changes in the current
// view, the sun, the scene and the renderer.
#include "duravo/day_night.h"
#include "duravo/tests/render_view_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

using namespace viewtest;

namespace {

// A sample whose every colour component is `v` and whose sun angles are
// (v * 10, v * 20, v * 30); the alpha is 1 - v so that the components differ.
DayNightSample Sample(float time, float v)
{
    DayNightSample s{};
    s.time = time;
    for (float* c : {s.sky_color, s.ambient_color, s.sun_color, s.fog_color}) {
        c[0] = c[1] = c[2] = v;
        c[3] = 1.0f - v;
    }
    s.sun_direction[0] = v * 10.0f;
    s.sun_direction[1] = v * 20.0f;
    s.sun_direction[2] = v * 30.0f;
    return s;
}

TEST(DayNightBlendTest, Lerp4WeighsTheFirstByW)
{
    const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    float out[4];
    Lerp4(a, 0.25f, b, out);
    EXPECT_FLOAT_EQ(out[0], 4.0f);
    EXPECT_FLOAT_EQ(out[3], 7.0f);
}

TEST(DayNightBlendTest, ReducedHours)
{
    const struct {
        float in, out;
    } cases[] = {
        {0.0f, 0.0f},     {12.5f, 12.5f},  {24.0f, 0.0f},   {25.0f, 1.0f},         {49.25f, 1.25f},
        {-1.0f, -1.0f},   {-25.0f, -1.0f}, {1e30f, 0.0f},   {1.0f / 2048.0f, 0.0f}, // below the resolution
        {3.0f + 1.0f / 1024.0f, 3.0f + 1.0f / 1024.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ReduceHour(c.in), c.out) << "hour " << c.in;
    EXPECT_EQ(ReduceHour(std::nanf("")), 0.0f);
    EXPECT_EQ(ReduceHour(INFINITY), 0.0f);
}

// Samples at 0 (value 0), 6 (0.4), 12 (1) and 18 (0.6), as the sample file
// has four; the table: hour -> the blended value.
TEST(DayNightBlendTest, HoursAgainstBlendedValues)
{
    const DayNightSample samples[] = {Sample(0, 0.0f), Sample(6, 0.4f), Sample(12, 1.0f), Sample(18, 0.6f)};
    const struct {
        float hour, value;
    } cases[] = {
        {0.0f, 0.0f},           // on a sample
        {6.0f, 0.4f},  {12.0f, 1.0f}, {18.0f, 0.6f},
        {3.0f, 0.2f},           // halfway between 0 and 6
        {9.0f, 0.7f},           // halfway between 6 and 12
        {15.0f, 0.8f},          {16.5f, 0.7f},
        {21.0f, 0.3f},          // between 18 and midnight's 0
        {22.5f, 0.15f},
        {24.0f, 0.0f},          // midnight again
        {25.5f, 0.1f},          // 1.5 past midnight
        {-3.0f, 0.3f},          // three hours before midnight
    };
    for (const auto& c : cases) {
        DayNightBlend b;
        ASSERT_TRUE(BlendDayNight(ReduceHour(c.hour), samples, 4, b));
        for (const float* col : {b.sky_color, b.ambient_color, b.sun_color, b.fog_color}) {
            EXPECT_NEAR(col[0], c.value, 1e-5f) << "hour " << c.hour;
            EXPECT_NEAR(col[2], c.value, 1e-5f) << "hour " << c.hour;
            EXPECT_NEAR(col[3], 1.0f - c.value, 1e-5f) << "hour " << c.hour;
        }
        EXPECT_NEAR(b.sun_direction[0], c.value * 10.0f, 1e-4f) << "hour " << c.hour;
        EXPECT_NEAR(b.sun_direction[2], c.value * 30.0f, 1e-4f) << "hour " << c.hour;
    }
}

TEST(DayNightBlendTest, SamplesOutOfOrderWrapAroundMidnight)
{
    // Samples at 6 and 18 in reverse order: noon is their mean, and so is
    // midnight (six hours to either side).
    const DayNightSample samples[] = {Sample(18, 1.0f), Sample(6, 0.0f)};
    for (float hour : {12.0f, 0.0f, 24.0f}) {
        DayNightBlend b;
        ASSERT_TRUE(BlendDayNight(ReduceHour(hour), samples, 2, b));
        EXPECT_NEAR(b.sky_color[0], 0.5f, 1e-6f) << hour;
    }
    DayNightBlend b;
    ASSERT_TRUE(BlendDayNight(ReduceHour(3.0f), samples, 2, b)); // 9 after 18, 3 before 6
    EXPECT_NEAR(b.sky_color[0], 0.25f, 1e-6f);
}

TEST(DayNightBlendTest, OneSampleAnEqualPairAndNone)
{
    const DayNightSample one[] = {Sample(7, 0.3f)};
    for (float hour : {0.0f, 7.0f, 13.5f, 23.9f}) {
        DayNightBlend b;
        ASSERT_TRUE(BlendDayNight(hour, one, 1, b));
        EXPECT_FLOAT_EQ(b.fog_color[1], 0.3f) << hour;
        EXPECT_FLOAT_EQ(b.sun_direction[1], 6.0f) << hour;
    }
    // Two samples at the same hour: the first of them wins on both sides.
    const DayNightSample pair[] = {Sample(0, 0.0f), Sample(10, 0.5f), Sample(10, 0.9f)};
    DayNightBlend b;
    ASSERT_TRUE(BlendDayNight(10.0f, pair, 3, b));
    EXPECT_FLOAT_EQ(b.sky_color[0], 0.5f);
    ASSERT_TRUE(BlendDayNight(12.0f, pair, 3, b));
    EXPECT_NEAR(b.sky_color[0], 0.5f * (12.0f / 14.0f), 1e-6f);
    // Sample times past 24 cannot make a division by zero.
    const DayNightSample odd[] = {Sample(34, 0.2f), Sample(10, 0.7f)};
    ASSERT_TRUE(BlendDayNight(10.0f, odd, 2, b));
    EXPECT_TRUE(std::isfinite(b.sky_color[0]));
    DayNightBlend untouched{};
    untouched.sky_color[0] = 42.0f;
    EXPECT_FALSE(BlendDayNight(5.0f, one, 0, untouched));
    EXPECT_FLOAT_EQ(untouched.sky_color[0], 42.0f);
}

// Setting the hour on the recording fakes: the main view is current.
class DayNightTest : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        std::copy(std::begin(g_DayNightSamples), std::end(g_DayNightSamples), std::begin(saved));
        savedCount = g_DayNightSampleCount;
        g_DayNightSamples[0] = Sample(6, 0.2f);
        g_DayNightSamples[1] = Sample(18, 0.8f);
        g_DayNightSampleCount = 2;
        CZRenderView::SetCurrent(&View());
    }
    void TearDown() override
    {
        std::copy(std::begin(saved), std::end(saved), std::begin(g_DayNightSamples));
        g_DayNightSampleCount = savedCount;
        g_Renderer.fogColor[0] = g_Renderer.fogColor[1] = g_Renderer.fogColor[2] = g_Renderer.fogColor[3] = 0.0f;
        owners.clear();
        ViewFixture::TearDown();
    }
    DayNightSample saved[kMaxDayNightSamples];
    int32_t savedCount = 0;
    std::vector<std::unique_ptr<CZGameObject>> owners;
};

TEST_F(DayNightTest, TheHourSetsSunSkyAmbientAndFog)
{
    TestLight* sun = MakeSun(vec3_t(0, 0, 1), 1, 1, 1);
    CZGameObject* owner = WithPart(MakeObject("sun", vec3_t(), vec3_t(1, 1, 1)), sun);
    owners.emplace_back(owner);
    View().AddLight(sun);
    ASSERT_EQ(View().globalLight.light, sun);

    CAMERA_SetHour(&g_Renderer, 12.0f); // the mean of the two samples
    EXPECT_FLOAT_EQ(sun->color[0], 0.5f);
    EXPECT_FLOAT_EQ(sun->color[3], 0.5f);
    quat_t expected;
    expected.QuatFromEulerDeg(5.0f, 10.0f, 15.0f);
    const quat_t& r = owner->bones[0].rotation;
    EXPECT_NEAR(r.x, expected.x, 1e-6f);
    EXPECT_NEAR(r.y, expected.y, 1e-6f);
    EXPECT_NEAR(r.z, expected.z, 1e-6f);
    EXPECT_NEAR(r.w, expected.w, 1e-6f);
    EXPECT_FLOAT_EQ(View().clearColor[1], 0.5f);
    EXPECT_FLOAT_EQ(g_Scene->ambient_color[2], 0.5f);
    EXPECT_FLOAT_EQ(g_Renderer.fogColor[0], 0.5f);
    EXPECT_EQ(gl.Count("glLightModelfv"), 1u);

    // 20 o'clock: two hours after 18, ten before 6.
    CAMERA_SetHour(&g_Renderer, 44.0f);
    EXPECT_NEAR(sun->color[1], 0.8f * (10.0f / 12.0f) + 0.2f * (2.0f / 12.0f), 1e-6f);
    EXPECT_NEAR(g_Renderer.fogColor[2], sun->color[1], 1e-6f);
}

TEST_F(DayNightTest, WithoutAGlobalLightOnlyTheColoursChange)
{
    TestLight* lamp = MakeSun(vec3_t(0, 0, 1), 0.1f, 0.2f, 0.3f);
    lamp->light_type = LIGHT_POINT; // not the view's sun
    lamp->radius = 10.0f;
    CZGameObject* owner = WithPart(MakeObject("lamp", vec3_t(), vec3_t(1, 1, 1)), lamp);
    owners.emplace_back(owner);
    View().AddLight(lamp);
    ASSERT_EQ(View().globalLight.light, nullptr);

    CAMERA_SetHour(&g_Renderer, 6.0f);
    EXPECT_FLOAT_EQ(lamp->color[0], 0.1f);
    EXPECT_FLOAT_EQ(owner->bones[0].rotation.w, 1.0f);
    EXPECT_FLOAT_EQ(View().clearColor[0], 0.2f);
    EXPECT_FLOAT_EQ(g_Scene->ambient_color[0], 0.2f);
    EXPECT_FLOAT_EQ(g_Renderer.fogColor[3], 0.8f);
}

TEST_F(DayNightTest, WithoutSamplesNothingChanges)
{
    g_DayNightSampleCount = 0;
    View().clearColor[0] = 0.25f;
    CAMERA_SetHour(&g_Renderer, 12.0f);
    EXPECT_FLOAT_EQ(View().clearColor[0], 0.25f);
    EXPECT_FLOAT_EQ(g_Scene->ambient_color[0], 0.5f);
    EXPECT_EQ(gl.Count("glLightModelfv"), 0u);
}

} // namespace
