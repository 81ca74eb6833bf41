/*
 * Reads grow place parts from XML, loads each one's collision mesh as ground triangles and
 * scatters seed items over it. ReadGrowPlace fills the density, size, seed range, colour and mesh
 * name, and RegisterGrowPlaceReader hooks it to "grow_place" elements. ScatterGrowItems runs the
 * scatter once, and only while the grow field, its density table and grass all exist. ScatterItems
 * samples each triangle on a grid of Step(), keeps the points inside, and derives kind, size, turn
 * and offset from float bits hashed against the table. It moves each item into world space with
 * the owner's bone 0 matrix. RebuildGrowCell in the field consumes the items.
 */
#include "duravo/elements/grow_place.h"

#include "core/console.h"
#include "core/cp1251.h"
#include "core/log.h"
#include "core/random.h"
#include "core/xml.h"
#include "duravo/elements/grow_field.h"
#include "duravo/game_object.h"
#include "duravo/models/meat.h"
#include "duravo/object_reader.h"
#include "duravo/occluder.h"
#include "duravo/position.h"
#include "core/xml_vector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr float kTwoPi = 6.2831855f;

// Returns the float's raw bit pattern, which the scatter hash takes its fields from.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The owner's bone 0 world matrix; identity without one.
mat4_t OwnerMatrix(const CZLink* place)
{
    const CZPosition* owner = place->parent ? const_cast<CZLink*>(place->parent)->AsPosition() : nullptr;
    if (owner && owner->bones && owner->bone_count > 0)
        return owner->bones[0].matrix;
    return mat4_t();
}

const char* OwnerName(const CZLink* place)
{
    const CZPosition* owner = place->parent ? const_cast<CZLink*>(place->parent)->AsPosition() : nullptr;
    // An empty name when the part has no positioned owner, so log lines never receive null.
    return owner ? owner->name : "";
}

} // namespace

CZGrowPlace::CZGrowPlace(CZLink* owner) { parent = owner; }

bool CZGrowPlace::LoadGrowMesh()
{
    // Cleared first, so a failed load leaves an empty mesh, which ScatterItems treats as nothing
    // to scatter.
    vertices.clear();
    indices.clear();
    OccluderMesh mesh;
    if (!meatname[0] || !LoadMeatCollision(mesh, meatname))
        return false;
    vertices.resize(size_t(mesh.point_count));
    for (int32_t i = 0; i < mesh.point_count; ++i)
        vertices[size_t(i)] = vec3_t(mesh.vertices[size_t(i) * 3], mesh.vertices[size_t(i) * 3 + 1],
                                     mesh.vertices[size_t(i) * 3 + 2]);
    indices = std::move(mesh.indices);
    return true;
}

void CZGrowPlace::ScatterGrowItems()
{
    // The scattered flag makes this run once. Returning here before the flag is set lets a later
    // call retry once the field and grass are available.
    if (scattered || vertices.empty() || !GrowField())
        return;
    const float* density = GrowDensityTable();
    if (!density)
        return;
    const CZConsoleVar* grass = g_Console.FindVar("r_grass");
    if (grass && grass->kind == CZConsoleVar::Float && grass->value == 0.0f)
        return;
    ScatterItems(density);
}

