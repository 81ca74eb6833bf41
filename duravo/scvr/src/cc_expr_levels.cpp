// The expression compiler's operator levels: binary operators with constant
// folding, logical operators, the conditional, assignments, and the entry
// points that read a whole expression.
#include "duravo/scvr/src/cc_expr_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using namespace cc;

namespace ccexpr {

// ---------------------------------------------------------------- levels 5 to 12

struct BinaryOp {
    const char* token;
    int opcode;
    // Set for operators that reject floating operands.
    bool integerOnly;
    // Set for operators whose result is retyped as plain int.
    bool comparison;
    int level; // 5 (|) binds loosest, 12 (* / %) tightest
};

const BinaryOp kOr = {"|", vcpu_OR, true, false, 5};
const BinaryOp kXor = {"^", vcpu_XOR, true, false, 6};
const BinaryOp kAnd = {"&", vcpu_AND, true, false, 7};
const BinaryOp kEq = {"==", vcpu_CMPE, false, true, 8};
// != shares CMPE with ==. Binary emits a NOT after the compare.
const BinaryOp kNe = {"!=", vcpu_CMPE, false, true, 8};
const BinaryOp kLt = {"<", vcpu_CMPL, false, true, 9};
const BinaryOp kLe = {"<=", vcpu_CMPNG, false, true, 9};
const BinaryOp kGt = {">", vcpu_CMPG, false, true, 9};
const BinaryOp kGe = {">=", vcpu_CMPNL, false, true, 9};
const BinaryOp kShl = {"<<", vcpu_SHL, true, false, 10};
const BinaryOp kShr = {">>", vcpu_SHR, true, false, 10};
const BinaryOp kAdd = {"+", vcpu_ADD, false, false, 11};
const BinaryOp kSub = {"-", vcpu_SUB, false, false, 11};
const BinaryOp kMul = {"*", vcpu_MUL, false, false, 12};
const BinaryOp kDiv = {"/", vcpu_DIV, false, false, 12};
const BinaryOp kMod = {"%", vcpu_MOD, true, false, 12};

// The binary operator a token is exactly, or null.
const BinaryOp* BinaryOpOf(const char* t)
{
    // Only whole tokens match. "&&", "||", "+=" and "<<=" give null, which ends the binary loop
    // and leaves them to the logical and assignment code.
    const char c = t[0];
    if (c == 0)
        return nullptr;
    if (t[1] == 0) {
        switch (c) {
        case '|': return &kOr;
        case '^': return &kXor;
        case '&': return &kAnd;
        case '<': return &kLt;
        case '>': return &kGt;
        case '+': return &kAdd;
        case '-': return &kSub;
        case '*': return &kMul;
        case '/': return &kDiv;
        case '%': return &kMod;
        default: return nullptr;
        }
    }
    if (t[2] != 0)
        return nullptr;
    const char d = t[1];
    if (d == '=') {
        switch (c) {
        case '=': return &kEq;
        case '!': return &kNe;
        case '<': return &kLe;
        case '>': return &kGe;
        default: return nullptr;
        }
    }
    if (c == '<' && d == '<')
        return &kShl;
    if (c == '>' && d == '>')
        return &kShr;
    return nullptr;
}

bool IsUnsigned(const scValue* a, const scValue* b)
{
    // Either operand being unsigned makes the whole operation unsigned.
    return ((a->type.flags | b->type.flags) & typUNSIGNED) != 0;
}

// Folds two constants: true when folded into `a` (false leaves the
// operation to run time: the quotient of the most negative int by -1).
bool Fold(const BinaryOp& op, scValue* a, scValue* b)
{
    valTYPE ca = Code(a), cb = Code(b);
    const bool uns = IsUnsigned(a, b);
    const bool cmp = op.comparison;
    const std::string_view t = op.token;
    // Any float or double operand folds the operation in double. Comparisons then yield 1.0 or 0.0
    // as a double, and integer-only operators are rejected.
    if (ca == valFLOAT || cb == valFLOAT || ca == valDOUBLE || cb == valDOUBLE) {
        if (op.integerOnly)
            OperandError("s", "binary");
        scvalConvToDouble(a);
        scvalConvToDouble(b);
        const double x = a->value.d, y = b->value.d;
        double r;
        if (t == "+") r = x + y;
        else if (t == "-") r = x - y;
        else if (t == "*") r = x * y;
        else if (t == "/") {
            if (y == 0.0)
                scERROR(4, "Division by zero");
            r = x / y;
        } else if (t == "==") r = x == y;
        else if (t == "!=") r = x != y;
        else if (t == "<") r = x < y;
        else if (t == "<=") r = x <= y;
        else if (t == ">") r = x > y;
        else r = x >= y;
        scvalMakeImmidiateDouble(a, r);
        return true;
    }
    // Fixed folding applies only to operators that are not integer-only, so | on a fixed value
    // works on its raw bits.
    const bool fixed = (ca == valFIXED || cb == valFIXED) && !op.integerOnly;
    if (fixed) {
        scvalConvToFixed(a);
        scvalConvToFixed(b);
    }
    const int32_t x = a->value.i, y = b->value.i;
    const uint32_t ux = uint32_t(x), uy = uint32_t(y);
    int32_t r;
    if (t == "|") r = x | y;
    else if (t == "^") r = x ^ y;
    else if (t == "&") r = x & y;
    else if (t == "<<") r = int32_t(ux << (uy & 31));
    else if (t == ">>") r = uns ? int32_t(ux >> (uy & 31)) : (x >> (uy & 31));
    else if (t == "+") r = int32_t(ux + uy);
    else if (t == "-") r = int32_t(ux - uy);
    else if (t == "*") r = fixed ? scFixMul(x, y) : int32_t(ux * uy);
    else if (t == "/") {
        if (y == 0)
            scERROR(4, "Division by zero");
        if (fixed)
            r = scFixDiv(x, y);
        else if (uns)
            r = int32_t(ux / uy);
        else if (x == INT32_MIN && y == -1)
            return false;
        else
            r = x / y;
    } else if (t == "%") {
        if (y == 0)
            scERROR(4, "Division by zero");
        // -2147483648 % -1 is also left to run time.
        if (uns)
            r = int32_t(ux % uy);
        else if (x == INT32_MIN && y == -1)
            return false;
        else
            r = x % y;
    } else if (t == "==") r = x == y;
    else if (t == "!=") r = x != y;
    // Comparisons of constants fold signed whatever the operand types, as
    // scripts written for this compiler expect; the same comparison on
    // variables runs unsigned (OPTIONS 1 before the compare).
    else if (t == "<") r = x < y;
    else if (t == "<=") r = x <= y;
    else if (t == ">") r = x > y;
    else r = x >= y;
    // Comparisons give a plain int. Other results keep the left type, except that fixed stays
    // fixed and char or short widen to int, keeping the unsigned flag. Two char constants added
    // therefore give an int.
    const scType kept = a->type;
    scvalMakeImmidiateInt(a, r);
    if (cmp) {
        a->type = sctypPlain(valINT);
    } else {
        a->type = kept;
        if (fixed)
            a->type = sctypPlain(valFIXED);
        else if (Code(a) != valINT)
            a->type = sctypPlain(valINT), a->type.flags |= (kept.flags & typUNSIGNED);
    }
    return true;
}

// These are right operands that leave the left unchanged, so Binary emits nothing: x+0, x-0, x*1,
// x/1, x|0, x^0, shifts by 0, x&-1, and % by 2147483647.
bool IsIdentity(const BinaryOp& op, scValue* b)
{
    if (!IsConst(b))
        return false;
    const std::string_view t = op.token;
    if (t == "+" || t == "-")
        return scvalImmidiateValue(b) == 0;
    if (t == "*" || t == "/")
        return scvalImmidiateValue(b) == 1;
    const int32_t i = b->value.i;
    if (t == "|" || t == "^" || t == "<<" || t == ">>")
        return Code(b) != valDOUBLE && i == 0;
    if (t == "&")
        return Code(b) != valDOUBLE && i == -1;
    if (t == "%")
        return Code(b) != valDOUBLE && i == 2147483647;
    return false;
}

// Handles p + n. The right side is read at level 12 and must be an int. It is scaled by the
// element size and added as an int, so an int* plus 3 adds 12. The pointer's type and symbol are
// then put back.
void PointerPlus(scValue* v)
{
    const scValue original = *v;
    scType element = v->type;
    scvalGoDeeper(&element);
    const int32_t n = sctypSizeOf(&element);
    Next();
    scValue right;
    Level(12, &right, 1);
    if (Code(&right) != valINT)
        scERROR(4, "Invalid 2nd argument to operator+");
    ArrayToPointer(v);
    if (v->flags & adrADDRESS)
        scvalPutToRegister(v, 1);
    scvalPutToRegister(v, 1);
    RetypeInt(v);
    if (IsConst(&right)) {
        right.value.i = int32_t(uint32_t(right.value.i) * uint32_t(n));
    } else {
        scvalPutToRegister(&right, 1);
        scvalEmit(vcpu_MUL, &right, scvalMakeImmidiateInt(nullptr, n));
    }
    scvalEmit(vcpu_ADD, v, &right);
    scvalFreeValue(&right);
    v->type = original.type;
    v->symbol = original.symbol;
}

// Levels 5 to 12 in one routine (precedence climbing). It compiles exactly
// what one routine per level, each reading the operand of the level above it,
// would: the left operand of a level is read at the next level, the right
// operand at the operator's own level (at 12 for + and -), so + and - group
// from the left and the other binary operators from the right, as scripts
// written for this compiler expect. The reading depth (ccDepthGuard) counts
// one per level passed, as such routines would, so the nesting limit is
// reached by the same texts.
int Binary(int level, scValue* v, int required)
{
    // Levels level + 1 to 12 are entered before the operand is read.
    const int32_t depth0 = g_cc.depth;
    // The depth is restored to depth0 on every return from Binary.
    struct RestoreDepth {
        int32_t depth;
        ~RestoreDepth() { g_cc.depth = depth; }
    } restore{depth0};
    // Binary(5) raises the depth by 7, for levels 6 to 12, before reading its level-13 operand.
    for (int k = level + 1; k <= 12; ++k)
        if (++g_cc.depth > ccMAX_DEPTH)
            scERROR(2, "Text nested too deeply (more than %d levels)", ccMAX_DEPTH);
    if (!Level(13, v, required))
        return 0;
    for (;;) {
        const BinaryOp* op = BinaryOpOf(Tok());
        // An operator of a looser level than this call's is left to the caller. At level 9, for
        // instance, a following & (level 7) ends the loop.
        if (!op || op->level < level)
            return 1;
        // Back at the operator's level: the levels above it are left.
        g_cc.depth = depth0 + (op->level - level);
        // The right operand of + or - is read at level 12, so the loop takes further + and -
        // terms, grouping (a-b)-c. For a*b*c, the right is read at 12 and takes b*c itself.
        const int rightLevel = op->level == 11 ? 12 : op->level;
        const std::string_view token = op->token;
        if (Code(v) == valSTRUCT) {
            Next();
            scValue right;
            Level(rightLevel, &right, 1);
            if (!scsCallOperator((std::string("operator") + op->token).c_str(), v, &right, nullptr, nullptr, !required))
                OperandError("s", op->token);
            continue;
        }
        if (Code(v) == valVOID)
            OperandError("s", op->token);
        // Pointer + goes to PointerPlus. Other arithmetic on pointers is rejected, while
        // comparisons and bitwise operators carry on as int.
        if (Code(v) == valPOINTER) {
            if (token == "+") {
                PointerPlus(v);
                continue;
            }
            if (token == "-" || token == "*" || token == "/" || token == "%")
                scERROR(4, "Invalid pointer operation");
        }
        Next();
        // The left operand is loaded before the right is read, so its register stays held while
        // the right's code runs. A constant stays unloaded so it can still fold.
        if (v->flags & adrADDRESS)
            scvalPutToRegister(v, 1);
        if (!IsConst(v))
            scvalPutToRegister(v, 1);
        scValue right;
        Level(rightLevel, &right, 1);
        const valTYPE cr = Code(&right);
        if (cr == valSTRUCT || cr == valSCRIPT)
            scERROR(4, "Invalid argument to operator %s", op->token);
        if (cr == valVOID)
            OperandError("s", op->token);
        if (op->integerOnly && (scIsFloatingValType(Code(v)) || scIsFloatingValType(cr)))
            OperandError("s", (std::string("binary ") + (token == "%" ? "%%" : op->token)).c_str());
        if (right.flags & adrADDRESS)
            scvalPutToRegister(&right, 1);
        // Folding is tried first. If Fold declines, as for INT32_MIN / -1, code is emitted
        // instead.
        if (IsConst(v) && IsConst(&right)) {
            if (Fold(*op, v, &right)) {
                scvalFreeValue(&right);
                continue;
            }
        }
        // An identity right operand produces no code and leaves the left value unchanged.
        if (IsIdentity(*op, &right)) {
            scvalFreeValue(&right);
            continue;
        }
        scvalPutToRegister(v, 1);
        // Pointers take part as 32-bit ints in compares and bitwise operations.
        if (Code(v) == valPOINTER)
            RetypeInt(v);
        if (Code(&right) == valPOINTER)
            RetypeInt(&right);
        scvalEmit(op->opcode, v, &right);
        if (token == "!=")
            scvalEmit(vcpu_NOT, v);
        scvalFreeValue(&right);
        if (op->comparison)
            v->type = sctypPlain(valINT);
    }
}

// ---------------------------------------------------------------- levels 3 and 4

// The operators of level 3 (||) or 4 (&&) after their left operand.
void LogicalTail(int level, scValue* v)
{
    const bool orOp = level == 3;
    const char* token = orOp ? "||" : "&&";
    while (IsText(token)) {
        if (IsStruct(v))
            scERROR(4, "Invalid argument to operator %s", token);
        // The left is converted to int. p0, the code position before it is loaded, is kept so a
        // folded constant pair can be rewound.
        scvalConvToInt(v);
        const bool leftConst = IsConst(v);
        const scValue leftConstant = *v;
        const uint32_t p0 = vcpu_CodePosition();
        scvalPutToRegister(v, 1);
        vcpu_Align();
        // A jump with target 0 is emitted at p. || jumps when true and && jumps when false,
        // skipping the right operand. afterJump shows whether the right emitted any code.
        const uint32_t p = vcpu_CodePosition();
        ccCondJump(orOp ? vcpu_JTRUE : vcpu_JFALSE, v, 0);
        const uint32_t afterJump = vcpu_CodePosition();
        Next();
        // The temporaries list head and the stack pointer are recorded so temporaries made by the
        // right operand are flushed before the join point.
        scSymbol* const mark = g_cc.temps->first;
        const int32_t spMark = g_cc.sp;
        scValue right;
        // The right is read at the same level, so it includes further operators of this kind:
        // a||b||c groups as a||(b||c).
        Level(level, &right, 1);
        if (IsStruct(&right))
            scERROR(4, "Invalid argument to operator %s", token);
        scvalConvToInt(&right);
        // The pair folds only when both sides are constant and the right emitted no code and no
        // temporaries. The code is then rewound to p0, removing the load and the jump, so 1 && 0
        // gives 0.
        if (leftConst && IsConst(&right) && vcpu_CodePosition() == afterJump && g_cc.temps->first == mark) {
            // Both constant: folded, no jump of this operator remains.
            scvalFreeValue(v);
            vcpu_SetCodePosition(p0);
            const bool l = leftConstant.value.i != 0, r = right.value.i != 0;
            scvalMakeImmidiateInt(v, orOp ? (l || r) : (l && r));
            continue;
        }
        // A right constant of 0 for || or 1 for && cannot change the result, so no ORL or ANDL is
        // emitted.
        if (!(IsConst(&right) && right.value.i == (orOp ? 0 : 1))) {
            if (right.flags & adrADDRESS)
                scvalPutToRegister(&right, 1);
            scvalEmit(orOp ? vcpu_ORL : vcpu_ANDL, v, &right);
        }
        scvalFreeValue(&right);
        // Temporaries of the operand that runs on one path only end there.
        ccFlushTemporaries(mark, spMark, true);
        vcpu_Align();
        // The jump is patched to the aligned position after the right operand's code.
        ccPatchCondJump(p, orOp ? vcpu_JTRUE : vcpu_JFALSE, v, vcpu_CodePosition());
        RetypeInt(v);
    }
}

// ---------------------------------------------------------------- level 2

valTYPE CommonArm(valTYPE a, valTYPE b)
{
    // Double wins over everything, then fixed. Otherwise the first arm's type is kept, so int and
    // char give int while char and int give char.
    if (a == valDOUBLE || b == valDOUBLE || a == valFLOAT || b == valFLOAT)
        return valDOUBLE;
    if (a == valFIXED || b == valFIXED)
        return valFIXED;
    return a;
}

void ConvertArm(scValue* v, valTYPE to)
{
    const valTYPE c = Code(v);
    // Pointers are never converted, and conversions only go toward double or fixed.
    if (c == to || c == valPOINTER || to == valPOINTER)
        return;
    if (to == valDOUBLE)
        scvalConvToDouble(v);
    else if (to == valFIXED)
        scvalConvToFixed(v);
}

// The conditional after its condition.
void ConditionalTail(scValue* v)
{
    if (!Is("?"))
        return;
    if (IsStruct(v))
        OperandError("s", "?:");
    // Conditional expressions and switches share one nesting limit.
    if (g_cc.condNest + g_cc.switchNest >= ccMAX_COND_NEST)
        scERROR(2, "Conditional expressions nested too deeply (more than %d)", ccMAX_COND_NEST);
    // The nesting counter is decremented on every return.
    struct Nest {
        Nest() { ++g_cc.condNest; }
        ~Nest() { --g_cc.condNest; }
    } nest;
    // The condition becomes an int in a register. A JFALSE with target 0 is emitted at p1 and
    // later patched to the start of the second arm.
    vcpu_Flush();
    scvalConvToInt(v);
    scvalPutToRegister(v, 1);
    vcpu_Align();
    const uint32_t p1 = vcpu_CodePosition();
    scValue cond = *v;
    ccCondJump(vcpu_JFALSE, &cond, 0);
    scvalFreeValue(v);
    Next();

    // The type both arms end in: the second arm is read once to learn it.
    const scPosition armAToken = g_scUnit->tokenOrigin;
    valTYPE typeA = valINT, typeB = valINT;
    {
        const uint32_t pos = vcpu_CodePosition();
        const int32_t sp = g_cc.sp;
        scSymbol* const temps = g_cc.temps->first;
        scRegisterSave regs;
        scvalSaveRegisters(&regs);
        ++g_cc.provisional;
        scValue a;
        Level(3, &a, 1);
        typeA = Code(&a);
        if (!Is(":"))
            scERROR(1, "`:' expected");
        Next();
        scValue b;
        Level(3, &b, 1);
        typeB = Code(&b);
        --g_cc.provisional;
        scvalRestoreRegisters(regs);
        g_cc.temps->first = temps;
        g_cc.sp = sp;
        vcpu_SetCodePosition(pos);
        scpSetPosition(g_scUnit, armAToken.line, armAToken.col);
        Next();
    }
    if (typeA == valSTRUCT || typeA == valSCRIPT || typeB == valSTRUCT || typeB == valSCRIPT || typeA == valVOID ||
        typeB == valVOID)
        OperandError("s", "?:");
    // A double arm makes both arms double, and otherwise a fixed arm makes both fixed.
    const valTYPE common = CommonArm(typeA, typeB);

    scSymbol* const mark = g_cc.temps->first;
    const int32_t spMark = g_cc.sp;
    // The first arm is converted to the common type and forced into a register, and its
    // temporaries are flushed. result records that register, and v is freed so the second arm may
    // use it.
    Level(3, v, 1);
    ConvertArm(v, common);
    if (v->flags & adrADDRESS)
        scvalPutToRegister(v, 1);
    scvalPutToRegister(v, 1);
    ccFlushTemporaries(mark, spMark, true);
    const scValue result = *v;
    scvalFreeValue(v);
    if (!Is(":"))
        scERROR(1, "`:' expected");
    vcpu_Align();
    const uint32_t p2 = vcpu_CodePosition();
    // An unconditional jump at p2 skips the second arm. Its target is patched at the end.
    ccJump(0);
    vcpu_Flush();
    const uint32_t p3 = vcpu_CodePosition();
    // The condition's false jump lands at p3, the start of the second arm.
    ccPatchCondJump(p1, vcpu_JFALSE, &cond, p3);
    Next();
    scValue b;
    Level(3, &b, 1);
    ConvertArm(&b, common);
    if (b.flags & adrADDRESS)
        scvalPutToRegister(&b, 1);
    *v = result;
    // If the second arm already sits in result's register, nothing moves. Otherwise it is moved
    // with MOV, or DMOV for floating types, and a char or short in storage is widened to int
    // first.
    if (!(InRegister(&b) && b.address == result.address)) {
        scValue dest = result;
        if (scIsFloatingValType(Code(&dest)) || Code(&dest) == valDOUBLE) {
            ccEmitRaw(vcpu_DMOV, vcpuOperand::Reg(dest.address), scvalOperand(&b));
        } else {
            if (scvalKind(&b) != 0 && (Code(&b) == valCHAR || Code(&b) == valSHORT))
                scvalConvToInt(&b);
            ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(dest.address), scvalOperand(&b));
        }
    }
    scvalFreeValue(&b);
    ccFlushTemporaries(mark, spMark, true);
    vcpu_Flush();
    const uint32_t p4 = vcpu_CodePosition();
    ccPatchJump(p2, vcpu_JMP, nullptr, p4);
    // v re-owns the result register, and its pair for a double, because the register was freed
    // after the first arm.
    g_scRegisters[v->address].owner = v;
    if (Code(v) == valDOUBLE)
        g_scRegisters[v->address + 1].owner = v;
}

