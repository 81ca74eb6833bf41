/*
 * Tests for key sequences built in memory with EncodeEza and read by ParseEza: sampling at and
 * between keys and across cycles, the snap on a large upward jump, shortest-arc slerp, translation
 * deltas across the wrap, channels out of range, and the refusal of damaged files.
 */
#include "duravo/animation/ani_sequence.h"
#include "eza_writer.h"

#include "core/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// One translation channel over 1 s: keys at x = 0, 10, 20, 30, 40.
std::unique_ptr<BCZAniSequence> Walk(std::vector<float> xs = {0, 10, 20, 30, 40}, float length = 1.0f)
{
    // Channel 0 with one translation key per x, each stored as (x, 0, 0).
    EzaChannelSpec c{0, uint32_t(xs.size()), ANI_TRANSLATION, {}};
    for (float x : xs)
        c.data.insert(c.data.end(), {x, 0, 0});
    const std::vector<uint8_t> bytes = EncodeEza(length, {c});
    auto s = std::make_unique<BCZAniSequence>();
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(ParseEza(*s, bytes.data(), bytes.size(), "walk.eza"));
    return s;
}

float SampleX(const BCZAniSequence& s, float t)
{
    AniSample out;
    s.Sample(0, t, out, true);
    return out.translation.x;
}

TEST(AniSequence, SamplesAtAndBetweenKeysAndAcrossCycles)
{
    const auto w = Walk();
    const BCZAniSequence& s = *w;
    struct Case {
        float t, x;
    } cases[] = {{0.0f, 0.0f}, {0.25f, 10.0f}, {0.5f, 20.0f}, {0.375f, 15.0f}, {1.0f, 0.0f}, {1.25f, 10.0f},
                 {2.5f, 20.0f}, {0.999f, 39.96f}};
    for (const Case& c : cases)
        EXPECT_NEAR(SampleX(s, c.t), c.x, 1e-3f) << "t=" << c.t;
    // 2.5 cycles is the pose of half a cycle.
    EXPECT_FLOAT_EQ(SampleX(s, 2.5f), SampleX(s, 0.5f));
    // A huge time ends (no endless subtraction) with a pose inside the cycle.
    const float far = SampleX(s, 1e9f);
    EXPECT_GE(far, 0.0f);
    EXPECT_LE(far, 40.0f);
}

TEST(AniSequence, JumpUpwardsOfMoreThan40SnapsWholeSample)
{
    // Channel with translation and rotation; x jumps +50 between keys 0 and 1.
    EzaChannelSpec c{0, 2, ANI_TRANSLATION | ANI_ROTATION, {0, 0, 0, 0, 0, 0, 1, 50, 0, 0, 0, 0, 0.7071068f, 0.7071068f}};
    std::vector<uint8_t> bytes = EncodeEza(1.0f, {c});
    BCZAniSequence s;
    ASSERT_TRUE(ParseEza(s, bytes.data(), bytes.size(), "jump"));
    AniSample out;
    s.Sample(0, 0.5f, out, true);
    EXPECT_FLOAT_EQ(out.translation.x, 0.0f);
    EXPECT_FLOAT_EQ(out.rotation.w, 1.0f); // the rotation snaps too
    // A jump of -50 interpolates.
    const auto back = Walk({50, 0});
    EXPECT_NEAR(SampleX(*back, 0.5f), 25.0f, 1e-4f);
}

TEST(AniSequence, SlerpTakesTheShorterArc)
{
    const quat_t q(0, 0, 0.3826834f, 0.9238795f); // 45 degrees about z
    // Every component negated describes the same orientation.
    const quat_t neg(-q.x, -q.y, -q.z, -q.w);
    const quat_t r = QuatSlerp(0.5f, neg, q);
    // Same orientation as q: no turn on the way.
    EXPECT_NEAR(std::fabs(r.x * q.x + r.y * q.y + r.z * q.z + r.w * q.w), 1.0f, 1e-4f);
    const quat_t id;
    const quat_t half = QuatSlerp(0.5f, q, id);
    // Halfway to the identity is a 22.5 degree turn, whose quaternion z is the sine of half that
    // angle.
    EXPECT_NEAR(half.z, std::sin(22.5f * 3.14159265f / 360.0f * 2.0f / 2.0f * 1.0f), 1e-3f);
}

