// weapongen: writes what the fighting humans of the sample show and throw
// into a base folder:
//   - meshes\weapon_<model>.meat3 for every weapon model of the sample rules,
//     the stone in the sling's pouch (weapon_sling_stone), the missiles
//     (missile_arrow, missile_stone, missile_spear) and a footprint, with
//     their materials and textures;
//   - "battle_pool.xml": the pool objects the human and missile controllers
//     clone: "<model>_<person model>_0" (the weapon in the right hand) and
//     "<model>_<person model>_1" (the bow's nocked arrow, the sling's
//     stone, empty for the others) for every weapon model and person model,
//     the flying missiles ("08arrow_fly", "09prasha_ammo", "spear_fly")
//     with the "_qel_arrow" controller, their lying copies, the hit effects ("particles_blood",
//     "particles_sand") and the footprints;
//   - meshes\cave_floor.meat3: the cave arena's ground;
//   - "battle_creatures.xml": the people, animals and fences of the arenas
//     (see creatures.h).
//
//   weapongen <base folder>
//
// Conventions: z is up, a weapon and a missile point along -y (the way a
// creature faces at heading 0); the hand bone of the human skeleton is 10.
// Deterministic: the same bytes on every run.

#include "duravo/models/meat_file.h"
#include "tools/weapongen/creatures.h"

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

constexpr int kHandBone = 10;

struct Box {
    float x0, y0, z0, x1, y1, z1;
    const char* material;
};

