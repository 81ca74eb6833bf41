#pragma once
// GPU programs in text form: reading a program file through the file system,
// the loaders of the four formats (ARB vertex and fragment programs,
// "!!ATIfs1.0" fragment shaders, "!!NVts1.0" texture-shader and combiner
// programs), the message buffer through which every loader reports, and the
// scanner and block structure that the two text parsers share.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// ---- Message buffer -----------------------------------------------------------

// The last message of a loader or parser (empty after a success). A loader
// empties it when it starts reading a file; longer messages are cut to fit.
constexpr size_t kProgramMessageSize = 256;
const char* ProgramMessage();
void SetProgramMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Loaders ------------------------------------------------------------------

// A NUL-terminated copy of the whole file, or null when the file is not
// found. Empties the message buffer.
std::unique_ptr<char[]> LoadProgramText(const char* fileName);

// Each loader sets its out name to 0 first and gives false with a message in
// the buffer on failure: "%s: file not found", "%s: <driver's error>" or
// "%s: <parse error>" (file name first).
bool LoadVertexProgramARB(const char* fileName, uint32_t* program);
bool LoadFragmentProgramARB(const char* fileName, uint32_t* program);
// A GL_ATI_fragment_shader object built from a "!!ATIfs1.0" text.
bool LoadFragmentShaderATI(const char* fileName, uint32_t* shader);
// A display list that sets the texture-shader and register-combiner state of
// a "!!NVts1.0" text. The list exists even when the parse failed.
bool LoadTextureShaderNV(const char* fileName, uint32_t* list);

// ---- Scanner --------------------------------------------------------------------

enum class ProgramTokenKind {
    None,   // the end of the text
    Punct,  // ( ) , . ; = { }
    Header, // the format's header
    Word,   // any other text, keywords included
};

class CZProgramScanner {
public:
    // `header` is the format's header text ("!!ATIfs1.0", "!!NVts1.0").
    CZProgramScanner(const char* text, const char* header);

    // Characters. After the end nothing more is read (the character is 0).
    // A line ends only where a line feed follows a carriage return; "#"
    // comments out the rest of its line.
    void NextChar();
    // Passes over blanks, tabs, line ends and comments.
    void SkipBlanks();
    // Reads the next token, after one more character when `readFirst`.
    void NextToken(bool readFirst = false);

    bool Is(const char* text) const;
    bool AtEnd() const { return kind == ProgramTokenKind::None; }

    // A number in the next token (number mode): false when the token is empty
    // or not a number (a second point, a letter). Text without digits reads 0.
    bool ReadNumber(float* value);
    // Four numbers in braces, or one number for all four; reports its own
    // errors ("Float number expected", "',' expected", "'}' expected",
    // "Float number or '{' expected").
    bool ReadVector(float values[4]);
    // Reads the next token and reports `message` unless it is `text`.
    bool Expect(const char* text, const char* message);
    // Reads ".name" suffixes up to the token `end`, handing each name (the
    // current token) to `each`, which gives false once it has reported an
    // error; a token that is neither "." nor `end` reports `message`. True
    // when `end` was reached.
    template <class Each>
    bool ReadSuffixes(const char* end, const char* message, Each each)
    {
        for (;;) {
            NextToken();
            if (Is(end))
                return true;
            if (!Is("."))
                return Error(message);
            NextToken();
            if (!each())
                return false;
        }
    }
    // The rest of a "CONSTANT cN = vector;" statement whose first token is
    // the current one; reports its own errors.
    bool ReadConstant(int* index, float values[4]);

    // "Parse error at line %d, pos %d: %s" into the message buffer and the
    // log. Always gives false.
    bool Error(const char* message);

    // The block structure: reads one character and a token, and acts on
    // block keywords and the header.
    enum class Step {
        Continue,  // a block keyword or the header was handled
        Statement, // the token begins a statement of the current block
        Failed,    // an error was reported
        Finished,  // the end of the text, or the output pass was closed
    };
    // Tokens equal to one of `extra` (a null-terminated list) are handed to
    // the parser as statements in any state.
    Step NextConstruct(const char* const* extra = nullptr);

    // A name of a letter and a one- or two-digit index (r2, c10).
    static bool NameIndex(const char* token, char letter, int* index);

    // State (public for the parsers and the tests).
    const char* text;
    size_t pos = 0;
    char cur = 0;
    char prev = 0;
    bool end = false;
    bool comment = false;
    int line = 1;
    int column = 1;
    int count = 0;
    char token[33] = {};
    ProgramTokenKind kind = ProgramTokenKind::None;
    bool numberMode = false;
    bool numberError = false;
    int state = 0; // block state 0..7

private:
    bool IsDelimiter(char c) const;
    const char* m_header;
};

// A keyword of a program text and the GL value it stands for.
struct ProgramNamedValue {
    const char* name;
    uint32_t value;
};

// The value of the entry named `name` (case-sensitive); false, with the
// output untouched, when the table has no such entry.
template <size_t N>
bool LookupProgramName(const ProgramNamedValue (&table)[N], const char* name, uint32_t* value)
{
    for (const ProgramNamedValue& entry : table)
        if (std::strcmp(entry.name, name) == 0) {
            *value = entry.value;
            return true;
        }
    return false;
}
