// meshgen: writes the sample's meshes (".meat3"), their materials (".MAT.TXT")
// and textures (TGA) into a base folder, and the scene file of the two sample
// creatures ("models_creatures.xml") whose bones match their meshes.
//
//   meshgen <base folder>
//
// Conventions the engine relies on: z is up; a creature faces -y at heading 0
// (its left side is +x); triangles are wound counter-clockwise seen from
// outside, so that the drawn faces point out and the collision normals
// ((T2 - T0) x (T1 - T0)) point into the solid; bone i's parent is below i.
//
// The skeletons are defined once, in Skeletons() below: the meshes, their
// inverse bind matrices and the creatures' `position`/`bones` blocks are all
// made from those tables. Everything is deterministic: the same bytes on
// every run.

#include "duravo/models/meat_file.h"
#include "tools/meshgen/anims.h"
#include "tools/meshgen/free_walk.h"
#include "tools/meshgen/ragdoll.h"
#include "tools/meshgen/skeletons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace meshgen;

// A deterministic hash noise in [0, 1).
float Hash(int x, int y, int seed)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65536.0f;
}

// ---- mesh building --------------------------------------------------------------------

// Points with position, normal and texture coordinates, skin records and
// triangles, gathered per material.
struct Builder {
    std::vector<float> points;
    std::vector<float> skin;
    std::map<std::string, std::vector<uint16_t>> triangles; // by material, in insertion order below
    std::vector<std::string> order;

    uint16_t Point(V3 p, V3 n, float u, float v, int b0 = 0, float w0 = 1, int b1 = 0, float w1 = 0)
    {
        const uint16_t i = uint16_t(points.size() / 8);
        n = Unit(n);
        points.insert(points.end(), {p.x, p.y, p.z, n.x, n.y, n.z, u, v});
        skin.insert(skin.end(), {float(b0), float(b1), 0, 0, w0, w1, 0, 0});
        return i;
    }
    void Triangle(const std::string& material, uint16_t a, uint16_t b, uint16_t c)
    {
        if (!triangles.count(material))
            order.push_back(material);
        triangles[material].insert(triangles[material].end(), {a, b, c});
    }
    void Quad(const std::string& material, uint16_t a, uint16_t b, uint16_t c, uint16_t d)
    {
        Triangle(material, a, b, c);
        Triangle(material, a, c, d);
    }

    // A closed prism of `sides` sides from a to b (radii ra, rb), its near
    // ring weighted half to bone `b0` and half to `bStart` (the joint), the
    // rest to b0. Drawn faces point outwards.
    void Limb(const std::string& material, V3 a, V3 b, float ra, float rb, int b0, int bStart, int sides = 8)
    {
        const V3 axis = Unit(b - a);
        const V3 helper = std::fabs(axis.z) < 0.9f ? V3{0, 0, 1} : V3{1, 0, 0};
        const V3 u = Unit(Cross(helper, axis));
        const V3 v = Cross(axis, u);
        const int rings = 3;
        std::vector<uint16_t> ring[rings];
        for (int r = 0; r < rings; ++r) {
            const float t = float(r) / float(rings - 1);
            const V3 c = a + (b - a) * t;
            const float rad = ra + (rb - ra) * t;
            for (int s = 0; s <= sides; ++s) {
                const float ang = 2 * kPi * float(s) / float(sides);
                const V3 dir = u * std::cos(ang) + v * std::sin(ang);
                if (r == 0 && bStart != b0)
                    ring[r].push_back(Point(c + dir * rad, dir, float(s) / sides, t, b0, 0.5f, bStart, 0.5f));
                else
                    ring[r].push_back(Point(c + dir * rad, dir, float(s) / sides, t, b0, 1.0f));
            }
        }
        for (int r = 0; r + 1 < rings; ++r)
            for (int s = 0; s < sides; ++s)
                Quad(material, ring[r][size_t(s)], ring[r][size_t(s + 1)], ring[r + 1][size_t(s + 1)],
                     ring[r + 1][size_t(s)]);
        // Caps.
        const uint16_t ca = bStart != b0 ? Point(a, axis * -1.0f, 0.5f, 0, b0, 0.5f, bStart, 0.5f)
                                         : Point(a, axis * -1.0f, 0.5f, 0, b0, 1.0f);
        const uint16_t cb = Point(b, axis, 0.5f, 1, b0, 1.0f);
        for (int s = 0; s < sides; ++s) {
            const float a0 = 2 * kPi * float(s) / float(sides), a1 = 2 * kPi * float(s + 1) / float(sides);
            const V3 d0 = u * std::cos(a0) + v * std::sin(a0), d1 = u * std::cos(a1) + v * std::sin(a1);
            const uint16_t p0 = bStart != b0 ? Point(a + d0 * ra, axis * -1.0f, 0, 0, b0, 0.5f, bStart, 0.5f)
                                             : Point(a + d0 * ra, axis * -1.0f, 0, 0, b0, 1.0f);
            const uint16_t p1 = bStart != b0 ? Point(a + d1 * ra, axis * -1.0f, 1, 0, b0, 0.5f, bStart, 0.5f)
                                             : Point(a + d1 * ra, axis * -1.0f, 1, 0, b0, 1.0f);
            Triangle(material, ca, p1, p0);
            const uint16_t q0 = Point(b + d0 * rb, axis, 0, 1, b0, 1.0f);
            const uint16_t q1 = Point(b + d1 * rb, axis, 1, 1, b0, 1.0f);
            Triangle(material, cb, q0, q1);
        }
    }

