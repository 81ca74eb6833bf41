#include "render/texture_manager.h"

#include "core/console.h"
#include "core/cp1251.h"
#include "core/log.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/renderer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

CZTextureManager g_TextureManager;
uint64_t g_TextureVolume = 0;

namespace {

// What FindTexture gives for a GL name that no record holds.
TextureRecord g_NoRecord;

} // namespace

void TextureBaseName(const char* name, char out[32])
{
    std::string text = name ? name : "";
    const size_t slash = text.find_last_of("\\/");
    if (slash != std::string::npos)
        text.erase(0, slash + 1);
    const size_t dot = text.rfind('.');
    if (dot != std::string::npos)
        text.erase(dot);
    text = Lower1251(text);
    std::snprintf(out, 32, "%s", text.c_str());
}

CZTextureManager::~CZTextureManager() { Clear(); }

void CZTextureManager::FreeRecord(TextureRecord& record)
{
    // Textures of a context that no longer exists went with it.
    if (record.glName && g_RenderState.contextLive && g_GL.glDeleteTextures)
        g_GL.glDeleteTextures(1, &record.glName);
    record = TextureRecord{};
}

int32_t CZTextureManager::FindByName(const char* baseName) const
{
    const std::string lower = Lower1251(baseName ? baseName : "");
    if (lower.empty())
        return -1;
    for (int32_t i = m_count - 1; i >= 1; --i)
        if (m_records[i].glName != 0 && lower == m_records[i].name)
            return i;
    return -1;
}

int32_t CZTextureManager::FindFreeRecord()
{
    for (int32_t i = 1; i < m_count; ++i) {
        if (m_records[i].glName == 0)
            return i;
        if (m_records[i].refCount == 0) {
            FreeRecord(m_records[i]);
            return i;
        }
    }
    return -1;
}

void CZTextureManager::Grow(int32_t newCount)
{
    if (newCount <= m_count)
        return;
    auto* records = new TextureRecord[size_t(newCount)];
    for (int32_t i = 0; i < m_count; ++i)
        records[i] = m_records[i];
    delete[] m_records;
    m_records = records;
    m_count = newCount;
}

int32_t CZTextureManager::TakeRecord()
{
    int32_t index = FindFreeRecord();
    if (index < 0) {
        index = m_count == 0 ? 1 : m_count;
        Grow(m_count + 10);
    }
    return index;
}

bool CZTextureManager::LoadTextureImage(TextureRecord& record, const char* name, uint32_t flags)
{
    record.flags = flags;
    // The image readers are not here yet: every file counts as missing.
    WriteLogParams(Ru("Текстура не найдена: %s"), Lower1251(name ? name : "").c_str());
    return false;
}

uint32_t CZTextureManager::LoadTexture(const char* name, uint32_t flags)
{
    char base[32];
    TextureBaseName(name, base);
    const int32_t found = FindByName(base);
    if (found >= 0) {
        ++m_records[found].refCount;
        return m_records[found].glName;
    }
    const int32_t index = TakeRecord();
    TextureRecord& record = m_records[index];
    GLuint glName = 0;
    g_GL.glGenTextures(1, &glName);
    record.glName = glName;
    if (LoadTextureImage(record, name, flags)) {
        record.refCount = 1;
        std::snprintf(record.name, sizeof record.name, "%s", base);
        return record.glName;
    }
    g_GL.glDeleteTextures(1, &glName);
    record.glName = 0;
    const uint32_t invalid = g_RenderState.invalidTexture;
    if (invalid == 0)
        return 0;
    TextureRecord* invalidRecord = FindTexture(invalid);
    if (invalidRecord->glName == invalid)
        ++invalidRecord->refCount;
    return invalid;
}

bool CZTextureManager::ReleaseTexture(uint32_t glName, bool force)
{
    if (glName == 0)
        return false;
    for (int32_t i = 1; i < m_count; ++i) {
        TextureRecord& record = m_records[i];
        if (record.glName != glName)
            continue;
        if (force)
            FreeRecord(record);
        else if (record.refCount > 0)
            --record.refCount;
        return true;
    }
    return false;
}

void CZTextureManager::FreeUnused()
{
    for (int32_t i = 1; i < m_count; ++i)
        if (m_records[i].glName != 0 && m_records[i].refCount == 0)
            FreeRecord(m_records[i]);
}

