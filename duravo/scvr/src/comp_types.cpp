/*
 * Computes the size, alignment, value type, reference-ness and printable text of compiler types by
 * reading the declarator text one level at a time and following typedef and member symbols. The
 * recursive helpers in the anonymous namespace pass a depth counter that CheckDepth caps, and the
 * sctyp* entry points start each walk at depth 0. SizeOf, AlignmentOf and ValTypeOf call each
 * other for struct members and array elements. Function declarators hold parameter symbols as hex
 * handles, which scsWriteHandle writes and scsReadHandle, scsParamCount, scsParam and WriteParams
 * read back. Failures are compile errors with code 2 or internal errors.
 */
#include "duravo/scvr/src/comp_types.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "duravo/scvr/src/comp_error.h"
#include "duravo/scvr/src/comp_mem.h"

// Indexed by value-type code valINT..valVOID. The entry with an empty name ends the table, and the
// loop in sciIsValidName stops on it.
const scBuiltinType scBuiltinTypes[10] = {
    {"int", 4},  {"long", 8},  {"char", 1},     {"fixed", 4}, {"float", 4},
    {"double", 8}, {"short", 2}, {"register", 4}, {"void", 0},  {"", 0},
};

namespace {

// Types nest through typedefs, struct members, arrays and parameters; a
// chain deeper than this is refused rather than followed on the stack.
constexpr int kMaxDepth = 256;

// Every recursive helper calls this with its own depth, so a cyclic or very deep chain of
// typedefs, members or levels becomes compile error 2 instead of using up the stack.
void CheckDepth(int depth)
{
    if (depth > kMaxDepth)
        scERROR(2, "Type nested too deeply");
}

inline uint32_t Kind(const scType* t)
{
    return t->flags & typTYPE;
}

// A null text and an empty text both mean a bare base type with no declarator.
inline bool HasText(const scType* t)
{
    return t->params && t->params[0];
}

// The type with its declarator text replaced by `text` (none for null or "").
scType WithText(const scType* t, const char* text)
{
    // Keeps the flags and main link but points params at the caller's text without copying it, so
    // the result is valid only while that text lives. It is used to peel off one level, for
    // example "[10]*" down to "*" for the element type.
    scType r = *t;
    r.params = const_cast<char*>(text && *text ? text : nullptr);
    return r;
}

// The text after a parameter list that starts at `p` ("(" ... ")").
const char* SkipParams(const char* p, const char* label)
{
    // Parameters are spelled as handles, defaults and commas, so the first ")" closes the list.
    const char* close = std::strchr(p, ')');
    if (!close)
        scInternalError(label, __FILE__, __LINE__);
    return close + 1;
}

[[noreturn]] void TooLarge()
{
    scERROR(2, "Object too large (more than %d bytes)", int(scMAX_OBJECT_SIZE));
}

// Size, alignment and value type recurse into one another through struct members and array
// elements.
int32_t SizeOf(const scType* type, int depth);
int32_t AlignmentOf(const scType* type, int depth);
valTYPE ValTypeOf(const scType* type, int depth);

// The size of a type whose declarator is empty, chosen by its kind.
int32_t BaseSize(const scType* type, int depth)
{
    switch (Kind(type)) {
    case typPREDEFINED:
        if (type->main < 0 || type->main > valVOID)
            scERROR(255, "internal compiler error");
        return scBuiltinTypes[type->main].size;
    case typUSERDEFINED:
        if (!type->sym)
            scINTERNAL("sctypSizeOf:type");
        // A typedef's size is the size of its target type, declarator included.
        return SizeOf(&type->sym->type, depth + 1);
    case typSCRIPT: {
        // 12 bytes plus 4 for each member that is not a typedef, so two members and one nested
        // typedef give 20. The sum is kept in 64 bits so the limit check comes before narrowing.
        int64_t size = 12;
        for (const scSymbol* m = type->sym; m; m = m->next)
            if (!(m->storage & adrTYPEDEF))
                size += 4;
        if (size > scMAX_OBJECT_SIZE)
            TooLarge();
        return int32_t(size);
    }
    case typSTRUCT: {
        const scSymbol* first = type->sym;
        // The struct's trailing padding uses the alignment of its first member's type.
        const int32_t a = first ? AlignmentOf(&first->type, depth + 1) : 0;
        int64_t offset = 0;
        for (const scSymbol* m = first; m; m = m->next) {
            // Typedefs and member functions take no room in the object.
            if ((m->storage & adrTYPEDEF) || sctypIsFunction(&m->type))
                continue;
            const int32_t al = AlignmentOf(&m->type, depth + 1);
            // Rounds the offset up to the member's alignment: offset 5 with alignment 4 gives
            // (5+3)/4*4 = 8. Alignment 0 (char, long, fixed) leaves the offset as it is.
            if (al > 0)
                offset = (offset + al - 1) / al * al;
            offset += SizeOf(&m->type, depth + 1);
            if (offset > scMAX_OBJECT_SIZE)
                TooLarge();
        }
        // For {int a; char c;} the offset is 5 and the first member aligns to 4, so the size is 8.
        if (a > 0)
            offset = (offset + a - 1) / a * a;
        // An object of a struct without data (a class whose natives keep its
        // state by the object's address) still takes one word, so two of
        // them never share an address.
        if (offset == 0)
            offset = 4;
        if (offset > scMAX_OBJECT_SIZE)
            TooLarge();
        return int32_t(offset);
    }
    default:
        scERROR(255, "internal compiler error");
    }
}

// Pointer, reference, function and open-array levels take 4 bytes. "[N]" multiplies N by the size
// of the rest of the text.
int32_t SizeOf(const scType* type, int depth)
{
    if (!type)
        scINTERNAL("sctypSizeOf:type");
    CheckDepth(depth);
    const char* p = type->params;
    if (!p || !*p)
        return BaseSize(type, depth);
    if (*p == '&' || *p == '(' || *p == '*' || (p[0] == '[' && p[1] == ']'))
        return 4;
    if (*p != '[')
        scINTERNAL("sctypSizeOf:type");
    int64_t count = 0;
    const char* q = p + 1;
    // The count is built in 64 bits and checked at each digit, so a long count fails as too large
    // before it can overflow.
    while (*q >= '0' && *q <= '9') {
        count = count * 10 + (*q - '0');
        if (count > scMAX_OBJECT_SIZE)
            TooLarge();
        ++q;
    }
    if (*q != ']')
        scINTERNAL("sctypSizeOf:type");
    // For int "[3][2]", the rest "[2]" is 8 bytes, so the total is 24. For "[10]*", the rest "*"
    // is 4 bytes, so the total is 40.
    const scType rest = WithText(type, q + 1);
    const int64_t total = count * SizeOf(&rest, depth + 1);
    if (total > scMAX_OBJECT_SIZE)
        TooLarge();
    return int32_t(total);
}

// The struct's own type (kind 2) behind typedefs, or null.
const scType* StructTypeOf(const scType* type, int depth)
{
    // Follows typedef symbols while the linked type has no declarator. A typedef to a pointer or
    // array is not a struct, so the walk gives null.
    const scType* t = type;
    for (int guard = depth; Kind(t) == typUSERDEFINED; ++guard) {
        CheckDepth(guard);
        if (!t->sym)
            return nullptr;
        t = &t->sym->type;
        if (HasText(t))
            return nullptr;
    }
    return Kind(t) == typSTRUCT ? t : nullptr;
}

// Alignment is 4 for int, float, double and script, 2 for short and 0 (none) for the other
// built-ins. Pointers align to 4, arrays to their element and structs to their first member's
// type.
int32_t AlignmentOf(const scType* type, int depth)
{
    if (!type)
        scINTERNAL("sctypInsistsAlignment:TYPESTR");
    CheckDepth(depth);
    switch (ValTypeOf(type, depth)) {
    case valINT:
    case valFLOAT:
    case valDOUBLE:
    case valSCRIPT:
        return 4;
    case valSHORT:
        return 2;
    case valPOINTER: {
        const char* p = type->params;
        // Skips reference and function levels to reach the level that decides. "&*" aligns as a
        // pointer, and "[4]" over short aligns as short, which is 2.
        while (p && (*p == '&' || *p == '('))
            p = *p == '&' ? p + 1 : SkipParams(p, "sctypInsistsAlignment:TYPESTR");
        if (p && *p == '*')
            return 4;
        if (p && *p == '[') {
            const char* close = std::strchr(p, ']');
            if (!close)
                scINTERNAL("sctypInsistsAlignment:TYPESTR");
            const scType element = WithText(type, close + 1);
            return AlignmentOf(&element, depth + 1);
        }
        scINTERNAL("sctypInsistsAlignment:TYPESTR");
    }
    case valSTRUCT: {
        // Strips the declarator to find the struct behind typedefs. A struct without members has
        // alignment 0.
        const scType base = WithText(type, nullptr);
        const scType* s = StructTypeOf(&base, depth);
        if (!s || !s->sym)
            return 0;
        return AlignmentOf(&s->sym->type, depth + 1);
    }
    default:
        return 0;
    }
}

valTYPE ValTypeOf(const scType* type, int depth)
{
    if (!type)
        scINTERNAL("sctypGetValType:type");
    CheckDepth(depth);
    const char* p = type->params;
    // References are seen through, and a function level gives its return type, so "(..)*" is
    // valPOINTER.
    while (p && (*p == '&' || *p == '('))
        p = *p == '&' ? p + 1 : SkipParams(p, "sctypGetValType");
    if (p && (*p == '*' || *p == '['))
        return valPOINTER;
    // Any other character left here is not a valid declarator.
    if (p && *p)
        scINTERNAL("sctypGetValType");
    switch (Kind(type)) {
    case typPREDEFINED:
        return valTYPE(type->main);
    case typUSERDEFINED:
        if (!type->sym)
            scINTERNAL("sctypGetValType");
        return ValTypeOf(&type->sym->type, depth + 1);
    case typSTRUCT:
        return valSTRUCT;
    case typSCRIPT:
        return valSCRIPT;
    default:
        scINTERNAL("sctypGetValType");
    }
}

// True when the outermost level is "&", when a function returns a reference, or when a typedef
// without a declarator names a reference type.
bool IsReference(const scType* type, int depth)
{
    if (!type)
        scINTERNAL("sctypIsReference:type");
    CheckDepth(depth);
    const char* p = type->params;
    if (p && *p == '&')
        return true;
    if (p && *p == '(') {
        const scType rest = WithText(type, SkipParams(p, "sctypIsReference:type"));
        return IsReference(&rest, depth + 1);
    }
    if ((!p || !*p) && Kind(type) == typUSERDEFINED && type->sym)
        return IsReference(&type->sym->type, depth + 1);
    return false;
}

void WriteType(const scType* type, const char* name, std::string& out, int depth);

// Reads each handle back as a parameter symbol and prints only its type. Default values and
// unknown characters are dropped, so "(a,b=c)" prints as "(int,double)".
void WriteParams(const char*& p, std::string& out, int depth)
{
    // p stands on "(".
    out += '(';
    ++p;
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
        if (*p == '=') {
            const char* end = nullptr;
            scsReadHandle(p + 1, &end);
            // Skips the default's handle. If no handle is read, it steps over "=" so the loop
            // still moves forward.
            p = end > p + 1 ? end : p + 1;
            continue;
        }
        const char* end = nullptr;
        const scSymbol* param = static_cast<const scSymbol*>(scsReadHandle(p, &end));
        // end == p means no digits were read, and stepping one character ensures the loop ends.
        if (end == p) { // not a handle: skip the character
            ++p;
            continue;
        }
        p = end;
        if (param)
            WriteType(&param->type, nullptr, out, depth + 1);
    }
    if (*p == ')')
        ++p;
    out += ')';
}

