/*
 * Loads a scene into a CZScene from an XML file or from given text, following include elements
 * recursively. A first load runs two passes: a counting pass reads the loading-screen picture,
 * resource sources and includes and sums the objects; a reading pass then builds rooms, objects,
 * camera, string tables, lighting, fog and wall marks while drawing a progress bar. Later loads
 * fade the screen and run only the reading pass, which then reads resources, includes and objects
 * only. g_load refuses a nested load and tracks the include stack for cycle, depth and file-count
 * checks. All drawing goes through the replaceable CZSceneLoadGraphics port, whose default draws
 * with GL on the front buffer.
 */
#include "duravo/scene_loader.h"

#include "core/clock.h"
#include "core/console.h"
#include "core/cp1251.h"
#include "core/log.h"
#include "core/maths.h"
#include "core/serial_stream.h"
#include "core/vfs.h"
#include "core/xml.h"
#include "duravo/camera.h"
#include "duravo/object_reader.h"
#include "duravo/room_set.h"
#include "duravo/scene.h"
#include "duravo/scene_ports.h"
#include "core/xml_vector.h"
#include "render/gl_dispatch.h"
#include "render/lightmap.h"
#include "render/render_services.h"
#include "render/renderer.h"
#include "render/texture_manager.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Non-zero only during the counting pass; ReadObjectLists and ParseSceneText read it to count
// instead of build.
uint8_t g_LoadCountOnly = 0;
// Progress counters: the counting pass fills g_TotalObjects and the reading pass raises
// g_LoadedObjects, both through saturating adds.
int32_t g_LoadedObjects = 0;
int32_t g_TotalObjects = 0;
// Texture ids, where 0 means none. The loading-screen texture may be the renderer's placeholder,
// which is never released here.
uint32_t g_LoadingScreenTexture = 0;
uint32_t g_SkyTexture = 0;
uint32_t g_CloudTexture = 0;

