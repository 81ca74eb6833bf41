// The layered walking animation's mix of layers that play the same samples
// (the upper-body and weapon layers playing the body's states): whatever the
// records hold (tiny and huge translations, signed zeros, rotations that are
// not of unit length, scales) and whatever the layers weigh, every bone gets
// exactly what mixing the records one layer after another gives.
#include "core/xml.h"
#include "duravo/animation/ani_sequence.h"
#include "duravo/animation/free_walk_animation.h"
#include "duravo/game_object.h"
#include "duravo/models/tests/models_fixture.h"
#include "duravo/scene.h"
#include "eza_writer.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

float FromBits(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Floats whose halves are rounded: below the smallest normal float and just
// above it, with an odd last bit.
const float kTiny = FromBits(0x00000003u);
const float kSmallest = FromBits(0x00800001u);

// Bones 1 .. 6 (channel i animates bone i; bone 0 stays put), each with two
// equal keys (sampled at 0 they give the key).
std::vector<uint8_t> EdgeSequence()
{
    const uint32_t tr = ANI_TRANSLATION | ANI_ROTATION;
    const std::vector<EzaChannelSpec> specs = {
        {0, 2, tr, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        // A translation below the smallest normal float, and signed zeros.
        {1, 2, tr, {kTiny, 0.0f, -0.0f, 0, 0, 0, 1, kTiny, 0.0f, -0.0f, 0, 0, 0, 1}},
        // A normal float whose half is not.
        {2, 2, tr, {kSmallest, 5, -7, 0.6f, 0, 0.8f, 0, kSmallest, 5, -7, 0.6f, 0, 0.8f, 0}},
        // Huge translations and a rotation well short of unit length.
        {3, 2, tr, {3e38f, -3e38f, 1, 0.5f, 0.5f, 0.5f, 0.2f, 3e38f, -3e38f, 1, 0.5f, 0.5f, 0.5f, 0.2f}},
        // A rotation alone.
        {4, 2, ANI_ROTATION, {0, 0.70710677f, 0, 0.70710677f, 0, 0.70710677f, 0, 0.70710677f}},
        // A scale, one part of it below the smallest normal float.
        {5, 2, tr | ANI_SCALE, {1, 2, 3, 0, 0, 0, 1, kTiny, 2, 0.5f, 1, 2, 3, 0, 0, 0, 1, kTiny, 2, 0.5f}},
        {6, 2, tr, {4, 5, 6, 0, 0.6f, 0, 0.8f, 4, 5, 6, 0, 0.6f, 0, 0.8f}},
    };
    return EncodeEza(1.0f, specs);
}

std::string Layer(int first, int last)
{
    std::string out = "<layer activestate=\"0\">";
    for (int id = first; id <= last; ++id)
        out += "<chanel id=\"" + std::to_string(id) + "\"/>";
    return out + "<state id=\"0\"><animation name=\"edge.eza\"/></state></layer>";
}

class FreeWalkMixTest : public MeshFolder {
protected:
    void SetUp() override
    {
        MeshFolder::SetUp();
        g_SequenceCache.Clear();
        g_Scene = &scene;
        Write("edge.eza", EdgeSequence());
    }
    void TearDown() override
    {
        g_Scene = nullptr;
        g_SequenceCache.Clear();
        MeshFolder::TearDown();
    }
    CZScene scene;
};

TEST_F(FreeWalkMixTest, LayersPlayingTheSameSamplesMixAsTheRecordsDo)
{
    // Upper body, arms and body layers (the first two take the body's
    // samples), by their weights.
    const float weights[][3] = {{1, 1, 1}, {1, 1, 2}, {0.5f, 1, 1}, {1, 0.5f, 1.5f}, {2, 2, 4}, {1e-40f, 1e-40f, 1}};
    for (const auto& w : weights) {
        SCOPED_TRACE(testing::Message() << "weights " << w[0] << " " << w[1] << " " << w[2]);
        const std::string element =
            "<FreeWalkAnimation>" + Layer(1, 5) + Layer(1, 5) + Layer(1, 6) + "</FreeWalkAnimation>";
        std::vector<char> text(element.begin(), element.end());
        text.push_back('\0');
        CZXmlTree tree;
        tree.Parse(text.data());
        auto owner = std::make_unique<CZGameObject>();
        owner->SetBoneCount(8);
        CZFreeWalkAnimation* a = ReadFreeWalkAnimation(owner.get(), tree.GetRoot());
        owner->AttachAnimation(a);
        ASSERT_EQ(a->layers.size(), 3u);
        for (int l = 0; l < 3; ++l)
            a->SetLayerWeight(l, w[l]);
        a->Step(0.0f);

        for (size_t i = 0; i < 6; ++i) {
            const int32_t id = int32_t(i) + 1;
            SCOPED_TRACE(testing::Message() << "bone " << id);
            FreeWalkChannel expected = a->layers[2].channels[i];
            if (i < 5) {
                expected = a->layers[0].channels[i];
                FreeWalkMix(expected, a->layers[1].channels[i]);
                FreeWalkMix(expected, a->layers[2].channels[i]);
            }
            ASSERT_EQ(a->layers[2].channels[i].id, id);
            const CZBone& b = owner->bones[id];
            if (expected.flags & ANI_TRANSLATION) {
                EXPECT_EQ(std::memcmp(&b.position, &expected.translation, sizeof(vec3_t)), 0);
            }
            if (expected.flags & ANI_ROTATION) {
                EXPECT_EQ(std::memcmp(&b.rotation, &expected.rotation, sizeof(quat_t)), 0);
            }
            if (expected.flags & ANI_SCALE) {
                EXPECT_EQ(std::memcmp(&b.scale, &expected.scale, sizeof(vec3_t)), 0);
            }
        }
        // The records hold the edge values they were written for.
        const FreeWalkChannel& first = a->layers[2].channels[0];
        EXPECT_EQ(first.translation.x, kTiny);
        EXPECT_TRUE(std::signbit(first.translation.z));
        EXPECT_EQ(a->layers[2].channels[2].translation.x, 3e38f);
    }
}

} // namespace
