// Definitions of variables and functions: placement of globals, locals and
// statics, function bodies with their parameter frames, the initialisation
// routine's chain, destructor calls at the end of a scope, and the two
// expression-statement entries.
#include "duravo/scvr/src/cc_compiler.h"
#include "duravo/scvr/src/image.h"

#include <cstring>
#include <string>
#include <vector>

using namespace cc;

namespace {

// Writes the handle text of p into a 32-byte stack buffer and returns it as a std::string;
// MergeSignatures uses it to put handles back into a parameter list.
std::string Handle(const void* p)
{
    char buf[32];
    scsWriteHandle(buf, sizeof buf, p);
    return buf;
}

// The result type of a function type (the declarator after its ")").
scType ResultType(const scType* fn)
{
    // Copies the whole type, then moves params past the first ")" of a "(...)" declarator. For
    // example, "(a,b)*" leaves "*", while "(a,b)" leaves an empty rest, so params becomes null,
    // which is a plain value type.
    scType r = *fn;
    const char* p = fn->params;
    if (p && *p == '(') {
        const char* close = std::strchr(p, ')');
        // Without a ")", the rest is taken as empty, so the result has no declarator.
        p = close ? close + 1 : p + std::strlen(p);
        r.params = *p ? const_cast<char*>(p) : nullptr;
    }
    return r;
}

// Splits a qualified name "A.B.f" into the struct it names and the member.
scSymbol* ResolveQualified(const char* qualified, std::string& member)
{
    std::string rest = qualified;
    size_t dot = rest.find('.');
    // The first segment is looked up among the listed types. A later segment counts only when it
    // names a type inside the previous one; otherwise tag becomes null and the loop stops.
    scSymbol* tag = scdicFind(g_cc.types->first, rest.substr(0, dot).c_str());
    rest = rest.substr(dot + 1);
    while ((dot = rest.find('.')) != std::string::npos && tag) {
        scSymbol* inner = scdicFind(tag->type.sym, rest.substr(0, dot).c_str());
        tag = inner && (inner->storage & scSTORE_TYPE) ? inner : nullptr;
        rest = rest.substr(dot + 1);
    }
    // For "A.B.f" the result is B found inside A, with member "f". The tag is null when any link
    // is missing.
    member = rest;
    return tag;
}

// A definition of an earlier declared function: the parameter names (and the
// defaults it gives) of the definition, the defaults of the declaration
// where the definition gives none.
char* MergeSignatures(const char* declared, const char* defined)
{
    // With either list absent, the definition's list is used unchanged.
    if (!declared || !defined)
        return const_cast<char*>(defined);
    // n counts the definition's parameters. Only those indices look for a default in the
    // declaration.
    const int n = scsParamCount(defined);
    std::string out = "(";
    const char* p = defined + 1;
    int index = 0;
    while (*p && *p != ')') {
        if (std::strncmp(p, "...", 3) == 0) {
            out += "...";
            p += 3;
            continue;
        }
        if (*p == ',') {
            out += ',';
            ++p;
            continue;
        }
        const char* end = nullptr;
        void* handle = scsReadHandle(p, &end);
        // An unreadable handle ends the merge, and the definition's list is kept as it was.
        if (end == p)
            return const_cast<char*>(defined);
        out += Handle(handle);
        p = end;
        // A default written in the definition wins over the declaration's. For example, declared
        // "(h1=d1,h2=d2)" and defined "(k1,k2=e2)" give "(k1=d1,k2=e2)".
        if (*p == '=') {
            void* def = scsReadHandle(p + 1, &end);
            out += "=" + Handle(def);
            p = end;
        } else if (index < n) {
            // The declaration's default for this parameter, when it has one.
            const char* q = declared + 1;
            // Walks the declaration's parameters up to the same position, skipping the defaults of
            // earlier ones. It stops at "...", at an unreadable handle or at the end.
            for (int i = 0; *q && *q != ')'; ++i) {
                const char* e = nullptr;
                if (std::strncmp(q, "...", 3) == 0)
                    break;
                scsReadHandle(q, &e);
                if (e == q)
                    break;
                q = e;
                if (*q == '=') {
                    void* def = scsReadHandle(q + 1, &e);
                    if (i == index)
                        out += "=" + Handle(def);
                    q = e;
                }
                if (i == index)
                    break;
                if (*q == ',')
                    ++q;
            }
        }
        ++index;
    }
    // When the loop stopped at the end of the text rather than at ")", nothing is appended here.
    out += p; // ")" and the result's declarator
    // The merged text is a fresh duplicate; the caller stores it in a symbol's type.
    return scStrDup(out.c_str());
}

bool IsLocalOfThisBlock(const char* name)
{
    // Checks only the entries before g_cc.scopeTop, the ones added since the current block began.
    // The same name in an outer block is not a conflict.
    for (scSymbol* s = g_cc.globals->first; s && s != g_cc.scopeTop; s = s->next)
        if (s->name && std::strcmp(s->name, name) == 0)
            return true;
    return false;
}

scSymbol* FindGlobalVariable(const char* name)
{
    // Several globals can share a name (overloads); the first one that is not a function is the
    // variable.
    if (const std::vector<scSymbol*>* all = ccGlobalAll(name))
        for (scSymbol* s : *all)
            if (!sctypIsFunction(&s->type))
                return s;
    return nullptr;
}

// Gives a non-static local its stack slot (the instruction that reserves it
// is emitted by `reserve`, which must move g_cc.sp by the slot's size).
template <class Reserve>
void ReserveLocal(scSymbol* sym, Reserve&& reserve)
{
    // ccLocalSlot sets sym->adr to g_cc.sp minus the aligned size. The reserving code must lower
    // sp by exactly that, so sp ends equal to adr. For example, sp -8 and size 12 give adr -20,
    // and sp must then be -20.
    const int32_t size = ccLocalSlot(sym);
    reserve(size);
    if (g_cc.sp != sym->adr)
        scINTERNAL("ReserveLocal:sp");
}

// ---- class objects inside arrays and class members
//
// A variable that is an array of class objects, or a class object with
// class members, has each element or member constructed where the variable
// is (members in declaration order, then the class's own constructor;
// elements in index order) and destroyed where it ends (the class's own
// destructor, then the members in reverse order; elements from the last).
// The calls are made one by one on the element's or member's place.

constexpr int kPartsDepth = 32; // nesting of arrays and members followed

// An array type "[N]..." (an open array "[]" is a pointer): its element type
// and N.
bool ArrayOf(const scType* type, scType* element, int32_t* count)
{
    // Typedefs are resolved on a copy, so the caller's type is left as written.
    scType t = *type;
    sctypResolveTypedef(&t);
    // A type with no declarator, one that is not an array, or an open "[]" array is not counted
    // here.
    if (!t.params || t.params[0] != '[' || t.params[1] == ']')
        return false;
    const int32_t whole = sctypSizeOf(&t);
    *element = t;
    scvalGoDeeper(element);
    const int32_t one = sctypSizeOf(element);
    // Guards the division below. For example, a 12-byte array of 4-byte elements gives a count of
    // 3.
    if (one <= 0 || whole <= 0)
        return false;
    *count = whole / one;
    return true;
}

// The class of a class object held by value (not a script, nor a class
// declared inside one, whose members are reached through the script).
scSymbol* ClassTag(const scType* type)
{
    if (!ccIsStructValue(type))
        return nullptr;
    scSymbol* tag = ccTypeTag(type);
    // Only a named struct-kind tag qualifies. Anything marked scSTORE_INSCRIPT is left to be
    // reached through its script.
    if (!tag || !tag->name || (tag->type.flags & typTYPE) != typSTRUCT || (tag->storage & scSTORE_INSCRIPT))
        return nullptr;
    return tag;
}

bool IsDataMember(const scSymbol* m)
{
    // A member with any storage bits set, such as a nested type or a function, is not part of the
    // object's data.
    return m->storage == 0 && !sctypIsFunction(&m->type);
}

std::string DestructorName(const scSymbol* tag)
{
    return std::string("~") + tag->name;
}

// Declared ahead because MembersWork and ObjectWork call each other.
int32_t ObjectWork(const scType* type, int depth);

int32_t MembersWork(scSymbol* tag, int depth)
{
    int32_t work = 0;
    // ORs the needs of every data member, one level deeper, so a single member needing destruction
    // gives the whole class ccPARTS_DESTROY.
    for (scSymbol* m = tag->type.sym; m; m = m->next)
        if (IsDataMember(m))
            work |= ObjectWork(&m->type, depth + 1);
    return work;
}

// What an object of the type needs, its class's own functions included.
int32_t ObjectWork(const scType* type, int depth)
{
    // Beyond kPartsDepth levels of arrays and members, a part reports no needs, so no calls are
    // made for it.
    if (depth > kPartsDepth)
        return 0;
    scType element;
    int32_t count = 0;
    if (ArrayOf(type, &element, &count))
        return count > 0 ? ObjectWork(&element, depth + 1) : 0;
    scSymbol* tag = ClassTag(type);
    if (!tag)
        return 0;
    int32_t work = MembersWork(tag, depth);
    // A member named like the class is taken as a constructor, and one named "~" plus the class
    // name as the destructor.
    if (scdicFind(tag->type.sym, tag->name))
        work |= ccPARTS_CONSTRUCT;
    if (scdicFind(tag->type.sym, DestructorName(tag).c_str()))
        work |= ccPARTS_DESTROY;
    return work;
}

// The value of an element or member `offset` bytes into a variable (it
// keeps the variable's symbol: the calls find the class by the type).
scValue PartAt(const scValue& whole, int32_t offset, const scType& type)
{
    // Only frame or data addresses not held in a register can be offset. For example, element 2 of
    // 8-byte elements is at address + 16.
    const uint32_t kind = whole.flags & adrKINDMASK;
    if ((whole.flags & adrREGISTER) || (kind != adrkFRAME && kind != adrkDATA))
        scINTERNAL("PartAt:place");
    scValue v = whole;
    v.address += offset;
    v.type = type;
    return v;
}

// The empty argument list of the calls below, made once per variable.
scArgs g_noArgs;

void CallOn(scSymbol* function, const scValue& object)
{
    // A huge array would make code past what an image may hold: the error
    // comes before the compiler spends time and memory on the rest.
    if (vcpu_CodePosition() > kScMaxImageBytes)
        scERROR(2, "Code image too large (%u bytes)", unsigned(vcpu_CodePosition()));
    scValue result;
    // The call is made on the part's place, with the whole variable's symbol, and no result is
    // used.
    scvalCallFunction(function, &result, object.symbol, &object, nullptr, g_noArgs, 1);
}

void ConstructObject(const scValue& object, int depth);
void DestroyObject(const scValue& object, int depth);

void ConstructMembers(scSymbol* tag, const scValue& object, int depth)
{
    // Goes in declaration order and skips members whose type needs no construction.
    for (scSymbol* m = tag->type.sym; m; m = m->next)
        if (IsDataMember(m) && (ObjectWork(&m->type, depth + 1) & ccPARTS_CONSTRUCT))
            ConstructObject(PartAt(object, m->adr, m->type), depth + 1);
}

void DestroyMembers(scSymbol* tag, const scValue& object, int depth)
{
    // Members are collected first so they can be destroyed in reverse declaration order.
    std::vector<scSymbol*> members;
    for (scSymbol* m = tag->type.sym; m; m = m->next)
        if (IsDataMember(m) && (ObjectWork(&m->type, depth + 1) & ccPARTS_DESTROY))
            members.push_back(m);
    for (size_t i = members.size(); i-- > 0;)
        DestroyObject(PartAt(object, members[i]->adr, members[i]->type), depth + 1);
}

// An object made without arguments: its elements, or its members and then
// the default constructor of its class when the class has one.
void ConstructObject(const scValue& object, int depth)
{
    if (depth > kPartsDepth)
        return;
    scType element;
    int32_t count = 0;
    if (ArrayOf(&object.type, &element, &count)) {
        // Skips element loops that would construct nothing.
        if (!(ObjectWork(&element, depth + 1) & ccPARTS_CONSTRUCT))
            return;
        const int32_t size = sctypSizeOf(&element);
        for (int32_t i = 0; i < count; ++i)
            ConstructObject(PartAt(object, i * size, element), depth + 1);
        return;
    }
    scSymbol* tag = ClassTag(&object.type);
    if (!tag)
        return;
    ConstructMembers(tag, object, depth);
    // Checking the dictionary first means a class without any constructor is skipped without a
    // lookup. When no zero-argument overload matches, no call is made.
    if (!scdicFind(tag->type.sym, tag->name))
        return;
    if (scSymbol* ctor = scsFindFunction(tag->name, tag->type.sym, nullptr, g_noArgs, nullptr))
        CallOn(ctor, object);
}

void DestroyObject(const scValue& object, int depth)
{
    if (depth > kPartsDepth)
        return;
    scType element;
    int32_t count = 0;
    if (ArrayOf(&object.type, &element, &count)) {
        // Elements are destroyed from the last index down to 0, the reverse of construction.
        if (!(ObjectWork(&element, depth + 1) & ccPARTS_DESTROY))
            return;
        const int32_t size = sctypSizeOf(&element);
        for (int32_t i = count; i-- > 0;)
            DestroyObject(PartAt(object, i * size, element), depth + 1);
        return;
    }
    scSymbol* tag = ClassTag(&object.type);
    if (!tag)
        return;
    const std::string name = DestructorName(tag);
    // The class's own destructor runs before its members are destroyed.
    if (scdicFind(tag->type.sym, name.c_str())) {
        scSymbol* dtor = scsFindFunction(name.c_str(), tag->type.sym, nullptr, g_noArgs, nullptr);
        // A destructor is present by name but no zero-argument overload matches it.
        if (!dtor)
            scINTERNAL("scsymCountAndDestruct:destructor");
        CallOn(dtor, object);
    }
    DestroyMembers(tag, object, depth);
}

// Calls the constructor of an object variable: no arguments on ";" and ","
// (when the class has a constructor), the arguments in parentheses on "(".
// Class members are constructed first, before the arguments are read.
void ConstructVariable(scSymbol* sym, bool withArguments)
{
    scSymbol* tag = ccTypeTag(&sym->type);
    if (!tag)
        return;
    // Class members are constructed before the constructor's arguments are read, as the comment
    // above states.
    if (sym->parts & ccPARTS_CONSTRUCT) {
        scValue whole;
        scvalFromSymbol(&whole, sym);
        g_noArgs = ccMakeArgs(0);
        ConstructMembers(tag, whole, 1);
    }
    scArgs args;
    // Reads the parenthesised arguments. Without "(", an empty list is used.
    if (withArguments)
        args = scvalReadParameters();
    else
        args = ccMakeArgs(0);
    scSymbol* ctor = nullptr;
    if (withArguments) {
        // With explicit arguments, a missing match is an error, and the format string lets the
        // lookup report which constructor it sought.
        ctor = scsFindFunction(tag->name, tag->type.sym, nullptr, args, "Constructor `%s' couldn't be found.%s");
        if (!ctor)
            scERROR(4, "Unable to find suitable constructor for initialization");
    } else {
        // Without arguments, a class with no constructor, or with no zero-argument one, gets no
        // call at all.
        if (!scdicFind(tag->type.sym, tag->name))
            return;
        ctor = scsFindFunction(tag->name, tag->type.sym, nullptr, args, nullptr);
        if (!ctor)
            return;
    }
    scValue object;
    scvalFromSymbol(&object, sym);
    scValue result;
    scvalCallFunction(ctor, &result, sym, &object, nullptr, args, 1);
}

// Runs `work` inside the initialisation routine from inside a function body
// (the constructor of a static local): the function's own flow jumps around.
template <class Work>
void InInitRoutine(Work&& work)
{
    // Emits a jump with a placeholder target that the function's own code takes over this block;
    // it is patched at the end to land after the block.
    vcpu_Align();
    const uint32_t around = vcpu_CodePosition();
    ccJump(0);
    const int32_t functionSp = g_cc.sp;
    // The code runs with the initialisation routine's stack position, not the function's frame.
    // The position the code leaves behind becomes the new topSp.
    g_cc.sp = g_cc.topSp;
    const bool wasInBody = g_cc.inFunctionBody;
    // Cleared so the work compiles as top-level initialisation code, not function-body code. The
    // previous value is restored afterwards.
    g_cc.inFunctionBody = false;
    // Phase 1 patches the init chain's open jump to land here. Phase 0 afterwards opens a new
    // jump, so the chain passes through the work and continues after the block.
    InitChainJump(1);
    work();
    InitChainJump(0);
    g_cc.inFunctionBody = wasInBody;
    g_cc.topSp = g_cc.sp;
    g_cc.sp = functionSp;
    vcpu_Align();
    ccPatchJump(around, vcpu_JMP, nullptr, vcpu_CodePosition());
}

void ReadFunctionBody(scSymbol* function, scSymbol* symbol, int32_t callChain, scSymbol* structure)
{
    // Reached on "{" after a declarator, which only a function may have.
    if (!sctypIsFunction(&symbol->type))
        scERROR(2, "Invalid variable `%s' initialization!", symbol->name ? symbol->name : "");
    // A function definition may not appear inside another function or inside a body being
    // compiled.
    if (function || g_cc.function)
        scERROR(2, "Function '%s'in function definition", symbol->name ? symbol->name : "");

    // Closes the current stretch of initialisation code with a jump, so the init routine skips
    // over the body being emitted.
    InitChainJump(0);
    vcpu_Align();
    const uint32_t start = vcpu_CodePosition();
    // Every call compiled before the body was waiting for this address.
    for (int32_t link = callChain; link < -1;) {
        const uint32_t at = uint32_t(-link);
        int32_t previous = -1;
        // When the operand lies past the emitted code, previous stays -1 and the walk ends.
        if (at + 8 <= g_vcpuCode.bytes.size())
            std::memcpy(&previous, g_vcpuCode.bytes.data() + at + 4, 4);
        const uint32_t back = vcpu_CodePosition();
        vcpu_SetCodePosition(at);
        ccEmitRaw(vcpu_CALL, vcpuOperand::Imm(int32_t(start)));
        vcpu_SetCodePosition(back);
        // Each link must point to an earlier position than the current one. Otherwise the walk
        // could repeat or go forward, which is an internal error.
        if (previous < -1 && previous <= link)
            scINTERNAL("ReadFunctionBody:chain");
        link = previous;
    }
    symbol->adr = int32_t(start);

    const int32_t savedSp = g_cc.sp;
    // topSp keeps the init routine's stack position while sp counts the frame from 0.
    g_cc.topSp = savedSp;
    g_cc.sp = 0;
    // head marks the symbol list before parameters and locals are added; everything above it is
    // popped after the body.
    scSymbol* const head = scdicTop(g_cc.globals);
    scSymbol* const savedScope = g_cc.scopeTop;
    g_cc.scopeTop = head;
    g_cc.function = symbol;
    g_cc.bodyTop = head;
    g_cc.inFunctionBody = true;

    vcpu_Emit(vcpu_ENTER);
    // addToScope is true, so this and the parameters become visible names in the body.
    SetupParameters(symbol, structure, true);
    ReadBlock(symbol);

    // Locals of the body's outermost block: destructor calls; static locals
    // stay as globals under a name of their own.
    std::vector<scSymbol*> statics;
    // destroyCount starts at 0 and accumulates the aligned sizes of the outermost block's locals.
    g_cc.destroyCount = 0;
    for (scSymbol* s = g_cc.globals->first; s && s != head; s = s->next) {
        // Static locals live in global data, so they get no destructor call here and are kept
        // aside to survive the pop.
        if ((s->type.flags & typSTATIC) && (s->storage & adrKINDMASK) == adrkDATA) {
            statics.push_back(s);
            continue;
        }
        scsymCountAndDestruct(s);
    }
    vcpu_Emit(vcpu_LEAVE);
    vcpu_Emit(vcpu_RET);

    ccGlobalPopTo(head);
    for (scSymbol* s : statics) {
        // The renaming gives, for example, "%STATIC:f-x", so a static x of f cannot clash with a
        // global x or another function's x. Names already starting with '%' are kept as they are.
        if (s->name && s->name[0] != '%') {
            const std::string renamed =
                std::string("%STATIC:") + (symbol->name ? symbol->name : "") + "-" + s->name;
            s->name = scStrDup(renamed.c_str());
        }
        ccGlobalAppend(s);
    }
    // The this symbol is reused by every method, so its class link is cleared after the body.
    g_cc.thisSym->type.sym = nullptr;
    g_cc.thisSym->extra = nullptr;
    g_cc.function = nullptr;
    g_cc.bodyTop = nullptr;
    g_cc.scopeTop = savedScope;
    g_cc.inFunctionBody = false;
    g_cc.sp = savedSp;
    // The initialisation code continues after the body.
    InitChainJump(1);
}

} // namespace

