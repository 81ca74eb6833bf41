/*
 * Draws every face layer variant into a 64 x 64 B, G, R, A buffer and saves each as a TGA file. A
 * Layer starts fully transparent, and its Put, Ellipse and Box calls paint opaque pixels clipped
 * to the square. Draw picks each shape's size and position from the variant number and its colour
 * from a per-layer table. WriteFaceLayers walks each layer and each of its variants, builds the
 * name "<base>_LL_VV.tga", draws the layer and hands the pixels to WriteTga32, stopping at the
 * first file that cannot be written.
 */
#include "tools/videogen/face_layers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Layer {
    // Zero-filled, so every pixel no shape touches has alpha 0 and stays transparent in the
    // portrait.
    std::vector<uint8_t> bgra = std::vector<uint8_t>(size_t(kFaceEdge) * kFaceEdge * 4, 0);
    void Put(int x, int y, const int rgb[3])
    {
        // Clipping lets shapes reach past the square: the shoulders' centre lies at y = 70, below
        // the 64-pixel edge, so only their upper part lands.
        if (x < 0 || y < 0 || x >= kFaceEdge || y >= kFaceEdge)
            return;
        uint8_t* p = &bgra[(size_t(y) * kFaceEdge + size_t(x)) * 4];
        // The colour arrives as R, G, B and is stored reversed, in the buffer's B, G, R, A order,
        // fully opaque.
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
                // Tests each pixel's centre. For cx = 32 and rx = 16, pixel 31 has centre 31.5, so
                // dx = -0.03125 and the pixel is inside.
                const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
                if (dx * dx + dy * dy <= 1.0)
                    Put(x, y, rgb);
            }
    }
    void Box(int x0, int y0, int x1, int y1, const int rgb[3])
    {
        // The range is half-open, so the neck's Box(27, 48, 37, 58) fills 10 x 10 pixels.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Put(x, y, rgb);
    }
};

