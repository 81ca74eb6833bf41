#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

// Opening the files the program reads by names it builds (settings, saves,
// lessons, data files): only a regular file is opened, and the open never
// waits (a FIFO or a device in the file's place is refused at once rather than
// hanging the program until someone writes to it). The size is the file's
// size at opening; reads through ReadAll stop there, so a file that grows
// while it is read, or a huge sparse one, costs no more than the caller's
// limit.
// The one open behind RegularFile, for callers that write too (the program
// folder's lock file): opens `path` with `flags` (O_RDONLY, or
// O_WRONLY / O_RDWR with O_CREAT, O_TRUNC, O_APPEND, O_NOFOLLOW as needed;
// a new file gets `mode` less the umask) and keeps the descriptor only when it
// is a regular file. The open never waits, and the descriptor is handed back
// blocking and close-on-exec. -1 on failure with `error` set: open's errno
// (ENOENT, EACCES, ELOOP for a refused link ...), EISDIR for a folder, ENODEV
// for a FIFO, socket or device. `size` (when given) gets the size at opening.
int OpenRegularFileDescriptor(const char* path, int flags, int& error, mode_t mode = 0666,
                              uint64_t* size = nullptr);

// Words for an error of OpenRegularFileDescriptor in a message: "it is a
// folder", "it is not a regular file", or the system's text.
std::string DescribeOpenError(int error);

class RegularFile {
public:
    // Opens `path` for reading; on failure the file is closed and Error()
    // holds the errno value (ENOENT, EACCES, EISDIR for a folder, ENODEV for
    // a FIFO, socket or device, ...).
    explicit RegularFile(const char* path);
    explicit RegularFile(const std::string& path) : RegularFile(path.c_str()) {}
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    explicit operator bool() const { return m_file != nullptr; }
    FILE* get() const { return m_file; }
    // The size at opening (0 when closed).
    uint64_t Size() const { return m_size; }
    int Error() const { return m_error; }

    // Reads from the current position up to the size at opening, at most
    // `limit` bytes; false on a read error (what was read stays in `bytes`).
    bool ReadAll(std::string& bytes, size_t limit);

    // Hands the stream over to the caller, who closes it.
    FILE* Release();

private:
    FILE* m_file = nullptr;
    uint64_t m_size = 0;
    int m_error = 0;
};
