/*
 * Builds a view's light set for a frame. ClearLights empties the list but keeps the global light
 * while the scene still maps its handle to the same object. AddLight then makes a directional
 * light the global one, and appends any other light once, with its world position through its
 * owner's bone.
 */
#include "render/lights.h"

#include "render/render_scene.h"
#include "render/render_view.h"

vec3_t CZRenderLight::WorldPosition() const
{
    const mat4_t* m = OwnerBoneMatrix();
    return m ? position.Transform(*m) : position;
}

void CZRenderView::ClearLights()
{
    lightCount = 0;
    selectedCount = 0;
    exclusiveCount = 0;
    // The global light stays from frame to frame, unless its light died.
    CZRenderScene* scene = RenderScene();
    if (globalLight.light && (scene ? scene->LightOf(globalLight.handle) : nullptr) != globalLight.light) {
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
        globalLight.handle = light->LightHandle();
        const float* m = light->light_matrix.m;
        // Elements 4 to 6 of the matrix, its second column, are the light's direction, kept in the
        // position field.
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
    e.handle = light->LightHandle();
    e.position = light->WorldPosition();
    e.inverseRadius = 1.0f / light->radius;
    e.weight = 0.0f;
}
