// The expression compiler: fifteen precedence levels read by recursive
// descent, folding constants at compile time or emitting instructions as it
// reads; member access, indexing, dereference and references.
#include "duravo/scvr/src/cc_compiler.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

using namespace cc;

namespace {

int Level(int level, scValue* v, int required);

// ---------------------------------------------------------------- helpers

bool IsConst(scValue* v)
{
    return scvalIsImmidiate(v);
}

bool InRegister(const scValue* v)
{
    return scvalKind(v) == 0 && (v->flags & adrREGISTER);
}

valTYPE Code(scValue* v)
{
    return scvalGetValType(v);
}

bool IsStruct(scValue* v)
{
    const valTYPE c = Code(v);
    return c == valSTRUCT || c == valSCRIPT;
}

const char* SymName(const scSymbol* s)
{
    return s && s->name ? s->name : "";
}

[[noreturn]] void OperandError(const char* s, const char* label)
{
    scERROR(4, "Invalid operand%s to %s", s, label);
}

// Loads a pointer held in storage into a register (the value becomes that
// register, with its type).
void LoadPointer(scValue* v)
{
    scValue copy = *v;
    const int r = scvalAllocRegister(v);
    ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(r), scvalOperand(&copy));
    scvalFreeValue(&copy);
    v->address = r;
    v->flags = adrREGISTER;
    v->value.bits = 0;
}

// The value holding an address in a register becomes the object there.
void Dereference(scValue* v)
{
    v->flags |= adrkREGISTER;
    scvalGoDeeper(&v->type);
}

bool IsArray(scValue* v)
{
    sctypResolveTypedef(&v->type);
    return v->type.params && v->type.params[0] == '[';
}

bool IsPointerText(scValue* v)
{
    sctypResolveTypedef(&v->type);
    return v->type.params && v->type.params[0] == '*';
}

void RetypeInt(scValue* v)
{
    v->type = sctypPlain(valINT);
}

// ---------------------------------------------------------------- calls in expressions

// Calls one of the functions of a name: registers saved, arguments read,
// the function chosen and called. The current token is "(".
void CallByName(const char* name, scValue* v, scSymbol* object, const scValue* thisValue, const scValue* scriptRec,
                scSymbol* members, bool globals, const char* format, int required)
{
    ccRegMask saved = scvalPushUsedRegisters();
    scArgs args = scvalReadParameters();
    scSymbol* fn = globals ? ccFindGlobalFunction(name, args, format)
                           : scsFindFunction(name, members, nullptr, args, format);
    scValue result;
    scvalCallFunction(fn, &result, object, thisValue, scriptRec, args, !required);
    scvalPopUsedRegisters(saved);
    *v = result;
    if (v->flags & adrREGISTER && scvalKind(v) == 0 && v->address >= scREG_FIRST && v->address <= scREG_LAST) {
        g_scRegisters[v->address].owner = v;
        if (Code(v) == valDOUBLE && v->address + 1 <= scREG_LAST)
            g_scRegisters[v->address + 1].owner = v;
    }
    Next();
}

// A member function or data member after "." or "->" (the current token is
// the member's name).
void Member(scValue* v, const scValue& objectRecord, scSymbol* objectSym, int required)
{
    const bool script = Code(v) == valSCRIPT;
    scSymbol* tag = ccTypeTag(&v->type);
    if (!tag)
        scINTERNAL("SubExpr::Struct");
    std::string name;
    if (Is("~")) {
        Next();
        name = std::string("~") + Tok();
    } else if (Is("operator")) {
        name = scsReadOperatorName();
    } else {
        name = Tok();
    }
    if (name.size() > 63)
        name.resize(63);
    Next();
    if (Is("(")) {
        char format[1024];
        std::snprintf(format, sizeof format, "%%s is not a function member of `%s'.%%s", SymName(objectSym));
        const scValue thisValue = *v;
        const scValue scriptRec = objectRecord;
        CallByName(name.c_str(), v, objectSym, &thisValue, script ? &scriptRec : nullptr, tag->type.sym, false,
                   format, required);
        scValue old = thisValue;
        if (!(v->flags & adrREGISTER) || v->address != old.address)
            scvalFreeValue(&old);
        return;
    }
    scSymbol* member = scdicFind(tag->type.sym, name.c_str());
    if (!member || sctypIsFunction(&member->type) || (member->storage & scSTORE_TYPE))
        scERROR(4, "`%s' is not a member of `%s'", name.c_str(), SymName(objectSym));
    const bool constObject = objectSym && (objectSym->type.flags & typCONST);
    if (script) {
        if (!(member->storage & adrSCRIPT))
            scINTERNAL("SubExpr::Struct");
        scValue object = *v;
        RetypeInt(&object);
        scValue base;
        const int r = scvalAllocRegister(&base);
        ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(r), scvalOperand(&object));
        if (InRegister(&object) || (object.flags & adrREGISTER)) {
            if (member->adr != 0)
                ccEmitRaw(vcpu_ADD, vcpuOperand::Reg(object.address), vcpuOperand::Imm(member->adr));
        } else {
            object.address += member->adr;
        }
        ccEmitRaw(vcpu_ADD, vcpuOperand::Reg(r), scvalOperand(&object));
        scvalFreeValue(&object);
        *v = scValue{};
        v->address = r;
        v->flags = adrkREGISTER | adrREGISTER;
        g_scRegisters[r].owner = v;
    } else {
        if (member->adr != 0) {
            if (v->flags & adrREGISTER)
                ccEmitRaw(vcpu_ADD, vcpuOperand::Reg(v->address), vcpuOperand::Imm(member->adr));
            else
                v->address += member->adr;
        }
    }
    v->symbol = member;
    v->type = member->type;
    if (constObject)
        v->type.flags |= typCONST;
    if (sctypIsReference(&v->type))
        scvalDereference(v);
}

