#pragma once
// What the two halves of the expression compiler share: the operand layer
// (cc_expr.cpp: primaries, postfix and unary operators) and the operator
// levels (cc_expr_levels.cpp: binary, logical, conditional, assignment).
#include "duravo/scvr/src/cc_compiler.h"

namespace ccexpr {

bool IsConst(scValue* v);
bool InRegister(const scValue* v);
valTYPE Code(scValue* v);
bool IsStruct(scValue* v);
void RetypeInt(scValue* v);
// Reports operands an operator cannot take (never returns).
[[noreturn]] void OperandError(const char* s, const char* label);
int Primary(scValue* v, int required);
int Postfix(scValue* v, int required);
int Unary(scValue* v, int required);
// Reads the operators of one precedence level and those below it.
int Level(int level, scValue* v, int required);

// A short decimal number token as a constant (false: another form).
bool SmallDecimal(const char* t, scValue* v);

} // namespace ccexpr
