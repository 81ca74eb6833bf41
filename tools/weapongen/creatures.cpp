// The arena's people, animals and fences (see creatures.h).
#include "tools/weapongen/creatures.h"

#include "duravo/models/meat_file.h"
#include "tools/meshgen/free_walk.h"
#include "tools/meshgen/ragdoll.h"
#include "tools/meshgen/skeletons.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using meshgen::Skeleton;
using meshgen::V3;

namespace {

// Linear search by name. When no skeleton matches it falls back to the first one, so the list must
// not be empty.
const Skeleton& Named(const char* name)
{
    for (const Skeleton& s : meshgen::Skeletons())
        if (std::string(s.name) == name)
            return s;
    return meshgen::Skeletons().front();
}

// The position element of a creature at the origin: bone 0 holds the box of
// the whole body, the other bones their rest offsets, then the animations.
std::string Position(const Skeleton& s, float scale, const std::string& animations)
{
    // The joints' bounds give the root bone's box. Joints spanning x from -20 to 20 give a centre
    // of 0 and a half-width of 20 + 15 = 35.
    const std::vector<V3> j = s.Joints();
    V3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (const V3& p : j) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const V3 centre = (lo + hi) * 0.5f, box = (hi - lo) * 0.5f + V3{15, 15, 15};
    // One buffer is reused for each formatted piece; the bone line is appended in two parts.
    char line[420];
    std::snprintf(line, sizeof line, "      <position owner_bone_id=\"0\" bonecount=\"%zu\">\n        <bones>\n",
                  s.bones.size());
    std::string out = line;
    for (size_t b = 0; b < s.bones.size(); ++b) {
        // The root bone sits at the origin, with its centre at the body's middle, the padded box
        // as its bbox and the box's length as radius. The other bones sit at their rest offset,
        // centred on themselves, with a cube of their radius and a radius of 1.8 times it.
        const bool root = b == 0;
        const V3 p = root ? V3{} : s.bones[b].offset;
        const V3 c = root ? centre : V3{};
        const float r = s.bones[b].radius;
        const V3 bb = root ? box : V3{r, r, r};
        std::snprintf(line, sizeof line,
                      "          <bone bone_id=\"%zu\" parent_bone_id=\"%d\" radius=\"%.4f\">"
                      "<position x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/><center x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/>"
                      "<bbox x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/>",
                      b, s.bones[b].parent, double(root ? meshgen::Len(box) : r * 1.8f), double(p.x), double(p.y),
                      double(p.z), double(c.x), double(c.y), double(c.z), double(bb.x), double(bb.y), double(bb.z));
        out += line;
        // Only the root carries the kind's scale, so the whole body scales once and the bones
        // below keep scale 1.
        const float k = root ? scale : 1.0f;
        std::snprintf(line, sizeof line,
                      "<rotation x=\"0\" y=\"0\" z=\"0\"/><scale x=\"%g\" y=\"%g\" z=\"%g\"/></bone>\n", double(k),
                      double(k), double(k));
        out += line;
    }
    return out + "        </bones>\n        <animations>\n" + animations + "        </animations>\n      </position>\n";
}

// model is the object's name and class; human chooses the skeleton, animations and controller;
// scale goes on the root bone.
struct Kind {
    const char* model;
    bool human;
    float scale;
};

// The model names of the rules' character types, with the skeleton each
// uses.
const Kind kKinds[] = {
    {"01Shaman", true, 1.0f},      {"02Shaman", true, 0.97f},    {"03Youngman", true, 0.98f},
    {"04Youngman", true, 1.0f},    {"05Warrior", true, 1.05f},   {"06Warrior", true, 1.08f},
    {"07WomenYoung", true, 0.92f}, {"08WomenAdult", true, 0.95f}, {"01Mamont", false, 1.9f},
    {"02Deer", false, 1.1f},       {"03Bear", false, 1.25f},     {"04Wolf", false, 0.8f},
    {"05Leopard", false, 0.9f},
};

// One stake of a fence: a post with two rails, `lean` tilting it and
// `height` varying it so that the five models differ.
std::vector<uint8_t> FenceMesh(float height, float lean)
{
    // The fence has one material group, "m_fence", covering every face of the post and both rails.
    MeatFileData d;
    MeatFileMaterial mat;
    mat.name = "m_fence";
    struct B {
        float x0, y0, z0, x1, y1, z1;
    };
    // A post 10 units square from the ground to `height`, and two rails 120 units long and 8 high
    // at 35% and 75% of the height.
    const B boxes[] = {
        {-5, -5, 0, 5, 5, height},
        {-60, -3, height * 0.35f, 60, 3, height * 0.35f + 8},
        {-60, -3, height * 0.75f, 60, 3, height * 0.75f + 8},
    };
    for (const B& b : boxes) {
        // Each face's corner selectors (0 or 1) pick the minimum or maximum from these pairs.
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
        for (const Face& f : faces) {
            // Each vertex is 8 floats: position, normal and texture coordinates. The 3 boxes make
            // 72 vertices, well within 16-bit indices.
            const uint16_t base = uint16_t(d.points.size() / 8);
            static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int k = 0; k < 4; ++k) {
                // The lean shears the post by z: with lean 0.04 the top of a 110-unit post shifts
                // 4.4 units in x.
                const float zz = z[f.c[k][2]];
                d.points.insert(d.points.end(), {x[f.c[k][0]] + lean * zz, y[f.c[k][1]], zz, f.n[0], f.n[1], f.n[2],
                                                 uv[k][0], uv[k][1]});
            }
            d.indices.insert(d.indices.end(),
                             {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2), uint16_t(base + 3)});
            // Two triangles a face give 6 indices, 108 for the whole fence.
            mat.index_count += 6;
        }
    }
    d.materials.push_back(mat);
    return EncodeMeatFile(d);
}

} // namespace

