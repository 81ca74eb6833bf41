#include "duravo/scvr/src/comp_mem.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "duravo/scvr/src/comp_error.h"
#include "duravo/scvr/src/comp_lex.h"

// AddressSanitizer builds (gcc names them one way, clang the other) mark the
// chunks' free space and given-up blocks unaddressable.
#if defined(__SANITIZE_ADDRESS__)
#define QEL_SCMEM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_SCMEM_ASAN 1
#endif
#endif
#if defined(QEL_SCMEM_ASAN)
#include <sanitizer/asan_interface.h>
#define QEL_SCMEM_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QEL_SCMEM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
constexpr size_t kGap = 16; // between chunk blocks, so that an overrun is caught
#else
#define QEL_SCMEM_POISON(p, n) ((void)(p), (void)(n))
#define QEL_SCMEM_UNPOISON(p, n) ((void)(p), (void)(n))
constexpr size_t kGap = 0;
#endif

// The internal errors below name the lines their messages have always named.

namespace {

// The registry of heap blocks: an open-addressed table of entries (linear
// probing, no tombstones: a removal moves later entries of its run back). It
// grows as blocks are registered, so a lookup stays one or two probes however
// many blocks a compilation holds, and its entries lie in one array.
struct Entry {
    void* block; // null: an empty slot
    size_t size;
};

// The table is made at the first registration (an empty vector needs no
// code to run before main).
constexpr size_t kFirstSlots = 4096;
std::vector<Entry> g_table;
size_t g_mask = 0;
unsigned g_shift = 64; // 64 - log2 of the table's size
size_t g_count; // registered heap blocks

void SetSize(size_t slots)
{
    g_mask = slots - 1;
    g_shift = 64 - unsigned(std::countr_zero(slots));
}

size_t SlotOf(const void* block)
{
    // Blocks are 16-byte aligned: the low bits say nothing. The product's
    // high bits spread blocks cut one after another evenly over the table
    // (slots one after another would make long runs that other blocks must
    // probe through).
    const uint64_t a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block)) >> 4;
    return static_cast<size_t>((a * 0x9E3779B97F4A7C15ull) >> g_shift);
}

// The slot holding `block`, or the empty slot where it would go (the table
// must have been made).
size_t Probe(const void* block)
{
    size_t i = SlotOf(block);
    while (g_table[i].block && g_table[i].block != block)
        i = (i + 1) & g_mask;
    return i;
}

// Makes or doubles the table; false when the memory cannot be had.
bool Grow()
{
    std::vector<Entry> old;
    try {
        old.swap(g_table);
        g_table.assign(old.empty() ? kFirstSlots : old.size() * 2, Entry{nullptr, 0});
    } catch (const std::bad_alloc&) {
        g_table.swap(old);
        return false;
    }
    SetSize(g_table.size());
    for (const Entry& e : old)
        if (e.block)
            g_table[Probe(e.block)] = e;
    return true;
}

// Removes the entry in slot `i`, moving later entries of the run back into
// the hole where their home slot allows.
void EraseSlot(size_t i)
{
    size_t hole = i;
    for (size_t j = (i + 1) & g_mask; g_table[j].block; j = (j + 1) & g_mask) {
        const size_t home = SlotOf(g_table[j].block);
        // j may move to the hole when its home is not in (hole, j].
        if (((j - home) & g_mask) >= ((j - hole) & g_mask)) {
            g_table[hole] = g_table[j];
            hole = j;
        }
    }
    g_table[hole] = Entry{nullptr, 0};
}

// Empties the registry; a table grown very large by one compilation goes
// back to its first size.
void ClearTable()
{
    if (g_table.size() > kFirstSlots * 64) {
        std::vector<Entry>(kFirstSlots).swap(g_table);
        SetSize(kFirstSlots);
    } else {
        std::fill(g_table.begin(), g_table.end(), Entry{nullptr, 0});
    }
    g_count = 0;
}

// ---- chunks ------------------------------------------------------------------

// Chunks are aligned to their size, so the chunk holding an address is found
// from its high bits. Each chunk notes the size of every block cut from it by
// the block's 16-byte granule (0: no block starts there), so cut blocks need
// no registry entry: they are counted, found, resized and freed through
// their chunk.
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kGranule = 16;
constexpr size_t kGranules = kChunk / kGranule;
constexpr size_t kLargestCut = 8 * 1024; // larger blocks come from the heap
constexpr size_t kKeptChunks = 64;       // chunks kept between compilations (4 MB)
static_assert(kLargestCut < 0x10000, "a cut block's size is noted in 16 bits");

struct Chunk {
    char* base = nullptr;
    size_t used = 0;              // granules that may hold a size (cleared up to here)
    uint16_t sizes[kGranules] = {}; // by granule: the size of the block starting there
};

