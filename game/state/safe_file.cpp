#include "game/state/safe_file.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

bool WriteFileSafely(const std::string& path, std::initializer_list<FilePiece> pieces)
{
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    // The permissions of the file being replaced (0644 for a new one).
    struct stat st;
    fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);

    std::vector<iovec> vec;
    for (const FilePiece& p : pieces)
        if (p.size)
            vec.push_back({const_cast<void*>(p.data), p.size});
    bool ok = true;
    size_t first = 0;
    while (ok && first < vec.size()) {
        const ssize_t n = writev(fd, vec.data() + first, int(std::min<size_t>(vec.size() - first, IOV_MAX)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        // Skip what was written.
        size_t done = size_t(n);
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
        ok = false;
    if (close(fd) != 0)
        ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}
