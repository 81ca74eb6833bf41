// Type declarations: base types and modifiers, type names (plain or
// qualified through enclosing structs), constructor and destructor heads, and
// whole struct, class and script declarations with their members.
#include "duravo/scvr/src/cc_compiler.h"

#include <cstring>
#include <string>

using namespace cc;

namespace {

// Marks a record returned by scsGetTypeDeli that declared a struct, class or
// script itself (a body or a forward declaration), as opposed to naming one.
constexpr int32_t kDeclaredHere = 0x5C7;

uint32_t KindOf(const scType& t)
{
    return t.flags & typTYPE;
}

scSymbol* NewRecord()
{
    scSymbol* s = new (scAlloc(sizeof(scSymbol))) scSymbol();
    // adr -1 means no address yet; CheckDefined reports functions still at a negative address as
    // declared but not defined.
    s->adr = -1;
    return s;
}

// The struct or script value a type names (through typedefs), or null.
scSymbol* NamedTag(const scSymbol* record)
{
    // Records with declarator text (pointers, arrays, functions) do not name a struct value.
    if (!record || (record->type.params && record->type.params[0]))
        return nullptr;
    return ccTypeTag(&record->type);
}

bool IsScriptTag(const scSymbol* s)
{
    return s && (s->type.flags & typTYPE) == typSCRIPT;
}

// The struct or script is (or lies in) a script.
bool InScript(const scSymbol* s)
{
    return s && (IsScriptTag(s) || (s->storage & scSTORE_INSCRIPT));
}

// Snapshot of the `this` record's type and `extra`, so a nested declaration or function body can
// switch the current structure and put it back afterwards.
struct SavedThis {
    scType type;
    void* extra;
    explicit SavedThis(const scSymbol* t) : type(t->type), extra(t->extra) {}
    void Restore(scSymbol* t) const
    {
        t->type = type;
        t->extra = extra;
    }
};

void SetCurrentStructure(scSymbol* tag)
{
    // Both fields are set: with the "*" declarator given in scCompile_Unit, `this` becomes a
    // pointer to the tag, and ccCurrentStructure reads `extra`.
    g_cc.thisSym->type.sym = tag;
    g_cc.thisSym->extra = tag;
}

// The member list of a tag ends with `last` (null when empty).
scSymbol* LastMember(scSymbol* tag)
{
    scSymbol* m = tag->type.sym;
    if (!m)
        return nullptr;
    while (m->next)
        m = m->next;
    return m;
}

bool IsMemberOf(scSymbol* tag, const scSymbol* record)
{
    for (scSymbol* m = tag->type.sym; m; m = m->next)
        if (m == record)
            return true;
    return false;
}

void LinkMember(scSymbol* tag, scSymbol* member)
{
    member->next = nullptr;
    // Only setting the first member changes the list head, so that is the one point where the
    // head-to-tag map must be updated.
    if (!tag->type.sym) {
        tag->type.sym = member;
        ccNoteMembers(tag);
        return;
    }
    LastMember(tag)->next = member;
}

// The nearest enclosing script of a struct (walking the owner links) and the
// path of struct names from the outermost struct inside it down to `tag`.
scSymbol* EnclosingScript(scSymbol* tag, std::string& path)
{
    path.clear();
    for (scSymbol* s = tag; s; s = s->owner) {
        if (IsScriptTag(s))
            return s;
        // Names are prepended, so for script S holding struct A that holds struct B, calling this
        // with B gives "A.B." with a trailing dot, ready for a member name to be appended.
        path = std::string(s->name ? s->name : "") + "." + path;
        // Caps the path at 1023 characters.
        if (path.size() > 1023)
            scERROR(2, "Member path too long in script `%s'", s->name ? s->name : "");
    }
    return nullptr;
}

void RefuseByValue(scSymbol* member, scSymbol* tag, bool scriptBody)
{
    // A member by value (an array of them too) of the type being declared or
    // of a type that has no members yet cannot be laid out.
    const char* text = member->type.params;
    if (text) {
        // A '*', '&' or '(' in the declarator marks a pointer, reference or function, which needs
        // no layout of the named type; arrays such as "[4]" are still checked.
        for (const char* p = text; *p; ++p)
            if (*p == '*' || *p == '&' || *p == '(')
                return;
    }
    scType base = member->type;
    base.params = nullptr;
    if (KindOf(base) != typUSERDEFINED)
        return;
    scSymbol* named = ccTypeTag(&base);
    if (!named)
        return;
    if (named == tag)
        scERROR(2, scriptBody ? "recursive declaration (script '%s' inside itself)"
                              : "recursive declaration (struct '%s' inside itself)",
                tag->name ? tag->name : "");
    // A named tag with no members yet, such as one only forward-declared, has no known size.
    if (!named->type.sym)
        scERROR(2, "struct '%s' not fully specified", named->name ? named->name : "");
}

void PlaceMember(scSymbol* tag, scSymbol* member, bool scriptBody, int32_t& offset, int32_t& slot, bool imported)
{
    const bool function = sctypIsFunction(&member->type);
    if (scriptBody) {
        // Each script member takes a 4-byte slot, numbered from 12 by ReadMembers.
        member->adr = slot;
        slot += 4;
        member->storage = scSTORE_INSCRIPT;
        member->owner = tag;
        return;
    }
    if (!function) {
        if (imported)
            scERROR(2, "A member variable (%s) cannot be imported", member->name ? member->name : "");
        const int32_t align = sctypInsistsAlignment(&member->type);
        // Rounds the offset up to the alignment, e.g. offset 5 with alignment 4 gives (5+3)/4*4 =
        // 8.
        if (align > 0)
            offset = (offset + align - 1) / align * align;
        member->adr = offset;
        // The end is computed in 64 bits, so a huge member is caught by the size limit rather than
        // wrapping.
        const int64_t end = int64_t(offset) + sctypSizeOf(&member->type);
        if (end > scMAX_OBJECT_SIZE)
            scERROR(2, "Object too large (more than %d bytes)", int(scMAX_OBJECT_SIZE));
        offset = int32_t(end);
        member->storage = 0;
        member->owner = tag;
        return;
    }
    // A member function gets no object offset; adr -1 stays until its body gives it an address.
    member->owner = nullptr;
    member->adr = -1;
    if (!imported)
        member->storage = scSTORE_FUNCTION;
    if (InScript(tag)) {
        // A member function of a struct inside a script takes a slot of
        // that script: a copy named by the struct path joins its members.
        std::string path;
        scSymbol* script = EnclosingScript(tag, path);
        if (script) {
            scSymbol* copy = NewRecord();
            *copy = *member;
            copy->name = scStrDup((path + (member->name ? member->name : "")).c_str());
            scSymbol* last = LastMember(script);
            // The copy takes the slot after the script's last member, or 12 if the script has no
            // members yet; e.g. for struct A in script S, function f becomes "A.f".
            copy->adr = last ? last->adr + 4 : 12;
            copy->storage = scSTORE_INSCRIPT;
            copy->owner = script;
            member->adr = copy->adr;
            member->storage |= scSTORE_INSCRIPT;
            LinkMember(script, copy);
        }
    }
}

void CheckDuplicate(scSymbol* tag, scSymbol* member, bool scriptBody)
{
    if (!member->name)
        return;
    for (scSymbol* m = tag->type.sym; m; m = m->next) {
        if (!m->name || std::strcmp(m->name, member->name) != 0)
            continue;
        if (scriptBody)
            scERROR(2, "member `%s' already in script", member->name);
        const bool fn = sctypIsFunction(&member->type);
        // Inside a struct, a repeated name passes only when both members are functions and
        // scsFunctionOK returns false for the pair.
        if (!fn || !sctypIsFunction(&m->type) || scsFunctionOK(&m->type, &member->type))
            scERROR(2, "member `%s' already in structure", member->name);
    }
}

void ReadMembers(scSymbol* tag, bool scriptBody)
{
    // `offset` lays out struct data and `slot` numbers script slots; both carry across the whole
    // member list.
    int32_t offset = 0;
    int32_t slot = 12;
    for (;;) {
        Peek();
        if (Is("}"))
            return;
        int dispatcher = 0;
        char* importName = nullptr;
        bool imported = false;
        bool destructor = false;
        if (!scriptBody) {
            for (;;) {
                Next();
                // Access labels are read and skipped together with their ':'.
                if (Is("public") || Is("private") || Is("protected")) {
                    Next();
                    if (!Is(":"))
                        ParseErrorAt(Tok());
                    continue;
                }
                break;
            }
            if (Is("import")) {
                dispatcher = sciReadImportAttributes(&importName);
                imported = true;
                Next();
            }
            // Without a '~', the token is handed back so scdicReadSymbol reads it as the type.
            if (Is("~"))
                destructor = true;
            else
                Unget();
        }
        // The member count before this declaration tells how many records a nested declaration
        // adds.
        const int32_t slotsBefore = [&] {
            int32_t n = 0;
            for (scSymbol* m = tag->type.sym; m; m = m->next)
                ++n;
            return n;
        }();
        scSymbol* member = scdicReadSymbol();
        if (!member)
            scERROR(2, "not a type in type definition");
        if (importName)
            member->import_name = importName;
        if (destructor) {
            if (!member->name)
                scERROR(2, "Invalid destructor declaration in `%s'", tag->name ? tag->name : "");
            // The destructor's name gets a '~' prefix, so it can be told apart from a member named
            // after the struct.
            member->name = scStrDup((std::string("~") + member->name).c_str());
        }

        if (!member->name) {
            // A nested type declaration.
            scSymbol* named = NamedTag(member);
            // Only a record marked by ReadStructDeclaration may stand without a name; a bare type
            // name such as "int;" is refused.
            if (!named || member->reserved != kDeclaredHere)
                scERROR(2, "member name not specified in struct declaration");
            if (imported)
                scERROR(2, "Member variables cannot be imported.");
            named->owner = tag;
            // A nested tag that was looked up in this member list is already in it and is not
            // linked twice.
            if (!IsMemberOf(tag, named))
                LinkMember(tag, named);
            if (scriptBody) {
                int32_t n = 0;
                for (scSymbol* m = tag->type.sym; m; m = m->next)
                    ++n;
                // The nested declaration appended slot copies of its
                // member functions (and the type itself, which takes none).
                slot += 4 * (n - slotsBefore - 1);
            }
            Next();
            if (!Is(";"))
                ParseErrorAt(Tok());
            continue;
        }

        RefuseByValue(member, tag, scriptBody);
        // "~Name" is not a valid identifier, so a destructor named after its own struct is let
        // past the name check.
        const bool ownDestructor = destructor && tag->name && std::strcmp(member->name + 1, tag->name) == 0;
        if (!ownDestructor && !sciIsValidName(member->name))
            scERROR(2, "Invalid identifier `%s' in declaration", member->name);
        CheckDuplicate(tag, member, scriptBody);
        const bool function = sctypIsFunction(&member->type);
        if (imported && !function)
            scERROR(2, "A member variable (%s) cannot be imported", member->name);
        PlaceMember(tag, member, scriptBody, offset, slot, imported);
        LinkMember(tag, member);
        if (imported) {
            member->storage = scSTORE_IMPORT;
            // The dispatcher from the import attributes is kept in val.words[0], and adr goes back
            // to -1 after the parameters are set up.
            member->val.words[0] = dispatcher;
            SetupParameters(member, tag, false);
            member->adr = -1;
        }

        Next();
        if (Is(",") && function)
            scERROR(2, "function can be declared one at a time!");
        scSymbol* last = member;
        while (Is(",")) {
            // Each further declarator copies the previous member's type, then gets its own
            // declarator text in place of the old one.
            scSymbol* more = scdicReadNextSymbol(&last->type);
            if (!more->name)
                scERROR(2, "type name not specified in type definition");
            if (!sciIsValidName(more->name))
                scERROR(2, "Invalid identifier `%s' in declaration", more->name);
            if (sctypIsFunction(&more->type))
                scERROR(2, "function can be declared one at a time!");
            if (imported)
                scERROR(2, "A member variable (%s) cannot be imported", more->name);
            RefuseByValue(more, tag, scriptBody);
            PlaceMember(tag, more, scriptBody, offset, slot, false);
            LinkMember(tag, more);
            last = more;
            Next();
        }
        if (Is("{") && function) {
            if (scriptBody || InScript(tag))
                scERROR(2, "What? You want to define function `%s'? It'll come in the script!", member->name);
            if (imported)
                scERROR(2, "What? You want to define function `%s'? It's already imported!", member->name);
            // The body is read with this struct as the current structure; `this` is restored
            // afterwards, and the '{' is handed back so sciReadDefinition reads it.
            const SavedThis saved(g_cc.thisSym);
            Unget();
            sciReadDefinition(nullptr, member, tag);
            saved.Restore(g_cc.thisSym);
            continue;
        }
        if (!Is(";"))
            ParseErrorAt(Tok());
    }
}

// "struct", "class" or "script" has been read.
scSymbol* ReadStructDeclaration(scSymbol* record, bool script)
{
    const SavedThis saved(g_cc.thisSym);
    scSymbol* current = ccCurrentStructure();
    if (script && InScript(current))
        scERROR(2, "script cannot be a member of script");
    Next();
    if (Is("{"))
        scERROR(2, script ? "Identifier required in script declaration" : "Identifier required in struct declaration");
    if (!sciIsValidName(Tok()))
        scERROR(2, script ? "Invalid identifier `%s' in script declaration" : "Invalid identifier `%s' in struct declaration",
                Tok());
    const std::string name = Tok();
    // Scripts and top-level structs are looked up in the global type list; a struct nested in
    // another is looked up among that struct's members.
    scSymbol* tag = script || !current ? scdicFind(g_cc.types->first, name.c_str())
                                       : scdicFind(current->type.sym, name.c_str());
    const uint32_t wantKind = script ? typSCRIPT : typSTRUCT;
    if (tag) {
        if (!(tag->storage & scSTORE_TYPE) || (tag->type.flags & typTYPE) != wantKind)
            scERROR(2, script ? "`%s' already defined as non-script" : "`%s' already defined as non-structure",
                    name.c_str());
        // A tag that already has members counts as defined; one without members is a forward
        // declaration and is reused.
        if (tag->type.sym)
            scERROR(2, "duplicate definition of `%s'", name.c_str());
    } else {
        tag = NewRecord();
        tag->name = scStrDup(name.c_str());
        tag->storage = scSTORE_TYPE;
        if (!script && InScript(current))
            tag->storage |= scSTORE_INSCRIPT;
    }
    // Whether reused or new, the tag starts empty, is owned by the current structure, and gets the
    // kind asked for.
    tag->adr = -1;
    tag->type.flags = wantKind;
    tag->type.params = nullptr;
    tag->type.sym = nullptr;
    tag->param_size = 0;
    tag->owner = current;

    record->type.flags = typUSERDEFINED;
    record->type.params = nullptr;
    record->type.sym = tag;
    // The record names the tag and is marked so ReadMembers can accept it without a member name.
    record->reserved = kDeclaredHere;

    Next();
    // A forward declaration: the ';' is handed back for the caller to read.
    if (Is(";")) {
        Unget();
        return record;
    }
    if (!Is("{"))
        ParseErrorAt(Tok());
    SetCurrentStructure(tag);
    ReadMembers(tag, script);
    // ReadMembers returns only after peeking a '}', so this Next consumes it.
    Next(); // "}"
    saved.Restore(g_cc.thisSym);
    return record;
}

} // namespace

