// Compilation of one unit into a code image: the initialisation routine, the
// end-of-unit checks, the global clean-up routine and the image layout
// (header, chunks, export table, import table, code, initial data, string
// pool). Also the compiler entry installed into the run-time.
#include "duravo/scvr/src/cc_compiler.h"

#include <cstring>
#include <string>

#include "duravo/scvr/src/comp_preproc.h"
#include "duravo/scvr/src/image.h"
#include "duravo/scvr/src/scapi.h"
#include "duravo/scvr/src/stdlib_natives.h"

using namespace cc;

namespace {

void Put32(std::vector<uint8_t>& v, uint32_t w)
{
    // Words are written little-endian, lowest byte first.
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(w >> (8 * i)));
}

void Set32(std::vector<uint8_t>& v, uint32_t word, uint32_t value)
{
    // `word` counts 4-byte words, e.g. word 2 covers bytes 8 to 11.
    for (int i = 0; i < 4; ++i)
        v[word * 4 + i] = uint8_t(value >> (8 * i));
}

void Align4(std::vector<uint8_t>& v)
{
    while (v.size() % 4)
        v.push_back(0);
}

// A NUL-terminated name padded with zeros to a multiple of 4 from the
// image's start.
void PutName(std::vector<uint8_t>& v, const char* name)
{
    for (const char* p = name; *p; ++p)
        v.push_back(uint8_t(*p));
    v.push_back(0);
    Align4(v);
}

void PutChunk(std::vector<uint8_t>& v, const char* tag, const char* text)
{
    v.insert(v.end(), tag, tag + 4);
    // The length includes the NUL and is rounded up to 4, e.g. "abc" gives 4 and "abcd" gives 8.
    const uint32_t length = (uint32_t(std::strlen(text)) + 1 + 3) & ~3u;
    Put32(v, length);
    const size_t start = v.size();
    for (const char* p = text; *p; ++p)
        v.push_back(uint8_t(*p));
    v.push_back(0);
    while (v.size() - start < length)
        v.push_back(0);
}

void CheckStructs(scSymbol* first, int depth)
{
    // Recursion stops below 64 levels of nesting.
    if (depth > 64)
        return;
    for (scSymbol* t = first; t; t = t->next) {
        if (!(t->storage & scSTORE_TYPE) || !ccIsStructKind(t->type.flags) || !t->type.sym)
            continue;
        CheckDefined(t->name, t->type.sym);
        CheckStructs(t->type.sym, depth + 1);
    }
}

// Closes the initialisation routine (see InitChainJump): it ends after the
// last stretch of top-level code, wherever that stands.
void CloseInitRoutine(bool anyInitCode)
{
    const uint32_t end = vcpu_CodePosition();
    // With no top-level code, a bare RET is written at position 0 over the ENTER, and emission
    // resumes at no less than 4.
    if (!anyInitCode) {
        vcpu_SetCodePosition(0);
        vcpu_Emit(vcpu_RET);
        vcpu_Flush();
        vcpu_SetCodePosition(end < 4 ? 4 : end);
        return;
    }
    // Code emitted after the last resume point, or no open jump to reuse, means the routine is
    // closed at the current end.
    if (end != g_cc.initResume || g_cc.initOpenJump < 0) {
        // Top-level code after the last function body (or a unit without
        // function bodies): the routine ends here.
        vcpu_Emit(vcpu_LEAVE);
        vcpu_Emit(vcpu_RET);
        vcpu_Flush();
        return;
    }
    // Otherwise the final open jump is overwritten with LEAVE/RET, and emission returns to the
    // end.
    vcpu_SetCodePosition(uint32_t(g_cc.initOpenJump));
    vcpu_Emit(vcpu_LEAVE);
    vcpu_Emit(vcpu_RET);
    vcpu_Flush();
    vcpu_SetCodePosition(end);
}

// A dotted export path: struct parts through the type list and member lists.
scSymbol* FindExportPath(const char* name)
{
    std::string rest = name;
    scSymbol* scope = nullptr;
    bool haveScope = false;
    for (;;) {
        const size_t dot = rest.find('.');
        if (dot == std::string::npos)
            break;
        const std::string part = rest.substr(0, dot);
        // "A.B.x" finds A in the type list, B among A's members, then x among B's members.
        scSymbol* s = scdicFind(haveScope ? scope : g_cc.types->first, part.c_str());
        if (!s)
            scERROR(2, "Structure %s does not exist!", part.c_str());
        if (!(s->storage & scSTORE_TYPE) || !ccIsStructKind(s->type.flags))
            scERROR(2, "%s is not a structure!", name);
        scope = s->type.sym;
        haveScope = true;
        rest = rest.substr(dot + 1);
    }
    // A name without a dot never gets a scope here, so it always fails.
    scSymbol* member = haveScope ? scdicFind(scope, rest.c_str()) : nullptr;
    if (!member)
        scERROR(2, "Unable to export %s!", name);
    return member;
}

} // namespace