// ---------------------------------------------------------------- level 1

struct AssignOp {
    const char* token;
    int opcode;
};
// The first matching entry is used, and its opcode is emitted with the left operand as the
// destination, so = is a MOV.
const AssignOp kAssign[] = {{"=", vcpu_MOV},    {"+=", vcpu_ADD}, {"-=", vcpu_SUB},  {"*=", vcpu_MUL},
                            {"/=", vcpu_DIV},   {"%=", vcpu_MOD}, {"&=", vcpu_AND},  {"|=", vcpu_OR},
                            {"^=", vcpu_XOR},   {"<<=", vcpu_SHL}, {">>=", vcpu_SHR}};

// Right constants that leave the left unchanged emit nothing: += 0, -= 0, |= 0, *= 1, /= 1, and
// ^=, <<= or >>= by an int 0. A plain = never qualifies.
bool AssignIdentity(std::string_view t, scValue* b)
{
    if (!IsConst(b))
        return false;
    if (t == "+=" || t == "-=" || t == "|=")
        return scvalImmidiateValue(b) == 0;
    if (t == "*=" || t == "/=")
        return scvalImmidiateValue(b) == 1;
    if (t == "^=" || t == "<<=" || t == ">>=")
        return Code(b) == valINT && b->value.i == 0;
    return false;
}

