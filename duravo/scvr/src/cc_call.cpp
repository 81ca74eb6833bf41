// Function calls (argument lists, signature matching, overload resolution,
// argument pushing and the call instructions), class casts through
// one-argument constructors, overloaded operators, stack temporaries, the
// registers saved around calls inside an expression, and the type probes of
// the expression compiler.
#include "duravo/scvr/src/cc_compiler.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace cc;

namespace {

// Gives "" for a null symbol or one without a name, so the error messages that print it never
// receive a null string.
const char* SymName(const scSymbol* s)
{
    return s && s->name ? s->name : "";
}

// A type counts as a reference here only when it is not also a function type. Stripped, SameType
// and the call code all use this test, so a function type is never stripped one level as if it
// were a reference.
bool IsRef(const scType& t)
{
    return sctypIsReference(&t) && !sctypIsFunction(&t);
}

// Works on a copy and returns it, so the caller's type is left as it was.
scType Deeper(scType t)
{
    scvalGoDeeper(&t);
    return t;
}

// Removes exactly one reference level; any other type is returned unchanged.
scType Stripped(const scType* t)
{
    scType r = *t;
    if (IsRef(r))
        scvalGoDeeper(&r);
    return r;
}

// A function type's params text holds the parameter list and then the result's own suffix. The
// result keeps everything after the first ')', so "(...)*" gives "*". When nothing follows, params
// becomes null and the result is the plain base type.
scType ResultTypeOf(const scType* fn)
{
    scType r = *fn;
    const char* p = fn->params;
    const char* close = p ? std::strchr(p, ')') : nullptr;
    r.params = close && close[1] ? const_cast<char*>(close + 1) : nullptr;
    return r;
}

// Not symmetric: a floating `a` (fixed, float or double) matches any number class in `b`, but an
// int `a` never matches a floating `b`. References are stripped on both sides first. With equal
// classes, int through short always match, pointers compare their targets, and structs or scripts
// compare only their sizes. The depth limit of 64 ends the recursion on endless or very deep type
// chains.
bool SameType(scType a, scType b, int depth)
{
    if (depth > 64)
        return false;
    if (IsRef(a))
        return SameType(Deeper(a), b, depth + 1);
    if (IsRef(b))
        return SameType(a, Deeper(b), depth + 1);
    const valTYPE ca = sctypGetValType(&a);
    const valTYPE cb = sctypGetValType(&b);
    if (ca == cb) {
        if (ca >= valINT && ca <= valSHORT)
            return true;
        if (ca == valPOINTER)
            return SameType(Deeper(a), Deeper(b), depth + 1);
        if (ca == valSTRUCT || ca == valSCRIPT)
            return sctypSizeOf(&a) == sctypSizeOf(&b);
        return false;
    }
    const bool aFloating = ca == valFIXED || ca == valFLOAT || ca == valDOUBLE;
    const bool bNumber = cb == valINT || cb == valFIXED || cb == valFLOAT || cb == valDOUBLE;
    return aFloating && bNumber;
}

using TypeTest = bool (*)(const scType*, const scType*);

// Walks a parameter entry at `p` (a handle and an optional default);
// returns the parameter symbol and the default record.
scSymbol* ReadEntry(const char*& p, scValue** def, const char* label)
{
    // scsReadHandle reports in `end` how far it read. An unmoved `end` or a null symbol means the
    // list is malformed, and the caller's label names the internal error.
    const char* end = nullptr;
    scSymbol* param = static_cast<scSymbol*>(scsReadHandle(p, &end));
    if (end == p || !param)
        scINTERNAL(label);
    p = end;
    // Cleared first, so a caller that asks for the default always sees null when the entry has
    // none.
    if (def)
        *def = nullptr;
    if (*p == '=') {
        scValue* d = static_cast<scValue*>(scsReadHandle(p + 1, &end));
        if (def)
            *def = d;
        p = end;
    }
    return param;
}

// Builds the call as "name(type,type)" from the argument types, cut to 255 characters for the
// error text.
std::string CallDescription(const char* name, const scArgs& args)
{
    std::string text = name ? name : "";
    text += "(";
    char buffer[512];
    for (int i = 0; i < args.count; ++i) {
        if (i)
            text += ",";
        scvalTypeOfStr(&args.v[i].type, nullptr, buffer, sizeof buffer);
        text += buffer;
    }
    text += ")";
    if (text.size() > 255)
        text.resize(255);
    return text;
}

// One declaration per line, each after a newline, cut at 1023 characters. The buffer is static, so
// the function is not reentrant.
std::string Declarations(const std::vector<scSymbol*>& symbols)
{
    std::string text;
    static char buffer[scTYPESTR_MAX];
    for (scSymbol* s : symbols) {
        scvalTypeOfStr(&s->type, s->name, buffer, sizeof buffer);
        text += "\n";
        text += buffer;
        if (text.size() > 1023) {
            text.resize(1023);
            break;
        }
    }
    return text;
}

// Two passes: exact matches first (wide 0), and compatible ones (wide 1) only when the exact pass
// found none. Exact matches therefore win over conversions. Several matches in the same pass is an
// ambiguity error that lists them. With no match, a null format returns null quietly; otherwise
// the format receives the call text and then the candidate list, as in "Suitable `%s' could not be
// found.%s".
scSymbol* FindAmong(const char* name, const std::vector<scSymbol*>& pool, const scArgs& args, const char* format)
{
    std::vector<scSymbol*> found;
    for (int wide = 0; wide < 2 && found.empty(); ++wide)
        for (scSymbol* s : pool)
            if (sctypIsFunction(&s->type) && scsFunctionOK_Params(s, args, wide))
                found.push_back(s);
    if (found.size() == 1)
        return found[0];
    if (found.size() > 1) {
        const std::string call = CallDescription(name, args);
        const std::string list = Declarations(found);
        scERROR(4, "Unable to decide which of %d candidates for function '%s' to use:%s", int(found.size()),
                call.c_str(), list.c_str());
    }
    if (!format)
        return nullptr;
    const std::string call = CallDescription(name, args);
    std::string list;
    if (!pool.empty())
        list = "\nPossible candidates:" + Declarations(pool);
    if (list.size() > 1023)
        list.resize(1023);
    char message[kScErrorMsgSize];
    std::snprintf(message, sizeof message, format, call.c_str(), list.c_str());
    scERROR(4, "%s", message);
}

// Collects the functions of that name from both chains, with those of `first` ahead of those of
// `second`. A null name gives an empty pool.
std::vector<scSymbol*> Chains(const char* name, scSymbol* first, scSymbol* second)
{
    std::vector<scSymbol*> pool;
    if (!first) {
        first = second;
        second = nullptr;
    }
    for (scSymbol* chain : {first, second})
        for (scSymbol* s = chain; s; s = s->next)
            if (s->name && name && std::strcmp(s->name, name) == 0)
                pool.push_back(s);
    return pool;
}

// The tag of the class an object value belongs to (through one pointer).
scSymbol* ClassOf(const scValue* v)
{
    if (!v)
        return nullptr;
    scType t = v->type;
    sctypResolveTypedef(&t);
    if (t.params && t.params[0] == '*')
        scvalGoDeeper(&t);
    return ccTypeTag(&t);
}

// The nearest script type from a class outwards.
scSymbol* EnclosingScript(scSymbol* cls)
{
    // The walk starts with `cls` itself, so a script type returns itself.
    for (scSymbol* s = cls; s; s = s->owner)
        if ((s->type.flags & typTYPE) == typSCRIPT)
            return s;
    return nullptr;
}

// Pushes the argument values (right to left) with their conversions;
// returns the bytes pushed.
int32_t PushParameters(scSymbol* function, scArgs args)
{
    // Reads one formal entry per actual argument until "..." marks the rest as variadic. An extra
    // argument that meets ')' is the "too many" error. Without "...", the remaining formals must
    // all have defaults, and their default values are added to the argument list.
    const char* p = function->type.params;
    if (!p || *p != '(')
        scINTERNAL("scvalPushParameters1:*x=='('");
    ++p;
    std::vector<scValue> values(args.v, args.v + args.count);
    std::vector<scSymbol*> params;
    bool tail = false;
    for (int i = 0; i < args.count; ++i) {
        if (std::strncmp(p, "...", 3) == 0) {
            tail = true;
            break;
        }
        if (*p == ')')
            scERROR(4, "Too many parameters to function `%s'", SymName(function));
        params.push_back(ReadEntry(p, nullptr, "scvalPushParameters:*x==','||*x==')'"));
        if (*p == ',')
            ++p;
        else if (*p != ')')
            scINTERNAL("scvalPushParameters:*x==','||*x==')'");
    }
    if (!tail) {
        while (*p && *p != ')' && std::strncmp(p, "...", 3) != 0) {
            scValue* def = nullptr;
            scSymbol* param = ReadEntry(p, &def, "scvalPushParameters:*x==','||*x==')'");
            if (!def)
                scINTERNAL("scvalPushParameters:*x=='='");
            params.push_back(param);
            values.push_back(*def);
            if (*p == ',')
                ++p;
        }
    }
    // Struct references whose argument type differs get their class cast before any push, with
    // destroyLater set, so each temporary is registered and later destroyed. The pushing loop then
    // only sees values of the right class.
    const size_t fixedCount = params.size();
    for (size_t i = 0; i < fixedCount && i < values.size(); ++i) {
        const scType& pt = params[i]->type;
        if (!SameType(values[i].type, pt, 0) && IsRef(pt) && sctypGetValType(&pt) == valSTRUCT) {
            if (!scsDoClassCast(&pt, &values[i], 1))
                scINTERNAL("scvalPushParameters:scsDoClassCast(&formal[z],v,true)");
        }
    }

    // Pushes from the last value to the first. The byte count is the drop in g_cc.sp, so a double
    // adds 8.
    int32_t bytes = 0;
    for (size_t k = values.size(); k-- > 0;) {
        scValue v = values[k];
        const bool fixed = k < fixedCount;
        // Floats travel as doubles, except to a reference parameter, which
        // takes the float's own storage (a converted copy would hand the
        // callee a temporary, and its writes would be lost).
        if (scvalGetValType(&v) == valFLOAT && !(fixed && IsRef(params[k]->type)))
            scvalConvToDouble(&v);
        ArrayToPointer(&v);
        if (fixed) {
            const scType& pt = params[k]->type;
            if (IsRef(pt)) {
                // Kind 0 is a value with no storage, such as a constant or a register result. It
                // has no address to pass, so it is first moved into an unregistered stack slot.
                if (scvalKind(&v) == 0) {
                    // A reference to a value that has no storage: the value
                    // is given a slot of its own first.
                    scType base = Stripped(&pt);
                    scValue slot;
                    scvalMakeTemporary(&base, &slot, &base, 1);
                    scValue model;
                    model.type = base;
                    if (!scvalMakeCompatible(&v, &model))
                        scERROR(4, "Incompatible type for parameter %d to function %s", int(k) + 1,
                                SymName(function));
                    if (v.flags & adrADDRESS)
                        scvalPutToRegister(&v, 1);
                    scvalEmit(vcpu_MOV, &slot, &v);
                    scvalFreeValue(&v);
                    v = slot;
                }
                scValue model;
                model.type = pt;
                if (!scvalMakeCompatible(&v, &model))
                    scERROR(4, "Incompatible type for parameter %d to function %s", int(k) + 1, SymName(function));
                // The flag makes ccPush send the address instead of the contents. It is cleared
                // again before the value is freed.
                v.flags |= adrADDRESS;
                ccPush(&v);
                v.flags &= ~adrADDRESS;
                bytes += 4;
                scvalFreeValue(&v);
                continue;
            }
            scValue model;
            model.type = pt;
            if (!scvalMakeCompatible(&v, &model))
                scERROR(4, "Incompatible type for parameter %d to function %s", int(k) + 1, SymName(function));
            // A struct passed by value may be built in place by a one-argument constructor. The
            // temporary the cast makes on the stack then is the argument, and its size is counted
            // from the drop in sp.
            if (ccIsStructValue(&pt)) {
                const int32_t spBefore = g_cc.sp;
                if (scsDoClassCast(&pt, &v, 0)) {
                    bytes += spBefore - g_cc.sp;
                    continue;
                }
            }
        }
        const valTYPE code = scvalGetValType(&v);
        if (code == valSTRUCT || code == valSCRIPT) {
            const int32_t size = scvalSizeOf(&v);
            // Structs are copied onto the stack, rounded up to 4 and at least 4 bytes, so a 6-byte
            // struct takes 8. The target address is SP plus StackBase, placed in a register for
            // the COPY. The register's owner is then cleared, leaving it free for the next use.
            const int32_t size4 = ccAlign4(size < 4 ? 4 : size);
            ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(vcpuR_CopyLength), vcpuOperand::Imm(size));
            ccSubSP(size4);
            scValue place;
            const int r = scvalAllocRegister(&place);
            ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(r), vcpuOperand::Reg(vcpuR_SP));
            ccEmitRaw(vcpu_ADD, vcpuOperand::Reg(r), vcpuOperand::Reg(vcpuR_StackBase));
            ccEmitRaw(vcpu_COPY, vcpuOperand::MemReg(adrkREGISTER, r), scvalOperand(&v));
            g_scRegisters[r].owner = nullptr;
            bytes += size4;
            scvalFreeValue(&v);
            continue;
        }
        if (code == valVOID)
            scERROR(4, "Incompatible type for parameter %d to function %s", int(k) + 1, SymName(function));
        const int32_t before = g_cc.sp;
        ccPush(&v);
        bytes += before - g_cc.sp;
        scvalFreeValue(&v);
    }
    return bytes;
}

} // namespace

