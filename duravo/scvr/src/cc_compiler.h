#pragma once
// The script compiler: declarations, statements, expressions, calls, classes
// and initialisers, and the compilation of one unit into a code image.
//
// The compiler reads the preprocessed unit token by token and emits code as
// it goes (no syntax tree). Forward jumps are emitted with a placeholder
// target and emitted again in place once the target is known. Every compile
// error goes through scCompile_Error (comp_error.h) and unwinds to the
// compilation frame; nothing here returns an error code.
//
// The compiler is not re-entrant: its state is the one ccState below, set up
// for each unit and forgotten at its end (all memory comes from the
// compiler's pool).
//
// Frames. A function's frame is addressed from FP: the saved FP at 0, the
// return address at 4, the hidden result address of a function returning a
// struct at 8, then `this` of a member function, then the parameters; locals
// and temporaries lie below FP. The compiler keeps the exact offset of the
// stack pointer from FP at every point of the code it emits (g_cc.sp), so
// every slot it hands out (a local, a temporary, a saved register) is where
// the code will find it at run time.

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "duravo/scvr/src/comp_error.h"
#include "duravo/scvr/src/comp_lex.h"
#include "duravo/scvr/src/comp_mem.h"
#include "duravo/scvr/src/comp_types.h"
#include "duravo/scvr/src/comp_value.h"
#include "duravo/scvr/src/vcpu.h"
#include "duravo/scvr/src/vcpu_emit.h"

struct scScript;

// ---------------------------------------------------------------- symbol lists
// A list is a one-word head; records are linked through `next`, the newest
// first. Lists serve as scoped stacks: a scope remembers the head when it
// opens and pops back to it when it closes.

struct scSymList {
    scSymbol* first = nullptr;
};

// Storage classes of symbols (the low three bits are the address kind).
constexpr uint32_t scSTORE_GLOBAL = adrIMMIDIATE | adrkDATA;    // 10
constexpr uint32_t scSTORE_LOCAL = adrIMMIDIATE | adrkFRAME;    // 11
constexpr uint32_t scSTORE_FUNCTION = adrIMMIDIATE | adrkCODE;  // 13
constexpr uint32_t scSTORE_IMPORT = adrINDIRECT | adrkREGISTER; // 0x24
constexpr uint32_t scSTORE_TYPE = adrTYPEDEF;                   // 0x40: defines a struct or script
constexpr uint32_t scSTORE_INSCRIPT = adrSCRIPT;                // 0x80

scSymList* scdicNew();
scSymbol* scdicAdd(scSymList* list, const char* name, int32_t adr, uint32_t typeFlags, void* extra);
void scdicPush(scSymList* list, scSymbol* record);
void scdicAppend(scSymList* list, scSymbol* record);
scSymbol* scdicFind(scSymbol* first, const char* name);
void scdicRemove(scSymList* list, const char* name);
scSymbol* scdicTop(scSymList* list);
void scdicPopTo(scSymList* list, scSymbol* top, void (*release)(scSymbol*));
void scdicFreeSymbol(scSymbol* record);
// Reads one declaration (type and declarator); null when no type begins here.
scSymbol* scdicReadSymbol();
// A record with the given type words, its name and declarator read by
// ReadDeclarator. Never null.
scSymbol* scdicReadNextSymbol(const scType* type);

// ---------------------------------------------------------------- state

// Symbols by name: for each name the symbols of that name, the newest first.
// An open-addressed table of names (a power of two of slots, at most half of
// them used) over entries that never move, so a list found stays where it is
// while names are added. A name is hashed while it is read, so a lookup by a
// C string measures and copies nothing.
class ccNameIndex {
public:
    // The symbols named `name`; null when the name was never added and
    // `make` is false, else an empty list is added for it.
    std::vector<scSymbol*>* Find(const char* name, bool make);

private:
    struct Entry {
        uint64_t hash;
        std::string name;
        std::vector<scSymbol*> symbols;
    };
    std::deque<Entry> entries_;
    std::vector<uint32_t> slots_; // 1 + index into entries_; 0: empty
    unsigned shift_ = 64;         // 64 - log2 of the number of slots
    // A name's first slot: the high bits of its hash spread once more (the
    // hash's own high bits mix the last characters poorly).
    size_t Home(uint64_t hash) const { return size_t((hash * 0x9E3779B97F4A7C15ull) >> shift_); }
    void Grow();
};

