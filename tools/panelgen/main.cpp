// panelgen: the sample interface textures.
//
//   panelgen <textures folder>
//
// writes "panel.tga", a 128 x 128 dark stone panel with a lighter bevelled
// border (alpha 230 inside, 255 on the border), and "noise01.tga", a 64 x 64
// grey value-noise tile that wraps at its edges (the overlay of fogged
// interface planes). Both are uncompressed 32-bit TGA, bottom row first. The
// output is the same on every run: the noise comes from a fixed seed.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Image {
    int width, height;
    std::vector<uint8_t> bgra; // top row first
    Image(int w, int h) : width(w), height(h), bgra(size_t(w) * size_t(h) * 4, 0) {}
    void Set(int x, int y, int r, int g, int b, int a)
    {
        uint8_t* p = &bgra[(size_t(y) * size_t(width) + size_t(x)) * 4];
        auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
        p[0] = clamp(b);
        p[1] = clamp(g);
        p[2] = clamp(r);
        p[3] = clamp(a);
    }
};

bool WriteTga(const std::string& path, const Image& image)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "panelgen: cannot write %s\n", path.c_str());
        return false;
    }
    uint8_t header[18] = {};
    header[2] = 2; // uncompressed true colour
    header[12] = uint8_t(image.width & 0xFF);
    header[13] = uint8_t(image.width >> 8);
    header[14] = uint8_t(image.height & 0xFF);
    header[15] = uint8_t(image.height >> 8);
    header[16] = 32;
    header[17] = 8; // eight alpha bits, bottom row first
    std::fwrite(header, 1, sizeof header, f);
    for (int y = image.height - 1; y >= 0; --y)
        std::fwrite(&image.bgra[size_t(y) * size_t(image.width) * 4], 1, size_t(image.width) * 4, f);
    const bool ok = std::fclose(f) == 0;
    if (!ok)
        std::fprintf(stderr, "panelgen: cannot write %s\n", path.c_str());
    return ok;
}

// A fixed-seed generator (the classic 15-bit sequence).
struct Random {
    uint32_t seed;
    int Next()
    {
        seed = seed * 214013u + 2531011u;
        return int((seed >> 16) & 0x7FFF);
    }
};

// Value noise on a wrapping lattice of `cells` x `cells` points.
class Noise {
public:
    Noise(int cells, uint32_t seed) : m_cells(cells), m_values(size_t(cells) * size_t(cells))
    {
        Random r{seed};
        for (float& v : m_values)
            v = float(r.Next()) / 32767.0f;
    }
    // u, v in lattice units.
    float At(float u, float v) const
    {
        const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
        const float fx = Smooth(u - float(x0)), fy = Smooth(v - float(y0));
        const float a = Value(x0, y0), b = Value(x0 + 1, y0), c = Value(x0, y0 + 1), d = Value(x0 + 1, y0 + 1);
        return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
    }

private:
    static float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }
    float Value(int x, int y) const
    {
        x = ((x % m_cells) + m_cells) % m_cells;
        y = ((y % m_cells) + m_cells) % m_cells;
        return m_values[size_t(y) * size_t(m_cells) + size_t(x)];
    }
    int m_cells;
    std::vector<float> m_values;
};

Image Panel()
{
    constexpr int kSize = 128, kBorder = 6;
    Image image(kSize, kSize);
    const Noise coarse(8, 1234), fine(32, 777);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float u = float(x) / kSize, v = float(y) / kSize;
            const float n = 0.65f * coarse.At(u * 8, v * 8) + 0.35f * fine.At(u * 32, v * 32);
            int r = 52 + int(n * 40), g = 40 + int(n * 30), b = 30 + int(n * 22), a = 230;
            const int edge = std::min(std::min(x, y), std::min(kSize - 1 - x, kSize - 1 - y));
            if (edge < kBorder) {
                // A bevel: light on the left and on the bottom row of the image (the top
                // of a plane in the y-down interface space), dark on the others.
                const bool lit = x == edge || kSize - 1 - y == edge; // the image is shown bottom row up
                const int shade = lit ? 70 : -25;
                r = 150 + shade + int(n * 30);
                g = 118 + shade + int(n * 24);
                b = 72 + shade + int(n * 18);
                a = 255;
            }
            image.Set(x, y, r, g, b, a);
        }
    return image;
}

Image NoiseTile()
{
    constexpr int kSize = 64;
    Image image(kSize, kSize);
    const Noise a(4, 4242), b(16, 99);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float u = float(x) / kSize, v = float(y) / kSize;
            const int grey = 96 + int((0.6f * a.At(u * 4, v * 4) + 0.4f * b.At(u * 16, v * 16)) * 159.0f);
            image.Set(x, y, grey, grey, grey, 255);
        }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: panelgen <textures folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = WriteTga(folder + "/panel.tga", Panel()) && WriteTga(folder + "/noise01.tga", NoiseTile());
    return ok ? 0 : 1;
}
