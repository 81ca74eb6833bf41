#include "tools/soundgen/sound_synth.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small linear congruential generator: the same noise on every machine.
struct Noise {
    uint32_t seed;
    explicit Noise(uint32_t s) : seed(s) {}
    double Next() // -1 .. 1
    {
        seed = seed * 1664525u + 1013904223u;
        return double(int32_t(seed >> 8) - (1 << 23)) / double(1 << 23);
    }
};

int16_t Clip(double v)
{
    if (v > 1.0)
        v = 1.0;
    if (v < -1.0)
        v = -1.0;
    return int16_t(std::lround(v * 32000.0));
}

// Pitch of a note `semitones` above A 220 Hz.
double NoteHz(int semitones) { return 220.0 * std::pow(2.0, semitones / 12.0); }

// A plucked, string-like voice: a few harmonics under an exponential decay.
double Pluck(double t, double hz, double decay)
{
    if (t < 0.0)
        return 0.0;
    const double env = std::exp(-t * decay) * (t < 0.005 ? t / 0.005 : 1.0);
    return env * (0.6 * std::sin(2 * kPi * hz * t) + 0.25 * std::sin(4 * kPi * hz * t) +
                  0.1 * std::sin(6 * kPi * hz * t));
}

// The menu music: 16 seconds at 120 beats a minute, a pentatonic melody of
// eighth notes over a bass drone and a soft drum; the drone and the drum
// have whole periods in the length, so the track loops without a seam.
SynthSound Music()
{
    SynthSound s{"music", 2, 44100, 0.0f, {}};
    const int frames = 16 * s.rate;
    s.pcm.resize(size_t(frames) * 2);
    static const int scale[] = {0, 3, 5, 7, 10, 12, 15, 17};
    static const int melody[] = {0, 2, 4, 2, 5, 4, 2, 1, 0, 1, 2, 4, 3, 2, 1, 0,
                                 4, 5, 7, 5, 4, 2, 4, 5, 6, 5, 4, 2, 1, 2, 1, 0};
    const double eighth = 0.25;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / s.rate;
        double left = 0.0, right = 0.0;
        // The melody: each note rings for up to two eighths.
        const int step = int(t / eighth);
        for (int back = 0; back < 2; ++back) {
            const int k = step - back;
            if (k < 0)
                continue;
            const int note = scale[melody[k % 32] % 8] + 12;
            const double v = Pluck(t - k * eighth, NoteHz(note), 6.0) * 0.35;
            left += v * 0.8;
            right += v * 0.5;
        }
        // The drone: A and E, slowly beating.
        const double drone = 0.12 * std::sin(2 * kPi * 55.0 * t) + 0.08 * std::sin(2 * kPi * 82.5 * t);
        left += drone * 0.7;
        right += drone;
        // A soft drum on every beat.
        const double beat = std::fmod(t, 0.5);
        const double drum = 0.4 * std::exp(-beat * 18.0) * std::sin(2 * kPi * (60.0 + 40.0 * std::exp(-beat * 30.0)) * beat);
        left += drum;
        right += drum;
        // Half scale: the listener's default gain is 2.
        s.pcm[size_t(i) * 2] = Clip(left * 0.5);
        s.pcm[size_t(i) * 2 + 1] = Clip(right * 0.5);
    }
    return s;
}

// Wind: a sum of sines with whole periods in 8 seconds and fixed random
// phases (a noise that loops seamlessly), under a slow swell.
SynthSound Ambient()
{
    SynthSound s{"ambient_wind", 1, 22050, 0.0f, {}};
    const int seconds = 8;
    const int frames = seconds * s.rate;
    s.pcm.assign(size_t(frames), 0);
    std::vector<double> acc(size_t(frames), 0.0);
    Noise noise(12345);
    for (int k = 0; k < 160; ++k) {
        // Whole cycles in the loop: about 100 to 1,000 Hz.
        const double cycles = double(800 + k * 45 + (k * 37) % 40);
        const double f = cycles / seconds;
        const double phase = (noise.Next() + 1.0) * kPi;
        const double amp = 1.0 / (1.0 + f / 300.0);
        for (int i = 0; i < frames; ++i)
            acc[size_t(i)] += amp * std::sin(2 * kPi * f * i / s.rate + phase);
    }
    double peak = 0.0;
    for (double v : acc)
        peak = std::max(peak, std::fabs(v));
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / s.rate;
        const double swell = 0.6 + 0.4 * std::sin(2 * kPi * t / seconds);
        s.pcm[size_t(i)] = Clip(acc[size_t(i)] / peak * 0.5 * swell);
    }
    return s;
}

