// fontgen: makes the console's bitmap fonts and background from a TrueType
// font.
//
//   fontgen fixed        <font.ttf> <out.tga> [cell]
//   fontgen proportional <font.ttf> <out.tga> <out.dat> [cell]
//   fontgen background   <out.tga>
//
// A font texture is a 16 x 16 grid of glyph cells in Windows-1251 order
// (code c in column c mod 16, row c div 16 from the top), white with the
// glyph's coverage in alpha, written as an uncompressed 32-bit TGA with the
// bottom row first; the glyphs of both fonts are ringed with black, and the
// outermost texels of every cell stay empty. The fixed-pitch font is drawn
// into cells half as wide on screen as they are high, so its glyphs are
// stretched to fill the square cell; glyph 4 is the input line's cursor.
// The proportional font's width file holds 256 bytes: the advance of each
// code in 1/32 of the cell.

#include "core/cp1251.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kCursorCode = 4;

struct Image {
    int width = 0;
    int height = 0;
    int channels = 4;         // 4: BGRA, 3: BGR
    std::vector<uint8_t> px;  // top row first, in the channel order above

    Image(int w, int h, int c) : width(w), height(h), channels(c), px(size_t(w) * size_t(h) * size_t(c), 0) {}
    uint8_t* At(int x, int y) { return &px[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels)]; }
};

bool WriteTga(const std::string& path, const Image& image)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "fontgen: cannot write %s\n", path.c_str());
        return false;
    }
    uint8_t header[18] = {};
    header[2] = 2; // uncompressed true colour
    header[12] = uint8_t(image.width & 0xFF);
    header[13] = uint8_t(image.width >> 8);
    header[14] = uint8_t(image.height & 0xFF);
    header[15] = uint8_t(image.height >> 8);
    header[16] = uint8_t(image.channels * 8);
    header[17] = image.channels == 4 ? 8 : 0; // alpha bits; origin at the lower left
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    const size_t row = size_t(image.width) * size_t(image.channels);
    for (int y = image.height - 1; ok && y >= 0; --y)
        ok = std::fwrite(&image.px[size_t(y) * row], 1, row, f) == row;
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "fontgen: error writing %s\n", path.c_str());
    return ok;
}

