/*
 * Keeps a table of texture records, each holding a GL texture name, a reference count and a
 * lower-cased base name, and fills them from DDS or TGA files or from zeroed pixel buffers.
 * LoadTexture, CreateTexture and CreateTextureFromPixels first look up the base name and only add
 * a reference when a live record has it; otherwise they take a free or unreferenced slot, generate
 * a GL name and fill it. Slot 0 is never handed out: searches start at index 1, and FindTexture
 * returns slot 0 as its fallback. The readers describe each image level in a TextureUpload, which
 * CZRenderer::UploadTexture turns into GL parameter and image calls, converting palette, height
 * and signed data on the way.
 */
#include "render/texture_manager.h"

#include "core/console.h"
#include "core/cp1251.h"
#include "core/log.h"
#include "core/vfs.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/image_dds.h"
#include "render/image_tga.h"
#include "render/renderer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

CZTextureManager g_TextureManager;
// Running total of bytes passed to UploadTexture, counted half again when the upload asks for
// mipmaps: 1000 bytes with mipmaps add 1500.
uint64_t g_TextureVolume = 0;

namespace {

// What FindTexture gives for a GL name that no record holds.
TextureRecord g_NoRecord;

// The variable is looked up on every call, so a changed console value takes effect at the next
// upload.
float VarValue(const char* name, float fallback)
{
    const CZConsoleVar* v = g_Console.FindVar(name);
    return v ? v->value : fallback;
}

// Wrap codes of the load flags: repeat, else mirrored repeat, else clamp.
int32_t WrapCode(uint32_t flags, uint32_t repeat, uint32_t mirror)
{
    // Repeat wins when both the repeat and the mirror bit are set; WrapOf maps 0 to GL_REPEAT, 3
    // to mirrored repeat and 1 to clamp to edge.
    if (flags & repeat)
        return 0;
    if (flags & mirror)
        return 3;
    return 1;
}

// Fills only the 2D target, GL name, wrap modes and the filtered and signed bits; callers set
// format, sizes, data and mipmaps.
TextureUpload DescriptorOf(const TextureRecord& record, uint32_t flags)
{
    TextureUpload u;
    u.target = 1;
    u.glName = record.glName;
    u.wrapS = WrapCode(flags, TEX_REPEAT_S, TEX_MIRROR_S);
    u.wrapT = WrapCode(flags, TEX_REPEAT_T, TEX_MIRROR_T);
    u.filtered = (flags & TEX_FILTERED) ? 1 : 0;
    u.toSigned = (flags & TEX_SIGNED) ? 1 : 0;
    return u;
}

// Face 2 (+Y) of a cube map, clamped, without mipmaps.
void MakeCubeFace(TextureUpload& u)
{
    // Target code 3 is the cube map for TargetOf, and wrap code 2 clamps to edge in WrapOf just as
    // code 1 does.
    u.target = 3;
    u.face = 2;
    u.mipmaps = 0;
    u.wrapS = u.wrapT = 2;
}

// Edges are compared as 64-bit values, so a width above INT32_MAX, or the INT32_MAX limit given
// when GL reports none, compares without overflow.
bool FitsGL(uint32_t width, uint32_t height, bool cube)
{
    const int64_t limit = MaxTextureEdge(cube);
    return int64_t(width) <= limit && int64_t(height) <= limit;
}

} // namespace

int32_t MaxTextureEdge(bool cube)
{
    // When the entry is not loaded, or GL leaves zero or a negative value, INT32_MAX is returned
    // and no size is refused.
    GLint value = 0;
    if (g_GL.glGetIntegerv)
        g_GL.glGetIntegerv(cube ? GL_MAX_CUBE_MAP_TEXTURE_SIZE_ARB : GL_MAX_TEXTURE_SIZE, &value);
    return value > 0 ? value : INT32_MAX;
}

bool TextureCompressionAvailable()
{
    // The entries are loaded once the extensions were found; they are
    // emptied with the other extension entries whenever the extensions are
    // looked up anew (start-up), so a loaded entry answers for this driver.
    if (g_GL.glCompressedTexImage2DARB)
        return true;
    // Both the generic compression extension and S3TC must be listed, and wglGetProcAddress must
    // exist to load the entries.
    if (!g_GL.wglGetProcAddress || !HasExtension("GL_ARB_texture_compression", ExtensionString::GL) ||
        !HasExtension("GL_EXT_texture_compression_s3tc", ExtensionString::GL))
        return false;
    // All three entries are loaded together, but only the 2D one decides the result; the 1D and 3D
    // uploads check their own entry before use.
    for (const char* name : {"glCompressedTexImage1DARB", "glCompressedTexImage2DARB", "glCompressedTexImage3DARB"})
        SetGLEntry(g_GL, name, g_GL.wglGetProcAddress(name));
    return g_GL.glCompressedTexImage2DARB != nullptr;
}

