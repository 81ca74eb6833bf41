#pragma once
// The sound system over OpenAL: 1,024 buffer records (Ogg Vorbis files,
// whole or streamed), 8 volume groups and 1,024 source slots (slot 0 is
// never used: index 0 means "no source"). Sources may follow a scene object
// (by its 32-bit handle), fade with distance, be confined to a clip box and
// loop with a delay; streams are refilled from the update.
//
// Threads: the window's thread does everything; a watchdog thread runs the
// update when the main loop has not done so for more than 500 ms. One mutex
// guards the tables: every operation holds it for its whole run and the
// watchdog only try-locks it, so an update never runs inside another
// operation's table writes. Lock order: this mutex before the engine lock
// (log, console notices, scene messages); nothing that holds the engine lock
// calls into the sound system.
//
// Environments: with the "EAX2.0" extension the listener preset goes to
// EAXSet; otherwise, with EFX (OpenAL Soft), the 26 EAX 2.0 environments map
// in order to the EFX reverb presets on one auxiliary slot that every source
// sends to.

#include "core/maths.h"
#include "sound/sound_buffer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// OpenAL's device and context (AL/alc.h names them ALCdevice, ALCcontext).
struct ALCdevice_struct;
struct ALCcontext_struct;
struct CZConsoleVar;
class CZSoundSystem;

constexpr int kSoundBuffers = 1024;
constexpr int kSoundGroups = 8;
constexpr int kSoundSources = 1024;
constexpr float DEAF_DISTANCE = 2500.0f;
constexpr float kSoundNearDistance = 500.0f;
constexpr float kSoundFadeSpan = 2000.0f;
constexpr uint32_t kWatchdogPeriodMs = 600;
constexpr uint32_t kWatchdogThresholdMs = 500;
constexpr int kSoundEnvironments = 26;

// CreateSource flags.
enum : int32_t {
    SND_DEFAULT = 0,
    SND_STREAMING = 1,
    SND_LOOPING = 2,
    SND_RELATIVE = 4,
    SND_PERSISTENT = 8,
    SND_FULL_FADE = 16, // a looping positional source starts at fade 1
};
enum : int32_t { SND_GRP_MUSIC = 0, SND_GRP_INTERFACE = 1, SND_GRP_AMBIENT = 2, SND_GRP_PLAYER = 3, SND_GRP_MONSTERS = 4 };
constexpr int32_t SND_ENV_DEFAULT = -1;

// What the sound system asks of the scene above it: the one seam between the
// two libraries (the sound library includes nothing of the scene). A source
// names its owner by a 32-bit handle only. The scene fills these
// (SceneSoundHooks in duravo/sound_scene.h) and the program installs them;
// tests put their own. Unset, sources follow no owner and tell none.
struct CZSoundSceneHooks {
    // The owner's root bone centre in world space and its rotation; false
    // when the handle names no object with bones.
    bool (*ownerPlacement)(uint32_t owner, vec3_t& position, quat_t& rotation) = nullptr;
    // Posts EM_SOUND to the owner with the source's position and index.
    void (*notifyOwner)(uint32_t owner, const vec3_t& position, uint32_t index) = nullptr;
};

struct CZSoundGroup {
    float volume = 1.0f;
    float savedVolume = 1.0f;
    uint8_t unmuted = 1;
    uint32_t id = 0;

    // Stores v and re-sends the gain of every source of the group.
    void SetVolume(float v);
    CZSoundSystem* system = nullptr;
};

class CZSoundSource {
public:
    // Binds a buffer (the slot's previous state is deleted first).
    bool SetBuffer(CZSoundBuffer* buffer);
    void Delete();
    void Play();
    void Stop();
    // Reads the AL state; true while playing. A source that was playing and
    // stopped notifies its owner.
    bool PollState();
    void Update();
    void SetVolume(float v);
    void SetFade(float f);
    void SetPosition(const vec3_t& p, bool positional);
    void SetClipBox(const vec3_t& offset, const quat_t& rotation, const vec3_t& size);
    // The bound buffer's name while live with a buffer, else null.
    const char* GetSoundName() const;

    uint32_t state = 0; // AL_INITIAL, AL_PLAYING, AL_PAUSED or AL_STOPPED
    uint32_t stamp = 0;
    uint32_t owner = 0; // scene object handle, 0 for none
    CZSoundBuffer* buffer = nullptr;
    int32_t queued = 0;
    uint8_t positional = 1;
    vec3_t position;
    vec3_t clipOffset;
    quat_t orientation;
    vec3_t clipSize;
    float fade = 1.0f;
    uint32_t al = 0;
    uint32_t group = 0;
    uint32_t index = 0;
    uint8_t looping = 0;
    uint32_t loopDelay = 0;
    uint8_t autoDelete = 0;
    float volume = 1.0f;
    uint8_t live = 0;
    // Counts the bindings of the slot: a holder of (index, generation) can
    // tell its source from a later one in the same slot.
    uint32_t generation = 0;

    CZSoundSystem* system = nullptr;

private:
    friend class CZSoundSystem;
    bool Prepare();
    bool CreateHandle();
    void SendGain();
    // The distance used for fading: to the listener, or twice the deaf
    // distance when the listener is outside the clip box.
    float AudibleDistance() const;
    void FollowOwner();
    void NotifyOwner();
};

