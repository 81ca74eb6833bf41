// The methods of the script variable `sound`: thin calls into the one sound
// system (all of them do nothing while there is none).
#include "duravo/game_object.h"
#include "duravo/script_bindings.h"
#include "duravo/scvr/src/scapi.h"
#include "sound/sound_system.h"

namespace {

void SND_GroupSolo(scAddr, int32_t group)
{
    if (g_SoundSystem)
        g_SoundSystem->GroupSolo(group);
}
void SND_GroupUnsolo(scAddr)
{
    if (g_SoundSystem)
        g_SoundSystem->GroupUnsolo();
}
void SND_GroupVolume(scAddr, int32_t group, float volume)
{
    if (g_SoundSystem)
        g_SoundSystem->GroupVolume(group, volume);
}
void SND_MasterVolume(scAddr, float volume)
{
    if (g_SoundSystem)
        g_SoundSystem->MasterVolume(volume);
}
int32_t SND_CreateSource(scAddr, CZGameObject* owner, const char* fileName, int32_t group, int32_t flags,
                         int32_t loopDelay, vec3_t pos, float volume)
{
    // Without a sound system, the script gets source 0.
    if (!g_SoundSystem)
        return 0;
    // The owner is passed as its handle, or 0 when the script gives no object. The other arguments
    // go through unchanged.
    return g_SoundSystem->CreateSource(owner ? owner->Handle() : 0, fileName, group, flags, loopDelay, pos, volume);
}
void SND_PlaySource(scAddr, int32_t source, bool fromStart)
{
    if (g_SoundSystem)
        g_SoundSystem->PlaySource(source, fromStart);
}
void SND_StopSource(scAddr, int32_t source)
{
    if (g_SoundSystem)
        g_SoundSystem->StopSource(source);
}
void SND_DeleteSource(scAddr, int32_t source)
{
    if (g_SoundSystem)
        g_SoundSystem->DeleteSource(source);
}
void SND_SetEnvironment(scAddr, int32_t environment)
{
    if (g_SoundSystem)
        g_SoundSystem->SetEnvironment(environment);
}

} // namespace

void RegisterSoundBindings()
{
    // Each SOUND. name is a method of the sound type, so every handler takes the script object
    // first and leaves it unused.
    scAdd_External_Symbol("SOUND.GroupSolo", &SND_GroupSolo);
    scAdd_External_Symbol("SOUND.GroupUnsolo", &SND_GroupUnsolo);
    scAdd_External_Symbol("SOUND.GroupVolume", &SND_GroupVolume);
    scAdd_External_Symbol("SOUND.MasterVolume", &SND_MasterVolume);
    scAdd_External_Symbol("SOUND.CreateSource", &SND_CreateSource);
    scAdd_External_Symbol("SOUND.PlaySource", &SND_PlaySource);
    scAdd_External_Symbol("SOUND.StopSource", &SND_StopSource);
    scAdd_External_Symbol("SOUND.DeleteSource", &SND_DeleteSource);
    scAdd_External_Symbol("SOUND.SetEnvironment", &SND_SetEnvironment);
}
