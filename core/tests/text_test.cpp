#include "core/text.h"

#include "core/cp1251.h"

#include <gtest/gtest.h>

namespace {

// Every Cyrillic letter of Windows-1251, capitals then small letters then
// Ё and ё, in UTF-8 and as the code-page bytes.
const char kCyrillicUtf8[] =
    "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
    "абвгдежзийклмнопрстуфхцчшщъыьэюя"
    "Ёё";

std::string CyrillicBytes()
{
    std::string s;
    for (int c = 0xC0; c <= 0xFF; ++c)
        s += char(c);
    s += char(0xA8);
    s += char(0xB8);
    return s;
}

std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += char(b);
    return s;
}

} // namespace

TEST(TextConversion, EveryCyrillicLetterBothWays)
{
    const std::string bytes = CyrillicBytes();
    EXPECT_EQ(Utf8ToCp1251(kCyrillicUtf8), bytes);
    // Ё and ё pass the way back unchanged; every other letter is converted.
    const std::string letters = bytes.substr(0, 64);
    EXPECT_EQ(Cp1251ToUtf8(letters), std::string(kCyrillicUtf8, 128));
    EXPECT_EQ(Cp1251ToUtf8(B({0xA8, 0xB8})), B({0xA8, 0xB8}));
    // Each letter separately agrees with the complete converter.
    for (int c = 0xC0; c <= 0xFF; ++c) {
        const std::string one(1, char(c));
        EXPECT_EQ(Cp1251ToUtf8(one), Win1251ToUtf8(one)) << c;
        EXPECT_EQ(Utf8ToCp1251(Win1251ToUtf8(one)), one) << c;
    }
}

TEST(TextConversion, Examples)
{
    const std::string utf8 = B({0xD0, 0xBC, 0xD0, 0xB8, 0xD1, 0x80});
    EXPECT_EQ(Utf8ToCp1251(utf8), B({0xEC, 0xE8, 0xF0}));
    EXPECT_EQ(Cp1251ToUtf8(B({0xEC, 0xE8, 0xF0})), utf8);

    const std::string ascii = "Plain ASCII text, 0-9 ~!@#$%^&*()_+{}|:\"<>?\t\n";
    EXPECT_EQ(Utf8ToCp1251(ascii), ascii);
    EXPECT_EQ(Cp1251ToUtf8(ascii), ascii);
    EXPECT_EQ(Utf8ToCp1251(""), "");
    EXPECT_EQ(Cp1251ToUtf8(""), "");
}

TEST(TextConversion, TypographicSigns)
{
    struct Case {
        std::string in, out;
        const char* what;
    } cases[] = {
        {" \xE2\x80\x93 ", " - ", "en dash"},
        {"\xE2\x80\x94", "-", "em dash: any other 0xE2 0x80 sequence"},
        {"\xE2\x80\xA6", "...", "ellipsis"},
        {"\xE2\x80\x9C" "a" "\xE2\x80\x9D", B({0x93, 'a', 0x94}), "curly double quotes"},
        {"\xC2\xAB" "a" "\xC2\xBB", "\"a\"", "guillemets"},
        {"\xC2\xA0", B({0xA0}), "other 0xC2 sequences keep their second byte"},
        {"\xE2\x84\x96", B({0x84, 0x96}), "0xE2 not followed by 0x80 is dropped"},
        {"\xE2" "AB", "AB", "0xE2 then ASCII"},
        {"\xD0\x81\xD1\x91", B({0xA8, 0xB8}), "Ё and ё"},
        {"\xD0" "A", B({'A' + 0x30}), "0xD0 with any byte adds 0x30"},
        {"\xD1\xD0", B({0x40}), "0xD1 with any byte adds 0x70 modulo 256"},
        {B({0xA8, 0xB8, 0x93}), B({0xA8, 0xB8, 0x93}), "other bytes pass"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Utf8ToCp1251(k.in), k.out) << k.what;
}

TEST(TextConversion, TruncatedSequenceStopsAtTheEnd)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"ab\xD0", "ab"},
        {"ab\xD1", "ab"},
        {"ab\xC2", "ab"},
        {"ab\xE2", "ab"},
        {"ab\xE2\x80", "ab"},
        {"\xD0\xBC\xE2\x80", B({0xEC})},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Utf8ToCp1251(k.in), k.out) << k.in;
    // A text whose terminator follows a lead byte: the conversion ends there
    // and reads nothing of what lies behind the terminator.
    const char buffer[] = "x\xD0\0" "after";
    EXPECT_EQ(Utf8ToCp1251(buffer), "x");
}

TEST(TextConversion, KeepLeadVariantOfTheInterfaceTexts)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", B({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2})},
        {"\xC2\xAB" "a" "\xC2\xBB", "\"a\""},
        {"a\xE2\x80\xA6" "b", "a...b"},
        {"\xE2\x84\x96", B({0xE2, 0x96})}, // 0xE2 kept, 0x84 skipped
        {"\xC2\xA0" "x", B({0xC2, 'x'})},  // 0xC2 kept, 0xA0 skipped
        {"\xE2\x80\x9C" "a" "\xE2\x80\x9D", B({0x93, 'a', 0x94})},
        {"\xD0\x81\xD1\x91", B({0xA8, 0xB8})},
        {"ab\xD0", "ab"}, // a lead byte at the end stops the conversion
        {"ab\xE2", "ab"},
        {"ab\xC2", "ab"},
        {"ab\xE2\x80", "ab"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Utf8ToCp1251KeepLead(k.in), k.out) << k.in;
}
