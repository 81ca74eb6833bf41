#include "game/state/game_date.h"

namespace {

constexpr int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 30, 31, 31, 30, 31};
// Four years hold exactly one leap day wherever they start, so a run of
// 1461 days moves a date by four years and leaves month and day alone.
constexpr int32_t kDaysIn4Years = 4 * 365 + 1;

int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

} // namespace

int32_t GameMonthLength(int32_t month, int32_t year)
{
    if (month < 0 || month > 11)
        return 30;
    if (month == 1 && year % 4 == 0)
        return 29;
    return kMonthDays[month];
}

GameDate& GameDate::AddGameMinutes(int32_t count)
{
    const int64_t m = int64_t(minute) + count;
    if (m >= 60) {
        minute = int32_t(m % 60);
        AddGameHours(int32_t(m / 60));
    } else {
        minute = int32_t(m);
    }
    return *this;
}

GameDate& GameDate::AddGameHours(int32_t count)
{
    const int64_t h = int64_t(hour) + count;
    if (h >= 24) {
        hour = int32_t(h % 24);
        AddGameDays(int32_t(h / 24));
    } else {
        hour = int32_t(h);
    }
    return *this;
}

GameDate& GameDate::AddGameDays(int32_t count)
{
    int64_t d = int64_t(day) + count;
    if (count > 0 && d >= kDaysIn4Years && day >= 0) {
        // Whole four-year runs first, so a large count costs no long walk.
        const int64_t runs = (d - day) / kDaysIn4Years;
        d -= runs * kDaysIn4Years;
        year = Wrap(int64_t(year) + runs * 4);
    }
    // Each pass leaves the month that is current now, with its own length.
    for (;;) {
        const int32_t length = GameMonthLength(month, year);
        if (d < length)
            break;
        d -= length;
        AddGameMonths(1);
    }
    day = int32_t(d);
    return *this;
}

GameDate& GameDate::AddGameMonths(int32_t count)
{
    const int64_t m = int64_t(month) + count;
    if (m >= 12) {
        month = int32_t(m % 12);
        AddGameYears(int32_t(m / 12));
    } else {
        month = int32_t(m);
    }
    return *this;
}

GameDate& GameDate::AddGameYears(int32_t count)
{
    year = Wrap(int64_t(year) + count);
    return *this;
}

bool GameDate::GameDateLess(const GameDate& other) const
{
    if (year != other.year)
        return year < other.year;
    if (month != other.month)
        return month < other.month;
    if (day != other.day)
        return day < other.day;
    if (hour != other.hour)
        return hour < other.hour;
    return minute < other.minute;
}
