/*
 * Registers the scene elements at start-up. It adds part readers that make and fill text windows,
 * interface planes and interface models for their scene-file tags, and the script host functions
 * for text windows and interface planes. It also installs an object that builds the scene's text,
 * interface and video windows. The script functions reach their objects through TextWindowOf and
 * PlaneOf, which check the link's object class before casting. A null or wrong-class link makes a
 * setter do nothing and a getter return 0. RegisterSceneElements installs ElementWindowParts as
 * the scene's window parts and keeps the parts it replaced in previous.
 */
#include "duravo/elements/elements.h"
#include "duravo/elements/interface_batch.h"

#include "core/log.h"
#include "duravo/elements/font.h"
#include "duravo/elements/gui_widgets.h"
#include "duravo/elements/interface_lod.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/light_effects.h"
#include "duravo/elements/text_window.h"
#include "duravo/elements/video_face_elements.h"
#include "duravo/game_object.h"
#include "duravo/object_reader.h"
#include "duravo/scene_functions.h"
#include "duravo/script_bindings.h"

namespace {

// The text window a script method was called on; a link of another class is
// logged once per method and gives null.
CZTextWindow* TextWindowOf(CZLink* l, const char* function)
{
    // A null link is reported through the script host as an invalid object, while a link of the
    // wrong class only writes a log line; either way the caller gets null and does nothing.
    if (!l) {
        ScriptHostError("Invalid object in call of host function `%s'!\n", function);
        return nullptr;
    }
    if (l->GetObjectClass() != OBJ_TEXT_WINDOW) {
        WriteLogParams("%s: the object is no text window (class %d)", function, l->GetObjectClass());
        return nullptr;
    }
    return static_cast<CZTextWindow*>(l);
}

// The interface-plane counterpart of TextWindowOf: null for a null link or for one whose class is
// not OBJ_INTERFACE_PLANE, so each script function below tests a single pointer.
CZInterfacePlane* PlaneOf(CZLink* l, const char* function)
{
    if (!l) {
        ScriptHostError("Invalid object in call of host function `%s'!\n", function);
        return nullptr;
    }
    if (l->GetObjectClass() != OBJ_INTERFACE_PLANE) {
        WriteLogParams("%s: the object is no interface plane (class %d)", function, l->GetObjectClass());
        return nullptr;
    }
    return static_cast<CZInterfacePlane*>(l);
}

// Script booleans are stored as 1 or 0 in the window's byte flags.
void TW_SetActive(CZLink* l, bool act)
{
    if (CZTextWindow* w = TextWindowOf(l, "TEXT_WINDOW.SetActive"))
        w->active = act ? 1 : 0;
}
void TW_SetTransparency(CZLink* l, float transp)
{
    if (CZTextWindow* w = TextWindowOf(l, "TEXT_WINDOW.SetTransparency"))
        w->transparency = transp;
}
void TW_SetEnable(CZLink* l, bool en)
{
    if (CZTextWindow* w = TextWindowOf(l, "TEXT_WINDOW.SetEnable"))
        w->enable = en ? 1 : 0;
}
void TW_SetText(CZLink* l, const char* text)
{
    if (CZTextWindow* w = TextWindowOf(l, "TEXT_WINDOW.SetText"))
        w->SetText(text);
}
void TW_SetColor(CZLink* l, vec3_t color)
{
    if (CZTextWindow* w = TextWindowOf(l, "TEXT_WINDOW.SetColor"))
        w->colour = color;
}
// Getters return 0.0 for a link that is not a text window, because the host function must still
// give the script a number.
double TW_GetCharSize(CZLink* l)
{
    const CZTextWindow* w = TextWindowOf(l, "TEXT_WINDOW.GetCharSize");
    return w ? double(w->charsize) : 0.0;
}
double TW_GetTransparency(CZLink* l)
{
    const CZTextWindow* w = TextWindowOf(l, "TEXT_WINDOW.GetTransparency");
    return w ? double(w->transparency) : 0.0;
}

// Thin wrappers that give the script host functions with the signatures it binds for
// TextWindowCreate and TextWindowCreateTransp.
CZLink* S_TextWindowCreate(const char* text, const char* fontname, vec3_t pos, vec3_t size, int32_t charsize,
                           int32_t align)
{
    return TextWindowCreate(text, fontname, pos, size, charsize, align);
}
CZLink* S_TextWindowCreateTransp(const char* text, const char* fontname, vec3_t pos, vec3_t size, int32_t charsize,
                                 int32_t align, vec3_t color, float transp)
{
    return TextWindowCreateTransp(text, fontname, pos, size, charsize, align, color, transp);
}

void IF_SetEnable(CZLink* l, bool en)
{
    if (CZInterfacePlane* p = PlaneOf(l, "IFPlane.SetEnable"))
        p->SetEnable(en);
}
CZLink* S_CreateIFPlane(vec3_t position, vec3_t size, vec3_t uvposition, vec3_t uvsize, const char* texturename,
                        float transp)
{
    return CreateIFPlane(position, size, uvposition, uvsize, texturename, transp);
}

// The parts of SCENE.CreateTextWindow, SCENE.CreateIFWindow and
// SCENE.CreateAviWindow.
class ElementWindowParts : public CZSceneWindowParts {
public:
    CZSceneWindowParts* previous = nullptr;

