// Declarators (pointer and reference signs, names, qualified names, array
// dimensions, parameter lists, grouping parentheses), parameter lists with
// default values, and operator-function names.
#include "duravo/scvr/src/cc_compiler.h"

#include <cstring>
#include <string>
#include <vector>

using namespace cc;

namespace {

// The longest declarator text allowed; CheckLength is called after each step that lengthens the
// text, so an over-long declarator is reported as soon as it grows past this.
constexpr size_t kMaxDeclarator = 4095;
constexpr int kMaxParameters = 200;

void CheckLength(const std::string& text)
{
    if (text.size() > kMaxDeclarator)
        scERROR(2, "Declaration too complex (declarator longer than %d characters)", int(kMaxDeclarator));
}

// The declarator text refers to parameter records and default values by the handle text that
// scsWriteHandle writes for their addresses, so those records must outlive the text.
std::string Handle(const void* p)
{
    char buf[32];
    scsWriteHandle(buf, sizeof buf, p);
    return buf;
}

// Tokens that end a declarator; ReadDeclarator puts them back so its caller reads them next.
bool IsTerminator()
{
    return Is(",") || Is(";") || Is("{") || Is(")") || Is("=");
}

// The reference rule: "&" only at the start (not followed by a parameter
// list) or right after the ")" of a parameter list.
void CheckReferences(const std::string& text)
{
    // Each sign is inserted at the front as it is read, so "*&r" becomes "&*" (accepted: a
    // reference to a pointer) and "&*r" becomes "*&" (rejected: the "&" follows "*").
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (i == 0) {
            if (text.size() > 1 && text[1] == '(')
                scERROR(2, "invalid reference");
            continue;
        }
        if (text[i - 1] != ')')
            scERROR(2, "invalid reference");
    }
}

// Resolves "A" . "b" . "c" of a qualified declarator name.
void ReadQualifiedName(std::string& name)
{
    // The first part must name a struct or script tag of the type list.
    scSymbol* tag = scdicFind(g_cc.types->first, name.c_str());
    if (!tag)
        scERROR(2, "Structure `%s' does not exist", name.c_str());
    if (!(tag->storage & scSTORE_TYPE) || !ccIsStructKind(tag->type.flags))
        scERROR(2, "`%s' is not a structure", name.c_str());
    std::string path = name;
    // Each member is looked up in the current tag's member list, so qualification can go only as
    // deep as the nested struct types go.
    while (Is(".") || Is("::")) {
        Next();
        std::string member;
        if (Is("~")) {
            Next();
            member = std::string("~") + Tok();
        } else if (Is("operator")) {
            member = scsReadOperatorName();
        } else {
            if (IsPunct(Tok()))
                ParseErrorAt(Tok());
            member = Tok();
        }
        if (!tag)
            scERROR(2, "`%s' is not a structure", path.c_str());
        if (!tag->type.sym)
            scERROR(2, "Structure `%s' was not fully specified", tag->name ? tag->name : "");
        scSymbol* found = scdicFind(tag->type.sym, member.c_str());
        if (!found)
            scERROR(2, "`%s' is not a member of %s", member.c_str(), tag->name ? tag->name : "");
        path += ".";
        path += member;
        // The path counts every part with its "." separator.
        if (path.size() > 1023)
            scERROR(2, "Qualified name too long");
        // A member that is not a nested struct or script leaves tag null, so a further separator
        // reports "is not a structure".
        tag = ((found->storage & scSTORE_TYPE) && ccIsStructKind(found->type.flags)) ? found : nullptr;
        // Reads the token after the member, which ends the loop; the caller treats it as pending.
        Next();
    }
    name = path;
}

} // namespace

