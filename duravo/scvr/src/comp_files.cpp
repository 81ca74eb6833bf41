#include <string>
#include <vector>

#include "core/vfs.h"
#include "duravo/scvr/src/comp_lex.h"

// Default reader of script source files: the engine's virtual file system,
// which finds a Windows-style name (backslashes, any letter case) in the
// registered folders, packs and single files.
bool scDefaultFileReader(const char* name, std::string& out)
{
    out.clear();
    if (!name || !*name)
        return false;
    std::vector<char> bytes;
    if (!ReadWholeFile(name, bytes))
        return false;
    if (!bytes.empty())
        out.assign(bytes.data(), bytes.size() - 1); // without the zero the reader adds
    return true;
}
