#include "game/rules/magic_defs.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

MagicDef g_MagicDefs[kMagicDefCapacity];
int32_t g_MagicDefCount = 0;
MagicButton g_MagicButtons[kMagicButtonCapacity];
int32_t g_MagicButtonCount = 0;

void MagicDef::Reset()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    for (MagicEffect& e : effects)
        e.param = -1;
    for (MagicTolerance& t : tolerance)
        t.magic = -1;
    after = -1;
}

void MagicButton::Reset()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    std::strcpy(game_name, "no_game_name");
    std::strcpy(description, "no_description");
    brood = -1;
}

namespace {

// The records as Reset leaves them (padding included), made by the first
// ResetMagicTables.
MagicDef s_emptyDef;
MagicButton s_emptyButton;
bool s_tablesReset = false;

// A text's writers write its bytes and its zero byte, and may leave up to
// this many bytes of a wide store after it; the bytes past those are still
// as Reset left them.
constexpr size_t kStoreSlack = 64;

static_assert(offsetof(MagicDef, effect_count) == offsetof(MagicDef, effects) + sizeof(MagicDef::effects));
static_assert(offsetof(MagicDef, tolerance) == offsetof(MagicDef, after) + sizeof(MagicDef::after));
static_assert(offsetof(MagicDef, tolerance_count) + sizeof(MagicDef::tolerance_count) == sizeof(MagicDef));
static_assert(offsetof(MagicButton, description) + sizeof(MagicButton::description) == sizeof(MagicButton));

// n bytes (16 or more) from `from` to `to` by sixteen at a time, the last
// sixteen overlapping the ones before: the short copies of a reset without
// the library's start-up cost.
void CopyBytes(void* to, const void* from, size_t n)
{
    char* const t = static_cast<char*>(to);
    const char* const f = static_cast<const char*>(from);
#if defined(__SSE2__)
    size_t k = 0;
    for (; k + 16 <= n; k += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + k)));
    if (k < n)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + n - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + n - 16)));
#else
    std::memcpy(t, f, n);
#endif
}

// The length of a text of at most `size` bytes.
size_t TextLength(const char* text, size_t size)
{
#if defined(__SSE2__)
    size_t k = 0;
    for (; k + 16 <= size; k += 16) {
        const unsigned zeros = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + k)), _mm_setzero_si128())));
        if (zeros)
            return k + unsigned(__builtin_ctz(zeros));
    }
    return k + strnlen(text + k, size - k);
#else
    return strnlen(text, size);
#endif
}

// A definition reset, where it can differ from a reset one: the effects and
// tolerances are added by their counts, so the entries past the counts are
// as Reset left them (most of the record: every tolerance of a definition
// without any).
void ResetUsedParts(MagicDef& d)
{
    const size_t effects = size_t(std::clamp(d.effect_count, 0, kMagicEffectCapacity));
    const size_t tolerances = size_t(std::clamp(d.tolerance_count, 0, kMagicToleranceCapacity));
    char* const to = reinterpret_cast<char*>(&d);
    const char* const from = reinterpret_cast<const char*>(&s_emptyDef);
    CopyBytes(to, from, offsetof(MagicDef, effects) + effects * sizeof(MagicEffect));
    d.effect_count = 0;
    d.after = -1;
    if (tolerances)
        CopyBytes(to + offsetof(MagicDef, tolerance), from + offsetof(MagicDef, tolerance),
                  tolerances * sizeof(MagicTolerance));
    d.tolerance_count = 0;
}

// A button reset up to the end of its description (see kStoreSlack).
void ResetUsedParts(MagicButton& b)
{
    const size_t text = TextLength(b.description, sizeof b.description) + 1;
    const size_t used = std::min(text + kStoreSlack, sizeof b.description);
    CopyBytes(&b, &s_emptyButton, offsetof(MagicButton, description) + used);
}

} // namespace

void ResetMagicTables()
{
    if (!s_tablesReset) {
        s_emptyDef.Reset();
        s_emptyButton.Reset();
        for (MagicDef& d : g_MagicDefs)
            d.Reset();
        for (MagicButton& b : g_MagicButtons)
            b.Reset();
        s_tablesReset = true;
    } else {
        // The counts and descriptions read are asked for a few records
        // ahead, as the tables are seldom still in the cache.
        constexpr int32_t kAhead = 8;
        for (int32_t i = 0; i < kMagicDefCapacity; ++i) {
            if (i + kAhead < kMagicDefCapacity) {
                __builtin_prefetch(&g_MagicDefs[i + kAhead].effect_count);
                __builtin_prefetch(&g_MagicDefs[i + kAhead].tolerance_count);
            }
            ResetUsedParts(g_MagicDefs[i]);
        }
        for (int32_t i = 0; i < kMagicButtonCapacity; ++i) {
            if (i + kAhead < kMagicButtonCapacity)
                __builtin_prefetch(g_MagicButtons[i + kAhead].description);
            ResetUsedParts(g_MagicButtons[i]);
        }
    }
    g_MagicDefCount = 0;
    g_MagicButtonCount = 0;
}

int32_t MagicDefCount() { return std::clamp(g_MagicDefCount, 0, kMagicDefCapacity); }
int32_t MagicButtonCount() { return std::clamp(g_MagicButtonCount, 0, kMagicButtonCapacity); }

int32_t FindMagicDef(const char* name)
{
    if (!name)
        return -1;
    const int32_t n = MagicDefCount();
    for (int32_t i = 0; i < n; ++i)
        if (std::strcmp(g_MagicDefs[i].name, name) == 0)
            return i;
    return -1;
}
