#pragma once
#include <string>
#include <string_view>

// Windows-1251 is the program's own 8-bit text encoding: player-visible text,
// text in data files and names in packs are kept in it. These helpers are
// complete, table-driven conversions (unlike the narrow data-file converters of
// text.h) used at the edges: the stderr echo of log lines, Russian literals of
// the source code, and case-insensitive name matching.

// Lower-cases one Windows-1251 byte: ASCII A-Z, Cyrillic А-Я, Ё and the few
// other letters that have a lower-case form in the code page.
unsigned char Lower1251(unsigned char c);
// Lower-cases a NUL-terminated text in place, and a std::string copy.
void StrLower1251(char* text);
std::string Lower1251(std::string_view text);

// The name a data file is cached under: lower-cased, after the name's last
// backslash and before its last dot ("Scripts\\Main.SCV" gives "main"; a
// forward slash is no folder separator). False, with `out` all zero, when
// that name is empty or does not fit `size` bytes with its terminating NUL.
bool LowerBareName(const char* name, char* out, size_t size);
template <size_t N>
bool LowerBareName(const char* name, char (&out)[N])
{
    return LowerBareName(name, out, N);
}

// Exact conversions over the whole code page. Unmappable code points become '?'
// on the way to Windows-1251; broken UTF-8 sequences become '?', and a
// sequence truncated by the end of the text stops there.
std::string Win1251ToUtf8(std::string_view text);
std::string Utf8ToWin1251(std::string_view text);

// A UTF-8 source literal in Windows-1251, converted once and kept for the rest
// of the run: `Ru("Ошибка")` is the byte string the program shows and logs.
const char* Ru(const char* utf8Literal);
