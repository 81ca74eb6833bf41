#pragma once
// The game calendar: a date and time of day counted in game minutes. Years
// start at 0, months and days are counted from 0. Time only moves forward:
// the adders take counts of 0 or more and carry into the larger fields;
// schedules compare two dates.
//
// The record is stored raw in the game-state block and so in save games:
// five little-endian 32-bit integers.

#include <cstddef>
#include <cstdint>

struct GameDate {
    int32_t year = 0;
    int32_t month = 0; // 0..11
    int32_t day = 0;   // 0 .. month length - 1
    int32_t hour = 0;  // 0..23
    int32_t minute = 0; // 0..59

    GameDate& AddGameMinutes(int32_t count);
    GameDate& AddGameHours(int32_t count);
    GameDate& AddGameDays(int32_t count);
    GameDate& AddGameMonths(int32_t count);
    GameDate& AddGameYears(int32_t count);

    // True when this date is strictly earlier than the other.
    bool GameDateLess(const GameDate& other) const;

    bool operator==(const GameDate&) const = default;
};
static_assert(sizeof(GameDate) == 20);
static_assert(offsetof(GameDate, year) == 0);
static_assert(offsetof(GameDate, month) == 4);
static_assert(offsetof(GameDate, day) == 8);
static_assert(offsetof(GameDate, hour) == 12);
static_assert(offsetof(GameDate, minute) == 16);

// Days of a month (0..11) in a year: month 1 has 29 days in every year
// divisible by 4 (negative ones too), 28 otherwise; month 7 has 30 days and
// month 8 has 31. A month outside 0..11 gives 30.
int32_t GameMonthLength(int32_t month, int32_t year);
