#pragma once
// The two animations that scene files attach for looks rather than
// behaviour, both driven by the real-time clock of the frame (g_FrameTime),
// so that they keep moving while the game speed is 0:
//
// - `simple_ani` plays key sequences on the owner's bones in a loop,
//   optionally relative to the root pose it found at its first step, and
//   may pick the next of up to ten sequences at random by weights.
// - `uv_animation` animates the materials of the owner's first model part:
//   scrolling, rotating, pulsing texture coordinates, stepped shifts,
//   texture sequences ("<base>%.2d" frames) and the specular and glow
//   colours.

#include "core/maths.h"
#include "duravo/link.h"

#include <cstdint>
#include <string>
#include <vector>

class CZXmlNode;
struct BCZAniSequence;

class CZSimpleAni : public CZAniLink {
public:
    static constexpr int kSlots = 10;

    explicit CZSimpleAni(CZLink* ownerLink = nullptr) : CZAniLink(ownerLink) {}
    // Gives back every sequence it holds.
    ~CZSimpleAni() override;

    // "<simple_ani animation_name = \"%s.eza\"/>" with the first sequence.
    std::string WriteXml() const override;
    // Same sequences (one more reference each), weights, plays left and
    // relative mode; starts again from the beginning.
    CZAniLink* Clone() const override;
    void Apply(uint32_t stamp) override;

    // `animation_name` (loaded into the first slot) and `relative_mode`.
    void ReadXml(CZXmlNode* node);

    // The sequence playing now, null without one.
    const BCZAniSequence* Current() const;

    int32_t sequences[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t current = 0;
    float weights[kSlots] = {};
    float play_time = -1.0f;
    int32_t last_clock = -1;
    handle_t notify_object = kNullHandle; // none: the owner
    int32_t plays_left = -1;
    uint8_t relative_mode = 0;
    vec3_t base_position;
    quat_t base_rotation;
};

// Kinds of uv_animation entries.
enum UVAniType : int32_t {
    UVANI_SCROLL = 0,
    UVANI_ROTATE = 1,
    UVANI_SWING_SHIFT = 2,
    UVANI_SWING_ROTATE = 3,
    UVANI_STEP_SHIFT = 4,
    UVANI_SEQUENCE = 5,
    UVANI_SPECULAR_PULSE = 6,
    UVANI_SPECULAR_BLINK = 7,
    UVANI_GLOW_PULSE = 8,
    UVANI_GLOW_BLINK = 9,
};

struct UVAniEntry {
    int32_t material = 0; // material range of the owner's mesh
    int32_t anitype = 0;
    int32_t axis = 0;     // 0, 1, 2
    float speed = 0.0f;
    float offset = 0.0f;
    vec3_t rot_point;
    int32_t last_step = 0;
    int32_t frame = 0;
    int32_t frame_count = 0;
    int32_t first_material = 0;
    std::vector<int32_t> frame_materials;
    float running_shift = 0.0f;
};

class CZUVAnimation : public CZAniLink {
public:
    static constexpr int kMaxEntries = 8;

    explicit CZUVAnimation(CZLink* ownerLink = nullptr) : CZAniLink(ownerLink) {}
    // Gives back the frame materials and the first material of every texture
    // sequence it built.
    ~CZUVAnimation() override;

    std::string WriteXml() const override;
    // Every entry but the frame list of a texture sequence, which the copy
    // builds anew at its first step.
    CZAniLink* Clone() const override;
    void Apply(uint32_t stamp) override;
    // One step at the clock value `clockMs` (what Apply does with the frame's
    // clock).
    void Step(int32_t clockMs);

    // Up to eight `uv_ani` children.
    void ReadXml(CZXmlNode* node);

    int32_t last_clock = -1;
    int32_t entry_count = 0;
    UVAniEntry entries[kMaxEntries];

private:
    void BuildSequence(UVAniEntry& e, struct MeshMaterialRange& range);
};
