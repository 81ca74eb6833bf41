// Bindings of the game layer: battle and story functions, tutorials, the
// game state, person records, materials and model parts, serial streams and
// the sound object. Most of these subsystems are not built yet: their
// functions log once that they are not available and return a neutral value.
#include "duravo/script_bindings.h"

#include "core/random.h"
#include "core/serial_stream.h"
#include "duravo/scene.h"
#include "duravo/scvr/src/scapi.h"

#include <cstddef>

namespace {

// ---- battle and story (GroundMouseOver and the tutorials register from the game layer)

// The arena interface hands every pointer hover to it; it does nothing.
void InterfaceMouseOver(vec3_t) {}

// ---- GAMESTATE (the object is the `gamestate` variable) ------------------------------

void GS_StartArena(scAddr, int32_t, int32_t, int32_t, int32_t) { ScriptNotAvailable("GAMESTATE.StartArena"); }
void GS_ClearState(scAddr) { ScriptNotAvailable("GAMESTATE.ClearState"); }
scAddr GS_Character(scAddr, int32_t)
{
    ScriptNotAvailable("GAMESTATE.Character");
    return {};
}
void GS_NewGame(scAddr) { ScriptNotAvailable("GAMESTATE.NewGame"); }
void GS_SetActiveState(scAddr, int32_t) { ScriptNotAvailable("GAMESTATE.SetActiveState"); }
int32_t GS_GetActiveState(scAddr)
{
    ScriptNotAvailable("GAMESTATE.GetActiveState");
    return 0;
}
scAddr GS_GetNextProfileName(scAddr)
{
    ScriptNotAvailable("GAMESTATE.GetNextProfileName");
    return {};
}
bool GS_FindProfile(scAddr, const char*)
{
    ScriptNotAvailable("GAMESTATE.FindProfile");
    return false;
}
void GS_SetCurrentProfile(scAddr, const char*) { ScriptNotAvailable("GAMESTATE.SetCurrentProfile"); }
bool GS_IsCurrentProfile(scAddr)
{
    ScriptNotAvailable("GAMESTATE.IsCurrentProfile");
    return false;
}
void GS_DeleteProfile(scAddr, const char*) { ScriptNotAvailable("GAMESTATE.DeleteProfile"); }
bool GS_CreateNewProfile(scAddr, const char*)
{
    ScriptNotAvailable("GAMESTATE.CreateNewProfile");
    return false;
}
void GS_SetPlayableBrood(scAddr, int32_t) { ScriptNotAvailable("GAMESTATE.SetPlayableBrood"); }

scAddr PERS_GetFaceCode(scAddr)
{
    ScriptNotAvailable("QEL_PERS.GetFaceCode");
    return {};
}

// ---- materials and model parts ------------------------------------------------------

void MAT_GetUVShift(scAddr, vec3_t&) { ScriptNotAvailable("MATERIAL.GetUVShift"); }
void MAT_SetUVShift(scAddr, vec3_t) { ScriptNotAvailable("MATERIAL.SetUVShift"); }

int32_t LOD_GetMaterialsCount(CZLink* l)
{
    if (Need(l, "LOD.GetMaterialsCount"))
        ScriptNotAvailable("LOD.GetMaterialsCount");
    return 0;
}
scAddr LOD_GetMaterial(CZLink* l, int32_t)
{
    if (Need(l, "LOD.GetMaterial"))
        ScriptNotAvailable("LOD.GetMaterial");
    return {};
}
int32_t LOD_GetMatID(CZLink* l, int32_t)
{
    if (Need(l, "LOD.GetMatID"))
        ScriptNotAvailable("LOD.GetMatID");
    return 0;
}
void LOD_SetMatID(CZLink* l, int32_t, int32_t)
{
    if (Need(l, "LOD.SetMatID"))
        ScriptNotAvailable("LOD.SetMatID");
}
int32_t LOD_CreateMaterial(CZLink* l, const char*)
{
    if (Need(l, "LOD.CreateMaterial"))
        ScriptNotAvailable("LOD.CreateMaterial");
    return 0;
}
void LOD_FreeMaterial(CZLink* l, int32_t)
{
    if (Need(l, "LOD.FreeMaterial"))
        ScriptNotAvailable("LOD.FreeMaterial");
}

// ---- serial streams ---------------------------------------------------------------------

// Stores or restores `datasize` bytes of script memory at `data`.
void SS_TransferData(SerialStream* s, scAddr data, int32_t datasize)
{
    if (!Need(s, "SERIAL_STREAM.TransferData"))
        return;
    if (datasize <= 0) {
        s->TransferData(nullptr, datasize);
        return;
    }
    uint8_t* p = scArenaPtr(data.address, uint32_t(datasize));
    if (!p) {
        ScriptHostError("Invalid argument 1 in call of host function `SERIAL_STREAM.TransferData'!\n");
        return;
    }
    s->TransferData(p, datasize);
}

} // namespace

