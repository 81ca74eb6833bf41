#pragma once
// Fixture of the script host tests: the headless scene with the script
// bindings registered (which installs the compiler and the script controller
// factory), a temporary folder that is a file-system source for the ".scv"
// files a test writes, and capture of the log.

#include "core/log.h"
#include "core/vfs.h"
#include "duravo/scene_functions.h"
#include "duravo/script_bindings.h"
#include "duravo/script_cache.h"
#include "duravo/script_controller.h"
#include "duravo/scvr/src/image.h"
#include "duravo/scvr/src/scapi.h"
#include "duravo/tests/scene_fixture.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace script_test {

// Log lines written while it lives (the stderr echo).
class LogCapture {
public:
    LogCapture()
    {
        testing::internal::CaptureStderr();
        SetLogEcho(true);
    }
    ~LogCapture()
    {
        if (!m_done)
            Text();
    }
    std::string Text()
    {
        if (!m_done) {
            SetLogEcho(false);
            m_text = testing::internal::GetCapturedStderr();
            m_done = true;
        }
        return m_text;
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++n;
        return n;
    }

private:
    bool m_done = false;
    std::string m_text;
};

// True when scCompile_Text works (the compiler is installed).
inline bool CompilerInstalled()
{
    scScript* s = scCompile_Text("int main() { return 0; }\nexport main;\n");
    if (!s)
        return false;
    scFree_Script(s);
    return true;
}

#define REQUIRE_SCRIPT_COMPILER()                                                                               \
    do {                                                                                                        \
        if (!script_test::CompilerInstalled())                                                                  \
            GTEST_SKIP() << "the script compiler is not installed yet (scCompile_Text fails): " << g_scErrorMsg; \
    } while (0)

class ScriptTest : public scene_test::SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        RegisterScriptBindings();
        g_ScriptCache.Clear();
        sourcesBefore = int(rcList.size());
        folder = std::filesystem::temp_directory_path() /
                 ("qel_script_" + std::to_string(getpid()) + "_" + std::to_string(++Serial()));
        std::filesystem::create_directories(folder);
        AddPathSource(folder.string().c_str());
    }

    void TearDown() override
    {
        scene.DeleteAllObjects();
        g_ScriptCache.Clear();
        TruncateFileSources(sourcesBefore);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        SceneTest::TearDown();
    }

    static int& Serial()
    {
        static int n = 0;
        return n;
    }

    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(folder / name, std::ios::binary) << text;
    }

    // A dynamic object with one bone whose controller comes from the factory
    // with the script name, announced like an object read from a scene file.
    CZGameObject* ScriptObject(const char* name, const char* script)
    {
        auto* obj = new CZGameObject;
        obj->SetName(name);
        obj->SetBoneCount(1);
        CreateController(obj, script, nullptr);
        scene.Add(obj, ADD_DYNAMIC);
        scene.PostMessage(obj->Handle(), EM_CREATE);
        return obj;
    }

    static CZScriptController* ScriptOf(CZGameObject* obj)
    {
        return obj ? dynamic_cast<CZScriptController*>(obj->controller) : nullptr;
    }

    std::filesystem::path folder;
    int sourcesBefore = 0;
};

} // namespace script_test
