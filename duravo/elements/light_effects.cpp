/*
 * Registers the light, flare and particle emitter parts with the object reader and exposes some of
 * their fields to scripts. Every script function goes through ElementOf, which checks the link and
 * its object class and returns null for a wrong object. A wrong object is therefore only reported
 * and changes nothing: setters do nothing, getters leave their outputs untouched or return 0.
 * RegisterLightAndParticleElements installs the three part readers and the renderer's flare
 * visibility hook, and registers the script symbols both at once and through
 * AddScriptBindingsHook.
 */
#include "duravo/elements/light_effects.h"

#include "core/log.h"
#include "duravo/elements/flare.h"
#include "duravo/elements/light_source.h"
#include "duravo/elements/particle_emitter.h"
#include "duravo/game_object.h"
#include "duravo/object_reader.h"
#include "duravo/script_bindings.h"
#include "render/render_view.h"

namespace {

// The element a script method was called on; a link of another class is
// logged and gives null.
template <class T>
T* ElementOf(CZLink* l, int32_t objectClass, const char* function)
{
    // A null link is reported through the script host; a link of the wrong class only goes to the
    // log.
    if (!l) {
        ScriptHostError("Invalid object in call of host function `%s'!\n", function);
        return nullptr;
    }
    if (l->GetObjectClass() != objectClass) {
        WriteLogParams("%s: the object is of class %d, not %d", function, l->GetObjectClass(), objectClass);
        return nullptr;
    }
    // The static_cast relies on the class check above; each caller pairs T with that type's own
    // class number.
    return static_cast<T*>(l);
}

CZLightSource* Light(CZLink* l, const char* function)
{
    return ElementOf<CZLightSource>(l, OBJ_LIGHT_SOURCE, function);
}

void LS_SetColor(CZLink* l, float r, float g, float b, float a)
{
    if (CZLightSource* s = Light(l, "LIGHT_SOURCE.SetColor")) {
        s->color[0] = r;
        s->color[1] = g;
        s->color[2] = b;
        // Alpha is stored here, although LS_GetColor returns only r, g and b.
        s->color[3] = a;
    }
}
void LS_SetDirection(CZLink* l, vec3_t dir)
{
    if (CZLightSource* s = Light(l, "LIGHT_SOURCE.SetDirection"))
        s->direction = dir;
}
void LS_SetPosition(CZLink* l, vec3_t pos)
{
    if (CZLightSource* s = Light(l, "LIGHT_SOURCE.SetPosition"))
        s->position = pos;
}
void LS_SetRadius(CZLink* l, float radius)
{
    if (CZLightSource* s = Light(l, "LIGHT_SOURCE.SetRadius"))
        s->radius = radius;
}
void LS_SetSpreadAngle(CZLink* l, float angle)
{
    if (CZLightSource* s = Light(l, "LIGHT_SOURCE.SetSpreadAngle"))
        s->spread_angle = angle;
}
// The outputs stay as they were when the link is not a light, so callers need to initialise them.
void LS_GetColor(CZLink* l, float& r, float& g, float& b)
{
    if (CZLightSource* s = Light(l, "LIGHT_SOURCE.GetColor")) {
        r = s->color[0];
        g = s->color[1];
        b = s->color[2];
    }
}
void LS_GetDirection(CZLink* l, vec3_t& dir)
{
    if (CZLightSource* s = Light(l, "LIGHT_SOURCE.GetDirection"))
        dir = s->direction;
}
void LS_GetPosition(CZLink* l, vec3_t& pos)
{
    if (CZLightSource* s = Light(l, "LIGHT_SOURCE.GetPosition"))
        pos = s->position;
}
double LS_GetRadius(CZLink* l)
{
    const CZLightSource* s = Light(l, "LIGHT_SOURCE.GetRadius");
    // A wrong object returns 0.0, which cannot be told apart from a real radius of 0.
    return s ? double(s->radius) : 0.0;
}
double LS_GetSpreadAngle(CZLink* l)
{
    const CZLightSource* s = Light(l, "LIGHT_SOURCE.GetSpreadAngle");
    return s ? double(s->spread_angle) : 0.0;
}

void FL_SetEnabled(CZLink* l, bool enable)
{
    if (CZFlare* f = ElementOf<CZFlare>(l, OBJ_FLARE, "FLARE.SetEnabled")) {
        f->enabled = enable ? 1 : 0;
        // Switched off, the sprite goes at once (not at the next update).
        if (!enable)
            f->visibility = 0.0f;
    }
}
bool FL_GetEnabled(CZLink* l)
{
    const CZFlare* f = ElementOf<CZFlare>(l, OBJ_FLARE, "FLARE.GetEnabled");
    // A wrong object reads as disabled.
    return f && f->enabled;
}

void PE_Reset(CZLink* l)
{
    if (auto* e = ElementOf<CZParticleEmitter>(l, OBJ_PARTICLE_EMITTER, "PART_EMITTER.Reset"))
        e->Reset();
}
void PE_SetNeedPart(CZLink* l, int32_t needPart)
{
    if (auto* e = ElementOf<CZParticleEmitter>(l, OBJ_PARTICLE_EMITTER, "PART_EMITTER.SetNeedPart"))
        e->SetNeedPart(needPart);
}

// Each symbol name matches the label its function passes to the class check, so log lines name the
// script method that was called.
void RegisterScriptFunctions()
{
    scAdd_External_Symbol("LIGHT_SOURCE.SetColor", &LS_SetColor);
    scAdd_External_Symbol("LIGHT_SOURCE.SetDirection", &LS_SetDirection);
    scAdd_External_Symbol("LIGHT_SOURCE.SetPosition", &LS_SetPosition);
    scAdd_External_Symbol("LIGHT_SOURCE.SetRadius", &LS_SetRadius);
    scAdd_External_Symbol("LIGHT_SOURCE.SetSpreadAngle", &LS_SetSpreadAngle);
    scAdd_External_Symbol("LIGHT_SOURCE.GetColor", &LS_GetColor);
    scAdd_External_Symbol("LIGHT_SOURCE.GetDirection", &LS_GetDirection);
    scAdd_External_Symbol("LIGHT_SOURCE.GetPosition", &LS_GetPosition);
    scAdd_External_Symbol("LIGHT_SOURCE.GetRadius", &LS_GetRadius);
    scAdd_External_Symbol("LIGHT_SOURCE.GetSpreadAngle", &LS_GetSpreadAngle);
    scAdd_External_Symbol("FLARE.SetEnabled", &FL_SetEnabled);
    scAdd_External_Symbol("FLARE.GetEnabled", &FL_GetEnabled);
    scAdd_External_Symbol("PART_EMITTER.Reset", &PE_Reset);
    scAdd_External_Symbol("PART_EMITTER.SetNeedPart", &PE_SetNeedPart);
}

} // namespace

