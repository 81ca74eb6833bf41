// Instruction emission and the assembler/disassembler built on it.
#include "duravo/scvr/src/tests/vcpu_test_util.h"

#include <cstring>
#include <vector>

namespace {

using namespace vcputest;

// Test fixture that empties the global code buffer before and after every test, so each test
// starts emitting at position 0 and leaves nothing behind for the next one.
class Emit : public VcpuTest {
protected:
    void SetUp() override
    {
        VcpuTest::SetUp();
        vcpu_ResetCode();
    }
    void TearDown() override
    {
        vcpu_ResetCode();
        VcpuTest::TearDown();
    }

    // Returns the emitted code as whole 32-bit words. The position is divided by 4, so the bytes
    // of a partly filled word are left out; tests align first when a trailing packed word must be
    // seen.
    static std::vector<uint32_t> Words()
    {
        std::vector<uint32_t> w(vcpu_CodePosition() / 4);
        std::memcpy(w.data(), vcpu_CodeData(), w.size() * 4);
        return w;
    }
};

using O = vcpuOperand;

// Builds one code word from four bytes, with b0 lowest: W(11, 0x11, 2, 3) is 0x0302110B. In the
// expectations below, the low byte holds the opcode number.
uint32_t W(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) { return b0 | b1 << 8 | b2 << 16 | b3 << 24; }

// One encoding check: an opcode, up to two operands (O{} when absent) and the exact words it must
// produce. The first word is built with W and any further words hold operand values.
struct EncodingCase {
    const char* name;
    int opcode;
    O a, b;
    std::vector<uint32_t> words;
};

TEST_F(Emit, Encodings)
{
    // In the double case, 1.5 is 0x3FF8000000000000 in IEEE 754 and is stored low word first. Call
    // and fork targets are written as given, unlike the jump targets tested below.
    const EncodingCase cases[] = {
        {"register, register", vcpu_MOV, O::Reg(2), O::Reg(3), {W(11, 0x11, 2, 3)}},
        {"register, immediate", vcpu_MOV, O::Reg(2), O::Imm(5), {W(11, 0x01, 2, 0), 5}},
        {"frame, register", vcpu_MOV, O::Mem(adrkFRAME, -4), O::Reg(3), {W(11 | 0x40, 0x16, 0, 3), uint32_t(-4)}},
        {"register, data at a register", vcpu_MOV, O::Reg(2), O::MemReg(adrkDATA, 5),
         {W(11 | 0x80, 0x51, 2, 5)}},
        {"memory, memory", vcpu_ADD, O::Mem(adrkDATA, 8), O::Mem(adrkCONST, 12),
         {W(15 | 0xC0, 0x24, 0, 0), 8, 12}},
        {"import slot", vcpu_CALLEX, O::Mem(adrkREGISTER, 16), O::Imm(8), {W(13 | 0x40, 0, 0, 0), 16, 8}},
        {"code kind encodes mode 1", vcpu_MOV, O::Reg(2), O::Mem(adrkCODE, 4), {W(11 | 0x80, 0x21, 2, 0), 4}},
        {"one operand, constant", vcpu_PUSH, O::Mem(adrkCONST, 8), O{}, {W(1, 0x05, 0, 0), 8}},
        {"one operand, register", vcpu_PUSH, O::Reg(7), O{}, {W(1, 0x02, 7, 0)}},
        {"one operand, at a register", vcpu_PUSH, O::MemReg(adrkREGISTER, 7), O{}, {W(1, 0x03, 7, 0)}},
        {"one operand, frame at a register", vcpu_POP, O::MemReg(adrkFRAME, 9), O{}, {W(4, 0x0F, 9, 0)}},
        {"double immediate takes two words", vcpu_DPUSH, O::ImmDouble(1.5), O{}, {W(3, 0, 0, 0), 0, 0x3FF80000}},
        {"call target stays absolute", vcpu_CALL, O::Imm(64), O{}, {W(10, 0, 0, 0), 64}},
        {"fork target stays absolute", vcpu_FORK, O::Reg(0), O::Imm(64), {W(54, 0x01, 0, 0), 64}},
    };
    // Each case resets the buffer so that its words start at position 0 and are not shifted by
    // earlier cases.
    for (const EncodingCase& c : cases) {
        vcpu_ResetCode();
        vcpu_Emit(uint32_t(c.opcode), &c.a, &c.b);
        EXPECT_EQ(Words(), c.words) << c.name;
    }
}

TEST_F(Emit, JumpsAreStoredRelativeToTheirEnd)
{
    // A NOP and then vcpu_Align put the jump at byte 4. Its word and target end at 12, so the
    // stored offset is 4 - 12 = -8.
    vcpu_Emit(vcpu_NOP);
    vcpu_Align();
    const uint32_t at = vcpu_CodePosition();
    vcpu_Emit(vcpu_JMP, O::Imm(int32_t(at)));
    EXPECT_EQ(Words().back(), uint32_t(-8)); // a jump to its own word

    vcpu_Emit(vcpu_JTRUE, O::Reg(2), O::Imm(0)); // at 12: word, target
    // The stored value is the target minus the end of the instruction: 0 - 20 here, and 100 - 32
    // below, where the memory operand's extra word moves the end to 32.
    EXPECT_EQ(Words().back(), uint32_t(0 - 20));
    vcpu_Emit(vcpu_JFALSE, O::Mem(adrkDATA, 4), O::Imm(100)); // at 20: word, 4, target
    EXPECT_EQ(Words().back(), uint32_t(100 - 32));
    vcpu_Emit(vcpu_JMP, O::Reg(3)); // a register holds a relative offset already
    EXPECT_EQ(Words().back(), W(9, 0x02, 3, 0));
}

TEST_F(Emit, ZeroOperandOpcodesPack)
{
    // Operand-less opcodes take one byte each and share a word, so two of them advance the
    // position by only 2.
    vcpu_Emit(vcpu_ENTER);
    vcpu_Emit(vcpu_RET);
    EXPECT_EQ(vcpu_CodePosition(), 2u);
    vcpu_Emit(vcpu_MOV, O::Reg(0), O::Reg(1)); // flushes the pending word
    vcpu_Emit(vcpu_LEAVE);
    vcpu_Emit(vcpu_RET);
    vcpu_Emit(vcpu_NOP);
    vcpu_Emit(vcpu_NOP);
    vcpu_Emit(vcpu_CLI);
    // The sentinel is not packed. It closes the word holding CLI, padded with NOPs, and fills a
    // word of its own, giving 5 words in all.
    vcpu_Emit(scStatementSentinel);
    const std::vector<uint32_t> w = Words();
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[0], W(vcpu_ENTER, vcpu_RET, vcpu_NOP, vcpu_NOP));
    EXPECT_EQ(w[1], W(11, 0x11, 0, 1));
    EXPECT_EQ(w[2], W(vcpu_LEAVE, vcpu_RET, vcpu_NOP, vcpu_NOP));
    EXPECT_EQ(w[3], W(vcpu_CLI, vcpu_NOP, vcpu_NOP, vcpu_NOP));
    EXPECT_EQ(w[4], scStatementSentinel);
}

