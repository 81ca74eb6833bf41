// The natives of the standard classes hashInt and hashStr: tables from an int
// or a text to one pointer-sized word.
//
// The classes have no fields, so a table is kept on the host side under the
// script address of its object. Each entry has a block in the arena: the
// data word first (operator[] hands the script a reference to it), then, for
// hashStr, the key text with its NUL (first and next hand the script that
// text). Entries are walked in the order they were added; a key added again
// after its removal goes to the end. An object of a class without fields
// still takes one word, so every object has an address, and a table, of its
// own.
#include "duravo/scvr/src/stdlib_natives.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "duravo/scvr/src/arena.h"

namespace {

template <class Key>
struct Table {
    struct Slot {
        Key key{};
        uint32_t block = 0; // 0: removed
    };
    std::unordered_map<Key, uint32_t> index; // key -> position in `slots`
    std::vector<Slot> slots;                 // in the order of adding
    size_t live = 0;
    size_t cursor = 0; // position after the entry `first`/`next` gave last

    ~Table()
    {
        for (const Slot& s : slots)
            scArenaFree(s.block);
    }

    // The block of the key's entry, 0 when there is none.
    uint32_t Find(const Key& key) const
    {
        const auto it = index.find(key);
        return it == index.end() ? 0 : slots[it->second].block;
    }

    // The block of the key's entry, made (data word 0) when there is none; 0
    // when the arena cannot give one.
    uint32_t FindOrAdd(const Key& key)
    {
        if (const uint32_t b = Find(key))
            return b;
        uint32_t size = 4;
        if constexpr (std::is_same_v<Key, std::string>)
            size += uint32_t(key.size()) + 1;
        const uint32_t block = scArenaAlloc(size);
        if (!block)
            return 0;
        if constexpr (std::is_same_v<Key, std::string>)
            std::memcpy(scArenaPtr(block + 4, uint32_t(key.size())), key.data(), key.size());
        index.emplace(key, uint32_t(slots.size()));
        slots.push_back(Slot{key, block});
        ++live;
        return block;
    }

    // Removes the key's entry and gives its data word; 0 when there is none.
    uint32_t Remove(const Key& key)
    {
        const auto it = index.find(key);
        if (it == index.end())
            return 0;
        Slot& s = slots[it->second];
        const uint32_t data = Word(s.block);
        scArenaFree(s.block);
        s.block = 0;
        index.erase(it);
        --live;
        if (slots.size() > 32 && live < slots.size() / 4)
            Compact();
        return data;
    }

    // Drops removed slots; the walk goes on where it was.
    void Compact()
    {
        size_t out = 0, cursorOut = 0;
        for (size_t i = 0; i < slots.size(); ++i) {
            if (i == cursor)
                cursorOut = out;
            if (!slots[i].block)
                continue;
            index[slots[i].key] = uint32_t(out);
            if (out != i)
                slots[out] = std::move(slots[i]);
            ++out;
        }
        if (cursor >= slots.size())
            cursorOut = out;
        slots.resize(out);
        cursor = cursorOut;
    }

    // The next live slot at or after `cursor` (moving past it), or null.
    const Slot* Walk()
    {
        while (cursor < slots.size()) {
            const Slot& s = slots[cursor++];
            if (s.block)
                return &s;
        }
        return nullptr;
    }

    static uint32_t Word(uint32_t block)
    {
        uint32_t v = 0;
        if (const uint8_t* p = scArenaPtr(block, 4))
            std::memcpy(&v, p, 4);
        return v;
    }
    static void SetWord(uint32_t block, uint32_t v)
    {
        if (uint8_t* p = scArenaPtr(block, 4))
            std::memcpy(p, &v, 4);
    }
};

using IntTable = Table<int32_t>;
using StrTable = Table<std::string>;

// The tables by the script address of their objects.
template <class T>
std::unordered_map<uint32_t, T>& Tables()
{
    static std::unordered_map<uint32_t, T> tables;
    return tables;
}

// The object's table; one is made for an object whose constructor did not
// run. Null for a null object.
template <class T>
T* Of(scAddr self)
{
    if (!self.address)
        return nullptr;
    return &Tables<T>()[self.address];
}

template <class T>
void Construct(scAddr self)
{
    if (!self.address)
        return;
    auto& all = Tables<T>();
    all.erase(self.address); // an object made again at the same address starts empty
    all[self.address];
}

template <class T>
void Destruct(scAddr self)
{
    Tables<T>().erase(self.address);
}

std::string StrKey(const char* id)
{
    return id ? std::string(id) : std::string();
}

} // namespace

void scHashInt_Construct(scAddr self) { Construct<IntTable>(self); }
void scHashInt_Destruct(scAddr self) { Destruct<IntTable>(self); }

scAddr scHashInt_Index(scAddr self, int32_t id)
{
    IntTable* t = Of<IntTable>(self);
    return scAddr{t ? t->FindOrAdd(id) : 0};
}

