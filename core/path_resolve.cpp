#include "core/path_resolve.h"

#include "core/cp1251.h"
#include "core/engine_lock.h"
#include "core/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// One folder's entries, keyed by their folded name. Several real names can
// fold to the same key (Foo and FOO side by side); they are kept sorted so
// the choice among them does not depend on the order readdir returns.
struct Listing {
    bool readable = false;      // opendir worked
    bool exists = false;        // the folder was there when listed
    timespec mtime{};           // the folder's modification time when listed
    timespec listedAt{};        // wall-clock time of the listing
    std::unordered_map<std::string, std::vector<std::string>> byFolded;
};

// Keyed by the folder's absolute host path.
std::unordered_map<std::string, Listing> g_Listings;

// More folders than a game ever touches; past it the cache starts over.
constexpr size_t kMaxListings = 4096;

// A listing taken this soon after the folder changed may have missed a change
// made within the same coarse timestamp tick, so it is re-read on a miss.
constexpr long kRacySeconds = 2;

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void List(const std::string& folder, Listing& listing)
{
    listing = Listing{};
    clock_gettime(CLOCK_REALTIME, &listing.listedAt);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    listing.exists = true;
    listing.mtime = st.st_mtim;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    listing.readable = true;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view entry(e->d_name);
        if (entry == "." || entry == "..")
            continue;
        listing.byFolded[Lower1251(entry)].emplace_back(entry);
    }
    ::closedir(dir);
    for (auto& [key, names] : listing.byFolded)
        if (names.size() > 1)
            std::sort(names.begin(), names.end());
}

// True when the cached listing may be out of date.
bool Stale(const std::string& folder, const Listing& listing)
{
    struct stat st {};
    const bool exists = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (exists != listing.exists)
        return true;
    if (!exists)
        return false;
    if (!SameTime(st.st_mtim, listing.mtime))
        return true;
    return listing.listedAt.tv_sec - listing.mtime.tv_sec < kRacySeconds;
}

Listing& GetListing(const std::string& folder)
{
    auto it = g_Listings.find(folder);
    if (it != g_Listings.end())
        return it->second;
    if (g_Listings.size() >= kMaxListings)
        g_Listings.clear();
    Listing& listing = g_Listings[folder];
    List(folder, listing);
    return listing;
}

enum class Match { Found, Missing, Unlistable };

Match Lookup(const Listing& listing, std::string_view component, std::string& real)
{
    if (!listing.exists)
        return Match::Missing;
    if (!listing.readable)
        return Match::Unlistable;
    const auto it = listing.byFolded.find(Lower1251(component));
    if (it == listing.byFolded.end())
        return Match::Missing;
    const auto& names = it->second;
    const auto exact = std::find(names.begin(), names.end(), component);
    real = exact != names.end() ? *exact : names.front();
    return Match::Found;
}

// Finds `component` in `folder`, re-reading the folder once when the cached
// listing misses and may be stale.
Match FindInFolder(const std::string& folder, std::string_view component, std::string& real)
{
    Listing& listing = GetListing(folder);
    Match m = Lookup(listing, component, real);
    if (m == Match::Found || m == Match::Unlistable)
        return m;
    if (!Stale(folder, listing))
        return m;
    List(folder, listing);
    return Lookup(listing, component, real);
}

void Append(std::string& path, std::string_view component)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    path += component;
}

void PopComponent(std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        path.assign(1, '/');
    else
        path.erase(slash);
}

std::vector<std::string_view> SplitName(std::string_view name)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '\\' || name[i] == '/') {
            if (i > start)
                parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::string StartFolder(std::string_view name)
{
    if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        return "/";
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer))
        return buffer;
    return ".";
}

// Walks the components of `name`. With `forWrite`, a component that does not
// exist ends the matching and the rest is appended as written.
bool Resolve(std::string_view name, std::string& out, bool forWrite)
{
    std::string path = StartFolder(name);
    const auto parts = SplitName(name);
    bool matching = true;
    std::string real;
    for (const std::string_view part : parts) {
        if (part == ".")
            continue;
        if (part == "..") {
            PopComponent(path);
            continue;
        }
        if (matching) {
            switch (FindInFolder(path, part, real)) {
            case Match::Found:
                Append(path, real);
                continue;
            case Match::Unlistable:
                Append(path, part);
                continue;
            case Match::Missing:
                if (!forWrite)
                    return false;
                matching = false;
                break;
            }
        }
        Append(path, part);
    }
    out = std::move(path);
    return true;
}

void ForgetFoldersOf(const std::string& hostPath)
{
    std::string folder = hostPath;
    while (folder.size() > 1) {
        PopComponent(folder);
        g_Listings.erase(folder);
    }
}

} // namespace

bool ResolveHostPath(std::string_view name, std::string& hostPath)
{
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    return Resolve(name, hostPath, false);
}

FILE* OpenHostFileForRead(std::string_view name)
{
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    // A file removed or replaced after its folder was listed makes the cached
    // answer wrong; the second attempt works from fresh listings.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string path;
        if (!Resolve(name, path, false))
            return nullptr;
        RegularFile file(path);
        if (file)
            return file.Release();
        if (file.Error() != ENOENT && file.Error() != ENOTDIR)
            return nullptr;
        ForgetFoldersOf(path);
    }
    return nullptr;
}

std::string HostPathForWrite(std::string_view name)
{
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    std::string path;
    Resolve(name, path, true);
    return path;
}

void ClearHostPathCache()
{
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    g_Listings.clear();
}