namespace {

// ---------------------------------------------------------------------------
// Default graphics: GL through the dispatch table while the context lives.

bool Live() { return g_RenderState.contextLive; }

// The 1024 x 768 two-dimensional space of the loading screen (y upwards).
void Ortho2D()
{
    // The origin is at the bottom left and the space is 1024 by 768 whatever the window size.
    // Depth, culling, alpha test, fog and lighting are turned off so the flat quads draw exactly
    // as given.
    g_GL.glMatrixMode(GL_PROJECTION);
    g_GL.glLoadIdentity();
    g_GL.glOrtho(0.0, 1024.0, 0.0, 768.0, -1.0, 1.0);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glLoadIdentity();
    g_GL.glDisable(GL_DEPTH_TEST);
    g_GL.glDisable(GL_CULL_FACE);
    g_GL.glDisable(GL_ALPHA_TEST);
    g_GL.glDisable(GL_FOG);
    g_GL.glDisable(GL_LIGHTING);
}

void Quad(float x0, float y0, float x1, float y1, float u0 = 0.0f, float v0 = 0.0f, float u1 = 1.0f,
          float v1 = 1.0f)
{
    // Corners run counter-clockwise from (x0, y0), each with its texture corner, so u0..u1 and
    // v0..v1 map straight onto the rectangle.
    g_GL.glBegin(GL_QUADS);
    g_GL.glTexCoord2f(u0, v0);
    g_GL.glVertex2f(x0, y0);
    g_GL.glTexCoord2f(u1, v0);
    g_GL.glVertex2f(x1, y0);
    g_GL.glTexCoord2f(u1, v1);
    g_GL.glVertex2f(x1, y1);
    g_GL.glTexCoord2f(u0, v1);
    g_GL.glVertex2f(x0, y1);
    g_GL.glEnd();
}

void BlackBlended(float alpha)
{
    // Untextured black over the whole screen, blended by alpha: 0.1 darkens by a tenth, while 1.0
    // covers the screen fully.
    g_GL.glDisable(GL_TEXTURE_2D);
    g_GL.glEnable(GL_BLEND);
    g_GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    g_GL.glColor4f(0.0f, 0.0f, 0.0f, alpha);
    Quad(0.0f, 0.0f, 1024.0f, 768.0f);
}

// Texture rows of the loading screen: the picture, and the progress bar.
constexpr float kPictureV0 = 0.25f;
// Both regions sit in the loading-screen texture: the bar uses rows from v 0 up to kBarV1, and the
// picture starts at kPictureV0.
constexpr float kBarV1 = 0.068359375f;
constexpr float kBarHeight = 70.0f;

CZSceneLoadGraphics g_defaultGraphics;
// Null means the default GL graphics; see SetSceneLoadGraphics.
CZSceneLoadGraphics* g_graphics = nullptr;

// ---------------------------------------------------------------------------
// The load in progress.

struct LoadState {
    // Set for the whole of RunLoad, so a second load started during it is refused.
    bool active = false;
    // True on the first load, when g_InitialLoad was 0: two passes, the loading screen, and the
    // elements read only on a fresh load.
    bool fresh = false;
    std::vector<std::string> files; // the files being read, outermost first (lower case)
    // Reset for each pass. It counts every file parsed, includes as well, against
    // kMaxFilesPerPass.
    int filesThisPass = 0;
    bool cutByZero = false; // the text about to be parsed held a zero byte before its end
};
LoadState g_load;

bool IsElement(CZXmlNode* n, const char* name)
{
    // Tag names are compared exactly, so case matters: "Scene" is not found.
    return n && n->GetKind() == CZXmlNode::ELEMENT && n->GetName() == name;
}

// The name a file is known by in the cycle check: lower case, backslashes.
std::string FileKey(const char* name)
{
    // "Levels/A.xml" and "levels\a.xml" give the same key, so the cycle check treats them as one
    // file.
    std::string key = Lower1251(name);
    std::replace(key.begin(), key.end(), '/', '\\');
    return key;
}

CZXmlNode* FindSceneElement(CZXmlTree& tree)
{
    // Only the root and its siblings are searched; a scene element nested deeper is not found.
    for (CZXmlNode* n = tree.GetRoot(); n; n = n->GetNextSibling()) {
        if (IsElement(n, "scene"))
            return n;
    }
    return nullptr;
}

// A colour element: r, g, b, a as floats, or ir, ig, ib, ia in 0..255
// (these win); missing components are 1.
void ReadColor(CZXmlNode* node, float rgba[4])
{
    static const char* const kFloat[4] = {"r", "g", "b", "a"};
    static const char* const kByte[4] = {"ir", "ig", "ib", "ia"};
    CZXmlNodeArray* attrs = node->GetAttributes();
    // Float attributes are read first and byte attributes then overwrite them: ir="128" with
    // r="0.2" gives 128/255, about 0.502. A component with neither attribute stays 1.
    for (int i = 0; i < 4; ++i) {
        rgba[i] = 1.0f;
        GetXmlAttrFloat(attrs, kFloat[i], &rgba[i]);
        int v = 0;
        if (GetXmlAttrInt(attrs, kByte[i], &v))
            rgba[i] = float(v) / 255.0f;
    }
    CZXmlNodeArray::Free(attrs);
}

void ReplaceTexture(uint32_t& slot, const char* name)
{
    CZSceneLoadGraphics& g = SceneLoadGraphics();
    // The old texture is released before the new one is loaded; a failed load leaves the slot at
    // 0.
    if (slot)
        g.ReleaseTexture(slot);
    slot = g.LoadTexture(name);
}

// ---------------------------------------------------------------------------
// Element readers.

void ReadScreen(CZXmlNode* sceneElement)
{
    // Called only in the counting pass, so the picture is in place before ShowLoadingScreen.
    CZXmlNodeArray* attrs = sceneElement->GetAttributes();
    std::string screen;
    const bool present = GetXmlAttrString(attrs, "screen", screen);
    CZXmlNodeArray::Free(attrs);
    if (!present)
        return;
    CZSceneLoadGraphics& g = SceneLoadGraphics();
    // A placeholder is shared, so it is only replaced, never released.
    if (g_LoadingScreenTexture && !g.IsPlaceholder(g_LoadingScreenTexture))
        g.ReleaseTexture(g_LoadingScreenTexture);
    g_LoadingScreenTexture = g.LoadTexture(screen.c_str());
}

void ReadResources(CZXmlNode* sceneElement)
{
    // Every resources element counts, in document order, and sources are added in that order.
    for (CZXmlNode* r = sceneElement->GetFirstChild(); r; r = r->GetNextSibling()) {
        if (!IsElement(r, "resources"))
            continue;
        for (CZXmlNode* c = r->GetFirstChild(); c; c = c->GetNextSibling()) {
            if (c->GetKind() != CZXmlNode::ELEMENT)
                continue;
            const CZXmlString tag = c->GetName();
            // Only the upper-case tags PATH, PACKFILE and DISKFILE are used; other children, and
            // those without a path attribute, are skipped.
            const bool path = tag == "PATH", pack = tag == "PACKFILE", disk = tag == "DISKFILE";
            if (!path && !pack && !disk)
                continue;
            CZXmlNodeArray* attrs = c->GetAttributes();
            std::string value;
            const bool present = GetXmlAttrString(attrs, "path", value);
            CZXmlNodeArray::Free(attrs);
            if (!present)
                continue;
            if (path)
                AddPathSource(value.c_str());
            else if (pack)
                AddPackFileSource(value.c_str());
            else
                AddDiskFileSource(value.c_str());
        }
    }
}

void ReadIncludes(CZScene& scene, CZXmlNode* sceneElement)
{
    for (CZXmlNode* e = sceneElement->GetFirstChild(); e; e = e->GetNextSibling()) {
        if (!IsElement(e, "includes"))
            continue;
        for (CZXmlNode* c = e->GetFirstChild(); c; c = c->GetNextSibling()) {
            if (!IsElement(c, "include"))
                continue;
            CZXmlNodeArray* attrs = c->GetAttributes();
            std::string name;
            const bool present = GetXmlAttrString(attrs, "name", name);
            CZXmlNodeArray::Free(attrs);
            // Loads the named file recursively, before the including file's own objects are read.
            // A refused or missing file is skipped and the remaining includes continue.
            if (present)
                LoadSceneFile(scene, name.c_str());
        }
    }
}

void ReadObjectLists(CZScene& scene, CZXmlNode* sceneElement)
{
    struct ListTag {
        const char* tag;
        int kind;
    };
    // Lists are read kind by kind over all child elements, so every static list comes before any
    // dynamic one, even when the file orders them differently.
    static const ListTag kLists[] = {
        {"static_objects", OBJLIST_STATIC},
        {"dynamic_objects", OBJLIST_DYNAMIC},
        {"pool_objects", OBJLIST_POOL},
        {"interface_objects", OBJLIST_INTERFACE},
    };
    const bool counting = g_LoadCountOnly != 0;
    CZSceneLoadGraphics& g = SceneLoadGraphics();
    for (const ListTag& list : kLists) {
        for (CZXmlNode* e = sceneElement->GetFirstChild(); e; e = e->GetNextSibling()) {
            if (!IsElement(e, list.tag))
                continue;
            // Children are counted as nodes. In the counting pass that count goes to the total and
            // the objects are not read.
            if (g_load.fresh) {
                int32_t count = 0;
                for (CZXmlNode* c = e->GetFirstChild(); c; c = c->GetNextSibling())
                    ++count;
                if (counting) {
                    AddSaturated(g_TotalObjects, count);
                    continue;
                }
                // In the reading pass of a fresh load, pending GL work is finished before a
                // non-empty list is read.
                if (count > 0)
                    g.Finish();
            }
            for (CZXmlNode* c = e->GetFirstChild(); c; c = c->GetNextSibling()) {
                ReadObject(scene, c, list.kind);
                if (g_load.fresh) {
                    AddSaturated(g_LoadedObjects, 1);
                    // The bar is redrawn after each object; with 30 of 90 read, it is a third
                    // wide.
                    g.ProgressBar(g_LoadingScreenTexture, LoadProgressFraction(g_LoadedObjects, g_TotalObjects));
                }
            }
        }
    }
}

void ReadCamera(CZScene& scene, CZXmlNode* sceneElement)
{
    for (CZXmlNode* e = sceneElement->GetFirstChild(); e; e = e->GetNextSibling()) {
        if (!IsElement(e, "camera"))
            continue;
        CZXmlNodeArray* attrs = e->GetAttributes();
        // fov keeps its previous value when the attribute is missing.
        GetXmlAttrFloat(attrs, "fov", &scene.camera.fov);
        CZXmlNodeArray::Free(attrs);
        vec3_t position, rotation;
        for (CZXmlNode* c = e->GetFirstChild(); c; c = c->GetNextSibling()) {
            ReadXmlVectorNamed(position, c, "position");
            ReadXmlVectorNamed(rotation, c, "rotation");
        }
        mat4_t m = EulerRotationMatrix(rotation);
        // The translation goes into elements 12 to 14, the last column of a column-major matrix,
        // next to the rotation.
        m.m[12] = position.x;
        m.m[13] = position.y;
        m.m[14] = position.z;
        SetCameraMatrix(scene.camera, m);
        // With several camera elements, each is applied in turn and the last one wins.
        scene.camera_read = 1;
        SetRendererCamera(scene.camera);
    }
}

void ReadStringTables(CZScene& scene, CZXmlNode* sceneElement)
{
    for (CZXmlNode* e = sceneElement->GetFirstChild(); e; e = e->GetNextSibling())
        if (IsElement(e, "string_table"))
            scene.string_table.ReadXml(e);
}

void ReadLighting(CZScene& scene, CZXmlNode* sceneElement)
{
    for (CZXmlNode* e = sceneElement->GetFirstChild(); e; e = e->GetNextSibling()) {
        if (!IsElement(e, "lighting"))
            continue;
        for (CZXmlNode* c = e->GetFirstChild(); c; c = c->GetNextSibling()) {
            if (IsElement(c, "ambient_color")) {
                ReadColor(c, scene.ambient_color);
                // The ambient colour is set in the GL light model as soon as it is read.
                SceneLoadGraphics().SetAmbient(scene.ambient_color);
            } else if (IsElement(c, "lightmap")) {
                ReadLightmapElement(c);
            }
        }
    }
}

void ReadFog(CZXmlNode* sceneElement)
{
    for (CZXmlNode* e = sceneElement->GetFirstChild(); e; e = e->GetNextSibling()) {
        if (!IsElement(e, "fog"))
            continue;
        g_Renderer.fogEnabled = 1;
        CZXmlNodeArray* attrs = e->GetAttributes();
        // Both default to the same value, so a fog element without start and end leaves fog off;
        // only a start different from the end turns it on.
        float start = 220000.0f, end = 220000.0f;
        GetXmlAttrFloat(attrs, "start", &start);
        GetXmlAttrFloat(attrs, "end", &end);
        g_Renderer.fogStart = start;
        g_Renderer.fogEnd = end;
        if (start == end)
            g_Renderer.fogEnabled = 0;
        int type = 0;
        GetXmlAttrInt(attrs, "type", &type);
        // Any type other than 1 becomes 0.
        g_Renderer.fogType = type == 1 ? 1 : 0;
        std::string sky, cloud;
        const bool hasSky = GetXmlAttrString(attrs, "sky", sky);
        const bool hasCloud = GetXmlAttrString(attrs, "cloud", cloud);
        CZXmlNodeArray::Free(attrs);
        CZSceneLoadGraphics& g = SceneLoadGraphics();
        if (hasSky) {
            ReplaceTexture(g_SkyTexture, sky.c_str());
            // Sky and cloud textures tile, so wrapping is set to repeat on both axes.
            g.SetRepeat(g_SkyTexture);
        }
        if (hasCloud) {
            ReplaceTexture(g_CloudTexture, cloud.c_str());
            g.SetRepeat(g_CloudTexture);
        }
        for (CZXmlNode* c = e->GetFirstChild(); c; c = c->GetNextSibling())
            if (IsElement(c, "color"))
                ReadColor(c, g_Renderer.fogColor);
    }
}

void ReadWallMarks(CZXmlNode* sceneElement)
{
    for (CZXmlNode* e = sceneElement->GetFirstChild(); e; e = e->GetNextSibling()) {
        if (!IsElement(e, "wallmarks"))
            continue;
        for (CZXmlNode* c = e->GetFirstChild(); c; c = c->GetNextSibling()) {
            if (c->GetKind() != CZXmlNode::CDATA)
                continue;
            SerialStream marks;
            g_SerialStoring = 0;
            // The CDATA holds the marks as hex, and each CDATA child is restored separately.
            marks.FromHex(c->GetValue().view());
            ScenePorts().Effects().RestoreWallMarks(marks);
        }
    }
}

// A file's text, parsed with the cycle and depth checks around it.
bool ParseFile(CZScene& scene, const char* name, std::vector<char>& text)
{
    ++g_load.filesThisPass;
    // The key stays on the stack while the file and its includes are parsed, so FileRefused
    // refuses any nested include of the same file.
    g_load.files.push_back(FileKey(name));
    // The reader stops at the first zero byte: what follows it is lost.
    g_load.cutByZero = !text.empty() && std::strlen(text.data()) + 1 < text.size();
    ParseSceneText(scene, text.data(), name);
    g_load.files.pop_back();
    // Always true once parsing has begun; problems inside are only logged.
    return true;
}

bool FileRefused(const char* name)
{
    const std::string key = FileKey(name);
    // Checked in order: cycle, depth, then files per pass. Each refusal is logged and the file is
    // skipped, while the load goes on.
    if (std::find(g_load.files.begin(), g_load.files.end(), key) != g_load.files.end()) {
        WriteLogParams("Scene file %s includes itself: not read again", name);
        return true;
    }
    if (int(g_load.files.size()) >= kMaxIncludeDepth) {
        WriteLogParams("Scene file %s: includes nested deeper than %d, not read", name, kMaxIncludeDepth);
        return true;
    }
    if (g_load.filesThisPass >= kMaxFilesPerPass) {
        WriteLogParams("Scene file %s: more than %d files in one load, not read", name, kMaxFilesPerPass);
        return true;
    }
    return false;
}

// One pass over the scene file: from the file system, or from the given text.
void RunPass(CZScene& scene, const char* name, const std::string* text)
{
    // Each pass starts with an empty include stack and a zero file count, so both passes meet the
    // same limits.
    g_load.filesThisPass = 0;
    g_load.files.clear();
    if (!text) {
        LoadSceneFile(scene, name);
        return;
    }
    // ParseSceneText takes a writable, zero-ended buffer, so the given text is copied and
    // terminated. It bypasses FileRefused, since the stack is empty at this point.
    std::vector<char> copy(text->begin(), text->end());
    copy.push_back('\0');
    ParseFile(scene, name, copy);
}

void LogLoadedObjects(CZScene& scene, const char* name)
{
    WriteLogParams("Scene %s: %d static, %d dynamic, %d pool and %d interface objects, %d rooms", name,
                   scene.static_objects.Count(), scene.dynamic_objects.Count(), scene.PoolCount(),
                   scene.interface_objects.Count(), g_Rooms.count);
    // The names, list by list, cut to a readable length.
    constexpr size_t kMaxLine = 400;
    // Generic over the count and element getters, so the pool, reached through PoolCount and
    // PoolAt, is walked like the lists.
    auto names = [&](const char* label, auto count, auto at) {
        const int32_t n = count();
        if (n == 0)
            return;
        std::string line = label;
        line += ":";
        for (int32_t i = 0; i < n; ++i) {
            const CZGameObject* o = at(i);
            const std::string item = std::string(i ? ", " : " ") + (o->name[0] ? o->name : "(unnamed)");
            // An item that would push the line past 400 characters ends it with ", ..." instead,
            // and the rest of that list is dropped.
            if (line.size() + item.size() > kMaxLine) {
                line += ", ...";
                break;
            }
            line += item;
        }
        WriteLog(line.c_str());
    };
    names("static", [&] { return scene.static_objects.Count(); }, [&](int32_t i) { return scene.static_objects[i]; });
    names("dynamic", [&] { return scene.dynamic_objects.Count(); },
          [&](int32_t i) { return scene.dynamic_objects[i]; });
    names("pool", [&] { return scene.PoolCount(); }, [&](int32_t i) { return scene.PoolAt(i); });
    names("interface", [&] { return scene.interface_objects.Count(); },
          [&](int32_t i) { return scene.interface_objects[i]; });
}

void RunLoad(CZScene& scene, const char* name, const std::string* text)
{
    // A null name loads nothing, not even the fade.
    if (!name)
        return;
    // The flag is set before any work and cleared at the very end, so a nested call of RunLoad is
    // logged and refused.
    if (g_load.active) {
        WriteLogParams("Scene %s: another scene is being loaded, refused", name);
        return;
    }
    g_load.active = true;
    const uint32_t started = timeGetTime();
    // g_InitialLoad is set to 1 at the end, so only the first load of a run is fresh.
    g_load.fresh = g_InitialLoad == 0;
    ResetObjectReaderReports();
    CZSceneLoadGraphics& g = SceneLoadGraphics();

    if (g_load.fresh) {
        // A fresh load clears the texture volume, the sky textures and the loading screen, and
        // blacks the screen before counting.
        g_TextureVolume = 0;
        ReleaseSceneSkyTextures();
        if (g_LoadingScreenTexture && !g.IsPlaceholder(g_LoadingScreenTexture))
            g.ReleaseTexture(g_LoadingScreenTexture);
        g_LoadingScreenTexture = 0;
        g.BlackScreen();

        g_Renderer.fogEnabled = 0;
        // Counting pass: the counters start at 0, and the loading-screen picture comes from the
        // scene element's screen attribute, or from "loading_screen" when none was loaded.
        g_LoadCountOnly = 1;
        g_LoadedObjects = 0;
        g_TotalObjects = 0;
        RunPass(scene, name, text);
        if (!g_LoadingScreenTexture)
            g_LoadingScreenTexture = g.LoadTexture("loading_screen");
        g.ShowLoadingScreen(g_LoadingScreenTexture);
    } else {
        // 25 steps of 10% black, with 16 ms pauses between them and none after the last; the old
        // picture keeps 0.9^25, about 7%, of its brightness.
        for (int i = 0; i < 25; ++i)
            g.FadeStep(i == 24);
    }

    // The reading pass runs in both cases, with counting off.
    g_LoadCountOnly = 0;
    RunPass(scene, name, text);
    g.EndLoad();

    if (g_load.fresh) {
        // Only after a fresh load: GL is finished, static links are updated, rooms are indexed,
        // and the grass field is rebuilt when enabled.
        g.FinishFreshLoad();
        FinishSceneLoad(scene);
        if (g_GrowField && g_Console.GetFloat("r_grass") != 0.0f)
            ScenePorts().Effects().RebuildGrowField();
        // Logs the elapsed milliseconds as seconds, and the texture volume divided by 1048576,
        // that is in megabytes.
        WriteLogParams(Ru("Время загрузки уровня: %.2f секунд, Объем текстур на уровне: %.1f M"),
                       double(timeGetTime() - started) / 1000.0, double(g_TextureVolume) / 1048576.0);
    }

    g_InitialLoad = 1;
    // Every load ends with the interface drawn and player movement on, whatever scripts set
    // before.
    scene.draw_interface = 1;
    scene.player_move = 1;
    g_FrameCounter = 0;
    LogLoadedObjects(scene, name);
    g_load.active = false;
}

} // namespace