    // A sphere (latitude-longitude) of radius r at c, all on bone `bone`,
    // scaled per axis and with its radius disturbed by `rough` (0: smooth).
    void Ball(const std::string& material, V3 c, V3 scale, int bone, int seed = 0, float rough = 0, int slices = 10,
              int stacks = 7)
    {
        std::vector<std::vector<uint16_t>> grid(size_t(stacks + 1));
        for (int i = 0; i <= stacks; ++i) {
            const float phi = kPi * float(i) / float(stacks); // 0 top .. pi bottom
            for (int j = 0; j <= slices; ++j) {
                const float th = 2 * kPi * float(j % slices) / float(slices);
                V3 d{std::sin(phi) * std::cos(th), std::sin(phi) * std::sin(th), std::cos(phi)};
                const float k = 1.0f + rough * (Hash(i == 0 || i == stacks ? 0 : j % slices, i, seed) - 0.5f);
                const V3 p{c.x + d.x * scale.x * k, c.y + d.y * scale.y * k, c.z + d.z * scale.z * k};
                const V3 n{d.x / scale.x, d.y / scale.y, d.z / scale.z};
                grid[size_t(i)].push_back(Point(p, n, float(j) / slices, float(i) / stacks, bone, 1.0f));
            }
        }
        for (int i = 0; i < stacks; ++i)
            for (int j = 0; j < slices; ++j)
                Quad(material, grid[size_t(i)][size_t(j)], grid[size_t(i + 1)][size_t(j)],
                     grid[size_t(i + 1)][size_t(j + 1)], grid[size_t(i)][size_t(j + 1)]);
    }

    // An axis-aligned box with flat faces, all on bone `bone`.
    void Box(const std::string& material, V3 lo, V3 hi, int bone = 0)
    {
        struct Face {
            V3 n, a, b, c, d;
        };
        const Face faces[6] = {
            {{0, 0, 1}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
            {{0, 0, -1}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z}},
            {{1, 0, 0}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}},
            {{-1, 0, 0}, {lo.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}},
            {{0, 1, 0}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}},
            {{0, -1, 0}, {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}},
        };
        for (const Face& f : faces)
            Quad(material, Point(f.a, f.n, 0, 0, bone), Point(f.b, f.n, 1, 0, bone), Point(f.c, f.n, 1, 1, bone),
                 Point(f.d, f.n, 0, 1, bone));
    }

    MeatFileData Data(uint32_t bones, const std::vector<V3>& joints) const
    {
        MeatFileData d;
        d.attrib3 = 1;
        d.attrib2 = 1;
        d.points = points;
        for (const std::string& m : order) {
            const std::vector<uint16_t>& t = triangles.at(m);
            d.materials.push_back({m, uint32_t(t.size())});
            d.indices.insert(d.indices.end(), t.begin(), t.end());
        }
        d.bone_count = bones;
        if (bones > 0) {
            d.skin = skin;
            for (uint32_t b = 0; b < bones; ++b) {
                const V3 j = b < joints.size() ? joints[b] : V3{};
                const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -j.x, -j.y, -j.z, 1};
                d.inverse_binds.insert(d.inverse_binds.end(), m, m + 16);
            }
        }
        return d;
    }
};

