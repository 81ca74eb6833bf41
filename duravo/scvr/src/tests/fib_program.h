#pragma once
// The recursive Fibonacci routine in the virtual CPU's assembly, shared by
// the interpreter's tests and its benchmark. Its one parameter is at [f 8].
inline constexpr const char* kFibAssembly = R"(
fib:
 ENTER
 MOV r2, [f 8]
 CMPL r2, 2
 JFALSE r2, @rec
 MOV r0, [f 8]
 LEAVE
 RET
rec:
 MOV r2, [f 8]
 SUB r2, 1
 PUSH r2
 CALL @fib
 ADD sp, 4
 PUSH r0
 MOV r2, [f 8]
 SUB r2, 2
 PUSH r2
 CALL @fib
 ADD sp, 4
 POP r3
 ADD r0, r3
 LEAVE
 RET
)";