// Prints bare types by name: a typedef of a struct prints as "struct Name", and other typedefs
// print as their target. Struct and script bodies list their member names and never take a name.
void WriteType(const scType* type, const char* name, std::string& out, int depth)
{
    CheckDepth(depth);
    if (!HasText(type)) {
        switch (Kind(type)) {
        case typPREDEFINED:
            out += scValTypeName(int32_t(type->main));
            break;
        case typUSERDEFINED:
            if (!type->sym) {
                out += scValTypeName(-1);
            } else if (ValTypeOf(&type->sym->type, depth + 1) == valSTRUCT) {
                out += "struct ";
                out += type->sym->name ? type->sym->name : "";
            } else {
                WriteType(&type->sym->type, nullptr, out, depth + 1);
            }
            break;
        case typSTRUCT:
        case typSCRIPT:
            out += Kind(type) == typSTRUCT ? "struct{" : "script{";
            for (const scSymbol* m = type->sym; m; m = m->next) {
                if (m->storage & adrTYPEDEF)
                    continue;
                out += m->name ? m->name : "";
                out += ';';
            }
            out += '}';
            return; // no name for these two
        default:
            out += scValTypeName(-1);
            break;
        }
        if (name) {
            out += ' ';
            out += name;
        }
        return;
    }

    const scType base = WithText(type, nullptr);
    WriteType(&base, nullptr, out, depth + 1);
    // Each "*" or "&" is inserted right after the base. For "*(..)" named f: "int" becomes "int*",
    // then "int*f", then ")" is added and "(" inserted to give "int(*f)", and the list follows as
    // "int(*f)(int,double)".
    const size_t insertAt = out.size();
    bool noPointer = true;
    const char* pending = name;
    auto appendName = [&]() {
        if (!pending)
            return;
        if (noPointer)
            out += ' ';
        out += pending;
        pending = nullptr;
    };
    const char* p = type->params;
    while (*p) {
        while (*p == '*' || *p == '&') {
            out.insert(insertAt, 1, *p);
            noPointer = false;
            ++p;
        }
        if (*p == '[') {
            appendName();
            const char* close = std::strchr(p, ']');
            const char* end = close ? close + 1 : p + std::strlen(p);
            out.append(p, size_t(end - p));
            p = end;
        } else if (*p == '(') {
            appendName();
            if (!noPointer) {
                out += ')';
                out.insert(insertAt, 1, '(');
            }
            WriteParams(p, out, depth);
        } else if (*p) {
            ++p; // a character no declarator holds
        }
        // When no array or list placed the name, it goes after the marks, so "*" named p gives
        // "int* p".
        if (pending) {
            out += ' ';
            out += pending;
            pending = nullptr;
        }
    }
}

} // namespace

