/*
 * Builds a pack file in the layout CZPackFile reads, from files held in memory, and can gather
 * those files from a folder tree. WritePackFile first plans every entry: it checks names, makes
 * folders end in a backslash, deflates when asked and sums the table size, so every data offset is
 * known before the header is built. It then writes the header, table and data to a temporary file
 * and renames it over the target. CollectPackFolder turns a directory tree into name, folder and
 * data records in sorted path order, and PackFolder chains the two.
 */
#include "core/pack_writer.h"

#include "core/pack.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <zlib.h>

namespace {

// Appends the value little-endian, the order the reader's ReadU32 expects.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 24));
}

// Overwrites four bytes that PutU32 placeholders already reserved. It is used for the extent and
// the total, which are known only after the table is built.
void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
    out[at + 2] = uint8_t(v >> 16);
    out[at + 3] = uint8_t(v >> 24);
}

// Returns false so callers can write `return Fail(...)`. A null error pointer just drops the text.
bool Fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

// compressBound gives the worst-case size, so one compress2 call always has room; out is then
// trimmed to the real length. The result is a single zlib stream, which the reader's uncompress
// takes whole.
bool Deflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    uLongf size = compressBound(uLong(in.size()));
    out.resize(size);
    if (compress2(out.data(), &size, in.data(), uLong(in.size()), Z_BEST_COMPRESSION) != Z_OK)
        return false;
    out.resize(size);
    return true;
}

} // namespace

bool WritePackFile(const std::string& hostPath, const std::vector<PackWriterFile>& files,
                   PackCompression compression, std::string* error)
{
    struct Planned {
        std::string folder;
        uint32_t flags = 0;
        std::vector<uint8_t> packed; // the bytes to store when compressed
    };
    std::vector<Planned> plan(files.size());
    uint64_t tableSize = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const PackWriterFile& f = files[i];
        // A NUL would cut the record short. A backslash is refused because Find splits the request
        // at its last backslash, so such a name could never be found.
        if (f.name.empty() || f.name.find('\0') != std::string::npos || f.name.find('\\') != std::string::npos)
            return Fail(error, "unusable file name \"" + f.name + "\"");
        Planned& p = plan[i];
        p.folder = f.folder;
        // For example, "tex" becomes "tex\". An empty folder stays empty and is matched by
        // requests without a backslash.
        if (!p.folder.empty() && p.folder.back() != '\\')
            p.folder += '\\';
        if (p.folder.find('\0') != std::string::npos)
            return Fail(error, "unusable folder name for \"" + f.name + "\"");
        if (f.data.size() > UINT32_MAX)
            return Fail(error, "\"" + f.name + "\" is larger than 4 GB");
        if (compression != PackCompression::Store) {
            if (!Deflate(f.data, p.packed))
                return Fail(error, "cannot compress \"" + f.name + "\"");
            // Deflate mode marks every entry compressed. Any other non-Store mode keeps the
            // compressed bytes only when they are smaller, and otherwise drops them and stores the
            // file plainly.
            if (compression == PackCompression::Deflate || p.packed.size() < f.data.size())
                p.flags = 1;
            else
                p.packed.clear();
        }
        // Each record is the name, a NUL, the folder, a NUL and four 32-bit numbers. For example,
        // "a.txt" in "tex\" takes 6 + 5 + 16 = 27 bytes.
        tableSize += f.name.size() + 1 + p.folder.size() + 1 + 16;
    }

    std::vector<uint8_t> head;
    head.reserve(size_t(std::min<uint64_t>(tableSize, UINT32_MAX)) + kPackHeaderSize);
    PutU32(head, kPackSignature);
    PutU32(head, uint32_t(files.size()));
    PutU32(head, 0); // extent, below
    PutU32(head, 0); // total, at the end
    // Data starts right after the header and table, and every offset written is absolute.
    uint64_t offset = kPackHeaderSize + tableSize;
    for (size_t i = 0; i < files.size(); ++i) {
        const PackWriterFile& f = files[i];
        const Planned& p = plan[i];
        head.insert(head.end(), f.name.begin(), f.name.end());
        head.push_back(0);
        head.insert(head.end(), p.folder.begin(), p.folder.end());
        head.push_back(0);
        const uint64_t stored = p.flags ? p.packed.size() : f.data.size();
        // This is checked before the offset is written, so every offset and the final total fit in
        // 32 bits.
        if (offset + stored > UINT32_MAX)
            return Fail(error, "the pack would be larger than 4 GB");
        PutU32(head, p.flags);
        PutU32(head, uint32_t(offset));
        PutU32(head, uint32_t(f.data.size()));
        // Stored entries record a packed size of 0; the reader uses the unpacked size whenever
        // flags is 0.
        PutU32(head, uint32_t(p.flags ? p.packed.size() : 0));
        offset += stored;
    }
    // For example, a 27-byte table gives an extent of 39.
    SetU32(head, 8, uint32_t(tableSize + 12));
    // The total is the final offset, which is the file's length, and the reader requires that
    // match.
    SetU32(head, 12, uint32_t(offset));

    // Writing the whole pack under a process-specific name and renaming it afterwards means a pack
    // already at hostPath is replaced only once the new one is complete.
    const std::string temp = hostPath + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return Fail(error, "cannot create \"" + temp + "\"");
        out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        for (size_t i = 0; i < files.size(); ++i) {
            const std::vector<uint8_t>& bytes = plan[i].flags ? plan[i].packed : files[i].data;
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        // The flush comes before the state check so that failures in buffered writes are caught. A
        // partly written temporary file is removed.
        out.flush();
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return Fail(error, "cannot write \"" + temp + "\"");
        }
    }
    if (std::rename(temp.c_str(), hostPath.c_str()) != 0) {
        std::remove(temp.c_str());
        return Fail(error, "cannot rename \"" + temp + "\" to \"" + hostPath + "\"");
    }
    return true;
}

