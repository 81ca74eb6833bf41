// Texture loading throughput on the display's GL (Mesa llvmpipe under Xvfb
// in the project's runs): a TGA and two DDS files loaded through the texture
// manager (file system, reader checks, upload), each against the floor of a
// raw read of the same file plus the bare GL upload of the same bytes into a
// new texture object. The readers alone (no GL) run without a display.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./bench/bench_texture_bench
#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "core/console.h"
#include "core/log.h"
#include "core/vfs.h"
#include "platform/gl_window.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/image_dds.h"
#include "render/image_tga.h"
#include "render/renderer.h"
#include "render/tests/image_files.h"
#include "render/texture_manager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace imagefiles;

constexpr uint32_t kEdge = 512;

struct Files {
    std::filesystem::path folder;
    Bytes tga, dxt1, bgra;
};

// The three files, written once into a temporary folder that is a file
// source: "bench_tga.tga" (32-bit), "bench_dxt1.dds" (full mipmap chain),
// "bench_bgra.dds" (one level).
Files& BenchFiles()
{
    static Files f = [] {
        Files files;
        files.folder = std::filesystem::temp_directory_path() / ("qel-texture-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(files.folder);
        files.tga = Tga(2, kEdge, kEdge, 32, Pattern(size_t(kEdge) * kEdge * 4));
        files.dxt1 = Dds(DdsFormat::DXT1, kEdge, kEdge, uint32_t(DdsFullChain(kEdge, kEdge)), false,
                         [](int, int level, uint32_t w, uint32_t h) {
                             return Pattern(LevelBytes(DdsFormat::DXT1, w, h), uint32_t(level + 1));
                         });
        files.bgra = Dds(DdsFormat::BGRA, kEdge, kEdge, 0, false,
                         [](int, int, uint32_t w, uint32_t h) { return Pattern(size_t(w) * h * 4, 7); });
        WriteFile(files.folder / "bench_tga.tga", files.tga);
        WriteFile(files.folder / "bench_dxt1.dds", files.dxt1);
        WriteFile(files.folder / "bench_bgra.dds", files.bgra);
        return files;
    }();
    return f;
}

bool g_WindowMade = false;

// The parts of the start-up that textures need: context, extensions and
// path, the built-in textures.
BenchWindow& Window()
{
    static BenchWindow w = [] {
        g_WindowMade = true;
        BenchWindow b;
        if (!std::getenv("DISPLAY"))
            return b;
        g_Console.Construct();
        SetLogEcho(false);
        if (!OpenBenchWindow(b, "QelTextureBench", "texture bench", 320, 240))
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
        AddPathSource(BenchFiles().folder.string().c_str());
        b.ready = true;
        return b;
    }();
    return w;
}

Bytes ReadRaw(const char* name)
{
    CZFile file;
    Bytes bytes;
    if (!file.FindSource(name))
        return bytes;
    file.Open(name);
    bytes.resize(file.GetSize());
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    return bytes;
}

// LoadTexture of one file, released again, with the GL finished each time.
void LoadThroughManager(benchmark::State& state, const char* name, size_t fileBytes)
{
    if (!Window().ready) {
        state.SkipWithError("no GL window (is DISPLAY set?)");
        return;
    }
    for (auto _ : state) {
        const uint32_t texture = g_TextureManager.LoadTexture(name, 0);
        g_GL.glFinish();
        if (texture == g_RenderState.invalidTexture) {
            state.SkipWithError("the file did not load");
            break;
        }
        g_TextureManager.ReleaseTexture(texture, true);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes));
}

