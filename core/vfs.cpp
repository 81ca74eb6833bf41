/*
 * Gives the program one by-name way to read files from a global list of sources: folders, packs
 * and single disk files. Registration calls append to `rcList` under the engine lock.
 * `CZFile::FindSource` probes the recent-source table, then every source, and stores the hit's
 * number in `m_source`. `Open` runs that lookup itself and then, by the source's kind, either
 * keeps a host stream or extracts the pack entry into one memory block. `Read`, `Seek` and `Tell`
 * then work on whichever of the two the handle holds.
 */
#include "core/vfs.h"

#include "core/cp1251.h"
#include "core/engine_lock.h"
#include "core/log.h"
#include "core/path_resolve.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

std::vector<CZFileSource> rcList;
int32_t g_rcListMru[3] = {-1, -1, -1};

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A null path is treated as an empty one, so registering a null folder yields the source path
// "\\".
std::string LowerPath(const char* path)
{
    return Lower1251(path ? path : "");
}

// "%s\%s": the source's path (already ending with a backslash), a backslash
// and the name. The doubled backslash is harmless on the way to the host.
std::string JoinSourcePath(const std::string& folder, const char* name)
{
    std::string joined = folder;
    joined += '\\';
    joined += name;
    return joined;
}

// A pack answers a bare request for a file it holds in another folder only
// when some folder source stands for that folder: its first backslash is at
// position 0 or 1 (".\textures\" or "\textures\") and the rest equals the
// entry's folder. The number of the first such source, or -1.
int QualifyingPathSource(const std::string& entryFolder)
{
    for (size_t i = 0; i < rcList.size(); ++i) {
        const CZFileSource& s = rcList[i];
        if (s.kind != CZFileSource::PATH)
            continue;
        // A PATH source always ends with a backslash, but `find` returning npos would also be
        // rejected by the `> 1` test.
        const size_t slash = s.path.find('\\');
        if (slash > 1)
            continue;
        if (std::string_view(s.path).substr(slash + 1) == entryFolder)
            return static_cast<int>(i);
    }
    return -1;
}

// The entry a pack gives for `name` under the folder rule above, or -1.
int PackEntryFor(const CZPackFile& pack, const char* name)
{
    // Only a -2 result from `Find` is taken as the name existing under another folder, with
    // `other` then naming that entry; any other negative result is a miss.
    int other = -1;
    const int found = pack.Find(name, &other);
    if (found >= 0)
        return found;
    if (found == -2 && QualifyingPathSource(pack.GetFolder(other)) >= 0)
        return other;
    return -1;
}

bool SizeOf(FILE* f, uint32_t& size)
{
    struct stat st {};
    // Negative sizes and sizes above 4 GB fail here, so `m_size` always fits its 32-bit field.
    if (::fstat(fileno(f), &st) != 0 || st.st_size < 0 || uint64_t(st.st_size) > UINT32_MAX)
        return false;
    size = uint32_t(st.st_size);
    return true;
}

} // namespace

int AddPathSource(const char* path)
{
    Lock guard(EngineLock());
    std::string lowered = LowerPath(path);
    // For example "Data\\Tex" becomes "data\\tex\\", and an empty path becomes "\\".
    if (lowered.empty() || lowered.back() != '\\')
        lowered += '\\';
    for (size_t i = 0; i < rcList.size(); ++i)
        if (rcList[i].kind == CZFileSource::PATH && rcList[i].path == lowered)
            return static_cast<int>(i);
    CZFileSource& s = rcList.emplace_back();
    s.kind = CZFileSource::PATH;
    s.path = std::move(lowered);
    return static_cast<int>(rcList.size() - 1);
}

