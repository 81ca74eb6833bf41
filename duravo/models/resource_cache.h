#pragma once
// Named resources loaded once and shared: meshes, key sequences, splines.
//
// Each kind of resource lives in one cache, a table of slots. A slot holds
// one record of the cache's record type (a CZResource), found by its bare
// name: the requested name lower-cased (Windows-1251), without its folders
// (up to the last backslash) and without its extension (from the last
// point). A holder asks the cache for a name, keeps the returned slot index,
// reads the record through the cache by that index and gives its reference
// back when it goes. Unreferenced records stay loaded (a new request finds
// them without reading the file) until their slot is needed for another name
// or the scene unload collects them.
//
// Slot rules:
// - The first load into an empty cache grows it to 5 slots and uses slot 0.
// - A new name takes a free slot: the scan runs over slots 1 to count - 2
//   (slot 0 and the last slot are never chosen by it); the highest free slot
//   wins, unless a loaded slot without holders (and with an age below 1000)
//   comes first, which is taken at once. Without one the cache grows by 5 and
//   the first new slot is used.
// - CollectUnused empties every slot without holders, except slot 0 and the
//   last slot.
//
// Every record has its own heap allocation: a slot index stays valid, and a
// record never moves, while the cache grows.

#include "core/cp1251.h"
#include "core/log.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

constexpr int kResourceNameSize = 32;

// The base record of every cached resource.
struct CZResource {
    CZResource() = default;
    virtual ~CZResource() = default;
    CZResource(const CZResource&) = delete;
    CZResource& operator=(const CZResource&) = delete;

    char name[kResourceNameSize] = {}; // bare lower-case name; empty in a free slot
    uint32_t in_use = 0;               // the slot's own index once a load was started; 0 free
    uint32_t refcount = 0;             // number of holders
    int32_t age = 0;                   // 1000 or more: the slot is never reused
};

template <class T>
class CZResourceCache {
public:
    // Fills a fresh record from the (lower-cased) file name; false when the
    // file cannot be used. The loader logs what it finds worth saying.
    using Loader = std::function<bool(T& record, const char* fileName)>;

    // `kind` names the resource in the cache's own log lines.
    CZResourceCache(const char* kind, Loader loader) : m_kind(kind), m_loader(std::move(loader)) {}

    // The slot of the named resource with one more reference, loading it when
    // no slot holds it; -1 when the name is refused or the load fails.
    int32_t GetOrLoad(const char* name, int32_t age)
    {
        char bare[kResourceNameSize];
        if (!LowerBareName(name, bare)) {
            WriteLogParams("%s name refused: \"%s\"", m_kind, name ? name : "(null)");
            return -1;
        }
        const int32_t found = Find(bare);
        if (found >= 0) {
            ++m_records[size_t(found)]->refcount;
            return found;
        }
        int32_t i = FindFreeSlot();
        if (i < 0) {
            i = Count();
            Grow(Count() + kGrowStep);
        }
        T& record = *m_records[size_t(i)];
        record.in_use = uint32_t(i);
        const std::string lower = Lower1251(name);
        if (!m_loader || !m_loader(record, lower.c_str())) {
            // Nothing of a failed load stays behind; the slot may be taken
            // again by the next request.
            Renew(i);
            m_records[size_t(i)]->in_use = uint32_t(i);
            return -1;
        }
        std::memcpy(record.name, bare, sizeof bare);
        record.age = age;
        record.refcount = 1;
        return i;
    }

    // The first slot whose stored name equals the bare name exactly; -1.
    int32_t Find(const char* bare) const
    {
        if (!bare || !bare[0])
            return -1;
        for (int32_t i = 0; i < Count(); ++i)
            if (std::strncmp(m_records[size_t(i)]->name, bare, kResourceNameSize) == 0)
                return i;
        return -1;
    }

    // The record of a slot; null outside 0..count-1.
    T* Get(int32_t index) const
    {
        return index >= 0 && index < Count() ? m_records[size_t(index)].get() : nullptr;
    }
    T* GetAt(int32_t index) const { return Get(index); }

    // One reference less (never below 0); bad indices are ignored. The record
    // stays loaded.
    void Release(int32_t index)
    {
        if (T* r = Get(index); r && r->refcount > 0)
            --r->refcount;
    }
    // One reference more on a loaded record (a holder's copy).
    void AddRef(int32_t index)
    {
        if (T* r = Get(index); r && r->name[0])
            ++r->refcount;
    }

    // A slot for a new name, emptied and ready; -1 when none (see above).
    int32_t FindFreeSlot()
    {
        int32_t chosen = -1;
        for (int32_t i = 1; i <= Count() - 2; ++i) {
            const T& r = *m_records[size_t(i)];
            if (r.in_use == 0) {
                chosen = i;
                continue;
            }
            if (r.age < 1000 && r.refcount == 0) {
                chosen = i;
                break;
            }
        }
        if (chosen >= 0)
            Renew(chosen);
        return chosen;
    }

    // Adds fresh records up to newCount; false when newCount is not above
    // the count.
    bool Grow(int32_t newCount)
    {
        if (newCount <= Count())
            return false;
        m_records.reserve(size_t(newCount));
        while (Count() < newCount)
            m_records.push_back(std::make_unique<T>());
        return true;
    }

    // Destroys every record, then makes n fresh ones (none for n <= 0).
    bool SetSize(int32_t n)
    {
        m_records.clear();
        if (n > 0)
            Grow(n);
        return true;
    }
    void Clear() { SetSize(0); }

    // Empties every slot whose record `keep` does not accept (all slots, 0
    // and the last included).
    template <class F>
    void ClearExcept(F&& keep)
    {
        for (int32_t i = 0; i < Count(); ++i)
            if (!keep(*m_records[size_t(i)]))
                Renew(i);
    }

    // Empties every slot without holders, except slot 0 and the last slot.
    void CollectUnused()
    {
        for (int32_t i = 1; i <= Count() - 2; ++i)
            if (m_records[size_t(i)]->refcount == 0)
                Renew(i);
    }

    int32_t Count() const { return int32_t(m_records.size()); }

    // Every loaded record, in slot order.
    template <class F>
    void ForEachLoaded(F&& visit) const
    {
        for (int32_t i = 0; i < Count(); ++i)
            if (m_records[size_t(i)]->name[0])
                visit(i, *m_records[size_t(i)]);
    }

    static constexpr int32_t kGrowStep = 5;

private:
    // Destroys the slot's record and puts a fresh one in its place.
    void Renew(int32_t i) { m_records[size_t(i)] = std::make_unique<T>(); }

    const char* m_kind;
    Loader m_loader;
    std::vector<std::unique_ptr<T>> m_records;
};
