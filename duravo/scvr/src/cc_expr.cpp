// The expression compiler: fifteen precedence levels read by recursive
// descent, folding constants at compile time or emitting instructions as it
// reads; member access, indexing, dereference and references.
#include "duravo/scvr/src/cc_expr_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

using namespace cc;

namespace ccexpr {

// ---------------------------------------------------------------- helpers

bool IsConst(scValue* v)
{
    // A value counts as constant exactly when scvalIsImmidiate says so; the folding paths below
    // test this before emitting any code.
    return scvalIsImmidiate(v);
}

bool InRegister(const scValue* v)
{
    // True only when scvalKind is 0 and adrREGISTER is set. Dereference adds adrkREGISTER to such
    // a value, and the index, member and conditional paths check this form before adding to or
    // moving the register.
    return scvalKind(v) == 0 && (v->flags & adrREGISTER);
}

valTYPE Code(scValue* v)
{
    return scvalGetValType(v);
}

bool IsStruct(scValue* v)
{
    const valTYPE c = Code(v);
    // Scripts count as structs here because both have members reachable through `.` and `->`.
    // Member then takes a separate path for valSCRIPT.
    return c == valSTRUCT || c == valSCRIPT;
}

const char* SymName(const scSymbol* s)
{
    // Never returns null, so an error message about a missing or unnamed symbol prints an empty
    // name instead.
    return s && s->name ? s->name : "";
}

[[noreturn]] void OperandError(const char* s, const char* label)
{
    // Error class 4. The caller passes "s" or "" to form the plural. For example,
    // OperandError("s", "[]") reports "Invalid operands to []".
    scERROR(4, "Invalid operand%s to %s", s, label);
}

// Loads a pointer held in storage into a register (the value becomes that
// register, with its type).
void LoadPointer(scValue* v)
{
    // The copy is taken because v is handed to scvalAllocRegister and then rewritten. The MOV
    // reads through the copy's old operand, and the copy is freed afterwards.
    scValue copy = *v;
    const int r = scvalAllocRegister(v);
    ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(r), scvalOperand(&copy));
    scvalFreeValue(&copy);
    // After this, v is a plain register value: flags are reduced to adrREGISTER and the immediate
    // bits are cleared, while its type is left as it was.
    v->address = r;
    v->flags = adrREGISTER;
    v->value.bits = 0;
}

// The value holding an address in a register becomes the object there.
void Dereference(scValue* v)
{
    // The register now stands for the object it points at. The type drops one level, for example
    // from pointer-to-struct to struct.
    v->flags |= adrkREGISTER;
    scvalGoDeeper(&v->type);
}

bool IsArray(scValue* v)
{
    // Typedefs are resolved first, so a typedef of an array still shows its '[' declarator. The
    // first character of the declarator text is what tells an array from a pointer.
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
    // Everything but the plain int type is dropped. This lets address arithmetic and moves of
    // pointers and records run as 32-bit integer operations.
    v->type = sctypPlain(valINT);
}

// ---------------------------------------------------------------- calls in expressions

