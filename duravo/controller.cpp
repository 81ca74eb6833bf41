/*
 * Chooses and installs the controller for a game object from its script name. A table of known
 * native names holds one maker per name, filled by RegisterControllerMaker, and a single
 * script-controller maker is held alongside it. CreateController reads both: a name without a
 * leading underscore goes to the script maker, an empty name gets a default controller, and an
 * underscore name is matched against the table in order.
 */
#include "duravo/controller.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "duravo/default_controller.h"
#include "duravo/game_object.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// When prefix is set, a name matches if it begins with the literal; otherwise it must equal it.
// The maker stays empty until it is registered.
struct NativeEntry {
    const char* literal;
    bool prefix;
    ControllerMaker maker;
};

// The known native names in the order the factory tests them. The names do
// not overlap, so at most one matches.
std::vector<NativeEntry>& NativeTable()
{
    // A function-local static, so registrations made during static initialisation of other files
    // still find the table built.
    static std::vector<NativeEntry> table = {
        {"_watch_camera", true, nullptr},   {"_cam_", true, nullptr},
        {"_tps_player", true, nullptr},     {"_gui", true, nullptr},
        {"_tactics_camera", false, nullptr}, {"_qel_animal", false, nullptr},
        {"_qel_human", false, nullptr},     {"_qel_arrow", false, nullptr},
        {"_qel_magic_fx", false, nullptr},  {"_qel_arena_interface", false, nullptr},
        {"_qel_global_map", false, nullptr}, {"_tutorial", false, nullptr},
        {"_tooltips", false, nullptr},      {"_lifetime_", true, nullptr},
        {"_respawn_", true, nullptr},
    };
    return table;
}

ScriptControllerMaker& ScriptMaker()
{
    static ScriptControllerMaker maker;
    return maker;
}

// With "_cam_" as a prefix, "_cam_front" matches; "_tutorial" is a whole name, so "_tutorial2"
// does not.
bool Matches(const NativeEntry& e, const char* name)
{
    if (e.prefix)
        return std::strncmp(name, e.literal, std::strlen(e.literal)) == 0;
    return std::strcmp(name, e.literal) == 0;
}

} // namespace

void CZController::SetName(const char* scriptName)
{
    // Zero-filling first, with at most 63 characters copied, leaves the last byte 0, so the name
    // is always terminated.
    std::memset(name, 0, sizeof name);
    if (scriptName)
        std::strncpy(name, scriptName, sizeof name - 1);
}

bool RegisterControllerMaker(const char* name, ControllerMaker maker)
{
    if (name)
        for (NativeEntry& e : NativeTable())
            if (std::strcmp(e.literal, name) == 0) {
                e.maker = std::move(maker);
                return true;
            }
    WriteLogParams("Unknown native controller name %s", name ? name : "(null)");
    return false;
}

void SetScriptControllerMaker(ScriptControllerMaker maker) { ScriptMaker() = std::move(maker); }

bool CreateController(CZGameObject* owner, const char* scriptName, const CZXmlNode* node)
{
    if (!owner)
        return false;
    // The old controller goes first, so on every path, including a failed script load, the object
    // never keeps it.
    delete owner->controller;
    owner->controller = nullptr;
    const char* name = scriptName ? scriptName : "";

    if (name[0] != '\0' && name[0] != '_') {
        // Having no script maker registered is treated the same as a script that cannot be loaded.
        CZController* c = ScriptMaker() ? ScriptMaker()(owner, name, node) : nullptr;
        if (!c) {
            WriteLogParams(Ru("Скрипт не найден: %s"), name);
            return false;
        }
        owner->controller = c;
        c->kind = CONTROLLER_SCRIPT;
        c->SetScriptSelf(owner);
        c->SetName(name);
        return true;
    }

    CZController* c = nullptr;
    if (name[0] == '\0') {
        c = new CZDefaultController;
    } else {
        // The first match ends the search. A known name with no maker leaves c null, and the
        // object stays without a controller while the call still succeeds.
        for (const NativeEntry& e : NativeTable())
            if (Matches(e, name)) {
                if (e.maker)
                    c = e.maker(owner, name);
                break;
            }
    }
    if (c) {
        // A maker may have given the object a controller of its own making.
        if (owner->controller && owner->controller != c)
            delete owner->controller;
        owner->controller = c;
        c->SetOwner(owner);
        c->SetName(name);
    }
    // Also reached when no controller was made.
    return true;
}
