#include "render/lights.h"

#include "duravo/game_object.h"
#include "duravo/position.h"
#include "render/mesh_draw.h"
#include "render/render_view.h"

#include <cfloat>
#include <cmath>

bool CZRenderLight::LightsObject(const CZLink* object) const
{
    const uint32_t n = lit_object_count < uint32_t(kMaxLitObjects) ? lit_object_count : uint32_t(kMaxLitObjects);
    for (uint32_t i = 0; i < n; ++i)
        if (lit_objects[i] && static_cast<const CZLink*>(lit_objects[i]) == object)
            return true;
    return false;
}

vec3_t CZRenderLight::WorldPosition() const
{
    const CZPosition* owner = parent ? parent->AsPosition() : nullptr;
    if (!owner || owner->bone_count <= 0 || !owner->bones)
        return position;
    const int32_t bone = owner->IsBone(owner_bone_id) ? owner_bone_id : 0;
    return position.Transform(owner->bones[bone].matrix);
}

void CZRenderView::ClearLights()
{
    lightCount = 0;
    selectedCount = 0;
    exclusiveCount = 0;
    // The global light stays from frame to frame, unless its light died.
    if (globalLight.light && ResolveLink(globalLight.handle) != globalLight.light) {
        globalLight = LightEntry{};
        globalLightColor = vec3_t();
    }
}

void CZRenderView::AddLight(CZRenderLight* light)
{
    if (!light)
        return;
    if (light->light_type == LIGHT_DIRECTIONAL) {
        globalLight.light = light;
        globalLight.handle = light->Handle();
        const float* m = light->light_matrix.m;
        globalLight.position = vec3_t(m[4], m[5], m[6]);
        globalLight.inverseRadius = 0.0f;
        globalLightColor = vec3_t(light->color[0], light->color[1], light->color[2]);
        return;
    }
    for (int32_t i = 0; i < lightCount; ++i)
        if (lights[i].light == light)
            return;
    if (lightCount >= kMaxViewLights || !(light->radius > 0.0f))
        return;
    LightEntry& e = lights[lightCount++];
    e.light = light;
    e.handle = light->Handle();
    e.position = light->WorldPosition();
    e.inverseRadius = 1.0f / light->radius;
    e.weight = 0.0f;
}

void CZRenderView::SelectLights(CZRenderLod* lod)
{
    selected[0] = &globalLight;
    selectedCount = 1;
    exclusiveCount = 0;
    CZPosition* owner = lod && lod->parent ? lod->parent->AsPosition() : nullptr;
    if (!owner || owner->bone_count <= 0 || !owner->bones)
        return;
    const CZBone& bone = owner->bones[0];
    const float reach = bone.bbox.Len();

    for (int32_t i = 0; i < lightCount; ++i) {
        LightEntry& e = lights[i];
        const CZRenderLight* light = e.light;
        if (!light)
            continue;
        const vec3_t v = bone.matrix.Mat4InverseTransformPoint(e.position) - bone.center;
        const float d = v.Len();
        if (!(d <= reach + light->radius * light->color[0]))
            continue;
        const float brightness = std::fabs(light->color[0] + light->color[1] + light->color[2]);
        const float scaled = d * e.inverseRadius;
        e.weight = brightness > 0.0f ? scaled * scaled / brightness : FLT_MAX;

        if (light->lit_object_count > 0 && lod->skin_mode == 0 && !light->LightsObject(owner)) {
            // A light kept for other objects: only this light is left out.
            if (light->light_type == LIGHT_POINT) {
                if (exclusiveCount < kMaxExclusiveLights) {
                    exclusive[exclusiveCount++] = &e;
                } else {
                    int32_t worst = 0;
                    for (int32_t k = 1; k < exclusiveCount; ++k)
                        if (exclusive[k]->weight > exclusive[worst]->weight)
                            worst = k;
                    if (worst != 0)
                        exclusive[worst] = &e;
                }
            }
            continue;
        }

        if (selectedCount < kMaxSelectedLights) {
            selected[selectedCount++] = &e;
            continue;
        }
        // Full: the held light of largest weight makes room (never the
        // global light), whatever the new light's own weight.
        int32_t worst = 1;
        for (int32_t k = 2; k < kMaxSelectedLights; ++k)
            if (selected[k]->weight > selected[worst]->weight)
                worst = k;
        selected[worst] = &e;
    }
}
