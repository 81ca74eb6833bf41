/*
 * Turns expression values into operands and instructions for a small register machine: a value
 * moves between immediate, register and memory forms, constants are folded at compile time, and
 * run-time conversions emit the matching opcodes. A global register table records which value owns
 * each register; allocation scans it for free entries and scvalFreeValue clears them, so a value
 * put in a register keeps its slots until it is freed. vcpu_EmitTyped picks the opcode variant
 * (fixed, double, char or short store) and may convert either operand in place first, and
 * scvalEmit then writes the instruction. Two byte buffers collect string literals and import
 * entries, and the save and restore pair snapshots register ownership.
 */
#include "duravo/scvr/src/comp_value.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "duravo/scvr/src/comp_error.h"
#include "duravo/scvr/src/comp_lex.h"

// Owner of each allocatable register, where a null owner means free; its high count bounds the
// entries that clear, save and restore touch.
scRegisterTable g_scRegisters;
// Pool of NUL-separated string literals; a literal's value is its byte offset in this pool.
scBuffer g_scConstData;
// Import table that scvalAddImport fills: per entry a padded name, then a slot word and a second
// word.
scBuffer g_scImports;
// Optional hook that parses a numeric constant for sciReadImportAttributes; while null, strtoul on
// the current lexeme is used instead.
scConstantReader g_scReadConstant = nullptr;

namespace {

// A plain register: no address kind, register flag set; an indirect value based on a register has
// a kind and so does not count.
inline bool IsRegisterValue(const scValue* v)
{
    return scvalKind(v) == 0 && (v->flags & adrREGISTER);
}

// Any nonzero address kind means the operand names memory, including memory reached through a
// register.
inline bool InMemory(const scValue* v)
{
    return scvalKind(v) != 0;
}

// The base register the machine adds for an address kind; 0 for none.
int BaseRegisterOf(uint32_t kind)
{
    switch (kind) {
    case adrkCONST: return vcpuR_ConstBase;
    case adrkDATA: return vcpuR_DataBase;
    case adrkFRAME: return vcpuR_FP;
    case adrkCODE: return vcpuR_CodeOffset;
    // Kind 0 and every kind not listed, such as a register-based one, have no base to add.
    default: return 0;
    }
}

// Emit with the exact opcode given; unlike scvalEmit, nothing here converts operands or picks a
// typed variant, so callers choose the opcode.
void EmitRaw(int opcode, const scValue* a)
{
    const vcpuOperand A = scvalOperand(a);
    vcpu_Emit(uint32_t(opcode), &A, nullptr);
}

void EmitRaw(int opcode, const scValue* a, const scValue* b)
{
    const vcpuOperand A = scvalOperand(a);
    const vcpuOperand B = scvalOperand(b);
    vcpu_Emit(uint32_t(opcode), &A, &B);
}

void EmitRaw(int opcode, const scValue* a, const vcpuOperand& b)
{
    const vcpuOperand A = scvalOperand(a);
    vcpu_Emit(uint32_t(opcode), &A, &b);
}

void EmitRaw(int opcode, const vcpuOperand& a, const scValue* b)
{
    const vcpuOperand B = scvalOperand(b);
    vcpu_Emit(uint32_t(opcode), &a, &B);
}

// The value becomes register `reg` holding a value of a plain type.
void BecomeRegister(scValue* v, int reg, valTYPE code)
{
    // The type is replaced wholesale, dropping typedef links, params and the unsigned flag; the
    // register's ownership is not recorded here, so callers allocate it first.
    v->address = reg;
    v->flags = adrREGISTER;
    v->value.bits = 0;
    v->type = sctypPlain(code);
}

void RequirePredefined(const scValue* v, const char* label)
{
    // Constant folding reads type.main directly, which is only meaningful for a predefined type;
    // anything else is an internal error.
    if ((v->type.flags & typTYPE) != typPREDEFINED)
        scInternalError(label, __FILE__, __LINE__);
}

// A constant takes a new code in place.
void Retype(scValue* v, valTYPE code)
{
    // Only the main code changes; flags such as typUNSIGNED and const, and params, are kept.
    v->type.main = code;
}

// A constant folded to the 32-bit `word` of type `code`.
void FoldedTo(scValue* v, int32_t word, valTYPE code)
{
    // The whole union is zeroed first so no bytes of a former double remain beside the 32-bit
    // word.
    v->value.bits = 0;
    v->value.i = word;
    Retype(v, code);
}

// The run-time conversion of a float or double value (of type `code`) by
// `opcode` into a new register of type `to`; a float is first loaded as a
// double into a pair. Any other type is "Illegal type conversion <toText>".
void FromFloating(scValue* v, valTYPE code, int opcode, valTYPE to, const char* toText)
{
    // A float is widened through scvalConvToDouble, which may load it into a register pair, before
    // the double opcode reads it.
    if (code == valFLOAT)
        scvalConvToDouble(v);
    else if (code != valDOUBLE)
        scERROR(5, "Illegal type conversion %s", toText);
    // The source operand is captured before BecomeRegister rewrites the value's address and flags.
    const vcpuOperand from = scvalOperand(v);
    const int r = scvalAllocRegister(v);
    vcpu_Emit(uint32_t(opcode), vcpuOperand::Reg(r), from);
    BecomeRegister(v, r, to);
}

bool IsArithmetic(valTYPE c)
{
    // The types that take part in numeric conversion; a pointer is excluded, so
    // scvalMakeCompatible returns 0 for a pointer value against any other model type.
    return c == valINT || c == valCHAR || c == valSHORT || c == valFIXED || c == valFLOAT || c == valDOUBLE;
}

bool IsUnsignedSensitive(int op)
{
    // Opcodes whose result differs for unsigned operands; scvalEmit puts an OPTIONS 1 instruction
    // before them when either operand's type is unsigned.
    return op == vcpu_DIV || op == vcpu_CMPG || op == vcpu_CMPL || op == vcpu_CMPNG || op == vcpu_CMPNL ||
           op == vcpu_MOD || op == vcpu_SHR;
}

bool IsDoubleCompare(int op)
{
    // Relies on the double compare opcodes being numbered contiguously from DCMPE to DCMPNL.
    return op >= vcpu_DCMPE && op <= vcpu_DCMPNL;
}

bool IsDoubleOp(int op)
{
    // Double arithmetic and compares plus DMOV; scvalEmit uses this to keep a double constant out
    // of the first operand.
    return (op >= vcpu_DADD && op <= vcpu_DCMPNL) || op == vcpu_DMOV;
}

} // namespace

