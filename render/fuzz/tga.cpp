// Fuzz target: TGA files as a player's texture or lightmap folder may hold
// them. The reader checks the file; an accepted image goes through the
// texture reader and the upload's conversions (offset map, signed bytes,
// cube faces) on a GL that does nothing. Nothing may crash or read outside
// the file.
#include "core/console.h"
#include "core/log.h"
#include "render/fuzz/null_gl.h"
#include "render/image_tga.h"
#include "render/renderer.h"
#include "render/texture_manager.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        SetLogEcho(false);
        nullgl::Install();
        return true;
    }();
    (void)ready;

    TgaImage image;
    if (!DecodeTga(data, size, image))
        return 0;
    volatile uint32_t sum = 0;
    sum = sum + image.pixels[0] + image.pixels[image.size - 1];

    // Load flags and the render path from the last bytes of the input.
    const uint32_t flags = uint32_t(data[size - 1]) | uint32_t(data[size / 2] & 1) << 8;
    g_Renderer.renderPath = data[size / 3] % 6;
    TextureRecord record;
    record.glName = 1;
    ReadTgaTexture(record, data, size, flags);
    return 0;
}
