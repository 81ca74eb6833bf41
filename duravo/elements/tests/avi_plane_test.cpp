// Video planes on generated AVI files: opening (frame count, frame time, the
// texture rectangle), the blue-screen key, frame stepping by game time with
// the first drawn frame, the repeat and end rules with self-removal, restart
// after the end, the error boxes, empty and oversized videos, the element
// reader and the script and scene functions.
#include "duravo/elements/avi_plane.h"
#include "duravo/elements/tests/elements_fixture.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "tools/videogen/avi_write.h"

#include <gtest/gtest.h>

using elements_test::ElementsTest;
using elements_test::LogCapture;
using elements_test::Xml;

namespace {

class AviPlaneTest : public ElementsTest {
protected:
    void SetUp() override
    {
        ElementsTest::SetUp();
        g_GameTime = 0;
    }
    void TearDown() override
    {
        g_GameTime = 0;
        ElementsTest::TearDown();
    }

    // Frame k: pure blue with a box at (2, 2) of 4 x 4 pixels in grey
    // 10 * (k + 1); `frames` frames at `fps`. The full path of the file.
    std::string Video(const std::string& name, int frames, int fps = 10, int width = 8, int height = 8,
                      bool compressed = false)
    {
        const AviFormat video{width, height, fps, frames, compressed};
        std::string error;
        const std::string path = (folder / name).string();
        EXPECT_TRUE(WriteAvi(path, video,
                             [&](int k, uint8_t* bgr, int stride) {
                                 for (int y = 0; y < height; ++y)
                                     for (int x = 0; x < width; ++x) {
                                         uint8_t* p = bgr + y * stride + x * 3;
                                         const bool box = x >= 2 && x < 6 && y >= 2 && y < 6;
                                         p[0] = box ? uint8_t(10 * (k + 1)) : 255;
                                         p[1] = box ? uint8_t(10 * (k + 1)) : 0;
                                         p[2] = box ? uint8_t(10 * (k + 1)) : 0;
                                     }
                             },
                             &error))
            << error;
        return path;
    }

    // A plane on a fresh interface object of the scene.
    CZAviPlane* OnObject(const std::string& path, int32_t repeat, bool keying = true)
    {
        auto* obj = new CZGameObject;
        obj->SetBoneCount(1);
        scene.Add(obj, ADD_INTERFACE);
        CZAviPlane* p = CreateAVIPlane(vec3_t(), vec3_t(100, 100, 0), vec3_t(), vec3_t(1, -1, 0), keying,
                                       path.c_str(), repeat);
        obj->Attach(p);
        owner = obj;
        return p;
    }

    // Draws at game time t; true while the plane is still attached.
    bool DrawAt(CZAviPlane* p, int32_t t)
    {
        const handle_t h = p->Handle();
        g_GameTime = t;
        p->Render(nullptr);
        return ResolveLink(h) == p;
    }

    // The grey level of the box in the plane's last decoded picture (R after
    // keying), and its alpha.
    static int BoxGrey(const CZAviPlane* p) { return p->pixels[(4 * 8 + 4) * 4 + 0]; }

    CZGameObject* owner = nullptr;
};

} // namespace

TEST(AviKeying, BlueScreenPixelsBecomeTransparent)
{
    struct Case {
        uint8_t b, g, r;   // in
        uint8_t R, G, B, A; // out
    } cases[] = {
        {255, 0, 0, 0, 0, 0, 0},          // pure blue: transparent black
        {0, 0, 0, 0, 0, 0, 255},          // black stays opaque (R + G = 0, B = 0 >= 0: alpha 255 - 0)
        {200, 100, 100, 100, 100, 0, 55}, // B = R + G: keyed by B
        {199, 100, 100, 100, 100, 199, 255},
        {255, 100, 200, 200, 100, 255, 255}, // R + G above 255
        {255, 55, 200, 200, 55, 0, 0},
    };
    for (const Case& c : cases) {
        uint8_t p[4] = {c.b, c.g, c.r, 0x77};
        KeyVideoPixels(p, 1);
        EXPECT_EQ(p[0], c.R);
        EXPECT_EQ(p[1], c.G);
        EXPECT_EQ(p[2], c.B);
        EXPECT_EQ(p[3], c.A) << int(c.b) << "," << int(c.g) << "," << int(c.r);
    }
}

