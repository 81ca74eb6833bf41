// growgen: writes the ground effects of the sample into a base folder:
//   trash/game_seed_00.MEAT3 .. game_seed_30.MEAT3  the 31 seed meshes of the
//       grass field (0..19 grass tufts of crossed blades, 20..30 litter:
//       fallen leaves, twigs and pebbles lying flat), one point = position,
//       normal, texture coordinates (8 floats);
//   trash/game_seed.MAT.TXT and textures/game_seed.tga  their material and
//       texture (grass blades in the left half, litter in the right, cut out
//       by alpha);
//   meshes/grow_meadow.meat3  the grow mesh (collision form) of the sample
//       meadow around the landscape's middle;
//   textures/alfa_blood_02.tga  the blood lakes' texture (a dark red blot,
//       white around it: the lakes are drawn multiplying).
//
//   growgen <base folder>
//
// Deterministic: the same bytes on every run.

#include "duravo/models/meat_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr float kPi = 3.14159265f;

float Hash(int x, int y, int seed)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65536.0f;
}

struct Mesh {
    std::vector<float> points;
    std::vector<uint16_t> indices;

    uint16_t Point(float x, float y, float z, float nx, float ny, float nz, float u, float v)
    {
        const uint16_t i = uint16_t(points.size() / 8);
        const float l = std::sqrt(nx * nx + ny * ny + nz * nz);
        points.insert(points.end(), {x, y, z, nx / l, ny / l, nz / l, u, v});
        return i;
    }
    void Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d) { indices.insert(indices.end(), {a, b, c, a, c, d}); }

    MeatFileData Data() const
    {
        MeatFileData d;
        d.attrib3 = 1;
        d.attrib2 = 1;
        d.materials.push_back({"game_seed", uint32_t(indices.size())});
        d.points = points;
        d.indices = indices;
        return d;
    }
};

// A tuft: `blades` upright quads of the blade texture crossing at the
// origin, `height` tall, leaning a little.
Mesh Tuft(int k)
{
    Mesh m;
    const int blades = 2 + k % 3;
    const float height = 22.0f + 26.0f * Hash(k, 1, 7);
    const float width = 16.0f + 10.0f * Hash(k, 2, 7);
    const float lean = 4.0f * (Hash(k, 3, 7) - 0.5f);
    const float u0 = 0.5f * float(k % 4) / 4.0f, u1 = u0 + 0.125f;
    for (int b = 0; b < blades; ++b) {
        const float a = kPi * float(b) / float(blades) + Hash(k, b, 9);
        const float dx = std::cos(a) * width / 2, dy = std::sin(a) * width / 2;
        const float nx = -std::sin(a), ny = std::cos(a);
        const uint16_t p0 = m.Point(-dx, -dy, 0, nx, ny, 0.3f, u0, 0);
        const uint16_t p1 = m.Point(dx, dy, 0, nx, ny, 0.3f, u1, 0);
        const uint16_t p2 = m.Point(dx + lean, dy, height, nx, ny, 0.3f, u1, 1);
        const uint16_t p3 = m.Point(-dx + lean, -dy, height, nx, ny, 0.3f, u0, 1);
        m.Quad(p0, p1, p2, p3);
    }
    return m;
}

// Litter: one or two small quads lying flat just above the ground, from the
// right half of the texture (leaf, twig or pebble rows).
Mesh Litter(int k)
{
    Mesh m;
    const int pieces = 1 + k % 2;
    const int row = k % 3; // 0 leaves, 1 twigs, 2 pebbles
    const float v0 = float(row) / 3.0f, v1 = v0 + 1.0f / 3.0f;
    for (int p = 0; p < pieces; ++p) {
        const float size = 7.0f + 7.0f * Hash(k, p, 11);
        const float a = 2 * kPi * Hash(k, p, 12);
        const float ox = 10.0f * (Hash(k, p, 13) - 0.5f) * float(p), oy = 10.0f * (Hash(k, p, 14) - 0.5f) * float(p);
        const float c = std::cos(a) * size, s = std::sin(a) * size;
        const float z = 0.6f + 0.2f * float(p);
        const uint16_t q0 = m.Point(ox - c + s, oy - s - c, z, 0, 0, 1, 0.5f, v0);
        const uint16_t q1 = m.Point(ox + c + s, oy + s - c, z, 0, 0, 1, 1.0f, v0);
        const uint16_t q2 = m.Point(ox + c - s, oy + s + c, z, 0, 0, 1, 1.0f, v1);
        const uint16_t q3 = m.Point(ox - c - s, oy - s + c, z, 0, 0, 1, 0.5f, v1);
        m.Quad(q0, q1, q2, q3);
    }
    return m;
}

struct Texel {
    uint8_t r, g, b, a;
};

void WriteTga(const fs::path& path, int w, int h, const std::function<Texel(int, int)>& texel)
{
    std::vector<uint8_t> file(18, 0);
    file[2] = 2;
    file[12] = uint8_t(w & 0xFF);
    file[13] = uint8_t(w >> 8);
    file[14] = uint8_t(h & 0xFF);
    file[15] = uint8_t(h >> 8);
    file[16] = 32;
    file[17] = 8; // eight alpha bits, origin at the bottom left
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Texel t = texel(x, y);
            file.insert(file.end(), {t.b, t.g, t.r, t.a});
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

uint8_t Byte(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); }

