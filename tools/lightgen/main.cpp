// lightgen: the sample textures of lights and particles and the emission
// mesh of the fire on the rocks.
//
//   lightgen <base folder>
//
// writes into textures/: "flare01.tga", a 64 x 64 white glow with a bright
// core, a soft halo and four faint rays (alpha and colour fall off from the
// centre); "spot01.tga", a 64 x 64 round spot that a spot light projects
// (white in the middle, dark at the rim, black outside); "puff01.tga", a
// 32 x 32 soft white disc for fire and smoke particles. Into effects/:
// "rock_fire.emit", two triangles on top of a rock (weights 1 and 3) with
// normals pointing up. Uncompressed 32-bit TGA, bottom row first; the
// emission mesh is little-endian. The output is the same on every run.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Image {
    int width, height;
    std::vector<uint8_t> bgra; // top row first
    Image(int w, int h) : width(w), height(h), bgra(size_t(w) * size_t(h) * 4, 0) {}
    void Set(int x, int y, double r, double g, double b, double a)
    {
        uint8_t* p = &bgra[(size_t(y) * size_t(width) + size_t(x)) * 4];
        auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
        p[0] = byte(b);
        p[1] = byte(g);
        p[2] = byte(r);
        p[3] = byte(a);
    }
};

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "lightgen: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fclose(f) == 0;
    if (!ok)
        std::fprintf(stderr, "lightgen: cannot write %s\n", path.c_str());
    return ok;
}

bool WriteTga(const std::string& path, const Image& image)
{
    std::vector<uint8_t> out(18, 0);
    out[2] = 2; // uncompressed true colour
    out[12] = uint8_t(image.width & 0xFF);
    out[13] = uint8_t(image.width >> 8);
    out[14] = uint8_t(image.height & 0xFF);
    out[15] = uint8_t(image.height >> 8);
    out[16] = 32;
    out[17] = 8; // eight alpha bits, bottom row first
    for (int y = image.height - 1; y >= 0; --y) {
        const uint8_t* row = &image.bgra[size_t(y) * size_t(image.width) * 4];
        out.insert(out.end(), row, row + size_t(image.width) * 4);
    }
    return WriteFile(path, out);
}

// Distance from the centre of pixel (x, y) to the image centre, in units of
// half the image width.
double Radius(const Image& image, int x, int y, double* angle = nullptr)
{
    const double half = image.width / 2.0;
    const double dx = (x + 0.5 - half) / half, dy = (y + 0.5 - half) / half;
    if (angle)
        *angle = std::atan2(dy, dx);
    return std::sqrt(dx * dx + dy * dy);
}

Image Flare()
{
    Image image(64, 64);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            double angle = 0.0;
            const double r = Radius(image, x, y, &angle);
            const double core = std::exp(-r * r * 40.0);
            const double halo = std::max(0.0, 1.0 - r) * 0.45;
            const double rays = std::pow(std::fabs(std::cos(2.0 * angle)), 24.0) * std::max(0.0, 1.0 - r) * 0.5;
            const double v = std::min(1.0, core + halo * halo * 2.0 + rays);
            image.Set(x, y, v, v * 0.95, v * 0.85, v);
        }
    return image;
}

Image Spot()
{
    Image image(64, 64);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const double r = Radius(image, x, y);
            const double v = r >= 0.95 ? 0.0 : 0.35 + 0.65 * (1.0 - r / 0.95);
            image.Set(x, y, v, v, v * 0.9, 1.0);
        }
    return image;
}

Image Puff()
{
    Image image(32, 32);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const double r = Radius(image, x, y);
            const double a = r >= 1.0 ? 0.0 : std::pow(1.0 - r, 1.5);
            image.Set(x, y, 1.0, 1.0, 1.0, a);
        }
    return image;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutF32(std::vector<uint8_t>& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutU32(out, bits);
}

// Two triangles of a 60 x 40 patch at height 0 in the rock's bone space
// (the rock's top is about 40 units up; the scene puts the emitter's
// object there), normals up; the far triangle emits three times as much.
std::vector<uint8_t> RockFire()
{
    const float p[2][3][3] = {{{-30, -20, 0}, {30, -20, 0}, {30, 20, 0}}, {{-30, -20, 0}, {30, 20, 0}, {-30, 20, 0}}};
    const float weights[2] = {1.0f, 3.0f};
    std::vector<uint8_t> out;
    PutU32(out, 2);
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < 3; ++k) {
            for (int c = 0; c < 3; ++c)
                PutF32(out, p[t][k][c]);
            PutF32(out, 0.0f);
            PutF32(out, 0.0f);
            PutF32(out, 1.0f);
        }
        PutF32(out, weights[t]);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lightgen <base folder>\n");
        return 2;
    }
    const std::string base = argv[1];
    bool ok = WriteTga(base + "/textures/flare01.tga", Flare());
    ok = WriteTga(base + "/textures/spot01.tga", Spot()) && ok;
    ok = WriteTga(base + "/textures/puff01.tga", Puff()) && ok;
    ok = WriteFile(base + "/effects/rock_fire.emit", RockFire()) && ok;
    return ok ? 0 : 1;
}
