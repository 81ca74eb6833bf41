/*
 * Connects the global wall marks and grow field to the scene, the renderer and the script host. A
 * static port answers scene unload, spawns at bones and restoring of the saved marks, while the
 * render-service lambdas manage the mark buffers and build each frame's blood decal batch from the
 * marks' current state.
 */
#include "duravo/elements/ground_effects.h"

#include "core/serial_stream.h"
#include "duravo/elements/grow_field.h"
#include "duravo/elements/grow_place.h"
#include "duravo/elements/wall_marks.h"
#include "duravo/scene.h"
#include "duravo/scene_loader.h"
#include "duravo/scene_ports.h"
#include "duravo/script_bindings.h"
#include "render/decals.h"
#include "render/render_services.h"

namespace {

class GroundEffectsPort : public CZSceneEffectsPort {
public:
    void ResetForUnload() override
    {
        // Marks are cleared before the grass field is rebuilt, both from the current eye position.
        g_WallMarks.InitMarks();
        RebuildGrowField();
    }
    void RebuildGrowField() override
    {
        // Without a grow field nothing is rebuilt.
        if (CZGrowField* field = GrowField())
            field->UpdateGrowField(0, vec3_t(g_Renderer.eyePosition[0], g_Renderer.eyePosition[1],
                                             g_Renderer.eyePosition[2]));
    }
    CZGameObject* SpawnObjectAtBone(CZGameObject* owner, const vec3_t& position, const char* poolName, int bone,
                                    int triangle, int markKind) override
    {
        return ::SpawnObjectAtBone(owner, position, poolName, bone, triangle, markKind);
    }
    void RestoreWallMarks(SerialStream& marks) override { g_WallMarks.TransferMarks(marks); }
};

} // namespace

void InstallGroundEffects()
{
    // Static, so the pointer given to SetEffects stays valid after this function returns.
    static GroundEffectsPort port;
    ScenePorts().SetEffects(&port);

    g_RenderServices.initMarks = []() { g_WallMarks.InitMarks(); };
    g_RenderServices.freeMarks = []() { g_WallMarks.FreeMarks(); };
    g_RenderServices.recreateMarkBuffers = []() { g_WallMarks.RecreateMarkBuffers(); };
    g_UpdateBloodDecals = []() {
        // A negative frame delta becomes 0 before the unsigned cast; -5 would otherwise wrap to a
        // huge time step.
        g_WallMarks.UpdateBloodLakes(uint32_t(g_FrameDelta > 0 ? g_FrameDelta : 0));
        BloodDecalBatch batch;
        batch.count = g_WallMarks.mark_count;
        batch.buffer = g_WallMarks.buffer;
        batch.texture = g_WallMarks.texture;
        batch.blendKind = g_WallMarks.blend_selector;
        return batch;
    };

    InstallGrowField();
    RegisterGrowPlaceReader();

    AddScriptBindingsHook(RegisterWallMarkScriptFunctions);
}
