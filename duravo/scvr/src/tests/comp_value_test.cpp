// Compile-time values: registers, loads, conversions folded and emitted (and
// run on the virtual CPU to check that both agree), casts, addresses, the
// string pool, imports and the typed instruction layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "comp_test_util.h"
#include "duravo/scvr/src/comp_value.h"
#include "duravo/scvr/src/image.h"
#include "duravo/scvr/src/instance.h"
#include "duravo/scvr/src/vcpu_asm.h"

using comptest::InCompile;

namespace {

// Runs `work` as part of a compilation with a fresh code buffer and register
// table.
template <class Work>
bool InEmit(Work&& work)
{
    // The error hook is installed first, and then the code buffer, the register table and the
    // streams are reset. Each case therefore starts emitting at offset 0 with no register owned.
    return InCompile([&] {
        scCompile_InstallErrorHook();
        vcpu_ResetCode();
        scvalClearRegisters();
        scvalStartStreams();
        work();
    });
}

std::string Code(uint32_t from = 0)
{
    // scDisassemble gives one instruction per line as "offset: text". Only the text after the
    // first ": " is kept and empty lines are dropped, so an expected listing reads "MOV r2, 8\n".
    // from is a byte offset in the code buffer.
    std::string text = scDisassemble(vcpu_CodeData() + from, vcpu_CodePosition() - from);
    // Drop the "offset: " prefixes so the cases read as instruction lists.
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        const size_t colon = line.find(": ");
        if (colon != std::string::npos)
            line = line.substr(colon + 2);
        if (!line.empty())
            out += line + "\n";
        start = end + 1;
    }
    return out;
}

scValue Memory(valTYPE code, uint32_t kind = adrkDATA, int32_t offset = 0)
{
    scValue v;
    v.address = offset;
    // This is a variable as a symbol's storage describes it: adrIMMIDIATE plus an area kind, with
    // the offset in address. The listings show it as [d offset] for data and [f offset] for the
    // frame.
    v.flags = adrIMMIDIATE | kind; // as a symbol's storage
    v.type = sctypPlain(code);
    return v;
}

scValue Constant(valTYPE code, double number)
{
    scValue v;
    // For int and fixed the number is the raw 32-bit integer, so fixed 98304 stands for 98304 /
    // 65536 = 1.5.
    scvalMakeImmidiate(&v, code, number);
    return v;
}

uint64_t Bits(double d)
{
    // The raw bits are compared so that results must match exactly. With ==, -0.0 and 0.0 would
    // count as equal.
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Builds an image whose function "f" is the code from `start`, with `globals`
// as the initial global data, runs it and returns registers 0 and 1.
bool RunCode(uint32_t start, const std::vector<uint8_t>& globals, uint32_t out[2])
{
    scImageBuilder b;
    // The whole code buffer goes into the image, including what lies before start; only f's entry
    // is start. Init and exit code are both offset 0, so the caller must place a RET there first.
    b.code.assign(vcpu_CodeData(), vcpu_CodeData() + vcpu_CodePosition());
    b.exports.push_back({"f", start, 0});
    b.initCode = 0;
    b.exitCode = 0;
    // The data area is never smaller than 16 bytes, even with no globals.
    b.dataSize = uint32_t(globals.size() < 16 ? 16 : globals.size());
    if (!globals.empty())
        b.AddInitBytes(0, globals.data(), uint32_t(globals.size()));
    const std::vector<uint8_t> bytes = b.Build();
    // If loading fails, false is returned before any instance is made, and out keeps what the
    // caller put there.
    scScript* script = scLoad_Image(bytes.data(), uint32_t(bytes.size()));
    if (!script)
        return false;
    scInstance* inst = scCreate_Instance(script, "");
    bool ok = false;
    if (inst)
        ok = scVCall_Instance2(inst, scGet_Symbol(inst, "f"), 0, nullptr, 0, out);
    scFree_Instance(inst);
    scFree_Script(script);
    return ok;
}

enum class Target { Int, Fixed, Float, Double };

void Convert(scValue* v, Target t)
{
    switch (t) {
    case Target::Int: scvalConvToInt(v); break;
    case Target::Fixed: scvalConvToFixed(v); break;
    case Target::Float: scvalConvToFloat(v); break;
    case Target::Double: scvalConvToDouble(v); break;
    }
}

const char* Name(Target t)
{
    switch (t) {
    case Target::Int: return "int";
    case Target::Fixed: return "fixed";
    case Target::Float: return "float";
    default: return "double";
    }
}

} // namespace

