/*
 * Runs a sound system on OpenAL: CZSoundSystem owns fixed tables of buffers, groups and sources,
 * and each source record plays one CZSoundBuffer that it holds through the buffer's use count.
 * Public system methods take the recursive mutex and then work on source records; slot 0 is never
 * handed out, so 0 doubles as the failure result. Each frame Update stores the frame time and
 * walks the live sources, and a watchdog thread runs the same update path when the window's thread
 * has not updated for too long. Room environments go through EAXSet when the EAX 2.0 extension
 * exists, otherwise through an EFX reverb in an auxiliary slot that every source sends to. Init or
 * InitLoopback must run first; both end in FinishInit.
 */
#include "sound/sound_system.h"

#include "core/clock.h"
#include "core/console.h"
#include "core/cp1251.h"
#include "core/log.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

#include <cstring>

CZSoundSystem* g_SoundSystem = nullptr;

namespace {

// The 26 listener environments of EAX 2.0, in their order, as EFX reverb
// presets.
const EFXEAXREVERBPROPERTIES kEnvironmentPresets[kSoundEnvironments] = {
    EFX_REVERB_PRESET_GENERIC,       EFX_REVERB_PRESET_PADDEDCELL, EFX_REVERB_PRESET_ROOM,
    EFX_REVERB_PRESET_BATHROOM,      EFX_REVERB_PRESET_LIVINGROOM, EFX_REVERB_PRESET_STONEROOM,
    EFX_REVERB_PRESET_AUDITORIUM,    EFX_REVERB_PRESET_CONCERTHALL, EFX_REVERB_PRESET_CAVE,
    EFX_REVERB_PRESET_ARENA,         EFX_REVERB_PRESET_HANGAR,     EFX_REVERB_PRESET_CARPETEDHALLWAY,
    EFX_REVERB_PRESET_HALLWAY,       EFX_REVERB_PRESET_STONECORRIDOR, EFX_REVERB_PRESET_ALLEY,
    EFX_REVERB_PRESET_FOREST,        EFX_REVERB_PRESET_CITY,       EFX_REVERB_PRESET_MOUNTAINS,
    EFX_REVERB_PRESET_QUARRY,        EFX_REVERB_PRESET_PLAIN,      EFX_REVERB_PRESET_PARKINGLOT,
    EFX_REVERB_PRESET_SEWERPIPE,     EFX_REVERB_PRESET_UNDERWATER, EFX_REVERB_PRESET_DRUGGED,
    EFX_REVERB_PRESET_DIZZY,         EFX_REVERB_PRESET_PSYCHOTIC,
};

// The EAX 2.0 listener property set and its environment property.
const unsigned char kEax20ListenerProperties[16] = {0x6f, 0xea, 0x6a, 0x03, 0x32, 0xf4, 0x2f, 0x41,
                                                    0x8a, 0x4a, 0xe4, 0xb9, 0x9f, 0x91, 0x99, 0x31};
// Passed as the property id to the function fetched as "EAXSet", called through EaxSetFn in
// ApplyEnvironment with a 4-byte ALuint value.
constexpr ALuint kEaxListenerEnvironment = 11;
using EaxSetFn = ALenum (*)(const void* propertySet, ALuint property, ALuint source, ALvoid* value, ALuint size);

// Clamps into 0..1 and writes the clamped value back.
float ClampVar(CZConsoleVar* v)
{
    if (v->value < 0.0f)
        v->value = 0.0f;
    if (v->value > 1.0f)
        v->value = 1.0f;
    // ApplyConsoleVariables doubles this for the master volume: a typed snd_volume of 3 is stored
    // back as 1 and gives a listener gain of 2.
    return v->value;
}

// Group ids index groups[], which has kSoundGroups entries; callers log any other id and ignore
// it.
bool ValidGroup(int group) { return group >= 0 && group < kSoundGroups; }

} // namespace

// ---- groups ---------------------------------------------------------------------------

void CZSoundGroup::SetVolume(float v)
{
    // Stored first because SendGain reads the group volume back through system->groups. Every
    // source of the group gets its gain resent, live or not; SendGain skips records without an AL
    // source. Without a system link only the value is kept.
    volume = v;
    if (!system)
        return;
    for (int i = 1; i < kSoundSources; ++i) {
        CZSoundSource& s = system->sources[i];
        if (s.group == id)
            s.SetVolume(s.volume);
    }
}

// ---- sources --------------------------------------------------------------------------

void CZSoundSource::SendGain()
{
    // Gain is source volume x distance fade x group volume, e.g. 0.5 x 0.8 x 0.8 = 0.32; the
    // master volume is applied separately as the listener gain. Without an AL source only the
    // fields change, and Prepare sends the same product later.
    if (al)
        alSourcef(al, AL_GAIN, volume * fade * system->groups[group].volume);
}

void CZSoundSource::SetVolume(float v)
{
    volume = v;
    SendGain();
}

void CZSoundSource::SetFade(float f)
{
    fade = f;
    SendGain();
}

void CZSoundSource::SetPosition(const vec3_t& p, bool isPositional)
{
    // Kept in fields so Prepare can apply them when the AL source is made. A non-positional source
    // is listener-relative, so its position is an offset from the listener.
    position = p;
    positional = isPositional ? 1 : 0;
    if (al) {
        alSourcei(al, AL_SOURCE_RELATIVE, positional ? AL_FALSE : AL_TRUE);
        alSource3f(al, AL_POSITION, p.x, p.y, p.z);
    }
}

void CZSoundSource::SetClipBox(const vec3_t& offset, const quat_t& rotation, const vec3_t& size)
{
    // Only stored: AudibleDistance uses them, and the box counts only when clipSize.x is above
    // zero.
    clipOffset = offset;
    orientation = rotation;
    clipSize = size;
}