// ---- folding rules ---------------------------------------------------------------

int32_t scFoldDoubleToInt(double v)
{
    // Folding uses the machine's own conversion, so a folded constant matches what the run-time
    // DINT would give.
    return vcpu_DoubleToInt(v);
}

int32_t scFoldDoubleToFixed(double v)
{
    // Fixed point is 16.16: 1.5 times 65536 gives 98304.
    return vcpu_DoubleToInt(v * 65536.0);
}

int32_t scFoldFixedToInt(int32_t f)
{
    // The fraction is floored: -98304 (-1.5) shifted right by 16 gives -2.
    return f >> 16; // arithmetic on the two's complement targets we build for
}

int32_t scFoldIntToFixed(int32_t i)
{
    // Shifted as unsigned so no signed overflow occurs; 3 becomes 196608, and bits above 16 of the
    // integer are lost.
    return int32_t(uint32_t(i) << 16);
}

double scFoldFixedToDouble(int32_t f)
{
    // Exact for every 32-bit word: 98304 becomes 1.5.
    return double(f) / 65536.0;
}

// ---- registers ---------------------------------------------------------------------

void scvalClearRegisters()
{
    // Only the first high entries are cleared, then the count drops to zero.
    std::memset(static_cast<void*>(g_scRegisters.entry), 0, sizeof(scRegisterEntry) * size_t(g_scRegisters.high));
    g_scRegisters.high = 0;
}

int scvalAllocRegister(scValue* value)
{
    // The lowest free register in scREG_FIRST..scREG_LAST is taken and immediately marked as owned
    // by the value.
    for (int r = scREG_FIRST; r <= scREG_LAST; ++r) {
        if (!g_scRegisters[r].owner) {
            g_scRegisters[r].owner = value;
            return r;
        }
    }
    // Reached only when every allocatable register has an owner.
    scERROR(255, "Compiler error : expression too complex (register overuse)!");
}

int scvalAllocDoubleRegister(scValue* value)
{
    // A double needs two adjacent free registers r and r+1; the loop stops one below scREG_LAST so
    // r+1 stays in range, and both entries name the same owner.
    for (int r = scREG_FIRST; r < scREG_LAST; ++r) {
        if (!g_scRegisters[r].owner && !g_scRegisters[r + 1].owner) {
            g_scRegisters[r].owner = value;
            g_scRegisters[r + 1].owner = value;
            return r;
        }
    }
    scERROR(255, "Compiler error : expression too complex (register overuse)!");
}

void scvalFreeValue(scValue* value)
{
    if (!value)
        scINTERNAL("scvalFreeValue:v");
    // Only values carrying the register flag own an entry; this includes memory addressed through
    // a register, whose base register is released.
    if (!(value->flags & adrREGISTER))
        return;
    const int r = value->address;
    // Register numbers outside the allocatable range were never recorded, so there is nothing to
    // release.
    if (r < scREG_FIRST || r > scREG_LAST)
        return;
    g_scRegisters[r].owner = nullptr;
    // The second half of a pair is released only for a direct double; for a memory value the
    // register holds an address, not a double.
    if (scvalKind(value) == 0 && scvalGetValType(value) == valDOUBLE && r + 1 <= scREG_LAST)
        g_scRegisters[r + 1].owner = nullptr;
}

void scvalPutToRegister(scValue* value, int freeOld)
{
    // A value that stands for an address is turned into its address computation rather than
    // loaded.
    if (value->flags & adrADDRESS) {
        scvalGetAddress(value, 3);
        return;
    }
    const valTYPE code = scvalGetValType(value);
    if (scvalKind(value) == 0) {
        if (value->flags & adrREGISTER) {
            const int r = value->address;
            // A register numbered below 240 stays as it is, re-claiming ownership of a free slot
            // (and the pair's second slot for a double); a higher number is copied with MOV into
            // an allocated register and becomes an int.
            if (r < 240) {
                if (r >= scREG_FIRST && r <= scREG_LAST && !g_scRegisters[r].owner)
                    g_scRegisters[r].owner = value;
                if (code == valDOUBLE && r + 1 >= scREG_FIRST && r + 1 <= scREG_LAST &&
                    !g_scRegisters[r + 1].owner)
                    g_scRegisters[r + 1].owner = value;
                return;
            }
            const int n = scvalAllocRegister(value);
            EmitRaw(vcpu_MOV, vcpuOperand::Reg(n), value);
            BecomeRegister(value, n, valINT);
            return;
        }
        // A constant is moved into a fresh register, or a pair for a double, and keeps its type.
        if (value->flags & adrIMMIDIATE) {
            if (code == valDOUBLE) {
                const int r = scvalAllocDoubleRegister(value);
                EmitRaw(vcpu_DMOV, vcpuOperand::Reg(r), value);
                value->address = r;
            } else {
                const int r = scvalAllocRegister(value);
                EmitRaw(vcpu_MOV, vcpuOperand::Reg(r), value);
                value->address = r;
            }
            value->flags = adrREGISTER;
            value->value.bits = 0;
        }
        return;
    }

    // In memory.
    const vcpuOperand from = scvalOperand(value);
    // An indirect value loads the stored pointer word into a new register, which then serves as
    // the base through which the value's memory is reached; the type is not changed.
    if (value->flags & adrINDIRECT) {
        // Freeing a copy before allocating lets the destination reuse the registers that addressed
        // the memory; the operand was captured above, so the freed registers are still read by
        // this MOV.
        if (freeOld) {
            scValue old = *value;
            scvalFreeValue(&old);
        }
        const int r = scvalAllocRegister(value);
        vcpu_Emit(vcpu_MOV, vcpuOperand::Reg(r), from);
        value->address = r;
        value->flags = adrkREGISTER | adrREGISTER;
        value->value.bits = 0;
        return;
    }
    int opcode;
    bool pair = false;
    // The load opcode follows the width: char and short use their own moves, and float is widened
    // to double as it is loaded.
    switch (code) {
    case valINT:
    case valFIXED:
    case valPOINTER:
        opcode = vcpu_MOV;
        break;
    case valCHAR:
        opcode = vcpu_CMOV;
        break;
    case valSHORT:
        opcode = vcpu_WMOV;
        break;
    case valDOUBLE:
        opcode = vcpu_DMOV;
        pair = true;
        break;
    case valFLOAT:
        opcode = vcpu_FDBL;
        pair = true;
        break;
    default:
        scINTERNAL("scvalPutToRegister");
    }
    if (freeOld) {
        scValue old = *value;
        scvalFreeValue(&old);
    }
    const int r = pair ? scvalAllocDoubleRegister(value) : scvalAllocRegister(value);
    vcpu_Emit(uint32_t(opcode), vcpuOperand::Reg(r), from);
    value->address = r;
    value->flags = adrREGISTER;
    value->value.bits = 0;
    if (code == valFLOAT)
        value->type = sctypPlain(valDOUBLE); // a float in registers is held as a double
}