// The floor of a file of one 32-bit BGRA image whose pixels start `offset`
// bytes in: a raw read of the file and the bare upload into a new texture.
void RawUploadBgra(benchmark::State& state, const char* name, size_t offset, size_t fileBytes)
{
    if (!Window().ready) {
        state.SkipWithError("no GL window (is DISPLAY set?)");
        return;
    }
    for (auto _ : state) {
        GLuint texture = 0;
        g_GL.glGenTextures(1, &texture);
        const Bytes file = ReadRaw(name);
        g_GL.glBindTexture(GL_TEXTURE_2D, texture);
        g_GL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        g_GL.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kEdge, kEdge, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                          file.data() + offset);
        g_GL.glFinish();
        g_GL.glDeleteTextures(1, &texture);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes));
}

void BM_TgaLoad(benchmark::State& state) { LoadThroughManager(state, "bench_tga", BenchFiles().tga.size()); }
BENCHMARK(BM_TgaLoad)->Unit(benchmark::kMillisecond);

void BM_TgaRawUpload(benchmark::State& state)
{
    RawUploadBgra(state, "bench_tga.tga", kTgaHeaderSize, BenchFiles().tga.size());
}
BENCHMARK(BM_TgaRawUpload)->Unit(benchmark::kMillisecond);

void BM_DdsDxt1Load(benchmark::State& state) { LoadThroughManager(state, "bench_dxt1", BenchFiles().dxt1.size()); }
BENCHMARK(BM_DdsDxt1Load)->Unit(benchmark::kMillisecond);

void BM_DdsDxt1RawUpload(benchmark::State& state)
{
    if (!Window().ready || !TextureCompressionAvailable()) {
        state.SkipWithError("no GL window or no S3TC");
        return;
    }
    for (auto _ : state) {
        GLuint texture = 0;
        g_GL.glGenTextures(1, &texture);
        const Bytes file = ReadRaw("bench_dxt1.dds");
        g_GL.glBindTexture(GL_TEXTURE_2D, texture);
        size_t offset = kDdsHeaderSize;
        uint32_t w = kEdge, h = kEdge;
        for (int level = 0; level < DdsFullChain(kEdge, kEdge); ++level) {
            const GLsizei size = GLsizei(LevelBytes(DdsFormat::DXT1, w, h));
            g_GL.glCompressedTexImage2DARB(GL_TEXTURE_2D, level, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GLsizei(w),
                                           GLsizei(h), 0, size, file.data() + offset);
            offset += size_t(size);
            w = DdsNextEdge(w);
            h = DdsNextEdge(h);
        }
        g_GL.glFinish();
        g_GL.glDeleteTextures(1, &texture);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BenchFiles().dxt1.size()));
}
BENCHMARK(BM_DdsDxt1RawUpload)->Unit(benchmark::kMillisecond);

void BM_DdsBgraLoad(benchmark::State& state) { LoadThroughManager(state, "bench_bgra", BenchFiles().bgra.size()); }
BENCHMARK(BM_DdsBgraLoad)->Unit(benchmark::kMillisecond);

void BM_DdsBgraRawUpload(benchmark::State& state)
{
    RawUploadBgra(state, "bench_bgra.dds", kDdsHeaderSize, BenchFiles().bgra.size());
}
BENCHMARK(BM_DdsBgraRawUpload)->Unit(benchmark::kMillisecond);

// The readers alone, on the files in memory.
void BM_DecodeTga(benchmark::State& state)
{
    const Bytes& file = BenchFiles().tga;
    for (auto _ : state) {
        TgaImage image;
        benchmark::DoNotOptimize(DecodeTga(file.data(), file.size(), image));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_DecodeTga);

void BM_DecodeDds(benchmark::State& state)
{
    const Bytes& file = BenchFiles().dxt1;
    for (auto _ : state) {
        DdsImage image;
        benchmark::DoNotOptimize(DecodeDds(file.data(), file.size(), image));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_DecodeDds);

} // namespace

int main(int argc, char** argv)
{
    if (!RunBenchmarks(argc, argv))
        return 1;
    if (g_WindowMade) {
        g_TextureManager.Clear();
        CloseBenchWindow(Window());
    }
    std::error_code ignored;
    std::filesystem::remove_all(BenchFiles().folder, ignored);
    return 0;
}
