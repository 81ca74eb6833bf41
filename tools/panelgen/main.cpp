// panelgen: the sample interface textures.
//
//   panelgen <textures folder>
//
// writes "panel.tga", a 128 x 128 opaque dark stone panel with a lighter
// bevelled border (nothing behind a panel shows through it), and
// "noise01.tga", a 64 x 64 grey value-noise tile that wraps at its edges
// (the overlay of fogged interface planes), and the arena interface's textures: "interface", a
// 512 x 512 atlas whose regions are the battle panel, the life and mana bar
// frames and fills, the order, movement and pause buttons in their states
// and the movement-mode icons; "interface_05" (the leave dialog's back),
// "axe_bone" (a weapon icon) and "star_01" to "star_04" (cursor stars); and
// "loading_screen", the 256 x 256 picture shown while a level loads (dark
// earth warming towards a fire-lit centre, with a ring of standing stones);
// and "white", an 8 x 8 opaque white tile.
// All are uncompressed 32-bit TGA, bottom row first. The output is the same
// on every run: the noise comes from a fixed seed.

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
            int r = 52 + int(n * 40), g = 40 + int(n * 30), b = 30 + int(n * 22), a = 255;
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

Image LoadingScreen()
{
    constexpr int kSize = 256;
    Image image(kSize, kSize);
    const Noise coarse(8, 2026), fine(64, 31);
    constexpr float kPi = 3.14159265f;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float u = float(x) / kSize - 0.5f, v = float(y) / kSize - 0.5f;
            const float n = 0.6f * coarse.At((u + 0.5f) * 8, (v + 0.5f) * 8) + 0.4f * fine.At((u + 0.5f) * 64, (v + 0.5f) * 64);
            const float d = std::sqrt(u * u + v * v);
            const float glow = std::max(0.0f, 1.0f - d * 2.6f);
            int r = 24 + int(n * 30) + int(glow * glow * 150), g = 18 + int(n * 22) + int(glow * glow * 80),
                b = 14 + int(n * 16) + int(glow * glow * 20);
            // Twelve stones on a ring of radius 0.3.
            const float angle = std::atan2(v, u);
            const float nearest = std::round(angle / (2.0f * kPi / 12.0f)) * (2.0f * kPi / 12.0f);
            const float sx = 0.3f * std::cos(nearest), sy = 0.3f * std::sin(nearest);
            if (std::fabs(u - sx) < 0.018f && std::fabs(v - sy) < 0.03f) {
                r = 70 + int(n * 40);
                g = 66 + int(n * 36);
                b = 60 + int(n * 30);
            }
            image.Set(x, y, r, g, b, 255);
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


// Atlas regions are given in texture coordinates: u to the right, v upward
// from the bottom row of the image (the first row of the file).
struct Atlas {
    Image image;
    explicit Atlas(int size) : image(size, size) {}
    // The pixel rectangle of a region.
    void Rect(float u0, float v0, float u1, float v1, int& x0, int& y0, int& x1, int& y1) const
    {
        const int n = image.width;
        x0 = int(std::lround(std::min(u0, u1) * n));
        x1 = int(std::lround(std::max(u0, u1) * n));
        // Image rows are stored top row first here; v = 0 is the bottom row.
        y0 = n - int(std::lround(std::max(v0, v1) * n));
        y1 = n - int(std::lround(std::min(v0, v1) * n));
        x0 = std::clamp(x0, 0, n);
        x1 = std::clamp(x1, 0, n);
        y0 = std::clamp(y0, 0, n);
        y1 = std::clamp(y1, 0, n);
    }
    // A bevelled block of one colour.
    void Block(float u0, float v0, float u1, float v1, int r, int g, int b, int a = 255, int border = 2)
    {
        int x0, y0, x1, y1;
        Rect(u0, v0, u1, v1, x0, y0, x1, y1);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const int edge = std::min(std::min(x - x0, y - y0), std::min(x1 - 1 - x, y1 - 1 - y));
                const int shade = edge < border ? ((x - x0 < border || y - y0 < border) ? 60 : -50) : 0;
                image.Set(x, y, r + shade, g + shade, b + shade, a);
            }
    }
    // A frame: only the border drawn, the inside clear.
    void Frame(float u0, float v0, float u1, float v1, int r, int g, int b)
    {
        int x0, y0, x1, y1;
        Rect(u0, v0, u1, v1, x0, y0, x1, y1);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const int edge = std::min(std::min(x - x0, y - y0), std::min(x1 - 1 - x, y1 - 1 - y));
                image.Set(x, y, r, g, b, edge < 2 ? 255 : 0);
            }
    }
    // A creature bar's fill: a white band (a lighter top row, a darker
    // bottom row) across the middle of the region, inside the frame's
    // border; the rows above and below are clear, so that the bars of
    // creatures standing close do not cover one another.
    void BarFill(float u0, float v0, float u1, float v1)
    {
        int x0, y0, x1, y1;
        Rect(u0, v0, u1, v1, x0, y0, x1, y1);
        const int top = y0 + kBarBandTop + 2, bottom = y1 - kBarBandTop - 2; // inside the frame
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const bool inside = x - x0 >= 1 && x1 - 1 - x >= 1 && y >= top && y < bottom;
                const int grey = y == top ? 255 : (y == bottom - 1 ? 205 : 240);
                image.Set(x, y, grey, grey, grey, inside ? 255 : 0);
            }
    }
    // A creature bar's frame: the same band, a black border round a dark
    // half-clear inside (the life a creature has lost shows dark).
    void BarFrame(float u0, float v0, float u1, float v1)
    {
        int x0, y0, x1, y1;
        Rect(u0, v0, u1, v1, x0, y0, x1, y1);
        const int top = y0 + kBarBandTop, bottom = y1 - kBarBandTop;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                if (y < top || y >= bottom) {
                    image.Set(x, y, 0, 0, 0, 0);
                    continue;
                }
                const bool border = x == x0 || x == x1 - 1 || y < top + 2 || y >= bottom - 2;
                if (border)
                    image.Set(x, y, 10, 8, 6, 255);
                else
                    image.Set(x, y, 20, 16, 12, 150);
            }
    }
    // Clear rows above and below a creature bar's band (of 11).
    static constexpr int kBarBandTop = 2;
    // Two vertical bars in the middle of a region (the pause sign), or a
    // triangle pointing right (play) when `play`.
    void PauseSign(float u0, float v0, float u1, float v1, bool play, int r, int g, int b)
    {
        int x0, y0, x1, y1;
        Rect(u0, v0, u1, v1, x0, y0, x1, y1);
        const int w = x1 - x0, h = y1 - y0;
        for (int y = y0 + h / 4; y < y1 - h / 4; ++y)
            for (int x = x0 + w / 4; x < x1 - w / 4; ++x) {
                const float fx = float(x - x0 - w / 4) / float(w / 2), fy = float(y - y0 - h / 4) / float(h / 2);
                const bool on = play ? fx < 1.0f - std::fabs(fy - 0.5f) * 2.0f : (fx < 0.35f || fx > 0.65f);
                if (on)
                    image.Set(x, y, r, g, b, 255);
            }
    }
};

