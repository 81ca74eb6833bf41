#pragma once

// Compile errors. A compile error is reported once through scCompile_Error,
// which records the message in the language's error state and then throws
// scCompileAbort; the top of the compilation (scCompile_Text) catches it,
// releases the compiler's memory and returns no image. No compiler routine
// returns an error code upward, and nothing uses longjmp.
//
// Error codes: 1 syntax, 2 declarations and initialisers, 3 code generation,
// 4 types, operands and calls, 5 illegal conversions, 255 internal checks.

// The language's error state (g_scErrorNo, g_scErrorMsg, g_scErrorLine) and
// the exception scCompileAbort belong to the run-time's shell (scapi.h).
#include "duravo/scvr/src/scapi.h"

struct scUnit;

// Reports a compile error in `unit` (g_scUnit when null) and unwinds.
// The text is "%s(%3d) Error :" with the unit's name and line number
// (line + 1 + lineBase), then the formatted message; when an error is already
// recorded the new text is appended after ",\n". The unit's current line is
// copied into g_scErrorLine (at most 255 characters), or "<unknown line>".
// `srcFile` and `srcLine` name the place in the compiler and are not part of
// the message. Texts are cut to fit their buffers.
[[noreturn]] void scCompile_Error(scUnit* unit, const char* srcFile, int srcLine, int code, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Makes scCompile_Error the reporter of compile errors found by code shared
// with the run-time (the instruction emitter's scCompile_Fail), so that they
// too name the unit and line being compiled.
void scCompile_InstallErrorHook();

// Internal check failure: code 255, "Internal compiler error%s (%d)" filled
// with " <label> file" and the line.
[[noreturn]] void scInternalError(const char* label, const char* srcFile, int srcLine);

// The usual forms at a call site.
#define scERROR(code, ...) scCompile_Error(nullptr, __FILE__, __LINE__, (code), __VA_ARGS__)
#define scINTERNAL(label) scInternalError((label), __FILE__, __LINE__)
#define scASSERT(cond, label)        \
    do {                             \
        if (!(cond))                 \
            scInternalError((label), __FILE__, __LINE__); \
    } while (0)

// One compilation, the way the compile entry runs it: the pool is emptied
// (blocks of earlier compilations are forgotten, not freed), the error state
// cleared and the error hook installed; `work` runs; a compile error ends it;
// and whatever happened, every block the compilation took from the pool is
// freed and the compiler's globals are reset. Anything that must outlive the
// compilation (the finished image) must be copied out of the pool inside
// `work`. Returns false when a compile error ended `work`.
#include "duravo/scvr/src/comp_lex.h"
#include "duravo/scvr/src/comp_mem.h"

void scCompile_ResetGlobals();

template <class Work>
bool scRunCompilation(Work&& work)
{
    scmemStart();
    scmemUseArena(true);
    scCompile_ResetGlobals();
    g_scErrorNo = 0;
    g_scErrorMsg[0] = 0;
    scCompile_InstallErrorHook();
    bool ok = true;
    try {
        work();
    } catch (const scCompileAbort&) {
        ok = false;
    }
    scFreeAll();
    scmemUseArena(false);
    scCompile_ResetGlobals();
    return ok;
}
