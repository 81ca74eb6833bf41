#pragma once
// The sound emitter (`sound_emitter` element of scene files, object class 3):
// a part of a scene object that plays one sound file at the object. Its
// source is made persistent on the first update and started 15 qualifying
// updates later; from then on the sound system keeps it going (looping,
// distance stops and restarts, the clip box). With `n_drawsounds` set it
// draws its audible range and its clip box.
//
// XML form (attributes in any order, all optional):
//   <sound_emitter parent_bone_id="0" looping="0" global="1" stream="0"
//     group="2" volume="1.0" sound="ambient_wind">
//   <clip_offset x="0" y="0" z="0" />
//   <clip_size x="100" y="100" z="100" />
//   </sound_emitter>
// looping is the loop delay in ms (negative or absent: plays once), group 8
// or more reads as 7, a negative volume as 0.

#include "core/maths.h"
#include "duravo/link.h"

#include <cstdint>
#include <string>

class CZXmlNode;

// Paces the starts of all emitters (game milliseconds).
extern uint32_t g_emitterStartGate;

class CZSoundEmitter : public CZLink {
public:
    CZSoundEmitter();
    explicit CZSoundEmitter(CZLink* owner);
    // Deletes the emitter's source (when it is still the one it made).
    ~CZSoundEmitter() override;

    int32_t GetObjectClass() const override { return OBJ_SOUND_EMITTER; }
    std::string WriteXml() const override;
    CZLink* Clone() const override;
    void Render(CZRenderView* view) override;
    void Update(uint32_t stamp) override;

    // Source 0, loop delay 0, volume 1, not streamed, global, group 0.
    void Reset();

    uint8_t global = 1;
    int32_t countdown = 15;
    float volume = 1.0f;
    int32_t loopDelay = 0;
    uint8_t stream = 0;
    int32_t group = 0;
    uint32_t source = 0;
    // The generation of the source slot when this emitter made it: a slot
    // freed and bound again by someone else is never touched.
    uint32_t sourceGeneration = 0;
    uint32_t flags = 0;
    vec3_t clipOffset;
    vec3_t clipSize;
    char sound[64] = {};
};

// Reads the element into the emitter (already attached to its owner).
void ReadSoundEmitter(CZSoundEmitter* emitter, CZXmlNode* node);
// Registers the reader of `sound_emitter` elements with the object reader.
void RegisterSoundEmitterReader();