void CheckDefined(const char* structName, scSymbol* symbols)
{
    for (scSymbol* s = symbols; s; s = s->next) {
        // Only functions whose address is still negative are reported; indirect records and types
        // are skipped.
        if (!sctypIsFunction(&s->type) || s->adr >= 0 || (s->storage & adrINDIRECT) || (s->storage & scSTORE_TYPE))
            continue;
        if (structName)
            scERROR(2, "Function `%s.%s' declared and not defined!", structName, s->name ? s->name : "");
        scERROR(2, "Function `%s' declared and not defined!", s->name ? s->name : "");
    }
}

std::vector<uint8_t> scCompile_Unit(scUnit* unit)
{
    g_scUnit = unit;
    // Phase 1 preprocesses and records tokens; phase 2 compiles from that record.
    g_scPhase = 1;
    scpStartTokenRecord(unit);
    scPreprocess_Unit(unit);
    scpIndexTokenRecord();
    g_scPhase = 2;
    scpForgetTokens();
    unit->line = 0;
    unit->col = 0;
    unit->lineBreaks = -1;

    std::unordered_map<const scSymbol*, scSymbol*> tags;
    ccNameIndex index;
    g_cc = ccState{};
    g_cc.tagOfMembers = &tags;
    g_cc.globalIndex = &index;
    // Declared after `tags` and `index`, so it runs first on exit and clears g_cc before those
    // locals, which g_cc points to, are destroyed.
    struct Forget {
        ~Forget() { g_cc = ccState{}; }
    } forget;
    g_cc.types = scdicNew();
    g_cc.globals = scdicNew();
    g_cc.exports = scdicNew();
    g_cc.temps = scdicNew();
    // Global data starts at offset 4.
    g_cc.nextGlobal = 4;
    g_cc.stackSize = g_scStackSize;
    g_cc.thisSym = new (scAlloc(sizeof(scSymbol))) scSymbol();
    g_cc.thisSym->name = scStrDup("this");
    g_cc.thisSym->storage = scSTORE_LOCAL;
    g_cc.thisSym->type.flags = typUSERDEFINED;
    // The "*" declarator makes `this` a pointer to whatever structure SetCurrentStructure
    // installs.
    g_cc.thisSym->type.params = scStrDup("*");

    vcpu_ResetCode();
    scvalStartStreams();
    scbufInit(&g_cc.initData, 1023);
    scvalClearRegisters();
    g_scReadConstant = &ccReadConstant;
    struct ResetReader {
        ~ResetReader() { g_scReadConstant = nullptr; }
    } resetReader;

    // The initialisation routine starts at position 0, matching scHW_InitCode below.
    vcpu_Emit(vcpu_ENTER);
    vcpu_Flush();
    g_cc.initResume = vcpu_CodePosition();
    g_cc.sp = 0;

    ReadBlock(nullptr);

    // Was any top-level code emitted (a stretch closed by an open jump, or
    // code after the last function body)?
    const bool hasCode = g_cc.hadInitCode || vcpu_CodePosition() != g_cc.initResume;
    CloseInitRoutine(hasCode);
    vcpu_Flush();
    uint32_t codeLength = vcpu_CodePosition();

    CheckStructs(g_cc.types->first, 0);

    std::vector<uint8_t> img;
    img.reserve(4096);
    for (uint32_t i = 0; i < kScHeaderWords; ++i)
        Put32(img, 0);
    Set32(img, scHW_Magic0, kScMagicScvr);
    Set32(img, scHW_Magic1, kScMagicVCPU);
    Set32(img, scHW_Version, kScImageVersion);
    Set32(img, scHW_Chunks, kScHeaderBytes);
    Set32(img, scHW_DataExtra, 0);
    Set32(img, scHW_StackSize, uint32_t(g_cc.stackSize));
    Set32(img, scHW_InitCode, 0);
    // The clean-up routine is emitted right after the initialisation code, so it starts at the
    // current code length.
    Set32(img, scHW_ExitCode, codeLength);
    Set32(img, scHW_EOH, kScTagEOH);
    PutChunk(img, "TITL", scGetScriptTitle());
    PutChunk(img, "AUTH", scGetScriptAuthor());
    img.insert(img.end(), {'E', 'N', 'D', '!'});

    CheckDefined(nullptr, g_cc.globals->first);

    // The global clean-up routine: destructors of global objects.
    uint32_t dataSize = 0;
    g_cc.sp = 0;
    vcpu_Emit(vcpu_ENTER);
    for (scSymbol* s = g_cc.globals->first; s; s = s->next) {
        // Only data globals count: functions and types neither take data space nor have
        // destructors.
        if ((s->storage & adrKINDMASK) != adrkDATA || sctypIsFunction(&s->type) || (s->storage & scSTORE_TYPE))
            continue;
        // The data size is the furthest end reached by any global, computed in 64 bits.
        const uint64_t end = uint64_t(uint32_t(s->adr)) + uint32_t(sctypSizeOf(&s->type));
        if (end > dataSize)
            dataSize = uint32_t(end);
        scvalClearRegisters();
        scsymCountAndDestruct(s);
    }
    vcpu_Emit(vcpu_LEAVE);
    vcpu_Emit(vcpu_RET);
    vcpu_Flush();
    codeLength = vcpu_CodePosition();
    Set32(img, scHW_DataSize, dataSize);

    // Export table.
    Set32(img, scHW_Exports, uint32_t(img.size()));
    for (scSymbol* e = g_cc.exports->first; e; e = e->next) {
        scSymbol* s = ccGlobalFind(e->name);
        if (!s)
            s = FindExportPath(e->name);
        PutName(img, e->name);
        Put32(img, uint32_t(s->adr));
        // Functions record their parameter size; data exports are marked with all bits set.
        Put32(img, sctypIsFunction(&s->type) ? uint32_t(s->param_size) : 0xFFFFFFFFu);
    }
    // An empty name terminates the table.
    PutName(img, "");
    Align4(img);

    // Import table.
    Set32(img, scHW_Imports, uint32_t(img.size()));
    if (g_scImports.data)
        img.insert(img.end(), g_scImports.data, g_scImports.data + g_scImports.length);
    PutName(img, "");

    // Code.
    Set32(img, scHW_Code, uint32_t(img.size()));
    Set32(img, scHW_CodeSize, codeLength);
    if (g_vcpuCode.bytes.size() < codeLength)
        scINTERNAL("scCompile_Unit:code");
    img.insert(img.end(), g_vcpuCode.bytes.begin(), g_vcpuCode.bytes.begin() + codeLength);

    // Initial data.
    Set32(img, scHW_InitData, uint32_t(img.size()));
    if (g_cc.initData.data)
        img.insert(img.end(), g_cc.initData.data, g_cc.initData.data + g_cc.initData.length);
    // Two zero words follow the initial data.
    Put32(img, 0);
    Put32(img, 0);

    // String pool.
    Set32(img, scHW_Constants, uint32_t(img.size()));
    const uint32_t poolLength = g_scConstData.data ? uint32_t(g_scConstData.length) : 0;
    Set32(img, scHW_ConstSize, poolLength);
    if (poolLength)
        img.insert(img.end(), g_scConstData.data, g_scConstData.data + poolLength);

    Set32(img, scHW_TotalSize, uint32_t(img.size()));
    if (img.size() > kScMaxImageBytes)
        scERROR(2, "Code image too large (%u bytes)", unsigned(img.size()));

    scbufFree(&g_cc.initData);
    scvalFreeStreams();
    vcpu_ResetCode();
    return img;
}

