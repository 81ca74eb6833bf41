#include "duravo/scene.h"

#include "core/config_file.h"
#include "core/console.h"
#include "core/log.h"
#include "platform/input.h"

#include <GL/gl.h>
#include <cstdio>
#include <unistd.h>

int32_t g_FrameCounter = 0;

void ConstructScene()
{
    ReadConfigFile();
    if (const CZConsoleVar* baseDir = g_Console.FindVar("base_dir"))
        if (!baseDir->string.empty() && chdir(baseDir->string.c_str()) != 0)
            std::fprintf(stderr, "base_dir '%s' is not a folder\n", baseDir->string.c_str());
}

void DestructScene() {}

void SceneTick()
{
    PollInput();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ++g_FrameCounter;
}

bool SceneLoadLevel(const char* name)
{
    g_FrameCounter = 0;
    FILE* f = std::fopen(name, "rb");
    if (!f) {
        WriteLogParams("Can't open scene file %s", name);
        return false;
    }
    std::fclose(f);
    WriteLogParams("Scene %s", name);
    return true;
}

void SceneDelete(uint32_t classMask) { WriteLogParams("Scene delete, class mask %u", classMask); }
