/*
 * Runs a compiled script as a game object's controller. InitFromFile takes a shared image from
 * g_ScriptCache, creates this controller's own instance and looks up the event functions the
 * script defines. HandleMessage packs a message's fields into argument words for the matching
 * event and calls it through GuardedCall. GuardedCall applies the console's instruction budget,
 * catches exceptions and logs a failure under the object's name. An event cut short by the budget
 * is counted per message code and no longer called once the count reaches kLimitHitsToSilence.
 * Clone shares the image with one more cache reference but builds a fresh instance, and the
 * destructor frees the instance and releases the reference.
 */
#include "duravo/script_controller.h"
#include "duravo/scvr/src/instance.h"

#include "core/console.h"
#include "core/log.h"
#include "core/serial_stream.h"
#include "duravo/game_object.h"
#include "duravo/script_bindings.h"
#include "duravo/script_cache.h"
#include "duravo/scvr/src/scapi.h"
#include "duravo/scvr/src/vcpu.h"

#include <cstring>
#include <exception>
#include <string>

namespace {

// Event functions by message code; codes 0, 6, 7, 17 and 18 have none.
const char* const kEventNames[kScriptEventSlots] = {
    nullptr,          "ON_COLLISION",   "ON_MOUSEOVER", "ON_CREATE",  "ON_DESTROY",   "ON_TIME",
    nullptr,          nullptr,          "ON_LBUTTONDOWN", "ON_LBUTTONUP", "ON_SETFOCUS", "ON_KILLFOCUS",
    "ON_NOTIFY",      "ON_SOUND",       "ON_DAMAGE",    "ON_ANIMATION", "ON_AISOUND", nullptr,
    nullptr,          "ON_COMMAND",     "ON_LBUTTONDBL",
};

// The float a message word carries, widened.
double WordAsDouble(int32_t word)
{
    float f;
    // The bits of the word are reinterpreted as a float rather than converted, so 0x3F800000 gives
    // 1.0.
    std::memcpy(&f, &word, 4);
    return double(f);
}

void PutDouble(scdetail::ArgBlock& a, double d) { scdetail::PutArg(a, d); }

void PutWord(scdetail::ArgBlock& a, int32_t w) { scdetail::PutArg(a, w); }

// Takes the console's bound on the instructions one call into scripts may
// run ("n_script_steps"); a value below 1 (or not a number) means the
// default, a huge one is capped.
void ApplyCallBudget()
{
    const CZConsoleVar* v = g_Console.FindVar("n_script_steps");
    // A missing or non-float variable leaves the budget at whatever the last call set.
    if (!v || v->kind != CZConsoleVar::Float)
        return;
    const float f = v->value;
    uint64_t steps = kScDefaultCallBudget;
    // A value of 0.5 keeps the default, 2500 gives 2500 steps, and 1e13 is capped at 1e12. NaN
    // fails both tests and keeps the default.
    if (f >= 1e12f)
        steps = uint64_t(1e12);
    else if (f >= 1.0f)
        steps = uint64_t(f);
    vcpu_SetCallBudget(steps);
}

// Creates an instance with a guard around its initialisation code.
scInstance* CreateInstanceGuarded(scScript* image, const char* scriptName)
{
    ApplyCallBudget();
    ScriptCallScope scope;
    try {
        return scCreate_Instance(image, "");
    } catch (const std::exception& e) {
        WriteLogParams("ERROR: Exception in script '%s'", scriptName);
        WriteLog(e.what());
    } catch (...) {
        WriteLogParams("ERROR: Exception in script '%s'", scriptName);
    }
    // Null follows a caught exception. A compile-time error number may also be set, which
    // InitFromFile logs.
    return nullptr;
}

} // namespace

CZScriptController::CZScriptController()
{
    kind = CONTROLLER_SCRIPT;
    // -1 marks an event with no function. HandleMessage skips those slots.
    for (int32_t& e : events)
        e = -1;
}

