// Bindings of the scene's objects: AI, GAME_OBJECT, the animation types,
// the `scene` variable and SCENE, LINK, ANILINK, the scene elements and the
// camera box variables.
#include "duravo/script_bindings.h"

#include "duravo/controller.h"
#include "duravo/game_object.h"
#include "duravo/scene_functions.h"
#include "duravo/scvr/src/scapi.h"

namespace {

// ---- AI: the creature AI of a game object, named by the object's handle -----

// The AI record of the object named by the handle when its controller is a
// creature AI, else null.
MonsterAIRecord* AiOf(scAddr ai)
{
    // The address is the object's handle, as GO_GetAI hands out. An unknown handle, an object
    // without a controller, or a controller without an AI record all give null.
    CZGameObject* o = ResolveGameObject(ai.address);
    CZController* c = o ? o->GetAI() : nullptr;
    return c ? c->AiRecord() : nullptr;
}

void AI_SetMonsterPos(scAddr ai, vec3_t pos)
{
    // Need passes the record through, and when it is null the setter does nothing.
    if (MonsterAIRecord* r = Need(AiOf(ai), "AI.SetMonsterPos")) {
        r->position = pos;
        // The home moves with the position, so both hold the place the script set.
        r->home = pos;
    }
}
void AI_SetMonsterRot(scAddr ai, float rot)
{
    if (MonsterAIRecord* r = Need(AiOf(ai), "AI.SetMonsterRot"))
        r->rotation = rot;
}
void AI_SetMonsterWalkRadius(scAddr ai, float radius)
{
    if (MonsterAIRecord* r = Need(AiOf(ai), "AI.SetMonsterWalkRadius"))
        r->walk_radius = radius;
}
void AI_SwitchMonsterAI(scAddr ai, int32_t on)
{
    if (MonsterAIRecord* r = Need(AiOf(ai), "AI.SwitchMonsterAI"))
        r->ai_switch = on;
}
void AI_SetMonsterState(scAddr ai, int32_t state)
{
    if (MonsterAIRecord* r = Need(AiOf(ai), "AI.SetMonsterState"))
        r->state = state;
}
int32_t AI_GetMonsterState(scAddr ai)
{
    MonsterAIRecord* r = Need(AiOf(ai), "AI.GetMonsterState");
    // A missing AI reads as state 0, the same as a creature in state 0.
    return r ? r->state : 0;
}

// ---- GAME_OBJECT --------------------------------------------------------------

bool GO_SetBonePosition(CZGameObject* o, int32_t bone, vec3_t pos)
{
    // The && stops before the bone call for a null object. The result is true only when the object
    // exists and the bone call succeeded.
    return Need(o, "GAME_OBJECT.SetBonePosition") && o->SetBonePosition(bone, pos);
}
bool GO_GetBonePosition(CZGameObject* o, int32_t bone, vec3_t& pos)
{
    // pos is written only by the object, so for a null object it keeps what the script passed.
    return Need(o, "GAME_OBJECT.GetBonePosition") && o->GetBonePosition(bone, pos);
}
bool GO_SetBoneRotation(CZGameObject* o, int32_t bone, vec3_t rot)
{
    return Need(o, "GAME_OBJECT.SetBoneRotation") && o->SetBoneRotation(bone, rot);
}
bool GO_GetBoneRotation(CZGameObject* o, int32_t bone, vec3_t& rot)
{
    return Need(o, "GAME_OBJECT.GetBoneRotation") && o->GetBoneRotation(bone, rot);
}
bool GO_SetBoneScale(CZGameObject* o, int32_t bone, vec3_t scale)
{
    return Need(o, "GAME_OBJECT.SetBoneScale") && o->SetBoneScale(bone, scale);
}
bool GO_SetBoneCenter(CZGameObject* o, int32_t bone, vec3_t center)
{
    return Need(o, "GAME_OBJECT.SetBoneCenter") && o->SetBoneCenter(bone, center);
}
void GO_MoveBoneLocal(CZGameObject* o, int32_t bone, vec3_t delta)
{
    if (Need(o, "GAME_OBJECT.MoveBoneLocal"))
        o->MoveBoneLocal(bone, delta);
}
// The script's radius is a double, the bone's a float.
bool GO_SetBoneBBox(CZGameObject* o, int32_t bone, double radius, vec3_t bbox)
{
    // The radius is narrowed to float before the object sees it, so precision beyond float is
    // lost.
    return Need(o, "GAME_OBJECT.SetBoneBBox") && o->SetBoneBBox(bone, float(radius), bbox);
}
bool GO_GetBoneBBox(CZGameObject* o, int32_t bone, double& radius, vec3_t& bbox)
{
    if (!Need(o, "GAME_OBJECT.GetBoneBBox"))
        return false;
    // The object fills a float, which is widened into the script's double only after a successful
    // call. On failure, radius keeps its old value.
    float r = 0.0f;
    if (!o->GetBoneBBox(bone, r, bbox))
        return false;
    radius = double(r);
    return true;
}
void GO_GetBoneVector(CZGameObject* o, int32_t bone, int32_t param, vec3_t& res)
{
    // res is left untouched for a null object, and param is passed on unchanged.
    if (Need(o, "GAME_OBJECT.GetBoneVector"))
        o->GetBoneVector(bone, param, res);
}
void GO_Align(CZGameObject* o, CZGameObject* other)
{
    // A null other is ignored, as is a null object.
    if (Need(o, "GAME_OBJECT.Align") && other)
        o->Align(other);
}
// The name is copied into script memory, one copy per object.
scAddr GO_GetName(CZGameObject* o)
{
    if (!Need(o, "GAME_OBJECT.GetName"))
        return {};
    // The key (handle, 0) is the same one GO_GetObjectName uses, so both names share one copy in
    // script memory.
    return scAddr{ScriptTextFor(o->Handle(), 0, o->name)};
}
scAddr GO_GetObjectName(CZGameObject* o)
{
    if (!Need(o, "GAME_OBJECT.GetObjectName"))
        return {};
    return scAddr{ScriptTextFor(o->Handle(), 0, o->name)};
}
void GO_Detach(CZGameObject* o)
{
    if (Need(o, "GAME_OBJECT.Detach"))
        o->LinkDetach();
}
void GO_Attach(CZGameObject* o, CZLink* part)
{
    // A null part is ignored.
    if (Need(o, "GAME_OBJECT.Attach") && part)
        o->Attach(part);
}
int32_t GO_CreateTimer(CZGameObject* o, int32_t interval, int32_t repeatcount)
{
    // A null object gives 0 instead of calling CreateTimer.
    return Need(o, "GAME_OBJECT.CreateTimer") ? o->CreateTimer(interval, repeatcount) : 0;
}
void GO_AttachAnimation(CZGameObject* o, CZAniLink* animation)
{
    if (Need(o, "GAME_OBJECT.AttachAnimation") && animation)
        o->AttachAnimation(animation);
}
void GO_Selectable(CZGameObject* o, bool sel)
{
    if (Need(o, "GAME_OBJECT.Selectable"))
        o->Selectable(sel);
}
// The AI is named by the object's handle (see AiOwner).
scAddr GO_GetAI(CZGameObject* o)
{
    if (!Need(o, "GAME_OBJECT.GetAI"))
        return {};
    // The handle is returned whenever the object has any controller. A non-zero result does not
    // ensure the AI methods act, because AiOf also needs an AI record from that controller.
    return scAddr{o->GetAI() ? o->Handle() : 0u};
}

// ---- LINK -----------------------------------------------------------------------

void LINK_Attach(CZLink* l, CZLink* p)
{
    // A null parent is ignored.
    if (Need(l, "LINK.Attach") && p)
        l->LinkAttach(p);
}
void LINK_Detach(CZLink* l)
{
    if (Need(l, "LINK.Detach"))
        l->LinkDetach();
}
// A null link yields a null child.
CZLink* LINK_GetChild(CZLink* l) { return Need(l, "LINK.GetChild") ? l->GetChild() : nullptr; }
CZAniLink* LINK_GetAniLink(CZLink* l) { return Need(l, "LINK.GetAniLink") ? l->GetAniLink() : nullptr; }
void LINK_Delete(CZLink* l)
{
    if (Need(l, "LINK.Delete"))
        l->LinkDelete();
}
// A null link reports OBJ_LINK, not an error value.
int32_t LINK_GetObjectClass(CZLink* l) { return Need(l, "LINK.GetObjectClass") ? l->GetObjectClass() : OBJ_LINK; }
void LINK_SetVisible(CZLink* l, int32_t v)
{
    if (Need(l, "LINK.SetVisible"))
        l->LinkSetVisible(v);
}

// ---- ANILINK -----------------------------------------------------------------

void ANI_Attach(CZAniLink* a, CZAniLink* p)
{
    if (Need(a, "ANILINK.Attach") && p)
        a->Attach(p);
}
void ANI_Detach(CZAniLink* a)
{
    if (Need(a, "ANILINK.Detach"))
        a->Detach();
}
void ANI_Delete(CZAniLink* a)
{
    if (Need(a, "ANILINK.Delete"))
        a->Delete();
}
int32_t ANI_GetAnimationClass(CZAniLink* a)
{
    // A null animation reports class 0.
    return Need(a, "ANILINK.GetAnimationClass") ? a->GetAnimationClass() : 0;
}
CZAniLink* ANI_GetChild(CZAniLink* a) { return Need(a, "ANILINK.GetChild") ? a->GetChild() : nullptr; }

} // namespace

