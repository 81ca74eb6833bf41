#pragma once
// Fonts: a texture of 16 x 16 glyph cells (code c in column c mod 16, row
// c div 16 from the top) and the advance width of each of the 256 codes in
// 1/32 of the cell, read from the font name + ".dat" (256 bytes, one unsigned
// byte per code).
//
// The font table is a resource cache (duravo/models/resource_cache.h): each
// font is loaded once per bare lower-case name and shared by reference count.
// It is never collected at a scene unload: an unreferenced font stays loaded
// until its slot is reused for another name.

#include "duravo/models/resource_cache.h"

#include <cstdint>

struct CZFont : CZResource {
    // Gives the texture back to the texture manager (not forced).
    ~CZFont() override;

    int32_t widths[256] = {}; // advance of each code in 1/32 of the cell
    uint32_t texture = 0;     // GL name from the texture manager
};

// A width file shorter than 256 bytes leaves the codes it does not reach at
// this width, as a missing file does for every code.
constexpr int32_t kFontDefaultWidth = 20;

// The font table of the program (never destroyed).
CZResourceCache<CZFont>& FontTable();

// AcquireFont: the slot of the font `name` with one more reference, loaded
// when new; -1 (logged by the table) only for a name that is empty or whose
// bare name is longer than 31 characters. A font kept in the table whose
// glyph texture the texture manager no longer holds (freed at a scene
// change while the font stayed in the table) loads its texture again.
int32_t AcquireFont(const char* name, int32_t age);
// ReleaseFont: one reference less (not below 0); the font stays loaded.
inline void ReleaseFont(int32_t index) { FontTable().Release(index); }
// GetFontRecord: null for an index outside the table.
inline CZFont* GetFontRecord(int32_t index) { return FontTable().Get(index); }

// Fills the font from the files: the texture `name` (flags 0) and the widths
// from name + ".dat". Always true: a missing texture gives the texture
// manager's invalid one, a missing width file the default width for every
// code; a short one is logged and keeps the default for the codes it misses.
bool LoadFont(CZFont& font, const char* name);
