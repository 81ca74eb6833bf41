/*
 * Builds the grass and litter geometry around the camera and draws it. InstallGrowField hands the
 * renderer callbacks that create, update, draw, rebuild and delete one CZGrowField, which is kept
 * in g_field. While that field exists, the shared table g_density holds the 256 x 256 density
 * table that grow places read when they scatter. Each update moves the 3 x 3 cell grid with the
 * eye and rebuilds at most one dirty cell from the items of nearby grow places. Drawing sends only
 * cells that are built and uploaded, with the "_grow" or "_grow_shadow" programs.
 */
#include "duravo/elements/grow_field.h"

#include "core/console.h"
#include "core/log.h"
#include "core/random.h"
#include "core/vfs.h"
#include "duravo/elements/grow_place.h"
#include "duravo/game_object.h"
#include "duravo/models/meat.h"
#include "duravo/room_set.h"
#include "duravo/scene.h"
#include "duravo/scene_loader.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/material_library.h"
#include "render/material_pass.h"
#include "render/render_services.h"
#include "render/render_target.h"
#include "render/render_view.h"
#include "render/shader_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The base of the density tables, row by row.
constexpr float kDensityBase[16] = {223.05f,  133.035f, 83.7574f, 114.196f, 90.7759f, 205.038f, 76.7093f, 110.413f,
                                    65.8194f, 237.959f, 72.0918f, 178.944f, 137.328f, 47.4455f, 184.3f,   203.213f};

// Filled by ResetGrowField. FreeGrowField clears it only when the registered field is freed, so a
// table handed out by GrowDensityTable stays valid while g_field lives.
std::vector<float> g_density; // D, 256 x 256; empty while no field exists

// Grass counts as on unless "r_grass" exists, is a float and equals 0. A missing or non-float
// variable leaves it on.
bool GrassOn()
{
    const CZConsoleVar* v = g_Console.FindVar("r_grass");
    return !(v && v->kind == CZConsoleVar::Float && v->value == 0.0f);
}

// Uses the same rule as GrassOn. When this returns true, DrawGrowField binds "_grow_shadow"
// instead of "_grow".
bool ShadowsOn()
{
    const CZConsoleVar* v = g_Console.FindVar("r_shadows");
    return !(v && v->kind == CZConsoleVar::Float && v->value == 0.0f);
}

// Copies the renderer's eye position, which both the per-frame update and the rebuilt buffers use.
vec3_t Eye() { return vec3_t(g_Renderer.eyePosition[0], g_Renderer.eyePosition[1], g_Renderer.eyePosition[2]); }

// The grow places near a point: the rooms' objects, or every listed object
// of the scene when it has no rooms.
int32_t CollectNear(const vec3_t& centre, float radius, std::vector<CZGameObject*>& out)
{
    // One slot more than the limit, so a source that returns more than kGrowCellObjects objects
    // can be detected: 2049 slots against a cap of 2048.
    out.assign(size_t(kGrowCellObjects) + 1, nullptr);
    int32_t n = 0;
    if (g_RoomsDefined) {
        n = g_Rooms.CollectRoomContactsInSphere(centre, radius, out.data(), kGrowCellObjects + 1);
    } else if (g_Scene) {
        // The scene loop stops only after n passes the cap, so a scene with too many objects also
        // triggers the overflow log below.
        for (SceneObjectList* list : {&g_Scene->static_objects, &g_Scene->dynamic_objects})
            for (int32_t i = 0; i < list->Count() && n <= kGrowCellObjects; ++i)
                out[size_t(n++)] = (*list)[i];
    }
    // Anything past 2048 is dropped, and the caller sees exactly kGrowCellObjects objects.
    if (n > kGrowCellObjects) {
        WriteLog("GetObjects buffer overfilled!");
        n = kGrowCellObjects;
    }
    // A negative count from the room query becomes 0, so callers can loop over the result
    // directly.
    return std::max(n, 0);
}

