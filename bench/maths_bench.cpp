// The hot maths of the engine against plain float loops written here, so that
// a change that slows matrix products, point transforms, frustum extraction
// or sphere-against-frustum tests shows up as a widening gap.
#include "bench/bench_util.h"
#include "core/maths.h"
#include "duravo/portal_visibility.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Items per batch in every batched benchmark; SetItemsProcessed reports the same count, so engine
// and reference rates are per matrix, point or sphere.
constexpr int kCount = 4096;

// The generator is seeded, so a seed always yields the same matrices; each engine benchmark and
// its reference pass the same seeds and so work on identical inputs.
std::vector<mat4_t> RandomMatrices(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f), move(-50.0f, 50.0f), unit(-1.0f, 1.0f);
    std::vector<mat4_t> out(static_cast<size_t>(n));
    for (mat4_t& m : out) {
        m.Mat4Translate(move(gen), move(gen), move(gen));
        // The axis is (x, y, 1) with x and y in [-1, 1], so it can never be the zero vector.
        m.Mat4RotateAxisAngle(angle(gen), unit(gen), unit(gen), 1.0f);
    }
    return out;
}

// The transform and rotation benchmarks also use this as a plain point or direction, reading only
// centre.
struct Sphere {
    vec3_t centre;
    float radius;
};

// Centres fill a cube of ±300 on each axis. The camera in ViewProjection sits at y = -50 and looks
// along +y, so centres far below that lie behind it. The classification loops therefore mix early
// rejections with full six-plane tests.
std::vector<Sphere> RandomSpheres(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> place(-300.0f, 300.0f), size(0.5f, 20.0f);
    std::vector<Sphere> out(static_cast<size_t>(n));
    for (Sphere& s : out)
        s = {vec3_t(place(gen), place(gen), place(gen)), size(gen)};
    return out;
}

// A camera at (0, -50, 10) looking along +y: a perspective of 55 degrees,
// aspect 4/3, near 1 and far 1000, times the view.
mat4_t ViewProjection()
{
    mat4_t proj;
    // 27.5 degrees is half of the 55-degree field of view.
    const float f = 1.0f / 0.52056705f; // 1 / tan(27.5 degrees)
    // Column-major perspective entries. With f ≈ 1.921, m[0] = f / (4/3) ≈ 1.441. For near 1 and
    // far 1000, m[10] = -(far + near) / (far - near) and m[14] = -2·far·near / (far - near). m[11]
    // = -1 together with m[15] = 0 makes clip w equal to -z of the view-space point.
    proj.m[0] = f / (4.0f / 3.0f);
    proj.m[5] = f;
    proj.m[10] = -1001.0f / 999.0f;
    proj.m[11] = -1.0f;
    proj.m[14] = -2000.0f / 999.0f;
    proj.m[15] = 0.0f;
    mat4_t view;
    view.Mat4RotateAxisAngle(-90.0f, 1, 0, 0); // look along +y with z up
    view.Mat4Translate(0.0f, 50.0f, -10.0f);
    mat4_t vp;
    proj.Mat4Multiply(vp, view);
    return vp;
}

// --- Reference loops ---------------------------------------------------------

void RefMultiply(float* out, const float* a, const float* b)
{
    // Column-major: element (row r, column c) is at c * 4 + r, and out = a × b. For example,
    // out[0] = a[0]b[0] + a[4]b[1] + a[8]b[2] + a[12]b[3]. out is written while a and b are still
    // being read, so it must not alias either.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c * 4 + r] = a[r] * b[c * 4] + a[4 + r] * b[c * 4 + 1] + a[8 + r] * b[c * 4 + 2] +
                             a[12 + r] * b[c * 4 + 3];
}

void RefTransform(float* out, const float* m, const float* p)
{
    // Treats p as a point with w = 1, so the translation m[12..14] is added; there is no divide by
    // w.
    out[0] = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    out[1] = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    out[2] = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
}

void RefRotate(float* out, const float* m, const float* v)
{
    // Treats v as a direction with w = 0, so the translation column plays no part.
    out[0] = m[0] * v[0] + m[4] * v[1] + m[8] * v[2];
    out[1] = m[1] * v[0] + m[5] * v[1] + m[9] * v[2];
    out[2] = m[2] * v[0] + m[6] * v[1] + m[10] * v[2];
}

