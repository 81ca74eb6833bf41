#pragma once
// Fonts: a texture of 16 x 16 glyph cells (code c in column c mod 16, row
// c div 16 from the top) and the advance width of each of the 256 codes in
// 1/32 of the cell, read from the font name + ".dat" (256 bytes, one unsigned
// byte per code).
//
// The font table loads each font once per name and shares it by reference
// count. It follows the rules of the engine's resource caches: a name is
// lower-cased and matched by its bare form (after the last '\', before the
// last '.'); a new font goes to the highest free slot or to a reused
// unreferenced one, the table growing by 5 slots when none is left; an
// unreferenced font stays loaded (and findable) until its slot is reused. It
// is never collected at a scene unload; it is cleared at exit.

#include <cstdint>
#include <vector>

struct CZFont {
    char name[32] = {};    // bare lower-case name; empty in a free slot
    uint32_t inUse = 0;    // the slot's own index once a load started there
    uint32_t refcount = 0;
    int32_t age = 0;
    int32_t widths[256] = {}; // advance of each code in 1/32 of the cell
    uint32_t texture = 0;     // GL name from the texture manager
};

// A width file shorter than this leaves the codes it does not reach at the
// default width (as a missing file does for every code).
constexpr int32_t kFontDefaultWidth = 20;

class CZFontTable {
public:
    CZFontTable() = default;
    ~CZFontTable();
    CZFontTable(const CZFontTable&) = delete;
    CZFontTable& operator=(const CZFontTable&) = delete;

    // AcquireFont: the slot of the font `name`, loaded when new (never -1
    // for a name; -1 only for a null one). `age` is kept with the record.
    int32_t Acquire(const char* name, int32_t age);
    // ReleaseFont: one reference less (not below 0); the font stays loaded.
    void Release(int32_t index);
    // GetFontRecord: null for an index outside the table.
    CZFont* Get(int32_t index);
    // The slot holding the bare lower-case name, else -1.
    int32_t Find(const char* bareName) const;
    // Releases every texture and empties the table.
    void Clear();

    int32_t Count() const { return int32_t(m_fonts.size()); }

private:
    int32_t FindFreeSlot();
    void Empty(CZFont& font);

    std::vector<CZFont> m_fonts;
};

// The font table of the program.
CZFontTable& FontTable();

inline int32_t AcquireFont(const char* name, int32_t age) { return FontTable().Acquire(name, age); }
inline void ReleaseFont(int32_t index) { FontTable().Release(index); }
inline CZFont* GetFontRecord(int32_t index) { return FontTable().Get(index); }

// Fills the font from the files: the texture `name` (flags 0; the texture
// manager strips folder and extension) and the widths from name + ".dat".
// Always true: a missing texture gives the manager's invalid one, a missing
// width file the default width for every code; a short one is logged and
// keeps the default for the codes it does not reach.
bool LoadFont(CZFont& font, const char* name);
