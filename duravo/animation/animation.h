#pragma once
// Start-up of the key-frame animation kinds and the small animation-side
// pieces: manual control, gib animations and face tracks.

#include "duravo/link.h"
#include "duravo/physics/gib_body.h" // CZGibAnimation

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CZXmlNode;

// Registers the readers of `simple_ani`, `uv_animation`, `splineanimation`,
// `manual_control`, `gib_animation` and `FreeWalkAnimation`, the sequence
// cache as the scene's animation store (unload collection and its report)
// and the FACE_ANI and FREE_ANI script functions. Calling it again changes nothing.
void InstallAnimation();

// Mouse look for the manual control: while set, the mouse's x movement
// turns the controlled object.
extern uint8_t g_MouseLook;

// Arrow keys and the mouse drive the owner's root bone: left and right turn
// it by dt / 8 degrees, up and down walk it dt / 100 units along its own -x
// and +x; it falls by dt / 40 and never below z = -7. Occluder boxes of the
// scene's dynamic objects stop it.
class CZManualControl : public CZAniLink {
public:
    explicit CZManualControl(CZLink* ownerLink = nullptr) : CZAniLink(ownerLink) {}
    void Apply(uint32_t stamp) override;
    // One step of `dt` game milliseconds (what Apply does with the frame's).
    void Step(int32_t dt);

private:
    // A walk is logged where it starts and where it stops, not at each step.
    bool m_walking = false;
};

// Named value curves for scripts (FACE_ANI): a track file holds a length in
// seconds, a frame count F and N tracks of a 32-byte name and F floats.
//
// File layout (little-endian): 5 header bytes (not read), f32 length,
// u32 frame count F, u32 track count N, then N x {char[32], F x f32}.
// The counts must fit the file; the length must be positive and finite.
class CZFaceTrack : public CZAniLink {
public:
    struct Track {
        char name[32] = {};
        std::vector<float> values;
    };

    CZFaceTrack();
    ~CZFaceTrack() override;

    // FACE_ANI.SetTrack: loads the file; returns the loaded flag. A file
    // that cannot be used keeps the previous tracks.
    int32_t SetTrack(const char* name);
    // The same from the bytes of a file.
    int32_t ParseTrack(const uint8_t* data, size_t size, const char* name);
    // FACE_ANI.Play: a time beyond the length becomes -1 (past the end).
    void Play(float time);
    // FACE_ANI.Stop.
    void Stop() { time = -2.0f; }

    // Whether a live animation is a face track.
    static CZFaceTrack* From(CZAniLink* a);

    uint8_t loaded = 0;
    std::vector<Track> tracks; // records 1..N (record 0 unused)
    uint32_t frame_count = 0;
    float length = 0.0f;
    float frame_rate = 0.0f;
    float time = -2.0f;
    uint8_t frame_cursor = 0;
};

// Reads the scene-file element of each kind (tests and fuzz targets).
CZAniLink* ReadAnimationElement(const char* tag, CZLink* owner, CZXmlNode* element);