// ---- making values ---------------------------------------------------------------

scType sctypPlain(valTYPE code)
{
    scType t;
    t.flags = typPREDEFINED;
    t.params = nullptr;
    t.main = code;
    return t;
}

scValue* scvalMakeImmidiate(scValue* value, valTYPE code, double number)
{
    // With no value given, one is built in compiler memory; either way every field is reset,
    // symbol included.
    if (!value)
        value = new (scAlloc(sizeof(scValue))) scValue();
    *value = scValue{};
    value->flags = adrIMMIDIATE;
    value->type = sctypPlain(code);
    // Example: code valINT with number 3.7 gives 3, and with -1 gives -1; a float keeps only float
    // precision.
    switch (code) {
    case valFLOAT:
        value->value.f = float(number);
        break;
    case valDOUBLE:
        value->value.d = number;
        break;
    default:
        // Integers wrap to 32 bits; a number no integer holds gives 0.
        value->value.i = std::isfinite(number) && std::fabs(number) < 9.2e18
                             ? int32_t(uint32_t(uint64_t(int64_t(number))))
                             : 0;
        break;
    }
    return value;
}

scValue* scvalMakeImmidiateInt(scValue* value, int32_t number)
{
    if (!value)
        value = new (scAlloc(sizeof(scValue))) scValue();
    *value = scValue{};
    value->flags = adrIMMIDIATE;
    value->type = sctypPlain(valINT);
    value->value.i = number;
    return value;
}

scValue* scvalMakeImmidiateDouble(scValue* value, double number)
{
    return scvalMakeImmidiate(value, valDOUBLE, number);
}

scValue* scvalMakeRegister(scValue* value, int reg)
{
    if (!value)
        value = new (scAlloc(sizeof(scValue))) scValue();
    *value = scValue{};
    BecomeRegister(value, reg, valINT);
    return value;
}

scValue* scvalFromSymbol(scValue* value, scSymbol* symbol)
{
    if (!value)
        value = new (scAlloc(sizeof(scValue))) scValue();
    *value = scValue{};
    // Storage flags become the addressing flags directly, and the symbol is kept so ArrayToPointer
    // can tell an array from a computed pointer.
    value->address = symbol->adr;
    value->flags = symbol->storage;
    value->value = symbol->val;
    value->type = symbol->type;
    value->symbol = symbol;
    return value;
}

bool scvalIsImmidiate(const scValue* value)
{
    // Requires no address kind, so a string literal, which carries adrkCONST, is not treated as an
    // immediate here.
    return (value->flags & adrIMMIDIATE) && scvalKind(value) == 0 && !(value->flags & adrREGISTER);
}

valTYPE scvalGetValType(scValue* value)
{
    // A null value counts as int.
    if (!value)
        return valINT;
    // The typedef is resolved in place, so this query also rewrites the value's type field.
    sctypResolveTypedef(&value->type);
    return sctypGetValType(&value->type);
}

bool scvalIsImmidiateOfType(scValue* value, valTYPE code)
{
    return scvalIsImmidiate(value) && scvalGetValType(value) == code;
}

bool scIsFloatingValType(int32_t code)
{
    return code == valFLOAT || code == valDOUBLE;
}

int32_t scvalSizeOf(scValue* value)
{
    return sctypSizeOf(&value->type);
}

long double scvalImmidiateValue(scValue* value)
{
    // A fixed constant is returned as its real value: 98304 gives 1.5; char and short constants
    // are held widened in the int word.
    switch (scvalGetValType(value)) {
    case valINT:
    case valCHAR:
    case valSHORT:
        return value->value.i;
    case valFIXED:
        return (long double)value->value.i / 65536.0L;
    case valFLOAT:
        return value->value.f;
    case valDOUBLE:
        return value->value.d;
    default:
        scINTERNAL("scvalImmidiateValue");
    }
}

// ---- conversions -------------------------------------------------------------------

void scvalConvToDouble(scValue* value)
{
    const valTYPE code = scvalGetValType(value);
    if (code == valDOUBLE)
        return;
    // Constants are folded at compile time and no code is emitted.
    if (scvalIsImmidiate(value)) {
        RequirePredefined(value, "scvalConvToDouble:(val->type.flags&typTYPE)==typPREDEFINED");
        double d;
        switch (code) {
        case valINT:
        case valCHAR:
        case valSHORT:
            d = double(value->value.i);
            break;
        case valFIXED:
            d = scFoldFixedToDouble(value->value.i);
            break;
        case valFLOAT:
            d = double(value->value.f);
            break;
        default:
            scERROR(5, "Illegal type conversion %s", " to double");
        }
        value->value.bits = 0;
        value->value.d = d;
        Retype(value, valDOUBLE);
        return;
    }
    // A run-time value is converted by an emitted instruction into a register pair.
    int opcode;
    switch (code) {
    case valINT:
        opcode = vcpu_IDBL;
        break;
    case valCHAR:
    // Char and short are first loaded and widened to an int register so IDBL reads a full word.
    case valSHORT:
        scvalConvToInt(value);
        opcode = vcpu_IDBL;
        break;
    case valFIXED:
        opcode = vcpu_FIXDBL;
        break;
    case valFLOAT:
        opcode = vcpu_FDBL;
        break;
    default:
        scERROR(5, "Illegal type conversion %s", " to double");
    }
    // The source operand is captured before the pair is allocated and the value becomes that
    // register.
    const vcpuOperand from = scvalOperand(value);
    const int r = scvalAllocDoubleRegister(value);
    vcpu_Emit(uint32_t(opcode), vcpuOperand::Reg(r), from);
    BecomeRegister(value, r, valDOUBLE);
}

