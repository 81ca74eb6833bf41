#pragma once
// The arena's people and animals: "battle_creatures.xml" with a pool object
// for every model name of the rules' character types (the sample human or
// animal skeleton and mesh, its walking animation with a layer per weapon
// model, the human's ragdoll, and the "_qel_human" or "_qel_animal"
// controller), and the five fence models "zabor_00" to "zabor_04" with
// their meshes.
#include <filesystem>

// Writes the meshes under `base`/meshes and the scene file; false when a
// file could not be written.
bool WriteBattleCreatures(const std::filesystem::path& base);
