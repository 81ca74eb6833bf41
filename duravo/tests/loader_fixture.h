/*
 * Loader tests get a headless scene fixture here. SetUp switches the scene to the real room set
 * and scene loader, routes the loader's drawing and texture calls into a RecordingLoadGraphics,
 * and registers a fresh temporary folder as a file-system source. Tests build scene text with the
 * Object and Scene helpers, write it into that folder with Write, call FreshLoad, and then inspect
 * both the scene and the recorder's lists. TearDown undoes SetUp in reverse: objects and rooms go,
 * the recorder is unhooked, file sources are cut back to their earlier count and the folder is
 * removed.
 */
#pragma once
// Headless fixture of the scene file loader: the scene fixture with the real
// room set and loader, recording load graphics, and a temporary folder that
// is a file-system source for the scene files a test writes.

#include "core/cp1251.h"
#include "core/vfs.h"
#include "duravo/camera.h"
#include "duravo/object_reader.h"
#include "duravo/room_set.h"
#include "duravo/scene_loader.h"
#include "duravo/tests/scene_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace scene_test {

// Records what the loader draws and which textures it takes and gives back.
class RecordingLoadGraphics : public CZSceneLoadGraphics {
public:
    // Ids are handed out from 1 upward and stored in names, so a test can map an id back to its
    // texture name. A name containing "missing" gets kPlaceholder and no names entry.
    uint32_t LoadTexture(const char* name) override
    {
        loaded.push_back(name);
        if (std::string(name).find("missing") != std::string::npos)
            return kPlaceholder;
        const uint32_t id = nextId++;
        names[id] = name;
        return id;
    }
    void ReleaseTexture(uint32_t texture) override { released.push_back(texture); }
    bool IsPlaceholder(uint32_t texture) override { return texture == kPlaceholder; }
    void SetRepeat(uint32_t texture) override { repeated.push_back(texture); }
    void BlackScreen() override { events.push_back("black"); }
    void ShowLoadingScreen(uint32_t texture) override
    {
        events.push_back("screen");
        shownScreen = texture;
    }
    // Every step is counted in fades, but only the last adds an event, so an overlay's 25 steps
    // leave a single "fade" in events.
    void FadeStep(bool last) override
    {
        ++fades;
        if (last)
            events.push_back("fade");
    }
    void BeginLoadPass() override { events.push_back("loadpass"); }
    void Finish() override { ++finishes; }
    void ProgressBar(uint32_t texture, float fraction) override
    {
        progress.push_back(fraction);
        barTexture = texture;
    }
    void EndLoad() override { events.push_back("end"); }
    void FinishFreshLoad() override { events.push_back("fresh"); }
    void SetAmbient(const float rgba[4]) override { ambient.assign(rgba, rgba + 4); }

    static constexpr uint32_t kPlaceholder = 999;
    uint32_t nextId = 1;
    std::map<uint32_t, std::string> names;
    std::vector<std::string> loaded;
    std::vector<uint32_t> released;
    std::vector<uint32_t> repeated;
    std::vector<std::string> events;
    std::vector<float> progress;
    std::vector<float> ambient;
    uint32_t shownScreen = 0;
    uint32_t barTexture = 0;
    int fades = 0;
    int finishes = 0;
};

class LoaderTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        g_Rooms.Clear();
        g_RoomsDefined = 0;
        InstallRoomScenePorts(); // the real rooms instead of the fake
        InstallSceneLoader();
        SetSceneLoadGraphics(&graphics);
        g_InitialLoad = 0;
        g_LoadingScreenTexture = 0;
        g_SkyTexture = 0;
        g_CloudTexture = 0;
        g_Renderer.camera = CZCamera{};
        g_Renderer.fogEnabled = 0;
        // It is taken before the folder source is added, so TearDown's truncation also drops any
        // sources that a scene's resources element adds.
        sourcesBefore = int(rcList.size());
        // The process id and a per-process serial keep the folders of concurrent test processes
        // and of successive tests apart.
        folder = std::filesystem::temp_directory_path() /
                 ("qel_loader_" + std::to_string(getpid()) + "_" + std::to_string(++Serial()));
        std::filesystem::create_directories(folder);
        AddPathSource(folder.string().c_str());
    }

    void TearDown() override
    {
        scene.DeleteAllObjects();
        g_Rooms.Clear();
        // The recorder is unhooked before graphics, a member, is destroyed with the fixture.
        SetSceneLoadGraphics(nullptr);
        TruncateFileSources(sourcesBefore);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        g_InitialLoad = 0;
        SceneTest::TearDown();
    }

    static int& Serial()
    {
        static int n = 0;
        return n;
    }

    void Write(const std::string& name, const std::string& text) const
    {
        // Binary mode writes the text byte for byte, so tests can place zero bytes and exact cut
        // points.
        std::ofstream(folder / name, std::ios::binary) << text;
    }

    // A fresh load (as after SCENE.Delete) of a file of the folder.
    void FreshLoad(const std::string& name)
    {
        // Zero makes SceneLoadLevel take the fresh-load path; once a load finishes it is 1, and a
        // further direct call is an overlay.
        g_InitialLoad = 0;
        SceneLoadLevel(scene, name.c_str());
    }

    // An object element with one bone at x.
    static std::string Object(const std::string& name, const std::string& attrs = "", float x = 0.0f,
                              const std::string& parts = "")
    {
        // attrs lands inside the object start tag and parts after the position element;
        // std::to_string writes x with six decimals, for example 5.000000.
        return "<object name=\"" + name + "\" " + attrs + "><position bonecount=\"1\"><bones><bone bone_id=\"0\">" +
               "<position x=\"" + std::to_string(x) + "\" y=\"0\" z=\"0\"/><bbox x=\"1\" y=\"1\" z=\"1\"/>" +
               "</bone></bones></position>" + parts + "</object>";
    }

    static std::string Scene(const std::string& body, const std::string& attrs = "")
    {
        return "<scene " + attrs + ">" + body + "</scene>";
    }

    RecordingLoadGraphics graphics;
    std::filesystem::path folder;
    int sourcesBefore = 0;
};

} // namespace scene_test
