#include "core/handles.h"

#include "core/log.h"

CZHandleTable::CZHandleTable()
{
    for (auto& c : m_chunks)
        c.store(nullptr, std::memory_order_relaxed);
}

CZHandleTable::~CZHandleTable()
{
    for (auto& c : m_chunks)
        delete[] c.load(std::memory_order_relaxed);
}

CZHandleTable::Slot* CZHandleTable::SlotAt(uint32_t index) const
{
    Slot* chunk = m_chunks[index >> kChunkBits].load(std::memory_order_acquire);
    if (!chunk)
        return nullptr;
    return &chunk[index & (kChunkSize - 1)];
}

handle_t CZHandleTable::Register(void* object, HandleKind kind)
{
    if (!object || kind == HandleKind::Free)
        return kNullHandle;
    std::lock_guard<std::mutex> guard(m_lock);
    uint32_t index = 0;
    if (m_freeCount > kMinFreeBeforeReuse || (m_freeCount > 0 && m_used >= kHandleCapacity)) {
        index = m_freeHead;
        m_freeHead = SlotAt(index)->nextFree;
        if (--m_freeCount == 0)
            m_freeHead = m_freeTail = 0;
    } else if (m_used < kHandleCapacity) {
        index = m_used++;
        const uint32_t c = index >> kChunkBits;
        if (!m_chunks[c].load(std::memory_order_relaxed))
            m_chunks[c].store(new Slot[kChunkSize], std::memory_order_release);
    } else {
        WriteLogParams("Handle table full (%u objects)", m_live);
        return kNullHandle;
    }
    Slot* slot = SlotAt(index);
    if (!slot) // every index handed out lies in an allocated chunk
        return kNullHandle;
    const uint32_t gen = slot->generation.load(std::memory_order_relaxed) + 1;
    // The new generation first: from here on an old handle no longer
    // matches, before the slot names the new object.
    slot->generation.store(gen, std::memory_order_release);
    slot->nextFree = 0;
    slot->object.store(object, std::memory_order_relaxed);
    slot->kind.store(kind, std::memory_order_release);
    ++m_live;
    return (gen << kHandleIndexBits) | index;
}

void CZHandleTable::Release(handle_t handle)
{
    const uint32_t index = HandleIndex(handle);
    if (index == 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    Slot* slot = index < m_used ? SlotAt(index) : nullptr;
    if (!slot || slot->kind.load(std::memory_order_relaxed) == HandleKind::Free ||
        slot->generation.load(std::memory_order_relaxed) != HandleGeneration(handle))
        return;
    // The generation stays until the slot is handed out again, but the kind
    // turns Free at once, which is what every resolve checks.
    slot->kind.store(HandleKind::Free, std::memory_order_release);
    slot->object.store(nullptr, std::memory_order_relaxed);
    slot->nextFree = 0;
    --m_live;
    // A slot that has used up its generations is retired: its old handles
    // must never name anything again.
    if (slot->generation.load(std::memory_order_relaxed) >= kHandleMaxGeneration)
        return;
    if (m_freeCount == 0)
        m_freeHead = index;
    else
        SlotAt(m_freeTail)->nextFree = index;
    m_freeTail = index;
    ++m_freeCount;
}

void* CZHandleTable::Resolve(handle_t handle, HandleKind kind) const
{
    const uint32_t index = HandleIndex(handle);
    const uint32_t gen = HandleGeneration(handle);
    if (index == 0 || gen == 0)
        return nullptr;
    const Slot* slot = SlotAt(index);
    if (!slot)
        return nullptr;
    if (slot->generation.load(std::memory_order_acquire) != gen)
        return nullptr;
    if (slot->kind.load(std::memory_order_acquire) != kind)
        return nullptr;
    void* object = slot->object.load(std::memory_order_acquire);
    if (slot->generation.load(std::memory_order_acquire) != gen)
        return nullptr;
    return object;
}

HandleKind CZHandleTable::KindOf(handle_t handle) const
{
    const uint32_t index = HandleIndex(handle);
    const uint32_t gen = HandleGeneration(handle);
    if (index == 0 || gen == 0)
        return HandleKind::Free;
    const Slot* slot = SlotAt(index);
    if (!slot || slot->generation.load(std::memory_order_acquire) != gen)
        return HandleKind::Free;
    return slot->kind.load(std::memory_order_acquire);
}

uint32_t CZHandleTable::LiveCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_live;
}

CZHandleTable& Handles()
{
    // Never destroyed: links that outlive static destruction (a test's
    // leftovers, the scene at exit) may still release their handles.
    static CZHandleTable* table = new CZHandleTable;
    return *table;
}
