#include "duravo/elements/font.h"

#include "core/log.h"
#include "core/vfs.h"
#include "render/texture_manager.h"

#include <string>

CZFont::~CZFont()
{
    if (texture)
        g_TextureManager.ReleaseTexture(texture, false);
}

CZResourceCache<CZFont>& FontTable()
{
    // Never destroyed: its textures may outlive the renderer at exit.
    static auto* table = new CZResourceCache<CZFont>("Font", &LoadFont);
    return *table;
}

bool LoadFont(CZFont& font, const char* name)
{
    font.texture = g_TextureManager.LoadTexture(name, 0);
    for (int32_t& w : font.widths)
        w = kFontDefaultWidth;
    const std::string datName = std::string(name) + ".dat";
    CZFile file;
    if (!file.FindSource(datName.c_str()))
        return true;
    file.Open(datName.c_str());
    uint8_t bytes[256] = {};
    const size_t n = file.IsOpen() ? file.Read(bytes, sizeof bytes) : 0;
    file.Close();
    if (n < sizeof bytes)
        WriteLogParams("Font %s: %zu of 256 widths, the rest are %d", datName.c_str(), n, kFontDefaultWidth);
    for (size_t i = 0; i < n && i < 256; ++i)
        font.widths[i] = int32_t(bytes[i]);
    return true;
}