TEST_F(AviPlaneTest, OpeningFitsTheTextureRectangleToTheFrame)
{
    const std::string path = Video("wide.avi", 2, 25, 512, 256, true);
    std::unique_ptr<CZAviPlane> p(
        CreateAVIPlane(vec3_t(1, 2, 3), vec3_t(512, 256, 0), vec3_t(), vec3_t(1, 1, 0), false, path.c_str()));
    ASSERT_TRUE(p->opened);
    EXPECT_EQ(p->frame_count, 2u);
    EXPECT_EQ(p->ms_per_frame, 40);
    EXPECT_EQ(p->width, 512);
    EXPECT_EQ(p->height, 256);
    EXPECT_FLOAT_EQ(p->uvsize.x, 0.49f);
    EXPECT_FLOAT_EQ(p->uvsize.y, 0.24f);
    EXPECT_FLOAT_EQ(p->uvposition.y, -1.24f);
    EXPECT_EQ(p->repeat, 1);
    EXPECT_EQ(p->bits, 24);
    // This rectangle shows the blank texels above the frame: planes like it
    // share the one 1024 x 1024 texture.
    const TextureRecord* t = g_TextureManager.FindTexture(p->texture);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "texture256x256");
    EXPECT_EQ(t->width, 1024u);
    std::unique_ptr<CZAviPlane> q(CreateAVIPlane(vec3_t(), vec3_t(), vec3_t(), vec3_t(1, 1, 0), true, path.c_str()));
    EXPECT_EQ(q->texture, p->texture);
    EXPECT_EQ(t->refCount, 2u);
    q.reset();
    EXPECT_EQ(t->refCount, 1u);
    // Not written back; the clone is a bare link.
    EXPECT_EQ(p->WriteXml(), "");
    std::unique_ptr<CZLink> copy(p->Clone());
    EXPECT_EQ(copy->GetObjectClass(), OBJ_LINK);
    EXPECT_EQ(p->GetObjectClass(), OBJ_AVI_PLANE);
}

TEST(AviTextureSpan, SpansThatShowOnlyTheFrame)
{
    struct Case {
        float from, to;
        int32_t frame;
        bool fits;
        float shift;
    } cases[] = {
        {0.0f, 0.24f, 256, true, 0.0f},                // the frame and no more
        {0.0f, 256.5f / 1024.0f, 256, true, 0.0f},     // half a texel into the blank column
        {0.0f, 257.0f / 1024.0f, 256, false, 0.0f},    // the next texel too
        {-0.8225f, -1.0000001f, 192, true, -1.0f},     // a flipped rectangle one repeat down
        {-1.24f, -1.0f, 256, false, -2.0f},            // the blank rows above the frame
        {0.0f, 2.0f, 1000, false, 0.0f},               // two repeats
        {3.25f, 3.0f, 512, true, 3.0f},
    };
    for (const Case& c : cases) {
        float shift = 99.0f;
        EXPECT_EQ(SpanFitsFrame(c.from, c.to, c.frame, &shift), c.fits) << c.from << ".." << c.to;
        EXPECT_EQ(shift, c.shift) << c.from << ".." << c.to;
    }
}

