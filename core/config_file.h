#pragma once
// "qel.cfg": key bindings and archived console variables as console lines,
// read from the program folder before start-up (CZConsole::LoadConfig) and
// written back when the console is torn down (CZConsole::SaveConfig).

#include "core/console.h"
#include "core/safe_file.h" // RemoveStaleTemporaryFiles, for the start-up

#include <string>
#include <vector>

// The configuration file's name and its full path in the program folder.
constexpr const char* kConfigFileName = "qel.cfg";
std::string ConfigFilePath();

// Reading (CZConsole::LoadConfig) goes to the end of the file (a file of
// over 64 MiB, which no player has, is read to there, with a note), puts a
// value that is no number, or out of its range, right, and takes `base_dir`
// relative to the program folder; a `base_dir` that is not a folder gives
// way to the program folder. SaveConfig writes through WriteFileSafely.
// What the last LoadConfig had to put right (a `base_dir` that is not a
// folder, a value out of its range), one line each, for the log once it is
// open; taking them empties the list. LoadConfig also says them on stderr.
std::vector<std::string> TakeConfigNotes();

// The text SaveConfig writes: bindings in key order, then every archived
// variable in name order ("%.4f" floats, quoted strings). A `base_dir` that
// is the program's own folder is written as ".": a copy of the game folder
// then uses its own data.
std::string FormatConfig(const CZConsole& console = g_Console);

// For the second termination signal, which ends the program at once from its
// signal handler: UpdateConfigSnapshot (main thread, called regularly) keeps
// a ready copy of what SaveConfig would write, and
// WriteConfigSnapshotFromSignal writes that copy to "qel.cfg" with
// async-signal-safe calls only (WriteFileFromSignal: a temporary that the
// next start's RemoveStaleTemporaryFiles clears if it is left). False when
// there is no copy or it could not be written.
void UpdateConfigSnapshot();
bool WriteConfigSnapshotFromSignal();

// Short name of the entry point.
inline void ReadConfigFile() { g_Console.LoadConfig(); }
