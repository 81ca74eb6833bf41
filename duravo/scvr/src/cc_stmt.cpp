// The statement compiler: one statement or top-level declaration at a time,
// with back-patched jumps; and the switch statement, compiled in two passes
// over its body (the comparison chain first, then the sections; the first
// pass reads over sections that leave no traces instead of compiling them).
#include "duravo/scvr/src/cc_compiler.h"
#include "duravo/scvr/src/comp_preproc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace cc;

namespace {

// Reports the token standing where `(' must follow the keyword; declared noreturn, so a caller's
// code after the check runs only when the parenthesis is there.
[[noreturn]] void RequiredParen(const char* keyword)
{
    scERROR(1, "`%s' instead of `(' required after %s", Tok(), keyword);
}

// Appends one raw byte to the code (the __vcpu statement).
void AppendByte(uint8_t byte)
{
    vcpuCodeBuffer& c = g_vcpuCode;
    // Anything written past the current position is dropped first: the byte goes at the position,
    // and size and position both end just after it.
    c.size = c.position;
    // Growth adds an eighth of the current buffer plus 256 bytes of slack: a full 1000-byte buffer
    // grows to 1001 + 125 + 256 = 1382 bytes.
    if (c.bytes.size() < size_t(c.size) + 1)
        c.bytes.resize(size_t(c.size) + 1 + c.bytes.size() / 8 + 256);
    c.bytes[c.size++] = byte;
    c.position = c.size;
}

// Compiles a condition: converted to int and held in a register; the
// temporaries it made are destroyed at once (they would otherwise be
// destroyed on one path only).
void ReadCondition(scValue* cond, int mode, bool allowEmpty = false)
{
    // The temporaries head and stack pointer are marked before the expression so that
    // ccFlushTemporaries destroys exactly what the condition created.
    scSymbol* const mark = g_cc.temps->first;
    const int32_t spMark = g_cc.sp;
    const int read = ReadExpressionStatement(cond, mode);
    // An empty condition, allowed only where allowEmpty is passed, becomes the constant 1, so `for
    // (;;)' never leaves through its condition.
    if (!read && allowEmpty) {
        scvalMakeImmidiateInt(cond, 1);
        return;
    }
    const valTYPE t = scvalGetValType(cond);
    if (t == valSTRUCT || t == valSCRIPT || t == valVOID)
        scERROR(4, "Invalid operand%s to %s", "", "condition");
    scvalConvToInt(cond);
    // A constant stays immediate; anything else is loaded into a register, where the conditional
    // jump that follows reads it.
    if (!scvalIsImmidiate(cond))
        scvalPutToRegister(cond, 1);
    ccFlushTemporaries(mark, spMark, true);
}

// Code that is compiled to find its end and then thrown away.
template <class Work>
void Provisionally(Work&& work)
{
    // Every piece of compiler state the work can change is captured: code position, stack pointer,
    // temporaries head and register allocation; the provisional counter is raised while it runs.
    // Afterwards all are put back, so the emitted code is overwritten by what follows and only the
    // reading position moved by the work remains.
    const uint32_t pos = vcpu_CodePosition();
    const int32_t sp = g_cc.sp;
    scSymbol* const temps = g_cc.temps->first;
    scRegisterSave regs;
    scvalSaveRegisters(&regs);
    ++g_cc.provisional;
    work();
    --g_cc.provisional;
    scvalRestoreRegisters(regs);
    g_cc.temps->first = temps;
    g_cc.sp = sp;
    vcpu_SetCodePosition(pos);
}

// Moves a static local out of a closing scope into the global list, so it outlives the scope that
// declared it.
void ReleaseStatics(scSymbol* s)
{
    // A name already beginning with '%' has been renamed once and is kept. Otherwise the
    // function's name is folded in: a static `n' in function `f' becomes "%STATIC:f-n", so statics
    // of one name in different functions stay apart.
    if (s->name && s->name[0] != '%') {
        const std::string renamed = std::string("%STATIC:") +
                                    (g_cc.function && g_cc.function->name ? g_cc.function->name : "") + "-" + s->name;
        s->name = scStrDup(renamed.c_str());
    }
    ccGlobalAppend(s);
}

// Ends a scope: destructor calls of its symbols (innermost first), static
// locals kept, and the scope's stack given back.
void CloseScope(scSymbol* head, int32_t spAtOpen)
{
    // Statics are collected during the walk because ccGlobalPopTo unlinks every symbol down to
    // head; they are appended back only after the pop.
    std::vector<scSymbol*> statics;
    g_cc.destroyCount = 0;
    // The walk stops at head, the symbol on top when the scope opened, so it covers only this
    // scope's symbols. Statics in data storage are set aside, not destroyed.
    for (scSymbol* s = g_cc.globals->first; s && s != head; s = s->next) {
        if ((s->type.flags & typSTATIC) && (s->storage & adrKINDMASK) == adrkDATA) {
            statics.push_back(s);
            continue;
        }
        scsymCountAndDestruct(s);
    }
    ccGlobalPopTo(head);
    for (scSymbol* s : statics)
        ReleaseStatics(s);
    // Locals lowered sp below its value at the open, and the difference is added back: opened at
    // -16 with 8 bytes of locals, sp is -24 and 8 is added.
    if (g_cc.sp < spAtOpen)
        ccAddSP(spAtOpen - g_cc.sp);
}

// The statement controlled by if, else, a loop, fork or secured is a scope of
// its own: a declaration standing there (without braces) is destroyed and
// gives its stack back when the statement ends, on every pass of a loop.
void SubStatement(scSymbol* function)
{
    // The current top of the global list marks the scope's start, and scopeTop points at it for
    // the one statement; the previous scopeTop is put back afterwards, so nested scopes unwind in
    // order.
    scSymbol* const head = scdicTop(g_cc.globals);
    scSymbol* const savedScope = g_cc.scopeTop;
    const int32_t spOpen = g_cc.sp;
    g_cc.scopeTop = head;
    sciCompileStatements(function);
    // CloseScope runs only when the statement declared something or moved the stack; otherwise
    // there is nothing to destroy or give back.
    if (g_cc.globals->first != head || g_cc.sp != spOpen)
        CloseScope(head, spOpen);
    g_cc.scopeTop = savedScope;
}

void ReadIf(scSymbol* function)
{
    Next(); // "if"
    // The token after the keyword must be `('; ReadCondition reads from there and leaves the
    // reader on the closing `)'.
    Next();
    if (!Is("("))
        RequiredParen("if");
    scValue cond;
    ReadCondition(&cond, 1);
    if (!Is(")"))
        scERROR(1, "`)' missing");
    // The position is aligned before it is recorded, so the jump emitted there with target 0 can
    // later be patched at exactly that spot.
    vcpu_Align();
    const uint32_t j = vcpu_CodePosition();
    ccCondJump(vcpu_JFALSE, &cond, 0);
    SubStatement(function);
    bool hasElse = false;
    // One token is looked ahead for else; any other token is pushed back for the next statement,
    // and at end of text there is no else.
    if (TryNext()) {
        hasElse = Is("else");
        if (!hasElse)
            Unget();
    }
    if (hasElse) {
        // With else, the then-branch ends in an unconditional jump over the else-branch; the false
        // jump is patched to land just after that jump, on the else code, and the jump over is
        // patched to the end once the else-branch is compiled.
        vcpu_Align();
        const uint32_t e = vcpu_CodePosition();
        ccJump(0);
        vcpu_Align();
        ccPatchCondJump(j, vcpu_JFALSE, &cond, vcpu_CodePosition());
        SubStatement(function);
        vcpu_Flush();
        ccPatchJump(e, vcpu_JMP, nullptr, vcpu_CodePosition());
    } else {
        // Without else, the false jump is patched to the first position after the then-branch.
        vcpu_Flush();
        ccPatchCondJump(j, vcpu_JFALSE, &cond, vcpu_CodePosition());
    }
}

void ReadWhile(scSymbol* function)
{
    Next(); // "while"
    Next();
    if (!Is("("))
        RequiredParen("while");
    // The loop top is taken before the condition, so the jump back at the end re-evaluates it on
    // every pass.
    vcpu_Flush();
    const uint32_t top = vcpu_CodePosition();
    scValue cond;
    ReadCondition(&cond, 1);
    if (!Is(")"))
        scERROR(1, "`)' missing");
    vcpu_Align();
    const uint32_t j = vcpu_CodePosition();
    ccCondJump(vcpu_JFALSE, &cond, 0);
    SubStatement(function);
    // After the body, control returns to the condition; the false jump, patched to the position
    // after this jump, is the loop's only exit through its condition.
    ccJump(top);
    vcpu_Align();
    ccPatchCondJump(j, vcpu_JFALSE, &cond, vcpu_CodePosition());
}

void ReadDo(scSymbol* function)
{
    Next(); // "do"
    // The body comes first and the condition after it, so the conditional jump back to top needs
    // no patching: its target is already known.
    vcpu_Flush();
    const uint32_t top = vcpu_CodePosition();
    SubStatement(function);
    Next();
    if (!Is("while"))
        scERROR(1, "while expected instead of '%s'", Tok());
    Next();
    if (!Is("("))
        RequiredParen("while");
    scValue cond;
    ReadCondition(&cond, 1);
    if (!Is(")"))
        scERROR(1, "`)' missing");
    Next();
    if (!Is(";"))
        ParseErrorAt(Tok());
    // The condition jumps back when true; when false, execution falls through past the loop.
    ccCondJump(vcpu_JTRUE, &cond, top);
}

void ReadFor(scSymbol* function)
{
    Next(); // "for"
    Next();
    if (!Is("("))
        RequiredParen("for");
    {
        // The initialisation is compiled once before the loop top, and its temporaries are
        // destroyed at once.
        scSymbol* const mark = g_cc.temps->first;
        const int32_t spMark = g_cc.sp;
        scValue init;
        ReadExpressionStatement(&init, 0);
        ccFlushTemporaries(mark, spMark, true);
    }
    if (!Is(";"))
        ParseErrorAt(Tok());
    vcpu_Flush();
    const uint32_t top = vcpu_CodePosition();
    scValue cond;
    // allowEmpty turns a missing condition into the constant 1.
    ReadCondition(&cond, 0, true);
    if (!Is(";"))
        ParseErrorAt(Tok());
    // The increment is compiled provisionally only to move the reader past it to the `)': its code
    // is thrown away, since it must run after the body, not before it.
    const Pos increment = Save();
    Provisionally([&] {
        scValue v;
        ReadExpressionStatement(&v, 0);
    });
    if (!Is(")"))
        scERROR(1, "`)' missing");
    vcpu_Align();
    const uint32_t j = vcpu_CodePosition();
    ccCondJump(vcpu_JFALSE, &cond, 0);
    SubStatement(function);
    // The reader rewinds to the increment and compiles it for real after the body, then jumps back
    // to the condition; finally reading resumes after the body.
    const Pos after = Save();
    Restore(increment);
    {
        scSymbol* const mark = g_cc.temps->first;
        const int32_t spMark = g_cc.sp;
        scValue v;
        ReadExpressionStatement(&v, 0);
        ccFlushTemporaries(mark, spMark, true);
    }
    ccJump(top);
    vcpu_Align();
    ccPatchCondJump(j, vcpu_JFALSE, &cond, vcpu_CodePosition());
    Restore(after);
}

// The result value of a return statement, converted to the result type and
// left where the caller finds it.
void ReadReturn(scSymbol* function)
{
    if (!function)
        scERROR(1, "return in not a function");
    Next(); // "return"
    // The parameter list, up to its first `)', is cut from the function's type string; whatever
    // follows it stays as the result type, and nothing following leaves params null.
    scType result = function->type;
    {
        const char* p = result.params;
        const char* close = p ? std::strchr(p, ')') : nullptr;
        result.params = close && close[1] ? const_cast<char*>(close + 1) : nullptr;
    }
    const bool reference = sctypIsReference(&result);
    scSymbol* const mark = g_cc.temps->first;
    const int32_t spMark = g_cc.sp;
    scValue value;
    bool haveValue = false;
    // A void result that is not a reference allows only `;' after return; every other result
    // requires an expression.
    if (!reference && sctypGetValType(&result) == valVOID) {
        Next();
        if (!Is(";"))
            ParseErrorAt(Tok());
    } else {
        ReadExpressionStatement(&value, 1);
        if (!Is(";"))
            ParseErrorAt(Tok());
        haveValue = true;
        if (reference) {
            // A reference result returns the address of the expression, held in a register.
            scvalGetAddress(&value, 2);
            scvalPutToRegister(&value, 1);
        } else if (ccIsStructValue(&result)) {
            // Built in the caller's result place: by the class's copy
            // constructor when it has one, else byte for byte.
            const int32_t size = sctypSizeOf(&result);
            // The register place is loaded from the frame at offset 8, and the struct is built at
            // the address it holds.
            scValue place;
            scvalMakeRegister(&place, 0);
            const int reg = scvalAllocRegister(&place);
            place.address = reg;
            ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(reg), vcpuOperand::Mem(adrkFRAME, 8));
            place.flags = adrkREGISTER | adrREGISTER;
            place.type = result;
            // The returned value must be a struct of exactly the result's size; anything else is
            // an error.
            if (scvalGetValType(&value) != valSTRUCT || scvalSizeOf(&value) != size)
                scERROR(4, "Incompatible type for return value of function %s", function->name ? function->name : "");
            scSymbol* tag = ccTypeTag(&result);
            scSymbol* copyCtor = nullptr;
            if (tag) {
                // The copy constructor is looked up in the result's class with the value as its
                // single argument; the temporary symbol describes the place, so the constructor
                // runs on the caller's memory.
                scArgs one = ccMakeArgs(1);
                one.v[0] = value;
                copyCtor = scsFindFunction(tag->name, tag->type.sym, nullptr, one, nullptr);
                if (copyCtor) {
                    scSymbol* temp = new (scAlloc(sizeof(scSymbol))) scSymbol();
                    temp->adr = place.address;
                    temp->storage = place.flags;
                    temp->type = result;
                    scValue r;
                    scvalCallFunction(copyCtor, &r, temp, &place, nullptr, one, 1);
                }
            }
            if (!copyCtor) {
                // Without a copy constructor, the copy length register gets the size and a COPY
                // moves that many bytes from the value to the place.
                ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(vcpuR_CopyLength), vcpuOperand::Imm(size));
                scvalEmit(vcpu_COPY, &place, &value);
            }
            scvalFreeValue(&place);
            scvalFreeValue(&value);
            // The struct is already in place, so the final move into register 0 is skipped.
            haveValue = false;
        } else {
            scValue model;
            model.type = result;
            model.flags = adrREGISTER;
            const valTYPE want = sctypGetValType(&result);
            if (!scvalMakeCompatible(&value, &model))
                scERROR(4, "Incompatible type for return value of function %s", function->name ? function->name : "");
            // char and short results are widened to int before returning.
            if (want == valINT || want == valCHAR || want == valSHORT)
                scvalConvToInt(&value);
            if (want == valFLOAT) {
                // Four bytes of float: moved as they are.
                if (scvalIsImmidiate(&value)) {
                    // A float constant's bits are reused unchanged as an int constant; a value of
                    // kind 0 is copied into a freshly allocated register. Retyped as int, the four
                    // bytes then move with MOV, not DMOV.
                    const int32_t bits = value.value.i;
                    scvalMakeImmidiateInt(&value, bits);
                } else if (scvalKind(&value) == 0) {
                    scValue keep;
                    const int r = scvalAllocRegister(&keep);
                    ccEmitRaw(vcpu_MOV, vcpuOperand::Reg(r), scvalOperand(&value));
                    scvalMakeRegister(&value, r);
                    g_scRegisters[r].owner = &value;
                }
                value.type = sctypPlain(valINT);
            } else if (!scvalIsImmidiate(&value)) {
                scvalPutToRegister(&value, 1);
            }
        }
    }
    // Temporaries of the expression and the locals of every open scope are
    // destroyed before the result moves into register 0, so no destructor
    // call can overwrite it.
    ccFlushTemporaries(mark, spMark, false);
    g_cc.destroyCount = 0;
    // The walk runs to bodyTop, so the locals of every scope still open in the function are
    // destroyed, not only the innermost; statics in data storage and symbols needing no
    // destruction are passed over.
    for (scSymbol* s = g_cc.globals->first; s && s != g_cc.bodyTop; s = s->next) {
        if ((s->type.flags & typSTATIC) && (s->storage & adrKINDMASK) == adrkDATA)
            continue;
        if (!ccNeedsDestruction(s))
            continue;
        // The registers in use are pushed around each destructor call, so the value held for the
        // result survives it.
        ccRegMask saved = scvalPushUsedRegisters();
        scsymCountAndDestruct(s);
        scvalPopUsedRegisters(saved);
    }
    if (haveValue) {
        const bool dbl = scvalGetValType(&value) == valDOUBLE && !reference;
        // The move into register 0 is skipped when the value is already there; a double result
        // uses DMOV.
        if (!(scvalKind(&value) == 0 && (value.flags & adrREGISTER) && value.address == 0))
            ccEmitRaw(dbl ? vcpu_DMOV : vcpu_MOV, vcpuOperand::Reg(0), scvalOperand(&value));
        scvalFreeValue(&value);
    }
    // Each return statement emits its own LEAVE and RET in place; there is no shared exit
    // sequence.
    vcpu_Emit(vcpu_LEAVE);
    vcpu_Emit(vcpu_RET);
}