TEST_F(AviPlaneTest, PlanesShowingOnlyTheFrameTakeATextureOfItsSize)
{
    const std::string path = Video("small.avi", 2, 10, 256, 192, true);
    // The rectangle of the menu's plane: the frame upside down.
    std::unique_ptr<CZAviPlane> p(
        CreateAVIPlane(vec3_t(), vec3_t(1024, 768, 0), vec3_t(), vec3_t(1, -1, 0), true, path.c_str()));
    ASSERT_TRUE(p->opened);
    const TextureRecord* t = g_TextureManager.FindTexture(p->texture);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 257u);
    EXPECT_EQ(t->height, 193u);
    EXPECT_EQ(p->texture_width, 257);
    EXPECT_EQ(p->texture_height, 193);
    // The rectangle's values stay those of the large texture.
    EXPECT_FLOAT_EQ(p->uvsize.x, 0.24f);
    EXPECT_FLOAT_EQ(p->uvsize.y, -0.1775f);
    // A plane of the same frames shares it; one that tiles the frame twice
    // takes the large texture.
    std::unique_ptr<CZAviPlane> q(
        CreateAVIPlane(vec3_t(), vec3_t(), vec3_t(), vec3_t(1, -1, 0), true, path.c_str()));
    EXPECT_EQ(q->texture, p->texture);
    EXPECT_EQ(t->refCount, 2u);
    std::unique_ptr<CZAviPlane> tiled(
        CreateAVIPlane(vec3_t(), vec3_t(), vec3_t(), vec3_t(8, -1, 0), true, path.c_str()));
    ASSERT_NE(tiled->texture, p->texture);
    const TextureRecord* large = g_TextureManager.FindTexture(tiled->texture);
    ASSERT_NE(large, nullptr);
    EXPECT_STREQ(large->name, "texture256x256");
    EXPECT_EQ(large->width, 1024u);
}

TEST_F(AviPlaneTest, FirstDrawnFrameThenFramesFollowTheGameTime)
{
    CZAviPlane* p = OnObject(Video("steps.avi", 5), 1);
    ASSERT_TRUE(p->opened);
    EXPECT_EQ(p->ms_per_frame, 100);
    EXPECT_EQ(p->bits, 32);
    // The first drawn frame counts 1 ms: frame 0, nothing decoded.
    ASSERT_TRUE(DrawAt(p, 5000));
    EXPECT_EQ(p->play_time, 1);
    EXPECT_EQ(p->current_frame, 0u);
    EXPECT_EQ(p->decoded_frames, 0u);
    ASSERT_TRUE(DrawAt(p, 5099));
    EXPECT_EQ(p->current_frame, 1u);
    EXPECT_EQ(p->decoded_frames, 1u);
    EXPECT_EQ(BoxGrey(p), 20);
    EXPECT_EQ(p->pixels[3], 0); // the keyed blue corner
    EXPECT_EQ(p->pixels[(4 * 8 + 4) * 4 + 3], 255);
    // A paused game: the same game time holds the frame, nothing decoded.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(DrawAt(p, 5099));
    EXPECT_EQ(p->current_frame, 1u);
    EXPECT_EQ(p->decoded_frames, 1u);
    ASSERT_TRUE(DrawAt(p, 5350));
    EXPECT_EQ(p->current_frame, 3u);
    EXPECT_EQ(BoxGrey(p), 40);
    EXPECT_EQ(p->decoded_frames, 2u);
}

TEST_F(AviPlaneTest, RepeatRulesAndRestartAfterTheEnd)
{
    struct Case {
        int32_t repeat;
        int passes; // passes played before the plane removes itself; -1 never
    } cases[] = {{1, 1}, {0, 1}, {3, 3}, {-1, -1}};
    const std::string path = Video("passes.avi", 3);
    for (const Case& c : cases) {
        CZAviPlane* p = OnObject(path, c.repeat);
        ASSERT_TRUE(p->opened);
        ASSERT_TRUE(DrawAt(p, 1000));
        int passes = 0;
        bool alive = true;
        int32_t t = 1000;
        for (int pass = 0; pass < 6 && alive; ++pass) {
            ASSERT_TRUE(DrawAt(p, t += 250)); // frame 2
            EXPECT_EQ(p->current_frame, 2u);
            EXPECT_EQ(BoxGrey(p), 30);
            ++passes;
            const uint32_t decoded = p->decoded_frames;
            alive = DrawAt(p, t += 100); // past the last frame
            if (alive) {
                // Restarted: frame 0 again, decoded since it differs.
                EXPECT_EQ(p->current_frame, 0u);
                EXPECT_EQ(p->play_time, 0);
                EXPECT_EQ(p->decoded_frames, decoded + 1);
                EXPECT_EQ(BoxGrey(p), 10);
            }
        }
        if (c.passes < 0) {
            EXPECT_TRUE(alive) << c.repeat;
        } else {
            EXPECT_FALSE(alive) << c.repeat;
            EXPECT_EQ(passes, c.passes) << c.repeat;
            // Detached from its object at once, freed with the deferred
            // deletions.
            EXPECT_EQ(owner->next, nullptr);
        }
    }
}

