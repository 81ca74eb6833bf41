// markgen: writes the battle's marks into a base folder: the selection
// crystal ("meshes/cristall.meat3", a double pyramid standing on its lower
// tip, about 40 units high), the order checker ("meshes/checker.meat3", a
// flat ring of 40 units across lying on z 0 with a small cone over it), one
// material for each use ("m_cristall", "m_check_move", "m_check_follow",
// "m_check_attack") and their textures.
//
//   markgen <base folder>
//
// z is up; triangles are wound counter-clockwise seen from outside. The
// output is the same bytes on every run.

#include "duravo/models/meat_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr float kPi = 3.14159265f;

struct V3 {
    float x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Unit(V3 v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0 ? V3{v.x / l, v.y / l, v.z / l} : V3{0, 0, 1};
}

// Flat-shaded triangles of one material.
struct Mesh {
    std::vector<float> points;
    std::vector<uint16_t> indices;

    void Triangle(V3 a, V3 b, V3 c)
    {
        const V3 n = Unit(Cross(b - a, c - a));
        const V3 p[3] = {a, b, c};
        const float uv[3][2] = {{0, 0}, {1, 0}, {0.5f, 1}};
        for (int k = 0; k < 3; ++k) {
            indices.push_back(uint16_t(points.size() / 8));
            points.insert(points.end(), {p[k].x, p[k].y, p[k].z, n.x, n.y, n.z, uv[k][0], uv[k][1]});
        }
    }
    MeatFileData Data(const std::string& material) const
    {
        MeatFileData d;
        d.points = points;
        d.indices = indices;
        d.materials.push_back({material, uint32_t(indices.size())});
        return d;
    }
};

Mesh Crystal()
{
    Mesh m;
    const int sides = 6;
    const V3 top{0, 0, 40}, bottom{0, 0, 0};
    for (int s = 0; s < sides; ++s) {
        const float a0 = 2 * kPi * float(s) / sides, a1 = 2 * kPi * float(s + 1) / sides;
        const V3 p0{12 * std::cos(a0), 12 * std::sin(a0), 16}, p1{12 * std::cos(a1), 12 * std::sin(a1), 16};
        m.Triangle(p0, p1, top);
        m.Triangle(p1, p0, bottom);
    }
    return m;
}

Mesh Checker()
{
    Mesh m;
    const int sides = 16;
    for (int s = 0; s < sides; ++s) {
        const float a0 = 2 * kPi * float(s) / sides, a1 = 2 * kPi * float(s + 1) / sides;
        const V3 i0{14 * std::cos(a0), 14 * std::sin(a0), 2}, i1{14 * std::cos(a1), 14 * std::sin(a1), 2};
        const V3 o0{20 * std::cos(a0), 20 * std::sin(a0), 2}, o1{20 * std::cos(a1), 20 * std::sin(a1), 2};
        m.Triangle(i0, o0, o1);
        m.Triangle(i0, o1, i1);
    }
    // A small cone pointing down at the centre, hovering over the ring.
    const int cone = 6;
    const V3 tip{0, 0, 8};
    for (int s = 0; s < cone; ++s) {
        const float a0 = 2 * kPi * float(s) / cone, a1 = 2 * kPi * float(s + 1) / cone;
        const V3 p0{6 * std::cos(a0), 6 * std::sin(a0), 24}, p1{6 * std::cos(a1), 6 * std::sin(a1), 24};
        m.Triangle(p1, p0, tip);
        m.Triangle(p0, p1, V3{0, 0, 24});
    }
    return m;
}

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

// A 16 x 16 texture of one colour with a lighter diagonal gleam.
bool WriteTga(const fs::path& path, uint8_t r, uint8_t g, uint8_t b)
{
    const int w = 16, h = 16;
    std::vector<uint8_t> file(18, 0);
    file[2] = 2;
    file[12] = w;
    file[14] = h;
    file[16] = 32;
    file[17] = 8;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool gleam = std::abs(x - y) < 3;
            auto lift = [gleam](uint8_t c) { return uint8_t(gleam ? c + (255 - c) / 2 : c); };
            file.insert(file.end(), {lift(b), lift(g), lift(r), 255});
        }
    return WriteBytes(path, file);
}

bool WriteMaterial(const fs::path& folder, const std::string& name, const std::string& texture)
{
    std::ofstream f(folder / (name + ".MAT.TXT"), std::ios::binary);
    f << "diffuse_map " << texture << "\nshader two_side\n";
    return bool(f);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: markgen <base folder>\n");
        return 2;
    }
    const fs::path base = argv[1];
    const fs::path meshes = base / "meshes", textures = base / "textures";
    fs::create_directories(meshes);
    fs::create_directories(textures);
    bool ok = WriteBytes(meshes / "cristall.meat3", EncodeMeatFile(Crystal().Data("m_cristall")));
    const Mesh checker = Checker();
    ok &= WriteBytes(meshes / "checker_move.meat3", EncodeMeatFile(checker.Data("m_check_move")));
    ok &= WriteBytes(meshes / "checker_follow.meat3", EncodeMeatFile(checker.Data("m_check_follow")));
    ok &= WriteBytes(meshes / "checker_attack.meat3", EncodeMeatFile(checker.Data("m_check_attack")));
    ok &= WriteMaterial(meshes, "m_cristall", "cristall");
    ok &= WriteMaterial(meshes, "m_check_move", "check_move");
    ok &= WriteMaterial(meshes, "m_check_follow", "check_follow");
    ok &= WriteMaterial(meshes, "m_check_attack", "check_attack");
    ok &= WriteTga(textures / "cristall.tga", 90, 200, 255);
    ok &= WriteTga(textures / "check_move.tga", 240, 220, 80);
    ok &= WriteTga(textures / "check_follow.tga", 80, 230, 90);
    ok &= WriteTga(textures / "check_attack.tga", 235, 60, 50);
    if (!ok) {
        std::fprintf(stderr, "markgen: could not write into %s\n", base.string().c_str());
        return 1;
    }
    return 0;
}
