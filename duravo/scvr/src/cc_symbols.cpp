// Symbol lists, the compiler's state, token helpers and the emission helpers
// that keep track of the stack pointer.
#include "duravo/scvr/src/cc_compiler.h"

#include <bit>
#include <cstring>

ccState g_cc;

// ---------------------------------------------------------------- symbol lists

scSymList* scdicNew()
{
    // The list is value-initialised inside scAlloc storage, so `first` starts null and a new list
    // is empty.
    return new (scAlloc(sizeof(scSymList))) scSymList();
}

scSymbol* scdicAdd(scSymList* list, const char* name, int32_t adr, uint32_t typeFlags, void* extra)
{
    scSymbol* s = new (scAlloc(sizeof(scSymbol))) scSymbol();
    // The name is duplicated, so the caller's buffer is not kept; scdicFreeSymbol frees this copy.
    s->name = name ? scStrDup(name) : nullptr;
    s->adr = adr;
    s->type.flags = typeFlags;
    s->extra = extra;
    // Pushing at the head means scdicFind reaches this record before any older record with the
    // same name, so the newest declaration shadows the rest.
    scdicPush(list, s);
    return s;
}

void scdicPush(scSymList* list, scSymbol* record)
{
    // The record's old `next` link is overwritten, so it ends up in this list alone.
    record->next = list->first;
    list->first = record;
}

void scdicAppend(scSymList* list, scSymbol* record)
{
    record->next = nullptr;
    if (!list->first) {
        list->first = record;
        return;
    }
    // Appending walks the whole chain, so each append costs one step per record already in the
    // list; an appended record is found after every same-named record already there.
    scSymbol* s = list->first;
    while (s->next)
        s = s->next;
    s->next = record;
}

// Takes a first record rather than a list, so it can also search member chains such as a tag's
// `type.sym`; it returns the first match, skips unnamed records, and a null name finds nothing.
scSymbol* scdicFind(scSymbol* first, const char* name)
{
    if (!name)
        return nullptr;
    for (scSymbol* s = first; s; s = s->next)
        if (s->name && std::strcmp(s->name, name) == 0)
            return s;
    return nullptr;
}

void scdicRemove(scSymList* list, const char* name)
{
    if (!name)
        return;
    // Walking the link pointers lets the match be unlinked without tracking a previous record;
    // only the first match is removed, and the record itself is not freed.
    for (scSymbol** link = &list->first; *link; link = &(*link)->next) {
        scSymbol* s = *link;
        if (s->name && std::strcmp(s->name, name) == 0) {
            *link = s->next;
            s->next = nullptr;
            return;
        }
    }
}

scSymbol* scdicTop(scSymList* list)
{
    return list->first;
}

void scdicPopTo(scSymList* list, scSymbol* top, void (*release)(scSymbol*))
{
    // Pops every record pushed after `top`, for example C→B→A with top A releases C then B; if
    // `top` is not in the list, the whole list is emptied.
    while (list->first && list->first != top) {
        scSymbol* s = list->first;
        list->first = s->next;
        s->next = nullptr;
        // Each record is unlinked before `release` sees it, so `release` may free it.
        if (release)
            release(s);
    }
}