    // Builds a text window owned by the game object with black text. A null text becomes empty and
    // a null font becomes "lettera". Rebuild runs last so the window is laid out with its font and
    // text already set.
    CZLink* MakeTextWindow(CZGameObject* owner, const SceneTextWindowFields& f) override
    {
        auto* w = new CZTextWindow(owner);
        w->align = f.align;
        w->charsize = f.charsize;
        w->length = f.length;
        w->height = f.height;
        w->text = f.text ? f.text : "";
        w->colour = vec3_t(0.0f, 0.0f, 0.0f);
        w->SetFont(f.font ? f.font : "lettera", -1);
        w->Rebuild();
        return w;
    }

    // The plane is made at the origin with full opacity from the given size and texture rectangle.
    // Setting parent afterwards attaches it to the owner.
    CZLink* MakeInterfacePlane(CZGameObject* owner, const ScenePlaneFields& f) override
    {
        CZInterfacePlane* p = CreateIFPlane(vec3_t(), f.size, f.uvposition, f.uvsize, f.texture, 1.0f);
        p->parent = owner;
        return p;
    }

    CZLink* MakeVideoPlane(CZGameObject* owner, const SceneVideoFields& f) override
    {
        return MakeSceneVideoPlane(owner, f);
    }
};

// Static instance that lives for the whole program; the scene's window-building functions use it
// once RegisterSceneElements installs it.
ElementWindowParts g_windowParts;

// Each symbol name is the same string its wrapper passes to TextWindowOf or PlaneOf, so a logged
// failure names the script function that was called.
void RegisterElementScriptFunctions()
{
    scAdd_External_Symbol("TEXT_WINDOW.SetActive", &TW_SetActive);
    scAdd_External_Symbol("TEXT_WINDOW.SetTransparency", &TW_SetTransparency);
    scAdd_External_Symbol("TEXT_WINDOW.SetEnable", &TW_SetEnable);
    scAdd_External_Symbol("TEXT_WINDOW.SetText", &TW_SetText);
    scAdd_External_Symbol("TEXT_WINDOW.SetColor", &TW_SetColor);
    scAdd_External_Symbol("TEXT_WINDOW.GetCharSize", &TW_GetCharSize);
    scAdd_External_Symbol("TEXT_WINDOW.GetTransparency", &TW_GetTransparency);
    scAdd_External_Symbol("TextWindowCreate", &S_TextWindowCreate);
    scAdd_External_Symbol("TextWindowCreateTransp", &S_TextWindowCreateTransp);
    scAdd_External_Symbol("IFPlane.SetEnable", &IF_SetEnable);
    scAdd_External_Symbol("CreateIFPlane", &S_CreateIFPlane);
}

} // namespace

void RegisterSceneElements()
{
    InstallInterfaceBatch();

    // Each PartReader pairs a factory, which makes an empty element owned by the object, with a
    // reader that fills it from the XML element. Only the interface model reader uses the list
    // kind argument.
    PartReader text;
    text.make = [](CZGameObject* owner) -> CZLink* { return new CZTextWindow(owner); };
    text.read = [](CZLink* part, CZXmlNode* element, int) {
        return ReadTextWindow(static_cast<CZTextWindow*>(part), element);
    };
    RegisterPartReader("text_window", std::move(text));

    PartReader plane;
    plane.make = [](CZGameObject* owner) -> CZLink* { return new CZInterfacePlane(owner); };
    plane.read = [](CZLink* part, CZXmlNode* element, int) {
        return ReadInterfacePlane(static_cast<CZInterfacePlane*>(part), element);
    };
    RegisterPartReader("interface_plane", std::move(plane));

    PartReader model;
    model.make = [](CZGameObject* owner) -> CZLink* { return new CZInterfaceLod(owner); };
    model.read = [](CZLink* part, CZXmlNode* element, int listKind) {
        return ReadInterfaceLod(static_cast<CZInterfaceLod*>(part), element, listKind);
    };
    RegisterPartReader("interface_lod", std::move(model));

    // Video planes and face planes with their script functions.
    RegisterVideoAndFaceElements();

    // The "_gui" controllers.
    RegisterGuiWidgets();

    // Light sources, flares and particle emitters.
    RegisterLightAndParticleElements();

    // Registered now and again after every later RegisterScriptBindings.
    RegisterElementScriptFunctions();
    // The hook makes every later RegisterScriptBindings call this function again, so these symbols
    // are registered after those bindings as well.
    AddScriptBindingsHook(RegisterElementScriptFunctions);

    // The check keeps a second run from storing g_windowParts as its own previous parts. On the
    // first run, the parts installed before are kept in previous.
    if (&SceneWindowParts() != &g_windowParts) {
        g_windowParts.previous = &SceneWindowParts();
        SetSceneWindowParts(&g_windowParts);
    }
}