// Enables the programs of pass 0 of a setup for the render path.
void BindPassPrograms(const ShaderSetup& setup)
{
    // Only pass 0 is bound, and the vertex program is an ARB program on every path. The fragment
    // side depends on the path: the NV paths replay a display list, R200 binds an ATI fragment
    // shader, and every other path binds an ARB fragment program.
    const ShaderPass& pass = setup.passes[0];
    g_GL.glEnable(GL_VERTEX_PROGRAM_ARB);
    g_GL.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, pass.vertex_program);
    switch (g_Renderer.renderPath) {
    case kPathNV20:
    case kPathNV30x:
        g_GL.glEnable(GL_REGISTER_COMBINERS_NV);
        g_GL.glEnable(GL_TEXTURE_SHADER_NV);
        g_GL.glCallList(pass.fragment_program);
        break;
    case kPathR200:
        g_GL.glEnable(GL_FRAGMENT_SHADER_ATI);
        g_GL.glBindFragmentShaderATI(pass.fragment_program);
        break;
    default:
        g_GL.glEnable(GL_FRAGMENT_PROGRAM_ARB);
        g_GL.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, pass.fragment_program);
        break;
    }
}

// Set by the create callback and cleared by the delete callback. Every other callback acts only
// when its argument equals this pointer.
CZGrowField* g_field = nullptr;

} // namespace

// ---- density tables -------------------------------------------------------------------------

void BuildGrowDensityTable(std::vector<float>& out)
{
    // Each table is 4 x 4 blocks of the previous one, block (r, c) scaled by
    // T[r][c]: 4, 16, 64, 256.
    std::vector<float> prev(kDensityBase, kDensityBase + 16);
    // The size grows 4, 16, 64, 256. Each entry ends up as the product of four base values, one
    // chosen by each level's block position.
    int32_t n = 4;
    while (n < kGrowDensitySize) {
        const int32_t m = n * 4;
        std::vector<float> next(size_t(m) * size_t(m));
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 4; ++c) {
                const float t = kDensityBase[r * 4 + c];
                // Entry (pr, pc) of the previous table goes to row r*n+pr, column c*n+pc. For
                // example, with n=4, r=1, c=2, pr=3, pc=0, it lands at row 7, column 8, which is
                // index 7*16+8 = 120.
                for (int32_t pr = 0; pr < n; ++pr)
                    for (int32_t pc = 0; pc < n; ++pc)
                        next[size_t((r * n + pr) * m + c * n + pc)] = t * prev[size_t(pr * n + pc)];
            }
        prev = std::move(next);
        n = m;
    }
    out = std::move(prev);
}

// Returns null unless a field is registered and its table has been built, so scattering is skipped
// before creation and after freeing.
const float* GrowDensityTable() { return g_field && !g_density.empty() ? g_density.data() : nullptr; }

CZGrowField* GrowField() { return g_field; }

// ---- cells ----------------------------------------------------------------------------------

bool CZGrowCell::Contains(const vec3_t& p) const
{
    // The range is half-open on both axes. For a point at x=6000, x=3000 belongs to it but x=9000
    // belongs to the next cell, so neighbouring cells never share a ground point.
    return float(x - kGrowCellHalf) <= p.x && p.x < float(x + kGrowCellHalf) && float(y - kGrowCellHalf) <= p.y &&
           p.y < float(y + kGrowCellHalf);
}

// ---- the field ----------------------------------------------------------------------------

CZGrowField::CZGrowField() { seeds.fill(-1); }

// After the delete callback has already freed the field, this second call finds null cells and
// g_field no longer equal to this, so it does nothing.
CZGrowField::~CZGrowField() { FreeGrowField(); }

void CZGrowField::ResetGrowField()
{
    for (auto& c : cells)
        c.reset();
    // Each of the eight wind phases starts at a random value scaled by 1/32767. DrawGrowField then
    // advances them on every call.
    for (float& w : wind)
        w = float(EngineRand()) / 32767.0f;
    // Rebuilt on every reset, so the table always matches kDensityBase.
    BuildGrowDensityTable(g_density);
}

