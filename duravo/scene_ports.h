#pragma once
// What the scene needs from its neighbours (renderer, models and physics,
// scene elements, sound, rooms, resource stores, the scene loader), each as
// a narrow interface. Every interface has a do-nothing default, so the scene
// works before a neighbour exists; a subsystem installs its implementation at
// start-up and tests install fakes. Installing null restores the default.

#include "core/maths.h"

#include <cstdint>
#include <functional>
#include <vector>

class CZAniLink;
class CZGameObject;
class CZLink;
class CZScene;
class SerialStream;

class CZSceneSoundPort {
public:
    virtual ~CZSceneSoundPort() = default;
    // Deletes every live source the object owns (its immediate deletion).
    virtual void DeleteOwnerSources(CZLink* owner) {}
    // Deletes all sources and buffers (unload).
    virtual void DeleteAllSounds() {}
    // The tick's listener step: the environment preset of the room that now
    // holds the camera, the listener's place and orientation, and the
    // per-frame update with the frame time (ms).
    virtual void SetDefaultEnvironment(int environment) {}
    virtual void SetListenerPosition(const vec3_t& position) {}
    virtual void SetListenerOrientation(const vec3_t& forward, const vec3_t& up) {}
    virtual void Update(uint32_t timeMs) {}
};

class CZScenePhysicsPort {
public:
    virtual ~CZScenePhysicsPort() = default;
    // Unload: deletes the gib bodies, frees the shared buffer, zeroes the
    // rigid-body and ragdoll counts.
    virtual void ClearWorld() {}
    // Pushes the body of a physics animation.
    virtual void ApplyPhysicsImpulse(CZAniLink* physicsAnimation, const vec3_t& direction, int point,
                                     float force, bool upOnly)
    {
    }
    // One fixed step of 33 ms of every body (the tick's physics phase).
    virtual void StepWorld() {}
    // The part of a step not yet simulated (accumulator / 33), for
    // interpolation.
    virtual void SetFrameTime(float fraction) {}
    // The gib fountain of that name at a world point throws its pieces (the
    // pool's gib objects named after it) as gibs of the kind; the number
    // thrown.
    virtual int32_t ThrowGibs(const vec3_t& at, int32_t kind, const char* fountain) { return 0; }
};

class CZSceneRenderPort {
public:
    virtual ~CZSceneRenderPort() = default;
    // Draws the frame. Objects and their animations are updated with the
    // frame stamp while they are drawn. The default updates every listed
    // object and clears the window.
    virtual void RenderFrame(CZScene& scene, uint32_t stamp);
    // Full unload: frees the level lightmap.
    virtual void ReleaseLevelLightmap() {}
};

class CZSceneEffectsPort {
public:
    virtual ~CZSceneEffectsPort() = default;
    // Full unload: re-creates the blood decal resources and, when the grass
    // field exists, marks all its cells dirty.
    virtual void ResetForUnload() {}
    // Clones the named pool object onto the owner at a bone (or at a mesh
    // triangle, leaving a mark of the given kind unless it is -1).
    virtual CZGameObject* SpawnObjectAtBone(CZGameObject* owner, const vec3_t& position, const char* poolName,
                                            int bone, int triangle, int markKind)
    {
        return nullptr;
    }
    // Each CDATA block of a scene file's `wallmarks` element, as a stream in
    // load direction: restores the wall marks.
    virtual void RestoreWallMarks(SerialStream& marks) {}
    // After a fresh load with the grass field made and r_grass set:
    // rebuilds the field around the eye.
    virtual void RebuildGrowField() {}
};

class CZSceneModelsPort {
public:
    virtual ~CZSceneModelsPort() = default;
    // The mesh name of a model level-of-detail part (class 11), or null.
    virtual const char* Lod3MeshName(const CZLink* part) { return nullptr; }
};

class CZSceneRoomsPort {
public:
    virtual ~CZSceneRoomsPort() = default;
    // Takes the object out of one room's object table (0-based index).
    virtual void RemoveObject(int room, CZGameObject* object) {}
    // Destroys every room.
    virtual void Clear() {}
};

// One resource store (mesh cache, material library, texture manager,
// animation-sequence cache) as the unload sees it.
class CZSceneResourceStore {
public:
    virtual ~CZSceneResourceStore() = default;
    // Frees what nothing references.
    virtual void FreeUnused() {}
    // Every entry still in use, with its use count.
    virtual void ForEachUsed(const std::function<void(const char* name, int uses)>& visit) {}
    // Frees everything.
    virtual void Clear() {}
};

