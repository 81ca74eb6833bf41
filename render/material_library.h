#pragma once
// Materials: a material names the textures of a surface, the shader that
// draws it, its tiling, specular and glow colours, a texture-coordinate shift
// and a surface kind taken from its name. Materials are read from
// "<name>.MAT.TXT" or "<name>.MAT.XML"; the one library shares materials of
// equal content, counts references and hands out small indices (0 = none).
// A material's textures are loaded when it is first drawn or bound.

#include "core/maths.h"

#include <cstdint>
#include <memory>
#include <vector>

// Surface kinds taken from the material name (footsteps, gibs).
enum SurfaceKind : int32_t {
    SURFACE_NONE = 0,
    SURFACE_STONE = 1,
    SURFACE_ASPHALT = 2,
    SURFACE_WOOD = 3,
    SURFACE_METAL = 4,
    SURFACE_GLASS = 5,
    SURFACE_TIN = 6,
    SURFACE_GRASS = 7,
    SURFACE_GROUND = 8,
    SURFACE_SAND = 9,
    SURFACE_WATER = 10,
    SURFACE_PLASTER = 11,
    SURFACE_CONCRETE = 12,
    SURFACE_BRICK = 13,
    SURFACE_TILE = 14,
    SURFACE_LINOLEUM = 15,
    SURFACE_RUBBER = 16,
};

// The kind of a name: of the kind strings ("_stone" ... "_rubber") found in
// it, the one latest in the table wins; 0 when none is.
int32_t SurfaceKindOf(const char* name);

struct CZMaterial {
    CZMaterial();
    virtual ~CZMaterial() = default;
    CZMaterial(const CZMaterial&) = default;
    CZMaterial& operator=(const CZMaterial&) = default;

    // Releases the textures (one reference each) and empties the record;
    // the glow colour is kept.
    void Reset();
    // Same shader, map names and specular colour (names and floats compared
    // exactly); the name, tiling, glow colour and vectors do not count.
    bool Equals(const CZMaterial& other) const;

    // The script methods of a material.
    void GetUVShift(vec3_t& out) const { out = uvShift; }
    void SetUVShift(const vec3_t& shift) { uvShift = shift; }

    char name[32];
    uint32_t index;     // the record's own index in the library; 0 = empty slot
    uint32_t refCount;
    uint32_t userValue; // eviction order of unreferenced records (lowest first)
    char diffuseMap[64];
    char lightMap[64];
    char normalMap[64];
    uint32_t textureFlags; // TEX_MIPMAPS plus the tiling bits
    uint8_t texturesLoaded;
    char terrainMaps[4][64];
    char intensityMaps[4][64];
    char shader[32];
    uint32_t textures[4]; // diffuse, light, normal, water normal
    float specularColor[4];
    float glowColor[4];
    uint32_t terrainTextures[4];
    uint32_t intensityTextures[4];
    vec3_t uvShift;
    vec3_t uvAnimA;
    vec3_t uvAnimB;
    int32_t shaderIndex; // -1 = not resolved yet
    int32_t surfaceKind;
};

// Reads one material: from `path` when it is not empty, else from
// "<name>.MAT.TXT" or, when no source holds that, "<name>.MAT.XML". False
// when neither can be read or the XML form has no "material" element.
bool ReadMaterialFile(CZMaterial& material, const char* path, const char* name);
// The two forms from a text in memory (parsed in place; the text must end
// with a zero byte). `name` is the requested material name (text form only).
void ParseMaterialText(CZMaterial& material, char* text, const char* name);
bool ParseMaterialXml(CZMaterial& material, char* text);

// Loads the material's textures once.
void LoadMaterialTextures(CZMaterial& material);

class CZMaterialLibrary {
public:
    CZMaterialLibrary();
    virtual ~CZMaterialLibrary();
    CZMaterialLibrary(const CZMaterialLibrary&) = delete;
    CZMaterialLibrary& operator=(const CZMaterialLibrary&) = delete;

    // The index of the material `name`, shared with an existing record of
    // equal content unless `privateCopy` is 1; 0 when no file could be read.
    int32_t LoadMaterial(const char* name, int32_t unused = 0, int32_t privateCopy = 0);
    // The record at `index`, null outside 0..count-1.
    CZMaterial* GetMaterial(int32_t index);
    // One reference less; at 0 the record is reset. False for an index out of
    // range or a record without references.
    bool ReleaseMaterial(int32_t index);
    // Resets every unreferenced record (scene unload).
    void FreeUnused();
    // Resets every record and drops the array.
    void Clear();
    // A new empty material named `name` (lower-cased) with count 1 and the
    // given user value, without reading a file; -1 when one of that name
    // exists.
    int32_t AddMaterial(const char* name, uint32_t userValue);

    int32_t Count() const { return int32_t(m_records.size()); }

    // The index of the loaded material of that name (any case), -1 when
    // none is loaded; nothing is read.
    int32_t FindByName(const char* name) const;

private:
    int32_t FindEqual(const CZMaterial& material) const;
    int32_t FindFreeSlot();
    int32_t TakeSlot();
    void Grow();
    void Resize(size_t count);
    // The record of a slot in range, made when first asked for.
    CZMaterial& Record(size_t index);

    // Records live apart from the array, so that a pointer from GetMaterial
    // stays valid when the array grows; a slot never used is null and stands
    // for an empty record.
    std::vector<std::unique_ptr<CZMaterial>> m_records;
};

extern CZMaterialLibrary g_MaterialLibrary;