void CZGrowField::LoadGrowSeeds()
{
    const bool gl = MeatBuffersAvailable();
    // The old GL buffers are deleted before their cells are replaced. Without buffer support,
    // cells are made without GL buffers, and RebuildGrowCell and DrawGrowField then skip them.
    for (auto& c : cells) {
        if (c && gl) {
            g_Renderer.DeleteBuffer(c->vertex_buffer);
            g_Renderer.DeleteBuffer(c->index_buffer);
        }
        c = std::make_unique<CZGrowCell>();
        if (gl) {
            g_Renderer.CreateBuffer(c->vertex_buffer);
            g_Renderer.CreateBuffer(c->index_buffer);
        }
    }
    // The new cells have no positions yet. The next UpdateGrowField places all nine around the
    // eye.
    recentre = true;

    const CZConsoleVar* base = g_Console.FindVar("base_dir");
    char folder[1024];
    // Uses "." when "base_dir" is missing, so the search path becomes ".\trash\".
    std::snprintf(folder, sizeof folder, "%s\\trash\\", base ? base->string.c_str() : ".");
    AddPathSource(folder);

    for (int32_t k = 0; k < int32_t(seeds.size()); ++k) {
        char name[32];
        // The names run from game_seed_00 to game_seed_30, one per slot of seeds.
        std::snprintf(name, sizeof name, "game_seed_%02d.MEAT3", k);
        // Kept by the field through every unload.
        const int32_t id = g_MeatCache.GetOrLoad(name, 1000);
        const CZMeat* mesh = g_MeatCache.Get(id);
        if (mesh && mesh->stride < 8) {
            // The texture coordinates are floats 6 and 7 of a point.
            WriteLogParams("Grow seed %s has %d floats per point, 8 needed: not used", name, mesh->stride);
            g_MeatCache.Release(id);
            seeds[size_t(k)] = -1;
            continue;
        }
        // A slot stays -1 when the mesh is missing. Seed() then returns -1, and RebuildGrowCell
        // skips items of that kind.
        seeds[size_t(k)] = mesh ? id : -1;
    }
    // A result of 0 or below counts as not found and triggers the fallback material. Textures load
    // only when the chosen id is positive and resolves to a material.
    material = g_MaterialLibrary.LoadMaterial("game_seed", 255, 0);
    if (material <= 0)
        material = g_MaterialLibrary.LoadMaterial("listiya", 255, 0);
    if (CZMaterial* m = g_MaterialLibrary.GetMaterial(material); m && material > 0)
        LoadMaterialTextures(*m);
}

void CZGrowField::ShiftColumns(int32_t d)
{
    // Column 0 lies on the +x side. With d>0 the column at -x is recycled to column 0, one spacing
    // beyond the new middle. For example, middles 6000, 0, -6000 become 12000, 6000, 0.
    for (int32_t row = 0; row < 3; ++row) {
        auto* r = &cells[size_t(row * 3)];
        if (d > 0) {
            std::unique_ptr<CZGrowCell> taken = std::move(r[2]);
            r[2] = std::move(r[1]);
            r[1] = std::move(r[0]);
            r[0] = std::move(taken);
            // Only the recycled cell is marked dirty. The two cells that moved keep their geometry
            // because their positions did not change.
            if (r[0] && r[1]) {
                r[0]->x = r[1]->x + kGrowCellSpacing;
                r[0]->y = r[1]->y;
                r[0]->dirty = true;
            }
        } else {
            std::unique_ptr<CZGrowCell> taken = std::move(r[0]);
            r[0] = std::move(r[1]);
            r[1] = std::move(r[2]);
            r[2] = std::move(taken);
            if (r[2] && r[1]) {
                r[2]->x = r[1]->x - kGrowCellSpacing;
                r[2]->y = r[1]->y;
                r[2]->dirty = true;
            }
        }
    }
}