// An assignment after its left operand.
void AssignTail(scValue* v, int required)
{
    const AssignOp* op = nullptr;
    for (const AssignOp& a : kAssign)
        if (IsText(a.token)) {
            op = &a;
            break;
        }
    if (!op)
        return;
    const std::string_view token = op->token;
    // A kind-0 value is not an lvalue. This is checked before the right side is read.
    if (scvalKind(v) == 0)
        scERROR(4, "Invalid lvalue in assignment");
    Next();
    scValue right;
    // The right side is read at level 1, so a = b = c groups as a = (b = c).
    Level(1, &right, 1);
    scvalCheckNotConst(v);
    // For a plain =, an array on the right decays to a pointer.
    if (token == "=")
        ArrayToPointer(&right);
    const valTYPE cl = Code(v);
    const valTYPE cr = Code(&right);
    if (cl == valSTRUCT || cl == valSCRIPT) {
        // A struct's own operator is used if one is found. Otherwise only = between structs of
        // equal size copies memory: 4 bytes with one MOV, any other size with COPY after the
        // length register is loaded, so a 12-byte struct sets vcpuR_CopyLength to 12.
        if (scsCallOperator((std::string("operator") + op->token).c_str(), v, &right, nullptr, nullptr, !required))
            return;
        if (token != "=")
            OperandError("s", op->token);
        if (cr != valSTRUCT && cr != valSCRIPT)
            OperandError("s", "=");
        const int32_t size = scvalSizeOf(v);
        if (size != scvalSizeOf(&right))
            scERROR(4, "Incompatible struct in copy.");
        scValue l = *v;
        scValue r = right;
        RetypeInt(&l);
        RetypeInt(&r);
        if (size == 4) {
            scvalEmit(vcpu_MOV, &l, &r);
        } else {
            ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(vcpuR_CopyLength), vcpuOperand::Imm(size));
            ccEmitRaw(vcpu_COPY, scvalOperand(&l), scvalOperand(&r));
        }
        scvalFreeValue(&right);
        return;
    }
    if (cr == valSTRUCT || cr == valSCRIPT)
        OperandError("s", op->token);
    if (cr == valVOID)
        OperandError("s", op->token);
    if (right.flags & adrADDRESS)
        scvalPutToRegister(&right, 1);
    if (!AssignIdentity(token, &right)) {
        // A pointer on either side is moved as a 32-bit word.
        if (Code(v) == valPOINTER || cr == valPOINTER) {
            // Pointers move as 32-bit words.
            scValue l = *v;
            if (Code(&l) == valPOINTER)
                RetypeInt(&l);
            if (cr == valPOINTER)
                RetypeInt(&right);
            scvalEmit(op->opcode, &l, &right);
        } else {
            scvalEmit(op->opcode, v, &right);
        }
    }
    scvalFreeValue(&right);
    return;
}

