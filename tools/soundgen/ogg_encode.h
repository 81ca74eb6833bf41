#pragma once
// Ogg Vorbis encoding of 16-bit PCM with libvorbisenc. The stream serial
// number is fixed and the input is fed in fixed blocks, so the same samples
// always give the same bytes.

#include <cstdint>
#include <vector>

// `pcm` holds interleaved frames of `channels` samples. `quality` is the
// VBR quality (-0.1 .. 1.0). An empty result means the encoder refused the
// settings.
std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& pcm, int channels, int rate, float quality);