void CZGrowField::ShiftRows(int32_t d)
{
    // Works like ShiftColumns along y. Row 0 (cells 0 to 2) is the +y side, and each column is
    // handled through its three slots 3 apart.
    for (int32_t col = 0; col < 3; ++col) {
        auto& a = cells[size_t(col)];
        auto& b = cells[size_t(3 + col)];
        auto& c = cells[size_t(6 + col)];
        if (d > 0) {
            std::unique_ptr<CZGrowCell> taken = std::move(c);
            c = std::move(b);
            b = std::move(a);
            a = std::move(taken);
            if (a && b) {
                a->y = b->y + kGrowCellSpacing;
                a->x = b->x;
                a->dirty = true;
            }
        } else {
            std::unique_ptr<CZGrowCell> taken = std::move(a);
            a = std::move(b);
            b = std::move(c);
            c = std::move(taken);
            if (c && b) {
                c->y = b->y - kGrowCellSpacing;
                c->x = b->x;
                c->dirty = true;
            }
        }
    }
}

void CZGrowField::UpdateGrowField(uint32_t time, const vec3_t& eye)
{
    // Does nothing until LoadGrowSeeds has made all nine cells.
    for (const auto& c : cells)
        if (!c)
            return;
    // Time 0 forces a full reset: all cells are re-centred and marked dirty. The buffer-recreate
    // callback relies on this to refill all nine cells.
    if (time == 0) {
        recentre = true;
        for (auto& c : cells)
            c->dirty = true;
    }
    if (recentre) {
        // The middle cell on the multiple of the spacing nearest the eye;
        // column 0 on the +x side, row 0 on the +y side.
        const auto nearest = [](float v) {
            // Rounds to the nearest multiple of 6000. For example, 8999 gives 1.4998, which rounds
            // to 1 and yields 6000, while 9001 rounds to 2 and yields 12000.
            const double k = std::nearbyint(double(v) / kGrowCellSpacing);
            // Clamping to plus or minus 100000 keeps the product within int32 (6e8 at most), even
            // for eye positions far out.
            return int32_t(std::clamp(k, -100000.0, 100000.0)) * kGrowCellSpacing;
        };
        const int32_t cx = std::isfinite(eye.x) ? nearest(eye.x) : 0;
        const int32_t cy = std::isfinite(eye.y) ? nearest(eye.y) : 0;
        for (int32_t i = 0; i < 9; ++i) {
            // Column i%3 and row i/3 give an offset of +6000, 0 or -6000. Cell 0 sits at (cx+6000,
            // cy+6000), cell 4 at (cx, cy) and cell 8 at (cx-6000, cy-6000).
            cells[size_t(i)]->x = cx + (1 - i % 3) * kGrowCellSpacing;
            cells[size_t(i)]->y = cy + (1 - i / 3) * kGrowCellSpacing;
            cells[size_t(i)]->dirty = true;
        }
        recentre = false;
    } else if (std::isfinite(eye.x) && std::isfinite(eye.y)) {
        // A jump of many cells re-centres instead of shifting cell by cell.
        int32_t guard = 0;
        // Moves the middle cell one step per loop toward the eye. For example, with the middle at
        // x=0 and the eye at 4000, 3000 <= 4000 gives dx=1, one column shift puts the middle at
        // 6000, and 4000 then lies in [3000, 9000).
        while (!cells[4]->Contains(eye)) {
            const CZGrowCell& mid = *cells[4];
            const int32_t dx = float(mid.x + kGrowCellHalf) <= eye.x ? 1 : float(mid.x - kGrowCellHalf) > eye.x ? -1 : 0;
            const int32_t dy = float(mid.y + kGrowCellHalf) <= eye.y ? 1 : float(mid.y - kGrowCellHalf) > eye.y ? -1 : 0;
            // The two edge tests are complements of Contains, so both zero with a finite eye is
            // only a fallback. A third shift means the eye is over two cells away, and a full
            // re-centre is cheaper.
            if ((dx == 0 && dy == 0) || ++guard > 2) {
                recentre = true;
                // Keeps a non-zero stamp so the time-0 reset branch is not entered again. The
                // re-centre branch marks all nine cells dirty on its own.
                return UpdateGrowField(time == 0 ? 1 : time, eye);
            }
            if (dx != 0)
                ShiftColumns(dx);
            if (dy != 0)
                ShiftRows(dy);
        }
    }
    // Rebuilds only the first dirty cell in slot order per call. The others wait for later frames,
    // and DrawGrowField leaves them out until then.
    for (auto& c : cells)
        if (c->dirty) {
            RebuildGrowCell(*c, time, eye);
            c->dirty = false;
            break;
        }
}

