/*
 * Keeps player profiles as folders under the base folder's "saves" folder, where a folder counts
 * only when it is a real folder (not a link) holding a readable "ini.zlf". Every public function
 * checks the name through CheckName and resolves "saves" afresh with SavesFolder, so nothing on
 * disk is remembered between calls except the listing. GetNextProfileName walks a snapshot of the
 * sorted entries held in one static Listing, which stays active until it runs out or
 * ResetProfileListing clears it. Functions that create or delete files clear the host path cache
 * afterward.
 */
#include "game/rules/profiles.h"

#include "core/console.h"
#include "core/log.h"
#include "core/path_resolve.h"
#include "core/safe_file.h"
#include "game/state/game_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string BaseDir()
{
    // The console variable "base_dir" gives the base folder; when it is missing or empty, the
    // current folder "." is used.
    const CZConsoleVar* v = g_Console.FindVar("base_dir");
    return (v && !v->string.empty()) ? v->string : std::string(".");
}

// The host path of the "saves" folder; empty when there is none.
std::string SavesFolder()
{
    std::string host;
    std::error_code error;
    // A path that resolves but is not a directory is treated the same as no "saves" folder.
    if (!ResolveHostPath(BaseDir() + "\\saves", host) || !fs::is_directory(host, error))
        return {};
    return host;
}

// A folder that is not a link.
bool IsPlainFolder(const fs::path& path)
{
    std::error_code error;
    // symlink_status does not follow links, so a link to a folder reports a symlink type and
    // fails; a lookup error also fails.
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

bool HasLessonsFile(const fs::path& folder)
{
    // Readability is tested by opening and closing the file; its contents are never read.
    FILE* f = OpenHostFileForRead((folder / "ini.zlf").string());
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

// The names in "saves", sorted; empty when it cannot be listed.
std::vector<std::string> SavesEntries(const std::string& saves)
{
    std::vector<std::string> names;
    std::error_code error;
    // Iteration stops at the first error, so a listing that fails partway returns the names
    // gathered so far. The sort is a byte-wise std::string comparison.
    for (fs::directory_iterator it(saves, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Checks a name given by a caller; refused names are logged.
bool CheckName(const char* name, const char* function)
{
    if (IsProfileName(name))
        return true;
    // "%.64s" caps the logged text, since a refused name may be of any length.
    WriteLogParams("%s: \"%.64s\" cannot name a profile", function, name ? name : "(null)");
    return false;
}

// One pass of GetNextProfileName: the "saves" path and entry names captured at the pass's first
// call, the index of the next name to try, and a copy of the last returned name so the returned
// pointer stays valid.
struct Listing {
    bool active = false;
    std::string saves;
    std::vector<std::string> names;
    size_t next = 0;
    char last[kProfileNameSize] = {};
};

Listing& TheListing()
{
    // A function-local static built on first use; every caller shares this one listing.
    static Listing listing;
    return listing;
}

} // namespace

bool IsProfileName(const char* name)
{
    if (!name || !name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    // strnlen stops at kProfileNameSize, so a name that fills the field or runs past it gives
    // length == kProfileNameSize and is refused; with the 32-byte field, 31 characters pass and 32
    // fail.
    const size_t length = strnlen(name, kProfileNameSize);
    if (length >= size_t(kProfileNameSize))
        return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Bytes of 0x80 and above pass; only control bytes and both separators are refused.
        if (c < 0x20 || c == '/' || c == '\\')
            return false;
    }
    return true;
}

bool FindProfile(const char* name)
{
    if (!CheckName(name, "FindProfile"))
        return false;
    const std::string saves = SavesFolder();
    if (saves.empty())
        return false;
    // The name is matched exactly against the listed entries, byte by byte, rather than by opening
    // a built path.
    for (const std::string& entry : SavesEntries(saves)) {
        if (entry != name)
            continue;
        const fs::path folder = fs::path(saves) / entry;
        return IsPlainFolder(folder) && HasLessonsFile(folder);
    }
    return false;
}

const char* GetNextProfileName()
{
    Listing& l = TheListing();
    // The first call of a pass snapshots the folder; profiles added or removed during a pass are
    // not seen until the next pass.
    if (!l.active) {
        l.saves = SavesFolder();
        l.names = l.saves.empty() ? std::vector<std::string>() : SavesEntries(l.saves);
        l.next = 0;
        l.active = true;
    }
    while (l.next < l.names.size()) {
        const std::string& name = l.names[l.next++];
        const fs::path folder = fs::path(l.saves) / name;
        // The snapshot holds every entry, so files, links, names IsProfileName refuses and folders
        // without "ini.zlf" are filtered here.
        if (!IsProfileName(name.c_str()) || !IsPlainFolder(folder) || !HasLessonsFile(folder))
            continue;
        std::snprintf(l.last, sizeof l.last, "%s", name.c_str());
        return l.last;
    }
    // Running out returns null and marks the listing inactive, so the next call takes a new
    // snapshot and starts again.
    l.active = false;
    return nullptr;
}

void ResetProfileListing() { TheListing().active = false; }

bool CreateNewProfile(const char* name)
{
    if (!CheckName(name, "CreateNewProfile"))
        return false;
    const std::string saves = SavesFolder();
    if (saves.empty()) {
        WriteLogParams("CreateNewProfile: no saves folder in %s", BaseDir().c_str());
        return false;
    }
    const fs::path folder = fs::path(saves) / name;
    std::error_code error;
    // create_directory reports no error when the folder already exists, so an existing profile
    // folder is reused; IsPlainFolder then refuses a link or file of that name.
    fs::create_directory(folder, error);
    if (error || !IsPlainFolder(folder)) {
        WriteLogParams("CreateNewProfile: cannot create the folder %s", folder.string().c_str());
        return false;
    }
    ClearHostPathCache();
    // Writing empty content leaves a zero-length "ini.zlf", replacing any existing one; on failure
    // the new folder stays.
    if (!WriteFileSafely((folder / "ini.zlf").string(), {})) {
        WriteLogParams("CreateNewProfile: cannot create %s", (folder / "ini.zlf").string().c_str());
        return false;
    }
    ClearHostPathCache();
    return true;
}

void DeleteProfile(const char* name)
{
    if (!CheckName(name, "DeleteProfile"))
        return;
    const std::string saves = SavesFolder();
    if (saves.empty())
        return;
    std::string folder;
    // The name is resolved again so the host's own path is used, and a link in the folder's place
    // is refused.
    if (!ResolveHostPath(saves + "/" + name, folder) || !IsPlainFolder(folder))
        return;
    std::error_code error;
    std::vector<fs::path> doomed;
    // Entries are collected first and removed afterwards, so the folder is not changed while it is
    // being iterated; subfolders are kept.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (!IsPlainFolder(it->path()))
            doomed.push_back(it->path());
    for (const fs::path& p : doomed)
        fs::remove(p, error);
    ClearHostPathCache();
}

void SetCurrentProfile(const char* name)
{
    if (!CheckName(name, "SetCurrentProfile"))
        return;
    CZGameState& state = GameState();
    // Zeroing first keeps the stored name terminated; IsProfileName has already bounded its length
    // below the field size, so the copy and its terminator fit.
    std::memset(state.m_profile, 0, sizeof state.m_profile);
    std::memcpy(state.m_profile, name, std::strlen(name));
}

bool IsCurrentProfile()
{
    const CZGameState& state = GameState();
    // The comparison is bounded by the field size; any name other than "Default" counts as a
    // chosen profile.
    return strncmp(state.m_profile, "Default", sizeof state.m_profile) != 0;
}
