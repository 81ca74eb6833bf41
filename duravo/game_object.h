#pragma once
// The scene's object: a bone-owning object with a class and superclass, room
// membership, a selectable flag, a group and one controller.

#include "duravo/position.h"

class CZController;

constexpr int kObjectRoomSlots = 16;

// object_flags bit 0: the object has an occluder part.
constexpr uint32_t OBJFLAG_OCCLUDER = 1;

class CZGameObject : public CZPosition {
public:
    CZGameObject();
    // Destroys the controller first, then the bones and the chain.
    ~CZGameObject() override;

    // A copy of the object itself (not of its parts or animations) with a
    // clone of its controller; the copy gets EM_CREATE when it has one.
    CZLink* Clone() const override;
    CZGameObject* AsGameObject() override { return this; }
    // The inside of the object's scene-file element: its attributes after the
    // name, the saved state of its controller and its `position` element
    // (object_writer.cpp).
    std::string WriteXml() const override;

    // Bone accessors: false (nothing changed) for an index outside the bones.
    bool SetBonePosition(int bone_id, const vec3_t& pos);
    bool SetBoneRotation(int bone_id, const vec3_t& degrees);
    bool SetBoneScale(int bone_id, const vec3_t& scale);
    bool SetBoneCenter(int bone_id, const vec3_t& center);
    bool GetBonePosition(int bone_id, vec3_t& pos) const;
    bool GetBoneRotation(int bone_id, vec3_t& degrees) const;
    bool GetBoneScale(int bone_id, vec3_t& scale) const;
    bool GetBoneBBox(int bone_id, float& radius, vec3_t& bbox) const;
    bool SetBoneBBox(int bone_id, float radius, const vec3_t& bbox);
    // Moves the bone by delta turned by the bone's world rotation (its
    // length kept).
    void MoveBoneLocal(int bone_id, const vec3_t& delta);
    // 0: the matrix's third row, 1: its first, 2: its second; other values
    // leave res unchanged.
    void GetBoneVector(int bone_id, int param, vec3_t& res) const;
    // Bone 0 position and rotation from p_obj's bone 0; nothing when either
    // has no bones.
    void Align(const CZGameObject* p_obj);
    void Selectable(bool sel) { selectable = sel ? 1 : 0; }

    // A timer on this object, due at the game time plus interv, repeating
    // repeatcount times (negative: for ever); returns the timer's id, which
    // its EM_TIME messages carry in rparam.
    int32_t CreateTimer(int32_t interv, int32_t repeatcount = 1);

    // The controller when it is a creature AI (kind 1), else null.
    CZController* GetAI() const;

    int32_t class_id = 0;
    int32_t superclass_id = 0; // 1 geometry, 2 monster, 3 weapons, 4 ITEMS
    uint32_t object_flags = 0;
    int32_t room_ids[kObjectRoomSlots];
    uint32_t extra_word = 0; // carried and copied, read by other subsystems
    CZController* controller = nullptr; // owned
    uint8_t selectable = 0;
    int32_t group = -1; // index into the scene's group names
};

// The script function CreateGameObject: a new object with `bonecount` default
// bones (bone 0 at pos, its box and centre half of size, the others children
// of bone 0), its controller from the script name, named after the script
// name without ".scv", selectable; EM_CREATE is posted. The object is in no
// list until the caller adds it.
CZGameObject* CreateGameObject(int bonecount, const char* scriptname, const vec3_t& pos, const vec3_t& size);
