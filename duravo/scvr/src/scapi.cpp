/*
 * Keeps the run-time's process-wide state behind the host API: the error code and text, compiler
 * settings, sixteen dispatcher slots, a name-to-word table of host symbols and a table of internal
 * header texts. sciInit fills in defaults once, and the entries that set options or register names
 * call scInit first, so the defaults are in place before their first change. Reports pile up in
 * one message: while an error code stands, each new report is joined to the old text with ",\n"
 * instead of replacing it. Compiling goes to a compiler installed through scSet_Compiler, and
 * scCompile_Fail turns a failure into a report followed by a throw of scCompileAbort.
 */
#include "duravo/scvr/src/scapi.h"

#include "duravo/scvr/src/image.h"
#include "duravo/scvr/src/instance.h"
#include "duravo/scvr/src/native.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

// Zero means no error stands; the reporters use this to choose between starting a new message and
// appending to the old one.
int g_scErrorNo = 0;
char g_scErrorMsg[kScErrorMsgSize] = {};
char g_scErrorLine[kScErrorLineSize] = {};

int g_scStatementSentinels = 0;
int g_scStackSize = 4000;
scProgressCallback g_scProgress = nullptr;
int g_scProgressLast = -1;
int g_scPhase = 0;
bool g_scNativeFault = false;
scCompileErrorHook g_scCompileErrorHook = nullptr;

