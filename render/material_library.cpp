/*
 * Reads material files in text (.MAT.TXT) or XML (.MAT.XML) form, loads their textures on first
 * use, and keeps them as reference-counted records in g_MaterialLibrary. LoadMaterial parses into
 * a temporary CZMaterial and shares a record that Equals matches, unless a private copy is asked
 * for. Otherwise TakeSlot supplies a slot: a never-used or cleared record first, then the
 * unreferenced record with the lowest user value, then a grown table. TakeSlot never returns
 * record 0. Records are allocated on first access, so unused slots cost only a pointer.
 */
#include "render/material_library.h"

#include "core/console.h"
#include "core/cp1251.h"
#include "core/vfs.h"
#include "core/xml.h"
#include "core/xml_vector.h"
#include "render/shader_setup.h"
#include "render/texture_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

CZMaterialLibrary g_MaterialLibrary;

namespace {

// Slots made at construction; after that the table grows by kGrowthStep only when no slot can be
// freed.
constexpr size_t kInitialRecords = 2048;
constexpr size_t kGrowthStep = 10;
// Unreferenced records with a user value of this or more are never evicted.
constexpr uint32_t kNeverEvicted = 65535;

void CopyText(char* out, size_t size, const char* text)
{
    // snprintf truncates to size - 1 and always terminates; null text becomes an empty string.
    std::snprintf(out, size, "%s", text ? text : "");
}

// Tiling codes: 2 mirrors, 3 clamps, anything else repeats.
uint32_t TilingBits(int32_t code, uint32_t mirror, uint32_t repeat)
{
    // Code 2 on U gives TEX_MIRROR_S, code 3 gives no wrap bit (clamp), and 1 or any other value
    // gives TEX_REPEAT_S.
    if (code == 2)
        return mirror;
    if (code == 3)
        return 0;
    return repeat;
}

uint32_t TextureFlagsOf(int32_t tilingU, int32_t tilingV)
{
    // TEX_MIPMAPS is always set; tiling_u 2 with tiling_v 3 gives TEX_MIPMAPS | TEX_MIRROR_S.
    return TEX_MIPMAPS | TilingBits(tilingU, TEX_MIRROR_S, TEX_REPEAT_S) | TilingBits(tilingV, TEX_MIRROR_T, TEX_REPEAT_T);
}

void ReleaseSlot(uint32_t& glName)
{
    // 0 marks an empty slot; zeroing it makes a second Reset release nothing.
    if (glName)
        g_TextureManager.ReleaseTexture(glName, false);
    glName = 0;
}

// Loads a texture into an empty slot; a slot already filled keeps its
// reference (loading over it would leak the old one).
void LoadSlot(uint32_t& slot, const char* name, uint32_t flags)
{
    // An empty name leaves the slot at 0.
    if (name[0] && slot == 0)
        slot = g_TextureManager.LoadTexture(name, flags);
}

} // namespace

int32_t SurfaceKindOf(const char* name)
{
    static const char* const kKinds[] = {"_stone", "_asphalt", "_wood",     "_metal",    "_glass", "_tin",
                                         "_grass", "_ground",  "_sand",     "_water",    "_plaster",
                                         "_concrete", "_brick", "_tile",    "_linoleum", "_rubber"};
    // Every suffix is tested and the one latest in kKinds wins, giving its 1-based index;
    // "crate_metal_wood" gives 4 (_metal), not 3.
    int32_t kind = SURFACE_NONE;
    if (!name)
        return kind;
    for (int32_t i = 0; i < int32_t(std::size(kKinds)); ++i)
        if (std::strstr(name, kKinds[i]))
            kind = i + 1;
    return kind;
}

// ---- CZMaterial -------------------------------------------------------------------

CZMaterial::CZMaterial()
    : name{}, index(0), refCount(0), userValue(0), diffuseMap{}, lightMap{}, normalMap{}, textureFlags(TEX_MIPMAPS),
      texturesLoaded(0), terrainMaps{}, intensityMaps{}, shader{}, textures{}, specularColor{},
      glowColor{1.0f, 1.0f, 1.0f, 1.0f}, terrainTextures{}, intensityTextures{}, shaderIndex(-1), surfaceKind(0)
{
}

void CZMaterial::Reset()
{
    // Reset releases every texture reference before clearing names; index, refCount, userValue and
    // glowColor are left as they are.
    for (uint32_t& t : textures)
        ReleaseSlot(t);
    for (uint32_t& t : terrainTextures)
        ReleaseSlot(t);
    for (uint32_t& t : intensityTextures)
        ReleaseSlot(t);
    name[0] = '\0';
    diffuseMap[0] = lightMap[0] = normalMap[0] = '\0';
    for (auto& m : terrainMaps)
        m[0] = '\0';
    for (auto& m : intensityMaps)
        m[0] = '\0';
    shader[0] = '\0';
    std::fill(std::begin(specularColor), std::end(specularColor), 0.0f);
    uvShift = vec3_t();
    uvAnimA = vec3_t();
    uvAnimB = vec3_t();
    shaderIndex = -1;
    surfaceKind = 0;
    textureFlags = TEX_MIPMAPS;
    texturesLoaded = 0;
}

