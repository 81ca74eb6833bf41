#include "sound/sound_system.h"

CZSoundSystem* g_SoundSystem = nullptr;

bool CZSoundSystem::Init() { return true; }
void CZSoundSystem::SetDefaultEnvironment(int environment) { defaultEnvironment = environment; }
void CZSoundSystem::SetListenerPosition(float, float, float) {}
void CZSoundSystem::MasterVolume(float volume) { masterVolume = volume; }
void CZSoundSystem::Update(unsigned) {}