void scvalConvToFloat(scValue* value)
{
    const valTYPE code = scvalGetValType(value);
    if (code == valFLOAT)
        return;
    if (scvalIsImmidiate(value)) {
        RequirePredefined(value, "scvalConvToFloat:(val->type.flags&typTYPE)==typPREDEFINED");
        float f;
        switch (code) {
        case valINT:
        case valCHAR:
        case valSHORT:
            f = float(double(value->value.i));
            break;
        case valFIXED:
            f = float(scFoldFixedToDouble(value->value.i));
            break;
        case valDOUBLE:
            f = float(value->value.d);
            break;
        default:
            scINTERNAL("scvalConvToFloat");
        }
        value->value.bits = 0;
        value->value.f = f;
        Retype(value, valFLOAT);
        return;
    }
    // Integer and fixed sources first go to double so a single DFLT narrows every case.
    switch (code) {
    case valINT:
    case valCHAR:
    case valFIXED:
    case valSHORT:
        scvalConvToDouble(value);
        break;
    case valDOUBLE:
        break;
    default:
        scERROR(5, "Illegal type conversion %s", " to float");
    }
    // The run-time conversion to float always lands in register 0.
    const vcpuOperand from = scvalOperand(value);
    vcpu_Emit(vcpu_DFLT, vcpuOperand::Reg(0), from);
    BecomeRegister(value, 0, valFLOAT);
}

void scvalConvToInt(scValue* value)
{
    const valTYPE code = scvalGetValType(value);
    // A pointer already counts as an int and is left unchanged.
    if (code == valINT || code == valPOINTER)
        return;
    if (scvalIsImmidiate(value)) {
        RequirePredefined(value, "scvalConvToInt:(val->type.flags&typTYPE)==typPREDEFINED");
        int32_t i;
        switch (code) {
        case valCHAR:
        case valSHORT:
            // Char and short constants are already held as full int words.
            i = value->value.i;
            break;
        case valFIXED:
            i = scFoldFixedToInt(value->value.i);
            break;
        case valFLOAT:
            i = scFoldDoubleToInt(double(value->value.f));
            break;
        case valDOUBLE:
            i = scFoldDoubleToInt(value->value.d);
            break;
        default:
            scINTERNAL("scvalConvToInt");
        }
        FoldedTo(value, i, valINT);
        return;
    }
    switch (code) {
    case valCHAR:
    case valSHORT:
        // Loading char or short with CMOV or WMOV widens it, so only the type needs to become int.
        scvalPutToRegister(value, 1);
        value->type = sctypPlain(valINT);
        return;
    case valFIXED: {
        RequirePredefined(value, "scvalConvToInt(2):(val->type.flags&typTYPE)==typPREDEFINED");
        scvalPutToRegister(value, 1);
        value->type = sctypPlain(valINT);
        RequirePredefined(value, "scvalConvToInt:(val->type.flags&typTYPE)==typPREDEFINED");
        if (value->type.main != valINT)
            scINTERNAL("scvalConvToInt:(valTYPE)val->type.main==valINT");
        // The 16 fraction bits are shifted out in the register: 98304 (1.5) becomes 1.
        EmitRaw(vcpu_SHR, value, vcpuOperand::Imm(16));
        return;
    }
    default:
        FromFloating(value, code, vcpu_DINT, valINT, " to int");
    }
}

void scvalConvToFixed(scValue* value)
{
    const valTYPE code = scvalGetValType(value);
    if (code == valFIXED)
        return;
    if (scvalIsImmidiate(value)) {
        RequirePredefined(value, "scvalConvToFixed:(val->type.flags&typTYPE)==typPREDEFINED");
        int32_t f;
        switch (code) {
        case valINT:
        case valCHAR:
        case valSHORT:
            f = scFoldIntToFixed(value->value.i);
            break;
        case valFLOAT:
            f = scFoldDoubleToFixed(double(value->value.f));
            break;
        case valDOUBLE:
            f = scFoldDoubleToFixed(value->value.d);
            break;
        default:
            scINTERNAL("scvalConvToFixed");
        }
        FoldedTo(value, f, valFIXED);
        return;
    }
    switch (code) {
    case valINT:
    case valCHAR:
    case valSHORT:
        RequirePredefined(value, "scvalConvToFixed(2):(val->type.flags&typTYPE)==typPREDEFINED");
        scvalPutToRegister(value, 1);
        value->type = sctypPlain(valFIXED);
        // The integer is shifted into the upper half in its register: 3 becomes 196608.
        EmitRaw(vcpu_SHL, value, vcpuOperand::Imm(16));
        return;
    default:
        // A pointer, struct or script value has no fixed-point form.
        FromFloating(value, code, vcpu_DFIX, valFIXED, " to fixed");
    }
}

int scvalMakeCompatible(scValue* value, scValue* model)
{
    const valTYPE v = scvalGetValType(value);
    const valTYPE m = scvalGetValType(model);
    // Equal codes need no conversion, and int and pointer pass for each other without code.
    if (v == m)
        return 1;
    if ((v == valINT && m == valPOINTER) || (v == valPOINTER && m == valINT))
        return 1;
    // Only numeric values can be converted; a model of pointer or any other kind also yields 0
    // below.
    if (!IsArithmetic(v))
        return 0;
    // The model's type decides the conversion; a char or short model makes the value a full int.
    switch (m) {
    case valINT:
    case valCHAR:
    case valSHORT:
        scvalConvToInt(value);
        return 1;
    case valFIXED:
        scvalConvToFixed(value);
        return 1;
    case valFLOAT:
        scvalConvToFloat(value);
        return 1;
    case valDOUBLE:
        scvalConvToDouble(value);
        return 1;
    default:
        return 0;
    }
}

void scvalPromoteToDouble(scValue* a, scValue* b)
{
    // Promotion only happens when neither operand is in memory; then one double operand pulls the
    // other to double.
    if (InMemory(a) || InMemory(b))
        return;
    if (scvalGetValType(a) == valDOUBLE)
        scvalConvToDouble(b);
    else if (scvalGetValType(b) == valDOUBLE)
        scvalConvToDouble(a);
}