int32_t ccLocalSlot(scSymbol* symbol)
{
    const int32_t raw = sctypSizeOf(&symbol->type);
    // Rejects a single local larger than ccMAX_LOCAL, and a frame that would grow past 4 times
    // ccMAX_LOCAL below the frame base.
    if (raw > ccMAX_LOCAL || int64_t(g_cc.sp) - raw < -int64_t(ccMAX_LOCAL) * 4)
        scERROR(2, "Local data too large (more than %d bytes)", int(ccMAX_LOCAL));
    const int32_t size = ccAlign4(raw);
    // stackSize grows to at least 4 times the largest aligned slot seen.
    if (int64_t(g_cc.stackSize) < int64_t(size) * 4)
        g_cc.stackSize = size * 4;
    symbol->adr = g_cc.sp - size;
    return size;
}

bool ccIsStructValue(const scType* type)
{
    if (!type)
        return false;
    // A reference is an address, never a class object held by value.
    if (sctypIsReference(type))
        return false;
    return sctypGetValType(type) == valSTRUCT;
}

void SetupParameters(scSymbol* symbol, scSymbol* structure, bool addToScope)
{
    symbol->param_size = 0;
    // Parameters start at frame offset 8. A class-object result takes one more 4-byte slot, and a
    // method's this pointer takes the next 4 bytes.
    int32_t offset = 8;
    const scType result = ResultType(&symbol->type);
    if (ccIsStructValue(&result))
        offset = 12;
    if (structure) {
        symbol->param_size += 4;
        if (addToScope) {
            scSymbol* t = g_cc.thisSym;
            t->adr = offset;
            t->storage = scSTORE_LOCAL;
            t->type.flags = typUSERDEFINED;
            t->type.params = scStrDup("*");
            t->type.sym = structure;
            t->extra = structure;
            ccGlobalPush(t);
        }
        offset += 4;
    }
    // The function's declarator must start with "(". Any other form is an internal error.
    const char* p = symbol->type.params;
    if (!p || *p != '(')
        scINTERNAL("SetupParameters:(");
    ++p;
    int index = 0;
    while (*p && *p != ')') {
        // Parameters after "..." have no slots, so they are not counted in param_size.
        if (std::strncmp(p, "...", 3) == 0) {
            p += 3;
            break;
        }
        const char* end = nullptr;
        scSymbol* param = static_cast<scSymbol*>(scsReadHandle(p, &end));
        if (end == p || !param)
            scERROR(255, "Internal compiler error(1)");
        p = end;
        // Default values are skipped here; only the parameter's handle matters for its slot.
        if (*p == '=') {
            scsReadHandle(p + 1, &end);
            p = end;
        }
        ++index;
        param->adr = offset;
        param->storage = scSTORE_LOCAL;
        // Each parameter takes at least 4 bytes, rounded up to a multiple of 4. For example, with
        // this at 8, a 1-byte char goes to 12, a 6-byte struct goes to 16, and param_size is
        // 4+4+8=16.
        const int32_t size = ccAlign4(sctypSizeOf(&param->type) < 4 ? 4 : sctypSizeOf(&param->type));
        offset += size;
        symbol->param_size += size;
        if (addToScope) {
            // Names are needed only when the parameters become visible; a declaration may leave
            // them anonymous.
            if (!param->name)
                scERROR(4, "Parameter %d to function '%s' is anonymous", index, symbol->name ? symbol->name : "");
            ccGlobalPush(param);
        }
        if (*p == ',')
            ++p;
    }
    // The list must end at ")"; running off the text is an internal error.
    if (*p != ')')
        scERROR(255, "Internal compiler error(1)");
}