bool WriteBytes(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "fontgen: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// The Unicode code point of a Windows-1251 byte, 0 when it has none.
uint32_t CodePointOf(int code)
{
    if (code < 32 || code == 127)
        return 0;
    const char byte = char(code);
    const std::string utf8 = Win1251ToUtf8(std::string_view(&byte, 1));
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    uint32_t cp = 0;
    if (utf8.size() == 1)
        cp = s[0];
    else if (utf8.size() == 2)
        cp = (uint32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
    else if (utf8.size() == 3)
        cp = (uint32_t(s[0] & 0x0F) << 12) | (uint32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    if (cp == '?' && code != '?')
        return 0; // unassigned in the code page
    return cp;
}

class Font {
public:
    ~Font()
    {
        if (face_)
            FT_Done_Face(face_);
        if (library_)
            FT_Done_FreeType(library_);
    }

    bool Open(const char* path)
    {
        if (FT_Init_FreeType(&library_) != 0 || FT_New_Face(library_, path, 0, &face_) != 0) {
            std::fprintf(stderr, "fontgen: cannot open font %s\n", path);
            return false;
        }
        FT_Select_Charmap(face_, FT_ENCODING_UNICODE);
        return true;
    }

    // The largest pixel height whose line (ascender to descender) fits the
    // cell; `stretch` widens the glyphs so that an "M" fills the cell's width.
    bool Fit(int cell, bool stretch)
    {
        int height = cell;
        for (; height > 4; --height) {
            if (FT_Set_Pixel_Sizes(face_, 0, FT_UInt(height)) != 0)
                return false;
            const long line = (face_->size->metrics.ascender - face_->size->metrics.descender) >> 6;
            if (line <= cell - 1)
                break;
        }
        int width = height;
        if (stretch) {
            if (FT_Load_Char(face_, 'M', FT_LOAD_DEFAULT) != 0)
                return false;
            const double advance = double(face_->glyph->advance.x) / 64.0;
            if (advance > 0)
                width = int(std::lround(double(height) * double(cell) / advance));
        }
        if (FT_Set_Pixel_Sizes(face_, FT_UInt(width), FT_UInt(height)) != 0)
            return false;
        const long ascender = face_->size->metrics.ascender >> 6;
        const long line = (face_->size->metrics.ascender - face_->size->metrics.descender) >> 6;
        baseline_ = int((cell - line) / 2 + ascender);
        cell_ = cell;
        return true;
    }

    // Draws a glyph into its cell; returns its advance in pixels, -1 when the
    // font has no glyph for it.
    int Draw(Image& atlas, int code, uint32_t cp, bool centre)
    {
        const FT_UInt index = FT_Get_Char_Index(face_, cp);
        if (index == 0 && cp != ' ')
            return -1;
        if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0)
            return -1;
        const FT_GlyphSlot g = face_->glyph;
        const int advance = int(std::lround(double(g->advance.x) / 64.0));
        const FT_Bitmap& bm = g->bitmap;
        int left = g->bitmap_left;
        if (centre)
            left = (cell_ - int(bm.width)) / 2; // keep wide glyphs inside their cell
        // A free column on either side: the cell's edges stay clear.
        left = std::max(1, std::min(left, cell_ - 1 - int(bm.width)));
        const int top = baseline_ - g->bitmap_top;
        const int cellX = (code % 16) * cell_;
        const int cellY = (code / 16) * cell_;
        for (unsigned y = 0; y < bm.rows; ++y) {
            const int ty = top + int(y);
            if (ty < 0 || ty >= cell_)
                continue;
            for (unsigned x = 0; x < bm.width; ++x) {
                const int tx = left + int(x);
                if (tx < 0 || tx >= cell_)
                    continue;
                const uint8_t coverage = bm.buffer[y * unsigned(bm.pitch) + x];
                uint8_t* p = atlas.At(cellX + tx, cellY + ty);
                p[3] = std::max(p[3], coverage);
            }
        }
        return advance;
    }

    int Baseline() const { return baseline_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    int baseline_ = 0;
    int cell_ = 0;
};

Image NewAtlas(int cell)
{
    Image atlas(cell * 16, cell * 16, 4);
    // White everywhere, so coloured text only takes its alpha from the font.
    for (size_t i = 0; i < atlas.px.size(); i += 4)
        atlas.px[i] = atlas.px[i + 1] = atlas.px[i + 2] = 255;
    return atlas;
}

void Outline(Image& atlas, int cell);

// Clears the outermost texels of every cell: a glyph drawn to the edge of
// its quad samples its neighbour's edge texels too (linear filtering), which
// would show as a faint mark beside the letter.
void ClearCellEdges(Image& atlas, int cell)
{
    for (int y = 0; y < atlas.height; ++y)
        for (int x = 0; x < atlas.width; ++x) {
            const int cx = x % cell, cy = y % cell;
            if (cx == 0 || cy == 0 || cx == cell - 1 || cy == cell - 1)
                atlas.At(x, y)[3] = 0;
        }
}

int Fixed(const char* ttf, const std::string& out, int cell)
{
    Font font;
    if (!font.Open(ttf) || !font.Fit(cell, true))
        return 1;
    Image atlas = NewAtlas(cell);
    for (int code = 32; code < 256; ++code)
        if (const uint32_t cp = CodePointOf(code))
            font.Draw(atlas, code, cp, true);
    // The cursor: a bar under the baseline across the cell.
    const int thickness = std::max(2, cell / 10);
    const int y0 = std::min(cell - thickness, font.Baseline() + 1);
    for (int y = y0; y < y0 + thickness; ++y)
        for (int x = cell / 10; x < cell - cell / 10; ++x)
            atlas.At((kCursorCode % 16) * cell + x, (kCursorCode / 16) * cell + y)[3] = 255;
    // Ringed like the proportional font: the white frame counter and console
    // lines stay readable over a white sky.
    Outline(atlas, cell);
    ClearCellEdges(atlas, cell);
    return WriteTga(out, atlas) ? 0 : 1;
}

// Rings every glyph with a dark edge, cell by cell (no edge reaches into a
// neighbouring cell): each texel is the white glyph laid over a black copy
// of the glyph grown by a sixteenth of the cell. The text's colour tints the
// white only, so light text reads on light and dark ground alike, and the
// strokes keep their weight when the text is drawn smaller than the cell.
void Outline(Image& atlas, int cell)
{
    const int radius = std::max(1, cell / 16);
    const Image glyphs = atlas;
    for (int cy = 0; cy < 16; ++cy)
        for (int cx = 0; cx < 16; ++cx)
            for (int y = 0; y < cell; ++y)
                for (int x = 0; x < cell; ++x) {
                    const int px = cx * cell + x, py = cy * cell + y;
                    int grown = 0;
                    for (int dy = -radius; dy <= radius; ++dy)
                        for (int dx = -radius; dx <= radius; ++dx) {
                            const int nx = x + dx, ny = y + dy;
                            if (nx < 0 || ny < 0 || nx >= cell || ny >= cell || dx * dx + dy * dy > radius * radius + 1)
                                continue;
                            grown = std::max(grown, int(glyphs.px[(size_t(cy * cell + ny) * size_t(glyphs.width) +
                                                                   size_t(cx * cell + nx)) * 4 + 3]));
                        }
                    const float a = float(glyphs.px[(size_t(py) * size_t(glyphs.width) + size_t(px)) * 4 + 3]) / 255.0f;
                    const float o = float(grown) * 0.9f / 255.0f;
                    const float alpha = a + (1.0f - a) * o;
                    const float white = alpha > 0.0f ? a / alpha : 1.0f;
                    uint8_t* t = atlas.At(px, py);
                    t[0] = t[1] = t[2] = uint8_t(std::lround(255.0f * white));
                    t[3] = uint8_t(std::lround(255.0f * alpha));
                }
}

int Proportional(const char* ttf, const std::string& out, const std::string& widthsOut, int cell)
{
    Font font;
    if (!font.Open(ttf) || !font.Fit(cell, false))
        return 1;
    Image atlas = NewAtlas(cell);
    uint8_t widths[256] = {};
    for (int code = 32; code < 256; ++code) {
        const uint32_t cp = CodePointOf(code);
        if (!cp)
            continue;
        const int advance = font.Draw(atlas, code, cp, false);
        if (advance > 0)
            widths[code] = uint8_t(std::min(255L, std::lround(double(advance) * 32.0 / double(cell))));
    }
    Outline(atlas, cell);
    ClearCellEdges(atlas, cell);
    return WriteTga(out, atlas) && WriteBytes(widthsOut, widths, sizeof widths) ? 0 : 1;
}

// A dark stone-brown backdrop with a soft grain, darker towards the top, and
// a light rim along the lower edge where the overlay ends.
int Background(const std::string& out)
{
    constexpr int kSize = 256;
    Image image(kSize, kSize, 3);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 214013u + 2531011u;
        return int((seed >> 16) & 0x7FFF);
    };
    // Value noise on a coarse grid, smoothly interpolated.
    constexpr int kGrid = 16;
    float lattice[kGrid + 1][kGrid + 1];
    for (auto& row : lattice)
        for (float& v : row)
            v = float(next()) / 32767.0f;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const float gx = float(x) * kGrid / kSize, gy = float(y) * kGrid / kSize;
            const int ix = int(gx), iy = int(gy);
            const float fx = gx - float(ix), fy = gy - float(iy);
            const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
            const float top = lattice[iy][ix] + (lattice[iy][ix + 1] - lattice[iy][ix]) * sx;
            const float bottom = lattice[iy + 1][ix] + (lattice[iy + 1][ix + 1] - lattice[iy + 1][ix]) * sx;
            const float noise = top + (bottom - top) * sy;
            const float grain = float(next() % 100) / 100.0f;
            // y counts from the top of the picture; the top is darker.
            const float shade = 0.55f + 0.45f * float(y) / float(kSize);
            float r = (38 + 30 * noise + 8 * grain) * shade;
            float g = (28 + 22 * noise + 6 * grain) * shade;
            float b = (20 + 14 * noise + 5 * grain) * shade;
            const int fromBottom = kSize - 1 - y;
            if (fromBottom < 3) {
                r = 150;
                g = 120;
                b = 70;
            } else if (fromBottom < 6) {
                r *= 0.6f;
                g *= 0.6f;
                b *= 0.6f;
            }
            uint8_t* p = image.At(x, y);
            p[0] = uint8_t(std::min(255.0f, b));
            p[1] = uint8_t(std::min(255.0f, g));
            p[2] = uint8_t(std::min(255.0f, r));
        }
    }
    return WriteTga(out, image) ? 0 : 1;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: fontgen fixed <font.ttf> <out.tga> [cell]\n"
                 "       fontgen proportional <font.ttf> <out.tga> <out.dat> [cell]\n"
                 "       fontgen background <out.tga>\n");
    return 2;
}

int CellArgument(const char* text)
{
    const int cell = std::atoi(text);
    return cell >= 8 && cell <= 128 ? cell : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string mode = argv[1];
    if (mode == "fixed" && (argc == 4 || argc == 5)) {
        const int cell = argc == 5 ? CellArgument(argv[4]) : 32;
        return cell ? Fixed(argv[2], argv[3], cell) : Usage();
    }
    if (mode == "proportional" && (argc == 5 || argc == 6)) {
        const int cell = argc == 6 ? CellArgument(argv[5]) : 32;
        return cell ? Proportional(argv[2], argv[3], argv[4], cell) : Usage();
    }
    if (mode == "background" && argc == 3)
        return Background(argv[2]);
    return Usage();
}
