#pragma once
// Textures: every texture the engine draws with is a GL texture owned by the
// one texture manager, found by base name and shared with reference counts.
// Files are found through the virtual file system as "<name>.dds" or
// "<name>.tga", checked by the readers of image_dds.h and image_tga.h and
// handed level by level to the renderer's one upload routine. A failed load
// never gives 0: it gives the built-in "_invalid" texture.

#include <cstddef>
#include <cstdint>

// Load flags.
enum : uint32_t {
    TEX_MIPMAPS = 1,      // build a mipmap chain for TGA images
    TEX_REPEAT_S = 2,     // S repeats; else mirrored with TEX_MIRROR_S, else clamped
    TEX_REPEAT_T = 4,     // the same for T
    TEX_CUBE_FACE = 8,    // the image becomes cube face 2 (+Y), clamped, no mipmaps
    TEX_MIRROR_S = 16,
    TEX_MIRROR_T = 32,
    TEX_OFFSET_MAP = 64,  // an 8-bit grey TGA becomes a two-channel offset map
    TEX_FILTERED = 128,   // trilinear (when r_trilinear says so) and anisotropic
    TEX_SIGNED = 256,     // colour bytes uploaded as signed values
};

struct TextureRecord {
    char name[32] = {}; // lower-case base name; the key of reuse
    uint32_t inUse = 0;
    uint32_t refCount = 0;
    uint32_t age = 0;
    uint32_t bits = 0;   // bits per pixel of the image
    uint32_t width = 0;  // top level as stored in the file
    uint32_t height = 0;
    uint32_t glName = 0; // 0 = record empty
    uint32_t flags = 0;  // the load flags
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
    int32_t toSigned = 0; // 1 = colour bytes become signed (formats 0..3 only)
    int32_t filtered = 0;
    int32_t dataSize = 0; // bytes of `data` (format 32: index bytes)
    const void* data = nullptr;
    const void* palette = nullptr; // format 32: 256 entries of R, G, B and a spare byte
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
    // the file search appends ".dds", then ".tga", to the name as given;
    // reuse compares the base name). One more reference either way; a failed
    // load gives the "_invalid" texture (0 before start-up made it).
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
    // Find-or-create by base name: a new texture of width x height (bits 16,
    // 24 or 32) filled with zero bytes, one 2D level as RGB (24 bits) or RGBA
    // (others); a non-zero `mipmapsAndRepeat` builds mipmaps and repeats,
    // zero clamps. The record keeps the name, so the same name shares the
    // texture. A size of 0 or beyond the GL maximum gives "_invalid".
    uint32_t CreateTextureFromPixels(const char* name, int32_t mipmapsAndRepeat, int32_t width, int32_t height,
                                     int32_t bits);

    int32_t Count() const { return m_count; }

private:
    int32_t FindByName(const char* baseName) const;
    int32_t FindFreeRecord();
    void Grow(int32_t newCount);
    void FreeRecord(TextureRecord& record);
    bool LoadTextureImage(TextureRecord& record, const char* name, uint32_t flags);
    int32_t TakeRecord();
    // The GL name of the texture held under `baseName`, which gains a
    // reference; false when no texture has that name.
    bool AddReference(const char* baseName, uint32_t* glName);
    // A free record with a new GL texture name in it.
    TextureRecord& TakeRecordWithName();
    uint32_t InvalidTexture();

    int32_t m_count = 0;
    TextureRecord* m_records = nullptr;
};

extern CZTextureManager g_TextureManager;

// The base name: after the last '\' (or '/'), cut before the last '.',
// lower-cased, at most 31 characters (as a record stores it).
void TextureBaseName(const char* name, char out[32]);

// The two readers on a file held in memory: they fill the record's bits,
// width and height and upload the image into the record's GL texture. False
// when the file is rejected or an upload fails; the DDS reader logs its
// reason ("invalid dds ..."), the TGA reader is silent.
bool ReadTgaTexture(TextureRecord& record, const uint8_t* data, size_t size, uint32_t flags);
bool ReadDdsTexture(TextureRecord& record, const uint8_t* data, size_t size, uint32_t flags);

// The largest texture edge GL takes (cube faces have their own maximum);
// unlimited when GL does not say.
int32_t MaxTextureEdge(bool cube);

// True when compressed (S3TC) images can be uploaded: the extensions are
// present and their entry points loaded (on first use; the entries are
// emptied with the other extension entries when the extensions are looked up
// again).
bool TextureCompressionAvailable();
