// Ground effects: rebuilding one grass cell at its full budget (65,536 grow
// vertices merged from the seed copies of 5,461 items) against copying the
// cell's 4 MB of vertex bytes; and growing 400 blood lakes with their upload
// against one upload of the 51,200-byte mark buffer, on the display's GL
// (Mesa llvmpipe under Xvfb in the project's runs).
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./bench/bench_ground_effects_bench
#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "core/console.h"
#include "core/log.h"
#include "core/vfs.h"
#include "duravo/elements/grow_field.h"
#include "duravo/elements/grow_place.h"
#include "duravo/elements/wall_marks.h"
#include "duravo/game_object.h"
#include "duravo/models/meat.h"
#include "duravo/models/meat_file.h"
#include "duravo/scene.h"
#include "render/renderer.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

bool g_WindowMade = false;

// Opens the window once, on the first call from a GL benchmark; the lambda sets g_WindowMade so
// main knows whether there is a window to close. When the window is not ready, callers skip their
// benchmark instead of failing.
BenchWindow& Window()
{
    static BenchWindow w = [] {
        g_WindowMade = true;
        BenchWindow b = OpenRendererBenchWindow("QelGroundBench", "ground effects bench", 320, 240, false);
        return b;
    }();
    return w;
}

// ---- the grass cell --------------------------------------------------------------------------

constexpr int32_t kSeedPoints = 12; // a tuft of three crossed quads
// Integer division drops the remainder, so the items fill the cell budget to within fewer than 12
// vertices; for a 65,536-vertex budget that is 5,461 items and 65,532 vertices.
constexpr int32_t kItems = int32_t(kGrowCellMaxVertices) / kSeedPoints;

// Writes a small seed model into a private temporary folder and registers that folder as a path
// source before the cache loads the model. It then points every seed slot of a fresh grow field at
// the model and adds one scattered grass place to a scene.
struct CellFixture {
    CZScene scene;
    std::unique_ptr<CZGrowField> field;
    std::filesystem::path folder;

