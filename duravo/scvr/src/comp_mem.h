#pragma once
#include <cstddef>
#include <cstdint>

// Compiler memory. Everything the script compiler allocates while it compiles
// one text is registered in one pool, so that a compile error, which abandons
// the compilation at any depth, leaks nothing: scFreeAll releases whatever is
// still registered at the end of every compilation.
//
// Inside a compilation (scmemUseArena) blocks of up to 8 KB are cut from
// chunks of 64 KB that are kept from one compilation to the next, instead of
// each being allocated on its own; larger blocks come from the heap. A cut
// block is noted in its chunk (its size by its place), so it needs no entry
// of its own anywhere; heap blocks are registered in an open-addressed table
// keyed by their address that grows with their number. Cut blocks are
// counted, found, freed and resized exactly as heap blocks, and scFreeAll
// gives the chunks back whole.

// Forgets every registered block without freeing it (the blocks stay valid and
// become the caller's). Called before a compilation starts; it also ends
// taking blocks from chunks (blocks already cut from them stay valid, but
// only heap blocks can be handed to free()).
void scmemStart();

// While on, small blocks are cut from the pool's chunks (see above). The
// compilation frame turns it on after scmemStart and off after scFreeAll.
void scmemUseArena(bool on);

// A zero-filled block of `size` bytes (at least one byte is taken), registered
// in the pool. When the allocator fails inside a compilation this is the
// internal compile error "scAlloc"; outside one the result is null.
void* scAlloc(size_t size);

// Removes the block from the pool (when registered) and frees it. Null does
// nothing.
void scFree(void* block);

// Resizes a block; the old entry is removed and the new address registered.
// Bytes beyond the old size are zero. scRealloc(null, n) is scAlloc(n).
void* scRealloc(void* block, size_t size);

// A pool copy of a NUL-terminated text (null gives null).
char* scStrDup(const char* text);
// A pool copy of the first `length` bytes of a text, NUL-terminated.
char* scStrNDup(const char* text, size_t length);

// Frees every registered block and empties the registry.
void scFreeAll();

// Number of blocks the pool holds now (tests and the fuzz target check that
// a compilation leaves none behind).
size_t scmemCount();
// True when the block is registered in the pool.
bool scmemOwns(const void* block);

// Growable byte buffer in which the compiler assembles code and data.
struct scBuffer {
    uint8_t* data = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;
};

// Largest size a compiler buffer may reach: every offset in a code image is a
// 32-bit script address, and an image must fit the script arena.
constexpr int32_t scBUFFER_LIMIT = 0x40000000;

int scbufInit(scBuffer* buffer, int32_t capacity);
void scbufFree(scBuffer* buffer);
// Appends `count` bytes (null bytes pointer appends zeros). Growth: when
// length + count + 16 >= capacity the capacity becomes
// count + capacity / 8 + 256 + capacity. A buffer that would pass
// scBUFFER_LIMIT is the internal compile error "scbufAppend".
void scbufAppend(scBuffer* buffer, int32_t count, const void* bytes);
void scbufAppendWord(scBuffer* buffer, uint32_t value);
void scbufAppendString(scBuffer* buffer, const char* text);
void scbufAlign4(scBuffer* buffer);