void (*g_ccCompileObserver)(const char* text) = nullptr;

bool ccCompileToBytes(const char* text, std::vector<uint8_t>& out)
{
    // The observer, if set, sees each source text before compilation.
    if (g_ccCompileObserver && text)
        g_ccCompileObserver(text);
    scInit();
    out.clear();
    const bool ok = scRunCompilation([&] {
        scUnit* unit = scunitFromText(text);
        if (!unit)
            scERROR(255, "Internal compiler error%s (%d)", " <scCompile_Text:text>", 0);
        out = scCompile_Unit(unit);
    });
    vcpu_ResetCode();
    // A failed compilation leaves no partial image behind.
    if (!ok)
        out.clear();
    return ok;
}

scScript* ccCompileText(const char* text)
{
    std::vector<uint8_t> bytes;
    if (!text || !ccCompileToBytes(text, bytes))
        return nullptr;
    scScript* script = scLoad_Image(bytes.data(), uint32_t(bytes.size()));
    // If the freshly built image does not load, an internal error is recorded and null is
    // returned.
    if (!script) {
        g_scErrorNo = scERR_Internal;
        std::snprintf(g_scErrorMsg, sizeof g_scErrorMsg, "Internal compiler error%s (%d)",
                      " <scCompile_Text:image>", 0);
    }
    return script;
}

void scInstall_Compiler()
{
    // Installs the standard library registration and this compiler into the run-time.
    scSet_StdLib(&scRegisterStdLib);
    scSet_Compiler(&ccCompileText);
}
