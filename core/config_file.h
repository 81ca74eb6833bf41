#pragma once
// "qel.cfg": key bindings and archived console variables as console lines,
// read from the program folder before start-up (CZConsole::LoadConfig) and
// written back when the console is torn down (CZConsole::SaveConfig).

#include "core/console.h"

#include <string>

// The configuration file's name and its full path in the program folder.
constexpr const char* kConfigFileName = "qel.cfg";
std::string ConfigFilePath();

// The text SaveConfig writes: bindings in key order, then every archived
// variable in name order ("%.4f" floats, quoted strings).
std::string FormatConfig(const CZConsole& console = g_Console);

// Writes a file atomically: a temporary file beside it, flushed and synced,
// then renamed over the old one. False, with the old file untouched, on
// failure.
bool WriteFileAtomically(const std::string& path, const std::string& content);

// Short names of the two entry points.
inline void ReadConfigFile() { g_Console.LoadConfig(); }
inline void WriteConfigFile() { g_Console.SaveConfig(); }