// Each public walk starts the depth counter at 0.
int32_t sctypSizeOf(const scType* type)
{
    return SizeOf(type, 0);
}

int32_t sctypInsistsAlignment(const scType* type)
{
    return AlignmentOf(type, 0);
}

valTYPE sctypGetValTypeOf(const scType* type)
{
    return ValTypeOf(type, 0);
}

bool sctypIsReference(const scType* type)
{
    return IsReference(type, 0);
}

bool sctypIsFunction(const scType* type)
{
    if (!type)
        scINTERNAL("sctypIsFunction:type");
    // Only an outermost "(" counts, so a pointer to a function ("*(..)") is not a function type.
    return type->params && type->params[0] == '(';
}

void sctypResolveTypedefOf(scType* type)
{
    // Each step replaces the whole record, flags included, with the typedef's type. The walk stops
    // once the record carries a declarator.
    for (int depth = 0; !HasText(type) && Kind(type) == typUSERDEFINED && type->sym; ++depth) {
        CheckDepth(depth);
        *type = type->sym->type;
    }
}

void scvalGoDeeper(scType* type)
{
    if (!type)
        scINTERNAL("scvalGoDeeper:*typ->params==']'");
    if (sctypIsFunction(type))
        return;
    // Resolving first lets a typedef of a pointer or array be dereferenced.
    sctypResolveTypedef(type);
    const char* p = type->params;
    const char* rest = nullptr;
    if (p && (*p == '*' || *p == '&')) {
        rest = p + 1;
    } else if (p && *p == '[') {
        const char* close = std::strchr(p, ']');
        if (!close)
            scINTERNAL("scvalGoDeeper:*typ->params==']'");
        rest = close + 1;
    } else {
        scERROR(4, "Invalid operand%s to %s", "", "unary `*' (not a pointer)");
    }
    // An empty rest becomes no declarator, so "*" over int leaves a bare int.
    type->params = *rest ? scStrDup(rest) : nullptr;
}