// One layer's picture for a variant (top row first). Variants differ in
// colour and shape; the head, drawn third, covers the square's middle so the
// features above it always sit on skin.
Layer Draw(int layer, int v)
{
    // Each table has one row per variant, 8 rows, so v must lie in 0 to 7 for the layers that
    // index them.
    static const int tunic[8][3] = {{120, 70, 40}, {70, 90, 50},  {140, 120, 90}, {95, 60, 45},
                                    {60, 75, 95},  {150, 95, 55}, {85, 85, 70},   {110, 50, 40}};
    // Skin tones close to one another: the ears, the head and the nose
    // take their variants independently and must still match.
    static const int skin[8][3] = {{215, 170, 130}, {205, 160, 120}, {195, 150, 110}, {210, 165, 125},
                                   {200, 155, 115}, {220, 175, 135}, {190, 145, 105}, {208, 158, 118}};
    static const int lips[8][3] = {{170, 70, 60},  {140, 60, 50}, {190, 100, 90}, {160, 80, 70},
                                   {150, 70, 65},  {180, 90, 80}, {130, 60, 55},  {175, 85, 70}};
    static const int iris[8][3] = {{60, 90, 160}, {90, 60, 30},  {60, 120, 70}, {70, 50, 30},
                                   {100, 110, 120}, {50, 80, 50}, {120, 80, 40}, {40, 40, 40}};
    static const int hair[8][3] = {{40, 30, 20},  {120, 70, 30},  {200, 170, 110}, {70, 45, 25},
                                   {25, 20, 15},  {150, 100, 50}, {100, 95, 90},   {160, 60, 30}};
    static const int paint[2][3] = {{180, 60, 30}, {40, 40, 120}};
    static const int dark[3] = {30, 20, 15};
    static const int white[3] = {240, 240, 235};
    Layer l;
    switch (layer) {
    case 0: // body: shoulders
        // Variant 5 gives radii 30 - 1 * 2 = 28 and 20 - 1 * 2 = 18. With the centre at y = 70,
        // the visible part runs from about y = 52 to the bottom edge.
        l.Ellipse(32, 70, 30 - (v % 4) * 2, 20 - (v / 4) * 2, tunic[v]);
        break;
    case 1: // ears
        l.Ellipse(14 - (v % 2), 32, 4 + (v % 3), 6 + (v % 4) * 0.7, skin[v]);
        l.Ellipse(50 + (v % 2), 32, 4 + (v % 3), 6 + (v % 4) * 0.7, skin[v]);
        break;
    case 2: // head
        l.Ellipse(32, 32, 16 + (v % 4), 21 - (v % 3), skin[v]);
        l.Box(27, 48, 37, 58, skin[v]); // the neck
        break;
    case 3: // mouth
        l.Ellipse(32, 44, 5 + (v % 4) * 1.5, 1.5 + (v / 4), lips[v]);
        break;
    case 4: // nose
        // The nose takes the tone three rows on from the head of the same variant, e.g. v = 5 uses
        // skin[0]. The close tones keep it blending in.
        l.Ellipse(32, 36, 2 + (v % 4) * 0.6, 4 + (v / 4) * 1.5, skin[(v + 3) % 8]);
        break;
    case 5: // eyes
        for (int side = -1; side <= 1; side += 2) {
            // The eyes move apart with v / 4: v = 4 puts them at x = 25 and 39.
            l.Ellipse(32 + side * (6 + v / 4), 28, 4, 2.5, white);
            l.Ellipse(32 + side * (6 + v / 4), 28, 2, 2, iris[v]);
        }
        break;
    case 6: // hair
        l.Ellipse(32, 13 + (v % 4) * 0.5, 18 + (v / 4) * 2, 8 + (v % 4), hair[v]);
        break;
    case 7: // eyebrows
        l.Box(22, 22 - (v % 3), 29, 24, dark);
        // The right brow's top drops by v / 4, so v = 6 has its left brow from row 22 and its
        // right brow from row 23.
        l.Box(35, 22 - (v % 3) + (v / 4), 42, 24, dark);
        break;
    case 8: // face paint: stripes on the cheeks or a mark on the brow
        // Only variant 0 gets cheek stripes; every other variant gets the brow mark.
        if (v == 0) {
            l.Box(19, 36, 25, 38, paint[0]);
            l.Box(39, 36, 45, 38, paint[0]);
        } else {
            l.Ellipse(32, 20, 2, 2, paint[1]);
        }
        break;
    // A layer number outside 0 to 8 yields a fully transparent image.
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
    // Bytes 12 to 15 hold width and height low byte first; byte 2 = 2 selects uncompressed true
    // colour, and byte 16 gives 32 bits a pixel.
    uint8_t header[18] = {};
    header[2] = 2;
    header[12] = uint8_t(width & 0xFF);
    header[13] = uint8_t(width >> 8);
    header[14] = uint8_t(height & 0xFF);
    header[15] = uint8_t(height >> 8);
    header[16] = 32;
    header[17] = 0x28; // eight alpha bits, top row first
    std::fwrite(header, 1, sizeof header, f);
    // Rows are written in the order given, top first, which the descriptor byte declares.
    for (int y = 0; y < height; ++y)
        std::fwrite(bgraTopDown + size_t(y) * size_t(width) * 4, 1, size_t(width) * 4, f);
    // The result reflects only whether the file closes.
    return std::fclose(f) == 0;
}

bool WriteFaceLayers(const std::string& folder, const std::string& base)
{
    // That makes 8 layers of 8 variants plus layer 8's 2, 66 files.
    for (int layer = 0; layer < kFaceLayers; ++layer)
        for (int v = 0; v < FaceVariants(layer); ++v) {
            char name[64];
            std::snprintf(name, sizeof name, "%s_%02d_%02d.tga", base.c_str(), layer, v);
            const Layer l = Draw(layer, v);
            // Returns at the first failure; files written before it stay on disk.
            if (!WriteTga32(folder + "/" + name, kFaceEdge, kFaceEdge, l.bgra.data()))
                return false;
        }
    return true;
}
