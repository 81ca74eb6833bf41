#include "duravo/scvr/src/handles.h"

#include "core/log.h"

#include <deque>
#include <unordered_map>
#include <vector>

namespace {

struct Slot {
    void* object = nullptr;
    uint32_t kind = scHK_None;
    uint32_t generation = 1;
};

// Released slots wait in a queue, so an old handle's slot comes back only
// after many other releases.
constexpr size_t kMinFreeBeforeReuse = 1024;

std::vector<Slot> g_slots(1); // slot 0 is never used
std::deque<uint32_t> g_free;
uint32_t g_live = 0;

struct PairHash {
    size_t operator()(const std::pair<void*, uint32_t>& p) const
    {
        return std::hash<void*>()(p.first) ^ (size_t(p.second) * 0x9E3779B97F4A7C15ull);
    }
};
std::unordered_map<std::pair<void*, uint32_t>, uint32_t, PairHash> g_byObject;

uint32_t Make(uint32_t index) { return (g_slots[index].generation << kScHandleIndexBits) | index; }

Slot* Live(uint32_t handle)
{
    const uint32_t index = handle & kScHandleIndexMask;
    if (index == 0 || index >= g_slots.size())
        return nullptr;
    Slot& s = g_slots[index];
    if (s.kind == scHK_None || s.generation != (handle >> kScHandleIndexBits))
        return nullptr;
    return &s;
}

} // namespace

uint32_t scHandleNew(void* object, uint32_t kind)
{
    if (!object || kind == scHK_None)
        return 0;
    uint32_t index;
    if (g_free.size() >= kMinFreeBeforeReuse || (!g_free.empty() && g_slots.size() > kScHandleIndexMask)) {
        index = g_free.front();
        g_free.pop_front();
    } else if (g_slots.size() <= kScHandleIndexMask) {
        index = uint32_t(g_slots.size());
        g_slots.emplace_back();
    } else {
        WriteLog("Script handles: the table is full.");
        return 0;
    }
    Slot& s = g_slots[index];
    s.object = object;
    s.kind = kind;
    ++g_live;
    return Make(index);
}

uint32_t scHandleOf(void* object, uint32_t kind)
{
    if (!object || kind == scHK_None)
        return 0;
    auto it = g_byObject.find({object, kind});
    if (it != g_byObject.end() && Live(it->second))
        return it->second;
    const uint32_t h = scHandleNew(object, kind);
    if (h)
        g_byObject[{object, kind}] = h;
    return h;
}

void scHandleRelease(uint32_t handle)
{
    Slot* s = Live(handle);
    if (!s)
        return;
    auto it = g_byObject.find({s->object, s->kind});
    if (it != g_byObject.end() && it->second == handle)
        g_byObject.erase(it);
    s->object = nullptr;
    s->kind = scHK_None;
    --g_live;
    const uint32_t index = handle & kScHandleIndexMask;
    if (s->generation == kScHandleMaxGeneration)
        return; // retired: its handles must never come back to life
    ++s->generation;
    g_free.push_back(index);
}

void scHandleDrop(void* object, uint32_t kind)
{
    auto it = g_byObject.find({object, kind});
    if (it != g_byObject.end())
        scHandleRelease(it->second);
}

void* scHandleGet(uint32_t handle, uint32_t kind)
{
    Slot* s = Live(handle);
    return s && s->kind == kind ? s->object : nullptr;
}

uint32_t scHandleKindOf(uint32_t handle)
{
    Slot* s = Live(handle);
    return s ? s->kind : scHK_None;
}

uint32_t scHandleLiveCount() { return g_live; }