// The interface click: a short bright tick with a hollow knock under it; the
// map's cell click ("button_down_2") is the same tick over a lower knock.
SynthSound Click(const char* name = "button_down", double knockHz = 1800.0)
{
    SynthSound s{name, 1, 44100, 0.3f, {}};
    const int frames = s.rate * 8 / 100;
    s.pcm.resize(size_t(frames));
    Noise noise(777);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / s.rate;
        const double tick = std::exp(-t * 400.0) * noise.Next() * 0.7;
        const double knock = std::exp(-t * 60.0) * std::sin(2 * kPi * knockHz * t) * 0.5;
        s.pcm[size_t(i)] = Clip(tick + knock);
    }
    return s;
}

// A footstep on earth: a low thump and a crunch of noise.
SynthSound Footstep(const char* name, uint32_t seed, double pitch)
{
    SynthSound s{name, 1, 22050, 0.1f, {}};
    const int frames = s.rate / 4;
    s.pcm.resize(size_t(frames));
    Noise noise(seed);
    double low = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / s.rate;
        low += (noise.Next() - low) * 0.08; // a soft low-pass of the noise
        const double crunch = std::exp(-t * 25.0) * low * 2.5;
        const double thump = std::exp(-t * 35.0) * std::sin(2 * kPi * pitch * t) * 0.6;
        s.pcm[size_t(i)] = Clip(crunch + thump);
    }
    return s;
}

// A blow of wood on stone: a sharp crack and two ringing partials.
SynthSound Strike(const char* name, uint32_t seed, double hz)
{
    SynthSound s{name, 1, 44100, 0.2f, {}};
    const int frames = s.rate * 4 / 10;
    s.pcm.resize(size_t(frames));
    Noise noise(seed);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / s.rate;
        const double crack = std::exp(-t * 90.0) * noise.Next() * 0.8;
        const double ring = std::exp(-t * 12.0) * (0.35 * std::sin(2 * kPi * hz * t) + 0.2 * std::sin(2 * kPi * hz * 2.76 * t));
        s.pcm[size_t(i)] = Clip(crack + ring);
    }
    return s;
}

// The end of a battle: a war cry of three falling horn tones over a drum.
SynthSound BattleEndCry()
{
    SynthSound s{"dam_warrior_5", 1, 22050, 0.1f, {}};
    const int frames = s.rate * 14 / 10;
    s.pcm.resize(size_t(frames));
    static const double tones[3] = {NoteHz(7), NoteHz(5), NoteHz(0)};
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / s.rate;
        const int k = std::min(2, int(t / 0.35));
        const double local = t - 0.35 * k;
        const double hz = tones[k];
        const double env = std::min(1.0, local / 0.03) * std::exp(-local * (k == 2 ? 2.5 : 5.0));
        const double horn = env * (0.5 * std::sin(2 * kPi * hz * t) + 0.2 * std::sin(4 * kPi * hz * t) +
                                   0.1 * std::sin(6 * kPi * hz * t));
        const double beat = std::fmod(t, 0.35);
        const double drum = std::exp(-beat * 30.0) * std::sin(2 * kPi * 70.0 * beat) * 0.5;
        s.pcm[size_t(i)] = Clip(horn + drum);
    }
    return s;
}

// A blow landing on a body: a low thump under a short burst of noise.
SynthSound Hit(const char* name, uint32_t seed)
{
    SynthSound s{name, 1, 44100, 0.2f, {}};
    const int frames = s.rate * 3 / 10;
    s.pcm.resize(size_t(frames));
    Noise noise(seed);
    double low = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / s.rate;
        low += (noise.Next() - low) * 0.08; // a soft, dull noise
        const double thump = std::exp(-t * 25.0) * 0.7 * std::sin(2 * kPi * (95.0 - 40.0 * t) * t);
        s.pcm[size_t(i)] = Clip(thump + std::exp(-t * 40.0) * low * 1.6);
    }
    return s;
}