void CZGrowField::RebuildGrowCell(CZGrowCell& cell, uint32_t time, const vec3_t& eye)
{
    ++rebuilds;
    cell.vertex_count = 0;
    cell.index_count = 0;
    cell.vertices.clear();
    cell.indices.clear();
    std::vector<CZGameObject*> objects;
    // The sphere holds the whole square cell.
    const float radius = float(kGrowCellHalf) * 1.4143f;
    // The radius of 3000 x 1.4143, about 4243, reaches the cell's corners from its point. The
    // query is centred at the eye's height.
    const int32_t n = CollectNear(vec3_t(float(cell.x), float(cell.y), eye.z), radius, objects);
    bool full = false;
    for (int32_t o = 0; o < n && !full; ++o) {
        // Walks each object's part chain and takes only the links whose class is OBJ_GROW_PLACE.
        for (CZLink* l = objects[size_t(o)]; l && !full; l = l->next) {
            if (l->GetObjectClass() != OBJ_GROW_PLACE)
                continue;
            auto* place = static_cast<CZGrowPlace*>(l);
            place->Update(time);
            const vec3_t colour = place->colour;
            for (const GrowItem& item : place->items) {
                const CZMeat* mesh = g_MeatCache.GetAt(Seed(item.kind));
                if (!mesh || mesh->stride < 8 || mesh->point_count <= 0)
                    continue;
                // Gathering stops at the first item whose mesh would push the cell past its
                // limits. The vertex cap of 65536 keeps every index within uint16_t.
                if (cell.vertex_count + uint32_t(mesh->point_count) > kGrowCellMaxVertices ||
                    cell.index_count + uint32_t(mesh->index_count) > kGrowCellMaxIndices) {
                    full = true;
                    break;
                }
                if (!cell.Contains(item.position))
                    continue;
                const float a = item.rotation * 0.017453292f;
                const float c = std::cos(a) * item.size, s = std::sin(a) * item.size;
                // Fits in uint16_t because the check above keeps vertex_count + point_count at or
                // below 65536.
                const uint16_t base = uint16_t(cell.vertex_count);
                // Copies no more indices than the mesh's index array holds, even if index_count
                // claims more.
                const int32_t ic = std::min<int32_t>(mesh->index_count, int32_t(mesh->indices.size()));
                cell.indices.resize(cell.index_count + uint32_t(ic));
                cell.vertices.resize(cell.vertex_count + uint32_t(mesh->point_count));
                uint16_t* idx = cell.indices.data() + cell.index_count;
                for (int32_t k = 0; k < ic; ++k)
                    idx[k] = uint16_t(mesh->indices[size_t(k)] + base);
                cell.index_count += uint32_t(ic);
                GrowVertex* out = cell.vertices.data() + cell.vertex_count;
                const float* p = mesh->vertices.data();
                const int32_t stride = mesh->stride;
                for (int32_t k = 0; k < mesh->point_count; ++k, p += stride, ++out) {
                    // Turns the point about z by the item's rotation and scales it by the size.
                    // For example, with rotation 90 and size 2, point (1, 0, z) becomes (0, 2,
                    // 2z).
                    out->offset[0] = c * p[0] - s * p[1];
                    out->offset[1] = s * p[0] + c * p[1];
                    out->offset[2] = item.size * p[2];
                    out->item[0] = item.position.x;
                    out->item[1] = item.position.y;
                    out->item[2] = item.position.z;
                    out->uv[0] = p[6];
                    out->uv[1] = p[7];
                    out->phase[0] = 0.0f;
                    out->phase[1] = item.phase;
                    out->colour[0] = colour.x;
                    out->colour[1] = colour.y;
                    out->colour[2] = colour.z;
                    out->unused[0] = out->unused[1] = out->unused[2] = 0.0f;
                }
                cell.vertex_count += uint32_t(mesh->point_count);
            }
        }
    }
    // A cell with no vertices, or without GL buffers, uploads nothing and is never drawn. Sizes
    // are in bytes, so 100 vertices upload 6400 bytes.
    if (cell.vertex_count > 0 && cell.vertex_buffer.name && cell.index_buffer.name) {
        cell.index_buffer.size = cell.index_count * uint32_t(sizeof(uint16_t));
        cell.vertex_buffer.size = cell.vertex_count * uint32_t(sizeof(GrowVertex));
        g_Renderer.UploadBuffer(cell.index_buffer, cell.indices.data());
        g_Renderer.UploadBuffer(cell.vertex_buffer, cell.vertices.data());
    }
}

