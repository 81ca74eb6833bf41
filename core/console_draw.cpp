// The console's drawing: the sliding overlay, the notices and the two bitmap
// text styles (fixed pitch with "con_font", proportional with "lettera").
// Every quad is computed here; the renderer behind CZConsoleRenderer only
// sends the batches to GL.

#include "core/console.h"
#include "core/console_draw.h"

#include "core/clock.h"
#include "core/engine_lock.h"
#include "core/keys.h"
#include "core/log.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Every drawing method skips its GL calls while this is null, but DrawTextBox still lays out and
// returns its line count, and DrawNotices still drops expired notices, so layout and timing work
// without a renderer.
CZConsoleRenderer* g_ConsoleRenderer = nullptr;

constexpr float kVirtualHeight = 768.0f;
constexpr float kVirtualWidth = 1024.0f;
constexpr int kCursorGlyph = 4;

// Indexed by a notice's colour masked with 3: white, yellow, red, black.
const float kNoticeColours[4][3] = {{1, 1, 1}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}};

// Result of DrawTextBox's measure. When a line breaks at a blank, next is end + 1, so the blank is
// not drawn on either line.
struct LineSpan {
    size_t end;   // one past the last character drawn on the line
    size_t next;  // where the next line starts
    float width;
};

} // namespace

void SetConsoleRenderer(CZConsoleRenderer* renderer) { g_ConsoleRenderer = renderer; }

CZConsoleRenderer* ConsoleRenderer() { return g_ConsoleRenderer; }

// The font texture is a 16 x 16 grid with code 0 in the top-left cell, so v counts rows down from
// 1. Example: code 65 is column 1, row 4, giving u 0.0625..0.125 and v 0.6875..0.75.
void ConsoleGlyphCell(unsigned char code, float* u0, float* v0, float* u1, float* v1)
{
    const int column = code % 16;
    const int row = code / 16;
    const float u = float(column) / 16.0f;
    const float v = float(16 - row) / 16.0f;
    *u0 = u;
    *v0 = v - 1.0f / 16.0f;
    *u1 = u + 1.0f / 16.0f;
    *v1 = v;
}

// Fixed-pitch cells are half as wide as they are tall, with a 4 pixel margin. Example: column 3,
// cell 2, size 16 gives x 28..36 and y 20..36.
ConsoleQuad ConsoleCharQuad(float column, float cell, unsigned char code, float size)
{
    ConsoleQuad q;
    ConsoleGlyphCell(code, &q.u0, &q.v0, &q.u1, &q.v1);
    q.x0 = column * size / 2.0f + 4.0f;
    q.x1 = q.x0 + size / 2.0f;
    q.y1 = cell * size + 4.0f;
    q.y0 = q.y1 - size;
    return q;
}

void CZConsole::SetGlyphWidths(const uint8_t widths[256])
{
    if (widths)
        std::memcpy(m_glyphWidths, widths, sizeof m_glyphWidths);
    else
        std::memset(m_glyphWidths, 0, sizeof m_glyphWidths);
}

// Glyph widths are stored in 32nds of the size, so a width of 16 at size 20 advances 10. A null
// text counts as empty.
float CZConsole::TextWidth(const char* text, float size) const
{
    float width = 0.0f;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p)
        width += float(m_glyphWidths[*p]) / 32.0f * size;
    return width;
}

// Leaves the font bound, white colour, no translation and blending on, which DrawLine and DrawText
// rely on.
void CZConsole::BeginDraw()
{
    CZConsoleRenderer* r = g_ConsoleRenderer;
    if (!r)
        return;
    r->Begin2D();
    // The flag is set before loading, so a failed load is not retried every frame. Glyph widths
    // are taken only when the file holds exactly 256 bytes; a negative count is not logged.
    if (!m_texturesLoaded) {
        m_texturesLoaded = true;
        m_background = r->LoadTexture("con_back");
        m_font = r->LoadTexture("con_font");
        m_propFont = r->LoadTexture("lettera");
        uint8_t widths[256] = {};
        const long n = r->ReadFile("lettera.dat", widths, sizeof widths);
        if (n == long(sizeof widths))
            SetGlyphWidths(widths);
        else if (n >= 0)
            WriteLogParams("lettera.dat: %ld bytes, 256 expected", n);
    }
    r->SetTranslation(0, 0, 0);
    r->SetColor(1, 1, 1);
    r->BindTexture(m_font);
    r->SetBlending(true);
}

