#pragma once
// Compile-time values of the script compiler: the description of every
// operand while an expression is compiled (a constant, a register of the
// virtual CPU, memory at an offset from a base register, or memory addressed
// by a register), the allocation of registers to values, loads into
// registers, the conversions between int, fixed, float and double (folded
// for constants, emitted as instructions otherwise), explicit casts,
// addresses and dereferencing, the string-literal pool and the import table,
// and the typed instruction layer that picks double, fixed, byte and 16-bit
// forms before an instruction is encoded.
//
// Folding gives exactly what the emitted code computes at run time: int
// arithmetic wraps, conversions from floating point truncate toward zero and
// give 0x80000000 for NaN and out-of-range values (vcpu_DoubleToInt), fixed
// is 16.16 with an arithmetic shift back to int.
//
// Failures are compile errors (scCompile_Error) and unwind the compilation.

#include <cstdint>

#include "duravo/scvr/src/comp_mem.h"
#include "duravo/scvr/src/comp_types.h"
#include "duravo/scvr/src/vcpu.h"
#include "duravo/scvr/src/vcpu_emit.h"

struct scValue {
    int32_t address = 0; // register number, offset or base value; -1 not placed
    uint32_t flags = 0;  // address kind (low three bits) and adr* flags
    scConstant value{};  // a constant, or an address offset
    scType type;
    scSymbol* symbol = nullptr;
};

// ---- register table ----------------------------------------------------------
// Registers 0 and 1 are never handed out (0 takes results: a function's int,
// the run-time conversion to float); 2..239 are allocated to values; 240 and
// above are the machine's special registers.
constexpr int scREG_FIRST = 2;
constexpr int scREG_LAST = 239;

struct scRegisterEntry {
    scValue* owner = nullptr;
};
// The table keeps how far it has been used: every entry from `high` on is
// free, so clearing, saving and restoring it touch only the part below.
// Indexing it (for reading as well) raises `high` past the entry.
struct scRegisterTable {
    scRegisterEntry entry[256];
    int32_t high = 0;
    scRegisterEntry& operator[](int r)
    {
        if (r >= high)
            high = r + 1;
        return entry[r];
    }
};
extern scRegisterTable g_scRegisters;
// A copy of the table's used part (scvalSaveRegisters) to put back with
// scvalRestoreRegisters.
struct scRegisterSave {
    int32_t high;
    scValue* owner[256]; // only the first `high` are copied
};
void scvalSaveRegisters(scRegisterSave* save);
void scvalRestoreRegisters(const scRegisterSave& save);

// Clears the whole table (the statement compiler does so before each
// expression statement).
void scvalClearRegisters();
// The lowest free register from 2 to 239, now owned by `value`. None left:
// code 255 "Compiler error : expression too complex (register overuse)!".
int scvalAllocRegister(scValue* value);
// The lowest i from 2 to 238 with i and i + 1 free; both claimed.
int scvalAllocDoubleRegister(scValue* value);
// A value held in a register gives its register(s) back; other values are
// left alone.
void scvalFreeValue(scValue* value);
// Makes the value a register value, emitting the load. With `freeOld` the
// registers the old value held are given back.
void scvalPutToRegister(scValue* value, int freeOld);

// ---- making values -------------------------------------------------------------
// Each maker fills the record given, or a new pool record when given none.
// scvalMakeImmidiate: for int, char, short and fixed `number` is the 32-bit
// integer (fixed: its 16.16 form), for float and double the value.
scValue* scvalMakeImmidiate(scValue* value, valTYPE code, double number);
scValue* scvalMakeImmidiateInt(scValue* value, int32_t number);
scValue* scvalMakeImmidiateDouble(scValue* value, double number);
// An int value held in a register (the register is not claimed).
scValue* scvalMakeRegister(scValue* value, int reg);
// A value with the symbol's address part and type.
scValue* scvalFromSymbol(scValue* value, scSymbol* symbol);
// A plain type of a built-in value-type code.
scType sctypPlain(valTYPE code);

