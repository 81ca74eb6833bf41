#pragma once
// Grow places: the `grow_place` part of a scene object (object class 12), a
// patch of ground on which grass and litter grow. It holds the patch's
// outline as a small triangle mesh (a grow mesh file: the collision form of
// the mesh files, "MEAT", version 49, points, 16-bit indices) and, after its
// first update while the grass field runs, the items scattered over it: one
// seed mesh of the field each, with a world position, a turn about z, a size
// and a wind phase. The grass field gathers the items near the camera and
// draws them; a grow place draws nothing itself.
//
// Scattering samples the outline on a square grid of 15 / grow_density units
// and derives each item's seed, offset, size and turn from a hash of the
// sample point and the field's density table, so the same place always grows
// the same items (only the wind phase comes from the random generator).
//
// Scene-file form:
//   <grow_place meatname="%s" grow_density="%.4f" grow_size="%.4f"
//   start_meat="%d" meat_count="%d"><color r=.. g=.. b=.. a=.. />
//   </grow_place>, the line ending with "\n\r".

#include "core/maths.h"
#include "duravo/link.h"

#include <cstdint>
#include <string>
#include <vector>

class CZXmlNode;

// Seed meshes of the grass field: kinds 0..30.
constexpr int32_t kGrowSeedCount = 31;
// Room for this many items is made at once.
constexpr int32_t kGrowItemBlock = 1024;
// At most this many sample steps per axis of one triangle, and this many
// items per grow place: a huge density cannot make the scattering endless or
// exhaust memory.
constexpr int32_t kMaxScatterStepsPerAxis = 2048;
constexpr int32_t kMaxGrowItems = 1 << 18;

struct GrowItem {
    uint32_t kind = 0; // seed index
    vec3_t position;   // world position
    float rotation = 0.0f; // degrees about z, 0..360
    float size = 0.0f;
    float phase = 0.0f;    // wind phase 0..7
};

class CZGrowPlace : public CZLink {
public:
    // With the owning object as parent (the object reader attaches it next).
    explicit CZGrowPlace(CZLink* owner);
    CZGrowPlace() = default;

    int32_t GetObjectClass() const override { return OBJ_GROW_PLACE; }
    std::string WriteXml() const override;
    // A new grow place without owner with the density and mesh name; the
    // mesh is loaded again and the clone scatters its own items. Size,
    // colour, start and count take their defaults.
    CZLink* Clone() const override;
    // Scatters the items once the field can take them.
    void Update(uint32_t time) override { ScatterGrowItems(); }

    // Reads the grow mesh named by meatname; false (nothing kept) when it is
    // missing or damaged.
    bool LoadGrowMesh();
    // The update: scatters once, when the grass field exists with its
    // density table, `r_grass` is on and the place has a mesh.
    void ScatterGrowItems();
    // The scattering itself over a 256 x 256 density table, placed by the
    // owner's bone 0 (identity without one). Replaces the items.
    void ScatterItems(const float* density);

    // Sample step of the grid: 15 / grow density.
    float Step() const { return 15.0f / grow_density; }

    char meatname[64] = {};
    std::vector<vec3_t> vertices;   // the outline's points
    std::vector<uint16_t> indices;  // three per triangle, each below the point count
    std::vector<GrowItem> items;
    float grow_density = 1.0f;
    float grow_size = 1.0f;
    vec3_t colour{1.0f, 1.0f, 1.0f};
    int32_t start_meat = 0;
    int32_t meat_count = kGrowSeedCount;
    bool scattered = false; // the items were made (possibly none)
};

// Reads a `grow_place` element into the part: colour, attributes, then the
// grow mesh. False without a mesh name ("Рассадник без мяса %s") or when the
// mesh cannot be loaded ("Ошибка загрузки рассадника %s"). A meat_count below
// 1 and seed ranges past the 31 seeds are narrowed with a log line.
bool ReadGrowPlace(CZGrowPlace* place, CZXmlNode* element);

// Registers the `grow_place` part reader.
void RegisterGrowPlaceReader();
