#pragma once
// Writes AVI files through FFmpeg's libraries: uncompressed 24-bit frames
// ("rawvideo") or MPEG-4 part 2 at a fixed quantiser. The output is the same
// bytes on every run (bit-exact mode, one thread).

#include <cstdint>
#include <functional>
#include <string>

struct AviFormat {
    int width = 64;
    int height = 48;
    int fps = 10;        // frames per second (the stream's rate)
    int frames = 10;
    bool compressed = false; // false: rawvideo, true: MPEG-4
};

// Fills frame k: `height` rows of `width` B, G, R pixels, the top row first,
// rows `stride` bytes apart.
using AviFrameFill = std::function<void(int k, uint8_t* bgr, int stride)>;

// False with a reason in `error` when the file cannot be written.
bool WriteAvi(const std::string& path, const AviFormat& video, const AviFrameFill& fill, std::string* error = nullptr);

// The sample pictures: frame k of a video of `frames` frames is pure blue
// (0, 0, 255) with a rounded box at (bx, by) of bw x bh pixels in colour A
// (220, 120, 40) during the first half of the frames and colour B
// (60, 170, 90) during the second half.
struct TwoColourPicture {
    int bx, by, bw, bh;
    int frames;
    void operator()(int k, uint8_t* bgr, int stride, int width, int height) const;
};
constexpr uint8_t kColourA[3] = {220, 120, 40}; // R, G, B
constexpr uint8_t kColourB[3] = {60, 170, 90};

// The main menu's picture: the same frame of (bx, by, bw, bh) on pure blue
// shows a hill under a pale sky with a tree on it, its grass in colour A (the
// autumn) during the first half of the frames and colour B (the summer)
// during the second half; the right part of the hill is the plain colour.
struct SeasonPicture {
    int bx, by, bw, bh;
    int frames;
    void operator()(int k, uint8_t* bgr, int stride, int width, int height) const;
};
