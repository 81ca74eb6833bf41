// Video planes: decoding, converting and keying one 640 x 480 frame and
// uploading it into the shared video texture (CZAviPlane::DecodeFrame), for
// an uncompressed and an MPEG-4 file, against the upload of the same frame
// alone. Both finish the GL each time and count the process's CPU time, so
// the rasteriser's threads are included.
//
//   ratio BM_DecodeKeyUploadRaw   / BM_UploadOnly  (goal 3 or less)
//   ratio BM_DecodeKeyUploadMpeg4 / BM_UploadOnly

#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "core/console.h"
#include "core/log.h"
#include "duravo/elements/avi_plane.h"
#include "platform/gl_window.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/renderer.h"
#include "render/texture_manager.h"
#include "tools/videogen/avi_write.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 50;

std::filesystem::path& Folder()
{
    static std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qel-video-bench-" + std::to_string(::getpid()));
    return folder;
}

// A moving picture: a blue ground keyed away, a box that travels and changes
// colour, and a gradient band, so the codec has real work.
std::string MakeVideo(const char* name, bool compressed)
{
    std::filesystem::create_directories(Folder());
    const std::string path = (Folder() / name).string();
    const AviFormat video{kWidth, kHeight, 25, kFrames, compressed};
    WriteAvi(path, video, [](int k, uint8_t* bgr, int stride) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = bgr + y * stride + x * 3;
                const bool box = x >= 100 + k * 8 && x < 300 + k * 8 && y >= 120 && y < 360;
                const bool band = y >= 400;
                p[0] = box ? uint8_t(40 + k) : band ? uint8_t(x / 3) : 255;
                p[1] = box ? uint8_t(120 + k) : band ? uint8_t(y - 300) : 0;
                p[2] = box ? uint8_t(220 - k) : band ? uint8_t(255 - x / 3) : 0;
            }
    });
    return path;
}

bool g_WindowMade = false;

BenchWindow& Window()
{
    static BenchWindow w = [] {
        g_WindowMade = true;
        BenchWindow b;
        if (!std::getenv("DISPLAY"))
            return b;
        g_Console.Construct();
        SetLogEcho(false);
        if (!OpenBenchWindow(b, "QelVideoBench", "video bench", 320, 240))
            return b;
        LoadPlatformGLDispatch(g_GL);
        g_Renderer.dc = b.dc;
        if (!CreateContextExtended() && !CreateContextClassic(b.dc))
            return b;
        g_RenderState.contextLive = true;
        SetGLDefaults(320, 240);
        g_GLExt.glExtensions = reinterpret_cast<const char*>(g_GL.glGetString(GL_EXTENSIONS));
        if (!ChooseRenderPath(g_Renderer))
            return b;
        CreateBuiltinTextures();
        b.ready = true;
        return b;
    }();
    return w;
}

void DecodeKeyUpload(benchmark::State& state, const char* name, bool compressed)
{
    if (!Window().ready) {
        state.SkipWithError("no GL window (is DISPLAY set?)");
        return;
    }
    const std::string path = MakeVideo(name, compressed);
    std::unique_ptr<CZAviPlane> plane(
        CreateAVIPlane(vec3_t(), vec3_t(640, 480, 0), vec3_t(), vec3_t(1, -1, 0), true, path.c_str(), -1));
    if (!plane->opened) {
        state.SkipWithError("the video did not open");
        return;
    }
    uint32_t k = 0;
    for (auto _ : state) {
        // Forward through the file, as playback goes; back to the start after
        // the last frame.
        k = (k + 1) % uint32_t(kFrames);
        plane->DecodeFrame(k);
        g_GL.glFinish();
    }
}

void BM_DecodeKeyUploadRaw(benchmark::State& state) { DecodeKeyUpload(state, "bench_raw.avi", false); }
BENCHMARK(BM_DecodeKeyUploadRaw)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_DecodeKeyUploadMpeg4(benchmark::State& state) { DecodeKeyUpload(state, "bench_mpeg4.avi", true); }
BENCHMARK(BM_DecodeKeyUploadMpeg4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The parts: decoding and converting alone (the platform's reader), and the
// key alone.
void ReadOnly(benchmark::State& state, const char* name, bool compressed)
{
    const std::string path = MakeVideo(name, compressed);
    CZVideoReader reader;
    if (!reader.Open(path)) {
        state.SkipWithError("the video did not open");
        return;
    }
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    uint32_t k = 0;
    for (auto _ : state) {
        k = (k + 1) % uint32_t(kFrames);
        reader.ReadFrame(k, 32, pixels.data());
    }
}
void BM_ReadFrameRaw(benchmark::State& state) { ReadOnly(state, "read_raw.avi", false); }
BENCHMARK(BM_ReadFrameRaw)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
void BM_ReadFrameMpeg4(benchmark::State& state) { ReadOnly(state, "read_mpeg4.avi", true); }
BENCHMARK(BM_ReadFrameMpeg4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_KeyOnly(benchmark::State& state)
{
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = uint8_t(i * 7);
        pixels[i + 1] = uint8_t(i / 13);
        pixels[i + 2] = uint8_t(i % 251);
    }
    for (auto _ : state) {
        KeyVideoPixels(pixels.data(), size_t(kWidth) * kHeight);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_KeyOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The reference: the same 640 x 480 RGBA rectangle into the shared texture.
void BM_UploadOnly(benchmark::State& state)
{
    if (!Window().ready) {
        state.SkipWithError("no GL window (is DISPLAY set?)");
        return;
    }
    const uint32_t texture =
        g_TextureManager.CreateTextureFromPixels("texture256x256", 0, kVideoTextureEdge, kVideoTextureEdge, 32);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0x80);
    for (auto _ : state) {
        g_GL.glBindTexture(GL_TEXTURE_2D, texture);
        g_GL.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        g_GL.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        g_GL.glFinish();
        pixels[0]++;
    }
    g_TextureManager.ReleaseTexture(texture, false);
}
BENCHMARK(BM_UploadOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

class VideoRatios : public RatioReporter {
protected:
    void PrintRatios() override
    {
        PrintRatio("BM_DecodeKeyUploadRaw", "BM_UploadOnly", 26);
        PrintRatio("BM_DecodeKeyUploadMpeg4", "BM_UploadOnly", 26);
    }
};

} // namespace

int main(int argc, char** argv)
{
    VideoRatios reporter;
    if (!RunBenchmarks(argc, argv, &reporter))
        return 1;
    if (g_WindowMade) {
        g_TextureManager.Clear();
        CloseBenchWindow(Window());
    }
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return 0;
}
