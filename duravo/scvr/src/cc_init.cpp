// Initialisers after "=": initial data of globals (with fix-up records for
// pointers to texts and for values copied from other globals or host
// variables), code for locals (a pushed value, a constant block copied into
// the slot, or a constructor call), references and class objects.
#include "duravo/scvr/src/cc_compiler.h"
#include "duravo/scvr/src/image.h"

#include <cstring>
#include <string>
#include <vector>

using namespace cc;

namespace {

// One fix-up record for a global's initial data. position is the byte offset where the value goes,
// kind says how to fill it, and operand is the constant address or the source address. size is
// written to initData only for scINIT_CopyGlobal and scINIT_CopyImport records.
struct Fixup {
    int32_t position;
    int32_t kind;
    int32_t operand;
    int32_t size; // -3 and -4
};

// One initialiser being read.
struct Reader {
    // Chooses between two modes: emitting store code into the frame slot (local), or collecting
    // constant bytes plus fix-ups (global).
    bool local = false;
    std::vector<uint8_t> data;   // initial data (global) or the constant block (local)
    std::vector<Fixup> fixups;   // global fix-up records
    int32_t base = 0;            // data offset (global) or frame offset (local) of the variable
};

// Returns a copy of the type one level deeper. Callers use it to get the pointee of a pointer and
// the element of an array.
scType Element(const scType& t)
{
    scType e = t;
    scvalGoDeeper(&e);
    return e;
}

bool IsStringToken()
{
    return Tok()[0] == '"';
}

// Strips the first and last characters of the current token, which are the quotes. For example,
// the 4-character token "ab" with its quotes gives ab. A token shorter than 2 characters gives an
// empty string.
std::string StringText()
{
    const char* t = Tok();
    const size_t n = std::strlen(t);
    return std::string(t + 1, n >= 2 ? n - 2 : 0);
}

void PutBytes(Reader& r, const void* p, int32_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    r.data.insert(r.data.end(), b, b + n);
}

void PutZeros(Reader& r, int32_t n)
{
    r.data.insert(r.data.end(), size_t(n), 0);
}

// The value converted to the target's value type (false: a pointer target
// given something else).
bool ConvertTo(scValue* v, const scType& target)
{
    switch (sctypGetValType(&target)) {
    case valINT:
    case valCHAR:
    case valSHORT:
        scvalConvToInt(v);
        return true;
    case valFIXED:
        scvalConvToFixed(v);
        return true;
    case valFLOAT:
        scvalConvToFloat(v);
        return true;
    case valDOUBLE:
        scvalConvToDouble(v);
        return true;
    case valPOINTER:
        ArrayToPointer(v);
        return scvalGetValType(v) == valPOINTER || (v->flags & adrADDRESS);
    case valSTRUCT:
    case valSCRIPT:
        return true;
    default:
        scINTERNAL("scsReadDirectInitialization");
    }
}

int32_t ReadInit(Reader& r, const scType& type, bool pad, int32_t position);

// A scalar (or the remaining pointer case) at `position`.
int32_t ReadScalar(Reader& r, const scType& type, int32_t position)
{
    const int32_t size = sctypSizeOf(&type);
    const uint32_t codeBefore = vcpu_CodePosition();
    scValue v;
    sciReadSubExp(1, &v, 1);
    // A global's data must be constant, so any code emitted while reading the expression rejects
    // it.
    if (!r.local && vcpu_CodePosition() != codeBefore)
        scERROR(2, "Illegal initializer");
    if (!ConvertTo(&v, type))
        scERROR(2, "Illegal initializer");
    // Checked again because the conversion itself may emit code.
    if (!r.local && vcpu_CodePosition() != codeBefore)
        scERROR(2, "Illegal initializer");
    // Copies the first size bytes of the 8-byte value storage. For example, an int target copies 4
    // bytes and a double copies all 8.
    if (scvalIsImmidiate(&v) && !(v.flags & adrADDRESS)) {
        uint8_t bytes[8] = {};
        std::memcpy(bytes, &v.value, 8);
        if (size > 8)
            scINTERNAL("scsReadDirectInitialization");
        PutBytes(r, bytes, size);
        return size;
    }
    // A global that gets a non-immediate value holds zeros for now; a fix-up record tells the
    // loader what to put there.
    if (!r.local) {
        if (v.flags & adrADDRESS) {
            // The address of a text in the constant data.
            if (scvalKind(&v) != adrkCONST || size != 4)
                scERROR(2, "Illegal initializer");
            PutZeros(r, 4);
            r.fixups.push_back({position, scINIT_ConstAddress, v.address, 0});
            return 4;
        }
        PutZeros(r, size);
        // An indirect value takes its bytes from a host variable (CopyImport). A plain data global
        // takes them from another global (CopyGlobal). Anything else cannot be fixed up.
        if (v.flags & adrINDIRECT)
            r.fixups.push_back({position, scINIT_CopyImport, v.address, size});
        else if (scvalKind(&v) == adrkDATA && !(v.flags & adrREGISTER))
            r.fixups.push_back({position, scINIT_CopyGlobal, v.address, size});
        else
            scINTERNAL("scsReadDirectInitialization:imported");
        return size;
    }
    // A local element: stored into the slot at run time.
    PutZeros(r, size);
    if (v.flags & adrADDRESS)
        scvalPutToRegister(&v, 1);
    scValue dest;
    dest.address = position;
    dest.flags = adrIMMIDIATE | adrkFRAME;
    dest.type = type;
    const valTYPE code = sctypGetValType(&type);
    if (code == valSTRUCT || code == valSCRIPT) {
        ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(vcpuR_CopyLength), vcpuOperand::Imm(size));
        ccEmitRaw(vcpu_COPY, scvalOperand(&dest), scvalOperand(&v));
    } else {
        // Pointers on both sides are moved as int, so the MOV writes the 4 raw bytes.
        if (code == valPOINTER)
            dest.type = sctypPlain(valINT);
        scValue src = v;
        if (scvalGetValType(&src) == valPOINTER)
            src.type = sctypPlain(valINT);
        scvalEmit(vcpu_MOV, &dest, &src);
    }
    // Freeing the value and clearing registers lets the next element start with all registers
    // free.
    scvalFreeValue(&v);
    scvalClearRegisters();
    return size;
}