    CellFixture()
    {
        SetLogEcho(false);
        // The process id in the folder name keeps two runs at once from sharing or deleting each
        // other's seed file.
        folder = std::filesystem::temp_directory_path() / ("qel_ground_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        AddPathSource(folder.string().c_str());
        MeatFileData seed;
        for (int q = 0; q < 3; ++q) {
            // The quads are about 60 degrees apart (0, 60 and 120), each 20 units wide and 30
            // tall.
            const float a = 1.047f * float(q), c = std::cos(a) * 10, s = std::sin(a) * 10;
            const float quad[4][5] = {{-c, -s, 0, 0, 0}, {c, s, 0, 1, 0}, {c, s, 30, 1, 1}, {-c, -s, 30, 0, 1}};
            for (const auto& p : quad)
                seed.points.insert(seed.points.end(), {p[0], p[1], p[2], 0, 0, 1, p[3], p[4]});
            const uint16_t b = uint16_t(4 * q);
            // The quad's four points start at b = 4q and form two triangles, (b, b+1, b+2) and (b,
            // b+2, b+3).
            seed.indices.insert(seed.indices.end(), {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)});
        }
        seed.materials.push_back({"m", uint32_t(seed.indices.size())});
        const std::vector<uint8_t> bytes = EncodeMeatFile(seed);
        std::ofstream(folder / "bench_seed.meat3", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const int32_t id = g_MeatCache.GetOrLoad("bench_seed.meat3", 1000);

        field = std::make_unique<CZGrowField>();
        // Every cell gets its own allocation, so any cell index the rebuild picks refers to a real
        // cell.
        for (auto& c : field->cells)
            c = std::make_unique<CZGrowCell>();
        // Every seed slot holds the same model, so each of the 31 item kinds used below finds a
        // seed.
        field->seeds.fill(id);

        // The global scene must be set before the object is built and added.
        g_Scene = &scene;
        auto* obj = new CZGameObject;
        obj->SetName("meadow");
        obj->SetBoneCount(1);
        auto* place = new CZGrowPlace(obj);
        obj->Attach(place);
        place->scattered = true;
        place->items.resize(size_t(kItems));
        for (int32_t i = 0; i < kItems; ++i) {
            GrowItem& it = place->items[size_t(i)];
            it.kind = uint32_t(i % 31);
            // There are 74 columns 80 units apart. For example, item 5,460 is in column 58 and row
            // 73, at (1690, 2890). The grid spans about -2950 to 2890 on both axes.
            it.position = vec3_t(float(i % 74) * 80.0f - 2950.0f, float(i / 74) * 80.0f - 2950.0f, 0.0f);
            it.rotation = float(i % 360);
            // Sizes step from 0.5 up to 0.96875 in sixteen steps.
            it.size = 0.5f + float(i % 16) / 32.0f;
            it.phase = float(i % 8);
        }
        scene.Add(obj, ADD_DYNAMIC);
    }
    ~CellFixture()
    {
        scene.DeleteAllObjects();
        g_Scene = nullptr;
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing in a destructor.
        std::filesystem::remove_all(folder, ec);
    }
};

CellFixture& Cell()
{
    // The fixture is built once, on first use, and torn down at exit.
    static CellFixture f;
    return f;
}

void BM_CopyCellVertices(benchmark::State& state)
{
    std::vector<GrowVertex> from(kGrowCellMaxVertices), to(kGrowCellMaxVertices);
    for (auto _ : state) {
        // The two calls below keep the optimiser from dropping or merging the copy.
        std::memcpy(to.data(), from.data(), from.size() * sizeof(GrowVertex));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyCellVertices)->Unit(benchmark::kMicrosecond);

void BM_RebuildFullCell(benchmark::State& state)
{
    CellFixture& f = Cell();
    CZGrowCell& cell = *f.field->cells[4];
    cell.x = cell.y = 0;
    for (auto _ : state) {
        f.field->RebuildGrowCell(cell, 1, vec3_t());
        benchmark::DoNotOptimize(cell.vertices.data());
    }
    // The check runs after timing, so a rebuild that dropped items reports an error rather than a
    // fast time.
    if (cell.vertex_count != uint32_t(kItems * kSeedPoints))
        state.SkipWithError("the cell was not filled");
}
BENCHMARK(BM_RebuildFullCell)->Unit(benchmark::kMicrosecond);

// ---- the blood lakes -----------------------------------------------------------------------

CZWallMarks& Marks()
{
    // The lambda runs once. It sizes the mark buffer, creates the GL buffer only when there is a
    // window, and fills every mark slot. Without GL the marks still exist, and the benchmarks
    // skip.
    static CZWallMarks& m = []() -> CZWallMarks& {
        static auto marks = std::make_unique<CZWallMarks>();
        marks->buffer = VertexBufferDesc{0, 1, 1, uint32_t(kMarkVertexBytes)};
        if (Window().ready)
            g_Renderer.CreateBuffer(marks->buffer);
        const vec3_t a(-100, -100, 0), b(100, -100, 0), c(0, 100, 0);
        for (int i = 0; i < kMaxWallMarks; ++i)
            marks->AddWallMark(0, vec3_t(float(i), 0, 0), a, b, c, -1.0f, 1e-9f);
        return *marks;
    }();
    return m;
}

void BM_UploadMarkBuffer(benchmark::State& state)
{
    CZWallMarks& m = Marks();
    if (!Window().ready) {
        state.SkipWithError("no GL");
        return;
    }
    for (auto _ : state) {
        // The whole vertex array is uploaded, and glFlush submits the commands, so the upload cost
        // falls inside the timed loop.
        g_Renderer.UploadBuffer(m.buffer, m.vertices);
        g_GL.glFlush();
    }
}
BENCHMARK(BM_UploadMarkBuffer)->Unit(benchmark::kMicrosecond);

void BM_Update400Marks(benchmark::State& state)
{
    CZWallMarks& m = Marks();
    if (!Window().ready) {
        state.SkipWithError("no GL");
        return;
    }
    for (auto _ : state) {
        // The lakes grow by a hair each frame and never stop.
        if (m.UpdateBloodLakes(16) != kMaxWallMarks)
            state.SkipWithError("a lake stopped");
        g_GL.glFlush();
    }
}
BENCHMARK(BM_Update400Marks)->Unit(benchmark::kMicrosecond);

class Ratios : public RatioReporter {
protected:
    void PrintRatios() override
    {
        PrintRatio("BM_RebuildFullCell", "BM_CopyCellVertices", 20);
        PrintRatio("BM_Update400Marks", "BM_UploadMarkBuffer", 20);
    }
};

} // namespace

int main(int argc, char** argv)
{
    Ratios reporter;
    if (!RunBenchmarks(argc, argv, &reporter))
        return 1;
    // Checking the flag instead of calling Window() keeps a run that filtered out every GL
    // benchmark from opening a window just to close it.
    if (g_WindowMade)
        CloseBenchWindow(Window());
    return 0;
}