int AddPackFileSource(const char* path)
{
    Lock guard(EngineLock());
    std::string lowered = LowerPath(path);
    for (size_t i = 0; i < rcList.size(); ++i)
        if (rcList[i].kind == CZFileSource::PACKFILE && rcList[i].path == lowered)
            return static_cast<int>(i);
    // The pack is opened with the path as given, while duplicates are matched on the lower-cased
    // copy.
    auto pack = std::make_unique<CZPackFile>(path ? path : "");
    CZFileSource& s = rcList.emplace_back();
    s.kind = CZFileSource::PACKFILE;
    s.path = std::move(lowered);
    s.pack = std::move(pack);
    return static_cast<int>(rcList.size() - 1);
}

int AddDiskFileSource(const char* path)
{
    Lock guard(EngineLock());
    // No duplicate check: the same file registered twice gets two numbers.
    CZFileSource& s = rcList.emplace_back();
    s.kind = CZFileSource::DISKFILE;
    s.path = LowerPath(path);
    return static_cast<int>(rcList.size() - 1);
}

void TruncateFileSources(int count)
{
    Lock guard(EngineLock());
    if (count < 0)
        count = 0;
    // Shrinking destroys the removed sources, and with them their packs. Stale entries in
    // `g_rcListMru` stay and are only caught by `FindSource`'s bounds check, or probed as whatever
    // source later takes that number.
    rcList.resize(size_t(count));
    rcList.shrink_to_fit();
    for (const CZFileSource& s : rcList)
        WriteLog(s.path.c_str());
}

CZFile::~CZFile()
{
    Close();
}

int CZFile::ProbeSource(int index, const char* name)
{
    Lock guard(EngineLock());
    // With a null or empty name, `strstr` matches every DISKFILE source.
    if (!name)
        name = "";
    if (index < 0 || size_t(index) >= rcList.size()) {
        WriteLogParams("ERROR: %i >= size of rcList(%s)", index, name);
        return 0;
    }
    const CZFileSource& s = rcList[size_t(index)];
    bool found = false;
    switch (s.kind) {
    case CZFileSource::DISKFILE:
        // The path is lower-cased but the name is not, so "a.txt" matches "data\\a.txt" while
        // "A.txt" does not.
        found = std::strstr(s.path.c_str(), name) != nullptr;
        break;
    case CZFileSource::PACKFILE:
        found = s.pack && PackEntryFor(*s.pack, name) >= 0;
        break;
    case CZFileSource::PATH:
        // A folder holds the name only if the host file actually opens; the probe closes it again
        // at once.
        if (FILE* f = OpenHostFileForRead(JoinSourcePath(s.path, name))) {
            std::fclose(f);
            found = true;
        }
        break;
    default:
        break;
    }
    if (!found)
        return 0;
    // `m_source` changes only on a hit, so a miss leaves the previous number in place.
    m_source = index;
    return 1;
}

int CZFile::FindSource(const char* name)
{
    Lock guard(EngineLock());
    for (int slot = 0; slot < 3; ++slot) {
        const int32_t number = g_rcListMru[slot];
        if (number < 0 || size_t(number) >= rcList.size())
            continue;
        if (ProbeSource(number, name)) {
            // A swap, not a rotation: a hit in slot 2 turns [a,b,c] into [c,b,a].
            std::swap(g_rcListMru[slot], g_rcListMru[0]);
            return 1;
        }
    }
    // This scan probes again the recent sources that just failed.
    for (size_t i = 0; i < rcList.size(); ++i) {
        if (ProbeSource(static_cast<int>(i), name)) {
            // Shifts the table down, so a hit on source i turns [a,b,c] into [i,a,b].
            g_rcListMru[2] = g_rcListMru[1];
            g_rcListMru[1] = g_rcListMru[0];
            g_rcListMru[0] = static_cast<int32_t>(i);
            return 1;
        }
    }
    return 0;
}

bool CZFile::OpenPackEntry(const CZPackFile& pack, int index)
{
    // `Open` has already called `Close`, so a failed extraction leaves the handle closed.
    std::unique_ptr<uint8_t[]> block = pack.Extract(index);
    if (!block)
        return false;
    m_block = std::move(block);
    m_size = pack.GetSize(index);
    m_name = pack.GetName(index);
    m_position = 0;
    m_mode = PACKED;
    return true;
}