namespace {

scDispatcher g_dispatchers[kScDispatcherSlots] = {};
std::map<std::string, uint32_t> g_externals;
std::map<std::string, std::string> g_headers;
scCompilerFn g_compiler = nullptr;
scStdLibFn g_stdlib = nullptr;

// Appends formatted text to the error message, cutting it at the buffer's end.
void AppendV(const char* format, va_list args)
{
    const size_t used = std::strlen(g_scErrorMsg);
    // Only the terminator's byte is left (for example, used 1023 of 1024), so nothing more fits;
    // otherwise vsnprintf cuts the text at the buffer's end.
    if (used + 1 >= sizeof g_scErrorMsg)
        return;
    std::vsnprintf(g_scErrorMsg + used, sizeof g_scErrorMsg - used, format, args);
}

// The attribute lets the compiler check the arguments against the format string.
void Append(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Append(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendV(format, args);
    va_end(args);
}

void EmptyOptionHook(int) {}

} // namespace

// ---------------------------------------------------------------- errors

void scRuntime_Error(const char* format, ...)
{
    if (g_scErrorNo != 0)
        Append(",\nRuntime error ");
    else
        std::snprintf(g_scErrorMsg, sizeof g_scErrorMsg, "Runtime error ");
    const scInstance* running = g_scActualInstance;
    if (!running) {
        Append(" in :");
    } else {
        const char* title = scGet_Instance_Title(running);
        // A script without a title directive is named by its file.
        const std::string& file = running->image->fileName;
        // The file name replaces the title only when there is one and the title is missing or the
        // default "Untitled".
        if (!file.empty() && (!title || std::strcmp(title, "Untitled") == 0))
            title = file.c_str();
        if (running->forkId > 0)
            Append(" in `%s'(%d):", title ? title : "", running->forkId);
        else
            Append(" in `%s':", title ? title : "");
    }
    // A standing priority error keeps its code 102 rather than being turned into a plain run-time
    // error.
    if (g_scErrorNo != scERR_Priority)
        g_scErrorNo = scERR_Runtime;
    va_list args;
    va_start(args, format);
    AppendV(format, args);
    va_end(args);
}

void scReport_Compile_ErrorV(const char* unitName, int lineNumber, const char* sourceLine, int code,
                             const char* format, va_list args)
{
    if (!unitName)
        unitName = "";
    if (g_scErrorNo != 0)
        Append(",\n%s(%3d) Error", unitName, lineNumber);
    else
        std::snprintf(g_scErrorMsg, sizeof g_scErrorMsg, "%s(%3d) Error", unitName, lineNumber);
    Append(" :");
    // Unlike the run-time reporter, this overwrites any earlier code, 102 included.
    g_scErrorNo = code;
    AppendV(format, args);
    // Only the latest report's source line is kept.
    std::snprintf(g_scErrorLine, sizeof g_scErrorLine, "%s", sourceLine ? sourceLine : "<unknown line>");
}

void scReport_Compile_Error(const char* unitName, int lineNumber, const char* sourceLine, int code,
                            const char* format, ...)
{
    va_list args;
    va_start(args, format);
    scReport_Compile_ErrorV(unitName, lineNumber, sourceLine, code, format, args);
    va_end(args);
}

void scCompile_Fail(int code, const char* format, ...)
{
    // The text is formatted once so that the hook and the fallback report carry the same words;
    // the report is reached only when no hook is installed or the hook returns.
    char text[kScErrorMsgSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_scCompileErrorHook)
        g_scCompileErrorHook(code, text);
    scReport_Compile_Error("<code>", 0, nullptr, code, "%s", text);
    throw scCompileAbort{};
}

// ---------------------------------------------------------------- set-up

bool g_scInitialised = false;

void sciInit()
{
    if (g_scInitialised)
        return;
    // Set before the body because the option and registration calls below call scInit themselves;
    // with the flag already set they return at once instead of starting initialisation again.
    g_scInitialised = true;
    g_scPhase = 0;
    for (auto& d : g_dispatchers)
        d = nullptr;
    scSet_Option(1004, 0, &scCallDispatcher);
    scSet_Option(1004, 1, &scCallDispatcherPlain);
    scSet_Option(1100, 0);
    scSet_Option(1101, 4000);
    if (!scGet_Task_List())
        scSet_Task_List(nullptr);
    scAdd_Internal_Header("Instances", kScInstancesHeader);
    // A standard library installed before initialisation is registered here; scSet_StdLib runs one
    // installed later.
    if (g_stdlib)
        g_stdlib();
    scAdd_External_Symbol("scKill_My_Forked_Instances", &scKill_My_Forked_Instances);
    scAdd_External_Symbol("scKill_Forked", &scKill_Forked);
    scAdd_External_Symbol("scGet_Forked_Status", &scGet_Forked_Status);
    scAdd_External_Symbol("scGet_Actual_Priority", &scGet_Actual_Priority);
}

int scSet_Option(int option, ...)
{
    scInit();
    va_list args;
    va_start(args, option);
    int result = 0;
    switch (option) {
    case 1001:
        result = 1;
        break;
    case 1002:
        EmptyOptionHook(va_arg(args, int));
        result = 1;
        break;
    case 1003:
        EmptyOptionHook(0);
        result = 1;
        break;
    case 1004: {
        const int slot = va_arg(args, int);
        const scDispatcher d = va_arg(args, scDispatcher);
        if (slot >= 0 && slot < kScDispatcherSlots) {
            g_dispatchers[slot] = d;
            result = 1;
        }
        break;
    }
    case 1005:
        g_scProgress = va_arg(args, scProgressCallback);
        result = 1;
        break;
    case 1100:
        // Any nonzero flag is stored as 1.
        g_scStatementSentinels = va_arg(args, int) != 0;
        result = 1;
        break;
    case 1101: {
        const int bytes = va_arg(args, int);
        // The negative check comes first so that the unsigned cast cannot turn a negative size
        // into a large one.
        if (bytes >= 0 && uint32_t(bytes) <= kScMaxSegmentBytes) {
            g_scStackSize = bytes;
            result = 1;
        }
        break;
    }
    default:
        break;
    }
    va_end(args);
    return result;
}

scDispatcher scGet_Dispatcher(int slot)
{
    // A slot outside 0-15 gives null, the same as a slot nothing was put in.
    return slot >= 0 && slot < kScDispatcherSlots ? g_dispatchers[slot] : nullptr;
}

// ---------------------------------------------------------------- registries

void scAdd_External_Word(const char* name, uint32_t word)
{
    scInit();
    if (name)
        g_externals[name] = word;
}

void scAdd_External_Variable(const char* name, uint32_t address) { scAdd_External_Word(name, address); }

bool scFind_External_Symbol(const char* name, uint32_t* word)
{
    if (!name)
        return false;
    auto it = g_externals.find(name);
    if (it == g_externals.end())
        return false;
    if (word)
        *word = it->second;
    return true;
}

void scRemove_External_Symbol(const char* name)
{
    if (name)
        g_externals.erase(name);
}

void scAdd_Internal_Header(const char* name, const char* text)
{
    scInit();
    if (name)
        g_headers[name] = text ? text : "";
}

const char* scFind_Internal_Header(const char* name)
{
    if (!name)
        return nullptr;
    auto it = g_headers.find(name);
    return it == g_headers.end() ? nullptr : it->second.c_str();
}

// ---------------------------------------------------------------- compiling

scCompilerFn scSet_Compiler(scCompilerFn compiler)
{
    const scCompilerFn previous = g_compiler;
    g_compiler = compiler;
    return previous;
}

void scSet_StdLib(scStdLibFn registerStdLib)
{
    g_stdlib = registerStdLib;
    // Initialisation has already happened and will not run again, so the library is registered at
    // once.
    if (g_scInitialised && registerStdLib)
        registerStdLib();
}

scScript* scCompile_Text(const char* text)
{
    scInit();
    // Cleared so that the first error of this compilation starts a new message instead of being
    // appended to an old one.
    g_scErrorNo = 0;
    if (g_compiler)
        return g_compiler(text);
    g_scErrorNo = scERR_Internal;
    std::snprintf(g_scErrorMsg, sizeof g_scErrorMsg, "Internal compiler error%s (%d)",
                  ": no script compiler is installed", scERR_Internal);
    std::snprintf(g_scErrorLine, sizeof g_scErrorLine, "<unknown line>");
    return nullptr;
}

const char* scGet_Instance_Title(const scInstance* instance)
{
    return instance ? scGet_Title(instance->image) : nullptr;
}
