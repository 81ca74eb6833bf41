/*
 * Opens files that must be regular without ever blocking on a FIFO or device.
 * OpenRegularFileDescriptor opens the path with O_NONBLOCK, checks the type with fstat on that
 * same descriptor, then restores blocking mode. RegularFile wraps the result in a stdio stream,
 * records the size at opening and caps ReadAll at it. Release passes ownership of the stream to
 * the caller.
 */
#include "core/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

int OpenRegularFileDescriptor(const char* path, int flags, int& error, mode_t mode, uint64_t* size)
{
    error = 0;
    // Without O_NONBLOCK opening a FIFO waits for the other end; a regular
    // file ignores the flag, and it is cleared before the descriptor is used.
    const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        // A FIFO opened for writing with no reader, or a device node with
        // no device behind it.
        error = errno == ENXIO ? ENODEV : errno;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        return -1;
    }
    // The type is checked on the opened descriptor rather than the path, so it describes exactly
    // what was opened.
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        ::close(fd);
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        error = errno;
        ::close(fd);
        return -1;
    }
    // A negative reported size is recorded as 0.
    if (size)
        *size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
    return fd;
}

std::string DescribeOpenError(int error)
{
    switch (error) {
    case EISDIR:
        return "it is a folder";
    case ENODEV:
        return "it is not a regular file";
    default:
        return std::strerror(error);
    }
}

RegularFile::RegularFile(const char* path)
{
    const int fd = OpenRegularFileDescriptor(path, O_RDONLY, m_error, 0, &m_size);
    if (fd < 0)
        return;
    m_file = ::fdopen(fd, "rb");
    // If fdopen fails, the descriptor is still ours, so it is closed here.
    if (!m_file) {
        m_error = errno;
        m_size = 0;
        ::close(fd);
    }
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
    // If ftell fails and returns -1, the read starts as if from position 0.
    const uint64_t from = at > 0 ? uint64_t(at) : 0;
    // With a size of 1000, position 400 and limit 256, 256 bytes are read. A position past the
    // size reads nothing.
    const uint64_t left = m_size > from ? m_size - from : 0;
    bytes.resize(size_t(std::min<uint64_t>(left, limit)));
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), m_file);
    // A short read without a stream error means end of file was reached early, for example because
    // the file shrank, and counts as success.
    const bool ok = got == bytes.size() || !std::ferror(m_file);
    bytes.resize(got);
    return ok;
}

FILE* RegularFile::Release()
{
    m_size = 0;
    return std::exchange(m_file, nullptr);
}
