#include "core/safe_file.h"

#include "core/log.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool WriteAll(int fd, const char* data, size_t size)
{
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC; // nothing more is taken
        if (n <= 0)
            return false;
        written += size_t(n);
    }
    return true;
}

bool IsTemporaryName(const std::string& entry, const std::string& name)
{
    const std::string prefix = name + kTemporaryMark;
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(entry.begin() + long(prefix.size()), entry.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

namespace {

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes a rename in the folder durable. Only open, fsync and close: also
// used from a signal handler.
void SyncFolder(const char* folder)
{
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// Writes the pieces in order; 0, or the errno of the failure.
int WritePieces(int fd, std::initializer_list<FilePiece> pieces)
{
    for (const FilePiece& p : pieces)
        if (!WriteAll(fd, static_cast<const char*>(p.data), p.size))
            return errno ? errno : EIO;
    return 0;
}

// When the leftovers are cleared: at start-up, or by the program's own
// writing (before a write of the file, or a sweep of a folder of its files).
enum class Sweep { AtStart, BeforeWrite };

// Whether this copy of the game clears leftovers (SetRemovesLeftovers).
std::atomic<bool> g_RemovesLeftovers{true};

// The name of the file whose temporary `entry` is named as, empty when it is
// named as none.
std::string TargetOfTemporary(const std::string& entry)
{
    const size_t tail = std::strlen(kTemporaryMark) + 6;
    if (entry.size() <= tail)
        return {};
    std::string name = entry.substr(0, entry.size() - tail);
    return IsTemporaryName(entry, name) ? name : std::string();
}

// Removes the regular files of `folder` named as temporaries of the files
// named in `names` (never a link, never a folder); logs each.
int RemoveTemporariesIn(const std::string& folder, const std::vector<std::string>& names, Sweep sweep)
{
    if (!g_RemovesLeftovers)
        return 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string target = TargetOfTemporary(entry->d_name);
        if (target.empty() || std::find(names.begin(), names.end(), target) == names.end())
            continue;
        const std::string stale = folder + "/" + entry->d_name;
        struct stat st;
        if (lstat(stale.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || unlink(stale.c_str()) != 0)
            continue;
        if (sweep == Sweep::AtStart)
            WriteLogParams("Removed %s, left over from an interrupted save", entry->d_name);
        else
            WriteLogParams("Files: removed %s left by an unfinished write", entry->d_name);
        ++removed;
    }
    closedir(dir);
    return removed;
}

int RemoveTemporariesOf(const std::string& path, Sweep sweep)
{
    return RemoveTemporariesIn(FolderOf(path), {NameOf(path)}, sweep);
}

} // namespace

bool WriteFileSafely(const std::string& path, std::initializer_list<FilePiece> pieces, std::string* error)
{
    RemoveTemporariesOf(path, Sweep::BeforeWrite);
    int failure = 0;
    std::string temp = path + kTemporaryMark + "XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        failure = errno;
    } else {
        // The permissions of the file being replaced (0644 for a new one).
        struct stat st;
        fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
        failure = WritePieces(fd, pieces);
        if (!failure && fsync(fd) != 0)
            failure = errno;
        if (close(fd) != 0 && !failure)
            failure = errno;
        if (!failure && std::rename(temp.c_str(), path.c_str()) != 0)
            failure = errno;
        if (failure)
            unlink(temp.c_str());
    }
    if (failure) {
        if (error)
            *error = std::strerror(failure);
        errno = failure;
        return false;
    }
    // The rename itself survives a crash only once the folder is synced.
    SyncFolder(FolderOf(path).c_str());
    return true;
}

void SetRemovesLeftovers(bool removes) { g_RemovesLeftovers = removes; }

int RemoveStaleTemporaryFiles(const std::string& path) { return RemoveTemporariesOf(path, Sweep::AtStart); }

int RemoveUnfinishedWrites(const std::string& path) { return RemoveTemporariesOf(path, Sweep::BeforeWrite); }

int RemoveUnfinishedWritesIn(const std::string& folder, const std::vector<std::string>& names)
{
    return RemoveTemporariesIn(folder, names, Sweep::BeforeWrite);
}

namespace {

bool CopyText(char* out, size_t capacity, const std::string& text)
{
    if (text.size() >= capacity)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

bool PrepareSignalWrite(const std::string& path, SignalWriteTarget& target)
{
    std::string temp = path + kTemporaryMark + "S";
    unsigned long pid = static_cast<unsigned long>(getpid());
    for (int i = 0; i < 5; ++i, pid /= 36)
        temp += "0123456789abcdefghijklmnopqrstuvwxyz"[pid % 36];
    return CopyText(target.path, sizeof target.path, path) && CopyText(target.temp, sizeof target.temp, temp) &&
           CopyText(target.folder, sizeof target.folder, FolderOf(path));
}

bool WriteFileFromSignal(const SignalWriteTarget& target, const char* data, size_t size)
{
    // Only async-signal-safe calls from here on.
    const int savedErrno = errno;
    struct stat st;
    const mode_t mode = stat(target.path, &st) == 0 ? (st.st_mode & 07777) : 0644;
    const int fd = open(target.temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0;
    if (ok) {
        fchmod(fd, mode);
        ok = WriteAll(fd, data, size) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        ok = ok && rename(target.temp, target.path) == 0;
        if (!ok)
            unlink(target.temp);
        else
            SyncFolder(target.folder);
    }
    errno = savedErrno;
    return ok;
}
