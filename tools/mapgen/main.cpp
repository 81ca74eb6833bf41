// mapgen: writes the global map's sample assets into a base folder:
//   meshes/ground_map.meat3   the 16 x 16 cell map as a height field
//                             (material m_ground_map, texture ground_map)
//   meshes/campfire.meat3     a ring of stones with a flame
//   meshes/totem_<t>.meat3    the player's totem of tribe t (0..4)
//   meshes/totem_small_<t>.meat3  a tribe's camp totem
//   meshes/zabor.meat3        a fence stake
//   meshes/dolmen.meat3       two standing stones under a capstone
//   meshes/selector_ok.meat3, selector_no.meat3  the hover marker's frames
//   meshes/event_sign.meat3   an event's pennant
//   textures/interface_08.tga, interface_09.tga  the final screen's pictures
// with one material file per material in meshes/.
//
//   mapgen <base folder>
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
// The level map and the ground texture are both kCells x kCells; Level() clamps every lookup into
// 0..15 on each axis.
constexpr int kCells = 16;
// The 16 cells span 16 * 389 = 6224 units, so the cells cover x from -3173 to 3051 and y from
// -3187 to 3037.
constexpr float kCell = 389.0f;
// The west and south edges of cell (0, 0).
constexpr float kX0 = -3173.0f;
constexpr float kY0 = -3187.0f;

