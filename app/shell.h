#pragma once
// The process shell: entry, the game window and its procedure, the message
// loop with the per-frame call, and shutdown.

#include "platform/winapi.h"

#include <cstdint>

extern uint8_t g_Active;
extern HWND g_hWnd;
extern HDC g_hDC;
extern RECT g_WindowRect;
extern float g_SavedGameSpeed;
extern float g_SavedVolume;

// The window title, also used to find a running copy.
extern const char* const kWindowTitle;
// The window class of the game window.
extern const char* const kWindowClass;

// Exit codes: 0 normal end (also when another copy runs), 1 settings dialog
// not accepted, 2 the window or the renderer could not start.
enum ExitCode : int { kExitOk = 0, kExitSettingsCancelled = 1, kExitNoWindow = 2 };

int WinMain(const char* commandLine);
// After WinMain: false when another copy of the game ran, whose "qel.cfg"
// this process must leave alone.
bool ShouldWriteConfigAtExit();
// After WinMain: a base folder that could not serve the game (logged and
// shown at the start) gives way to the program's own folder in the "qel.cfg"
// written at exit, so that the next start does not fail on it again.
void ForgetFailedBaseFolder();
// The very end of the orderly shutdown, once everything WinMain left (the
// scene, the sound, the console) is torn down: logs "Shutdown: done" (room
// is kept for it in a full log) and stops the shutdown watchdog.
void FinishShutdown();

bool CreateGLWindow(const char* title, int width, int height);
void KillGLWindow();
LRESULT MainWndProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
void RunFrame();
// The watchdog on the way out (started once, before the message loop): after
// SIGINT or SIGTERM, a message loop that does not come round for 15 s, or a
// process that still lives 60 s on, is ended with 128 + the signal number,
// "qel.cfg" written from its ready copy first.
void StartShutdownWatchdog();
// One round of the message loop, as the watchdog counts them.
void CountMessageLoopRound();
// The sound half of losing and regaining the focus: the master gain in force
// is kept and set to 0, then given back.
void MuteSoundForFocusLoss();
void RestoreSoundAfterFocus();

// Script functions.
void CloseApp();
void ShellExecute(const char* target);
