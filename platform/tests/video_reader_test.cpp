// The video reader over generated AVI files: frame count and milliseconds per
// frame, the colour of frame k (bottom-up rows, 24 and 32 bits), going back
// to an earlier frame, a compressed stream, scaling, case-insensitive names,
// and files it must refuse.
#include "platform/video_reader.h"

#include "tools/videogen/avi_write.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

class VideoReaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        static int serial = 0;
        folder = std::filesystem::temp_directory_path() /
                 ("qel_video_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
        std::filesystem::create_directories(folder);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }
    void TearDown() override
    {
        std::filesystem::current_path(previous);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // Frame k: the top half (k * 8, 200 - k * 5, 30), the bottom half grey
    // 100 + k.
    static void Stripes(int k, uint8_t* bgr, int stride, int width, int height)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = bgr + y * stride + x * 3;
                if (y < height / 2) {
                    p[0] = 30;
                    p[1] = uint8_t(200 - k * 5);
                    p[2] = uint8_t(k * 8);
                } else {
                    p[0] = p[1] = p[2] = uint8_t(100 + k);
                }
            }
    }

    std::string Make(const std::string& name, AviFormat video)
    {
        std::string error;
        const AviFormat s = video;
        EXPECT_TRUE(WriteAvi((folder / name).string(), video,
                             [s](int k, uint8_t* bgr, int stride) { Stripes(k, bgr, stride, s.width, s.height); },
                             &error))
            << error;
        return name;
    }

    std::filesystem::path folder, previous;
};

// B, G, R of pixel (x, row) of a bottom-up picture.
const uint8_t* Pixel(const std::vector<uint8_t>& picture, int width, int bits, int x, int row)
{
    return &picture[size_t(row) * size_t(CZVideoReader::RowBytes(width, bits)) + size_t(x) * size_t(bits / 8)];
}

} // namespace

TEST_F(VideoReaderTest, FrameCountAndMillisecondsPerFrame)
{
    struct Case {
        int fps, frames, ms;
    } cases[] = {{10, 20, 100}, {25, 7, 40}, {30, 60, 33}, {15, 1, 67}};
    for (const Case& c : cases) {
        const std::string name = Make("count_" + std::to_string(c.fps) + ".avi", {16, 8, c.fps, c.frames, false});
        CZVideoReader reader;
        std::string error;
        ASSERT_TRUE(reader.Open(name, &error)) << error;
        EXPECT_EQ(reader.FrameCount(), uint32_t(c.frames)) << c.fps;
        EXPECT_EQ(reader.MsPerFrame(), c.ms) << c.fps;
        EXPECT_EQ(reader.Width(), 16);
        EXPECT_EQ(reader.Height(), 8);
    }
}

TEST_F(VideoReaderTest, FrameKIsBottomUpInBothPixelSizes)
{
    Make("stripes.avi", {6, 4, 10, 12, false});
    CZVideoReader reader;
    ASSERT_TRUE(reader.Open("stripes.avi"));
    for (int bits : {24, 32}) {
        // Rows of six 24-bit pixels are padded from 18 to 20 bytes.
        std::vector<uint8_t> picture(size_t(CZVideoReader::RowBytes(6, bits)) * 4, 0xEE);
        for (uint32_t k : {0u, 3u, 11u}) {
            ASSERT_TRUE(reader.ReadFrame(k, bits, picture.data())) << k;
            // The first row in memory is the bottom of the picture.
            const uint8_t* bottom = Pixel(picture, 6, bits, 5, 0);
            EXPECT_EQ(bottom[0], 100 + k);
            EXPECT_EQ(bottom[1], 100 + k);
            EXPECT_EQ(bottom[2], 100 + k);
            const uint8_t* top = Pixel(picture, 6, bits, 0, 3);
            EXPECT_EQ(top[0], 30) << k;
            EXPECT_EQ(top[1], 200 - k * 5) << k;
            EXPECT_EQ(top[2], k * 8) << k;
        }
        if (bits == 24) {
            EXPECT_EQ(picture[18], 0xEE); // the padding is not written
        }
    }
    EXPECT_EQ(CZVideoReader::RowBytes(6, 24), 20);
    EXPECT_EQ(CZVideoReader::RowBytes(6, 32), 24);
}