CZScriptController::~CZScriptController()
{
    if (instance) {
        ApplyCallBudget();
        ScriptCallScope scope;
        // An exception while freeing is logged and swallowed, so the destructor still clears the
        // pointer and releases the cache entry.
        try {
            scFree_Instance(instance);
        } catch (...) {
            WriteLogParams("ERROR: Exception in script '%s'", name);
        }
        instance = nullptr;
    }
    // -1 means no cache entry was ever acquired.
    if (script != -1)
        g_ScriptCache.Release(script);
}

void CZScriptController::FindEvents()
{
    for (int32_t& e : events)
        e = -1;
    // Code 0 is never looked up. Each lookup result is stored as it comes, so a missing function
    // keeps the negative value.
    for (int code = 1; code < kScriptEventSlots; ++code)
        if (kEventNames[code])
            events[code] = scGet_Symbol(instance, kEventNames[code]);
}

bool CZScriptController::InitFromFile(const char* fileName)
{
    if (!fileName || !fileName[0])
        return false;
    // Age -1 keeps the cache slot reusable once no controller holds it.
    script = g_ScriptCache.Acquire(fileName, -1);
    if (script == -1)
        return false;
    CZScriptResource* entry = g_ScriptCache.GetEntry(script);
    if (!entry || !entry->script)
        return false;
    instance = CreateInstanceGuarded(entry->script, fileName);
    // script stays set on failure, so the destructor still releases the reference.
    if (!instance) {
        if (g_scErrorNo != 0)
            WriteLog(g_scErrorMsg);
        return false;
    }
    FindEvents();
    return true;
}

void CZScriptController::SetScriptSelf(CZGameObject* object)
{
    if (!instance)
        return;
    const int offset = scGet_Symbol(instance, "self");
    if (offset < 0)
        return;
    // The object's handle is written as 4 bytes into the script's global self, or 0 for a null
    // object. A script without self is left alone.
    if (void* p = scInstance_Global(instance, uint32_t(offset), 4)) {
        const uint32_t h = object ? object->Handle() : 0;
        std::memcpy(p, &h, 4);
    }
}

void CZScriptController::ReportFailure(uint32_t target, const char* detail)
{
    // A zero target skips the lookup, and the log names the script instead of the object.
    const CZGameObject* object = target ? ResolveGameObject(target) : nullptr;
    if (object)
        WriteLogParams("ERROR: Exception in script attached to the object: '%s'", object->name);
    else
        WriteLogParams("ERROR: Exception in script '%s'", name);
    if (detail && detail[0])
        WriteLog(detail);
}

bool CZScriptController::GuardedCall(int32_t entry, const uint32_t* words, int count, uint32_t target,
                                     uint32_t result[2])
{
    // Results are zeroed first, so a failed call reads as 0. The argument length is count words of
    // 4 bytes.
    result[0] = result[1] = 0;
    ApplyCallBudget();
    ScriptCallScope scope;
    std::string detail;
    bool ok = false;
    try {
        ok = scVCall_Instance2(instance, entry, -1, words, count * 4, result);
        if (!ok)
            detail = g_scErrorMsg;
    } catch (const std::exception& e) {
        detail = e.what();
    } catch (...) {
        detail = "unknown exception";
    }
    if (!ok)
        ReportFailure(target, detail.c_str());
    return ok;
}

