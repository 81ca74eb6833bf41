#pragma once
#include <mutex>

// The sound watchdog thread writes log lines, console notices and scene
// messages while the window's thread does the same. One recursive mutex guards
// all three so that a line, a notice or a message is never torn.
std::recursive_mutex& EngineLock();