void CZGrowField::DrawGrowField(CZRenderView* view)
{
    if (!view)
        return;
    bool any = false;
    // Returns early, before any state change, when no cell is built, uploaded and non-empty.
    for (const auto& c : cells)
        if (c && !c->dirty && c->vertex_count > 0 && c->vertex_buffer.name && c->index_buffer.name)
            any = true;
    if (!any)
        return;

    const int32_t grow = FindShaderSetupLogged("_grow", "Grow shader not found!");
    // The shadow setup is looked up only when "_grow" exists, so a missing "_grow" is logged
    // without a second lookup.
    const int32_t growShadow = grow < 0 ? -1 : FindShaderSetupLogged("_grow_shadow", "Grow shadow shader not found!");
    CZMaterial* m = material > 0 ? g_MaterialLibrary.GetMaterial(material) : nullptr;
    const bool shadowImage = g_Renderer.shadowView && g_Renderer.shadowView->renderTarget;
    bool drawn = false;
    if (grow < 0 || growShadow < 0) {
        // Logged once.
    } else if (!m) {
        WriteLog("Grow material not found!");
    } else {
        // The blades are drawn double-sided and alpha-tested at 0.5, without blending. Colour
        // writes leave destination alpha untouched.
        g_GL.glDepthMask(GL_TRUE);
        g_GL.glEnable(GL_DEPTH_TEST);
        g_GL.glDepthFunc(GL_LEQUAL);
        g_GL.glEnable(GL_ALPHA_TEST);
        g_GL.glAlphaFunc(GL_GREATER, 0.5f);
        g_GL.glDisable(GL_CULL_FACE);
        g_GL.glDisable(GL_BLEND);
        g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        g_GL.glActiveTextureARB(GL_TEXTURE0_ARB);
        g_GL.glEnable(GL_TEXTURE_2D);
        g_GL.glBindTexture(GL_TEXTURE_2D, m->textures[0]);
        if (shadowImage) {
            g_GL.glActiveTextureARB(GL_TEXTURE1_ARB);
            g_Renderer.shadowView->renderTarget->BindTexture(0);
            g_GL.glActiveTextureARB(GL_TEXTURE0_ARB);
        }
        // Texture unit 0 holds the material's first texture, and unit 1 holds the shadow view's
        // target when one exists.
        BindPassPrograms(g_ShaderSetups[ShadowsOn() ? growShadow : grow]);

        const vec3_t eye = Eye();
        // Vertex environment parameter 8 carries the eye position.
        g_GL.glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 8, eye.x, eye.y, eye.z, 1.0f);
        // Parameters 0 to 7 carry the wind. Each phase advances 0.02 per draw call, so the sway
        // speed follows the draw rate, not game time.
        for (int32_t i = 0; i < 8; ++i) {
            while (wind[i] < -2.0f)
                wind[i] += 2.0f;
            wind[i] += 0.02f;
            const float pi = 3.14159265f;
            float v = std::sin(float(i) * pi / 4.0f + wind[i]) * std::sin(float(i + 3) * pi / 4.0f + wind[i] * 0.3f) *
                      0.05f;
            // Only parameter 3 carries a non-zero value. The other seven are sent as zeros.
            if (i != 3)
                v = 0.0f;
            g_GL.glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, GLuint(i), v, v, v, v);
        }
        const float* amb = g_Scene ? g_Scene->ambient_color : nullptr;
        // Parameter 9 is the light colour. With a global light, fragment parameter 0 also gets the
        // ambient colour with its alpha scaled by 0.3.
        if (view->globalLight.light) {
            g_GL.glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 9, view->globalLightColor.x,
                                            view->globalLightColor.y, view->globalLightColor.z, 1.0f);
            if (amb)
                g_GL.glProgramEnvParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, amb[0], amb[1], amb[2], amb[3] * 0.3f);
        } else {
            // Without a sun the grass is lit by the ambient colour alone.
            g_GL.glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 9, amb ? amb[0] * 2.0f : 1.0f,
                                            amb ? amb[1] * 2.0f : 1.0f, amb ? amb[2] * 2.0f : 1.0f, 1.0f);
        }

        for (const auto& c : cells) {
            if (!c || c->dirty || c->vertex_count == 0 || !c->vertex_buffer.name || !c->index_buffer.name)
                continue;
            g_Renderer.BindBuffer(c->index_buffer);
            g_Renderer.BindBuffer(c->vertex_buffer);
            const GLsizei stride = GLsizei(sizeof(GrowVertex));
            g_GL.glEnableClientState(GL_VERTEX_ARRAY);
            // The byte offsets follow GrowVertex: offset at 0, item at 12 (attribute 1), uv at 24,
            // phase at 32 (attribute 2) and colour at 40.
            g_GL.glVertexPointer(3, GL_FLOAT, stride, reinterpret_cast<const void*>(uintptr_t(0)));
            g_GL.glEnableVertexAttribArrayARB(1);
            g_GL.glVertexAttribPointerARB(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(uintptr_t(12)));
            g_GL.glClientActiveTextureARB(GL_TEXTURE0_ARB);
            g_GL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            g_GL.glTexCoordPointer(2, GL_FLOAT, stride, reinterpret_cast<const void*>(uintptr_t(24)));
            g_GL.glEnableVertexAttribArrayARB(2);
            g_GL.glVertexAttribPointerARB(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(uintptr_t(32)));
            g_GL.glEnableClientState(GL_COLOR_ARRAY);
            g_GL.glColorPointer(3, GL_FLOAT, stride, reinterpret_cast<const void*>(uintptr_t(40)));
            g_GL.glDisableClientState(GL_NORMAL_ARRAY);
            // Indices were rebased from 0 when the cell was built, so the range is 0 to
            // vertex_count-1.
            g_GL.glDrawRangeElementsEXT(GL_TRIANGLES, 0, c->vertex_count - 1, GLsizei(c->index_count),
                                        GL_UNSIGNED_SHORT, nullptr);
            g_Renderer.UnbindBuffer(0);
            g_Renderer.UnbindBuffer(1);
            drawn = true;
        }
    }

    // The closing resets run on every path, a missing setup or material
    // included, so nothing drawn after the grass inherits its programs.
    if (drawn) {
        g_GL.glDisableVertexAttribArrayARB(1);
        g_GL.glDisableVertexAttribArrayARB(2);
        g_GL.glDisableClientState(GL_COLOR_ARRAY);
        g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        g_GL.glDisableClientState(GL_VERTEX_ARRAY);
        g_GL.glActiveTextureARB(GL_TEXTURE0_ARB);
        g_GL.glDisable(GL_TEXTURE_2D);
    }
    // Uses the same condition as the bind above, so the shadow texture is released exactly when it
    // was bound.
    if (shadowImage && grow >= 0 && growShadow >= 0 && m) {
        g_GL.glActiveTextureARB(GL_TEXTURE1_ARB);
        g_Renderer.shadowView->renderTarget->ReleaseTexture(0);
        g_GL.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    // These resets run on every path that got past the early returns.
    g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_GL.glDisable(GL_ALPHA_TEST);
    view->ApplyMaterialPass(-1);
    DisableShaderPrograms();
}

