/*
 * Implements the self-removing controller: on EM_CREATE it starts a timer on its owner, on EM_TIME
 * it asks the scene to delete that owner, and the factory reads the lifetime from the script name.
 */
#include "duravo/lifetime_controller.h"

#include "duravo/native_controllers.h"
#include "duravo/scene.h"

#include <cstring>

void CZLifetimeController::HandleMessage(message* m)
{
    if (!m || !owner)
        return;
    switch (m->message_id) {
    case EM_CREATE:
        owner->CreateTimer(lifetime, 1);
        break;
    case EM_TIME:
        if (g_Scene)
            g_Scene->DeleteObject(owner);
        break;
    default:
        break;
    }
}

CZController* MakeLifetimeController(CZGameObject*, const char* scriptName)
{
    constexpr size_t kPrefix = 10; // "_lifetime_"
    // A name shorter than the prefix yields an empty string; "_lifetime_500" yields "500".
    const char* rest = scriptName && std::strlen(scriptName) >= kPrefix ? scriptName + kPrefix : "";
    return new CZLifetimeController(ParseNameNumber(rest));
}
