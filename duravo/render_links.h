#pragma once
// Scene links that carry the renderer's records of lights and flares: the
// light source element (object class 5) and the flare element (class 15)
// derive from these. The renderer reads the records; the links answer what
// it asks of the scene object (its handle, its owner bone's matrix).

#include "duravo/link.h"
#include "render/flares.h"
#include "render/lights.h"

#include <cstdint>

class CZGameObject;

constexpr int32_t kMaxLitObjects = 64;

// The world matrix of a link's owner bone (bone 0 when the index is out of
// range); null without an owner with bones.
const mat4_t* LinkOwnerBoneMatrix(const CZLink* link);

class CZLightLink : public CZLink, public CZRenderLight {
public:
    int32_t GetObjectClass() const override { return OBJ_LIGHT_SOURCE; }
    handle_t LightHandle() const override { return Handle(); }
    const mat4_t* OwnerBoneMatrix() const override { return LinkOwnerBoneMatrix(this); }

    // The objects this light alone lights; with none it lights everything.
    CZGameObject* lit_objects[kMaxLitObjects] = {};
    uint32_t lit_object_count = 0;

    // Whether the object list names `object`.
    bool LightsObject(const CZLink* object) const;
};

class CZFlareLink : public CZLink, public CZRenderFlare {
public:
    int32_t GetObjectClass() const override { return OBJ_FLARE; }
    const mat4_t* OwnerBoneMatrix() const override { return LinkOwnerBoneMatrix(this); }
};

// The light or flare link a link is (by its object class); null otherwise.
CZLightLink* AsLightLink(CZLink* link);
CZFlareLink* AsFlareLink(CZLink* link);