struct ccState {
    scSymList* types = nullptr;   // struct, class and script names, typedefs
    scSymList* globals = nullptr; // global symbols (and the locals being compiled, above them)
    scSymList* exports = nullptr; // export names
    scSymList* temps = nullptr;   // temporaries of the current statement waiting for destruction

    int32_t nextGlobal = 4; // next free global-data offset
    int32_t sp = 0;         // offset of the stack pointer from FP at the code position
    int32_t topSp = 0;      // the initialisation routine's sp while a function body compiles
    int32_t stackSize = 4000;
    int32_t destroyCount = 0; // running byte count of scsymCountAndDestruct
    int provisional = 0;      // above 0: code that will be thrown away

    // The initialisation routine: the open jump at the end of the last
    // stretch, and where the routine last resumed.
    int32_t initOpenJump = -1;
    uint32_t initResume = 0;
    bool inFunctionBody = false;
    bool hadInitCode = false; // some top-level code was emitted

    scSymbol* thisSym = nullptr;    // the static "this" record
    scSymbol* function = nullptr;   // the function whose body is compiled
    scSymbol* bodyTop = nullptr;    // head of the globals when that body began
    scSymbol* scopeTop = nullptr;   // head of the globals when the current block began
    scBuffer initData;              // initial-data records

    // Global symbols by name (the list is searched through this index; each
    // vector holds the symbols of one name in list order).
    ccNameIndex* globalIndex = nullptr;
    int noClassCast = 0; // inside a class-cast test: no further conversion
    int depth = 0;       // recursion of the readers (nesting of the text)
    int condNest = 0;    // conditional expressions inside conditional arms
    int switchNest = 0;  // switch statements inside switch sections

    // Struct and script tags found from their first member (a type resolved
    // through its name keeps only the member list).
    std::unordered_map<const scSymbol*, scSymbol*>* tagOfMembers = nullptr;
};
extern ccState g_cc;

// The global list goes through these, which keep the name index.
void ccGlobalPush(scSymbol* symbol);
void ccGlobalAppend(scSymbol* symbol);
void ccGlobalUnlink(scSymbol* symbol);
void ccGlobalPopTo(scSymbol* top);
// The newest global (or local) symbol of a name; null when none.
scSymbol* ccGlobalFind(const char* name);
// Every symbol of a name, newest first.
const std::vector<scSymbol*>* ccGlobalAll(const char* name);

// The struct, class or script whose body is read or whose member function is
// compiled (null outside).
scSymbol* ccCurrentStructure();
// The tag symbol of a struct or script type (through typedefs and resolved
// member lists); null when the type is none.
scSymbol* ccTypeTag(const scType* type);
// Records the tag of a member list (called when a body gets its first member).
void ccNoteMembers(scSymbol* tag);
// True for a struct or script tag's kind.
bool ccIsStructKind(uint32_t typeFlags);

// Nesting limits: the readers recurse once per nesting level of the text,
// and the arms of a conditional and the sections of a switch are read twice,
// so these bound both the machine stack and the compile time.
constexpr int ccMAX_DEPTH = 2000;
constexpr int ccMAX_COND_NEST = 10;  // conditionals and switches together
constexpr int ccMAX_SWITCH_NEST = 8;
// The largest stack slot of one local or temporary.
constexpr int32_t ccMAX_LOCAL = 16 << 20;
[[noreturn]] void ccTooDeep();
struct ccDepthGuard {
    ccDepthGuard()
    {
        if (++g_cc.depth > ccMAX_DEPTH)
            ccTooDeep();
    }
    ~ccDepthGuard() { --g_cc.depth; }
    ccDepthGuard(const ccDepthGuard&) = delete;
    ccDepthGuard& operator=(const ccDepthGuard&) = delete;
};

// ---------------------------------------------------------------- tokens

