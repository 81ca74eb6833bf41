#pragma once
// A small assembler over the instruction emitter and a disassembler, so that
// code images can be written by hand (tests, the fuzz corpus, benchmarks)
// and code can be read back.
//
// Source text, one statement per line, ';' starts a comment:
//   label:                       a code address (taken after alignment)
//   MOV r2, [f 8]                an instruction; names as in scOpcodeTable
//   RET                          zero-operand opcodes pack four to a word
//
// Operands:
//   r0..r255, and cb db kb sb ip sp fp len esp cli opt for r240..r251
//   123  -5  0x1F                integer immediates
//   #1.5                         a double immediate (two words); an integer
//                                in a double position is made a double
//   @label                       the code address of a label (JMP, JTRUE and
//                                JFALSE store it relative, as the emitter does)
//   $name                        a constant's offset in the constant section,
//                                an import's slot offset, or a label
//   [r5]                         memory at a register (mode 0)
//   [imp name] [imp 8]           an import slot (mode 0 with an immediate)
//   [k X] [d X] [f X]            constant, global data, frame + X, where X is
//                                a number, $name or a register
//
// Directives:
//   .title "T"  .author "A"  .data N  .stack N
//   .init LABEL   .exit LABEL         initialisation and exit code addresses
//   .export NAME, LABEL, BYTES        an exported function
//   .exportvar NAME, OFFSET           an exported variable
//   .import NAME, BYTES|var           an imported function or variable
//   .const NAME, "text"               a NUL-terminated constant
//   .initword OFFSET, VALUE           initial data: one word
//   .initbytes OFFSET, "text"         initial data: a text with its NUL
//   .initreloc OFFSET, KIND, OPERAND[, COUNT]   a relocation record
//   .word VALUE   .sentinel   .align

#include "duravo/scvr/src/image.h"

#include <cstdint>
#include <string>

// Assembles a text into an image description; false with `error` naming the
// line and the fault.
bool scAssemble(const std::string& text, scImageBuilder& out, std::string* error = nullptr);

// Assembles and loads an image; null (with `error`) on failure.
scScript* scAssemble_Image(const std::string& text, std::string* error = nullptr);

// One instruction (or packed word, or sentinel) at `offset`; moves `offset`
// past it. "?" lines stand for words that run past the code.
std::string scDisassemble_One(const uint8_t* code, uint32_t size, uint32_t& offset);
// The whole code, one line per instruction: "offset: text".
std::string scDisassemble(const uint8_t* code, uint32_t size);