void CZGrowField::RecreateGrowBuffers()
{
    // Without buffer support the cells never had GL buffers, so there is nothing to recreate.
    if (!MeatBuffersAvailable())
        return;
    for (auto& c : cells) {
        if (!c)
            continue;
        // The new buffers are empty. The recreate callback follows with UpdateGrowField(0) so all
        // cells are rebuilt and uploaded again.
        g_Renderer.DeleteBuffer(c->vertex_buffer);
        g_Renderer.DeleteBuffer(c->index_buffer);
        g_Renderer.CreateBuffer(c->vertex_buffer);
        g_Renderer.CreateBuffer(c->index_buffer);
    }
    // Only seeds whose mesh has a named vertex buffer get their buffers recreated. Empty slots
    // (-1) are passed to Get as they are.
    for (int32_t id : seeds)
        if (CZMeat* mesh = g_MeatCache.Get(id); mesh && mesh->vertex_buffer.name)
            mesh->RecreateBuffers();
}

void CZGrowField::FreeGrowField()
{
    const bool gl = MeatBuffersAvailable();
    for (auto& c : cells) {
        if (c && gl) {
            g_Renderer.DeleteBuffer(c->vertex_buffer);
            g_Renderer.DeleteBuffer(c->index_buffer);
        }
        c.reset();
    }
    // Freeing a field that is not the registered one leaves the shared table alone.
    if (g_field == this)
        g_density.clear();
}