// Builds the declarator as text with the outermost modifier first: "*p[3]" gives "[3]*" (an array
// of pointers), while "(*p)[3]" gives "*" from the group and "[3]" outside, joined as "*[3]". It
// returns null when there are no signs, and leaves the name null when there is none.
char* ReadDeclarator(char** nameOut)
{
    // Grouping parentheses recurse into ReadDeclarator, so the guard bounds the nesting.
    ccDepthGuard guard;
    *nameOut = nullptr;
    std::string text;
    std::string group;
    std::string name;
    bool haveName = false, haveGroup = false;
    // The array-dimension loop and the qualified-name reader stop on a token they have already
    // read.
    bool pending = false; // the current token has been read but not handled

    for (;;) {
        if (!pending)
            Next();
        pending = false;
        if (Is("*") || Is("&")) {
            text.insert(text.begin(), Tok()[0]);
            CheckLength(text);
            continue;
        }
        if (Is("[]"))
            scERROR(1, "[] is illegal in Scvr. Sorry :-(");
        if (Is("[")) {
            std::string dims;
            while (Is("[")) {
                Next();
                if (Is("]"))
                    scERROR(1, "[] is illegal in Scvr. Sorry :-(");
                scValue size;
                // A size must compile to a non-negative int immediate with no code emitted; a
                // variable size fails one of these tests.
                const uint32_t before = vcpu_CodePosition();
                ccReadConstant(&size);
                if (!scvalIsImmidiateOfType(&size, valINT) || vcpu_CodePosition() != before || size.value.i < 0)
                    scERROR(2, "Constant integer array size expected");
                if (!Is("]"))
                    scERROR(2, "`]' expected instead of `%s'", Tok());
                dims += "[" + std::to_string(size.value.i) + "]";
                Next();
            }
            // For example "[2][3]" after "*" gives "[2][3]*".
            text = dims + text;
            CheckLength(text);
            pending = true;
            continue;
        }
        if (Is("(")) {
            // A "(" before any name opens a grouped inner declarator; a second group before a name
            // is an error.
            if (!haveName) {
                if (haveGroup)
                    scERROR(1, "Parse error at %s", "`('");
                char* innerName = nullptr;
                char* inner = ReadDeclarator(&innerName);
                // The inner call put its terminating ")" back; this reads it again.
                Next();
                if (!Is(")"))
                    scERROR(1, "Parse error at %s", "`)'");
                group = inner ? inner : "";
                if (innerName) {
                    name = innerName;
                    haveName = true;
                }
                haveGroup = true;
                continue;
            }
            // A "(" after the name is tried as a parameter list.
            char* params = ReadParameterList();
            if (params) {
                text = std::string(params) + text;
                CheckLength(text);
                // ReadParameterList ends one token past ")", and that token belongs to the caller.
                Unget(); // the token after ")" ends the declarator
                break;
            }
            // Not a parameter list: "(" stays for the caller (a constructor
            // call with arguments); ReadParameterList put it back.
            break;
        }
        // A qualified name is accepted only right after a plain name outside a group.
        if ((Is(".") || Is("::")) && haveName && !haveGroup) {
            ReadQualifiedName(name);
            pending = true;
            continue;
        }
        if (IsTerminator()) {
            Unget();
            break;
        }
        if (IsPunct(Tok()) || haveName)
            ParseErrorAt(Tok());
        if (Is("operator"))
            name = scsReadOperatorName();
        else
            name = Tok();
        haveName = true;
    }
    // The group's signs go in front, so they bind before the signs read outside the parentheses.
    if (haveGroup)
        text = group + text;
    CheckReferences(text);
    if (haveName)
        *nameOut = scStrDup(name.c_str());
    return text.empty() ? nullptr : scStrDup(text.c_str());
}