void scdicFreeSymbol(scSymbol* record)
{
    if (!record)
        return;
    scFree(record->name);
    record->name = nullptr;
    // Declarator text holds, inside each parenthesised list, handles to parameter records, each
    // optionally followed by '=' and a handle to a default value; all of them are freed here.
    if (char* text = record->type.params) {
        const char* p = text;
        while (*p) {
            if (*p != '(') {
                ++p;
                continue;
            }
            ++p;
            while (*p && *p != ')') {
                // An ellipsis carries no handle and is stepped over.
                if (std::strncmp(p, "...", 3) == 0) {
                    p += 3;
                } else {
                    const char* end = nullptr;
                    scSymbol* param = static_cast<scSymbol*>(scsReadHandle(p, &end));
                    // If no handle could be read, `end` stays at `p`, and the text is taken as
                    // corrupt.
                    if (end == p)
                        scERROR(255, "Internal compiler error at function params!");
                    p = end;
                    // Parameter records are freed recursively, which also frees their own
                    // declarator text.
                    scdicFreeSymbol(param);
                    if (*p == '=') {
                        void* def = scsReadHandle(p + 1, &end);
                        if (end == p + 1)
                            scERROR(255, "Internal compiler error at function params!");
                        p = end;
                        scFree(def);
                    }
                }
                // Items are separated by commas; any other character before ')' means the text is
                // corrupt.
                if (*p == ',')
                    ++p;
                else if (*p != ')')
                    scERROR(255, "Internal compiler error at function params!");
            }
            if (*p == ')')
                ++p;
        }
        // The pointer is cleared before the text is freed, so the record never points at freed
        // text.
        record->type.params = nullptr;
        scFree(text);
    }
    scFree(record);
}

// ---------------------------------------------------------------- the global list

std::vector<scSymbol*>* ccNameIndex::Find(const char* name, bool make)
{
    // FNV-1a over the name's bytes, measuring it on the way.
    uint64_t hash = 1469598103934665603ull;
    size_t length = 0;
    for (; name[length]; ++length)
        hash = (hash ^ static_cast<unsigned char>(name[length])) * 1099511628211ull;
    // Open addressing with linear probing; each slot holds an entry index plus one, so 0 marks an
    // empty slot and ends a probe.
    if (!slots_.empty()) {
        const size_t mask = slots_.size() - 1;
        for (size_t i = Home(hash); slots_[i]; i = (i + 1) & mask) {
            Entry& e = entries_[slots_[i] - 1];
            // The hash and the length are compared first, so the byte compare runs only on likely
            // matches.
            if (e.hash == hash && e.name.size() == length && std::memcmp(e.name.data(), name, length) == 0)
                return &e.symbols;
        }
    }
    if (!make)
        return nullptr;
    // Keeps at most half the slots in use, e.g. with 128 entries in 256 slots, adding the 129th
    // gives 258 > 256 and doubles the table; the very first insert grows an empty table to 256.
    if ((entries_.size() + 1) * 2 > slots_.size())
        Grow();
    // Entries are never removed; a name whose symbols are all gone keeps an empty vector.
    entries_.push_back(Entry{hash, std::string(name, length), {}});
    const size_t mask = slots_.size() - 1;
    size_t i = Home(hash);
    while (slots_[i])
        i = (i + 1) & mask;
    slots_[i] = uint32_t(entries_.size());
    return &entries_.back().symbols;
}

void ccNameIndex::Grow()
{
    // Every old slot is dropped and rebuilt, because a slot's position depends on the table size.
    slots_.assign(slots_.empty() ? 256 : slots_.size() * 2, 0);
    // shift_ becomes 64 minus log2 of the slot count: 56 for 256 slots, 55 for 512.
    shift_ = 64 - unsigned(std::countr_zero(slots_.size()));
    const size_t mask = slots_.size() - 1;
    for (size_t k = 0; k < entries_.size(); ++k) {
        size_t i = Home(entries_[k].hash);
        while (slots_[i])
            i = (i + 1) & mask;
        slots_[i] = uint32_t(k + 1);
    }
}

namespace {

std::vector<scSymbol*>* Bucket(const char* name, bool make)
{
    // Unnamed symbols, or calls made while no index is installed, get no bucket, so such symbols
    // are simply not indexed.
    if (!name || !g_cc.globalIndex)
        return nullptr;
    return g_cc.globalIndex->Find(name, make);
}

void IndexRemove(scSymbol* s)
{
    if (std::vector<scSymbol*>* b = Bucket(s->name, false)) {
        // Only the first occurrence of this exact record is erased; other records with the same
        // name stay.
        for (size_t i = 0; i < b->size(); ++i)
            if ((*b)[i] == s) {
                b->erase(b->begin() + long(i));
                break;
            }
    }
}

} // namespace