void InitChainJump(int phase)
{
    // Phase 0 ends a stretch of initialisation code with a forward jump whose target is unknown
    // yet.
    if (phase == 0) {
        const uint32_t here = vcpu_CodePosition();
        if (here != g_cc.initResume)
            g_cc.hadInitCode = true;
        // When nothing was emitted since the last resume and a jump is already open, that jump is
        // kept. Phase 1 then simply moves its target further on.
        if (here != g_cc.initResume || g_cc.initOpenJump < 0) {
            vcpu_Align();
            g_cc.initOpenJump = int32_t(vcpu_CodePosition());
            ccJump(0);
        }
        return;
    }
    vcpu_Align();
    // Phase 1 patches the open jump to the current position, where the next initialisation code
    // will continue.
    if (g_cc.initOpenJump >= 0)
        ccPatchJump(uint32_t(g_cc.initOpenJump), vcpu_JMP, nullptr, vcpu_CodePosition());
    g_cc.initResume = vcpu_CodePosition();
}

void scsymCountAndDestruct(scSymbol* symbol)
{
    if (!symbol)
        return;
    // Types and functions take no frame space and have nothing to destroy.
    if ((symbol->storage & scSTORE_TYPE) || sctypIsFunction(&symbol->type))
        return;
    g_cc.destroyCount += ccAlign4(sctypSizeOf(&symbol->type));
    // ccPARTS_DESTROY covers elements and members; DestroyObject also calls each object's own
    // destructor, so the branch below is not needed.
    if (symbol->parts & ccPARTS_DESTROY) {
        scValue object;
        scvalFromSymbol(&object, symbol);
        g_noArgs = ccMakeArgs(0);
        DestroyObject(object, 1);
        return;
    }
    // Other non-class values only add their size.
    if (!ccIsStructValue(&symbol->type))
        return;
    scValue object;
    scvalFromSymbol(&object, symbol);
    ccDestroyObject(symbol, &object);
}

