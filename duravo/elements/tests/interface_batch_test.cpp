// The interface pass's batch: runs by texture and blend mode that keep what
// covers what, the planes and text windows of the pass drawn in one call a
// run, and objects with other parts drawn directly after the batch.
#include "duravo/elements/interface_batch.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/tests/elements_fixture.h"
#include "duravo/elements/text_window.h"
#include "duravo/game_object.h"
#include "duravo/occluder.h"
#include "render/gl_dispatch.h"

#include <gtest/gtest.h>

using elements_test::ElementsTest;

namespace {

// Two triangles covering the square (x, y) - (x + 10, y + 10).
void AddSquare(CZInterfaceBatch& b, uint32_t texture, float x, float y, bool additive = false)
{
    BatchVertex v[6];
    const float xs[6] = {x, x + 10, x, x, x + 10, x + 10};
    const float ys[6] = {y, y, y + 10, y + 10, y, y + 10};
    for (int k = 0; k < 6; ++k)
        v[k] = BatchVertex{xs[k], ys[k], 0, 0, 0, 1, 1, 1, 1};
    b.Add(texture, additive, v, 6);
}

} // namespace

TEST_F(ElementsTest, BatchRunsKeepWhatCoversWhat)
{
    struct Case {
        const char* what;
        std::vector<std::tuple<uint32_t, float, float>> draws; // texture, x, y
        size_t runs;
    } cases[] = {
        {"one texture", {{1, 0, 0}, {1, 100, 0}, {1, 0, 100}}, 1},
        {"alternating, apart", {{1, 0, 0}, {2, 5, 5}, {1, 100, 0}, {2, 105, 5}}, 2},
        {"covered by the other kind", {{1, 0, 0}, {2, 5, 5}, {1, 8, 8}}, 3},
        {"over its own kind only", {{1, 0, 0}, {2, 100, 0}, {1, 5, 5}}, 2},
    };
    CZInterfaceBatch b;
    for (const Case& c : cases) {
        for (const auto& [t, x, y] : c.draws)
            AddSquare(b, t, x, y);
        EXPECT_EQ(b.RunCount(), c.runs) << c.what;
        EXPECT_EQ(b.DrawCount(), c.draws.size()) << c.what;
        b.Flush(); // no GL context: the runs are dropped
        EXPECT_EQ(b.RunCount(), 0u);
    }
    // The blend mode parts runs as a texture does.
    AddSquare(b, 1, 0, 0);
    AddSquare(b, 1, 100, 0, true);
    EXPECT_EQ(b.RunCount(), 2u);
    b.Flush();
}

TEST_F(ElementsTest, InterfacePassDrawsPlanesAndTextsInOneCallARun)
{
    WriteTexture("panel");
    WriteFont("lettera", 16);
    g_RenderState.contextLive = true;
    // A grid of buttons, each a plane with a text on it.
    for (int i = 0; i < 12; ++i) {
        CZGameObject* obj = MakeObject("button", ADD_INTERFACE, float(i % 3));
        obj->bones[0].position = vec3_t(float(20 + (i % 4) * 100), float(20 + (i / 4) * 40), float(i % 3));
        obj->bones[0].center = vec3_t(45, 15, 0);
        obj->bones[0].bbox = vec3_t(45, 15, 0);
        obj->Attach(CreateIFPlane(vec3_t(0, 0, 0), vec3_t(90, 30, 0), vec3_t(0, 0, 0), vec3_t(1, 1, 0), "panel", 0.9f));
        obj->Attach(TextWindowCreateTransp("OK", "lettera", vec3_t(4, 6, 0), vec3_t(82, 20, 0), 14, TEXT_CENTER,
                                           vec3_t(1, 1, 1), 1.0f));
    }
    gl->ClearCalls();
    scene.DrawInterface();
    // The planes' run, then the texts' run over them.
    EXPECT_EQ(gl->Count("glDrawArrays("), 2u);
    EXPECT_EQ(gl->Count("glDrawArrays(4,0,72)"), 1u); // 12 planes, two triangles each
    EXPECT_FALSE(InterfaceBatch().Active());
    EXPECT_EQ(InterfaceBatch().RunCount(), 0u);

    // An object with a part the batch does not take is drawn after what the
    // batch held before it, and the batch goes on after it.
    CZGameObject* odd = MakeObject("odd", ADD_INTERFACE, 0.0f);
    odd->bones[0].position = vec3_t(500, 500, 0);
    odd->bones[0].bbox = vec3_t(10, 10, 0);
    odd->Attach(new CZOccluder(odd));
    odd->Attach(CreateIFPlane(vec3_t(0, 0, 0), vec3_t(10, 10, 0), vec3_t(0, 0, 0), vec3_t(1, 1, 0), "panel", 1.0f));
    gl->ClearCalls();
    scene.DrawInterface();
    EXPECT_EQ(gl->Count("glDrawArrays(5,0,4)"), 1u); // the odd object's plane, drawn directly
    // The buttons drawn before it (planes, then texts) and those after it.
    int direct = -1, before = 0, after = 0;
    for (size_t i = 0; i < gl->calls.size(); ++i) {
        const std::string& c = gl->calls[i];
        if (c.rfind("glDrawArrays(5,", 0) == 0)
            direct = int(i);
        else if (c.rfind("glDrawArrays(4,", 0) == 0)
            (direct < 0 ? before : after) += 1;
    }
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 2);
}