void RegisterGameBindings()
{
    scAdd_External_Symbol("InterfaceMouseOver", &InterfaceMouseOver);

    const uint32_t vars = ScriptHostVarsAddress();
    if (vars)
        scAdd_External_Variable("gamestate", vars + offsetof(ScriptHostVariables, gamestate));
    scAdd_External_Symbol("GAMESTATE.StartArena", &GS_StartArena);
    scAdd_External_Symbol("GAMESTATE.ClearState", &GS_ClearState);
    scAdd_External_Symbol("GAMESTATE.Character", &GS_Character);
    scAdd_External_Symbol("GAMESTATE.NewGame", &GS_NewGame);
    scAdd_External_Symbol("GAMESTATE.SetActiveState", &GS_SetActiveState);
    scAdd_External_Symbol("GAMESTATE.GetActiveState", &GS_GetActiveState);
    scAdd_External_Symbol("GAMESTATE.GetNextProfileName", &GS_GetNextProfileName);
    scAdd_External_Symbol("GAMESTATE.FindProfile", &GS_FindProfile);
    scAdd_External_Symbol("GAMESTATE.SetCurrentProfile", &GS_SetCurrentProfile);
    scAdd_External_Symbol("GAMESTATE.IsCurrentProfile", &GS_IsCurrentProfile);
    scAdd_External_Symbol("GAMESTATE.DeleteProfile", &GS_DeleteProfile);
    scAdd_External_Symbol("GAMESTATE.CreateNewProfile", &GS_CreateNewProfile);
    scAdd_External_Symbol("GAMESTATE.SetPlayableBrood", &GS_SetPlayableBrood);
    scAdd_External_Symbol("QEL_PERS.GetFaceCode", &PERS_GetFaceCode);

    scAdd_External_Symbol("MATERIAL.GetUVShift", &MAT_GetUVShift);
    scAdd_External_Symbol("MATERIAL.SetUVShift", &MAT_SetUVShift);
    scAdd_External_Symbol("LOD.GetMaterialsCount", &LOD_GetMaterialsCount);
    scAdd_External_Symbol("LOD.GetMaterial", &LOD_GetMaterial);
    scAdd_External_Symbol("LOD.GetMatID", &LOD_GetMatID);
    scAdd_External_Symbol("LOD.SetMatID", &LOD_SetMatID);
    scAdd_External_Symbol("LOD.CreateMaterial", &LOD_CreateMaterial);
    scAdd_External_Symbol("LOD.FreeMaterial", &LOD_FreeMaterial);

    scAdd_External_Symbol("SERIAL_STREAM.TransferData", &SS_TransferData);

    if (vars)
        scAdd_External_Variable("sound", vars + offsetof(ScriptHostVariables, sound));
    RegisterSoundBindings();
}

// The two struct names scripts use for a serial stream share one function.
void RegisterSerialStreamTwin() { scAdd_External_Symbol("SerialStream.TransferData", &SS_TransferData); }
