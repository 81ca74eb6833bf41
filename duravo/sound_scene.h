#pragma once
// The scene's side of the sound system's hooks (CZSoundSceneHooks in
// sound/sound_system.h): a source's owner is a scene object named by its
// handle. The program installs them in the sound system it makes.

#include "sound/sound_system.h"

// The owner's root bone centre and rotation, and EM_SOUND posted to the
// owner's controller when its source ends.
CZSoundSceneHooks SceneSoundHooks();