void CZFile::Open(const char* name)
{
    Close();
    if (!name)
        return;
    Lock guard(EngineLock());
    // `Open` does its own lookup, so a caller that ran `FindSource` first (as `ReadWholeFile`
    // does) searches twice.
    if (!FindSource(name) || m_source < 0 || size_t(m_source) >= rcList.size())
        return;
    const CZFileSource& s = rcList[size_t(m_source)];
    switch (s.kind) {
    case CZFileSource::DISKFILE:
    case CZFileSource::PATH: {
        const bool disk = s.kind == CZFileSource::DISKFILE;
        FILE* f = OpenHostFileForRead(disk ? std::string(name) : JoinSourcePath(s.path, name));
        if (!f)
            return;
        uint32_t size = 0;
        if (!SizeOf(f, size)) {
            std::fclose(f);
            return;
        }
        m_stream = f;
        m_size = size;
        m_position = 0;
        m_mode = disk ? DISKFILE : PATH;
        m_name = name;
        return;
    }
    case CZFileSource::PACKFILE:
        if (s.pack) {
            const int index = PackEntryFor(*s.pack, name);
            if (index >= 0)
                OpenPackEntry(*s.pack, index);
        }
        return;
    default:
        return;
    }
}

size_t CZFile::Read(void* buffer, size_t count)
{
    // A zero-size file reads nothing even while it is open.
    if (m_size == 0 || !IsOpen() || !buffer)
        return 0;
    if (m_mode == PACKED) {
        if (m_position >= m_size)
            return 0;
        const size_t n = std::min<size_t>(count, m_size - m_position);
        std::memcpy(buffer, m_block.get() + m_position, n);
        m_position += uint32_t(n);
        return n;
    }
    // Disk reads are bounded only by the stream itself; `m_position` is not used for them.
    return std::fread(buffer, 1, count, m_stream);
}

int CZFile::Seek(long offset, int whence)
{
    if (m_size == 0 || !IsOpen())
        return -1;
    if (m_mode == DISKFILE || m_mode == PATH)
        return std::fseek(m_stream, offset, whence);
    if (m_mode != PACKED)
        return 0;
    // Positions wrap like the 32-bit position they are; a negative result
    // lands far past the end and reads nothing.
    const uint32_t delta = static_cast<uint32_t>(offset);
    switch (whence) {
    case SEEK_SET:
        m_position = delta;
        break;
    case SEEK_CUR:
        m_position += delta;
        break;
    case SEEK_END:
        // Example: with size 10, SEEK_END and offset -1, delta is 0xFFFFFFFF and the sum wraps to
        // 9, so the result is 1.
        m_position = m_size + delta;
        break;
    default:
        return -1;
    }
    return m_position < m_size ? 1 : 0;
}

long CZFile::Tell() const
{
    if (m_mode == DISKFILE || m_mode == PATH)
        return m_stream ? std::ftell(m_stream) : 0;
    if (m_mode == PACKED)
        return long(m_position);
    return 0;
}

void CZFile::Close()
{
    if (m_stream)
        std::fclose(m_stream);
    // `m_name` and `m_source` are not reset and keep the last open's values.
    m_stream = nullptr;
    m_block.reset();
    m_size = 0;
    m_position = 0;
    m_mode = CLOSED;
}

bool ReadWholeFile(const char* name, std::vector<char>& out)
{
    out.clear();
    CZFile file;
    if (!file.FindSource(name))
        return false;
    file.Open(name);
    if (!file.IsOpen())
        return false;
    const uint32_t size = file.GetSize();
    // One extra byte is reserved for the terminator.
    out.resize(size_t(size) + 1);
    const size_t got = file.Read(out.data(), size);
    // Shrinks to the bytes actually read, so a short read still ends with its zero byte directly
    // after the data.
    out.resize(got + 1);
    out[got] = '\0';
    file.Close();
    return true;
}