bool CZMaterial::Equals(const CZMaterial& o) const
{
    // Only the shader, the map names and the specular colour count; names, tiling, glow and UV
    // fields differ freely between records that Equals matches.
    if (std::strcmp(shader, o.shader) != 0 || std::strcmp(diffuseMap, o.diffuseMap) != 0 ||
        std::strcmp(lightMap, o.lightMap) != 0 || std::strcmp(normalMap, o.normalMap) != 0)
        return false;
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(terrainMaps[i], o.terrainMaps[i]) != 0 || std::strcmp(intensityMaps[i], o.intensityMaps[i]) != 0)
            return false;
    for (int i = 0; i < 4; ++i)
        if (specularColor[i] != o.specularColor[i])
            return false;
    return true;
}

// ---- Material files ---------------------------------------------------------------------

void ParseMaterialText(CZMaterial& m, char* text, const char* name)
{
    // The name is lower-cased as CP1251, and its suffix sets surfaceKind.
    const std::string lower = Lower1251(name ? name : "");
    CopyText(m.name, sizeof m.name, lower.c_str());
    m.surfaceKind = SurfaceKindOf(m.name);
    int32_t tilingU = 1, tilingV = 1;
    int terrain = 0, intensity = 0;

    std::string line;
    const char* p = text ? text : "";
    while (*p) {
        line.clear();
        // Lines end at '\n' and '\r' is dropped, so CRLF files read the same.
        while (*p && *p != '\n') {
            if (*p != '\r')
                line += *p;
            ++p;
        }
        if (*p == '\n')
            ++p;

        char key[64];
        int position = 0;
        // position is kept so that the colour keys can read their three numbers from the same line
        // later.
        ConsoleNextToken(line.c_str(), key, sizeof key, &position);
        if (!key[0])
            continue;
        // The value is the rest of the line after the key and one separator,
        // as it stands.
        size_t valueAt = line[0] == '"' ? line.find('"', 1) : line.find_first_of(" \t");
        // Without a separator the value is the empty string at the line's end.
        valueAt = valueAt == std::string::npos ? line.size() : std::min(line.size(), valueAt + 1);
        // For `"shader" x` the closing quote is at 7 and the space at 8, so the value starts at 9.
        if (line[0] == '"' && valueAt < line.size())
            ++valueAt; // past the closing quote and the separator after it
        const char* value = line.c_str() + valueAt;

        if (std::strcmp(key, "diffuse_map") == 0) {
            CopyText(m.diffuseMap, sizeof m.diffuseMap, value);
        } else if (std::strcmp(key, "light_map") == 0) {
            CopyText(m.lightMap, sizeof m.lightMap, value);
        } else if (std::strcmp(key, "normal_map") == 0) {
            CopyText(m.normalMap, sizeof m.normalMap, value);
        } else if (std::strcmp(key, "terrain_map") == 0) {
            // At most four terrain and four intensity maps are kept; further lines are ignored.
            if (terrain < 4)
                CopyText(m.terrainMaps[terrain++], sizeof m.terrainMaps[0], value);
        } else if (std::strcmp(key, "intensity_map") == 0) {
            if (intensity < 4)
                CopyText(m.intensityMaps[intensity++], sizeof m.intensityMaps[0], value);
        } else if (std::strcmp(key, "shader") == 0) {
            CopyText(m.shader, sizeof m.shader, value);
        } else if (std::strcmp(key, "tiling_u") == 0) {
            tilingU = XmlTextToInt(value);
        } else if (std::strcmp(key, "tiling_v") == 0) {
            tilingV = XmlTextToInt(value);
        } else if (std::strcmp(key, "specular_color") == 0 || std::strcmp(key, "glow_color") == 0) {
            // Only the first three components are read, so the fourth keeps its earlier value.
            float* colour = key[0] == 's' ? m.specularColor : m.glowColor;
            for (int i = 0; i < 3; ++i) {
                char number[64];
                ConsoleNextToken(line.c_str(), number, sizeof number, &position);
                colour[i] = XmlTextToFloat(number);
            }
        }
    }
    // Tiling is applied after all lines, so key order does not matter; a missing key stays 1
    // (repeat).
    m.textureFlags = TextureFlagsOf(tilingU, tilingV);
}