class CZSoundSystem {
public:
    // Builds the tables; starts the watchdog unless told not to (tests drive
    // it through WatchdogTick).
    explicit CZSoundSystem(bool startWatchdog = true);
    ~CZSoundSystem();
    CZSoundSystem(const CZSoundSystem&) = delete;
    CZSoundSystem& operator=(const CZSoundSystem&) = delete;

    // Opens the device chosen by `snd_device` (or the default), makes the
    // context, sets volumes and the environment path. False without device
    // or context: the system stays callable and silent.
    bool Init();
    // Tests: a loopback device whose output is pulled with RenderLoopback,
    // so that time passes only when the test says. `monoSources` limits the
    // implementation's sources (0: its default).
    bool InitLoopback(int rate, int monoSources = 0);
    // Renders `frames` stereo 16-bit frames of a loopback device.
    void RenderLoopback(int16_t* out, int frames);
    void Shutdown();

    // Once per frame from the scene tick (frame time), and from the watchdog.
    void Update(uint32_t now);
    // One watchdog check: when the clock has moved more than 500 ms past the
    // last update, an update runs if nothing else holds the tables. True when
    // it ran.
    bool WatchdogTick();

    void SetListenerPosition(float x, float y, float z);
    void SetListenerOrientation(const vec3_t& forward, const vec3_t& up);
    void SetDefaultEnvironment(int environment);

    // The script functions of the `sound` object.
    void GroupSolo(int group);
    void GroupUnsolo();
    void GroupVolume(int group, float volume);
    void MasterVolume(float volume);
    int CreateSource(uint32_t owner, const char* fileName, int group, int flags, int loopDelay, const vec3_t& pos,
                     float volume = 1.0f);
    void PlaySource(int source, bool fromStart);
    void StopSource(int source);
    void DeleteSource(int source);
    void SetEnvironment(int environment);

    void DeleteOwnerSources(uint32_t owner);
    void DeleteAllSounds();

    // A source held by (index, generation): its state, its poll, its name,
    // its clip box and volume, each a no-op (false, null) when the slot was
    // freed or bound again since.
    uint32_t SourceGeneration(int source);
    bool PollSource(int source, uint32_t generation);
    bool SourceSoundName(int source, uint32_t generation, char* out, size_t outSize);
    void SetSourceClipBox(int source, uint32_t generation, const vec3_t& offset, const quat_t& rotation,
                          const vec3_t& size);
    void SetSourceVolume(int source, float volume);

    // Tests and the debug figure: direct looks at the tables. Callers hold
    // Lock() while they look when the watchdog may be running.
    CZSoundSource& Source(int i) { return sources[i]; }
    CZSoundBuffer& Buffer(int i) { return buffers[i]; }
    CZSoundGroup& Group(int i) { return groups[i]; }
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(m_mutex); }
    bool HasDevice() const { return device != nullptr; }
    bool HasEnvironments() const { return eaxPresent || m_efx.present; }
    // The decay time of the reverb now in force (EFX path), 0 without.
    float EnvironmentDecayTime();
    // The number of updates that ran, and the most that ever ran at once.
    uint64_t UpdateCount() const { return m_updates.load(); }
    int MaxConcurrentUpdates() const { return m_maxInside.load(); }

    // Installs what the system asks of the scene, under the tables' lock
    // (the watchdog may be running).
    void SetSceneHooks(const CZSoundSceneHooks& sceneHooks);

    // The injected clock of the watchdog (timeGetTime by default).
    std::function<uint32_t()> clock;
    CZSoundSceneHooks hooks;

    ALCdevice_struct* device = nullptr;
    ALCcontext_struct* context = nullptr;
    uint32_t eaxPresent = 0;
    void* eaxSet = nullptr;
    void* eaxGet = nullptr;
    uint32_t lastCreated = 0;
    int32_t solo = -1;
    int32_t currentEnvironment = -1;
    int32_t defaultEnvironment = 0;
    float masterVolume = 0.0f; // the master gain last set
    vec3_t listener;
    // The time given to the last update (ms).
    std::atomic<uint32_t> lastUpdate{0};

private:
    friend class CZSoundSource;
    friend struct CZSoundGroup;
    bool FinishInit();
    void ApplyEnvironment(int environment);
    CZSoundSource* AllocSource(const char* fileName, int group, bool streaming);
    CZSoundSource* LiveSource(int source);
    void UpdateLocked(uint32_t now, bool fromWatchdog);
    void ApplyConsoleVariables();
    void WatchdogLoop();
    void SetupEfx();
    void ReleaseEfx();

    std::unique_ptr<CZSoundBuffer[]> buffers;
    std::unique_ptr<CZSoundGroup[]> groups;
    std::unique_ptr<CZSoundSource[]> sources;

    std::recursive_mutex m_mutex;
    // The frame clock of the last main-thread update: it stamps starts and
    // stops (a watchdog update leaves it, as the stalled frame clock would).
    uint32_t m_frameTime = 0;
    std::thread m_watchdog;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_fromWatchdog = false; // the running update is the watchdog's
    bool m_loopback = false;
    std::atomic<uint64_t> m_updates{0};
    std::atomic<int> m_inside{0};
    std::atomic<int> m_maxInside{0};

    struct Efx {
        bool present = false;
        uint32_t slot = 0;
        uint32_t effect = 0;
        bool eaxReverb = false;
    } m_efx;

    CZConsoleVar* m_volumeVar = nullptr;
    CZConsoleVar* m_musicVar = nullptr;
    CZConsoleVar* m_soundVar = nullptr;
};

// Null until the shell creates the system; stays set when Init fails.
extern CZSoundSystem* g_SoundSystem;
