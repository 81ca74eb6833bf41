// Attitude tables and events read the same in the layout the data tools
// write (rows in brood order, an event's attributes in their usual order,
// one- and two-digit territories) as in any other: the tables and records
// of both are compared byte for byte, with the log.
#include "game/rules/arena_state.h"
#include "game/rules/params_reader.h"
#include "game/rules/tests/rules_text.h"
#include "game/state/rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class ParamsEventsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetGameParams(); }
    void TearDown() override { ResetGameParams(); }

    std::string Load(const std::string& text) { return rules_test::LoadRulesText(text); }
};

constexpr const char* kBroods[] = {"b_deers", "b_bears", "b_wolfs", "b_mamonts", "b_leopards",
                                   "deers",   "leopards", "bears",  "wolfs",     "mamonts"};

// Row `row` of a table: every column, a value of "+-0" by row and column.
std::string Row(int row, const char* end = "/>")
{
    std::string s = std::string("<table ATT=\"") + kBroods[row] + "\"";
    for (int column = 0; column < 10; ++column)
        s += std::string(" ") + kBroods[column] + "=\"" + "+-0"[(row + column) % 3] + "\"";
    return s + end;
}

// A table of the ten rows, row `changed` replaced by `other` (none for -1),
// in brood order or the reverse.
std::string Table(bool brood_order, int changed = -1, const std::string& other = "")
{
    std::string s = "<attitude_tables name=\"t\">";
    for (int k = 0; k < 10; ++k) {
        const int row = brood_order ? k : 9 - k;
        s += row == changed ? other : Row(row);
    }
    return s + "</attitude_tables>";
}

TEST_F(ParamsEventsTest, AttitudeRowsInBroodOrderReadAsInAnyOtherOrder)
{
    // Rows of other forms among the usual ones: closed by ">", another
    // blank, a value that is not one byte, one that ends a value, an unknown
    // brood, a row named as another, a column twice.
    const std::string others[] = {
        Row(3),
        Row(3, "></table>"),
        Row(3, " />"),
        std::string("<table  ATT=\"b_mamonts\"") + Row(3).substr(std::strlen("<table ATT=\"b_mamonts\"")),
        "<table ATT=\"b_mamonts\" b_deers=\"++\" b_bears=\"-\" b_wolfs=\"+\" b_mamonts=\"-\" b_leopards=\"+\" "
        "deers=\"-\" leopards=\"+\" bears=\"-\" wolfs=\"+\" mamonts=\"-\"/>",
        "<table ATT=\"b_mamonts\" b_deers=\"]\" b_bears=\"-\" b_wolfs=\"+\" b_mamonts=\"-\" b_leopards=\"+\" "
        "deers=\"-\" leopards=\"+\" bears=\"-\" wolfs=\"+\" mamonts=\"-\"/>",
        "<table ATT=\"b_nobody\" b_deers=\"+\" b_bears=\"-\" b_wolfs=\"+\" b_mamonts=\"-\" b_leopards=\"+\" "
        "deers=\"-\" leopards=\"+\" bears=\"-\" wolfs=\"+\" mamonts=\"-\"/>",
        Row(4),
        Row(3, " deers=\"+\"/>"),
    };
    for (const std::string& other : others) {
        const std::string inOrder = Load("<root>" + Table(true, 3, other) + "</root>");
        const AttitudeTable first = ArenaState()->m_att_tables[0];
        const std::string reversed = Load("<root>" + Table(false, 3, other) + "</root>");
        const AttitudeTable& second = ArenaState()->m_att_tables[0];
        EXPECT_EQ(inOrder, reversed) << other;
        EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0) << other;
    }
    // The usual table itself, cell by cell.
    Load("<root>" + Table(true) + "</root>");
    const AttitudeTable& t = ArenaState()->m_att_tables[0];
    constexpr int kBrood[] = {0, 1, 2, 3, 4, 11, 12, 13, 14, 15};
    constexpr int32_t kValue[] = {1, -1, 0}; // "+", "-", "0"
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 10; ++column)
            EXPECT_EQ(t.att[kBrood[row]][kBrood[column]], kValue[(row + column) % 3])
                << kBroods[row] << " " << kBroods[column];
}

TEST_F(ParamsEventsTest, AnEventOfTheUsualLayoutReadsAsInAnyOther)
{
    const std::string usual = "<events name=\"wolf_pack\" marker=\"sign_wolves\" text=\"Стая волков вышла на "
                              "охоту.\" probability=\"0.25\" walkable=\"1\" disponsable=\"0\" time=\"24\" "
                              "availible=\"1\">";
    const std::string territories = "<territory type=\"3\"/><territory type=\"10\"/><territory type=\"07\"/>"
                                    "<territory type=\"123\"/><territory type=\"x\"/></events>";
    const std::string forms[] = {
        // Another order, other blanks, other quotes.
        "<events time=\"24\" name=\"wolf_pack\" marker=\"sign_wolves\" text=\"Стая волков вышла на охоту.\" "
        "probability=\"0.25\" walkable=\"1\" disponsable=\"0\" availible=\"1\">",
        "<events  name=\"wolf_pack\" marker=\"sign_wolves\" text=\"Стая волков вышла на охоту.\"\n"
        "probability=\"0.25\" walkable=\"1\" disponsable=\"0\" time=\"24\" availible=\"1\" >",
        "<events name='wolf_pack' marker=\"sign_wolves\" text=\"Стая волков вышла на охоту.\" "
        "probability=\"0.25\" walkable=\"1\" disponsable=\"0\" time=\"24\" availible=\"1\">",
    };
    const std::string log = Load("<root>" + usual + territories + "</root>");
    const GameEvent read = g_GameRules.events[0];
    EXPECT_STREQ(read.name, "wolf_pack");
    EXPECT_FLOAT_EQ(read.probability, 0.25f);
    EXPECT_EQ(read.time, 24);
    EXPECT_EQ(read.walkable, 1);
    EXPECT_EQ(read.availible, 1);
    ASSERT_EQ(read.territory_count, 5);
    const int32_t types[] = {3, 10, 7, 123, 0};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(read.territory[k], types[k]) << k;
    for (const std::string& form : forms) {
        EXPECT_EQ(Load("<root>" + form + territories + "</root>"), log) << form;
        EXPECT_EQ(std::memcmp(&read, &g_GameRules.events[0], sizeof read), 0) << form;
    }
}

// Values too long for their fields are cut and logged the same way in the
// usual layout and in another.
TEST_F(ParamsEventsTest, LongValuesOfTheUsualLayoutAreCutAsInAnyOther)
{
    const std::string name(40, 'n');
    const std::string text(200, 'x');
    const std::string usual = "<events name=\"" + name + "\" marker=\"m\" text=\"" + text +
                              "\" probability=\"0.5\" walkable=\"0\" disponsable=\"1\" time=\"7\" availible=\"0\"/>";
    const std::string other = "<events marker=\"m\" name=\"" + name + "\" text=\"" + text +
                              "\" probability=\"0.5\" walkable=\"0\" disponsable=\"1\" time=\"7\" availible=\"0\"/>";
    const std::string log = Load("<root>" + usual + "</root>");
    const GameEvent read = g_GameRules.events[0];
    EXPECT_NE(log.find("cut to 31"), std::string::npos) << log;
    EXPECT_NE(log.find("cut to 127"), std::string::npos) << log;
    EXPECT_EQ(Load("<root>" + other + "</root>"), log);
    EXPECT_EQ(std::memcmp(&read, &g_GameRules.events[0], sizeof read), 0);
}

} // namespace
