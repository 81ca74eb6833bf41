#pragma once
// Files the player would miss (the settings "qel.cfg", save games, the
// lessons file "ini.zlf") are written to a temporary file beside the target,
// flushed to the disk and renamed over the old file, and the folder is
// synced: a crash or a full disk part-way leaves the old file whole.
//
// The temporaries carry a name of the game's own: the target's name,
// ".qel-writing-" and six letters or digits ("ini.zlf.qel-writing-Ab3xYz").
// Only regular files named so are ever taken for leftovers of a write that
// never finished; the player's own files beside the target
// ("ini.zlf.backup", "savegame_001.sav.mine01") are never touched.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

struct FilePiece {
    const void* data;
    size_t size;
};

// What stands between a target's name and the six letters or digits that
// end the name of its temporaries.
constexpr const char* kTemporaryMark = ".qel-writing-";

// Writes all of `size` bytes to `fd`, going on after an interruption; false
// on any other error (errno says which) or when nothing more is taken.
// Async-signal-safe.
bool WriteAll(int fd, const char* data, size_t size);

// Whether `entry` (a name without folder) is the name of a temporary of the
// file named `name`.
bool IsTemporaryName(const std::string& entry, const std::string& name);

// Removes the temporaries an earlier write of `path` (a host path) left when
// its process died (each logged), then writes the pieces in order to a new
// temporary beside `path`, flushes it to the disk and renames it over
// `path` (keeping the permissions of the file it replaces; 0644 for a new
// one), and syncs the folder. False, with the old file untouched and no
// temporary left, on failure; `error` (when given) then says why, as the
// system put it.
bool WriteFileSafely(const std::string& path, std::initializer_list<FilePiece> pieces, std::string* error = nullptr);

// The leftovers of unfinished writes belong to the copy of the game that
// holds the program folder's lock: a copy that runs without it (the lock
// could not be had) may find another copy's write under way beside it, so
// it removes no temporary but its own. On until the start-up says otherwise.
void SetRemovesLeftovers(bool removes);

// Removes the temporaries of `path` that a process killed while writing it
// left behind, at the start of the program; logs each. Returns how many were
// removed (none while SetRemovesLeftovers is off).
int RemoveStaleTemporaryFiles(const std::string& path);

// The same before a write of `path` by a writer of its own (WriteFileSafely
// does it itself), with its own log line.
int RemoveUnfinishedWrites(const std::string& path);

// The same for every file of `folder` (a host path) named in `names` (names
// without folder), in one pass over the folder: for a folder of the game's
// own files, some of which may not be written again for a long time.
int RemoveUnfinishedWritesIn(const std::string& folder, const std::vector<std::string>& names);

// For a write from a signal handler, which may only make async-signal-safe
// calls: PrepareSignalWrite (outside the handler) works out the names, and
// WriteFileFromSignal writes the bytes through a temporary of the game's own
// name ("S" and five base-36 digits of the process id) and renames it over
// the target. False when a name does not fit or the write fails.
struct SignalWriteTarget {
    char path[4096];
    char temp[4096];
    char folder[4096];
};
bool PrepareSignalWrite(const std::string& path, SignalWriteTarget& target);
bool WriteFileFromSignal(const SignalWriteTarget& target, const char* data, size_t size);
