#include <cstdio>
#include <string>

#include "duravo/scvr/src/comp_lex.h"

// Default reader of script source files: the name is a Windows name, mapped
// onto the host file system (backslashes as folder separators).
bool scDefaultFileReader(const char* name, std::string& out)
{
    out.clear();
    if (!name || !*name)
        return false;
    std::string path(name);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.append(buffer, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok)
        out.clear();
    return ok;
}