// Row 0 is the top row of the overlay and row 24 (388 / 16) is the input line. cell = 25 - row, so
// the input line gets cell 1, which puts its glyphs at y 4..20 inside the translated overlay.
void CZConsole::DrawLine(int row, const char* text, bool cursor)
{
    CZConsoleRenderer* r = g_ConsoleRenderer;
    if (!r)
        return;
    const int rows = kOverlayHeight / kCharSize;
    const float cell = float(rows + 1 - row);
    const size_t n = std::strlen(text);
    std::vector<ConsoleQuad> quads;
    // One extra slot for the cursor glyph.
    quads.reserve(n + 1);
    for (size_t i = 0; i < n; ++i)
        quads.push_back(ConsoleCharQuad(float(i), cell, static_cast<unsigned char>(text[i]), float(kCharSize)));
    if (cursor)
        quads.push_back(ConsoleCharQuad(float(n), cell, kCursorGlyph, float(kCharSize)));
    if (!quads.empty())
        r->DrawQuads(quads.data(), quads.size());
}

// x and y are scaled so that the right end of the text (8x + 4 + 8n) and its top (16y + 4) stay
// where they would be at size 16. A larger size therefore grows the text leftward and downward. A
// size of 0 is refused because it is a divisor.
void CZConsole::DrawText(float x, float y, float size, const char* text)
{
    CZConsoleRenderer* r = g_ConsoleRenderer;
    if (!r || !text || size == 0.0f)
        return;
    const size_t n = std::strlen(text);
    const float x0 = 16.0f * x / size - float(n) * (size - 16.0f) / size;
    const float y0 = 16.0f * y / size;
    std::vector<ConsoleQuad> quads;
    quads.reserve(n);
    for (size_t i = 0; i < n; ++i)
        quads.push_back(ConsoleCharQuad(float(i) + x0, y0, static_cast<unsigned char>(text[i]), size));
    r->BindTexture(m_font);
    if (!quads.empty())
        r->DrawQuads(quads.data(), quads.size());
}