void ReadFork(scSymbol* function)
{
    Next(); // "fork"
    Next();
    // Without a parenthesised variable the FORK operand is register 0.
    vcpuOperand var = vcpuOperand::Reg(0);
    if (Is("(")) {
        scValue v;
        ReadExpressionStatement(&v, 1);
        // The variable must be an assignable int; a value of kind 0 is refused as not an lvalue.
        if (scvalKind(&v) == 0)
            scERROR(4, "Invalid lvalue in assignment");
        if (scvalGetValType(&v) != valINT)
            scERROR(4, "int variable required in fork");
        if (!Is(")"))
            ParseErrorAt(Tok());
        var = scvalOperand(&v);
    } else {
        Unget();
    }
    // The first FORK is emitted with target 0; after the body and a closing FORK with -1 operands,
    // it is emitted again at f, now carrying the end position, and the code position then returns
    // to the end.
    vcpu_Align();
    const uint32_t f = vcpu_CodePosition();
    ccEmitRaw(vcpu_FORK, var, vcpuOperand::Imm(0));
    SubStatement(function);
    ccEmitRaw(vcpu_FORK, vcpuOperand::Imm(-1), vcpuOperand::Imm(-1));
    vcpu_Align();
    const uint32_t end = vcpu_CodePosition();
    const uint32_t back = end;
    vcpu_SetCodePosition(f);
    ccEmitRaw(vcpu_FORK, var, vcpuOperand::Imm(int32_t(end)));
    vcpu_SetCodePosition(back);
}

