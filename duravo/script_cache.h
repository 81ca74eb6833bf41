#pragma once
// Script resources: compiled ".scv" files, one entry per script, shared by
// every script controller that runs it (each controller runs its own
// instance of the image and holds one reference).
//
// An entry is found by its key: the file name lower-cased (Windows-1251),
// without its folders (up to the last backslash) and without its extension
// (from the last point). A compiled script stays in the cache when its last
// user goes; its slot is taken for another script only when a new one needs
// room.

#include <cstdint>
#include <vector>

struct scScript;

constexpr int kScriptNameSize = 32;

struct CZScriptResource {
    CZScriptResource() = default;
    ~CZScriptResource();
    CZScriptResource(const CZScriptResource&) = delete;
    CZScriptResource& operator=(const CZScriptResource&) = delete;
    CZScriptResource(CZScriptResource&& other) noexcept;
    CZScriptResource& operator=(CZScriptResource&& other) noexcept;

    // Frees the image and clears every field.
    void Reset();

    char name[kScriptNameSize] = {}; // the key; empty in a free or failed entry
    uint32_t in_use = 0;             // the entry's own position once chosen
    int32_t refcount = 0;
    int32_t age = 0;                 // 1000 or more: the slot is never reused
    scScript* script = nullptr;      // owned
};

class CZScriptCache {
public:
    // Index of the loaded entry for the file, with one more reference; -1
    // when the file is missing or empty, does not compile, or its key is
    // empty or longer than 31 characters (logged).
    int32_t Acquire(const char* name, int32_t age);
    // One reference less; bad indices and entries at 0 are ignored.
    void Release(int32_t index);
    // One reference more on a loaded entry (a controller's clone).
    void AddRef(int32_t index);
    // The entry, or null for an index outside the array.
    CZScriptResource* GetEntry(int32_t index);
    // Destroys every entry, then makes n fresh free ones (0 empties).
    void Resize(int32_t n);
    void Clear() { Resize(0); }

    int32_t Count() const { return int32_t(m_entries.size()); }
    static constexpr int32_t kGrow = 5;

private:
    int32_t ChooseSlot();

    std::vector<CZScriptResource> m_entries;
};

// The one cache. It is never destroyed: the compiled scripts it holds belong
// to the script run-time, whose own tables may already be gone while static
// objects are destroyed at exit. Clear() empties it while the program runs.
extern CZScriptCache& g_ScriptCache;

// Reads and compiles one file into the entry. A missing or empty file is
// false without a log line; a compile error logs the compiler's message and
// the offending line ("%s\n> %s\n").
bool LoadScriptFile(CZScriptResource& entry, const char* name);
