#include "tools/videogen/face_layers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Layer {
    std::vector<uint8_t> bgra = std::vector<uint8_t>(size_t(kFaceEdge) * kFaceEdge * 4, 0);
    void Put(int x, int y, const int rgb[3])
    {
        if (x < 0 || y < 0 || x >= kFaceEdge || y >= kFaceEdge)
            return;
        uint8_t* p = &bgra[(size_t(y) * kFaceEdge + size_t(x)) * 4];
        p[0] = uint8_t(rgb[2]);
        p[1] = uint8_t(rgb[1]);
        p[2] = uint8_t(rgb[0]);
        p[3] = 255;
    }
    // A filled ellipse centred at (cx, cy) with radii rx, ry.
    void Ellipse(double cx, double cy, double rx, double ry, const int rgb[3])
    {
        for (int y = 0; y < kFaceEdge; ++y)
            for (int x = 0; x < kFaceEdge; ++x) {
                const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
                if (dx * dx + dy * dy <= 1.0)
                    Put(x, y, rgb);
            }
    }
    void Box(int x0, int y0, int x1, int y1, const int rgb[3])
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Put(x, y, rgb);
    }
};

// One layer's picture for a variant (top row first).
Layer Draw(int layer, int v)
{
    static const int tunic[3][3] = {{120, 70, 40}, {70, 90, 50}, {140, 120, 90}};
    static const int skin[3][3] = {{225, 180, 140}, {190, 140, 100}, {150, 105, 75}};
    static const int lips[3][3] = {{170, 70, 60}, {140, 60, 50}, {190, 100, 90}};
    static const int iris[3][3] = {{60, 90, 160}, {90, 60, 30}, {60, 120, 70}};
    static const int hair[3][3] = {{40, 30, 20}, {120, 70, 30}, {200, 170, 110}};
    static const int dark[3] = {30, 20, 15};
    static const int white[3] = {240, 240, 235};
    Layer l;
    switch (layer) {
    case 0: // body: shoulders
        l.Ellipse(32, 70, 30 - v * 2, 20, tunic[v]);
        break;
    case 1: // ears
        l.Ellipse(14, 32, 4 + v, 6 + v, skin[v]);
        l.Ellipse(50, 32, 4 + v, 6 + v, skin[v]);
        break;
    case 2: // head
        l.Ellipse(32, 32, 16 + v, 21 - v, skin[v]);
        l.Box(27, 48, 37, 58, skin[v]); // the neck
        break;
    case 3: // mouth
        l.Ellipse(32, 44, 6 + v * 2, 1.5 + v, lips[v]);
        break;
    case 4: // nose
        l.Ellipse(32, 36, 2 + v * 0.7, 4 + v, skin[(v + 1) % 3]);
        break;
    case 5: // eyes
        for (int side = -1; side <= 1; side += 2) {
            l.Ellipse(32 + side * 7, 28, 4, 2.5, white);
            l.Ellipse(32 + side * 7, 28, 2, 2, iris[v]);
        }
        break;
    case 6: // hair
        l.Ellipse(32, 13 + v * 0.5, 19, 8 + v, hair[v]);
        break;
    case 7: // eyebrows
        l.Box(22, 22 - v, 29, 24, dark);
        l.Box(35, 22 - v, 42, 24, dark);
        break;
    default:
        break;
    }
    return l;
}

} // namespace

bool WriteTga32(const std::string& path, int width, int height, const unsigned char* bgraTopDown)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    uint8_t header[18] = {};
    header[2] = 2;
    header[12] = uint8_t(width & 0xFF);
    header[13] = uint8_t(width >> 8);
    header[14] = uint8_t(height & 0xFF);
    header[15] = uint8_t(height >> 8);
    header[16] = 32;
    header[17] = 0x28; // eight alpha bits, top row first
    std::fwrite(header, 1, sizeof header, f);
    for (int y = 0; y < height; ++y)
        std::fwrite(bgraTopDown + size_t(y) * size_t(width) * 4, 1, size_t(width) * 4, f);
    return std::fclose(f) == 0;
}

bool WriteFaceLayers(const std::string& folder, const std::string& base)
{
    for (int layer = 0; layer < kFaceLayers; ++layer)
        for (int v = 0; v < kFaceVariants; ++v) {
            char name[64];
            std::snprintf(name, sizeof name, "%s_%02d_%02d.tga", base.c_str(), layer, v);
            const Layer l = Draw(layer, v);
            if (!WriteTga32(folder + "/" + name, kFaceEdge, kFaceEdge, l.bgra.data()))
                return false;
        }
    return true;
}