void ReadImport(scSymbol* function)
{
    // Imports are accepted only as top-level declarations.
    if (function)
        scERROR(2, "Illegal import declaration inside a function");
    Next(); // "import"
    char* importName = nullptr;
    // The attributes may give an import name and yield a dispatcher number, which is kept in the
    // symbol's first value word.
    const int dispatcher = sciReadImportAttributes(&importName);
    scSymbol* sym = scdicReadSymbol();
    if (!sym) {
        scERROR(2, "Invalid import declaration at `%s'", Tok());
    }
    if (importName)
        sym->import_name = importName;
    Next();
    if (!Is(";")) {
        Unget();
        scERROR(2, "`;' expected after import declaration");
    }
    sym->storage = scSTORE_IMPORT;
    sym->val.words[0] = dispatcher;
    sym->param_size = 0;
    if (!sym->name)
        scERROR(2, "Declaration of anonymous variable");
    if (!sciIsValidName(sym->name))
        scERROR(2, "Invalid identifier `%s' in declaration", sym->name);
    if (sctypIsFunction(&sym->type)) {
        SetupParameters(sym, nullptr, false);
        // An imported function replaces an earlier declaration of the same name, unless that one
        // was itself imported or already has an address (adr other than -1).
        if (scSymbol* e = ccGlobalFind(sym->name)) {
            if (e->storage & adrINDIRECT)
                scERROR(1, "Function `%s' previously declared as imported", sym->name);
            if (e->adr != -1)
                scERROR(1, "Symbol `%s' already defined", sym->name);
            ccGlobalUnlink(e);
        }
    }
    // adr -1 marks the symbol as having no address in this image.
    sym->adr = -1;
    ccGlobalPush(sym);
}

