/*
 * Turns a string into textured glyph quads and draws them. Rebuild sizes the glyph and wobble
 * arrays to the text, then Layout wraps the words into lines no wider than `length`, and
 * PlaceGlyph writes each glyph's corners and its cell in a 16 by 16 font texture. Each frame,
 * Render moves the wobble of an active window, and FillBatch expands the glyphs into six vertices
 * each. That batch either joins an active interface batch or is drawn directly through GL client
 * arrays. The window holds one font reference: SetFont and Clone take one, and the destructor
 * gives it back.
 */
#include "duravo/elements/text_window.h"

#include "duravo/elements/interface_batch.h"

#include "core/log.h"
#include "core/random.h"
#include "core/text.h"
#include "core/xml.h"
#include "duravo/elements/font.h"
#include "duravo/position.h"
#include "duravo/render_links.h"
#include "duravo/scene.h"
#include "core/xml_vector.h"
#include "render/gl_dispatch.h"
#include "render/material_pass.h"
#include "render/render_view.h"
#include "render/renderer.h"
#include "render/texture_manager.h"

#include <cstdio>
#include <cstring>

namespace {

// Texture coordinates of one cell: 1/16 of the texture each way.
constexpr float kCell = 0.0625f;

// Any value other than TEXT_RIGHT or TEXT_CENTER is written as LEFT, which ReadTextWindow reads
// back as TEXT_LEFT.
const char* AlignName(int32_t align)
{
    switch (align) {
    case TEXT_RIGHT:
        return "RIGHT";
    case TEXT_CENTER:
        return "CENTER";
    default:
        return "LEFT";
    }
}

} // namespace

CZTextWindow::~CZTextWindow() { ReleaseFont(font); }

void CZTextWindow::SetFont(const char* name, int32_t age)
{
    // The new reference is taken before the old one is given back, so a call naming the font
    // already held never drops it first.
    const int32_t old = font;
    font = AcquireFont(name, age);
    const CZFont* f = GetFontRecord(font);
    texture = f ? f->texture : 0;
    ReleaseFont(old);
}

void CZTextWindow::SetText(const char* newText)
{
    const char* t = newText ? newText : "";
    // Layout appends a blank to the stored text, so passing "abc" again after it became "abc "
    // counts as a change and lays out again.
    if (text == t)
        return;
    text = t;
    Rebuild();
}

void CZTextWindow::Rebuild()
{
    const size_t n = text.size();
    // Glyphs are sized to the text before Layout may append its blank, so PlaceGlyph can never
    // write past them.
    glyphs.assign(n, TextGlyph{});
    wobble.assign(n, TextWobble{});
    // New glyphs take a direction at the next renewal of an active window.
    wobble_started = false;
    glyph_count = 0;
    Layout();
    // After Layout, pen_y is the base of the last placed line; this step leaves it one line beyond
    // that.
    pen_y += charsize * ymul;
}

float CZTextWindow::Advance(uint8_t c) const
{
    const CZFont* f = GetFontRecord(font);
    const int32_t w = f ? f->widths[c] : kFontDefaultWidth;
    // Widths are in 32nds of the cell: a width of 16 with charsize 0.02 advances 16 / 32 x 0.02 =
    // 0.01.
    return float(w) / 32.0f * charsize;
}

float CZTextWindow::PlaceGlyph(uint8_t c, float gx, float gy)
{
    // Beyond the array, a glyph still advances the pen but is not stored.
    if (size_t(glyph_count) < glyphs.size()) {
        TextGlyph& g = glyphs[size_t(glyph_count)];
        const float h = charsize * ymul;
        g.topLeft = vec3_t(gx, gy + h, 0.0f);
        g.topRight = vec3_t(gx + charsize, gy + h, 0.0f);
        g.bottomLeft = vec3_t(gx, gy, 0.0f);
        g.bottomRight = vec3_t(gx + charsize, gy, 0.0f);
        // Byte 65 gives column 65 % 16 = 1 and row 4, so s0 = 0.0625 and t0 = (15 - 4) x 0.0625 =
        // 0.6875.
        const float s0 = float(c % 16) * kCell;
        const float t0 = float(15 - c / 16) * kCell;
        const float s1 = s0 + kCell;
        const float t1 = t0 + kCell;
        // The top corners take t 0.002 inside the cell rather than exactly t0.
        const float tt = t0 + 0.002f;
        const float pairs[6][2] = {{s0, tt}, {s1, tt}, {s0, t1}, {s1, tt}, {s0, t1}, {s1, t1}};
        std::memcpy(g.st, pairs, sizeof pairs);
        ++glyph_count;
    }
    return Advance(c);
}