void ccGlobalPush(scSymbol* symbol)
{
    scdicPush(g_cc.globals, symbol);
    // Inserting at the bucket's front mirrors the list head, so ccGlobalFind returns the same
    // record a list search would.
    if (std::vector<scSymbol*>* b = Bucket(symbol->name, true))
        b->insert(b->begin(), symbol);
}

void ccGlobalAppend(scSymbol* symbol)
{
    scdicAppend(g_cc.globals, symbol);
    // Appending at the back mirrors scdicAppend, so both orders stay in step.
    if (std::vector<scSymbol*>* b = Bucket(symbol->name, true))
        b->push_back(symbol);
}

void ccGlobalUnlink(scSymbol* symbol)
{
    // Does nothing if the symbol is not in the global list, and then the index is left untouched
    // too.
    for (scSymbol** link = &g_cc.globals->first; *link; link = &(*link)->next)
        if (*link == symbol) {
            *link = symbol->next;
            symbol->next = nullptr;
            IndexRemove(symbol);
            return;
        }
}

void ccGlobalPopTo(scSymbol* top)
{
    // Like scdicPopTo but nothing is released: the popped symbols stay allocated and only leave
    // the list and the index.
    while (g_cc.globals->first && g_cc.globals->first != top) {
        scSymbol* s = g_cc.globals->first;
        g_cc.globals->first = s->next;
        s->next = nullptr;
        IndexRemove(s);
    }
}

scSymbol* ccGlobalFind(const char* name)
{
    std::vector<scSymbol*>* b = Bucket(name, false);
    // The front record is the most recently pushed one; a bucket left empty by removals gives
    // null.
    return b && !b->empty() ? b->front() : nullptr;
}

const std::vector<scSymbol*>* ccGlobalAll(const char* name)
{
    return Bucket(name, false);
}

// ---------------------------------------------------------------- state helpers

scSymbol* ccCurrentStructure()
{
    // The current structure tag is kept in the `extra` field of the `this` record (see
    // SetCurrentStructure).
    return g_cc.thisSym ? static_cast<scSymbol*>(g_cc.thisSym->extra) : nullptr;
}

bool ccIsStructKind(uint32_t typeFlags)
{
    const uint32_t kind = typeFlags & typTYPE;
    return kind == typSTRUCT || kind == typSCRIPT;
}

scSymbol* ccTypeTag(const scType* type)
{
    const scType* t = type;
    // Follows typedef links for at most 256 steps, so a cyclic chain ends with null instead of
    // looping forever.
    for (int guard = 0; t && guard < 256; ++guard) {
        // Any declarator text (pointer, array, function) means the type is not a plain struct
        // value.
        if (t->params && t->params[0])
            return nullptr;
        const uint32_t kind = t->flags & typTYPE;
        if (kind == typUSERDEFINED) {
            scSymbol* s = t->sym;
            if (!s)
                return nullptr;
            // A typedef record whose own type is a struct or script kind is itself the tag.
            if ((s->storage & adrTYPEDEF) && ccIsStructKind(s->type.flags))
                return s;
            t = &s->type;
            continue;
        }
        if (kind == typSTRUCT || kind == typSCRIPT) {
            if (!t->sym || !g_cc.tagOfMembers)
                return nullptr;
            // A struct type's `sym` is the head of its member list; tagOfMembers maps that head
            // back to its tag, as recorded by ccNoteMembers.
            auto it = g_cc.tagOfMembers->find(t->sym);
            return it == g_cc.tagOfMembers->end() ? nullptr : it->second;
        }
        return nullptr;
    }
    return nullptr;
}

void ccNoteMembers(scSymbol* tag)
{
    // Keyed by the member-list head, so this must run whenever a tag's first member is set.
    if (tag && tag->type.sym && g_cc.tagOfMembers)
        (*g_cc.tagOfMembers)[tag->type.sym] = tag;
}

