#pragma once
// The internal headers scripts include by name: "duravo" (the game's types,
// the scene, the message record and codes, the host functions), "input"
// (key codes, key actions, the key state variables) and "sound" (sound
// groups, source flags and the sound object).
//
// Every host function these headers import is registered by
// RegisterScriptBindings (script_bindings.h) under the same name and with the
// parameter list declared here. A few declarations have no host function on
// purpose: a script that calls one fails when its instance is created, with
// the unresolved-reference error naming the function.

extern const char* const kScriptHeaderDuravo;
extern const char* const kScriptHeaderInput;
extern const char* const kScriptHeaderSound;

// Registers the three texts with the script language (scAdd_Internal_Header).
void RegisterScriptHeaders();
