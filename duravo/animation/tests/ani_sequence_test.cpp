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
    EzaChannelSpec c{0, uint32_t(xs.size()), ANI_TRANSLATION, {}};
    for (float x : xs)
        c.data.insert(c.data.end(), {x, 0, 0});
    const std::vector<uint8_t> bytes = EncodeEza(length, {c});
    auto s = std::make_unique<BCZAniSequence>();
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
    const quat_t neg(-q.x, -q.y, -q.z, -q.w);
    const quat_t r = QuatSlerp(0.5f, neg, q);
    // Same orientation as q: no turn on the way.
    EXPECT_NEAR(std::fabs(r.x * q.x + r.y * q.y + r.z * q.z + r.w * q.w), 1.0f, 1e-4f);
    const quat_t id;
    const quat_t half = QuatSlerp(0.5f, q, id);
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
    s.GetTranslationDelta(3, 0.1f, 0.9f, untouched);
    EXPECT_FLOAT_EQ(untouched.x, 7.0f);
}

TEST(AniSequence, OutOfRangeChannelIsLoggedAndLeavesTheSample)
{
    const auto w = Walk();
    const BCZAniSequence& s = *w;
    AniSample out;
    out.translation = vec3_t(5, 5, 5);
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
        EXPECT_EQ(s.channel_count, 0) << c.what;
    }
    BCZAniSequence s;
    const std::vector<uint8_t> ok = EncodeEza(1.0f, {good});
    EXPECT_TRUE(ParseEza(s, ok.data(), ok.size(), "ok"));
}

} // namespace

TEST(AniSequence, SamplingARangeGivesExactlyTheOneByOneSamples)
{
    // Channels of every kind: keys close together, far apart, on opposite
    // sides of the sphere, a jump of more than 40 units, scale only.
    std::vector<EzaChannelSpec> specs;
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24) * 2.0f - 1.0f;
    };
    const uint32_t kinds[] = {ANI_TRANSLATION | ANI_ROTATION, ANI_ROTATION, ANI_ROTATION | ANI_SCALE,
                              ANI_TRANSLATION | ANI_ROTATION | ANI_SCALE, ANI_SCALE, ANI_TRANSLATION};
    for (uint32_t c = 0; c < 23; ++c) {
        const uint32_t flags = kinds[c % 6];
        const uint32_t keys = 2 + c % 7;
        EzaChannelSpec spec{c, keys, flags, {}};
        float q[4] = {next(), next(), next(), next()};
        for (uint32_t k = 0; k < keys; ++k) {
            if (flags & ANI_TRANSLATION)
                spec.data.insert(spec.data.end(), {next() * 10, c == 3 && k == 1 ? 60.0f : next(), next()});
            if (flags & ANI_ROTATION) {
                // Small steps, big steps and turns to the other side.
                const float step = c % 3 == 0 ? 0.01f : 0.7f;
                for (float& v : q)
                    v += next() * step;
                if (k % 3 == 2)
                    for (float& v : q)
                        v = -v;
                const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
                spec.data.insert(spec.data.end(), {q[0] / n, q[1] / n, q[2] / n, q[3] / n});
            }
            if (flags & ANI_SCALE)
                spec.data.insert(spec.data.end(), {1 + next(), 1 + next(), 1 + next()});
        }
        specs.push_back(spec);
    }
    const std::vector<uint8_t> bytes = EncodeEza(1.3f, specs);
    BCZAniSequence s;
    ASSERT_TRUE(ParseEza(s, bytes.data(), bytes.size(), "mixed"));
    const auto same = [](const AniSample& a, const AniSample& b) {
        return a.flags == b.flags && std::memcmp(&a.translation, &b.translation, sizeof a.translation) == 0 &&
               std::memcmp(&a.rotation, &b.rotation, sizeof a.rotation) == 0 &&
               std::memcmp(&a.scale, &b.scale, sizeof a.scale) == 0;
    };
    for (bool interpolate : {true, false})
        for (float t = -2.0f; t < 12.0f; t += 0.0137f) {
            AniSample one[23], all[23];
            for (int c = 0; c < 23; ++c)
                s.Sample(c, t, one[c], interpolate);
            s.SampleRange(0, 23, t, all, interpolate);
            for (int c = 0; c < 23; ++c)
                ASSERT_TRUE(same(one[c], all[c])) << "channel " << c << " at " << t;
        }
    // A range reaching past the channels samples those that exist and leaves
    // the rest.
    AniSample part[4], one[2];
    part[2].translation = part[3].translation = vec3_t(7, 7, 7);
    s.SampleRange(21, 4, 0.4f, part, true);
    s.Sample(21, 0.4f, one[0], true);
    s.Sample(22, 0.4f, one[1], true);
    EXPECT_TRUE(same(part[0], one[0]));
    EXPECT_TRUE(same(part[1], one[1]));
    EXPECT_FLOAT_EQ(part[2].translation.x, 7.0f);
    EXPECT_FLOAT_EQ(part[3].translation.x, 7.0f);
}

