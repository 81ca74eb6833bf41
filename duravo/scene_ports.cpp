/*
 * Supplies the default render port, the render-side resource stores and the one shared ports
 * object. Without an installed render port, RenderFrame updates every static, dynamic and
 * interface object and clears the window while a GL context lives. MaterialStore and TextureStore
 * let an unload free, list and clear the global material library and texture manager. Reset nulls
 * every port and hook, so each accessor falls back to its built-in default.
 */
#include "duravo/scene_ports.h"

#include "duravo/scene.h"

#include "render/gl_dispatch.h"
#include "render/material_library.h"
#include "render/renderer.h"
#include "render/texture_manager.h"

#include <vector>

void CZSceneRenderPort::RenderFrame(CZScene& scene, uint32_t stamp)
{
    // Without a renderer every listed object is still updated once per
    // stamp, so that bones follow their animations and timers run.
    std::vector<handle_t> objects;
    for (const SceneObjectList* list : {&scene.static_objects, &scene.dynamic_objects, &scene.interface_objects})
        for (int32_t i = 0; i < list->Count(); ++i)
            objects.push_back((*list)[i]->Handle());
    // Handles are gathered first and each is resolved again before its update, so an object whose
    // handle no longer resolves is skipped.
    for (handle_t h : objects)
        if (CZLink* l = ResolveLink(h))
            UpdateLinkTree(l, stamp);
    // Through the renderer's dispatch table, and only while its context lives.
    if (g_RenderState.contextLive && g_GL.glClearColor && g_GL.glClear) {
        g_GL.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        g_GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
}

namespace {

// The renderer's material library and texture manager as the unload sees
// them.
class MaterialStore : public CZSceneResourceStore {
public:
    void FreeUnused() override { g_MaterialLibrary.FreeUnused(); }
    void ForEachUsed(const std::function<void(const char* name, int uses)>& visit) override
    {
        // Starts at 1, so entry 0 is never reported; an entry with index 0 or no references counts
        // as unused.
        for (int32_t i = 1; i < g_MaterialLibrary.Count(); ++i)
            if (const CZMaterial* m = g_MaterialLibrary.GetMaterial(i); m && m->index != 0 && m->refCount > 0)
                visit(m->name, int(m->refCount));
    }
    void Clear() override { g_MaterialLibrary.Clear(); }
};

class TextureStore : public CZSceneResourceStore {
public:
    void FreeUnused() override { g_TextureManager.FreeUnused(); }
    void ForEachUsed(const std::function<void(const char* name, int uses)>& visit) override
    {
        // Starts at 1; a record with no GL name or no references is not reported as used.
        for (int32_t i = 1; i < g_TextureManager.Count(); ++i)
            if (const TextureRecord* t = g_TextureManager.GetRecord(i); t && t->glName != 0 && t->refCount > 0)
                visit(t->name, int(t->refCount));
    }
    void Clear() override { g_TextureManager.Clear(); }
};

} // namespace

void InstallRenderStores()
{
    // Static, so the pointers handed to the ports stay valid after this returns.
    static MaterialStore materials;
    static TextureStore textures;
    ScenePorts().SetStore(STORE_MATERIALS, &materials);
    ScenePorts().SetStore(STORE_TEXTURES, &textures);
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
    // Created on first use and shared by every caller for the rest of the process.
    static CZScenePorts ports;
    return ports;
}