// Drops everything up to the last slash or backslash and from the last dot, passes the rest
// through Lower1251 and truncates to 31 characters; "Tex\Wall.Stone.dds" gives "wall.stone", and a
// null name gives an empty string.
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

// ---- Records ----------------------------------------------------------------

CZTextureManager::~CZTextureManager() { Clear(); }

void CZTextureManager::FreeRecord(TextureRecord& record)
{
    // Textures of a context that no longer exists went with it.
    if (record.glName && g_RenderState.contextLive && g_GL.glDeleteTextures)
        g_GL.glDeleteTextures(1, &record.glName);
    // Resetting the whole record leaves glName 0, which is what FindFreeRecord and FindByName read
    // as an empty slot.
    record = TextureRecord{};
}

int32_t CZTextureManager::FindByName(const char* baseName) const
{
    // Records keep at most 31 characters: a longer name is compared as it
    // was stored.
    char lower[32];
    std::snprintf(lower, sizeof lower, "%s", Lower1251(baseName ? baseName : "").c_str());
    if (lower[0] == '\0')
        return -1;
    // Searches from the highest index down, so when two live records share a name the later one
    // wins; slots with glName 0 are skipped.
    for (int32_t i = m_count - 1; i >= 1; --i)
        if (m_records[i].glName != 0 && std::strcmp(lower, m_records[i].name) == 0)
            return i;
    return -1;
}

// Returns the first slot that is empty or whose count is zero; an unreferenced texture is deleted
// on the spot, so a new load can evict it. -1 means every slot is live and referenced.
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

// Copies the records into a larger array whose new slots hold default records; references into the
// old array are invalid afterwards, which is why TakeRecordWithName indexes only after TakeRecord
// returns.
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
        // With no array yet, slot 1 is used so slot 0 stays FindTexture's fallback; otherwise the
        // first new slot. Count 0 grows to 10 and gives 1; count 10 grows to 20 and gives 10.
        index = m_count == 0 ? 1 : m_count;
        Grow(m_count + 10);
    }
    return index;
}

// On a miss the caller's glName is left untouched and no count changes.
bool CZTextureManager::AddReference(const char* baseName, uint32_t* glName)
{
    const int32_t found = FindByName(baseName);
    if (found < 0)
        return false;
    ++m_records[found].refCount;
    *glName = m_records[found].glName;
    return true;
}

// Only the GL name is set here; the count and base name are set by each caller once the texture is
// filled.
TextureRecord& CZTextureManager::TakeRecordWithName()
{
    const int32_t index = TakeRecord(); // may move the records
    TextureRecord& record = m_records[index];
    GLuint glName = 0;
    g_GL.glGenTextures(1, &glName);
    record.glName = glName;
    return record;
}

// A fallback texture of GL name 0 means none exists. The count rises only when a record really
// holds the name, since FindTexture otherwise returns a fallback record with a different name.
uint32_t CZTextureManager::InvalidTexture()
{
    const uint32_t invalid = g_RenderState.invalidTexture;
    if (invalid == 0)
        return 0;
    TextureRecord* invalidRecord = FindTexture(invalid);
    if (invalidRecord->glName == invalid)
        ++invalidRecord->refCount;
    return invalid;
}

