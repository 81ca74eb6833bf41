#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Opening the files the program reads by names it builds (settings, saves,
// lessons, data files): only a regular file is opened, and the open never
// waits (a FIFO or a device in the file's place is refused at once rather than
// hanging the program until someone writes to it). The size is the file's
// size at opening; reads through ReadAll stop there, so a file that grows
// while it is read, or a huge sparse one, costs no more than the caller's
// limit.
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
