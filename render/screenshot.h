#pragma once
// Screenshots: the rendered frame read back from the window's back buffer,
// scaled to the size a caller asks for, and written as a 32-bit TGA.

#include <cstdint>
#include <string>

// Reads the current viewport of the back buffer and scales it to width x
// height into `out` (width x height x 4 bytes, BGRA, bottom row first, alpha
// 255). False, with `out` untouched, for a size below 1, an empty viewport or
// a scaling error.
bool ScreenshotCapture(int32_t width, int32_t height, uint8_t* out);

// "screen__<date>__<counter>.tga".
std::string ScreenshotFileName(const char* dateText, int32_t counter);

// Writes BGRA pixels (bottom row first) as an uncompressed 32-bit TGA; false
// when the file cannot be written or the size does not fit a TGA.
bool WriteScreenshotTga(const char* path, int32_t width, int32_t height, const uint8_t* bgra);

// The frame's screenshot as the scene tick takes it: after glFinish, at the
// viewport's own size, into ScreenshotFileName(dateText, counter) in the
// current folder. Logs "Error writing %s" on failure.
bool SaveScreenshot(const char* dateText, int32_t counter);
