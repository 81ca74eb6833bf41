#pragma once
// A save file of the sample campaign as the end-to-end tests change it: a
// 272-byte header, then the game-state block, with the offsets (into the
// block) of the records the tests read and write.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace save_file {

constexpr size_t kHeader = 272;
constexpr size_t kSaveSize = kHeader + 11388472;
constexpr size_t kPersons = 9484328, kPersSize = 488;
constexpr size_t kCharCount = 9993256, kSelY = 9993264, kSelX = 9993268, kBrood = 9993276, kDates = 9993280;
constexpr size_t kEvents = 9994392, kEventSize = 336, kEventCount = 10037400, kStocks = 10037496;

template <typename T> T Get(const std::vector<uint8_t>& b, size_t at)
{
    T v;
    std::memcpy(&v, b.data() + kHeader + at, sizeof v);
    return v;
}

template <typename T> void Put(std::vector<uint8_t>& b, size_t at, T v)
{
    std::memcpy(b.data() + kHeader + at, &v, sizeof v);
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace save_file