scSymbol* scsGetTypeDeli()
{
    // Limits nesting depth, since struct declarations recurse through here.
    ccDepthGuard guard;
    scSymbol* record = NewRecord();
    Next();
    // A punctuation token cannot start a type, so no record is returned.
    if (IsPunct(Tok())) {
        scFree(record);
        return nullptr;
    }
    if (Is("script"))
        return ReadStructDeclaration(record, true);
    if (Is("struct") || Is("class"))
        return ReadStructDeclaration(record, false);
    if (Is("union"))
        scERROR(2, "Sorry.Unions not implemented yet");
    if (Is("enum"))
        scERROR(2, "Sorry.Enums not implemented yet");

    uint32_t modifiers = 0;
    bool isSigned = false, isUnsigned = false;
    for (;;) {
        if (Is("static"))
            modifiers |= typSTATIC;
        else if (Is("const"))
            modifiers |= typCONST;
        else if (Is("unsigned")) {
            if (isSigned)
                scERROR(2, "Declare both signed and unsigned?");
            isUnsigned = true;
            modifiers |= typUNSIGNED;
        } else if (Is("signed")) {
            if (isUnsigned)
                scERROR(2, "Declare both signed and unsigned?");
            isSigned = true;
        } else if (Is("register"))
            modifiers |= typREGISTER;
        else
            break;
        Next();
    }

    // Steps back to note where the type-name token begins, so becomeConstructorHead can rewind to
    // it and have the name read again as a declarator.
    Unget();
    const scPosition before = g_scUnit->tokenOrigin;
    const int32_t breaksBefore = g_scUnit->originLineBreaks;
    Next();
    auto backToStart = [&] {
        scpSetPosition(g_scUnit, before.line, before.col);
        g_scUnit->lineBreaks = breaksBefore;
    };
    auto becomeConstructorHead = [&] {
        backToStart();
        // A constructor or destructor head is given type void; its name is read by the declarator
        // that follows.
        record->type.flags = typPREDEFINED;
        record->type.params = nullptr;
        record->type.main = valVOID;
        return record;
    };

    // The builtin table ends at an entry with an empty name, and each entry's index is its value
    // code.
    for (int code = 0; scBuiltinTypes[code].name[0]; ++code) {
        if (!IsText(scBuiltinTypes[code].name))
            continue;
        if (code == valLONG)
            scERROR(2, "Type long is a 64bit long, yet not supported. \n(if you need 32-bit long, use int instead)");
        if (isUnsigned && code != valINT && code != valCHAR && code != valSHORT)
            scERROR(2, "Only char,short and int can be unsigned");
        record->type.flags = typPREDEFINED | modifiers;
        record->type.main = code;
        return record;
    }
    // "signed" or "unsigned" alone means int; the current token is handed back because it is not a
    // type name.
    if (isSigned || isUnsigned) {
        record->type.flags = typPREDEFINED | modifiers;
        record->type.main = valINT;
        Unget();
        return record;
    }

    scSymbol* named = nullptr;
    scSymbol* current = ccCurrentStructure();
    if (current) {
        // Inside a struct, a nested type member is found first; failing that, the struct's own
        // name names the struct.
        for (scSymbol* m = current->type.sym; m; m = m->next)
            if ((m->storage & scSTORE_TYPE) && m->name && IsText(m->name)) {
                named = m;
                break;
            }
        if (!named && current->name && IsText(current->name)) {
            named = current;
            record->type.flags = typUSERDEFINED | modifiers;
            record->type.sym = named;
            Next();
            // "Name(" inside struct Name is a constructor head.
            if (Is("("))
                return becomeConstructorHead();
            goto qualification;
        }
    }
    if (!named) {
        named = scdicFind(g_cc.types->first, Tok());
        if (!named) {
            Unget();
            scFree(record);
            return nullptr;
        }
    }
    record->type.flags = typUSERDEFINED | modifiers;
    record->type.sym = named;
    Next();

qualification:
    // Handles qualified names like "A.B" or "A::B", with each step descending into a nested type
    // member.
    while (Is(".") || Is("::")) {
        Next();
        scSymbol* tag = record->type.sym;
        if (!(tag->storage & scSTORE_TYPE) || !ccIsStructKind(tag->type.flags))
            scERROR(2, "`%s' is not a structure", tag->name ? tag->name : "");
        // "A::A" or "A::~A" is a constructor or destructor head.
        if (Is("~") || (tag->name && IsText(tag->name)))
            return becomeConstructorHead();
        scSymbol* member = nullptr;
        for (scSymbol* m = tag->type.sym; m; m = m->next)
            if ((m->storage & scSTORE_TYPE) && m->name && IsText(m->name)) {
                member = m;
                break;
            }
        if (!member)
            scERROR(2, "`%s' is not a member of %s", Tok(), tag->name ? tag->name : "");
        record->type.sym = member;
        Next();
    }
    // The token after the type is handed back for the declarator reader.
    Unget();
    return record;
}

scSymbol* scdicReadSymbol()
{
    scSymbol* record = scsGetTypeDeli();
    if (!record)
        return nullptr;
    char* name = nullptr;
    // `name` stays null for a declarator without a name; the returned text describes pointers,
    // arrays and function parameters.
    char* text = ReadDeclarator(&name);
    record->name = name;
    record->type.params = text;
    return record;
}

scSymbol* scdicReadNextSymbol(const scType* type)
{
    scSymbol* record = NewRecord();
    record->type = *type;
    char* name = nullptr;
    char* text = ReadDeclarator(&name);
    record->name = name;
    record->type.params = text;
    return record;
}

scSymbol* scsReadTypeName()
{
    return scdicReadSymbol();
}