// Prefers name.dds and falls back to name.tga, probing with FindSource before opening; the name
// itself is lower-cased first, so the file lookups use lower case too.
bool CZTextureManager::LoadTextureImage(TextureRecord& record, const char* name, uint32_t flags)
{
    record.flags = flags;
    const std::string lower = Lower1251(name ? name : "");
    std::string candidate = lower + ".dds";
    bool dds = true;
    {
        CZFile probe;
        if (!probe.FindSource(candidate.c_str())) {
            candidate = lower + ".tga";
            dds = false;
            if (!probe.FindSource(candidate.c_str())) {
                WriteLogParams(Ru("Текстура не найдена: %s"), lower.c_str());
                return false;
            }
        }
    }

    CZFile file;
    file.Open(candidate.c_str());
    // A file that fails to open or reads short leaves fewer bytes, possibly none, and the decoders
    // see only the bytes actually read.
    std::vector<uint8_t> bytes(file.IsOpen() ? file.GetSize() : 0);
    const size_t got = bytes.empty() ? 0 : file.Read(bytes.data(), bytes.size());
    bytes.resize(got);
    file.Close();

    const bool ok = dds ? ReadDdsTexture(record, bytes.data(), bytes.size(), flags)
                        : ReadTgaTexture(record, bytes.data(), bytes.size(), flags);
    if (!ok) {
        WriteLogParams(dds ? "Error loading DDS %s" : "Error loading TGA %s", lower.c_str());
        return false;
    }
    // The base name is written only after a successful decode, so FindByName cannot find a texture
    // that failed to load.
    TextureBaseName(name, record.name);
    return true;
}

uint32_t CZTextureManager::LoadTexture(const char* name, uint32_t flags)
{
    char base[32];
    TextureBaseName(name, base);
    // An existing record of the same base name is returned even when the flags differ; the new
    // flags are ignored.
    if (uint32_t held = 0; AddReference(base, &held))
        return held;
    TextureRecord& record = TakeRecordWithName();
    GLuint glName = record.glName;
    if (LoadTextureImage(record, name, flags)) {
        record.refCount = 1;
        return record.glName;
    }
    // On failure the generated GL name is deleted and the slot cleared so it reads as free, and
    // the renderer's fallback texture is returned instead (0 when there is none).
    g_GL.glDeleteTextures(1, &glName);
    record = TextureRecord{};
    return InvalidTexture();
}

// force frees the texture whatever its count; otherwise the count drops, never below zero, and the
// texture stays in GL until FreeUnused or slot reuse. Returns whether any record held glName.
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

// Callers always get a non-null pointer and must compare glName to tell a real match from slot 0
// or the static record.
TextureRecord* CZTextureManager::FindTexture(uint32_t glName)
{
    for (int32_t i = 1; i < m_count; ++i)
        if (m_records[i].glName == glName)
            return &m_records[i];
    if (m_count > 0)
        return &m_records[0];
    // The static record is cleared on each miss, so writes made through an earlier miss are lost.
    g_NoRecord = TextureRecord{};
    return &g_NoRecord;
}

TextureRecord* CZTextureManager::GetRecord(int32_t index)
{
    if (index < 1 || index >= m_count)
        return nullptr;
    return &m_records[index];
}

// Unlike FreeUnused this frees slot 0 and referenced textures too; a second call finds a count of
// 0 and does nothing.
void CZTextureManager::Clear()
{
    for (int32_t i = 0; i < m_count; ++i)
        FreeRecord(m_records[i]);
    delete[] m_records;
    m_records = nullptr;
    m_count = 0;
}

// Registers the name with an empty GL texture object; no image is uploaded and the size fields
// stay as the cleared slot had them.
uint32_t CZTextureManager::CreateTexture(const char* name)
{
    char base[32];
    TextureBaseName(name, base);
    if (uint32_t held = 0; AddReference(base, &held))
        return held;
    TextureRecord& record = TakeRecordWithName();
    const GLuint glName = record.glName;
    record.refCount = 1;
    std::snprintf(record.name, sizeof record.name, "%s", base);
    return glName;
}

