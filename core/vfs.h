#pragma once
#include "core/pack.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The virtual file system: every loader reads its input by name through a
// CZFile handle, and a global list of sources (`rcList`) says where names
// live: folders on disk, ".ezd" packs and single files. A lookup asks the
// three most recently successful sources first, then every source in the
// order of registration. Names are Windows names (backslashes, any case);
// they are mapped onto the host file system only where a real file is
// opened (path_resolve.h). The layer only reads.
//
// Registration and lookups are meant for the window's thread; they hold the
// engine lock, so a lookup from the sound thread is safe too. Reading,
// seeking and telling touch only the handle's own stream or block.

struct CZFileSource {
    enum Kind : uint32_t {
        EMPTY = 0,    // made by TruncateFileSources growing the list; matches nothing
        DISKFILE = 1, // one file on disk
        PACKFILE = 2, // an ".ezd" pack
        PATH = 4,     // a folder; its path always ends with a backslash
    };
    uint32_t kind = EMPTY;
    std::string path;                 // lower-cased when registered
    std::unique_ptr<CZPackFile> pack; // PACKFILE only
};

// The source list; a source's number is its index.
extern std::vector<CZFileSource> rcList;
// The three most recently successful source numbers, most recent first; -1
// for none. Numbers not below the list's length are skipped.
extern int32_t g_rcListMru[3];

// Registration; each returns the source's number.
// A folder: lower-cased, a backslash appended when missing; registering the
// same folder again gives the existing number.
int AddPathSource(const char* path);
// A pack: registered once per lower-cased path and opened by the path as
// given. A pack that cannot be read stays registered and answers nothing.
int AddPackFileSource(const char* path);
// One file: lower-cased; duplicates are allowed. It allows every name that is
// a substring of its path, and such a name is opened as it stands, relative
// to the working folder.
int AddDiskFileSource(const char* path);
// Cuts the list to `count` sources (a removed pack is closed) or pads it with
// empty ones, then logs the path of each remaining source. The scene's unload
// calls it with 4. The recent-source table is not changed.
void TruncateFileSources(int count);

class CZFile {
public:
    enum Mode : uint32_t {
        CLOSED = 0,
        DISKFILE = 1, // a DISKFILE source's file on disk
        PACKED = 2,   // a pack entry, whole in memory
        PATH = 4,     // a file under a PATH folder
    };

    CZFile() = default;
    ~CZFile();
    CZFile(const CZFile&) = delete;
    CZFile& operator=(const CZFile&) = delete;

    // 1 when some source holds `name` (its number is then in GetSource()),
    // else 0. Updates the recent-source table.
    int FindSource(const char* name);
    // 1 when source `index` holds `name`; used by FindSource.
    int ProbeSource(int index, const char* name);
    // Opens `name` from the source that holds it. A failure leaves the handle
    // closed (size 0); nothing is logged here. An open handle is closed first.
    void Open(const char* name);
    // Copies up to `count` bytes; the number copied.
    size_t Read(void* buffer, size_t count);
    // whence 0 from the start, 1 from the current position, 2 from the end.
    // -1 for a closed or empty file. Files on disk: 0 on success (the
    // stream's own result). Pack entries: 1 when the new position lies inside
    // the entry, 0 when it is at or past its end.
    int Seek(long offset, int whence);
    long Tell() const;
    uint32_t GetSize() const { return m_size; }
    void Close();

    bool IsOpen() const { return m_stream || m_block; }
    // For a file on disk the name asked for; for a pack entry the entry's own
    // lower-cased name without folder.
    const std::string& GetName() const { return m_name; }
    int32_t GetSource() const { return m_source; }
    uint32_t GetMode() const { return m_mode; }

private:
    bool OpenPackEntry(const CZPackFile& pack, int index);

    std::string m_name;
    uint32_t m_position = 0; // pack entries only
    FILE* m_stream = nullptr;
    std::unique_ptr<uint8_t[]> m_block;
    uint32_t m_size = 0;
    int32_t m_source = -1;
    uint32_t m_mode = CLOSED;
};

// The loader pattern in one call: finds and opens `name`, reads it whole and
// adds a zero byte after the data (so text can be parsed in place). False,
// with `out` empty, when no source holds the name or it cannot be opened.
bool ReadWholeFile(const char* name, std::vector<char>& out);