TEST_F(AviPlaneTest, SelfRemovalDuringTheInterfacePassFreesThePlane)
{
    const std::string path = Video("tick.avi", 2);
    CZAviPlane* p = OnObject(path, 1);
    owner->bones[0].position = vec3_t(100, 100, 0);
    owner->bones[0].bbox = vec3_t(50, 50, 0);
    const handle_t h = p->Handle();
    // Two frames of 100 ms, drawn by the interface pass of 40 ms frames.
    for (int i = 0; i < 4; ++i)
        Frame(40);
    EXPECT_EQ(ResolveLink(h), p);
    EXPECT_EQ(p->current_frame, 1u);
    for (int i = 0; i < 4; ++i)
        Frame(40);
    EXPECT_EQ(ResolveLink(h), nullptr);
    EXPECT_EQ(owner->next, nullptr);
}

TEST_F(AviPlaneTest, MissingFilesAndEmptyVideosStayClosed)
{
    g_RenderState.contextLive = true;
    LogCapture log;
    std::unique_ptr<CZAviPlane> missing(
        CreateAVIPlane(vec3_t(), vec3_t(), vec3_t(), vec3_t(1, 1, 0), true, "videos\\nothing.avi"));
    EXPECT_FALSE(missing->opened);
    ASSERT_EQ(gl->messageBoxes.size(), 1u);
    EXPECT_EQ(gl->messageBoxes[0].text, "Failed To Open The AVI Stream");
    EXPECT_EQ(gl->messageBoxes[0].caption, "Error");
    EXPECT_EQ(gl->messageBoxes[0].flags, 48u);
    gl->ClearCalls();
    missing->Render(nullptr);
    EXPECT_EQ(gl->Count("glDrawArrays"), 0u);
    EXPECT_FLOAT_EQ(missing->uvsize.x, 1.0f); // untouched

    // No frames: closed without a box, never divided by its count.
    const std::string empty = Video("empty.avi", 0);
    std::unique_ptr<CZAviPlane> none(CreateAVIPlane(vec3_t(), vec3_t(), vec3_t(), vec3_t(), true, empty.c_str()));
    EXPECT_FALSE(none->opened);
    g_GameTime = 500;
    none->Render(nullptr);
    EXPECT_EQ(gl->messageBoxes.size(), 1u);

    // A damaged file: refused with the box.
    Write("broken.avi", "RIFF\x10\0\0\0AVI LIST garbage");
    std::unique_ptr<CZAviPlane> broken(
        CreateAVIPlane(vec3_t(), vec3_t(), vec3_t(), vec3_t(), true, (folder / "broken.avi").string().c_str()));
    EXPECT_FALSE(broken->opened);
    EXPECT_EQ(gl->messageBoxes.size(), 2u);
    const std::string text = log.Text();
    EXPECT_NE(text.find("AVI plane videos\\nothing.avi: file not found"), std::string::npos) << text;
    EXPECT_NE(text.find("empty.avi: no frames, not played"), std::string::npos) << text;
}

TEST_F(AviPlaneTest, FramesLargerThanTheTextureAreScaledToFit)
{
    const std::string path = Video("huge.avi", 1, 10, 2048, 16, true);
    LogCapture log;
    std::unique_ptr<CZAviPlane> p(CreateAVIPlane(vec3_t(), vec3_t(), vec3_t(), vec3_t(1, 1, 0), true, path.c_str()));
    ASSERT_TRUE(p->opened);
    EXPECT_EQ(p->width, 1024);
    EXPECT_EQ(p->height, 8);
    EXPECT_EQ(p->pixels.size(), size_t(1024) * 8 * 4);
    EXPECT_FLOAT_EQ(p->uvsize.x, 0.99f);
    EXPECT_NE(log.Text().find("frames of 2048x16 scaled to 1024x8 to fit the 1024x1024 video texture"),
              std::string::npos)
        << log.Text();
}

