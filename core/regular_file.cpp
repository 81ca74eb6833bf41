#include "core/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

RegularFile::RegularFile(const char* path)
{
    // Without O_NONBLOCK opening a FIFO waits for a writer; a regular file
    // ignores the flag, and it is cleared before any read anyway.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        m_error = errno;
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        m_error = errno;
        ::close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        m_error = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        ::close(fd);
        return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        m_error = errno;
        ::close(fd);
        return;
    }
    m_file = ::fdopen(fd, "rb");
    if (!m_file) {
        m_error = errno;
        ::close(fd);
        return;
    }
    m_size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

RegularFile::~RegularFile()
{
    if (m_file)
        std::fclose(m_file);
}

bool RegularFile::ReadAll(std::string& bytes, size_t limit)
{
    bytes.clear();
    if (!m_file)
        return false;
    const long at = std::ftell(m_file);
    const uint64_t from = at > 0 ? uint64_t(at) : 0;
    const uint64_t left = m_size > from ? m_size - from : 0;
    bytes.resize(size_t(std::min<uint64_t>(left, limit)));
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), m_file);
    const bool ok = got == bytes.size() || !std::ferror(m_file);
    bytes.resize(got);
    return ok;
}

FILE* RegularFile::Release()
{
    m_size = 0;
    return std::exchange(m_file, nullptr);
}