// 128 x 128: blades in x < 64 (rows of the image are v, 0 at the bottom),
// litter in x >= 64 (three bands: leaves, twigs, pebbles).
Texel SeedTexel(int x, int y)
{
    if (x < 64) {
        // Eight blades per 16 columns, narrowing to the tip.
        const float v = float(y) / 127.0f;
        const int col = x % 16;
        const float centre = 8.0f + 3.0f * std::sin(float(x / 16) * 1.7f + v * 2.0f);
        const float half = 3.5f * (1.0f - v) + 0.4f;
        const bool blade = std::fabs(float(col) - centre) < half || std::fabs(float((col + 8) % 16) - centre) < half * 0.7f;
        const float shade = 0.7f + 0.3f * v + 0.15f * Hash(x, y / 4, 21);
        return blade ? Texel{Byte(70 * shade), Byte(140 * shade), Byte(40 * shade), 255} : Texel{60, 110, 40, 0};
    }
    const int lx = x - 64;
    const int band = std::min(2, y * 3 / 128);
    const float by = float(y - band * 128 / 3) / (128.0f / 3.0f); // 0..1 within the band
    const float bx = float(lx) / 63.0f;
    const float dx = bx - 0.5f, dy = by - 0.5f;
    const float n = Hash(x / 2, y / 2, 22);
    switch (band) {
    case 0: { // a leaf: an ellipse with a mid rib
        const bool in = dx * dx / 0.2f + dy * dy / 0.09f < 1.0f;
        const bool rib = std::fabs(dy) < 0.02f && in;
        return in ? Texel{Byte((rib ? 120 : 165) + 30 * n), Byte((rib ? 80 : 105) + 20 * n), Byte(35), 255}
                  : Texel{120, 90, 40, 0};
    }
    case 1: { // a twig
        const bool in = std::fabs(dy + 0.15f * dx) < 0.06f && std::fabs(dx) < 0.45f;
        return in ? Texel{Byte(95 + 25 * n), Byte(70 + 15 * n), Byte(45), 255} : Texel{90, 70, 45, 0};
    }
    default: { // a pebble
        const bool in = dx * dx + dy * dy < 0.12f;
        return in ? Texel{Byte(135 + 40 * n), Byte(130 + 40 * n), Byte(125 + 40 * n), 255} : Texel{130, 130, 125, 0};
    }
    }
}

// 64 x 64: a dark red blot with ragged edges on white (white leaves the
// ground as it is when multiplied).
Texel BloodTexel(int x, int y)
{
    const float dx = (float(x) - 31.5f) / 31.5f, dy = (float(y) - 31.5f) / 31.5f;
    const float a = std::atan2(dy, dx);
    const float edge = 0.72f + 0.12f * std::sin(a * 5.0f + 1.0f) + 0.08f * std::sin(a * 9.0f);
    const float r = std::sqrt(dx * dx + dy * dy) / edge;
    if (r >= 1.0f)
        return Texel{255, 255, 255, 0};
    const float soft = std::min(1.0f, (1.0f - r) * 6.0f);
    const float n = Hash(x / 3, y / 3, 31);
    const auto mix = [soft](float inner) { return Byte(255.0f + (inner - 255.0f) * soft); };
    return Texel{mix(120 + 30 * n), mix(8 + 6 * n), mix(10), Byte(255 * soft)};
}

// The meadow: a ring of four trapezoids around the middle of the landscape
// (x, y within 650), leaving the middle (where the creatures and the crate
// stand, within 300) bare. Triangles run counter-clockwise seen from above.
std::vector<uint8_t> Meadow()
{
    const float in = 300.0f, out = 650.0f;
    const std::vector<float> p = {-out, -out, 0, out, -out, 0, out, out, 0, -out, out, 0,
                                  -in,  -in,  0, in,  -in,  0, in,  in,  0, -in,  in,  0};
    std::vector<uint16_t> idx;
    for (uint16_t s = 0; s < 4; ++s) {
        const uint16_t o0 = s, o1 = uint16_t((s + 1) % 4), i0 = uint16_t(4 + s), i1 = uint16_t(4 + (s + 1) % 4);
        idx.insert(idx.end(), {o0, o1, i1, o0, i1, i0});
    }
    return EncodeMeatCollision(p, idx);
}

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: growgen <base folder>\n");
        return 2;
    }
    const fs::path base = argv[1];
    const fs::path trash = base / "trash", textures = base / "textures", meshes = base / "meshes";
    for (const fs::path& p : {trash, textures, meshes})
        fs::create_directories(p);

    bool ok = true;
    for (int k = 0; k < 31; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "game_seed_%02d.MEAT3", k);
        ok &= WriteBytes(trash / name, EncodeMeatFile((k < 20 ? Tuft(k) : Litter(k)).Data()));
    }
    std::ofstream(trash / "game_seed.MAT.TXT", std::ios::binary) << "diffuse_map game_seed\nshader alpha_test\n";
    ok &= bool(std::ofstream(trash / "game_seed.MAT.TXT", std::ios::binary | std::ios::app));
    WriteTga(textures / "game_seed.tga", 128, 128, SeedTexel);
    WriteTga(textures / "alfa_blood_02.tga", 64, 64, BloodTexel);
    ok &= WriteBytes(meshes / "grow_meadow.meat3", Meadow());
    if (!ok) {
        std::fprintf(stderr, "growgen: could not write into %s\n", base.string().c_str());
        return 1;
    }
    return 0;
}
