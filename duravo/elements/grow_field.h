#pragma once
// The grass and litter field: turns the items of the grow places near the
// camera into drawable geometry. One manager exists while the renderer runs
// with vertex programs. It owns the 256 x 256 density table the grow places
// scatter with, the 31 seed meshes ("game_seed_%02d.MEAT3" in the "trash"
// folder), their material ("game_seed", else "listiya") and nine cells in a
// 3 x 3 grid that follows the camera. Each frame the grid is moved with the
// eye and at most one dirty cell is rebuilt: it gathers the grow places near
// it and merges a scaled, turned copy of the seed mesh of every item inside
// it into its own vertex and index buffers. Ready cells are drawn with the
// shader setups "_grow" (or "_grow_shadow" while shadows are on).
//
// Cells are 6000 units square and their points 6000 apart: re-centring puts
// the middle cell's point on the multiple of 6000 nearest the eye, and a
// shift recycles the row or column left behind 6000 beyond the new middle
// one, so every point of the ground lies in exactly one cell.

#include "core/maths.h"
#include "render/renderer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CZRenderView;

constexpr int32_t kGrowCellSpacing = 6000;
constexpr int32_t kGrowCellHalf = 3000;
constexpr uint32_t kGrowCellMaxVertices = 65536;
constexpr uint32_t kGrowCellMaxIndices = 196608;
constexpr int32_t kGrowDensitySize = 256;
constexpr int32_t kGrowCellObjects = 2048;

// Vertex of a cell (64 bytes): the point's offset from the item, the item's
// world position (attribute 1), texture coordinates, (0, wind phase)
// (attribute 2) and the grow place's colour.
struct GrowVertex {
    float offset[3];
    float item[3];
    float uv[2];
    float phase[2];
    float colour[3];
    float unused[3];
};
static_assert(sizeof(GrowVertex) == 64);

struct CZGrowCell {
    int32_t x = 0;
    int32_t y = 0;
    bool dirty = true;
    // The cell's grass, at most kGrowCellMaxVertices and kGrowCellMaxIndices:
    // the arrays and the GL buffers hold what the cell grows, no more.
    uint32_t vertex_count = 0;
    std::vector<GrowVertex> vertices;
    VertexBufferDesc vertex_buffer{0, 1, 1, 0};
    uint32_t index_count = 0;
    std::vector<uint16_t> indices;
    VertexBufferDesc index_buffer{0, 0, 1, 0};

    // Whether a ground point lies in the cell (x and y in [point - 3000,
    // point + 3000)).
    bool Contains(const vec3_t& p) const;
};

class CZGrowField {
public:
    CZGrowField();
    ~CZGrowField();
    CZGrowField(const CZGrowField&) = delete;
    CZGrowField& operator=(const CZGrowField&) = delete;

    // Clears the cells, draws the eight wind phases and builds the density
    // tables.
    void ResetGrowField();
    // Nine fresh cells, re-centre at the next update, the trash folder on
    // the search path, the 31 seeds and the material.
    void LoadGrowSeeds();
    // Per frame of the main view with the game time in ms; 0 resets the
    // whole grid. `eye` is the camera's position.
    void UpdateGrowField(uint32_t time, const vec3_t& eye);
    // Gathers the items of the grow places near the cell into it and
    // uploads it.
    void RebuildGrowCell(CZGrowCell& cell, uint32_t time, const vec3_t& eye);
    // Draws the ready cells.
    void DrawGrowField(CZRenderView* view);
    // A lost device: the cells' and seeds' buffers again.
    void RecreateGrowBuffers();
    // Deletes the cells with their buffers and frees the density tables.
    void FreeGrowField();

    // The seed mesh of kind k (a mesh-cache slot), -1 when it did not load
    // or k is no seed kind.
    int32_t Seed(uint32_t kind) const { return kind < seeds.size() ? seeds[kind] : -1; }

    bool recentre = true;
    std::array<int32_t, 31> seeds;
    int32_t material = 0;
    std::array<std::unique_ptr<CZGrowCell>, 9> cells;
    float wind[8] = {};
    // Cells rebuilt so far (tests and the frame-rate report).
    uint32_t rebuilds = 0;

private:
    void ShiftColumns(int32_t d);
    void ShiftRows(int32_t d);
};

// The manager the renderer made (null without one).
CZGrowField* GrowField();
// The density table D (256 x 256, row-major), null while no field exists.
const float* GrowDensityTable();
// Builds the table (the scattering's input) into `out` (65,536 floats).
void BuildGrowDensityTable(std::vector<float>& out);

// Plugs the field into the renderer (creation, per-frame update, drawing,
// shutdown), the scene loader and the unload.
void InstallGrowField();
