/*
 * Keeps compiled scripts in a growable vector of entries keyed by a lower-cased bare file name.
 * Acquire looks a key up and adds a reference, or has ChooseSlot pick and reset a slot and
 * compiles the file into it through LoadScriptFile. Release and AddRef only move the count, so an
 * entry at zero keeps its image until ChooseSlot reuses the slot or Resize destroys everything.
 * Each CZScriptResource owns its image and frees it in Reset, which the destructor, the move
 * assignment and slot reuse all go through.
 */
#include "duravo/script_cache.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/vfs.h"
#include "duravo/scvr/src/image.h"
#include "duravo/scvr/src/scapi.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

CZScriptCache& g_ScriptCache = *new CZScriptCache;

namespace {

// Script texts larger than this are refused like a failed allocation.
constexpr uint32_t kMaxScriptText = 64u << 20;

} // namespace

// ---------------------------------------------------------------------------
// CZScriptResource
// ---------------------------------------------------------------------------

CZScriptResource::~CZScriptResource() { Reset(); }

// The target starts from the default member values with no image, so the Reset inside the
// assignment has nothing to free.
CZScriptResource::CZScriptResource(CZScriptResource&& other) noexcept { *this = std::move(other); }

CZScriptResource& CZScriptResource::operator=(CZScriptResource&& other) noexcept
{
    if (this != &other) {
        Reset();
        std::memcpy(name, other.name, sizeof name);
        in_use = other.in_use;
        refcount = other.refcount;
        age = other.age;
        script = other.script;
        // The pointer is nulled before other.Reset(), so the moved image is not freed twice.
        other.script = nullptr;
        other.Reset();
    }
    return *this;
}

void CZScriptResource::Reset()
{
    if (script)
        scFree_Script(script);
    script = nullptr;
    std::memset(name, 0, sizeof name);
    in_use = 0;
    refcount = 0;
    age = 0;
}

// ---------------------------------------------------------------------------
// Keys and loading
// ---------------------------------------------------------------------------

bool LoadScriptFile(CZScriptResource& entry, const char* name)
{
    CZFile file;
    file.Open(name);
    const uint32_t size = file.GetSize();
    if (!file.IsOpen() || size == 0)
        return false;
    // The buffer is zero-filled with one spare byte for the terminator. A size above
    // kMaxScriptText takes the same path as a failed allocation.
    std::unique_ptr<char[]> text(size <= kMaxScriptText ? new (std::nothrow) char[size_t(size) + 1]() : nullptr);
    if (!text) {
        WriteLog("Can't open script (*.scv) file.");
        return false;
    }
    const size_t got = file.Read(text.get(), size);
    file.Close();
    // The terminator goes after the bytes actually read, which may be fewer than size.
    text[got] = '\0';

    entry.script = scCompile_Text(text.get());
    text.reset();
    // Success needs both a zero error number and an image. An image returned together with an
    // error is freed.
    if (g_scErrorNo == 0 && entry.script) {
        entry.script->fileName = name;
        return true;
    }
    WriteLogParams("%s\n> %s\n", g_scErrorMsg, g_scErrorLine);
    if (entry.script)
        scFree_Script(entry.script);
    entry.script = nullptr;
    return false;
}

// ---------------------------------------------------------------------------
// CZScriptCache
// ---------------------------------------------------------------------------

int32_t CZScriptCache::ChooseSlot()
{
    // Entry 0 and the last entry are never examined. A free entry is a
    // candidate (a later one replaces it); the first loaded entry without
    // users that may be reused ends the search.
    int32_t candidate = -1;
    const int32_t count = Count();
    // With count 5, only entries 1, 2 and 3 are looked at. With fewer than 3 entries, the loop
    // does not run.
    for (int32_t i = 1; i <= count - 2; ++i) {
        const CZScriptResource& e = m_entries[size_t(i)];
        if (e.in_use == 0) {
            candidate = i;
            continue;
        }
        // Ages below 1000 include the -1 that script controllers pass.
        if (e.refcount == 0 && e.age < 1000) {
            candidate = i;
            break;
        }
    }
    if (candidate < 0) {
        candidate = count;
        // With no candidate the slot is the old end. With count 10, slot 10 is used and the array
        // grows to 15.
        m_entries.resize(size_t(count + kGrow));
    }
    // Reset frees the image a reused slot still held.
    m_entries[size_t(candidate)].Reset();
    return candidate;
}

int32_t CZScriptCache::Acquire(const char* name, int32_t age)
{
    char key[kScriptNameSize];
    if (!LowerBareName(name, key)) {
        WriteLogParams("Script name refused: %s", name ? name : "(null)");
        return -1;
    }
    for (int32_t i = 0; i < Count(); ++i) {
        CZScriptResource& e = m_entries[size_t(i)];
        if (std::strcmp(e.name, key) == 0 && e.script) {
            ++e.refcount;
            return i;
        }
    }

    const int32_t slot = ChooseSlot();
    CZScriptResource& entry = m_entries[size_t(slot)];
    // The slot is marked before loading. A failed load leaves it marked, nameless, with refcount 0
    // and age 0, which ChooseSlot later takes as reusable.
    entry.in_use = uint32_t(slot);
    // The file is opened by the whole lower-cased name, folders and extension included, while the
    // key keeps only the bare name.
    const std::string lower = Lower1251(name);
    if (!LoadScriptFile(entry, lower.c_str()))
        return -1;
    std::memcpy(entry.name, key, sizeof key);
    entry.age = age;
    entry.refcount = 1;
    return slot;
}

void CZScriptCache::Release(int32_t index)
{
    CZScriptResource* e = GetEntry(index);
    // The count stops at zero instead of going negative.
    if (e && e->refcount > 0)
        --e->refcount;
}

void CZScriptCache::AddRef(int32_t index)
{
    if (CZScriptResource* e = GetEntry(index))
        ++e->refcount;
}

CZScriptResource* CZScriptCache::GetEntry(int32_t index)
{
    if (index < 0 || index >= Count())
        return nullptr;
    return &m_entries[size_t(index)];
}

void CZScriptCache::Resize(int32_t n)
{
    m_entries.clear();
    if (n > 0)
        m_entries.resize(size_t(n));
}