// ---------------------------------------------------------------------------
// Default graphics

uint32_t CZSceneLoadGraphics::LoadTexture(const char* name)
{
    // Returns 0 when GL is not live or the name is null; callers treat 0 as no texture.
    if (!Live() || !name)
        return 0;
    return g_TextureManager.LoadTexture(name, 0);
}

void CZSceneLoadGraphics::ReleaseTexture(uint32_t texture)
{
    if (texture)
        g_TextureManager.ReleaseTexture(texture, false);
}

bool CZSceneLoadGraphics::IsPlaceholder(uint32_t texture)
{
    // Texture 0 is never a placeholder.
    return texture != 0 && texture == g_RenderState.invalidTexture;
}

void CZSceneLoadGraphics::SetRepeat(uint32_t texture)
{
    if (!Live() || !texture)
        return;
    g_GL.glBindTexture(GL_TEXTURE_2D, texture);
    g_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    g_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

void CZSceneLoadGraphics::BlackScreen()
{
    if (!Live())
        return;
    // Drawn straight to the front buffer and finished, so the black shows at once without a buffer
    // swap.
    g_GL.glDrawBuffer(GL_FRONT);
    Ortho2D();
    g_GL.glDisable(GL_TEXTURE_2D);
    g_GL.glDisable(GL_BLEND);
    g_GL.glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    Quad(0.0f, 0.0f, 1024.0f, 768.0f);
    g_GL.glFinish();
}

void CZSceneLoadGraphics::ShowLoadingScreen(uint32_t texture)
{
    if (!Live())
        return;
    g_GL.glDrawBuffer(GL_FRONT);
    Ortho2D();
    g_GL.glEnable(GL_TEXTURE_2D);
    g_GL.glBindTexture(GL_TEXTURE_2D, texture);
    g_GL.glDisable(GL_BLEND);
    g_GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Only v 0.25..1 of the texture is shown, stretched over the whole screen; the rows below hold
    // the bar.
    Quad(0.0f, 0.0f, 1024.0f, 768.0f, 0.0f, kPictureV0, 1.0f, 1.0f);
    g_GL.glFlush();
}

void CZSceneLoadGraphics::FadeStep(bool last)
{
    if (!Live())
        return;
    g_GL.glDrawBuffer(GL_FRONT);
    Ortho2D();
    BlackBlended(0.1f);
    g_GL.glFinish();
    if (!last)
        Sleep(16);
}

void CZSceneLoadGraphics::BeginLoadPass()
{
    if (!Live())
        return;
    g_GL.glDrawBuffer(GL_FRONT);
    g_GL.glDisable(GL_BLEND);
    g_GL.glDisable(GL_TEXTURE_2D);
}

void CZSceneLoadGraphics::Finish()
{
    if (Live())
        g_GL.glFinish();
}

void CZSceneLoadGraphics::ProgressBar(uint32_t texture, float fraction)
{
    if (!Live())
        return;
    g_Renderer.MakeWindowCurrent();
    g_GL.glDrawBuffer(GL_FRONT);
    Ortho2D();
    g_GL.glEnable(GL_TEXTURE_2D);
    g_GL.glBindTexture(GL_TEXTURE_2D, texture);
    g_GL.glDisable(GL_BLEND);
    g_GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // The bar and its texture span grow together, so the bar image is revealed rather than
    // stretched: at 0.5 the bar is 512 by 70 and shows u 0..0.5.
    Quad(0.0f, 0.0f, fraction * 1024.0f, kBarHeight, 0.0f, 0.0f, fraction, kBarV1);
    g_GL.glFinish();
}

void CZSceneLoadGraphics::EndLoad()
{
    if (!Live())
        return;
    // Blacks the back buffer, so the first frame drawn after the load starts from black.
    g_GL.glDrawBuffer(GL_BACK);
    Ortho2D();
    BlackBlended(1.0f);
    g_GL.glFinish();
}

void CZSceneLoadGraphics::FinishFreshLoad()
{
    if (!Live())
        return;
    g_GL.glFinish();
    g_GL.glDrawBuffer(GL_BACK);
}

void CZSceneLoadGraphics::SetAmbient(const float rgba[4])
{
    if (Live())
        g_GL.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, rgba);
}

