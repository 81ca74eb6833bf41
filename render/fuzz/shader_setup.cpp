// Fuzz target: "shader_setup.xml" (a file a player may edit). The first byte
// picks the render path; the rest is the file. Program names "p" and "q"
// exist in every format, so passes load (on a GL that does nothing); any
// other name fails its load. Nothing may crash, and the tables never hold
// more than their capacity.
#include "core/log.h"
#include "core/vfs.h"
#include "render/fuzz/null_gl.h"
#include "render/gl_extensions.h"
#include "render/renderer.h"
#include "render/shader_setup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The program files' folder, removed when the run ends.
struct Folder {
    std::string path;
    ~Folder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
} g_Folder;

GLuint g_NextName = 1;
void GenPrograms(GLsizei n, GLuint* out)
{
    for (GLsizei i = 0; i < n; ++i)
        out[i] = g_NextName++;
}
GLuint GenOne(GLuint) { return g_NextName++; }
GLuint GenList(GLsizei) { return g_NextName++; }

void Prepare()
{
    SetLogEcho(false);
    nullgl::Install();
    g_GL.glGenProgramsARB = &GenPrograms;
    g_GL.glGenFragmentShadersATI = &GenOne;
    g_GL.glGenLists = &GenList;
    g_RenderState.contextLive = true;
    char folder[] = "/tmp/qel-fuzz-shaders-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    g_Folder.path = folder;
    for (const char* name : {"p", "q"}) {
        std::ofstream(std::string(folder) + "/" + name + ".vp") << "!!ARBvp1.0\nEND\n";
        std::ofstream(std::string(folder) + "/" + name + ".fp") << "!!ARBfp1.0\nEND\n";
        std::ofstream(std::string(folder) + "/" + name + ".fs") << "!!ATIfs1.0\r\nStartOutputPass;\r\nMOV r0, color0;\r\nEndPass;\r\n";
        std::ofstream(std::string(folder) + "/" + name + ".ts") << "!!NVts1.0\r\nStartOutputPass;\r\nEndPass;\r\n";
    }
    AddPathSource(folder);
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
    FindVertexProgramUser("p", &s, &p);
    ReleaseShaderSetups();
    return 0;
}