const char* CZSoundSource::GetSoundName() const { return live && buffer ? buffer->name : nullptr; }

// Delete releases any previous buffer and AL source first, so a record never counts towards two
// buffers' use counts. On a null buffer the record is left not live.
bool CZSoundSource::SetBuffer(CZSoundBuffer* b)
{
    Delete();
    looping = 0;
    loopDelay = 0;
    autoDelete = 0;
    volume = 1.0f;
    fade = 1.0f;
    buffer = b;
    if (!b) {
        WriteLog(Ru("На источник назначен несуществующий буфер"));
        return false;
    }
    // A streaming buffer another source still counts as in use is rewound, so this source starts
    // at the first sample.
    if (b->streaming && b->useCount > 0)
        b->Rewind();
    ++b->useCount;
    live = 1;
    // Bumping the generation makes any (index, generation) pair taken before this bind stop
    // matching in PollSource, SourceSoundName and SetSourceClipBox.
    ++generation;
    state = AL_INITIAL;
    return true;
}

void CZSoundSource::Delete()
{
    // Only the use count drops, never below zero; the buffer stays loaded so a later source can
    // find it by name. Since buffer is cleared here, the Stop below leaves the buffer's AL handles
    // and position alone.
    if (buffer) {
        if (buffer->useCount > 0)
            --buffer->useCount;
        buffer = nullptr;
    }
    if (live) {
        // Cleared before Stop because Stop calls Delete for auto-delete one-shots, which would
        // re-enter this method.
        autoDelete = 0;
        if (state == AL_PLAYING)
            Stop();
        looping = 0;
        loopDelay = 0;
        if (al)
            alDeleteSources(1, &al);
        alGetError();
        ++generation;
    }
    // These resets run for records that were never live too, so AllocSource can call Delete to get
    // a clean record.
    al = 0;
    live = 0;
    positional = 1;
    owner = 0;
    clipSize = vec3_t();
    clipOffset = vec3_t();
    orientation = quat_t();
}

// Straight distance to the listener, unless a clip box is set: the listener is moved into the
// box's frame, built from position, orientation and clipOffset, and clipSize works as a
// half-extent per axis. With clipSize (5,5,5) and the listener at local (6,0,0), the result
// becomes 2 x DEAF_DISTANCE x volume, past the DEAF_DISTANCE x volume cutoff, so the source is
// treated as out of range.
float CZSoundSource::AudibleDistance() const
{
    float d = (position - system->listener).Len();
    if (clipSize.x > 0.0f) {
        mat4_t box;
        box.MatrixSetTranslation(position);
        orientation.QuatToMatrix(box);
        box.MatrixTranslate(clipOffset);
        const vec3_t local = box.Mat4InverseTransformPoint(system->listener);
        if (FloatAbs(local.x) > clipSize.x || FloatAbs(local.y) > clipSize.y || FloatAbs(local.z) > clipSize.z)
            d = 2.0f * DEAF_DISTANCE * volume;
    }
    return d;
}

void CZSoundSource::Play()
{
    if (state == AL_PLAYING) {
        WriteLog("Info in CZSoundSource::Play: state == AL_PLAYING");
        return;
    }
    // The audible range scales with volume: a source at volume 2 is heard twice as far. Out of
    // range, a looping source is stopped so that Update retries it after loopDelay, an auto-delete
    // one-shot is freed, and a persistent one-shot just does not start.
    if (positional) {
        const float d = AudibleDistance();
        if (DEAF_DISTANCE * volume < d) {
            if (looping) {
                if (state != AL_STOPPED)
                    WriteLog("Info in CZSoundSource::Play: distance > DEAF_DISTANCE * volume");
                Stop();
            } else if (autoDelete) {
                Delete();
            }
            return;
        }
        // Fade falls linearly to 0 at d = DEAF_DISTANCE x volume. Inside kSoundNearDistance x
        // volume fade keeps its old value. It is assigned directly because the AL source may not
        // exist yet; Prepare sends the gain.
        if (kSoundNearDistance * volume < d)
            fade = (DEAF_DISTANCE - d / volume) / kSoundFadeSpan;
    }
    if (!buffer) {
        g_Console.Notify(2, "No buffer assigned");
        return;
    }
    // Upload first: Prepare binds buffer->al[0] for a static buffer, so the AL buffer names must
    // exist before it runs.
    if (!buffer->Upload() || !Prepare())
        return;
    // Each of the three streaming buffers gets the first chunks before playback starts. queued
    // counts buffers whose chunk has not yet come back as the end of the data.
    if (buffer->streaming) {
        for (int i = 0; i < 3; ++i) {
            buffer->StreamChunk(buffer->al[i]);
            alSourceQueueBuffers(al, 1, &buffer->al[i]);
        }
        queued = 3;
    } else if (looping && loopDelay == 0) {
        alSourcei(al, AL_LOOPING, AL_TRUE);
    }
    alSourcePlay(al);
    alGetError();
    state = AL_PLAYING;
    stamp = system->m_frameTime;
}

