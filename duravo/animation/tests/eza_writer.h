/*
 * Encodes a test animation file: a 9-byte zero-padded signature, the channel count and length, one
 * bone/keys/flags header per channel, then every channel's floats, each as four bytes, least
 * significant first.
 */
#pragma once
// Builds ".eza" bytes for tests and fuzz seeds.
#include <cstdint>
#include <cstring>
#include <vector>

struct EzaChannelSpec {
    uint32_t bone = 0, keys = 0, flags = 0;
    std::vector<float> data; // keys x floats per key
};

inline std::vector<uint8_t> EncodeEza(float length, const std::vector<EzaChannelSpec>& channels,
                                      const char* signature = "EZA_2.0")
{
    std::vector<uint8_t> out(9, 0);
    // A signature longer than 9 bytes is cut to 9; a shorter one leaves trailing zero bytes.
    std::memcpy(out.data(), signature, std::min<size_t>(std::strlen(signature), 9));
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    auto f32 = [&](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        u32(u);
    };
    u32(uint32_t(channels.size()));
    f32(length);
    for (const EzaChannelSpec& c : channels) {
        u32(c.bone);
        u32(c.keys);
        u32(c.flags);
    }
    // The samples of all channels follow after the last header, channel by channel, with no
    // per-channel separator.
    for (const EzaChannelSpec& c : channels)
        for (float f : c.data)
            f32(f);
    return out;
}
