#pragma once
// Controllers: the behaviour of a game object, which receives the object's
// messages, and the factory that makes one from an object's script name.
//
// Native controllers of other subsystems are not known here: each registers a
// maker for its name (RegisterControllerMaker), and script controllers come
// from one registered script-controller maker. The factory keeps the fixed
// order and matching rule of every known name.

#include "core/maths.h"
#include "duravo/message.h"

#include <cstdint>
#include <functional>

class CZGameObject;
class CZXmlNode;
class SerialStream;

// Controller kinds.
enum : int32_t {
    CONTROLLER_PLAIN = -1,
    CONTROLLER_AI = 1,     // creature AI (GAME_OBJECT.GetAI)
    CONTROLLER_SCRIPT = 2, // runs a script for its object
};

// The AI record of a creature-AI controller (kind 1), which the script type
// AI reads and writes: plain fields, zero at construction.
struct MonsterAIRecord {
    int32_t state = 0;       // free for the controller and scripts
    vec3_t position;
    float walk_radius = 0.0f; // around the home position
    int32_t ai_switch = 0;    // non-zero: the monster's own AI runs
    float rotation = 0.0f;
    vec3_t home;
};

class CZController {
public:
    CZController() = default;
    virtual ~CZController() = default;
    CZController(const CZController&) = delete;
    CZController& operator=(const CZController&) = delete;

    // The virtual operations in their classic order (destroy is the
    // destructor).
    virtual void HandleMessage(message* m) {}
    virtual CZController* Clone() const { return nullptr; }
    virtual void Serialize(SerialStream* stream) {}

    // Script controllers keep their object in the script's `self` instead of
    // `owner`; the factory and the clone of a game object call this for a
    // controller of kind 2.
    virtual void SetScriptSelf(CZGameObject* object) {}

    // The AI record of a creature-AI controller; null for every other kind.
    virtual MonsterAIRecord* AiRecord() { return nullptr; }

    void SetOwner(CZGameObject* object) { owner = object; }
    // Copies the script name, cut to 63 characters.
    void SetName(const char* scriptName);

    CZGameObject* owner = nullptr;
    int32_t kind = CONTROLLER_PLAIN;
    char name[64] = {};
};

// A creature-AI controller (kind 1): holds the AI record that the script
// type AI reaches through GAME_OBJECT.GetAI.
class CZMonsterAIController : public CZController {
public:
    CZMonsterAIController() { kind = CONTROLLER_AI; }
    MonsterAIRecord* AiRecord() override { return &ai; }
    MonsterAIRecord ai;
};

// Ignores every message; the base of the third-person player controller.
class CZNullController : public CZController {
public:
    void HandleMessage(message*) override {}
    CZController* Clone() const override { return nullptr; }
    void Serialize(SerialStream*) override {}
};

// Makes a native controller for the owner from the whole script name (the
// maker may adjust the owner, as the spawner sets its class). Null: no
// controller.
using ControllerMaker = std::function<CZController*(CZGameObject* owner, const char* scriptName)>;

// Registers the maker of one of the known native names:
//   prefixes: "_watch_camera", "_cam_", "_tps_player", "_gui", "_lifetime_",
//             "_respawn_";
//   whole names: "_tactics_camera", "_qel_animal", "_qel_human", "_qel_arrow",
//             "_qel_magic_fx", "_qel_arena_interface", "_qel_global_map",
//             "_tutorial", "_tooltips".
// A later registration replaces an earlier one; an empty maker removes it.
// False (and a log line) for a name that is not known.
bool RegisterControllerMaker(const char* name, ControllerMaker maker);

// Makes the script controller of an object whose script name does not begin
// with "_": loads the script, binds `self` and sets kind 2. Null when the
// script cannot be loaded. The node is the object's element, or null.
using ScriptControllerMaker =
    std::function<CZController*(CZGameObject* owner, const char* scriptName, const CZXmlNode* node)>;
void SetScriptControllerMaker(ScriptControllerMaker maker);

// The controller factory. Leaves the result in owner->controller (deleting
// any controller it had): the default controller for an empty name, a native
// controller for a known "_" name (none for an unknown one), a script
// controller otherwise. False only when a script cannot be loaded: the log
// line "Скрипт не найден: %s" is written and the object has no controller.
bool CreateController(CZGameObject* owner, const char* scriptName, const CZXmlNode* node);
