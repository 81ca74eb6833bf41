#pragma once
// The sound system as the shell and the scene call it. Until the OpenAL
// implementation lands this is a silent system that accepts every call.

struct vec3_t;

class CZSoundSystem {
public:
    bool Init();
    void SetDefaultEnvironment(int environment);
    void SetListenerPosition(float x, float y, float z);
    void MasterVolume(float volume);
    void Update(unsigned timeMs);

    float masterVolume = 1.0f;
    int defaultEnvironment = 0;
};

// Null until the shell creates the system; stays set when Init fails.
extern CZSoundSystem* g_SoundSystem;
