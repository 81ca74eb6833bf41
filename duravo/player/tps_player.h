#pragma once
// `_tps_player`: the directly controlled third-person character. The player
// walks, runs, backs up and turns it with the key actions (0 forward, 1 back,
// 2 and 3 turn, 7 use, 9 run; 4 jump and 5 duck through its character body)
// and the mouse; it plays footsteps chosen by the
// surface under it, tells the object in front of it that it is seen, used and
// touched, and follows the ground height. The body is animated by the
// object's FreeWalkAnimation (its first animation), whose layer-0 states the
// controller requests:
//   0, 1, 2 idle variants, 3 walk, 4 run, 5 walk backwards, 6 to 14 use and
//   touch animations, 15 a free state in which the player can turn, 16 a
//   resting state from which walking may start.
// The follow camera is a separate object (`_watch_camera`).
//
// Robustness: an object whose first animation is not a FreeWalkAnimation is
// refused with a log line; the surface kind read from the ground is kept in
// 0..16; a footstep of a surface without sounds falls back to the plain
// surface's, and plays nothing when there is none either.

#include "core/maths.h"
#include "duravo/controller.h"
#include "duravo/handles.h"
#include "duravo/physics/character_body.h"

#include <cstdint>
#include <functional>

class CZFreeWalkAnimation;
class CZGameObject;

constexpr int kPlayerSurfaceKinds = 17;
constexpr int kPlayerStepVariants = 5;

// Player states of the walking animation's layer 0.
enum : int32_t {
    PLAYER_IDLE_LAST = 2,
    PLAYER_WALK = 3,
    PLAYER_RUN = 4,
    PLAYER_WALK_BACK = 5,
    PLAYER_USE_FIRST = 6,
    PLAYER_USE_LAST = 14,
    PLAYER_FREE = 15,
    PLAYER_REST = 16,
};

// Game time of the player's last use of an object and of the last answer of
// a touched object (EM_SOUND carrying `touched`).
extern int32_t g_PlayerLastUseTime;
extern int32_t g_PlayerLastSoundTime;

// The file-name suffix of a surface kind ("" for 0, "_stone" ... "_rubber"
// for 16); "" outside the kinds.
const char* PlayerSurfaceSuffix(int32_t kind);

// The footstep source to play from a surface's row of variants: variant
// rand() mod 3, or rand() mod 2 when that one is empty; then the plain
// surface's row (kind 0) the same way. 0 when neither row has one.
int32_t ChooseFootstep(const int32_t (&surface)[kPlayerStepVariants], const int32_t (&plain)[kPlayerStepVariants],
                       const std::function<int()>& random);

// What the frame update reads of the world: a test seam inside the player
// library (tests replace the rays and surface kinds). The
// defaults cast the scene's rays (SceneGetRayCollision) and read the
// triangle's surface kind from the hit object's model.
struct PlayerRayHit {
    CZGameObject* object = nullptr;
    vec3_t point;
    int32_t triangle = -1;
};
struct PlayerWorld {
    // The look ray (box test of the rooms' objects, occluders of the
    // dynamic ones), the player excluded.
    std::function<PlayerRayHit(CZGameObject* player, const vec3_t& start, const vec3_t& dir, float maxDistance)> look;
    // The ground ray straight down through the rooms' triangles.
    std::function<PlayerRayHit(CZGameObject* player, const vec3_t& start, float maxDistance)> ground;
    // The surface kind of a triangle of the object's model (0 without one).
    std::function<int32_t(CZGameObject* object, int32_t triangle)> surfaceKind;
    // The object under the mouse pointer and the point hit (mouse-only mode).
    std::function<PlayerRayHit(CZGameObject* player)> pick;
};
PlayerWorld& ThePlayerWorld();
// Puts the scene defaults back.
void ResetPlayerWorld();

class CZTpsPlayerController : public CZNullController {
public:
    CZTpsPlayerController() = default;
    // Deletes the footstep sources.
    ~CZTpsPlayerController() override;

    void HandleMessage(message* m) override;
    CZController* Clone() const override { return new CZTpsPlayerController; }
    void Serialize(SerialStream*) override {}

    // The frame update (EM_TIME).
    void FrameUpdate();
    // Layer-0 request of state s (below 1000), or the state query of s - 1000:
    // 0 no path, 1 accepted, 2 already there, 3 a blend is running; 0 without
    // a walking animation.
    int32_t RequestState(int32_t s);
    // The walking animation, null when the owner has none.
    CZFreeWalkAnimation* Walk() const;

    int32_t last_time = 0;
    float heading = 0.0f;
    float alt_heading_value = 0.0f;
    uint8_t can_turn = 1;
    uint8_t airborne = 0;
    int32_t touched = 0;
    vec3_t velocity;
    float gravity = -7.8f;
    float height = 0.0f;
    uint8_t hold = 1;
    vec3_t safe_position{0.0f, 0.0f, -100000.0f};
    int32_t life = 100;
    int32_t state = 0;
    int32_t pending_state = -1;
    uint8_t alt_heading = 0;
    handle_t looked_at = kNullHandle;
    int32_t step_sounds[kPlayerSurfaceKinds][kPlayerStepVariants] = {};
    int32_t surface = 0;
    uint8_t enabled_last_frame = 0;
    // The look ray's hit point while `looked_at` is set.
    vec3_t look_point;

private:
    void Create();
    void Animation(const message& m);
    void Footstep();
    void Look(const vec3_t& start, const vec3_t& facing);
    // Step 8 with the keys; blocked: forward (or backward) movement blocked.
    void MovementStates(bool blockedForward, bool blockedBack);
    void MouseOnlyStates();
    // The idle request; `fresh` picks a new variant even while idle.
    void RequestIdle();
    // state = pending = s, requested; a refused request falls back to idle.
    void Start(int32_t s);
    void Turn(float frameMs);
    void Ground(float frameMs);

    handle_t m_walk = kNullHandle; // the walking animation, by handle
    // The physics world's character body, which stands where the player
    // stands: rigid bodies and ragdolls push the player back through it, and
    // while it falls clear of the ground the player falls with it.
    CharacterMover m_mover;
    bool m_refused = false;
};

// The factory's maker: an object whose first animation is not a
// FreeWalkAnimation is refused (logged).
CZController* MakeTpsPlayerController(CZGameObject* owner, const char* scriptName);

// Registers `_tps_player` with the controller factory. Idempotent.
void InstallTpsPlayer();
