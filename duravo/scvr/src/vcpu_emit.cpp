/*
 * Writes encoded instructions into the global buffer g_vcpuCode through Append, which grows the
 * byte vector ahead of need and writes at `size`. Each vcpu_Emit and vcpu_Align first cuts `size`
 * back to `position`, appends its words and then moves `position` to the new `size`, so a caller
 * can rewind the position, re-emit over an earlier instruction and restore the position
 * afterwards. An instruction word carries the opcode in byte 0, mode and register flags in byte 1
 * and register numbers in bytes 2 and 3. Immediate words for non-register operands follow it.
 */
#include "duravo/scvr/src/vcpu_emit.h"

#include "duravo/scvr/src/scapi.h"
#include "duravo/scvr/src/vcpu.h"

#include <cstring>

vcpuCodeBuffer g_vcpuCode;

namespace {

// Resizes to the needed end plus an eighth of the current storage plus 256 bytes of slack, so
// repeated appends rarely resize: with 1024 bytes stored, size 1020 and n 4, the new length is
// 1020+4+128+256 = 1408.
[[gnu::noinline]] void Grow(uint32_t n)
{
    vcpuCodeBuffer& c = g_vcpuCode;
    c.bytes.resize(size_t(c.size) + n + c.bytes.size() / 8 + 256);
}

// Writes at `size`, not at `position`; the public emitters set size from position before
// appending.
[[gnu::always_inline]] inline void Append(const void* p, uint32_t n)
{
    vcpuCodeBuffer& c = g_vcpuCode;
    if (c.bytes.size() < size_t(c.size) + n)
        Grow(n);
    if (n == 4) // a code word, without a library call
        std::memcpy(c.bytes.data() + c.size, p, 4);
    else
        std::memcpy(c.bytes.data() + c.size, p, n);
    c.size += n;
}

void Append32(uint32_t w) { Append(&w, 4); }

// Pads from `size` with NOP bytes, e.g. size 6 gets two NOPs and becomes 8.
void AlignHere()
{
    const uint8_t nop = vcpu_NOP;
    while (g_vcpuCode.size % 4)
        Append(&nop, 1);
}

} // namespace

vcpuOperand vcpuOperand::Reg(int reg)
{
    vcpuOperand o;
    o.address = reg;
    o.flags = adrREGISTER;
    return o;
}

// The int goes into the low word only; `value` is unsigned, so a negative int leaves the high word
// zero rather than sign-extending.
vcpuOperand vcpuOperand::Imm(int32_t v)
{
    vcpuOperand o;
    o.flags = adrIMMIDIATE;
    o.value = uint32_t(v);
    return o;
}

vcpuOperand vcpuOperand::ImmDouble(double v)
{
    vcpuOperand o;
    o.flags = adrIMMIDIATE;
    std::memcpy(&o.value, &v, 8);
    o.isDouble = true;
    return o;
}

// No immediate flag is set, so IsConstant is false and vcpu_EmitImmediate writes `address` (the
// offset) as the operand word.
vcpuOperand vcpuOperand::Mem(uint32_t kind, int32_t offset)
{
    vcpuOperand o;
    o.address = offset;
    o.flags = kind & adrKINDMASK;
    return o;
}

// With adrREGISTER set, vcpu_Emit puts only the register number into the instruction word and
// writes no immediate word for this operand.
vcpuOperand vcpuOperand::MemReg(uint32_t kind, int reg)
{
    vcpuOperand o;
    o.address = reg;
    o.flags = (kind & adrKINDMASK) | adrREGISTER;
    return o;
}

void vcpu_ResetCode()
{
    // clear() empties the storage as well, so the first Append after a reset grows it again.
    g_vcpuCode.bytes.clear();
    g_vcpuCode.size = 0;
    g_vcpuCode.position = 0;
}

uint32_t vcpu_CodePosition() { return g_vcpuCode.position; }
void vcpu_SetCodePosition(uint32_t position) { g_vcpuCode.position = position; }
const uint8_t* vcpu_CodeData() { return g_vcpuCode.bytes.data(); }

void vcpu_Align()
{
    // Drops anything past the position before padding, the same way vcpu_Emit does.
    g_vcpuCode.size = g_vcpuCode.position;
    AlignHere();
    g_vcpuCode.position = g_vcpuCode.size;
}

void vcpu_Flush() { vcpu_Align(); }

