/*
 * Creates, empties and fills the raw weapon stores. Construct zeroes the whole store, then marks
 * each item empty; Empty only overwrites the items; AddItem appends at count.
 */
#include "game/state/weapon_item.h"

#include "core/log.h"

#include <algorithm>
#include <cstring>

void WeaponItem::Reset()
{
    std::memset(this, 0, sizeof *this);
    type = -1;
    material = -1;
    skill = -1;
}

void ItemStore::Construct()
{
    std::memset(this, 0, sizeof *this);
    for (WeaponItem& item : items)
        item.Reset();
}

void ItemStore::Empty()
{
    // Bytes of 0xFF make every int32 field -1, so each item's type is -1 and IsEmpty holds.
    std::memset(items, 0xFF, sizeof items);
    count = 0;
}

bool ItemStore::AddItem(const WeaponItem& item)
{
    if (count < 0 || count >= kStoreCapacity) {
        WriteLogParams("Item store: full (%d items), weapon %d not added", count, item.type);
        return false;
    }
    items[count] = item;
    ++count;
    return true;
}

// For example, a count of -5 gives 0 and 2000 gives 1024.
int32_t ItemStore::ValidCount() const { return std::clamp(count, 0, kStoreCapacity); }