bool WriteBattleCreatures(const fs::path& base)
{
    bool ok = true;
    for (int k = 0; k < 5; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "fence_%02d.meat3", k);
        // k = 0 to 4 gives heights 110, 122, 134, 110 and 122, and leans -0.08, -0.04, 0, 0.04 and
        // 0.08.
        const std::vector<uint8_t> bytes = FenceMesh(110.0f + 12.0f * float(k % 3), 0.04f * float(k - 2));
        std::ofstream out(base / "meshes" / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Any failed mesh write makes the function return false, but the loop carries on with the
        // rest.
        ok &= bool(out);
    }
    std::ofstream(base / "meshes" / "m_fence.MAT.TXT", std::ios::binary) << "diffuse_map weapon_wood\nshader two_side\n";

    std::string scene = "<!-- Written by tools/weapongen: the arena's people and animals, one pool\n"
                        "     object per model name of the rules' character types, and the fences. -->\n"
                        "<scene>\n  <resources>\n    <PATH path=\".\\anims\\\"/>\n  </resources>\n  <pool_objects>\n";
    // UIDs count up across all objects: the 13 creatures take 48000 to 48012, and the fences 48013
    // to 48017.
    int uid = 48000;
    const Skeleton& human = Named("human");
    // Built once and shared by every kind of its type; only people get the ragdoll.
    const std::string humanAnimations = meshgen::FreeWalkElement("human", true) + meshgen::HumanRagdollElement(human);
    const std::string animalAnimations = meshgen::FreeWalkElement("animal", true);
    for (const Kind& k : kKinds) {
        // When a kind's skeleton name is absent, Named's fallback applies.
        const Skeleton& s = Named(k.human ? "human" : "animal");
        // The class is the model's: a person's (204 to 211) is what a click
        // on the field selects, and what bleeds where a missile strikes.
        char head[240];
        // The object's name and class are both the model name, and the controller depends only on
        // the kind's human flag.
        std::snprintf(head, sizeof head,
                      "    <object name=\"%s\" UID=\"%d\" superclass=\"monster\" class=\"%s\" selectable=\"1\" "
                      "scriptname=\"%s\">\n",
                      k.model, uid++, k.model, k.human ? "_qel_human" : "_qel_animal");
        scene += head;
        scene += Position(s, k.scale, k.human ? humanAnimations : animalAnimations);
        // The mesh file is named after the skeleton, so all people share one mesh and all animals
        // share another.
        scene += std::string("      <lod3 meatname=\"meshes\\") + s.name + ".meat3\" fardistance=\"20000\"/>\n    </object>\n";
    }
    for (int k = 0; k < 5; ++k) {
        char obj[700];
        // Each fence has a single fixed bone and uses the mesh with its own number, so zabor_02
        // shows fence_02.
        std::snprintf(obj, sizeof obj,
                      "    <object name=\"zabor_%02d\" UID=\"%d\">\n"
                      "      <position owner_bone_id=\"0\" bonecount=\"1\">\n        <bones>\n"
                      "          <bone bone_id=\"0\" parent_bone_id=\"-1\" radius=\"110\"><position x=\"0\" y=\"0\" "
                      "z=\"0\"/><center x=\"0\" y=\"0\" z=\"60\"/><bbox x=\"65\" y=\"8\" z=\"70\"/></bone>\n"
                      "        </bones>\n      </position>\n"
                      "      <lod3 meatname=\"meshes\\fence_%02d.meat3\" fardistance=\"20000\"/>\n    </object>\n",
                      k, uid++, k);
        scene += obj;
    }
    scene += "  </pool_objects>\n</scene>\n";
    std::ofstream out(base / "battle_creatures.xml", std::ios::binary);
    out << scene;
    // False when any fence mesh or the scene file failed; the result of the material file's write
    // is not counted.
    return ok && bool(out);
}