void ReadExport()
{
    Next(); // "export"
    Next();
    if (!sciIsValidName(Tok()))
        scERROR(2, "Invalid identifier `%s' in declaration", Tok());
    // Dotted or scoped parts are joined with `.': `export a::b;' records "a.b".
    std::string name = Tok();
    Next();
    while (Is(".") || Is("::")) {
        Next();
        if (!sciIsValidName(Tok()))
            scERROR(2, "Invalid identifier `%s' in declaration", Tok());
        name += ".";
        name += Tok();
        Next();
    }
    // A name already in the export list is not added again.
    if (!scdicFind(g_cc.exports->first, name.c_str()))
        scdicAppend(g_cc.exports, scdicAdd(scdicNew(), name.c_str(), 0, 0, nullptr));
    if (!Is(";"))
        ParseErrorAt(Tok());
}

void ReadTypedef()
{
    Next(); // "typedef"
    scSymbol* sym = scdicReadSymbol();
    if (!sym)
        scERROR(2, "not a type in type definition");
    // A typedef whose type is a struct returns at once, before any name check, so nothing is
    // pushed to the types list here.
    if ((sym->type.flags & typTYPE) == typSTRUCT)
        return;
    if (!sym->name)
        scERROR(2, "type name not specified in type definition");
    if (!sciIsValidName(sym->name))
        scERROR(2, "invalid identifier `%s' in declaration", sym->name);
    if (scdicFind(g_cc.types->first, sym->name))
        scERROR(2, "duplicate definition `%s'", sym->name);
    // The name goes into the types list with storage 0, which later lookups, such as MayDeclare,
    // find as a type name.
    sym->storage = 0;
    scdicPush(g_cc.types, sym);
    Next();
    if (!Is(";"))
        ParseErrorAt(Tok());
}

