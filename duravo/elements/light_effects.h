#pragma once
// Start-up of the light and particle elements: the part readers of
// `light_source`, `flare` and `particle_emitter`, their script functions
// (LIGHT_SOURCE.*, FLARE.*, PART_EMITTER.*) and the renderer's flare test.
// Run by RegisterSceneElements.
void RegisterLightAndParticleElements();