// ---------------------------------------------------------------- argument lists

scArgs ccMakeArgs(int count)
{
    // Makes count + 1 entries, each constructed in place. The last one is a terminator with flags
    // 0 and type flags 15.
    scArgs a;
    a.count = count;
    a.v = static_cast<scValue*>(scAlloc(sizeof(scValue) * size_t(count + 1)));
    for (int i = 0; i <= count; ++i)
        new (&a.v[i]) scValue();
    a.v[count].flags = 0;
    a.v[count].type.flags = 15;
    return a;
}

// Expects the current token to be "(". It reads comma-separated subexpressions until ")" and stops
// there without consuming it, so the caller still sees ")". More than scMAX_ARGS arguments is an
// error.
scArgs scvalReadParameters()
{
    if (!Is("("))
        scINTERNAL("scvalReadParameters:lexeq(\"(\")");
    Next();
    std::vector<scValue> list;
    while (!Is(")")) {
        if (list.size() >= size_t(scMAX_ARGS))
            scERROR(4, "Too many arguments (more than %d)", scMAX_ARGS);
        scValue v;
        sciReadSubExp(1, &v, 1);
        list.push_back(v);
        if (Is(",")) {
            Next();
            continue;
        }
        if (!Is(")"))
            ParseErrorAt(Tok());
    }
    scArgs args = ccMakeArgs(int(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
        args.v[i] = list[i];
    return args;
}

// ---------------------------------------------------------------- matching

bool sctypSameType(const scType* a, const scType* b)
{
    // Keeps SameType's argument order, so the result is not symmetric: `a` is the side that may be
    // floating.
    return SameType(*a, *b, 0);
}

// `a` is the parameter and `b` the argument; both are stripped of one reference first. Two
// pointers are compatible when either one points to void or their targets are the same. A struct
// parameter accepts anything one of its one-argument constructors can take, unless class casts are
// switched off.
bool sctypCompatible(const scType* a, const scType* b)
{
    const scType x = Stripped(a);
    const scType y = Stripped(b);
    if (SameType(x, y, 0))
        return true;
    const valTYPE cx = sctypGetValType(&x);
    const valTYPE cy = sctypGetValType(&y);
    if (cx == valPOINTER && cy == valPOINTER) {
        const scType dx = Deeper(x), dy = Deeper(y);
        if (sctypGetValType(&dx) == valVOID || sctypGetValType(&dy) == valVOID)
            return true;
        return SameType(dx, dy, 0);
    }
    if (cx == valSTRUCT && !g_cc.noClassCast)
        return scsCanClassCast(&x, &y) != 0;
    return false;
}

// Returns 1 when the arguments fit the formals, exactly (wide 0) or by sctypCompatible (wide 1). A
// "..." accepts every remaining argument. Formals left over after the arguments must all have
// defaults and end at ')'. For example, formals (int, int=5) fit one int argument, while a "..."
// after a defaulted formal makes the call fail.
int scsFunctionOK_Params(scSymbol* function, const scArgs& args, int wide)
{
    const char* p = function->type.params;
    if (!p || *p != '(')
        scINTERNAL("scsFunctionOK:x&&*x=='('");
    ++p;
    for (int i = 0; i < args.count; ++i) {
        if (std::strncmp(p, "...", 3) == 0)
            return 1;
        if (*p == ')')
            return 0;
        scSymbol* param = ReadEntry(p, nullptr, "scsFunctionOK:xs");
        const bool ok = wide ? sctypCompatible(&param->type, &args.v[i].type)
                             : sctypSameType(&param->type, &args.v[i].type);
        if (!ok)
            return 0;
        if (*p == ',')
            ++p;
        else if (*p != ')')
            scINTERNAL("scsFunctionOK:*x==','||*x==')'");
    }
    if (*p == ')' || std::strncmp(p, "...", 3) == 0)
        return 1;
    for (;;) {
        scValue* def = nullptr;
        ReadEntry(p, &def, "scsFunctionOK:xs");
        if (!def)
            return 0;
        if (*p == ',')
            ++p;
        else if (*p != ')')
            scINTERNAL("scsFunctionOK:*x==','||*x==')'");
        if (*p == ')')
            return 1;
        if (std::strncmp(p, "...", 3) == 0)
            return 0;
    }
}

// Compares two parameter lists entry by entry with SameType, ignoring defaults. Both lists must
// end together, and "..." must stand at the same place in both.
int scsFunctionOK(const scType* a, const scType* b)
{
    const char* p = a->params;
    const char* q = b->params;
    if (!p || !q || *p != '(' || *q != '(')
        return 0;
    ++p;
    ++q;
    for (;;) {
        const bool endP = *p == ')', endQ = *q == ')';
        if (endP || endQ)
            return endP && endQ;
        const bool dotsP = std::strncmp(p, "...", 3) == 0, dotsQ = std::strncmp(q, "...", 3) == 0;
        if (dotsP || dotsQ) {
            if (!(dotsP && dotsQ))
                return 0;
            p += 3;
            q += 3;
            continue;
        }
        scSymbol* x = ReadEntry(p, nullptr, "scsFunctionOK:xs");
        scSymbol* y = ReadEntry(q, nullptr, "scsFunctionOK:xs");
        if (!SameType(x->type, y->type, 0))
            return 0;
        if (*p == ',')
            ++p;
        if (*q == ',')
            ++q;
    }
}

scSymbol* scsFindFunction(const char* name, scSymbol* first, scSymbol* second, const scArgs& args,
                          const char* errorFormat)
{
    // A null errorFormat makes a failed search return null rather than report it.
    return FindAmong(name, Chains(name, first, second), args, errorFormat);
}

scSymbol* ccFindGlobalFunction(const char* name, const scArgs& args, const char* errorFormat)
{
    // When ccGlobalAll knows no such name, an empty pool is searched, so the error (when a format
    // is given) comes without a candidate list.
    const std::vector<scSymbol*>* all = ccGlobalAll(name);
    static const std::vector<scSymbol*> none;
    return FindAmong(name, all ? *all : none, args, errorFormat);
}

namespace {

// At most one function of the pool may have this exact parameter list; a second one is an error.
// None gives null.
scSymbol* SameAmong(const char* name, const std::vector<scSymbol*>& pool, const scType* type)
{
    scSymbol* found = nullptr;
    for (scSymbol* s : pool) {
        if (!sctypIsFunction(&s->type) || !scsFunctionOK(&s->type, type))
            continue;
        if (found)
            scERROR(4, "Too many same functions '%s'", name);
        found = s;
    }
    return found;
}

} // namespace

scSymbol* scsFindSameFunction(const char* name, scSymbol* first, scSymbol* second, const scType* type)
{
    return SameAmong(name, Chains(name, first, second), type);
}

scSymbol* ccFindSameGlobalFunction(const char* name, const scType* type)
{
    const std::vector<scSymbol*>* all = ccGlobalAll(name);
    if (!all)
        return nullptr;
    return SameAmong(name, *all, type);
}

// ---------------------------------------------------------------- calls

void scvalCallFunction(scSymbol* function, scValue* result, scSymbol* object, const scValue* thisValue,
                       const scValue* scriptObject, scArgs args, int discard)
{
    if (!function)
        scINTERNAL("scvalCallFunction:sym");
    const bool imported = (function->storage & adrINDIRECT) != 0;
    // The class comes from the `this` value or else from `object`: a type symbol is itself the
    // class, and any other symbol gives its type's tag.
    scSymbol* cls = ClassOf(thisValue);
    if (!cls && object) {
        if (object->storage & scSTORE_TYPE)
            cls = object;
        else
            cls = ccTypeTag(&object->type);
    }
    // An imported function whose adr is -1 has no import entry yet, so one is added, with the
    // class only when the call is made on an object.
    if (imported && function->adr == -1)
        scvalAddImport(function, (thisValue || object) ? cls : nullptr);
    if (!sctypIsFunction(&function->type))
        scERROR(4, "Symbol `%s' is not a function", SymName(function));

    const scType resultType = ResultTypeOf(&function->type);
    const bool structResult = ccIsStructValue(&resultType);
    scValue temp;
    uint32_t kind = 0;
    // A struct result is built in a registered temporary made before the arguments are pushed. Its
    // size picks the kind code: 1 gives 2, 2 gives 3, 4 gives 4, 8 gives 5, and any other size
    // gives 1.
    if (structResult) {
        const int32_t size = scvalMakeTemporary(&resultType, &temp, &resultType, 0);
        kind = size == 1 ? 2 : size == 2 ? 3 : size == 4 ? 4 : size == 8 ? 5 : 1;
    }

    int32_t bytes = PushParameters(function, args);

    const bool scriptMember = (function->storage & adrSCRIPT) != 0;
    scSymbol* script = EnclosingScript(cls);
    // The hidden pointers are pushed after the visible arguments: first `this`, then the result's
    // address, then the script object. The last one pushed sits nearest the stack pointer. `this`
    // goes as its value when it is already a pointer, and otherwise by address, which needs
    // storage.
    const bool member = thisValue != nullptr && !scriptMember;
    if (member && !script) {
        scValue self = *thisValue;
        sctypResolveTypedef(&self.type);
        if (self.type.params && self.type.params[0] == '*') {
            ccPush(&self);
        } else {
            if (scvalKind(&self) == 0)
                scERROR(4, "%s", "this is invalid(?)");
            self.flags |= adrADDRESS;
            ccPush(&self);
        }
        bytes += 4;
    }
    if (structResult) {
        scValue place = temp;
        place.flags |= adrADDRESS;
        ccPush(&place);
        bytes += 4;
    }
    if (scriptMember) {
        if (!scriptObject || !scriptObject->symbol)
            scERROR(4, "Invalid script '%s' access", script ? SymName(script) : "");
        scValue obj = *scriptObject;
        obj.flags |= adrADDRESS;
        ccPush(&obj);
        bytes += 4;
    }
    // Bytes are packed into the CALLEX flags below the other bits, so a larger total cannot be
    // encoded.
    if (bytes > int32_t(scCALL_BytesMask))
        scERROR(4, "Too many parameters to function `%s'", SymName(function));

    if (!imported && !scriptMember) {
        vcpu_Align();
        const uint32_t at = vcpu_CodePosition();
        // The immediate carries the old adr. When the function has no address yet, adr is then set
        // to this call's position, negated. The call sites of an unplaced function thus link back
        // one to the next through their operands.
        ccEmitRaw(vcpu_CALL, vcpuOperand::Imm(function->adr));
        if (function->adr < 0 && !g_cc.provisional)
            function->adr = -int32_t(at);
        ccAddSP(bytes);
    } else if (scriptMember) {
        ccEmitRaw(vcpu_CALLEX, vcpuOperand::Imm(function->adr), vcpuOperand::Imm(int32_t(uint32_t(bytes) | scCALL_Script)));
        // Only the compiler's count of the stack is moved back here; no instruction is emitted to
        // drop the arguments.
        g_cc.sp += bytes;
    } else {
        const valTYPE rc = sctypGetValType(&resultType);
        uint32_t flags = uint32_t(bytes);
        if (rc == valVOID && !IsRef(resultType))
            flags |= scCALL_Discard;
        if ((rc == valFLOAT || rc == valDOUBLE) && !IsRef(resultType))
            flags |= scCALL_Double;
        if (member)
            flags |= scCALL_This;
        flags |= kind << scCALL_KindShift;
        // The low four bits of the function's first value word go in as the dispatcher number.
        flags |= uint32_t(function->val.words[0] & 15) << scCALL_DispatcherShift;
        ccEmitRaw(vcpu_CALLEX, vcpuOperand::Mem(adrkREGISTER, function->adr), vcpuOperand::Imm(int32_t(flags)));
        g_cc.sp += bytes;
    }

    if (structResult) {
        *result = temp;
        result->type = resultType;
        return;
    }
    *result = scValue{};
    result->type = resultType;
    const valTYPE rc = sctypGetValType(&resultType);
    if (rc == valVOID && !IsRef(resultType)) {
        result->flags = 0;
        result->symbol = function;
        return;
    }
    // A pair is two registers. A double result always takes one, and a float only from an imported
    // function; a script's own float stays in a single register.
    bool pair = !IsRef(resultType) && (rc == valDOUBLE || (rc == valFLOAT && imported));
    if (pair && rc == valFLOAT)
        result->type = sctypPlain(valDOUBLE); // host functions give floats as doubles
    // A discarded result is marked as register 0 without allocating a register or emitting a copy.
    if (discard) {
        result->address = 0;
        result->flags = adrREGISTER;
    } else {
        const int r = pair ? scvalAllocDoubleRegister(result) : scvalAllocRegister(result);
        ccEmitRaw(pair ? vcpu_DMOV : vcpu_MOV, vcpuOperand::Reg(r), vcpuOperand::Reg(0));
        result->address = r;
        result->flags = adrREGISTER;
    }
    result->symbol = function;
    if (IsRef(resultType))
        scvalDereference(result);
}

// ---------------------------------------------------------------- classes

int32_t scvalMakeTemporary(const scType* type, scValue* out, const scType* declared, int doNotRegister)
{
    // Refuses a block larger than ccMAX_LOCAL, or one that would take sp below four times
    // ccMAX_LOCAL under the frame. A 4-byte block is made by pushing 0, so it starts zeroed.
    const int32_t size = sctypSizeOf(type);
    if (size > ccMAX_LOCAL || int64_t(g_cc.sp) - size < -int64_t(ccMAX_LOCAL) * 4)
        scERROR(2, "Local data too large (more than %d bytes)", int(ccMAX_LOCAL));
    const int32_t size4 = ccAlign4(size);
    if (size4 == 4)
        ccPushOp(vcpuOperand::Imm(0));
    else
        ccSubSP(size4);
    if (int64_t(g_cc.stackSize) < int64_t(size4) * 4)
        g_cc.stackSize = size4 * 4;
    // The symbol sits at the new sp with the declared type, which may differ from `type`, the type
    // used for the size. Unless doNotRegister is set, it joins g_cc.temps so ccFlushTemporaries
    // can destroy it. The unrounded size is returned.
    scSymbol* sym = new (scAlloc(sizeof(scSymbol))) scSymbol();
    sym->adr = g_cc.sp;
    sym->storage = scSTORE_LOCAL;
    sym->type = *declared;
    scvalFromSymbol(out, sym);
    if (!doNotRegister)
        scdicPush(g_cc.temps, sym);
    return size;
}

int scsCanClassCast(const scType* target, const scType* source)
{
    if (g_cc.noClassCast)
        return 0;
    const scType t = Stripped(target);
    if (sctypGetValType(&t) != valSTRUCT)
        return 0;
    scSymbol* tag = ccTypeTag(&t);
    if (!tag)
        scINTERNAL("scsCanClassCast:_this");
    // Tests with a register value of the source type, as no real value exists here.
    scArgs one = ccMakeArgs(1);
    one.v[0].type = *source;
    one.v[0].flags = adrREGISTER;
    // Class casts are off during the constructor search, so a constructor's parameter cannot
    // itself be reached through another cast. Conversions never chain.
    ++g_cc.noClassCast;
    scSymbol* ctor = scsFindFunction(tag->name, tag->type.sym, nullptr, one, nullptr);
    --g_cc.noClassCast;
    return ctor != nullptr;
}

int scsDoClassCast(const scType* target, scValue* value, int destroyLater)
{
    const scType t = Stripped(target);
    if (sctypGetValType(&t) != valSTRUCT)
        return 0;
    scSymbol* tag = ccTypeTag(&t);
    if (!tag)
        scINTERNAL("scsCanClassCast:_this");
    // The real value is the constructor's argument, so it is consumed by the call.
    scArgs one = ccMakeArgs(1);
    one.v[0] = *value;
    ++g_cc.noClassCast;
    scSymbol* ctor = scsFindFunction(tag->name, tag->type.sym, nullptr, one, nullptr);
    --g_cc.noClassCast;
    if (!ctor)
        return 0;
    scValue temp;
    // destroyLater decides whether the temporary is registered for destruction at the next flush.
    scvalMakeTemporary(&t, &temp, &t, destroyLater ? 0 : 1);
    ccRegMask saved = scvalPushUsedRegisters();
    const scValue self = temp;
    scValue r;
    // The temporary's symbol and value act as `this`, so the constructor builds the object in
    // place.
    scvalCallFunction(ctor, &r, temp.symbol, &self, nullptr, one, 0);
    scvalPopUsedRegisters(saved);
    *value = temp;
    value->type = t;
    return 1;
}

int scsCallOperator(const char* name, scValue* object, scValue* a1, scValue* a2, scValue* a3, int discard)
{
    scSymbol* tag = ccTypeTag(&object->type);
    // Returns 0 when the class has no member of that name, leaving the caller free to use the
    // built-in operator.
    if (!tag || !scdicFind(tag->type.sym, name))
        return 0;
    // The count follows the last argument given.
    const int count = a3 ? 3 : a2 ? 2 : a1 ? 1 : 0;
    scArgs args = ccMakeArgs(count);
    if (a1)
        args.v[0] = *a1;
    if (a2)
        args.v[1] = *a2;
    if (a3)
        args.v[2] = *a3;
    // Live registers are saved before the search and the call, and restored after.
    ccRegMask saved = scvalPushUsedRegisters();
    scSymbol* fn = scsFindFunction(name, tag->type.sym, nullptr, args, "Suitable `%s' could not be found.%s");
    const scValue self = *object;
    scValue result;
    scvalCallFunction(fn, &result, object->symbol, &self, nullptr, args, discard);
    scvalPopUsedRegisters(saved);
    scValue old = self;
    *object = result;
    // The old object is freed unless the result reuses its very register.
    if (!((object->flags & adrREGISTER) && object->address == old.address))
        scvalFreeValue(&old);
    // The register owners pointed at the local `result`. They now point at `*object`, and for a
    // double held in a register pair at the second register as well.
    if ((object->flags & adrREGISTER) && object->address >= scREG_FIRST && object->address <= scREG_LAST) {
        g_scRegisters[object->address].owner = object;
        if (scvalKind(object) == 0 && scvalGetValType(object) == valDOUBLE && object->address + 1 <= scREG_LAST)
            g_scRegisters[object->address + 1].owner = object;
    }
    return 1;
}

// ---------------------------------------------------------------- registers around calls

ccRegMask scvalPushUsedRegisters()
{
    ccRegMask mask;
    // Only registers with an owner are pushed, up to `high` but never past scREG_LAST. Each one's
    // stack slot is recorded for the case where the pops cannot be used.
    const int high = g_scRegisters.high < scREG_LAST + 1 ? g_scRegisters.high : scREG_LAST + 1;
    for (int r = 0; r < high; ++r) {
        if (!g_scRegisters.entry[r].owner)
            continue;
        ccPushOp(vcpuOperand::Reg(r));
        mask.regs.push_back(uint8_t(r));
        mask.slots.push_back(g_cc.sp);
    }
    mask.spAfter = g_cc.sp;
    return mask;
}

void scvalPopUsedRegisters(const ccRegMask& mask)
{
    // An empty mask pushed nothing, so there is nothing to restore.
    if (mask.regs.empty())
        return;
    // With sp unchanged, the pushes are undone by pops in reverse order.
    if (g_cc.sp == mask.spAfter) {
        for (size_t i = mask.regs.size(); i-- > 0;)
            ccPopReg(mask.regs[i]);
        return;
    }
    // Something was left on the stack above the saved registers (a
    // temporary made inside the call): they are read back from their slots,
    // which stay until the statement gives its stack back.
    for (size_t i = mask.regs.size(); i-- > 0;)
        ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(mask.regs[i]), vcpuOperand::Mem(adrkFRAME, mask.slots[i]));
}

// ---------------------------------------------------------------- temporaries

void ccFlushTemporaries(scSymbol* mark, int32_t spMark, bool releaseStack)
{
    std::vector<scSymbol*> dying;
    // temps is walked from its newest entry down to `mark`. Only entries with a destructor are
    // kept, and they are destroyed newest first.
    for (scSymbol* s = g_cc.temps->first; s && s != mark; s = s->next)
        if (ccHasDestructor(&s->type))
            dying.push_back(s);
    // The list is cut back to `mark` before any destructor call is emitted.
    g_cc.temps->first = mark;
    if (!dying.empty()) {
        ccRegMask saved = scvalPushUsedRegisters();
        for (scSymbol* s : dying) {
            scValue object;
            scvalFromSymbol(&object, s);
            ccDestroyObject(s, &object);
        }
        scvalPopUsedRegisters(saved);
    }
    // The stack is given back only when asked, and only when sp lies below `spMark`.
    if (releaseStack && g_cc.sp < spMark)
        ccAddSP(spMark - g_cc.sp);
}

// ---------------------------------------------------------------- type probes

scSymbol* sciTryTypeName()
{
    // Steps back one token to try a type name from there. On failure it restores the position and
    // moves forward again, leaving the lexer where it was.
    Unget();
    const Pos at = Save();
    scSymbol* type = scsReadTypeName();
    if (!type) {
        Restore(at);
        Next();
    }
    return type;
}

scSymbol* sciTryBaseType()
{
    const char* name = Tok();
    scSymbol* current = ccCurrentStructure();
    // Inside a structure, its own name and its nested types come first. A nested type of that name
    // that is not a struct kind gives null, even when a global one exists.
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
    // A typedef of a plain struct gives its tag. A typedef with a suffix, such as a pointer, is no
    // base type.
    return (t.params && t.params[0]) ? nullptr : ccTypeTag(&t);
}

// Succeeds only when a type name is followed at once by ")", as in a cast. On success ")" is the
// current token; otherwise the lexer goes back to where it was.
scSymbol* sciTryTypeBeforeParen()
{
    Unget();
    const Pos at = Save();
    scSymbol* type = scsReadTypeName();
    if (type) {
        Next();
        if (Is(")"))
            return type;
    }
    Restore(at);
    Next();
    return nullptr;
}