// Calls one of the functions of a name: registers saved, arguments read,
// the function chosen and called. The current token is "(".
void CallByName(const char* name, scValue* v, scSymbol* object, const scValue* thisValue, const scValue* scriptRec,
                scSymbol* members, bool globals, const char* format, int required)
{
    // Registers in use are pushed before the arguments are read, because reading them compiles
    // code of its own. They are popped after the call.
    ccRegMask saved = scvalPushUsedRegisters();
    scArgs args = scvalReadParameters();
    // Free calls search the global functions, and member calls search the struct's member
    // dictionary. format is the error text used when no overload fits.
    scSymbol* fn = globals ? ccFindGlobalFunction(name, args, format)
                           : scsFindFunction(name, members, nullptr, args, format);
    scValue result;
    // The last argument is true when the caller does not need the result (required is 0).
    scvalCallFunction(fn, &result, object, thisValue, scriptRec, args, !required);
    scvalPopUsedRegisters(saved);
    *v = result;
    // result is a local, so a register it was returned in is re-owned by v. A double spans two
    // registers, so the following register is claimed too when it is in range.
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
    // Script objects get their member's address computed into a fresh register below; plain
    // structs just shift v's address.
    const bool script = Code(v) == valSCRIPT;
    scSymbol* tag = ccTypeTag(&v->type);
    if (!tag)
        scINTERNAL("SubExpr::Struct");
    std::string name;
    // A destructor name is joined from '~' and the next token. Operator names come from
    // scsReadOperatorName, and any other name is the token itself.
    if (Is("~")) {
        Next();
        name = std::string("~") + Tok();
    } else if (Is("operator")) {
        name = scsReadOperatorName();
    } else {
        name = Tok();
    }
    // Names are cut to 63 characters before lookup, so a 70-character member name is searched by
    // its first 63.
    if (name.size() > 63)
        name.resize(63);
    Next();
    if (Is("(")) {
        char format[1024];
        // The object's name is baked into the format, while the doubled %%s become %s for the
        // function finder to fill in, e.g. "%s is not a function member of `obj'.%s".
        std::snprintf(format, sizeof format, "%%s is not a function member of `%s'.%%s", SymName(objectSym));
        // Copies are needed because CallByName overwrites v with the call's result. The script
        // record is passed only for script objects.
        const scValue thisValue = *v;
        const scValue scriptRec = objectRecord;
        CallByName(name.c_str(), v, objectSym, &thisValue, script ? &scriptRec : nullptr, tag->type.sym, false,
                   format, required);
        scValue old = thisValue;
        // The object's register is freed unless the result came back in that same register,
        // because freeing it would then release the result.
        if (!(v->flags & adrREGISTER) || v->address != old.address)
            scvalFreeValue(&old);
        return;
    }
    scSymbol* member = scdicFind(tag->type.sym, name.c_str());
    // Member functions that are not followed by '(' and nested type names are rejected here, so
    // only data members get through.
    if (!member || sctypIsFunction(&member->type) || (member->storage & scSTORE_TYPE))
        scERROR(4, "`%s' is not a member of `%s'", name.c_str(), SymName(objectSym));
    // A member read through a const object is made const as well, for the const checks on
    // assignment and increment.
    const bool constObject = objectSym && (objectSym->type.flags & typCONST);
    if (script) {
        if (!(member->storage & adrSCRIPT))
            scINTERNAL("SubExpr::Struct");
        // For a script, the object is read as an int and moved into a new register r. The member's
        // offset and the object operand are then added to r, and v ends as register r holding an
        // address, owned by v.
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
        // For a plain struct, the member's offset is added to the register holding the object's
        // address, or to the stored address itself. An offset of 0 needs neither.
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
    // Reference members are followed at once, so v denotes the referred object rather than the
    // reference.
    if (sctypIsReference(&v->type))
        scvalDereference(v);
}

// ---------------------------------------------------------------- level 15

void CharConstant(scValue* v)
{
    // t is the token text with its quotes, so t[1] is the first character after the opening quote.
    const char* t = Tok();
    int value;
    // The token made of a quote, a backslash and a quote gives a backslash. A digit starts an
    // octal run ('\101' gives 65). n, r and t give 10, 13 and 9, and any other escaped character
    // stands for itself.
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
        // An unescaped constant must be exactly one character between the quotes, so both '' and
        // 'ab' are rejected.
        if (t[1] == 0 || t[2] != '\'')
            scERROR(1, "too long character constant");
    }
    // The value is narrowed to a signed byte: '\377' (255) becomes -1 and '\400' (256) becomes 0.
    scvalMakeImmidiateInt(v, int32_t(int8_t(uint8_t(value))));
    v->type.flags |= typCONST;
}

void Number(scValue* v)
{
    const char* t = Tok();
    char* end = nullptr;
    // A dot anywhere in the token selects a double, and strtod must consume the whole token.
    if (std::strchr(t, '.')) {
        const double d = std::strtod(t, &end);
        if (!end || *end)
            scERROR(1, "nondigits in number and not hexadecimal");
        scvalMakeImmidiateDouble(v, d);
    } else if (!SmallDecimal(t, v)) {
        const unsigned long long n = std::strtoull(t, &end, 0);
        if (!end || *end)
            scERROR(1, "nondigits in number and not hexadecimal");
        // Values above 32 bits saturate to 0xFFFFFFFF, which is -1 as int32. For example,
        // 4294967296 becomes -1.
        const uint32_t u = n > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(n);
        scvalMakeImmidiateInt(v, int32_t(u));
    }
    v->type.flags |= typCONST;
}

// The implicit `this` of a member function, loaded and dereferenced.
void ThisObject(scValue* v)
{
    // thisSym holds the object's address, so it is loaded into a register and then treated as the
    // object itself.
    scvalFromSymbol(v, g_cc.thisSym);
    LoadPointer(v);
    Dereference(v);
}

