/*
 * Replaces a file as a whole. It clears leftover temporaries, writes every piece into a new
 * temporary beside the target with the target's permissions, syncs it, renames it over the target
 * and then syncs the folder. The first errno seen is kept and reported; a failure removes the
 * temporary.
 */
#include "game/state/safe_file.h"

#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Removes the "<path>.XXXXXX" files a write that never finished left.
void RemoveStaleTemporaries(const std::string& path)
{
    const std::filesystem::path target(path);
    const std::string file = target.filename().string();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        // Matches the name, a dot and exactly six more characters, as mkstemp's pattern leaves;
        // any regular file of that shape is removed, whatever those characters are.
        if (name.size() == file.size() + 7 && name.compare(0, file.size() + 1, file + ".") == 0 &&
            entry.is_regular_file(error) && std::filesystem::remove(entry.path(), error))
            WriteLogParams("Files: removed %s left by an unfinished write", name.c_str());
    }
}

// Makes a rename in the folder of `path` last (a folder that cannot be
// opened is left as it is).
void SyncFolder(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

bool WriteFileSafely(const std::string& path, std::initializer_list<FilePiece> pieces, std::string* error)
{
    RemoveStaleTemporaries(path);
    int failure = 0; // the first errno
    // Keeps only the first error, so a later close or unlink cannot hide it; an errno of 0 is
    // reported as EIO.
    auto fail = [&] {
        if (!failure)
            failure = errno ? errno : EIO;
        return false;
    };
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        fail();
        if (error)
            *error = std::strerror(failure);
        return false;
    }
    // The permissions of the file being replaced (0644 for a new one).
    struct stat st;
    // A failed stat falls back to 0644; fchmod's own result is not checked.
    fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);

    std::vector<iovec> vec;
    // Empty pieces are dropped, since they add nothing to the write.
    for (const FilePiece& p : pieces)
        if (p.size)
            vec.push_back({const_cast<void*>(p.data), p.size});
    bool ok = true;
    size_t first = 0;
    while (ok && first < vec.size()) {
        // At most IOV_MAX pieces go to one writev call; a short write loops with the rest.
        const ssize_t n = writev(fd, vec.data() + first, int(std::min<size_t>(vec.size() - first, IOV_MAX)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that makes no progress is taken as a full disk rather than looping forever.
            if (n == 0)
                errno = ENOSPC;
            ok = fail();
            break;
        }
        // Skip what was written.
        size_t done = size_t(n);
        // Example: pieces of 4 and 6 bytes and 7 written skip the first piece and leave the second
        // at offset 3, with 3 bytes left.
        while (first < vec.size() && done >= vec[first].iov_len) {
            done -= vec[first].iov_len;
            ++first;
        }
        if (first < vec.size()) {
            vec[first].iov_base = static_cast<char*>(vec[first].iov_base) + done;
            vec[first].iov_len -= done;
        }
    }
    if (ok && fsync(fd) != 0)
        ok = fail();
    // The descriptor is closed even after a failure; a close error counts only when nothing failed
    // earlier.
    if (close(fd) != 0 && ok)
        ok = fail();
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
        ok = fail();
    if (ok) {
        SyncFolder(path);
        return true;
    }
    // Reached on any failure after mkstemp, so the old file stays as it was and the temporary
    // goes.
    unlink(temp.c_str());
    if (error)
        *error = std::strerror(failure);
    return false;
}