// Levels 1 to 4 in one routine: it does what one routine per level would,
// each reading its left operand at the level below and then taking its own
// operators: the binary operators (Binary, from level 5 on), then && (4),
// || (3), the conditional (2) and the assignments (1). The reading depth
// counts one per level passed, as such routines would.
int Upper(int level, scValue* v, int required)
{
    const int32_t base = g_cc.depth; // the level's own already counted
    struct RestoreDepth {
        int32_t depth;
        ~RestoreDepth() { g_cc.depth = depth; }
    } restore{base};
    // Upper(1) counts levels 2 to 5, four steps, before calling Binary(5).
    for (int k = level + 1; k <= 5; ++k)
        if (++g_cc.depth > ccMAX_DEPTH)
            ccTooDeep();
    if (!Binary(5, v, required))
        return 0;
    if (level <= 4) {
        // Each tail runs at the depth a routine for its level would have. At level 1, the && tail
        // runs at base + 3 and the assignment at base.
        g_cc.depth = base + (4 - level);
        LogicalTail(4, v);
    }
    if (level <= 3) {
        g_cc.depth = base + (3 - level);
        LogicalTail(3, v);
    }
    if (level <= 2) {
        g_cc.depth = base + (2 - level);
        ConditionalTail(v);
    }
    if (level == 1) {
        g_cc.depth = base;
        AssignTail(v, required);
    }
    return 1;
}

