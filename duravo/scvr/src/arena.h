#pragma once
// The script address space.
//
// Everything a script can address lives in one contiguous arena that is
// reserved once and never moves: instance data blocks (registers, globals,
// stack), code images with their constants, strings of the standard classes
// and the host variables exposed to scripts. A script address is a 32-bit
// offset into the arena. scArenaPtr is the one place where a script address
// becomes a host pointer, and it checks the whole range first: a bad address
// gives null, which the virtual CPU turns into a run-time error.
//
// The allocator keeps all of its bookkeeping in host memory, outside the
// arena, so a script that scribbles over arena memory can damage script data
// but never the allocator or the host.
//
// Addresses below kScArenaFloor are never handed out, so 0 (a script's null
// pointer) and small integers used as pointers never translate.
//
// Single-threaded, like the rest of the script run-time.

#include <cstddef>
#include <cstdint>

constexpr uint32_t kScArenaFloor = 0x10000;

// Host records that scripts reach by pointer and read and write in place (the
// interface and face plane records of the "duravo" header) come from the
// bottom of the arena, [kScArenaFloor, kScArenaRecordEnd), in slots of
// kScArenaRecordSize bytes; the general allocations start above. A 32-bit
// object handle (core/handles.h) always has a generation of 1 or more in its
// bits from 18 up, so it is never below kScArenaRecordEnd: a value in the
// record range is a record's address and never a handle.
constexpr uint32_t kScArenaRecordEnd = 0x40000;
constexpr uint32_t kScArenaRecordSize = 128;
constexpr uint32_t kScArenaRecordSlots = (kScArenaRecordEnd - kScArenaFloor) / kScArenaRecordSize;
// Largest single block the allocator hands out.
constexpr uint32_t kScArenaMaxBlock = 0x10000000;

// Reserves the arena (virtual address space only; pages are committed as they
// are touched). `reserveBytes` 0 takes the default of 1 GiB; the size is halved
// until the system grants it. Later calls do nothing and return true. Called
// lazily by every other function here.
bool scArenaInit(uint64_t reserveBytes = 0);

// A zero-filled block of at least `bytes` bytes aligned to 16; 0 when the
// arena is exhausted or the size is 0 or too large (a log line says which).
uint32_t scArenaAlloc(uint32_t bytes);
// Releases a block returned by scArenaAlloc. 0 is ignored; an address that is
// not the start of a live block is logged and ignored.
void scArenaFree(uint32_t address);
// Size of the live block that starts at `address`, 0 when there is none.
uint32_t scArenaBlockSize(uint32_t address);

// End of the part of the arena in use: addresses at or above it never
// translate.
uint32_t scArenaTop();
// Bytes in live blocks (tests and the log).
uint64_t scArenaLiveBytes();
uint32_t scArenaLiveBlocks();

// Base of the arena in host memory (null before scArenaInit).
extern uint8_t* g_scArenaBase;
extern uint32_t g_scArenaTop;

// The checked translation: a host pointer to `bytes` bytes at `address`, or
// null when any of them lies outside the used arena or below the floor.
inline uint8_t* scArenaPtr(uint32_t address, uint32_t bytes)
{
    if (address < kScArenaFloor || uint64_t(address) + bytes > g_scArenaTop)
        return nullptr;
    return g_scArenaBase + address;
}

// The script address of a host pointer into the arena, 0 when the pointer
// does not point into the used arena.
uint32_t scArenaAddrOf(const void* pointer);

// Length of the NUL-terminated text at `address`, or -1 when the address does
// not translate or no NUL follows before the end of the used arena.
int64_t scArenaStrLen(uint32_t address);
// The text at `address` when it is a whole NUL-terminated text inside the
// arena, else null.
const char* scArenaStr(uint32_t address);

// Typed convenience on top of scArenaPtr.
template <class T>
inline T* scArenaGet(uint32_t address)
{
    return reinterpret_cast<T*>(scArenaPtr(address, uint32_t(sizeof(T))));
}

// A zero-filled record slot of kScArenaRecordSize bytes in the record range;
// 0 (with a log line) when every slot is taken.
uint32_t scArenaAllocRecord();
// Gives a record slot back (zeroed). 0 is ignored; an address that is not a
// live record slot is logged and ignored.
void scArenaFreeRecord(uint32_t address);
// Whether `address` is the start of a live record slot.
bool scArenaIsRecord(uint32_t address);
uint32_t scArenaLiveRecords();

// Copies a NUL-terminated text into a new block; 0 on failure.
uint32_t scArenaStrDup(const char* text);
