#pragma once
// Shared set-up of the fuzz targets whose files name GPU programs: fakes
// that hand out GL names, and programs "p" and "q" written in every format
// into a temporary folder the file system searches.

#include "core/vfs.h"
#include "render/gl_dispatch.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzzprog {

// The program files' folder, removed when the run ends.
struct Folder {
    std::string path;
    ~Folder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
};
inline Folder g_Folder;

// GL names counting up from 1, for the glGen* entries of the null GL.
inline GLuint g_NextName = 1;
inline void GenNames(GLsizei n, GLuint* out)
{
    for (GLsizei i = 0; i < n; ++i)
        out[i] = g_NextName++;
}
inline GLuint GenOne(GLuint) { return g_NextName++; }
inline GLuint GenList(GLsizei) { return g_NextName++; }

// Makes a folder from the mkdtemp() pattern `folderPattern`, writes "p" and
// "q" in the four program formats (.vp, .fp, .fs, .ts) into it and adds it to
// the file system's search path.
inline void WriteSamplePrograms(const char* folderPattern)
{
    std::string folder = folderPattern;
    if (!mkdtemp(folder.data()))
        std::abort();
    g_Folder.path = folder;
    for (const char* name : {"p", "q"}) {
        std::ofstream(folder + "/" + name + ".vp") << "!!ARBvp1.0\nEND\n";
        std::ofstream(folder + "/" + name + ".fp") << "!!ARBfp1.0\nEND\n";
        std::ofstream(folder + "/" + name + ".fs") << "!!ATIfs1.0\r\nStartOutputPass;\r\nMOV r0, color0;\r\nEndPass;\r\n";
        std::ofstream(folder + "/" + name + ".ts") << "!!NVts1.0\r\nStartOutputPass;\r\nEndPass;\r\n";
    }
    AddPathSource(folder.c_str());
}

} // namespace fuzzprog
