#pragma once
// The animation samples: the key sequences of the sample creatures, the
// bird's spline, the fire's frame textures and the meshes, materials and
// textures of the animated props (water, fire, bird).
#include <filesystem>

namespace meshgen {
// Writes them under `base`; false when a file could not be written.
bool WriteAnimationSamples(const std::filesystem::path& base);
} // namespace meshgen