TextureRecord* CZTextureManager::FindTexture(uint32_t glName)
{
    for (int32_t i = 1; i < m_count; ++i)
        if (m_records[i].glName == glName)
            return &m_records[i];
    if (m_count > 0)
        return &m_records[0];
    g_NoRecord = TextureRecord{};
    return &g_NoRecord;
}

TextureRecord* CZTextureManager::GetRecord(int32_t index)
{
    if (index < 1 || index >= m_count)
        return nullptr;
    return &m_records[index];
}

void CZTextureManager::Clear()
{
    for (int32_t i = 0; i < m_count; ++i)
        FreeRecord(m_records[i]);
    delete[] m_records;
    m_records = nullptr;
    m_count = 0;
}

uint32_t CZTextureManager::CreateTexture(const char* name)
{
    char base[32];
    TextureBaseName(name, base);
    const int32_t found = FindByName(base);
    if (found >= 0) {
        ++m_records[found].refCount;
        return m_records[found].glName;
    }
    const int32_t index = TakeRecord();
    TextureRecord& record = m_records[index];
    GLuint glName = 0;
    g_GL.glGenTextures(1, &glName);
    record.glName = glName;
    record.refCount = 1;
    std::snprintf(record.name, sizeof record.name, "%s", base);
    return glName;
}

// ---- The upload -------------------------------------------------------------

namespace {

GLint WrapOf(int32_t code)
{
    switch (code) {
    case 1:
    case 2: return GL_CLAMP_TO_EDGE;
    case 3: return GL_MIRRORED_REPEAT_ARB;
    default: return GL_REPEAT;
    }
}

GLenum TargetOf(int32_t code)
{
    switch (code) {
    case 0: return GL_TEXTURE_1D;
    case 2: return GL_TEXTURE_3D;
    case 3: return GL_TEXTURE_CUBE_MAP_ARB;
    default: return GL_TEXTURE_2D;
    }
}

bool NvOffsetPath(int32_t path)
{
    return path == kPathNV20 || path == kPathNV30 || path == kPathNV30x || path == kPathNV40;
}

// One byte of height per pixel becomes two signed bytes of slope, with
// wrap-around at every edge.
std::vector<uint8_t> OffsetMap(const uint8_t* height, int32_t width, int32_t rows)
{
    std::vector<uint8_t> out(size_t(width) * size_t(rows) * 2);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int left = height[size_t(y) * size_t(width) + size_t((x + width - 1) % width)];
            const int right = height[size_t(y) * size_t(width) + size_t((x + 1) % width)];
            const int above = height[size_t((y + rows - 1) % rows) * size_t(width) + size_t(x)];
            const int below = height[size_t((y + 1) % rows) * size_t(width) + size_t(x)];
            uint8_t* o = &out[(size_t(y) * size_t(width) + size_t(x)) * 2];
            o[0] = uint8_t(int8_t((left - right) / 2));
            o[1] = uint8_t(int8_t((above - below) / 2));
        }
    return out;
}

} // namespace