uint32_t CZTextureManager::CreateTextureFromPixels(const char* name, int32_t mipmapsAndRepeat, int32_t width,
                                                   int32_t height, int32_t bits)
{
    char base[32];
    TextureBaseName(name, base);
    if (uint32_t held = 0; AddReference(base, &held))
        return held;
    // Bad sizes are refused before a record is taken, so no slot or GL name is spent on them.
    if (width < 1 || height < 1 || !FitsGL(uint32_t(width), uint32_t(height), false)) {
        WriteLogParams("Texture %s: bad size %dx%d", base, width, height);
        return InvalidTexture();
    }
    TextureRecord* record = &TakeRecordWithName();
    const GLuint glName = record->glName;
    record->bits = uint32_t(bits);
    record->width = uint32_t(width);
    record->height = uint32_t(height);

    // The buffer holds what the upload format reads: 3 bytes a pixel as RGB,
    // 4 as RGBA (a 16-bit texture is made as RGBA too).
    TextureUpload u;
    u.target = 1;
    u.glName = glName;
    u.format = bits == 24 ? TEXFMT_RGB : TEXFMT_RGBA;
    u.width = width;
    u.height = height;
    // A nonzero mipmapsAndRepeat asks for mipmaps with repeat wrapping; zero gives a single level
    // clamped to edge.
    u.mipmaps = mipmapsAndRepeat ? 1 : 0;
    u.wrapS = u.wrapT = mipmapsAndRepeat ? 0 : 1;
    // 256 x 128 at 24 bits gives 98304 bytes; at 32 or 16 bits, 131072.
    const size_t bytes = size_t(width) * size_t(height) * (bits == 24 ? 3 : 4);
    std::vector<uint8_t> pixels(bytes, 0);
    // The size is capped at INT32_MAX; a buffer larger than that then reads as short and
    // UploadTexture refuses it.
    u.dataSize = int32_t(std::min<size_t>(bytes, INT32_MAX));
    u.data = pixels.data();
    g_Renderer.UploadTexture(&u);
    record->refCount = 1;
    std::snprintf(record->name, sizeof record->name, "%s", base);
    return glName;
}

// ---- Readers ----------------------------------------------------------------

bool ReadTgaTexture(TextureRecord& record, const uint8_t* data, size_t size, uint32_t flags)
{
    TgaImage image;
    if (!DecodeTga(data, size, image))
        return false;
    // With TEX_CUBE_FACE the image must fit the cube-map limit, not the 2D one.
    const bool cubeFace = (flags & TEX_CUBE_FACE) != 0;
    if (!FitsGL(image.width, image.height, cubeFace))
        return false;
    record.bits = image.bits;
    record.width = image.width;
    record.height = image.height;

    TextureUpload u = DescriptorOf(record, flags);
    u.mipmaps = (flags & TEX_MIPMAPS) ? 1 : 0;
    u.width = int32_t(image.width);
    u.height = int32_t(image.height);
    u.dataSize = int32_t(image.size);
    u.data = image.pixels;
    // A grey image becomes alpha, or an offset map under TEX_OFFSET_MAP, which UploadTexture turns
    // from heights into slopes.
    if (image.grey)
        u.format = (flags & TEX_OFFSET_MAP) ? TEXFMT_OFFSET : TEXFMT_ALPHA;
    else
        u.format = image.bits == 24 ? TEXFMT_BGR : TEXFMT_BGRA;

    if (cubeFace) {
        MakeCubeFace(u);
        // The other five faces get zeros of the same byte size, because a GL cube map is
        // incomplete until all six faces have images.
        const std::vector<uint8_t> zero(image.size, 0);
        for (int32_t face = 0; face < 6; ++face) {
            if (face == 2)
                continue;
            TextureUpload blank = u;
            blank.face = face;
            blank.data = zero.data();
            g_Renderer.UploadTexture(&blank);
        }
    }
    // Only the face-2 upload decides success; the results of the blank faces are not checked.
    return g_Renderer.UploadTexture(&u);
}

