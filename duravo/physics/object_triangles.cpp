/*
 * Fills a triangle cache for a body in two stages. SetGatheredObjects stores up to
 * kMaxGatheredObjects objects by handle. GatherTrianglesNear then clears the triangles and offers
 * every triangle of each still-resolvable object. Each offer computes a unit normal from (t2 - t0)
 * × (t1 - t0), drops degenerate triangles and those that fail the sphere test, and records the
 * corners, normal, owner index and a zero tag. The count never exceeds kPhysCacheSize - 1.
 */
#include "duravo/physics/object_triangles.h"

#include "core/log.h"
#include "duravo/physics/physics_world.h"

void SetGatheredObjects(GatheredTriangles& c, CZLink* const* objects, int32_t count)
{
    // Objects past the limit are dropped, and a negative count stores none.
    count = std::clamp(count, 0, kMaxGatheredObjects);
    for (int32_t i = 0; i < count; ++i)
        c.objects[i] = HandleOf(objects[i]);
    c.object_count = count;
}

void OfferGatheredTriangle(GatheredTriangles& c, const vec3_t& t0, const vec3_t& t1, const vec3_t& t2,
                           int32_t object, const vec3_t& centre, float reach, const char* name)
{
    // A negative count, which marks a cache never built, is treated as empty.
    if (c.triangle_count < 0)
        c.triangle_count = 0;
    vec3_t n = (t2 - t0).Cross(t1 - t0);
    // Near-zero area triangles are rejected before normalising, which would otherwise divide by
    // almost zero.
    if (n.Len() < 0.001f)
        return;
    n.normalize();
    // The triangle tests want the corners counter-clockwise about the normal.
    if (!SphereTriangleTest(t0, t2, t1, n, centre, reach))
        return;
    const int32_t slot = c.triangle_count;
    c.vertices[slot][0] = t0;
    c.vertices[slot][1] = t1;
    c.vertices[slot][2] = t2;
    c.normals[slot] = n;
    c.object[slot] = object;
    c.tag[slot] = 0;
    // When full, the count stays at the last slot, so each later offer overwrites that slot and
    // logs again.
    if (++c.triangle_count >= kPhysCacheSize) {
        c.triangle_count = kPhysCacheSize - 1;
        WriteLogParams("Too complex geometry for collision in %s", name ? name : "");
    }
}

void GatherTrianglesNear(GatheredTriangles& c, const vec3_t& centre, float reach)
{
    c.triangle_count = 0;
    for (int32_t i = 0; i < c.object_count; ++i) {
        CZGameObject* obj = ResolveGameObject(c.objects[i]);
        // Objects no longer resolvable, and those of superclass 1 class 5, give no triangles.
        if (!obj || (obj->superclass_id == 1 && obj->class_id == 5))
            continue;
        ForEachObjectTriangle(obj, [&](const vec3_t& a, const vec3_t& b, const vec3_t& d) {
            // Storing the index i lets a hit triangle be mapped back to objects[i].
            OfferGatheredTriangle(c, a, b, d, i, centre, reach, obj->name);
        });
    }
}