void scHashInt_Add(scAddr self, int32_t id, scAddr data)
{
    if (IntTable* t = Of<IntTable>(self))
        IntTable::SetWord(t->FindOrAdd(id), data.address);
}

bool scHashInt_Exists(scAddr self, int32_t id)
{
    const IntTable* t = Of<IntTable>(self);
    return t && t->Find(id) != 0;
}

scAddr scHashInt_Remove(scAddr self, int32_t id)
{
    IntTable* t = Of<IntTable>(self);
    return scAddr{t ? t->Remove(id) : 0};
}

scAddr scHashInt_Get(scAddr self, int32_t id)
{
    const IntTable* t = Of<IntTable>(self);
    return scAddr{t ? IntTable::Word(t->Find(id)) : 0};
}

bool scHashInt_Empty(scAddr self)
{
    const IntTable* t = Of<IntTable>(self);
    return !t || t->live == 0;
}

int32_t scHashInt_Next(scAddr self)
{
    IntTable* t = Of<IntTable>(self);
    const IntTable::Slot* s = t ? t->Walk() : nullptr;
    return s ? s->key : 0;
}

int32_t scHashInt_First(scAddr self)
{
    if (IntTable* t = Of<IntTable>(self))
        t->cursor = 0;
    return scHashInt_Next(self);
}

void scHashStr_Construct(scAddr self) { Construct<StrTable>(self); }
void scHashStr_Destruct(scAddr self) { Destruct<StrTable>(self); }

scAddr scHashStr_Index(scAddr self, const char* id)
{
    StrTable* t = Of<StrTable>(self);
    return scAddr{t ? t->FindOrAdd(StrKey(id)) : 0};
}

void scHashStr_Add(scAddr self, const char* id, scAddr data)
{
    if (StrTable* t = Of<StrTable>(self))
        StrTable::SetWord(t->FindOrAdd(StrKey(id)), data.address);
}

bool scHashStr_Exists(scAddr self, const char* id)
{
    const StrTable* t = Of<StrTable>(self);
    return t && t->Find(StrKey(id)) != 0;
}

scAddr scHashStr_Remove(scAddr self, const char* id)
{
    StrTable* t = Of<StrTable>(self);
    return scAddr{t ? t->Remove(StrKey(id)) : 0};
}

scAddr scHashStr_Get(scAddr self, const char* id)
{
    const StrTable* t = Of<StrTable>(self);
    return scAddr{t ? StrTable::Word(t->Find(StrKey(id))) : 0};
}

bool scHashStr_Empty(scAddr self)
{
    const StrTable* t = Of<StrTable>(self);
    return !t || t->live == 0;
}

scAddr scHashStr_Next(scAddr self)
{
    StrTable* t = Of<StrTable>(self);
    const StrTable::Slot* s = t ? t->Walk() : nullptr;
    return scAddr{s ? s->block + 4 : 0};
}

scAddr scHashStr_First(scAddr self)
{
    if (StrTable* t = Of<StrTable>(self))
        t->cursor = 0;
    return scHashStr_Next(self);
}

void scRegisterStdLibHashes()
{
    scAdd_External_Symbol("hashInt.hashInt", &scHashInt_Construct);
    scAdd_External_Symbol("hashInt.~hashInt", &scHashInt_Destruct);
    scAdd_External_Symbol("hashInt.operator[]", &scHashInt_Index);
    scAdd_External_Symbol("hashInt.add", &scHashInt_Add);
    scAdd_External_Symbol("hashInt.exists", &scHashInt_Exists);
    scAdd_External_Symbol("hashInt.remove", &scHashInt_Remove);
    scAdd_External_Symbol("hashInt.get", &scHashInt_Get);
    scAdd_External_Symbol("hashInt.empty", &scHashInt_Empty);
    scAdd_External_Symbol("hashInt.first", &scHashInt_First);
    scAdd_External_Symbol("hashInt.next", &scHashInt_Next);

    scAdd_External_Symbol("hashStr.hashStr", &scHashStr_Construct);
    scAdd_External_Symbol("hashStr.~hashStr", &scHashStr_Destruct);
    scAdd_External_Symbol("hashStr.operator[]", &scHashStr_Index);
    scAdd_External_Symbol("hashStr.add", &scHashStr_Add);
    scAdd_External_Symbol("hashStr.exists", &scHashStr_Exists);
    scAdd_External_Symbol("hashStr.remove", &scHashStr_Remove);
    scAdd_External_Symbol("hashStr.get", &scHashStr_Get);
    scAdd_External_Symbol("hashStr.empty", &scHashStr_Empty);
    scAdd_External_Symbol("hashStr.first", &scHashStr_First);
    scAdd_External_Symbol("hashStr.next", &scHashStr_Next);
}