float CZTextWindow::LineStart() const
{
    switch (align) {
    case TEXT_RIGHT:
        return length - line_width;
    case TEXT_CENTER:
        return (length - line_width) / 2.0f;
    default:
        return 0.0f;
    }
}

void CZTextWindow::Layout()
{
    pen_y = 0.0f;
    line_count = 1;
    const size_t len = text.size();
    if (len == 0)
        return;
    // Every word ends in a separator: the appended blank lies at index len.
    if (text[len - 1] != ' ')
        text += ' ';
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text.c_str());
    const float sp = Advance(' ');

    line_width = 0.0f;
    size_t lineStart = 0;
    size_t i = 0;
    while (i < len) {
        size_t k = 0;
        float w = 0.0f;
        // Scanning stops at the original length, where the appended blank or the terminator lies.
        while (t[i + k] != ' ' && t[i + k] != '\n' && i + k != len) {
            w += Advance(t[i + k]);
            ++k;
        }
        // The separator counts as a blank, also when it is a line break.
        if (t[i + k] == ' ' || t[i + k] == '\n') {
            w += sp;
            ++k;
        }
        line_width += w;
        i += k;
        // A line grows word by word until it overflows or a word ends at '\n'.
        if (line_width <= length && t[i - 1] != '\n')
            continue;

        size_t lineEnd;
        if (line_width <= length) {
            lineEnd = i - 1; // the '\n' is not drawn
        } else if (line_width == w) {
            // A word alone is wider than the box: the lines placed so far stay.
            WriteLogParams("String \"%s\" does not fit text window", text.c_str());
            return;
        } else {
            // The word moves to the next line; the blank before it is not drawn.
            line_width -= sp + w;
            lineEnd = i - k - 1;
        }
        float gx = LineStart();
        for (size_t c = lineStart; c < lineEnd; ++c)
            gx += PlaceGlyph(t[c], gx, pen_y);
        // Scanning resumes past the '\n', or at the start of the moved word, which is measured
        // again on the new line.
        i = lineEnd + 1;
        pen_y += charsize * ymul;
        ++line_count;
        // Only a negative line step can leave the box.
        if (pen_y < -height)
            return;
        line_width = 0.0f;
        lineStart = i;
    }
    // The last line, without its final blank.
    line_width -= sp;
    const size_t lineEnd = i - 1;
    float gx = LineStart();
    for (size_t c = lineStart; c < lineEnd; ++c)
        gx += PlaceGlyph(t[c], gx, pen_y);
}

void CZTextWindow::Wobble()
{
    const uint32_t now = g_FrameTime;
    // Directions are drawn afresh on the first call and whenever more than 100 units of
    // g_FrameTime have passed. The unsigned difference keeps this working across a wrap of the
    // clock.
    if (!wobble_started || now - wobble_time > 100) {
        wobble_started = true;
        wobble_time = now;
        for (TextWobble& w : wobble) {
            w.direction = vec3_t(float(EngineRand()) / 32767.0f - 0.5f, float(EngineRand()) / 32767.0f - 0.5f,
                                 float(EngineRand()) / 32767.0f - 0.5f);
            w.direction.normalize();
        }
    }
    // Casting the unsigned difference to int32_t turns a clock that runs behind the last frame
    // into a negative step.
    const float elapsed = float(int32_t(now - g_LastFrameTime));
    // Only placed glyphs move. Each offset is renormalised, so FillBatch always scales a unit
    // vector.
    for (int32_t i = 0; i < glyph_count; ++i) {
        TextWobble& w = wobble[size_t(i)];
        w.offset += w.direction * elapsed;
        w.offset.normalize();
    }
}