void scvalCastTo(scValue* value, scSymbol* target)
{
    const scType& to = target->type;
    // The unsigned flag is set first so the equal-type path below already carries it; keepUnsigned
    // re-adds it after conversions that replace the type.
    const bool makeUnsigned = (to.flags & typUNSIGNED) != 0;
    if (makeUnsigned)
        value->type.flags |= typUNSIGNED;
    const valTYPE t = sctypGetValType(&to);
    const valTYPE v = scvalGetValType(value);
    // Same underlying code: the target's full type is adopted, including its typedef, params and
    // flags.
    if (t == v) {
        value->type = to;
        return;
    }
    auto keepUnsigned = [&]() {
        if (makeUnsigned)
            value->type.flags |= typUNSIGNED;
    };
    switch (t) {
    case valINT:
        if (v == valPOINTER) {
            // The address as an integer: an array gives the address of its
            // first element; every pointer becomes a plain int (its bits
            // unchanged), so arithmetic on the result is integer arithmetic.
            ArrayToPointer(value);
            if (scvalGetValType(value) == valPOINTER && scvalSizeOf(value) == 4)
                value->type = sctypPlain(valINT);
            keepUnsigned();
            return;
        }
        if (v == valCHAR || v == valFIXED || v == valFLOAT || v == valDOUBLE) {
            scvalConvToInt(value);
            keepUnsigned();
            return;
        }
        // Source types not listed, such as short, fall through to the illegal cast error below.
        break;
    case valFIXED:
        if (v == valINT || v == valCHAR || v == valFLOAT || v == valDOUBLE) {
            scvalConvToFixed(value);
            return;
        }
        break;
    case valFLOAT:
        if (v == valINT || v == valCHAR || v == valFIXED || v == valDOUBLE) {
            scvalConvToFloat(value);
            return;
        }
        break;
    case valDOUBLE:
        if (v == valINT || v == valCHAR || v == valFIXED || v == valFLOAT) {
            scvalConvToDouble(value);
            return;
        }
        break;
    case valPOINTER:
        // A pointer target keeps the value's bits: floating sources are rejected and any other
        // source must be 4 bytes wide, then only the type changes.
        if (scIsFloatingValType(v))
            scERROR(4, "Illegal cast %s", "from floating to pointer");
        if (scvalSizeOf(value) != 4)
            scERROR(4, "Illegal cast %s", "to pointer");
        value->type = to;
        return;
    default:
        break;
    }
    // Every combination not handled above ends here, including any char or short target.
    scERROR(4, "Illegal cast %s", "");
}

// ---- addresses ---------------------------------------------------------------------

void scvalGetAddress(scValue* value, int situation)
{
    // Situation 3 comes from scvalPutToRegister and requires the ADDRESS flag to be set.
    if (situation == 3 && !(value->flags & adrADDRESS))
        scINTERNAL("scvalGetAddress:situ!=3||(val->adr.flags&adrADDRESS)");
    const uint32_t kind = scvalKind(value);
    if (kind == 0) {
        // One message per situation 0 to 3; any other number uses the first.
        static const char* const kMessages[] = {"Not a lvalue to unary &", "this is invalid(?)",
                                                "Invalid reference initializer", "Invalid ADDRESS value"};
        scERROR(4, "%s", kMessages[situation >= 0 && situation <= 3 ? situation : 0]);
    }
    // The base register is read before the kind bits are cleared.
    const int base = BaseRegisterOf(kind);
    value->value.bits = 0;
    // The memory offset becomes the value's constant.
    value->value.i = value->address;
    value->flags &= ~uint32_t(adrKINDMASK);
    // A value still holding a register keeps it, and that register now carries the address;
    // otherwise the offset is an immediate.
    if (!(value->flags & adrREGISTER))
        value->flags |= adrIMMIDIATE; // the offset is now a constant
    // Situation 3 consumes the ADDRESS flag; other situations add a pointer level by prefixing
    // params with '*', so no params becomes "*" and "*" becomes "**".
    if (situation == 3) {
        value->flags &= ~uint32_t(adrADDRESS);
    } else {
        std::string text = "*";
        if (value->type.params)
            text += value->type.params;
        value->type.params = scStrDup(text.c_str());
    }
    // A base-relative offset is loaded into a register and the base added, giving an absolute
    // address in the register.
    if (base) {
        scvalPutToRegister(value, 1);
        EmitRaw(vcpu_ADD, value, vcpuOperand::Reg(base));
    }
}

void ArrayToPointer(scValue* value)
{
    // Only pointer-typed values tied to a symbol are arrays here; params starting with '*' mark a
    // real pointer, which is left as it is.
    if (scvalGetValType(value) != valPOINTER || !value->symbol)
        return;
    if (value->type.params && value->type.params[0] == '*')
        return;
    const uint32_t kind = scvalKind(value);
    const int base = BaseRegisterOf(kind);
    value->value.bits = 0;
    value->value.i = value->address;
    // Unlike scvalGetAddress, the ADDRESS flag is cleared as well, and the result is always a
    // plain int.
    value->flags &= ~uint32_t(adrKINDMASK | adrADDRESS);
    if (!(value->flags & adrREGISTER))
        value->flags |= adrIMMIDIATE;
    value->type = sctypPlain(valINT);
    if (base) {
        scvalPutToRegister(value, 1);
        EmitRaw(vcpu_ADD, value, vcpuOperand::Reg(base));
    }
    if (scvalSizeOf(value) != 4)
        scINTERNAL("ArrayToPointer:scvalSizeOf(v)==4");
}

void scvalDereference(scValue* value)
{
    // Only references that are not functions are loaded through.
    if (!sctypIsReference(&value->type) || sctypIsFunction(&value->type))
        return;
    // The operand is captured and the old registers freed before allocating, so the new register
    // may reuse the one that held the pointer.
    const vcpuOperand from = scvalOperand(value);
    scValue old = *value;
    scvalFreeValue(&old);
    const int r = scvalAllocRegister(value);
    vcpu_Emit(vcpu_MOV, vcpuOperand::Reg(r), from);
    value->address = r;
    value->flags = adrkREGISTER | adrREGISTER;
    value->value.bits = 0;
    // The loaded word becomes a base register, and one level is stripped from the type.
    scvalGoDeeper(&value->type);
}

void scvalCheckNotConst(scValue* value)
{
    if (value->type.flags & typCONST)
        scERROR(4, "const value cannot change");
}

// ---- constant data and imports ------------------------------------------------------

void scvalStartStreams()
{
    // Both buffers start empty with these initial sizes.
    scbufInit(&g_scConstData, 1023);
    scbufInit(&g_scImports, 4090);
}

void scvalFreeStreams()
{
    scbufFree(&g_scConstData);
    scbufFree(&g_scImports);
}

void scvalResetCompilerState()
{
    // The descriptors are reset to empty without scbufFree; scvalStringLiteral and scvalAddImport
    // initialise a buffer again when its data is null.
    g_scConstData = scBuffer{};
    g_scImports = scBuffer{};
    scvalClearRegisters();
}

