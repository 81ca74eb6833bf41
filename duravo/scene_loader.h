#pragma once
// The scene file loader: a scene file (XML, root element `scene`) into the
// scene's objects, rooms, camera, string table, lighting, fog and wall marks.
//
// A load into an emptied scene (a fresh load: g_InitialLoad is 0) shows a
// loading screen, reads the file twice (a counting pass for the progress bar,
// then the load pass) and reads everything. A load on top of a populated
// scene (an overlay load) fades the screen to black and adds only the
// resources, the includes and the object lists.
//
// Element readers run in this order over the children of `scene`, each over
// every element of its name in document order: the `screen` attribute
// (counting pass), `resources` (counting pass, or the overlay's only pass),
// `includes` (every pass), `area_objects` (fresh load pass), the object lists
// `static_objects`, `dynamic_objects`, `pool_objects`, `interface_objects`
// (every pass; the counting pass only counts), then `camera`, `string_table`,
// `lighting`, `fog` and `wallmarks` (fresh load pass).
//
// Includes are read through the same passes. A file that includes itself,
// directly or through others, is not read again, and includes nest at most
// kMaxIncludeDepth deep; both are refused with a log line.

#include <cstdint>
#include <functional>
#include <string>

class CZScene;
class CZXmlNode;
class SerialStream;

// 1 while the counting pass of a fresh load runs.
extern uint8_t g_LoadCountOnly;
// Objects read so far in the load pass, and counted by the counting pass.
extern int32_t g_LoadedObjects;
extern int32_t g_TotalObjects;
// GL textures of the loading screen and of the fog element's sky and clouds;
// 0 when none.
extern uint32_t g_LoadingScreenTexture;
extern uint32_t g_SkyTexture;
extern uint32_t g_CloudTexture;

// Files nest at most this deep (the scene file is depth 1).
constexpr int kMaxIncludeDepth = 16;
// At most this many files are read in one pass of one load.
constexpr int kMaxFilesPerPass = 1024;

// What the loader draws and loads on the renderer. The default draws with GL
// through the renderer's dispatch table while its context lives and does
// nothing otherwise (headless); tests install recording fakes.
class CZSceneLoadGraphics {
public:
    virtual ~CZSceneLoadGraphics() = default;
    // Texture manager: load with flags 0 (0 without a renderer), release one
    // reference, the failed-load placeholder "_invalid", wrap GL_REPEAT in s
    // and t.
    virtual uint32_t LoadTexture(const char* name);
    virtual void ReleaseTexture(uint32_t texture);
    virtual bool IsPlaceholder(uint32_t texture);
    virtual void SetRepeat(uint32_t texture);
    // Fresh load: a black screen in the front buffer before counting.
    virtual void BlackScreen();
    // Fresh load: the loading screen's picture over the front buffer.
    virtual void ShowLoadingScreen(uint32_t texture);
    // Overlay load: one of 25 translucent black quads; a pause follows all
    // but the last.
    virtual void FadeStep(bool last);
    // Fresh load, load pass: draw into the front buffer without blending or
    // texturing.
    virtual void BeginLoadPass();
    // glFinish, before an object list of a fresh load is read.
    virtual void Finish();
    // The progress bar filled to `fraction` (0..1), drawn on the shown
    // loading screen.
    virtual void ProgressBar(uint32_t texture, float fraction);
    // End of every load: black into the back buffer.
    virtual void EndLoad();
    // End of a fresh load: drawing goes to the back buffer again.
    virtual void FinishFreshLoad();
    // The lighting element's ambient colour as GL's light-model ambient.
    virtual void SetAmbient(const float rgba[4]);
};
// Installs the loader's graphics; null restores the default.
void SetSceneLoadGraphics(CZSceneLoadGraphics* graphics);
CZSceneLoadGraphics& SceneLoadGraphics();


// The whole load of a scene file. A load asked for while one is running is
// refused (logged).
void SceneLoadLevel(CZScene& scene, const char* name);
// The same with the scene file's text given (includes still come through the
// file system): tests and the fuzz target.
void SceneLoadLevelText(CZScene& scene, const char* name, const std::string& text);

// Finds `name` through the file system and parses it with ParseSceneText;
// false when it cannot be found (silently), or is refused as an include
// cycle, too deep or one file too many (logged).
bool LoadSceneFile(CZScene& scene, const char* name);
// Parses a scene file's text (changed in place) and runs the element readers
// of the current pass on the first `scene` element (at the top level or in
// the leading declaration).
void ParseSceneText(CZScene& scene, char* text, const char* name);

// The progress bar's fill after `loaded` of `total` objects: it moves in 24
// steps; 0 while nothing was counted, 1 at most.
float LoadProgressFraction(int32_t loaded, int32_t total);

// After a fresh load: every static object is updated once (bones and parts
// placed) and the rooms build their object indices.
void FinishSceneLoad(CZScene& scene);

// Releases the fog element's sky and cloud textures (SCENE.Delete with 255).
void ReleaseSceneSkyTextures();

// Makes this loader the scene's load hook (message 2048) and its release of
// the sky textures.
void InstallSceneLoader();
