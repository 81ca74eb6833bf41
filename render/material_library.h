#pragma once
// Materials: a material names the textures and the shader of a surface; the
// one library hands out small indices (0 = none) and counts references.
//
// This is the part the renderer's start-up needs: empty materials added by
// name (the built-in "invalid" material). Reading material files, sharing
// equal materials and loading their textures come with the material library
// proper.

#include <cstdint>
#include <vector>

struct CZMaterial {
    char name[32] = {};
    uint32_t index = 0; // own index in the library; 0 = empty slot
    uint32_t refCount = 0;
    uint32_t userValue = 0;
    char diffuseMap[64] = {};
    char lightMap[64] = {};
    char normalMap[64] = {};
    uint32_t textureFlags = 0;
    uint8_t texturesLoaded = 0;
    char terrainMaps[4][64] = {};
    char intensityMaps[4][64] = {};
    char shader[32] = {};
    uint32_t textures[4] = {}; // diffuse, light, normal, water normal
    float specularColor[4] = {};
    float glowColor[4] = {1, 1, 1, 1};
    uint32_t terrainTextures[4] = {};
    uint32_t intensityTextures[4] = {};
    float uvShift[3] = {};
    float uvAnimA[3] = {};
    float uvAnimB[3] = {};
    int32_t shaderIndex = -1;
    int32_t surfaceKind = 0;

    virtual ~CZMaterial() = default;
};

class CZMaterialLibrary {
public:
    CZMaterialLibrary() = default;
    virtual ~CZMaterialLibrary() = default;

    // A new empty material named `name` (lower-cased) with count 1; -1 when
    // one of that name exists.
    int32_t AddMaterial(const char* name, uint32_t userValue);
    // The record at `index`, null outside 0..count-1.
    CZMaterial* GetMaterial(int32_t index);
    // Drops every record.
    void Clear();

    int32_t Count() const { return int32_t(m_records.size()); }

private:
    int32_t FindByName(const char* name) const;
    std::vector<CZMaterial> m_records;
};

extern CZMaterialLibrary g_MaterialLibrary;