void scvalStringLiteral(scValue* value, char* text)
{
    // The pool is set up again when it is empty or its block is not owned by the compiler's
    // allocator.
    if (!g_scConstData.data || !scmemOwns(g_scConstData.data))
        scbufInit(&g_scConstData, 1023);
    const char* literal = text ? text : "";
    const int32_t length = g_scConstData.length;
    const char* pool = reinterpret_cast<const char*>(g_scConstData.data);
    int32_t offset = -1;
    // The pool is walked literal by literal; strnlen stops at the pool's end even if the last
    // bytes lack a NUL.
    for (int32_t at = 0; at < length;) {
        const char* here = pool + at;
        const int32_t n = int32_t(strnlen(here, size_t(length - at)));
        // An empty literal shares the first literal's terminator: with "ab" at offset 0 it gets
        // offset 2; an empty pool skips the loop and appends.
        if (literal[0] == 0) {
            offset = at + n; // the first literal's terminating NUL
            break;
        }
        // A match must end inside the pool, so an unterminated tail is never reused.
        if (at + n < length && std::strcmp(here, literal) == 0) {
            offset = at;
            break;
        }
        at += n + 1;
    }
    // A new literal is appended, and its offset is the pool length before the append.
    if (offset < 0) {
        offset = length;
        scbufAppendString(&g_scConstData, literal);
    }
    // The text is freed when it is compiler memory, so callers must not use it afterwards.
    if (text && scmemOwns(text))
        scFree(text);
    *value = scValue{};
    value->address = offset;
    value->value.i = offset;
    // The result is the address of a const char in the constant area, which is not an immediate
    // for scvalIsImmidiate.
    value->flags = adrIMMIDIATE | adrADDRESS | adrkCONST;
    value->type.flags = typPREDEFINED | typCONST;
    value->type.main = valCHAR;
    value->type.params = scStrDup("*");
}

void scvalAddImport(scSymbol* symbol, scSymbol* classSymbol)
{
    // Only indirect symbols still at address -1 get an entry; once added, adr is set, so a second
    // call for the same symbol returns here.
    if (!symbol || symbol->adr != -1 || !(symbol->storage & adrINDIRECT))
        return;
    if (!g_scImports.data || !scmemOwns(g_scImports.data))
        scbufInit(&g_scImports, 4090);
    // An explicit import name wins over the symbol's own name.
    std::string name = symbol->import_name ? symbol->import_name : (symbol->name ? symbol->name : "");
    if (classSymbol) {
        const scSymbol* tag = classSymbol;
        // Follows type links from the class symbol to the first typedef symbol, at most 256 steps,
        // and prefixes its name: "Tag.name".
        for (int guard = 0; tag && !(tag->storage & adrTYPEDEF) && guard < 256; ++guard)
            tag = (tag->type.flags & typTYPE) != typPREDEFINED ? tag->type.sym : nullptr;
        if (tag && tag->name)
            name = std::string(tag->name) + "." + name;
    }
    // The table: entries of a NUL-terminated name padded to 4, a slot word
    // and a second word.
    const char* table = reinterpret_cast<const char*>(g_scImports.data);
    // Existing entries are walked to reject a duplicate name; a zero-length name ends the walk.
    for (int32_t at = 0; at < g_scImports.length;) {
        const int32_t n = int32_t(strnlen(table + at, size_t(g_scImports.length - at)));
        if (n == 0)
            break;
        if (name == std::string(table + at, size_t(n)))
            scERROR(2, "Duplicate import name '%s' for symbol '%s'", name.c_str(), symbol->name ? symbol->name : "");
        // An entry is its name with NUL rounded up to 4, then two words: "abc" takes 4 plus 8, so
        // 12 bytes.
        at += (n + 1 + 3) & ~3;
        at += 8;
    }
    scbufAppendString(&g_scImports, name.c_str());
    scbufAlign4(&g_scImports);
    // The symbol's address is the offset of its slot word in the import table.
    symbol->adr = g_scImports.length;
    scbufAppendWord(&g_scImports, 0);
    const bool function = sctypIsFunction(&symbol->type);
    // The second word is the parameter size for a function and all ones for anything else.
    scbufAppendWord(&g_scImports, function ? uint32_t(symbol->param_size) : 0xFFFFFFFFu);
}

int sciReadImportAttributes(char** importName)
{
    // Reads attributes written as parenthesized groups: a group starting with a digit sets the
    // dispatcher number, any other sets the import name; the first token that is not "(" is pushed
    // back and ends the loop.
    scUnit* u = g_scUnit;
    *importName = nullptr;
    int dispatcher = 0;
    bool haveDispatcher = false;
    auto next = [&]() {
        if (!scGet_Next_Token(u))
            scERROR(1, "Parse error");
    };
    for (;;) {
        if (!scGet_Next_Token(u))
            scERROR(1, "Parse error");
        if (std::strcmp(u->lexeme, "(") != 0) {
            scUnget_Token(u);
            break;
        }
        next();
        if (u->lexeme[0] >= '0' && u->lexeme[0] <= '9') {
            const std::string first = u->lexeme;
            scValue number;
            // The code position is recorded so a constant whose parsing emitted code is rejected.
            const uint32_t codeBefore = vcpu_CodePosition();
            if (g_scReadConstant) {
                g_scReadConstant(&number);
            } else {
                char* end = nullptr;
                // Base 0 lets "0x10" read as 16; any character left after the number is an error.
                const unsigned long n = std::strtoul(u->lexeme, &end, 0);
                if (end && *end)
                    scERROR(2, "Constant integer expected instead of %s", u->lexeme);
                scvalMakeImmidiateInt(&number, int32_t(uint32_t(n)));
                next();
            }
            if (!scvalIsImmidiateOfType(&number, valINT) || vcpu_CodePosition() != codeBefore)
                scERROR(2, "Constant integer expected instead of %s", u->lexeme);
            if (haveDispatcher)
                scERROR(2, "Dispatcher descriptor repeated more than once");
            const int32_t n = number.value.i;
            // Dispatcher numbers must lie in 0..kScDispatcherSlots-1.
            if (n < 0 || n >= kScDispatcherSlots)
                scERROR(2, "The number %d exceeded the maximum number (%d) of dispatchers", n, kScDispatcherSlots);
            dispatcher = n;
            haveDispatcher = true;
            // After the number, the current token must close the group.
            if (std::strcmp(u->lexeme, ")") != 0)
                scERROR(2, "`)' expected instead of `%s'", u->lexeme);
            continue;
        }
        if (*importName)
            scERROR(2, "Function already has an import name '%s'", *importName);
        std::string name = u->lexeme;
        // A name that itself starts with "(" opens one level of nesting.
        int depth = std::strcmp(u->lexeme, "(") == 0 ? 1 : 0;
        for (;;) {
            next();
            // Every token of the name must follow the previous one directly, with no blanks or
            // line breaks.
            if (u->blanksBefore > 0 || u->lineBreaks > 0)
                scERROR(2, "Import name cannot contain spaces nor new-line characters (possibly thou hast ')' "
                           "omited)");
            // A ")" at depth 0 ends the name and is not part of it: "(a(b))" gives the name
            // "a(b)".
            if (std::strcmp(u->lexeme, ")") == 0) {
                if (depth == 0)
                    break;
                --depth;
            } else if (std::strcmp(u->lexeme, "(") == 0) {
                ++depth;
            }
            name += u->lexeme;
        }
        *importName = scStrDup(name.c_str());
    }
    // 0 when no dispatcher number was given.
    return dispatcher;
}

