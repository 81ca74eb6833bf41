#pragma once
// The team panel of the arena interface: one plate per fighter of the
// player at the left of the screen, cut from the "interface" texture, with
// the fighter's name on it and lit while the fighter is selected. Plates of
// fallen fighters slide out to the left; the later plates, which stand above
// them, then fall down to close the gap. Beside it: the portrait of the
// focused fighter (one face composer for men, one for women) and the four
// empty planes the interface uses as the edges of the selection frame.
//
// Screen units are those of the interface layer (1024 x 768, y downward).
// The names hang under an interface object of their own, drawn just after
// the plates (the arena interface's own object is drawn before them), at
// the origin, so that their coordinates are screen coordinates.
//
// Robustness: the panel holds kPersSlotCapacity slots; a fighter beyond them
// gets none (logged). The slots keep handles, so a plate or name deleted with
// its object is only skipped.

#include "core/maths.h"
#include "duravo/handles.h"

#include <cstdint>

class CZArenaInterface;
class CZController;
class CZGameObject;
class CZInterfacePlane;
class CZTextWindow;

constexpr int32_t kPersSlotCapacity = 128;

// Layout of the panel.
constexpr float kSlotFirstY = 535.0f;      // plate y of the first slot
constexpr float kSlotGap = 43.0f;          // each later slot stands this much higher
constexpr float kSlotNameOffset = 20.0f;   // name y = plate y + this
constexpr float kSlotUvIdle = 514.0f / 1024.0f;
constexpr float kSlotUvSelected = 398.0f / 1024.0f;
constexpr int32_t kSlotStepMs = 20;        // closing the gaps runs in steps of this
constexpr float kSlotFallAcceleration = 0.2f;
constexpr float kSlotSlideDivisor = 15.0f; // slide-out: frame ms / this per frame
constexpr float kTeamPanelHoverRight = 131.0f;

struct ArenaPersSlot {
    handle_t window = kNullHandle;    // the plate's window object; bone 0 holds the plate's position
    handle_t plane = kNullHandle;     // the plate (first plane of the window), none once removed
    handle_t name_text = kNullHandle; // the fighter's name
    int32_t person = -1;
    int32_t creature = -1; // the person's arena local id
    float fall_speed = 0.0f;
};

// The first interface-plane part of an object; null for none or null.
CZInterfacePlane* FindIFPlanePart(CZGameObject* object);

// A slot for the fighter (the arena build calls it through its hook); false
// when the panel is full (logged).
bool AddArenaPersSlot(CZArenaInterface& iface, int32_t person);
// Slide-out, highlight, removal and closing the gaps for one frame.
void AnimateTeamPanel(CZArenaInterface& iface, int32_t frameMs);
// The controller of the fighter whose plate is under (x, y), with the hover
// tooltip of its life; null when none.
CZController* GetTeamPanelHover(CZArenaInterface& iface, int32_t x, int32_t y);
// The two portrait objects (clones of "fotorobot_male" and
// "fotorobot_female"); true.
bool CreatePortraits(CZArenaInterface& iface);
// Shows the person's face (negative: hides both); true.
bool ShowPersPortrait(CZArenaInterface& iface, int32_t person);
// The four edges of the selection frame, empty until placed.
void CreateFramePlanes(CZArenaInterface& iface);

// The slot's plate and name, null when gone.
CZInterfacePlane* SlotPlane(const ArenaPersSlot& slot);
CZTextWindow* SlotName(const ArenaPersSlot& slot);
// The plate's screen position (its window's bone 0).
bool SlotPosition(const ArenaPersSlot& slot, vec3_t& out);

// Forgets the closing accumulator (tests).
void ResetTeamPanelClock();