// ---------------------------------------------------------------- level 15

void CharConstant(scValue* v)
{
    const char* t = Tok();
    int value;
    if (t[1] == '\\') {
        if (t[2] == '\'' && t[3] == 0) {
            value = '\\';
        } else {
            const char c = t[2];
            if (c >= '0' && c <= '9') {
                int n = 0;
                for (const char* p = t + 2; *p >= '0' && *p <= '7'; ++p)
                    n = n * 8 + (*p - '0');
                value = n;
            } else if (c == 'n') {
                value = 10;
            } else if (c == 'r') {
                value = 13;
            } else if (c == 't') {
                value = 9;
            } else {
                value = static_cast<unsigned char>(c);
            }
        }
    } else {
        value = static_cast<unsigned char>(t[1]);
        if (t[1] == 0 || t[2] != '\'')
            scERROR(1, "too long character constant");
    }
    scvalMakeImmidiateInt(v, int32_t(int8_t(uint8_t(value))));
    v->type.flags |= typCONST;
}

void Number(scValue* v)
{
    const char* t = Tok();
    char* end = nullptr;
    if (std::strchr(t, '.')) {
        const double d = std::strtod(t, &end);
        if (!end || *end)
            scERROR(1, "nondigits in number and not hexadecimal");
        scvalMakeImmidiateDouble(v, d);
    } else {
        const unsigned long long n = std::strtoull(t, &end, 0);
        if (!end || *end)
            scERROR(1, "nondigits in number and not hexadecimal");
        const uint32_t u = n > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(n);
        scvalMakeImmidiateInt(v, int32_t(u));
    }
    v->type.flags |= typCONST;
}

// A struct named at `name` (the type list, the current structure and its
// nested types).
scSymbol* StructNamed(const char* name)
{
    scSymbol* current = ccCurrentStructure();
    if (current) {
        if (current->name && std::strcmp(current->name, name) == 0)
            return current;
        for (scSymbol* m = current->type.sym; m; m = m->next)
            if ((m->storage & scSTORE_TYPE) && m->name && std::strcmp(m->name, name) == 0)
                return ccIsStructKind(m->type.flags) ? m : nullptr;
    }
    scSymbol* s = scdicFind(g_cc.types->first, name);
    if (!s)
        return nullptr;
    if ((s->storage & scSTORE_TYPE) && ccIsStructKind(s->type.flags))
        return s;
    scType t = s->type;
    scSymbol* tag = (t.params && t.params[0]) ? nullptr : ccTypeTag(&t);
    return tag;
}

// The implicit `this` of a member function, loaded and dereferenced.
void ThisObject(scValue* v)
{
    scvalFromSymbol(v, g_cc.thisSym);
    LoadPointer(v);
    Dereference(v);
}

int Primary(scValue* v, int required)
{
    const char* t = Tok();
    if (t[0] == '"') {
        const size_t n = std::strlen(t);
        const std::string text(t + 1, n >= 2 ? n - 2 : 0);
        scvalStringLiteral(v, scStrDup(text.c_str()));
        Next();
        return 1;
    }
    if (t[0] == '\'') {
        CharConstant(v);
        Next();
        return 1;
    }
    if (t[0] >= '0' && t[0] <= '9') {
        Number(v);
        Next();
        return 1;
    }

    const std::string name = t;
    // (a) a member of the struct whose member function is compiled.
    scSymbol* current = g_cc.function ? ccCurrentStructure() : nullptr;
    if (current && !IsPunct(t)) {
        scSymbol* m = scdicFind(current->type.sym, name.c_str());
        if (m && !(m->storage & scSTORE_TYPE)) {
            if (sctypIsFunction(&m->type)) {
                Next();
                if (!Is("("))
                    scERROR(4, "At the moment getting the address of a function is not implemented!");
                scValue self;
                ThisObject(&self);
                self.symbol = g_cc.thisSym;
                CallByName(name.c_str(), v, g_cc.thisSym, &self, nullptr, current->type.sym, false,
                           "`%s' could not be found.%s", required);
                scValue old = self;
                scvalFreeValue(&old);
                return 1;
            }
            ThisObject(v);
            if (m->adr != 0)
                ccEmitRaw(vcpu_ADD, vcpuOperand::Reg(v->address), vcpuOperand::Imm(m->adr));
            v->symbol = m;
            v->type = m->type;
            if (sctypIsReference(&v->type))
                scvalDereference(v);
            Next();
            return 1;
        }
    }
    // (b) the scope's symbols.
    scSymbol* sym = IsPunct(t) ? nullptr : ccGlobalFind(name.c_str());
    if (sym && !(sym->storage & scSTORE_TYPE)) {
        if (sctypIsFunction(&sym->type)) {
            Next();
            if (!Is("("))
                scERROR(4, "At the moment getting the address of a function is not implemented!");
            CallByName(name.c_str(), v, nullptr, nullptr, nullptr, nullptr, true, "`%s' could not be found.%s",
                       required);
            return 1;
        }
        scvalAddImport(sym, nullptr);
        scvalFromSymbol(v, sym);
        scvalDereference(v);
        Next();
        if (Is("(")) {
            if (!IsStruct(v) || Code(v) != valSTRUCT)
                scERROR(4, "`%s' is not a function", name.c_str());
            scSymbol* tag = ccTypeTag(&v->type);
            if (!tag)
                scERROR(4, "`%s' is not a function", name.c_str());
            const scValue self = *v;
            CallByName("operator()", v, sym, &self, nullptr, tag->type.sym, false, "Proper `%s' could not be found.%s",
                       required);
            return 1;
        }
        if (v->flags & adrINDIRECT) {
            const scType kept = v->type;
            scvalPutToRegister(v, 1);
            v->type = kept;
        }
        return 1;
    }
    // (c) a constructor call written with a struct's name.
    if (!IsPunct(t)) {
        if (scSymbol* tag = StructNamed(name.c_str())) {
            Next();
            if (!Is("("))
                scINTERNAL("scRead_SubExp::constructor");
            scType type;
            type.flags = typUSERDEFINED;
            type.sym = tag;
            scvalMakeTemporary(&type, v, &type, 0);
            ccRegMask saved = scvalPushUsedRegisters();
            scArgs args = scvalReadParameters();
            scSymbol* ctor =
                scsFindFunction(tag->name, tag->type.sym, nullptr, args, "Constructor `%s' couldn't be found.%s");
            const scValue self = *v;
            scValue r;
            scvalCallFunction(ctor, &r, v->symbol, &self, nullptr, args, 1);
            scvalPopUsedRegisters(saved);
            Next();
            return 1;
        }
    }
    // (d) nothing.
    if (!required)
        return 0;
    if (IsPunct(t))
        scERROR(1, "Invalid expression separator `%s'", t);
    if (sciIsValidName(t))
        scERROR(4, "`%s' undeclared", t);
    ParseErrorAt(t);
}