// ---- wiring ---------------------------------------------------------------------------------

void InstallGrowField()
{
    // g_field is set before the reset, so GrowDensityTable can return the table as soon as it is
    // built.
    g_RenderServices.createGrowField = []() -> void* {
        auto* field = new CZGrowField();
        g_field = field;
        field->ResetGrowField();
        field->LoadGrowSeeds();
        return field;
    };
    // Only the registered field frees its cells and the table here. Any other pointer is just
    // deleted.
    g_RenderServices.deleteGrowField = [](void* field) {
        auto* f = static_cast<CZGrowField*>(field);
        if (f == g_field) {
            f->FreeGrowField();
            g_field = nullptr;
        }
        delete f;
    };
    // Acts only on the registered field, and passes 0 to force a full rebuild onto the new
    // buffers.
    g_RenderServices.recreateGrowBuffers = [](void* field) {
        if (field != g_field || !g_field)
            return;
        g_field->RecreateGrowBuffers();
        g_field->UpdateGrowField(0, Eye());
    };
    // Stamp 0 is mapped to 1, so a per-frame update never triggers the full reset. Updates stop
    // while "r_grass" is 0.
    g_ViewServices.updateGrowField = [](void* field, uint32_t stamp) {
        if (field == g_field && g_field && GrassOn())
            g_field->UpdateGrowField(stamp == 0 ? 1 : stamp, Eye());
    };
    g_ViewServices.drawGrowField = [](void* field, CZRenderView* view) {
        if (field == g_field && g_field)
            g_field->DrawGrowField(view);
    };
}
