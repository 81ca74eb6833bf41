#pragma once
// What the console's drawing needs from the renderer: a 2D set-up, textures
// by name, a small file read, and batches of textured quads. The console
// computes every quad itself; the renderer only sends them to GL. Tests plug
// in a recording implementation.

#include <cstddef>
#include <cstdint>

// One textured quad in the virtual 1024 x 768 screen (y upwards): the lower
// left corner (x0, y0) gets texture coordinates (u0, v0), the upper right
// corner (x1, y1) gets (u1, v1).
struct ConsoleQuad {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
};

class CZConsoleRenderer {
public:
    virtual ~CZConsoleRenderer() = default;

    // Makes the game window the render target, resets the material state and
    // sets up 2D drawing: orthographic 0..1024 by 0..768 (near -1, far 1),
    // model-view identity, texture unit 0 with texturing on, no depth test or
    // depth writes, no alpha test, no face culling.
    virtual void Begin2D() = 0;
    // The texture manager's LoadTexture with flags 0.
    virtual uint32_t LoadTexture(const char* name) = 0;
    // Reads up to `size` bytes of a file found through the file system;
    // returns the number of bytes read, or -1 when the file is not found.
    virtual long ReadFile(const char* name, uint8_t* out, size_t size) = 0;
    virtual void BindTexture(uint32_t texture) = 0;
    // Blending with (source alpha, one minus source alpha), or none.
    virtual void SetBlending(bool enabled) = 0;
    virtual void SetColor(float r, float g, float b) = 0;
    // The model-view matrix: identity moved by (x, y, z).
    virtual void SetTranslation(float x, float y, float z) = 0;
    // One batch of quads with the bound texture and the current colour.
    virtual void DrawQuads(const ConsoleQuad* quads, size_t count) = 0;
};

// The renderer the console draws with; without one the console still does
// its layout (and returns line counts) but draws nothing.
void SetConsoleRenderer(CZConsoleRenderer* renderer);
CZConsoleRenderer* ConsoleRenderer();

// The quad of one glyph of a 16 x 16 glyph texture: character `code` drawn
// at fixed-pitch column `column` and vertical cell `cell` with a character
// size (the cell is size / 2 wide and size high, 4 units in from the origin).
ConsoleQuad ConsoleCharQuad(float column, float cell, unsigned char code, float size);
// The texture cell of a glyph: column code mod 16, row code div 16 counted
// from the top of the texture.
void ConsoleGlyphCell(unsigned char code, float* u0, float* v0, float* u1, float* v1);