// An existing AL source is kept as it is. A new one gets every stored property, because the
// setters only reach OpenAL while a handle exists. Reference distance 100 and rolloff 0.1 feed the
// inverse distance model set in FinishInit.
bool CZSoundSource::Prepare()
{
    if (al)
        return true;
    if (!CreateHandle())
        return false;
    if (!buffer->streaming)
        alSourcei(al, AL_BUFFER, ALint(buffer->al[0]));
    alSourcei(al, AL_LOOPING, AL_FALSE);
    alSourcef(al, AL_REFERENCE_DISTANCE, 100.0f);
    alSourcef(al, AL_ROLLOFF_FACTOR, 0.1f);
    alSourcef(al, AL_GAIN, volume * fade * system->groups[group].volume);
    alSourcei(al, AL_SOURCE_RELATIVE, positional ? AL_FALSE : AL_TRUE);
    alSource3f(al, AL_POSITION, position.x, position.y, position.z);
    if (system->m_efx.present && system->m_efx.slot)
        alSource3i(al, AL_AUXILIARY_SEND_FILTER, ALint(system->m_efx.slot), 0, AL_FILTER_NULL);
    alGetError();
    state = AL_INITIAL;
    return true;
}

// When OpenAL has no free source, a handle is taken from another record. The first pass picks a
// non-looping record that is no longer live; the second picks a non-looping record in a
// higher-numbered group. The victim's state is left as it was: its Update stops at the missing
// handle, and PollState reads it as stopped.
bool CZSoundSource::CreateHandle()
{
    alGetError();
    al = 0;
    alGenSources(1, &al);
    if (alGetError() == AL_NO_ERROR && al != 0)
        return true;
    al = 0;
    CZSoundSource* victim = nullptr;
    for (int i = 1; i < kSoundSources && !victim; ++i) {
        CZSoundSource& s = system->sources[i];
        if (&s != this && s.al && !s.looping && !s.live)
            victim = &s;
    }
    for (int i = 1; i < kSoundSources && !victim; ++i) {
        CZSoundSource& s = system->sources[i];
        if (&s != this && s.al && !s.looping && s.group > group)
            victim = &s;
    }
    if (!victim)
        return false;
    alDeleteSources(1, &victim->al);
    victim->al = 0;
    alGetError();
    alGenSources(1, &al);
    if (alGetError() == AL_NO_ERROR && al != 0)
        return true;
    al = 0;
    return false;
}

void CZSoundSource::Stop()
{
    // A static no-delay loop has AL_LOOPING set and is switched off first.
    if (looping && loopDelay == 0 && al)
        alSourcei(al, AL_LOOPING, AL_FALSE);
    if (al)
        alSourceStop(al);
    state = AL_STOPPED;
    stamp = system->m_frameTime;
    // An auto-delete one-shot is freed completely. Any other record stays live with its buffer, so
    // a later Play rebuilds the AL source.
    if (autoDelete && !looping) {
        Delete();
        return;
    }
    if (al) {
        alDeleteSources(1, &al);
        al = 0;
    }
    // When this source is the buffer's only user, the buffer's AL handles go too; Upload makes
    // them again on the next Play.
    if (buffer && buffer->useCount == 1)
        buffer->DeleteHandles();
    if (buffer && buffer->streaming)
        buffer->Rewind();
    alGetError();
}

void CZSoundSource::NotifyOwner()
{
    // The hook gets the owner id, the last stored position and the slot index.
    if (owner && system->hooks.notifyOwner)
        system->hooks.notifyOwner(owner, position, index);
}

// Acts on the step from playing to not playing: it stamps the time and notifies the owner. A
// persistent one-shot also frees its AL source, and buffer handles when it is the only user.
// Auto-delete records are freed by Update and looping ones restarted there, so both keep their
// handles here.
bool CZSoundSource::PollState()
{
    ALint now = AL_STOPPED;
    if (al)
        alGetSourcei(al, AL_SOURCE_STATE, &now);
    alGetError();
    if (state == AL_PLAYING && now != AL_PLAYING) {
        // Any non-playing AL state reached from playing is stored as AL_STOPPED, which is the
        // state Update's loop restart waits for.
        now = AL_STOPPED;
        stamp = system->m_frameTime;
        NotifyOwner();
        if (!autoDelete && !looping) {
            if (al) {
                alDeleteSources(1, &al);
                al = 0;
            }
            if (buffer && buffer->useCount == 1)
                buffer->DeleteHandles();
        }
    }
    state = uint32_t(now);
    return now == AL_PLAYING;
}

void CZSoundSource::FollowOwner()
{
    vec3_t p;
    quat_t r;
    // When the hook is missing or reports failure, the last position stays. The orientation is
    // stored too because the clip box uses it.
    if (!system->hooks.ownerPlacement || !system->hooks.ownerPlacement(owner, p, r))
        return;
    position = p;
    orientation = r;
    if (al)
        alSource3f(al, AL_POSITION, p.x, p.y, p.z);
}