// The campaign's built-in level map (as the game state holds it): entry
// (i, j) is cell (x = j, y = 15 - i), the level id is the entry minus 1.
constexpr uint8_t kLevelMap[kCells][kCells] = {
    {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},     {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
    {8, 8, 4, 4, 4, 4, 6, 6, 6, 2, 3, 5, 4, 2, 8, 8},     {8, 8, 6, 4, 4, 6, 4, 4, 4, 10, 10, 3, 10, 10, 8, 8},
    {8, 8, 6, 6, 4, 4, 6, 6, 2, 10, 10, 10, 10, 3, 8, 8}, {8, 8, 10, 10, 2, 2, 2, 2, 2, 10, 10, 2, 3, 9, 8, 8},
    {8, 8, 10, 10, 10, 10, 11, 11, 11, 10, 9, 9, 9, 9, 8, 8}, {8, 8, 10, 6, 6, 10, 3, 11, 11, 11, 9, 9, 9, 9, 8, 8},
    {8, 8, 6, 3, 10, 3, 3, 10, 10, 1, 9, 9, 9, 9, 8, 8},  {8, 8, 6, 10, 3, 2, 4, 10, 1, 1, 1, 1, 9, 9, 8, 8},
    {8, 8, 3, 3, 3, 4, 5, 10, 1, 1, 9, 9, 9, 7, 8, 8},    {8, 8, 5, 6, 4, 5, 4, 10, 1, 9, 9, 9, 9, 1, 8, 8},
    {8, 8, 5, 6, 5, 5, 5, 10, 1, 9, 9, 9, 9, 1, 8, 8},    {8, 8, 6, 6, 6, 6, 6, 10, 1, 9, 9, 9, 9, 1, 8, 8},
    {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},     {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
};

// Returns an index into kLooks: the map entries run 1..11, so the result runs 0..10.
int Level(int x, int y)
{
    // Clamping lets GroundHeight's ix + 1 neighbour and the margin quads outside the grid read the
    // nearest edge cell instead of leaving the table. For example, Level(-1, 20) reads
    // kLevelMap[0][0] = 8 and returns 7.
    x = x < 0 ? 0 : x >= kCells ? kCells - 1 : x;
    y = y < 0 ? 0 : y >= kCells ? kCells - 1 : y;
    // The table's first row is y = 15, so the table reads as the map seen from above with y
    // growing upwards.
    return int(kLevelMap[15 - y][x]) - 1;
}

// Colour and height of each level: savanna, conifers, leaves, meadow,
// swamp, mixed wood, hills, the border, desert, mountains, cave.
struct LevelLook {
    // The colour tints the ground texture; the height is the level's ground height that
    // GroundHeight blends between cell centres.
    uint8_t r, g, b;
    float height;
};
// Indexed by Level(), so entry k belongs to level id k; the order follows the list of names above.
constexpr LevelLook kLooks[11] = {
    {196, 178, 92, 0.0f},  {46, 92, 52, 10.0f},  {72, 128, 56, 8.0f},  {120, 170, 74, 0.0f},
    {78, 104, 84, -12.0f}, {86, 118, 60, 6.0f},  {140, 138, 90, 45.0f}, {112, 104, 98, 150.0f},
    {222, 200, 140, 0.0f}, {150, 146, 140, 95.0f}, {84, 72, 64, 20.0f},
};

struct V3 {
    float x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Unit(V3 v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero-length vector, as from a degenerate triangle, gets the up vector instead of a
    // division by zero.
    return l > 0 ? V3{v.x / l, v.y / l, v.z / l} : V3{0, 0, 1};
}

// Flat-shaded triangles, grouped by material in the order they were begun.
struct Mesh {
    // One run of triangles under one material; points hold 8 floats each (position, normal,
    // texture coordinates), and indices count from the part's first point.
    struct Part {
        std::string material;
        std::vector<float> points;
        std::vector<uint16_t> indices;
    };
    std::vector<Part> parts;

    // Starts a new part; Triangle writes into parts.back(), so a Material call must come before
    // the first triangle.
    void Material(const std::string& name) { parts.push_back({name, {}, {}}); }
    // Each triangle gets three points of its own carrying the face normal, so nothing is shared
    // and the mesh is flat shaded. Every triangle maps the same patch of the texture through
    // (0,0), (1,0) and (0.5,1).
    void Triangle(V3 a, V3 b, V3 c)
    {
        Part& p = parts.back();
        // The normal of (b - a) x (c - a) points to the side from which a, b, c run
        // counter-clockwise.
        const V3 n = Unit(Cross(b - a, c - a));
        const V3 v[3] = {a, b, c};
        const float uv[3][2] = {{0, 0}, {1, 0}, {0.5f, 1}};
        for (int k = 0; k < 3; ++k) {
            p.indices.push_back(uint16_t(p.points.size() / 8));
            p.points.insert(p.points.end(), {v[k].x, v[k].y, v[k].z, n.x, n.y, n.z, uv[k][0], uv[k][1]});
        }
    }
    // Splits along the a–c diagonal; the four corners must be given counter-clockwise as seen from
    // outside.
    void Quad(V3 a, V3 b, V3 c, V3 d)
    {
        Triangle(a, b, c);
        Triangle(a, c, d);
    }
    // A box from (x0, y0, z0) to (x1, y1, z1).
    void Box(float x0, float y0, float z0, float x1, float y1, float z1)
    {
        // Corners 0..3 form the ring at z0 and corners 4..7 the same ring at z1; faces point
        // outwards only when x0 < x1, y0 < y1 and z0 < z1.
        const V3 p[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                         {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
        // The bottom runs 0, 3, 2, 1, against the top's order, so its normal is (0, 0,
        // -(x1-x0)(y1-y0)), pointing down.
        Quad(p[0], p[3], p[2], p[1]); // bottom
        Quad(p[4], p[5], p[6], p[7]); // top
        Quad(p[0], p[1], p[5], p[4]);
        Quad(p[1], p[2], p[6], p[5]);
        Quad(p[2], p[3], p[7], p[6]);
        Quad(p[3], p[0], p[4], p[7]);
    }
    // A cone of `sides` from a ring of radius r at height z0 to a tip at z1.
    void Cone(float cx, float cy, float r, float z0, float z1, int sides)
    {
        const V3 tip{cx, cy, z1}, base{cx, cy, z0};
        // Each side adds a slanted triangle to the tip and a base triangle to the centre point,
        // wound the other way so the base faces away from the tip. With 4 sides the corners lie at
        // angles 0, 90, 180 and 270 degrees, a square turned 45 degrees to the axes.
        for (int s = 0; s < sides; ++s) {
            const float a0 = 2 * kPi * float(s) / float(sides), a1 = 2 * kPi * float(s + 1) / float(sides);
            const V3 p0{cx + r * std::cos(a0), cy + r * std::sin(a0), z0};
            const V3 p1{cx + r * std::cos(a1), cy + r * std::sin(a1), z0};
            Triangle(p0, p1, tip);
            Triangle(p1, p0, base);
        }
    }
    // Concatenates the parts in order. Each part's indices are shifted by the number of points
    // before it, and it gets one material entry counting its indices, so the entries describe
    // consecutive index ranges. The sum of all points must stay below 65536 for the 16-bit
    // indices.
    MeatFileData Data() const
    {
        MeatFileData d;
        for (const Part& p : parts) {
            const uint16_t base = uint16_t(d.points.size() / 8);
            d.points.insert(d.points.end(), p.points.begin(), p.points.end());
            for (uint16_t i : p.indices)
                d.indices.push_back(uint16_t(base + i));
            d.materials.push_back({p.material, uint32_t(p.indices.size())});
        }
        return d;
    }
};

// ---- the map ----

constexpr int kSub = 4;      // quads per cell side
constexpr int kMargin = 2;   // quads beyond the cells on each side
// 16 * 4 + 2 * 2 = 68 quads a side, hence 69 x 69 = 4761 points and 68 * 68 * 6 = 27744 indices,
// within 16-bit range.
constexpr int kQuads = kCells * kSub + 2 * kMargin;
// 389 / 4 = 97.25 units per quad.
constexpr float kStep = kCell / float(kSub);

// The ground's height at a world point: the levels' heights blended between
// cell centres, with a gentle swell.
float GroundHeight(float wx, float wy)
{
    // The 0.5 shift puts whole values of fx and fy on cell centres: at wx = kX0 + 194.5 (the
    // middle of cell 0), fx = 0. On the east edge of cell 0, fx = 0.5, so cells 0 and 1 weigh half
    // each.
    const float fx = (wx - kX0) / kCell - 0.5f, fy = (wy - kY0) / kCell - 0.5f;
    // floor rather than truncation, so points west of the first centre get ix = -1, which Level
    // clamps to 0.
    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    const float tx = fx - float(ix), ty = fy - float(iy);
    auto h = [](int x, int y) { return kLooks[Level(x, y)].height; };
    const float a = h(ix, iy) * (1 - tx) + h(ix + 1, iy) * tx;
    const float b = h(ix, iy + 1) * (1 - tx) + h(ix + 1, iy + 1) * tx;
    const float swell = 6.0f * std::sin(wx * 0.0031f) * std::cos(wy * 0.0027f);
    return a * (1 - ty) + b * ty + swell;
}

MeatFileData MapMesh()
{
    MeatFileData d;
    // The grid starts two quads (194.5 units) west and south of cell (0, 0); points run row by
    // row, j along y and i along x.
    const float ox = kX0 - kMargin * kStep, oy = kY0 - kMargin * kStep;
    const float span = kCells * kCell;
    for (int j = 0; j <= kQuads; ++j)
        for (int i = 0; i <= kQuads; ++i) {
            const float x = ox + float(i) * kStep, y = oy + float(j) * kStep;
            const float z = GroundHeight(x, y);
            // Central differences over one quad on each side; the cross of the x and y tangents
            // has z = 4 * kStep * kStep > 0, so normals always point up.
            const V3 dx{2 * kStep, 0, GroundHeight(x + kStep, y) - GroundHeight(x - kStep, y)};
            const V3 dy{0, 2 * kStep, GroundHeight(x, y + kStep) - GroundHeight(x, y - kStep)};
            const V3 n = Unit(Cross(dx, dy));
            // u and v run 0..1 across the cells; the margin points fall outside, e.g. u = -194.5 /
            // 6224 = -0.03125 at i = 0.
            d.points.insert(d.points.end(), {x, y, z, n.x, n.y, n.z, (x - kX0) / span, (y - kY0) / span});
        }
    for (int j = 0; j < kQuads; ++j)
        for (int i = 0; i < kQuads; ++i) {
            // Rows are kQuads + 1 = 69 points long: a and b are the quad's lower corners, c and e
            // the ones above them.
            const uint16_t a = uint16_t(j * (kQuads + 1) + i), b = uint16_t(a + 1);
            const uint16_t c = uint16_t(a + kQuads + 1), e = uint16_t(c + 1);
            // Both triangles run counter-clockwise seen from above, matching the upward normals.
            d.indices.insert(d.indices.end(), {a, b, e, a, e, c});
        }
    d.materials.push_back({"m_ground_map", uint32_t(d.indices.size())});
    return d;
}

// ---- textures ----

struct Image {
    int w, h;
    std::vector<uint8_t> bgra;
    // Every pixel starts as opaque white (all bytes 255).
    Image(int width, int height) : w(width), h(height), bgra(size_t(width) * size_t(height) * 4, 255) {}
    void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
    {
        uint8_t* p = &bgra[(size_t(y) * size_t(w) + size_t(x)) * 4];
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = a;
    }
};

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

// Uncompressed 32-bit TGA, rows from the bottom up (row 0 is v = 0).
bool WriteTga(const fs::path& path, const Image& img)
{
    std::vector<uint8_t> file(18, 0);
    file[2] = 2;
    file[12] = uint8_t(img.w & 0xFF);
    file[13] = uint8_t(img.w >> 8);
    file[14] = uint8_t(img.h & 0xFF);
    file[15] = uint8_t(img.h >> 8);
    file[16] = 32;
    // Eight alpha bits, with the origin bit clear so the first row stored is the bottom one.
    file[17] = 8;
    // Rows are copied unflipped, so image row y = 0 becomes the bottom row, v = 0.
    file.insert(file.end(), img.bgra.begin(), img.bgra.end());
    return WriteBytes(path, file);
}

// A small deterministic hash noise in 0..1.
float Noise(int x, int y)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Dividing by 65535 puts the result in 0..1 inclusive, reaching exactly 1 at 0xFFFF.
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

uint8_t Shade(uint8_t c, float f)
{
    const float v = float(c) * f;
    // Scales, clamps to 0..255 and truncates: Shade(200, 1.12) = 224.
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

Image MapTexture()
{
    // 16 cells x 16 pixels give 256 x 256, stretched over the cells by MapMesh's u and v; cy
    // counts from the bottom row, matching Level's y.
    constexpr int kPx = 16; // pixels per cell
    Image img(kCells * kPx, kCells * kPx);
    for (int py = 0; py < img.h; ++py)
        for (int px = 0; px < img.w; ++px) {
            const int cx = px / kPx, cy = py / kPx;
            const LevelLook& look = kLooks[Level(cx, cy)];
            // f is 0.88..1.12; on a cell's border pixels the factor 0.8 brings it to 0.704..0.896.
            float f = 0.88f + 0.24f * Noise(px, py);
            // The cells' edges are drawn a little darker.
            const int ex = px % kPx, ey = py % kPx;
            if (ex == 0 || ey == 0 || ex == kPx - 1 || ey == kPx - 1)
                f *= 0.8f;
            img.Set(px, py, Shade(look.r, f), Shade(look.g, f), Shade(look.b, f));
        }
    return img;
}

Image Flat(int size, uint8_t r, uint8_t g, uint8_t b)
{
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // A square tile of one colour with noise: factors 0.85..1.15, offset so its pattern
            // differs from Noise(x, y).
            const float f = 0.85f + 0.3f * Noise(x + 7, y + 11);
            img.Set(x, y, Shade(r, f), Shade(g, f), Shade(b, f));
        }
    return img;
}

// The final screen's picture: a sky over hills, warm for a victory, grey
// for a defeat.
Image FinalPicture(bool won)
{
    Image img(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Ground height in pixel rows from the bottom, 80 plus waves of up to 36, so rows
            // below 44..116 are hills and the rest sky.
            const float hill = 80.0f + 24.0f * std::sin(float(x) * 0.045f) + 12.0f * std::sin(float(x) * 0.13f);
            const float t = float(y) / 255.0f;
            if (float(y) < hill) {
                const float f = 0.8f + 0.2f * Noise(x, y);
                if (won)
                    img.Set(x, y, Shade(96, f), Shade(120, f), Shade(50, f));
                else
                    img.Set(x, y, Shade(70, f), Shade(66, f), Shade(62, f));
            } else if (won) {
                // The sky blends with t from the bottom up (red 250 to 170, green 170 to 210, blue
                // 90 to 230), all within 0..255, so no clamping is needed.
                img.Set(x, y, uint8_t(250 - 80 * t), uint8_t(170 + 40 * t), uint8_t(90 + 140 * t));
            } else {
                img.Set(x, y, uint8_t(90 + 40 * t), uint8_t(92 + 40 * t), uint8_t(100 + 50 * t));
            }
        }
    return img;
}

// ---- figures ----

Mesh Campfire()
{
    Mesh m;
    m.Material("m_campfire_stone");
    // Seven five-sided stones on a ring of radius 34 around the fire.
    for (int s = 0; s < 7; ++s) {
        const float a = 2 * kPi * float(s) / 7.0f;
        m.Cone(34 * std::cos(a), 34 * std::sin(a), 12, 0, 14, 5);
    }
    m.Material("m_campfire_wood");
    m.Box(-26, -4, 2, 26, 4, 10);
    m.Box(-4, -26, 8, 4, 26, 16);
    m.Material("m_campfire_flame");
    m.Cone(0, 0, 20, 10, 80, 7);
    m.Cone(8, 5, 10, 10, 55, 5);
    return m;
}

Mesh Totem(int tribe, float height)
{
    Mesh m;
    m.Material("m_totem_pole");
    // For height 280: w = 20, a pole 40 wide, a head 96 wide from 201.6 to 257.6 and the cap's tip
    // at 302.4.
    const float w = height / 14.0f;
    m.Box(-w, -w, 0, w, w, height);
    // The pole's material is shared; only the head's material is per tribe.
    m.Material("m_tribe_" + std::to_string(tribe));
    const float hw = w * 2.4f;
    m.Box(-hw, -hw, height * 0.72f, hw, hw, height * 0.92f);
    m.Cone(0, 0, hw, height * 0.92f, height * 1.08f, 4);
    return m;
}

Mesh Stake()
{
    Mesh m;
    m.Material("m_totem_pole");
    m.Box(-5, -5, 0, 5, 5, 46);
    m.Cone(0, 0, 6, 46, 58, 4);
    m.Box(-38, -3, 26, 38, 3, 32); // the rail to the next stake
    return m;
}

Mesh Dolmen()
{
    Mesh m;
    m.Material("m_dolmen");
    // Two stones 40 x 56 x 130 carry a 230 x 80 x 35 capstone resting on their tops at 130.
    m.Box(-90, -28, 0, -50, 28, 130);
    m.Box(50, -28, 0, 90, 28, 130);
    m.Box(-115, -40, 130, 115, 40, 165);
    return m;
}

Mesh SelectorFrame(const std::string& material)
{
    Mesh m;
    m.Material(material);
    // A square band 20 wide between half sizes 165 and 185: the first two quads span the full
    // width, the side quads only -i..i so the corners are covered once. All face up.
    const float o = 185.0f, i = 165.0f, z = 8.0f;
    m.Quad({-o, -o, z}, {o, -o, z}, {o, -i, z}, {-o, -i, z});
    m.Quad({-o, i, z}, {o, i, z}, {o, o, z}, {-o, o, z});
    m.Quad({-o, -i, z}, {-i, -i, z}, {-i, i, z}, {-o, i, z});
    m.Quad({i, -i, z}, {o, -i, z}, {o, i, z}, {i, i, z});
    return m;
}

Mesh EventSign()
{
    Mesh m;
    m.Material("m_totem_pole");
    m.Box(-6, -6, 0, 6, 6, 240);
    m.Material("m_event_sign");
    // This face's normal points along -y.
    m.Quad({6, 0, 150}, {120, 0, 185}, {120, 0, 195}, {6, 0, 235});
    // The same four points in reverse order give a second face pointing along +y, so the pennant
    // has a face on each side.
    m.Quad({6, 0, 150}, {6, 0, 235}, {120, 0, 195}, {120, 0, 185});
    return m;
}

bool WriteMaterial(const fs::path& folder, const std::string& name, const std::string& texture)
{
    std::ofstream f(folder / (name + ".MAT.TXT"), std::ios::binary);
    // Every material gets the same two lines, differing only in the texture name.
    f << "diffuse_map " << texture << "\nshader two_side\n";
    return bool(f);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mapgen <base folder>\n");
        return 2;
    }
    const fs::path base = argv[1];
    const fs::path meshes = base / "meshes", textures = base / "textures";
    // The folders must exist before any ofstream opens a file in them.
    fs::create_directories(meshes);
    fs::create_directories(textures);
    // ok is combined with &=, so every file is still attempted after a failure, and one failure is
    // enough to end with 1.
    bool ok = WriteBytes(meshes / "ground_map.meat3", EncodeMeatFile(MapMesh()));
    // The mesh names material m_ground_map, whose file names texture ground_map, written as
    // ground_map.tga.
    ok &= WriteMaterial(meshes, "m_ground_map", "ground_map");
    ok &= WriteTga(textures / "ground_map.tga", MapTexture());

    ok &= WriteBytes(meshes / "campfire.meat3", EncodeMeatFile(Campfire().Data()));
    ok &= WriteBytes(meshes / "zabor.meat3", EncodeMeatFile(Stake().Data()));
    ok &= WriteBytes(meshes / "dolmen.meat3", EncodeMeatFile(Dolmen().Data()));
    ok &= WriteBytes(meshes / "selector_ok.meat3", EncodeMeatFile(SelectorFrame("m_selector_ok").Data()));
    ok &= WriteBytes(meshes / "selector_no.meat3", EncodeMeatFile(SelectorFrame("m_selector_no").Data()));
    ok &= WriteBytes(meshes / "event_sign.meat3", EncodeMeatFile(EventSign().Data()));
    // Tribe colours: deers, bears, wolfs, mamonts, leopards.
    static const uint8_t kTribe[5][3] = {{200, 140, 60}, {120, 70, 40}, {150, 150, 160}, {110, 60, 110}, {220, 190, 60}};
    for (int t = 0; t < 5; ++t) {
        const std::string n = std::to_string(t);
        ok &= WriteBytes(meshes / ("totem_" + n + ".meat3"), EncodeMeatFile(Totem(t, 280.0f).Data()));
        // Both totem sizes of a tribe use m_tribe_<t>, which points to its 16 x 16 tile
        // map_tribe_<t>.
        ok &= WriteBytes(meshes / ("totem_small_" + n + ".meat3"), EncodeMeatFile(Totem(t, 160.0f).Data()));
        ok &= WriteMaterial(meshes, "m_tribe_" + n, "map_tribe_" + n);
        ok &= WriteTga(textures / ("map_tribe_" + n + ".tga"), Flat(16, kTribe[t][0], kTribe[t][1], kTribe[t][2]));
    }
    struct Mat {
        const char* material;
        const char* texture;
        uint8_t r, g, b;
    };
    // One entry for each material name the figure builders use besides the tribe heads; each gets
    // a material file and a flat 16 x 16 tile.
    static const Mat kMats[] = {
        {"m_campfire_stone", "map_stone", 120, 116, 110}, {"m_campfire_wood", "map_wood", 110, 72, 40},
        {"m_campfire_flame", "map_flame", 255, 150, 40},  {"m_totem_pole", "map_pole", 128, 90, 52},
        {"m_dolmen", "map_dolmen", 150, 148, 140},        {"m_selector_ok", "map_selector_ok", 90, 230, 90},
        {"m_selector_no", "map_selector_no", 230, 70, 60}, {"m_event_sign", "map_event_sign", 230, 40, 40},
    };
    for (const Mat& m : kMats) {
        ok &= WriteMaterial(meshes, m.material, m.texture);
        ok &= WriteTga(textures / (std::string(m.texture) + ".tga"), Flat(16, m.r, m.g, m.b));
    }
    // interface_08 is the victory picture, interface_09 the defeat picture.
    ok &= WriteTga(textures / "interface_08.tga", FinalPicture(true));
    ok &= WriteTga(textures / "interface_09.tga", FinalPicture(false));
    if (!ok) {
        std::fprintf(stderr, "mapgen: could not write into %s\n", base.string().c_str());
        // Exit code 1 for a failed write, 2 for a wrong argument count.
        return 1;
    }
    return 0;
}