// Collects the parameter text "(h1,h2=d2)" from handles. It returns null, with the reading
// position set back to the "(", when the first entry is not a declaration.
char* ReadParameterList()
{
    // The current token is "(": remember where it began, to give it back.
    const scPosition start = g_scUnit->tokenOrigin;
    const int32_t startBreaks = g_scUnit->originLineBreaks;
    std::string text = "(";
    std::vector<scSymbol*> params;
    for (;;) {
        Next();
        if (Is(")"))
            break;
        // "..." must be the last entry.
        if (Is("...")) {
            text += "...";
            Next();
            if (!Is(")"))
                ParseErrorAt(Tok());
            break;
        }
        // The token just read starts the declaration, so it is given back to scdicReadSymbol.
        Unget();
        scSymbol* param = scdicReadSymbol();
        // A failure on the first entry means this was not a parameter list; on a later entry it is
        // an error.
        if (!param) {
            if (params.empty()) {
                scpSetPosition(g_scUnit, start.line, start.col);
                g_scUnit->lineBreaks = startBreaks;
                return nullptr;
            }
            Next();
            scERROR(2, "Parameter declaration expected at %s", Tok());
        }
        if (int(params.size()) >= kMaxParameters)
            scERROR(2, "Too many parameters (more than %d)", kMaxParameters);
        // Unnamed parameters are never compared; named ones are numbered from 1 in the message.
        if (param->name) {
            for (size_t i = 0; i < params.size(); ++i)
                if (params[i]->name && std::strcmp(params[i]->name, param->name) == 0)
                    scERROR(2, "Parameters %d and %d has the same name '%s'", int(i) + 1, int(params.size()) + 1,
                            param->name);
        }
        params.push_back(param);
        text += Handle(param);
        Next();
        if (Is("=")) {
            Next();
            // The default value lives in allocated memory because the text holds only its handle.
            scValue* def = new (scAlloc(sizeof(scValue))) scValue();
            const uint32_t before = vcpu_CodePosition();
            const int32_t spBefore = g_cc.sp;
            ccReadConstant(def);
            // A default must be constant: emitting code or moving the stack is rejected.
            if (vcpu_CodePosition() != before || g_cc.sp != spBefore)
                scERROR(2, "Invalid default initializer");
            text += "=" + Handle(def);
        }
        if (Is(",")) {
            text += ",";
            CheckLength(text);
            continue;
        }
        if (!Is(")"))
            ParseErrorAt(Tok());
        break;
    }
    text += ")";
    CheckLength(text);
    // Next reports a parse error at the end of the text; ReadDeclarator puts this token back.
    Next(); // one more token must follow
    return scStrDup(text.c_str());
}

// Leaves the current token on the last token of the name, so the caller's next read goes past it.
char* scsReadOperatorName()
{
    static const char kOne[] = "!%&*+-/<=>^|~";
    static const char* const kTwo[] = {"==", "<=", ">=", "+=", "-=", "/=", "*=", "%=", "++",
                                       "--", "!=", "<<", ">>", "[]", "^=", "&=", "|="};
    Next();
    std::string name = "operator";
    const char* t = Tok();
    // One-character operators: "+" gives "operator+".
    if (t[0] && !t[1] && std::strchr(kOne, t[0]))
        return scStrDup((name + t).c_str());
    for (const char* two : kTwo)
        if (IsText(two))
            return scStrDup((name + two).c_str());
    if (Is("<<=") || Is(">>="))
        return scStrDup((name + t).c_str());
    // "operator ( int )" gives "operator(int)"; only "()", int, double and char* are accepted
    // here.
    if (Is("(")) {
        Next();
        if (Is(")"))
            return scStrDup("operator()");
        if (Is("int") || Is("double")) {
            const std::string which = Tok();
            Next();
            if (Is(")"))
                return scStrDup(("operator(" + which + ")").c_str());
        } else if (Is("char")) {
            Next();
            if (Is("*")) {
                Next();
                if (Is(")"))
                    return scStrDup("operator(char*)");
            }
        }
        scERROR(2, "invalid operator function");
    }
    // "[" and "]" read as two tokens; a single "[]" token is matched in the two-character table.
    if (Is("[")) {
        Next();
        if (Is("]"))
            return scStrDup("operator[]");
        scERROR(2, "invalid operator function");
    }
    scERROR(2, "invalid operator function");
}