bool ParseMaterialXml(CZMaterial& m, char* text)
{
    if (!text)
        return false;
    CZXmlTree tree;
    tree.SetFeature("namespaces", 0);
    tree.SetFeature("white-space-in-element-content", 1);
    if (!tree.Parse(text))
        return false;
    // Only the first `material` element among the root and its siblings is read.
    for (CZXmlNode* node = tree.GetRoot(); node; node = node->GetNextSibling()) {
        if (!(node->GetName() == "material"))
            continue;
        int tilingU = 1, tilingV = 1;
        {
            CZXmlNodeArray* list = node->GetAttributes();
            if (!GetXmlAttrString(list, "name", m.name))
                CopyText(m.name, sizeof m.name, "material");
            GetXmlAttrInt(list, "tiling_u", &tilingU);
            GetXmlAttrInt(list, "tiling_v", &tilingV);
            GetXmlAttrString(list, "shader", m.shader);
            GetXmlAttrString(list, "diffuse_map", m.diffuseMap);
            GetXmlAttrString(list, "light_map", m.lightMap);
            GetXmlAttrString(list, "normal_map", m.normalMap);
            CZXmlNodeArray::Free(list);
        }
        for (CZXmlNode* child = node->GetFirstChild(); child; child = child->GetNextSibling())
            if (child->GetName() == "specular_color")
                ReadColorElement(child, m.specularColor);
        // The XML form sets no terrain, intensity or glow maps.
        m.textureFlags = TextureFlagsOf(tilingU, tilingV);
        m.surfaceKind = SurfaceKindOf(m.name);
        return true;
    }
    return false;
}

bool ReadMaterialFile(CZMaterial& material, const char* path, const char* name)
{
    const bool explicitPath = path && path[0];
    const std::string base = name ? name : "";
    // With an explicit path both names are the same file, so if it is found and read, it is parsed
    // as text.
    const std::string textFile = explicitPath ? std::string(path) : base + ".MAT.TXT";
    const std::string xmlFile = explicitPath ? std::string(path) : base + ".MAT.XML";
    std::vector<char> text;
    bool textForm = false;
    {
        CZFile probe;
        textForm = probe.FindSource(textFile.c_str()) != 0;
    }
    if (textForm && ReadWholeFile(textFile.c_str(), text)) {
        // The material's name comes from `name`, not from the path.
        ParseMaterialText(material, text.data(), base.c_str());
        return true;
    }
    if (!ReadWholeFile(xmlFile.c_str(), text))
        return false;
    return ParseMaterialXml(material, text.data());
}

void LoadMaterialTextures(CZMaterial& m)
{
    // The flag is set before loading, so a second call does nothing even when some textures failed
    // to load.
    if (m.texturesLoaded)
        return;
    m.texturesLoaded = 1;
    LoadSlot(m.textures[0], m.diffuseMap, m.textureFlags | TEX_FILTERED);
    LoadSlot(m.textures[1], m.lightMap, m.textureFlags);
    // A shader containing "_water" takes the normal map into slot 3 as an offset map instead of
    // slot 2.
    if (std::strstr(m.shader, "_water"))
        LoadSlot(m.textures[3], m.normalMap, m.textureFlags | TEX_OFFSET_MAP);
    else
        LoadSlot(m.textures[2], m.normalMap, m.textureFlags);
    for (int i = 0; i < 4; ++i) {
        LoadSlot(m.terrainTextures[i], m.terrainMaps[i], m.textureFlags | TEX_FILTERED);
        LoadSlot(m.intensityTextures[i], m.intensityMaps[i], m.textureFlags | TEX_FILTERED);
    }
    // -1 means not resolved yet, so the lookup happens once.
    if (m.shaderIndex == -1)
        m.shaderIndex = FindShader(m.shader);
}

// ---- CZMaterialLibrary ------------------------------------------------------------------------

CZMaterialLibrary::CZMaterialLibrary() { Resize(kInitialRecords); }

CZMaterialLibrary::~CZMaterialLibrary()
{
    // At exit the textures go with the texture manager and the GL context;
    // the records are only dropped.
    m_records.clear();
}

void CZMaterialLibrary::Resize(size_t count)
{
    // Slots beyond the used ones stay empty pointers until first asked for:
    // a fresh record is about a kilobyte, and most of the slots are never
    // used.
    m_records.resize(count);
}

CZMaterial& CZMaterialLibrary::Record(size_t index)
{
    // Any in-range lookup, including through GetMaterial, creates the record if it is missing.
    std::unique_ptr<CZMaterial>& record = m_records[index];
    if (!record)
        record = std::make_unique<CZMaterial>();
    return *record;
}

void CZMaterialLibrary::Grow() { Resize(m_records.size() + kGrowthStep); }

CZMaterial* CZMaterialLibrary::GetMaterial(int32_t index)
{
    if (index < 0 || size_t(index) >= m_records.size())
        return nullptr;
    return &Record(size_t(index));
}