void CZSoundSource::Update()
{
    // A stopped looping source restarts once loopDelay has passed since stamp: with stamp 1000 and
    // loopDelay 500, that is at frame time 1500 or later. The subtraction is unsigned, so a
    // wrapped clock still gives the elapsed time.
    if (!buffer || state == AL_PAUSED)
        return;
    if (state == AL_STOPPED) {
        if (looping && system->m_frameTime - stamp >= loopDelay)
            Play();
        return;
    }
    // Without an AL source nothing is playing to track, for example after CreateHandle took this
    // handle.
    if (!al)
        return;
    // The watchdog leaves objects alone: the window's thread owns them.
    if (owner && positional && !system->m_fromWatchdog)
        FollowOwner();
    // Same cutoff as Play. Stop frees an out-of-range auto-delete one-shot; a looping source waits
    // in the stopped state for a retry.
    if (positional) {
        const float d = AudibleDistance();
        if (DEAF_DISTANCE * volume < d) {
            Stop();
            return;
        }
        if (kSoundNearDistance * volume < d)
            SetFade((DEAF_DISTANCE - d / volume) / kSoundFadeSpan);
    }
    if (buffer->streaming) {
        ALint processed = 0, alState = 0;
        alGetSourcei(al, AL_BUFFERS_PROCESSED, &processed);
        alGetSourcei(al, AL_SOURCE_STATE, &alState);
        alGetError();
        // OpenAL stops a source whose queue has run dry, so all three buffers are treated as
        // processed, refilled, and playback is started again.
        if (alState != AL_PLAYING)
            processed = 3;
        for (ALint k = 0; k < processed; ++k) {
            ALuint b = 0;
            alSourceUnqueueBuffers(al, 1, &b);
            if (alGetError() != AL_NO_ERROR || b == 0)
                break;
            const bool ended = buffer->StreamChunk(b);
            // More data was decoded: the buffer goes back in the queue.
            if (!ended) {
                alSourceQueueBuffers(al, 1, &b);
                if (alState != AL_PLAYING)
                    alSourcePlay(al);
                alGetError();
                continue;
            }
            // At the end of the data the buffer is not queued again. Each later buffer that
            // returns also reports the end, so queued reaches 0 only after all three have come
            // back.
            if (--queued > 0)
                continue;
            // Every chunk has played out: the stream is over.
            ALint left = 0;
            // OpenAL will not delete buffers still queued on a source, so the queue is emptied
            // before DeleteHandles can release them.
            alGetSourcei(al, AL_BUFFERS_QUEUED, &left);
            for (ALint q = 0; q < left; ++q) {
                ALuint rest = 0;
                alSourceUnqueueBuffers(al, 1, &rest);
            }
            alGetError();
            if (autoDelete && !looping) {
                // Copied because Stop ends in Delete, which clears owner before the notification
                // can be sent.
                const uint32_t who = owner;
                const vec3_t where = position;
                const uint32_t slot = index;
                Stop(); // deletes the source
                if (who && system->hooks.notifyOwner)
                    system->hooks.notifyOwner(who, where, slot);
            } else {
                // A persistent or looping stream keeps its record: the source and buffer handles
                // are dropped, the decoder is rewound, and a looping one restarts through the
                // stopped branch after loopDelay.
                alSourceStop(al);
                state = AL_STOPPED;
                stamp = system->m_frameTime;
                buffer->DeleteHandles();
                buffer->Rewind();
                alDeleteSources(1, &al);
                al = 0;
                alGetError();
                NotifyOwner();
            }
            return;
        }
        return;
    }
    // A static sound's end is found by PollState; auto-delete one-shots are then freed.
    if (state == AL_PLAYING && !PollState() && autoDelete && !looping)
        Delete();
}

// ---- the system -----------------------------------------------------------------------

CZSoundSystem::CZSoundSystem(bool startWatchdog)
    : clock(&timeGetTime), buffers(new CZSoundBuffer[kSoundBuffers]), groups(new CZSoundGroup[kSoundGroups]),
      sources(new CZSoundSource[kSoundSources])
{
    // Each buffer gets the whole table, so CreateHandles can take AL buffers from idle siblings.
    for (int i = 0; i < kSoundBuffers; ++i) {
        buffers[i].table = buffers.get();
        buffers[i].tableSize = kSoundBuffers;
    }
    for (int i = 0; i < kSoundGroups; ++i) {
        groups[i].id = uint32_t(i);
        groups[i].system = this;
    }
    // Each source knows its slot number, which callers use as the source handle.
    for (int i = 0; i < kSoundSources; ++i) {
        sources[i].system = this;
        sources[i].index = uint32_t(i);
    }
    // Started last, after every table is linked, because a tick can run as soon as the thread
    // exists.
    if (startWatchdog)
        m_watchdog = std::thread([this] { WatchdogLoop(); });
}

void CZSoundSystem::SetSceneHooks(const CZSoundSceneHooks& sceneHooks)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    hooks = sceneHooks;
}

CZSoundSystem::~CZSoundSystem()
{
    // m_stop is set under m_wakeMutex so the wait's predicate cannot miss it. Joining before
    // Shutdown means no tick runs while AL objects are being deleted.
    if (m_watchdog.joinable()) {
        {
            std::lock_guard<std::mutex> g(m_wakeMutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_watchdog.join();
    }
    Shutdown();
}

// Wakes every kWatchdogPeriodMs or at once when stopped. m_wakeMutex is released during a tick so
// the destructor can set m_stop meanwhile.
void CZSoundSystem::WatchdogLoop()
{
    std::unique_lock<std::mutex> g(m_wakeMutex);
    while (!m_stop) {
        m_wake.wait_for(g, std::chrono::milliseconds(kWatchdogPeriodMs), [this] { return m_stop; });
        if (m_stop)
            break;
        g.unlock();
        WatchdogTick();
        g.lock();
    }
}

// The difference is unsigned, so a wrapped clock still works. m_frameTime is not advanced here, so
// loop delays and stamps keep the window's last frame time. Returns true only when an update ran.
bool CZSoundSystem::WatchdogTick()
{
    const uint32_t now = clock();
    if (now - lastUpdate.load() <= kWatchdogThresholdMs)
        return false;
    std::unique_lock<std::recursive_mutex> g(m_mutex, std::try_to_lock);
    if (!g.owns_lock())
        return false; // the window's thread is in a sound operation right now
    UpdateLocked(now, true);
    return true;
}

// snd_device picks a device by position in the enumerated list of at most 32 names: 1.9 gives the
// second name. A value below 0, at or past the count, or a missing variable falls back to the
// system default's position. Without enumeration, or with an empty list, the default device is
// opened.
bool CZSoundSystem::Init()
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    char deviceName[256] = {};
    if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT")) {
        const char* def = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
        const char* list = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
        const char* names[32] = {};
        int count = 0, defaultPos = 0;
        // The device list is a series of null-terminated names that ends with an empty name.
        for (const char* p = list; p && *p && count < 32; p += std::strlen(p) + 1) {
            if (def && std::strcmp(p, def) == 0)
                defaultPos = count;
            names[count++] = p;
        }
        CZConsoleVar* var = g_Console.Constructed() ? g_Console.FindVar("snd_device") : nullptr;
        const float wanted = var ? var->value : -1.0f;
        int index = wanted >= 0.0f && wanted < float(count) ? int(wanted) : -1;
        if (index < 0 || !names[index])
            index = defaultPos;
        if (index < count && names[index])
            std::snprintf(deviceName, sizeof deviceName, "%s", names[index]);
    }
    if (deviceName[0]) {
        g_Console.Print("Sound: using device %s", deviceName);
        device = alcOpenDevice(deviceName);
    } else {
        g_Console.Print("Sound: using default device");
        device = alcOpenDevice(nullptr);
    }
    if (!device)
        return false;
    context = alcCreateContext(device, nullptr);
    // The device is closed and cleared so Shutdown never sees a half-made pair.
    if (!context) {
        alcCloseDevice(device);
        device = nullptr;
        return false;
    }
    alcMakeContextCurrent(context);
    return FinishInit();
}

