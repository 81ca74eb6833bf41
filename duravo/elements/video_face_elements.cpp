// Start-up of the video planes and face planes: their part readers
// (`avi_plane`, `fotorobot`) and their script functions (CreateAVIPlane,
// FRPlane.SetFaceCode, FRPlane.Generate). The video part of
// SCENE.CreateAviWindow is made by the element window parts (elements.cpp).
#include "duravo/elements/video_face_elements.h"

#include "core/log.h"
#include "duravo/elements/avi_plane.h"
#include "duravo/elements/fotorobot.h"
#include "duravo/object_reader.h"
#include "duravo/script_bindings.h"
#include "duravo/scvr/src/native.h"

namespace {

// The nine face-code entries as scripts pass them.
struct ScriptFaceCode {
    int32_t code[kFaceLayerCount];
};

CZFotorobot* FacePlaneOf(CZLink* l, const char* function)
{
    if (!l) {
        ScriptHostError("Invalid object in call of host function `%s'!\n", function);
        return nullptr;
    }
    if (l->GetObjectClass() != OBJ_FOTOROBOT) {
        WriteLogParams("%s: the object is no face plane (class %d)", function, l->GetObjectClass());
        return nullptr;
    }
    return static_cast<CZFotorobot*>(l);
}

// The nine integers come from a checked script address: a null or short
// block is a run-time error of the script (the thunk checks all 36 bytes).
void FR_SetFaceCode(CZLink* l, const ScriptFaceCode* facecode)
{
    CZFotorobot* p = FacePlaneOf(l, "FRPlane.SetFaceCode");
    if (!p)
        return;
    if (!facecode) {
        ScriptHostError("FRPlane.SetFaceCode: no face code\n");
        return;
    }
    p->SetFaceCode(facecode->code);
}

void FR_Generate(CZLink* l)
{
    if (CZFotorobot* p = FacePlaneOf(l, "FRPlane.Generate"))
        p->Generate();
}

CZLink* S_CreateAVIPlane(vec3_t pos, vec3_t size, vec3_t uvpos, vec3_t uvsize, bool keying, const char* name,
                         int32_t rep)
{
    return CreateAVIPlane(pos, size, uvpos, uvsize, keying, name, rep);
}

void RegisterVideoFaceScriptFunctions()
{
    scAdd_External_Symbol("CreateAVIPlane", &S_CreateAVIPlane);
    scAdd_External_Symbol("FRPlane.SetFaceCode", &FR_SetFaceCode);
    scAdd_External_Symbol("FRPlane.Generate", &FR_Generate);
}

} // namespace

CZLink* MakeSceneVideoPlane(CZGameObject* owner, const SceneVideoFields& f)
{
    auto* p = new CZAviPlane(owner);
    p->SetAviName(f.aviname);
    p->size = f.size;
    p->uvposition = f.uvposition;
    p->uvsize = f.uvsize;
    p->keying = f.keying ? 1 : 0;
    p->Open();
    return p;
}

void RegisterVideoAndFaceElements()
{
    PartReader video;
    video.make = [](CZGameObject* owner) -> CZLink* { return new CZAviPlane(owner); };
    video.read = [](CZLink* part, CZXmlNode* element, int) {
        return ReadAviPlane(static_cast<CZAviPlane*>(part), element);
    };
    RegisterPartReader("avi_plane", std::move(video));

    PartReader face;
    face.make = [](CZGameObject* owner) -> CZLink* { return new CZFotorobot(owner); };
    face.read = [](CZLink* part, CZXmlNode* element, int) {
        return ReadFotorobot(static_cast<CZFotorobot*>(part), element);
    };
    RegisterPartReader("fotorobot", std::move(face));

    RegisterVideoFaceScriptFunctions();
    AddScriptBindingsHook(RegisterVideoFaceScriptFunctions);
}
