#pragma once
// 32-bit handles of engine objects.
//
// Scripts, messages and timers hold engine objects (links, game objects,
// animations and timers, sound sources) by a 32-bit handle instead of a
// pointer. A handle is an index into one process-wide table plus the
// generation of that slot:
//
//     handle = generation << kHandleIndexBits | index
//
// When the object dies its slot's generation moves on, so every handle that
// still names it resolves to nothing. Handle 0 is "none"; real handles are
// always above 0xFFFF, so the scene's system-message target 65535 never names
// an object.
//
// Slots are reused in first-freed, first-reused order and only while enough
// of them are free; a slot whose generation count is used up is retired, so
// a stale handle never names an object again.
//
// Threads: Register and Release take a small lock; Resolve takes none (a slot
// array never moves). An object is only ever deleted on the window's thread,
// so a pointer resolved there stays good until that thread deletes it.

#include <atomic>
#include <cstdint>
#include <mutex>

using handle_t = uint32_t;

constexpr handle_t kNullHandle = 0;
// p_target of system messages addressed to the scene itself.
constexpr handle_t kSystemTarget = 0xFFFF;

constexpr unsigned kHandleIndexBits = 18;
constexpr unsigned kHandleGenerationBits = 32 - kHandleIndexBits;
constexpr uint32_t kHandleIndexMask = (1u << kHandleIndexBits) - 1;
constexpr uint32_t kHandleMaxGeneration = (1u << kHandleGenerationBits) - 1;
// Slot 0 is never used, so index 0 never appears in a live handle.
constexpr uint32_t kHandleCapacity = kHandleIndexMask;

// What a handle names; a resolve asks for one kind and gets null for another.
// The script run-time's own kinds (see duravo/scvr/src/handles.h) map onto
// these, so scripts, messages and the engine share this one table.
enum class HandleKind : uint8_t {
    Free = 0,
    Link,        // CZLink and everything derived from it (game objects, parts)
    Animation,   // CZAniLink and everything derived from it (timers too)
    SoundSource, // sound sources of the sound system
    Other,       // anything else a subsystem wants scripts to hold
    Instance,    // running script instances
    FirstHostKind = 16, // further kinds a subsystem may define
};

class CZHandleTable {
public:
    CZHandleTable();
    ~CZHandleTable();
    CZHandleTable(const CZHandleTable&) = delete;
    CZHandleTable& operator=(const CZHandleTable&) = delete;

    // A fresh handle for the object; kNullHandle (with a log line) when the
    // table is full or the pointer is null.
    handle_t Register(void* object, HandleKind kind);
    // Ends the handle: it and every copy of it resolve to nothing from now on.
    // A stale or null handle is ignored.
    void Release(handle_t handle);

    // The object a live handle names when it is of that kind, else null.
    void* Resolve(handle_t handle, HandleKind kind) const;
    // The kind of a live handle; Free for a stale or null one.
    HandleKind KindOf(handle_t handle) const;
    bool IsLive(handle_t handle) const { return KindOf(handle) != HandleKind::Free; }

    // Number of live handles (tests and the log).
    uint32_t LiveCount() const;

private:
    struct Slot {
        std::atomic<void*> object{nullptr};
        std::atomic<uint32_t> generation{0};
        std::atomic<HandleKind> kind{HandleKind::Free};
        uint32_t nextFree = 0; // free list link, guarded by m_lock
    };
    static constexpr uint32_t kChunkBits = 12;
    static constexpr uint32_t kChunkSize = 1u << kChunkBits;
    static constexpr uint32_t kChunkCount = (kHandleCapacity + kChunkSize) / kChunkSize;
    // Slots freed before reuse starts: keeps old handles stale for long.
    static constexpr uint32_t kMinFreeBeforeReuse = 1024;

    Slot* SlotAt(uint32_t index) const;

    std::atomic<Slot*> m_chunks[kChunkCount];
    mutable std::mutex m_lock;
    uint32_t m_used = 1;     // slots handed out so far (slot 0 reserved)
    uint32_t m_freeHead = 0; // FIFO of released slots
    uint32_t m_freeTail = 0;
    uint32_t m_freeCount = 0;
    uint32_t m_live = 0;
};

// The one table of the process.
CZHandleTable& Handles();

// Index and generation of a handle (tests and logs).
inline uint32_t HandleIndex(handle_t h) { return h & kHandleIndexMask; }
inline uint32_t HandleGeneration(handle_t h) { return h >> kHandleIndexBits; }