void ccTooDeep()
{
    scERROR(2, "Text nested too deeply (more than %d levels)", ccMAX_DEPTH);
}

// ---------------------------------------------------------------- tokens

namespace cc {

bool IsPunct(const char* token)
{
    return token && scpIsPunct(static_cast<unsigned char>(token[0]));
}

void ParseErrorAt(const char* what)
{
    scERROR(1, "Parse error at %s", what);
}

Pos Save()
{
    Pos p;
    // The position and the line-break count are saved together, so Restore brings back line
    // counting along with the read position.
    scpSavePosition(g_scUnit, &p.at);
    p.lineBreaks = g_scUnit->lineBreaks;
    return p;
}

void Restore(const Pos& pos)
{
    scpSetPosition(g_scUnit, pos.at.line, pos.at.col);
    g_scUnit->lineBreaks = pos.lineBreaks;
}

} // namespace cc

// ---------------------------------------------------------------- emission

void ccEmitRaw(int opcode, const vcpuOperand& a)
{
    vcpu_Emit(uint32_t(opcode), &a, nullptr);
}

void ccEmitRaw(int opcode, const vcpuOperand& a, const vcpuOperand& b)
{
    vcpu_Emit(uint32_t(opcode), &a, &b);
}

void ccPush(scValue* value)
{
    int32_t bytes = 4;
    // A double pushed by value takes 8 bytes; everything else, addresses included, takes 4.
    if (!(value->flags & adrADDRESS) && scvalGetValType(value) == valDOUBLE)
        bytes = 8;
    scvalEmit(vcpu_PUSH, value);
    // `sp` tracks a downward-growing stack, e.g. pushing a double with sp 0 leaves it at -8.
    g_cc.sp -= bytes;
}

void ccPushOp(const vcpuOperand& op)
{
    ccEmitRaw(vcpu_PUSH, op);
    g_cc.sp -= 4;
}

void ccPopReg(int reg)
{
    ccEmitRaw(vcpu_POP, vcpuOperand::Reg(reg));
    g_cc.sp += 4;
}

void ccSubSP(int32_t bytes)
{
    // Unlike ccAddSP, this emits the instruction even for 0 bytes.
    ccEmitRaw(vcpu_SUB, vcpuOperand::Reg(vcpuR_SP), vcpuOperand::Imm(bytes));
    g_cc.sp -= bytes;
}

void ccAddSP(int32_t bytes)
{
    // A zero adjustment emits nothing.
    if (bytes == 0)
        return;
    ccEmitRaw(vcpu_ADD, vcpuOperand::Reg(vcpuR_SP), vcpuOperand::Imm(bytes));
    g_cc.sp += bytes;
}

void ccPatchJump(uint32_t at, int opcode, const vcpuOperand* cond, uint32_t target)
{
    // Overwrites the instruction at `at` with the resolved target, then returns to the end of the
    // code so emission carries on where it was.
    const uint32_t back = vcpu_CodePosition();
    vcpu_SetCodePosition(at);
    if (cond)
        ccEmitRaw(opcode, *cond, vcpuOperand::Imm(int32_t(target)));
    else
        ccEmitRaw(opcode, vcpuOperand::Imm(int32_t(target)));
    vcpu_SetCodePosition(back);
}

void ccCondJump(int opcode, scValue* cond, uint32_t target)
{
    scValue to;
    scvalMakeImmidiateInt(&to, int32_t(target));
    scvalEmit(opcode, cond, &to);
}

void ccPatchCondJump(uint32_t at, int opcode, scValue* cond, uint32_t target)
{
    const uint32_t back = vcpu_CodePosition();
    vcpu_SetCodePosition(at);
    // Passes a copy, so whatever scvalEmit does to its operand never reaches the caller's value.
    scValue copy = *cond;
    ccCondJump(opcode, &copy, target);
    vcpu_SetCodePosition(back);
}

void ccJump(uint32_t target)
{
    ccEmitRaw(vcpu_JMP, vcpuOperand::Imm(int32_t(target)));
}