bool CZRenderer::UploadTexture(const TextureUpload* upload)
{
    if (!upload)
        return false;
    const TextureUpload& u = *upload;
    g_TextureVolume += u.mipmaps ? uint64_t(double(u.dataSize) * 1.5) : uint64_t(u.dataSize > 0 ? u.dataSize : 0);

    const GLenum target = TargetOf(u.target);
    g_GL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_GL.glBindTexture(target, u.glName);
    const CZConsoleVar* lodBias = g_Console.FindVar("r_lod_bias");
    g_GL.glTexParameterf(target, GL_TEXTURE_LOD_BIAS_EXT, lodBias ? lodBias->value : 0.0f);
    g_GL.glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);

    GLint minFilter = GL_LINEAR;
    if (u.mipmaps || u.level != 0) {
        if (!u.filtered) {
            minFilter = GL_LINEAR_MIPMAP_NEAREST;
        } else {
            const CZConsoleVar* trilinear = g_Console.FindVar("r_trilinear");
            minFilter = !trilinear || trilinear->value != 0.0f ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
            if (g_RenderState.anisotropyLevel >= 2)
                g_GL.glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(g_RenderState.anisotropyLevel));
        }
    }
    g_GL.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    g_GL.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g_GL.glTexParameteri(target, GL_TEXTURE_WRAP_S, WrapOf(u.wrapS));
    g_GL.glTexParameteri(target, GL_TEXTURE_WRAP_T, WrapOf(u.wrapT));
    if (target == GL_TEXTURE_3D || target == GL_TEXTURE_CUBE_MAP_ARB)
        g_GL.glTexParameteri(target, GL_TEXTURE_WRAP_R, WrapOf(u.wrapS));
    if (g_GLExt.has.SGIS_generate_mipmap)
        g_GL.glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, u.mipmaps ? GL_TRUE : GL_FALSE);

    GLenum format = 0;
    GLint internal = 0;
    size_t components = 0;
    switch (u.format) {
    case TEXFMT_BGR: format = GL_BGR_EXT; internal = GL_RGB8; components = 3; break;
    case TEXFMT_BGRA: format = GL_BGRA_EXT; internal = GL_RGBA8; components = 4; break;
    case TEXFMT_RGB: format = GL_RGB; internal = GL_RGB8; components = 3; break;
    case TEXFMT_RGBA: format = GL_RGBA; internal = GL_RGBA8; components = 4; break;
    case TEXFMT_ALPHA: format = GL_ALPHA; internal = GL_ALPHA8; components = 1; break;
    case TEXFMT_LUMINANCE_ALPHA: format = GL_LUMINANCE_ALPHA; internal = GL_LUMINANCE8_ALPHA8; components = 2; break;
    case TEXFMT_OFFSET:
        format = NvOffsetPath(g_Renderer.renderPath) ? GL_DSDT_NV : GL_LUMINANCE_ALPHA;
        internal = GLint(format);
        components = 1;
        break;
    default:
        // Compressed and paletted images need capabilities this renderer
        // does not detect (yet): their upload fails.
        return false;
    }

    const size_t pixels = size_t(u.width > 0 ? u.width : 0) * size_t(u.height > 0 ? u.height : 1) *
                          size_t(u.target == 2 && u.depth > 0 ? u.depth : 1);
    // The data must hold the whole level before anything reads it.
    if (!u.data || u.dataSize < 0 || size_t(u.dataSize) < pixels * components)
        return false;

    std::vector<uint8_t> converted;
    const void* data = u.data;
    GLenum type = GL_UNSIGNED_BYTE;
    if (u.format == TEXFMT_OFFSET) {
        converted = OffsetMap(static_cast<const uint8_t*>(u.data), u.width, u.height > 0 ? u.height : 1);
        data = converted.data();
    } else if (u.toSigned) {
        const bool four = u.format == TEXFMT_BGRA || u.format == TEXFMT_RGBA;
        const uint8_t* src = static_cast<const uint8_t*>(u.data);
        converted.assign(src, src + pixels * components);
        for (size_t i = 0; i < converted.size(); ++i)
            if (!four || i % 4 != 3)
                converted[i] = uint8_t(int(converted[i]) - 128);
        format = four ? GL_RGBA : GL_RGB;
        internal = four ? GL_SIGNED_RGBA8_NV : GL_SIGNED_RGB8_NV;
        type = GL_BYTE;
        data = converted.data();
    }

    const GLenum imageTarget =
        target == GL_TEXTURE_CUBE_MAP_ARB ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + (u.face & 7)) : target;
    g_GL.glGetError();

    if (!u.mipmaps || g_GLExt.has.SGIS_generate_mipmap) {
        switch (target) {
        case GL_TEXTURE_1D:
            g_GL.glTexImage1D(target, u.level, internal, u.width, 0, format, type, data);
            break;
        case GL_TEXTURE_2D:
        case GL_TEXTURE_CUBE_MAP_ARB:
            g_GL.glTexImage2D(imageTarget, u.level, internal, u.width, u.height, 0, format, type, data);
            break;
        case GL_TEXTURE_3D:
            if (!g_GLExt.has.EXT_texture3D || !g_GL.glTexImage3DEXT)
                return false;
            g_GL.glTexImage3DEXT(target, u.level, GLenum(internal), u.width, u.height, u.depth, 0, format, type,
                                 data);
            break;
        default:
            return false;
        }
    } else {
        switch (target) {
        case GL_TEXTURE_1D:
            g_GL.gluBuild1DMipmaps(target, internal, u.width, format, type, data);
            break;
        case GL_TEXTURE_2D:
            g_GL.gluBuild2DMipmaps(target, internal, u.width, u.height, format, type, data);
            break;
        default:
            return false;
        }
    }
    return g_GL.glGetError() == GL_NO_ERROR;
}