int Level(int level, scValue* v, int required)
{
    // The guard is set up before dispatch, which is the count Upper's base depth already includes.
    ccDepthGuard guard;
    switch (level) {
    case 1:
    case 2:
    case 3:
    case 4: return Upper(level, v, required);
    case 13: return Unary(v, required);
    case 14: return Postfix(v, required);
    case 15: return Primary(v, required);
    default:
        if (level >= 5 && level <= 12)
            return Binary(level, v, required);
        // Levels outside 1 to 15 are an internal error.
        scInternalError("sciReadSubExp", __FILE__, 593); // the line its message has always named
    }
}

} // namespace ccexpr

using ccexpr::Level;

int sciReadSubExp(int level, scValue* value, int required)
{
    Unget();
    Next();
    *value = scValue{};
    value->flags = adrREGISTER;
    return Level(level, value, required);
}

int sciReadExpression(scValue* value, int flag)
{
    int f = flag;
    for (;;) {
        if (!sciReadSubExp(1, value, f))
            return 0;
        // An expression must end at ;, ), ,, ], : or }. Other punctuation gets the separator
        // message, and anything else a parse error.
        if (!(Is(";") || Is(")") || Is(",") || Is("]") || Is(":") || Is("}"))) {
            if (IsPunct(Tok()))
                scERROR(1, "Invalid expression separator :`%s'", Tok());
            ParseErrorAt(Tok());
        }
        // After a comma, the left value is freed and the next one is read as required. The last
        // value is returned, so a, b yields b.
        if (!Is(","))
            return 1;
        scvalFreeValue(value);
        Next();
        f = 1;
    }
}

void ccReadConstant(scValue* out)
{
    scRegisterSave saved;
    // Registers are saved and restored around the read, so reading a constant leaves the register
    // state as it was.
    scvalSaveRegisters(&saved);
    sciReadSubExp(1, out, 1);
    scvalRestoreRegisters(saved);
}
