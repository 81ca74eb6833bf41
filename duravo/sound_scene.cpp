// The sound system's view of the scene: a source's owner is a scene object
// named by its handle (a deleted owner simply resolves to nothing), it
// follows the object's root bone, and its end reaches the object's
// controller as EM_SOUND.
#include "duravo/sound_scene.h"

#include "duravo/game_object.h"
#include "duravo/scene.h"

#include <cstring>

namespace {

bool SceneOwnerPlacement(uint32_t owner, vec3_t& position, quat_t& rotation)
{
    CZGameObject* obj = ResolveGameObject(owner);
    if (!obj || obj->bone_count < 1 || !obj->bones)
        return false;
    const CZBone& root = obj->bones[0];
    position = root.center.Transform(root.matrix);
    rotation = root.rotation;
    return true;
}

void SceneNotifyOwner(uint32_t owner, const vec3_t& position, uint32_t index)
{
    if (!g_Scene || !owner)
        return;
    message m = MakeMessage(owner, EM_SOUND);
    std::memcpy(&m.lparam, &position.x, 4);
    std::memcpy(&m.rparam, &position.y, 4);
    std::memcpy(&m.i[0], &position.z, 4);
    m.i[2] = int32_t(index);
    g_Scene->PostMessage(m);
}

} // namespace

CZSoundSceneHooks SceneSoundHooks()
{
    CZSoundSceneHooks h;
    h.ownerPlacement = &SceneOwnerPlacement;
    h.notifyOwner = &SceneNotifyOwner;
    return h;
}