bool scvalIsImmidiate(const scValue* value); // adrIMMIDIATE set, address kind 0
// The value's type code; resolves the value's typedef chain in place first.
// A missing value gives 0.
valTYPE scvalGetValType(scValue* value);
bool scvalIsImmidiateOfType(scValue* value, valTYPE code);
bool scIsFloatingValType(int32_t code);
int32_t scvalSizeOf(scValue* value);
inline uint32_t scvalKind(const scValue* value)
{
    return value->flags & adrKINDMASK;
}
// The constant as an extended float.
long double scvalImmidiateValue(scValue* value);

// ---- conversions ------------------------------------------------------------------
void scvalConvToDouble(scValue* value);
void scvalConvToFloat(scValue* value);
void scvalConvToInt(scValue* value);
void scvalConvToFixed(scValue* value);
// Converts `value` to the arithmetic type of `model`: 1, or 0 when the pair
// cannot agree.
int scvalMakeCompatible(scValue* value, scValue* model);
// When neither value is in memory and one is a double, the other becomes one.
void scvalPromoteToDouble(scValue* a, scValue* b);
// The explicit cast (type)value; the target is the symbol's type.
void scvalCastTo(scValue* value, scSymbol* target);

// The folding rules on their own (what the conversions fold constants with).
int32_t scFoldDoubleToInt(double v);   // truncation; NaN and out of range give 0x80000000
int32_t scFoldDoubleToFixed(double v); // v x 65536.0, then as above
int32_t scFoldFixedToInt(int32_t f);   // arithmetic shift right by 16
int32_t scFoldIntToFixed(int32_t i);   // shift left by 16, wrapping
double scFoldFixedToDouble(int32_t f); // f / 65536.0

// ---- addresses ----------------------------------------------------------------------
// The situation says why the address is taken: 0 unary &, 1 this, 2 a
// reference's initialiser, 3 an adrADDRESS value being loaded.
void scvalGetAddress(scValue* value, int situation);
void ArrayToPointer(scValue* value);
void scvalDereference(scValue* value);
// "const value cannot change" (code 4) for a const value.
void scvalCheckNotConst(scValue* value);

// ---- constant data and imports ------------------------------------------------------
// The compiler's string pool (the image's constant section) and import
// table: pool buffers made for one compilation by scvalStartStreams and
// released by scvalFreeStreams.
extern scBuffer g_scConstData;
extern scBuffer g_scImports;
void scvalStartStreams();
void scvalFreeStreams();
// Forgets the streams and clears the register table (between compilations:
// the pool that held the streams is gone).
void scvalResetCompilerState();
// Makes the value the address of a literal in the pool (equal literals share
// one offset; an empty literal shares the terminating NUL of the first
// pooled literal). `text` is a pool text and is freed.
void scvalStringLiteral(scValue* value, char* text);
// Enters an imported symbol (address -1, adrINDIRECT) into the import table.
void scvalAddImport(scSymbol* symbol, scSymbol* classSymbol);
// Reads the parenthesised attributes after `import`: returns the dispatcher
// number (0 when none) and stores the import name (a pool text, or null).
int sciReadImportAttributes(char** importName);
// How sciReadImportAttributes reads a dispatcher number: the expression
// compiler installs a reader that compiles a constant expression at the
// current token into `out`; without one a single number token is read.
using scConstantReader = void (*)(scValue* out);
extern scConstantReader g_scReadConstant;

// ---- typed emission -----------------------------------------------------------------------
// The machine operand of a value.
vcpuOperand scvalOperand(const scValue* value);
// Picks the typed form of `opcode` for the operands (double, fixed, byte and
// 16-bit moves, unsigned forms), emitting the conversions and loads that
// must come first; -1 when nothing is to be emitted.
int vcpu_EmitTyped(int opcode, scValue* a, scValue* b);
// vcpu_EmitTyped, then the instruction itself. The operands are converted
// in place where the machine has no direct form.
void scvalEmit(int opcode, scValue* a = nullptr, scValue* b = nullptr);
int vcpu_DoubleOpcode(int opcode);
int vcpu_FixedOpcode(int opcode);
