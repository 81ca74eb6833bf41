// arenagen: makes the arena levels of the sample campaign other than the
// cave. For each level of the level table (by its scene name without
// ".xml", e.g. "level_01_savan"):
//   - meshes\<level>.meat3: the ground (a flat field reaching to the horizon)
//     with the level's rocks and trees, and its materials
//     (meshes\m_<level>_ground.MAT.TXT, _rock, _trunk, _crown);
//   - textures\<level>_ground.tga, _rock, _trunk, _crown;
//   - "tribe_marks.xml": for each human model the pool object "<model>_lods"
//     whose parts mark a person's tribe (the arena build attaches them): a
//     ring of the tribe's colour round the feet (meshes\<model>_<totem>.meat3)
//     and its totem sign over the head (meshes\<model>_<totem>_tot.meat3),
//     with the materials m_tribe_<totem> and textures tribe_<totem>;
//   - textures\env_map.tga: the sky that shiny surfaces reflect (the
//     renderer's environment map), a blue fading to white at the horizon;
//   - maps\<level>.map and its V_MAP maps\<level>.map_v: 128 x 128 cells over
//     2560 x 2560 units round the origin (the MAP rows from the top down, the
//     V_MAP rows from the bottom up), the rocks and tree trunks blocked, the
//     shade under the crowns dim.
//
//   arenagen <base folder>
//
// The rocks and trees keep out of the middle of the field, where the
// stories place the two sides. Deterministic: the same bytes on every run.

#include "duravo/models/meat_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kCells = 128;
constexpr float kHalf = 1280.0f;                  // half the side of the path grid
constexpr float kCell = 2.0f * kHalf / kCells;    // 20 units
constexpr float kField = 9000.0f;                 // half the side of the ground

struct Box {
    float x0, y0, z0, x1, y1, z1;
    std::string material;
};

