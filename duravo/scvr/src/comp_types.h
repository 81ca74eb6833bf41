#pragma once
// Types of the script compiler.
//
// Every type is a small record: a kind, a main link (a built-in value type, a
// typedef symbol or a member list) and a declarator text that spells the
// pointer, reference, array and function levels in front of it, outermost
// level first:
//   *        pointer to the rest          &       reference to the rest
//   [N]      array of N of the rest       []      open array (a pointer)
//   (p,q=d,...) function returning the rest; each parameter is the handle of
//            its parameter symbol, "=" and the handle of a default value
//            record may follow, "..." is a variable tail.
// So "[10]*" is an array of ten pointers and "*[10]" a pointer to an array.
//
// Failures are compile errors (scCompile_Error) and unwind the compilation.

#include <cstddef>
#include <cstdint>

// Value-type codes. 0..8 index the built-in type table; 9..11 come from the
// type's shape.
enum valTYPE : int32_t {
    valINT = 0,
    valLONG = 1,
    valCHAR = 2,
    valFIXED = 3,
    valFLOAT = 4,
    valDOUBLE = 5,
    valSHORT = 6,
    valREGISTER = 7,
    valVOID = 8,
    valPOINTER = 9,
    valSTRUCT = 10,
    valSCRIPT = 11,
};

// Type flags: the low four bits are the kind.
enum : uint32_t {
    typTYPE = 0x0F,
    typPREDEFINED = 0, // main is a value-type code
    typUSERDEFINED = 1, // main is a typedef symbol whose own type is the named type
    typSTRUCT = 2,      // main is the first member symbol
    typSCRIPT = 8,      // main is the first member symbol
    typCONST = 0x10,
    typUNSIGNED = 0x20,
    typSTATIC = 0x40,
    typREGISTER = 0x80,
};

struct scSymbol;

struct scType {
    uint32_t flags = 0;
    char* params = nullptr; // declarator text (pool memory), none = empty
    union {
        intptr_t main = 0; // value-type code (typPREDEFINED)
        scSymbol* sym;     // typedef symbol or first member
    };
};

// A compile-time constant: int, char and short as a 32-bit integer, fixed as
// its 16.16 integer, float as a 4-byte float, double as an 8-byte double.
union scConstant {
    int32_t i;
    uint32_t u;
    float f;
    double d;
    int32_t words[2];
    uint64_t bits;
};

// Address flags of symbols and values: the low three bits are the address
// kind (0 none: a constant or a register; 1 constant data; 2 global data;
// 3 frame; 4 addressed by a register, or an import-table entry; 5 code).
// The values are those of the instruction emitter (vcpu_emit.h):
// adrKINDMASK 0x07, adrIMMIDIATE 0x08, adrREGISTER 0x10, adrINDIRECT 0x20,
// adrTYPEDEF 0x40, adrSCRIPT 0x80, adrADDRESS 0x100.
#include "duravo/scvr/src/vcpu_emit.h"

// The compiler's symbol record. Its first part (address, storage flags and an
// 8-byte value) is the address part that values copy.
struct scSymbol {
    int32_t adr = -1;      // offset, code address, import slot; -1 not placed
    uint32_t storage = 0;  // address kind in the low bits, adr* flags
    scConstant val{};      // val1 = val.words[0], val2 = val.words[1]
    char* name = nullptr;
    char* import_name = nullptr;
    int32_t param_size = 0;
    int32_t reserved = 0;
    // A variable whose array elements or class members are constructed and
    // destroyed one by one (ccPartsWork bits), 0 for every other symbol.
    int32_t parts = 0;
    scType type;
    scSymbol* next = nullptr;  // next record of the list / next member
    scSymbol* owner = nullptr; // struct or script that declares it
    void* extra = nullptr;
};

// Built-in types: name and size, indexed by value-type code 0..8; the table
// ends with an entry whose name is empty.
struct scBuiltinType {
    const char* name;
    int32_t size;
};
extern const scBuiltinType scBuiltinTypes[10];

// The largest size of an object: sizes and offsets are signed 32-bit.
constexpr int64_t scMAX_OBJECT_SIZE = 0x7FFFFFFF;

int32_t sctypSizeOf(const scType* type);
int32_t sctypInsistsAlignment(const scType* type);
valTYPE sctypGetValTypeOf(const scType* type);
// (A predefined type without a declarator is answered inline.)
inline valTYPE sctypGetValType(const scType* type)
{
    if (type && (type->flags & typTYPE) == typPREDEFINED && (!type->params || !*type->params))
        return valTYPE(type->main);
    return sctypGetValTypeOf(type);
}
bool sctypIsReference(const scType* type);
bool sctypIsFunction(const scType* type);
// While the type has no declarator and names a typedef, it becomes the
// typedef's type.
void sctypResolveTypedefOf(scType* type);
inline void sctypResolveTypedef(scType* type)
{
    // (Nothing to do unless the type names a typedef without a declarator.)
    if ((type->flags & typTYPE) == typUSERDEFINED && !(type->params && type->params[0]) && type->sym)
        sctypResolveTypedefOf(type);
}
// Strips the outermost level of the declarator ("*", "&" or "[N]"); a
// function type is left alone; a plain value is the compile error
// "Invalid operand%s to %s" (code 4). The text becomes a new pool copy, so
// other records sharing the old text are not changed.
void scvalGoDeeper(scType* type);
// The tag symbol of a struct type.
scSymbol* sctypGetStruct(const scType* type);
// Resolves the struct part of a dotted name (a.b.c) starting in the scope
// whose first symbol is `scope`: on return *inStruct is the last symbol found
// and `name` holds the last component. Always 1.
int getStructMemberFromName(char* name, scSymbol** inStruct, scSymbol* scope);
// Writes the type as declaration text ("int* p", "int a[10]",
// "int(*f)(int,double)"), cut to `size` bytes.
constexpr size_t scTYPESTR_MAX = 16384;
void scvalTypeOfStr(const scType* type, const char* name, char* buffer, size_t size = scTYPESTR_MAX);
const char* scValTypeName(int32_t code);
// True when a text may name a symbol.
bool sciIsValidName(const char* text);

// Handles of parameter symbols and default-value records in function
// declarator texts: written as lower-case hexadecimal and read back.
int scsWriteHandle(char* buffer, size_t size, const void* record);
// Reads a handle at `text`; *end receives the first character after it.
void* scsReadHandle(const char* text, const char** end);
// The number of parameters a function declarator's list holds (stopping at
// "..."), and the n-th parameter symbol (null past the end). `text` starts
// with "(".
int scsParamCount(const char* text);
scSymbol* scsParam(const char* text, int index);
