#pragma once
// Magic of the arena: casting a magic definition of the rules (tolerance,
// range and cost checks, follow-up magics), the pool of running magics
// advanced in steps of 10 game milliseconds, the effects on the persons'
// parameters, and the effect objects ("magic_fx", controller
// "_qel_magic_fx") that show, sound and carry each running magic.
//
// Casters and targets are person indices of the game state; the creature
// table is reached through the arena's local id of a person (the arena
// state's person list), which is also the creature's index.
//
// The definitions and buttons themselves are the rules' tables
// (game/rules/magic_defs.h: MagicDef, MagicButton, FindMagicDef).

#include "core/maths.h"
#include "duravo/controller.h"
#include "duravo/handles.h"
#include "game/rules/magic_defs.h"

#include <cstdint>

class CZGameObject;

constexpr int32_t kActiveMagicCapacity = 128;
constexpr int32_t kMagicStepMs = 10;
constexpr int32_t kSoundFadeCapacity = 128;
constexpr int32_t kPickMagicCandidates = 10;
// Farthest distance between caster and target for a cast.
constexpr float kMagicCastRange = 1500.0f;
// Time an effect takes to fade out after it was asked to finish.
constexpr int32_t kMagicFxFadeMs = 10000;

// Slot states of a running magic.
enum : int32_t {
    MAGIC_STATE_CREATED = 0,   // waiting for its effect object
    MAGIC_STATE_FX = 1,        // effect object made
    MAGIC_STATE_CANCELLED = 2, // released at the next step
    MAGIC_STATE_FINISHED = 3,  // the slot is free
};

// Target kinds of an effect entry.
enum : int32_t { MAGIC_TARGET_MAGICIAN = 1, MAGIC_TARGET_SELECTED = 2, MAGIC_TARGET_ALL = 3 };

struct ActiveMagic {
    int32_t caster;   // person index
    int32_t target;   // person index, -1 none
    int32_t magic;    // MagicDef index
    uint32_t start;   // game time of the cast, ms
    int32_t state;    // MAGIC_STATE_*
    handle_t fx;      // the effect object, kNullHandle none
};
static_assert(sizeof(ActiveMagic) == 24);

// The pool: all zero at program start.
extern ActiveMagic g_ActiveMagics[kActiveMagicCapacity];
extern int32_t g_ActiveMagicCount;

// A magic for the creature AI: among the buttons of the brood (or of every
// brood) whose cost is at most `amount`, whose name names a definition and
// whose definition's usefulness times `sign` is not negative (the first ten
// in table order), one drawn with the engine's random generator; -1 when
// none fits.
int32_t PickMagicForBrood(int32_t brood, float amount, int32_t sign);

// Casts magic definition `magic` by person `caster` at person `target` (-1
// none): tolerance against the caster's running magics, a pool slot, and for
// a magic with a follow-up the range and energy checks (battle-log kinds 6,
// 7, 8) and the follow-up's cast. Bad indices are logged and cast nothing.
void CreateMagic(int32_t caster, int32_t magic, int32_t target);

// A free slot of the pool (the used count shrinks past finished slots at
// its end); -1 with the pool full (logged).
int32_t AllocActiveMagic();

// One step of a running magic: its effect object first, then its effects on
// the persons, or, for a flying one, the flight toward its target.
void ApplyMagic(int32_t slot);

// Advances the pool to the scene's game time in steps of 10 ms: sound
// fades, the magics past their delay applied, the ended and cancelled ones
// released. The first call only starts the clock.
void UpdateMagics();
// The same at an explicit game time (tests, benchmarks).
void UpdateMagicsAt(uint32_t now);

// The person's parameter multipliers back to 1 and every running magic it
// cast cancelled; returns how many were cancelled.
int32_t StopPersMagics(int32_t person);

// Asks a slot's effect object to fade out and forgets it.
void ReleaseMagicFX(int32_t slot);
// The same for every slot; the pool is then emptied and its clock stopped
// (the arena ends).
void ReleaseAllMagicFX();

// The sources of finished effects fade out: a source joins the list (at
// most 128), and each update lowers every listed volume by elapsed x 0.005,
// deleting a source at 0.
void FadeOutSoundSource(int32_t source);
void UpdateSoundFades(int32_t elapsed);

// Empties the pool, the fade list and the clock (tests and a new arena).
void ResetMagics();

// ---- the effect object's controller --------------------------------------------

class MagicFX : public CZController {
public:
    MagicFX() = default;
    // Hands its sound source to the fade list.
    ~MagicFX() override;

    void HandleMessage(message* m) override;
    CZController* Clone() const override { return new MagicFX(); }
    void Serialize(SerialStream*) override {}

    char fx_name[64] = {};
    char sound_name[32] = {};
    int32_t sound_source = 0;
    uint32_t sound_generation = 0;
    uint8_t loop = 0;
    handle_t owner_object = kNullHandle; // the caster's object
    int32_t m_owner_id = -1;             // the caster's creature index
    int32_t variant = 0;
    uint8_t fly = 0;
    int32_t finish_request = 0; // 1 asked to finish, 2 finishing
    int32_t finish_time = -1;   // ms
    vec3_t offset;

private:
    void OnCreate();
    void OnTime();
    // Particle parts stop emitting, model parts hide, the object is deleted.
    void StopAndDelete();
    void StopEmitters();
};

// The controller of an object whose script name is "_qel_magic_fx".
CZController* MakeMagicFX(CZGameObject* owner, const char* scriptName);

// The world point an effect follows on an object: bone 0's box centre
// transformed by bone 0's matrix.
vec3_t MagicAttachPoint(const CZGameObject* obj);

// Registers "_qel_magic_fx" with the controller factory.
void RegisterMagicControllers();
