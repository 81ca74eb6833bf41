#pragma once
// Headless scene fixture: a scene with fake renderer, physics, sound and
// rooms, and controllers that record every message they get.

#include "core/console.h"
#include "core/log.h"
#include "duravo/controller.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "duravo/scene_ports.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace scene_test {

// One delivered message as a test looks at it.
struct Delivery {
    handle_t target;
    std::string object; // the owner's name at delivery
    int32_t code;
    int32_t lparam;
    int32_t rparam;
    int32_t frame; // the fixture's frame number
};

inline std::vector<Delivery>& Deliveries()
{
    static std::vector<Delivery> log;
    return log;
}

inline int32_t& CurrentFrame()
{
    static int32_t frame = 0;
    return frame;
}

// Records every message; an optional reaction runs after recording.
class RecordingController : public CZController {
public:
    void HandleMessage(message* m) override
    {
        Deliveries().push_back({m->p_target, owner ? owner->name : "", m->message_id, m->lparam, m->rparam,
                                CurrentFrame()});
        if (onMessage)
            onMessage(*m);
    }
    CZController* Clone() const override { return new RecordingController; }

    std::function<void(const message&)> onMessage;
};

class FakeRender : public CZSceneRenderPort {
public:
    void RenderFrame(CZScene& scene, uint32_t stamp) override
    {
        ++frames;
        lastStamp = stamp;
        // Like the real renderer: objects are updated while drawn.
        std::vector<handle_t> objects;
        for (const SceneObjectList* list :
             {&scene.static_objects, &scene.dynamic_objects, &scene.interface_objects})
            for (int32_t i = 0; i < list->Count(); ++i)
                objects.push_back((*list)[i]->Handle());
        for (handle_t h : objects)
            if (CZLink* l = ResolveLink(h))
                UpdateLinkTree(l, stamp);
    }
    void ReleaseLevelLightmap() override { ++lightmapReleases; }

    int frames = 0;
    uint32_t lastStamp = 0;
    int lightmapReleases = 0;
};

class FakeSound : public CZSceneSoundPort {
public:
    void DeleteOwnerSources(CZLink* owner) override { ownerDeletes.push_back(owner); }
    void DeleteAllSounds() override { ++deleteAll; }

    std::vector<CZLink*> ownerDeletes;
    int deleteAll = 0;
};

class FakePhysics : public CZScenePhysicsPort {
public:
    struct Impulse {
        CZAniLink* animation;
        vec3_t direction;
        int point;
        float force;
        bool upOnly;
    };
    void ClearWorld() override { ++clears; }
    void ApplyPhysicsImpulse(CZAniLink* a, const vec3_t& d, int point, float force, bool upOnly) override
    {
        impulses.push_back({a, d, point, force, upOnly});
    }

    int clears = 0;
    std::vector<Impulse> impulses;
};

class FakeRooms : public CZSceneRoomsPort {
public:
    void RemoveObject(int room, CZGameObject* obj) override { removed.push_back({room, obj}); }
    void Clear() override { ++clears; }

    std::vector<std::pair<int, CZGameObject*>> removed;
    int clears = 0;
};

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLogEcho(false);
        Deliveries().clear();
        CurrentFrame() = 0;
        g_GameTime = 0;
        g_FrameTime = 0;
        g_FrameCounter = 0;
        g_Scene = &scene;
        ScenePorts().Reset();
        ScenePorts().SetRender(&render);
        ScenePorts().SetSound(&sound);
        ScenePorts().SetPhysics(&physics);
        ScenePorts().SetRooms(&rooms);
        SetScriptControllerMaker(nullptr);
        SetGameSpeed(1.0f);
        now = 1000;
        scene.AdvanceGameTime(now, 1.0f); // a first frame measured from a real previous one
        g_GameTime = 0;
    }

    void TearDown() override
    {
        scene.DeleteAllObjects();
        g_Scene = nullptr;
        ScenePorts().Reset();
        SetScriptControllerMaker(nullptr);
        SetGameSpeed(1.0f);
        SetLogEcho(true);
    }

    static void SetGameSpeed(float speed)
    {
        if (!g_Console.FindVar("m_gamespeed"))
            g_Console.AddFloatVar("m_gamespeed", 1.0f, nullptr);
        g_Console.SetFloat("m_gamespeed", speed);
    }

    // One frame `ms` milliseconds after the last.
    void Frame(uint32_t ms = 40)
    {
        ++CurrentFrame();
        now += ms;
        scene.Frame(now);
    }

    // A game object with one bone at z, a recording controller and a name,
    // listed with the SCENE.Add code (-1: not listed).
    CZGameObject* MakeObject(const char* name, int addAs = ADD_DYNAMIC, float z = 0.0f, bool recorder = true)
    {
        auto* obj = new CZGameObject;
        obj->SetName(name);
        obj->SetBoneCount(1);
        obj->bones[0].position.z = z;
        if (recorder) {
            obj->controller = new RecordingController;
            obj->controller->SetOwner(obj);
        }
        if (addAs >= 0)
            scene.Add(obj, addAs);
        return obj;
    }

    static RecordingController* Recorder(CZGameObject* obj)
    {
        return obj ? dynamic_cast<RecordingController*>(obj->controller) : nullptr;
    }

    // Deliveries of one code to one object name.
    static int CountDelivered(const std::string& object, int32_t code)
    {
        int n = 0;
        for (const Delivery& d : Deliveries())
            if (d.object == object && d.code == code)
                ++n;
        return n;
    }

    CZScene scene;
    FakeRender render;
    FakeSound sound;
    FakePhysics physics;
    FakeRooms rooms;
    uint32_t now = 0;
};

} // namespace scene_test
