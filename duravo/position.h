#pragma once
// Bone-owning scene objects: a name and an array of bones. Bone 0 is the
// object's own transform and bounding volume; parts hang on the bones through
// their owner_bone_id.

#include "duravo/bone.h"
#include "duravo/link.h"

#include <functional>
#include <string_view>
#include <vector>

class CZXmlNode;

// More bones than this (from a file or a script) are refused.
constexpr int32_t kMaxBones = 1024;

class CZPosition : public CZLink {
public:
    CZPosition();
    ~CZPosition() override;

    int32_t GetObjectClass() const override { return OBJ_GAME_OBJECT; }
    // The `position` element with its bones and animations.
    std::string WriteXml() const override;
    // Name, bones and scale factor; a fresh id, no links, no animations.
    CZLink* Clone() const override;
    // Bone matrices in index order; with two bones or more, bone 0's box is
    // recomputed to enclose the spheres of the others.
    void Update(uint32_t stamp) override;
    CZPosition* AsPosition() override { return this; }

    // Reads a `position` element: "owner_bone_id", "bonecount", the `bones`
    // and `animations` children. Nothing below a bone count of 1 is read.
    void ReadXml(CZXmlNode* node);

    // World matrix of bone i from its parent bone (bone 0: the owner bone of
    // the parent object, or the identity).
    void UpdateBoneMatrix(int i);

    // GAME_OBJECT.Attach: p_link hangs under this object and joins its chain.
    // Attaching the object to itself or below itself is refused.
    void Attach(CZLink* p_link);

    // GAME_OBJECT.GetName / GetObjectName.
    const char* GetName() const { return name; }
    const char* GetObjectName() const { return name; }
    // Sets the name, cut to 31 characters. Names are written only through
    // SetName (and the copy of a clone): the index by name follows them.
    void SetName(const char* text);

    // Replaces the bones by `count` default bones (none for count < 1 or
    // above kMaxBones).
    void SetBoneCount(int32_t count);
    bool IsBone(int32_t i) const { return i >= 0 && i < bone_count; }

    char name[32] = {};
    int32_t bone_count = 0;
    CZBone* bones = nullptr; // owned array of bone_count bones
    float scale_factor = 0.0f;
    // Distance from the eye to bone 0's box centre, set by the view that draws
    // the object (model parts are drawn within a range of it).
    float view_distance = 0.0f;

protected:
    // The copy shared by the clones of positions and game objects.
    void CopyPositionFrom(const CZPosition& src);

private:
    // Takes the position out of the index by name / puts it in under its
    // current name (an empty name is not indexed).
    void UnindexName();
    void IndexName();
    friend struct PositionNames;
    bool m_nameIndexed = false;
    // This position stands for its name in the index, and others share it.
    bool m_nameShared = false;
    // While it stands for its name: the scene's last answer to a lookup of
    // that name, the scene and the structure version it was found at.
    friend class CZScene;
    CZLink* m_nameLookup = nullptr;
    handle_t m_nameLookupHandle = 0; // the handle of that link's game object, 0 for none
    const void* m_nameLookupScene = nullptr;
    uint64_t m_nameLookupVersion = 0;
};

// Every live position whose name is `name` (not empty), in no particular
// order: `first`, then the ones in `more` (null when there are none); first
// is null when no position has that name. The scene's lookup by name filters
// these.
struct NamedPositions {
    CZPosition* first = nullptr;
    const std::vector<CZPosition*>* more = nullptr;
};
NamedPositions PositionsNamed(std::string_view name);

// Animations of the `animations` element are made by their owners'
// subsystems: each registers a maker for its tag. The maker builds the
// animation for the owner and reads the element; null means nothing is made.
using AnimationReader = std::function<CZAniLink*(CZPosition* owner, CZXmlNode* element)>;
// Tags: splineanimation, manual_control, simple_ani, FreeWalkAnimation,
// physics_animation, ragdoll_animation, gib_animation, uv_animation. False for
// any other tag. An empty reader removes the registration; elements of a tag
// without a reader are skipped.
bool RegisterAnimationReader(const char* tag, AnimationReader reader);