// Walks the typedef chain through type.sym until it reaches a typedef symbol whose own type is the
// struct. A predefined kind anywhere on the chain gives null.
scSymbol* sctypGetStruct(const scType* type)
{
    if (!type || sctypGetValType(type) != valSTRUCT)
        scINTERNAL("sctypGetStruct:sctypGetValType(typ)==valSTRUCT");
    if (Kind(type) == typPREDEFINED)
        return nullptr;
    scSymbol* s = type->sym;
    for (int depth = 0; s; ++depth) {
        CheckDepth(depth);
        if ((s->storage & adrTYPEDEF) && Kind(&s->type) == typSTRUCT)
            return s;
        if (Kind(&s->type) == typPREDEFINED)
            return nullptr;
        s = s->type.sym;
    }
    return nullptr;
}

// Each component before a dot is looked up by name in the current list, and a missing one is an
// internal error. A struct or script typedef opens its member list for the next lookup; anything
// else leaves nothing to search. The text is shifted left in place, so "a.b.c" becomes "b.c" and
// then "c".
int getStructMemberFromName(char* name, scSymbol** inStruct, scSymbol* scope)
{
    scSymbol* search = scope;
    *inStruct = nullptr;
    while (char* dot = std::strchr(name, '.')) {
        *dot = 0;
        scSymbol* found = nullptr;
        for (scSymbol* s = search; s; s = s->next)
            if (s->name && std::strcmp(s->name, name) == 0) {
                found = s;
                break;
            }
        if (!found)
            scINTERNAL("getStructMemberFromName:*in_struct");
        std::memmove(name, dot + 1, std::strlen(dot + 1) + 1);
        *inStruct = found;
        const uint32_t kind = found->type.flags & typTYPE;
        search = ((found->storage & adrTYPEDEF) && (kind == typSTRUCT || kind == typSCRIPT)) ? found->type.sym
                                                                                             : nullptr;
    }
    return 1;
}

