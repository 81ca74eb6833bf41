#pragma once
// The host-facing shell of the script run-time: one-time initialisation,
// options, the registries of host symbols and internal headers, the call
// dispatchers through which CALLEX reaches host functions, compiling text,
// and the error state with its two reporters.
//
// Failures are return values (null, 0 or -1) together with the error state;
// nothing is thrown to the host.

#include <cstdarg>
#include <cstdint>

struct scScript;
struct scInstance;

// ---------------------------------------------------------------- errors

// Error codes in g_scErrorNo.
enum : int {
    scERR_None = 0,
    scERR_Syntax = 1,
    scERR_Semantic = 2,
    scERR_CodeGen = 3,
    scERR_Types = 4,
    scERR_Conversion = 5,
    scERR_Runtime = 101,
    scERR_Priority = 102,
    scERR_Internal = 255,
};

constexpr int kScErrorMsgSize = 1024;
constexpr int kScErrorLineSize = 256;

extern int g_scErrorNo;
extern char g_scErrorMsg[kScErrorMsgSize];
extern char g_scErrorLine[kScErrorLineSize];

// Reports a run-time error: "Runtime error " (or the old text, ",\n" and
// "Runtime error " when an error stands), then " in :" with no running
// instance, " in `title'(fork id):" for a running fork, " in `title':" for a
// running main instance, then the formatted message. The code becomes 101
// unless it is 102. Texts longer than the buffer are cut.
void scRuntime_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a compile error into the error state by the compiler's rules:
// "%s(%3d) Error" with the unit name and line number (after ",\n" and the old
// text when an error stands), " :", the code, the formatted message; the
// source line (at most 255 characters) into g_scErrorLine, or
// "<unknown line>" when `sourceLine` is null. It does not unwind: the
// compiler's scCompile_Error calls this and then leaves through its
// recovery point.
void scReport_Compile_Error(const char* unitName, int lineNumber, const char* sourceLine, int code,
                            const char* format, ...) __attribute__((format(printf, 5, 6)));
void scReport_Compile_ErrorV(const char* unitName, int lineNumber, const char* sourceLine, int code,
                             const char* format, va_list args);

// Thrown to unwind a compilation (the compiler's recovery point catches it;
// it never reaches the host).
struct scCompileAbort {};

// How code shared with the compiler (the emitter) reports a compile error.
// The compiler installs its reporter, which names the unit and line and then
// unwinds; without one the error is written with the unit name "<code>" and
// scCompileAbort is thrown.
using scCompileErrorHook = void (*)(int code, const char* message);
extern scCompileErrorHook g_scCompileErrorHook;
[[noreturn]] void scCompile_Fail(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------- set-up

// One-time initialisation (later calls return at once): dispatchers 0 and 1,
// options (no statement sentinels, stack size 4000), an empty task list, the
// internal header "Instances", the standard library, and the kernel functions
// of "Instances". Every API entry calls it first.
extern bool g_scInitialised;
void sciInit();
inline void scInit()
{
    if (!g_scInitialised)
        sciInit();
}

// Options (result 1 when applied, else 0):
//   1001 ()                 no effect, result 1
//   1002 (int value)        passed to an empty hook, result 1
//   1003 ()                 the same empty hook, result 1
//   1004 (int slot, scDispatcher) replaces dispatcher slot 0-15
//   1005 (scProgressCallback) compiler progress callback; null turns it off
//   1100 (int flag)         statement sentinels on or off
//   1101 (int bytes)        stack size of new images
int scSet_Option(int option, ...);

// A call dispatcher: result place (register 0 or a scratch pair), the import
// word of the host function, the script address and size of the argument
// block, and the CALLEX flag word.
using scDispatcher = void (*)(uint32_t* result, uint32_t function, uint32_t args, int bytes, uint32_t flags);
constexpr int kScDispatcherSlots = 16;
scDispatcher scGet_Dispatcher(int slot);

using scProgressCallback = void (*)(int percent);

// Compiler settings (read by the compiler).
extern int g_scStatementSentinels; // option 1100
extern int g_scStackSize;          // option 1101
extern scProgressCallback g_scProgress;
extern int g_scProgressLast; // last percentage passed; -1 at first
// The compiler's phase: 0 idle, 1 preprocessing, 2 compiling.
extern int g_scPhase;

// ---------------------------------------------------------------- registries

// Registers an import word under a name: the script address of a host
// variable, or the function word of a host function (native.h registers
// typed host functions). The last registration of a name wins.
void scAdd_External_Word(const char* name, uint32_t word);
// A host variable: `address` is its script address (it must live in the
// arena).
void scAdd_External_Variable(const char* name, uint32_t address);
// The import word registered under a name; false when there is none.
bool scFind_External_Symbol(const char* name, uint32_t* word);
// Removes a registration (tests).
void scRemove_External_Symbol(const char* name);

// Registers an internal header text (the preprocessor's include by name). The
// text is copied. A later registration of the name replaces it.
void scAdd_Internal_Header(const char* name, const char* text);
// The text of an internal header, or null.
const char* scFind_Internal_Header(const char* name);

// ---------------------------------------------------------------- dispatch

// Dispatcher 0: result kinds 2-5 take the result address from the first
// argument word; calls the host function through its typed thunk; stores the
// int (one word, kind 5 two) or double (8 bytes) result.
void scCallDispatcher(uint32_t* result, uint32_t function, uint32_t args, int bytes, uint32_t flags);
// Dispatcher 1: dispatcher 0 with the this-call bit cleared.
void scCallDispatcherPlain(uint32_t* result, uint32_t function, uint32_t args, int bytes, uint32_t flags);

// Set when a host call could not be made (unknown function, argument block
// of the wrong size, an argument that does not resolve): the error has been
// reported and the calling run stops. Cleared by the CPU before each call.
extern bool g_scNativeFault;

// ---------------------------------------------------------------- compiling

// Compiles a whole source text into a code image; null on any error (the
// error state says why). The compiler is installed through
// scSet_Compiler; until then every call fails with an error.
scScript* scCompile_Text(const char* text);
using scCompilerFn = scScript* (*)(const char* text);
// Installs the compiler; returns the one installed before.
scCompilerFn scSet_Compiler(scCompilerFn compiler);

// The standard library's registration (header "stdlib" and its natives),
// run by scInit. Installed by the library's code through scSet_StdLib; none
// by default.
using scStdLibFn = void (*)();
void scSet_StdLib(scStdLibFn registerStdLib);

// Title of the image an instance runs; null for null.
const char* scGet_Instance_Title(const scInstance* instance);