// Lines run downward from y: each new line lowers the pen by size. The returned count includes the
// first line even when the text is empty.
int CZConsole::DrawTextBox(float x, float y, float size, const char* text, int alignment, float wrapWidth,
                           int lineLimit)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : "");
    const size_t n = std::strlen(reinterpret_cast<const char*>(s));
    auto advance = [&](unsigned char c) { return float(m_glyphWidths[c]) / 32.0f * size; };

    // A centred or right-aligned line ends at the last blank before the wrap
    // width is reached, or where it is reached when it has no blank; every
    // line holds at least one character, so the layout always moves on.
    auto measure = [&](size_t start) -> LineSpan {
        // Without a wrap width, the rest of the text is a single line.
        if (wrapWidth <= 0.0f) {
            float w = 0.0f;
            for (size_t i = start; i < n; ++i)
                w += advance(s[i]);
            return {n, n, w};
        }
        float w = 0.0f;
        size_t lastBlank = n;
        float widthAtBlank = 0.0f;
        for (size_t i = start; i < n; ++i) {
            const float a = advance(s[i]);
            // The i > start test puts at least one glyph on each line even when that glyph alone
            // exceeds the width.
            if (w + a > wrapWidth && i > start) {
                // Example: with a wrap width of 50 and every advance 10, "abc defgh" reaches f at
                // 50 + 10 > 50. The blank at 3 was recorded, so the result is {3, 4, 30}.
                if (lastBlank != n)
                    return {lastBlank, lastBlank + 1, widthAtBlank};
                return {i, i, w};
            }
            if (s[i] == ' ') {
                lastBlank = i;
                widthAtBlank = w;
            }
            w += a;
        }
        return {n, n, w};
    };

    std::vector<ConsoleQuad> quads;
    quads.reserve(n);
    float penX = x;
    float penY = y;
    int lines = 1;
    // Each quad is a size x size square, but the pen moves only by the glyph's advance, so
    // neighbouring cells overlap.
    auto glyph = [&](unsigned char c) {
        ConsoleQuad q;
        ConsoleGlyphCell(c, &q.u0, &q.v0, &q.u1, &q.v1);
        q.x0 = penX;
        q.y0 = penY;
        q.x1 = penX + size;
        q.y1 = penY + size;
        quads.push_back(q);
        penX += advance(c);
    };
    // Returns false, without moving the pen, once lineLimit lines are in use, so the caller stops
    // drawing.
    auto newLine = [&](float startX) {
        if (lineLimit > 0 && lines >= lineLimit)
            return false;
        penX = startX;
        penY -= size;
        ++lines;
        return true;
    };

    // Right alignment never wraps: the whole text is shifted so that it ends at x.
    if (alignment == 1) {
        penX -= measure(0).width;
        for (size_t i = 0; i < n; ++i)
            glyph(s[i]);
    } else if (alignment == 2) {
        size_t pos = 0;
        LineSpan span = measure(pos);
        penX = x - span.width / 2.0f;
        for (;;) {
            for (size_t i = pos; i < span.end; ++i)
                glyph(s[i]);
            if (span.next >= n)
                break;
            pos = span.next;
            span = measure(pos);
            if (!newLine(x - span.width / 2.0f))
                break;
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            glyph(s[i]);
            if (wrapWidth > 0.0f && s[i] == ' ') {
                float word = 0.0f;
                for (size_t j = i + 1; j < n && s[j] != ' '; ++j)
                    word += advance(s[j]);
                if (penX + word > x + wrapWidth && !newLine(x))
                    break;
            }
        }
    }

    if (CZConsoleRenderer* r = g_ConsoleRenderer) {
        r->BindTexture(m_propFont);
        r->SetBlending(true);
        if (!quads.empty())
            r->DrawQuads(quads.data(), quads.size());
    }
    return lines;
}

// Locked because notices can be added from another thread. Only the first 48 are drawn or checked
// for expiry; later ones wait. Notice i sits at y = 768 - 20(i + 1). A notice is drawn once more
// in the frame it expires. Example: at now 5000, a notice from 2900 is 2100 old and goes; one
// exactly 2000 old stays.
void CZConsole::DrawNotices(uint32_t now)
{
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    int i = 0;
    for (auto it = m_notices.begin(); it != m_notices.end() && i < kMaxNoticesDrawn; ++i) {
        const float* c = kNoticeColours[it->colour & 3];
        if (g_ConsoleRenderer)
            g_ConsoleRenderer->SetColor(c[0], c[1], c[2]);
        DrawTextBox(4.0f, kVirtualHeight - 20.0f * float(i + 1), 20.0f, it->text.c_str(), 0, 0.0f, 0);
        // Ages are unsigned differences, so the clock's wrap does not keep a
        // notice forever.
        if (now - it->time > kNoticeLifetime)
            it = m_notices.erase(it);
        else
            ++it;
    }
}

int CZConsole::NoticeCount() const
{
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    return int(m_notices.size());
}

std::string CZConsole::NoticeText(int i) const
{
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    return i >= 0 && i < int(m_notices.size()) ? m_notices[size_t(i)].text : std::string();
}