TEST(AniSequence, TranslationDeltaAcrossTheWrap)
{
    const auto w = Walk();
    const BCZAniSequence& s = *w;
    vec3_t d;
    s.GetTranslationDelta(0, 0.5f, 0.25f, d);
    EXPECT_NEAR(d.x, 10.0f, 1e-4f);
    // 0.9 s -> 0.1 s: (40 - 36) + (4 - 0).
    s.GetTranslationDelta(0, 0.1f, 0.9f, d);
    EXPECT_NEAR(d.x, 8.0f, 1e-3f);
    vec3_t untouched(7, 7, 7);
    // Channel 3 does not exist, so the output keeps what it held.
    s.GetTranslationDelta(3, 0.1f, 0.9f, untouched);
    EXPECT_FLOAT_EQ(untouched.x, 7.0f);
}

TEST(AniSequence, OutOfRangeChannelIsLoggedAndLeavesTheSample)
{
    const auto w = Walk();
    const BCZAniSequence& s = *w;
    AniSample out;
    out.translation = vec3_t(5, 5, 5);
    // Neither index 1 nor -1 is a channel of this one-channel sequence.
    s.Sample(1, 0.5f, out, true);
    s.Sample(-1, 0.5f, out, true);
    EXPECT_FLOAT_EQ(out.translation.x, 5.0f);
}

TEST(AniSequence, DamagedFilesAreRefused)
{
    EzaChannelSpec good{0, 2, ANI_TRANSLATION, {0, 0, 0, 1, 1, 1}};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"signature", EncodeEza(1.0f, {good}, "EZA_2.1")});
    cases.push_back({"zero length", EncodeEza(0.0f, {good})});
    cases.push_back({"negative length", EncodeEza(-1.0f, {good})});
    cases.push_back({"nan length", EncodeEza(std::nanf(""), {good})});
    cases.push_back({"inf length", EncodeEza(INFINITY, {good})});
    cases.push_back({"one key", EncodeEza(1.0f, {EzaChannelSpec{0, 1, ANI_TRANSLATION, {0, 0, 0}}})});
    cases.push_back({"no keys", EncodeEza(1.0f, {EzaChannelSpec{0, 0, ANI_ROTATION, {}}})});
    std::vector<uint8_t> cut = EncodeEza(1.0f, {good});
    // Dropping the last 4 bytes leaves the final key incomplete.
    cut.resize(cut.size() - 4);
    cases.push_back({"keys cut short", cut});
    std::vector<uint8_t> many = EncodeEza(1.0f, {good});
    many[9] = 0xFF; // channel count 255 in a file of one
    cases.push_back({"channel count", many});
    std::vector<uint8_t> keys = EncodeEza(1.0f, {good});
    keys[17 + 4 + 3] = 0x40; // key count 2^30 + 2
    cases.push_back({"key count", keys});
    cases.push_back({"empty", {}});
    for (const Case& c : cases) {
        BCZAniSequence s;
        EXPECT_FALSE(ParseEza(s, c.bytes.data(), c.bytes.size(), c.what)) << c.what;
        // A refused file leaves no channels behind.
        EXPECT_EQ(s.channel_count, 0) << c.what;
    }
    // The same channel unchanged passes, so each failure above comes from its one change.
    BCZAniSequence s;
    const std::vector<uint8_t> ok = EncodeEza(1.0f, {good});
    EXPECT_TRUE(ParseEza(s, ok.data(), ok.size(), "ok"));
}

} // namespace
