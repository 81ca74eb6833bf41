/*
 * Connects scene links to the renderer's light and flare records. Both links find their owner
 * bone's matrix through one shared helper, and a plain link is narrowed to either kind by its
 * object class.
 */
#include "duravo/render_links.h"

#include "duravo/game_object.h"
#include "duravo/position.h"

const mat4_t* LinkOwnerBoneMatrix(const CZLink* link)
{
    const CZPosition* owner = link->parent ? link->parent->AsPosition() : nullptr;
    if (!owner || owner->bone_count <= 0 || !owner->bones)
        return nullptr;
    // Bone 0 is known to exist here because bone_count > 0 was checked, so it stands in whenever
    // IsBone rejects the id.
    const int32_t bone = owner->IsBone(link->owner_bone_id) ? link->owner_bone_id : 0;
    return &owner->bones[bone].matrix;
}

bool CZLightLink::LightsObject(const CZLink* object) const
{
    const uint32_t n = lit_object_count < uint32_t(kMaxLitObjects) ? lit_object_count : uint32_t(kMaxLitObjects);
    for (uint32_t i = 0; i < n; ++i)
        if (lit_objects[i] && static_cast<const CZLink*>(lit_objects[i]) == object)
            return true;
    return false;
}

CZLightLink* AsLightLink(CZLink* link)
{
    return LinkAs<CZLightLink>(link, OBJ_LIGHT_SOURCE);
}

CZFlareLink* AsFlareLink(CZLink* link)
{
    return LinkAs<CZFlareLink>(link, OBJ_FLARE);
}
