#pragma once
// Start-up of the ground effects: blood lakes and wall marks, grow places and
// the grass and litter field. Plugs them into the renderer (mark buffer and
// texture, the decal pass, the grass field's creation, update and drawing),
// the scene (unload, pool objects spawned on bodies, the `wallmarks` section,
// the `grow_place` part) and the script host (PutMarkAtDirection). Call once
// before the renderer starts; calling it again changes nothing.
void InstallGroundEffects();
