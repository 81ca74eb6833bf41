// Compiler memory, buffers, source units and the lexer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "comp_test_util.h"
#include "core/vfs.h"

using comptest::InCompile;
using comptest::LinesOf;
using comptest::Tokens;
using Strings = std::vector<std::string>;

// scmemStart begins with an empty registry. Blocks from scAlloc come zeroed. Resizing a block from
// 10 to 5000 bytes keeps the count at 2 and zeroes the new bytes. scFree removes one block from
// both the count and ownership, and scFreeAll sweeps the rest.
TEST(CompMemory, PoolTracksAndSweepsEveryBlock)
{
    scmemStart();
    EXPECT_EQ(scmemCount(), 0u);
    char* a = static_cast<char*>(scAlloc(10));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a[i], 0);
    char* b = scStrDup("hello");
    EXPECT_STREQ(b, "hello");
    EXPECT_EQ(scmemCount(), 2u);
    a = static_cast<char*>(scRealloc(a, 5000));
    EXPECT_TRUE(scmemOwns(a));
    EXPECT_EQ(a[4999], 0);
    EXPECT_EQ(scmemCount(), 2u);
    scFree(b);
    EXPECT_EQ(scmemCount(), 1u);
    EXPECT_FALSE(scmemOwns(b));
    scFreeAll();
    EXPECT_EQ(scmemCount(), 0u);
}

// The second scmemStart drops the registry without freeing anything, so scFreeAll no longer
// reaches kept. The test frees it with std::free, so a block allocated outside a compilation is
// expected to be a plain heap block.
TEST(CompMemory, StartForgetsBlocksWithoutFreeingThem)
{
    scmemStart();
    char* kept = static_cast<char*>(scAlloc(16));
    std::strcpy(kept, "still mine");
    scmemStart();
    EXPECT_EQ(scmemCount(), 0u);
    scFreeAll();
    EXPECT_STREQ(kept, "still mine"); // not swept: it was forgotten first
    std::free(kept);
}

