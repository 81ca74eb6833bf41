#pragma once
// Shared set-up of the shader-setup and post-processing tests on the
// recording fakes: every entry point of the table filled, program objects,
// ATI shaders and display lists with names of their own, deletions kept by
// name, a render path chosen by the test, and files written into the base
// folder's "shaders" folder.

#include "core/vfs.h"
#include "render/post_process.h"
#include "render/render_target.h"
#include "render/render_view.h"
#include "render/shader_setup.h"
#include "render/tests/fake_gl.h"
#include "render/tests/render_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace shadertest {

// Names handed out and deleted, by kind.
struct ProgramLog {
    GLuint next = 100;
    std::vector<GLuint> deletedPrograms;
    std::vector<GLuint> deletedShaders;
    std::vector<GLuint> deletedLists;
    GLint texEnvValue = 0; // what glGetTexEnviv answers (then raised by one)
};

inline ProgramLog& Programs()
{
    static ProgramLog log;
    return log;
}

inline void Record(const std::string& text)
{
    if (FakeGL::active)
        FakeGL::active->calls.push_back(text);
}

inline void GenPrograms(GLsizei n, GLuint* out)
{
    Record(fakegl::Call("glGenProgramsARB", n, out));
    for (GLsizei i = 0; i < n; ++i)
        out[i] = Programs().next++;
}
inline void DeletePrograms(GLsizei n, const GLuint* names)
{
    Record(fakegl::Call("glDeleteProgramsARB", n, names));
    for (GLsizei i = 0; i < n; ++i)
        Programs().deletedPrograms.push_back(names[i]);
}
inline GLuint GenShadersATI(GLuint range)
{
    Record(fakegl::Call("glGenFragmentShadersATI", range));
    return Programs().next++;
}
inline void DeleteShaderATI(GLuint name)
{
    Record(fakegl::Call("glDeleteFragmentShaderATI", name));
    Programs().deletedShaders.push_back(name);
}
inline GLuint GenLists(GLsizei range)
{
    Record(fakegl::Call("glGenLists", range));
    return Programs().next++;
}
inline void DeleteLists(GLuint name, GLsizei range)
{
    Record(fakegl::Call("glDeleteLists", name, range));
    Programs().deletedLists.push_back(name);
}
inline void GetTexEnviv(GLenum target, GLenum name, GLint* out)
{
    Record(fakegl::Call("glGetTexEnviv", target, name, out));
    *out = Programs().texEnvValue++;
}

// The names in `names` without repeats.
inline size_t Distinct(std::vector<GLuint> names)
{
    std::sort(names.begin(), names.end());
    return size_t(std::unique(names.begin(), names.end()) - names.begin());
}

// A minimal program of each format (the fakes accept any ARB text).
constexpr const char* kVertexProgram = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n";
constexpr const char* kFragmentProgram = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
constexpr const char* kAtiShader = "!!ATIfs1.0\r\nStartOutputPass;\r\nMOV r0, color0;\r\nEndPass;\r\n";
constexpr const char* kNvProgram = "!!NVts1.0\r\nStartOutputPass;\r\nEndPass;\r\n";

class ShaderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakegl::SetTypicalLimits(gl);
        gl.integers[GL_PROGRAM_ERROR_POSITION_ARB] = -1;
        gl.SetExtensions(std::string(fakegl::kRequiredGL) + " GL_ARB_vertex_program GL_ARB_fragment_program "
                                                            "GL_ATI_fragment_shader GL_EXT_secondary_color",
                         fakegl::kRequiredWGL);
        // Every entry point, extensions included, as if all were loaded.
        for (int i = 0; i < kGLEntryCount; ++i)
            if (!GetGLEntry(g_GL, kGLEntryNames[i]))
                SetGLEntry(g_GL, kGLEntryNames[i], g_GL.wglGetProcAddress(kGLEntryNames[i]));
        g_GL.glGenProgramsARB = &GenPrograms;
        g_GL.glDeleteProgramsARB = &DeletePrograms;
        g_GL.glGenFragmentShadersATI = &GenShadersATI;
        g_GL.glDeleteFragmentShaderATI = &DeleteShaderATI;
        g_GL.glGenLists = &GenLists;
        g_GL.glDeleteLists = &DeleteLists;
        g_GL.glGetTexEnviv = &GetTexEnviv;
        Programs() = ProgramLog{};
        g_GLExt.glExtensions = gl.glExtensions;
        g_GLExt.has.ARB_vertex_program = true;
        g_GLExt.has.ARB_fragment_program = true;
        g_GLExt.has.WGL_ARB_render_texture = true;
        g_GLExt.has.WGL_NV_render_texture_rectangle = true;
        g_GLExt.has.framebufferObject = true;
        g_RenderState.contextLive = true;
        g_RenderState.postProcessAvailable = true;
        SetPath(kPathARB);
        gl.ClearCalls();
    }
    void TearDown() override
    {
        ReleaseShaderSetups();
        g_PostProcess.Release();
    }

    // The path with the unit counts the path choice would give it.
    static void SetPath(int32_t path)
    {
        g_Renderer.renderPath = path;
        switch (path) {
        case kPathNV20:
        case kPathNV30x: g_Renderer.textureUnits = 4; break;
        case kPathR200: g_Renderer.textureUnits = 6; break;
        default: g_Renderer.textureUnits = 16; break;
        }
        g_Renderer.fixedTextureUnits = std::min(g_Renderer.textureUnits, 8);
    }

    void Write(const std::string& file, const std::string& text) const { env.WriteFile("shaders/" + file, text); }

    // Every file of the shipped shader folder, as the game finds it.
    void WriteSampleShaders() const
    {
        const std::filesystem::path source = std::filesystem::path(QEL_SOURCE_DIR) / "data" / "shaders";
        for (const auto& entry : std::filesystem::directory_iterator(source)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            Write(entry.path().filename().string(), text.str());
        }
    }

    // Program files of every format for each name.
    void WritePrograms(std::initializer_list<const char*> names) const
    {
        for (const char* name : names) {
            Write(std::string(name) + ".vp", kVertexProgram);
            Write(std::string(name) + ".fp", kFragmentProgram);
            Write(std::string(name) + ".fs", kAtiShader);
            Write(std::string(name) + ".ts", kNvProgram);
        }
    }

    bool LoadSetups(const std::string& xml)
    {
        Write("shader_setup.xml", xml);
        return LoadShaderSetups();
    }

    // The last message box, or empty texts.
    FakeGL::Box LastBox() const
    {
        return gl.messageBoxes.empty() ? FakeGL::Box{"", "", 0} : gl.messageBoxes.back();
    }

    FakeGL gl;
    rendertest::RendererEnvironment env;
};

// The shader fixture with the renderer's main view as the start-up makes it:
// an 800 x 600 window, a 640 x 480 main target made and the window current.
class MainViewFixture : public ShaderFixture {
protected:
    void SetUp() override
    {
        ShaderFixture::SetUp();
        g_Renderer.windowWidth = 800;
        g_Renderer.windowHeight = 600;
        g_Renderer.dc = reinterpret_cast<HDC>(0x40);
        g_Renderer.context = reinterpret_cast<HGLRC>(0x80);
        OpenMainView();
    }
    void TearDown() override
    {
        ShaderFixture::TearDown();
        delete g_Renderer.shadowView;
        g_Renderer.shadowView = nullptr;
        delete g_Renderer.mainView;
        g_Renderer.mainView = nullptr;
        CZRenderView::SetCurrent(nullptr);
        ResetRenderTargetTracking();
    }

    // A new main view of 640 x 480 in place of the present one.
    void OpenMainView()
    {
        delete g_Renderer.mainView;
        g_Renderer.mainView = new CZRenderView("main_render_target");
        CZRenderTarget* main = g_Renderer.mainView->renderTarget;
        main->width = 640;
        main->height = 480;
        main->textureKind = 4;
        ASSERT_TRUE(main->Create());
        g_Renderer.MakeWindowCurrent();
    }
};

} // namespace shadertest
