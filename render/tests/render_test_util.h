#pragma once
// Shared set-up of the renderer tests: a console with its variables at their
// defaults, a log in a temporary folder, and the renderer's globals reset.

#include "core/console.h"
#include "core/log.h"
#include "core/vfs.h"
#include "platform/winapi.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/material_library.h"
#include "render/render_services.h"
#include "render/renderer.h"
#include "render/texture_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace rendertest {

inline void SetVar(const char* name, float value, bool modified = false)
{
    CZConsoleVar* v = g_Console.FindVar(name);
    ASSERT_NE(v, nullptr) << name;
    v->value = value;
    v->modified = modified;
}

inline void ResetRendererGlobals()
{
    g_Renderer = CZRenderer{};
    g_RenderState = CZRenderState{};
    g_GLExt = GLExtensionState{};
    g_RenderServices = CZRenderServices{};
    g_GrowField = nullptr;
    rcList.clear();
}

// ---- Tests on the real GL of the display ----------------------------------------

// The test windows handle no messages.
inline LRESULT NoMessages(HWND, uint32_t, WPARAM, LPARAM) { return 0; }

// A window of the display for a test on the real GL, of a class registered
// under `className` on first use. Null when it cannot be made.
inline HWND OpenTestWindow(const char* className, const char* title, int width, int height)
{
    // The GL driver is loaded with a window's context and unloaded with it,
    // so the leak checker would meet the driver's own allocations with no
    // library name to suppress them by: keep it loaded for the process.
    static void* const driver = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    (void)driver;
    static std::set<std::string> registered;
    if (registered.insert(className).second && !RegisterWindowClass(className, NoMessages))
        return nullptr;
    return CreateAppWindow(className, title, width, height);
}

// The end of a test on the real GL: the renderer shut down when it was
// started, the texture and material tables emptied, the window destroyed
// and the GL dispatch table emptied.
inline void CloseTestWindow(HWND window, HDC dc)
{
    if (g_Renderer.context || g_Renderer.mainView)
        ShutdownRenderer(&g_Renderer, dc);
    g_TextureManager.Clear();
    g_MaterialLibrary.Clear();
    if (window)
        DestroyWindow(window);
    g_GL = GLDispatch{};
}

// True on Mesa's software rasteriser, whose results some tests pin exactly.
inline bool IsLlvmpipe()
{
    const GLubyte* text = g_GL.glGetString(GL_RENDERER);
    return text && std::strstr(reinterpret_cast<const char*>(text), "llvmpipe");
}

// Identity projection and model-view (vertices in clip space, -1 to 1), no
// depth test and no culling: the state the tests draw full-window quads in.
inline void SetClipSpaceDrawing()
{
    g_GL.glMatrixMode(GL_PROJECTION);
    g_GL.glLoadIdentity();
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glLoadIdentity();
    g_GL.glDisable(GL_DEPTH_TEST);
    g_GL.glDisable(GL_CULL_FACE);
}

// A quad in clip space from (x0, y0) to (x1, y1), its texture coordinates
// running from 0 to `texScale` (1 for a 2D texture, the size in texels for a
// rectangle texture). The default covers the whole window.
inline void DrawTexturedQuad(float texScale = 1.0f, float x0 = -1.0f, float y0 = -1.0f, float x1 = 1.0f,
                             float y1 = 1.0f)
{
    g_GL.glBegin(GL_QUADS);
    g_GL.glTexCoord2f(0, 0);
    g_GL.glVertex2f(x0, y0);
    g_GL.glTexCoord2f(texScale, 0);
    g_GL.glVertex2f(x1, y0);
    g_GL.glTexCoord2f(texScale, texScale);
    g_GL.glVertex2f(x1, y1);
    g_GL.glTexCoord2f(0, texScale);
    g_GL.glVertex2f(x0, y1);
    g_GL.glEnd();
}

// ---- Environment -------------------------------------------------------------------

// A console, a log of the test's own and clean renderer globals.
class RendererEnvironment {
public:
    RendererEnvironment()
    {
        // Another test of the same program may have registered a lone
        // variable before any construction, which leaves the console
        // without its defaults: start it afresh then.
        if (!g_Console.FindVar("base_dir"))
            g_Console.Destruct(false);
        g_Console.Construct();
        folder_ = std::filesystem::temp_directory_path() /
                  ("qel-render-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        // The start-up reads the shader setups and the post-processing
        // chains: empty ones unless a test writes its own.
        WriteFile("shaders/shader_setup.xml", "<shaders_setup/>\n");
        WriteFile("shaders/post_proc.xml", "<shaders_setup/>\n");
        g_Console.FindVar("base_dir")->string = folder_.string();
        SetLogEcho(false);
        OpenLog();
        SetVar("r_renderpath", -1);
        SetVar("r_mode", 2);
        SetVar("r_samples", 0);
        SetVar("r_anisotropy", 1);
        SetVar("r_trilinear", 1);
        SetVar("r_gamma", 1);
        SetVar("r_lod_bias", 0);
        ResetRendererGlobals();
    }
    ~RendererEnvironment()
    {
        if (g_Renderer.context || g_Renderer.mainView)
            ShutdownRenderer(&g_Renderer, g_Renderer.dc);
        g_TextureManager.Clear();
        g_MaterialLibrary.Clear();
        ResetRendererGlobals();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        SetLogEcho(true);
    }
    RendererEnvironment(const RendererEnvironment&) = delete;
    RendererEnvironment& operator=(const RendererEnvironment&) = delete;

    std::string Log() const
    {
        std::ifstream in(folder_ / "log.out", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    const std::filesystem::path& folder() const { return folder_; }
    // Writes a file under the base folder (folders made as needed).
    void WriteFile(const std::string& relative, const std::string& text) const
    {
        const std::filesystem::path path = folder_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Copies the named files of the shipped shader folder into the base
    // folder's "shaders" folder.
    void CopySampleShaders(std::initializer_list<const char*> files) const
    {
        for (const char* file : files) {
            std::ifstream in(std::filesystem::path(QEL_SOURCE_DIR) / "data" / "shaders" / file, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            WriteFile(std::string("shaders/") + file, text.str());
        }
    }

private:
    std::filesystem::path folder_;
};

} // namespace rendertest