TEST(CompValue, RegisterAllocation)
{
    InEmit([] {
        // owners is indexed by register number. Each allocation from scREG_FIRST on must return
        // the next number in order, with owners[i] as its owner.
        scValue owners[240];
        for (int i = scREG_FIRST; i <= scREG_LAST - 1; ++i)
            EXPECT_EQ(scvalAllocRegister(&owners[i]), i);
        // One register left (239): a single fits, a double does not.
        scValue d;
        bool failed = false;
        // A double needs two adjacent free registers, so with one left the allocation aborts. The
        // abort is caught so the test can go on inside the same frame.
        try {
            scvalAllocDoubleRegister(&d);
        } catch (const scCompileAbort&) {
            failed = true;
        }
        EXPECT_TRUE(failed);
        EXPECT_NE(std::string(g_scErrorMsg).find("Compiler error : expression too complex (register overuse)!"),
                  std::string::npos);
        // The error number is cleared so the check below sees only what the single-register
        // failure sets.
        g_scErrorNo = 0;
        EXPECT_EQ(scvalAllocRegister(&owners[scREG_LAST]), scREG_LAST);
        failed = false;
        try {
            scvalAllocRegister(&d);
        } catch (const scCompileAbort&) {
            failed = true;
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(g_scErrorNo, 255);

        // Freeing gives registers back; a double value gives two.
        scvalClearRegisters();
        scValue a, b, c;
        // After clearing, numbering starts again at 2.
        EXPECT_EQ(scvalAllocRegister(&a), 2);
        EXPECT_EQ(scvalAllocRegister(&b), 3);
        EXPECT_EQ(scvalAllocRegister(&c), 4);
        // b is marked as held in register 3, so freeing it gives that register back.
        scvalMakeRegister(&b, 3);
        scvalFreeValue(&b);
        EXPECT_EQ(scvalAllocDoubleRegister(&d), 5); // 3 is free but 4 is not
        scValue dv;
        // A double register value at 5 owns 5 and 6, and freeing it must clear both owners.
        dv.address = 5;
        dv.flags = adrREGISTER;
        dv.type = sctypPlain(valDOUBLE);
        scvalFreeValue(&dv);
        EXPECT_EQ(g_scRegisters[5].owner, nullptr);
        EXPECT_EQ(g_scRegisters[6].owner, nullptr);
        // The lowest free register, 3, is handed out again.
        EXPECT_EQ(scvalAllocRegister(&d), 3);
    });
}

TEST(CompValue, FoldedConversions)
{
    InEmit([] {
        struct Case {
            valTYPE from;
            double number; // for int and fixed: the 32-bit integer
            Target to;
            double expect; // int and fixed: the integer; float and double: the value
        };
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Doubles and floats go to int by truncation toward zero (2.9 to 2, -2.9 to -2). Fixed
        // goes to int by a right shift, so -1.5 gives -2. To fixed means times 65536, keeping the
        // low 32 bits: int 0x10000 becomes 2^32 and wraps to 0. 40000.0 * 65536 = 2621440000 is
        // past INT32_MAX and gives the indefinite value. 32767.99 * 65536 = 2147482992.64
        // truncates to 2147482992. 16777217 to float rounds to 16777216.
        const Case cases[] = {
            {valDOUBLE, 2.9, Target::Int, 2},
            {valDOUBLE, -2.9, Target::Int, -2},
            {valDOUBLE, 1.5, Target::Fixed, 98304},
            {valFIXED, -98304, Target::Int, -2},  // arithmetic shift
            {valFIXED, 98304, Target::Double, 1.5},
            {valFIXED, -32768, Target::Double, -0.5},
            {valFIXED, 98304, Target::Float, 1.5},
            {valINT, 3, Target::Fixed, 196608},
            {valINT, 0x10000, Target::Fixed, 0},      // wraps
            {valINT, -1, Target::Fixed, -65536},
            {valINT, 7, Target::Double, 7},
            {valINT, 16777217, Target::Float, 16777216},
            {valFLOAT, 2.75, Target::Int, 2},
            {valFLOAT, -0.75, Target::Fixed, -49152},
            {valFLOAT, 0.1, Target::Double, double(0.1f)},
            {valDOUBLE, 0.1, Target::Float, double(0.1f)},
            {valDOUBLE, 3e9, Target::Int, -2147483648.0}, // out of range: the integer indefinite
            {valDOUBLE, -3e9, Target::Int, -2147483648.0},
            {valDOUBLE, nan, Target::Int, -2147483648.0},
            {valDOUBLE, 40000.0, Target::Fixed, -2147483648.0},
            {valDOUBLE, 32767.99, Target::Fixed, 2147482992},
            {valDOUBLE, -1.7, Target::Int, -1},
            {valDOUBLE, 2147483647.9, Target::Int, 2147483647},
            {valCHAR, 65, Target::Double, 65},
            {valSHORT, -3, Target::Fixed, -196608},
        };
        for (const Case& c : cases) {
            // Each fold must leave an immediate value of the target type and emit no code. Only
            // the value field that matches the target is compared.
            scValue v = Constant(c.from, c.number);
            Convert(&v, c.to);
            EXPECT_TRUE(scvalIsImmidiate(&v));
            EXPECT_EQ(vcpu_CodePosition(), 0u) << "folding emits nothing";
            switch (c.to) {
            case Target::Int:
                EXPECT_EQ(scvalGetValType(&v), valINT);
                EXPECT_EQ(v.value.i, int32_t(c.expect)) << c.number;
                break;
            case Target::Fixed:
                EXPECT_EQ(scvalGetValType(&v), valFIXED);
                EXPECT_EQ(v.value.i, int32_t(c.expect)) << c.number;
                break;
            case Target::Float:
                EXPECT_EQ(scvalGetValType(&v), valFLOAT);
                EXPECT_EQ(v.value.f, float(c.expect)) << c.number;
                break;
            case Target::Double:
                EXPECT_EQ(scvalGetValType(&v), valDOUBLE);
                EXPECT_EQ(v.value.d, c.expect) << c.number;
                break;
            }
        }
        // A constant keeps its type flags.
        scValue k = Constant(valINT, 5);
        k.type.flags |= typCONST;
        scvalConvToDouble(&k);
        EXPECT_TRUE(k.type.flags & typCONST);
        // The value of a constant as an extended float.
        scValue f = Constant(valFIXED, 98304);
        // 98304 / 65536 = 1.5, read back as a long double.
        EXPECT_EQ(scvalImmidiateValue(&f), 1.5L);
    });
}

TEST(CompValue, EmittedConversionsComputeWhatFoldingComputes)
{
    // scInit comes before any image is loaded and run. Each case opens its own compilation frame
    // through InEmit.
    scInit();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Input {
        valTYPE type;
        double number;
    };
    // The inputs cover the edges: INT32_MAX and INT32_MIN, 2^24 + 1 where float rounds, NaN and
    // infinity, and values just past the int and fixed ranges. They also include -0.0, 1e300,
    // which is too large for float, and 1e-40, which is below the smallest normal float.
    const Input inputs[] = {
        {valINT, 0},        {valINT, 1},          {valINT, -1},          {valINT, 7},
        {valINT, -7},       {valINT, 2147483647}, {valINT, -2147483648.0}, {valINT, 0x12345},
        {valINT, 16777217}, {valFIXED, 98304},    {valFIXED, -98304},    {valFIXED, 1},
        {valFIXED, -1},     {valFIXED, 2147483647}, {valFIXED, -2147483648.0}, {valFLOAT, 2.9},
        {valFLOAT, -2.9},   {valFLOAT, 1e10},     {valFLOAT, -1e10},     {valFLOAT, nan},
        {valFLOAT, inf},    {valFLOAT, 0.5},      {valFLOAT, 32767.99},  {valFLOAT, -32768.5},
        {valDOUBLE, 2.9},   {valDOUBLE, -2.9},    {valDOUBLE, 3e9},      {valDOUBLE, -3e9},
        {valDOUBLE, nan},   {valDOUBLE, 1.5},     {valDOUBLE, -1.5},     {valDOUBLE, 32767.999999},
        {valDOUBLE, 1e300}, {valDOUBLE, -0.0},    {valDOUBLE, 2147483647.5}, {valDOUBLE, -2147483648.5},
        {valDOUBLE, 1e-40},
    };
    const Target targets[] = {Target::Int, Target::Fixed, Target::Float, Target::Double};
    int checked = 0;
    for (const Input& in : inputs) {
        for (Target to : targets) {
            // Each input is converted both from a register holding the constant and from a global
            // variable, so both operand forms of the conversion instructions run.
            for (bool fromMemory : {false, true}) {
                scValue folded = Constant(in.type, in.number);
                uint32_t got[2] = {0, 0};
                bool ran = false;
                const bool compiled = InEmit([&] {
                    // Folding emits nothing, so the RET below lands at offset 0 and serves as the
                    // image's init and exit code. folded's immediate result is the expected value.
                    Convert(&folded, to);
                    vcpu_Emit(vcpu_RET);
                    vcpu_Align();
                    const uint32_t start = vcpu_CodePosition();
                    std::vector<uint8_t> globals;
                    scValue v;
                    if (fromMemory) {
                        // The input lies in the global data.
                        scValue k = Constant(in.type, in.number);
                        globals.resize(8);
                        // Only the input's own width is copied, 8 bytes for a double and 4
                        // otherwise, to data offset 0, where Memory places v.
                        std::memcpy(globals.data(), &k.value, in.type == valDOUBLE ? 8 : 4);
                        v = Memory(in.type);
                    } else {
                        v = Constant(in.type, in.number);
                        // Loading the constant into a register first makes the conversion emit
                        // code instead of folding.
                        scvalPutToRegister(&v, 1);
                    }
                    Convert(&v, to);
                    // A double result is a register pair and needs DMOV into r0 and r1; any other
                    // result fits r0 alone.
                    if (scvalGetValType(&v) == valDOUBLE)
                        vcpu_Emit(vcpu_DMOV, vcpuOperand::Reg(0), scvalOperand(&v));
                    else
                        vcpu_Emit(vcpu_MOV, vcpuOperand::Reg(0), scvalOperand(&v));
                    vcpu_Emit(vcpu_RET);
                    vcpu_Align();
                    ran = RunCode(start, globals, got);
                });
                ASSERT_TRUE(compiled) << g_scErrorMsg;
                ASSERT_TRUE(ran) << g_scErrorMsg;
                const std::string what = std::string(scValTypeName(in.type)) + " " + std::to_string(in.number) +
                                         " to " + Name(to) + (fromMemory ? " from memory" : "");
                if (to == Target::Double) {
                    double d;
                    std::memcpy(&d, got, 8);
                    // A NaN result only has to be some NaN. Every other result must match bit for
                    // bit, which also tells -0.0 from 0.0.
                    if (std::isnan(folded.value.d))
                        EXPECT_TRUE(std::isnan(d)) << what;
                    else
                        EXPECT_EQ(Bits(d), Bits(folded.value.d)) << what;
                } else if (to == Target::Float) {
                    float f;
                    std::memcpy(&f, got, 4);
                    if (std::isnan(folded.value.f))
                        EXPECT_TRUE(std::isnan(f)) << what;
                    else
                        EXPECT_EQ(Bits(f), Bits(folded.value.f)) << what;
                } else {
                    EXPECT_EQ(int32_t(got[0]), folded.value.i) << what;
                }
                ++checked;
            }
        }
    }
    // Four targets times two operand forms make 8 runs per input.
    EXPECT_EQ(checked, int(std::size(inputs)) * 8);
}

TEST(CompValue, LoadsIntoRegisters)
{
    struct Case {
        valTYPE type;
        const char* code;
        valTYPE after;
        int registers; // registers claimed
    };
    // A variable at data offset 16 is loaded into the first free register, r2, with the move that
    // matches its width: CMOV, WMOV, MOV or DMOV. A float variable is widened with FDBL and claims
    // r2 and r3.
    const Case cases[] = {
        {valINT, "MOV r2, [d 16]\n", valINT, 1},
        {valCHAR, "CMOV r2, [d 16]\n", valCHAR, 1},
        {valSHORT, "WMOV r2, [d 16]\n", valSHORT, 1},
        {valFIXED, "MOV r2, [d 16]\n", valFIXED, 1},
        {valDOUBLE, "DMOV r2, [d 16]\n", valDOUBLE, 2},
        {valFLOAT, "FDBL r2, [d 16]\n", valDOUBLE, 2}, // a float variable is held as a double
    };
    for (const Case& c : cases) {
        InEmit([&] {
            scValue v = Memory(c.type, adrkDATA, 16);
            scvalPutToRegister(&v, 1);
            EXPECT_EQ(Code(), c.code) << scValTypeName(c.type);
            EXPECT_EQ(scvalGetValType(&v), c.after);
            EXPECT_EQ(v.flags, uint32_t(adrREGISTER));
            EXPECT_EQ(v.address, 2);
            // Register 3 is owned only when the loaded value needs a pair.
            EXPECT_EQ(g_scRegisters[3].owner != nullptr, c.registers == 2);
        });
    }
    InEmit([] {
        // A float constant takes one register and stays float.
        scValue f = Constant(valFLOAT, 1.5);
        scvalPutToRegister(&f, 1);
        EXPECT_EQ(scvalGetValType(&f), valFLOAT);
        EXPECT_EQ(g_scRegisters[3].owner, nullptr);
        // The float constant is moved as its 32-bit pattern: 1069547520 is the bits of 1.5f.
        EXPECT_EQ(Code(), "MOV r2, 1069547520\n");
        // A double constant takes a pair.
        scValue d = Constant(valDOUBLE, 2.0);
        scvalPutToRegister(&d, 1);
        // r2 is held by f, so the pair starts at 3.
        EXPECT_EQ(d.address, 3);
        // The first instruction fills the first 8 bytes, so the listing starts at offset 8.
        EXPECT_EQ(Code(8), "DMOV r3, #2\n");
        // Already in a register: nothing is emitted, the register is claimed again.
        const uint32_t before = vcpu_CodePosition();
        // Register 2 is released by hand, so the second load shows up only as a new owner.
        g_scRegisters[2].owner = nullptr;
        scvalPutToRegister(&f, 1);
        EXPECT_EQ(vcpu_CodePosition(), before);
        EXPECT_EQ(g_scRegisters[2].owner, &f);
        // A special register is copied into a new one.
        scValue fp;
        scvalMakeRegister(&fp, vcpuR_FP);
        scvalPutToRegister(&fp, 1);
        // r2 to r4 are held by f and d, so the copy of fp goes to r5.
        EXPECT_EQ(Code(before), "MOV r5, fp\n");
        EXPECT_EQ(fp.address, 5);
        // A value addressed through a register gives that register back.
        scValue through;
        through.address = 5;
        // The value lies in memory at the address held in r5, and the load puts it back into r5
        // itself.
        through.flags = adrkREGISTER | adrREGISTER;
        through.type = sctypPlain(valINT);
        const uint32_t mark = vcpu_CodePosition();
        scvalPutToRegister(&through, 1);
        EXPECT_EQ(Code(mark), "MOV r5, [r5]\n");
        // An imported variable: the pointer is loaded, the value is reached through it.
        scValue imported;
        imported.address = 12;
        imported.flags = adrkREGISTER | adrINDIRECT;
        imported.type = sctypPlain(valINT);
        const uint32_t mark2 = vcpu_CodePosition();
        scvalPutToRegister(&imported, 1);
        EXPECT_EQ(Code(mark2), "MOV r6, [imp 12]\n");
        EXPECT_EQ(imported.flags, uint32_t(adrkREGISTER | adrREGISTER));
        EXPECT_EQ(imported.address, 6);
    });
}

TEST(CompValue, EmittedConversionCode)
{
    struct Case {
        valTYPE from;
        Target to;
        const char* code;
    };
    // Each source is a global at offset 0. When an instruction converts straight from memory
    // (IDBL, FIXDBL, FDBL, DINT, DFIX), one instruction does the job. A char is loaded with CMOV
    // first, and a float is widened with FDBL into r2 and r3, so its result goes to r4. Between
    // int and fixed there is a 16-bit shift, and every conversion to float lands in r0.
    const Case cases[] = {
        {valINT, Target::Double, "IDBL r2, [d 0]\n"},
        {valFIXED, Target::Double, "FIXDBL r2, [d 0]\n"},
        {valFLOAT, Target::Double, "FDBL r2, [d 0]\n"},
        {valCHAR, Target::Double, "CMOV r2, [d 0]\nIDBL r3, r2\n"},
        {valDOUBLE, Target::Float, "DFLT r0, [d 0]\n"},
        {valINT, Target::Float, "IDBL r2, [d 0]\nDFLT r0, r2\n"},
        {valDOUBLE, Target::Int, "DINT r2, [d 0]\n"},
        {valFIXED, Target::Int, "MOV r2, [d 0]\nSHR r2, 16\n"},
        {valFLOAT, Target::Int, "FDBL r2, [d 0]\nDINT r4, r2\n"},
        {valSHORT, Target::Int, "WMOV r2, [d 0]\n"},
        {valINT, Target::Fixed, "MOV r2, [d 0]\nSHL r2, 16\n"},
        {valDOUBLE, Target::Fixed, "DFIX r2, [d 0]\n"},
        {valFLOAT, Target::Fixed, "FDBL r2, [d 0]\nDFIX r4, r2\n"},
    };
    for (const Case& c : cases) {
        InEmit([&] {
            scValue v = Memory(c.from);
            Convert(&v, c.to);
            EXPECT_EQ(Code(), c.code) << scValTypeName(c.from) << " to " << Name(c.to);
        });
    }
    InEmit([] {
        // A double expression converted to float lands in register 0.
        scValue d = Memory(valDOUBLE);
        scvalPutToRegister(&d, 1);
        scvalConvToFloat(&d);
        EXPECT_EQ(d.address, 0);
        EXPECT_EQ(scvalGetValType(&d), valFLOAT);
    });
    // Values with no arithmetic form are refused.
    const bool ok = InEmit([] {
        scValue p = Memory(valINT);
        p.type.params = scStrDup("*");
        scvalConvToDouble(&p);
    });
    EXPECT_FALSE(ok);
    EXPECT_NE(std::string(g_scErrorMsg).find("Illegal type conversion  to double"), std::string::npos);
    // Along with the message, the refusal sets error number 5.
    EXPECT_EQ(g_scErrorNo, 5);
}

TEST(CompValue, Casts)
{
    // Casts a constant 3.0 or a global, with the given declarator, to the target type. It returns
    // the error text, or an empty string when the cast compiles.
    auto castError = [](valTYPE from, bool constant, const char* params, valTYPE to, const char* toParams) {
        const bool ok = InEmit([&] {
            scValue v = constant ? Constant(from, 3.0) : Memory(from);
            if (params)
                v.type.params = scStrDup(params);
            scSymbol target;
            target.type = sctypPlain(to);
            if (toParams)
                target.type.params = scStrDup(toParams);
            scvalCastTo(&v, &target);
        });
        return ok ? std::string() : std::string(g_scErrorMsg);
    };
    // A floating value cannot become a pointer, whether constant or held in memory.
    EXPECT_NE(castError(valDOUBLE, true, nullptr, valINT, "*").find("Illegal cast from floating to pointer"),
              std::string::npos);
    EXPECT_NE(castError(valDOUBLE, false, nullptr, valCHAR, "*").find("Illegal cast from floating to pointer"),
              std::string::npos);
    const std::string toChar = castError(valINT, false, nullptr, valCHAR, nullptr);
    EXPECT_NE(toChar.find("Error :Illegal cast "), std::string::npos);
    // The message's text ends right after "Illegal cast ", the 13 characters checked here.
    EXPECT_EQ(toChar.substr(toChar.size() - 13), "Illegal cast ");
    // A short variable cannot be cast to int or to a pointer. An int can be cast to char*, and a
    // double array to int*.
    EXPECT_NE(castError(valSHORT, false, nullptr, valINT, nullptr).find("Illegal cast"), std::string::npos);
    EXPECT_NE(castError(valSHORT, false, nullptr, valINT, "*").find("Illegal cast to pointer"), std::string::npos);
    EXPECT_EQ(castError(valDOUBLE, false, "[2]", valINT, "*"), ""); // pointer to pointer
    EXPECT_EQ(castError(valINT, false, nullptr, valCHAR, "*"), "");
    EXPECT_EQ(castError(valDOUBLE, false, nullptr, valINT, nullptr), "");

    InEmit([] {
        scSymbol toInt;
        toInt.type = sctypPlain(valINT);
        scValue a = Constant(valDOUBLE, 2.9);
        scvalCastTo(&a, &toInt);
        // Constant casts fold like the conversions: doubles truncate toward zero, and fixed goes
        // to int by an arithmetic shift.
        EXPECT_EQ(a.value.i, 2);
        scValue b = Constant(valDOUBLE, -2.9);
        scvalCastTo(&b, &toInt);
        EXPECT_EQ(b.value.i, -2);
        scSymbol toFixed;
        toFixed.type = sctypPlain(valFIXED);
        scValue c = Constant(valDOUBLE, 1.5);
        scvalCastTo(&c, &toFixed);
        EXPECT_EQ(c.value.i, 98304);
        scValue d = Constant(valFIXED, -98304);
        scvalCastTo(&d, &toInt);
        EXPECT_EQ(d.value.i, -2);
        scSymbol toDouble;
        toDouble.type = sctypPlain(valDOUBLE);
        scValue e = Constant(valFIXED, 98304);
        scvalCastTo(&e, &toDouble);
        EXPECT_EQ(e.value.d, 1.5);
        // An unsigned target makes the value unsigned.
        scSymbol toUnsigned;
        toUnsigned.type = sctypPlain(valINT);
        toUnsigned.type.flags |= typUNSIGNED;
        scValue f = Memory(valDOUBLE);
        // A double variable cast to unsigned int takes the target's typUNSIGNED flag along with
        // the int type.
        scvalCastTo(&f, &toUnsigned);
        EXPECT_EQ(scvalGetValType(&f), valINT);
        EXPECT_TRUE(f.type.flags & typUNSIGNED);
        // A pointer keeps its bits and takes the target type.
        scSymbol toCharPtr;
        toCharPtr.type = sctypPlain(valCHAR);
        toCharPtr.type.params = scStrDup("*");
        scValue g = Constant(valINT, 0);
        scvalCastTo(&g, &toCharPtr);
        EXPECT_EQ(scvalGetValType(&g), valPOINTER);
        EXPECT_EQ(g.value.i, 0);
        // A pointer cast to int becomes a plain int in the same place.
        scValue h = Memory(valINT);
        h.type.params = scStrDup("*");
        // A copy is kept so that after the cast only the type can be seen to have changed, not the
        // place.
        const scValue before = h;
        scvalCastTo(&h, &toInt);
        EXPECT_EQ(scvalGetValType(&h), valINT);
        EXPECT_EQ(h.type.params, nullptr);
        EXPECT_EQ(h.flags, before.flags);
        EXPECT_EQ(h.address, before.address);
    });
}

TEST(CompValue, MakingOperandsAgree)
{
    InEmit([] {
        scValue i = Constant(valINT, 2), d = Constant(valDOUBLE, 0.5);
        // An int constant against a double is converted to double, and the call returns 1 when the
        // pair agrees.
        EXPECT_EQ(scvalMakeCompatible(&i, &d), 1);
        EXPECT_EQ(scvalGetValType(&i), valDOUBLE);
        scValue p = Memory(valINT);
        p.type.params = scStrDup("*");
        scValue n = Constant(valINT, 0);
        // A 0 constant against a pointer agrees and stays an int.
        EXPECT_EQ(scvalMakeCompatible(&n, &p), 1);
        EXPECT_EQ(scvalGetValType(&n), valINT);
        scValue s;
        s.type.flags = typSTRUCT;
        scValue k = Constant(valINT, 1);
        // A struct and a plain value cannot agree in either order, and 0 is returned.
        EXPECT_EQ(scvalMakeCompatible(&s, &k), 0);
        EXPECT_EQ(scvalMakeCompatible(&k, &s), 0);

        scValue x = Constant(valINT, 3), y = Constant(valDOUBLE, 1.0);
        // When both are constants, the int side is converted to double.
        scvalPromoteToDouble(&x, &y);
        EXPECT_EQ(scvalGetValType(&x), valDOUBLE);
        EXPECT_EQ(x.value.d, 3.0);
        scValue m = Memory(valINT), z = Constant(valDOUBLE, 1.0);
        scvalPromoteToDouble(&m, &z);
        EXPECT_EQ(scvalGetValType(&m), valINT); // not when one is in memory
    });
}

TEST(CompValue, AddressesAndReferences)
{
    InEmit([] {
        // & of a global: the offset plus the data base.
        scValue g = Memory(valINT, adrkDATA, 8);
        // The second argument selects the situation, which only changes the error message; 0 is
        // plain unary &. The address is the offset plus a base register (db for data, fp for the
        // frame, kb for constants), and the type gains one leading *.
        scvalGetAddress(&g, 0);
        EXPECT_EQ(Code(), "MOV r2, 8\nADD r2, db\n");
        EXPECT_STREQ(g.type.params, "*");
        EXPECT_EQ(scvalGetValType(&g), valPOINTER);
        // & of a local: the frame pointer.
        const uint32_t mark = vcpu_CodePosition();
        scValue l = Memory(valCHAR, adrkFRAME, -4);
        l.type.params = scStrDup("*");
        // l's type already had a *, so its address type gains a second one.
        scvalGetAddress(&l, 0);
        EXPECT_EQ(Code(mark), "MOV r3, -4\nADD r3, fp\n");
        EXPECT_STREQ(l.type.params, "**");
        // Memory addressed by a register already holds its address.
        const uint32_t mark2 = vcpu_CodePosition();
        scValue r;
        r.address = 7;
        r.flags = adrkREGISTER | adrREGISTER;
        r.type = sctypPlain(valINT);
        // No code is emitted, because the register already holds the address; only the area kind
        // is dropped from the flags.
        scvalGetAddress(&r, 0);
        EXPECT_EQ(vcpu_CodePosition(), mark2);
        EXPECT_EQ(r.flags, uint32_t(adrREGISTER));
        EXPECT_EQ(r.address, 7);
        // A string literal's address value is loaded with its base.
        scValue s;
        scvalStringLiteral(&s, scStrDup("hello"));
        scvalPutToRegister(&s, 1);
        // The literal at constant offset 0 becomes 0 plus kb in r4, and the value no longer
        // carries adrADDRESS.
        EXPECT_EQ(Code(mark2), "MOV r4, 0\nADD r4, kb\n");
        EXPECT_FALSE(s.flags & adrADDRESS);
    });
    const char* messages[] = {"Not a lvalue to unary &", "this is invalid(?)", "Invalid reference initializer"};
    // Each situation number has its own message for a constant that is not an lvalue, and all of
    // them use error number 4.
    for (int situation = 0; situation < 3; ++situation) {
        const bool ok = InEmit([&] {
            scValue k = Constant(valINT, 1);
            scvalGetAddress(&k, situation);
        });
        EXPECT_FALSE(ok);
        EXPECT_NE(std::string(g_scErrorMsg).find(messages[situation]), std::string::npos);
        EXPECT_EQ(g_scErrorNo, 4);
    }
    InEmit([] {
        // A local array used as a value: its address, as a plain int.
        scSymbol array;
        // A local int[10] at frame offset -40.
        array.adr = -40;
        array.storage = adrIMMIDIATE | adrkFRAME;
        array.type = sctypPlain(valINT);
        array.type.params = scStrDup("[10]");
        scValue a;
        scvalFromSymbol(&a, &array);
        // The address is computed into r2 and typed as a plain int, not as a pointer.
        ArrayToPointer(&a);
        EXPECT_EQ(Code(), "MOV r2, -40\nADD r2, fp\n");
        EXPECT_EQ(scvalGetValType(&a), valINT);
        // A pointer is left alone.
        scSymbol pointer = array;
        pointer.type.params = scStrDup("*");
        scValue p;
        scvalFromSymbol(&p, &pointer);
        const uint32_t mark = vcpu_CodePosition();
        ArrayToPointer(&p);
        EXPECT_EQ(vcpu_CodePosition(), mark);
        EXPECT_STREQ(p.type.params, "*");

        // A reference is loaded and reached through its register.
        scValue r = Memory(valDOUBLE, adrkFRAME, 12);
        r.type.params = scStrDup("&");
        // The reference's pointer is loaded from frame slot 12 into r3, because r2 is still owned
        // by a. The value becomes a double reached through r3, with the & removed.
        scvalDereference(&r);
        EXPECT_EQ(Code(mark), "MOV r3, [f 12]\n");
        EXPECT_EQ(r.flags, uint32_t(adrkREGISTER | adrREGISTER));
        EXPECT_EQ(r.address, 3);
        EXPECT_EQ(scvalGetValType(&r), valDOUBLE);
        EXPECT_FALSE(sctypIsReference(&r.type));

        scValue c = Memory(valINT);
        c.type.flags |= typCONST;
        bool refused = false;
        try {
            // A const value makes scvalCheckNotConst abort; the abort is caught so the test can
            // continue inside the frame.
            scvalCheckNotConst(&c);
        } catch (const scCompileAbort&) {
            refused = true;
        }
        EXPECT_TRUE(refused);
        EXPECT_NE(std::string(g_scErrorMsg).find("const value cannot change"), std::string::npos);
    });
}

TEST(CompValue, StringLiteralPool)
{
    InEmit([] {
        scValue a, b, c, e;
        // Each literal is stored with its NUL in g_scConstData: "abc" at 0 to 3 and "xy" at 4 to
        // 6, length 7. A repeated whole literal gets the offset it already has.
        scvalStringLiteral(&a, scStrDup("abc"));
        scvalStringLiteral(&b, scStrDup("xy"));
        scvalStringLiteral(&c, scStrDup("abc"));
        scvalStringLiteral(&e, scStrDup(""));
        EXPECT_EQ(a.address, 0);
        EXPECT_EQ(b.address, 4);
        EXPECT_EQ(c.address, 0); // shared
        EXPECT_EQ(e.address, 3); // the first literal's terminating NUL
        EXPECT_EQ(g_scConstData.length, 7);
        // A literal is an immediate address in the constant area, typed const char*, with value 0
        // and address equal to its pool offset.
        EXPECT_EQ(a.flags, uint32_t(adrIMMIDIATE | adrADDRESS | adrkCONST));
        EXPECT_EQ(a.value.i, 0);
        EXPECT_STREQ(a.type.params, "*");
        EXPECT_TRUE(a.type.flags & typCONST);
        EXPECT_EQ(a.type.main, valCHAR);
        // "bc" is no whole literal: it is added.
        scValue d;
        scvalStringLiteral(&d, scStrDup("bc"));
        // 7 was the pool's length, so "bc" is appended at the end.
        EXPECT_EQ(d.address, 7);
    });
    InEmit([] {
        scValue e;
        scvalStringLiteral(&e, scStrDup("")); // an empty pool takes the empty literal
        EXPECT_EQ(e.address, 0);
        EXPECT_EQ(g_scConstData.length, 1);
    });
}

TEST(CompValue, ImportTable)
{
    InEmit([] {
        // Each table entry is the name with its NUL, padded to a multiple of 4, followed by two
        // 32-bit words. The symbol's adr is set to the offset of those words.
        scSymbol f;
        f.name = scStrDup("Func");
        f.storage = adrINDIRECT | adrkREGISTER;
        f.type = sctypPlain(valINT);
        f.type.params = scStrDup("()");
        f.param_size = 8;
        scvalAddImport(&f, nullptr);
        EXPECT_EQ(f.adr, 8); // "Func" + NUL padded to 8
        scSymbol v;
        v.name = scStrDup("var");
        // The import name is written into the table in place of the symbol's own name.
        v.import_name = scStrDup("host_var");
        v.storage = adrINDIRECT | adrkREGISTER;
        v.type = sctypPlain(valINT);
        scvalAddImport(&v, nullptr);
        // "host_var" and its NUL are 9 bytes, padded to 12, placed after the 16-byte first entry.
        EXPECT_EQ(v.adr, 16 + 12);
        // A member of a class: the class name and a dot in front.
        scSymbol tag;
        tag.name = scStrDup("string");
        tag.storage = adrTYPEDEF;
        scSymbol member;
        member.name = scStrDup("length");
        member.storage = adrINDIRECT | adrkREGISTER;
        member.type = sctypPlain(valINT);
        member.type.params = scStrDup("()");
        scvalAddImport(&member, &tag);
        const char* table = reinterpret_cast<const char*>(g_scImports.data);
        EXPECT_STREQ(table, "Func");
        EXPECT_STREQ(table + 16, "host_var");
        EXPECT_STREQ(table + 36, "string.length");
        uint32_t words[2];
        // The words after each name: for the function, 0 and then its param_size of 8; for the
        // variable, the second word has every bit set.
        std::memcpy(words, table + 8, 8);
        EXPECT_EQ(words[0], 0u);
        EXPECT_EQ(words[1], 8u);
        std::memcpy(words, table + 28, 8);
        EXPECT_EQ(words[1], 0xFFFFFFFFu);
        // A placed symbol is not entered again.
        const int32_t length = g_scImports.length;
        scvalAddImport(&f, nullptr);
        EXPECT_EQ(g_scImports.length, length);
    });
    // Two symbols with the same import name make the second call abort with error number 2, and
    // the message names that second symbol.
    const bool ok = InEmit([] {
        scSymbol a, b;
        a.name = scStrDup("one");
        b.name = scStrDup("two");
        a.import_name = scStrDup("Same");
        b.import_name = scStrDup("Same");
        a.storage = b.storage = adrINDIRECT | adrkREGISTER;
        scvalAddImport(&a, nullptr);
        scvalAddImport(&b, nullptr);
    });
    EXPECT_FALSE(ok);
    EXPECT_NE(std::string(g_scErrorMsg).find("Duplicate import name 'Same' for symbol 'two'"), std::string::npos);
    EXPECT_EQ(g_scErrorNo, 2);
}

TEST(CompValue, ImportAttributes)
{
    struct Case {
        const char* text;
        int dispatcher;
        const char* name; // null: none
        const char* next; // the token read after the attributes
        const char* error;
    };
    // Attributes are parenthesized groups before a declaration. A number is the dispatcher: 0 when
    // there is none, and at most 15. Any other text is the import name, which may hold operator
    // signatures or dots but no spaces or newlines. Each kind may appear once, and the token after
    // the groups is left to be read.
    const Case cases[] = {
        {"(1) int f();", 1, nullptr, "int", nullptr},
        {"(15)(my_name) void g();", 15, "my_name", "void", nullptr},
        {"(operator=(int)) x", 0, "operator=(int)", "x", nullptr},
        {"(operator+=(char*))(2) y", 2, "operator+=(char*)", "y", nullptr},
        {"(LINK.GetChild) z", 0, "LINK.GetChild", "z", nullptr},
        {"int h();", 0, nullptr, "int", nullptr},
        {"(1)(2) f();", 0, nullptr, nullptr, "Dispatcher descriptor repeated more than once"},
        {"(16) f();", 0, nullptr, nullptr, "The number 16 exceeded the maximum number (16) of dispatchers"},
        {"(a)(b) f();", 0, nullptr, nullptr, "Function already has an import name 'a'"},
        {"(a b) f();", 0, nullptr, nullptr, "Import name cannot contain spaces nor new-line characters"},
        {"(ab\n) f();", 0, nullptr, nullptr, "Import name cannot contain spaces nor new-line characters"},
        {"(1 2) f();", 0, nullptr, nullptr, "`)' expected instead of `2'"},
        {"(1.5) f();", 0, nullptr, nullptr, "Constant integer expected instead of 1.5"},
        {"(abc", 0, nullptr, nullptr, "Parse error"},
    };
    for (const Case& c : cases) {
        int dispatcher = -1;
        std::string name = "?", next;
        const bool ok = InEmit([&] {
            scUnit* u = scunitFromText(c.text);
            // The closing line is dropped, so the token read afterwards is the declaration's own.
            u->last -= 1; // without the closing line
            g_scUnit = u;
            g_scPhase = 2;
            char* importName = nullptr;
            // dispatcher, name and next are filled inside the frame; if the frame aborts, they
            // keep their start values.
            dispatcher = sciReadImportAttributes(&importName);
            name = importName ? importName : "";
            if (scGet_Next_Token(u))
                next = u->lexeme;
        });
        if (c.error) {
            EXPECT_FALSE(ok) << c.text;
            EXPECT_NE(std::string(g_scErrorMsg).find(c.error), std::string::npos) << c.text << " -> " << g_scErrorMsg;
            continue;
        }
        ASSERT_TRUE(ok) << c.text << " -> " << g_scErrorMsg;
        EXPECT_EQ(dispatcher, c.dispatcher) << c.text;
        EXPECT_EQ(name, c.name ? c.name : "") << c.text;
        EXPECT_EQ(next, c.next) << c.text;
    }
}

TEST(CompValue, TypedEmission)
{
    struct Case {
        const char* what;
        int opcode;
        scValue a;
        scValue b;
        const char* code;
    };
    // A value held in register r with a plain type; the loop below marks it as that register's
    // owner.
    auto reg = [](valTYPE t, int r) {
        scValue v;
        scvalMakeRegister(&v, r);
        v.type = sctypPlain(t);
        return v;
    };
    auto unsignedInt = [](scValue v) {
        v.type.flags |= typUNSIGNED;
        return v;
    };
    // scvalEmit picks the instruction from the operand types. Char and short memory use CMOV and
    // WMOV. Unsigned DIV and SHR get OPTIONS 1 first, while ADD does not. Mixed int and double
    // widen the int with IDBL into a new register. Fixed arithmetic uses FIXMUL and FIXDIV,
    // shifting int registers and scaling constants by 65536 (3 gives 196608). Narrow and float
    // variables are read, changed in a register and written back. Constant jumps become JMP or
    // nothing.
    const Case cases[] = {
        {"MOV of a char variable into a register is one CMOV", vcpu_MOV, reg(valINT, 10), Memory(valCHAR),
         "CMOV r10, [d 0]\n"},
        {"MOV of a short variable is one WMOV", vcpu_MOV, reg(valINT, 10), Memory(valSHORT), "WMOV r10, [d 0]\n"},
        {"unsigned DIV: OPTIONS 1 first", vcpu_DIV, unsignedInt(reg(valINT, 10)), unsignedInt(Memory(valINT)),
         "OPTIONS 1\nDIV r10, [d 0]\n"},
        {"unsigned ADD: plain ADD", vcpu_ADD, unsignedInt(reg(valINT, 10)), unsignedInt(Memory(valINT)),
         "ADD r10, [d 0]\n"},
        {"unsigned SHR", vcpu_SHR, unsignedInt(reg(valINT, 10)), Constant(valINT, 3), "OPTIONS 1\nSHR r10, 3\n"},
        {"ADD of an int register and a double constant", vcpu_ADD, reg(valINT, 10), Constant(valDOUBLE, 1.5),
         "IDBL r2, r10\nDADD r2, #1.5\n"},
        {"a fixed register times an int constant", vcpu_MUL, reg(valFIXED, 10), Constant(valINT, 3),
         "FIXMUL r10, 196608\n"},
        {"an int register divided by a fixed variable", vcpu_DIV, reg(valINT, 10), Memory(valFIXED),
         "SHL r10, 16\nFIXDIV r10, [d 0]\n"},
        {"compare with a float variable", vcpu_CMPL, reg(valINT, 10), Memory(valFLOAT),
         "FDBL r2, [d 0]\nIDBL r4, r10\nDCMPL r4, r2\n"},
        {"store a double into a char variable", vcpu_MOV, Memory(valCHAR), reg(valDOUBLE, 10),
         "DINT r2, r10\nCMOV [d 0], r2\n"},
        {"add to a short variable", vcpu_ADD, Memory(valSHORT), Constant(valINT, 5),
         "WMOV r2, [d 0]\nADD r2, 5\nWMOV [d 0], r2\n"},
        {"store a constant into a float variable", vcpu_MOV, Memory(valFLOAT), Constant(valINT, 2),
         "MOV [d 0], 1073741824\n"},
        {"store an int register into a float variable", vcpu_MOV, Memory(valFLOAT), reg(valINT, 10),
         "IDBL r2, r10\nDFLT [d 0], r2\n"},
        {"store a double register into a float variable", vcpu_MOV, Memory(valFLOAT), reg(valDOUBLE, 10),
         "DFLT [d 0], r10\n"},
        {"add to a float variable", vcpu_ADD, Memory(valFLOAT), Constant(valDOUBLE, 0.5),
         "FDBL r2, [d 0]\nDADD r2, #0.5\nDFLT [d 0], r2\n"},
        {"add to a double variable", vcpu_ADD, Memory(valDOUBLE), reg(valINT, 10), "IDBL r2, r10\nDADD [d 0], r2\n"},
        {"add a fixed constant to a fixed variable", vcpu_ADD, Memory(valFIXED), Constant(valDOUBLE, 0.5),
         "ADD [d 0], 32768\n"},
        {"store a double into an int variable", vcpu_MOV, Memory(valINT), reg(valDOUBLE, 10),
         "DINT r2, r10\nMOV [d 0], r2\n"},
        {"JTRUE on a true constant is a JMP", vcpu_JTRUE, Constant(valINT, 1), Constant(valINT, 4),
         "JMP @4\n"},
        {"JTRUE on a false constant is nothing", vcpu_JTRUE, Constant(valINT, 0), Constant(valINT, 4), ""},
        {"JFALSE on a false constant is a JMP", vcpu_JFALSE, Constant(valINT, 0), Constant(valINT, 4),
         "JMP @4\n"},
        {"JFALSE on a true constant is nothing", vcpu_JFALSE, Constant(valDOUBLE, 0.5), Constant(valINT, 4), ""},
        {"PUSH of a double", vcpu_PUSH, Memory(valDOUBLE), scValue{}, "DPUSH [d 0]\n"},
        {"NEG of a double register", vcpu_NEG, reg(valDOUBLE, 10), scValue{}, "DNEG r10\n"},
        {"PUSH of a char variable", vcpu_PUSH, Memory(valCHAR), scValue{}, "CMOV r2, [d 0]\nPUSH r2\n"},
        {"conversions pass", vcpu_IDBL, reg(valDOUBLE, 10), Memory(valINT), "IDBL r10, [d 0]\n"},
    };
    for (const Case& c : cases) {
        InEmit([&] {
            scValue a = c.a, b = c.b;
            // The cases' registers are owned by their values.
            if (a.flags == adrREGISTER)
                g_scRegisters[a.address].owner = &a;
            if (b.flags == adrREGISTER)
                g_scRegisters[b.address].owner = &b;
            // The second operand is passed only when the opcode's table entry takes two. The
            // operand registers r10 and above are owned, so scratch registers start at r2.
            scvalEmit(c.opcode, &a, scOpcodeTable[c.opcode].operands == 2 ? &b : nullptr);
            EXPECT_EQ(Code(), c.code) << c.what;
        });
    }
    InEmit([] {
        // PUSH of an address value becomes PUSHADR.
        scValue s;
        scvalStringLiteral(&s, scStrDup("t"));
        scvalEmit(vcpu_PUSH, &s);
        // A literal pushed as an address becomes PUSHADR of constant offset 0.
        EXPECT_EQ(Code(), "PUSHADR [k 0]\n");
        // A double comparison leaves an int in the pair's first register.
        scValue x = Memory(valDOUBLE);
        scvalPutToRegister(&x, 1);
        scValue y = Constant(valDOUBLE, 2.0);
        scvalEmit(vcpu_CMPE, &x, &y);
        EXPECT_EQ(scvalGetValType(&x), valINT);
        EXPECT_EQ(g_scRegisters[x.address].owner, &x);
        EXPECT_EQ(g_scRegisters[x.address + 1].owner, nullptr);
    });
    auto error = [](int opcode, scValue a, scValue b) {
        InEmit([&] { scvalEmit(opcode, &a, scOpcodeTable[opcode].operands == 2 ? &b : nullptr); });
        return std::string(g_scErrorMsg);
    };
    scValue lit;
    // AND and NOT have no floating form, and an address value cannot be popped or added to.
    EXPECT_NE(error(vcpu_AND, Memory(valDOUBLE), Constant(valINT, 1)).find("Invalid `AND' operand for floating"),
              std::string::npos);
    EXPECT_NE(error(vcpu_NOT, Memory(valDOUBLE), scValue{}).find("Code generation error for NOT with double"),
              std::string::npos);
    // lit looks like a string literal: an immediate address in the constant area.
    lit.flags = adrIMMIDIATE | adrADDRESS | adrkCONST;
    lit.type = sctypPlain(valCHAR);
    EXPECT_NE(error(vcpu_POP, lit, scValue{}).find("Code generation error for POP with ADDRESS value"),
              std::string::npos);
    EXPECT_NE(error(vcpu_ADD, Memory(valINT), lit).find("Code generation error for ADD with ADDRESS value"),
              std::string::npos);
    // The last failing case, ADD with an address operand, leaves error number 3.
    EXPECT_EQ(g_scErrorNo, 3);
}