// Opens a device that renders into caller memory through RenderLoopback instead of a sound card.
bool CZSoundSystem::InitLoopback(int rate, int monoSources)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device)
        return false;
    // 16-bit stereo at the given rate. Zeroing index 6 ends the list before ALC_MONO_SOURCES.
    ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                      ALC_FREQUENCY, rate, ALC_MONO_SOURCES, monoSources, ALC_STEREO_SOURCES, 0, 0};
    if (monoSources <= 0)
        attrs[6] = 0; // the implementation's own numbers
    context = alcCreateContext(device, attrs);
    if (!context) {
        alcCloseDevice(device);
        device = nullptr;
        return false;
    }
    alcMakeContextCurrent(context);
    m_loopback = true;
    return FinishInit();
}

// out must hold frames x 2 int16 samples, because the format is stereo. Nothing is rendered unless
// InitLoopback succeeded. The mutex keeps rendering from overlapping other sound calls.
void CZSoundSystem::RenderLoopback(int16_t* out, int frames)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_loopback && device)
        alcRenderSamplesSOFT(device, out, frames);
}

// Console variables are linked only when the console exists; otherwise master 2.0 and group
// volumes 0.8 are used.
bool CZSoundSystem::FinishInit()
{
    g_Console.Print("Sound: provider - %s renderer - %s", alGetString(AL_VENDOR), alGetString(AL_RENDERER));
    alDistanceModel(AL_INVERSE_DISTANCE);
    if (g_Console.Constructed()) {
        m_volumeVar = g_Console.FindVar("snd_volume");
        m_musicVar = g_Console.FindVar("snd_music");
        m_soundVar = g_Console.FindVar("snd_sound");
    }
    MasterVolume(m_volumeVar ? m_volumeVar->value : 2.0f);
    groups[SND_GRP_MUSIC].SetVolume(m_musicVar ? m_musicVar->value : 0.8f);
    groups[SND_GRP_AMBIENT].SetVolume(m_soundVar ? m_soundVar->value : 0.8f);

    // When the EAX 2.0 extension is reported the method returns here either way, so EFX is set up
    // only when that extension is absent. Without both entry points, eaxPresent goes back to 0.
    eaxPresent = alIsExtensionPresent("EAX2.0") ? 1 : 0;
    if (eaxPresent) {
        eaxSet = alGetProcAddress("EAXSet");
        eaxGet = alGetProcAddress("EAXGet");
        if (eaxSet && eaxGet)
            SetDefaultEnvironment(defaultEnvironment);
        else
            eaxPresent = 0;
        alGetError();
        return true;
    }
    SetupEfx();
    if (m_efx.present)
        SetDefaultEnvironment(defaultEnvironment);
    alGetError();
    return true;
}

// The EAX reverb type is tried first and plain reverb after it. Any failure deletes what was made
// and leaves m_efx.present false. ApplyEnvironment loads the effect into the slot.
void CZSoundSystem::SetupEfx()
{
    if (!alcIsExtensionPresent(device, "ALC_EXT_EFX"))
        return;
    alGetError();
    ALuint slot = 0, effect = 0;
    alGenAuxiliaryEffectSlots(1, &slot);
    if (alGetError() != AL_NO_ERROR)
        return;
    alGenEffects(1, &effect);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteAuxiliaryEffectSlots(1, &slot);
        return;
    }
    alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    bool eaxReverb = alGetError() == AL_NO_ERROR;
    if (!eaxReverb) {
        alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteEffects(1, &effect);
            alDeleteAuxiliaryEffectSlots(1, &slot);
            return;
        }
    }
    m_efx.present = true;
    m_efx.slot = slot;
    m_efx.effect = effect;
    m_efx.eaxReverb = eaxReverb;
}