// ---------------------------------------------------------------- level 14

void Index(scValue* v, int required)
{
    while (Is("[")) {
        Next();
        scValue index;
        sciReadExpression(&index, 1);
        if (!Is("]"))
            scERROR(1, "`]' expected");
        if (Code(v) == valSTRUCT) {
            if (!scsCallOperator("operator[]", v, &index, nullptr, nullptr, !required))
                OperandError("s", "[]");
            Next();
            continue;
        }
        if (v->flags & adrADDRESS)
            scvalPutToRegister(v, 1);
        if (!IsArray(v) && !IsPointerText(v))
            scERROR(4, "Indexing not table or pointer");
        const valTYPE ic = Code(&index);
        if (ic != valINT && ic != valCHAR && ic != valSHORT)
            scvalConvToInt(&index);
        scType element = v->type;
        scvalGoDeeper(&element);
        const int32_t n = sctypSizeOf(&element);
        if (IsConst(&index)) {
            index.value.i = int32_t(uint32_t(index.value.i) * uint32_t(n));
        } else {
            scvalConvToInt(&index);
            scvalPutToRegister(&index, 1);
            if (n != 0 && n != 1)
                scvalEmit(vcpu_MUL, &index, scvalMakeImmidiateInt(nullptr, n));
        }
        const uint32_t kind = scvalKind(v);
        if (IsArray(v) && kind != 0) {
            const uint32_t saved = v->flags;
            scValue base = *v;
            base.flags = saved & ~adrKINDMASK;
            base.value.bits = 0;
            base.value.i = v->address;
            RetypeInt(&base);
            if ((saved & adrIMMIDIATE) && !(saved & adrREGISTER) && IsConst(&index)) {
                v->address = int32_t(uint32_t(v->address) + uint32_t(index.value.i));
                v->flags = (saved & ~adrREGISTER) | adrIMMIDIATE;
            } else {
                scvalPutToRegister(&index, 1);
                RetypeInt(&index);
                scvalEmit(vcpu_ADD, &index, &base);
                if (base.flags & adrREGISTER)
                    scvalFreeValue(&base);
                v->address = index.address;
                v->flags = (saved & ~adrIMMIDIATE) | adrREGISTER;
                g_scRegisters[index.address].owner = v;
            }
        } else if (kind != 0 && IsPointerText(v)) {
            scvalPutToRegister(&index, 1);
            RetypeInt(&index);
            scValue pointer = *v;
            RetypeInt(&pointer);
            scvalEmit(vcpu_ADD, &index, &pointer);
            scvalFreeValue(&pointer);
            v->address = index.address;
            v->flags = adrkREGISTER | adrREGISTER;
            v->value.bits = 0;
            g_scRegisters[index.address].owner = v;
        } else if (InRegister(v) || (IsConst(v) && (IsPointerText(v) || IsArray(v)))) {
            if (IsConst(v))
                scvalPutToRegister(v, 1);
            const scType kept = v->type;
            RetypeInt(v);
            scvalEmit(vcpu_ADD, v, &index);
            scvalFreeValue(&index);
            v->type = kept;
            v->flags = adrkREGISTER | adrREGISTER;
        } else {
            scERROR(4, "Indexing not table nor pointer");
        }
        scvalGoDeeper(&v->type);
        Next();
    }
}

int Postfix(scValue* v, int required)
{
    if (Is("(")) {
        Next();
        sciReadExpression(v, required);
        if (!Is(")"))
            scERROR(1, "`)' expected");
        Next();
        if (!(Is(".") || Is("->") || Is("[")))
            return 1;
    } else if (!Primary(v, required)) {
        return 0;
    }
    while (Is(".") || Is("->") || Is("[")) {
        const scValue objectRecord = *v;
        scSymbol* objectSym = v->symbol;
        if (Is("[")) {
            Index(v, required);
            continue;
        }
        if (Is("->")) {
            Next();
            if (!IsPointerText(v))
                scERROR(4, "Not a pointer in `->'");
            if (scvalKind(v) != 0 || IsConst(v))
                LoadPointer(v);
            Dereference(v);
            if (!IsStruct(v))
                scERROR(4, "not a struct or script in binary `->'");
        } else {
            Next();
            if (!IsStruct(v))
                scERROR(4, "not a struct or script in binary `.'");
        }
        Member(v, objectRecord, objectSym, required);
    }
    return 1;
}

// ---------------------------------------------------------------- level 13