// scERROR aborts the compilation, so InCompile returns false. All 100 blocks are still swept.
TEST(CompMemory, ErrorDeepInsideLeavesNothingAllocated)
{
    const bool ok = InCompile([] {
        for (int i = 0; i < 100; ++i)
            scAlloc(64);
        scERROR(1, "Parse error");
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(scmemCount(), 0u);
}

// Two rounds check that the pool is usable again after a compilation ends.
TEST(CompMemory, BlocksInsideACompilationBehaveAsHeapBlocks)
{
    // Inside a compilation small blocks are cut from chunks: they are still
    // zeroed, counted, owned, resized with their bytes and freed one by one,
    // and space given back comes back zeroed.
    for (int round = 0; round < 2; ++round) {
        const bool ok = InCompile([] {
            const size_t before = scmemCount();
            char* a = static_cast<char*>(scAlloc(24));
            std::memset(a, 'a', 24);
            char* b = static_cast<char*>(scAlloc(40)); // the newest block
            std::memset(b, 'b', 40);
            b = static_cast<char*>(scRealloc(b, 100)); // grows where it is or moves
            for (int i = 0; i < 40; ++i)
                ASSERT_EQ(b[i], 'b');
            for (int i = 40; i < 100; ++i)
                ASSERT_EQ(b[i], 0);
            a = static_cast<char*>(scRealloc(a, 3000)); // not the newest: moves
            for (int i = 0; i < 24; ++i)
                ASSERT_EQ(a[i], 'a');
            for (int i = 24; i < 3000; ++i)
                ASSERT_EQ(a[i], 0);
            char* big = static_cast<char*>(scRealloc(a, 100000)); // past the chunk size
            for (int i = 0; i < 24; ++i)
                ASSERT_EQ(big[i], 'a');
            ASSERT_EQ(big[99999], 0);
            // The count is before + 2: the block now held as big (first a) and b. The realloc
            // calls replace blocks rather than adding to the count.
            EXPECT_EQ(scmemCount(), before + 2);
            EXPECT_TRUE(scmemOwns(big));
            EXPECT_TRUE(scmemOwns(b));
            scFree(b);
            EXPECT_FALSE(scmemOwns(b));
            char* again = static_cast<char*>(scAlloc(100)); // may take b's place
            for (int i = 0; i < 100; ++i)
                ASSERT_EQ(again[i], 0);
            char* shrunk = static_cast<char*>(scRealloc(again, 8));
            EXPECT_TRUE(scmemOwns(shrunk));
            // Many blocks fill several chunks.
            std::vector<char*> many;
            // Sizes cycle through 1..200, so 5000 blocks span several chunks. Freeing the
            // even-numbered ones leaves 2500. The odd-numbered neighbours keep their 'x' bytes,
            // which shows that freeing one block does not clobber the next.
            for (int i = 0; i < 5000; ++i) {
                char* p = static_cast<char*>(scAlloc(size_t(1 + i % 200)));
                for (int k = 0; k < 1 + i % 200; ++k)
                    ASSERT_EQ(p[k], 0);
                std::memset(p, 'x', size_t(1 + i % 200));
                many.push_back(p);
            }
            EXPECT_EQ(scmemCount(), before + 2 + 5000);
            for (size_t i = 0; i < many.size(); i += 2)
                scFree(many[i]);
            EXPECT_EQ(scmemCount(), before + 2 + 2500);
            for (size_t i = 1; i < many.size(); i += 2)
                ASSERT_EQ(many[i][0], 'x');
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(scmemCount(), 0u);
    }
}

// Only a block's exact start counts as owned.
TEST(CompMemory, OnlyTheStartOfALiveBlockIsOwned)
{
    // Blocks cut from chunks are known by their chunk: a place inside a
    // block, a block given back and a block of an ended compilation are not
    // the pool's.
    char* stale = nullptr;
    const bool ok = InCompile([&] {
        char* a = static_cast<char*>(scAlloc(64));
        char* b = static_cast<char*>(scAlloc(64));
        EXPECT_TRUE(scmemOwns(a));
        EXPECT_TRUE(scmemOwns(b));
        EXPECT_FALSE(scmemOwns(a + 1));
        EXPECT_FALSE(scmemOwns(a + 16));
        EXPECT_FALSE(scmemOwns(a + 48));
        scFree(a);
        EXPECT_FALSE(scmemOwns(a));
        EXPECT_TRUE(scmemOwns(b));
        stale = b;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(scmemCount(), 0u);
    // The pointer saved from inside the compilation is no longer owned once the compilation has
    // ended and the pool has been swept.
    EXPECT_FALSE(scmemOwns(stale));
}

// Every 97th block is 9000 bytes, and the rest are 1 to 40 bytes.
TEST(CompMemory, ManyBlocksFreedInAnyOrderStayKnown)
{
    // Enough blocks to grow the registry several times, freed and resized in
    // a scattered order, some of them on the heap.
    scmemStart();
    std::vector<char*> blocks;
    for (int i = 0; i < 40000; ++i) {
        char* p = static_cast<char*>(scAlloc(i % 97 == 0 ? 9000 : size_t(1 + i % 40)));
        p[0] = char(i);
        blocks.push_back(p);
    }
    EXPECT_EQ(scmemCount(), 40000u);
    std::vector<bool> live(blocks.size(), true);
    size_t left = blocks.size();
    for (size_t k = 0, i = 0; k < 30000; ++k) {
        // Stepping by 7919 modulo 40000 visits the indices in a scattered order. An index already
        // freed is skipped but still uses up one of the 30000 steps.
        i = (i + 7919) % blocks.size();
        if (!live[i])
            continue;
        // Every fifth step resizes its block to 64 bytes instead of freeing it, so resized blocks
        // stay live and must still be found.
        if (k % 5 == 0) {
            blocks[i] = static_cast<char*>(scRealloc(blocks[i], 64));
            continue;
        }
        scFree(blocks[i]);
        live[i] = false;
        --left;
    }
    EXPECT_EQ(scmemCount(), left);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!live[i])
            continue;
        ASSERT_TRUE(scmemOwns(blocks[i])) << i;
        // Each surviving block must still be owned and still hold its index in its first byte,
        // even after resizing.
        ASSERT_EQ(blocks[i][0], char(i)) << i;
    }
    scFreeAll();
    EXPECT_EQ(scmemCount(), 0u);
}

// The buffer starts with a capacity of 4090. Appending 4065 bytes with null data grows only the
// length, and appending 10 more forces growth to 10 + 4090 / 8 + 256 + 4090 = 10 + 511 + 256 +
// 4090 = 4867.
TEST(CompBuffer, GrowthAndAlignment)
{
    InCompile([] {
        scBuffer b;
        EXPECT_EQ(scbufInit(&b, 4090), 1);
        scbufAppend(&b, 4065, nullptr); // 4065 + 10 + 16 >= 4090: fewer than 26 bytes free
        scbufAppend(&b, 10, "0123456789");
        EXPECT_EQ(b.capacity, 10 + 4090 / 8 + 256 + 4090);
        EXPECT_EQ(b.capacity, 4867);
        EXPECT_EQ(b.length, 4075);
        EXPECT_EQ(std::memcmp(b.data + 4065, "0123456789", 10), 0);

        scBuffer c;
        scbufInit(&c, 1023);
        scbufAppend(&c, 5, "abcde");
        // Aligning pads the length from 5 to 8 with zero bytes. A length that is already a
        // multiple of four stays unchanged.
        scbufAlign4(&c);
        EXPECT_EQ(c.length, 8);
        EXPECT_EQ(c.data[5] | c.data[6] | c.data[7], 0);
        scbufAlign4(&c);
        EXPECT_EQ(c.length, 8);
        // The word is stored least significant byte first. The string "hi" adds three bytes
        // including its NUL, so the length goes from 12 to 15. Freeing clears data, capacity and
        // length.
        scbufAppendWord(&c, 0x11223344u);
        EXPECT_EQ(c.data[8], 0x44);
        EXPECT_EQ(c.data[11], 0x11);
        scbufAppendString(&c, "hi");
        EXPECT_EQ(c.length, 15);
        EXPECT_EQ(c.data[14], 0);
        scbufFree(&c);
        EXPECT_EQ(c.data, nullptr);
        EXPECT_EQ(c.capacity, 0);
        EXPECT_EQ(c.length, 0);
    });
}

TEST(CompUnit, LinesFromText)
{
    struct Case {
        const char* text;
        Strings lines;
    };
    const Case cases[] = {
        {"a\r\nb\rc\n", {"a", "b", "c", " /**/ "}},
        {"a\n\rb", {"a", "", "b", " /**/ "}},
        {"last line", {"last line", " /**/ "}},
        {"", {"", " /**/ "}},
        {"x\x1ay\nz", {"x", " /**/ "}}, // byte 26 ends the text
        {"\xff\xe0\n", {"\xff\xe0", " /**/ "}}, // Windows-1251 letters do not
    };
    for (const Case& c : cases) {
        InCompile([&] {
            scUnit* u = scunitFromText(c.text);
            ASSERT_NE(u, nullptr);
            EXPECT_EQ(LinesOf(u), c.lines) << c.text;
            EXPECT_EQ(u->line, 0);
            EXPECT_EQ(u->col, 0);
            EXPECT_EQ(u->flag, 1);
        });
    }
    // Null text gives no unit.
    InCompile([] { EXPECT_EQ(scunitFromText(nullptr), nullptr); });
}

TEST(CompUnit, LinesFromFile)
{
    // The directory name includes the process id, so parallel runs do not collide.
    const auto dir = std::filesystem::temp_directory_path() / ("comp_unit_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "Sub");
    {
        std::ofstream f(dir / "Sub" / "inc.h", std::ios::binary);
        f << "one\r\ntwo\rstill two\n\xff\xfe end\nthree\x1a after";
    }
    {
        std::ofstream f(dir / "nl.h", std::ios::binary);
        f << "x\n";
    }
    // Names are read through the virtual file system: backslashes, any case.
    AddPathSource(dir.string().c_str());
    InCompile([&] {
        scUnit* u = scunitFromFile("SUB\\Inc.H");
        ASSERT_NE(u, nullptr);
        // Read from a file, a lone CR stays inside the line, and "x\n" yields an empty line before
        // the closing one. Byte 26 still ends the text.
        EXPECT_EQ(LinesOf(u), (Strings{"one", "two\rstill two", "\xff\xfe end", "three", " /**/ "}));
        scUnit* v = scunitFromFile("nl.h");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(LinesOf(v), (Strings{"x", "", " /**/ "}));
        // A missing file and an empty name both give no unit.
        EXPECT_EQ(scunitFromFile("missing.h"), nullptr);
        EXPECT_EQ(scunitFromFile(""), nullptr);
    });
    std::filesystem::remove_all(dir);
}

TEST(CompUnit, TextHelpers)
{
    char line[] = "abc\r\n\r";
    // Every trailing CR and LF is removed.
    scpTrimLineEnd(line);
    EXPECT_STREQ(line, "abc");

    char dest[64];
    // The characters in [2, 4) are replaced by the inserted text: "ab" + "XY" + "ef".
    scpSplice(dest, "abcdef", "XY", 2, 4);
    EXPECT_STREQ(dest, "abXYef");
    scpSplice(dest, "abc", "Z", 1, 4); // the character before index 4 is the NUL
    EXPECT_STREQ(dest, "aZ");

    char quoted[64] = "  say \"hi\"  ";
    // Leading and trailing blanks are removed, and each double quote gets a backslash.
    scpQuoteArgument(quoted);
    EXPECT_STREQ(quoted, "say \\\"hi\\\"");
}

// The longest operator wins: ">>=" before ">>". A minus after '=' is a separate token rather than
// part of the number. "x.5" splits into three tokens, while "1..2" stays one. "1e-5" splits into
// "1e", "-" and "5". Comment markers and escape pairs come back as tokens, and each byte above 127
// is a token of its own.
TEST(CompLexer, TokenKinds)
{
    struct Case {
        const char* text;
        Strings tokens;
    };
    const Case cases[] = {
        {"a>>=b", {"a", ">>=", "b"}},
        {"a>>b", {"a", ">>", "b"}},
        {"a=-1", {"a", "=", "-", "1"}},
        {"x->y", {"x", "->", "y"}},
        {"1.5 x.5 1..2", {"1.5", "x", ".", "5", "1..2"}},
        {"a...b .. c", {"a", "...", "b", "..", "c"}},
        {"}[", {"}", "["}},
        {"0x1F 017 12.5 3f 1e-5", {"0x1F", "017", "12.5", "3f", "1e", "-", "5"}},
        {"a<<=b<<c", {"a", "<<=", "b", "<<", "c"}},
        {"p[]q::r##s", {"p", "[]", "q", "::", "r", "##", "s"}},
        {"i++ + --j", {"i", "++", "+", "--", "j"}},
        {"f(x);g()", {"f", "(", "x", ")", ";", "g", "(", ")"}},
        {"a&&b||!c!=d", {"a", "&&", "b", "||", "!", "c", "!=", "d"}},
        {"x+=1-=2*=3/=4%=5", {"x", "+=", "1", "-=", "2", "*=", "3", "/=", "4", "%=", "5"}},
        {"a<=b>=c==d", {"a", "<=", "b", ">=", "c", "==", "d"}},
        {"x//y", {"x", "//", "y"}},
        {"/**/", {"/*", "*/"}},
        {"\\\\ \\' \\\"", {"\\\\", "\\'", "\\\""}},
        {"a\xc8\xc9z", {"a", "\xc8", "\xc9", "z"}},
        {"under_score9 _x", {"under_score9", "_x"}},
        {"#define", {"#", "define"}},
        {"a`b@c$d", {"a", "`", "b", "@", "c", "$", "d"}},
        {"'c' '\\n'", {"'c'", "'\n'"}},
        {"\t a \t\n b", {"a", "b"}},
        {"(a)", {"(", "a", ")"}},
        {"((", {"(", "("}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

// Phase 1 keeps escapes as written, 6 characters here. Phase 2 turns them into characters, 5 here.
// An unknown escape such as \q stays as a backslash and q in phase 2.
TEST(CompLexer, StringConstantsInBothPhases)
{
    // a, back-slash, double quote, b inside quotes.
    EXPECT_EQ(Tokens("\"a\\\"b\"", 1), (Strings{"\"a\\\"b\""}));
    EXPECT_EQ(Tokens("\"a\\\"b\"", 2), (Strings{"\"a\"b\""}));
    EXPECT_EQ(Tokens("\"a\\\"b\"", 1)[0].size(), 6u);
    EXPECT_EQ(Tokens("\"a\\\"b\"", 2)[0].size(), 5u);
    EXPECT_EQ(Tokens("\"\\n\\r\\t\\\\\\'\\q\"", 2), (Strings{"\"\n\r\t\\'\\q\""}));
    EXPECT_EQ(Tokens("\"\\n\\q\"", 1), (Strings{"\"\\n\\q\""}));
    // A constant spanning two lines holds an LF where the first line ended.
    EXPECT_EQ(Tokens("\"ab\ncd\" x"), (Strings{"\"ab\ncd\"", "x"}));
    EXPECT_EQ(Tokens("'it''s'"), (Strings{"'it'", "'s'"}));
    // Two slashes inside a string constant are text.
    EXPECT_EQ(Tokens("\"http://x\""), (Strings{"\"http://x\""}));
    const auto open = Tokens("x \"never closed\ny");
    ASSERT_EQ(open.size(), 2u);
    EXPECT_NE(open[1].find("End of file reached inside string definition"), std::string::npos);
    EXPECT_NE(open[1].find("(  1) Error"), std::string::npos); // the line where it began
}

TEST(CompLexer, LexemeLimits)
{
    // Identifiers may have up to 127 characters. At 128 the error quotes the first 127.
    const std::string w127(127, 'w');
    EXPECT_EQ(Tokens(w127.c_str()), (Strings{w127}));
    const std::string w128 = w127 + "x";
    const auto t = Tokens(w128.c_str());
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NE(t[0].find("Too long lexema " + w127), std::string::npos);

    // A string constant may hold up to 9997 characters between its quotes; 9998 is refused.
    const std::string longString = "\"" + std::string(9997, 's') + "\"";
    EXPECT_EQ(Tokens(longString.c_str()), (Strings{longString}));
    const std::string tooLong = "\"" + std::string(9998, 's') + "\"";
    const auto s = Tokens(tooLong.c_str());
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NE(s[0].find("Too long lexema"), std::string::npos);
}

TEST(CompLexer, ControlCharactersAreRefusedSoReadingAlwaysAdvances)
{
    // Each control character yields an error entry that names its code, right after the token "a",
    // and reading stops there.
    for (int c : {1, 8, 11, 12, 14, 25, 27, 31, 127}) {
        std::string text = "a ";
        text += static_cast<char>(c);
        text += " b";
        const auto t = Tokens(text.c_str());
        ASSERT_EQ(t.size(), 2u) << c;
        EXPECT_EQ(t[0], "a");
        EXPECT_NE(t[1].find("Invalid character (code " + std::to_string(c) + ")"), std::string::npos) << c;
    }
}

TEST(CompLexer, PositionsAndUnget)
{
    InCompile([] {
        scUnit* u = scunitFromText("ab  cd\n\n  ef");
        // Phase 2 is set because scGet_Next_Token is called directly here. tokenStart is the
        // token's column, and blanksBefore counts the blanks skipped before the token.
        g_scPhase = 2;
        ASSERT_TRUE(scGet_Next_Token(u));
        EXPECT_STREQ(u->lexeme, "ab");
        EXPECT_EQ(u->tokenStart, 0);
        EXPECT_EQ(u->lineBreaks, 1); // -1 at the start counts as one
        EXPECT_EQ(u->blanksBefore, 0);
        ASSERT_TRUE(scGet_Next_Token(u));
        EXPECT_STREQ(u->lexeme, "cd");
        EXPECT_EQ(u->tokenStart, 4);
        EXPECT_EQ(u->blanksBefore, 2);
        EXPECT_EQ(u->lineBreaks, 0);
        ASSERT_TRUE(scGet_Next_Token(u));
        EXPECT_STREQ(u->lexeme, "ef");
        EXPECT_EQ(u->line, 2);
        EXPECT_EQ(u->tokenStart, 2);
        EXPECT_EQ(u->lineBreaks, 2);
        scUnget_Token(u);
        ASSERT_TRUE(scGet_Next_Token(u));
        EXPECT_STREQ(u->lexeme, "ef");
        EXPECT_EQ(u->lineBreaks, 2);

        scPosition p;
        // Resetting both the position and lineBreaks to -1 makes the reader behave as at the very
        // start of the text.
        scpSetPosition(u, 0, 0);
        u->lineBreaks = -1;
        scGet_Next_Token(u);
        // Restoring the position saved after "ab" makes the next read yield "cd" again.
        scpSavePosition(u, &p);
        scGet_Next_Token(u);
        EXPECT_STREQ(u->lexeme, "cd");
        scpSetPosition(u, p.line, p.col);
        scGet_Next_Token(u);
        EXPECT_STREQ(u->lexeme, "cd");
        // Unget at the very first token keeps it the first of its line.
        scpSetPosition(u, 0, 0);
        u->lineBreaks = -1;
        scGet_Next_Token(u);
        scUnget_Token(u);
        scGet_Next_Token(u);
        EXPECT_EQ(u->lineBreaks, 1);
    });
}

TEST(CompLexer, SkipSpaceLeavesThePositionOnTheNextCharacter)
{
    InCompile([] {
        scUnit* u = scunitFromText("  ab\n\n\tc");
        // skipSpace returns 1 when more text follows, and the next scpGetChar returns the first
        // non-blank character.
        ASSERT_EQ(scpSkipSpace(u), 1);
        EXPECT_EQ(u->blanksBefore, 2);
        EXPECT_EQ(u->lineBreaks, 1); // -1 at the start counts as one
        EXPECT_EQ(scpGetChar(u), 'a');
        scpGetChar(u);
        ASSERT_EQ(scpSkipSpace(u), 1);
        EXPECT_EQ(u->lineBreaks, 2);
        EXPECT_EQ(u->blanksBefore, 3); // two line ends and the tab
        EXPECT_EQ(scpGetChar(u), 'c');
        // With last lowered to the current line, 2, no text is left, so skipSpace returns 0.
        u->last = 2;
        EXPECT_EQ(scpSkipSpace(u), 0);
    });
    InCompile([] {
        // A character at a line's start: the step back goes over the line
        // end, and the next read comes back to it.
        scUnit* u = scunitFromText("a\nb");
        scpGetChar(u);
        u->lineBreaks = 0;
        ASSERT_EQ(scpSkipSpace(u), 1);
        EXPECT_EQ(u->line, 0);
        EXPECT_EQ(u->lineBreaks, 0);
        EXPECT_EQ(scpGetChar(u), 'b');
        EXPECT_EQ(u->lineBreaks, 1);
    });
}

TEST(CompLexer, EndOfTextAndStepBackBeforeTheStart)
{
    InCompile([] {
        scUnit* u = scunitFromText("x");
        // With last set to 0, the text ends after the first line. The second read fails with an
        // empty lexeme, and scpGetChar keeps returning scEOF_CHAR.
        u->last = 0;
        EXPECT_TRUE(scGet_Next_Token(u));
        EXPECT_FALSE(scGet_Next_Token(u));
        EXPECT_STREQ(u->lexeme, "");
        EXPECT_EQ(scpGetChar(u), scEOF_CHAR);
        EXPECT_EQ(scpGetChar(u), scEOF_CHAR);
    });
    const bool ok = InCompile([] {
        scUnit* u = scunitFromText("x");
        // Stepping back before the first character aborts the compilation with an internal parser
        // error.
        scpUngetChar(u);
    });
    EXPECT_FALSE(ok);
    EXPECT_NE(std::string(g_scErrorMsg).find("Internal parser error!"), std::string::npos);
}

TEST(CompLexer, RestOfLine)
{
    struct Case {
        const char* text;
        int join;
        const char* rest;
        const char* next; // the next token after reading
    };
    // With join set to 1, runs of blanks collapse to one and leading blanks go. Reading stops
    // before a "//" outside a string, leaving it as the next token. String constants are copied
    // verbatim, escaped quotes included. A backslash joins the next line, and any text after the
    // backslash is dropped. With join set to 0 the blanks are kept as written.
    const Case cases[] = {
        {"  a \t b  c\nz", 1, " a b c", "z"},
        {"  a \t b\nz", 0, "  a \t b", "z"},
        {"a b // c\nz", 1, "a b ", "//"},
        {"a \"x  // y\" b\nz", 1, "a \"x  // y\" b", "z"},
        {"a \"q\\\" //\" b\nz", 1, "a \"q\\\" //\" b", "z"},
        {"a\\\nb c\nz", 1, "a b c", "z"},
        {"a \\ dropped\n  b\nz", 1, "a  b", "z"},
        {"a\\ dropped\nb\nz", 0, "a\n", "b"},
        {"\nz", 1, "", "z"},
    };
    for (const Case& c : cases) {
        InCompile([&] {
            scUnit* u = scunitFromText(c.text);
            g_scPhase = 1;
            char* rest = scpReadRestOfLine(u, c.join);
            EXPECT_STREQ(rest, c.rest) << c.text;
            ASSERT_TRUE(scGet_Next_Token(u));
            EXPECT_STREQ(u->lexeme, c.next) << c.text;
        });
    }
    // At the end of a line the rest is empty.
    InCompile([] {
        scUnit* u = scunitFromText("ab\ncd");
        scGet_Next_Token(u);
        scpGetChar(u); // the line's NUL
        EXPECT_STREQ(scpReadRestOfLine(u, 1), "");
    });
    // The rest has room for 9999 characters.
    const std::string big(10000, 'r');
    // 10000 characters exceed the 9999 the rest can hold, so the compilation aborts.
    const bool ok = InCompile([&] {
        scUnit* u = scunitFromText(big.c_str());
        scpReadRestOfLine(u, 1);
    });
    EXPECT_FALSE(ok);
    EXPECT_NE(std::string(g_scErrorMsg).find("Line too long"), std::string::npos);
}

TEST(CompError, MessageFormatAndAppending)
{
    InCompile([] {
        scUnit* u = scunitFromText("first\nsecond line\nthird");
        std::snprintf(u->name, sizeof(u->name), "%s", "script");
        u->line = 1;
        try {
            scCompile_Error(u, __FILE__, __LINE__, 4, "bad %s", "thing");
        } catch (const scCompileAbort&) {
        }
        // The printed line is u->line + 1, padded to three places. g_scErrorLine holds the text of
        // that line.
        EXPECT_STREQ(g_scErrorMsg, "script(  2) Error :bad thing");
        EXPECT_STREQ(g_scErrorLine, "second line");
        EXPECT_EQ(g_scErrorNo, 4);
        u->line = 122;
        u->lineBase = 0;
        try {
            scCompile_Error(u, __FILE__, __LINE__, 1, "again");
        } catch (const scCompileAbort&) {
        }
        EXPECT_STREQ(g_scErrorMsg, "script(  2) Error :bad thing,\nscript(123) Error :again");
        EXPECT_STREQ(g_scErrorLine, "<unknown line>");
        // The closing line always reports an unknown line.
        u->line = u->last;
        try {
            scCompile_Error(u, __FILE__, __LINE__, 1, "x");
        } catch (const scCompileAbort&) {
        }
        EXPECT_STREQ(g_scErrorLine, "<unknown line>");
    });
    InCompile([] {
        try {
            scINTERNAL("label");
        } catch (const scCompileAbort&) {
        }
        // scINTERNAL sets error number 255 and names its label in angle brackets.
        EXPECT_EQ(g_scErrorNo, 255);
        EXPECT_NE(std::string(g_scErrorMsg).find("Internal compiler error <label> "), std::string::npos);
    });
    // A very long message is cut at the buffer, never overflowing it.
    InCompile([] {
        scUnit* u = scunitFromText("x");
        const std::string big(5000, 'm');
        for (int i = 0; i < 3; ++i) {
            try {
                scCompile_Error(u, __FILE__, __LINE__, 1, "%s", big.c_str());
            } catch (const scCompileAbort&) {
            }
        }
        // After three 5000-character messages, the text is cut to the buffer's size minus one for
        // the NUL.
        EXPECT_EQ(std::strlen(g_scErrorMsg), sizeof(g_scErrorMsg) - 1);
    });
}