struct Arena {
    bool on = false;
    std::vector<Chunk*> chunks; // chunks[0..current] are in use
    size_t current = 0;
    char* next = nullptr; // free space of chunks[current]
    char* end = nullptr;
    char* last = nullptr; // the newest block cut (it can grow or shrink in place)
    bool used = false;    // blocks were cut since the chunks were last given back
    size_t cut = 0;       // live cut blocks
    // The chunks by their base address >> 16 (open addressing, a power of two
    // of slots, at most half of them used).
    std::vector<Chunk*> lookup;
    // Chunks whose blocks were handed over by scmemStart: never reused.
    std::vector<char*> retired;

    ~Arena()
    {
        for (Chunk* c : chunks) {
            std::free(c->base);
            delete c;
        }
        for (char* c : retired)
            std::free(c);
    }
};
Arena g_arena;

size_t Rounded(size_t n)
{
    return (n + 15) & ~size_t(15);
}

size_t LookupSlot(uintptr_t key, size_t slots)
{
    return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 40) & (slots - 1);
}

// Makes the lookup of chunks again (after chunks were added or dropped).
void IndexChunks()
{
    size_t slots = 64;
    while (slots < g_arena.chunks.size() * 2)
        slots *= 2;
    g_arena.lookup.assign(slots, nullptr);
    for (Chunk* c : g_arena.chunks) {
        size_t i = LookupSlot(reinterpret_cast<uintptr_t>(c->base) / kChunk, slots);
        while (g_arena.lookup[i])
            i = (i + 1) & (slots - 1);
        g_arena.lookup[i] = c;
    }
}

// The chunk in use or kept that holds `p`, or null.
Chunk* ChunkOf(const void* p)
{
    if (g_arena.lookup.empty())
        return nullptr;
    const uintptr_t key = reinterpret_cast<uintptr_t>(p) / kChunk;
    const size_t mask = g_arena.lookup.size() - 1;
    for (size_t i = LookupSlot(key, g_arena.lookup.size());; i = (i + 1) & mask) {
        Chunk* c = g_arena.lookup[i];
        if (!c)
            return nullptr;
        if (reinterpret_cast<uintptr_t>(c->base) / kChunk == key)
            return c;
    }
}

// The noted size of the cut block starting at `p` in chunk `c` (0: none).
uint16_t& SizeSlot(Chunk* c, const void* p)
{
    return c->sizes[size_t(static_cast<const char*>(p) - c->base) / kGranule];
}

bool IsBlockStart(const Chunk* c, const void* p)
{
    return (size_t(static_cast<const char*>(p) - c->base) % kGranule) == 0;
}

// Forgets the sizes noted in a chunk.
void ClearSizes(Chunk* c)
{
    std::fill(c->sizes, c->sizes + c->used, uint16_t(0));
    c->used = 0;
}

// Gives every chunk back (no block cut from them is live any more).
void ResetArena()
{
    if (g_arena.chunks.size() > kKeptChunks) {
        for (size_t i = kKeptChunks; i < g_arena.chunks.size(); ++i) {
            std::free(g_arena.chunks[i]->base);
            delete g_arena.chunks[i];
        }
        g_arena.chunks.resize(kKeptChunks);
        IndexChunks();
    }
    for (Chunk* c : g_arena.chunks) {
        if (c->used)
            ClearSizes(c);
        QEL_SCMEM_POISON(c->base, kChunk);
    }
    g_arena.current = 0;
    g_arena.next = g_arena.chunks.empty() ? nullptr : g_arena.chunks[0]->base;
    g_arena.end = g_arena.chunks.empty() ? nullptr : g_arena.chunks[0]->base + kChunk;
    g_arena.last = nullptr;
    g_arena.used = false;
    g_arena.cut = 0;
}

// A zeroed block of `n` bytes cut from the chunks and noted in its chunk;
// null when no chunk can be had.
void* Cut(size_t n)
{
    const size_t take = Rounded(n) + kGap;
    if (!g_arena.next || size_t(g_arena.end - g_arena.next) < take) {
        size_t at = g_arena.next ? g_arena.current + 1 : 0;
        if (at >= g_arena.chunks.size()) {
            Chunk* chunk = new (std::nothrow) Chunk;
            if (!chunk)
                return nullptr;
            chunk->base = static_cast<char*>(std::aligned_alloc(kChunk, kChunk));
            if (!chunk->base) {
                delete chunk;
                return nullptr;
            }
            QEL_SCMEM_POISON(chunk->base, kChunk);
            g_arena.chunks.push_back(chunk);
            IndexChunks();
            at = g_arena.chunks.size() - 1;
        }
        g_arena.current = at;
        g_arena.next = g_arena.chunks[at]->base;
        g_arena.end = g_arena.next + kChunk;
    }
    char* block = g_arena.next;
    g_arena.next += take;
    g_arena.last = block;
    g_arena.used = true;
    Chunk* c = g_arena.chunks[g_arena.current];
    const size_t granule = size_t(block - c->base) / kGranule;
    if (granule >= c->used)
        c->used = granule + 1;
    c->sizes[granule] = uint16_t(n);
    ++g_arena.cut;
    QEL_SCMEM_UNPOISON(block, n);
    std::memset(block, 0, n);
    return block;
}