void Increment(scValue* v, bool decrement, bool postfix, int required)
{
    const char* op = decrement ? "--" : "++";
    if (Code(v) == valSTRUCT) {
        scValue one;
        scvalMakeImmidiateInt(&one, 1);
        const std::string name = std::string("operator") + op;
        if (!scsCallOperator(name.c_str(), v, postfix ? &one : nullptr, nullptr, nullptr, !required))
            OperandError("", op);
        return;
    }
    scvalCheckNotConst(v);
    if (scvalKind(v) == 0)
        scERROR(4, decrement ? "Invalid lvalue in decrement" : "Invalid lvalue in increment");
    scValue one;
    scvalMakeImmidiateInt(&one, 1);
    const int opcode = decrement ? vcpu_SUB : vcpu_ADD;
    if (postfix) {
        scValue copy = *v;
        if (required) {
            scvalPutToRegister(v, 0);
            scvalEmit(opcode, &copy, &one);
            if ((copy.flags & adrREGISTER) && copy.address != v->address)
                scvalFreeValue(&copy);
        } else {
            scvalEmit(opcode, v, &one);
        }
        return;
    }
    scvalEmit(opcode, v, &one);
    if (required)
        scvalPutToRegister(v, 1);
}

int PostfixWithIncrement(scValue* v, int required)
{
    if (!Postfix(v, required))
        return 0;
    if (Is("++") || Is("--")) {
        const bool dec = Is("--");
        Increment(v, dec, true, required);
        Next();
    }
    return 1;
}

int Unary(scValue* v, int required)
{
    if (Is("!") || Is("~") || Is("-")) {
        const std::string op = Tok();
        Next();
        Level(op == "~" ? 13 : 14, v, 1);
        if (Code(v) == valSTRUCT) {
            if (!scsCallOperator(("operator" + op).c_str(), v, nullptr, nullptr, nullptr, !required))
                OperandError("", op.c_str());
            return 1;
        }
        const valTYPE c = Code(v);
        if (op == "!") {
            if (IsConst(v)) {
                if (c == valINT || c == valCHAR || c == valSHORT) {
                    scvalMakeImmidiateInt(v, v->value.i == 0 ? 1 : 0);
                    return 1;
                }
                if (c == valFIXED || c == valFLOAT || c == valDOUBLE)
                    OperandError("", "unary !");
                scINTERNAL("sciReadSubExp");
            }
            if (c == valVOID)
                OperandError("", "!");
            if (scIsFloatingValType(c)) {
                // A floating value is tested against 0.0 as a whole.
                scvalPutToRegister(v, 1);
                scValue zero;
                scvalMakeImmidiateDouble(&zero, 0.0);
                scvalEmit(vcpu_CMPE, v, &zero);
                return 1;
            }
            scvalPutToRegister(v, 1);
            scvalEmit(vcpu_NOT, v);
            RetypeInt(v);
            return 1;
        }
        if (op == "~") {
            if (scIsFloatingValType(c))
                OperandError("", "unary ~");
            if (c == valVOID)
                OperandError("", "~");
            scvalPutToRegister(v, 1);
            scValue all;
            scvalMakeImmidiateInt(&all, -1);
            scvalEmit(vcpu_XOR, v, &all);
            return 1;
        }
        // "-"
        if (IsConst(v)) {
            switch (c) {
            case valINT:
            case valCHAR:
            case valSHORT:
            case valFIXED:
                v->value.i = int32_t(0u - uint32_t(v->value.i));
                return 1;
            case valFLOAT:
                v->value.f = -v->value.f;
                return 1;
            case valDOUBLE:
                v->value.d = -v->value.d;
                return 1;
            default:
                scINTERNAL("sciReadSubExp");
            }
        }
        if (c == valVOID)
            OperandError("", "-");
        scvalPutToRegister(v, 1);
        scvalEmit(vcpu_NEG, v);
        return 1;
    }
    if (Is("++") || Is("--")) {
        const bool dec = Is("--");
        Next();
        Level(14, v, 1);
        Increment(v, dec, false, required);
        return 1;
    }
    if (Is("+")) {
        Next();
        Level(14, v, 1);
        return 1;
    }
    if (Is("&")) {
        Next();
        Level(14, v, 1);
        scvalGetAddress(v, 0);
        return 1;
    }
    if (Is("*")) {
        int stars = 0;
        while (Is("*")) {
            ++stars;
            Next();
        }
        Level(14, v, 1);
        for (int i = 0; i < stars; ++i) {
            if (v->flags & adrADDRESS)
                scvalPutToRegister(v, 1);
            if (!IsArray(v) && !IsPointerText(v))
                scERROR(4, "Not a pointer or table");
            if (IsArray(v) && scvalKind(v) != 0) {
                // The first element lies where the array does.
                scvalGoDeeper(&v->type);
                continue;
            }
            if (scvalKind(v) != 0 || IsConst(v))
                LoadPointer(v);
            Dereference(v);
        }
        return 1;
    }
    if (Is("typeof")) {
        Next();
        if (!Is("("))
            ParseErrorAt(Tok());
        Next();
        char* buffer = static_cast<char*>(scAlloc(scTYPESTR_MAX));
        if (scSymbol* type = sciTryTypeBeforeParen()) {
            scvalTypeOfStr(&type->type, nullptr, buffer, scTYPESTR_MAX);
        } else {
            scValue e;
            sciReadExpression(&e, 1);
            scvalTypeOfStr(&e.type, nullptr, buffer, scTYPESTR_MAX);
            scvalFreeValue(&e);
        }
        if (!buffer[0])
            scERROR(1, "typeof() requires type or variable");
        scvalStringLiteral(v, buffer);
        if (!Is(")"))
            scERROR(1, "`%s' instead of `)'", Tok());
        Next();
        return 1;
    }
    if (Is("sizeof")) {
        Next();
        if (!Is("("))
            ParseErrorAt(Tok());
        Next();
        int32_t size;
        if (scSymbol* type = sciTryTypeName()) {
            scType t = type->type;
            if (sctypIsReference(&t) && !sctypIsFunction(&t))
                scvalGoDeeper(&t);
            size = sctypSizeOf(&t);
            Next();
        } else {
            scValue e;
            sciReadExpression(&e, 1);
            if (sctypIsReference(&e.type) && !sctypIsFunction(&e.type))
                scvalGoDeeper(&e.type);
            size = scvalSizeOf(&e);
            scvalFreeValue(&e);
        }
        scvalMakeImmidiateInt(v, size);
        if (!Is(")"))
            scERROR(1, "`%s' instead of `)'", Tok());
        Next();
        return 1;
    }
    if (Is("(")) {
        // A cast: "(" type ")" operand.
        const scPosition at = g_scUnit->tokenOrigin;
        const int32_t breaks = g_scUnit->originLineBreaks;
        Next();
        scSymbol* type = nullptr;
        if (!IsPunct(Tok())) {
            Unget();
            const Pos probe = Save();
            type = scsGetTypeDeli();
            if (type) {
                Peek();
                if (Is(")") || Is("*") || Is("&") || Is("[")) {
                    char* name = nullptr;
                    type->type.params = ReadDeclarator(&name);
                    if (name)
                        type = nullptr;
                } else {
                    type = nullptr;
                }
            }
            if (!type)
                Restore(probe);
        }
        if (!type) {
            scpSetPosition(g_scUnit, at.line, at.col);
            g_scUnit->lineBreaks = breaks;
            Next(); // "(" again, for level 14
            return PostfixWithIncrement(v, required);
        }
        Next();
        if (!Is(")"))
            scERROR(1, "`%s' instead of `)'", Tok());
        Next();
        Level(13, v, 1);
        if (v->flags & adrADDRESS)
            scvalPutToRegister(v, 1);
        scvalCastTo(v, type);
        return 1;
    }
    return PostfixWithIncrement(v, required);
}