// Builds the text in a string, then copies at most size-1 bytes and always ends the buffer with a
// terminator, so a long type is cut.
void scvalTypeOfStr(const scType* type, const char* name, char* buffer, size_t size)
{
    if (!type || !buffer || size == 0)
        scINTERNAL("scvalTypeOfStr:type&&buf");
    buffer[0] = 0;
    std::string out;
    WriteType(type, name, out, 0);
    const size_t n = out.size() < size - 1 ? out.size() : size - 1;
    std::memcpy(buffer, out.data(), n);
    buffer[n] = 0;
}

// Any code without a case here, such as -1 for an unknown kind, prints as "union or enum".
const char* scValTypeName(int32_t code)
{
    switch (code) {
    case valINT: return "int";
    case valCHAR: return "char";
    case valFIXED: return "fixed";
    case valFLOAT: return "float";
    case valDOUBLE: return "double";
    case valSHORT: return "short";
    case valVOID: return "void";
    case valPOINTER: return "pointer";
    case valSTRUCT: return "struct";
    case valSCRIPT: return "script";
    default: return "union or enum";
    }
}

// Rejects text that starts with a digit, contains any operator or punctuation token, or equals a
// keyword or built-in type name. Text that starts with "operator" is accepted before the token
// check runs.
bool sciIsValidName(const char* text)
{
    static const char* const kTokens[] = {
        "..", "<<=", ">>=", "##", "->", "||", "&&", "//", "/*", "*/", "+=", "-=", "/=", "*=", "%=", ">>", "<<",
        "==", "!=", "<=", ">=", "++", "--", "[]", "::", "!", "~", "{", "}", "[", "]", "(", ")", "*", "+", "-",
        "/", "%", "&", "|", ".", ";", "?", ":", "#", "'", "\"", "\\\\", "\\'", "\\\""};
    static const char* const kKeywords[] = {
        "if", "else", "for", "while", "switch", "case", "return", "do", "typedef", "struct", "union", "enum",
        "register", "const", "sizeof", "break", "default", "unsigned", "signed", "static", "this", "class",
        "public", "private", "protected", "operator", "new", "delete", "import", "export", "secured", "inherit",
        "__vcpu", "typeof", "script"};
    if (!text)
        return false;
    if (text[0] >= '0' && text[0] <= '9')
        return false;
    if (std::strncmp(text, "operator", 8) == 0)
        return true;
    for (const char* t : kTokens)
        if (std::strstr(text, t))
            return false;
    for (const char* k : kKeywords)
        if (std::strcmp(text, k) == 0)
            return false;
    for (int i = 0; scBuiltinTypes[i].name[0]; ++i)
        if (std::strcmp(text, scBuiltinTypes[i].name) == 0)
            return false;
    return true;
}