void CZScriptController::HandleMessage(message* m)
{
    if (!instance || !m)
        return;
    const int32_t code = m->message_id;
    // Codes outside 1..kScriptEventSlots-1, events the script lacks and codes already silenced are
    // all dropped before any arguments are built.
    if (code < 1 || code >= kScriptEventSlots || events[code] == -1 || limitHits[code] >= kLimitHitsToSilence)
        return;

    scdetail::ArgBlock a;
    switch (code) {
    case EM_MOUSEOVER:
        PutWord(a, m->lparam);
        PutWord(a, m->rparam);
        PutWord(a, m->i[0]);
        break;
    case EM_TIME:
        PutWord(a, m->rparam);
        break;
    case EM_NOTIFY:
        PutWord(a, m->lparam);
        break;
    case EM_SOUND:
    case 16: // the AI's hearing: as EM_SOUND
        PutWord(a, m->lparam);
        PutWord(a, m->rparam);
        PutWord(a, m->i[0]);
        // i[1] holds a float's bits, which reach the script as a double.
        PutDouble(a, WordAsDouble(m->i[1]));
        PutWord(a, m->i[2]);
        break;
    case EM_DAMAGE:
        // The first argument is a float carried in lparam and widened to double.
        PutDouble(a, WordAsDouble(m->lparam));
        PutWord(a, m->rparam);
        PutWord(a, m->i[0]);
        PutWord(a, m->i[1]);
        PutWord(a, m->i[2]);
        break;
    case EN_ANIMATION:
    case EM_COMMAND:
        PutWord(a, m->lparam);
        PutWord(a, m->rparam);
        break;
    default:
        break;
    }
    uint32_t result[2];
    // Only a failure caused by the budget cutting the call short is counted. Successes and other
    // failures return here.
    if (GuardedCall(events[code], a.words, a.count, m->p_target, result) || !vcpu_CallCutShort())
        return;
    // The log line fires only on the hit that reaches the limit, since later messages are filtered
    // out at the top.
    if (++limitHits[code] < kLimitHitsToSilence)
        return;
    const CZGameObject* object = m->p_target ? ResolveGameObject(m->p_target) : nullptr;
    WriteLogParams("ERROR: %s of the script '%s' ran past its limit %d times: it is not called again for the "
                   "object '%s'",
                   kEventNames[code], name, kLimitHitsToSilence, object ? object->name : "");
}

CZController* CZScriptController::Clone() const
{
    auto* c = new CZScriptController;
    c->script = script;
    // A clone of a controller with no script gets no instance, and HandleMessage ignores it.
    if (script != -1) {
        // The reference is taken before the instance is made, so the clone's destructor releases
        // it even when instance creation fails.
        g_ScriptCache.AddRef(script);
        if (CZScriptResource* entry = g_ScriptCache.GetEntry(script); entry && entry->script)
            c->instance = CreateInstanceGuarded(entry->script, name);
        if (c->instance) {
            c->FindEvents();
            c->kind = CONTROLLER_SCRIPT;
        }
    }
    return c;
}

int32_t CZScriptController::SerializeScript(SerialStream* stream)
{
    if (!instance)
        return -1;
    // -1 means there is no instance or the script defines no Serialize. A failed call returns 0
    // instead.
    const int entry = scGet_Symbol(instance, "Serialize");
    if (entry < 0)
        return -1;
    // The stream is the script's for this call only.
    const uint32_t handle = stream ? scHandleNew(stream, kScriptStreamHandleKind) : 0;
    const uint32_t words[1] = {handle};
    uint32_t result[2];
    GuardedCall(entry, words, 1, 0, result);
    // The handle is released right after the call, so the script cannot keep the stream.
    scHandleRelease(handle);
    return int32_t(result[0]);
}

// The script's result is dropped here.
void CZScriptController::Serialize(SerialStream* stream) { SerializeScript(stream); }

void InstallScriptControllerMaker()
{
    // The object and XML node are unused. A controller whose file fails to load or instantiate is
    // deleted, and the maker returns null.
    SetScriptControllerMaker([](CZGameObject*, const char* scriptName, const CZXmlNode*) -> CZController* {
        auto* c = new CZScriptController;
        if (!c->InitFromFile(scriptName)) {
            delete c;
            return nullptr;
        }
        return c;
    });
}

int RunScriptTasks()
{
    const scTaskList* list = scGet_Task_List();
    // An empty task list returns 0 without touching the budget.
    if (!list || !list->head)
        return 0;
    ApplyCallBudget();
    ScriptCallScope scope;
    try {
        // The count from scRun_Task_List is returned as is, while an exception gives 0.
        return scRun_Task_List();
    } catch (const std::exception& e) {
        WriteLog("ERROR: Exception in a script task");
        WriteLog(e.what());
    } catch (...) {
        WriteLog("ERROR: Exception in a script task");
    }
    return 0;
}