// ---------------------------------------------------------------- levels 5 to 12

struct BinaryOp {
    const char* token;
    int opcode;
    bool integerOnly;
    bool comparison;
};

const BinaryOp kLevel5[] = {{"|", vcpu_OR, true, false}};
const BinaryOp kLevel6[] = {{"^", vcpu_XOR, true, false}};
const BinaryOp kLevel7[] = {{"&", vcpu_AND, true, false}};
const BinaryOp kLevel8[] = {{"==", vcpu_CMPE, false, true}, {"!=", vcpu_CMPE, false, true}};
const BinaryOp kLevel9[] = {{"<", vcpu_CMPL, false, true},
                            {"<=", vcpu_CMPNG, false, true},
                            {">", vcpu_CMPG, false, true},
                            {">=", vcpu_CMPNL, false, true}};
const BinaryOp kLevel10[] = {{"<<", vcpu_SHL, true, false}, {">>", vcpu_SHR, true, false}};
const BinaryOp kLevel11[] = {{"+", vcpu_ADD, false, false}, {"-", vcpu_SUB, false, false}};
const BinaryOp kLevel12[] = {{"*", vcpu_MUL, false, false}, {"/", vcpu_DIV, false, false}, {"%", vcpu_MOD, true, false}};

const BinaryOp* Match(int level)
{
    auto find = [](const BinaryOp* ops, size_t n) -> const BinaryOp* {
        for (size_t i = 0; i < n; ++i)
            if (Is(ops[i].token))
                return &ops[i];
        return nullptr;
    };
#define SC_MATCH(a) find(a, sizeof(a) / sizeof(a[0]))
    switch (level) {
    case 5: return SC_MATCH(kLevel5);
    case 6: return SC_MATCH(kLevel6);
    case 7: return SC_MATCH(kLevel7);
    case 8: return SC_MATCH(kLevel8);
    case 9: return SC_MATCH(kLevel9);
    case 10: return SC_MATCH(kLevel10);
    case 11: return SC_MATCH(kLevel11);
    case 12: return SC_MATCH(kLevel12);
    default: return nullptr;
    }
#undef SC_MATCH
}

bool IsUnsigned(const scValue* a, const scValue* b)
{
    return ((a->type.flags | b->type.flags) & typUNSIGNED) != 0;
}

// Folds two constants: true when folded into `a` (false leaves the
// operation to run time: the quotient of the most negative int by -1).
bool Fold(const BinaryOp& op, scValue* a, scValue* b)
{
    valTYPE ca = Code(a), cb = Code(b);
    const bool uns = IsUnsigned(a, b);
    const bool cmp = op.comparison;
    const std::string t = op.token;
    if (ca == valFLOAT || cb == valFLOAT || ca == valDOUBLE || cb == valDOUBLE) {
        if (op.integerOnly)
            OperandError("s", "binary");
        scvalConvToDouble(a);
        scvalConvToDouble(b);
        const double x = a->value.d, y = b->value.d;
        double r;
        if (t == "+") r = x + y;
        else if (t == "-") r = x - y;
        else if (t == "*") r = x * y;
        else if (t == "/") {
            if (y == 0.0)
                scERROR(4, "Division by zero");
            r = x / y;
        } else if (t == "==") r = x == y;
        else if (t == "!=") r = x != y;
        else if (t == "<") r = x < y;
        else if (t == "<=") r = x <= y;
        else if (t == ">") r = x > y;
        else r = x >= y;
        scvalMakeImmidiateDouble(a, r);
        return true;
    }
    const bool fixed = (ca == valFIXED || cb == valFIXED) && !op.integerOnly;
    if (fixed) {
        scvalConvToFixed(a);
        scvalConvToFixed(b);
    }
    const int32_t x = a->value.i, y = b->value.i;
    const uint32_t ux = uint32_t(x), uy = uint32_t(y);
    int32_t r;
    if (t == "|") r = x | y;
    else if (t == "^") r = x ^ y;
    else if (t == "&") r = x & y;
    else if (t == "<<") r = int32_t(ux << (uy & 31));
    else if (t == ">>") r = uns ? int32_t(ux >> (uy & 31)) : (x >> (uy & 31));
    else if (t == "+") r = int32_t(ux + uy);
    else if (t == "-") r = int32_t(ux - uy);
    else if (t == "*") r = fixed ? scFixMul(x, y) : int32_t(ux * uy);
    else if (t == "/") {
        if (y == 0)
            scERROR(4, "Division by zero");
        if (fixed)
            r = scFixDiv(x, y);
        else if (uns)
            r = int32_t(ux / uy);
        else if (x == INT32_MIN && y == -1)
            return false;
        else
            r = x / y;
    } else if (t == "%") {
        if (y == 0)
            scERROR(4, "Division by zero");
        if (uns)
            r = int32_t(ux % uy);
        else if (x == INT32_MIN && y == -1)
            return false;
        else
            r = x % y;
    } else if (t == "==") r = x == y;
    else if (t == "!=") r = x != y;
    // Comparisons of constants fold signed whatever the operand types, as
    // scripts written for this compiler expect; the same comparison on
    // variables runs unsigned (OPTIONS 1 before the compare).
    else if (t == "<") r = x < y;
    else if (t == "<=") r = x <= y;
    else if (t == ">") r = x > y;
    else r = x >= y;
    const scType kept = a->type;
    scvalMakeImmidiateInt(a, r);
    if (cmp) {
        a->type = sctypPlain(valINT);
    } else {
        a->type = kept;
        if (fixed)
            a->type = sctypPlain(valFIXED);
        else if (Code(a) != valINT)
            a->type = sctypPlain(valINT), a->type.flags |= (kept.flags & typUNSIGNED);
    }
    return true;
}

