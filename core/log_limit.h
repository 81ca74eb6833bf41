#pragma once
// The size limit of the process-wide log (core/log.h).

// The most bytes the log file takes, and likewise the stderr echo, so that a
// runaway loop of log lines cannot fill the disk or the terminal. The line
// that would pass the limit is replaced by one saying "The log is full (N
// bytes): later lines are left out"; later lines are dropped (from the file;
// from the echo after its own note). OpenLog starts both counts afresh, and
// SetLogEcho(true) after the echo was off starts the echo's.
// Returns the previous limit.
constexpr unsigned long long kLogSizeLimit = 16ull << 20;
unsigned long long SetLogSizeLimit(unsigned long long bytes);
