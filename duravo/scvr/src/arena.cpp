#include "duravo/scvr/src/arena.h"

#include "core/log.h"

#include <sys/mman.h>

#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>
#include <vector>

uint8_t* g_scArenaBase = nullptr;
uint32_t g_scArenaTop = 0;

namespace {

constexpr uint32_t kAlign = 16;
// Blocks up to this size come from exact-size free lists; larger ones from a
// best-fit map of free ranges that merges neighbours.
constexpr uint32_t kSmallLimit = 1024;
constexpr uint32_t kSmallClasses = kSmallLimit / kAlign + 1;
constexpr uint64_t kDefaultReserve = uint64_t(1) << 30;
constexpr uint64_t kMinReserve = uint64_t(16) << 20;
// The largest address the arena can hold must stay a valid 32-bit value.
constexpr uint64_t kMaxReserve = uint64_t(0xFFFF0000);
// Freed ranges of at least this size give their pages back to the system.
// Smaller ones keep them: a script image freed and made again (each compile
// of a text of some thousand lines) reuses its pages instead of taking page
// faults on every byte.
constexpr uint32_t kReleasePages = 4 * 1024 * 1024;

uint64_t g_reserved = 0;
uint64_t g_liveBytes = 0;
std::unordered_map<uint32_t, uint32_t> g_live; // block start -> rounded size
std::vector<uint32_t> g_small[kSmallClasses];   // free blocks by size / 16
std::map<uint32_t, uint32_t> g_freeByAddr;      // large free ranges
std::multimap<uint32_t, uint32_t> g_freeBySize; // size -> start
// Record slots: live flags, the slots given back (reused oldest first, so a
// stale record address names no new record for as long as possible), and how
// many were ever used.
bool g_recordLive[kScArenaRecordSlots] = {};
std::deque<uint32_t> g_recordFree;
uint32_t g_recordUsed = 0;
uint32_t g_recordLiveCount = 0;

uint32_t RoundUp(uint32_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

void EraseBySize(uint32_t size, uint32_t start)
{
    auto range = g_freeBySize.equal_range(size);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == start) {
            g_freeBySize.erase(it);
            return;
        }
    }
}

void ReleasePages(uint32_t start, uint32_t size)
{
    if (size < kReleasePages)
        return;
    const uintptr_t page = 4096;
    uintptr_t lo = (uintptr_t(g_scArenaBase) + start + page - 1) & ~(page - 1);
    uintptr_t hi = (uintptr_t(g_scArenaBase) + start + size) & ~(page - 1);
    if (hi > lo)
        madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED);
}

// Puts a large range back, merged with free neighbours; a range that ends at
// the top lowers the top instead.
void AddFreeRange(uint32_t start, uint32_t size)
{
    auto next = g_freeByAddr.lower_bound(start);
    if (next != g_freeByAddr.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == start) {
            start = prev->first;
            size += prev->second;
            EraseBySize(prev->second, prev->first);
            g_freeByAddr.erase(prev);
        }
    }
    next = g_freeByAddr.lower_bound(start);
    if (next != g_freeByAddr.end() && start + size == next->first) {
        size += next->second;
        EraseBySize(next->second, next->first);
        g_freeByAddr.erase(next);
    }
    ReleasePages(start, size);
    if (start + size == g_scArenaTop) {
        g_scArenaTop = start;
        return;
    }
    g_freeByAddr.emplace(start, size);
    g_freeBySize.emplace(size, start);
}

// Best fit among the large free ranges; `size` grows to the whole range when
// the rest would be too small to be of use.
uint32_t TakeLarge(uint32_t& size)
{
    auto it = g_freeBySize.lower_bound(size);
    if (it == g_freeBySize.end())
        return 0;
    const uint32_t start = it->second;
    const uint32_t have = it->first;
    g_freeBySize.erase(it);
    g_freeByAddr.erase(start);
    if (have - size >= kSmallLimit + kAlign) {
        g_freeByAddr.emplace(start + size, have - size);
        g_freeBySize.emplace(have - size, start + size);
    } else {
        size = have;
    }
    return start;
}

} // namespace

bool scArenaInit(uint64_t reserveBytes)
{
    if (g_scArenaBase)
        return true;
    uint64_t size = reserveBytes ? reserveBytes : kDefaultReserve;
    if (size > kMaxReserve)
        size = kMaxReserve;
    while (size >= kMinReserve) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p != MAP_FAILED) {
            g_scArenaBase = static_cast<uint8_t*>(p);
            g_reserved = size;
            // The record range stays below every general block.
            g_scArenaTop = kScArenaRecordEnd;
            return true;
        }
        size /= 2;
    }
    WriteLog("Script memory: the arena could not be reserved.");
    return false;
}

