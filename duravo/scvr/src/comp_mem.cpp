#include "duravo/scvr/src/comp_mem.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "duravo/scvr/src/comp_error.h"
#include "duravo/scvr/src/comp_lex.h"

namespace {

constexpr size_t kSlots = 4091;

struct Entry {
    Entry* next;
    void* block;
    size_t size;
};

Entry* g_slots[kSlots];
size_t g_count;

// Registry records come from blocks of many, kept for the next compilation:
// a record costs no allocation of its own.
Entry* g_spare = nullptr;

Entry* NewEntry()
{
    if (!g_spare) {
        constexpr size_t kPerBlock = 1024;
        static std::vector<std::unique_ptr<Entry[]>> blocks;
        Entry* block = new (std::nothrow) Entry[kPerBlock];
        if (!block)
            return nullptr;
        blocks.emplace_back(block);
        for (size_t i = 0; i < kPerBlock; ++i) {
            block[i].next = g_spare;
            g_spare = &block[i];
        }
    }
    Entry* e = g_spare;
    g_spare = e->next;
    return e;
}

void DeleteEntry(Entry* e)
{
    e->next = g_spare;
    g_spare = e;
}

size_t SlotOf(const void* block)
{
    return static_cast<size_t>(reinterpret_cast<uintptr_t>(block) % kSlots);
}

void Register(void* block, size_t size)
{
    Entry* e = NewEntry();
    if (!e) {
        std::free(block);
        if (g_scPhase != 0)
            scInternalError("scAlloc", __FILE__, __LINE__);
        return;
    }
    const size_t s = SlotOf(block);
    e->next = g_slots[s];
    e->block = block;
    e->size = size;
    g_slots[s] = e;
    ++g_count;
}

// Unlinks the entry of `block`; returns its recorded size, or SIZE_MAX when the
// block is not registered.
size_t Unlink(const void* block)
{
    Entry** link = &g_slots[SlotOf(block)];
    while (*link) {
        Entry* e = *link;
        if (e->block == block) {
            const size_t size = e->size;
            *link = e->next;
            DeleteEntry(e);
            --g_count;
            return size;
        }
        link = &e->next;
    }
    return SIZE_MAX;
}

} // namespace

void scmemStart()
{
    // The blocks stay allocated and become their holders' own; only the
    // bookkeeping records are released.
    for (size_t i = 0; i < kSlots; ++i) {
        Entry* e = g_slots[i];
        while (e) {
            Entry* next = e->next;
            DeleteEntry(e);
            e = next;
        }
        g_slots[i] = nullptr;
    }
    g_count = 0;
}

void* scAlloc(size_t size)
{
    const size_t n = size ? size : 1;
    void* block = std::calloc(1, n);
    if (!block) {
        if (g_scPhase != 0)
            scInternalError("scAlloc", __FILE__, __LINE__);
        return nullptr;
    }
    Register(block, n);
    return block;
}

void scmemForget(void* block)
{
    if (block)
        Unlink(block);
}

void scFree(void* block)
{
    if (!block)
        return;
    Unlink(block);
    std::free(block);
}

void* scRealloc(void* block, size_t size)
{
    if (!block)
        return scAlloc(size);
    const size_t n = size ? size : 1;
    size_t old = Unlink(block);
    void* grown = std::realloc(block, n);
    if (!grown) {
        // The old block is still valid: keep it registered so that the sweep
        // frees it, then report.
        Register(block, old == SIZE_MAX ? n : old);
        if (g_scPhase != 0)
            scInternalError("scRealloc", __FILE__, __LINE__);
        return nullptr;
    }
    if (old != SIZE_MAX && n > old)
        std::memset(static_cast<char*>(grown) + old, 0, n - old);
    Register(grown, n);
    return grown;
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
    for (size_t i = 0; i < kSlots; ++i) {
        Entry* e = g_slots[i];
        while (e) {
            Entry* next = e->next;
            std::free(e->block);
            DeleteEntry(e);
            e = next;
        }
        g_slots[i] = nullptr;
    }
    g_count = 0;
}

size_t scmemCount()
{
    return g_count;
}

bool scmemOwns(const void* block)
{
    if (!block)
        return false;
    for (const Entry* e = g_slots[SlotOf(block)]; e; e = e->next)
        if (e->block == block)
            return true;
    return false;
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
            scInternalError("scbufAppend", __FILE__, __LINE__);
        void* data = scRealloc(buffer->data, static_cast<size_t>(grown));
        if (!data)
            scInternalError("scbufAppend", __FILE__, __LINE__);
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
        scInternalError("scbufAppend", __FILE__, __LINE__);
    scbufAppend(buffer, static_cast<int32_t>(n), text);
}

void scbufAlign4(scBuffer* buffer)
{
    const int32_t pad = (4 - (buffer->length & 3)) & 3;
    scbufAppend(buffer, pad, nullptr);
}