void CZGrowPlace::ScatterItems(const float* D)
{
    // The flag is set before the checks, so a place that fails them is not retried and stays
    // empty.
    items.clear();
    scattered = true;
    if (!D || vertices.empty())
        return;
    const float step = Step();
    // Rejects a zero, negative, NaN or infinite step.
    if (!(step > 0.0f) || !std::isfinite(step))
        return;
    // The reader keeps these in range; a place built otherwise gets the same
    // narrowing here, so kinds never pass the seed table.
    const uint32_t count = uint32_t(std::clamp(meat_count, 1, kGrowSeedCount));
    // Start is clamped so start+count stays within kGrowSeedCount. For example, start -3 with
    // count 0 becomes start 0 with count 1.
    const uint32_t start = uint32_t(std::clamp(start_meat, 0, kGrowSeedCount - int32_t(count)));
    const mat4_t placement = OwnerMatrix(this);
    items.reserve(kGrowItemBlock);
    bool full = false;
    bool cutLogged = false;

    const int32_t triangles = int32_t(indices.size() / 3);
    for (int32_t t = 0; t < triangles && !full; ++t) {
        // Triangles with an index past the vertex array are skipped.
        const uint16_t i1 = indices[size_t(3 * t)], i2 = indices[size_t(3 * t + 1)], i3 = indices[size_t(3 * t + 2)];
        if (i1 >= vertices.size() || i2 >= vertices.size() || i3 >= vertices.size())
            continue;
        vec3_t V1 = vertices[i1], V2 = vertices[i2], V3 = vertices[i3];
        plane_t plane;
        PlaneFromPoints(plane, V1, V2, V3);
        // The plane comes from the 3D points, then the corners are flattened. The inside test
        // works in x and y, and height comes back from the plane.
        V1.z = V2.z = V3.z = 0.0f;
        if (plane.c == 0.0f)
            continue; // an upright triangle covers no ground
        // The box is shrunk by half a step on each side. For x from 0 to 10 with step 2, the
        // samples are 1, 3, 5, 7 and 9.
        const float xlo = std::min({V1.x, V2.x, V3.x}) + step / 2.0f;
        const float xhi = std::max({V1.x, V2.x, V3.x}) - step / 2.0f;
        const float ylo = std::min({V1.y, V2.y, V3.y}) + step / 2.0f;
        const float yhi = std::max({V1.y, V2.y, V3.y}) - step / 2.0f;
        if (!(xlo < xhi && ylo < yhi))
            continue;
        int32_t rows = 0;
        bool cut = false;
        for (float y = ylo; y <= yhi && !full; y += step) {
            // Caps each axis at kMaxScatterStepsPerAxis samples. The cap also stops the loop when
            // adding the step no longer changes a large coordinate.
            if (++rows > kMaxScatterStepsPerAxis || y + step == y) {
                cut = true;
                break;
            }
            int32_t columns = 0;
            for (float x = xlo; x <= xhi; x += step) {
                if (++columns > kMaxScatterStepsPerAxis || x + step == x) {
                    cut = true;
                    break;
                }
                const vec3_t P(x, y, 0.0f);
                vec3_t u = V1 - P, v = V2 - P, w = V3 - P;
                u.normalize();
                v.normalize();
                w.normalize();
                // The angles subtended by the three corners add to 2π only for a point inside the
                // triangle. The check allows a tolerance of 0.001.
                const float g1 = AcosF(u.Dot(v));
                const float g2 = AcosF(v.Dot(w));
                const float g3 = AcosF(w.Dot(u));
                const double sum = double(g1) + double(g2) + double(g3);
                if (!(std::fabs(sum - 2.0 * 3.14159265358979323846) <= 0.001))
                    continue;

                const uint32_t itemCount = uint32_t(items.size());
                // The hash mixes the grid cell, the item count so far, the triangle index and the
                // angles. The layout therefore repeats for the same mesh and table but changes
                // with triangle order.
                const float fa = (float(int32_t(x / step)) + 1.0f) * step;
                const float fb = (float(int32_t(y / step)) + 1.0f) * step;
                const float h = fa * fb - fa + fb - float(itemCount) + float(t) + g2 * kTwoPi;
                const uint32_t hb = Bits(h);
                // Bits 11 to 18 and 23 to 30 of h pick a row and column of the 256 x 256 table.
                const uint32_t i = (hb >> 11) & 255u;
                const uint32_t j = (hb >> 23) & 255u;
                const float e = D[j * 256 + i] + D[i * 256 + j] + g3 * kTwoPi;
                const uint32_t eb = Bits(e);
                // The kind lies in [start, start+count). For example, with start 4 and count 3,
                // the kinds are 4, 5 or 6.
                const uint32_t kind = ((eb >> 5) % count) + start;
                const uint32_t wv = itemCount * kind + eb;
                // Each offset lies in -127 to 128. Below it is scaled to at most half a step, so
                // ox = 128 moves the item +0.5 step in x.
                const int32_t ox = int32_t((wv >> 3) & 255u) - 127;
                const int32_t oy = int32_t((wv >> 11) & 255u) - 127;
                const float f = float(ox) + float(oy) + g1 * kTwoPi + e;
                const uint32_t fb2 = Bits(f);

                GrowItem item;
                item.kind = kind;
                // Four bits (0 to 15) give 0.5 to 0.96875 of grow_size. For example, 8 gives 0.75
                // x grow_size.
                item.size = (float((fb2 >> 19) & 15u) / 16.0f * 0.5f + 0.5f) * grow_size;
                item.rotation = float((fb2 >> 17) & 255u) * 360.0f / 255.0f;
                // Height on the triangle's plane at (x, y). The item is then raised by a quarter
                // of its size.
                const float hz = -(plane.a * x + plane.b * y + plane.d) / plane.c;
                const vec3_t local(x + 0.5f * step * float(ox) / 128.0f, y + 0.5f * step * float(oy) / 128.0f,
                                   hz + item.size / 4.0f);
                // The owner's bone 0 matrix takes the item from mesh space to world space.
                item.position = local.Transform(placement);
                // The wind phase is 0 to 7 from EngineRand, so unlike the rest of the item it
                // differs between runs.
                item.phase = float(EngineRand() % 8);
                items.push_back(item);
                // Reaching kMaxGrowItems ends the scatter of every remaining triangle, not just
                // this one.
                if (int32_t(items.size()) >= kMaxGrowItems) {
                    WriteLogParams("Grow place %s: more than %d items, the rest is left out", meatname, kMaxGrowItems);
                    full = true;
                    break;
                }
            }
        }
        // The grid cut is logged at most once per place.
        if (cut && !cutLogged) {
            WriteLogParams("Grow place %s: density %g samples too finely, the grid is cut to %d steps a side",
                           meatname, double(grow_density), kMaxScatterStepsPerAxis);
            cutLogged = true;
        }
    }
}