TEST_F(AviPlaneTest, DrawingUploadsTheFrameAndDrawsOneQuad)
{
    g_RenderState.contextLive = true;
    CZAviPlane* p = OnObject(Video("draw.avi", 4), -1, false);
    ASSERT_TRUE(p->opened);
    ASSERT_TRUE(DrawAt(p, 100));
    gl->ClearCalls();
    ASSERT_TRUE(DrawAt(p, 250));
    // Not keyed: 24-bit BGR rows.
    EXPECT_TRUE(gl->Has(fakegl::Call("glTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_BGR_EXT, GL_UNSIGNED_BYTE,
                                     static_cast<const void*>(p->pixels.data()))));
    EXPECT_TRUE(gl->Has("glBlendFunc(770,771)"));
    EXPECT_TRUE(gl->Has("glDrawArrays(7,0,4)")); // GL_QUADS
    EXPECT_EQ(p->pixels[0], 255);                // B of the blue corner, untouched
}

TEST_F(AviPlaneTest, ElementReaderAndScriptFunctions)
{
    REQUIRE_SCRIPT_COMPILER();
    const std::string path = Video("scene.avi", 3);
    Xml doc("<avi_plane aviname=\"" + path +
            "\" keying=\"0\" repeat=\"-1\"><position x=\"5\"/><size x=\"64\" y=\"48\"/>"
            "<uvsize x=\"1\" y=\"-1\"/></avi_plane>");
    CZAviPlane plane;
    ASSERT_TRUE(ReadAviPlane(&plane, doc.Root()));
    EXPECT_TRUE(plane.opened);
    EXPECT_EQ(plane.keying, 0);
    EXPECT_EQ(plane.repeat, -1);
    EXPECT_FLOAT_EQ(plane.position.x, 5.0f);
    EXPECT_FLOAT_EQ(plane.size.y, 48.0f);
    EXPECT_FLOAT_EQ(plane.uvsize.y, -(8.0f / 1024.0f - 0.01f));

    // A long name is cut to 63 characters.
    plane.SetAviName(std::string(100, 'a').c_str());
    EXPECT_EQ(std::string(plane.aviname).size(), 63u);

    Write("video.scv", "#include duravo\nvoid ON_CREATE()\n{\n    vec3_t pos; vec3_t size; vec3_t uv; vec3_t uvs;\n"
                       "    size.Assign(64, 48, 0); uvs.Assign(1, -1, 0);\n"
                       "    LINK* p = CreateAVIPlane(pos, size, uv, uvs, true, \"" +
                           path +
                           "\", 2);\n    self->Attach(p);\n"
                           "    scene.CreateAviWindow(pos, size, uv, uvs, false, \"" +
                           path + "\", \"\");\n}\nexport ON_CREATE;\n");
    LogCapture log;
    CZGameObject* obj = ScriptObject("video", "video.scv");
    scene.DispatchMessages();
    const std::string text = log.Text();
    EXPECT_EQ(text.find("not available"), std::string::npos) << text;
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    ASSERT_NE(obj->next, nullptr);
    ASSERT_EQ(obj->next->GetObjectClass(), OBJ_AVI_PLANE);
    const auto* made = static_cast<CZAviPlane*>(obj->next);
    EXPECT_TRUE(made->opened);
    EXPECT_EQ(made->repeat, 2);
    // The window object: unnamed, selectable, in the interface list, with its
    // video part.
    CZGameObject* window = nullptr;
    for (int32_t i = 0; i < scene.interface_objects.Count(); ++i)
        if (scene.interface_objects[i]->next && scene.interface_objects[i]->next->GetObjectClass() == OBJ_AVI_PLANE)
            window = scene.interface_objects[i];
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->selectable, 1);
    EXPECT_FALSE(static_cast<CZAviPlane*>(window->next)->keying);
}
