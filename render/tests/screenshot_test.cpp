// Screenshots of a known frame on the display's real GL: the capture at the
// viewport's size matches the frame pixel by pixel, the written TGA reads
// back as the capture, and a smaller capture keeps the frame's regions.
#include "render/image_tga.h"
#include "render/screenshot.h"
#include "render/tests/image_files.h"
#include "render/tests/texture_gl_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using imagefiles::Bytes;

class ScreenshotTest : public rendertest::RealRendererTest {
protected:
    // The frame: the window cleared to one colour with the lower-left
    // quarter and a 10 x 10 square at (200, 150) in others.
    void DrawFrame()
    {
        // The back buffer is drawn because the capture is expected to read what the frame just
        // drew there; the viewport is set to the full window so the log reports its size.
        g_GL.glDrawBuffer(GL_BACK);
        g_GL.glViewport(0, 0, kWidth, kHeight);
        g_GL.glClearColor(0.2f, 0.4f, 0.6f, 0.0f);
        g_GL.glClear(GL_COLOR_BUFFER_BIT);
        g_GL.glEnable(GL_SCISSOR_TEST);
        // The scissor limits the clear to the lower-left quarter. The square cleared after it
        // lands on top of whatever was there.
        g_GL.glScissor(0, 0, kWidth / 2, kHeight / 2);
        g_GL.glClearColor(1.0f, 0.0f, 0.0f, 0.0f);
        g_GL.glClear(GL_COLOR_BUFFER_BIT);
        g_GL.glScissor(200, 150, 10, 10);
        g_GL.glClearColor(0.0f, 1.0f, 0.0f, 0.0f);
        g_GL.glClear(GL_COLOR_BUFFER_BIT);
        g_GL.glDisable(GL_SCISSOR_TEST);
        // The finish makes every clear complete before the capture reads the pixels back.
        g_GL.glFinish();
    }

    // BGRA of the frame at (x, y), counted from the bottom left.
    static Bytes Expected(int x, int y)
    {
        // The clear colour 0.2, 0.4, 0.6 scales by 255 to R 51, G 102, B 153, so its BGRA is 153,
        // 102, 51. Alpha is expected as 255 even though every clear used alpha 0.
        if (x >= 200 && x < 210 && y >= 150 && y < 160)
            return {0, 255, 0, 255};
        if (x < kWidth / 2 && y < kHeight / 2)
            return {0, 0, 255, 255};
        return {153, 102, 51, 255};
    }
};

TEST_F(ScreenshotTest, CaptureAtTheViewportSizeIsTheFrame)
{
    DrawFrame();
    // The buffer is pre-filled with 7 so that any byte the capture leaves unwritten fails the
    // comparison.
    Bytes capture(size_t(kWidth) * kHeight * 4, 7);
    ASSERT_TRUE(ScreenshotCapture(kWidth, kHeight, capture.data()));
    EXPECT_NE(env_.Log().find("Viewport: 0,0,320,240"), std::string::npos) << env_.Log();
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Rows run from the bottom. For example, pixel (1, 2) starts at byte (2 * kWidth + 1)
            // * 4.
            const uint8_t* p = &capture[(size_t(y) * kWidth + size_t(x)) * 4];
            // Every mismatch is counted, but only the first five are reported, which keeps a
            // wholly wrong capture from flooding the output.
            if (Bytes(p, p + 4) != Expected(x, y) && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " "
                              << int(p[2]) << " " << int(p[3]);
        }
    EXPECT_EQ(wrong, 0);

    // Written as a TGA it reads back as the capture.
    const std::filesystem::path path = env_.folder() / "shot.tga";
    ASSERT_TRUE(WriteScreenshotTga(path.string().c_str(), kWidth, kHeight, capture.data()));
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TgaImage image;
    ASSERT_TRUE(DecodeTga(file.data(), file.size(), image));
    EXPECT_EQ(image.width, uint32_t(kWidth));
    EXPECT_EQ(image.height, uint32_t(kHeight));
    EXPECT_EQ(image.bits, 32u);
    // The decoded pixels must equal the capture byte for byte, which checks both the channel order
    // and the row order of the written file.
    EXPECT_EQ(Bytes(image.pixels, image.pixels + image.size), capture);
}

