/*
 * Reads back the current viewport of the back buffer, rescales it with gluScaleImage, forces every
 * pixel opaque and writes the result as an uncompressed 32-bit TGA named from a date text and a
 * counter. SaveScreenshot ties the steps together: it waits for the frame with glFinish, captures
 * at the viewport's own size so the scaling is one to one, then writes the file. Any failure in
 * capture or writing produces one log line and a false result.
 */
#include "render/screenshot.h"

#include "core/log.h"
#include "render/gl_dispatch.h"
#include "render/image_tga.h"

#include <algorithm>
#include <cstdio>
#include <vector>

bool ScreenshotCapture(int32_t width, int32_t height, uint8_t* out)
{
    if (width < 1 || height < 1 || !out)
        return false;
    GLint viewport[4] = {0, 0, 0, 0};
    g_GL.glGetIntegerv(GL_VIEWPORT, viewport);
    WriteLogParams("Viewport: %d,%d,%d,%d", viewport[0], viewport[1], viewport[2], viewport[3]);
    if (viewport[2] < 1 || viewport[3] < 1)
        return false;
    // A row of viewport[2] pixels is a multiple of 4 bytes, so the pack alignment of 4 adds no row
    // padding and this size is exact.
    std::vector<uint8_t> frame(size_t(viewport[2]) * size_t(viewport[3]) * 4);
    g_GL.glReadBuffer(GL_BACK);
    g_GL.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    g_GL.glReadPixels(viewport[0], viewport[1], viewport[2], viewport[3], GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                      frame.data());
    // The format only gives the component count: the bytes keep the BGRA
    // order of the read-back.
    std::vector<uint8_t> scaled(size_t(width) * size_t(height) * 4);
    // A non-zero result is a GLU error code; returning here leaves `out` untouched, because the
    // copy comes last.
    if (g_GL.gluScaleImage(GL_RGBA, viewport[2], viewport[3], GL_UNSIGNED_BYTE, frame.data(), width, height,
                           GL_UNSIGNED_BYTE, scaled.data()) != 0)
        return false;
    // In BGRA every fourth byte from index 3 is alpha; it is set to 255 whatever alpha the back
    // buffer held.
    for (size_t i = 3; i < scaled.size(); i += 4)
        scaled[i] = 255;
    std::copy(scaled.begin(), scaled.end(), out);
    return true;
}

std::string ScreenshotFileName(const char* dateText, int32_t counter)
{
    char name[256];
    std::snprintf(name, sizeof name, "screen__%s__%d.tga", dateText ? dateText : "", counter);
    return name;
}

bool WriteScreenshotTga(const char* path, int32_t width, int32_t height, const uint8_t* bgra)
{
    // The TGA header stores width and height in 16 bits, hence the 0xFFFF limit.
    if (!path || !bgra || width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF)
        return false;
    const std::vector<uint8_t> file = EncodeTgaBgra(uint32_t(width), uint32_t(height), bgra);
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // The file is closed even after a short write, and a close error also fails the call.
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}

bool SaveScreenshot(const char* dateText, int32_t counter)
{
    g_GL.glFinish();
    GLint viewport[4] = {0, 0, 0, 0};
    g_GL.glGetIntegerv(GL_VIEWPORT, viewport);
    const std::string name = ScreenshotFileName(dateText, counter);
    // A non-positive viewport side gives an empty buffer; ScreenshotCapture then rejects the size
    // below 1 before writing into it.
    std::vector<uint8_t> pixels(size_t(viewport[2] > 0 ? viewport[2] : 0) * size_t(viewport[3] > 0 ? viewport[3] : 0) *
                                4);
    if (!ScreenshotCapture(viewport[2], viewport[3], pixels.data()) ||
        !WriteScreenshotTga(name.c_str(), viewport[2], viewport[3], pixels.data())) {
        WriteLogParams("Error writing %s", name.c_str());
        return false;
    }
    return true;
}