// A voice: a buzzing tone gliding from `from` to `to` Hz with a few
// harmonics, a quick attack and a fade.
SynthSound Cry(const char* name, uint32_t seed, double from, double to, double seconds)
{
    SynthSound s{name, 1, 44100, 0.2f, {}};
    const int frames = int(s.rate * seconds);
    s.pcm.resize(size_t(frames));
    Noise noise(seed);
    double phase = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / s.rate;
        const double k = t / seconds;
        const double hz = from + (to - from) * k;
        phase += 2 * kPi * hz / s.rate;
        const double env = std::min(1.0, t / 0.03) * (1.0 - k) * (1.0 - k);
        const double voice = 0.45 * std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.15 * std::sin(3 * phase) +
                             0.08 * std::sin(5 * phase) + 0.04 * noise.Next();
        s.pcm[size_t(i)] = Clip(env * voice);
    }
    return s;
}

} // namespace

// The player's footsteps: "step_<suffix>_<variant>" for every surface kind
// (the suffix "" for the plain kind, "_stone" ... "_rubber") and variants 1
// to 5. Harder surfaces ring higher; each variant has its own noise.
const char* const kStepSuffixes[] = {"",      "_stone", "_asphalt", "_wood",    "_metal", "_glass",
                                     "_tin",  "_grass", "_ground",  "_sand",    "_water", "_plaster",
                                     "_concrete", "_brick", "_tile", "_linoleum", "_rubber"};
constexpr int kStepVariants = 5;

std::string StepName(int kind, int variant)
{
    return std::string("step_") + kStepSuffixes[kind] + "_" + std::to_string(variant);
}

const std::vector<std::string>& SampleSoundNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = {"music",         "ambient_wind", "button_down", "button_down_2",
                                      "footstep_1",    "footstep_2",   "strike_1",    "strike_2",
                                      "dam_warrior_5", "hit_flesh",    "cry_hurt",    "cry_war"};
        for (int k = 0; k < int(std::size(kStepSuffixes)); ++k)
            for (int v = 1; v <= kStepVariants; ++v)
                n.push_back(StepName(k, v));
        return n;
    }();
    return names;
}

SynthSound MakeSampleSound(const std::string& name)
{
    if (name == "music")
        return Music();
    if (name == "ambient_wind")
        return Ambient();
    if (name == "button_down")
        return Click();
    if (name == "button_down_2")
        return Click("button_down_2", 1200.0);
    if (name == "footstep_1")
        return Footstep("footstep_1", 101, 70.0);
    if (name == "footstep_2")
        return Footstep("footstep_2", 202, 85.0);
    if (name == "strike_1")
        return Strike("strike_1", 303, 420.0);
    if (name == "strike_2")
        return Strike("strike_2", 404, 310.0);
    if (name == "dam_warrior_5")
        return BattleEndCry();
    if (name == "hit_flesh")
        return Hit("hit_flesh", 505);
    if (name == "cry_hurt")
        return Cry("cry_hurt", 606, 330.0, 210.0, 0.45);
    if (name == "cry_war")
        return Cry("cry_war", 707, 190.0, 290.0, 0.7);
    for (int k = 0; k < int(std::size(kStepSuffixes)); ++k)
        for (int v = 1; v <= kStepVariants; ++v)
            if (name == StepName(k, v))
                return Footstep(name.c_str(), uint32_t(1000 + 10 * k + v), 60.0 + 9.0 * k + 6.0 * v);
    SynthSound none;
    none.name = name;
    return none;
}

SynthSound MakeTone(double seconds, int channels, int rate)
{
    SynthSound s{"tone", channels, rate, 0.0f, {}};
    const int frames = int(seconds * rate);
    s.pcm.resize(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double hz = c == 0 ? 440.0 : 660.0;
            s.pcm[size_t(i) * size_t(channels) + size_t(c)] = Clip(0.5 * std::sin(2 * kPi * hz * i / rate));
        }
    return s;
}