// ---- typed emission -------------------------------------------------------------------

vcpuOperand scvalOperand(const scValue* value)
{
    vcpuOperand o;
    o.address = value->address;
    // Only the kind, immediate and register bits reach the machine operand.
    o.flags = value->flags & (adrKINDMASK | adrIMMIDIATE | adrREGISTER);
    // A constant carries its word, or all 64 bits with isDouble for a double; the type is read
    // from a copy so resolving a typedef leaves the value unchanged.
    if (scvalIsImmidiate(value)) {
        scValue copy = *value;
        if (scvalGetValType(&copy) == valDOUBLE) {
            o.value = value->value.bits;
            o.isDouble = true;
        } else {
            o.value = value->value.u;
        }
    }
    return o;
}

int vcpu_DoubleOpcode(int opcode)
{
    // Each integer arithmetic or compare opcode has a double form; any other opcode is an error
    // for floating operands.
    switch (opcode) {
    case vcpu_MOV: return vcpu_DMOV;
    case vcpu_ADD: return vcpu_DADD;
    case vcpu_SUB: return vcpu_DSUB;
    case vcpu_MUL: return vcpu_DMUL;
    case vcpu_DIV: return vcpu_DDIV;
    case vcpu_CMPE: return vcpu_DCMPE;
    case vcpu_CMPG: return vcpu_DCMPG;
    case vcpu_CMPL: return vcpu_DCMPL;
    case vcpu_CMPNG: return vcpu_DCMPNG;
    case vcpu_CMPNL: return vcpu_DCMPNL;
    default:
        scERROR(3, "Invalid `%s' operand for floating",
                opcode >= 0 && opcode < vcpu_OpcodeCount ? scOpcodeTable[opcode].name : "?");
    }
}

int vcpu_FixedOpcode(int opcode)
{
    // Fixed multiply and divide need their own opcodes; add, subtract and compares on 16.16 words
    // work as integer ones.
    if (opcode == vcpu_MUL)
        return vcpu_FIXMUL;
    if (opcode == vcpu_DIV)
        return vcpu_FIXDIV;
    return opcode;
}