TEST(AniSequence, SamplingARangeOfTranslationsAndRotationsGivesExactlyTheOneByOneSamples)
{
    // Runs of channels with a translation and a rotation (taken four at a
    // time): key counts that differ, turns to the other side, a jump of more
    // than 40 units in one channel; ranges starting at every offset.
    std::vector<EzaChannelSpec> specs;
    uint32_t seed = 777;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24) * 2.0f - 1.0f;
    };
    for (uint32_t c = 0; c < 13; ++c) {
        const uint32_t keys = 2 + c * 5 % 9;
        EzaChannelSpec spec{c, keys, ANI_TRANSLATION | ANI_ROTATION, {}};
        float q[4] = {next(), next(), next(), next()};
        for (uint32_t k = 0; k < keys; ++k) {
            spec.data.insert(spec.data.end(), {next() * 10, c == 6 && k == 1 ? 60.0f : next(), next()});
            for (float& v : q)
                v += next() * (c % 2 ? 0.01f : 0.7f);
            if (k % 3 == 2)
                for (float& v : q)
                    v = -v;
            const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            spec.data.insert(spec.data.end(), {q[0] / n, q[1] / n, q[2] / n, q[3] / n});
        }
        specs.push_back(spec);
    }
    const std::vector<uint8_t> bytes = EncodeEza(0.9f, specs);
    BCZAniSequence s;
    ASSERT_TRUE(ParseEza(s, bytes.data(), bytes.size(), "paired"));
    const auto same = [](const AniSample& a, const AniSample& b) {
        return a.flags == b.flags && std::memcmp(&a.translation, &b.translation, sizeof a.translation) == 0 &&
               std::memcmp(&a.rotation, &b.rotation, sizeof a.rotation) == 0;
    };
    for (bool interpolate : {true, false})
        for (int first = 0; first < 4; ++first)
            for (float t = -1.5f; t < 9.0f; t += 0.0113f) {
                AniSample one[13], all[13];
                for (int c = first; c < 13; ++c)
                    s.Sample(c, t, one[c], interpolate);
                s.SampleRange(first, 13 - first, t, all + first, interpolate);
                for (int c = first; c < 13; ++c)
                    ASSERT_TRUE(same(one[c], all[c])) << "channel " << c << " from " << first << " at " << t;
            }
}

