// Fuzz target: scene-file text from untrusted input through the scene loader,
// headless: a fresh load, the first frame's messages, the objects written
// back, an overlay load of the same text, and the full unload.

#include "core/log.h"
#include "core/vfs.h"
#include "duravo/object_writer.h"
#include "duravo/room_set.h"
#include "duravo/scene.h"
#include "duravo/scene_loader.h"
#include "duravo/scene_ports.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CZScene* scene = [] {
        SetLogEcho(false);
        auto* s = new CZScene;
        g_Scene = s;
        InstallRoomScenePorts();
        InstallSceneLoader();
        return s;
    }();
    // File sources a previous input registered are dropped again.
    const int sources = int(rcList.size());
    const std::string text(reinterpret_cast<const char*>(data), size);

    g_InitialLoad = 0;
    SceneLoadLevelText(*scene, "fuzz.xml", text);
    scene->DispatchMessages();
    for (const SceneObjectList* list : {&scene->static_objects, &scene->dynamic_objects, &scene->interface_objects})
        for (int32_t i = 0; i < list->Count(); ++i)
            (void)WriteObjectElement(*(*list)[i]);
    SceneLoadLevelText(*scene, "fuzz.xml", text); // on top: an overlay load
    scene->UnloadScene(255);
    scene->DeleteAllObjects();
    if (int(rcList.size()) > sources)
        TruncateFileSources(sources);
    return 0;
}
