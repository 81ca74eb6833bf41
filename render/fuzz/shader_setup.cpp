// Fuzz target: "shader_setup.xml" (a file a player may edit). The first byte
// picks the render path; the rest is the file. Program names "p" and "q"
// exist in every format, so passes load (on a GL that does nothing); any
// other name fails its load. Nothing may crash, and the tables never hold
// more than their capacity.
#include "core/log.h"
#include "render/fuzz/null_gl.h"
#include "render/fuzz/program_files.h"
#include "render/gl_extensions.h"
#include "render/renderer.h"
#include "render/shader_setup.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace fuzzprog;

void Prepare()
{
    SetLogEcho(false);
    nullgl::Install();
    g_GL.glGenProgramsARB = &GenNames;
    g_GL.glGenFragmentShadersATI = &GenOne;
    g_GL.glGenLists = &GenList;
    g_RenderState.contextLive = true;
    WriteSamplePrograms("/tmp/qel-fuzz-shaders-XXXXXX");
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
    std::vector<char> text(reinterpret_cast<const char*>(data) + 1, reinterpret_cast<const char*>(data) + size);
    text.push_back('\0');
    char message[256];
    ParseShaderSetups(text.data(), message);
    if (g_ShaderCount > kMaxShaders || g_ShaderSetupCount > kMaxShaderSetups ||
        g_DayNightSampleCount > kMaxDayNightSamples)
        std::abort();
    FindShader("p");
    FindShaderSetup("p");
    int32_t s = 0, p = 0;
    FindProgramUser(g_ShaderSetups, kMaxShaderSetups, false, "p", &s, &p);
    ReleaseShaderSetups();
    return 0;
}