bool ccHasDestructor(const scType* type)
{
    if (!ccIsStructValue(type))
        return false;
    scSymbol* tag = ccTypeTag(type);
    if (!tag || !tag->name)
        return false;
    // The destructor is looked up by name only; its overloads are not checked here.
    const std::string name = std::string("~") + tag->name;
    return scdicFind(tag->type.sym, name.c_str()) != nullptr;
}

int32_t ccPartsWork(const scType* type)
{
    scType element;
    int32_t count = 0;
    if (ArrayOf(type, &element, &count))
        return count > 0 ? ObjectWork(&element, 1) : 0;
    scSymbol* tag = ClassTag(type);
    return tag ? MembersWork(tag, 1) : 0;
}

bool ccNeedsDestruction(const scSymbol* symbol)
{
    return (symbol->parts & ccPARTS_DESTROY) || ccHasDestructor(&symbol->type);
}

void ccDestroyObject(scSymbol* symbol, const scValue* object)
{
    scSymbol* tag = ccTypeTag(&symbol->type);
    // Callers pass only class values, so a missing tag is an internal error.
    if (!tag)
        scINTERNAL("scsymCountAndDestruct:struct");
    const std::string name = std::string("~") + (tag->name ? tag->name : "");
    // A class without a destructor gets no call.
    if (!scdicFind(tag->type.sym, name.c_str()))
        return;
    scArgs none = ccMakeArgs(0);
    scSymbol* dtor = scsFindFunction(name.c_str(), tag->type.sym, nullptr, none, nullptr);
    if (!dtor)
        scINTERNAL("scsymCountAndDestruct:destructor");
    scValue result;
    scvalCallFunction(dtor, &result, symbol, object, nullptr, none, 1);
}

