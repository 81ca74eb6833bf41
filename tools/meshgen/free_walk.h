#pragma once
// The walking animations of the sample creatures: their FreeWalkAnimation
// elements, the few key sequences only they use, and the scene file of the
// walking demo's creatures ("models_walking.xml").
#include <filesystem>
#include <string>

namespace meshgen {
// The FreeWalkAnimation element of "animal" (states 0 to 10) or "human"
// (states 0 to 12, a body layer and weapon layers named after the weapon
// models: with allWeapons one for every weapon model of the sample rules,
// "club" first; without, only "club").
std::string FreeWalkElement(const std::string& creature, bool allWeapons = true);
// Writes the sequences and the scene file under `base`; false when a file
// could not be written.
bool WriteFreeWalkSamples(const std::filesystem::path& base);
} // namespace meshgen
