/*
 * Checks the Windows-1251 helpers: conversion between UTF-8 and the code page in both directions,
 * lower-casing of single bytes and whole strings, the cached conversion behind Ru, and
 * LowerBareName, which turns a path into a short lower-case key. The kLetters table pairs each
 * Cyrillic letter's UTF-8 spelling with its capital and small code-page bytes. One row of it
 * checks encoding, decoding and case mapping together. Malformed UTF-8 is checked against expected
 * '?' substitutions, and each case carries its own description for failure messages.
 */
#include "core/cp1251.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The bytes are kept as unsigned char so that the range checks against values such as 0xC0 compare
// byte values and not sign-extended chars.
struct Letter {
    const char* upperUtf8;
    const char* lowerUtf8;
    unsigned char upper, lower;
};

// Every Cyrillic letter of Windows-1251 with its code-page bytes, capital and
// small, including the letters of the languages beside Russian.
const Letter kLetters[] = {
    {"А", "а", 0xC0, 0xE0}, {"Б", "б", 0xC1, 0xE1}, {"В", "в", 0xC2, 0xE2}, {"Г", "г", 0xC3, 0xE3},
    {"Д", "д", 0xC4, 0xE4}, {"Е", "е", 0xC5, 0xE5}, {"Ж", "ж", 0xC6, 0xE6}, {"З", "з", 0xC7, 0xE7},
    {"И", "и", 0xC8, 0xE8}, {"Й", "й", 0xC9, 0xE9}, {"К", "к", 0xCA, 0xEA}, {"Л", "л", 0xCB, 0xEB},
    {"М", "м", 0xCC, 0xEC}, {"Н", "н", 0xCD, 0xED}, {"О", "о", 0xCE, 0xEE}, {"П", "п", 0xCF, 0xEF},
    {"Р", "р", 0xD0, 0xF0}, {"С", "с", 0xD1, 0xF1}, {"Т", "т", 0xD2, 0xF2}, {"У", "у", 0xD3, 0xF3},
    {"Ф", "ф", 0xD4, 0xF4}, {"Х", "х", 0xD5, 0xF5}, {"Ц", "ц", 0xD6, 0xF6}, {"Ч", "ч", 0xD7, 0xF7},
    {"Ш", "ш", 0xD8, 0xF8}, {"Щ", "щ", 0xD9, 0xF9}, {"Ъ", "ъ", 0xDA, 0xFA}, {"Ы", "ы", 0xDB, 0xFB},
    {"Ь", "ь", 0xDC, 0xFC}, {"Э", "э", 0xDD, 0xFD}, {"Ю", "ю", 0xDE, 0xFE}, {"Я", "я", 0xDF, 0xFF},
    {"Ё", "ё", 0xA8, 0xB8}, {"Ђ", "ђ", 0x80, 0x90}, {"Ѓ", "ѓ", 0x81, 0x83}, {"Љ", "љ", 0x8A, 0x9A},
    {"Њ", "њ", 0x8C, 0x9C}, {"Ќ", "ќ", 0x8D, 0x9D}, {"Ћ", "ћ", 0x8E, 0x9E}, {"Џ", "џ", 0x8F, 0x9F},
    {"Ў", "ў", 0xA1, 0xA2}, {"Ј", "ј", 0xA3, 0xBC}, {"Ґ", "ґ", 0xA5, 0xB4}, {"Є", "є", 0xAA, 0xBA},
    {"Ї", "ї", 0xAF, 0xBF}, {"І", "і", 0xB2, 0xB3}, {"Ѕ", "ѕ", 0xBD, 0xBE},
};

} // namespace

TEST(Cp1251, EveryCyrillicLetterBothWaysAndLowerCased)
{
    // Counts the Russian rows so that a row dropped from or added to that part of the table fails
    // the count below.
    int russian = 0;
    for (const Letter& l : kLetters) {
        // Each byte is wrapped as a one-character string because the conversion functions take and
        // return strings, and char(l.upper) keeps the byte value even where char is signed.
        const std::string up(1, char(l.upper)), low(1, char(l.lower));
        EXPECT_EQ(Utf8ToWin1251(l.upperUtf8), up) << l.upperUtf8;
        EXPECT_EQ(Utf8ToWin1251(l.lowerUtf8), low) << l.lowerUtf8;
        EXPECT_EQ(Win1251ToUtf8(up), l.upperUtf8);
        EXPECT_EQ(Win1251ToUtf8(low), l.lowerUtf8);
        // Lower1251 must map a capital to its small form and leave a small letter as it is, so
        // lower-casing twice changes nothing.
        EXPECT_EQ(Lower1251(l.upper), l.lower) << l.upperUtf8;
        EXPECT_EQ(Lower1251(l.lower), l.lower) << l.lowerUtf8;
        // The Russian alphabet is the 32 rows from 0xC0 up plus Ё at 0xA8, which gives the 33
        // expected below. The remaining rows are the letters of the other languages.
        if (l.upper >= 0xC0 || l.upper == 0xA8)
            ++russian;
    }
    EXPECT_EQ(russian, 33);
}

