#pragma once
// Textures: every texture the engine draws with is a GL texture owned by the
// one texture manager, found by base name and shared with reference counts.
// A failed load never gives 0: it gives the built-in "_invalid" texture.
//
// This is the part the renderer's start-up needs: records by name with
// reference counts, created textures, releasing, and the upload routine for
// the plain pixel formats. Reading image files (DDS, TGA) is not here yet:
// every file load fails as "not found" and falls back to "_invalid".

#include <cstdint>

// Load flags.
enum : uint32_t {
    TEX_MIPMAPS = 1,
    TEX_REPEAT_S = 2,
    TEX_REPEAT_T = 4,
    TEX_CUBE_FACE = 8,
    TEX_MIRROR_S = 16,
    TEX_MIRROR_T = 32,
    TEX_OFFSET_MAP = 64,
    TEX_FILTERED = 128,
    TEX_SIGNED = 256,
};

struct TextureRecord {
    char name[32] = {}; // lower-case base name; the key of reuse
    uint32_t inUse = 0;
    uint32_t refCount = 0;
    uint32_t age = 0;
    uint32_t bits = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t glName = 0; // 0 = record empty
    uint32_t flags = 0;
};

// One image level for CZRenderer::UploadTexture.
struct TextureUpload {
    uint8_t mipmaps = 0;  // 1 = generate the levels below this one
    int32_t wrapS = 0;    // 0 repeat, 1 and 2 clamp to edge, 3 mirrored repeat
    int32_t wrapT = 0;
    int32_t target = 1;   // 0 1D, 1 2D, 2 3D, 3 cube map
    int32_t face = 0;     // cube face 0..5
    uint32_t glName = 0;
    int32_t level = 0;
    int32_t width = 0, height = 0, depth = 0;
    int32_t format = 0;   // pixel format code
    int32_t toSigned = 0;
    int32_t filtered = 0;
    int32_t dataSize = 0;
    const void* data = nullptr;
    const void* palette = nullptr;
};

// Pixel format codes of TextureUpload.
enum : int32_t {
    TEXFMT_BGR = 0,
    TEXFMT_BGRA = 1,
    TEXFMT_RGB = 2,
    TEXFMT_RGBA = 3,
    TEXFMT_ALPHA = 4,
    TEXFMT_LUMINANCE_ALPHA = 5,
    TEXFMT_OFFSET = 10,
    TEXFMT_DXT1 = 16,
    TEXFMT_DXT3 = 17,
    TEXFMT_DXT5 = 18,
    TEXFMT_PALETTE8 = 32,
};

// Bytes uploaded so far (raised by every upload); the level loader resets it.
extern uint64_t g_TextureVolume;

class CZTextureManager {
public:
    CZTextureManager() = default;
    virtual ~CZTextureManager();
    CZTextureManager(const CZTextureManager&) = delete;
    CZTextureManager& operator=(const CZTextureManager&) = delete;

    // GL name of the texture `name` (a folder and an extension may be given;
    // reuse compares the base name). One more reference either way; a failed
    // load gives the "_invalid" texture.
    uint32_t LoadTexture(const char* name, uint32_t flags);
    // False when no record holds `glName`. Without `force` one reference less
    // (never below 0); with it the record is freed at once.
    bool ReleaseTexture(uint32_t glName, bool force);
    // Frees every unreferenced record.
    void FreeUnused();
    // The record holding `glName`; record 0 (all zero) when none does.
    TextureRecord* FindTexture(uint32_t glName);
    // The record at `index` in 1..count-1, else null.
    TextureRecord* GetRecord(int32_t index);
    // Frees every record and the array.
    void Clear();
    // Find-or-create by base name without loading a file: a found record gets
    // one more reference; a new one gets a fresh GL name and count 1. The
    // caller fills the texture.
    uint32_t CreateTexture(const char* name);

    int32_t Count() const { return m_count; }

private:
    int32_t FindByName(const char* baseName) const;
    int32_t FindFreeRecord();
    void Grow(int32_t newCount);
    void FreeRecord(TextureRecord& record);
    bool LoadTextureImage(TextureRecord& record, const char* name, uint32_t flags);
    int32_t TakeRecord();

    int32_t m_count = 0;
    TextureRecord* m_records = nullptr;
};

extern CZTextureManager g_TextureManager;

// The base name: after the last '\' (or '/'), cut before the last '.',
// lower-cased, at most 31 characters.
void TextureBaseName(const char* name, char out[32]);