bool ReadDdsTexture(TextureRecord& record, const uint8_t* data, size_t size, uint32_t flags)
{
    DdsImage image;
    if (const char* error = DecodeDds(data, size, image)) {
        WriteLog(error);
        return false;
    }
    record.bits = image.bits;
    record.width = image.width;
    record.height = image.height;

    // Levels skipped by r_texture_lod: all but the last when the file has no
    // more levels than that.
    const int32_t n = image.levelCount;
    // 9 levels with lod 2 skip 2 and upload 7; lod 9 or 9.5 skip 8 and keep only the smallest; lod
    // 0.5 skips none.
    const float lod = VarValue("r_texture_lod", 0.0f);
    int32_t skip = 0;
    if (float(n) <= lod)
        skip = n - 1;
    else if (lod >= 1.0f)
        skip = int32_t(lod);

    const bool cubeFace = (flags & TEX_CUBE_FACE) != 0;
    // The size limit is checked on the first level that will be uploaded, after the skip, not on
    // the file's largest level.
    const DdsLevel& top = image.Level(0, skip);
    if (!FitsGL(top.width, top.height, image.cube || cubeFace)) {
        WriteLog("invalid dds image size");
        return false;
    }

    TextureUpload u = DescriptorOf(record, flags);
    u.format = image.format;
    u.palette = image.palette;
    // A cube file always gets the cube target and clamped wrapping, whatever repeat flags were
    // passed.
    if (image.cube) {
        u.target = 3;
        u.wrapS = u.wrapT = 2;
    }
    // Each call copies the shared description, so one level's face, level and size never leak into
    // the next.
    auto upload = [&u](const DdsLevel& level, int32_t face, int32_t glLevel) {
        TextureUpload one = u;
        one.face = face;
        one.level = glLevel;
        one.width = int32_t(level.width);
        one.height = int32_t(level.height);
        one.dataSize = int32_t(level.size);
        one.data = level.data;
        return g_Renderer.UploadTexture(&one);
    };

    bool ok = true;
    // Every upload runs even after one fails; ok keeps whether all of them succeeded.
    if (image.cube) {
        // One level per face: the one at the skip count.
        for (int32_t face = 0; face < 6; ++face)
            ok = upload(image.Level(face, skip), face, 0) && ok;
    } else if (cubeFace) {
        MakeCubeFace(u);
        ok = upload(image.Level(0, skip), 2, 0);
    } else {
        // A chain that stops above 1 x 1 is complete under its mipmap filter
        // only when GL knows where it ends (told before the levels come, so
        // that GL lays out the right storage at once).
        const int32_t uploaded = n - skip;
        // When the kept levels reach DdsFullChain's count, no maximum level is set.
        if (uploaded > 1 && uploaded < DdsFullChain(top.width, top.height)) {
            g_GL.glBindTexture(GL_TEXTURE_2D, record.glName);
            g_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, uploaded - 1);
        }
        // GL level numbers start at the first kept level, so file level skip becomes GL level 0.
        for (int32_t level = skip; level < n; ++level)
            ok = upload(image.Level(0, level), 0, level - skip) && ok;
    }
    return ok;
}

// ---- The upload -------------------------------------------------------------

