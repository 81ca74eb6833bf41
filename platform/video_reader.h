#pragma once
// Video files (AVI) read through FFmpeg: what a video plane needs of the
// platform. A file is opened by its game data name relative to the working
// folder (the base folder), each component matched case-insensitively; it is
// not looked up in pack files. The reader gives the frame size, the frame
// count, the milliseconds per frame and random access to frame k as a
// bottom-up picture of 24-bit BGR or 32-bit BGRX pixels whose rows are padded
// to a multiple of four bytes (the layout of a device-independent bitmap).
// Frames are decoded forward; a request for an earlier frame than the last
// one decoded goes back to the start of the stream and decodes forward again.
//
// Only the AVI container over plain files is opened: no other demuxer and no
// other protocol (a crafted file cannot make the reader open other files).
// Broken files are refused by Open or by ReadFrame with a reason; they never
// crash the program.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CZVideoReader {
public:
    CZVideoReader();
    ~CZVideoReader();
    CZVideoReader(const CZVideoReader&) = delete;
    CZVideoReader& operator=(const CZVideoReader&) = delete;

    // Opens the first video stream of the file. False (with the reason in
    // `error` when given) for a missing file, an unreadable container, no
    // video stream, an unknown codec or a frame size of 0 or above 16384.
    bool Open(std::string_view name, std::string* error = nullptr);
    void Close();
    bool IsOpen() const;

    // Size of the decoded frames.
    int32_t Width() const;
    int32_t Height() const;
    // The stream's length in frames (its header's count, or the number of
    // video packets when the header has none); 0 for an empty stream.
    uint32_t FrameCount() const;
    // Milliseconds of `frames` frames, rounded to the nearest millisecond.
    int64_t FramesToMs(int64_t frames) const;
    // The time of the whole stream divided by its frame count (integer
    // division); 0 for a stream without frames.
    int32_t MsPerFrame() const;

    // The size of the pictures ReadFrame gives (the frame size unless set):
    // frames are scaled to it. False (nothing changed) for sizes below 1 or
    // above 16384.
    bool SetOutputSize(int32_t width, int32_t height);
    int32_t OutputWidth() const;

    // Bytes of one picture row: `width` pixels of `bits` (24 or 32) bits,
    // padded to a multiple of 4.
    static int32_t RowBytes(int32_t width, int32_t bits) { return ((width * bits / 8) + 3) & ~3; }

    // Frame k into `out` (the output height's rows of RowBytes(OutputWidth(),
    // bits), the bottom row first) as B, G, R (bits 24) or B, G, R, X (bits
    // 32; X is not defined). A stream time with no frame of its own (or past
    // the frames a cut file really holds) shows the frame before it. False
    // (out unchanged, reason in `error`) when the reader is closed, `bits` is
    // neither, k is not below FrameCount(), or decoding fails.
    bool ReadFrame(uint32_t k, int32_t bits, uint8_t* out, std::string* error = nullptr);

    // Times a request went back to the start of the stream (tests).
    uint32_t Rewinds() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