// Returns the full digit count even when the text is cut, as snprintf does. 0x1a2 writes "1a2" and
// returns 3; with size 2 it writes "1" and still returns 3.
int scsWriteHandle(char* buffer, size_t size, const void* record)
{
    // As snprintf with "%" PRIxPTR writes it: lowercase digits, no prefix.
    char digits[2 * sizeof(uintptr_t)];
    int n = 0;
    uintptr_t v = reinterpret_cast<uintptr_t>(record);
    // The do-while writes "0" for a null record.
    do {
        digits[n++] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v);
    if (size > 0) {
        const size_t shown = size_t(n) < size - 1 ? size_t(n) : size - 1;
        for (size_t i = 0; i < shown; ++i)
            buffer[i] = digits[n - 1 - int(i)];
        buffer[shown] = 0;
    }
    return n;
}

// The fast path takes 1 to 16 hex digits without a 0x prefix, which fit 64 bits. Anything else is
// left to strtoull. When nothing is read, *end equals text, which callers treat as not a handle.
void* scsReadHandle(const char* text, const char** end)
{
    // The digits scsWriteHandle writes are read here; anything else (blanks,
    // a sign, a 0x prefix, more digits than fit) is left to strtoull.
    if (!(text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))) {
        uint64_t value = 0;
        const char* p = text;
        for (;; ++p) {
            const char c = *p;
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                break;
            value = value * 16 + uint64_t(digit);
        }
        const ptrdiff_t digits = p - text;
        if (digits > 0 && digits <= 16) {
            if (end)
                *end = p;
            return reinterpret_cast<void*>(uintptr_t(value));
        }
    }
    char* stop = nullptr;
    const unsigned long long v = std::strtoull(text, &stop, 16);
    if (end)
        *end = stop;
    if (stop == text)
        return nullptr;
    return reinterpret_cast<void*>(uintptr_t(v));
}

// Counts handles up to ")" or "...", skipping each "=" default handle, and stops at the first
// character that is not a handle. "(a,b=c,...)" gives 2.
int scsParamCount(const char* text)
{
    if (!text || *text != '(')
        return 0;
    const char* p = text + 1;
    int count = 0;
    while (*p && *p != ')') {
        if (std::strncmp(p, "...", 3) == 0)
            break;
        const char* end = nullptr;
        scsReadHandle(p, &end);
        if (end == p)
            break;
        ++count;
        p = end;
        if (*p == '=') {
            scsReadHandle(p + 1, &end);
            p = end;
        }
        if (*p == ',')
            ++p;
    }
    return count;
}

// Walks the list the same way as scsParamCount and returns the index-th handle as a symbol. A
// negative index, "..." or the end of the list gives null.
scSymbol* scsParam(const char* text, int index)
{
    if (!text || *text != '(' || index < 0)
        return nullptr;
    const char* p = text + 1;
    for (int i = 0; *p && *p != ')'; ++i) {
        if (std::strncmp(p, "...", 3) == 0)
            return nullptr;
        const char* end = nullptr;
        void* handle = scsReadHandle(p, &end);
        if (end == p)
            return nullptr;
        if (i == index)
            return static_cast<scSymbol*>(handle);
        p = end;
        if (*p == '=') {
            scsReadHandle(p + 1, &end);
            p = end;
        }
        if (*p == ',')
            ++p;
    }
    return nullptr;
}