TEST_F(VideoReaderTest, AnEarlierFrameGoesBackToTheStart)
{
    Make("back.avi", {8, 4, 10, 10, false});
    CZVideoReader reader;
    ASSERT_TRUE(reader.Open("back.avi"));
    std::vector<uint8_t> picture(size_t(CZVideoReader::RowBytes(8, 24)) * 4);
    ASSERT_TRUE(reader.ReadFrame(7, 24, picture.data()));
    ASSERT_TRUE(reader.ReadFrame(7, 24, picture.data())); // the same frame again: no rewind
    ASSERT_TRUE(reader.ReadFrame(9, 24, picture.data()));
    EXPECT_EQ(reader.Rewinds(), 0u);
    ASSERT_TRUE(reader.ReadFrame(2, 24, picture.data()));
    EXPECT_EQ(reader.Rewinds(), 1u);
    EXPECT_EQ(Pixel(picture, 8, 24, 0, 0)[0], 102);
    ASSERT_TRUE(reader.ReadFrame(0, 24, picture.data()));
    EXPECT_EQ(reader.Rewinds(), 2u);
    EXPECT_EQ(Pixel(picture, 8, 24, 0, 0)[0], 100);
    // Past the last frame: refused, the picture kept.
    std::string error;
    EXPECT_FALSE(reader.ReadFrame(10, 24, picture.data(), &error));
    EXPECT_NE(error.find("frame 10"), std::string::npos) << error;
    EXPECT_TRUE(reader.ReadFrame(4, 24, picture.data()));
    EXPECT_EQ(Pixel(picture, 8, 24, 0, 0)[0], 104);
}

TEST_F(VideoReaderTest, CompressedFramesKeepTheirColours)
{
    Make("mpeg4.avi", {64, 48, 25, 26, true});
    CZVideoReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open("MPEG4.AVI", &error)) << error; // found case-insensitively
    EXPECT_EQ(reader.FrameCount(), 26u);
    EXPECT_EQ(reader.MsPerFrame(), 40);
    std::vector<uint8_t> picture(size_t(CZVideoReader::RowBytes(64, 32)) * 48);
    for (uint32_t k : {5u, 25u, 1u}) {
        ASSERT_TRUE(reader.ReadFrame(k, 32, picture.data())) << k;
        const uint8_t* top = Pixel(picture, 64, 32, 32, 36);
        EXPECT_NEAR(top[2], k * 8, 6) << k;
        EXPECT_NEAR(top[1], 200 - k * 5, 6) << k;
        EXPECT_NEAR(Pixel(picture, 64, 32, 32, 10)[1], 100 + k, 6) << k;
    }
}

TEST_F(VideoReaderTest, FramesScaleToTheOutputSize)
{
    Make("big.avi", {40, 20, 10, 2, false});
    CZVideoReader reader;
    ASSERT_TRUE(reader.Open("big.avi"));
    EXPECT_FALSE(reader.SetOutputSize(0, 10));
    ASSERT_TRUE(reader.SetOutputSize(20, 10));
    EXPECT_EQ(reader.OutputWidth(), 20);
    std::vector<uint8_t> picture(size_t(CZVideoReader::RowBytes(20, 24)) * 10);
    ASSERT_TRUE(reader.ReadFrame(1, 24, picture.data()));
    EXPECT_EQ(Pixel(picture, 20, 24, 10, 1)[0], 101);
    EXPECT_EQ(Pixel(picture, 20, 24, 10, 8)[1], 195);
}

TEST_F(VideoReaderTest, MissingAndBrokenFilesAreRefused)
{
    CZVideoReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open("missing.avi", &error));
    EXPECT_EQ(error, "file not found");
    EXPECT_FALSE(reader.Open("", &error));

    std::ofstream(folder / "text.avi") << "RIFF this is not a video at all";
    EXPECT_FALSE(reader.Open("text.avi", &error));
    EXPECT_FALSE(reader.IsOpen());

    // A real file cut in the middle of its frames: it opens or is refused,
    // no frame read crashes, and frames past the cut show the last one there.
    Make("whole.avi", {32, 16, 10, 10, false});
    std::ifstream in(folder / "whole.avi", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(folder / "cut.avi", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    if (reader.Open("cut.avi", &error)) {
        std::vector<uint8_t> picture(size_t(CZVideoReader::RowBytes(32, 24)) * 16);
        int read = 0;
        for (uint32_t k = 0; k < reader.FrameCount() + 2; ++k)
            read += reader.ReadFrame(k, 24, picture.data()) ? 1 : 0;
        EXPECT_LE(read, 10);
        EXPECT_TRUE(reader.ReadFrame(0, 24, picture.data()));
    }
    // Closed: nothing to read.
    reader.Close();
    std::vector<uint8_t> picture(64);
    EXPECT_FALSE(reader.ReadFrame(0, 24, picture.data(), &error));
    EXPECT_EQ(reader.FrameCount(), 0u);
    EXPECT_EQ(reader.MsPerFrame(), 0);
}

TEST_F(VideoReaderTest, OnlyAviFilesAreOpened)
{
    // A playlist that names another file must not be followed.
    std::ofstream(folder / "list.avi") << "#EXTM3U\n#EXTINF:1,\nstripes.avi\n";
    CZVideoReader reader;
    EXPECT_FALSE(reader.Open("list.avi"));
}