void RegisterLightAndParticleElements()
{
    PartReader light;
    // make creates the part with its owner as parent; read casts back to the type make created and
    // ignores the int argument.
    light.make = [](CZGameObject* owner) -> CZLink* { return new CZLightSource(owner); };
    light.read = [](CZLink* part, CZXmlNode* element, int) {
        return ReadLightSource(static_cast<CZLightSource*>(part), element);
    };
    RegisterPartReader("light_source", std::move(light));

    PartReader flare;
    flare.make = [](CZGameObject* owner) -> CZLink* { return new CZFlare(owner); };
    flare.read = [](CZLink* part, CZXmlNode* element, int) {
        return ReadFlare(static_cast<CZFlare*>(part), element);
    };
    RegisterPartReader("flare", std::move(flare));

    PartReader emitter;
    emitter.make = [](CZGameObject* owner) -> CZLink* { return new CZParticleEmitter(owner); };
    emitter.read = [](CZLink* part, CZXmlNode* element, int) {
        return ReadParticleEmitter(static_cast<CZParticleEmitter*>(part), element);
    };
    RegisterPartReader("particle_emitter", std::move(emitter));

    g_ViewServices.updateFlareVisibility = UpdateFlareVisibility;

    // Registered now, and also handed to AddScriptBindingsHook so the symbols are registered again
    // whenever those hooks run.
    RegisterScriptFunctions();
    AddScriptBindingsHook(RegisterScriptFunctions);
}