namespace {

// Codes 1 and 2 both clamp to edge; 0 and any unknown code repeat.
GLint WrapOf(int32_t code)
{
    switch (code) {
    case 1:
    case 2: return GL_CLAMP_TO_EDGE;
    case 3: return GL_MIRRORED_REPEAT_ARB;
    default: return GL_REPEAT;
    }
}

// Code 1 and any unknown code give a 2D texture.
GLenum TargetOf(int32_t code)
{
    switch (code) {
    case 0: return GL_TEXTURE_1D;
    case 2: return GL_TEXTURE_3D;
    case 3: return GL_TEXTURE_CUBE_MAP_ARB;
    default: return GL_TEXTURE_2D;
    }
}

// Only these render paths get GL_DSDT_NV offset textures; the others get luminance-alpha.
bool NvOffsetPath(int32_t path)
{
    return path == kPathNV20 || path == kPathNV30 || path == kPathNV30x || path == kPathNV40;
}

// One byte of height per pixel becomes two signed bytes of slope, with
// wrap-around at every edge.
std::vector<uint8_t> OffsetMap(const uint8_t* height, size_t width, size_t rows)
{
    std::vector<uint8_t> out(width * rows * 2);
    for (size_t y = 0; y < rows; ++y)
        for (size_t x = 0; x < width; ++x) {
            // Adding width before the modulo picks the last column for x 0 without wrapping below
            // zero in size_t; the rows are handled alike.
            const int left = height[y * width + (x + width - 1) % width];
            const int right = height[y * width + (x + 1) % width];
            const int above = height[((y + rows - 1) % rows) * width + x];
            const int below = height[((y + 1) % rows) * width + x];
            uint8_t* o = &out[(y * width + x) * 2];
            // Halving keeps the slope in a signed byte: left 200 and right 100 give 50, and the
            // extreme difference -255 gives -127.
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
    // The mipmap estimate is half again the level's size; a negative dataSize adds nothing.
    g_TextureVolume += u.mipmaps ? uint64_t(double(u.dataSize) * 1.5) : uint64_t(u.dataSize > 0 ? u.dataSize : 0);

    const GLenum target = TargetOf(u.target);
    // Rows are read byte-packed, so an RGB row of odd width needs no padding.
    g_GL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_GL.glBindTexture(target, u.glName);
    // Each upload resets the bound texture's LOD bias and puts anisotropy back to 1 unless raised
    // below.
    g_GL.glTexParameterf(target, GL_TEXTURE_LOD_BIAS_EXT, VarValue("r_lod_bias", 0.0f));
    g_GL.glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);

    GLint minFilter = GL_LINEAR;
    // A level above 0 counts as mipmapped too, so DDS chains uploaded level by level get a mipmap
    // minification filter.
    if (u.mipmaps || u.level != 0) {
        if (!u.filtered) {
            minFilter = GL_LINEAR_MIPMAP_NEAREST;
        } else {
            // With no r_trilinear variable the filter is trilinear; anisotropy applies only to
            // filtered mipmapped textures.
            minFilter = VarValue("r_trilinear", 1.0f) != 0.0f ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
            if (g_RenderState.anisotropyLevel >= 2)
                g_GL.glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(g_RenderState.anisotropyLevel));
        }
    }
    g_GL.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    g_GL.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g_GL.glTexParameteri(target, GL_TEXTURE_WRAP_S, WrapOf(u.wrapS));
    g_GL.glTexParameteri(target, GL_TEXTURE_WRAP_T, WrapOf(u.wrapT));
    // The R wrap copies the S wrap.
    if (target == GL_TEXTURE_3D || target == GL_TEXTURE_CUBE_MAP_ARB)
        g_GL.glTexParameteri(target, GL_TEXTURE_WRAP_R, WrapOf(u.wrapS));
    // When the extension exists, hardware generation is switched on or off to match the mipmap
    // request.
    if (g_GLExt.has.SGIS_generate_mipmap)
        g_GL.glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, u.mipmaps ? GL_TRUE : GL_FALSE);

    // The level's extent in pixels; the data must hold all of it before
    // anything reads it.
    if (u.width < 1 || (target != GL_TEXTURE_1D && u.height < 1) || (target == GL_TEXTURE_3D && u.depth < 1) ||
        !u.data || u.dataSize <= 0)
        return false;
    // A 64 x 32 2D image gives 2048 pixels; 1D images count one row.
    const size_t rows = target == GL_TEXTURE_1D ? 1 : size_t(u.height);
    const size_t layers = target == GL_TEXTURE_3D ? size_t(u.depth) : 1;
    const size_t pixels = size_t(u.width) * rows * layers;

    // Face numbers follow GL's consecutive cube faces starting at +X, so face 2 is +Y.
    const GLenum imageTarget =
        target == GL_TEXTURE_CUBE_MAP_ARB ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + (u.face & 7)) : target;

    // Compressed blocks go to GL as they are.
    if (u.format == TEXFMT_DXT1 || u.format == TEXFMT_DXT3 || u.format == TEXFMT_DXT5) {
        const GLenum internal = u.format == TEXFMT_DXT1   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                                : u.format == TEXFMT_DXT3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                                          : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        const size_t blockBytes = u.format == TEXFMT_DXT1 ? 8 : 16;
        // Blocks are 4 x 4 pixels, rounded up: 10 x 6 DXT1 gives 3 x 2 blocks of 8 bytes, so at
        // least 48 bytes.
        const size_t blocks = size_t((u.width + 3) / 4) * ((rows + 3) / 4) * layers;
        if (size_t(u.dataSize) < blocks * blockBytes || !TextureCompressionAvailable())
            return false;
        // Clears any pending error so the final check sees only this upload's.
        g_GL.glGetError();
        switch (target) {
        case GL_TEXTURE_1D:
            if (!g_GL.glCompressedTexImage1DARB)
                return false;
            g_GL.glCompressedTexImage1DARB(target, u.level, internal, u.width, 0, u.dataSize, u.data);
            break;
        case GL_TEXTURE_2D:
        case GL_TEXTURE_CUBE_MAP_ARB:
            // The 2D entry needs no check here: TextureCompressionAvailable returned true only
            // with it loaded.
            g_GL.glCompressedTexImage2DARB(imageTarget, u.level, internal, u.width, u.height, 0, u.dataSize, u.data);
            break;
        case GL_TEXTURE_3D:
            if (!g_GLExt.has.EXT_texture3D || !g_GL.glCompressedTexImage3DARB)
                return false;
            g_GL.glCompressedTexImage3DARB(target, u.level, internal, u.width, u.height, u.depth, 0, u.dataSize,
                                           u.data);
            break;
        default:
            return false;
        }
        return g_GL.glGetError() == GL_NO_ERROR;
    }

    GLenum format = 0;
    GLint internal = 0;
    size_t sourceBytes = 0; // bytes per pixel of the caller's data
    switch (u.format) {
    case TEXFMT_BGR: format = GL_BGR_EXT; internal = GL_RGB8; sourceBytes = 3; break;
    case TEXFMT_BGRA: format = GL_BGRA_EXT; internal = GL_RGBA8; sourceBytes = 4; break;
    case TEXFMT_RGB: format = GL_RGB; internal = GL_RGB8; sourceBytes = 3; break;
    case TEXFMT_RGBA: format = GL_RGBA; internal = GL_RGBA8; sourceBytes = 4; break;
    case TEXFMT_ALPHA: format = GL_ALPHA; internal = GL_ALPHA8; sourceBytes = 1; break;
    case TEXFMT_LUMINANCE_ALPHA: format = GL_LUMINANCE_ALPHA; internal = GL_LUMINANCE8_ALPHA8; sourceBytes = 2; break;
    case TEXFMT_OFFSET:
        // The internal format is the same enum as the data format.
        format = NvOffsetPath(g_Renderer.renderPath) ? GL_DSDT_NV : GL_LUMINANCE_ALPHA;
        internal = GLint(format);
        sourceBytes = 1;
        break;
    case TEXFMT_PALETTE8:
        // No paletted textures: the indices are looked up into RGBA here,
        // opaque (the palette's fourth byte is not an alpha value).
        format = GL_RGBA;
        internal = GL_RGBA8;
        sourceBytes = 1;
        break;
    default:
        return false;
    }
    // 64 x 32 BGRA needs at least 8192 bytes; offset and palette data need one byte a pixel.
    if (size_t(u.dataSize) < pixels * sourceBytes)
        return false;

    std::vector<uint8_t> converted;
    const void* data = u.data;
    GLenum type = GL_UNSIGNED_BYTE;
    const uint8_t* src = static_cast<const uint8_t*>(u.data);
    if (u.format == TEXFMT_PALETTE8) {
        if (!u.palette)
            return false;
        const uint8_t* palette = static_cast<const uint8_t*>(u.palette);
        converted.resize(pixels * 4);
        for (size_t i = 0; i < pixels; ++i) {
            // Each index selects four consecutive palette bytes.
            const uint8_t* entry = palette + size_t(src[i]) * 4;
            converted[i * 4 + 0] = entry[0];
            converted[i * 4 + 1] = entry[1];
            converted[i * 4 + 2] = entry[2];
            converted[i * 4 + 3] = 255;
        }
        data = converted.data();
    } else if (u.format == TEXFMT_OFFSET) {
        // All layers are treated as one tall image, so the top and bottom rows wrap across layer
        // boundaries.
        converted = OffsetMap(src, size_t(u.width), rows * layers);
        data = converted.data();
    } else if (u.toSigned && sourceBytes >= 3) {
        // Every byte moves down by 128, the fourth of a four-byte pixel too
        // (so that full alpha stays at the top of the signed range). The
        // byte order is kept: a BGR source lands with red and blue exchanged.
        const bool four = sourceBytes == 4;
        // 255 becomes 127, 128 becomes 0 and 0 becomes -128 once read as GL_BYTE.
        converted.assign(src, src + pixels * sourceBytes);
        for (uint8_t& byte : converted)
            byte = uint8_t(int(byte) - 128);
        format = four ? GL_RGBA : GL_RGB;
        internal = four ? GL_SIGNED_RGBA8_NV : GL_SIGNED_RGB8_NV;
        type = GL_BYTE;
        data = converted.data();
    }

    g_GL.glGetError();
    // With SGIS generation GL builds the mipmaps from this level, as requested above; otherwise
    // GLU builds and uploads the whole chain, for 1D and 2D only, always at level 0 of target.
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
            // GLU returns 0 on success and an error code otherwise.
            if (g_GL.gluBuild1DMipmaps(target, internal, u.width, format, type, data) != 0)
                return false;
            break;
        case GL_TEXTURE_2D:
            if (g_GL.gluBuild2DMipmaps(target, internal, u.width, u.height, format, type, data) != 0)
                return false;
            break;
        default:
            return false;
        }
    }
    return g_GL.glGetError() == GL_NO_ERROR;
}