void ReadVcpu()
{
    Next(); // "__vcpu"
    Next();
    if (!Is("("))
        ParseErrorAt(Tok());
    Next();
    while (!Is(")")) {
        scValue v;
        // Registers are cleared for each argument, and the argument must be an int constant whose
        // reading emitted no code; comparing code positions catches expressions that compiled to
        // instructions.
        scvalClearRegisters();
        const uint32_t before = vcpu_CodePosition();
        sciReadSubExp(1, &v, 1);
        if (!scvalIsImmidiateOfType(&v, valINT) || vcpu_CodePosition() != before)
            scERROR(1, "__vcpu requires constants as parameters");
        // Only the low byte is kept: 0x1FF appends 0xFF.
        AppendByte(uint8_t(v.value.u & 0xFF));
        if (Is(","))
            Next();
        else if (!Is(")"))
            ParseErrorAt(Tok());
    }
    Next();
    if (!Is(";"))
        ParseErrorAt(Tok());
    vcpu_Flush();
}

// Line tags left by the preprocessor: "#! N name". False when the text
// ends after them.
bool ReadLineTags()
{
    for (;;) {
        // A token is read and pushed back only to learn whether text remains and whether it is
        // `#'; the first ordinary token is left for the caller.
        if (!TryNext())
            return false;
        Unget();
        if (!Is("#"))
            return true;
        // Of these two reads the first takes the `#' again and the second must find `!'; anything
        // else after `#' here is an internal error.
        Next();
        Next();
        if (!Is("!"))
            scERROR(255, "Internal compiler error");
        const int32_t tagLine = g_scUnit->line;
        Next();
        const bool glued = g_scUnit->blanksBefore == 0;
        const char* t = Tok();
        const bool singlePunct = t[0] && !t[1] && scpIsPunct(static_cast<unsigned char>(t[0]));
        if (glued || singlePunct) {
            if (tagLine != 0)
                ParseErrorAt(Tok());
            scpSetPosition(g_scUnit, tagLine + 1, 0);
            g_scUnit->lineBreaks = -1;
            continue;
        }
        const long number = std::strtol(t, nullptr, 10);
        g_scUnit->lineBase = int32_t(number) - g_scUnit->line - 1;
        Next();
        // The name token is copied as it stands, at most 255 characters; only this one special
        // token is replaced by the script's title.
        if (Is("\"!!_internal_Script\""))
            std::snprintf(g_scUnit->name, sizeof g_scUnit->name, "%.255s", scGetScriptTitle());
        else
            std::snprintf(g_scUnit->name, sizeof g_scUnit->name, "%.255s", Tok());
    }
}

bool IsWordKeyword(const char* a)
{
    return IsText(a);
}

} // namespace

// Compiles statements until the `}' closing a function body, or until the text ends at top level;
// end of text inside a function and a `}' at top level are errors.
void ReadBlock(scSymbol* function)
{
    for (;;) {
        if (!TryNext()) {
            if (function)
                scERROR(1, "Parse error at %s", " end of file");
            return;
        }
        if (Is("}")) {
            if (function)
                return;
            scERROR(1, "`}' without `{'");
        }
        // The token read to test for `}' is pushed back because sciCompileStatements reads the
        // statement from its start.
        Unget();
        sciCompileStatements(function);
    }
}

void sciCompileStatements(scSymbol* function)
{
    ccDepthGuard guard;
    scUnit* u = g_scUnit;
    if (g_scProgress && u->last >= 0) {
        const int percent = int(int64_t(u->line) * 100 / int64_t(u->last + 1));
        if (percent != g_scProgressLast) {
            g_scProgressLast = percent;
            g_scProgress(percent);
        }
    }
    Peek();
    // When only line tags remain before the end of text, nothing is compiled.
    if (!ReadLineTags())
        return;
    // The code position, temporaries and stack pointer are marked so that temporaries made by this
    // statement are destroyed after it, provided it emitted code.
    const uint32_t start = vcpu_CodePosition();
    scSymbol* const mark = g_cc.temps->first;
    const int32_t spStart = g_cc.sp;
    bool expression = false;

    if (Is(";")) {
        Next();
    } else if (Is("}")) {
        if (!function)
            scERROR(1, "parse:`}' without `{'");
        Next();
    } else if (Is("{")) {
        if (!function)
            ParseErrorAt("{");
        Next();
        // A braced block opens a scope that is always closed after ReadBlock consumes its `}',
        // even when nothing was declared.
        scSymbol* const head = scdicTop(g_cc.globals);
        scSymbol* const savedScope = g_cc.scopeTop;
        g_cc.scopeTop = head;
        const int32_t spOpen = g_cc.sp;
        ReadBlock(function);
        CloseScope(head, spOpen);
        g_cc.scopeTop = savedScope;
    } else if (Is("__vcpu")) {
        ReadVcpu();
    } else if (Is("secured")) {
        // secured brackets its one statement with CLI and STI.
        vcpu_Emit(vcpu_CLI);
        Next();
        SubStatement(function);
        vcpu_Emit(vcpu_STI);
    } else if (Is("fork")) {
        ReadFork(function);
    } else if (Is("import")) {
        ReadImport(function);
    } else if (Is("export")) {
        ReadExport();
    } else if (Is("typedef")) {
        ReadTypedef();
    } else if (Is("return")) {
        ReadReturn(function);
    } else if (Is("switch")) {
        sciCompileSwitch(function);
    } else if (IsWordKeyword("if") || Is("for") || Is("while") || Is("do")) {
        if (!function)
            ParseErrorAt(Tok());
        if (Is("if"))
            ReadIf(function);
        else if (Is("for"))
            ReadFor(function);
        else if (Is("while"))
            ReadWhile(function);
        else
            ReadDo(function);
    } else if (IsPunct(Tok())) {
        // A statement beginning with punctuation, such as `++i;' or `*p = 1;', is compiled as an
        // expression statement.
        if (!function)
            ParseErrorAt(Tok());
        scValue v;
        ReadExpressionStatement(&v, 0);
        if (!Is(";"))
            ParseErrorAt(Tok());
        expression = true;
    } else {
        // The word is copied before scdicReadSymbol reads on, so an error at top level names the
        // word that began the statement.
        const std::string word = Tok();
        scSymbol* sym = scdicReadSymbol();
        if (sym) {
            sciReadDefinition(function, sym, nullptr);
        } else {
            if (!function)
                ParseErrorAt(word.c_str());
            scValue v;
            ReadExpressionStatement(&v, 1);
            if (!Is(";"))
                ParseErrorAt(Tok());
            expression = true;
        }
    }

    // The sentinel and the flush of temporaries follow only statements that emitted code;
    // expression tells ccFlushTemporaries whether this was an expression statement.
    if (vcpu_CodePosition() != start) {
        if (g_scStatementSentinels)
            vcpu_Emit(scStatementSentinel);
        ccFlushTemporaries(mark, spStart, expression);
    }
}