void RegisterObjectBindings()
{
    // Each AI method receives the object's handle as its object, the value GO_GetAI returns.
    scAdd_External_Symbol("AI.SetMonsterPos", &AI_SetMonsterPos);
    scAdd_External_Symbol("AI.SetMonsterRot", &AI_SetMonsterRot);
    scAdd_External_Symbol("AI.SetMonsterWalkRadius", &AI_SetMonsterWalkRadius);
    scAdd_External_Symbol("AI.SwitchMonsterAI", &AI_SwitchMonsterAI);
    scAdd_External_Symbol("AI.SetMonsterState", &AI_SetMonsterState);
    scAdd_External_Symbol("AI.GetMonsterState", &AI_GetMonsterState);

    // Each GAME_OBJECT handler takes the object pointer first and runs it through Need before
    // touching the object.
    scAdd_External_Symbol("GAME_OBJECT.SetBonePosition", &GO_SetBonePosition);
    scAdd_External_Symbol("GAME_OBJECT.GetBonePosition", &GO_GetBonePosition);
    scAdd_External_Symbol("GAME_OBJECT.SetBoneRotation", &GO_SetBoneRotation);
    scAdd_External_Symbol("GAME_OBJECT.GetBoneRotation", &GO_GetBoneRotation);
    scAdd_External_Symbol("GAME_OBJECT.SetBoneScale", &GO_SetBoneScale);
    scAdd_External_Symbol("GAME_OBJECT.SetBoneCenter", &GO_SetBoneCenter);
    scAdd_External_Symbol("GAME_OBJECT.MoveBoneLocal", &GO_MoveBoneLocal);
    scAdd_External_Symbol("GAME_OBJECT.SetBoneBBox", &GO_SetBoneBBox);
    scAdd_External_Symbol("GAME_OBJECT.GetBoneBBox", &GO_GetBoneBBox);
    scAdd_External_Symbol("GAME_OBJECT.Align", &GO_Align);
    scAdd_External_Symbol("GAME_OBJECT.GetName", &GO_GetName);
    scAdd_External_Symbol("GAME_OBJECT.Detach", &GO_Detach);
    scAdd_External_Symbol("GAME_OBJECT.Attach", &GO_Attach);
    scAdd_External_Symbol("GAME_OBJECT.CreateTimer", &GO_CreateTimer);
    scAdd_External_Symbol("GAME_OBJECT.AttachAnimation", &GO_AttachAnimation);
    scAdd_External_Symbol("GAME_OBJECT.Selectable", &GO_Selectable);
    scAdd_External_Symbol("GAME_OBJECT.GetAI", &GO_GetAI);
    scAdd_External_Symbol("GAME_OBJECT.GetObjectName", &GO_GetObjectName);
    scAdd_External_Symbol("GAME_OBJECT.GetBoneVector", &GO_GetBoneVector);


    // The scene variable is bound only when the host variable block exists. It is registered just
    // before the SCENE functions that RegisterSceneScriptFunctions adds.
    if (ScriptHostVars())
        scAdd_External_Variable("scene", ScriptHostVarsAddress() + offsetof(ScriptHostVariables, scene));
    RegisterSceneScriptFunctions();

    scAdd_External_Symbol("LINK.Attach", &LINK_Attach);
    scAdd_External_Symbol("LINK.Detach", &LINK_Detach);
    scAdd_External_Symbol("LINK.GetChild", &LINK_GetChild);
    scAdd_External_Symbol("LINK.GetAniLink", &LINK_GetAniLink);
    scAdd_External_Symbol("LINK.Delete", &LINK_Delete);
    scAdd_External_Symbol("LINK.GetObjectClass", &LINK_GetObjectClass);
    scAdd_External_Symbol("LINK.SetVisible", &LINK_SetVisible);

    scAdd_External_Symbol("ANILINK.Attach", &ANI_Attach);
    scAdd_External_Symbol("ANILINK.Detach", &ANI_Detach);
    scAdd_External_Symbol("ANILINK.Delete", &ANI_Delete);
    scAdd_External_Symbol("ANILINK.GetAnimationClass", &ANI_GetAnimationClass);
    scAdd_External_Symbol("ANILINK.GetChild", &ANI_GetChild);


    if (ScriptHostVars()) {
        // The camera box fields are bound at their offsets in the host variable block, so the
        // script edits them in place.
        scAdd_External_Variable("camera_box_center",
                                ScriptHostVarsAddress() + offsetof(ScriptHostVariables, camera_box_center));
        scAdd_External_Variable("camera_box_size",
                                ScriptHostVarsAddress() + offsetof(ScriptHostVariables, camera_box_size));
    }
}
