/*
 * Gives each console test a freshly rebuilt global console rooted in a temporary folder of its
 * own, and resets key bindings, key states, file sources and the renderer both before and after
 * every test, so no test sees another's leftovers. Run measures the scroll-back length before
 * executing a line and returns only the lines added after it, while Type and Key push characters
 * and key presses through OnKey. RecordingRenderer keeps every draw call as a batch that snapshots
 * the texture, blending, colour and translation current at that moment, and answers file reads
 * from an in-memory map.
 */
#pragma once
// Shared set-up of the console tests: a freshly constructed g_Console whose
// program folder is a temporary folder of the test's own, clean key states,
// and a recording renderer for the drawing tests.

#include "core/console.h"
#include "core/console_draw.h"
#include "core/keys.h"
#include "core/log.h"
#include "core/vfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace console_test {

inline std::string ReadFile(const std::filesystem::path& path)
{
    // Opened in binary mode so the bytes come back exactly as stored.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char cwd[4096];
        // If getcwd fails the saved directory falls back to "/", so TearDown always has somewhere
        // to return to.
        savedCwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
        // The process id and the test name both go into the folder name, so separate tests and
        // concurrent runs never share a folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("qel-console-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Anything already under that name is removed first, so each test starts from an empty
        // folder.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        SetLogEcho(false);
        // g_Console is global and outlives a single test, so it is torn down before it is built
        // again.
        g_Console.Destruct(false);
        g_Console.Construct(folder_.string());
        g_Console.closeApp = nullptr;
        // The command hooks are cleared, so a command cannot call hooks that an earlier test
        // installed.
        g_Console.scene = CZConsoleSceneHooks{};
        ResetFileSources();
        for (int32_t& b : g_KeyBindings)
            b = -1;
        std::memset(keys, 0, sizeof keys);
        std::memset(prevkeys, 0, sizeof prevkeys);
        SetConsoleRenderer(nullptr);
    }

    void TearDown() override
    {
        SetConsoleRenderer(nullptr);
        g_Console.Destruct(false);
        ResetFileSources();
        for (int32_t& b : g_KeyBindings)
            b = -1;
        // Goes back to the working directory saved in SetUp before the folder is deleted.
        if (chdir(savedCwd_.c_str()) != 0) {
        }
        std::filesystem::remove_all(folder_);
        SetLogEcho(true);
    }

    static void ResetFileSources()
    {
        rcList.clear();
        g_rcListMru[0] = g_rcListMru[1] = g_rcListMru[2] = -1;
    }

    // The scroll-back as a list.
    static std::vector<std::string> Lines()
    {
        std::vector<std::string> out;
        // GetLine returns nullptr once the index passes the last line, and that ends the loop.
        for (int i = 0; const char* line = g_Console.GetLine(i); ++i)
            out.push_back(line);
        return out;
    }

    // Lines printed since `from`.
    static std::vector<std::string> LinesFrom(int from)
    {
        std::vector<std::string> all = Lines();
        // A start at or past the end gives an empty list rather than an iterator beyond end().
        if (from >= int(all.size()))
            return {};
        return std::vector<std::string>(all.begin() + from, all.end());
    }

    // Runs a line and returns what it printed.
    static std::vector<std::string> Run(const std::string& line)
    {
        const int before = g_Console.LineCount();
        g_Console.Execute(line.c_str());
        return LinesFrom(before);
    }

    static void Type(const std::string& text)
    {
        // Each character goes through unsigned char, so bytes above 127 reach OnKey as 128..255
        // and are not sign-extended.
        for (unsigned char c : text)
            g_Console.OnKey(c, false);
    }

    // Key sends the flag as true, while Type sends each character with it false.
    static void Key(uint32_t vk) { g_Console.OnKey(vk, true); }

    static void Open()
    {
        // Open toggles only while the console is hidden, so calling it twice never closes it
        // again.
        if (!g_Console.Visible())
            g_Console.Toggle();
    }

    std::filesystem::path folder_;
    std::string savedCwd_;
};

// Records what the console asks of the renderer.
class RecordingRenderer : public CZConsoleRenderer {
public:
    struct Batch {
        uint32_t texture;
        bool blending;
        float colour[3];
        float translation[3];
        std::vector<ConsoleQuad> quads;
    };

    void Begin2D() override { ++begins; }
    uint32_t LoadTexture(const char* name) override
    {
        loaded.push_back(name);
        // Texture ids are handed out as 101, 102, and so on, in the order of loading.
        return uint32_t(100 + loaded.size());
    }
    long ReadFile(const char* name, uint8_t* out, size_t size) override
    {
        reads.push_back(name);
        auto it = files.find(name);
        if (it == files.end())
            return -1;
        // At most size bytes are copied, and a name missing from files gives -1.
        const size_t n = it->second.size() < size ? it->second.size() : size;
        std::memcpy(out, it->second.data(), n);
        return long(n);
    }
    void BindTexture(uint32_t texture) override { bound = texture; }
    void SetBlending(bool enabled) override { blending = enabled; }
    void SetColor(float r, float g, float b) override
    {
        colour[0] = r;
        colour[1] = g;
        colour[2] = b;
    }
    void SetTranslation(float x, float y, float z) override
    {
        translation[0] = x;
        translation[1] = y;
        translation[2] = z;
    }
    void DrawQuads(const ConsoleQuad* quads, size_t count) override
    {
        // The batch copies the renderer state current at this call, so a later SetColor or
        // BindTexture cannot change batches already recorded.
        Batch b{bound, blending, {colour[0], colour[1], colour[2]}, {translation[0], translation[1], translation[2]},
                std::vector<ConsoleQuad>(quads, quads + count)};
        batches.push_back(std::move(b));
    }

    int begins = 0;
    std::vector<std::string> loaded;
    std::vector<std::string> reads;
    std::map<std::string, std::string> files;
    uint32_t bound = 0;
    bool blending = false;
    float colour[3] = {1, 1, 1};
    float translation[3] = {0, 0, 0};
    std::vector<Batch> batches;
};

} // namespace console_test