int32_t CZMaterialLibrary::FindByName(const char* name) const
{
    const std::string lower = Lower1251(name ? name : "");
    // Record 0 is "none" and empty or unreferenced slots hold no material.
    for (size_t i = 1; i < m_records.size(); ++i) {
        if (!m_records[i])
            continue;
        const CZMaterial& m = *m_records[i];
        // Both sides are lower-cased, so the lookup ignores case; unreferenced records are
        // skipped.
        if (m.index != 0 && m.refCount != 0 && Lower1251(m.name) == lower)
            return int32_t(i);
    }
    return -1;
}

int32_t CZMaterialLibrary::FindEqual(const CZMaterial& material) const
{
    // Record 0 and empty slots are never shared; neither are unreferenced
    // records, whose reset left them without a name.
    for (size_t i = 1; i < m_records.size(); ++i) {
        if (!m_records[i])
            continue;
        const CZMaterial& m = *m_records[i];
        if (m.index != 0 && m.refCount != 0 && m.Equals(material))
            return int32_t(i);
    }
    return -1;
}

int32_t CZMaterialLibrary::FindFreeSlot()
{
    int32_t evict = -1;
    uint32_t lowest = kNeverEvicted;
    // A never-used or index-0 record returns at once. Otherwise the unreferenced record with the
    // lowest user value below kNeverEvicted wins, the earliest on ties; with values 7, 3, 3 the
    // first 3 is chosen.
    for (size_t i = 1; i < m_records.size(); ++i) {
        if (!m_records[i])
            return int32_t(i); // never used
        const CZMaterial& m = *m_records[i];
        if (m.index == 0)
            return int32_t(i);
        if (m.refCount == 0 && m.userValue < lowest) {
            lowest = m.userValue;
            evict = int32_t(i);
        }
    }
    // Reset releases the evicted record's textures but keeps its index.
    if (evict >= 0)
        m_records[size_t(evict)]->Reset();
    return evict;
}

int32_t CZMaterialLibrary::TakeSlot()
{
    int32_t slot = FindFreeSlot();
    if (slot < 0) {
        // The first new slot is the old size, so a full table of 2048 returns 2048 and grows to
        // 2058; an empty table returns 1.
        slot = m_records.empty() ? 1 : int32_t(m_records.size());
        Grow();
        while (size_t(slot) >= m_records.size())
            Grow();
    }
    return slot;
}

int32_t CZMaterialLibrary::LoadMaterial(const char* name, int32_t unused, int32_t privateCopy)
{
    (void)unused;
    if (!name)
        return 0;
    CZMaterial material;
    // An empty path makes ReadMaterialFile try name plus each extension.
    if (!ReadMaterialFile(material, "", name))
        return 0;
    if (privateCopy != 1) {
        const int32_t equal = FindEqual(material);
        if (equal > 0) {
            // The temporary holds no texture references, since textures load only through
            // LoadMaterialTextures, so dropping it releases nothing.
            ++m_records[size_t(equal)]->refCount;
            return equal;
        }
    }
    const int32_t slot = TakeSlot();
    CZMaterial& record = Record(size_t(slot));
    // The copy brings userValue 0 from the fresh temporary, so once unreferenced, this record is
    // among the first evicted.
    record = material;
    record.index = uint32_t(slot);
    record.refCount = 1;
    return slot;
}

bool CZMaterialLibrary::ReleaseMaterial(int32_t index)
{
    CZMaterial* m = GetMaterial(index);
    // An unreferenced record returns false, so counts never go below 0.
    if (!m || m->refCount == 0)
        return false;
    if (--m->refCount == 0)
        m->Reset();
    return true;
}

void CZMaterialLibrary::FreeUnused()
{
    // Runs from the last slot down to 1, leaving record 0 and unallocated slots alone.
    for (size_t i = m_records.size(); i-- > 1;)
        if (m_records[i] && m_records[i]->refCount == 0)
            m_records[i]->Reset();
}

void CZMaterialLibrary::Clear()
{
    // After clearing, the table is empty, and the next TakeSlot gives slot 1 and grows it.
    for (auto& m : m_records)
        if (m)
            m->Reset();
    m_records.clear();
}

int32_t CZMaterialLibrary::AddMaterial(const char* name, uint32_t userValue)
{
    const std::string lower = Lower1251(name ? name : "");
    // Only referenced records are seen, so a name in use returns -1.
    if (FindByName(lower.c_str()) >= 0)
        return -1;
    const int32_t slot = TakeSlot();
    CZMaterial& record = Record(size_t(slot));
    // A never-used slot becomes a fresh material too, so that its fields
    // mean what they say (mipmapped textures, shader not resolved yet).
    record = CZMaterial();
    CopyText(record.name, sizeof record.name, lower.c_str());
    record.index = uint32_t(slot);
    record.refCount = 1;
    // A user value of 65535 or more keeps this record from eviction after its release.
    record.userValue = userValue;
    return slot;
}
