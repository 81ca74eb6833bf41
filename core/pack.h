#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// ".ezd" pack files: many data files in one, each stored plainly or as one
// zlib stream, under a file name and a folder name. The header and the table
// are read once and kept; every extraction reopens the pack and reads one
// entry whole, so no file stays open between calls.
//
// Layout (unsigned 32-bit little-endian numbers):
//   0  signature "ezd" 0xFF
//   4  entry count
//   8  table extent E: the table is the E - 12 bytes from offset 16
//   12 total size, equal to the pack file's length
//   16 table: per entry the name and the folder (each NUL-terminated; the
//      folder ends with a backslash or is empty), then flags (0 stored, else
//      zlib), absolute data offset, unpacked size, packed size
//
// Nothing in a pack is trusted: a header or table that does not fit the file
// refuses the whole pack, and an entry is handed out only when its bytes lie
// inside the file and unpack to exactly the size the table gives.

constexpr uint32_t kPackSignature = 0xFF647A65; // "ezd" 0xFF read little-endian
constexpr uint32_t kPackHeaderSize = 16;
// Name NUL, folder NUL and the four numbers: the smallest table record.
constexpr uint32_t kPackMinRecordSize = 18;

struct CZPackEntry {
    std::string name;   // lower-cased
    std::string folder; // lower-cased, "" or ending with a backslash
    uint32_t flags = 0;
    uint32_t offset = 0;
    uint32_t unpacked = 0;
    uint32_t packed = 0;
};

class CZPackFile {
public:
    // Reads the header and the table; a pack that fails to read keeps an
    // empty table and answers no lookup.
    explicit CZPackFile(const char* path);
    CZPackFile(const CZPackFile&) = delete;
    CZPackFile& operator=(const CZPackFile&) = delete;

    // True when the header and the table were read. The pack is found by the
    // name as given (a Windows name; case does not matter).
    bool ReadIndex(const char* path);

    // The index of the entry for `name` (a Windows name; case does not matter).
    // -1 when the file name is not in the pack. -2 when it occurs only in
    // other folders; *outIndex then holds the first such entry in the table.
    // Among entries with the same name and folder the last one wins.
    int Find(const char* name, int* outIndex) const;

    // The entry's bytes, exactly GetSize(index) of them (a block of at least
    // one byte even for an empty entry), or null with a log line when the
    // index, the entry's place in the file or its compressed data is bad.
    std::unique_ptr<uint8_t[]> Extract(int index) const;

    // Copies of the entry's strings; empty for an index outside the table.
    std::string GetName(int index) const;
    std::string GetFolder(int index) const;
    // The entry's unpacked size; 0 for an index outside the table.
    uint32_t GetSize(int index) const;
    int GetCount() const { return static_cast<int>(entries.size()); }

    // The header words as read.
    uint32_t signature = 0;
    uint32_t count = 0;
    uint32_t extent = 0;
    uint32_t total = 0;
    // The pack's name as the caller gave it; every extraction reopens it.
    std::string filename;
    std::vector<CZPackEntry> entries;
};