bool IsIdentity(const BinaryOp& op, scValue* b)
{
    if (!IsConst(b))
        return false;
    const std::string t = op.token;
    if (t == "+" || t == "-")
        return scvalImmidiateValue(b) == 0;
    if (t == "*" || t == "/")
        return scvalImmidiateValue(b) == 1;
    const int32_t i = b->value.i;
    if (t == "|" || t == "^" || t == "<<" || t == ">>")
        return Code(b) != valDOUBLE && i == 0;
    if (t == "&")
        return Code(b) != valDOUBLE && i == -1;
    if (t == "%")
        return Code(b) != valDOUBLE && i == 2147483647;
    return false;
}

void PointerPlus(scValue* v)
{
    const scValue original = *v;
    scType element = v->type;
    scvalGoDeeper(&element);
    const int32_t n = sctypSizeOf(&element);
    Next();
    scValue right;
    Level(12, &right, 1);
    if (Code(&right) != valINT)
        scERROR(4, "Invalid 2nd argument to operator+");
    ArrayToPointer(v);
    if (v->flags & adrADDRESS)
        scvalPutToRegister(v, 1);
    scvalPutToRegister(v, 1);
    RetypeInt(v);
    if (IsConst(&right)) {
        right.value.i = int32_t(uint32_t(right.value.i) * uint32_t(n));
    } else {
        scvalPutToRegister(&right, 1);
        scvalEmit(vcpu_MUL, &right, scvalMakeImmidiateInt(nullptr, n));
    }
    scvalEmit(vcpu_ADD, v, &right);
    scvalFreeValue(&right);
    v->type = original.type;
    v->symbol = original.symbol;
}

int Binary(int level, scValue* v, int required)
{
    if (!Level(level + 1, v, required))
        return 0;
    const int rightLevel = level == 11 ? 12 : level;
    for (;;) {
        const BinaryOp* op = Match(level);
        if (!op)
            return 1;
        const std::string token = op->token;
        if (Code(v) == valSTRUCT) {
            Next();
            scValue right;
            Level(rightLevel, &right, 1);
            if (!scsCallOperator(("operator" + token).c_str(), v, &right, nullptr, nullptr, !required))
                OperandError("s", token.c_str());
            continue;
        }
        if (Code(v) == valVOID)
            OperandError("s", token.c_str());
        if (Code(v) == valPOINTER) {
            if (token == "+") {
                PointerPlus(v);
                continue;
            }
            if (token == "-" || token == "*" || token == "/" || token == "%")
                scERROR(4, "Invalid pointer operation");
        }
        Next();
        if (v->flags & adrADDRESS)
            scvalPutToRegister(v, 1);
        if (!IsConst(v))
            scvalPutToRegister(v, 1);
        scValue right;
        Level(rightLevel, &right, 1);
        const valTYPE cr = Code(&right);
        if (cr == valSTRUCT || cr == valSCRIPT)
            scERROR(4, "Invalid argument to operator %s", token.c_str());
        if (cr == valVOID)
            OperandError("s", token.c_str());
        if (op->integerOnly && (scIsFloatingValType(Code(v)) || scIsFloatingValType(cr)))
            OperandError("s", (std::string("binary ") + (token == "%" ? "%%" : token)).c_str());
        if (right.flags & adrADDRESS)
            scvalPutToRegister(&right, 1);
        if (IsConst(v) && IsConst(&right)) {
            if (Fold(*op, v, &right)) {
                scvalFreeValue(&right);
                continue;
            }
        }
        if (IsIdentity(*op, &right)) {
            scvalFreeValue(&right);
            continue;
        }
        scvalPutToRegister(v, 1);
        if (Code(v) == valPOINTER)
            RetypeInt(v);
        if (Code(&right) == valPOINTER)
            RetypeInt(&right);
        scvalEmit(op->opcode, v, &right);
        if (token == "!=")
            scvalEmit(vcpu_NOT, v);
        scvalFreeValue(&right);
        if (op->comparison)
            v->type = sctypPlain(valINT);
    }
}

// ---------------------------------------------------------------- levels 3 and 4