// A mesh of axis-aligned boxes, one material group per material in order of
// first use; faces wound counter-clockwise seen from outside.
std::vector<uint8_t> BoxMesh(const std::vector<Box>& boxes)
{
    MeatFileData d;
    std::vector<std::string> order;
    for (const Box& b : boxes) {
        bool known = false;
        for (const std::string& m : order)
            known |= m == b.material;
        if (!known)
            order.push_back(b.material);
    }
    for (const std::string& m : order) {
        MeatFileMaterial mat;
        mat.name = m;
        for (const Box& b : boxes) {
            if (m != b.material)
                continue;
            const float x[2] = {b.x0, b.x1}, y[2] = {b.y0, b.y1}, z[2] = {b.z0, b.z1};
            // Each face: normal and four corners counter-clockwise about it.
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
            for (const Face& f : faces) {
                const uint16_t base = uint16_t(d.points.size() / 8);
                static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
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

// A shaft along -y from y = `back` to y = -`length` with a head at its tip.
std::vector<Box> Shafted(float back, float length, float thick, float headLen, float headW, float headH,
                         const char* headMaterial)
{
    return {{-thick, -length, -thick, thick, back, thick, "m_weapon_wood"},
            {-headW, -length - headLen, -headH, headW, -length, headH, headMaterial}};
}

struct WeaponModel {
    const char* model;
    std::vector<Box> boxes;
};

std::vector<WeaponModel> Weapons()
{
    return {
        {"club", {{-3, -55, -3, 3, 8, 3, "m_weapon_wood"}, {-6, -75, -6, 6, -50, 6, "m_weapon_wood"}}},
        {"spear", Shafted(60, 110, 1.5f, 18, 3, 1.2f, "m_weapon_stone")},
        {"spear_heavy", Shafted(70, 120, 2.2f, 22, 4.5f, 1.6f, "m_weapon_stone")},
        {"knife", {{-1.5f, -5, -1.5f, 1.5f, 6, 1.5f, "m_weapon_wood"}, {-2.5f, -30, -0.8f, 2.5f, -5, 0.8f, "m_weapon_stone"}}},
        {"axe", {{-2, -60, -2, 2, 8, 2, "m_weapon_wood"}, {-2.5f, -62, -2, 2.5f, -48, 14, "m_weapon_stone"}}},
        {"staff", {{-2, -15, -2, 2, 15, 2, "m_weapon_wood"}, {-1.8f, -4, -90, 1.8f, 4, 70, "m_weapon_wood"}}},
        {"darts", Shafted(20, 60, 1.0f, 10, 2, 0.8f, "m_weapon_stone")},
        {"sling", {{-0.8f, -2, -40, 0.8f, 2, 0, "m_weapon_wood"}, {-4, -4, -46, 4, 4, -38, "m_weapon_wood"}}},
        {"bow", {{-1.5f, -6, -55, 1.5f, 0, 55, "m_weapon_wood"}, {-0.4f, 6, -52, 0.4f, 7, 52, "m_weapon_wood"}}},
    };
}

const char* const kPersonModels[] = {"01Shaman",  "02Shaman",  "03Youngman",   "04Youngman",
                                     "05Warrior", "06Warrior", "07WomenYoung", "08WomenAdult"};

void WriteTga(const fs::path& path, int w, int h, const std::array<uint8_t, 3>& rgb, int seed)
{
    std::vector<uint8_t> file(18, 0);
    file[2] = 2;
    file[12] = uint8_t(w);
    file[14] = uint8_t(h);
    file[16] = 32;
    file[17] = 8;
    uint32_t s = uint32_t(seed) * 2654435761u + 1u;
    for (int i = 0; i < w * h; ++i) {
        s = s * 1664525u + 1013904223u;
        const float k = 0.85f + 0.3f * float((s >> 16) & 0xFF) / 255.0f;
        auto c = [&](uint8_t v) { return uint8_t(std::min(255.0f, float(v) * k)); };
        file.insert(file.end(), {c(rgb[2]), c(rgb[1]), c(rgb[0]), 255});
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// A pool object with one bone following bone `ownerBone` of whatever it is
// attached to, its controller and its parts.
std::string Object(const std::string& name, int uid, const char* script, int ownerBone, const std::string& parts,
                   float box = 8.0f)
{
    char line[512];
    std::snprintf(line, sizeof line,
                  "    <object name=\"%s\" UID=\"%d\"%s%s%s>\n"
                  "      <position owner_bone_id=\"%d\" bonecount=\"1\">\n        <bones>\n"
                  "          <bone bone_id=\"0\" parent_bone_id=\"-1\" radius=\"%.1f\"><position x=\"0\" y=\"0\" "
                  "z=\"0\"/><bbox x=\"%.1f\" y=\"%.1f\" z=\"%.1f\"/></bone>\n"
                  "        </bones>\n      </position>\n",
                  name.c_str(), uid, script ? " scriptname=\"" : "", script ? script : "", script ? "\"" : "",
                  ownerBone, double(box * 1.8f), double(box), double(box), double(box));
    return std::string(line) + parts + "    </object>\n";
}

std::string Lod(const char* mesh)
{
    return std::string("      <lod3 meatname=\"meshes\\") + mesh + ".meat3\" fardistance=\"20000\"/>\n";
}

// A short burst of particles: colour, spread and fall.
std::string Burst(float r, float g, float b, float grav, float speed)
{
    char line[700];
    std::snprintf(line, sizeof line,
                  "      <particle_emitter texture=\"puff01\" grav_z=\"%g\" lifetime=\"600\" emitter_type=\"0\" "
                  "particle_count=\"40\" particle_per_second=\"120\" spread_by_time=\"1\">\n"
                  "        <initial_state z=\"0\" dz=\"%g\" r=\"%g\" g=\"%g\" b=\"%g\" a=\"0.9\" da=\"-0.0014\" "
                  "size=\"7\" dsize=\"0.004\"/>\n"
                  "        <variations x=\"6\" y=\"6\" z=\"4\" dx=\"%g\" dy=\"%g\" dz=\"%g\" size=\"3\"/>\n"
                  "      </particle_emitter>\n",
                  double(grav), double(speed), double(r), double(g), double(b), double(speed), double(speed),
                  double(speed * 0.5f));
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: weapongen <base folder>\n");
        return 2;
    }
    const fs::path base = argv[1];
    const fs::path meshes = base / "meshes", textures = base / "textures";
    fs::create_directories(meshes);
    fs::create_directories(textures);
    bool ok = true;

    for (const WeaponModel& w : Weapons())
        ok &= WriteBytes(meshes / (std::string("weapon_") + w.model + ".meat3"), BoxMesh(w.boxes));
    ok &= WriteBytes(meshes / "missile_arrow.meat3",
                     BoxMesh({{-0.6f, -30, -0.6f, 0.6f, 34, 0.6f, "m_weapon_wood"},
                              {-1.6f, -38, -0.5f, 1.6f, -30, 0.5f, "m_weapon_stone"},
                              {-0.2f, 28, -2.5f, 0.2f, 36, 2.5f, "m_weapon_wood"}}));
    ok &= WriteBytes(meshes / "missile_stone.meat3", BoxMesh({{-3, -3, -3, 3, 3, 3, "m_weapon_stone"}}));
    // The stone in the sling's pouch, where the sling's model has it.
    ok &= WriteBytes(meshes / "weapon_sling_stone.meat3", BoxMesh({{-3, -3, -45, 3, 3, -39, "m_weapon_stone"}}));
    ok &= WriteBytes(meshes / "missile_spear.meat3", BoxMesh(Shafted(50, 60, 1.0f, 10, 2, 0.8f, "m_weapon_stone")));
    ok &= WriteBytes(meshes / "footprint.meat3", BoxMesh({{-5, -9, 0.5f, 5, 9, 1.0f, "m_footprint"}}));

    std::ofstream(meshes / "m_weapon_wood.MAT.TXT", std::ios::binary) << "diffuse_map weapon_wood\nshader two_side\n";
    std::ofstream(meshes / "m_weapon_stone.MAT.TXT", std::ios::binary) << "diffuse_map weapon_stone\nshader two_side\n";
    std::ofstream(meshes / "m_footprint.MAT.TXT", std::ios::binary) << "diffuse_map footprint\nshader two_side\n";
    WriteTga(textures / "weapon_wood.tga", 16, 16, {120, 82, 45}, 1);
    WriteTga(textures / "weapon_stone.tga", 16, 16, {150, 150, 140}, 2);
    WriteTga(textures / "footprint.tga", 8, 8, {60, 45, 30}, 3);

    // The cave arena's ground: a sandy floor, a ring of rock open to the
    // south and three boulders, where the cave's path map has them (128 x 128
    // cells of 20 units round the origin: the ring from 680 to 820 units
    // out, its opening 120 units either side of the south axis).
    {
        // The floor, and round it a low wall of rocks beyond the path map's
        // edge and the darker land that the camera sees past the walkable
        // field, to the horizon (not into an empty colour). The level's
        // bounds for the ground stay those of the floor, so the pointer
        // picks the ground only there.
        // The land lies round the floor, never under it: the selection
        // crystals find the ground by a ray from below.
        std::vector<Box> cave = {{-1800, -1800, -12, 1800, 1800, 0, "m_cave_floor"},
                                 {-12000, 1800, -40, 12000, 12000, -12, "m_cave_land"},
                                 {-12000, -12000, -40, 12000, -1800, -12, "m_cave_land"},
                                 {-12000, -1800, -40, -1800, 1800, -12, "m_cave_land"},
                                 {1800, -1800, -40, 12000, 1800, -12, "m_cave_land"}};
        for (int k = 0; k < 56; ++k) {
            const float a = float(k) * 6.2831853f / 56.0f;
            const float r = 1560.0f + float((k * 53) % 7) * 30.0f;
            const float cx = r * std::cos(a), cy = r * std::sin(a);
            const float half = 110.0f + float((k * 29) % 4) * 15.0f;
            const float h = 90.0f + float((k * 41) % 5) * 25.0f;
            cave.push_back({cx - half, cy - half, -5, cx + half, cy + half, h, "m_cave_rock"});
        }
        for (int k = 0; k < 40; ++k) {
            const float a = float(k) * 6.2831853f / 40.0f;
            const float cx = 750.0f * std::cos(a), cy = 750.0f * std::sin(a);
            if (cy < 0 && std::fabs(cx) < 150.0f)
                continue;
            const float h = 150.0f + float((k * 37) % 5) * 22.0f;
            cave.push_back({cx - 70, cy - 70, -5, cx + 70, cy + 70, h, "m_cave_rock"});
        }
        const float boulders[3][3] = {{-270, 190, 75}, {250, 290, 55}, {170, -230, 65}};
        for (const auto& b : boulders)
            cave.push_back({b[0] - b[2], b[1] - b[2], -5, b[0] + b[2], b[1] + b[2], b[2] * 1.4f, "m_cave_rock"});
        ok &= WriteBytes(meshes / "cave_floor.meat3", BoxMesh(cave));
        std::ofstream(meshes / "m_cave_floor.MAT.TXT", std::ios::binary) << "diffuse_map cave_floor\nshader two_side\n";
        std::ofstream(meshes / "m_cave_rock.MAT.TXT", std::ios::binary) << "diffuse_map cave_rock\nshader two_side\n";
        std::ofstream(meshes / "m_cave_land.MAT.TXT", std::ios::binary) << "diffuse_map cave_land\nshader two_side\n";
        // A pale grey floor, so that the brown animals and the people stand
        // out on it; blue-grey rock; dull green-brown land outside.
        WriteTga(textures / "cave_floor.tga", 32, 32, {228, 222, 206}, 4);
        WriteTga(textures / "cave_rock.tga", 32, 32, {128, 134, 148}, 5);
        WriteTga(textures / "cave_land.tga", 32, 32, {98, 104, 78}, 6);
    }

    std::string pool = "<!-- Written by tools/weapongen: the weapons in the fighters' hands, the\n"
                       "     missiles, their lying copies, the hit effects and the footprints. -->\n"
                       "<scene>\n  <pool_objects>\n";
    int uid = 47000;
    for (const WeaponModel& w : Weapons())
        for (const char* person : kPersonModels) {
            const std::string stem = std::string(w.model) + "_" + person;
            pool += Object(stem + "_0", uid++, nullptr, kHandBone, Lod((std::string("weapon_") + w.model).c_str()));
            // The second model of the bow holds the arrow on the string, the
            // sling's the stone in its pouch: shown while a shot is drawn.
            const std::string model = w.model;
            const std::string ammo = model == "bow"     ? Lod("missile_arrow")
                                     : model == "sling" ? Lod("weapon_sling_stone")
                                                        : std::string();
            pool += Object(stem + "_1", uid++, nullptr, 0, ammo);
        }
    pool += Object("08arrow_fly", uid++, "_qel_arrow", 0, Lod("missile_arrow"), 4.0f);
    pool += Object("09prasha_ammo", uid++, "_qel_arrow", 0, Lod("missile_stone"), 4.0f);
    pool += Object("spear_fly", uid++, "_qel_arrow", 0, Lod("missile_spear"), 4.0f);
    pool += Object("08arrow_static_lifetime", uid++, "_lifetime_30000", 0, Lod("missile_arrow"), 4.0f);
    pool += Object("spear_static_lifetime", uid++, "_lifetime_30000", 0, Lod("missile_spear"), 4.0f);
    pool += Object("particles_blood", uid++, "_lifetime_700", 0, Burst(0.65f, 0.02f, 0.02f, -0.0009f, 0.12f));
    pool += Object("particles_sand", uid++, "_lifetime_700", 0, Burst(0.72f, 0.62f, 0.42f, -0.0006f, 0.08f));
    pool += Object("walk_steps", uid++, "_lifetime_12000", 0, Lod("footprint"));
    pool += Object("run_steps", uid++, "_lifetime_12000", 0, Lod("footprint"));
    pool += Object("walk_steps_invisible", uid++, "_lifetime_100", 0, std::string());
    pool += Object("run_steps_invisible", uid++, "_lifetime_100", 0, std::string());
    pool += "  </pool_objects>\n</scene>\n";
    std::ofstream out(base / "battle_pool.xml", std::ios::binary);
    out << pool;
    ok &= bool(out);
    ok &= WriteBattleCreatures(base);
    if (!ok) {
        std::fprintf(stderr, "weapongen: cannot write under %s\n", base.string().c_str());
        return 1;
    }
    return 0;
}
