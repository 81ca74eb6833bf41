#pragma once
// Text windows (object class 6, scene-file tag `text_window`): a string drawn
// with a font as textured glyph quads in the space of one bone of the owning
// object, laid out in a box of a given width with word wrap, line breaks at
// '\n', and left, right or centred lines. The layout runs once per text
// change; a frame only copies the glyph quads (plus the wobble of an active
// window) into one triangle batch. Text is Windows-1251, one font cell per
// byte value.

#include "core/maths.h"
#include "duravo/link.h"

#include <cstdint>
#include <string>
#include <vector>

class CZXmlNode;

enum TextAlign : int32_t { TEXT_LEFT = 0, TEXT_RIGHT = 1, TEXT_CENTER = 2 };

// One placed glyph: the corners (top = the larger y) and the texture
// coordinates of the six vertices of its two triangles.
struct TextGlyph {
    vec3_t topLeft, topRight, bottomLeft, bottomRight;
    float st[6][2];
};

// One vertex of the drawn batch: position, then texture coordinates.
struct TextVertex {
    float x, y, z, s, t;
};

struct TextWobble {
    vec3_t offset;
    vec3_t direction;
};

class CZTextWindow : public CZLink {
public:
    CZTextWindow() = default;
    explicit CZTextWindow(CZLink* owner) { parent = owner; }
    // Gives the font reference back.
    ~CZTextWindow() override;

    int32_t GetObjectClass() const override { return OBJ_TEXT_WINDOW; }
    std::string WriteXml() const override;
    // A fresh window with the settings, text, colour and font (one more
    // reference) of this one, laid out; no parent, bone 0.
    CZLink* Clone() const override;
    void Render(CZRenderView* view) override;

    // Takes one reference of the font `name` (age as the font table keeps
    // it) and its texture; the reference held before is given back.
    void SetFont(const char* name, int32_t age);
    // TEXT_WINDOW.SetText: stores and lays out a text that differs from the
    // stored one (byte for byte).
    void SetText(const char* text);
    // Lays the text out again (RebuildTextWindow).
    void Rebuild();

    // The batch a frame draws: six vertices per glyph (top-left, top-right,
    // bottom-left, top-right, bottom-right, bottom-left), each corner moved
    // by the glyph's wobble when the window is active.
    void FillBatch(std::vector<TextVertex>& out) const;

    const std::vector<TextGlyph>& Glyphs() const { return glyphs; }
    int32_t GlyphCount() const { return glyph_count; }

    uint32_t texture = 0;
    int32_t font = -1; // slot in the font table, -1 none
    float length = 1.0f;
    float height = 1.0f;
    float x = 0.0f, y = 0.0f;
    float charsize = 0.02f;
    std::string text = " ";
    int32_t align = TEXT_CENTER;
    uint8_t active = 0;
    vec3_t colour;
    float transparency = 1.0f;
    uint8_t enable = 1;
    float ymul = 1.0f;
    int32_t line_count = 0;
    float pen_y = 0.0f;
    float line_width = 0.0f;
    uint32_t wobble_time = 0;

private:
    void Layout();
    float Advance(uint8_t c) const;
    float PlaceGlyph(uint8_t c, float gx, float gy);
    float LineStart() const;
    void Wobble();

    std::vector<TextGlyph> glyphs;
    std::vector<TextWobble> wobble;
    int32_t glyph_count = 0;
    bool wobble_started = false;
};

// Reads a `text_window` element into the window (a window without any
// attribute reads no children either) and lays it out. Always true.
bool ReadTextWindow(CZTextWindow* window, CZXmlNode* node);

// TextWindowCreate / TextWindowCreateTransp: a new window, not attached to
// any object, with the string table's text for `text` (the text itself when
// no key matches), the font acquired with age -1, laid out.
CZTextWindow* TextWindowCreate(const char* text, const char* fontname, const vec3_t& pos, const vec3_t& size,
                               int32_t charsize, int32_t align);
CZTextWindow* TextWindowCreateTransp(const char* text, const char* fontname, const vec3_t& pos, const vec3_t& size,
                                     int32_t charsize, int32_t align, const vec3_t& color, float transp);