bool CollectPackFolder(const std::string& folderHostPath, std::vector<PackWriterFile>& files, std::string* error,
                       const std::string& skipHostPath)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root(folderHostPath);
    if (!fs::is_directory(root, ec))
        return Fail(error, "\"" + folderHostPath + "\" is not a folder");
    std::vector<fs::path> found;
    // The skip path is honoured only when it exists. It is compared with fs::equivalent, so a
    // differently spelled path to the pack still matches and an older pack inside the folder is
    // not packed into the new one.
    const bool skipping = !skipHostPath.empty() && fs::exists(skipHostPath, ec);
    // An iteration error ends the loop, and ec is checked once the loop has finished.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        std::error_code same;
        if (skipping && fs::equivalent(it->path(), skipHostPath, same))
            continue;
        found.push_back(it->path());
    }
    if (ec)
        return Fail(error, "cannot list \"" + folderHostPath + "\": " + ec.message());
    // Sorting makes the table order independent of the order the directory listing returns.
    std::sort(found.begin(), found.end());
    for (const fs::path& path : found) {
        PackWriterFile f;
        f.name = path.filename().string();
        // The folder is the path relative to the root, joined with backslashes. For example,
        // root/tex/walls/a.bmp gives "tex\walls\"; a file directly in the root yields ".", which
        // is skipped, so its folder is empty.
        for (const fs::path& part : path.parent_path().lexically_relative(root)) {
            if (part == ".")
                continue;
            f.folder += part.string();
            f.folder += '\\';
        }
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return Fail(error, "cannot read \"" + path.string() + "\"");
        f.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        files.push_back(std::move(f));
    }
    return true;
}

bool PackFolder(const std::string& folderHostPath, const std::string& packHostPath, PackCompression compression,
                std::string* error)
{
    std::vector<PackWriterFile> files;
    // The pack's own path is passed as the skip path, so a pack written inside the folder does not
    // include itself.
    if (!CollectPackFolder(folderHostPath, files, error, packHostPath))
        return false;
    return WritePackFile(packHostPath, files, compression, error);
}
