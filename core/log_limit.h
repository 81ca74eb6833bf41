#pragma once
// The size limit of the process-wide log (core/log.h).

// The most bytes the log takes when it is a regular file, and the stderr
// echo when it goes to a regular file or a terminal, so that a runaway loop
// of log lines cannot fill the disk or flood the terminal. Elsewhere (a
// pipe or FIFO a tool reads, /dev/null) every line goes. The last
// kLogClosingRoom bytes (a quarter of the limit at most) are kept for the
// end: the ordinary line that would reach into them is replaced by one
// saying "The log is full (N bytes): later lines are left out" and later
// ordinary lines are dropped (from the file; from the echo after its own
// note), while the closing lines (WriteLogClosing) still go in, up to the
// limit itself. OpenLog starts both counts afresh, and
// SetLogEcho(true) after the echo was off starts the echo's.
// Returns the previous limit.
constexpr unsigned long long kLogSizeLimit = 16ull << 20;
constexpr unsigned long long kLogClosingRoom = 4096;
unsigned long long SetLogSizeLimit(unsigned long long bytes);

// A line of the program's end ("Shutdown: ..."), as WriteLog (core/log.h)
// writes it, but written even once the log is full, in the room kept for the
// end.
void WriteLogClosing(const char* text);