int ReadExpressionStatement(scValue* value, int mode)
{
    // A statement starts with no registers in use, so they are all freed before reading it.
    scvalClearRegisters();
    Next();
    return sciReadExpression(value, mode);
}

int ReadNestedExpression(scValue* value, int mode)
{
    // A nested expression keeps the registers of the enclosing one, saved before and restored
    // after.
    scRegisterSave saved;
    scvalSaveRegisters(&saved);
    Next();
    const int r = sciReadExpression(value, mode);
    scvalRestoreRegisters(saved);
    return r;
}

void sciReadDefinition(scSymbol* function, scSymbol* symbol, scSymbol* structure)
{
    // Each declarator after a "," starts from the same base type as the first.
    const scType base = symbol->type;
    scSymbol* sym = symbol;
    for (bool first = true;; first = false) {
        if (!first)
            sym = scdicReadNextSymbol(&base);
        const bool isFunction = sctypIsFunction(&sym->type);

        // A struct or script declared at the top level enters the type list.
        bool nameless = !sym->name;
        // Only the first declarator outside a function can introduce a struct or script type. A
        // nested type (one with an owner) and the enclosing structure are not listed.
        if (first && !function && !g_cc.inFunctionBody) {
            scType named = sym->type;
            named.params = nullptr;
            scSymbol* tag = (named.flags & typTYPE) == typUSERDEFINED ? named.sym : nullptr;
            if (tag && (tag->storage & scSTORE_TYPE) && ccIsStructKind(tag->type.flags) && tag != structure &&
                !tag->owner) {
                bool listed = false;
                for (scSymbol* t = g_cc.types->first; t; t = t->next)
                    if (t == tag) {
                        listed = true;
                        break;
                    }
                // For example, "struct S {...};" with no name lists S and then ends at the ";"
                // after it.
                if (!listed) {
                    scdicPush(g_cc.types, tag);
                    nameless = false; // may have no name
                    if (!sym->name)
                        goto afterDeclarator;
                } else if (!sym->name && !(sym->type.params && sym->type.params[0])) {
                    goto afterDeclarator;
                }
            }
        }
        if (nameless)
            scERROR(2, "Declaration of anonymous variable");

        {
            // Lookup of an earlier record.
            scSymbol* earlier = nullptr;
            scSymbol* owner = structure;
            std::string memberName = sym->name;
            // A qualified name such as "A.f" defines a member function outside its class. It must
            // match a member declared earlier.
            if (std::strchr(sym->name, '.')) {
                owner = ResolveQualified(sym->name, memberName);
                if (!owner || !isFunction)
                    scERROR(2, "Function %s is not a member of %s", memberName.c_str(),
                            owner && owner->name ? owner->name : "");
                earlier = scsFindSameFunction(memberName.c_str(), owner->type.sym, nullptr, &sym->type);
                if (!earlier)
                    scERROR(2, "Function %s is not a member of %s", memberName.c_str(),
                            owner->name ? owner->name : "");
            } else if (structure) {
                if (isFunction)
                    earlier = scsFindSameFunction(memberName.c_str(), structure->type.sym, nullptr, &sym->type);
            } else if (!g_cc.inFunctionBody) {
                if (isFunction)
                    earlier = ccFindSameGlobalFunction(memberName.c_str(), &sym->type);
                else
                    earlier = FindGlobalVariable(sym->name);
            }

            // -1 means no calls are waiting for this function's address.
            int32_t callChain = -1;
            scSymbol* target = sym; // the record that gets the definition
            if (isFunction) {
                if (!first)
                    scERROR(2, "Forbidden function declaration");
                if (earlier && earlier != sym) {
                    // An address of 0 or more, or an indirect record, means the function already
                    // has a body.
                    if (earlier->adr >= 0 || (earlier->storage & adrINDIRECT))
                        scERROR(2, "Symbol `%s' already defined", memberName.c_str());
                    callChain = earlier->adr;
                    // For a member, the declared record gets the body. Otherwise the new record
                    // replaces the declaration, taking its pending call chain.
                    if (owner) {
                        // The member record stays (others name it); it takes
                        // the definition's parameter names.
                        earlier->type.params = MergeSignatures(earlier->type.params, sym->type.params);
                        target = earlier;
                    } else {
                        sym->type.params = MergeSignatures(earlier->type.params, sym->type.params);
                        sym->adr = earlier->adr;
                        ccGlobalUnlink(earlier);
                    }
                } else if (earlier == sym) {
                    callChain = sym->adr;
                }
            } else if (earlier && !g_cc.inFunctionBody) {
                scERROR(2, "Symbol `%s' already defined", sym->name);
            }

            const bool local = g_cc.inFunctionBody && !isFunction;
            const bool isStatic = (sym->type.flags & typSTATIC) != 0;
            if (target == sym && !owner) {
                if (!g_cc.inFunctionBody) {
                    if (isStatic)
                        ccGlobalAppend(sym);
                    else
                        ccGlobalPush(sym);
                }
            }

            // Placement.
            if (!isFunction && !g_cc.inFunctionBody) {
                if (isStatic)
                    scERROR(2, "Global symbol `%s' declared as static", sym->name);
                // For example, nextGlobal 13 puts the variable at 16, and a size of 6 moves
                // nextGlobal to 22.
                sym->adr = ccAlign4(g_cc.nextGlobal);
                const int64_t end = int64_t(sym->adr) + sctypSizeOf(&sym->type);
                if (end > int64_t(kScMaxSegmentBytes))
                    scERROR(2, "Global data too large (more than %u bytes)", unsigned(kScMaxSegmentBytes));
                g_cc.nextGlobal = int32_t(end);
                sym->storage = scSTORE_GLOBAL;
            } else if (local) {
                if (IsLocalOfThisBlock(sym->name))
                    scERROR(2, "Symbol `%s' already defined", sym->name);
                if (isStatic) {
                    sym->adr = ccAlign4(g_cc.nextGlobal);
                    const int64_t end = int64_t(sym->adr) + sctypSizeOf(&sym->type);
                    if (end > int64_t(kScMaxSegmentBytes))
                        scERROR(2, "Global data too large (more than %u bytes)", unsigned(kScMaxSegmentBytes));
                    g_cc.nextGlobal = int32_t(end);
                    sym->storage = scSTORE_GLOBAL;
                } else {
                    // The address is computed here for initialisation with "=". The path without
                    // an initialiser reserves the slot through ReserveLocal instead.
                    sym->adr = g_cc.sp - ccAlign4(sctypSizeOf(&sym->type));
                    sym->storage = scSTORE_LOCAL;
                }
                ccGlobalPush(sym);
            } else if (isFunction) {
                if (target == sym) {
                    // A negative pending chain stays in adr until the body patches it.
                    sym->adr = callChain < -1 ? callChain : -1;
                    if (!(sym->storage & adrINDIRECT))
                        sym->storage = scSTORE_FUNCTION;
                    if (g_cc.inFunctionBody)
                        ccGlobalPush(sym);
                }
            }

            Next();
            bool afterBody = false;
            if (Is("=")) {
                // A static local class object is initialised inside the initialisation routine,
                // not by each call of the function.
                if (isStatic && local && ccIsStructValue(&sym->type)) {
                    InInitRoutine([&] { sciReadInitialization(0, sym); });
                } else {
                    // Mode 1 is used only for non-static locals; globals and statics use 0.
                    sciReadInitialization(local && !isStatic ? 1 : 0, sym);
                }
            } else if (Is("{")) {
                ReadFunctionBody(function, target, callChain, owner);
                afterBody = true;
            } else if (!isFunction) {
                if (sctypIsReference(&sym->type))
                    scERROR(2, "reference without initializer");
                if (local && !isStatic) {
                    ReserveLocal(sym, [&](int32_t size) {
                        // A 4-byte slot is reserved by pushing zero; larger slots lower the stack
                        // pointer by their size.
                        if (size == 4)
                            ccPushOp(vcpuOperand::Imm(0));
                        else
                            ccSubSP(size);
                    });
                }
                // The parts work is stored for destruction at scope end and for construction
                // below.
                if (local || !g_cc.inFunctionBody)
                    sym->parts = ccPartsWork(&sym->type);
                if (ccIsStructValue(&sym->type)) {
                    const bool args = Is("(");
                    if (!args && !Is(";") && !Is(","))
                        ParseErrorAt(Tok());
                    if (isStatic && local)
                        InInitRoutine([&] { ConstructVariable(sym, args); });
                    else
                        ConstructVariable(sym, args);
                    // Moves past the argument list's last token, so the ","/";" check below sees
                    // the next one.
                    if (args)
                        Next();
                } else if (sym->parts & ccPARTS_CONSTRUCT) {
                    // An array of class objects.
                    const auto construct = [&] {
                        scValue whole;
                        scvalFromSymbol(&whole, sym);
                        g_noArgs = ccMakeArgs(0);
                        ConstructObject(whole, 1);
                    };
                    if (isStatic && local)
                        InInitRoutine(construct);
                    else
                        construct();
                }
            }
            // After a function body, the closing "}" also ends the definition.
            if (!(Is(",") || Is(";") || (afterBody && Is("}"))))
                ParseErrorAt(Tok());
            if (!Is(","))
                return;
            continue;
        }

    afterDeclarator:
        // The declarator-less type definition must be followed by "," or ";".
        Next();
        if (!(Is(",") || Is(";")))
            ParseErrorAt(Tok());
        if (!Is(","))
            return;
    }
}
