#pragma once
// Recording fakes with the program extensions loaded, for the tests of the
// program loaders and the ATI and NV parsers. The two calls that pass four
// floats by pointer are recorded with their values:
// "glSetFragmentShaderConstantATI(35137,{1,0.5,0,1})".

#include "core/vfs.h"
#include "render/gl_extensions.h"
#include "render/program_text.h"
#include "render/tests/fake_gl.h"
#include "render/tests/image_files.h"
#include "render/tests/render_test_util.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace programtest {

inline std::string Floats(const GLfloat* v)
{
    return "{" + fakegl::Arg(v[0]) + "," + fakegl::Arg(v[1]) + "," + fakegl::Arg(v[2]) + "," + fakegl::Arg(v[3]) +
           "}";
}

inline void RecordConstantATI(GLuint name, const GLfloat* v)
{
    FakeGL::active->calls.push_back("glSetFragmentShaderConstantATI(" + fakegl::Arg(name) + "," + Floats(v) + ")");
}

inline void RecordCombinerParameter(GLenum name, const GLfloat* v)
{
    FakeGL::active->calls.push_back("glCombinerParameterfvNV(" + fakegl::Arg(name) + "," + Floats(v) + ")");
}

// Lines joined with carriage-return line feeds, as program files have them.
inline std::string Lines(std::initializer_list<const char*> lines)
{
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    return text;
}

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest()
    {
        gl.glExtensions = std::string(fakegl::kRequiredGL) +
                          " GL_ARB_vertex_program GL_ARB_fragment_program GL_ATI_fragment_shader"
                          " GL_NV_register_combiners GL_NV_register_combiners2 GL_NV_texture_shader";
        g_GLExt.glExtensions = gl.glExtensions;
        for (GLExt e : {GLExt::ARB_multitexture, GLExt::ARB_vertex_program, GLExt::ARB_fragment_program,
                        GLExt::ATI_fragment_shader, GLExt::NV_register_combiners, GLExt::NV_texture_shader})
            EXPECT_TRUE(LoadExtension(e));
        g_GL.glSetFragmentShaderConstantATI = &RecordConstantATI;
        g_GL.glCombinerParameterfvNV = &RecordCombinerParameter;
        AddPathSource(env.folder().string().c_str());
        SetProgramMessage("%s", "");
        gl.ClearCalls();
    }

    void Write(const std::string& name, const std::string& text)
    {
        imagefiles::WriteFile(env.folder() / name, imagefiles::Bytes(text.begin(), text.end()));
    }
    std::string Log() const { return env.Log(); }
    // The recorded state calls (queries left out).
    std::vector<std::string> Calls() const { return gl.StateCalls(); }

    FakeGL gl;
    rendertest::RendererEnvironment env;
};

} // namespace programtest