TEST(AniSequence, SamplingLongRangesOfTranslationsAndRotationsGivesExactlyTheOneByOneSamples)
{
    // Up to 45 channels with a translation and a rotation, more than one
    // batch of blends holds, with a rotation-only channel breaking the run at
    // 21: every range length from 1 (odd and even numbers of groups of four,
    // a last part shorter than four), turns nearly equal, far apart and to
    // the other side, rotations not of unit length, jumps of more than 40
    // units; with and without interpolation.
    std::vector<EzaChannelSpec> specs;
    uint32_t seed = 4242;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24) * 2.0f - 1.0f;
    };
    for (uint32_t c = 0; c < 45; ++c) {
        const uint32_t flags = c == 21 ? ANI_ROTATION : ANI_TRANSLATION | ANI_ROTATION;
        const uint32_t keys = 2 + c * 7 % 11;
        EzaChannelSpec spec{c, keys, flags, {}};
        float q[4] = {next(), next(), next(), next()};
        for (uint32_t k = 0; k < keys; ++k) {
            if (flags & ANI_TRANSLATION)
                spec.data.insert(spec.data.end(), {next() * 10, next() * 10, c % 9 == 4 && k == 1 ? 55.0f : next()});
            for (float& v : q)
                v += next() * (c % 3 == 0 ? 0.0001f : c % 3 == 1 ? 0.05f : 0.9f);
            if (k % 2 == 1 && c % 4 == 1)
                for (float& v : q)
                    v = -v;
            const float n = c % 5 == 3 ? 1.0f : std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            spec.data.insert(spec.data.end(), {q[0] / n, q[1] / n, q[2] / n, q[3] / n});
        }
        specs.push_back(spec);
    }
    const std::vector<uint8_t> bytes = EncodeEza(1.7f, specs);
    BCZAniSequence s;
    ASSERT_TRUE(ParseEza(s, bytes.data(), bytes.size(), "long"));
    const auto same = [](const AniSample& a, const AniSample& b) {
        return a.flags == b.flags && std::memcmp(&a.translation, &b.translation, sizeof a.translation) == 0 &&
               std::memcmp(&a.rotation, &b.rotation, sizeof a.rotation) == 0;
    };
    for (bool interpolate : {true, false})
        for (int first : {0, 3})
            for (int count = 1; first + count <= 45; ++count)
                for (float t = -0.8f; t < 4.0f; t += 0.097f) {
                    AniSample one[45], all[45];
                    for (int c = first; c < first + count; ++c)
                        s.Sample(c, t, one[c], interpolate);
                    s.SampleRange(first, count, t, all + first, interpolate);
                    for (int c = first; c < first + count; ++c)
                        ASSERT_TRUE(same(one[c], all[c]))
                            << "channel " << c << " of " << first << " + " << count << " at " << t;
                }
}

TEST(AniSequence, BlendingManyRotationsGivesExactlyTheOneByOneBlends)
{
    // Pairs from nearly equal to opposite, 21 of them (not a multiple of the
    // lanes), at factors inside [0, 1] and outside it.
    std::vector<quat_t> q1, q2;
    for (int i = 0; i < 21; ++i) {
        quat_t a, b;
        a.QuatSetEulerDeg(float(i) * 3.0f, 10.0f, float(i) * -7.0f);
        b.QuatSetEulerDeg(float(i) * 9.0f + 0.01f, -20.0f + float(i), 170.0f - float(i) * 17.0f);
        q1.push_back(a);
        q2.push_back(b);
    }
    for (float s : {0.0f, 0.001f, 0.25f, 0.5f, 0.999f, 1.0f, -0.5f, 1.5f}) {
        std::vector<quat_t> many(q1.size());
        QuatSlerpMany(s, q2.data(), q1.data(), many.data(), int32_t(q1.size()));
        for (size_t i = 0; i < q1.size(); ++i) {
            const quat_t one = QuatSlerp(s, q2[i], q1[i]);
            ASSERT_EQ(std::memcmp(&one, &many[i], sizeof one), 0) << "pair " << i << " at " << s;
        }
    }
}

TEST(AniSequence, BlendingMoreRotationsThanOneBatchGivesExactlyTheOneByOneBlends)
{
    // 70 pairs: two full batches and part of a third.
    std::vector<quat_t> q1, q2;
    for (int i = 0; i < 70; ++i) {
        quat_t a, b;
        a.QuatSetEulerDeg(float(i) * 5.0f, float(i % 7) * 11.0f, float(i) * -3.0f);
        b.QuatSetEulerDeg(float(i) * -8.0f + 0.02f, 30.0f - float(i), 100.0f + float(i) * 13.0f);
        q1.push_back(a);
        q2.push_back(b);
    }
    for (float s : {0.0f, 0.3f, 0.77f, 1.0f}) {
        std::vector<quat_t> many(q1.size());
        QuatSlerpMany(s, q2.data(), q1.data(), many.data(), int32_t(q1.size()));
        for (size_t i = 0; i < q1.size(); ++i) {
            const quat_t one = QuatSlerp(s, q2[i], q1[i]);
            ASSERT_EQ(std::memcmp(&one, &many[i], sizeof one), 0) << "pair " << i << " at " << s;
        }
    }
}

