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
// The FreeWalkAnimation element of the player's human: layer 0 with the
// player controller's states (0 to 2 idle, 3 walk, 4 run, 5 walk backwards,
// 6 to 14 use, 15 free, 16 rest), footsteps as event 12.
std::string PlayerFreeWalkElement();
// Writes the sequences and the scene files under `base` (the walking demo's
// "models_walking.xml" and the player demo's "models_player.xml"); false when a file
// could not be written.
bool WriteFreeWalkSamples(const std::filesystem::path& base);
} // namespace meshgen
