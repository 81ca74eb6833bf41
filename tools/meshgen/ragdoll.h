#pragma once
// The ragdoll sample: the sample human with a `ragdoll_animation` (links
// along its bones, a support sphere round the pelvis, angle limits for knees
// and elbows, masses and the axis hints that give each driven bone its rest
// frame back), standing in the landscape and once more in the pool for
// clones.
#include "tools/meshgen/skeletons.h"

#include <functional>
#include <string>

namespace meshgen {
// The `ragdoll_animation` element of the human skeleton.
std::string HumanRagdollElement(const Skeleton& human);
// The scene file "ragdoll_creatures.xml": `positionBlock` writes a
// creature's `position` element (skeleton, place, heading in degrees).
std::string RagdollScene(const std::function<std::string(const Skeleton&, V3, float)>& positionBlock);
} // namespace meshgen
