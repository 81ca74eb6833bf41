// weaponicons: the sample's weapon icons.
//
//   weaponicons <textures folder>
//
// writes "<kind>_<material>.tga" for every weapon kind texture and material
// texture of the sample rules ("w_spear" ... "w_dart", "m_wood" ...
// "m_vine"): a 64 x 64 tile whose background is the material's colour with
// a darker rim, and the kind's outline drawn over it in a light colour (a
// spear, a knife, a club, an axe, a staff, a sling, a bow, darts). The
// interface draws them on the hiring, person-info and equipment screens.
// Uncompressed 32-bit TGA, bottom row first; the same bytes on every run.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 64;

struct Image {
    std::vector<uint8_t> bgra = std::vector<uint8_t>(size_t(kSize) * kSize * 4, 0); // top row first
    void Set(int x, int y, int r, int g, int b)
    {
        if (x < 0 || y < 0 || x >= kSize || y >= kSize)
            return;
        uint8_t* p = &bgra[(size_t(y) * kSize + size_t(x)) * 4];
        p[0] = uint8_t(b);
        p[1] = uint8_t(g);
        p[2] = uint8_t(r);
        p[3] = 255;
    }
    // A line of thickness t from (x0, y0) to (x1, y1).
    void Line(float x0, float y0, float x1, float y1, float t, int r, int g, int b)
    {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const float dx = x1 - x0, dy = y1 - y0;
                const float len2 = dx * dx + dy * dy;
                float u = len2 > 0 ? ((float(x) - x0) * dx + (float(y) - y0) * dy) / len2 : 0.0f;
                u = u < 0 ? 0 : (u > 1 ? 1 : u);
                const float px = x0 + u * dx - float(x), py = y0 + u * dy - float(y);
                if (px * px + py * py <= t * t * 0.25f)
                    Set(x, y, r, g, b);
            }
    }
    void Disc(float cx, float cy, float rad, int r, int g, int b)
    {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if ((float(x) - cx) * (float(x) - cx) + (float(y) - cy) * (float(y) - cy) <= rad * rad)
                    Set(x, y, r, g, b);
    }
    // An arc of the circle (cx, cy, rad) between angles a0 and a1 (degrees).
    void Arc(float cx, float cy, float rad, float a0, float a1, float t, int r, int g, int b)
    {
        const float k = 3.14159265f / 180.0f;
        for (float a = a0; a < a1; a += 2.0f)
            Line(cx + rad * std::cos(a * k), cy + rad * std::sin(a * k), cx + rad * std::cos((a + 2) * k),
                 cy + rad * std::sin((a + 2) * k), t, r, g, b);
    }
};

struct Material {
    const char* name;
    int r, g, b;
};
const Material kMaterials[] = {
    {"m_wood", 120, 82, 44},  {"m_bone", 196, 186, 160},  {"m_horn", 150, 120, 90}, {"m_flint", 96, 100, 110},
    {"m_obsidian", 40, 36, 52}, {"m_sinew", 150, 70, 60}, {"m_vine", 70, 110, 50},
};
const char* const kKinds[] = {"w_spear", "w_knife", "w_club", "w_axe", "w_staff", "w_sling", "w_bow", "w_dart"};

void DrawKind(Image& im, const std::string& kind, int r, int g, int b)
{
    if (kind == "w_spear") {
        im.Line(12, 52, 50, 14, 4, r, g, b);
        im.Line(44, 12, 54, 10, 5, r, g, b);
        im.Line(52, 20, 54, 10, 5, r, g, b);
    } else if (kind == "w_knife") {
        im.Line(16, 48, 28, 36, 6, r, g, b);
        im.Line(28, 36, 50, 14, 8, r, g, b);
    } else if (kind == "w_club") {
        im.Line(14, 50, 40, 24, 5, r, g, b);
        im.Disc(44, 20, 10, r, g, b);
    } else if (kind == "w_axe") {
        im.Line(16, 52, 44, 16, 4, r, g, b);
        im.Line(36, 12, 54, 30, 10, r, g, b);
    } else if (kind == "w_staff") {
        im.Line(20, 56, 44, 8, 4, r, g, b);
        im.Disc(44, 8, 5, r, g, b);
    } else if (kind == "w_sling") {
        im.Arc(32, 26, 16, 20, 160, 2, r, g, b);
        im.Disc(32, 44, 6, r, g, b);
    } else if (kind == "w_bow") {
        im.Arc(22, 32, 24, -70, 70, 4, r, g, b);
        im.Line(30, 10, 30, 54, 1.5f, r, g, b);
    } else {
        for (int k = 0; k < 3; ++k)
            im.Line(14 + 10 * k, 52, 34 + 10 * k, 14, 3, r, g, b);
    }
}

bool WriteTga(const std::string& path, const Image& image)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "weaponicons: cannot write %s\n", path.c_str());
        return false;
    }
    uint8_t header[18] = {};
    header[2] = 2;
    header[12] = kSize;
    header[14] = kSize;
    header[16] = 32;
    header[17] = 8;
    std::fwrite(header, 1, sizeof header, f);
    for (int y = kSize - 1; y >= 0; --y)
        std::fwrite(&image.bgra[size_t(y) * kSize * 4], 1, size_t(kSize) * 4, f);
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: weaponicons <textures folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    for (const Material& m : kMaterials)
        for (const char* kind : kKinds) {
            Image im;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    const bool rim = x < 3 || y < 3 || x >= kSize - 3 || y >= kSize - 3;
                    const int shade = rim ? -40 : (x + y) / 8;
                    auto c = [&](int v) { return v + shade < 0 ? 0 : (v + shade > 255 ? 255 : v + shade); };
                    im.Set(x, y, c(m.r), c(m.g), c(m.b));
                }
            const bool dark = m.r + m.g + m.b > 400;
            DrawKind(im, kind, dark ? 50 : 240, dark ? 40 : 232, dark ? 30 : 200);
            if (!WriteTga(dir + "/" + kind + "_" + m.name + ".tga", im))
                return 1;
        }
    return 0;
}
