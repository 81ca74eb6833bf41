/*
 * Maps the run-time's handle kinds onto the engine table's kinds and forwards registration, lookup
 * and release to that one table, Handles(). A map from object and kind to handle lets scHandleOf
 * and scHandleDrop find the handle an object already has. scHandleRelease keeps that map in step
 * with the table.
 */
#include "duravo/scvr/src/handles.h"

#include "core/handles.h"

#include <unordered_map>

static_assert(kScHandleIndexBits == kHandleIndexBits, "the run-time and the engine share one handle layout");

namespace {

// scHK_AniLink and scHK_Timer both become Animation. Host kinds 16 to 255 pass through unchanged.
// Any other value, 7 to 15 and scHK_None included, becomes Free, which every caller treats as a
// refusal.
HandleKind ToTableKind(uint32_t kind)
{
    switch (kind) {
    case scHK_Instance: return HandleKind::Instance;
    case scHK_Link: return HandleKind::Link;
    case scHK_AniLink:
    case scHK_Timer: return HandleKind::Animation;
    case scHK_SoundSource: return HandleKind::SoundSource;
    case scHK_Other: return HandleKind::Other;
    default:
        return kind >= kScHandleFirstHostKind && kind < 256 ? HandleKind(kind) : HandleKind::Free;
    }
}

// Animation always reads back as scHK_AniLink, so a timer handle reports that kind.
uint32_t FromTableKind(HandleKind kind)
{
    switch (kind) {
    case HandleKind::Free: return scHK_None;
    case HandleKind::Instance: return scHK_Instance;
    case HandleKind::Link: return scHK_Link;
    case HandleKind::Animation: return scHK_AniLink;
    case HandleKind::SoundSource: return scHK_SoundSource;
    case HandleKind::Other: return scHK_Other;
    default: return uint32_t(kind);
    }
}

struct PairHash {
    size_t operator()(const std::pair<void*, HandleKind>& p) const
    {
        // The kind is multiplied before the xor, so one object's handles of different kinds hash
        // apart.
        return std::hash<void*>()(p.first) ^ (size_t(p.second) * 0x9E3779B97F4A7C15ull);
    }
};

// The handle each object was given through scHandleOf, so one object keeps
// one handle per kind.
std::unordered_map<std::pair<void*, HandleKind>, uint32_t, PairHash>& ByObject()
{
    static std::unordered_map<std::pair<void*, HandleKind>, uint32_t, PairHash> map;
    return map;
}

} // namespace

uint32_t scHandleNew(void* object, uint32_t kind)
{
    const HandleKind k = ToTableKind(kind);
    if (!object || k == HandleKind::Free)
        return 0;
    return Handles().Register(object, k);
}

uint32_t scHandleOf(void* object, uint32_t kind)
{
    const HandleKind k = ToTableKind(kind);
    if (!object || k == HandleKind::Free)
        return 0;
    auto& map = ByObject();
    auto it = map.find({object, k});
    // A cached handle is reused only while it still resolves to this object under this kind; one
    // released elsewhere falls through and is replaced.
    if (it != map.end() && Handles().Resolve(it->second, k) == object)
        return it->second;
    const uint32_t h = Handles().Register(object, k);
    if (h)
        map[{object, k}] = h;
    return h;
}

void scHandleRelease(uint32_t handle)
{
    const HandleKind k = Handles().KindOf(handle);
    if (k == HandleKind::Free)
        return;
    void* object = Handles().Resolve(handle, k);
    auto& map = ByObject();
    auto it = map.find({object, k});
    // The entry is erased only if it holds this very handle, so releasing an extra handle from
    // scHandleNew keeps the shared one.
    if (it != map.end() && it->second == handle)
        map.erase(it);
    Handles().Release(handle);
}

void scHandleDrop(void* object, uint32_t kind)
{
    auto& map = ByObject();
    auto it = map.find({object, ToTableKind(kind)});
    if (it != map.end())
        scHandleRelease(it->second);
}

void* scHandleGet(uint32_t handle, uint32_t kind)
{
    const HandleKind k = ToTableKind(kind);
    return k == HandleKind::Free ? nullptr : Handles().Resolve(handle, k);
}

uint32_t scHandleKindOf(uint32_t handle) { return FromTableKind(Handles().KindOf(handle)); }

uint32_t scHandleLiveCount() { return Handles().LiveCount(); }