// ---------------------------------------------------------------- switch

namespace {

// How a switch section ended: at the body's `}', at `break ;', or before a following label.
enum class SectionEnd { Brace, Break, Label };

// Compiles a section's statements up to its end: `}' and `break ;' are consumed, while a `case' or
// `default' is only peeked at and left for the caller. With refuseLabels, a label after the
// section is reported with the given code and message.
SectionEnd ReadSection(scSymbol* function, bool refuseLabels, const char* labelError, int labelCode)
{
    for (;;) {
        Peek();
        if (Is("}")) {
            Next();
            return SectionEnd::Brace;
        }
        if (Is("break")) {
            Next();
            Next();
            if (!Is(";"))
                scERROR(1, "`;' missing");
            return SectionEnd::Break;
        }
        if (Is("case") || Is("default")) {
            if (refuseLabels)
                scERROR(labelCode, "%s", labelError);
            return SectionEnd::Label;
        }
        sciCompileStatements(function);
    }
}

// A word that can begin a declaration (or leave other traces a second
// compilation of its statement would trip over: statics, types, forks).
bool MayDeclare()
{
    // Besides these words, builtin type names (the table ends at an empty name), typedef names,
    // the name of the structure being compiled and its member types all count.
    static const char* const kWords[] = {"static", "const", "unsigned", "signed", "register", "struct", "class",
                                         "script", "union", "enum", "typedef", "import", "export", "long", "fork"};
    for (const char* w : kWords)
        if (IsText(w))
            return true;
    for (int code = 0; scBuiltinTypes[code].name[0]; ++code)
        if (IsText(scBuiltinTypes[code].name))
            return true;
    if (scdicFind(g_cc.types->first, Tok()))
        return true;
    if (scSymbol* current = ccCurrentStructure()) {
        if (current->name && IsText(current->name))
            return true;
        for (scSymbol* m = current->type.sym; m; m = m->next)
            if ((m->storage & scSTORE_TYPE) && m->name && IsText(m->name))
                return true;
    }
    return false;
}

// Reads over one section without compiling it and ends where ReadSection
// would: a statement is a balanced run of tokens, and the section ends at
// "}", "break ;" or a label on its own level (*last: where the "}", the ";"
// or the label begins). False for a section whose compilation leaves traces
// outside it (a declaration, a static, a type, a line tag) or that is not
// well formed: the sections of such a switch are compiled twice.
bool SkipSection(SectionEnd* end, Pos* last)
{
    // depth counts open brackets of all three kinds; the end markers are looked for only at depth
    // 0.
    int depth = 0;
    bool afterOpen = false; // the previous token is "("
    bool castClose = false; // a type word after "(": a cast or sizeof, ")" or "*" follows
    for (;;) {
        if (!TryNext())
            return false;
        if (castClose) {
            if (!Is(")") && !Is("*"))
                return false;
            castClose = false;
        }
        if (depth == 0) {
            // *last is saved with the token pushed back, so it is where the `}' or the `;' of
            // break begins; restoring it and reading once consumes that token, as ReadSection
            // does.
            if (Is("}")) {
                *end = SectionEnd::Brace;
                Unget();
                *last = Save();
                Next();
                return true;
            }
            if (Is("break")) {
                if (!TryNext() || !Is(";"))
                    return false;
                *end = SectionEnd::Break;
                Unget();
                *last = Save();
                Next();
                return true;
            }
            // A label is left unread, so the caller's next read takes it again.
            if (Is("case") || Is("default")) {
                Unget();
                *end = SectionEnd::Label;
                *last = Save();
                return true;
            }
        }
        const bool open = Is("(");
        if (open || Is("[") || Is("{")) {
            ++depth;
        } else if (Is(")") || Is("]") || Is("}")) {
            // A closing bracket with nothing open ends the scan as not well formed.
            if (depth == 0)
                return false;
            --depth;
        } else if (Tok()[0] == '#') {
            return false;
        } else if (!IsPunct(Tok()) && MayDeclare()) {
            if (!afterOpen)
                return false;
            castClose = true;
        }
        afterOpen = open;
    }
}

// Reads a label's value when it is a plain integer or character constant
// followed by ":" (its compilation can fail in no way and adds nothing to
// the image but the comparison).
bool SkipPlainLabel()
{
    if (!TryNext())
        return false;
    // An optional leading minus is read before the constant.
    if (Is("-") && !TryNext())
        return false;
    const char* t = Tok();
    const size_t n = std::strlen(t);
    bool plain = false;
    // A character constant counts only as exactly three characters without escape, such as 'a'; a
    // number only as one to nine decimal digits, so 999999999 is the largest and fits an int32_t,
    // while hex constants and suffixed numbers fail.
    if (t[0] == '\'')
        plain = n == 3 && t[2] == '\'' && t[1] != '\\' && t[1] != '\'';
    else if (n > 0 && n <= 9) {
        plain = true;
        for (size_t i = 0; i < n; ++i)
            plain = plain && t[i] >= '0' && t[i] <= '9';
    }
    // The constant must be followed at once by `:'.
    return plain && TryNext() && Is(":");
}

// A section read over: how it ends and where its last token begins.
struct SkippedSection {
    SectionEnd end;
    Pos last;
};

// Whether every label of the switch body (read from just after its "{") is
// a plain constant, a case never follows the default, and every section can
// be read over (SkipSection; the sections are listed in order). The reading
// position is left anywhere.
bool PlainBody(int maxCases, std::vector<SkippedSection>& sections)
{
    int cases = 0;
    bool defaultSeen = false;
    for (;;) {
        if (!TryNext())
            return false;
        if (Is("}"))
            return true;
        SectionEnd end = SectionEnd::Brace;
        Pos last;
        if (Is("case")) {
            // A case after the default, a case at the limit, a label that is not plain or a
            // section that cannot be read over sends the body to provisional compilation. With
            // maxCases 1000 the 1000th case already fails here, so the compiling pass is the one
            // that reports too many cases.
            if (defaultSeen || ++cases >= maxCases || !SkipPlainLabel() || !SkipSection(&end, &last))
                return false;
        } else if (Is("default")) {
            // A default followed by another label also fails here, leaving the compiled pass to
            // report it.
            if (defaultSeen || !TryNext() || !Is(":") || !SkipSection(&end, &last) || end == SectionEnd::Label)
                return false;
            defaultSeen = true;
        } else {
            // Any token other than a label where a section must start, such as a statement before
            // the first case, fails.
            return false;
        }
        sections.push_back({end, last});
        if (end == SectionEnd::Brace)
            return true;
    }
}

void RequireInteger(scValue* v, const char* what)
{
    const valTYPE t = scvalGetValType(v);
    // Pointers are accepted along with int, char and short.
    if (t != valINT && t != valCHAR && t != valSHORT && t != valPOINTER)
        scERROR(4, "Invalid operand%s to %s", "", what);
}

} // namespace