int Primary(scValue* v, int required)
{
    const char* t = Tok();
    if (t[0] == '"') {
        // String tokens keep their quotes, and n - 2 strips them. A token shorter than two
        // characters gives an empty text.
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

    // The name is copied before any Next() call, so lookups and messages below can use it after
    // the reader has moved on.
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
                // An unqualified member function is called on the implicit this. This is loaded
                // into its own register, passed as the object, and freed once the call returns.
                scValue self;
                ThisObject(&self);
                self.symbol = g_cc.thisSym;
                CallByName(name.c_str(), v, g_cc.thisSym, &self, nullptr, current->type.sym, false,
                           "`%s' could not be found.%s", required);
                scValue old = self;
                scvalFreeValue(&old);
                return 1;
            }
            // A data member is reached as this plus the member's offset, with the register holding
            // the sum standing for the member.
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
        // A variable followed by '(' is accepted only for a struct, whose operator() is then
        // called. Everything else reports that the name is not a function.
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
        // An indirect value is loaded into a register, and its declared type is put back
        // afterwards.
        if (v->flags & adrINDIRECT) {
            const scType kept = v->type;
            scvalPutToRegister(v, 1);
            v->type = kept;
        }
        return 1;
    }
    // (c) a constructor call written with a struct's name.
    if (!IsPunct(t)) {
        // A type name followed by '(' builds a temporary of that struct and runs the matching
        // constructor on it. The temporary is the expression's value.
        if (scSymbol* tag = sciTryBaseType()) {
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
    // Punctuation, a valid but undeclared name and anything else each get their own error.
    if (IsPunct(t))
        scERROR(1, "Invalid expression separator `%s'", t);
    if (sciIsValidName(t))
        scERROR(4, "`%s' undeclared", t);
    ParseErrorAt(t);
}

// ---------------------------------------------------------------- level 14

void Index(scValue* v, int required)
{
    // Each '[' in a row is handled in turn, so a[i][j] indexes twice, each pass dropping one level
    // of type.
    while (Is("[")) {
        Next();
        scValue index;
        sciReadExpression(&index, 1);
        if (!Is("]"))
            scERROR(1, "`]' expected");
        // A struct on the left uses its operator[] with the index as the argument.
        if (Code(v) == valSTRUCT) {
            if (!scsCallOperator("operator[]", v, &index, nullptr, nullptr, !required))
                OperandError("s", "[]");
            Next();
            continue;
        }
        // A value standing for an address is loaded into a register before it is indexed.
        if (v->flags & adrADDRESS)
            scvalPutToRegister(v, 1);
        if (!IsArray(v) && !IsPointerText(v))
            scERROR(4, "Indexing not table or pointer");
        const valTYPE ic = Code(&index);
        // Index types other than int, char and short, such as double, are converted to int.
        if (ic != valINT && ic != valCHAR && ic != valSHORT)
            scvalConvToInt(&index);
        scType element = v->type;
        scvalGoDeeper(&element);
        // The index is scaled to a byte offset by the element size, using wrapping unsigned
        // arithmetic. A constant index 3 into 4-byte elements folds to 12, while a run-time index
        // gets a MUL unless the size is 0 or 1.
        const int32_t n = sctypSizeOf(&element);
        if (IsConst(&index)) {
            index.value.i = int32_t(uint32_t(index.value.i) * uint32_t(n));
        } else {
            scvalConvToInt(&index);
            scvalPutToRegister(&index, 1);
            if (n != 0 && n != 1)
                scvalEmit(vcpu_MUL, &index, scvalMakeImmidiateInt(nullptr, n));
        }
        // The case is chosen by storage kind: an array in storage, a pointer in storage, or a
        // pointer or constant already reducible to a register.
        const uint32_t kind = scvalKind(v);
        if (IsArray(v) && kind != 0) {
            const uint32_t saved = v->flags;
            scValue base = *v;
            base.flags = saved & ~adrKINDMASK;
            base.value.bits = 0;
            base.value.i = v->address;
            RetypeInt(&base);
            // For an array at an immediate address, not in a register, with a constant offset, the
            // address is moved at compile time: base 100 with offset 12 gives 108. Otherwise the
            // base is added into the index register, which then stands for the element's address.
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
        // v now denotes the element, one level below the array or pointer.
        scvalGoDeeper(&v->type);
        Next();
    }
}

int Postfix(scValue* v, int required)
{
    // A parenthesized expression is a complete operand. It only continues into the postfix loop
    // when '.', '->' or '[' follows.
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
        // The value and symbol before each access are kept for Member's script record and its
        // error messages.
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
            // A pointer in storage, or a constant one, is loaded first, so the dereference works
            // on a register.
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
    // Structs use their operator++ or operator--. The postfix form passes a constant 1 as the
    // extra argument, and the prefix form passes none.
    if (Code(v) == valSTRUCT) {
        scValue one;
        scvalMakeImmidiateInt(&one, 1);
        const std::string name = std::string("operator") + op;
        if (!scsCallOperator(name.c_str(), v, postfix ? &one : nullptr, nullptr, nullptr, !required))
            OperandError("", op);
        return;
    }
    scvalCheckNotConst(v);
    // A kind-0 value is rejected as not an lvalue.
    if (scvalKind(v) == 0)
        scERROR(4, decrement ? "Invalid lvalue in decrement" : "Invalid lvalue in increment");
    scValue one;
    scvalMakeImmidiateInt(&one, 1);
    const int opcode = decrement ? vcpu_SUB : vcpu_ADD;
    // For a postfix increment whose result is needed, v is loaded with the old value while the
    // copy, still naming the storage, is incremented. The copy's register is freed unless it is
    // v's. When the result is unused, the storage is incremented directly.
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
    // For a prefix increment, the storage is incremented first and the new value is loaded only if
    // it is needed.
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
        // ~ takes a level-13 operand, which may itself begin with a unary operator. ! and - take a
        // level-14 (postfix) operand.
        Level(op == "~" ? 13 : 14, v, 1);
        if (Code(v) == valSTRUCT) {
            if (!scsCallOperator(("operator" + op).c_str(), v, nullptr, nullptr, nullptr, !required))
                OperandError("", op.c_str());
            return 1;
        }
        const valTYPE c = Code(v);
        if (op == "!") {
            // A constant ! folds only for integer types: !0 gives 1 and !5 gives 0. Floating
            // constants are rejected.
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
            // A floating value is compared whole against 0.0 with CMPE, and the compare's result
            // is the value of !x.
            if (scIsFloatingValType(c)) {
                // A floating value is tested against 0.0 as a whole.
                scvalPutToRegister(v, 1);
                scValue zero;
                scvalMakeImmidiateDouble(&zero, 0.0);
                scvalEmit(vcpu_CMPE, v, &zero);
                return 1;
            }
            // Integer ! uses NOT, and the result is retyped as plain int.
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
            // ~x is computed as x XOR -1 (all bits set), so ~5 yields -6.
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
                // Negation is done in unsigned arithmetic, so negating INT32_MIN wraps to itself.
                // Fixed values are negated through their integer bits.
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
        // The operand is read at level 14 and then incremented or decremented before it is used.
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
        // Address-of is applied to a level-14 operand only, so &a[i] takes the element's address.
        scvalGetAddress(v, 0);
        return 1;
    }
    if (Is("*")) {
        // Leading stars are counted first, and the operand is then dereferenced that many times,
        // so **p drops two levels of type.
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
            // An array in storage has its first element at the same address, so only the type
            // changes.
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
        // The buffer of scTYPESTR_MAX bytes holds the type text and becomes the string literal's
        // text. The operand is either a type name or an expression, and the expression is freed
        // after its type is taken.
        char* buffer = static_cast<char*>(scAlloc(scTYPESTR_MAX));
        if (scSymbol* type = sciTryTypeBeforeParen()) {
            scvalTypeOfStr(&type->type, nullptr, buffer, scTYPESTR_MAX);
        } else {
            scValue e;
            sciReadExpression(&e, 1);
            scvalTypeOfStr(&e.type, nullptr, buffer, scTYPESTR_MAX);
            scvalFreeValue(&e);
        }
        // An empty type text means neither a type nor a typed expression was found.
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
            // A reference is measured as the type it refers to, so sizeof on an int& gives the
            // size of int.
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
                // A type is a cast only when ')', '*', '&' or '[' follows and the declarator has
                // no name. Otherwise the token position is restored.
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
        // The cast operand is read at level 13, so (int)-x casts the negated value.
        Level(13, v, 1);
        if (v->flags & adrADDRESS)
            scvalPutToRegister(v, 1);
        scvalCastTo(v, type);
        return 1;
    }
    return PostfixWithIncrement(v, required);
}

// A decimal number of up to nine digits (no octal 0 in front) made a
// constant directly; false for every other form, which the library reads.
bool SmallDecimal(const char* t, scValue* v)
{
    // Only tokens that start with 1-9, or the single token "0", qualify. "012" and "0x1F"
    // therefore fall through to strtoull.
    if (!((t[0] >= '1' && t[0] <= '9') || (t[0] == '0' && t[1] == 0)))
        return false;
    uint32_t n = 0;
    int i = 0;
    // At most nine digits are read, so n always fits in 32 bits. 999999999 is folded here, while a
    // ten-digit number leaves t[i] non-zero and returns false.
    for (; i < 9 && t[i] >= '0' && t[i] <= '9'; ++i)
        n = n * 10 + uint32_t(t[i] - '0');
    if (t[i] != 0)
        return false;
    scvalMakeImmidiateInt(v, int32_t(n));
    return true;
}

} // namespace ccexpr