void RefExtractPlanes(float planes[6][4], const float* m)
{
    // Each plane is row 3 of m plus or minus row r, where row r is m[r], m[r + 4], m[r + 8], m[r +
    // 12]. Side 0 subtracts, so planes[2r] bounds clip coordinate r by w and planes[2r + 1] bounds
    // it by -w. Positive values lie inside.
    for (int r = 0; r < 3; ++r)
        for (int side = 0; side < 2; ++side) {
            const float sign = side == 0 ? -1.0f : 1.0f;
            float* p = planes[2 * r + side];
            for (int c = 0; c < 4; ++c)
                p[c] = m[3 + 4 * c] + sign * m[r + 4 * c];
            // Dividing by the normal's length makes a plane's value at a point its signed
            // distance, which the sphere test compares with a radius.
            const float inv = 1.0f / std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            for (int c = 0; c < 4; ++c)
                p[c] *= inv;
        }
}

// The same outputs as the engine's extraction: the six planes and the eye,
// where planes 0, 1 and 2 meet (Cramer's rule on their normals), in plain
// float arithmetic.
void RefExtractFrustum(float planes[6][4], float eye[3], const float* m)
{
    // Planes 0 and 1 bound x and plane 2 bounds y; for a perspective matrix all three pass through
    // the eye.
    RefExtractPlanes(planes, m);
    const float* n0 = planes[0];
    const float* n1 = planes[1];
    const float* n2 = planes[2];
    auto cross = [](float* out, const float* a, const float* b) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    float n12[3], n20[3], n01[3];
    cross(n12, n1, n2);
    cross(n20, n2, n0);
    cross(n01, n0, n1);
    // den is the triple product n0 · (n1 × n2). It is zero when the three normals are coplanar, so
    // the eye is only defined for a perspective matrix such as ViewProjection's.
    const float den = n0[0] * n12[0] + n0[1] * n12[1] + n0[2] * n12[2];
    // Solves n_i · eye = -d_i for the three planes: eye = -(d0 (n1 × n2) + d1 (n2 × n0) + d2 (n0 ×
    // n1)) / den.
    for (int k = 0; k < 3; ++k)
        eye[k] = (n12[k] * -n0[3] + n20[k] * -n1[3] + n01[k] * -n2[3]) / den;
}

// 0 outside, 1 crossing, 2 inside.
int RefClassifySphere(const float planes[6][4], const float* c, float radius)
{
    // Starts at inside and only moves down. Any plane can turn it into crossing, and the first
    // plane with the whole sphere outside returns 0 at once.
    int result = 2;
    for (int i = 0; i < 6; ++i) {
        const float d = planes[i][0] * c[0] + planes[i][1] * c[1] + planes[i][2] * c[2] + planes[i][3];
        // With radius 5: d = -5 returns 0, d = 3 marks crossing, and d = 5 leaves the sphere
        // inside that plane.
        if (d <= -radius)
            return 0;
        if (d < radius)
            result = 1;
    }
    return result;
}

// The engine's own test, the one its culling calls (same answers).
int EngineClassifySphere(const CZFrustum& f, const vec3_t& c, float radius)
{
    return ClassifySphereFrustum(f, c, radius);
}

// --- Benchmarks --------------------------------------------------------------