// Writes the five attributes with a color child element, using four decimals for the floats.
std::string CZGrowPlace::WriteXml() const
{
    char line[512];
    std::snprintf(line, sizeof line,
                  "<grow_place meatname=\"%s\" grow_density=\"%.4f\" grow_size=\"%.4f\" start_meat=\"%d\" "
                  "meat_count=\"%d\">",
                  meatname, double(grow_density), double(grow_size), start_meat, meat_count);
    std::string out = line;
    out += WriteColorElement("color", colour, 1.0f);
    out += "</grow_place>\n\r";
    return out;
}

CZLink* CZGrowPlace::Clone() const
{
    // Copies the density and mesh name and reloads the mesh from that name.
    auto* copy = new CZGrowPlace();
    copy->grow_density = grow_density;
    std::memcpy(copy->meatname, meatname, sizeof meatname);
    copy->LoadGrowMesh();
    return copy;
}

bool ReadGrowPlace(CZGrowPlace* place, CZXmlNode* element)
{
    if (!place || !element)
        return false;
    // Defaults to white. When several color children exist, the last one wins.
    place->colour = vec3_t(1.0f, 1.0f, 1.0f);
    for (CZXmlNode* c = element->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (c->GetKind() != CZXmlNode::ELEMENT || !(c->GetName() == "color"))
            continue;
        float rgba[4];
        ReadColorElement(c, rgba);
        place->colour = vec3_t(rgba[0], rgba[1], rgba[2]);
    }
    CZXmlAttributes attrs(element);
    CZXmlNodeArray* list = attrs.get();
    // A present density or size that is not positive, including NaN, is replaced by 0.0001. An
    // absent attribute keeps the current value.
    if (GetXmlAttrFloat(list, "grow_density", &place->grow_density) && !(place->grow_density > 0.0f))
        place->grow_density = 0.0001f;
    if (GetXmlAttrFloat(list, "grow_size", &place->grow_size) && !(place->grow_size > 0.0f))
        place->grow_size = 0.0001f;
    GetXmlAttrInt(list, "start_meat", &place->start_meat);
    GetXmlAttrInt(list, "meat_count", &place->meat_count);
    // The seed index is start + (hash mod count): a count below 1 would
    // divide by zero and kinds past the seed table would index beyond it.
    const int32_t start = std::clamp(place->start_meat, 0, kGrowSeedCount - 1);
    // The log shows the range as read and the range kept. For example, start 0 with count 0
    // becomes 0..0.
    const int32_t count = std::clamp(place->meat_count, 1, kGrowSeedCount - start);
    if (start != place->start_meat || count != place->meat_count) {
        WriteLogParams("Grow place of %s: seeds %d..%d narrowed to %d..%d", OwnerName(place), place->start_meat,
                       place->start_meat + place->meat_count - 1, start, start + count - 1);
        place->start_meat = start;
        place->meat_count = count;
    }
    // Fails without a mesh name or when the mesh does not load, logging the owner or the mesh
    // name.
    if (!GetXmlAttrString(list, "meatname", place->meatname)) {
        WriteLogParams(Ru("Рассадник без мяса %s"), OwnerName(place));
        return false;
    }
    if (!place->LoadGrowMesh()) {
        WriteLogParams(Ru("Ошибка загрузки рассадника %s"), place->meatname);
        return false;
    }
    return true;
}

void RegisterGrowPlaceReader()
{
    PartReader reader;
    // Each new part gets the owning game object as its parent, which the scatter uses for its
    // placement matrix.
    reader.make = [](CZGameObject* owner) -> CZLink* { return new CZGrowPlace(owner); };
    reader.read = [](CZLink* part, CZXmlNode* element, int) {
        return ReadGrowPlace(static_cast<CZGrowPlace*>(part), element);
    };
    RegisterPartReader("grow_place", std::move(reader));
}
