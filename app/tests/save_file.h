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

// The local time a save's header says it was made (the text the menus read
// and compare): 10 December 2026 at the hour.
inline void SetSaveTime(std::vector<uint8_t>& save, uint16_t hour)
{
    const uint16_t time[8] = {2026, 12, 4, 10, hour, 0, 0, 0};
    std::memcpy(save.data() + 254, time, sizeof time);
}

// The save's next half day and next meal (its clocks 1 and 2) fall due at
// its clock's time (clock 0): the loaded campaign eats at its first world
// step, which logs the half day ("World: half day at day").
inline void MealDueAtOnce(std::vector<uint8_t>& save)
{
    struct GameDateBytes {
        int32_t fields[5]; // year, month, day, hour, minute
    };
    const GameDateBytes now = Get<GameDateBytes>(save, kDates);
    Put<GameDateBytes>(save, kDates + 1 * sizeof now, now);
    Put<GameDateBytes>(save, kDates + 2 * sizeof now, now);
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

// The sample's new campaign gives the player's tribe nobody, and a tribe of
// nobody has lost at once: three persons of the others join it in its home
// cave, which is selected, with full stocks, so that the campaign goes on
// on the map. False when the save has no tribe or too few persons.
inline bool GiveTheTribePeople(std::vector<uint8_t>& save)
{
    if (save.size() != kSaveSize)
        return false;
    const int32_t brood = Get<int32_t>(save, kBrood);
    if (brood < 0 || brood >= 5)
        return false;
    static const int32_t kHome[5][2] = {{12, 9}, {12, 5}, {6, 13}, {2, 8}, {4, 5}};
    const int32_t hx = kHome[brood][0], hy = kHome[brood][1];
    int moved = 0;
    for (int32_t i = 0; i < Get<int32_t>(save, kCharCount) && moved < 3; ++i) {
        const size_t p = kPersons + size_t(i) * kPersSize;
        if (Get<int32_t>(save, p + 40) == -1)
            continue;
        Put<int32_t>(save, p + 120, brood);
        Put<int32_t>(save, p + 124, hx);
        Put<int32_t>(save, p + 128, hy);
        Put<int32_t>(save, p + 252, 2); // staying in the cell
        ++moved;
    }
    Put<int32_t>(save, kSelX, hx);
    Put<int32_t>(save, kSelY, hy);
    for (int k = 0; k < 4; ++k)
        Put<float>(save, kStocks + size_t(k) * 4, 500.0f);
    return moved == 3;
}

} // namespace save_file