void BM_Mat4Multiply(benchmark::State& state)
{
    const std::vector<mat4_t> a = RandomMatrices(kCount, 1), b = RandomMatrices(kCount, 2);
    std::vector<mat4_t> out(static_cast<size_t>(kCount));
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            a[size_t(i)].Mat4Multiply(out[size_t(i)], b[size_t(i)]);
        // DoNotOptimize on the data pointer and ClobberMemory make the stores count as used, so
        // the compiler cannot drop a loop whose output is never read.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Mat4Multiply);

void BM_Mat4MultiplyReference(benchmark::State& state)
{
    const std::vector<mat4_t> a = RandomMatrices(kCount, 1), b = RandomMatrices(kCount, 2);
    std::vector<mat4_t> out(static_cast<size_t>(kCount));
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            RefMultiply(out[size_t(i)].m, a[size_t(i)].m, b[size_t(i)].m);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Mat4MultiplyReference);

void BM_Vec3Transform(benchmark::State& state)
{
    const mat4_t m = RandomMatrices(1, 3)[0];
    const std::vector<Sphere> pts = RandomSpheres(kCount, 4);
    std::vector<vec3_t> out(static_cast<size_t>(kCount));
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[size_t(i)] = pts[size_t(i)].centre.Transform(m);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Vec3Transform);

void BM_Vec3TransformReference(benchmark::State& state)
{
    const mat4_t m = RandomMatrices(1, 3)[0];
    const std::vector<Sphere> pts = RandomSpheres(kCount, 4);
    std::vector<vec3_t> out(static_cast<size_t>(kCount));
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            RefTransform(&out[size_t(i)].x, m.m, &pts[size_t(i)].centre.x);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Vec3TransformReference);

// Directions turned by a bone's matrix, as skinning and the physics do.
void BM_Mat4RotateVector(benchmark::State& state)
{
    const mat4_t m = RandomMatrices(1, 3)[0];
    const std::vector<Sphere> dirs = RandomSpheres(kCount, 6);
    std::vector<vec3_t> out(static_cast<size_t>(kCount));
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[size_t(i)] = m.Mat4RotateVector(dirs[size_t(i)].centre);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Mat4RotateVector);

void BM_Mat4RotateVectorReference(benchmark::State& state)
{
    const mat4_t m = RandomMatrices(1, 3)[0];
    const std::vector<Sphere> dirs = RandomSpheres(kCount, 6);
    std::vector<vec3_t> out(static_cast<size_t>(kCount));
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            RefRotate(&out[size_t(i)].x, m.m, &dirs[size_t(i)].centre.x);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Mat4RotateVectorReference);

void BM_ExtractFrustumPlanes(benchmark::State& state)
{
    // Built once outside the loop, so only the extraction is timed.
    const mat4_t vp = ViewProjection();
    CZFrustum f;
    for (auto _ : state) {
        ExtractFrustumPlanes(f, vp);
        benchmark::DoNotOptimize(&f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ExtractFrustumPlanes);

// The reference computes what the engine's function does, planes and eye
// alike, so the ratio compares like with like.
void BM_ExtractFrustumPlanesReference(benchmark::State& state)
{
    const mat4_t vp = ViewProjection();
    float planes[6][4];
    float eye[3];
    for (auto _ : state) {
        RefExtractFrustum(planes, eye, vp.m);
        // Both outputs are kept, so the eye computation cannot be dropped as unused.
        benchmark::DoNotOptimize(planes);
        benchmark::DoNotOptimize(eye);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ExtractFrustumPlanesReference);

void BM_FrustumSphere(benchmark::State& state)
{
    CZFrustum f;
    // The planes are extracted once and only classification is timed; seed 5 gives the reference
    // the same spheres.
    ExtractFrustumPlanes(f, ViewProjection());
    const std::vector<Sphere> spheres = RandomSpheres(kCount, 5);
    for (auto _ : state) {
        // The results (0, 1 or 2 each) are summed and the sum is kept, so the calls cannot be
        // removed; nothing is stored, so no ClobberMemory is needed.
        int sum = 0;
        for (const Sphere& s : spheres)
            sum += EngineClassifySphere(f, s.centre, s.radius);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FrustumSphere);

void BM_FrustumSphereReference(benchmark::State& state)
{
    float planes[6][4];
    RefExtractPlanes(planes, ViewProjection().m);
    const std::vector<Sphere> spheres = RandomSpheres(kCount, 5);
    for (auto _ : state) {
        int sum = 0;
        for (const Sphere& s : spheres)
            sum += RefClassifySphere(planes, &s.centre.x, s.radius);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FrustumSphereReference);

class Ratios : public RatioReporter {
protected:
    void PrintRatios() override
    {
        // Engine benchmark first, then its reference, by their registered names.
        PrintRatio("BM_Mat4Multiply", "BM_Mat4MultiplyReference", 34);
        PrintRatio("BM_Vec3Transform", "BM_Vec3TransformReference", 34);
        PrintRatio("BM_Mat4RotateVector", "BM_Mat4RotateVectorReference", 34);
        PrintRatio("BM_ExtractFrustumPlanes", "BM_ExtractFrustumPlanesReference", 34);
        PrintRatio("BM_FrustumSphere", "BM_FrustumSphereReference", 34);
    }
};

} // namespace

int main(int argc, char** argv)
{
    Ratios reporter;
    return RunBenchmarks(argc, argv, &reporter) ? 0 : 1;
}