void sciCompileSwitch(scSymbol* function)
{
    Next(); // "switch"
    if (!function)
        ParseErrorAt("switch");
    // The switch limit is checked together with the sum of conditional and switch nesting.
    if (g_cc.switchNest >= ccMAX_SWITCH_NEST || g_cc.condNest + g_cc.switchNest >= ccMAX_COND_NEST)
        scERROR(2, "Switch statements nested too deeply (more than %d)", ccMAX_SWITCH_NEST);
    // The nesting count stays raised while the body is compiled and is lowered when the function
    // returns.
    struct Nest {
        Nest() { ++g_cc.switchNest; }
        ~Nest() { --g_cc.switchNest; }
    } nest;
    Next();
    if (!Is("("))
        RequiredParen("switch");
    scValue value;
    {
        // Temporaries made by the switch value are destroyed as soon as it is in a register,
        // before any case code.
        scSymbol* const mark = g_cc.temps->first;
        const int32_t spMark = g_cc.sp;
        ReadExpressionStatement(&value, 1);
        RequireInteger(&value, "switch");
        scvalConvToInt(&value);
        scvalPutToRegister(&value, 0);
        ccFlushTemporaries(mark, spMark, true);
    }
    if (!Is(")"))
        scERROR(1, "`)' missing");
    Next();
    scRegisterSave regs;
    // The register state, with the switch value held, is saved so every case comparison starts
    // from the same allocation.
    scvalSaveRegisters(&regs);
    if (!Is("{"))
        scERROR(1, "`{' missing");

    // body is the position at the `{'; the scan and both passes restart from here.
    const Pos body = Save();
    constexpr int kMaxCases = 1000;
    // A body of plain labels and sections that leave no traces is read over
    // in the first pass instead of being compiled and thrown away.
    std::vector<SkippedSection> skipped;
    // The scan may leave the reader anywhere, so the position is restored right after it.
    const bool plain = PlainBody(kMaxCases, skipped);
    Restore(body);
    Peek();
    vcpu_Align();
    // d is where the next comparison goes; the chain is laid out in one run, each comparison
    // written over whatever a passed-over section left.
    uint32_t d = vcpu_CodePosition();
    const int32_t chainSp = g_cc.sp;
    std::vector<scValue> cases;
    std::vector<int32_t> positions;
    int n = 0;
    size_t section = 0;
    // Goes to the end of a section read over by PlainBody, as ReadSection
    // leaves it.
    auto skipSection = [&](SectionEnd* end) {
        // Sections are taken in the order PlainBody listed them; running past the list means the
        // two readings of the body disagree.
        if (section >= skipped.size())
            scERROR(255, "Internal compiler error (switch)");
        const SkippedSection& s = skipped[section++];
        *end = s.end;
        // After a label end the label stays unread, as ReadSection leaves it; after `}' or `break
        // ;' the closing token is consumed.
        Restore(s.last);
        if (s.end == SectionEnd::Label)
            Peek();
        else
            Next();
    };

    // First pass: the comparison chain; the sections are passed over.
    bool defaultSeen = false;
    bool defaultClosed = false;
    while (!Is("}")) {
        Next();
        if (Is("case")) {
            if (defaultSeen)
                scERROR(1, "default expected to be last in switch");
            // Each case restores the chain's code position, stack pointer and registers, undoing
            // anything the previous section left.
            vcpu_SetCodePosition(d);
            g_cc.sp = chainSp;
            scvalRestoreRegisters(regs);
            scValue caseValue;
            scSymbol* const mark = g_cc.temps->first;
            ReadNestedExpression(&caseValue, 1);
            scvalRestoreRegisters(regs);
            RequireInteger(&caseValue, "case");
            scvalConvToInt(&caseValue);
            scvalPutToRegister(&caseValue, 1);
            // The case value, in a register, is compared with the switch value; the result is kept
            // in cases so the second pass patches a conditional jump of the same form.
            scvalEmit(vcpu_CMPE, &caseValue, &value);
            ccFlushTemporaries(mark, chainSp, true);
            vcpu_Align();
            // positions has a slot per case plus the no-match slot, all -1 when empty; slot n now
            // holds where case n's conditional jump begins, its target 0 for now.
            positions.resize(size_t(n) + 2, -1);
            positions[size_t(n)] = int32_t(vcpu_CodePosition());
            scvalConvToInt(&caseValue);
            cases.push_back(caseValue);
            ccCondJump(vcpu_JTRUE, &caseValue, 0);
            ++n;
            d = vcpu_CodePosition();
            // The limit is checked after the case is compiled, so the 1000th case is the error.
            if (n == kMaxCases)
                scERROR(255, "Too many cases in switch (max:%d)", kMaxCases);
            if (!Is(":"))
                scERROR(1, "`:' missing");
            SectionEnd end = SectionEnd::Brace;
            // The section is passed over, from PlainBody's list or by a provisional compile thrown
            // away; only the reading position moves.
            if (plain)
                skipSection(&end);
            else
                Provisionally([&] { end = ReadSection(function, false, "", 0); });
            g_cc.sp = chainSp;
            (void)end;
            continue;
        }
        if (Is("default")) {
            if (defaultSeen)
                scERROR(1, "default expected to be last in switch");
            Next();
            if (!Is(":"))
                scERROR(1, "`:' missing");
            defaultSeen = true;
            SectionEnd end = SectionEnd::Brace;
            // In the first pass, a label after the default is refused with code 1.
            if (plain)
                skipSection(&end);
            else
                Provisionally([&] { end = ReadSection(function, true, "default expected to be last in switch", 1); });
            g_cc.sp = chainSp;
            defaultClosed = end == SectionEnd::Break;
            continue;
        }
        if (Is("}"))
            break;
        ParseErrorAt(Tok());
    }
    (void)defaultClosed;

    // Between the passes: the jump taken when no case matched.
    vcpu_SetCodePosition(d);
    // After the last comparison comes the jump taken when no case matched; it lives in slot n and
    // is patched to the default, or else to the end of the switch.
    g_cc.sp = chainSp;
    positions.resize(size_t(n) + 2, -1);
    vcpu_Align();
    positions[size_t(n)] = int32_t(vcpu_CodePosition());
    ccJump(0);
    // Both passes read the same body from the same start.
    Restore(body);
    Peek();
    n = 0;

    // Second pass: the sections for real.
    bool readClosingBrace = false;
    while (!Is("}")) {
        Next();
        if (Is("case")) {
            if (size_t(n) >= cases.size())
                scERROR(255, "Internal compiler error (switch/case)");
            // h, taken after a flush, is where this case's section starts; case n's conditional
            // jump is patched to land there and its slot cleared to -1.
            vcpu_Flush();
            const uint32_t h = vcpu_CodePosition();
            if (plain) {
                // A plain label (SkipPlainLabel) is read over to its ":",
                // where compiling it and throwing the code away would end.
                Next();
                if (Is("-"))
                    Next();
                Next();
            } else {
                Provisionally([&] {
                    scValue again;
                    ReadNestedExpression(&again, 1);
                });
            }
            vcpu_SetCodePosition(h);
            ccPatchCondJump(uint32_t(positions[size_t(n)]), vcpu_JTRUE, &cases[size_t(n)], h);
            positions[size_t(n)] = -1;
            ++n;
            // A section ending before a label emits no jump, so control falls through into the
            // next section's code.
            const SectionEnd end = ReadSection(function, false, "", 0);
            // A break emits a jump with target 0, kept in the slot of the case just finished,
            // freed by the patch above.
            if (end == SectionEnd::Break) {
                vcpu_Align();
                positions[size_t(n) - 1] = int32_t(vcpu_CodePosition());
                ccJump(0);
            }
            if (end == SectionEnd::Brace)
                readClosingBrace = true;
            continue;
        }
        if (Is("default")) {
            Next();
            if (!Is(":"))
                scERROR(1, "`:' missing");
            vcpu_Flush();
            const uint32_t h = vcpu_CodePosition();
            // The no-match jump is patched to the default's code.
            ccPatchJump(uint32_t(positions[size_t(n)]), vcpu_JMP, nullptr, h);
            positions[size_t(n)] = -1;
            // A label after the default was refused in the first pass, so finding one here is an
            // internal error.
            const SectionEnd end =
                ReadSection(function, true, "Internal compiler error (switch/default)", 255);
            if (end == SectionEnd::Break) {
                vcpu_Align();
                positions[size_t(n)] = int32_t(vcpu_CodePosition());
                ccJump(0);
            }
            if (end == SectionEnd::Brace)
                readClosingBrace = true;
            continue;
        }
        if (Is("}")) {
            readClosingBrace = true;
            break;
        }
        ParseErrorAt(Tok());
    }

    vcpu_Flush();
    const uint32_t e = vcpu_CodePosition();
    // Every slot still set, that is each break jump and, without a default, the no-match jump, is
    // patched to the first position after the switch.
    for (int i = n; i >= 0; --i)
        if (positions[size_t(i)] != -1)
            ccPatchJump(uint32_t(positions[size_t(i)]), vcpu_JMP, nullptr, e);
    vcpu_SetCodePosition(e);
    if (!readClosingBrace)
        Next(); // the "}" of an empty body, only looked at so far
    Peek();
}
