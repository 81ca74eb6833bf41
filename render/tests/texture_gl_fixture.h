#pragma once
// A hidden window with the parts of the renderer's start-up that textures and
// programs need, on the display's real GL (Mesa llvmpipe under Xvfb in the
// test runs): the context, the GL defaults, the extensions and render path,
// and the built-in textures. Shader setups, views and post-processing are
// left out. Skips without a display.

#include "core/vfs.h"
#include "platform/gl_window.h"
#include "render/tests/render_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace rendertest {

class RealRendererTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        window_ = OpenTestWindow("QelTextureTest", "texture test", kWidth, kHeight);
        ASSERT_NE(window_, nullptr);
        dc_ = GetDC(window_);
        g_GL = GLDispatch{};
        LoadPlatformGLDispatch(g_GL);
        g_Renderer.dc = dc_;
        ASSERT_TRUE(CreateContextExtended() || CreateContextClassic(dc_));
        g_RenderState.contextLive = true;
        SetGLDefaults(kWidth, kHeight);
        g_GLExt.glExtensions = reinterpret_cast<const char*>(g_GL.glGetString(GL_EXTENSIONS));
        ASSERT_TRUE(ChooseRenderPath(g_Renderer));
        CreateBuiltinTextures();
        AddPathSource(env_.folder().string().c_str());
        g_GL.glViewport(0, 0, kWidth, kHeight);
        g_GL.glGetError();
    }
    void TearDown() override
    {
        CloseTestWindow(window_, dc_);
    }

    // A level of a texture read back as bytes of `format`.
    std::vector<uint8_t> TexImage(GLenum bindTarget, GLuint texture, GLenum imageTarget, GLint level, GLenum format,
                                  size_t components)
    {
        g_GL.glBindTexture(bindTarget, texture);
        GLint width = 0, height = 0;
        g_GL.glGetTexLevelParameteriv(imageTarget, level, GL_TEXTURE_WIDTH, &width);
        g_GL.glGetTexLevelParameteriv(imageTarget, level, GL_TEXTURE_HEIGHT, &height);
        std::vector<uint8_t> out(size_t(width) * size_t(height) * components);
        g_GL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (!out.empty())
            g_GL.glGetTexImage(imageTarget, level, format, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    std::vector<uint8_t> Rgba(GLuint texture, GLint level = 0)
    {
        return TexImage(GL_TEXTURE_2D, texture, GL_TEXTURE_2D, level, GL_RGBA, 4);
    }
    GLint LevelWidth(GLenum target, GLint level)
    {
        GLint width = 0;
        g_GL.glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
        return width;
    }

    RendererEnvironment env_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
};

} // namespace rendertest
