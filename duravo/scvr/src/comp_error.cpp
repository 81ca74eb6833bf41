/*
 * Reports compile errors and resets the compiler's globals. scCompile_Error picks the unit
 * (g_scUnit when none is given, then follows its reportAs chain), passes its name, line number and
 * source line to scReport_Compile_ErrorV, and then throws scCompileAbort. scInternalError and the
 * hook for shared code both end in scCompile_Error.
 */
#include "duravo/scvr/src/comp_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "duravo/scvr/src/comp_lex.h"
#include "duravo/scvr/src/comp_value.h"

namespace {

void ReportFromSharedCode(int code, const char* message)
{
    // The message goes through "%s" so that a '%' inside it is printed as is and not read as a
    // format.
    scCompile_Error(nullptr, __FILE__, __LINE__, code, "%s", message);
}

} // namespace

void scCompile_ResetGlobals()
{
    // Clears every piece of state one compilation leaves behind, including the token record, so
    // that the next compilation starts with nothing recorded.
    g_scUnit = nullptr;
    g_scPhase = 0;
    g_scInComment = 0;
    g_scLexLenient = 0;
    scpForgetTokenRecord();
    scvalResetCompilerState();
}

void scCompile_InstallErrorHook()
{
    g_scCompileErrorHook = ReportFromSharedCode;
}

void scCompile_Error(scUnit* unit, const char* srcFile, int srcLine, int code, const char* format, ...)
{
    (void)srcFile;
    (void)srcLine;
    if (!unit)
        unit = g_scUnit;
    // A scratch unit (a macro body being rewritten) reports as the unit it
    // serves.
    for (int guard = 0; unit && unit->reportAs && guard < 8; ++guard)
        unit = unit->reportAs;

    const char* name = unit ? unit->name : "";
    const int lineNo = unit ? unit->line + 1 + unit->lineBase : 0;

    const char* sourceLine = nullptr;
    // The source line is given only when the line lies inside the unit's text; otherwise the
    // reporter gets null.
    if (unit && unit->line >= 0 && unit->line < unit->last && unit->lines && unit->lines[unit->line])
        sourceLine = unit->lines[unit->line];

    va_list args;
    va_start(args, format);
    scReport_Compile_ErrorV(name, lineNo, sourceLine, code, format, args);
    va_end(args);
    throw scCompileAbort{};
}

void scInternalError(const char* label, const char* srcFile, int srcLine)
{
    char where[600];
    std::snprintf(where, sizeof(where), " <%s> %s", label ? label : "", srcFile ? srcFile : "");
    scCompile_Error(nullptr, srcFile, srcLine, 255, "Internal compiler error%s (%d)", where, srcLine);
}