uint32_t scArenaAlloc(uint32_t bytes)
{
    if (!scArenaInit())
        return 0;
    if (bytes == 0 || bytes > kScArenaMaxBlock) {
        WriteLogParams("Script memory: refused a block of %u bytes.", bytes);
        return 0;
    }
    uint32_t size = RoundUp(bytes);
    uint32_t start = 0;
    if (size <= kSmallLimit) {
        auto& list = g_small[size / kAlign];
        if (!list.empty()) {
            start = list.back();
            list.pop_back();
        }
    }
    if (!start && size > kSmallLimit)
        start = TakeLarge(size);
    if (!start) {
        if (uint64_t(g_scArenaTop) + size > g_reserved) {
            WriteLogParams("Script memory exhausted (%u bytes wanted).", bytes);
            return 0;
        }
        start = g_scArenaTop;
        g_scArenaTop += size;
    }
    std::memset(g_scArenaBase + start, 0, size);
    g_live[start] = size;
    g_liveBytes += size;
    return start;
}

void scArenaFree(uint32_t address)
{
    if (!address)
        return;
    auto it = g_live.find(address);
    if (it == g_live.end()) {
        WriteLogParams("Script memory: free of an unknown block %08X ignored.", address);
        return;
    }
    const uint32_t size = it->second;
    g_live.erase(it);
    g_liveBytes -= size;
    if (size <= kSmallLimit) {
        g_small[size / kAlign].push_back(address);
        return;
    }
    AddFreeRange(address, size);
}

uint32_t scArenaBlockSize(uint32_t address)
{
    auto it = g_live.find(address);
    return it == g_live.end() ? 0 : it->second;
}

uint32_t scArenaTop() { return g_scArenaTop; }
uint64_t scArenaLiveBytes() { return g_liveBytes; }
uint32_t scArenaLiveBlocks() { return uint32_t(g_live.size()); }

uint32_t scArenaAddrOf(const void* pointer)
{
    if (!g_scArenaBase || !pointer)
        return 0;
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    const uintptr_t base = reinterpret_cast<uintptr_t>(g_scArenaBase);
    if (p < base + kScArenaFloor || p >= base + g_scArenaTop)
        return 0;
    return uint32_t(p - base);
}

int64_t scArenaStrLen(uint32_t address)
{
    const uint8_t* p = scArenaPtr(address, 1);
    if (!p)
        return -1;
    const void* nul = std::memchr(p, 0, g_scArenaTop - address);
    if (!nul)
        return -1;
    return static_cast<const uint8_t*>(nul) - p;
}

const char* scArenaStr(uint32_t address)
{
    return scArenaStrLen(address) < 0 ? nullptr : reinterpret_cast<const char*>(g_scArenaBase + address);
}

uint32_t scArenaStrDup(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    if (n > kScArenaMaxBlock)
        return 0;
    const uint32_t a = scArenaAlloc(uint32_t(n));
    if (a)
        std::memcpy(g_scArenaBase + a, text, n);
    return a;
}

uint32_t scArenaAllocRecord()
{
    if (!scArenaInit())
        return 0;
    uint32_t slot;
    if (g_recordUsed < kScArenaRecordSlots) {
        slot = g_recordUsed++;
    } else if (!g_recordFree.empty()) {
        slot = g_recordFree.front();
        g_recordFree.pop_front();
    } else {
        WriteLogParams("Script memory: all %u host records are taken.", kScArenaRecordSlots);
        return 0;
    }
    g_recordLive[slot] = true;
    ++g_recordLiveCount;
    const uint32_t address = kScArenaFloor + slot * kScArenaRecordSize;
    std::memset(g_scArenaBase + address, 0, kScArenaRecordSize);
    return address;
}

bool scArenaIsRecord(uint32_t address)
{
    if (address < kScArenaFloor || address >= kScArenaRecordEnd || (address - kScArenaFloor) % kScArenaRecordSize)
        return false;
    return g_recordLive[(address - kScArenaFloor) / kScArenaRecordSize];
}

void scArenaFreeRecord(uint32_t address)
{
    if (!address)
        return;
    if (!scArenaIsRecord(address)) {
        WriteLogParams("Script memory: free of an unknown record %08X ignored.", address);
        return;
    }
    const uint32_t slot = (address - kScArenaFloor) / kScArenaRecordSize;
    g_recordLive[slot] = false;
    --g_recordLiveCount;
    std::memset(g_scArenaBase + address, 0, kScArenaRecordSize);
    g_recordFree.push_back(slot);
}

uint32_t scArenaLiveRecords() { return g_recordLiveCount; }