TEST(AniSequence, BlendingRotationsInsideRecordsGivesExactlyTheOneByOneBlends)
{
    // Rotations inside two kinds of records (the samples and a larger
    // record), 37 of them: more than one batch, not a multiple of the lanes;
    // the rest of each record is left as it was.
    struct Wide {
        float before[5];
        quat_t rotation;
        float after[2];
    };
    std::vector<AniSample> a(37), b(37);
    std::vector<Wide> out(37);
    for (int i = 0; i < 37; ++i) {
        a[size_t(i)].rotation.QuatSetEulerDeg(float(i) * 4.0f, -15.0f, float(i) * 6.0f);
        b[size_t(i)].rotation.QuatSetEulerDeg(float(i) * -9.0f + 0.03f, 20.0f + float(i), 150.0f - float(i) * 11.0f);
        std::fill(std::begin(out[size_t(i)].before), std::end(out[size_t(i)].before), 7.0f);
        std::fill(std::begin(out[size_t(i)].after), std::end(out[size_t(i)].after), 8.0f);
    }
    for (float s : {0.0f, 0.4f, 1.0f, 1.25f}) {
        QuatSlerpStrided(s, &a[0].rotation, sizeof(AniSample), &b[0].rotation, sizeof(AniSample), &out[0].rotation,
                         sizeof(Wide), 37);
        for (size_t i = 0; i < out.size(); ++i) {
            const quat_t one = QuatSlerp(s, a[i].rotation, b[i].rotation);
            ASSERT_EQ(std::memcmp(&one, &out[i].rotation, sizeof one), 0) << "pair " << i << " at " << s;
            for (float f : out[i].before)
                ASSERT_EQ(f, 7.0f);
            for (float f : out[i].after)
                ASSERT_EQ(f, 8.0f);
        }
    }
}

TEST(AniSequence, TellsWhetherARunOfChannelsHoldsTranslationsAndRotationsOnly)
{
    // Channels 0, 1 and 3 hold a translation and a rotation; 2 a rotation
    // alone, 4 all three parts.
    const auto channel = [](uint32_t bone, uint32_t flags) {
        const size_t floats = (flags & ANI_TRANSLATION ? 3 : 0) + (flags & ANI_ROTATION ? 4 : 0) + (flags & ANI_SCALE ? 3 : 0);
        return EzaChannelSpec{bone, 2, flags, std::vector<float>(2 * floats, 0.5f)};
    };
    const uint32_t pair = ANI_TRANSLATION | ANI_ROTATION;
    const std::vector<uint8_t> bytes = EncodeEza(
        1.0f, {channel(0, pair), channel(1, pair), channel(2, ANI_ROTATION), channel(3, pair),
               channel(4, ANI_TRANSLATION | ANI_ROTATION | ANI_SCALE)});
    BCZAniSequence s;
    ASSERT_TRUE(ParseEza(s, bytes.data(), bytes.size(), "runs"));
    const struct {
        int32_t first, count;
        bool plain;
    } cases[] = {{0, 2, true}, {0, 3, false}, {3, 1, true}, {2, 1, false}, {3, 2, false}, {0, 0, true},
                 {4, 1, false}, {4, 2, false}, {-1, 2, false}, {5, 0, true}, {6, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(s.AllPlain(c.first, c.count), c.plain) << c.first << " + " << c.count;
    // A record made by hand, without the counts, is not known to be plain.
    BCZAniSequence bare;
    bare.channels.resize(2);
    EXPECT_FALSE(bare.AllPlain(0, 1));
}