void CZSoundSystem::ReleaseEfx()
{
    if (!m_efx.present)
        return;
    // The effect is detached from the slot before both are deleted. Resetting m_efx clears
    // present, so ApplyEnvironment and EnvironmentDecayTime then skip EFX.
    alAuxiliaryEffectSloti(m_efx.slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
    alDeleteEffects(1, &m_efx.effect);
    alDeleteAuxiliaryEffectSlots(1, &m_efx.slot);
    alGetError();
    m_efx = Efx{};
}

void CZSoundSystem::ApplyEnvironment(int environment)
{
    // The EAX path passes the environment number unchecked. The EFX path accepts only 0..25.
    if (eaxPresent) {
        ALuint value = ALuint(environment);
        reinterpret_cast<EaxSetFn>(eaxSet)(kEax20ListenerProperties, kEaxListenerEnvironment, 0, &value,
                                           sizeof value);
        return;
    }
    if (!m_efx.present || environment < 0 || environment >= kSoundEnvironments)
        return;
    const EFXEAXREVERBPROPERTIES& r = kEnvironmentPresets[environment];
    const ALuint e = m_efx.effect;
    if (m_efx.eaxReverb) {
        alEffectf(e, AL_EAXREVERB_DENSITY, r.flDensity);
        alEffectf(e, AL_EAXREVERB_DIFFUSION, r.flDiffusion);
        alEffectf(e, AL_EAXREVERB_GAIN, r.flGain);
        alEffectf(e, AL_EAXREVERB_GAINHF, r.flGainHF);
        alEffectf(e, AL_EAXREVERB_GAINLF, r.flGainLF);
        alEffectf(e, AL_EAXREVERB_DECAY_TIME, r.flDecayTime);
        alEffectf(e, AL_EAXREVERB_DECAY_HFRATIO, r.flDecayHFRatio);
        alEffectf(e, AL_EAXREVERB_DECAY_LFRATIO, r.flDecayLFRatio);
        alEffectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, r.flReflectionsGain);
        alEffectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, r.flReflectionsDelay);
        alEffectfv(e, AL_EAXREVERB_REFLECTIONS_PAN, r.flReflectionsPan);
        alEffectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, r.flLateReverbGain);
        alEffectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, r.flLateReverbDelay);
        alEffectfv(e, AL_EAXREVERB_LATE_REVERB_PAN, r.flLateReverbPan);
        alEffectf(e, AL_EAXREVERB_ECHO_TIME, r.flEchoTime);
        alEffectf(e, AL_EAXREVERB_ECHO_DEPTH, r.flEchoDepth);
        alEffectf(e, AL_EAXREVERB_MODULATION_TIME, r.flModulationTime);
        alEffectf(e, AL_EAXREVERB_MODULATION_DEPTH, r.flModulationDepth);
        alEffectf(e, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, r.flAirAbsorptionGainHF);
        alEffectf(e, AL_EAXREVERB_HFREFERENCE, r.flHFReference);
        alEffectf(e, AL_EAXREVERB_LFREFERENCE, r.flLFReference);
        alEffectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, r.flRoomRolloffFactor);
        alEffecti(e, AL_EAXREVERB_DECAY_HFLIMIT, r.iDecayHFLimit);
    } else {
        alEffectf(e, AL_REVERB_DENSITY, r.flDensity);
        alEffectf(e, AL_REVERB_DIFFUSION, r.flDiffusion);
        alEffectf(e, AL_REVERB_GAIN, r.flGain);
        alEffectf(e, AL_REVERB_GAINHF, r.flGainHF);
        alEffectf(e, AL_REVERB_DECAY_TIME, r.flDecayTime);
        alEffectf(e, AL_REVERB_DECAY_HFRATIO, r.flDecayHFRatio);
        alEffectf(e, AL_REVERB_REFLECTIONS_GAIN, r.flReflectionsGain);
        alEffectf(e, AL_REVERB_REFLECTIONS_DELAY, r.flReflectionsDelay);
        alEffectf(e, AL_REVERB_LATE_REVERB_GAIN, r.flLateReverbGain);
        alEffectf(e, AL_REVERB_LATE_REVERB_DELAY, r.flLateReverbDelay);
        alEffectf(e, AL_REVERB_AIR_ABSORPTION_GAINHF, r.flAirAbsorptionGainHF);
        alEffectf(e, AL_REVERB_ROOM_ROLLOFF_FACTOR, r.flRoomRolloffFactor);
        alEffecti(e, AL_REVERB_DECAY_HFLIMIT, r.iDecayHFLimit);
    }
    // The slot takes a copy of the effect: load it again after each change.
    alAuxiliaryEffectSloti(m_efx.slot, AL_EFFECTSLOT_EFFECT, ALint(e));
    alGetError();
}

// Returns 0 on the EAX path or without EFX, since only the EFX effect can be queried.
float CZSoundSystem::EnvironmentDecayTime()
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (!m_efx.present)
        return 0.0f;
    ALfloat t = 0.0f;
    alGetEffectf(m_efx.effect, m_efx.eaxReverb ? AL_EAXREVERB_DECAY_TIME : AL_REVERB_DECAY_TIME, &t);
    alGetError();
    return t;
}

// Sources go before buffers and effects before the context. The context is unbound before it is
// destroyed. A second call finds device and context null and only repeats the deletes.
void CZSoundSystem::Shutdown()
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (int i = 0; i < kSoundSources; ++i)
        sources[i].Delete();
    for (int i = 0; i < kSoundBuffers; ++i)
        buffers[i].Unload(true);
    ReleaseEfx();
    if (context) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        context = nullptr;
    }
    if (device) {
        alcCloseDevice(device);
        device = nullptr;
    }
}

void CZSoundSystem::ApplyConsoleVariables()
{
    // snd_volume 0..1 maps to master gain 0..2. Music and sound changes wait while solo mutes
    // their group: the modified flag stays set until the group is unmuted.
    if (m_volumeVar && m_volumeVar->modified) {
        MasterVolume(2.0f * ClampVar(m_volumeVar));
        m_volumeVar->modified = false;
    }
    if (m_musicVar && m_musicVar->modified && groups[SND_GRP_MUSIC].unmuted) {
        groups[SND_GRP_MUSIC].SetVolume(ClampVar(m_musicVar));
        m_musicVar->modified = false;
    }
    if (m_soundVar && m_soundVar->modified && groups[SND_GRP_AMBIENT].unmuted) {
        groups[SND_GRP_AMBIENT].SetVolume(ClampVar(m_soundVar));
        m_soundVar->modified = false;
    }
}