// ---- the sample meshes ------------------------------------------------------------------

// Height of the ground above its object's origin: flat within 700 units of
// the centre (where the sample objects stand), hills beyond.
float GroundHeight(float x, float y)
{
    const float r = std::sqrt(x * x + y * y);
    const float rise = r < 700 ? 0.0f : std::min(1.0f, (r - 700) / 600);
    const float hills = 90 * std::sin(x * 0.004f + 1.3f) * std::cos(y * 0.005f) + 60 * std::sin((x + y) * 0.009f) + 90;
    return rise * hills;
}

MeatFileData Ground()
{
    Builder g;
    const int n = 48;
    const float half = 2400;
    const float step = 2 * half / n;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float x = -half + i * step, y = -half + j * step;
            const float e = 5.0f;
            const V3 nrm = Unit({GroundHeight(x - e, y) - GroundHeight(x + e, y),
                                 GroundHeight(x, y - e) - GroundHeight(x, y + e), 2 * e});
            g.Point({x, y, GroundHeight(x, y)}, nrm, float(i) / 4, float(j) / 4);
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const uint16_t a = uint16_t(j * (n + 1) + i);
            g.Quad("m_ground", a, uint16_t(a + 1), uint16_t(a + n + 2), uint16_t(a + n + 1));
        }
    return g.Data(0, {});
}

MeatFileData Rock()
{
    Builder g;
    g.Ball("m_rock", {0, 0, 18}, {45, 35, 32}, 0, 7, 0.35f, 12, 8);
    return g.Data(0, {});
}

MeatFileData Tree()
{
    Builder g;
    g.Limb("m_bark", {0, 0, -10}, {0, 0, 230}, 16, 9, 0, 0, 10);
    g.Ball("m_leaves", {0, 0, 260}, {95, 95, 80}, 0, 3, 0.3f, 14, 9);
    g.Ball("m_leaves", {35, 20, 330}, {60, 60, 55}, 0, 4, 0.3f, 12, 8);
    return g.Data(0, {});
}

MeatFileData Crate()
{
    Builder g;
    g.Box("m_crate", {-30, -30, 0}, {30, 30, 60});
    return g.Data(0, {});
}

// A log lying along its bone's z axis: an eight-sided trunk of radius 14,
// 120 long, round the bone's origin (the physics hull is the octagonal
// prism of the bone's box).
MeatFileData Log()
{
    Builder g;
    g.Limb("m_bark", {0, 0, -60}, {0, 0, 60}, 14, 14, 0, 0, 8);
    return g.Data(0, {});
}