// Dispatches on the resolved type: a params string starting with * is a pointer and one starting
// with [ is an array. A struct is handled here when a brace follows. Everything else goes to
// ReadScalar. position is the absolute data or frame offset of this part; the return value is the
// number of bytes appended.
int32_t ReadInit(Reader& r, const scType& declared, bool pad, int32_t position)
{
    scType type = declared;
    sctypResolveTypedef(&type);
    const char* text = type.params;
    if (text && text[0] == '*') {
        if (sctypSizeOf(&type) != 4)
            scINTERNAL("scsReadDirectInitialization:type_size==4");
        // A text given to a char pointer becomes a literal in constant data. A local stores the
        // literal's address into the slot through a register. A global records a ConstAddress
        // fix-up for it.
        if (IsStringToken()) {
            const scType pointed = Element(type);
            if (sctypGetValType(&pointed) != valCHAR)
                scERROR(2, "Illegal array initialization with string");
            scValue lit;
            scvalStringLiteral(&lit, scStrDup(StringText().c_str()));
            PutZeros(r, 4);
            if (r.local) {
                scvalPutToRegister(&lit, 1);
                ccEmitRaw(vcpu_MOV, vcpuOperand::Mem(adrkFRAME, position), scvalOperand(&lit));
                scvalFreeValue(&lit);
            } else {
                r.fixups.push_back({position, scINIT_ConstAddress, lit.address, 0});
            }
            Next();
            return 4;
        }
        if (Is("{"))
            scERROR(2, "Don't use {} in initialization of pointer.");
        return ReadScalar(r, type, position);
    }
    if (text && text[0] == '[') {
        const char* close = std::strchr(text, ']');
        if (!close || close == text + 1)
            scINTERNAL("Read_Init_Type[]:*tp.params==']'");
        // The element count is the number after [. For example, [10] gives 10, and element i sits
        // at position + i * elementSize.
        const int32_t count = int32_t(std::strtol(text + 1, nullptr, 10));
        const scType element = Element(type);
        const int32_t elementSize = sctypSizeOf(&element);
        const int32_t size = sctypSizeOf(&type);
        if (IsStringToken()) {
            // A text may only fill an array of plain chars; an element type with params is
            // rejected.
            if (sctypGetValType(&element) != valCHAR || (element.params && element.params[0]))
                scERROR(2, "Illegal array initialization with string");
            const std::string s = StringText();
            // The text is written together with its terminating zero byte. For char[8] = "abc", 4
            // bytes are written, and when pad is set 4 zeros follow, giving 8.
            PutBytes(r, s.c_str(), int32_t(s.size()) + 1);
            int32_t written = int32_t(s.size()) + 1;
            if (pad && written < size) {
                PutZeros(r, size - written);
                written = size;
            }
            Next();
            return written;
        }
        if (!Is("{"))
            ParseErrorAt(Tok());
        int32_t written = 0;
        // Next() steps over the opening brace, then over each comma. Every one of the count
        // elements must be given, with a comma between each pair, or parsing fails. Nested
        // elements are read with pad set, so each fills its full element size.
        for (int32_t i = 0; i < count; ++i) {
            Next();
            const int32_t n = ReadInit(r, element, true, position + i * elementSize);
            if (n <= 0)
                scINTERNAL("scsReadDirectInitialization[]:j");
            written += n;
            if (i + 1 < count && !Is(","))
                ParseErrorAt(Tok());
        }
        // A trailing comma before the closing brace is accepted.
        if (Is(","))
            Next();
        if (!Is("}"))
            ParseErrorAt(Tok());
        Next();
        return written;
    }
    const valTYPE code = sctypGetValType(&type);
    if (code == valSTRUCT && Is("{")) {
        scSymbol* tag = ccTypeTag(&type);
        if (!tag)
            scINTERNAL("scsReadDirectInitialization");
        const int32_t size = sctypSizeOf(&type);
        int32_t offset = 0;
        bool firstMember = true;
        // Walks the tag's member list in order, skipping type declarations and member functions.
        // Each member is read with padding and placed at the running offset.
        for (scSymbol* m = tag->type.sym; m; m = m->next) {
            if ((m->storage & scSTORE_TYPE) || sctypIsFunction(&m->type))
                continue;
            if (!firstMember && !Is(","))
                scERROR(2, "`,' expected instead of `%s'", Tok());
            firstMember = false;
            Next();
            const int32_t align = sctypInsistsAlignment(&m->type);
            // Inserts zero bytes to reach the member's alignment. For example, offset 5 with
            // alignment 4 gives a gap of 3, so the member goes at 8.
            if (align > 0 && offset % align) {
                const int32_t gap = align - offset % align;
                PutZeros(r, gap);
                offset += gap;
            }
            ReadInit(r, m->type, true, position + offset);
            offset += sctypSizeOf(&m->type);
        }
        if (Is(","))
            Next();
        if (!Is("}"))
            scERROR(2, "`}' expected instead of `%s'", Tok());
        // Trailing padding brings the bytes written up to the full struct size, which is what the
        // function returns.
        if (offset < size)
            PutZeros(r, size - offset);
        Next();
        return size;
    }
    return ReadScalar(r, type, position);
}