TEST_F(Emit, EmittingAgainPatchesInPlace)
{
    vcpu_Emit(vcpu_MOV, O::Reg(2), O::Imm(1));
    // The first MOV fills bytes 0..8, so the placeholder jump runs from 8 to 16. The MOV after it
    // ends at 24, which becomes end.
    const uint32_t placeholder = vcpu_CodePosition();
    vcpu_Emit(vcpu_JFALSE, O::Reg(2), O::Imm(0));
    vcpu_Emit(vcpu_MOV, O::Reg(3), O::Imm(7));
    vcpu_Align();
    const uint32_t end = vcpu_CodePosition();
    vcpu_SetCodePosition(placeholder);
    // Emitting the same-sized jump again at the placeholder overwrites its words. Its offset
    // becomes 24 - 16 = 8, and the position stops at 16 without touching the MOV that follows.
    vcpu_Emit(vcpu_JFALSE, O::Reg(2), O::Imm(int32_t(end)));
    EXPECT_EQ(vcpu_CodePosition(), placeholder + 8);
    vcpu_SetCodePosition(end);
    // RET at 24 is packed, and vcpu_Align pads it to 28, hence 7 words.
    vcpu_Emit(vcpu_RET);
    vcpu_Align();
    const std::vector<uint32_t> w = Words();
    ASSERT_EQ(w.size(), 7u);
    EXPECT_EQ(w[3], end - (placeholder + 8));
    EXPECT_EQ(w[4], W(11, 0x01, 3, 0)); // the code after the patch is intact
    EXPECT_EQ(w[5], 7u);
}