// The sky: a dome seen from inside. The renderer draws it with the views'
// culling (counter-clockwise faces on the screen are dropped), so its
// triangles run clockwise seen from inside.
MeatFileData Sky()
{
    Builder g;
    const int slices = 24, stacks = 8;
    const float r = 1000;
    std::vector<std::vector<uint16_t>> grid(size_t(stacks + 1));
    for (int i = 0; i <= stacks; ++i) {
        const float phi = 0.5f * kPi * float(i) / float(stacks) * 1.1f; // a little below the horizon
        for (int j = 0; j <= slices; ++j) {
            const float th = 2 * kPi * float(j) / float(slices);
            const V3 d{std::sin(phi) * std::cos(th), std::sin(phi) * std::sin(th), std::cos(phi)};
            // Clouds projected from a plane above: denser towards the horizon.
            const float k = 0.35f / (d.z + 0.25f);
            grid[size_t(i)].push_back(g.Point(d * r, d * -1.0f, 0.5f + d.x * k, 0.5f + d.y * k));
        }
    }
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j)
            g.Quad("m_sky", grid[size_t(i)][size_t(j)], grid[size_t(i + 1)][size_t(j)],
                   grid[size_t(i + 1)][size_t(j + 1)], grid[size_t(i)][size_t(j + 1)]);
    return g.Data(0, {});
}

// A creature: a limb from every bone's joint to each child's joint; the
// head and the body get balls.
MeatFileData Creature(const Skeleton& s, const std::string& material)
{
    Builder g;
    const std::vector<V3> j = s.Joints();
    for (size_t c = 1; c < s.bones.size(); ++c) {
        const int p = s.bones[c].parent;
        if (p <= 0)
            continue;
        // The limb of bone p runs from p's joint to child c's joint.
        const float rp = s.bones[size_t(p)].radius, rc = s.bones[c].radius;
        const int grand = s.bones[size_t(p)].parent;
        g.Limb(material, j[size_t(p)], j[c], rp, std::max(rc, rp * 0.7f), p, grand > 0 ? grand : p);
    }
    // Ends: feet, hands and the head get a ball of their own.
    for (size_t b = 1; b < s.bones.size(); ++b) {
        bool hasChild = false;
        for (const BoneDef& o : s.bones)
            hasChild |= o.parent == int(b);
        if (hasChild)
            continue;
        const std::string name = s.bones[b].name;
        const float r = s.bones[b].radius;
        V3 scale{r * 1.3f, r * 1.3f, r * 1.3f};
        V3 at = j[b];
        if (name.find("foot") != std::string::npos) {
            scale = {r * 1.3f, r * 2.4f, r};
            at = at + V3{0, -r, r * 0.8f};
        }
        if (name == "head")
            scale = {r, r * 1.1f, r * 1.25f};
        g.Ball(material, at, scale, int(b));
    }
    return g.Data(uint32_t(s.bones.size()), j);
}

// ---- textures ------------------------------------------------------------------------------

using Texel = std::array<uint8_t, 3>; // r, g, b

