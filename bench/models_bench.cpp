// Models: CPU skinning of a 10,000-point mesh with four weights per point
// against one matrix applied to the same points (position and normal), and
// loading a 65,536-point mesh file against reading its bytes raw.
#include "bench_util.h"

#include "core/log.h"
#include "core/vfs.h"
#include "duravo/game_object.h"
#include "duravo/models/lod3.h"
#include "duravo/models/meat.h"
#include "duravo/models/meat_file.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs once, on the first call (a function-local static). It turns off log echo and makes a temp
// folder named with the process id, so parallel runs do not collide. It then adds that folder as a
// path source, so files written there load by bare name.
const std::filesystem::path& Folder()
{
    static const std::filesystem::path f = [] {
        SetLogEcho(false);
        const std::filesystem::path p =
            std::filesystem::temp_directory_path() / ("qel_models_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        AddPathSource((p.string() + "/").c_str());
        return p;
    }();
    return f;
}

// A grid of points with normals and texture coordinates; with bones, every
// point has four weighted bones.
MeatFileData Grid(int points, uint32_t bones)
{
    MeatFileData d;
    d.attrib3 = 1;
    d.attrib2 = 1;
    for (int i = 0; i < points; ++i) {
        // Eight floats per point on a 256-wide grid: position (x, y, i % 7), normal (0, 0, 1),
        // texture (x / 256, y / 256). For example, point 300 gives (44, 1, 6), (0, 0, 1),
        // (0.171875, 0.00390625).
        const float x = float(i % 256), y = float(i / 256);
        d.points.insert(d.points.end(), {x, y, float(i % 7), 0, 0, 1, x / 256, y / 256});
        // Stores four bone indices as floats, then weights 0.4, 0.3, 0.2 and 0.1, which sum to 1.
        // With four bones, point 5 uses bones 1, 2, 3 and 0.
        if (bones)
            d.skin.insert(d.skin.end(), {float(i % bones), float((i + 1) % bones), float((i + 2) % bones),
                                         float((i + 3) % bones), 0.4f, 0.3f, 0.2f, 0.1f});
    }
    // One triangle per three consecutive points, and leftover points get none. For 65536 points
    // that is 21845 triangles with highest index 65534, which fits in uint16_t.
    for (int i = 0; i + 2 < points; i += 3)
        d.indices.insert(d.indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    d.materials = {{"bench_mat", uint32_t(d.indices.size())}};
    d.bone_count = bones;
    // Each inverse bind is the identity with x translated by -b (column-major, so at m[12]).
    for (uint32_t b = 0; b < bones; ++b)
        d.inverse_binds.insert(d.inverse_binds.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -float(b), 0, 0, 1});
    return d;
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream(Folder() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

constexpr int kSkinPoints = 10000;

struct SkinSetup {
    std::unique_ptr<CZGameObject> owner;
    CZLod3* lod = nullptr;
};

SkinSetup& Skinned()
{
    // Built once and shared by the skinning benchmark and its reference, so both use the same mesh
    // and bones. The load, the buffers and the first update all happen here, outside the timed
    // loops.
    static SkinSetup s = [] {
        SkinSetup setup;
        WriteFile("skin.meat3", EncodeMeatFile(Grid(kSkinPoints, 4)));
        setup.owner = std::make_unique<CZGameObject>();
        setup.owner->SetBoneCount(4);
        for (int b = 0; b < 4; ++b) {
            // Each bone gets its own translation and rotation, so the four weights blend different
            // matrices.
            setup.owner->bones[b].matrix.Mat4Translate(float(b), 1, 2);
            setup.owner->bones[b].matrix.Mat4RotateAxisAngle(10.0f * float(b), 0, 0, 1);
        }
        setup.lod = new CZLod3(setup.owner.get());
        setup.owner->Attach(setup.lod);
        setup.lod->skin_mode = SKIN_DYNAMIC;
        setup.lod->meat = g_MeatCache.GetOrLoad("skin.meat3", -1);
        setup.lod->InitBuffers();
        setup.lod->Update(1);
        return setup;
    }();
    return s;
}

void BM_SkinFourWeights(benchmark::State& state)
{
    CZLod3* lod = Skinned().lod;
    for (auto _ : state) {
        lod->Skin(false);
        benchmark::DoNotOptimize(lod->skinned.data());
    }
}
BENCHMARK(BM_SkinFourWeights);

// The reference: one matrix on every point's position and normal.
void BM_OneMatrixTransform(benchmark::State& state)
{
    const CZMeat* mesh = Skinned().lod->Mesh();
    const mat4_t matrix = Skinned().owner->bones[1].matrix;
    // Copying the vertices gives out the same size and stride, with the texture coordinates left
    // as they are.
    std::vector<float> out = mesh->vertices;
    const int32_t stride = mesh->stride;
    for (auto _ : state) {
        const float* m = matrix.m;
        const float* s = mesh->vertices.data();
        float* o = out.data();
        for (int32_t p = 0; p < mesh->point_count; ++p, s += stride, o += stride) {
            // Positions (offsets 0 to 2) take the translation, while normals (offsets 3 to 5) are
            // only rotated, matching Grid's layout.
            o[0] = m[0] * s[0] + m[4] * s[1] + m[8] * s[2] + m[12];
            o[1] = m[1] * s[0] + m[5] * s[1] + m[9] * s[2] + m[13];
            o[2] = m[2] * s[0] + m[6] * s[1] + m[10] * s[2] + m[14];
            o[3] = m[0] * s[3] + m[4] * s[4] + m[8] * s[5];
            o[4] = m[1] * s[3] + m[5] * s[4] + m[9] * s[5];
            o[5] = m[2] * s[3] + m[6] * s[4] + m[10] * s[5];
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_OneMatrixTransform);

const std::string& BigMesh()
{
    static const std::string name = [] {
        WriteFile("big.meat3", EncodeMeatFile(Grid(65536, 4)));
        return std::string("big.meat3");
    }();
    return name;
}

void BM_LoadMesh65536(benchmark::State& state)
{
    const std::string& name = BigMesh();
    for (auto _ : state) {
        // A fresh mesh each pass, so every load starts empty and its teardown is timed too.
        CZMeat mesh;
        benchmark::DoNotOptimize(LoadMeatFile(mesh, name.c_str()));
    }
}
BENCHMARK(BM_LoadMesh65536)->Unit(benchmark::kMillisecond);

// The reference: the file's bytes read whole into memory.
void BM_RawRead65536(benchmark::State& state)
{
    const std::string& name = BigMesh();
    for (auto _ : state) {
        // Open, size, allocate, read and close are all timed, so the reference goes through the
        // same file layer as the load.
        CZFile file;
        file.Open(name.c_str());
        std::vector<uint8_t> bytes(file.GetSize());
        benchmark::DoNotOptimize(file.Read(bytes.data(), bytes.size()));
        file.Close();
    }
}
BENCHMARK(BM_RawRead65536)->Unit(benchmark::kMillisecond);

class Reporter : public RatioReporter {
    void PrintRatios() override
    {
        PrintRatio("BM_SkinFourWeights", "BM_OneMatrixTransform", 22);
        PrintRatio("BM_LoadMesh65536", "BM_RawRead65536", 22);
    }
};

} // namespace

int main(int argc, char** argv)
{
    Reporter reporter;
    const bool ok = RunBenchmarks(argc, argv, &reporter);
    // The error_code overload keeps a failed removal from throwing; the folder is removed whether
    // or not the benchmarks succeeded.
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return ok ? 0 : 1;
}