TEST_F(Emit, ImmediatesAndErrors)
{
    vcpu_EmitImmediate(O::ImmDouble(1.5), true);
    EXPECT_EQ(vcpu_CodePosition(), 0u); // EmitImmediate appends without moving the position
    vcpu_ResetCode();
    // Opcode 62 is rejected by throwing scCompileAbort, with the error text left in g_scErrorMsg.
    EXPECT_THROW(vcpu_Emit(62, nullptr, nullptr), scCompileAbort);
    EXPECT_NE(std::string(g_scErrorMsg).find("Code generation error for more than 2 opcodes"), std::string::npos);
}

TEST_F(Emit, DisassemblyRoundTrip)
{
    // Labels are used on both sides of their definition: x is a forward target of JFALSE and FORK,
    // and f is a backward target of CALL.
    const char* text = R"(
f:
 ENTER
 MOV r2, [f 8]
 CMPL r2, 2
 JFALSE r2, @x
 DMOV r0, #1.5
 PUSH [imp 8]
 POP [d r3]
 CALL @f
 FORK r0, @x
 .sentinel
x:
 LEAVE
 RET
)";
    scImageBuilder b;
    std::string error;
    ASSERT_TRUE(scAssemble(text, b, &error)) << error;
    const std::string listing = scDisassemble(b.code.data(), uint32_t(b.code.size()));
    // The listing prints decimal byte addresses and resolves label operands to absolute addresses
    // (@72 for x, @0 for f). Packed operand-less opcodes are joined by " | ".
    EXPECT_EQ(listing,
              "0000: ENTER | NOP | NOP | NOP\n"
              "0004: MOV r2, [f 8]\n"
              "0012: CMPL r2, 2\n"
              "0020: JFALSE r2, @72\n"
              "0028: DMOV r0, #1.5\n"
              "0040: PUSH [imp 8]\n"
              "0048: POP [d r3]\n"
              "0052: CALL @0\n"
              "0060: FORK r0, @72\n"
              "0068: .sentinel\n"
              "0072: LEAVE | RET | NOP | NOP\n");
    // The listing assembles back to the same code.
    std::string again;
    // Strips the six-character address prefix from each line. The remaining text, packed lines
    // included, goes back to the assembler and must yield identical bytes.
    size_t at = 0;
    while (at < listing.size()) {
        const size_t nl = listing.find('\n', at);
        again += listing.substr(at + 6, nl - at - 6) + "\n";
        at = nl + 1;
    }
    scImageBuilder b2;
    ASSERT_TRUE(scAssemble(again, b2, &error)) << error;
    EXPECT_EQ(b2.code, b.code);
}

TEST_F(Emit, AssemblerReportsFaults)
{
    scImageBuilder b;
    std::string error;
    EXPECT_FALSE(scAssemble("FOO r1", b, &error));
    EXPECT_EQ(error, "line 1: unknown instruction FOO");
    EXPECT_FALSE(scAssemble("\nMOV r1", b, &error));
    EXPECT_EQ(error, "line 2: wrong number of operands for MOV");
    EXPECT_FALSE(scAssemble("JMP @nowhere", b, &error));
    EXPECT_EQ(error, "line 1: unknown label nowhere");
    EXPECT_FALSE(scAssemble(".bogus", b, &error));
    EXPECT_FALSE(scAssemble("MOV r1, [q 4]", b, &error));
}

} // namespace
