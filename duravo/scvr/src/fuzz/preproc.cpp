// Fuzz target: a script text as any author may write it. The bytes are split
// into a source unit, preprocessed (directives, macros, comments, includes of
// a few in-memory files, of the input itself and of the internal headers) and
// the result is read to its end with the compiler's lexer. Nothing may crash,
// hang or touch memory outside its blocks; a bad text ends in a compile error,
// and after every run the compiler's memory pool is empty.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "duravo/scvr/src/comp_error.h"
#include "duravo/scvr/src/comp_lex.h"
#include "duravo/scvr/src/comp_mem.h"
#include "duravo/scvr/src/comp_preproc.h"
#include "duravo/scvr/src/stdlib_natives.h"

namespace {

std::string g_input;

// Files a text may include: a few fixed ones and the input itself.
bool ReadFuzzFile(const char* name, std::string& out)
{
    if (std::strcmp(name, "self.h") == 0) {
        out = g_input;
        return true;
    }
    if (std::strcmp(name, "a.h") == 0) {
        out = "#ifndef A_H\n#define A_H\n#define TWICE(x) ((x)+(x))\nint a = TWICE(1);\n#endif\n";
        return true;
    }
    if (std::strcmp(name, "b.h") == 0) {
        out = "#include \"a.h\"\n/* open comment\n";
        return true;
    }
    return false;
}

void Init()
{
    SetLogEcho(false);
    scSet_StdLib(&scRegisterStdLib);
    scInit();
    scSetFileReader(&ReadFuzzFile);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialised = (Init(), true);
    (void)initialised;
    g_input.assign(reinterpret_cast<const char*>(data), size);

    const bool ok = scRunCompilation([] {
        scUnit* unit = scunitFromText(g_input.c_str());
        g_scUnit = unit;
        g_scPhase = 1;
        scPreprocess_Unit(unit);
        // The compiler reads the rewritten unit from its start.
        g_scPhase = 2;
        unit->line = 0;
        unit->col = 0;
        unit->lineBreaks = -1;
        while (scGet_Next_Token(unit)) {
            if (std::strcmp(unit->lexeme, "(") == 0) {
                scUnget_Token(unit);
                scGet_Next_Token(unit);
            }
        }
    });
    // A compile error always leaves its code and text.
    if (!ok && (g_scErrorNo == 0 || g_scErrorMsg[0] == 0))
        std::abort();
    // Nothing of the compilation may stay behind.
    if (scmemCount() != 0 || g_scInComment != 0 || g_scLexLenient != 0)
        std::abort();
    return 0;
}
