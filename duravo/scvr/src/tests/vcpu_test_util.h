#pragma once
// Helpers for the virtual CPU's tests: hand-assembled images and instances.

#include "duravo/scvr/src/scvr.h"
#include "duravo/scvr/src/vcpu_asm.h"

#include <gtest/gtest.h>

#include <string>

namespace vcputest {

// Every image starts with an initialisation and exit routine that returns at
// once, unless the text sets its own.
inline std::string WithPrologue(const std::string& body)
{
    return ".init _start\n.exit _start\n_start:\n RET\n" + body;
}

// Assembles `text` (with the prologue) into a loaded image; fails the test
// on an assembly error.
inline scScript* Image(const std::string& text)
{
    std::string error;
    scScript* s = scAssemble_Image(WithPrologue(text), &error);
    EXPECT_NE(s, nullptr) << error;
    return s;
}

// An image and one instance of it, released at the end of the test.
struct Program {
    scScript* script = nullptr;
    scInstance* inst = nullptr;

    explicit Program(const std::string& text)
    {
        script = Image(text);
        if (script)
            inst = scCreate_Instance(script, "");
    }
    ~Program()
    {
        scFree_Instance(inst);
        scFree_Script(script);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    uint32_t* Regs() const { return scInstance_Registers(inst); }
    int Entry(const char* name) const { return scGet_Symbol(inst, name); }
    template <class... A>
    int Call(const char* name, A... args)
    {
        return scCall_Instance(inst, Entry(name), args...);
    }
    int32_t Global(uint32_t offset) const
    {
        int32_t v = 0;
        if (void* p = scInstance_Global(inst, offset, 4))
            std::memcpy(&v, p, 4);
        return v;
    }
    void SetGlobal(uint32_t offset, int32_t v)
    {
        if (void* p = scInstance_Global(inst, offset, 4))
            std::memcpy(p, &v, 4);
    }
};

// The error text expected for a run-time error inside the main instance of an
// image with the default title.
inline std::string InScript(const std::string& message) { return "Runtime error  in `Untitled':" + message; }

// Clears the error state before a case.
inline void ResetErrors()
{
    g_scErrorNo = 0;
    g_scErrorMsg[0] = 0;
    g_scErrorLine[0] = 0;
}

class VcpuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scInit();
        ResetErrors();
    }
    void TearDown() override
    {
        // Nothing may stay on the task list from one test to the next.
        while (scTaskList* l = scGet_Task_List()) {
            if (!l->head)
                break;
            scKill_Instance(l->head);
        }
    }
};

} // namespace vcputest
