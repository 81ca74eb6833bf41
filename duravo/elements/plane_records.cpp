/*
 * Hands out a zeroed plane record, taken from the link's script-memory slot when there is one and
 * from the caller's fallback otherwise, with its link words filled in.
 */
#include "duravo/elements/plane_records.h"

#include "duravo/link.h"
#include "duravo/scvr/src/arena.h"

#include <cstring>

// Each record must fit inside a single arena slot.
static_assert(sizeof(IFPlaneRecord) <= kScArenaRecordSize);
static_assert(sizeof(FRPlaneRecord) <= kScArenaRecordSize);

template <class T>
T* TakePlaneRecord(CZLink* link, T& fallback)
{
    T* record = &fallback;
    if (const uint32_t address = link->TakeScriptRecord())
        record = scArenaGet<T>(address);
    // An address the arena lookup turns into null also falls back.
    if (!record)
        record = &fallback;
    std::memset(static_cast<void*>(record), 0, sizeof(T));
    // The link words: the handle for reference, visible from the start.
    int32_t* words = reinterpret_cast<int32_t*>(record);
    words[0] = int32_t(link->Handle());
    // Word 7 is `visible` in IFPlaneRecord and ptr[7] in FRPlaneRecord, so the part starts shown.
    words[7] = 1;
    return record;
}

// The template body lives here, so only these two record types can be used.
template IFPlaneRecord* TakePlaneRecord<IFPlaneRecord>(CZLink*, IFPlaneRecord&);
template FRPlaneRecord* TakePlaneRecord<FRPlaneRecord>(CZLink*, FRPlaneRecord&);