void CZTextWindow::Render(CZRenderView*)
{
    // Written as !(transparency > 0), this also skips a NaN transparency.
    if (!(transparency > 0.0f) || !enable)
        return;
    // The wobble advances even when no context is live, so it keeps time with the frames.
    if (active)
        Wobble();
    if (!g_RenderState.contextLive)
        return;

    // In the interface pass the glyphs join the pass's batch, placed in
    // interface space here.
    static std::vector<TextVertex> batch;
    if (CZInterfaceBatch& b = InterfaceBatch(); b.Active()) {
        FillBatch(batch);
        mat4_t place;
        if (const mat4_t* m = LinkOwnerBoneMatrix(this))
            place = *m;
        static std::vector<BatchVertex> placed;
        placed.resize(batch.size());
        for (size_t i = 0; i < batch.size(); ++i) {
            const TextVertex& t = batch[i];
            // The window offset is added before the bone transform, in the same order as the
            // translate after glMultMatrixf below.
            const vec3_t p = vec3_t(t.x + x, t.y + y, t.z).Transform(place);
            placed[i] = BatchVertex{p.x, p.y, p.z, t.s, t.t, colour.x, colour.y, colour.z, transparency};
        }
        b.Add(texture, false, placed.data(), placed.size());
        return;
    }

    // Texturing goes back to what it was (on in the interface pass): switching
    // it off and on around every window costs the software rasteriser a flush
    // of the whole frame each time.
    const GLboolean textured = g_GL.glIsEnabled(GL_TEXTURE_2D);
    ResetTextMaterialState();
    // Lighting is restored only if it was on before.
    const GLboolean lighting = g_GL.glIsEnabled(GL_LIGHTING);
    g_GL.glDisable(GL_LIGHTING);
    g_GL.glEnable(GL_BLEND);
    g_GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    g_GL.glEnable(GL_TEXTURE_2D);
    g_GL.glColor4f(colour.x, colour.y, colour.z, transparency);

    g_GL.glPushMatrix();
    if (const mat4_t* m = LinkOwnerBoneMatrix(this))
        g_GL.glMultMatrixf(m->m);
    g_GL.glTranslatef(x, y, 0.0f);
    // With no font record, texture is 0.
    g_GL.glBindTexture(GL_TEXTURE_2D, texture);

    // One batch from a client array (no buffer object bound), reused from
    // frame to frame.
    FillBatch(batch);
    if (!batch.empty()) {
        if (g_GL.glBindBufferARB)
            g_GL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        g_GL.glEnableClientState(GL_VERTEX_ARRAY);
        g_GL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        g_GL.glVertexPointer(3, GL_FLOAT, sizeof(TextVertex), &batch[0].x);
        g_GL.glTexCoordPointer(2, GL_FLOAT, sizeof(TextVertex), &batch[0].s);
        g_GL.glDrawArrays(GL_TRIANGLES, 0, GLsizei(batch.size()));
        g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        g_GL.glDisableClientState(GL_VERTEX_ARRAY);
    }

    g_GL.glPopMatrix();
    if (!textured)
        g_GL.glDisable(GL_TEXTURE_2D);
    if (lighting)
        g_GL.glEnable(GL_LIGHTING);
}

void CZTextWindow::FillBatch(std::vector<TextVertex>& out) const
{
    out.resize(size_t(glyph_count) * 6);
    // A unit offset moves a glyph by at most charsize / 32, for example 0.02 / 32 = 0.000625.
    const float shake = charsize / 32.0f;
    // The fifth pair goes with the sixth vertex and the sixth with the fifth.
    static const int kPair[6] = {0, 1, 2, 3, 5, 4};
    TextVertex* v = out.data();
    for (int32_t i = 0; i < glyph_count; ++i) {
        const TextGlyph& g = glyphs[size_t(i)];
        vec3_t tl = g.topLeft, tr = g.topRight, bl = g.bottomLeft, br = g.bottomRight;
        if (active) {
            const vec3_t d = wobble[size_t(i)].offset * shake;
            tl += d;
            tr += d;
            bl += d;
            br += d;
        }
        // Two triangles, top-left / top-right / bottom-left and top-right / bottom-right /
        // bottom-left, matching the order in the header.
        const vec3_t* corners[6] = {&tl, &tr, &bl, &tr, &br, &bl};
        for (int k = 0; k < 6; ++k, ++v)
            *v = TextVertex{corners[k]->x, corners[k]->y, corners[k]->z, g.st[kPair[k]][0], g.st[kPair[k]][1]};
    }
}

std::string CZTextWindow::WriteXml() const
{
    std::string out = "<text_window ";
    char buf[400];
    std::snprintf(buf, sizeof buf, "parent_bone_id=\"%i\" ", owner_bone_id);
    out += buf;
    const TextureRecord* record = g_TextureManager.FindTexture(texture);
    out += "texture=\"";
    // strnlen bounds the name by its field, so a name that fills the field needs no terminator.
    out += record ? std::string(record->name, strnlen(record->name, sizeof record->name)) : std::string();
    out += "\" text=\"";
    // The stored Windows-1251 text goes out as escaped UTF-8, including the blank Layout appended.
    out += XmlEscape(Cp1251ToUtf8(text));
    out += "\" ";
    std::snprintf(buf, sizeof buf, "length=\"%0.4f\" height=\"%0.4f\" charsize=\"%0.4f\" ", double(length),
                  double(height), double(charsize));
    out += buf;
    // ymul is written only when it differs from 1.
    if (ymul != 1.0f) {
        std::snprintf(buf, sizeof buf, "ymul=\"%0.4f\" ", double(ymul));
        out += buf;
    }
    out += "align=\"";
    out += AlignName(align);
    out += "\" >\n\r";
    out += WriteXmlVector("position", vec3_t(x, y, 0.0f));
    out += WriteColorElement("color", colour, transparency);
    out += "</text_window>\n\r";
    return out;
}