// The pointer is stored, not owned; null restores the default GL graphics.
void SetSceneLoadGraphics(CZSceneLoadGraphics* graphics) { g_graphics = graphics; }

CZSceneLoadGraphics& SceneLoadGraphics() { return g_graphics ? *g_graphics : g_defaultGraphics; }

// ---------------------------------------------------------------------------
// The loader

float LoadProgressFraction(int32_t loaded, int32_t total)
{
    // Returns 0 with no total or nothing loaded, and 1 once loaded reaches the total.
    if (total <= 0 || loaded <= 0)
        return 0.0f;
    if (loaded >= total)
        return 1.0f;
    // Rounded down to 24 steps, computed in 64 bits so that loaded × 24 cannot overflow: 10 of 30
    // gives 240 / 30 = 8 steps, and 8 / 24 ≈ 0.333.
    const int64_t steps = int64_t(loaded) * 24 / total;
    return float(steps) / 24.0f;
}

bool LoadSceneFile(CZScene& scene, const char* name)
{
    // A refused name has already been logged by FileRefused; a null name also returns false.
    if (!name || FileRefused(name))
        return false;
    std::vector<char> text;
    if (!ReadWholeFile(name, text))
        return false; // not found: nothing is read and nothing is said
    return ParseFile(scene, name, text);
}

