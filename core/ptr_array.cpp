/*
 * Keeps a growable array of pointers it does not own. SetSize is the one place that allocates,
 * frees or nulls slots, and Add, InsertAt and SetAtGrow grow the array only through it. RemoveAt
 * lowers count but keeps the allocation. InsertSorted keeps ascending key order with a linear scan
 * followed by InsertAt.
 */
#include "core/ptr_array.h"

#include <algorithm>
#include <cstring>

CZPtrArray::~CZPtrArray() { delete[] data; }

void CZPtrArray::SetSize(int newCount, int step)
{
    if (step != -1)
        growby = step;
    if (newCount < 0)
        return;
    if (newCount == 0) {
        delete[] data;
        data = nullptr;
        count = 0;
        capacity = 0;
        return;
    }
    if (data == nullptr) {
        data = new void*[size_t(newCount)]();
        count = newCount;
        capacity = newCount;
        return;
    }
    if (newCount > capacity) {
        int64_t grow = growby;
        if (grow == 0)
            grow = std::clamp<int64_t>(count / 8, 4, 1024);
        // For example, with capacity 16, count 16, growby 0 and newCount 17, grow is 4 and the new
        // capacity is max(17, 20) = 20.
        const int64_t wanted = std::max<int64_t>(newCount, int64_t(capacity) + grow);
        // The cap keeps capacity within int32_t.
        const int32_t newCapacity = int32_t(std::min<int64_t>(wanted, INT32_MAX));
        void** slots = new void*[size_t(newCapacity)]();
        std::memcpy(slots, data, size_t(count) * sizeof(void*));
        delete[] data;
        data = slots;
        capacity = newCapacity;
        count = newCount;
        return;
    }
    // Slots between count and capacity can still hold pointers left by RemoveAt or a smaller
    // SetSize, so they are nulled to keep new slots null.
    if (newCount > count)
        std::fill(data + count, data + newCount, nullptr);
    count = newCount;
}

int CZPtrArray::Add(void* p)
{
    const int index = count;
    SetSize(count + 1);
    data[index] = p;
    return index;
}

void CZPtrArray::InsertAt(int index, void* p, int n)
{
    // index + n must fit in an int, because SetSize takes an int count.
    if (index < 0 || n <= 0 || int64_t(std::max(index, count)) + n > INT32_MAX)
        return;
    if (index >= count) {
        SetSize(index + n);
    } else {
        // The old count is saved because SetSize changes count, and the move needs the number of
        // slots that were in use.
        const int old = count;
        SetSize(count + n);
        std::memmove(data + index + n, data + index, size_t(old - index) * sizeof(void*));
    }
    std::fill(data + index, data + index + n, p);
}

void CZPtrArray::SetAtGrow(int index, void* p)
{
    // At INT32_MAX, index + 1 would overflow.
    if (index < 0 || index == INT32_MAX)
        return;
    if (index >= count)
        SetSize(index + 1);
    data[index] = p;
}

void CZPtrArray::RemoveAt(int index, int n)
{
    if (index < 0 || n <= 0 || index >= count)
        return;
    n = std::min(n, count - index);
    std::memmove(data + index, data + index + n, size_t(count - index - n) * sizeof(void*));
    count -= n;
}

int CZPtrArray::InsertSorted(void* object, KeyFn keyOf)
{
    const float key = keyOf(object);
    for (int i = 0; i < count; ++i) {
        // Null slots are skipped and never passed to keyOf. The comparison is strict, so an object
        // with an equal key goes after those already present.
        if (data[i] != nullptr && keyOf(data[i]) > key) {
            InsertAt(i, object, 1);
            return i;
        }
    }
    return Add(object);
}
