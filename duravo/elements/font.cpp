#include "duravo/elements/font.h"

#include "core/log.h"
#include "core/vfs.h"
#include "render/texture_manager.h"

#include <cstring>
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

int32_t AcquireFont(const char* name, int32_t age)
{
    const int32_t slot = FontTable().GetOrLoad(name, age);
    CZFont* font = FontTable().Get(slot);
    if (!font)
        return slot;
    // The texture manager's record of the glyph texture, by GL name and by
    // name (a cleared store may have given the GL name to another image);
    // a font without an image of its own keeps the invalid texture (or none
    // before start-up made one).
    char base[32];
    TextureBaseName(name, base);
    const TextureRecord* held = g_TextureManager.FindTexture(font->texture);
    const bool kept = font->texture == 0 || (held->glName == font->texture && (std::strcmp(held->name, base) == 0 ||
                                                                                std::strcmp(held->name, "_invalid") == 0));
    if (!kept)
        font->texture = g_TextureManager.LoadTexture(name, 0);
    return slot;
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