void ParseSceneText(CZScene& scene, char* text, const char* name)
{
    // The flag was set by ParseFile for this text and is consumed here, so text that arrives by
    // another route never inherits it.
    const bool cutByZero = g_load.cutByZero;
    g_load.cutByZero = false;
    if (!text)
        return;
    CZXmlTree tree;
    tree.SetFeature("namespaces", 0);
    tree.SetFeature("white-space-in-element-content", 1);
    tree.Parse(text);
    CZXmlNode* sceneElement = FindSceneElement(tree);
    if (!sceneElement) {
        WriteLogParams("Scene file %s has no scene element", name ? name : "");
        return;
    }
    const bool counting = g_LoadCountOnly != 0;
    // A truncated or damaged file still gives what it holds up to the damage;
    // said once per load (in the pass that reads the objects).
    if (!counting && (tree.endedEarly || cutByZero))
        WriteLogParams("Scene file %s ended early: only its first part is read", name ? name : "");
    // The elements read only on a fresh load are read in the reading pass of a first load, and
    // nowhere else.
    const bool freshLoadPass = g_load.fresh && !counting;
    if (freshLoadPass)
        SceneLoadGraphics().BeginLoadPass();
    // The screen picture is read in the counting pass. Resources are read once per load: in the
    // counting pass of a fresh load, or in the single pass otherwise.
    if (counting)
        ReadScreen(sceneElement);
    if (counting || !g_load.fresh)
        ReadResources(sceneElement);
    // Includes are followed in every pass, before this file's rooms and objects, so included
    // objects come first in each list.
    ReadIncludes(scene, sceneElement);
    if (freshLoadPass)
        ReadSceneRooms(sceneElement);
    ReadObjectLists(scene, sceneElement);
    if (freshLoadPass) {
        ReadCamera(scene, sceneElement);
        ReadStringTables(scene, sceneElement);
        ReadLighting(scene, sceneElement);
        ReadFog(sceneElement);
        ReadWallMarks(sceneElement);
    }
}

