/*
 * Reads a pack's header and entry table into memory once, then hands out single entries on
 * request. ReadIndex opens the pack by name, checks the signature, requires the recorded total to
 * equal the file's length and the table to fit inside the file, then parses each record into a
 * local list that replaces `entries` only when every record parses. Find matches a lower-cased
 * request against those entries. Extract reopens the file on each call, checks the entry against
 * the file's current length, and returns either the stored bytes or the zlib-uncompressed block.
 */
#include "core/pack.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/path_resolve.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <zlib.h>

namespace {

// Deflate cannot expand data by more than about 1032 to 1; an entry that
// claims more than that from its packed bytes is not believed, so a forged
// size never makes a large allocation.
constexpr uint64_t kMaxInflateRatio = 1032;
// An additive allowance on top of the ratio, so tiny packed sizes may still claim small outputs;
// for example, 10 packed bytes may claim up to 10 * 1032 + 1024 = 11344 unpacked bytes.
constexpr uint64_t kInflateSlack = 1024;

// Byte 0 is the least significant. It reads four bytes unchecked, so the caller must make sure
// they exist.
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The length of an open file, or -1.
int64_t FileLength(FILE* f)
{
    // The size comes from fstat on the descriptor behind the stream, so it is the file's length at
    // the moment of the call.
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0)
        return -1;
    return st.st_size;
}

// unique_ptr runs its deleter only on a non-null pointer, so fclose never sees null, and every
// early return in ReadIndex and Extract closes the pack.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

} // namespace

CZPackFile::CZPackFile(const char* path)
{
    // A null path is read as an empty name. A failed read is not reported here; it only leaves the
    // table empty.
    ReadIndex(path ? path : "");
}

bool CZPackFile::ReadIndex(const char* path)
{
    // `entries` is emptied first and replaced only at the end, so any failure leaves an empty
    // table. The header words may still hold what this attempt read.
    entries.clear();
    filename = path ? path : "";
    FilePtr file(OpenHostFileForRead(filename));
    if (!file)
        return false;
    // This is -1 when fstat fails, and the length check below then refuses the pack.
    const int64_t length = FileLength(file.get());

    uint8_t header[kPackHeaderSize];
    const size_t got = std::fread(header, 1, sizeof header, file.get());
    // The signature is tested as soon as four bytes are in, so a short file that is not a pack
    // gets the same message as a damaged header.
    if (got < 4 || ReadU32(header) != kPackSignature) {
        WriteLog("file corrupt !!!");
        return false;
    }
    signature = ReadU32(header);
    if (got < kPackHeaderSize || length < kPackHeaderSize) {
        WriteLog("file corrupt !!!");
        return false;
    }
    count = ReadU32(header + 4);
    extent = ReadU32(header + 8);
    total = ReadU32(header + 12);
    // The match must be exact: a pack with bytes appended or cut off is refused.
    if (int64_t(total) != length) {
        WriteLog("Wrong data size !!!");
        return false;
    }

    // The table is the E - 12 bytes after the header; it must lie in the
    // file and have room for the records it claims.
    if (extent < 12 || uint64_t(extent) - 12 > uint64_t(length) - kPackHeaderSize) {
        WriteLogParams("pack \"%s\": table of %u bytes does not fit the file", filename.c_str(), extent);
        return false;
    }
    // The check above tests extent < 12 before subtracting, so this cannot wrap. For example, E =
    // 112 gives a 100-byte table starting at offset 16.
    const uint32_t tableSize = extent - 12;
    // Every record needs at least 18 bytes, so the multiplication is done in 64 bits to bound
    // count before reserve. A 100-byte table allows at most 5 entries.
    if (uint64_t(count) * kPackMinRecordSize > tableSize) {
        WriteLogParams("pack \"%s\": %u entries do not fit a table of %u bytes", filename.c_str(), count,
                       tableSize);
        return false;
    }
    std::vector<uint8_t> table(tableSize);
    if (tableSize && std::fread(table.data(), 1, tableSize, file.get()) != tableSize) {
        WriteLogParams("pack \"%s\": cannot read the table", filename.c_str());
        return false;
    }

    std::vector<CZPackEntry> read;
    read.reserve(count);
    const uint8_t* p = table.data();
    const uint8_t* const end = p + tableSize;
    for (uint32_t i = 0; i < count; ++i) {
        CZPackEntry e;
        // Name first, then folder, each running up to the next NUL. memchr is bounded by `end`, so
        // a missing terminator refuses the pack instead of reading past the table.
        for (std::string* field : {&e.name, &e.folder}) {
            const void* nul = std::memchr(p, 0, size_t(end - p));
            if (!nul) {
                WriteLogParams("pack \"%s\": table record %u runs past the table", filename.c_str(), i);
                return false;
            }
            const auto* z = static_cast<const uint8_t*>(nul);
            field->assign(reinterpret_cast<const char*>(p), size_t(z - p));
            p = z + 1;
        }
        if (end - p < 16) {
            WriteLogParams("pack \"%s\": table record %u runs past the table", filename.c_str(), i);
            return false;
        }
        e.flags = ReadU32(p);
        e.offset = ReadU32(p + 4);
        e.unpacked = ReadU32(p + 8);
        e.packed = ReadU32(p + 12);
        p += 16;
        // Lower-cased in place so that Find, which lowers the request with Lower1251, can compare
        // exact bytes.
        StrLower1251(e.name.data());
        StrLower1251(e.folder.data());
        read.push_back(std::move(e));
    }
    entries = std::move(read);
    return true;
}

