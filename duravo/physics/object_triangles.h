#pragma once

// The collision triangles of one gathered object, in the winding collision
// wants (normals into the solid): the boxes of its occluder when it has one,
// else the triangles of its first lod3.

#include "duravo/game_object.h"
#include "duravo/link.h"
#include "duravo/models/lod3.h"
#include "duravo/occluder.h"
#include "duravo/physics/point_body.h"

#include <algorithm>
#include <cstddef>

namespace physics_detail {

// Box corners by number: c0 (-x,-y,-z) ... c7 (+x,-y,+z).
inline constexpr int kBoxTriangles[12][3] = {{0, 1, 2}, {2, 3, 0}, {7, 6, 5}, {5, 4, 7}, {4, 1, 0}, {1, 4, 5},
                                             {5, 2, 1}, {2, 5, 6}, {6, 3, 2}, {3, 6, 7}, {7, 0, 3}, {0, 7, 4}};

} // namespace physics_detail

// The triangles a rigid body or a gib gathered near it from the objects it
// found there: corners as offered, each with its normal into the solid, the
// index of its gathered object and a tag (0 when gathered).
struct GatheredTriangles {
    handle_t objects[kMaxGatheredObjects] = {}; // by handle: one deleted since is passed over
    int32_t object_count = 0;
    vec3_t normals[kPhysCacheSize];
    vec3_t vertices[kPhysCacheSize][3];
    int32_t object[kPhysCacheSize];
    int32_t tag[kPhysCacheSize];
    int32_t triangle_count = -1; // -1 until the body has gathered once
};

// Sets the objects to gather from (at most kMaxGatheredObjects).
void SetGatheredObjects(GatheredTriangles& c, CZLink* const* objects, int32_t count);
// Keeps one triangle of gathered object `object` when it is not degenerate
// and comes within `reach` of `centre`. A full cache keeps overwriting its
// last slot and logs "Too complex geometry for collision in <name>".
void OfferGatheredTriangle(GatheredTriangles& c, const vec3_t& t0, const vec3_t& t1, const vec3_t& t2,
                           int32_t object, const vec3_t& centre, float reach, const char* name);
// Gathers afresh the triangles of every gathered object (deleted ones and
// the character bodies' own objects, superclass 1 class 5, passed over)
// within `reach` of `centre`.
void GatherTrianglesNear(GatheredTriangles& c, const vec3_t& centre, float reach);

// Calls offer(a, b, c) for each triangle of `obj`; an object without bones
// offers none.
template <class Offer>
void ForEachObjectTriangle(const CZGameObject* obj, Offer&& offer)
{
    if (!obj || obj->bone_count < 1)
        return;
    const CZOccluder* occluder = nullptr;
    const CZLod3* lod = nullptr;
    for (CZLink* l = obj->next; l; l = l->next) {
        if (l->parent != obj)
            continue;
        const int32_t cls = l->GetObjectClass();
        if (cls == OBJ_OCCLUDER && !occluder)
            occluder = static_cast<const CZOccluder*>(l);
        else if (cls == OBJ_LOD3 && !lod)
            lod = static_cast<const CZLod3*>(l);
    }
    const mat4_t& root = obj->bones[0].matrix;
    if (occluder) {
        for (int32_t k = 0; k < occluder->box_count; ++k) {
            const OccluderBox& box = occluder->boxes[k];
            mat4_t local;
            if (box.matrix_valid) {
                local = box.matrix;
            } else {
                box.rotation.QuatToMatrix(local);
                local.m[12] = box.center.x, local.m[13] = box.center.y, local.m[14] = box.center.z;
            }
            mat4_t world;
            root.Mat4Multiply(world, local);
            const vec3_t& e = box.bbox;
            const vec3_t corners[8] = {vec3_t(-e.x, -e.y, -e.z), vec3_t(-e.x, e.y, -e.z), vec3_t(e.x, e.y, -e.z),
                                       vec3_t(e.x, -e.y, -e.z),  vec3_t(-e.x, -e.y, e.z), vec3_t(-e.x, e.y, e.z),
                                       vec3_t(e.x, e.y, e.z),    vec3_t(e.x, -e.y, e.z)};
            vec3_t w[8];
            for (int j = 0; j < 8; ++j)
                w[j] = corners[j].Transform(world);
            for (const auto& t : physics_detail::kBoxTriangles)
                offer(w[t[1]], w[t[2]], w[t[0]]);
        }
        return;
    }
    const CZMeat* mesh = lod ? lod->Mesh() : nullptr;
    if (!mesh)
        return;
    // The skinned copy is in the world once it has been skinned; before that
    // (a static part not yet drawn, or one skinned on the graphics card) the
    // mesh's points are placed by the object's root bone.
    const bool skinned = !lod->skinned.empty() && !lod->needs_skin;
    auto corner = [&](int32_t slot, vec3_t& out) {
        if (skinned) {
            const float* p = lod->GetIndexedVertex(slot);
            if (!p)
                return false;
            out = vec3_t(p[0], p[1], p[2]);
            return true;
        }
        const size_t at = size_t(mesh->indices[size_t(slot)]) * size_t(std::max(mesh->stride, 0));
        if (mesh->stride < 3 || at + 3 > mesh->vertices.size())
            return false;
        out = vec3_t(mesh->vertices[at], mesh->vertices[at + 1], mesh->vertices[at + 2]).Transform(root);
        return true;
    };
    const int32_t triangles = int32_t(mesh->indices.size() / 3);
    for (int32_t t = 0; t < triangles; ++t) {
        vec3_t a, b, d;
        if (corner(3 * t, a) && corner(3 * t + 1, b) && corner(3 * t + 2, d))
            offer(a, b, d);
    }
}