void FinishSceneLoad(CZScene& scene)
{
    // One stamp serves the whole walk.
    const uint32_t stamp = CZScene::UpdateStamp();
    std::vector<handle_t> objects;
    // Handles are collected before any update and resolved one at a time, so an object that is
    // gone by then is skipped instead of being reached through a changed list.
    objects.reserve(size_t(scene.static_objects.Count()));
    for (int32_t i = 0; i < scene.static_objects.Count(); ++i)
        objects.push_back(scene.static_objects[i]->Handle());
    for (handle_t h : objects)
        if (CZLink* l = ResolveLink(h))
            UpdateLinkTree(l, stamp);
    g_Rooms.BuildObjectIndices(-1);
}

void ReleaseSceneSkyTextures()
{
    CZSceneLoadGraphics& g = SceneLoadGraphics();
    if (g_SkyTexture)
        g.ReleaseTexture(g_SkyTexture);
    if (g_CloudTexture)
        g.ReleaseTexture(g_CloudTexture);
    // The slots are zeroed so a later ReplaceTexture or release does not free them twice.
    g_SkyTexture = 0;
    g_CloudTexture = 0;
}

void SceneLoadLevel(CZScene& scene, const char* name) { RunLoad(scene, name, nullptr); }

void SceneLoadLevelText(CZScene& scene, const char* name, const std::string& text) { RunLoad(scene, name, &text); }

void InstallSceneLoader()
{
    ScenePorts().loadScene = [](const char* name) {
        // Requests made while there is no scene are dropped silently.
        if (g_Scene)
            SceneLoadLevel(*g_Scene, name);
    };
    ScenePorts().releaseSkyTextures = ReleaseSceneSkyTextures;
}