// A class object initialised by an expression (not a brace list).
void InitObject(int local, scSymbol* variable)
{
    scSymbol* tag = ccTypeTag(&variable->type);
    if (!tag)
        scINTERNAL("sciReadInitialization:_this");
    const int32_t size = sctypSizeOf(&variable->type);
    scArgs one = ccMakeArgs(1);
    sciReadSubExp(1, &one.v[0], 1);
    scSymbol* ctor = scsFindFunction(tag->name, tag->type.sym, nullptr, one, nullptr);
    if (ctor) {
        if (local)
            ccSubSP(ccLocalSlot(variable));
        scValue object;
        scvalFromSymbol(&object, variable);
        scValue result;
        scvalCallFunction(ctor, &result, variable, &object, nullptr, one, 1);
        return;
    }
    scValue value = one.v[0];
    if (!sctypSameType(&value.type, &variable->type))
        scERROR(2, "invalid initializer for `%s'", variable->name ? variable->name : "");
    scValue target;
    if (!local) {
        scvalFromSymbol(&target, variable);
    }
    // A 4-byte object is moved as one int. For a local, the push itself forms the slot that
    // ccLocalSlot has just assigned.
    if (size == 4) {
        if (local) {
            const int32_t slot = ccLocalSlot(variable);
            (void)slot;
            scValue v = value;
            v.type = sctypPlain(valINT);
            ccPush(&v);
        } else {
            target.type = sctypPlain(valINT);
            value.type = sctypPlain(valINT);
            scvalEmit(vcpu_MOV, &target, &value);
        }
        return;
    }
    // Larger objects are copied with COPY, which takes its length from the CopyLength register. A
    // local's slot is reserved and its address assigned before the target is built.
    ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(vcpuR_CopyLength), vcpuOperand::Imm(size));
    if (local) {
        ccSubSP(ccLocalSlot(variable));
        scvalFromSymbol(&target, variable);
    }
    ccEmitRaw(vcpu_COPY, scvalOperand(&target), scvalOperand(&value));
}

} // namespace