CZLink* CZTextWindow::Clone() const
{
    auto* w = new CZTextWindow;
    w->length = length;
    w->height = height;
    w->x = x;
    w->y = y;
    w->charsize = charsize;
    w->text = text;
    w->align = align;
    w->active = active;
    w->colour = colour;
    w->transparency = transparency;
    w->enable = enable;
    w->ymul = ymul;
    w->texture = texture;
    w->font = font;
    // The clone shares the font slot, so it takes its own reference; each destructor then gives
    // one back.
    if (CZFont* f = GetFontRecord(font))
        ++f->refcount;
    // Layout on the clone also resets its glyphs and wobble.
    w->Rebuild();
    return w;
}

bool ReadTextWindow(CZTextWindow* w, CZXmlNode* node)
{
    if (!w)
        return false;
    CZXmlNodeArray* attrs = CZXmlNode::GetAttributes(node);
    if (attrs && attrs->GetCount() > 0) {
        GetXmlAttrInt(attrs, "parent_bone_id", &w->owner_bone_id);
        std::string value;
        if (GetXmlAttrString(attrs, "texture", value))
            w->SetFont(value.c_str(), 1);
        int active = 0;
        if (GetXmlAttrInt(attrs, "active", &active))
            w->active = active != 0;
        GetXmlAttrFloat(attrs, "length", &w->length);
        GetXmlAttrFloat(attrs, "height", &w->height);
        GetXmlAttrFloat(attrs, "charsize", &w->charsize);
        GetXmlAttrFloat(attrs, "ymul", &w->ymul);
        if (GetXmlAttrString(attrs, "text", value)) {
            std::string t = Utf8ToCp1251(XmlUnescape(value));
            // The trailing blank is appended here, as Layout would, so the stored text matches the
            // laid-out one.
            if (!t.empty() && t.back() != ' ')
                t += ' ';
            // Assigning directly skips SetText's layout; the single Rebuild at the end covers
            // every attribute read.
            w->text = t;
        }
        if (GetXmlAttrString(attrs, "align", value))
            w->align = value == "RIGHT" ? TEXT_RIGHT : value == "CENTER" ? TEXT_CENTER : TEXT_LEFT;
        for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
            if (c->GetKind() != CZXmlNode::ELEMENT)
                continue;
            if (c->GetName() == "position") {
                const vec3_t p = ReadXmlVector(c);
                w->x = p.x;
                w->y = p.y;
            } else if (c->GetName() == "color") {
                float rgba[4];
                ReadColorElement(c, rgba);
                w->colour = vec3_t(rgba[0], rgba[1], rgba[2]);
                w->transparency = rgba[3];
            }
        }
    }
    CZXmlNodeArray::Free(attrs);
    w->Rebuild();
    return true;
}

namespace {

CZTextWindow* NewScriptWindow(const char* text, const char* fontname, const vec3_t& pos, const vec3_t& size,
                              int32_t charsize, int32_t align)
{
    auto* w = new CZTextWindow;
    w->align = align;
    w->charsize = float(charsize);
    w->length = size.x;
    w->height = size.y;
    const std::string key = text ? text : "";
    // Without a scene, the key itself becomes the text.
    w->text = g_Scene ? g_Scene->string_table.GetText(key) : key;
    w->x = pos.x;
    w->y = pos.y;
    // Colour starts black; transparency keeps its default of 1.
    w->colour = vec3_t(0.0f, 0.0f, 0.0f);
    // A null font name is passed as an empty name.
    w->SetFont(fontname ? fontname : "", -1);
    return w;
}

} // namespace

CZTextWindow* TextWindowCreate(const char* text, const char* fontname, const vec3_t& pos, const vec3_t& size,
                               int32_t charsize, int32_t align)
{
    // NewScriptWindow does not lay out, so every creator must call Rebuild once its settings are
    // final.
    CZTextWindow* w = NewScriptWindow(text, fontname, pos, size, charsize, align);
    w->Rebuild();
    return w;
}

CZTextWindow* TextWindowCreateTransp(const char* text, const char* fontname, const vec3_t& pos, const vec3_t& size,
                                     int32_t charsize, int32_t align, const vec3_t& color, float transp)
{
    CZTextWindow* w = NewScriptWindow(text, fontname, pos, size, charsize, align);
    w->colour = color;
    w->transparency = transp;
    // Colour and transparency do not affect layout, but Rebuild still follows as the last step.
    w->Rebuild();
    return w;
}