// The translation puts the overlay's top edge at 768 once the slide reaches 388, so the background
// covers y 380..768. The background is drawn without blending, so it is opaque.
void CZConsole::DrawOverlay()
{
    CZConsoleRenderer* r = g_ConsoleRenderer;
    if (!r)
        return;
    std::lock_guard<std::recursive_mutex> guard(EngineLock());

    r->BindTexture(m_background);
    r->SetBlending(false);
    r->SetTranslation(0.0f, kVirtualHeight - float(m_slidePosition), 1.0f);
    const ConsoleQuad back{0.0f, 0.0f, kVirtualWidth, float(kOverlayHeight), 0.0f, 0.0f, 1.0f, 1.0f};
    r->DrawQuads(&back, 1);

    r->BindTexture(m_font);
    r->SetBlending(true);
    const int rows = kOverlayHeight / kCharSize;
    const int count = int(m_lines.size());
    const bool atBottom = m_view == count;
    int line = 0;
    int row = 0;
    if (m_view >= rows) {
        line = m_view - rows;
        row = 0;
    } else {
        line = 0;
        row = rows - m_view;
    }
    // When scrolled up, row 23 holds the blue marker in place of a line, so one line fewer is
    // shown.
    const int lastRow = atBottom ? rows - 1 : rows - 2;
    for (; row <= lastRow && line < count; ++row, ++line)
        DrawLine(row, m_lines[size_t(line)].text.c_str(), false);
    if (!atBottom) {
        r->SetColor(0, 0, 1);
        DrawLine(rows - 1, "vvvvvvvvvvvvvvv", false);
        r->SetColor(1, 1, 1);
    }
    // The input line takes the last row, with the cursor glyph only in the blink-on phase.
    DrawLine(rows, m_input, m_blink);
    r->SetTranslation(0.0f, 0.0f, 0.0f);
}

void CZConsole::Draw(uint32_t frameTime, uint32_t previousFrameTime, bool drawInterface)
{
    // The screenshot key: the latch changes only while the key is down.
    if (KeyPressed(ACTION_SCREENSHOT)) {
        if (!m_screenshotLatch) {
            CmdScreenshot();
            m_screenshotLatch = true;
        } else {
            m_screenshotLatch = false;
        }
    }

    {
        // The notice clock is shared with the thread that may add notices, so it is set under the
        // engine lock.
        std::lock_guard<std::recursive_mutex> guard(EngineLock());
        m_noticeClock = frameTime;
        m_noticeClockSet = true;
    }
    if (drawInterface)
        DrawNotices(frameTime);

    if (g_ConsoleRenderer)
        g_ConsoleRenderer->SetColor(1, 1, 1);
    // The cursor blink phase flips once more than 500 ms of frame time have passed, measured as an
    // unsigned difference.
    if (frameTime - m_lastBlink > 500) {
        m_blink = !m_blink;
        m_lastBlink = frameTime;
    }

    // A repeated frame time counts as 1 ms so the slide can still move.
    uint32_t dt = frameTime - previousFrameTime;
    if (dt == 0)
        dt = 1;
    // The con_speed value is in pixels per ms. Example: speed 2 over a 16 ms frame moves the
    // overlay 32 pixels, so a full slide of 388 takes 13 frames.
    const float speed = m_conSpeed ? m_conSpeed->value : 1.0f;
    float step = float(m_slideState) * speed * float(dt);
    // A wild speed or a long pause only ever slides the overlay fully in or
    // out; keep the step in range of an int.
    if (!(step > -100000.0f))
        step = std::isnan(step) ? 0.0f : -100000.0f;
    if (step > 100000.0f)
        step = 100000.0f;
    m_slidePosition += int(step);

    // Clamping ends the slide at either end, and a position of 0 or below hides the overlay.
    if (m_slidePosition > 0) {
        m_visible = true;
        if (m_slidePosition > kOverlayHeight) {
            m_slidePosition = kOverlayHeight;
            m_slideState = 0;
        }
        DrawOverlay();
    } else {
        m_slidePosition = 0;
        m_slideState = 0;
        m_visible = false;
    }
}
