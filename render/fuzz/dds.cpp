// Fuzz target: DDS files. The reader checks the header and the data of every
// level of every face; an accepted file goes through the texture reader
// (level skipping, cube maps, palette expansion, compressed uploads) on a GL
// that does nothing. Nothing may crash or read outside the file.
#include "core/console.h"
#include "core/log.h"
#include "render/fuzz/null_gl.h"
#include "render/gl_extensions.h"
#include "render/image_dds.h"
#include "render/renderer.h"
#include "render/texture_manager.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CZConsoleVar* lod = [] {
        SetLogEcho(false);
        g_Console.Construct("/nonexistent/qel-fuzz");
        nullgl::Install();
        g_GLExt.glExtensions = "GL_ARB_texture_compression GL_EXT_texture_compression_s3tc";
        return g_Console.FindVar("r_texture_lod");
    }();

    DdsImage image;
    if (DecodeDds(data, size, image))
        return 0;
    volatile uint32_t sum = 0;
    for (const DdsLevel& level : image.levels)
        sum = sum + level.data[0] + level.data[level.size - 1];
    if (image.palette)
        sum = sum + image.palette[1023];

    const uint32_t flags = uint32_t(data[size - 1]) | uint32_t(data[size / 2] & 1) << 8;
    if (lod)
        lod->value = float(data[size / 3] % 12);
    TextureRecord record;
    record.glName = 1;
    ReadDdsTexture(record, data, size, flags);
    return 0;
}