Image InterfaceAtlas()
{
    Atlas a(512);
    // The bottom panel: stone with a bevel.
    const Image stone = Panel();
    int x0, y0, x1, y1;
    a.Rect(0.0f, 0.0f, 1.0f, 0.2099f, x0, y0, x1, y1);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* s = &stone.bgra[(size_t((y - y0) * 128 / std::max(1, y1 - y0)) * 128 +
                                            size_t((x - x0) * 128 / std::max(1, x1 - x0))) * 4];
            a.image.Set(x, y, s[2], s[1], s[0], 255);
        }
    // Notches in the panel's top edge, clear, where interface planes reach
    // down over it: at the left the team panel's lowest plate (130 x 58 at
    // y 535 of the 1024 x 768 screen), at the right the lowest magic button
    // (64 x 64 at 955, 556). They show through whole.
    const auto notch = [&](int left, int right, int bottom) {
        for (int y = y0; y < y0 + (y1 - y0) * (bottom - 553) / 215; ++y)
            for (int x = x0 + (x1 - x0) * left / 1024; x < x0 + (x1 - x0) * right / 1024; ++x)
                a.image.Set(x, y, 0, 0, 0, 0);
    };
    notch(0, 140, 596);
    notch(952, 1022, 622);
    // Bars: frames and fills.
    a.Frame(0.03125f, 0.819336f, 0.0507812f, 1.0f, 230, 200, 120);
    a.Block(0.0117188f, 0.819336f, 0.0312500f, 1.0f, 190, 30, 25, 255, 1);
    a.Frame(0.0800781f, 0.819336f, 0.0996093f, 1.0f, 230, 200, 120);
    a.Block(0.0605469f, 0.819336f, 0.0800781f, 1.0f, 40, 70, 200, 255, 1);
    // The bars over the creatures: a white fill (the display tints it by the
    // creature's side) that sits inside its frame, and the frame: a black
    // border round a dark see-through inside, so that the bar reads on any
    // ground and the life a creature has lost shows dark.
    a.BarFill(0.805664f, 0.374024f, 0.876953f, 0.395508f);
    a.BarFrame(0.805664f, 0.397461f, 0.876953f, 0.418945f);
    // Order buttons (uv y 0.216797 .. 0.255859): stop, follow, point,
    // attack in their normal, armed and pressed looks.
    const float v0 = 0.216797f, v1 = 0.255859f;
    struct Button {
        float u, w;
        int r, g, b;
    };
    const Button buttons[] = {
        {0.472656f, 0.0341797f, 170, 60, 50},  {0.918945f, 0.0341797f, 110, 35, 30},  // stop, pressed
        {0.509766f, 0.0439453f, 70, 140, 70},  {0.644531f, 0.0439453f, 120, 210, 120}, // follow, armed
        {0.781250f, 0.0439453f, 40, 90, 40},                                            // follow pressed
        {0.553711f, 0.0488281f, 70, 110, 170}, {0.688477f, 0.0488281f, 120, 170, 230}, // point, armed
        {0.825195f, 0.0488281f, 40, 70, 110},                                           // point pressed
        {0.605469f, 0.0341797f, 180, 140, 50}, {0.740234f, 0.0341797f, 240, 200, 90},  // attack, armed
        {0.874023f, 0.0341797f, 120, 90, 30},                                           // attack pressed
    };
    for (const Button& b : buttons)
        a.Block(b.u, v0, b.u + b.w, v1, b.r, b.g, b.b);
    // Movement buttons (down, walk) in their normal and hovered rows, and
    // the movement-mode icon.
    a.Block(0.170898f, 0.321289f, 0.214844f, 0.365234f, 120, 100, 70);
    a.Block(0.214844f, 0.321289f, 0.258789f, 0.365234f, 120, 100, 70);
    a.Block(0.170898f, 0.277344f, 0.214844f, 0.321289f, 170, 150, 100);
    a.Block(0.214844f, 0.277344f, 0.258789f, 0.321289f, 170, 150, 100);
    a.Block(0.102539f, 0.390625f, 0.170898f, 0.447266f, 90, 120, 90);
    // Pause button: running, paused, and both pressed.
    const float pv0 = 0.340820f, pv1 = 0.414062f, pw = 0.0732422f;
    const float pu[4] = {0.43457f, 0.507812f, 0.581055f, 0.65332f};
    for (int i = 0; i < 4; ++i) {
        const bool pressed = i >= 2;
        a.Block(pu[i], pv0, pu[i] + pw, pv1, pressed ? 90 : 140, pressed ? 70 : 110, pressed ? 45 : 70);
        a.PauseSign(pu[i], pv0, pu[i] + pw, pv1, i == 1 || i == 3, 250, 240, 210);
    }
    // Team-panel plates of the arena: idle (uv y 0.4385 .. 0.5020) and lit
    // while the fighter is selected (0.3252 .. 0.3887).
    a.Block(0.0f, 0.438477f, 0.102539f, 0.501953f, 95, 80, 60);
    a.Block(0.0f, 0.325195f, 0.102539f, 0.388672f, 210, 180, 100);
    // Magic icons at the sample rules' button positions (pixels x, 700 of
    // the 1024-pixel atlas, 64 wide and high).
    const int icons[5][4] = {{300, 90, 200, 90}, {350, 150, 60, 160}, {400, 150, 120, 80}, {450, 120, 110, 100},
                             {500, 80, 160, 200}};
    for (const auto& icon : icons) {
        const float u = float(icon[0]) / 1024.0f, v = 1.0f - 700.0f / 1024.0f;
        a.Block(u, v - 0.0625f, u + 0.0625f, v, icon[1], icon[2], icon[3]);
    }
    return a.image;
}

// A small plain texture with a bevel.
Image Plain(int size, int r, int g, int b)
{
    Atlas a(size);
    a.Block(0.0f, 0.0f, 1.0f, 1.0f, r, g, b, 255, 2);
    return a.image;
}

// Plain opaque white, for planes that take their look from their colour alone
// (the edges of the arena's selection frame).
Image White()
{
    Image image(8, 8);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.Set(x, y, 255, 255, 255, 255);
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
    bool ok = WriteTga(folder + "/panel.tga", Panel()) && WriteTga(folder + "/noise01.tga", NoiseTile()) &&
              WriteTga(folder + "/interface.tga", InterfaceAtlas()) &&
              WriteTga(folder + "/interface_05.tga", Plain(64, 80, 64, 48)) &&
              WriteTga(folder + "/axe_bone.tga", Plain(64, 200, 190, 160)) &&
              WriteTga(folder + "/loading_screen.tga", LoadingScreen()) &&
              WriteTga(folder + "/white.tga", White());
    for (int i = 1; ok && i <= 4; ++i)
        ok = WriteTga(folder + "/star_0" + std::to_string(i) + ".tga", Plain(16, 255, 230, 120 + 30 * i));
    return ok ? 0 : 1;
}