void vcpu_EmitImmediate(const vcpuOperand& o, bool force)
{
    if (o.IsConstant()) {
        const uint32_t lo = uint32_t(o.value);
        Append32(lo);
        // With `force`, a double yields only the low half of its bits as a single word.
        if (o.isDouble && !force)
            Append32(uint32_t(o.value >> 32));
        return;
    }
    Append32(uint32_t(o.address));
}

void vcpu_Emit(uint32_t opcode, const vcpuOperand* a, const vcpuOperand* b)
{
    vcpuCodeBuffer& c = g_vcpuCode;
    // Bytes beyond the position stay in `bytes` but lie outside `size` until they are written
    // again.
    c.size = c.position;
    // A low byte of 0 marks a sentinel word: all 32 bits are written aligned, without a look-up in
    // the operand table.
    if ((opcode & 0xFF) == 0) {
        AlignHere();
        Append32(opcode);
        c.position = c.size;
        return;
    }
    if (opcode >= vcpu_OpcodeCount)
        scCompile_Fail(scERR_CodeGen, "Code generation error %s", "for more than 2 opcodes");
    const int operands = scOpcodeTable[opcode].operands;
    // A missing operand becomes a default one (no flags), which emits mode 0 and a zero address
    // word.
    const vcpuOperand none;
    if (operands >= 1 && !a)
        a = &none;
    if (operands >= 2 && !b)
        b = &none;

    // A zero-operand opcode is a single unaligned byte, so consecutive ones share a word; the next
    // operand-taking instruction pads the rest of it with NOPs.
    if (operands == 0) {
        const uint8_t byte = uint8_t(opcode);
        Append(&byte, 1);
    } else if (operands == 1) {
        AlignHere();
        vcpuOperand A = *a;
        if (opcode == vcpu_JMP && A.IsConstant())
            A.value = uint32_t(int32_t(uint32_t(A.value)) - int32_t(c.size + 8));
        uint32_t b1 = 0, b2 = 0;
        // Byte 1 holds bit 0 for in memory, bit 1 for via register and bits 2-3 for the kind's low
        // two bits, so kind 4 (import or register-addressed) encodes as mode 0 with bit 0 set.
        if (A.Kind() == 0) {
            if (A.IsRegister()) {
                b1 |= 2;
                b2 = uint32_t(A.address) & 0xFF;
            }
        } else {
            b1 |= 1;
            if (A.IsRegister()) {
                b1 |= 2;
                b2 = uint32_t(A.address) & 0xFF;
            }
            b1 |= (A.Kind() & 3) << 2;
        }
        Append32(opcode | (b1 << 8) | (b2 << 16));
        if (!A.IsRegister())
            vcpu_EmitImmediate(A, false);
    } else {
        AlignHere();
        const vcpuOperand& A = *a;
        vcpuOperand B = *b;
        // Here the opcode byte's bits 6 and 7 mark A and B as in memory. Byte 1 holds A's register
        // flag in bit 0 and its mode in bits 1-2, and B's register flag in bit 4 and its mode in
        // bits 5-6.
        uint32_t b0 = opcode, b1 = 0, b2 = 0, b3 = 0;
        if (A.Kind() == 0) {
            if (A.IsRegister()) {
                b1 |= 0x01;
                b2 = uint32_t(A.address) & 0xFF;
            }
        } else {
            b0 |= 0x40;
            if (A.IsRegister()) {
                b1 |= 0x01;
                b2 = uint32_t(A.address) & 0xFF;
            }
            b1 |= (A.Kind() & 3) << 1;
        }
        if (B.Kind() == 0) {
            if (B.IsRegister()) {
                b1 |= 0x10;
                b3 = uint32_t(B.address) & 0xFF;
            }
        } else {
            b0 |= 0x80;
            if (B.IsRegister()) {
                b1 |= 0x10;
                b3 = uint32_t(B.address) & 0xFF;
            }
            b1 |= (B.Kind() & 3) << 5;
        }
        Append32(b0 | (b1 << 8) | (b2 << 16) | (b3 << 24));
        if (!A.IsRegister())
            vcpu_EmitImmediate(A, false);
        // The offset is computed after A's immediate is written, so c.size + 4 is the end of the
        // instruction whatever A's size: a register A at 0 with a target of 100 stores 92.
        if ((opcode == vcpu_JTRUE || opcode == vcpu_JFALSE) && B.IsConstant())
            B.value = uint32_t(int32_t(uint32_t(B.value)) - int32_t(c.size + 4));
        if (!B.IsRegister())
            vcpu_EmitImmediate(B, false);
    }
    // The position now points past the new instruction, which is where the next emit starts.
    c.position = c.size;
}