// Returns the opcode to emit, converting a and b in place as needed, or -1 when nothing remains to
// emit: the code was already written or a constant jump is never taken.
int vcpu_EmitTyped(int opcode, scValue* a, scValue* b)
{
    if (opcode < 0 || opcode >= vcpu_OpcodeCount)
        scERROR(3, "Code generation error %s", "for more than 2 opcodes");
    const int operands = scOpcodeTable[opcode].operands;
    const char* name = scOpcodeTable[opcode].name;
    if (operands == 0)
        return opcode;
    if (operands == 1) {
        // Pushing an address has its own opcode; any other one-operand use of an address is an
        // error.
        if (a->flags & adrADDRESS) {
            if (opcode == vcpu_PUSH)
                return vcpu_PUSHADR;
            scERROR(3, "Code generation error for %s with ADDRESS value", name);
        }
        const valTYPE t = scvalGetValType(a);
        // A char or short in memory is loaded as an int first.
        if (InMemory(a) && (t == valCHAR || t == valSHORT)) {
            scvalPutToRegister(a, 1);
            a->type = sctypPlain(valINT);
        }
        if (scvalGetValType(a) == valDOUBLE) {
            if (opcode == vcpu_PUSH)
                return vcpu_DPUSH;
            if (opcode == vcpu_NEG)
                return vcpu_DNEG;
            scERROR(3, "Code generation error for %s with double", name);
        }
        return opcode;
    }

    if ((a->flags | b->flags) & adrADDRESS)
        scERROR(3, "Code generation error for %s with ADDRESS value", name);
    // Conversion and narrow-move opcodes already carry their types and pass unchanged.
    switch (opcode) {
    case vcpu_CMOV:
    case vcpu_WMOV:
    case vcpu_IDBL:
    case vcpu_DINT:
    case vcpu_FDBL:
    case vcpu_DFLT:
    case vcpu_DFIX:
    case vcpu_FIXDBL:
        return opcode;
    default:
        break;
    }
    // A constant condition decides the jump now: JTRUE on 0 gives -1 and no jump, JTRUE on 5 gives
    // JMP.
    if ((opcode == vcpu_JTRUE || opcode == vcpu_JFALSE) && scvalIsImmidiate(a)) {
        const bool nonZero = scvalImmidiateValue(a) != 0;
        if (opcode == vcpu_JTRUE)
            return nonZero ? vcpu_JMP : -1;
        return nonZero ? -1 : vcpu_JMP;
    }

    // Destination in a register or constant: the source's form decides the variant.
    if (!InMemory(a)) {
        valTYPE tb = scvalGetValType(b);
        // A short or char in memory: a MOV becomes the widening load, any other opcode loads it
        // into an int register first.
        if (InMemory(b) && tb == valSHORT) {
            if (opcode == vcpu_MOV)
                return vcpu_WMOV;
            scvalPutToRegister(b, 1);
            b->type = sctypPlain(valINT);
        } else if (InMemory(b) && tb == valCHAR) {
            if (opcode == vcpu_MOV)
                return vcpu_CMOV;
            scvalPutToRegister(b, 1);
            b->type = sctypPlain(valINT);
        }
        valTYPE ta = scvalGetValType(a);
        tb = scvalGetValType(b);
        // A fixed destination converts the other operand to fixed.
        if (ta == valFIXED) {
            scvalConvToFixed(b);
            return vcpu_FixedOpcode(opcode);
        }
        // An int destination meeting a fixed source is itself converted to fixed, so the result is
        // fixed.
        if (ta == valINT && tb == valFIXED) {
            scvalConvToFixed(a);
            return vcpu_FixedOpcode(opcode);
        }
        // A float in memory is loaded, which widens it to double.
        if (InMemory(b) && tb == valFLOAT)
            scvalPutToRegister(b, 1);
        ta = scvalGetValType(a);
        tb = scvalGetValType(b);
        // If either side is floating, both become double and the double opcode is used.
        if (scIsFloatingValType(ta) || scIsFloatingValType(tb)) {
            scvalConvToDouble(a);
            scvalConvToDouble(b);
            return vcpu_DoubleOpcode(opcode);
        }
        return opcode;
    }

    // The destination is in memory: by its type.
    const valTYPE ta = scvalGetValType(a);
    const valTYPE tb = scvalGetValType(b);
    switch (ta) {
    case valCHAR:
    case valSHORT: {
        // Char and short destinations: a MOV becomes a narrowing store, while any other opcode
        // computes in a register copy, stores the result back and returns -1.
        const int store = ta == valCHAR ? vcpu_CMOV : vcpu_WMOV;
        if (opcode == vcpu_MOV) {
            scvalConvToInt(b);
            return store;
        }
        // reg is a copy of a, and freeOld is 0, so the registers that address a stay owned for the
        // store below.
        scValue reg = *a;
        scvalPutToRegister(&reg, 0);
        reg.type = sctypPlain(valINT);
        scvalEmit(opcode, &reg, b);
        scvalConvToInt(&reg);
        EmitRaw(store, a, &reg);
        scvalFreeValue(&reg);
        return -1;
    }
    case valFIXED:
        scvalConvToFixed(b);
        return vcpu_FixedOpcode(opcode);
    case valFLOAT:
        // A float store: a constant is folded to float and moved as a word, integer and fixed
        // sources go through double and DFLT, and a double uses DFLT directly.
        if (opcode == vcpu_MOV) {
            if (scvalIsImmidiate(b)) {
                scvalConvToFloat(b);
                return vcpu_MOV;
            }
            if (tb == valINT || tb == valCHAR || tb == valFIXED || tb == valSHORT) {
                scvalConvToDouble(b);
                return vcpu_DFLT;
            }
            if (tb == valDOUBLE)
                return vcpu_DFLT;
            return vcpu_MOV;
        } else {
            // Compound operations on a float compute in a register as double, then narrow back
            // into a.
            scValue reg = *a;
            scvalPutToRegister(&reg, 0); // a double in a pair
            scvalEmit(opcode, &reg, b);
            if (scvalGetValType(&reg) == valDOUBLE) {
                EmitRaw(vcpu_DFLT, a, &reg);
            } else {
                scvalConvToFloat(&reg);
                EmitRaw(vcpu_MOV, a, &reg);
            }
            scvalFreeValue(&reg);
            return -1;
        }
    case valDOUBLE:
        scvalConvToDouble(b);
        return vcpu_DoubleOpcode(opcode);
    case valINT:
    case valPOINTER:
        // An integer destination takes an integer: floating and fixed-point
        // sources are converted rather than stored as raw bits.
        if (scIsFloatingValType(tb) || tb == valFIXED)
            scvalConvToInt(b);
        // Any other source type is left unconverted.
        return opcode;
    default:
        return opcode;
    }
}

void scvalEmit(int opcode, scValue* a, scValue* b)
{
    // Unsignedness is read before vcpu_EmitTyped, since its conversions may replace types and drop
    // the unsigned flag.
    bool unsignedForm = false;
    if (a && b && IsUnsignedSensitive(opcode))
        unsignedForm = ((a->type.flags | b->type.flags) & typUNSIGNED) != 0;
    const int original = opcode;
    opcode = vcpu_EmitTyped(opcode, a, b);
    if (opcode < 0)
        return;
    // A jump that the constant condition always takes becomes an unconditional jump to b.
    if ((original == vcpu_JTRUE || original == vcpu_JFALSE) && opcode == vcpu_JMP) {
        EmitRaw(vcpu_JMP, b);
        return;
    }
    const int operands = scOpcodeTable[opcode].operands;
    if (operands == 0) {
        vcpu_Emit(uint32_t(opcode));
        return;
    }
    if (operands == 1) {
        EmitRaw(opcode, a);
        return;
    }
    // A double constant never stands as the first operand: the machine reads
    // one word there.
    if (IsDoubleOp(opcode) && scvalIsImmidiate(a))
        scvalPutToRegister(a, 1);
    // The OPTIONS instruction directly precedes the instruction it applies to.
    if (unsignedForm && IsUnsignedSensitive(opcode))
        vcpu_Emit(vcpu_OPTIONS, vcpuOperand::Imm(1));
    EmitRaw(opcode, a, b);
    if (IsDoubleCompare(opcode)) {
        // The 0/1 result is an int in the pair's first register.
        if (IsRegisterValue(a) && a->address + 1 >= scREG_FIRST && a->address + 1 <= scREG_LAST &&
            g_scRegisters[a->address + 1].owner == a)
            g_scRegisters[a->address + 1].owner = nullptr;
        a->type = sctypPlain(valINT);
    }
}

// (Kept at the end of the file: the internal errors above report their lines.)
static_assert(std::is_trivially_copyable_v<scRegisterEntry> && sizeof(scRegisterEntry) == sizeof(scValue*));

void scvalSaveRegisters(scRegisterSave* save)
{
    // save->owner must hold at least the current high count of entries.
    save->high = g_scRegisters.high;
    std::memcpy(save->owner, static_cast<const void*>(g_scRegisters.entry), sizeof(scValue*) * size_t(save->high));
}

void scvalRestoreRegisters(const scRegisterSave& save)
{
    std::memcpy(static_cast<void*>(g_scRegisters.entry), save.owner, sizeof(scValue*) * size_t(save.high));
    // Entries above the saved count are zeroed, so registers allocated since the save become free
    // again.
    if (g_scRegisters.high > save.high)
        std::memset(static_cast<void*>(g_scRegisters.entry + save.high), 0,
                    sizeof(scRegisterEntry) * size_t(g_scRegisters.high - save.high));
    g_scRegisters.high = save.high;
}