void CZSoundSystem::Update(uint32_t now)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // The only place m_frameTime advances.
    m_frameTime = now;
    UpdateLocked(now, false);
}

void CZSoundSystem::UpdateLocked(uint32_t now, bool fromWatchdog)
{
    // m_inside counts nested entries, which the recursive mutex allows, and m_maxInside keeps the
    // deepest nesting seen. The loop retries until it stores inside or another thread has stored a
    // value at least as large.
    const int inside = ++m_inside;
    int seen = m_maxInside.load();
    while (inside > seen && !m_maxInside.compare_exchange_weak(seen, inside)) {
    }
    m_fromWatchdog = fromWatchdog;
    // The console belongs to the window's thread: its changes wait for the
    // next update there.
    if (!fromWatchdog)
        ApplyConsoleVariables();
    // Stored by the watchdog too, so it runs at most once per threshold while the window's thread
    // is silent.
    lastUpdate.store(now);
    for (int i = 1; i < kSoundSources; ++i)
        if (sources[i].live)
            sources[i].Update();
    m_fromWatchdog = false;
    ++m_updates;
    --m_inside;
}

void CZSoundSystem::SetListenerPosition(float x, float y, float z)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // Kept for AudibleDistance as well as sent to OpenAL.
    listener = vec3_t(x, y, z);
    alListener3f(AL_POSITION, x, y, z);
    alGetError();
}

void CZSoundSystem::SetListenerOrientation(const vec3_t& forward, const vec3_t& up)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // AL_ORIENTATION takes the forward vector then the up vector.
    const ALfloat v[6] = {forward.x, forward.y, forward.z, up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, v);
    alGetError();
}

// The default only takes effect while no explicit environment is set, which is when
// currentEnvironment is -1.
void CZSoundSystem::SetDefaultEnvironment(int environment)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (!HasEnvironments() || !device)
        return;
    defaultEnvironment = environment;
    if (currentEnvironment == -1)
        ApplyEnvironment(environment);
}

void CZSoundSystem::SetEnvironment(int environment)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (!HasEnvironments())
        return;
    // -1 returns to the default environment.
    currentEnvironment = environment;
    if (environment == -1)
        SetDefaultEnvironment(defaultEnvironment);
    else
        ApplyEnvironment(environment);
}

// Every other unmuted group saves its volume and goes silent, including a previous solo group. The
// chosen group takes its savedVolume. With ambient at 0.5, soloing music stores 0.5 as ambient's
// savedVolume and sets ambient to 0.
void CZSoundSystem::GroupSolo(int group)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (!ValidGroup(group)) {
        WriteLogParams("Sound: group %d ignored", group);
        return;
    }
    solo = group;
    for (int i = 0; i < kSoundGroups; ++i) {
        CZSoundGroup& gr = groups[i];
        if (i == group)
            continue;
        if (gr.unmuted) {
            gr.savedVolume = gr.volume;
            gr.unmuted = 0;
            gr.SetVolume(0.0f);
        }
    }
    groups[group].unmuted = 1;
    groups[group].SetVolume(groups[group].savedVolume);
}

// Every group, muted or not, takes its savedVolume.
void CZSoundSystem::GroupUnsolo()
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (solo == -1)
        return;
    solo = -1;
    for (int i = 0; i < kSoundGroups; ++i) {
        groups[i].unmuted = 1;
        groups[i].SetVolume(groups[i].savedVolume);
    }
}

// A muted group's new volume waits in savedVolume until GroupUnsolo.
void CZSoundSystem::GroupVolume(int group, float volume)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (!ValidGroup(group)) {
        WriteLogParams("Sound: group %d ignored", group);
        return;
    }
    if (groups[group].unmuted)
        groups[group].SetVolume(volume);
    else
        groups[group].savedVolume = volume;
}

void CZSoundSystem::MasterVolume(float volume)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    masterVolume = volume;
    // Listener gain scales every source on top of its own gain.
    alListenerf(AL_GAIN, volume);
    alGetError();
}

// Static files are shared by name, compared over up to 64 characters; each streaming source gets
// its own buffer. A free record is preferred, then a loaded one that no source uses, which Load
// replaces and so loses its name. On failure the source record stays not live.
CZSoundSource* CZSoundSystem::AllocSource(const char* fileName, int group, bool streaming)
{
    CZSoundSource* s = nullptr;
    for (int i = 1; i < kSoundSources; ++i)
        if (!sources[i].live) {
            s = &sources[i];
            break;
        }
    if (!s) {
        WriteLog(Ru("Достигнуто максимальное количество источников звука"));
        return nullptr;
    }
    s->Delete();
    s->group = uint32_t(group);
    CZSoundBuffer* b = nullptr;
    if (!streaming)
        for (int i = 0; i < kSoundBuffers; ++i)
            if (!buffers[i].IsFree() && std::strncmp(buffers[i].name, fileName, 64) == 0) {
                b = &buffers[i];
                break;
            }
    if (!b) {
        for (int i = 0; i < kSoundBuffers && !b; ++i)
            if (buffers[i].IsFree())
                b = &buffers[i];
        for (int i = 0; i < kSoundBuffers && !b; ++i)
            if (buffers[i].useCount == 0)
                b = &buffers[i];
        if (!b) {
            WriteLog(Ru("Нет свободных звуковых буферов"));
            return nullptr;
        }
        if (!b->Load(fileName, streaming)) {
            WriteLog(Ru("Не могу загрузить звуковой файл!"));
            return nullptr;
        }
    }
    if (!s->SetBuffer(b)) {
        WriteLog(Ru("Облом со связыванием звука!"));
        return nullptr;
    }
    lastCreated = s->index;
    return s;
}