int Logical(int level, scValue* v, int required)
{
    if (!Level(level + 1, v, required))
        return 0;
    const bool orOp = level == 3;
    const char* token = orOp ? "||" : "&&";
    while (Is(token)) {
        if (IsStruct(v))
            scERROR(4, "Invalid argument to operator %s", token);
        scvalConvToInt(v);
        const bool leftConst = IsConst(v);
        const scValue leftConstant = *v;
        const uint32_t p0 = vcpu_CodePosition();
        scvalPutToRegister(v, 1);
        vcpu_Align();
        const uint32_t p = vcpu_CodePosition();
        ccCondJump(orOp ? vcpu_JTRUE : vcpu_JFALSE, v, 0);
        const uint32_t afterJump = vcpu_CodePosition();
        Next();
        scSymbol* const mark = g_cc.temps->first;
        const int32_t spMark = g_cc.sp;
        scValue right;
        Level(level, &right, 1);
        if (IsStruct(&right))
            scERROR(4, "Invalid argument to operator %s", token);
        scvalConvToInt(&right);
        if (leftConst && IsConst(&right) && vcpu_CodePosition() == afterJump && g_cc.temps->first == mark) {
            // Both constant: folded, no jump of this operator remains.
            scvalFreeValue(v);
            vcpu_SetCodePosition(p0);
            const bool l = leftConstant.value.i != 0, r = right.value.i != 0;
            scvalMakeImmidiateInt(v, orOp ? (l || r) : (l && r));
            continue;
        }
        if (!(IsConst(&right) && right.value.i == (orOp ? 0 : 1))) {
            if (right.flags & adrADDRESS)
                scvalPutToRegister(&right, 1);
            scvalEmit(orOp ? vcpu_ORL : vcpu_ANDL, v, &right);
        }
        scvalFreeValue(&right);
        // Temporaries of the operand that runs on one path only end there.
        ccFlushTemporaries(mark, spMark, true);
        vcpu_Align();
        ccPatchCondJump(p, orOp ? vcpu_JTRUE : vcpu_JFALSE, v, vcpu_CodePosition());
        RetypeInt(v);
    }
    return 1;
}

// ---------------------------------------------------------------- level 2

valTYPE CommonArm(valTYPE a, valTYPE b)
{
    if (a == valDOUBLE || b == valDOUBLE || a == valFLOAT || b == valFLOAT)
        return valDOUBLE;
    if (a == valFIXED || b == valFIXED)
        return valFIXED;
    return a;
}

void ConvertArm(scValue* v, valTYPE to)
{
    const valTYPE c = Code(v);
    if (c == to || c == valPOINTER || to == valPOINTER)
        return;
    if (to == valDOUBLE)
        scvalConvToDouble(v);
    else if (to == valFIXED)
        scvalConvToFixed(v);
}

int Conditional(scValue* v, int required)
{
    if (!Level(3, v, required))
        return 0;
    if (!Is("?"))
        return 1;
    if (IsStruct(v))
        OperandError("s", "?:");
    if (g_cc.condNest + g_cc.switchNest >= ccMAX_COND_NEST)
        scERROR(2, "Conditional expressions nested too deeply (more than %d)", ccMAX_COND_NEST);
    struct Nest {
        Nest() { ++g_cc.condNest; }
        ~Nest() { --g_cc.condNest; }
    } nest;
    vcpu_Flush();
    scvalConvToInt(v);
    scvalPutToRegister(v, 1);
    vcpu_Align();
    const uint32_t p1 = vcpu_CodePosition();
    scValue cond = *v;
    ccCondJump(vcpu_JFALSE, &cond, 0);
    scvalFreeValue(v);
    Next();

    // The type both arms end in: the second arm is read once to learn it.
    const scPosition armAToken = g_scUnit->tokenOrigin;
    valTYPE typeA = valINT, typeB = valINT;
    {
        const uint32_t pos = vcpu_CodePosition();
        const int32_t sp = g_cc.sp;
        scSymbol* const temps = g_cc.temps->first;
        std::vector<scRegisterEntry> regs(g_scRegisters, g_scRegisters + 256);
        ++g_cc.provisional;
        scValue a;
        Level(3, &a, 1);
        typeA = Code(&a);
        if (!Is(":"))
            scERROR(1, "`:' expected");
        Next();
        scValue b;
        Level(3, &b, 1);
        typeB = Code(&b);
        --g_cc.provisional;
        std::copy(regs.begin(), regs.end(), g_scRegisters);
        g_cc.temps->first = temps;
        g_cc.sp = sp;
        vcpu_SetCodePosition(pos);
        scpSetPosition(g_scUnit, armAToken.line, armAToken.col);
        Next();
    }
    if (typeA == valSTRUCT || typeA == valSCRIPT || typeB == valSTRUCT || typeB == valSCRIPT || typeA == valVOID ||
        typeB == valVOID)
        OperandError("s", "?:");
    const valTYPE common = CommonArm(typeA, typeB);

    scSymbol* const mark = g_cc.temps->first;
    const int32_t spMark = g_cc.sp;
    Level(3, v, 1);
    ConvertArm(v, common);
    if (v->flags & adrADDRESS)
        scvalPutToRegister(v, 1);
    scvalPutToRegister(v, 1);
    ccFlushTemporaries(mark, spMark, true);
    const scValue result = *v;
    scvalFreeValue(v);
    if (!Is(":"))
        scERROR(1, "`:' expected");
    vcpu_Align();
    const uint32_t p2 = vcpu_CodePosition();
    ccJump(0);
    vcpu_Flush();
    const uint32_t p3 = vcpu_CodePosition();
    ccPatchCondJump(p1, vcpu_JFALSE, &cond, p3);
    Next();
    scValue b;
    Level(3, &b, 1);
    ConvertArm(&b, common);
    if (b.flags & adrADDRESS)
        scvalPutToRegister(&b, 1);
    *v = result;
    if (!(InRegister(&b) && b.address == result.address)) {
        scValue dest = result;
        if (scIsFloatingValType(Code(&dest)) || Code(&dest) == valDOUBLE) {
            ccEmitRaw(vcpu_DMOV, vcpuOperand::Reg(dest.address), scvalOperand(&b));
        } else {
            if (scvalKind(&b) != 0 && (Code(&b) == valCHAR || Code(&b) == valSHORT))
                scvalConvToInt(&b);
            ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(dest.address), scvalOperand(&b));
        }
    }
    scvalFreeValue(&b);
    ccFlushTemporaries(mark, spMark, true);
    vcpu_Flush();
    const uint32_t p4 = vcpu_CodePosition();
    ccPatchJump(p2, vcpu_JMP, nullptr, p4);
    g_scRegisters[v->address].owner = v;
    if (Code(v) == valDOUBLE)
        g_scRegisters[v->address + 1].owner = v;
    return 1;
}

