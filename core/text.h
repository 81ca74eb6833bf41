#pragma once
#include <string>
#include <string_view>

// The narrow converters between the UTF-8 of some data files and the
// program's Windows-1251: they handle the Cyrillic alphabet and a few
// typographic signs and pass every other byte through unchanged (see
// cp1251.h for the complete converters).

// UTF-8 to Windows-1251: Cyrillic letters, the ellipsis (as "..."), dashes
// (as "-"), curly double quotes and guillemets.
std::string Utf8ToCp1251(std::string_view text);
// The same conversion as the tooltip and lesson files use it: a 0xC2 or 0xE2
// followed by a byte the table does not know (not 0x80 after 0xE2, not a
// guillemet after 0xC2) is written itself and the byte after it skipped.
std::string Utf8ToCp1251KeepLead(std::string_view text);
// Windows-1251 to UTF-8: only 0xC0..0xFF (А..я) become two-byte sequences.
std::string Cp1251ToUtf8(std::string_view text);
