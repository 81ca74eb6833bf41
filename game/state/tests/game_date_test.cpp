/*
 * Checks GameDate arithmetic, in which months, days, hours and minutes are all counted from zero.
 * Adding minutes, hours or days carries into the larger fields by each month's length. The cases
 * show that month 1 gets a 29th day in years 0, 4 and -4 but not in years 1 to 3, and that month 7
 * has 30 days and month 8 has 31. Dates also order field by field from the year down.
 */
#include "game/state/game_date.h"

#include <gtest/gtest.h>

namespace {

// Fields in the order year, month, day, hour, minute, as GameDate's aggregate initialisation takes
// them.
GameDate D(int y, int mo, int d, int h, int mi) { return GameDate{y, mo, d, h, mi}; }

} // namespace

TEST(GameDate, StartsAtZero)
{
    const GameDate d;
    EXPECT_EQ(d, D(0, 0, 0, 0, 0));
}

TEST(GameDate, CarriesIntoTheLargerFields)
{
    // Each case adds `count` units of one kind to `from` and expects `to`; for the 150 minutes, 45
    // + 150 = 195 minutes gives minute 15 and three hours, and hour 22 + 3 = 25 gives day 1, hour
    // 1.
    struct Case {
        GameDate from;
        char unit; // m minutes, h hours, d days
        int count;
        GameDate to;
    } cases[] = {
        {D(0, 11, 30, 23, 59), 'm', 1, D(1, 0, 0, 0, 0)},   // the last minute of the year
        {D(0, 0, 0, 22, 45), 'm', 150, D(0, 0, 1, 1, 15)},  // two hour carries, then a day
        {D(0, 7, 29, 0, 0), 'd', 1, D(0, 8, 0, 0, 0)},      // month 7 has 30 days
        {D(0, 8, 29, 0, 0), 'd', 1, D(0, 8, 30, 0, 0)},     // month 8 has 31
        {D(1, 1, 27, 0, 0), 'd', 1, D(1, 2, 0, 0, 0)},
        {D(2, 1, 27, 0, 0), 'd', 1, D(2, 2, 0, 0, 0)},
        {D(3, 1, 27, 0, 0), 'd', 1, D(3, 2, 0, 0, 0)},
        {D(0, 1, 27, 0, 0), 'd', 1, D(0, 1, 28, 0, 0)},     // leap years
        {D(4, 1, 27, 0, 0), 'd', 1, D(4, 1, 28, 0, 0)},
        {D(-4, 1, 27, 0, 0), 'd', 1, D(-4, 1, 28, 0, 0)},
        {D(0, 0, 30, 0, 0), 'd', 2, D(0, 1, 1, 0, 0)},
        {D(0, 0, 0, 20, 0), 'h', 12, D(0, 0, 1, 8, 0)},
        {D(0, 0, 0, 0, 0), 'd', 1461, D(4, 0, 0, 0, 0)},    // four years hold one leap day
        {D(0, 0, 0, 0, 0), 'd', 366, D(1, 0, 0, 0, 0)},
        {D(0, 5, 3, 7, 0), 'h', 0, D(0, 5, 3, 7, 0)},
    };
    for (const Case& c : cases) {
        GameDate d = c.from;
        if (c.unit == 'm')
            d.AddGameMinutes(c.count);
        else if (c.unit == 'h')
            d.AddGameHours(c.count);
        else
            d.AddGameDays(c.count);
        // The message prints the start and the result field by field, since a failing case would
        // otherwise show only the two dates as opaque values.
        EXPECT_EQ(d, c.to) << c.unit << " +" << c.count << " from " << c.from.year << "-" << c.from.month << "-"
                           << c.from.day << " " << c.from.hour << ":" << c.from.minute << " gave " << d.year << "-"
                           << d.month << "-" << d.day << " " << d.hour << ":" << d.minute;
    }
}

TEST(GameDate, HugeCountsEndInRange)
{
    GameDate d;
    // At about 525,960 minutes per average year, 2,147,483,647 minutes comes to a little under
    // 4,083 years, so the year lands near 4082; every smaller field must still end within its
    // range.
    d.AddGameMinutes(0x7FFFFFFF);
    EXPECT_GE(d.minute, 0);
    EXPECT_LT(d.minute, 60);
    EXPECT_LT(d.hour, 24);
    // Days count from zero, so a valid day is strictly below the month's length.
    EXPECT_LT(d.day, GameMonthLength(d.month, d.year));
    EXPECT_GT(d.year, 4000);
}

TEST(GameDate, ComparesFieldByField)
{
    EXPECT_FALSE(D(0, 3, 4, 5, 6).GameDateLess(D(0, 3, 4, 5, 6)));
    EXPECT_TRUE(D(0, 11, 30, 23, 59).GameDateLess(D(1, 0, 0, 0, 0)));
    EXPECT_FALSE(D(1, 0, 0, 0, 0).GameDateLess(D(0, 11, 30, 23, 59)));
    EXPECT_TRUE(D(0, 0, 0, 7, 59).GameDateLess(D(0, 0, 0, 8, 0)));
    // Year -1 comes before year 0, so the comparison handles negative years as signed values.
    EXPECT_TRUE(D(-1, 11, 0, 0, 0).GameDateLess(D(0, 0, 0, 0, 0)));
}
