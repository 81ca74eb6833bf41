#pragma once
// The script controller: the behaviour of a game object whose script name
// names a ".scv" file. It runs one instance of the compiled script for the
// object and turns the object's messages into calls of the script's exported
// event functions:
//
//   1 ON_COLLISION ()                 12 ON_NOTIFY (int lparam)
//   2 ON_MOUSEOVER (vec3_t)           13 ON_SOUND (vec3_t, double, int)
//   3 ON_CREATE ()                    14 ON_DAMAGE (double, vec3_t, int)
//   4 ON_DESTROY ()                   15 ON_ANIMATION (int lparam, int rparam)
//   5 ON_TIME (int rparam)            16 ON_AISOUND (as ON_SOUND)
//   8 ON_LBUTTONDOWN ()               19 ON_COMMAND (int lparam, int rparam)
//   9 ON_LBUTTONUP ()                 20 ON_LBUTTONDBL ()
//  10 ON_SETFOCUS ()
//  11 ON_KILLFOCUS ()
//
// A vec3_t or double argument is made of message words taken as the bits of
// floats (a double is the float widened): ON_MOUSEOVER and ON_SOUND take
// (lparam, rparam, i[0]), then i[1] and i[2]; ON_DAMAGE takes lparam, then
// (rparam, i[0], i[1]) and i[2].
//
// Every call into the script is guarded: a C++ exception raised by a host
// function, or a script run-time error, ends that call and is logged ("ERROR:
// Exception in script attached to the object: '<name>'", or "ERROR:
// Exception in script '<script name>'" when the message has no live target);
// the instance stays usable for the next message.
//
// An event function that is cut short by the run limits (instructions or
// time) kLimitHitsToSilence times is not called again for this object; the
// log says so once.

#include "duravo/controller.h"

#include <cstdint>

struct scInstance;
class SerialStream;

constexpr int kScriptEventSlots = 21;
constexpr int kLimitHitsToSilence = 3;

class CZScriptController : public CZController {
public:
    CZScriptController();
    ~CZScriptController() override;

    // Loads the script through the cache, makes the instance and finds its
    // event functions. False for an empty name, a script that cannot be
    // loaded, or an instance that cannot be made.
    bool InitFromFile(const char* name);

    void HandleMessage(message* m) override;
    // A controller for the same script with an instance of its own, starting
    // from the script's initial data.
    CZController* Clone() const override;
    void Serialize(SerialStream* stream) override;
    // The script's exported "Serialize" called with the stream: its result,
    // or -1 when the script has none.
    int32_t SerializeScript(SerialStream* stream);
    // Writes the object's handle into the script's exported `self`.
    void SetScriptSelf(CZGameObject* object) override;

    int32_t script = -1;            // entry in g_ScriptCache
    scInstance* instance = nullptr; // owned
    int32_t events[kScriptEventSlots];
    // Times each event function was cut short by the run limits.
    uint8_t limitHits[kScriptEventSlots] = {};

private:
    void FindEvents();
    // Runs an exported function with an argument block under the guard;
    // false when it failed (logged). `target` names the object the failure
    // is reported for (0: the controller's name is used).
    bool GuardedCall(int32_t entry, const uint32_t* words, int count, uint32_t target, uint32_t result[2]);
    void ReportFailure(uint32_t target, const char* detail);
};

// Makes the script controller factory of controller.h build CZScriptController.
void InstallScriptControllerMaker();

// One pass of the script task list (forked and launched script instances),
// under the same guard as event calls; run once per frame by the scene tick.
// Returns the number of instances still listed.
int RunScriptTasks();