namespace cc {
inline const char* Tok() { return g_scUnit->lexeme; }
// Whether the current token is exactly `text` (the first characters are
// compared inline: most tests fail there).
inline bool IsText(const char* text)
{
    const char* t = g_scUnit->lexeme;
    return t[0] == text[0] && (t[0] == 0 || std::strcmp(t + 1, text + 1) == 0);
}
// The same for a literal: its characters and its NUL are compared as one
// block of known length (the token buffer is far longer than any literal, and
// a token that ends sooner differs at its own NUL).
template <size_t N>
inline bool Is(const char (&text)[N])
{
    static_assert(N <= sizeof(scUnit::lexeme));
    return std::memcmp(g_scUnit->lexeme, text, N) == 0;
}
// Reads the next token; "Parse error" at the end of the text.
inline void Next()
{
    if (!scpTakeRecordedToken(g_scUnit) && !scGet_Next_Token(g_scUnit))
        scERROR(1, "Parse error");
}
// Reads the next token; false at the end of the text.
inline bool TryNext()
{
    return scpTakeRecordedToken(g_scUnit) || scGet_Next_Token(g_scUnit) != 0;
}
inline void Unget()
{
    scUnget_Token(g_scUnit);
}
// Reads the next token and puts it back; "Parse error" at the end.
inline void Peek()
{
    Next();
    Unget();
}
bool IsPunct(const char* token);
[[noreturn]] void ParseErrorAt(const char* what);

// A reading position (after the current token).
struct Pos {
    scPosition at;
    int32_t lineBreaks = 0;
};
Pos Save();
void Restore(const Pos& pos);
} // namespace cc

// ---------------------------------------------------------------- emission
// Every instruction that moves the stack pointer goes through these, so
// g_cc.sp follows the stack.
void ccPush(scValue* value);            // PUSH (DPUSH for a double, PUSHADR for an address)
void ccPushOp(const vcpuOperand& op);   // PUSH of a machine operand (4 bytes)
void ccPopReg(int reg);
void ccSubSP(int32_t bytes);            // SUB r245, bytes
void ccAddSP(int32_t bytes);            // ADD r245, bytes (nothing for 0)
void ccEmitRaw(int opcode, const vcpuOperand& a);
void ccEmitRaw(int opcode, const vcpuOperand& a, const vcpuOperand& b);
// Re-emits a jump at an earlier position and comes back.
void ccPatchJump(uint32_t at, int opcode, const vcpuOperand* cond, uint32_t target);
// JTRUE or JFALSE on a value (the typed layer settles a constant condition:
// an unconditional JMP or nothing, the same shape each time it is emitted).
void ccCondJump(int opcode, scValue* cond, uint32_t target);
void ccPatchCondJump(uint32_t at, int opcode, scValue* cond, uint32_t target);
void ccJump(uint32_t target);
// The byte count of a stack slot of `size` bytes.
inline int32_t ccAlign4(int32_t size) { return (size + 3) & ~3; }

// ---------------------------------------------------------------- expressions

// Reads one expression at `level` (1..15) into `value`. 1 when read; 0 when
// a name is neither a symbol nor a type and `required` is 0.
int sciReadSubExp(int level, scValue* value, int required);
// A comma-separated expression list; 0 when an element is empty.
int sciReadExpression(scValue* value, int flag);
// Compiles a constant expression at the current token (import descriptors,
// array sizes, defaults).
void ccReadConstant(scValue* out);

// The operator-function name after the token "operator" (pool text).
char* scsReadOperatorName();

// ---------------------------------------------------------------- calls and classes

// An argument list: `count` records (the block holds one more, a terminator).
struct scArgs {
    scValue* v = nullptr;
    int count = 0;
};
constexpr int scMAX_ARGS = 255;

scArgs scvalReadParameters();
scArgs ccMakeArgs(int count);

bool sctypSameType(const scType* a, const scType* b);
bool sctypCompatible(const scType* a, const scType* b);
int scsFunctionOK(const scType* a, const scType* b);
int scsFunctionOK_Params(scSymbol* function, const scArgs& args, int wide);
// Overload resolution over two chains. With no error format a failed lookup
// returns null quietly; otherwise it is reported with the format, which gets
// the call description and the candidate text.
scSymbol* scsFindFunction(const char* name, scSymbol* first, scSymbol* second, const scArgs& args,
                          const char* errorFormat);