TEST_F(ScreenshotTest, SmallerCapturesKeepTheRegions)
{
    DrawFrame();
    Bytes capture(160 * 120 * 4, 0);
    // At half the frame size, capture pixel (x, y) covers frame pixels near (2x, 2y). The sample
    // points are chosen inside regions, away from their edges. For example, (102, 77) falls in the
    // 10 x 10 square.
    ASSERT_TRUE(ScreenshotCapture(160, 120, capture.data()));
    auto at = [&capture](int x, int y) {
        const uint8_t* p = &capture[(size_t(y) * 160 + size_t(x)) * 4];
        return Bytes(p, p + 4);
    };
    EXPECT_EQ(at(10, 10), Expected(20, 20));
    EXPECT_EQ(at(150, 110), Expected(300, 220));
    EXPECT_EQ(at(102, 77), Expected(205, 155));
    EXPECT_EQ(at(30, 100), Expected(60, 200));
    // Index 3 of each 4-byte pixel is alpha, so this checks that every pixel is opaque.
    for (size_t i = 3; i < capture.size(); i += 4)
        ASSERT_EQ(capture[i], 255) << i;
}

TEST_F(ScreenshotTest, EmptySizesLeaveTheBufferAlone)
{
    // No frame is drawn here; each call must refuse before touching the buffer.
    Bytes buffer(64, 7);
    EXPECT_FALSE(ScreenshotCapture(0, 10, buffer.data()));
    EXPECT_FALSE(ScreenshotCapture(10, 0, buffer.data()));
    EXPECT_FALSE(ScreenshotCapture(-4, 4, buffer.data()));
    EXPECT_FALSE(ScreenshotCapture(4, 4, nullptr));
    EXPECT_EQ(buffer, Bytes(64, 7));
    EXPECT_FALSE(WriteScreenshotTga((env_.folder() / "x.tga").string().c_str(), 0, 4, buffer.data()));
    // A path through folders that do not exist makes the write fail.
    EXPECT_FALSE(WriteScreenshotTga((env_.folder() / "no" / "such" / "x.tga").string().c_str(), 4, 4, buffer.data()));
}

TEST_F(ScreenshotTest, SavedScreenshotsAreNamedByDateAndCounter)
{
    EXPECT_EQ(ScreenshotFileName("2024_05_06", 3), "screen__2024_05_06__3.tga");
    DrawFrame();
    const std::filesystem::path before = std::filesystem::current_path();
    // SaveScreenshot writes into the current directory, so the test switches into the test folder.
    // It switches back before any ASSERT, so a failure cannot leave the directory changed.
    std::filesystem::current_path(env_.folder());
    const bool saved = SaveScreenshot("2024_05_06", 12);
    std::filesystem::current_path(before);
    ASSERT_TRUE(saved);
    const std::filesystem::path path = env_.folder() / "screen__2024_05_06__12.tga";
    ASSERT_TRUE(std::filesystem::exists(path));
    // The file holds an 18-byte header followed by 4 bytes per pixel, with nothing after them.
    EXPECT_EQ(std::filesystem::file_size(path), 18u + size_t(kWidth) * kHeight * 4);
    {
        // The header: uncompressed true colour, the size, 32 bits, descriptor 0.
        std::ifstream in(path, std::ios::binary);
        Bytes header(18);
        in.read(reinterpret_cast<char*>(header.data()), 18);
        // Byte 2 is image type 2. Bytes 12 to 15 are the width and height, each with its low byte
        // first.
        const Bytes expected = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(kWidth), uint8_t(kWidth >> 8),
                                uint8_t(kHeight), uint8_t(kHeight >> 8), 32, 0};
        EXPECT_EQ(header, expected);
    }

    // A folder that cannot be written: the error is logged.
    std::filesystem::current_path(env_.folder());
    // Slashes in the date turn the file name into a path through missing folders, so the save
    // fails.
    const bool unwritable = SaveScreenshot("no/such/folder", 1);
    std::filesystem::current_path(before);
    EXPECT_FALSE(unwritable);
    EXPECT_NE(env_.Log().find("Error writing screen__no/such/folder__1.tga"), std::string::npos) << env_.Log();
}

} // namespace