// A cut block is given up: the newest one gives its space back.
void Uncut(void* block, size_t size)
{
    QEL_SCMEM_POISON(block, Rounded(size));
    if (block == g_arena.last) {
        g_arena.next = g_arena.last;
        g_arena.last = nullptr;
    }
}

// Takes a live cut block off its chunk's notes; false when `block` is no
// live cut block.
bool UnlinkCut(const void* block, size_t* size)
{
    Chunk* c = ChunkOf(block);
    if (!c || !IsBlockStart(c, block))
        return false;
    uint16_t& slot = SizeSlot(c, block);
    if (!slot)
        return false;
    *size = slot;
    slot = 0;
    --g_arena.cut;
    return true;
}

// Notes a cut block again (resized in place).
void RelinkCut(void* block, size_t size)
{
    Chunk* c = ChunkOf(block);
    SizeSlot(c, block) = uint16_t(size);
    ++g_arena.cut;
}

// ---- registry ----------------------------------------------------------------

// Heap blocks are registered; cut blocks are noted in their chunks.
void Register(void* block, size_t size, bool heap)
{
    if (!heap) {
        RelinkCut(block, size);
        return;
    }
    if ((g_count + 1) * 2 > g_table.size() && !Grow()) {
        std::free(block);
        if (g_scPhase != 0)
            scInternalError("scAlloc", __FILE__, 65);
        return;
    }
    const size_t i = Probe(block);
    if (!g_table[i].block)
        ++g_count;
    g_table[i] = Entry{block, size};
}

// Unlinks the entry of `block`; false when the block is not registered.
bool Unlink(const void* block, size_t* size, bool* heap)
{
    if (UnlinkCut(block, size)) {
        *heap = false;
        return true;
    }
    if (g_table.empty())
        return false;
    const size_t i = Probe(block);
    if (!g_table[i].block)
        return false;
    *size = g_table[i].size;
    *heap = true;
    EraseSlot(i);
    --g_count;
    return true;
}

// A zeroed block, cut or from the heap; null when none can be had.
void* Take(size_t n, bool* heap)
{
    if (g_arena.on && n <= kLargestCut) {
        if (void* block = Cut(n)) {
            *heap = false;
            return block;
        }
    }
    *heap = true;
    return std::calloc(1, n);
}

} // namespace

void scmemStart()
{
    // The blocks stay allocated and become their holders' own; only the
    // bookkeeping records are released.
    ClearTable();
    g_arena.on = false;
    if (g_arena.used) {
        // Blocks cut from the chunks in use stay where they are.
        const size_t inUse = std::min(g_arena.current + 1, g_arena.chunks.size());
        for (size_t i = 0; i < inUse; ++i) {
            g_arena.retired.push_back(g_arena.chunks[i]->base);
            delete g_arena.chunks[i];
        }
        g_arena.chunks.erase(g_arena.chunks.begin(), g_arena.chunks.begin() + std::ptrdiff_t(inUse));
        IndexChunks();
        g_arena.next = nullptr;
        ResetArena();
    }
    g_arena.cut = 0;
}

void scmemUseArena(bool on)
{
    g_arena.on = on;
}

void* scAlloc(size_t size)
{
    const size_t n = size ? size : 1;
    bool heap = true;
    void* block = Take(n, &heap);
    if (!block) {
        if (g_scPhase != 0)
            scInternalError("scAlloc", __FILE__, 119);
        return nullptr;
    }
    if (heap)
        Register(block, n, true);
    return block;
}

void scFree(void* block)
{
    if (!block)
        return;
    size_t size = 0;
    bool heap = true;
    if (!Unlink(block, &size, &heap)) {
        // Not a block of the pool. Inside a chunk it is no heap block either.
        if (!ChunkOf(block))
            std::free(block);
        return;
    }
    if (heap)
        std::free(block);
    else
        Uncut(block, size);
}

