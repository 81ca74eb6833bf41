#pragma once
// The sample sounds, synthesised from fixed formulas and a fixed noise seed,
// so every build makes the same samples.

#include <cstdint>
#include <string>
#include <vector>

struct SynthSound {
    std::string name; // file name without ".ogg"
    int channels = 1;
    int rate = 44100;
    float quality = 0.1f; // Vorbis VBR quality
    std::vector<int16_t> pcm; // interleaved
};

// The names of the sample sounds, in the order they are written.
const std::vector<std::string>& SampleSoundNames();
// One sample sound by name; an empty pcm for an unknown name.
SynthSound MakeSampleSound(const std::string& name);
// A plain test tone: `seconds` of a 440 Hz sine (a fifth above it on the
// second channel) at half scale.
SynthSound MakeTone(double seconds, int channels, int rate);