TEST(Cp1251, LowerCasingLeavesOtherBytesAlone)
{
    // Walks every byte value. ASCII capitals must move by 32, for example 'A' (65) becomes 'a'
    // (97). Any byte that is not a Cyrillic capital must come back unchanged. The Cyrillic
    // capitals were already checked in the first test.
    for (int c = 0; c < 256; ++c) {
        const unsigned char u = (unsigned char)c;
        if (c >= 'A' && c <= 'Z') {
            EXPECT_EQ(Lower1251(u), c + 32);
            continue;
        }
        // A linear search of kLetters decides whether this byte is a capital whose mapping is
        // already covered.
        bool upperLetter = false;
        for (const Letter& l : kLetters)
            upperLetter |= l.upper == u;
        if (!upperLetter) {
            EXPECT_EQ(Lower1251(u), u) << "byte " << c;
        }
    }
    // The same path in mixed case and in lower case is converted to the code page. Both the string
    // overload and the in-place C-string overload are checked against it, with ASCII and Cyrillic
    // letters lower-cased together and the backslashes and dot untouched.
    const std::string name = Utf8ToWin1251("Data\\Ёлка\\ПАПКА.XML");
    const std::string lower = Utf8ToWin1251("data\\ёлка\\папка.xml");
    EXPECT_EQ(Lower1251(name), lower);
    // 32 bytes hold the converted path and its terminator, since each Cyrillic letter becomes a
    // single byte; StrLower1251 rewrites the buffer in place.
    char text[32];
    std::strcpy(text, name.c_str());
    StrLower1251(text);
    EXPECT_EQ(std::string(text), lower);
}

TEST(Cp1251, WholeCodePageRoundTrips)
{
    // Starts at 1 so the NUL byte is never fed through. Every other byte must decode to UTF-8 and
    // encode back to itself.
    for (int c = 1; c < 256; ++c) {
        const std::string one(1, char(c));
        // This byte decodes to '?', and '?' encodes back to itself rather than to this byte, so it
        // cannot round-trip and is skipped.
        if (c == 0x98) {
            EXPECT_EQ(Win1251ToUtf8(one), "?"); // unassigned in the code page
            continue;
        }
        EXPECT_EQ(Utf8ToWin1251(Win1251ToUtf8(one)), one) << "byte " << c;
    }
    // Several bytes decoded as one string, showing that decoding works across a whole string and
    // not only on single bytes.
    EXPECT_EQ(Win1251ToUtf8("\x85\x96\x93\x94\xB9"), "…–“”№");
}

TEST(Cp1251, BrokenUtf8)
{
    // A truncated sequence at the end of the input is dropped. A bad lead or stray continuation
    // byte elsewhere becomes '?', and the ASCII byte after it is kept rather than swallowed.
    // Overlong forms give one '?' per byte. A well-formed character with no code-page byte gives a
    // single '?'.
    struct Case {
        std::string in, out;
        const char* what;
    } cases[] = {
        {"ab\xD0", "ab", "truncated two-byte sequence"},
        {"ab\xE2\x80", "ab", "truncated three-byte sequence"},
        {"\xE2" "ab", "?ab", "a lead byte followed by ASCII keeps the ASCII"},
        {"\xD0" "a", "?a", "two-byte lead followed by ASCII"},
        {"\x80x", "?x", "stray continuation byte"},
        {"\xC0\x80x", "??x", "overlong NUL"},
        {"\xC1\xBF", "??", "overlong 0x7F"},
        {"\xE0\x80\xAF", "???", "overlong three-byte slash"},
        {"\xF0\x9F\x98\x80", "?", "a code point outside the code page"},
        {"\xFF", "?", "invalid byte"},
        {"\xE4\xB8\xAD", "?", "unmappable CJK"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Utf8ToWin1251(k.in), k.out) << k.what;
}

TEST(Cp1251, RuLiteralIsConvertedOnce)
{
    // The same pointer is passed twice, so Ru must hand back the same converted buffer both times.
    // The content is then compared byte for byte with the expected code-page form.
    static const char* const kLiteral = "Ошибка";
    const char* a = Ru(kLiteral);
    const char* b = Ru(kLiteral);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, "\xCE\xF8\xE8\xE1\xEA\xE0");
}

// The name scripts, meshes and key sequences are cached under.
TEST(Cp1251, LowerBareNames)
{
    // LowerBareName drops everything up to the last backslash and everything from the last dot,
    // then lower-cases the rest. For example, "a.b.c" keeps "a.b", and in "dir.v2\\file" the dot
    // before the backslash is ignored.
    struct Case {
        const char* name;
        const char* key; // null: refused
    };
    // Keys go into 32-byte buffers, so a bare name of 31 characters plus its terminator fits and
    // one of 32 is refused.
    const std::string thirtyOne(31, 'a');
    const std::string thirtyTwo(32, 'a');
    const Case cases[] = {
        {"Scripts\\Menu\\Main.SCV", "main"},
        {"a\\b\\Door.scv", "door"},
        {"DOOR.SCV", "door"},
        {"x/y.scv", "x/y"}, // a forward slash is no folder separator here
        {"noext", "noext"},
        {"a.b.c", "a.b"},
        {"dir.v2\\file", "file"},
        {"", nullptr},
        {"folder\\.scv", nullptr},
        {"folder\\", nullptr},
    };
    for (const Case& c : cases) {
        char key[32];
        const bool ok = LowerBareName(c.name, key);
        EXPECT_EQ(ok, c.key != nullptr) << c.name;
        // A refused name must leave an empty key, so the function has to write the buffer even
        // when it fails; the buffer starts uninitialised.
        EXPECT_STREQ(key, c.key ? c.key : "") << c.name;
    }
    char key[32];
    EXPECT_TRUE(LowerBareName((thirtyOne + ".scv").c_str(), key));
    EXPECT_EQ(std::string(key), thirtyOne);
    EXPECT_FALSE(LowerBareName((thirtyTwo + ".scv").c_str(), key));
    // Windows-1251 letters are lower-cased by the program's own table.
    EXPECT_TRUE(LowerBareName(Ru("Скрипты\\ДВЕРЬ.SCV"), key));
    EXPECT_STREQ(key, Ru("дверь"));
}
