// The sample's face layers against the face codes the rules draw for new
// persons: every code of every human type has its layer picture (the face
// plane leaves a layer out when its variant has no texture), and the layers
// composed in the face plane's order give a whole face, not features
// floating on the panel behind.
#include "core/random.h"
#include "game/state/game_state.h"
#include "render/image_tga.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct LayerPicture {
    std::vector<uint8_t> file;
    TgaImage image;
    bool ok = false;
};

// The sample's "face_LL_VV" texture as the texture manager would find it in
// the built base folder.
const LayerPicture& Picture(int layer, int variant)
{
    static std::map<std::pair<int, int>, LayerPicture> cache;
    LayerPicture& p = cache[{layer, variant}];
    if (p.file.empty()) {
        char name[64];
        std::snprintf(name, sizeof name, "/base/textures/face_%02d_%02d.tga", layer, variant);
        std::ifstream in(std::string(QEL_BINARY_DIR) + name, std::ios::binary);
        p.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        p.ok = !p.file.empty() && DecodeTga(p.file.data(), p.file.size(), p.image) && p.image.bits == 32 &&
               p.image.width == 64 && p.image.height == 64;
    }
    return p;
}

// Alpha of the layers 0..`last` composed over a transparent square, at (x, y)
// of the picture (rows in file order: the generator writes the top row first).
float ComposedAlpha(const int32_t* codes, int last, int x, int y)
{
    float a = 0.0f;
    for (int layer = 0; layer <= last; ++layer) {
        if (codes[layer] < 0 || codes[layer] > 9)
            continue;
        const LayerPicture& p = Picture(layer, codes[layer]);
        if (!p.ok)
            continue;
        const float la = p.image.pixels[(size_t(y) * 64 + size_t(x)) * 4 + 3] / 255.0f;
        a = la + a * (1.0f - la);
    }
    return a;
}

} // namespace

TEST(SampleFaces, EveryFaceCodeANewPersonGetsHasItsLayerAndMakesAWholeFace)
{
    CZGameState& gs = GameState();
    EngineRandSeed(12345);
    int checked = 0;
    for (int round = 0; round < 40; ++round) {
        gs.ClearState();
        for (int32_t type = PERS_SHAMAN_1; type <= PERS_WOMAN_2; ++type) {
            const int32_t index = gs.CreatePers(type, 1, 1);
            ASSERT_GE(index, 0);
            const QEL_PERS& p = gs.m_pers[index];
            for (int layer = 0; layer < kFaceCodeCount; ++layer) {
                const int32_t v = p.face_codes[layer];
                ASSERT_GE(v, 0) << "type " << type << " layer " << layer;
                // The plane reads a layer's variants in order up to the
                // first missing one: every variant up to this one is needed.
                for (int k = 0; k <= v; ++k)
                    EXPECT_TRUE(Picture(layer, k).ok)
                        << "face_" << layer << "_" << k << " is missing (type " << type << ")";
            }
            // Body, ears and head cover the middle of the square, where the
            // eyes, nose and mouth are drawn.
            for (int y : {28, 36, 44})
                EXPECT_EQ(ComposedAlpha(p.face_codes, 2, 32, y), 1.0f) << "type " << type << " y " << y;
            EXPECT_EQ(ComposedAlpha(p.face_codes, 2, 25, 28), 1.0f) << "type " << type;
            ++checked;
        }
        if (HasFailure())
            break;
    }
    EXPECT_GT(checked, 0);
}
