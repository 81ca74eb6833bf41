#pragma once
// Instruction emission: the one way code is written into the code buffer, in
// the encoding the virtual CPU decodes.
//
// Operands are described by vcpuOperand, the machine-level part of the
// compiler's value record: where the operand lives (address kind and flags)
// and its constant. The compiler's typed layer (which picks double, fixed,
// byte and 16-bit forms and inserts conversions) works on its own value
// records and hands the chosen opcode and operands to vcpu_Emit.
//
// The code buffer keeps a code position apart from its size: vcpu_Emit
// writes at the position, so the compiler can emit an instruction again over
// an earlier one of the same shape (a jump placeholder) and then move the
// position back to the end; the bytes after the patched instruction stay.

#include <cstdint>
#include <vector>

// Address flags of operands (the compiler's value records use the same bits).
constexpr uint32_t adrKINDMASK = 0x07;  // address kind, below
constexpr uint32_t adrIMMIDIATE = 0x08; // a compile-time constant in `value`
constexpr uint32_t adrREGISTER = 0x10;  // held in register `address` (or addressed by it)
constexpr uint32_t adrINDIRECT = 0x20;
constexpr uint32_t adrTYPEDEF = 0x40;
constexpr uint32_t adrSCRIPT = 0x80;
constexpr uint32_t adrADDRESS = 0x100;

// Address kinds: 0 not in memory, 1 constant data, 2 global data, 3 frame,
// 4 addressed by a register (with adrREGISTER) or an import-table entry,
// 5 code. An instruction carries the kind's low two bits as its mode.
constexpr uint32_t adrkNONE = 0;
constexpr uint32_t adrkCONST = 1;
constexpr uint32_t adrkDATA = 2;
constexpr uint32_t adrkFRAME = 3;
constexpr uint32_t adrkREGISTER = 4;
constexpr uint32_t adrkCODE = 5;

struct vcpuOperand {
    int32_t address = 0; // register number, offset or base value
    uint32_t flags = 0;
    uint64_t value = 0;    // constant bits (an int in the low word, a double whole)
    bool isDouble = false; // the constant is a double: two immediate words

    static vcpuOperand Reg(int reg);
    static vcpuOperand Imm(int32_t v);
    static vcpuOperand ImmDouble(double v);
    // Memory at an immediate offset from a base (kind 1, 2, 3), or an import
    // slot (kind 4).
    static vcpuOperand Mem(uint32_t kind, int32_t offset);
    // Memory at a register plus a base (kind 1, 2, 3), or at the register
    // itself (kind 4).
    static vcpuOperand MemReg(uint32_t kind, int reg);

    uint32_t Kind() const { return flags & adrKINDMASK; }
    bool IsRegister() const { return flags & adrREGISTER; }
    bool IsConstant() const { return Kind() == 0 && (flags & adrIMMIDIATE) && !(flags & adrREGISTER); }
};

struct vcpuCodeBuffer {
    std::vector<uint8_t> bytes; // storage; never shrinks during a compilation
    uint32_t size = 0;
    uint32_t position = 0;
};
extern vcpuCodeBuffer g_vcpuCode;

// Empties the code buffer (start of a compilation).
void vcpu_ResetCode();
uint32_t vcpu_CodePosition();
void vcpu_SetCodePosition(uint32_t position);
// The code written so far (up to the current position).
const uint8_t* vcpu_CodeData();

// Emits one instruction at the code position. An opcode word whose low byte
// is 0 (the statement sentinel) is written as it is, aligned. Operands the
// opcode does not take are ignored. A JMP, JTRUE or JFALSE target given as a
// constant is an absolute code address and is stored relative to the end of
// the instruction; CALL and FORK targets are stored as they are.
void vcpu_Emit(uint32_t opcode, const vcpuOperand* a = nullptr, const vcpuOperand* b = nullptr);
inline void vcpu_Emit(uint32_t opcode, const vcpuOperand& a) { vcpu_Emit(opcode, &a, nullptr); }
inline void vcpu_Emit(uint32_t opcode, const vcpuOperand& a, const vcpuOperand& b) { vcpu_Emit(opcode, &a, &b); }

// Pads the code with NOP bytes up to the next multiple of 4. Every code
// address that is jumped or called to must be taken after this.
void vcpu_Align();
void vcpu_Flush(); // the same

// Appends an operand's immediate: a double constant two words (unless
// `force`), another constant its low word, anything else its address word.
void vcpu_EmitImmediate(const vcpuOperand& operand, bool force);