// Returns the slot index, or 0 on failure. A positional owner's placement overrides pos.
int CZSoundSystem::CreateSource(uint32_t owner, const char* fileName, int group, int flags, int loopDelay,
                                const vec3_t& pos, float volume)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (!fileName)
        return 0;
    if (!ValidGroup(group)) {
        WriteLogParams("Sound: group %d ignored", group);
        return 0;
    }
    CZSoundSource* s = AllocSource(fileName, group, (flags & SND_STREAMING) != 0);
    if (!s)
        return 0;
    s->owner = owner;
    s->looping = (flags & SND_LOOPING) ? 1 : 0;
    s->loopDelay = uint32_t(loopDelay);
    const bool positional = (flags & SND_RELATIVE) == 0;
    vec3_t where = pos;
    if (positional && owner && hooks.ownerPlacement) {
        quat_t rotation;
        vec3_t p;
        if (hooks.ownerPlacement(owner, p, rotation))
            where = p;
    }
    s->SetPosition(where, positional);
    s->SetVolume(volume);
    // Looping positional sounds without SND_FULL_FADE start at gain 0 until a fade is computed
    // beyond the near distance.
    if (positional && s->looping && !(flags & SND_FULL_FADE))
        s->fade = 0.0f;
    // Non-persistent sounds start at once and free themselves when done. The index is returned
    // even when Play found the sound out of range and freed it.
    if (!(flags & SND_PERSISTENT)) {
        s->autoDelete = 1;
        const int index = int(lastCreated);
        s->Play();
        return index;
    }
    s->autoDelete = 0;
    return int(lastCreated);
}

// Null for 0, for out-of-range numbers and for records that are not live.
CZSoundSource* CZSoundSystem::LiveSource(int source)
{
    if (source < 1 || source >= kSoundSources)
        return nullptr;
    CZSoundSource& s = sources[source];
    return s.live ? &s : nullptr;
}

void CZSoundSystem::PlaySource(int source, bool fromStart)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (source == 0) {
        WriteLog("Error in Tonkit-1272: source == SND_INVALID_SOURCE");
        return;
    }
    if (source < 1 || source >= kSoundSources) {
        WriteLogParams("Sound: source %d ignored", source);
        return;
    }
    CZSoundSource* s = LiveSource(source);
    if (!s)
        return;
    if (fromStart)
        s->Stop();
    if (!s->live) // a one-shot stopped for good
        return;
    // Placement is refreshed so Play's range check uses the owner's current position.
    if (s->owner && s->positional && hooks.ownerPlacement) {
        vec3_t p;
        quat_t r;
        if (hooks.ownerPlacement(s->owner, p, r)) {
            s->position = p;
            s->orientation = r;
        }
    }
    s->Play();
}

void CZSoundSystem::StopSource(int source)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // Out-of-range numbers are logged; LiveSource then rejects them too. Slot 0 is ignored without
    // a log line.
    if (source >= kSoundSources || source < 0)
        WriteLogParams("Sound: source %d ignored", source);
    if (CZSoundSource* s = LiveSource(source))
        s->Stop();
}

void CZSoundSystem::DeleteSource(int source)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (source >= kSoundSources || source < 0)
        WriteLogParams("Sound: source %d ignored", source);
    if (CZSoundSource* s = LiveSource(source))
        s->Delete();
}

void CZSoundSystem::DeleteOwnerSources(uint32_t owner)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // Owner 0 means no owner, so it would match every unowned sound.
    if (!owner)
        return;
    for (int i = 1; i < kSoundSources; ++i)
        if (sources[i].live && sources[i].owner == owner)
            sources[i].Delete();
}

void CZSoundSystem::DeleteAllSounds()
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // Forced unloading ignores use counts because every source has just been freed. GroupUnsolo
    // restores group volumes.
    for (int i = 0; i < kSoundSources; ++i)
        sources[i].Delete();
    for (int i = 0; i < kSoundBuffers; ++i)
        buffers[i].Unload(true);
    GroupUnsolo();
}

uint32_t CZSoundSystem::SourceGeneration(int source)
{
    // 0 for slots that are not live. Callers keep (index, generation): once slot 5 is freed and
    // reused its generation has moved on, and calls with the old pair do nothing.
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    CZSoundSource* s = LiveSource(source);
    return s ? s->generation : 0;
}

bool CZSoundSystem::PollSource(int source, uint32_t generation)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    CZSoundSource* s = LiveSource(source);
    // Runs PollState, so polling also does the end-of-play bookkeeping.
    return s && s->generation == generation && s->PollState();
}

bool CZSoundSystem::SourceSoundName(int source, uint32_t generation, char* out, size_t outSize)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    CZSoundSource* s = LiveSource(source);
    const char* name = s && s->generation == generation ? s->GetSoundName() : nullptr;
    if (!name || !out || outSize == 0)
        return false;
    // A name longer than outSize is cut short and still null-terminated.
    std::snprintf(out, outSize, "%s", name);
    return true;
}

void CZSoundSystem::SetSourceClipBox(int source, uint32_t generation, const vec3_t& offset, const quat_t& rotation,
                                     const vec3_t& size)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    CZSoundSource* s = LiveSource(source);
    if (s && s->generation == generation)
        s->SetClipBox(offset, rotation, size);
}

void CZSoundSystem::SetSourceVolume(int source, float volume)
{
    // No generation check: a reused slot gets the new volume.
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (CZSoundSource* s = LiveSource(source))
        s->SetVolume(volume);
}