enum SceneStore { STORE_MESHES = 0, STORE_MATERIALS, STORE_TEXTURES, STORE_ANIMATIONS, STORE_COUNT };

// What came of the save a request asked for: written (the tick says it was
// saved), failed (the tick says the save failed), or not made because
// nothing may be saved at this moment (the save games said why; the tick
// says nothing).
enum class SaveOutcome { kWritten, kFailed, kNotMade };

class CZScenePorts {
public:
    CZSceneSoundPort& Sound() { return m_sound ? *m_sound : m_defaultSound; }
    CZScenePhysicsPort& Physics() { return m_physics ? *m_physics : m_defaultPhysics; }
    CZSceneRenderPort& Render() { return m_render ? *m_render : m_defaultRender; }
    CZSceneEffectsPort& Effects() { return m_effects ? *m_effects : m_defaultEffects; }
    CZSceneModelsPort& Models() { return m_models ? *m_models : m_defaultModels; }
    CZSceneRoomsPort& Rooms() { return m_rooms ? *m_rooms : m_defaultRooms; }
    CZSceneResourceStore& Store(SceneStore s) { return m_stores[s] ? *m_stores[s] : m_defaultStore; }

    // Sound, render, rooms and the material and texture stores are filled
    // inside the scene's library (InstallSceneServices) only as test seams:
    // tests install fakes of them. The others are filled by the libraries
    // built on this one (physics, effects, models and their mesh store, the
    // animation store).
    void SetSound(CZSceneSoundPort* p) { m_sound = p; }
    void SetPhysics(CZScenePhysicsPort* p) { m_physics = p; }
    void SetRender(CZSceneRenderPort* p) { m_render = p; }
    void SetEffects(CZSceneEffectsPort* p) { m_effects = p; }
    void SetModels(CZSceneModelsPort* p) { m_models = p; }
    void SetRooms(CZSceneRoomsPort* p) { m_rooms = p; }
    void SetStore(SceneStore s, CZSceneResourceStore* p) { m_stores[s] = p; }

    // Message 2048 with lparam 0: load the scene file the scene names (the
    // scene file loader). Without it the scene only restarts its frame count.
    // A test seam (tests replace the loader); InstallSceneLoader fills it.
    std::function<void(const char* fileName)> loadScene;
    // Message 2048 with lparam 1: restore the saved game of the load slot.
    std::function<void(int slot)> loadGame;
    // The tick's quick-save and quick-load keys, and the save game a request
    // asked for (what came of it: the tick tells the player).
    std::function<void()> quickSave;
    std::function<void()> quickLoad;
    std::function<SaveOutcome()> saveGame;
    // Reads the current viewport from the back buffer into width x height
    // 4-byte pixels (a screenshot or video frame); false when it cannot.
    // A test seam (tests hand in their own pixels); InstallSceneServices fills it.
    std::function<bool(int32_t width, int32_t height, uint8_t* out)> captureScreen;
    // SCENE.Delete with exactly 255: release the sky and cloud textures.
    // A test seam (tests count the releases); InstallSceneLoader fills it.
    std::function<void()> releaseSkyTextures;
    // Unload: keep only the first n file sources (default: the file
    // system's TruncateFileSources). Set only by tests and the rooms
    // benchmark, whose repeated unloads must keep their own file sources.
    std::function<void(int keep)> truncateFileSources;

    // Every port and hook back to its default.
    void Reset();

private:
    CZSceneSoundPort* m_sound = nullptr;
    CZScenePhysicsPort* m_physics = nullptr;
    CZSceneRenderPort* m_render = nullptr;
    CZSceneEffectsPort* m_effects = nullptr;
    CZSceneModelsPort* m_models = nullptr;
    CZSceneRoomsPort* m_rooms = nullptr;
    CZSceneResourceStore* m_stores[STORE_COUNT] = {};

    CZSceneSoundPort m_defaultSound;
    CZScenePhysicsPort m_defaultPhysics;
    CZSceneRenderPort m_defaultRender;
    CZSceneEffectsPort m_defaultEffects;
    CZSceneModelsPort m_defaultModels;
    CZSceneRoomsPort m_defaultRooms;
    CZSceneResourceStore m_defaultStore;
};

CZScenePorts& ScenePorts();

// Makes the renderer's material library and texture manager the scene's
// material and texture stores: an unload frees what nothing uses any more.
void InstallRenderStores();
