#pragma once
// The creature controller: the base of every person's and animal's native
// controller on an arena (`_qel_animal`, `_qel_human`).
//
// On EM_CREATE it registers its creature in the creature table
// (battle_types.h) under the next index, which is the creature's arena local
// id; it turns orders into paths on the arena path grid around the other
// creatures (each creature is the agent of its own index), keeps the
// creature on that path every frame (FollowPath) and removes a creature that
// was sent off the arena once it nears the grid's edge.
//
// A path is stored backwards: element 0 is the goal and the creature walks
// from element m_pathPos toward element m_pathPos - 1; m_pathPos 1 means
// arrived (only the goal is left) and 0 means no path.
//
// Robustness: a creature that finds the table full (127 records) stays
// unregistered and inert (m_index -1, logged); order targets are checked
// against the table; no order plans without a loaded arena grid.

#include "core/maths.h"
#include "duravo/controller.h"
#include "game/battle/battle_types.h"

#include <cstdint>
#include <vector>

class CZFreeWalkAnimation;
class CZGameObject;
class CZPathGrid;
struct QEL_PERS;

struct PathPoint {
    vec3_t point; // world position of a cell centre, z 0
    int32_t cell = 0;
};

class CZCreatureController : public CZController {
public:
    // A path longer than this wraps to element 0.
    static constexpr int32_t kPathCapacity = 524288;

    // The argument is always 0 and ignored.
    explicit CZCreatureController(int32_t unused = 0);
    ~CZCreatureController() override;

    // HandleMessage is HandleEvent; the derived controllers call
    // CZCreatureController::HandleEvent first from their own handler.
    void HandleMessage(message* m) override { HandleEvent(m); }
    virtual void HandleEvent(message* m);
    CZController* Clone() const override { return nullptr; }

    // Makes the order current and plans its path; ignored when equal to the
    // current order, when its target is no registered creature or when no
    // path is found.
    void IssueOrder(CreatureOrder order);
    // Sets the current order's mode unless mode is -1.
    void SetOrderMode(int32_t mode);
    // Plans a path to the target with the given clearance; false when there
    // is none (or no arena grid is loaded).
    bool FindPath(vec3_t target, int32_t size);
    // Keeps the creature on its path for this frame.
    void FollowPath();
    // How many of the points ahead lie nearly in the direction of the first
    // step; 1 without a path.
    int32_t CountStraightAhead() const;
    // Bone 0's position plus bone 0's rotation applied to m_center x scale.
    vec3_t GetBodyCenter(float scale) const;
    // Moves the object so that its body centre stands over the point (x and
    // y only); smooth: stored in m_smoothOffset for ApplySmoothOffset.
    void PlaceBodyCenter(vec3_t point, bool smooth);
    // Applies a frame's share of m_smoothOffset.
    void ApplySmoothOffset();

    // The creature's game-state person (null for a bad index), its record in
    // the creature table (null while unregistered) and its object.
    QEL_PERS* Person() const;
    CreatureRecord* Record() const;
    CZGameObject* Object() const { return owner; }
    // The person's effective parameter, 0 without a person.
    float PersParam(int32_t id) const;
    // The walking animation the derived controller drives, or null.
    CZFreeWalkAnimation* WalkAnimation() const { return m_walk; }
    // The path's points (element 0 the goal) and the index walked from.
    const PathPoint& PathAt(int32_t i) const { return m_path[size_t(i)]; }
    int32_t PathSize() const { return int32_t(m_path.size()); }

    vec3_t m_center;              // body centre in bone 0's frame
    int32_t m_person = -1;        // game-state person index, set by the arena build
    int32_t m_pathPos = 0;        // 1 arrived, 0 no path
    float m_aiTimer = 0.0f;       // decision cool-down of the derived AI
    vec3_t m_aheadPoint;          // steering point
    vec3_t m_segment;             // the current segment, unnormalised
    vec3_t m_goal;                // where the current order leads
    vec3_t m_smoothOffset;        // left of a smoothed placement, z 0
    uint8_t m_leaving = 0;        // sent off the arena
    float m_attackRange = 0.0f;   // the reach of an attack
    uint8_t m_humanByte = 0;      // the human controller's, cleared on EM_CREATE
    int32_t m_nearEdge = 0;       // player's creature within 500 of the grid's edge
    uint8_t m_dead = 0;           // the death sequence has begun
    int32_t m_countdown = 0;      // 10..14 at construction
    int32_t m_pathFound = 0;      // the last search found a path
    int32_t m_animalWord = 0;     // the animal controller's
    int32_t m_mode = 0;           // behaviour mode of the derived AI
    int32_t m_createTime = 0;     // game time of EM_CREATE
    int32_t m_awareTime = 0;      // knows every enemy without perceiving from then on
    CreatureOrder m_order;        // the current order
    int32_t m_index = -1;         // index in the creature table, -1 until registered

protected:
    // Set by the derived controllers when they find their walking animation.
    CZFreeWalkAnimation* m_walk = nullptr;

private:
    void Register();
    void EdgeWatch();
    void RemoveFromArena();
    // Grows the path store to hold index i (the capacity is kept).
    PathPoint& PathSlot(int32_t i);
    // The path becomes the one point given: the creature has arrived there.
    void EndPathAt(vec3_t point);

    std::vector<PathPoint> m_path;
};

// The controller of a registered creature, null otherwise.
CZCreatureController* CreatureController(int32_t index);

// The creature of the nearest ally of the brood near the point attacks the
// target person: 0 ordered, 1 no ally group or target not on the arena, 2 no
// ally member.
int32_t OrderNearestAllyAttack(vec3_t point, int32_t brood, int32_t targetPerson);

// Category of a creature from its object's exact name: 1 herbivore, 2
// predator, 3 human, 0 anything else.
int32_t CreatureCategoryByName(const char* name);

// Takes the creature out of the player's selection (the last entry takes its
// slot); -1 when it was not selected. (The selection code's own removal,
// which also moves the interface's current creature, supersedes this once it
// exists.)
int32_t RemoveCreatureFromSelection(int32_t index);

// Lays the blood pool under a dead body: a ray down from `at` over `dist`
// onto the ground. Creatures take no pool, and the body itself or an animal
// standing over it would keep the pool off the ground, so the ray passes
// creatures over.
void LayBloodPoolUnder(const vec3_t& at, float dist);
// What that ray meets (null for nothing within `dist`) and where.
CZGameObject* GroundUnderCreatures(const vec3_t& at, float dist, vec3_t& point);

