/*
 * Helpers that compile script text in two ways: to a raw image with ccCompileToBytes, or to a
 * loaded script with one instance through Script. Every compile checks that the compiler's memory
 * pool is empty afterwards, whether it succeeded or failed. Error texts are read from g_scErrorMsg
 * in the form "unit(line) Error :message", and Message trims them to the message. Word and CodeOf
 * read an image as 32-bit words at byte index * 4. Tests call InitCompiler first so that the
 * global settings start the same.
 */
#pragma once
// Helpers of the compiler tests: compile a text into an image, make an
// instance, call its exported functions; error texts of failed compilations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "duravo/scvr/src/cc_compiler.h"
#include "duravo/scvr/src/comp_mem.h"
#include "duravo/scvr/src/scvr.h"
#include "duravo/scvr/src/vcpu_asm.h"

namespace cctest {

// These settings are globals that persist between tests, so they are reset here every time.
inline void InitCompiler()
{
    scInstall_Compiler();
    scInit();
    g_scStatementSentinels = 0;
    g_scStackSize = 4000;
}

// The error text of compiling `text` ("" when it compiles). The compiler
// leaves nothing in its pool either way.
inline std::string CompileError(const std::string& text)
{
    std::vector<uint8_t> bytes;
    const bool ok = ccCompileToBytes(text.c_str(), bytes);
    // The pool check runs on every path, failed compilations included.
    EXPECT_EQ(scmemCount(), 0u) << "compiler memory left after: " << text;
    return ok ? std::string() : std::string(g_scErrorMsg);
}

// The message part of an error text (after " :").
inline std::string Message(const std::string& error)
{
    // For example, "script(  4) Error :Parse error at z" gives "Parse error at z". A text without
    // " :", including the empty string, is returned whole.
    const size_t at = error.find(" :");
    return at == std::string::npos ? error : error.substr(at + 2);
}

inline std::vector<uint8_t> Bytes(const std::string& text)
{
    std::vector<uint8_t> bytes;
    const bool ok = ccCompileToBytes(text.c_str(), bytes);
    EXPECT_TRUE(ok) << g_scErrorMsg;
    return bytes;
}

// Returns 0 for a word whose four bytes would lie past the end of the image, so it never reads out
// of bounds.
inline uint32_t Word(const std::vector<uint8_t>& image, uint32_t index)
{
    uint32_t w = 0;
    if (size_t(index) * 4 + 4 <= image.size())
        std::memcpy(&w, image.data() + index * 4, 4);
    return w;
}

// The code of an image, disassembled without offsets.
inline std::string CodeOf(const std::vector<uint8_t>& image)
{
    // Header word 6 holds the code offset and word 10 the code size; the empty image has 124 and
    // 8. The result is "?" when that range runs past the image.
    const uint32_t code = Word(image, 6), size = Word(image, 10);
    if (code + size > image.size())
        return "?";
    const std::string text = scDisassemble(image.data() + code, size);
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // The part up to and including the first ": " on each line is the offset, and it is
        // dropped. Empty lines are skipped.
        const size_t colon = line.find(": ");
        if (colon != std::string::npos)
            line = line.substr(colon + 2);
        if (!line.empty())
            out += line + "\n";
        start = end + 1;
    }
    return out;
}

// A compiled script with one instance.
struct Script {
    scScript* script = nullptr;
    scInstance* inst = nullptr;
    std::string error;

    // On failure the text is kept in error and inst stays null, so Ok() reports false.
    explicit Script(const std::string& text)
    {
        script = scCompile_Text(text.c_str());
        EXPECT_EQ(scmemCount(), 0u);
        if (!script) {
            error = g_scErrorMsg;
            ADD_FAILURE() << "compile error: " << error << "\nline: " << g_scErrorLine;
            return;
        }
        inst = scCreate_Instance(script, "");
        if (!inst) {
            error = g_scErrorMsg;
            ADD_FAILURE() << "no instance: " << error;
        }
    }
    ~Script()
    {
        scFree_Instance(inst);
        scFree_Script(script);
    }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    bool Ok() const { return inst != nullptr; }
    int Entry(const char* name) const { return scGet_Symbol(inst, name); }
    // g_scErrorNo is cleared first, so an error left by an earlier call cannot make this one look
    // failed. Any error recorded afterwards fails the test.
    template <class... A>
    int Call(const char* name, A... args)
    {
        g_scErrorNo = 0;
        const int entry = Entry(name);
        EXPECT_GE(entry, 0) << name << " is not exported";
        const int r = scCall_Instance(inst, entry, args...);
        EXPECT_EQ(g_scErrorNo, 0) << name << ": " << g_scErrorMsg;
        return r;
    }
    // The arguments are packed into an ArgBlock, whose byte size is count * 4. The two result
    // words are read back as one 8-byte double.
    template <class... A>
    double CallDouble(const char* name, A... args)
    {
        ::scdetail::ArgBlock a;
        (::scdetail::PutArg(a, args), ...);
        uint32_t result[2] = {};
        g_scErrorNo = 0;
        const bool ok = scVCall_Instance2(inst, Entry(name), -1, a.words, a.count * 4, result);
        EXPECT_TRUE(ok) << g_scErrorMsg;
        double d;
        std::memcpy(&d, result, 8);
        return d;
    }
    // For a variable, scGet_Symbol gives its offset in the globals; the first global is at 4. The
    // helper returns 0 when scInstance_Global yields no pointer.
    int32_t Global(const char* name) const
    {
        const int offset = scGet_Symbol(inst, name);
        int32_t v = 0;
        if (const void* p = scInstance_Global(inst, uint32_t(offset), 4))
            std::memcpy(&v, p, 4);
        return v;
    }
    // The stack pointer register (the stack is balanced after every call).
    uint32_t SP() const { return scInstance_Registers(inst)[vcpuR_SP]; }
};

} // namespace cctest
