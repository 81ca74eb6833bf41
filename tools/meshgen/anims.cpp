// The animation samples of meshgen (see anims.h).
//
// Key sequences (".eza", 30 keys a second, channel i animates bone i of the
// skeleton, every channel carries a translation and a rotation; the root's
// translation moves less than 40 units from key to key):
//   <creature>_stand, _walk, _run, _turn_left, _turn_right, _strike1,
//   _strike2, _strike3, _death, and animal_graze.
// The creatures face -y; a positive turn about x swings a limb that hangs
// down towards +y (backwards).

#include "tools/meshgen/anims.h"

#include "duravo/models/meat_file.h"
#include "tools/meshgen/skeletons.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace meshgen {
namespace {

// Converts degrees to radians, so an angle of 90 becomes about 1.5708.
constexpr float kDeg = kPi / 180.0f;

// A quaternion with x, y, z as the vector part and w as the scalar part; the defaults give the
// identity rotation.
struct Q {
    float x = 0, y = 0, z = 0, w = 1;
};
// Hamilton product a·b. In the usual q v q* convention the product rotates by b first and then by
// a, so the order of the arguments matters.
Q Mul(Q a, Q b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// Rotation by angles in degrees about x, then y, then z.
Q Euler(float ax, float ay, float az)
{
    // Each axis quaternion uses the half angle: ax = 90 gives about {0.7071, 0, 0, 0.7071}.
    const Q qx{std::sin(ax * kDeg / 2), 0, 0, std::cos(ax * kDeg / 2)};
    const Q qy{0, std::sin(ay * kDeg / 2), 0, std::cos(ay * kDeg / 2)};
    const Q qz{0, 0, std::sin(az * kDeg / 2), std::cos(az * kDeg / 2)};
    // The x turn is innermost, so it is applied first, then y, then z, as the comment above says.
    return Mul(Mul(qz, qy), qx);
}

// One bone's pose at a moment: its local translation and rotation angles.
struct Pose {
    // This is the absolute local translation, not a delta: the pose functions start from `rest`
    // and overwrite it only for the root.
    V3 t;
    V3 r; // degrees about x, y, z
};

// The pose of bone `b` (by name) at phase p in [0, 1] of the cycle; `rest`
// is its rest offset.
using PoseFn = std::function<Pose(const std::string& bone, V3 rest, float p)>;

// Little-endian: 0x01020304 is written as the bytes 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void PutF32(std::vector<uint8_t>& out, float f)
{
    uint32_t u;
    // memcpy copies the float's bit pattern into an integer without breaking aliasing rules, and
    // the bytes then go out little-endian.
    std::memcpy(&u, &f, 4);
    PutU32(out, u);
}

// Builds the whole file in memory. The layout is a tag padded to 9 bytes, the bone count, the
// length in seconds, a table of three u32 per channel, and then the keys, grouped by bone and
// ordered by time within each bone. Each key is seven floats.
std::vector<uint8_t> Eza(const Skeleton& s, float seconds, const PoseFn& pose)
{
    // One key per 1/30 s plus a closing key: 1.0 s gives 31 keys and 0.6 s gives 19. The phase
    // then runs from 0 to 1 inclusive, so a cyclic pose ends where it began.
    const uint32_t keys = uint32_t(std::lround(seconds * 30.0f)) + 1;
    // "EZA_2.0" fills 7 bytes, and the two bytes after it stay zero.
    std::vector<uint8_t> out(9, 0);
    std::memcpy(out.data(), "EZA_2.0", 7);
    PutU32(out, uint32_t(s.bones.size()));
    PutF32(out, seconds);
    for (size_t b = 0; b < s.bones.size(); ++b) {
        PutU32(out, uint32_t(b));
        PutU32(out, keys);
        // 1 | 2 flags both parts of the channel; this matches the seven floats, a translation and
        // a rotation, written for every key below.
        PutU32(out, 1 | 2);
    }
    for (size_t b = 0; b < s.bones.size(); ++b) {
        // The root gets a zero rest, so the root translation a pose function returns is its motion
        // measured from the origin.
        const V3 rest = b == 0 ? V3{} : s.bones[b].offset;
        for (uint32_t k = 0; k < keys; ++k) {
            // Phase k / (keys − 1). With 31 keys, key 15 is at phase 0.5.
            const Pose p = pose(s.bones[b].name, rest, float(k) / float(keys - 1));
            const Q q = Euler(p.r.x, p.r.y, p.r.z);
            // Translation first, then the quaternion in x, y, z, w order.
            for (float f : {p.t.x, p.t.y, p.t.z, q.x, q.y, q.z, q.w})
                PutF32(out, f);
        }
    }
    return out;
}

// True when `s` ends with `suffix`, so "fr_lower" matches "lower". The size check keeps compare
// inside the string.
bool Ends(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// A gait: legs swing by `swing` degrees, the root moves `stride` units per
// cycle along -y and bobs by `bob`.
PoseFn Gait(float swing, float stride, float bob, float armSwing)
{
    // The four parameters are captured by value, so the returned function outlives this call.
    return [=](const std::string& b, V3 rest, float p) {
        const float w = 2 * kPi * p;
        Pose o{rest, {}};
        if (b == "root") {
            // The root moves stride units along −y over one cycle. The bob |sin| gives two lifts
            // per cycle, one per step. With the walk's 120 units over 30 key steps, each key moves
            // 4 units.
            o.t = {0, -stride * p, bob * std::fabs(std::sin(w))};
        } else if (b == "l_thigh" || b == "fl_upper" || b == "br_upper") {
            o.r.x = swing * std::sin(w);
        } else if (b == "r_thigh" || b == "fr_upper" || b == "bl_upper") {
            o.r.x = -swing * std::sin(w);
        } else if (Ends(b, "shin") || Ends(b, "lower")) {
            o.r.x = -0.6f * swing * std::max(0.0f, std::sin(w + (b[0] == 'r' || b[1] == 'r' ? kPi : 0)));
        } else if (b == "l_upperarm") {
            o.r.x = -armSwing * std::sin(w);
        } else if (b == "r_upperarm") {
            o.r.x = armSwing * std::sin(w);
        } else if (b == "tail") {
            o.r.z = 10 * std::sin(w);
        }
        return o;
    };
}

PoseFn Stand()
{
    // An idle breath: a pitch of ±1.5 degrees on chest and spine, while head and tail sway in yaw.
    // Every other bone keeps its rest pose.
    return [](const std::string& b, V3 rest, float p) {
        const float w = 2 * kPi * p;
        Pose o{rest, {}};
        if (b == "chest" || b == "spine")
            o.r.x = 1.5f * std::sin(w);
        if (b == "head")
            o.r.z = 6 * std::sin(w);
        if (b == "tail")
            o.r.z = 15 * std::sin(w);
        return o;
    };
}

PoseFn Turn(float degrees)
{
    return [=](const std::string& b, V3 rest, float p) {
        // Steps in place with a stride of 0, so the root does not travel while it turns.
        Pose o = Gait(12, 0, 1, 8)(b, rest, p);
        // The yaw ramps linearly and reaches the full `degrees` at the last key. Turn(90) is at 45
        // degrees at phase 0.5.
        if (b == "root")
            o.r.z = degrees * p;
        return o;
    };
}

// Strikes: 1 overhead blow, 2 side swing, 3 thrust (a bite and head butts for
// the animal).
PoseFn Strike(int kind)
{
    return [=](const std::string& b, V3 rest, float p) {
        const float a = std::sin(kPi * p); // up and back down
        // Rises linearly to 1 at phase 0.4, then falls back to 0 at phase 1. At p = 0.7, hit is 1
        // − 0.3 / 0.6 = 0.5.
        const float hit = p < 0.4f ? p / 0.4f : std::max(0.0f, 1 - (p - 0.4f) / 0.6f);
        Pose o{rest, {}};
        if (b == "r_upperarm") {
            // The blow term counts only after phase 0.3, since the bool multiplies as 0 or 1. At p
            // = 0.5, a = 1 and hit ≈ 0.833, so the arm sits at −160 + 100 = −60 degrees.
            if (kind == 1)
                o.r.x = -160 * a + 120 * hit * (p > 0.3f);
            else if (kind == 2)
                o.r = {-80 * a, 0, -90 * std::sin(2 * kPi * p)};
            else
                o.r.x = -85 * hit;
        } else if (b == "r_forearm") {
            // The thrust starts with the forearm bent 60 degrees and straightens it as hit peaks.
            // The other strikes bend it by up to 40 degrees.
            o.r.x = kind == 3 ? 60 * (1 - hit) : -40 * a;
        } else if (b == "chest") {
            o.r.z = kind == 2 ? 25 * std::sin(2 * kPi * p) : 0;
            o.r.x = kind == 1 ? 12 * hit : 0;
        } else if (b == "neck") {
            o.r.x = kind == 1 ? 40 * hit : kind == 2 ? 20 * a : -25 * hit;
            o.r.z = kind == 2 ? 35 * std::sin(2 * kPi * p) : 0;
        } else if (b == "head") {
            o.r.x = kind == 3 ? 30 * hit : 10 * a;
        } else if (b == "fl_upper" || b == "fr_upper") {
            // Only the thrust moves the animal's forelegs, lifting them as it butts.
            o.r.x = kind == 3 ? -30 * a : 0;
        } else if (b == "root") {
            // Every strike lunges the root up to 10 units along −y, which is forward for these
            // creatures, peaking at phase 0.4.
            o.t = {0, -10 * hit, 0};
        }
        return o;
    };
}

PoseFn Death()
{
    return [](const std::string& b, V3 rest, float p) {
        // e reaches 1 at phase 1/1.4 ≈ 0.714. The square eases the fall in, and the last ~29% of
        // the sequence holds the fallen pose.
        const float e = std::min(1.0f, p * 1.4f);
        const float fall = e * e;
        Pose o{rest, {}};
        if (b == "root") {
            // Rolls the body 90 degrees onto its side and shifts the root 20 units along x and 10
            // units up.
            o.r.y = 90 * fall;
            o.t = {20 * fall, 0, 10 * fall};
        } else if (Ends(b, "thigh") || Ends(b, "upper")) {
            o.r.x = 20 * fall;
        } else if (b == "neck" || b == "head") {
            o.r.x = 30 * fall;
        } else if (Ends(b, "upperarm")) {
            o.r.z = (b[0] == 'l' ? 40 : -40) * fall;
        }
        return o;
    };
}

// The grazing animal: neck and head down, the head nods, the tail swishes.
PoseFn Graze()
{
    return [](const std::string& b, V3 rest, float p) {
        const float w = 2 * kPi * p;
        Pose o{rest, {}};
        // A 50 degree base pitch keeps the neck down while it moves ±25 degrees. The head nods
        // four times per cycle, and the tail tip lags its swish by one radian.
        if (b == "neck")
            o.r.x = 50 + 25 * std::sin(w);
        else if (b == "head")
            o.r.x = 20 + 30 * std::sin(4 * w);
        else if (b == "chest")
            o.r.x = 6;
        else if (b == "tail")
            o.r.x = -30 + 35 * std::sin(3 * w);
        else if (b == "tail_tip")
            o.r.z = 30 * std::sin(w - 1);
        else if (b == "fl_upper" || b == "fr_upper")
            o.r.x = -8;
        return o;
    };
}

bool Write(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Reports the stream state after opening and writing, so a failed open also returns false.
    return bool(out);
}

// ---- the bird's spline ---------------------------------------------------------------

// A closed circle of 8 points of radius r around c, as "SPLP".
std::vector<uint8_t> CircleSpline(V3 c, float r, int n)
{
    // The layout is the tag, the values 1, n and n, then n points and the same points raised by 1
    // in z. A zero follows, then one record per segment: a zero, two control points, the value 16
    // and six indices.
    std::vector<uint8_t> out = {'S', 'P', 'L', 'P'};
    PutU32(out, 1);
    PutU32(out, uint32_t(n));
    PutU32(out, uint32_t(n));
    std::vector<V3> pts(static_cast<size_t>(n)), tangents(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float a = 2 * kPi * float(i) / float(n);
        // A gentle climb and dip on the way round.
        pts[size_t(i)] = c + V3{r * std::cos(a), r * std::sin(a), 40 * std::sin(2 * a)};
        // Unit tangents stay horizontal, so the control handles ignore the climb.
        tangents[size_t(i)] = V3{-std::sin(a), std::cos(a), 0};
    }
    for (const V3& p : pts)
        for (float f : {p.x, p.y, p.z})
            PutF32(out, f);
    for (const V3& p : pts)
        for (float f : {p.x, p.y, p.z + 1})
            PutF32(out, f);
    PutU32(out, 0);
    // The standard cubic Bézier handle length for an arc of 2π/n. For n = 8 and r = 260 it is 4/3
    // · tan(π/16) · 260 ≈ 69 units.
    const float k = 4.0f / 3.0f * std::tan(kPi / (2.0f * float(n))) * r;
    for (int i = 0; i < n; ++i) {
        // Wraps around, so the last segment closes the loop back to point 0.
        const int j = (i + 1) % n;
        const V3 c1 = pts[size_t(i)] + tangents[size_t(i)] * k;
        const V3 c2 = pts[size_t(j)] - tangents[size_t(j)] * k;
        PutU32(out, 0);
        for (float f : {c1.x, c1.y, c1.z, c2.x, c2.y, c2.z})
            PutF32(out, f);
        PutU32(out, 16);
        // For n = 8 and i = 0 this writes 0, 1, 1, 7, 0, 1.
        for (int v : {i, j, j, (i + n - 1) % n, i, j})
            PutU32(out, uint32_t(v));
    }
    return out;
}

// ---- props: meshes, materials, textures ------------------------------------------------

struct Mesh {
    // Eight floats per vertex: position, normal and uv.
    std::vector<float> points;
    // Index lists by material name. The map sorts by name, so `order` keeps the order of first
    // use.
    std::map<std::string, std::vector<uint16_t>> tris;
    std::vector<std::string> order;
    // Appends one vertex and returns its index. Indices are 16 bit, so a mesh must stay under
    // 65536 vertices.
    uint16_t P(V3 p, V3 n, float u, float v)
    {
        const uint16_t i = uint16_t(points.size() / 8);
        n = Unit(n);
        points.insert(points.end(), {p.x, p.y, p.z, n.x, n.y, n.z, u, v});
        return i;
    }
    // Each quad gets four vertices of its own that share one flat normal. The uv runs from 0 to su
    // and 0 to sv, so su = 3 tiles a texture three times.
    void Quad(const std::string& m, V3 a, V3 b, V3 c, V3 d, float su = 1, float sv = 1)
    {
        const V3 n = Unit(Cross(b - a, c - a));
        const uint16_t i0 = P(a, n, 0, 0), i1 = P(b, n, su, 0), i2 = P(c, n, su, sv), i3 = P(d, n, 0, sv);
        Tri(m, i0, i1, i2);
        Tri(m, i0, i2, i3);
    }
    void Tri(const std::string& m, uint16_t a, uint16_t b, uint16_t c)
    {
        // Records the material the first time it is used, before operator[] creates its entry.
        if (!tris.count(m))
            order.push_back(m);
        tris[m].insert(tris[m].end(), {a, b, c});
    }
    // Concatenates the index lists in first-use order. Each material entry holds its index count,
    // and the counts together cover the index buffer.
    MeatFileData Data() const
    {
        MeatFileData d;
        d.points = points;
        for (const std::string& m : order) {
            d.materials.push_back({m, uint32_t(tris.at(m).size())});
            d.indices.insert(d.indices.end(), tris.at(m).begin(), tris.at(m).end());
        }
        return d;
    }
};

MeatFileData Water()
{
    Mesh m;
    const float s = 160;
    // A 320 × 320 square at z 0, with its texture repeated 3 × 3.
    m.Quad("m_water", {-s, -s, 0}, {s, -s, 0}, {s, s, 0}, {-s, s, 0}, 3, 3);
    return m.Data();
}

MeatFileData Fire()
{
    Mesh m;
    // Two crossed upright quads and a ring of stones.
    m.Quad("m_fire", {-30, 0, 0}, {30, 0, 0}, {30, 0, 70}, {-30, 0, 70});
    m.Quad("m_fire", {0, -30, 0}, {0, 30, 0}, {0, 30, 70}, {0, -30, 70});
    for (int i = 0; i < 8; ++i) {
        const float a = 2 * kPi * float(i) / 8, b = 2 * kPi * float(i + 1) / 8;
        const V3 p0{38 * std::cos(a), 38 * std::sin(a), 0}, p1{38 * std::cos(b), 38 * std::sin(b), 0};
        // The winding p0, p1, then up gives each stone face a normal pointing away from the fire.
        m.Quad("m_firestones", p0, p1, p1 + V3{0, 0, 10}, p0 + V3{0, 0, 10});
    }
    return m.Data();
}

// A bird seen from below: a body and two wide wings, nose along +x (the
// spline animation turns its owner's x axis along the path).
MeatFileData Bird()
{
    Mesh m;
    // The first quad is the body, 28 long and 6 wide. The next two are wings reaching ±34 units
    // and raised to z 6, and the last is a tail piece.
    m.Quad("m_bird", {-14, -3, 0}, {14, -3, 0}, {14, 3, 0}, {-14, 3, 0});
    m.Quad("m_bird", {-4, 0, 0}, {6, 0, 0}, {2, 34, 6}, {-8, 34, 6});
    m.Quad("m_bird", {-8, -34, 6}, {2, -34, 6}, {6, 0, 0}, {-4, 0, 0});
    m.Quad("m_bird", {-14, -6, 0}, {-10, -6, 0}, {-10, 6, 0}, {-14, 6, 0});
    return m.Data();
}

using Texel = std::array<uint8_t, 3>;

// Writes an uncompressed 32-bit TGA. Nothing is reported if the write fails.
void Tga(const fs::path& path, int w, int h, const std::function<Texel(int, int)>& texel)
{
    std::vector<uint8_t> file(18, 0);
    // Image type 2, uncompressed true colour. Width and height follow little-endian at bytes 12
    // and 14.
    file[2] = 2;
    file[12] = uint8_t(w);
    file[13] = uint8_t(w >> 8);
    file[14] = uint8_t(h);
    file[15] = uint8_t(h >> 8);
    file[16] = 32;
    // 8 alpha bits with the origin at the bottom left, so row y = 0 is the bottom row.
    file[17] = 8;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Texel c = texel(x, y);
            // Texels are stored as blue, green, red, then an opaque alpha.
            file.insert(file.end(), {c[2], c[1], c[0], 255});
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// Clamps to the 0 to 255 range and then truncates: 300 gives 255 and 127.9 gives 127.
uint8_t Clamp(float v) { return uint8_t(std::min(255.0f, std::max(0.0f, v))); }

// Flame frame f of 8: tongues rising from the bottom (origin bottom left).
Texel Flame(int x, int y, int f)
{
    // u runs from −1 to about 0.94 around column 16. v runs from 0 at the bottom to about 0.97 at
    // the top.
    const float u = (float(x) - 16) / 16, v = float(y) / 32;
    // The sway grows with height. Frame f shifts its phase by f·π/4, so the eight frames complete
    // one cycle.
    const float sway = 0.25f * std::sin(v * 6 + float(f) * kPi / 4) * v;
    const float width = (1 - v) * (0.8f + 0.2f * std::sin(float(f) * kPi / 2 + v * 9));
    // The distance from the flame's centre line, relative to its width. The 0.05 floor keeps the
    // division bounded where the width shrinks to nothing at the top.
    const float d = std::fabs(u - sway) / std::max(0.05f, width);
    const float heat = std::max(0.0f, 1 - d) * (1 - v * 0.7f);
    // At x = 16, y = 0 and frame 0, heat is 1, which gives the texel (255, 255, 130).
    return Texel{Clamp(40 + 255 * heat * 1.4f), Clamp(20 + 230 * heat * heat * 1.2f), Clamp(10 + 120 * heat * heat * heat)};
}

// Writes "<name>.MAT.TXT", naming the texture as its diffuse map.
void Material(const fs::path& folder, const std::string& name, const std::string& texture)
{
    std::ofstream(folder / (name + ".MAT.TXT"), std::ios::binary) << "diffuse_map " << texture << "\nshader two_side\n";
}

// ---- the scene of the animated props -------------------------------------------------------

// A `position` block: bone 0 at `at` turned by `heading` degrees with a box
// of half-size `box`, the other bones at the skeleton's rest offsets; the
// animations' elements go inside.
std::string Position(const Skeleton* s, V3 at, float heading, V3 box, const std::string& animations)
{
    // A null skeleton means a single-bone prop. Only bone 0 is then written, and it never reads
    // `s`.
    const size_t count = s ? s->bones.size() : 1;
    std::string out;
    char line[320];
    std::snprintf(line, sizeof line, "      <position owner_bone_id=\"0\" bonecount=\"%zu\">\n        <bones>\n", count);
    out += line;
    for (size_t b = 0; b < count; ++b) {
        const V3 pos = b == 0 ? at : s->bones[b].offset;
        // The root's radius is the length of its half-size box: {40, 40, 70} gives √8100 = 90.
        const float r = b == 0 ? Len(box) : s->bones[b].radius * 1.8f;
        const V3 bb = b == 0 ? box : V3{s->bones[b].radius, s->bones[b].radius, s->bones[b].radius};
        // Only the root box is lifted, by half its height, so it rests on the position.
        const V3 centre = b == 0 ? V3{0, 0, box.z * 0.5f} : V3{};
        std::snprintf(line, sizeof line,
                      "          <bone bone_id=\"%zu\" parent_bone_id=\"%d\" radius=\"%.4f\">\n"
                      "            <position x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/>\n"
                      "            <center x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/>\n",
                      b, b == 0 ? -1 : s->bones[b].parent, double(r), double(pos.x), double(pos.y), double(pos.z),
                      double(centre.x), double(centre.y), double(centre.z));
        out += line;
        std::snprintf(line, sizeof line,
                      "            <bbox x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/>\n"
                      "            <rotation x=\"0\" y=\"0\" z=\"%.4f\"/>\n"
                      "            <scale x=\"1\" y=\"1\" z=\"1\"/>\n          </bone>\n",
                      double(bb.x), double(bb.y), double(bb.z), double(b == 0 ? heading : 0.0f));
        out += line;
    }
    out += "        </bones>\n";
    if (!animations.empty())
        out += "        <animations>\n" + animations + "        </animations>\n";
    out += "      </position>\n";
    return out;
}

std::string Object(const char* name, int uid, const std::string& position, const char* mesh)
{
    char line[256];
    std::snprintf(line, sizeof line, "    <object name=\"%s\" UID=\"%d\">\n", name, uid);
    std::string out = line;
    out += position;
    // The mesh path uses backslashes and the "meshes" folder.
    std::snprintf(line, sizeof line, "      <lod3 meatname=\"meshes\\%s.meat3\" fardistance=\"20000\"/>\n", mesh);
    out += line;
    out += "    </object>\n";
    return out;
}

// The grazing animal, the pond, the camp fire, the bird circling above and
// a crate driven by the arrow keys.
std::string AnimatedScene()
{
    // If more than one skeleton is named "animal", the last one wins. With none, the pointer stays
    // null and the grazer is written as one bone.
    const Skeleton* animal = nullptr;
    for (const Skeleton& k : Skeletons())
        if (std::string(k.name) == "animal")
            animal = &k;
    std::string out = "<scene>\n  <!-- Written by meshgen: the animated props of the sample landscape. -->\n"
                      "  <resources>\n    <PATH path=\".\\anims\\\"/>\n    <PATH path=\".\\splines\\\"/>\n  </resources>\n"
                      "  <dynamic_objects>\n";
    out += Object("grazer", 3101,
                  Position(animal, {-240, 40, -500}, -90, {70, 70, 80},
                           "          <simple_ani animation_name=\"animal_graze.eza\" relative_mode=\"1\"/>\n"),
                  "animal");
    out += Object("pond", 3102,
                  Position(nullptr, {-330, -150, -497}, 0, {160, 160, 2},
                           "          <uv_animation>\n"
                           "            <uv_ani material=\"0\" anitype=\"0\" axis=\"0\" speed=\"0.0005\" offset=\"0\">"
                           "<rot_point x=\"0.5\" y=\"0.5\" z=\"0\"/></uv_ani>\n"
                           "            <uv_ani material=\"0\" anitype=\"2\" axis=\"1\" speed=\"0.002\" offset=\"0.1\"/>\n"
                           "          </uv_animation>\n"),
                  "water");
    out += Object("campfire", 3103,
                  Position(nullptr, {60, -60, -500}, 0, {40, 40, 70},
                           "          <uv_animation>\n"
                           "            <uv_ani material=\"0\" anitype=\"5\" axis=\"0\" speed=\"0.08\" offset=\"0\"/>\n"
                           "          </uv_animation>\n"),
                  "fire");
    // The bird is placed at the origin, since its spline animation drives where it goes.
    out += Object("bird", 3104,
                  Position(nullptr, {0, 0, 0}, 0, {35, 35, 8},
                           "          <splineanimation speedfactor=\"0.012\" position=\"0\" splinename=\"bird_path.spl\"/>\n"),
                  "bird");
    out += Object("driven_crate", 3105, Position(nullptr, {-100, 1300, -7}, 0, {30, 30, 30},
                                                 "          <manual_control/>\n"),
                  "crate");
    out += "  </dynamic_objects>\n</scene>\n";
    return out;
}

} // namespace

bool WriteAnimationSamples(const fs::path& base)
{
    const fs::path anims = base / "anims", splines = base / "splines", meshes = base / "meshes",
                   textures = base / "textures";
    // create_directories without an error_code throws on failure instead of returning.
    for (const fs::path& p : {anims, splines, meshes, textures})
        fs::create_directories(p);
    bool ok = true;
    for (const Skeleton& s : Skeletons()) {
        const std::string n = s.name;
        const bool animal = n == "animal";
        const std::vector<std::pair<std::string, std::vector<uint8_t>>> seqs = {
            {"stand", Eza(s, 2.0f, Stand())},
            {"walk", Eza(s, 1.0f, animal ? Gait(25, 110, 2, 0) : Gait(28, 120, 3, 20))},
            {"run", Eza(s, 0.6f, animal ? Gait(40, 220, 6, 0) : Gait(45, 240, 6, 35))},
            // Backing up: the gait played backwards, slower, the root along +y.
            {"walk_back", Eza(s, 1.2f, animal ? Gait(-20, -80, 2, 0) : Gait(-24, -90, 3, -15))},
            {"turn_left", Eza(s, 1.0f, Turn(90))},
            {"turn_right", Eza(s, 1.0f, Turn(-90))},
            {"strike1", Eza(s, 0.8f, Strike(1))},
            {"strike2", Eza(s, 0.8f, Strike(2))},
            {"strike3", Eza(s, 0.6f, Strike(3))},
            {"death", Eza(s, 1.5f, Death())},
        };
        // Writes files such as "human_walk.eza" for every skeleton. Any failure clears ok.
        for (const auto& [kind, bytes] : seqs)
            ok &= Write(anims / (n + "_" + kind + ".eza"), bytes);
        if (animal)
            ok &= Write(anims / "animal_graze.eza", Eza(s, 2.0f, Graze()));
    }
    // Spline files are named without an extension: a scene names them with
    // one, which the reader drops.
    ok &= Write(splines / "bird_path", CircleSpline({-150, 150, -250}, 260, 8));

    // The mesh writes count towards the result. The material, texture and scene writes below do
    // not.
    ok &= Write(meshes / "water.meat3", EncodeMeatFile(Water()));
    ok &= Write(meshes / "fire.meat3", EncodeMeatFile(Fire()));
    ok &= Write(meshes / "bird.meat3", EncodeMeatFile(Bird()));
    Material(meshes, "m_water", "water");
    Material(meshes, "m_fire", "fire00");
    Material(meshes, "m_firestones", "rock");
    Material(meshes, "m_bird", "bird");
    Tga(textures / "water.tga", 64, 64, [](int x, int y) {
        // One period across the texture: no shift short of a whole turn
        // repeats the picture.
        const float fx = float(x) * 2 * kPi / 64, fy = float(y) * 2 * kPi / 64;
        // Each sine term has an amplitude of 0.25, so w stays between 0 and 1. At w = 0.5 the
        // colour is (60, 115, 195).
        const float w = 0.5f + 0.25f * std::sin(fx + 1.5f * std::sin(fy)) + 0.25f * std::sin(3 * fx + 2 * fy + 0.7f * std::sin(fx));
        return Texel{Clamp(30 + 60 * w), Clamp(80 + 70 * w), Clamp(150 + 90 * w)};
    });
    Tga(textures / "bird.tga", 16, 16, [](int x, int y) { return Texel{Clamp(40 + x * 3), Clamp(35 + y * 2), 30}; });
    for (int f = 0; f < 8; ++f) {
        char name[32];
        // Writes fire00 to fire07. The fire material names only fire00.
        std::snprintf(name, sizeof name, "fire%02d.tga", f);
        Tga(textures / name, 32, 32, [f](int x, int y) { return Flame(x, y, f); });
    }
    // The scene is written last and refers to the anims and splines folders written above.
    std::ofstream(base / "models_animated.xml", std::ios::binary) << AnimatedScene();
    return ok;
}

} // namespace meshgen
