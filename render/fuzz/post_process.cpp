// Fuzz target: "post_proc.xml" (a file a player may edit). The first byte
// picks the render path; the rest is the file. Program names "p" and "q"
// exist in every format and pass targets can be made (on a GL that does
// nothing), so whole chains load, are drawn once and are released. Nothing
// may crash.
#include "core/log.h"
#include "render/fuzz/null_gl.h"
#include "render/fuzz/program_files.h"
#include "render/gl_extensions.h"
#include "render/post_process.h"
#include "render/render_target.h"
#include "render/render_view.h"
#include "render/renderer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace fuzzprog;

GLenum Complete(GLenum) { return GL_FRAMEBUFFER_COMPLETE; }

void Prepare()
{
    SetLogEcho(false);
    nullgl::Install();
    g_GL.glGenProgramsARB = &GenNames;
    g_GL.glGenTextures = &GenNames;
    g_GL.glGenFramebuffers = &GenNames;
    g_GL.glGenRenderbuffers = &GenNames;
    g_GL.glCheckFramebufferStatus = &Complete;
    g_GL.glGenFragmentShadersATI = &GenOne;
    g_GL.glGenLists = &GenList;
    g_RenderState.contextLive = true;
    g_RenderState.postProcessAvailable = true;
    g_GLExt.has.framebufferObject = true;
    g_GLExt.has.WGL_ARB_render_texture = true;
    g_GLExt.has.ARB_vertex_program = true;
    WriteSamplePrograms("/tmp/qel-fuzz-postproc-XXXXXX");
    g_Renderer.windowWidth = 64;
    g_Renderer.windowHeight = 48;
    g_Renderer.mainView = new CZRenderView("main_render_target");
    g_Renderer.mainView->renderTarget->width = 64;
    g_Renderer.mainView->renderTarget->height = 48;
    g_Renderer.mainView->renderTarget->textureKind = 4;
    g_Renderer.mainView->renderTarget->Create();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (Prepare(), true);
    (void)ready;
    if (size == 0)
        return 0;
    g_Renderer.renderPath = data[0] % 6;
    g_Renderer.textureUnits = (data[0] & 0x40) ? 16 : 4;
    g_Renderer.fixedTextureUnits = 4;
    std::vector<char> text(reinterpret_cast<const char*>(data) + 1, reinterpret_cast<const char*>(data) + size);
    text.push_back('\0');
    g_PostProcess.Release();
    bool malformed = false;
    if (g_PostProcess.Parse(text.data(), &malformed)) {
        // Draw the first chain once, whatever it holds.
        g_PostProcess.BeginFrame(g_PostProcess.setups[0].name);
        g_PostProcess.Render();
    }
    g_PostProcess.Release();
    return 0;
}