// A mesh of axis-aligned boxes, one material group per material in order of
// first use; faces wound counter-clockwise seen from outside.
std::vector<uint8_t> BoxMesh(const std::vector<Box>& boxes)
{
    MeatFileData d;
    std::vector<std::string> order;
    for (const Box& b : boxes)
        if (std::find(order.begin(), order.end(), b.material) == order.end())
            order.push_back(b.material);
    for (const std::string& m : order) {
        MeatFileMaterial mat;
        mat.name = m;
        for (const Box& b : boxes) {
            if (m != b.material)
                continue;
            const float x[2] = {b.x0, b.x1}, y[2] = {b.y0, b.y1}, z[2] = {b.z0, b.z1};
            struct Face {
                float n[3];
                int c[4][3];
            };
            static const Face faces[6] = {
                {{1, 0, 0}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},
                {{-1, 0, 0}, {{0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 1}}},
                {{0, 1, 0}, {{1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}}},
                {{0, -1, 0}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
                {{0, 0, 1}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
                {{0, 0, -1}, {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}},
            };
            // The big ground repeats its texture every 400 units.
            const float su = std::max(1.0f, (b.x1 - b.x0) / 400.0f), sv = std::max(1.0f, (b.y1 - b.y0) / 400.0f);
            for (const Face& f : faces) {
                const uint16_t base = uint16_t(d.points.size() / 8);
                const float uv[4][2] = {{0, 0}, {su, 0}, {su, sv}, {0, sv}};
                for (int k = 0; k < 4; ++k)
                    d.points.insert(d.points.end(), {x[f.c[k][0]], y[f.c[k][1]], z[f.c[k][2]], f.n[0], f.n[1], f.n[2],
                                                     uv[k][0], uv[k][1]});
                d.indices.insert(d.indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base,
                                                   uint16_t(base + 2), uint16_t(base + 3)});
                mat.index_count += 6;
            }
        }
        d.materials.push_back(mat);
    }
    return EncodeMeatFile(d);
}

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

using Rgb = std::array<uint8_t, 3>;

// A 32 x 32 texture of one colour with a little noise.
bool WriteTga(const fs::path& path, const Rgb& rgb, uint32_t seed)
{
    const int w = 32, h = 32;
    std::vector<uint8_t> file(18, 0);
    file[2] = 2;
    file[12] = uint8_t(w);
    file[14] = uint8_t(h);
    file[16] = 32;
    file[17] = 8;
    uint32_t s = seed * 2654435761u + 1u;
    for (int i = 0; i < w * h; ++i) {
        s = s * 1664525u + 1013904223u;
        const float k = 0.85f + 0.3f * float((s >> 16) & 0xFF) / 255.0f;
        auto c = [&](uint8_t v) { return uint8_t(std::min(255.0f, float(v) * k)); };
        file.insert(file.end(), {c(rgb[2]), c(rgb[1]), c(rgb[0]), 255});
    }
    return WriteBytes(path, file);
}

struct Level {
    const char* name;
    Rgb ground, rock, trunk, crown;
    int rocks, trees;
    float crownSize; // half the side of a crown
    float treeHeight;
};

// The levels of the level table other than the cave and the impassable
// places, in level-table file order.
const Level kLevels[] = {
    {"level_01_savan", {188, 168, 92}, {150, 132, 110}, {96, 70, 44}, {104, 132, 58}, 4, 4, 95.0f, 260.0f},
    {"level_02_hvoyniy", {70, 104, 56}, {112, 110, 104}, {82, 58, 38}, {34, 78, 44}, 2, 12, 60.0f, 420.0f},
    {"level_03_list", {86, 134, 62}, {118, 114, 104}, {92, 66, 42}, {70, 138, 52}, 2, 9, 90.0f, 330.0f},
    {"level_04_lug", {94, 162, 72}, {130, 126, 116}, {92, 66, 42}, {62, 130, 50}, 3, 3, 85.0f, 300.0f},
    {"level_05_boloto", {82, 98, 62}, {96, 100, 90}, {70, 58, 40}, {66, 92, 50}, 2, 5, 70.0f, 240.0f},
    {"level_06_smesh", {76, 122, 58}, {116, 112, 104}, {88, 62, 40}, {52, 110, 50}, 2, 10, 75.0f, 370.0f},
    {"level_07_hills", {112, 144, 72}, {128, 122, 110}, {90, 64, 42}, {72, 124, 54}, 6, 3, 80.0f, 300.0f},
    {"level_08_desert", {204, 182, 124}, {176, 148, 110}, {110, 86, 56}, {120, 128, 70}, 5, 1, 50.0f, 220.0f},
    {"level_09_mount", {122, 118, 108}, {96, 92, 88}, {80, 60, 42}, {50, 92, 56}, 9, 2, 60.0f, 360.0f},
};

struct Rand {
    uint32_t s;
    uint32_t Next()
    {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    // A value in [lo, hi).
    float In(float lo, float hi) { return lo + (hi - lo) * float(Next() % 10000) / 10000.0f; }
};

struct Obstacle {
    float x, y, half; // centre and half the side of what blocks the path
    bool tree;
};

// Somewhere on the field outside the middle (where the two sides stand) and
// clear of the obstacles already placed.
bool PlaceObstacle(Rand& r, std::vector<Obstacle>& placed, float half, bool tree)
{
    for (int tries = 0; tries < 200; ++tries) {
        const float x = r.In(-kHalf + 160.0f, kHalf - 160.0f), y = r.In(-kHalf + 160.0f, kHalf - 160.0f);
        if (std::fabs(x) < 560.0f && std::fabs(y) < 620.0f)
            continue;
        bool clear = true;
        for (const Obstacle& o : placed)
            clear &= std::fabs(o.x - x) > o.half + half + 120.0f || std::fabs(o.y - y) > o.half + half + 120.0f;
        if (!clear)
            continue;
        placed.push_back({x, y, half, tree});
        return true;
    }
    return false;
}

bool MakeLevel(const fs::path& base, const Level& lv, uint32_t seed)
{
    const std::string name = lv.name;
    Rand r{seed * 7919u + 17u};
    std::vector<Obstacle> placed;
    std::vector<Box> boxes = {{-kField, -kField, -12.0f, kField, kField, 0.0f, "m_" + name + "_ground"}};
    for (int k = 0; k < lv.rocks; ++k) {
        const float half = r.In(40.0f, 90.0f);
        if (!PlaceObstacle(r, placed, half, false))
            continue;
        const Obstacle& o = placed.back();
        const float h = half * r.In(0.9f, 1.6f);
        boxes.push_back({o.x - half, o.y - half, -5.0f, o.x + half, o.y + half, h, "m_" + name + "_rock"});
        // A smaller stone on top, a little aside.
        const float q = half * 0.55f, dx = r.In(-0.3f, 0.3f) * half, dy = r.In(-0.3f, 0.3f) * half;
        boxes.push_back({o.x + dx - q, o.y + dy - q, h - 2.0f, o.x + dx + q, o.y + dy + q, h + q, "m_" + name + "_rock"});
    }
    for (int k = 0; k < lv.trees; ++k) {
        if (!PlaceObstacle(r, placed, 22.0f, true))
            continue;
        const Obstacle& o = placed.back();
        const float h = lv.treeHeight * r.In(0.85f, 1.15f), c = lv.crownSize * r.In(0.85f, 1.15f);
        boxes.push_back({o.x - 12.0f, o.y - 12.0f, -5.0f, o.x + 12.0f, o.y + 12.0f, h * 0.6f, "m_" + name + "_trunk"});
        boxes.push_back({o.x - c, o.y - c, h * 0.45f, o.x + c, o.y + c, h, "m_" + name + "_crown"});
        boxes.push_back({o.x - c * 0.6f, o.y - c * 0.6f, h - 2.0f, o.x + c * 0.6f, o.y + c * 0.6f, h + c * 0.7f,
                         "m_" + name + "_crown"});
    }

    const fs::path meshes = base / "meshes", textures = base / "textures", maps = base / "maps";
    bool ok = WriteBytes(meshes / (name + ".meat3"), BoxMesh(boxes));
    const char* parts[4] = {"ground", "rock", "trunk", "crown"};
    const Rgb colours[4] = {lv.ground, lv.rock, lv.trunk, lv.crown};
    for (int k = 0; k < 4; ++k) {
        const std::string tex = name + "_" + parts[k];
        ok &= WriteText(meshes / ("m_" + tex + ".MAT.TXT"), "diffuse_map " + tex + "\nshader two_side\n");
        ok &= WriteTga(textures / (tex + ".tga"), colours[k], seed * 4u + uint32_t(k));
    }

    // The path map: a cell is blocked when its centre lies within an
    // obstacle's square widened by half a cell; the V_MAP is dim under the
    // crowns.
    std::vector<uint8_t> map(size_t(kCells * kCells)), light(size_t(kCells * kCells));
    for (int y = 0; y < kCells; ++y) {
        for (int x = 0; x < kCells; ++x) {
            const float cx = -kHalf + (float(x) + 0.5f) * kCell, cy = -kHalf + (float(y) + 0.5f) * kCell;
            bool blocked = false, shade = false;
            for (const Obstacle& o : placed) {
                const float dx = std::fabs(cx - o.x), dy = std::fabs(cy - o.y);
                blocked |= dx < o.half + kCell * 0.5f && dy < o.half + kCell * 0.5f;
                shade |= o.tree && dx < lv.crownSize && dy < lv.crownSize;
            }
            map[size_t((kCells - 1 - y) * kCells + x)] = blocked ? 0 : 1;
            light[size_t(y * kCells + x)] = blocked ? 48 : shade ? 150 : 255;
        }
    }
    ok &= WriteBytes(maps / (name + ".map"), map);
    ok &= WriteBytes(maps / (name + ".map_v"), light);
    return ok;
}

// The human models as the arena build names them, and the tribes' totems
// in brood order with their colours.
const char* const kHumanModels[] = {"01_Shaman",  "02_Shaman",  "03_Youngman",   "04_Youngman",
                                    "05_Warrior", "06_Warrior", "07_WomenYoung", "08_WomenAdult"};
struct Totem {
    const char* name;
    Rgb colour;
};
const Totem kTotems[] = {{"02_deer", {214, 176, 64}},
                         {"03_bear", {150, 70, 40}},
                         {"04_wolf", {120, 130, 150}},
                         {"01_mamont", {60, 120, 200}},
                         {"05_leopard", {220, 120, 40}}};

bool MakeTribeMarks(const fs::path& base)
{
    bool ok = true;
    for (const Totem& t : kTotems) {
        const std::string m = std::string("m_tribe_") + t.name;
        ok &= WriteText(base / "meshes" / (m + ".MAT.TXT"), std::string("diffuse_map tribe_") + t.name + "\nshader two_side\n");
        ok &= WriteTga(base / "textures" / (std::string("tribe_") + t.name + ".tga"), t.colour, 900u + uint32_t(t.name[1]));
    }
    std::string xml = "<!-- Written by tools/arenagen: the marks of a person's tribe, parts of the\n"
                      "     models' \"_lods\" pool objects that the arena build attaches to the\n"
                      "     people. -->\n"
                      "<scene>\n  <pool_objects>\n";
    int uid = 49000;
    for (const char* model : kHumanModels) {
        char head[512];
        std::snprintf(head, sizeof head,
                      "    <object name=\"%s_lods\" UID=\"%d\">\n"
                      "      <position owner_bone_id=\"0\" bonecount=\"1\">\n        <bones>\n"
                      "          <bone bone_id=\"0\" parent_bone_id=\"-1\" radius=\"60\"><position x=\"0\" y=\"0\" "
                      "z=\"0\"/><bbox x=\"30\" y=\"30\" z=\"100\"/></bone>\n"
                      "        </bones>\n      </position>\n",
                      model, uid++);
        xml += head;
        for (const Totem& t : kTotems) {
            const std::string mat = std::string("m_tribe_") + t.name;
            const std::string part = std::string(model) + "_" + t.name;
            // The ring round the feet.
            const float r = 28.0f, w = 4.0f;
            ok &= WriteBytes(base / "meshes" / (part + ".meat3"),
                             BoxMesh({{-r, -r, 1.0f, r, -r + w, 3.0f, mat},
                                      {-r, r - w, 1.0f, r, r, 3.0f, mat},
                                      {-r, -r + w, 1.0f, -r + w, r - w, 3.0f, mat},
                                      {r - w, -r + w, 1.0f, r, r - w, 3.0f, mat}}));
            // The totem's sign over the head.
            ok &= WriteBytes(base / "meshes" / (part + "_tot.meat3"),
                             BoxMesh({{-6.0f, -1.0f, 196.0f, 6.0f, 1.0f, 208.0f, mat}}));
            xml += "      <lod3 meatname=\"meshes\\" + part + ".meat3\" fardistance=\"20000\"/>\n";
            xml += "      <lod3 meatname=\"meshes\\" + part + "_tot.meat3\" fardistance=\"20000\"/>\n";
        }
        xml += "    </object>\n";
    }
    xml += "  </pool_objects>\n</scene>\n";
    ok &= WriteText(base / "tribe_marks.xml", xml);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: arenagen <base folder>\n");
        return 2;
    }
    const fs::path base = argv[1];
    for (const char* d : {"meshes", "textures", "maps"})
        fs::create_directories(base / d);
    bool ok = true;
    {
        // The environment map: rows from the bottom (the horizon) up.
        const int n = 32;
        std::vector<uint8_t> file(18, 0);
        file[2] = 2;
        file[12] = uint8_t(n);
        file[14] = uint8_t(n);
        file[16] = 32;
        file[17] = 8;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float t = float(y) / float(n - 1);
                file.insert(file.end(), {uint8_t(250 - 20 * t), uint8_t(240 - 80 * t), uint8_t(235 - 135 * t), 255});
            }
        ok &= WriteBytes(base / "textures" / "env_map.tga", file);
    }
    uint32_t seed = 1;
    for (const Level& lv : kLevels)
        ok &= MakeLevel(base, lv, seed++);
    ok &= MakeTribeMarks(base);
    if (!ok) {
        std::fprintf(stderr, "arenagen: cannot write under %s\n", base.string().c_str());
        return 1;
    }
    return 0;
}