// ---------------------------------------------------------------- level 1

struct AssignOp {
    const char* token;
    int opcode;
};
const AssignOp kAssign[] = {{"=", vcpu_MOV},    {"+=", vcpu_ADD}, {"-=", vcpu_SUB},  {"*=", vcpu_MUL},
                            {"/=", vcpu_DIV},   {"%=", vcpu_MOD}, {"&=", vcpu_AND},  {"|=", vcpu_OR},
                            {"^=", vcpu_XOR},   {"<<=", vcpu_SHL}, {">>=", vcpu_SHR}};

bool AssignIdentity(const std::string& t, scValue* b)
{
    if (!IsConst(b))
        return false;
    if (t == "+=" || t == "-=" || t == "|=")
        return scvalImmidiateValue(b) == 0;
    if (t == "*=" || t == "/=")
        return scvalImmidiateValue(b) == 1;
    if (t == "^=" || t == "<<=" || t == ">>=")
        return Code(b) == valINT && b->value.i == 0;
    return false;
}

int Assign(scValue* v, int required)
{
    if (!Level(2, v, required))
        return 0;
    const AssignOp* op = nullptr;
    for (const AssignOp& a : kAssign)
        if (Is(a.token)) {
            op = &a;
            break;
        }
    if (!op)
        return 1;
    const std::string token = op->token;
    if (scvalKind(v) == 0)
        scERROR(4, "Invalid lvalue in assignment");
    Next();
    scValue right;
    Level(1, &right, 1);
    scvalCheckNotConst(v);
    if (token == "=")
        ArrayToPointer(&right);
    const valTYPE cl = Code(v);
    const valTYPE cr = Code(&right);
    if (cl == valSTRUCT || cl == valSCRIPT) {
        if (scsCallOperator(("operator" + token).c_str(), v, &right, nullptr, nullptr, !required))
            return 1;
        if (token != "=")
            OperandError("s", token.c_str());
        if (cr != valSTRUCT && cr != valSCRIPT)
            OperandError("s", "=");
        const int32_t size = scvalSizeOf(v);
        if (size != scvalSizeOf(&right))
            scERROR(4, "Incompatible struct in copy.");
        scValue l = *v;
        scValue r = right;
        RetypeInt(&l);
        RetypeInt(&r);
        if (size == 4) {
            scvalEmit(vcpu_MOV, &l, &r);
        } else {
            ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(vcpuR_CopyLength), vcpuOperand::Imm(size));
            ccEmitRaw(vcpu_COPY, scvalOperand(&l), scvalOperand(&r));
        }
        scvalFreeValue(&right);
        return 1;
    }
    if (cr == valSTRUCT || cr == valSCRIPT)
        OperandError("s", token.c_str());
    if (cr == valVOID)
        OperandError("s", token.c_str());
    if (right.flags & adrADDRESS)
        scvalPutToRegister(&right, 1);
    if (!AssignIdentity(token, &right)) {
        if (Code(v) == valPOINTER || cr == valPOINTER) {
            // Pointers move as 32-bit words.
            scValue l = *v;
            if (Code(&l) == valPOINTER)
                RetypeInt(&l);
            if (cr == valPOINTER)
                RetypeInt(&right);
            scvalEmit(op->opcode, &l, &right);
        } else {
            scvalEmit(op->opcode, v, &right);
        }
    }
    scvalFreeValue(&right);
    return 1;
}

int Level(int level, scValue* v, int required)
{
    ccDepthGuard guard;
    switch (level) {
    case 1: return Assign(v, required);
    case 2: return Conditional(v, required);
    case 3:
    case 4: return Logical(level, v, required);
    case 13: return Unary(v, required);
    case 14: return Postfix(v, required);
    case 15: return Primary(v, required);
    default:
        if (level >= 5 && level <= 12)
            return Binary(level, v, required);
        scINTERNAL("sciReadSubExp");
    }
}

} // namespace

int sciReadSubExp(int level, scValue* value, int required)
{
    Unget();
    Next();
    *value = scValue{};
    value->flags = adrREGISTER;
    return Level(level, value, required);
}

int sciReadExpression(scValue* value, int flag)
{
    int f = flag;
    for (;;) {
        if (!sciReadSubExp(1, value, f))
            return 0;
        if (!(Is(";") || Is(")") || Is(",") || Is("]") || Is(":") || Is("}"))) {
            if (IsPunct(Tok()))
                scERROR(1, "Invalid expression separator :`%s'", Tok());
            ParseErrorAt(Tok());
        }
        if (!Is(","))
            return 1;
        scvalFreeValue(value);
        Next();
        f = 1;
    }
}

void ccReadConstant(scValue* out)
{
    scRegisterEntry saved[256];
    std::memcpy(saved, g_scRegisters, sizeof saved);
    sciReadSubExp(1, out, 1);
    std::memcpy(g_scRegisters, saved, sizeof saved);
}