void* scRealloc(void* block, size_t size)
{
    if (!block)
        return scAlloc(size);
    const size_t n = size ? size : 1;
    size_t old = 0;
    bool heap = true;
    if (!Unlink(block, &old, &heap)) {
        // Not the pool's: resized on the heap and registered from now on.
        void* grown = std::realloc(block, n);
        if (!grown) {
            Register(block, n, true);
            if (g_scPhase != 0)
                scInternalError("scRealloc", __FILE__, 152);
            return nullptr;
        }
        Register(grown, n, true);
        return grown;
    }
    if (heap && !(g_arena.on && n <= kLargestCut && old <= kLargestCut)) {
        void* grown = std::realloc(block, n);
        if (!grown) {
            // The old block is still valid: keep it registered so that the
            // sweep frees it, then report.
            Register(block, old, true);
            if (g_scPhase != 0)
                scInternalError("scRealloc", __FILE__, 152);
            return nullptr;
        }
        if (n > old)
            std::memset(static_cast<char*>(grown) + old, 0, n - old);
        Register(grown, n, true);
        return grown;
    }
    char* const at = static_cast<char*>(block);
    if (!heap && at == g_arena.last && n <= kLargestCut && Rounded(n) + kGap <= size_t(g_arena.end - at)) {
        // The newest cut block grows or shrinks in place.
        QEL_SCMEM_UNPOISON(at, n);
        if (n > old)
            std::memset(at + old, 0, n - old);
        else
            QEL_SCMEM_POISON(at + n, Rounded(old) - n);
        g_arena.next = at + Rounded(n) + kGap;
        Chunk* c = g_arena.chunks[g_arena.current];
        const size_t lastGranule = size_t(at - c->base) / kGranule;
        if (lastGranule >= c->used)
            c->used = lastGranule + 1;
        Register(block, n, false);
        return block;
    }
    bool newHeap = true;
    void* moved = Take(n, &newHeap);
    if (!moved) {
        Register(block, old, heap);
        if (g_scPhase != 0)
            scInternalError("scRealloc", __FILE__, 152);
        return nullptr;
    }
    std::memcpy(moved, block, std::min(old, n));
    if (heap)
        std::free(block);
    else
        Uncut(block, old);
    if (newHeap)
        Register(moved, n, true);
    return moved;
}

char* scStrDup(const char* text)
{
    if (!text)
        return nullptr;
    return scStrNDup(text, std::strlen(text));
}

char* scStrNDup(const char* text, size_t length)
{
    char* copy = static_cast<char*>(scAlloc(length + 1));
    if (copy && length)
        std::memcpy(copy, text, length);
    return copy;
}

void scFreeAll()
{
    if (g_count)
        for (const Entry& e : g_table)
            if (e.block)
                std::free(e.block);
    ClearTable();
    ResetArena();
}

size_t scmemCount()
{
    return g_count + g_arena.cut;
}

bool scmemOwns(const void* block)
{
    if (!block)
        return false;
    if (Chunk* c = ChunkOf(block))
        return IsBlockStart(c, block) && SizeSlot(c, block) != 0;
    return !g_table.empty() && g_table[Probe(block)].block == block;
}

int scbufInit(scBuffer* buffer, int32_t capacity)
{
    if (capacity < 1)
        capacity = 1;
    buffer->data = static_cast<uint8_t*>(scAlloc(static_cast<size_t>(capacity)));
    buffer->capacity = buffer->data ? capacity : 0;
    buffer->length = 0;
    return 1;
}

void scbufFree(scBuffer* buffer)
{
    scFree(buffer->data);
    buffer->data = nullptr;
    buffer->capacity = 0;
    buffer->length = 0;
}

void scbufAppend(scBuffer* buffer, int32_t count, const void* bytes)
{
    if (count <= 0)
        return;
    const int64_t need = static_cast<int64_t>(buffer->length) + count + 16;
    if (need >= buffer->capacity) {
        const int64_t grown = static_cast<int64_t>(count) + buffer->capacity / 8 + 256 + buffer->capacity;
        if (need > scBUFFER_LIMIT || grown > scBUFFER_LIMIT)
            scInternalError("scbufAppend", __FILE__, 232);
        void* data = scRealloc(buffer->data, static_cast<size_t>(grown));
        if (!data)
            scInternalError("scbufAppend", __FILE__, 235);
        buffer->data = static_cast<uint8_t*>(data);
        buffer->capacity = static_cast<int32_t>(grown);
    }
    if (bytes)
        std::memcpy(buffer->data + buffer->length, bytes, static_cast<size_t>(count));
    else
        std::memset(buffer->data + buffer->length, 0, static_cast<size_t>(count));
    buffer->length += count;
}

void scbufAppendWord(scBuffer* buffer, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    scbufAppend(buffer, 4, bytes);
}

void scbufAppendString(scBuffer* buffer, const char* text)
{
    const size_t n = std::strlen(text) + 1;
    if (n > static_cast<size_t>(scBUFFER_LIMIT))
        scInternalError("scbufAppend", __FILE__, 257);
    scbufAppend(buffer, static_cast<int32_t>(n), text);
}

void scbufAlign4(scBuffer* buffer)
{
    const int32_t pad = (4 - (buffer->length & 3)) & 3;
    scbufAppend(buffer, pad, nullptr);
}
