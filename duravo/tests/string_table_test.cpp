// The scene's string table.

#include "core/cp1251.h"
#include "core/xml.h"
#include "duravo/string_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parse is given a char pointer, so the text is copied into a writable buffer and NUL-terminated
// before the root is read into the table.
void ReadInto(CZStringTable& table, const std::string& xml)
{
    std::vector<char> text(xml.begin(), xml.end());
    text.push_back('\0');
    CZXmlTree tree;
    tree.Parse(text.data());
    table.ReadXml(tree.GetRoot());
}

} // namespace

// Only the root's three attributes count, in document order; the child's attribute and the text
// add nothing, and the ellipsis comes out as three dots.
TEST(StringTable, AttributesBecomeEntriesInOrderConvertedToWindows1251)
{
    CZStringTable t;
    ReadInto(t, "<string_table start=\"Начать игру\" quit=\"Выход…\" plain=\"ok\"><child a=\"b\"/>text"
                "</string_table>");
    ASSERT_EQ(t.Count(), 3);
    EXPECT_EQ(t.KeyAt(0), "start");
    EXPECT_EQ(t.TextAt(0), Ru("Начать игру"));
    EXPECT_EQ(t.KeyAt(1), "quit");
    EXPECT_EQ(t.TextAt(1), std::string(Ru("Выход")) + "...");
    EXPECT_EQ(t.KeyAt(2), "plain");
    EXPECT_EQ(t.GetText("plain"), "ok");
}

// Count is 4 (two plus two), so the repeated "k" is stored again, yet lookup still returns
// "first".
TEST(StringTable, FirstDefinitionWinsKeysAreCaseSensitiveMissingKeysShowThemselves)
{
    CZStringTable t;
    ReadInto(t, "<string_table k=\"first\" K=\"upper\"/>");
    ReadInto(t, "<string_table k=\"second\" other=\"x\"/>"); // a second scene appends
    EXPECT_EQ(t.Count(), 4);
    EXPECT_EQ(t.GetText("k"), "first");
    EXPECT_EQ(t.GetText("K"), "upper");
    EXPECT_EQ(t.GetText("missing_key"), "missing_key");
    EXPECT_EQ(t.GetText(""), "");
    t.AddEntry("added", "text");
    EXPECT_EQ(t.GetText("added"), "text");
}

// A null root is accepted too and leaves the table empty.
TEST(StringTable, ElementsWithoutAttributesAddNothing)
{
    CZStringTable t;
    ReadInto(t, "<string_table/>");
    ReadInto(t, "<string_table></string_table>");
    t.ReadXml(nullptr);
    EXPECT_EQ(t.Count(), 0);
}