int CZPackFile::Find(const char* name, int* outIndex) const
{
    // The request is split after its last backslash, and the folder part keeps that backslash as
    // stored folders do. For example, "Data\Tex\Wall.bmp" gives folder "data\tex\" and file
    // "wall.bmp"; a request with no backslash matches only an empty folder.
    const std::string request = Lower1251(name ? name : "");
    const size_t slash = request.find_last_of('\\');
    std::string_view folder, file(request);
    if (slash != std::string::npos) {
        folder = file.substr(0, slash + 1);
        file = file.substr(slash + 1);
    }
    int result = -1;
    // The scan runs backwards, so the last exact match wins. Each name match overwrites *outIndex,
    // so on -2 it holds the earliest one: with name matches at 2 and 7, both in other folders, the
    // result is -2 and *outIndex is 2.
    for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i) {
        const CZPackEntry& e = entries[size_t(i)];
        if (e.name != file)
            continue;
        result = -2;
        if (outIndex)
            *outIndex = i;
        if (e.folder == folder)
            return i;
    }
    return result;
}

std::unique_ptr<uint8_t[]> CZPackFile::Extract(int index) const
{
    if (index < 0 || size_t(index) >= entries.size()) {
        WriteLog("number too big !!!");
        return nullptr;
    }
    const CZPackEntry& e = entries[size_t(index)];
    FilePtr file(OpenHostFileForRead(filename));
    if (!file)
        return nullptr;
    // The pack is measured again: it may have changed since its table was read.
    const int64_t length = FileLength(file.get());
    const bool stored = e.flags == 0;
    const uint32_t onDisk = stored ? e.unpacked : e.packed;
    // The sum is taken in 64 bits so offset plus size cannot wrap past the length.
    if (length < 0 || uint64_t(e.offset) + onDisk > uint64_t(length)) {
        WriteLogParams("pack \"%s\": entry %s%s lies outside the file", filename.c_str(), e.folder.c_str(),
                       e.name.c_str());
        return nullptr;
    }
    // For example, 100 packed bytes may claim at most 104224 unpacked bytes.
    if (!stored && uint64_t(e.unpacked) > uint64_t(e.packed) * kMaxInflateRatio + kInflateSlack) {
        WriteLogParams("pack \"%s\": entry %s%s cannot unpack to %u bytes from %u", filename.c_str(),
                       e.folder.c_str(), e.name.c_str(), e.unpacked, e.packed);
        return nullptr;
    }
    if (std::fseek(file.get(), long(e.offset), SEEK_SET) != 0) {
        WriteLogParams("pack \"%s\": cannot read entry %s%s", filename.c_str(), e.folder.c_str(), e.name.c_str());
        return nullptr;
    }

    // The block is at least one byte, so an empty entry still yields a non-null block. With
    // nothrow, a failed allocation gives a log line and null instead of an exception.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[e.unpacked ? e.unpacked : 1]);
    if (!block) {
        WriteLog("not enough memory");
        return nullptr;
    }
    if (stored) {
        if (std::fread(block.get(), 1, e.unpacked, file.get()) != e.unpacked) {
            WriteLogParams("pack \"%s\": cannot read entry %s%s", filename.c_str(), e.folder.c_str(),
                           e.name.c_str());
            return nullptr;
        }
        return block;
    }

    std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[e.packed ? e.packed : 1]);
    if (!packed) {
        WriteLog("not enough memory");
        return nullptr;
    }
    if (std::fread(packed.get(), 1, e.packed, file.get()) != e.packed) {
        WriteLogParams("pack \"%s\": cannot read entry %s%s", filename.c_str(), e.folder.c_str(), e.name.c_str());
        return nullptr;
    }
    // All the packed bytes are in memory by now, so the pack is closed before decompression.
    file.reset();
    // On input this is the block's capacity; uncompress overwrites it with the number of bytes
    // written.
    uLongf outLength = e.unpacked;
    const int rc = uncompress(block.get(), &outLength, packed.get(), e.packed);
    switch (rc) {
    case Z_OK:
        break;
    case Z_MEM_ERROR:
        WriteLog("not enough memory");
        return nullptr;
    case Z_BUF_ERROR:
        WriteLog("enough room in the output buffer");
        return nullptr;
    case Z_DATA_ERROR:
        WriteLog("input data was corrupted");
        return nullptr;
    default:
        WriteLogParams("pack \"%s\": entry %s%s: zlib error %d", filename.c_str(), e.folder.c_str(),
                       e.name.c_str(), rc);
        return nullptr;
    }
    // A stream that ends early would leave the rest of the block undefined
    // while the caller takes the table's size as the file's size.
    if (outLength != e.unpacked) {
        WriteLogParams("pack \"%s\": entry %s%s unpacked to %lu bytes instead of %u", filename.c_str(),
                       e.folder.c_str(), e.name.c_str(), static_cast<unsigned long>(outLength), e.unpacked);
        return nullptr;
    }
    return block;
}

std::string CZPackFile::GetName(int index) const
{
    // GetName, GetFolder and GetSize read only the kept table and never reopen the pack.
    if (index < 0 || size_t(index) >= entries.size())
        return {};
    return entries[size_t(index)].name;
}

std::string CZPackFile::GetFolder(int index) const
{
    if (index < 0 || size_t(index) >= entries.size())
        return {};
    return entries[size_t(index)].folder;
}

uint32_t CZPackFile::GetSize(int index) const
{
    if (index < 0 || size_t(index) >= entries.size())
        return 0;
    return entries[size_t(index)].unpacked;
}
