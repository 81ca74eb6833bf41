#pragma once
#include <cstdint>

// Growable array of object pointers. The slots hold pointers the array does
// not own; new slots are null. The scene keeps its object lists in it, and
// the interface list stays in ascending key order through InsertSorted.
class CZPtrArray {
public:
    void** data = nullptr;
    int32_t count = 0;    // slots in use
    int32_t capacity = 0; // slots allocated
    int32_t growby = 0;   // growth step; 0 means the automatic step

    // The key of an object for InsertSorted.
    using KeyFn = float (*)(const void* object);

    CZPtrArray() = default;
    ~CZPtrArray();
    CZPtrArray(const CZPtrArray&) = delete;
    CZPtrArray& operator=(const CZPtrArray&) = delete;

    // Sets count; a step other than -1 replaces growby. A negative count is
    // ignored, 0 frees the slots.
    void SetSize(int newCount, int step = -1);
    // Appends; returns the new slot's index.
    int Add(void* p);
    // Inserts n copies of p at index (past the end: the array grows to
    // index + n, the slots between stay null).
    void InsertAt(int index, void* p, int n = 1);
    // Stores at index, growing the array to index + 1 when needed.
    void SetAtGrow(int index, void* p);
    // Removes n slots from index on; the later slots move down.
    void RemoveAt(int index, int n = 1);
    // The address of slot index; callers stay below count.
    void** ElementAt(int index) { return &data[index]; }
    // Inserts the object before the first object whose key is greater
    // (equal keys keep their arrival order); returns its index.
    int InsertSorted(void* object, KeyFn keyOf);
};