scSymbol* scsFindSameFunction(const char* name, scSymbol* first, scSymbol* second, const scType* type);
scSymbol* ccFindSameGlobalFunction(const char* name, const scType* type);
// Overload resolution among the global symbols of a name.
scSymbol* ccFindGlobalFunction(const char* name, const scArgs& args, const char* errorFormat);
// Compiles a call; the result goes into `result`.
void scvalCallFunction(scSymbol* function, scValue* result, scSymbol* object, const scValue* thisValue,
                       const scValue* scriptObject, scArgs args, int discard);

int32_t scvalMakeTemporary(const scType* type, scValue* out, const scType* declared, int doNotRegister);
int scsCanClassCast(const scType* target, const scType* source);
int scsDoClassCast(const scType* target, scValue* value, int destroyLater);
int scsCallOperator(const char* name, scValue* object, scValue* a1, scValue* a2, scValue* a3, int discard);

// Registers saved around calls made inside an expression.
struct ccRegMask {
    int32_t spAfter = 0;       // g_cc.sp right after the pushes
    std::vector<uint8_t> regs; // saved registers, in push order
    std::vector<int32_t> slots; // their frame offsets
};
ccRegMask scvalPushUsedRegisters();
void scvalPopUsedRegisters(const ccRegMask& mask);

scSymbol* sciTryTypeName();
// The struct the current token names (a type of the type list, or the
// current structure and its nested types), or null; reads no token.
scSymbol* sciTryBaseType();
scSymbol* sciTryTypeBeforeParen();

// Destroys the temporaries listed after `mark` (emitting their destructor
// calls, live registers saved around them) and gives back the stack they
// took when g_cc.sp is still at or below `spMark`.
void ccFlushTemporaries(scSymbol* mark, int32_t spMark, bool releaseStack);

// ---------------------------------------------------------------- declarations

scSymbol* scsGetTypeDeli();
scSymbol* scsReadTypeName();
char* ReadDeclarator(char** name);
char* ReadParameterList();
void sciReadDefinition(scSymbol* function, scSymbol* symbol, scSymbol* structure);
void SetupParameters(scSymbol* symbol, scSymbol* structure, bool addToScope);
void InitChainJump(int phase);
void scsymCountAndDestruct(scSymbol* symbol);
void sciReadInitialization(int local, scSymbol* variable);
int ReadExpressionStatement(scValue* value, int mode);
int ReadNestedExpression(scValue* value, int mode);
// Prepares the stack slot of a non-static local: the variable's address
// becomes the slot below the current stack pointer; returns the slot's size.
// The caller then emits the instruction that reserves it (which moves
// g_cc.sp by exactly that size).
int32_t ccLocalSlot(scSymbol* symbol);
// True when the type is a struct (by value, not a reference).
bool ccIsStructValue(const scType* type);
// True for a struct value whose class has a destructor.
bool ccHasDestructor(const scType* type);
// The destructor call of an object (nothing when its class has none).
void ccDestroyObject(scSymbol* symbol, const scValue* object);
// What the elements of an array of class objects, or the class members of a
// class object, need beyond the object's own constructor and destructor:
// ccPARTS_CONSTRUCT and/or ccPARTS_DESTROY, 0 for none.
constexpr int32_t ccPARTS_CONSTRUCT = 1;
constexpr int32_t ccPARTS_DESTROY = 2;
int32_t ccPartsWork(const scType* type);
// True when leaving the variable's scope emits code for it.
bool ccNeedsDestruction(const scSymbol* symbol);

// ---------------------------------------------------------------- statements and units

void sciCompileStatements(scSymbol* function);
void sciCompileSwitch(scSymbol* function);
void ReadBlock(scSymbol* function);
void CheckDefined(const char* structName, scSymbol* symbols);

// Compiles a unit (preprocessing it first) into image bytes.
std::vector<uint8_t> scCompile_Unit(scUnit* unit);

// The compiler entry installed into the run-time: text to image, null on an
// error (the error state says why).
scScript* ccCompileText(const char* text);
// The image bytes of a text, for tests and tools; false on an error.
bool ccCompileToBytes(const char* text, std::vector<uint8_t>& out);
// Called with every text ccCompileToBytes is given, before it compiles it
// (null: none). The compiler tests set it to collect their texts for the
// image checker (check/image_check.cpp).
extern void (*g_ccCompileObserver)(const char* text);
// Installs the compiler (scSet_Compiler) and the standard library
// (scSet_StdLib).
void scInstall_Compiler();
