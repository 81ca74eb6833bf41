#include "duravo/scene_ports.h"

#include "duravo/scene.h"

#include "render/gl_dispatch.h"
#include "render/renderer.h"

#include <vector>

void CZSceneRenderPort::RenderFrame(CZScene& scene, uint32_t stamp)
{
    // Without a renderer every listed object is still updated once per
    // stamp, so that bones follow their animations and timers run.
    std::vector<handle_t> objects;
    for (const SceneObjectList* list : {&scene.static_objects, &scene.dynamic_objects, &scene.interface_objects})
        for (int32_t i = 0; i < list->Count(); ++i)
            objects.push_back((*list)[i]->Handle());
    for (handle_t h : objects)
        if (CZLink* l = ResolveLink(h))
            UpdateLinkTree(l, stamp);
    // Through the renderer's dispatch table, and only while its context lives.
    if (g_RenderState.contextLive && g_GL.glClearColor && g_GL.glClear) {
        g_GL.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        g_GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
}

void CZScenePorts::Reset()
{
    m_sound = nullptr;
    m_physics = nullptr;
    m_render = nullptr;
    m_effects = nullptr;
    m_models = nullptr;
    m_rooms = nullptr;
    for (auto& s : m_stores)
        s = nullptr;
    m_unloadHooks.clear();
    loadScene = nullptr;
    loadGame = nullptr;
    quickSave = nullptr;
    quickLoad = nullptr;
    saveGame = nullptr;
    captureScreen = nullptr;
    releaseSkyTextures = nullptr;
    truncateFileSources = nullptr;
}

CZScenePorts& ScenePorts()
{
    static CZScenePorts ports;
    return ports;
}