// Entry point after a declarator's =. It dispatches on the declared type: references, class
// objects without braces, globals (a data record in initData), and locals (pushed values or a
// copied constant block).
void sciReadInitialization(int local, scSymbol* variable)
{
    scType resolved = variable->type;
    sctypResolveTypedef(&resolved);
    if (sctypIsFunction(&resolved))
        scERROR(2, "Declaring function `%s' with `='", variable->name ? variable->name : "");
    // Consumes the = token.
    Next();
    const char* name = variable->name ? variable->name : "";

    // A reference is only allowed as a local. The slot holds the address of the expression, pushed
    // as an int.
    if (sctypIsReference(&variable->type)) {
        if (!local)
            scERROR(2, "invalid initialization of reference `%s'", name);
        scvalClearRegisters();
        scValue v;
        sciReadSubExp(1, &v, 1);
        if (scvalGetValType(&v) != sctypGetValType(&variable->type))
            scERROR(2, "types do not match for initialization of reference `%s'", name);
        scvalGetAddress(&v, 2);
        ccLocalSlot(variable);
        v.type = sctypPlain(valINT);
        ccPush(&v);
        scvalFreeValue(&v);
        return;
    }

    if (ccIsStructValue(&variable->type) && !Is("{")) {
        scvalClearRegisters();
        InitObject(local, variable);
        return;
    }

    const int32_t size = sctypSizeOf(&variable->type);
    if (!local) {
        Reader r;
        r.local = false;
        r.base = variable->adr;
        // Globals are read with padding, so the data must cover exactly the type's size.
        const int32_t written = ReadInit(r, variable->type, true, variable->adr);
        if (written != size || int32_t(r.data.size()) != size)
            scINTERNAL("sciReadInitialization:size==type_size");
        // The record written is the address, the size, the data bytes, and then each fix-up as
        // three words, with a fourth size word for the copy kinds.
        scbufAppendWord(&g_cc.initData, uint32_t(variable->adr));
        scbufAppendWord(&g_cc.initData, uint32_t(size));
        if (size)
            scbufAppend(&g_cc.initData, size, r.data.data());
        for (const Fixup& f : r.fixups) {
            scbufAppendWord(&g_cc.initData, uint32_t(f.position));
            scbufAppendWord(&g_cc.initData, uint32_t(f.kind));
            scbufAppendWord(&g_cc.initData, uint32_t(f.operand));
            if (f.kind == scINIT_CopyGlobal || f.kind == scINIT_CopyImport)
                scbufAppendWord(&g_cc.initData, uint32_t(f.size));
        }
        return;
    }

    scType resolvedType = variable->type;
    sctypResolveTypedef(&resolvedType);
    const char* text = resolvedType.params;
    const bool block = Is("{") || ((text && text[0] == '[') && IsStringToken());
    if (!block) {
        // The variable itself: the pushed value makes its slot.
        scvalClearRegisters();
        const valTYPE code = sctypGetValType(&variable->type);
        // An array needs a brace list or a text, so any other expression is a parse error.
        if ((text && text[0] == '[')) {
            ParseErrorAt(Tok());
        }
        if (text && text[0] == '*' && IsStringToken()) {
            const scType pointed = Element(variable->type);
            if (sctypGetValType(&pointed) != valCHAR)
                scERROR(2, "Illegal array initialization with string");
            scValue lit;
            scvalStringLiteral(&lit, scStrDup(StringText().c_str()));
            ccLocalSlot(variable);
            ccPush(&lit);
            Next();
            return;
        }
        scValue v;
        sciReadSubExp(1, &v, 1);
        if (!ConvertTo(&v, variable->type))
            scERROR(2, "Illegal initializer");
        if (code == valSTRUCT || code == valSCRIPT) {
            ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(vcpuR_CopyLength), vcpuOperand::Imm(size));
            ccSubSP(ccLocalSlot(variable));
            scValue target;
            scvalFromSymbol(&target, variable);
            ccEmitRaw(vcpu_COPY, scvalOperand(&target), scvalOperand(&v));
            scvalFreeValue(&v);
            return;
        }
        // A float value with a non-zero kind is first loaded into a register. A non-immediate
        // float is then pushed typed as int, and an immediate has its stored bits read through
        // value.i and made into an int immediate. Either way, the push writes the float's bits
        // unchanged.
        if (code == valFLOAT && scvalKind(&v) != 0) {
            // A float variable's four bytes as they are.
            const int r = scvalAllocRegister(&v);
            ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(r), scvalOperand(&v));
            scvalMakeRegister(&v, r);
        } else if (code == valFLOAT && !scvalIsImmidiate(&v)) {
            v.type = sctypPlain(valINT);
        } else if (code == valFLOAT) {
            const int32_t bits = v.value.i;
            scvalMakeImmidiateInt(&v, bits);
        }
        if (code == valPOINTER && !(v.flags & adrADDRESS))
            v.type = sctypPlain(valINT);
        ccLocalSlot(variable);
        ccPush(&v);
        scvalFreeValue(&v);
        return;
    }

    // A brace list, or a char array from a text: the slot is reserved, a
    // constant block is copied into it, then the elements that are not
    // constant are stored by code.
    scvalClearRegisters();
    // The slot is reserved before the copy code. Two MOVs are emitted as placeholders: one for the
    // copy length and one for the block offset. The block register then becomes ConstBase plus
    // that offset, and COPY fills the frame slot from it. Element stores emitted during reading
    // come after the COPY and so overwrite their zeros.
    const int32_t size4 = ccLocalSlot(variable);
    ccSubSP(size4);
    vcpu_Align();
    const uint32_t lengthAt = vcpu_CodePosition();
    ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(vcpuR_CopyLength), vcpuOperand::Imm(0));
    const uint32_t offsetAt = vcpu_CodePosition();
    constexpr int kBlockRegister = scREG_FIRST;
    ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(kBlockRegister), vcpuOperand::Imm(0));
    ccEmitRaw(vcpu_ADD, vcpuOperand::Reg(kBlockRegister), vcpuOperand::Reg(vcpuR_ConstBase));
    ccEmitRaw(vcpu_COPY, vcpuOperand::Mem(adrkFRAME, variable->adr), vcpuOperand::MemReg(adrkREGISTER, kBlockRegister));
    Reader r;
    r.local = true;
    r.base = variable->adr;
    // Read without padding, so a short text copies only its own bytes. The result must be positive
    // and no larger than the slot.
    const int32_t written = ReadInit(r, variable->type, false, variable->adr);
    if (written > size || written <= 0)
        scINTERNAL("sciReadInitialization:size<=type_size");
    // The constant buffer is (re)initialised when it has no data or its data is not owned by
    // scmem.
    if (!g_scConstData.data || !scmemOwns(g_scConstData.data))
        scbufInit(&g_scConstData, 1023);
    const int32_t blockOffset = g_scConstData.length;
    scbufAppend(&g_scConstData, written, r.data.data());
    // Jumps back and rewrites the two placeholder MOVs with the real length and block offset, then
    // resumes at the end. Each rewritten MOV must take the same bytes as its placeholder, or the
    // code after it would be overwritten.
    const uint32_t back = vcpu_CodePosition();
    vcpu_SetCodePosition(lengthAt);
    ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(vcpuR_CopyLength), vcpuOperand::Imm(written));
    vcpu_SetCodePosition(offsetAt);
    ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(kBlockRegister), vcpuOperand::Imm(blockOffset));
    vcpu_SetCodePosition(back);
}
