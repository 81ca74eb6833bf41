#pragma once
// Player profiles: one folder per profile in the "saves" folder of the base
// folder, holding the lessons file "ini.zlf" and the profile's save games.
// The current profile is the game-state block's profile name ("Default":
// none chosen).
//
// A name becomes a folder name only when it is a usable one: not empty, not
// "." or "..", no path separator or control character, and shorter than the
// block's 32-byte field. Every function refuses other names (logged) before
// touching the disk.

#include <cstdint>

// Whether a name may name a profile folder.
bool IsProfileName(const char* name);

// True when "saves" holds a folder of exactly this name (case-sensitive) with
// a readable "ini.zlf".
bool FindProfile(const char* name);
// The next profile of the listing (folders with a readable "ini.zlf", in name
// order; files, dot entries and folders without the lessons file are
// skipped). Null after the last one; the call after that starts the listing
// again. The text stays valid until the next call.
const char* GetNextProfileName();
// Creates the profile's folder (an existing one is fine) and an empty
// "ini.zlf" in it (an existing one is emptied). False without a "saves"
// folder or for a refused name.
bool CreateNewProfile(const char* name);
// Deletes every entry of the profile's folder that is not a folder (the
// lessons file and the save games); the folder itself stays.
void DeleteProfile(const char* name);
// Makes the name the current profile; a refused name leaves it as it was.
void SetCurrentProfile(const char* name);
// True when the current profile is not "Default".
bool IsCurrentProfile();
// Forgets where the listing stands (the next call starts again).
void ResetProfileListing();
