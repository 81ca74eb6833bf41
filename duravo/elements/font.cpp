#include "duravo/elements/font.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/vfs.h"
#include "render/texture_manager.h"

#include <cstring>
#include <string>

namespace {

constexpr int32_t kGrowStep = 5;

// The part after the last '\', cut before the last '.', at most 31 bytes.
std::string BareName(const std::string& name)
{
    const size_t slash = name.find_last_of('\\');
    std::string bare = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = bare.find_last_of('.');
    if (dot != std::string::npos)
        bare.resize(dot);
    if (bare.size() > 31)
        bare.resize(31);
    return bare;
}

} // namespace

CZFontTable& FontTable()
{
    // Never destroyed: textures may outlive the renderer at exit.
    static CZFontTable* table = new CZFontTable;
    return *table;
}

CZFontTable::~CZFontTable() { Clear(); }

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

void CZFontTable::Empty(CZFont& font)
{
    if (font.texture)
        g_TextureManager.ReleaseTexture(font.texture, false);
    font = CZFont();
}

int32_t CZFontTable::Find(const char* bareName) const
{
    for (size_t i = 0; i < m_fonts.size(); ++i)
        if (std::strncmp(m_fonts[i].name, bareName, sizeof m_fonts[i].name) == 0)
            return int32_t(i);
    return -1;
}

int32_t CZFontTable::FindFreeSlot()
{
    int32_t candidate = -1;
    for (int32_t i = 1; i <= Count() - 2; ++i) {
        CZFont& f = m_fonts[size_t(i)];
        if (f.inUse == 0) {
            candidate = i;
            continue;
        }
        if (f.age < 1000 && f.refcount == 0) {
            candidate = i;
            break;
        }
    }
    if (candidate >= 0)
        Empty(m_fonts[size_t(candidate)]);
    return candidate;
}

int32_t CZFontTable::Acquire(const char* name, int32_t age)
{
    if (!name)
        return -1;
    const std::string lower = Lower1251(name);
    const std::string bare = BareName(lower);
    // An empty name would match any free slot.
    const int32_t found = bare.empty() ? -1 : Find(bare.c_str());
    if (found >= 0) {
        ++m_fonts[size_t(found)].refcount;
        return found;
    }
    int32_t i = FindFreeSlot();
    if (i < 0) {
        i = Count();
        m_fonts.resize(m_fonts.size() + kGrowStep);
    }
    CZFont& font = m_fonts[size_t(i)];
    font.inUse = uint32_t(i);
    LoadFont(font, lower.c_str());
    std::memcpy(font.name, bare.c_str(), bare.size() + 1);
    font.age = age;
    font.refcount = 1;
    return i;
}

void CZFontTable::Release(int32_t index)
{
    CZFont* f = Get(index);
    if (f && f->refcount)
        --f->refcount;
}

CZFont* CZFontTable::Get(int32_t index)
{
    return index >= 0 && index < Count() ? &m_fonts[size_t(index)] : nullptr;
}

void CZFontTable::Clear()
{
    for (CZFont& f : m_fonts)
        Empty(f);
    m_fonts.clear();
}