void WriteTga(const fs::path& path, int w, int h, const std::function<Texel(int, int)>& texel)
{
    std::vector<uint8_t> file(18, 0);
    file[2] = 2; // uncompressed true colour
    file[12] = uint8_t(w & 0xFF);
    file[13] = uint8_t(w >> 8);
    file[14] = uint8_t(h & 0xFF);
    file[15] = uint8_t(h >> 8);
    file[16] = 32;
    file[17] = 8; // eight alpha bits, origin at the bottom left
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Texel c = texel(x, y);
            file.insert(file.end(), {c[2], c[1], c[0], 255});
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

uint8_t Clamp(float v) { return uint8_t(std::min(255.0f, std::max(0.0f, v))); }

// A base colour with smooth value noise of a few octaves.
std::function<Texel(int, int)> Noisy(float r, float g, float b, float amount, int seed, int cell = 8)
{
    return [=](int x, int y) {
        float n = 0, total = 0;
        for (int o = 0, c = cell; o < 3 && c >= 1; ++o, c /= 2) {
            const int cx = x / c, cy = y / c;
            const float fx = float(x % c) / c, fy = float(y % c) / c;
            const int wrap = 64 / c;
            auto at = [&](int i, int j) { return Hash((i % wrap + wrap) % wrap, (j % wrap + wrap) % wrap, seed + o); };
            const float v = (at(cx, cy) * (1 - fx) + at(cx + 1, cy) * fx) * (1 - fy) +
                            (at(cx, cy + 1) * (1 - fx) + at(cx + 1, cy + 1) * fx) * fy;
            const float weight = 1.0f / float(o + 1);
            n += v * weight;
            total += weight;
        }
        const float k = 1.0f + amount * (n / total - 0.5f) * 2;
        return Texel{Clamp(r * k), Clamp(g * k), Clamp(b * k)};
    };
}

// ---- files -----------------------------------------------------------------------------

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// The views cull the faces that run counter-clockwise on the screen, while
// collision wants solids whose triangles run counter-clockwise seen from
// outside (normals (T2 - T0) x (T1 - T0) into the solid): the sample
// materials are drawn from both sides, so both hold.
void WriteMaterial(const fs::path& folder, const std::string& name, const std::string& texture,
                   const std::string& shader = "two_side")
{
    std::ofstream(folder / (name + ".MAT.TXT"), std::ios::binary)
        << "diffuse_map " << texture << "\nshader " << shader << "\n";
}

// The `position` block of a creature standing at `at`, turned by `heading`
// degrees about z, with its bones as the skeleton defines them.
std::string PositionBlock(const Skeleton& s, V3 at, float heading)
{
    const std::vector<V3> j = s.Joints();
    std::string out;
    char line[256];
    std::snprintf(line, sizeof line, "      <position owner_bone_id=\"0\" bonecount=\"%zu\">\n        <bones>\n",
                  s.bones.size());
    out += line;
    for (size_t b = 0; b < s.bones.size(); ++b) {
        const BoneDef& d = s.bones[b];
        // Bone 0 holds the placement and the box of the whole body.
        V3 pos = d.offset, center{}, box{d.radius, d.radius, d.radius};
        float radius = d.radius * 1.8f;
        V3 rot{};
        if (b == 0) {
            pos = at;
            V3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
            for (const V3& p : j) {
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
            center = (lo + hi) * 0.5f;
            box = (hi - lo) * 0.5f + V3{15, 15, 15};
            radius = Len(box);
            rot = {0, 0, heading};
        }
        std::snprintf(line, sizeof line,
                      "          <bone bone_id=\"%zu\" parent_bone_id=\"%d\" radius=\"%.4f\">\n"
                      "            <position x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/>\n",
                      b, d.parent, double(radius), double(pos.x), double(pos.y), double(pos.z));
        out += line;
        std::snprintf(line, sizeof line,
                      "            <center x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/>\n"
                      "            <bbox x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/>\n",
                      double(center.x), double(center.y), double(center.z), double(box.x), double(box.y),
                      double(box.z));
        out += line;
        std::snprintf(line, sizeof line,
                      "            <rotation x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/>\n"
                      "            <scale x=\"1\" y=\"1\" z=\"1\"/>\n          </bone>\n",
                      double(rot.x), double(rot.y), double(rot.z));
        out += line;
    }
    out += "        </bones>\n      </position>\n";
    return out;
}

// The sample creatures, standing in their rest pose on the flat middle of
// the ground (whose object stands at z = -500).
std::string CreatureScene()
{
    struct Placed {
        const char* object;
        const char* skeleton;
        V3 at;
        float heading;
    };
    const Placed placed[] = {
        {"human", "human", {-120, -80, -500}, 20},
        {"animal", "animal", {140, 20, -500}, -35},
    };
    std::string out = "<scene>\n  <dynamic_objects>\n";
    int uid = 3001;
    for (const Placed& p : placed) {
        const Skeleton* s = nullptr;
        for (const Skeleton& k : Skeletons())
            if (std::string(k.name) == p.skeleton)
                s = &k;
        char line[256];
        std::snprintf(line, sizeof line, "    <object name=\"%s\" UID=\"%d\" superclass=\"monster\">\n", p.object,
                      uid++);
        out += line;
        out += PositionBlock(*s, p.at, p.heading);
        std::snprintf(line, sizeof line, "      <lod3 meatname=\"meshes\\%s.meat3\" fardistance=\"20000\"/>\n",
                      s->name);
        out += line;
        out += "    </object>\n";
    }
    out += "  </dynamic_objects>\n</scene>\n";
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: meshgen <base folder>\n");
        return 2;
    }
    const fs::path base = argv[1];
    const fs::path meshes = base / "meshes", textures = base / "textures", sky = base / "sky";
    for (const fs::path& p : {meshes, textures, sky})
        fs::create_directories(p);

    bool ok = true;
    ok &= WriteBytes(meshes / "ground.meat3", EncodeMeatFile(Ground()));
    ok &= WriteBytes(meshes / "rock.meat3", EncodeMeatFile(Rock()));
    ok &= WriteBytes(meshes / "tree.meat3", EncodeMeatFile(Tree()));
    ok &= WriteBytes(meshes / "crate.meat3", EncodeMeatFile(Crate()));
    ok &= WriteBytes(meshes / "log.meat3", EncodeMeatFile(Log()));
    for (const Skeleton& s : Skeletons())
        ok &= WriteBytes(meshes / (std::string(s.name) + ".meat3"), EncodeMeatFile(Creature(s, std::string("m_") + s.name)));
    ok &= WriteBytes(sky / "sky.meat3", EncodeMeatFile(Sky()));

    WriteMaterial(meshes, "m_ground", "ground");
    WriteMaterial(meshes, "m_rock", "rock");
    WriteMaterial(meshes, "m_bark", "bark");
    WriteMaterial(meshes, "m_leaves", "leaves");
    WriteMaterial(meshes, "m_crate", "crate");
    WriteMaterial(meshes, "m_human", "human");
    WriteMaterial(meshes, "m_animal", "animal");
    WriteMaterial(sky, "m_sky", "sky_clouds", "no_light");

    WriteTga(textures / "ground.tga", 64, 64, Noisy(96, 128, 60, 0.35f, 1));
    WriteTga(textures / "rock.tga", 64, 64, Noisy(130, 126, 120, 0.45f, 2, 4));
    WriteTga(textures / "bark.tga", 64, 64, [](int x, int y) {
        const float stripe = 0.8f + 0.2f * std::sin(float(x) * 0.8f + Hash(x / 4, y / 16, 5) * 2);
        return Texel{Clamp(110 * stripe), Clamp(78 * stripe), Clamp(50 * stripe)};
    });
    WriteTga(textures / "leaves.tga", 64, 64, Noisy(60, 120, 45, 0.6f, 3, 4));
    WriteTga(textures / "crate.tga", 64, 64, [](int x, int y) {
        const bool border = x < 5 || y < 5 || x > 58 || y > 58 || std::abs(x - y) < 3;
        const float grain = 0.85f + 0.15f * Hash(x / 2, y / 8, 9);
        return border ? Texel{Clamp(120 * grain), Clamp(85 * grain), Clamp(45 * grain)}
                      : Texel{Clamp(175 * grain), Clamp(135 * grain), Clamp(80 * grain)};
    });
    WriteTga(textures / "human.tga", 64, 64, Noisy(200, 150, 115, 0.15f, 4));
    WriteTga(textures / "animal.tga", 64, 64, Noisy(140, 95, 55, 0.4f, 6, 2));
    WriteTga(textures / "sky_clouds.tga", 64, 64, [](int x, int y) {
        const Texel c = Noisy(255, 255, 255, 1.0f, 8, 16)(x, y);
        const float cloud = std::max(0.0f, (float(c[0]) - 150.0f) / 105.0f);
        return Texel{Clamp(120 + 135 * cloud), Clamp(175 + 80 * cloud), Clamp(242 + 13 * cloud)};
    });

    std::ofstream(base / "models_creatures.xml", std::ios::binary) << CreatureScene();
    std::ofstream(base / "ragdoll_creatures.xml", std::ios::binary) << RagdollScene(PositionBlock);
    ok &= WriteAnimationSamples(base);
    ok &= WriteFreeWalkSamples(base);
    if (!ok) {
        std::fprintf(stderr, "meshgen: could not write into %s\n", base.string().c_str());
        return 1;
    }
    return 0;
}
