/*
 * Validates a compiled script image, copies it into the script arena, and also writes such images.
 * ParseImage walks the header, chunk list, export and import tables and initial-data records
 * through Reader, whose reads are all bounds-checked against the image size. It fills the scScript
 * copies that later code reads instead of the bytes. scLoad_Image parses before taking arena
 * space, and scFree_Script with the user count decides when the record and its block go.
 * scImageBuilder lays the sections out in the order ParseImage walks them and writes the header
 * last.
 */
#include "duravo/scvr/src/image.h"

#include "duravo/scvr/src/arena.h"

#include "core/log.h"

#include <cstring>

namespace {

// Rounds n up to a multiple of 4, e.g. 5 becomes 8 and 8 stays 8.
uint32_t Align4(uint64_t n) { return uint32_t((n + 3) & ~uint64_t(3)); }

uint32_t ReadWord(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Reads the validated parts of an image; false with `why` set on any fault.
class Reader {
public:
    Reader(const uint8_t* bytes, uint32_t size) : b_(bytes), size_(size) {}

    bool Word(uint64_t at, uint32_t& out) const
    {
        // at is 64-bit, so at + 4 cannot wrap past the size test.
        if (at + 4 > size_)
            return false;
        out = ReadWord(b_ + at);
        return true;
    }

    // A NUL-terminated name at `at`; `next` is the padded position after it.
    bool Name(uint64_t at, std::string& out, uint64_t& next) const
    {
        if (at >= size_)
            return false;
        // The search is bounded by the bytes left, so a name without a NUL fails instead of
        // reading past the image.
        const void* nul = std::memchr(b_ + at, 0, size_ - at);
        if (!nul)
            return false;
        const size_t len = static_cast<const uint8_t*>(nul) - (b_ + at);
        out.assign(reinterpret_cast<const char*>(b_ + at), len);
        // E.g. a name "ab" at 20 has its NUL at 22, so next is Align4(23) = 24.
        next = Align4(at + len + 1);
        return true;
    }

private:
    const uint8_t* b_;
    uint32_t size_;
};

bool Fail(const char* why)
{
    WriteLogParams("Invalid script image: %s.", why);
    return false;
}

bool ParseImage(const uint8_t* b, uint32_t size, scScript& s)
{
    Reader r(b, size);
    // Reading the header unchecked relies on scLoad_Image having required size >= kScHeaderBytes.
    for (uint32_t i = 0; i < kScHeaderWords; ++i)
        s.header[i] = ReadWord(b + 4 * i);
    const uint32_t* h = s.header;
    if (h[scHW_TotalSize] != size)
        return Fail("the size word does not match the image");
    // Ends are summed in 64 bits so a huge offset plus size cannot wrap to a small value.
    const uint64_t codeEnd = uint64_t(h[scHW_Code]) + h[scHW_CodeSize];
    const uint64_t constEnd = uint64_t(h[scHW_Constants]) + h[scHW_ConstSize];
    // Tables are only checked to start inside the image; their entries are bounded by Reader as
    // they are read.
    if (h[scHW_Chunks] < kScHeaderBytes || codeEnd > size || constEnd > size || h[scHW_Exports] >= size ||
        h[scHW_Imports] >= size || h[scHW_InitData] >= size)
        return Fail("a section lies outside the image");
    if (h[scHW_DataExtra] > kScMaxSegmentBytes || h[scHW_DataSize] > kScMaxSegmentBytes ||
        h[scHW_StackSize] > kScMaxSegmentBytes)
        return Fail("the data or stack size is too large");
    s.codeOffset = h[scHW_Code];
    s.codeSize = h[scHW_CodeSize];
    s.constOffset = h[scHW_Constants];
    s.constSize = h[scHW_ConstSize];
    s.dataExtra = h[scHW_DataExtra];
    s.dataSize = h[scHW_DataSize];
    s.stackSize = h[scHW_StackSize];
    s.initCode = h[scHW_InitCode];
    s.exitCode = h[scHW_ExitCode];

    // Chunks: TITL and AUTH are kept; unknown tags are skipped.
    uint64_t at = Align4(h[scHW_Chunks]);
    for (;;) {
        uint32_t tag, len;
        if (!r.Word(at, tag))
            return Fail("the chunk list has no end");
        if (std::memcmp(&tag, "END!", 4) == 0)
            break;
        // A chunk's length covers its payload only; the 8 bytes of tag and length are added here
        // and in the step below.
        if (!r.Word(at + 4, len) || at + 8 + len > size)
            return Fail("a chunk runs past the image");
        const char* payload = reinterpret_cast<const char*>(b + at + 8);
        // strnlen stops at the first NUL in the payload, so padding is not part of the text.
        const std::string text(payload, strnlen(payload, len));
        // Only the first TITL counts; an empty AUTH leaves author empty, so a later AUTH chunk can
        // still fill it.
        if (std::memcmp(&tag, "TITL", 4) == 0 && !s.hasTitle) {
            s.hasTitle = true;
            s.title = text;
        } else if (std::memcmp(&tag, "AUTH", 4) == 0 && s.author.empty()) {
            s.author = text;
        }
        at += 8 + uint64_t(len);
    }

    // Export table.
    at = h[scHW_Exports];
    for (;;) {
        scExportEntry e;
        uint64_t next;
        if (!r.Name(at, e.name, next))
            return Fail("the export table has no end");
        if (e.name.empty())
            break;
        if (!r.Word(next, e.value) || !r.Word(next + 4, e.second))
            return Fail("an export entry runs past the image");
        // E.g. "main" at 100 gives next 108: value at 108, second at 112, the next entry at 116.
        e.valueOffset = uint32_t(next);
        s.exports.push_back(std::move(e));
        at = next + 8;
    }

    // Import table.
    s.importOffset = h[scHW_Imports];
    at = s.importOffset;
    for (;;) {
        scImportEntry e;
        uint64_t next;
        uint32_t slotWord;
        if (!r.Name(at, e.name, next))
            return Fail("the import table has no end");
        if (e.name.empty()) {
            // importBytes runs from the table start to the closing empty name, so it spans every
            // slot; CopyImport operands are checked against it.
            s.importBytes = uint32_t(at - s.importOffset);
            break;
        }
        // The slot word is read only to prove it lies inside the image; instance creation
        // overwrites it with the resolved address.
        if (!r.Word(next, slotWord) || !r.Word(next + 4, e.second))
            return Fail("an import entry runs past the image");
        e.slot = uint32_t(next - s.importOffset);
        s.imports.push_back(std::move(e));
        at = next + 8;
    }

    // Initial-data records (packed, ended by a record of length 0).
    at = h[scHW_InitData];
    for (;;) {
        scInitRecord rec;
        uint32_t len;
        if (!r.Word(at, rec.dest) || !r.Word(at + 4, len))
            return Fail("the initial-data list has no end");
        // Read as signed: positive means literal bytes follow, zero ends the list, negative is a
        // relocation kind.
        rec.length = int32_t(len);
        at += 8;
        if (rec.length == 0)
            break;
        // Address relocations write one 4-byte word at dest.
        uint64_t destBytes = 4;
        if (rec.length > 0) {
            if (at + len > size)
                return Fail("initial data runs past the image");
            rec.literal = uint32_t(at);
            destBytes = len;
            at += len;
        } else {
            if (!r.Word(at, rec.operand))
                return Fail("a relocation runs past the image");
            at += 4;
            if (rec.length == scINIT_CopyGlobal || rec.length == scINIT_CopyImport) {
                if (!r.Word(at, rec.count))
                    return Fail("a relocation runs past the image");
                at += 4;
                destBytes = rec.count;
                if (rec.length == scINIT_CopyGlobal && uint64_t(rec.operand) + rec.count > s.dataSize)
                    return Fail("a relocation copies from outside the global data");
                if (rec.length == scINIT_CopyImport && uint64_t(rec.operand) + 4 > s.importBytes)
                    return Fail("a relocation names no import slot");
            } else if (rec.length != scINIT_DataAddress && rec.length != scINIT_ConstAddress) {
                return Fail("unknown initial-data relocation");
            }
        }
        // Every record must write inside dataSize, which lets instance creation copy without
        // checking again.
        if (uint64_t(rec.dest) + destBytes > s.dataSize)
            return Fail("initial data lies outside the global data");
        s.initData.push_back(rec);
    }
    return true;
}

void Put32(std::vector<uint8_t>& v, uint32_t w)
{
    const size_t at = v.size();
    v.resize(at + 4);
    std::memcpy(v.data() + at, &w, 4);
}

void PutName(std::vector<uint8_t>& v, const std::string& name)
{
    v.insert(v.end(), name.begin(), name.end());
    v.push_back(0);
    // Pads with at least one NUL to a multiple of 4: "ab" takes 4 bytes, "abcd" takes 8.
    while (v.size() % 4)
        v.push_back(0);
}

void PutChunk(std::vector<uint8_t>& v, const char* tag, const std::string& text)
{
    v.insert(v.end(), tag, tag + 4);
    // The length equals what PutName writes, e.g. "Untitled" (8 characters) gives 12, so
    // ParseImage steps exactly onto the next chunk.
    Put32(v, Align4(text.size() + 1));
    PutName(v, text);
}

} // namespace

scScript* scLoad_Image(const void* bytes, uint32_t size)
{
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    // Anything without both magic words is refused without a log line.
    if (!b || size < kScHeaderBytes || ReadWord(b) != kScMagicScvr || ReadWord(b + 4) != kScMagicVCPU)
        return nullptr;
    if (size > kScMaxImageBytes) {
        Fail("the image is too large");
        return nullptr;
    }
    auto* s = new scScript;
    if (!ParseImage(b, size, *s)) {
        delete s;
        return nullptr;
    }
    s->address = scArenaAlloc(size);
    if (!s->address) {
        delete s;
        return nullptr;
    }
    s->size = size;
    // The bytes are copied, so the caller's buffer is not needed after the call.
    std::memcpy(scArenaPtr(s->address, size), b, size);
    return s;
}

void scFree_Script(scScript* script)
{
    // A second call, or a call on null, does nothing.
    if (!script || script->released)
        return;
    script->released = true;
    // With users left, the last sciScript_DropUser frees the record.
    if (script->users > 0)
        return;
    scArenaFree(script->address);
    delete script;
}

void sciScript_AddUser(scScript* script) { ++script->users; }

void sciScript_DropUser(scScript* script)
{
    // Frees only when the last user goes after scFree_Script was called.
    if (--script->users > 0 || !script->released)
        return;
    scArenaFree(script->address);
    delete script;
}

uint32_t scGet_Chunk(const scScript* script, const char* tag)
{
    if (!script || !tag || std::strlen(tag) != 4)
        return 0;
    // The walk reads the arena copy of the bytes, not the parsed fields.
    const uint8_t* b = scScript_Bytes(script);
    if (!b)
        return 0;
    uint64_t at = Align4(script->header[scHW_Chunks]);
    while (at + 4 <= script->size) {
        // The length word is read only after checking that it lies inside the image.
        if (std::memcmp(b + at, "END!", 4) == 0 || at + 8 > script->size)
            return 0;
        const uint32_t len = ReadWord(b + at + 4);
        if (std::memcmp(b + at, tag, 4) == 0)
            return uint32_t(at + 8);
        at += 8 + uint64_t(len);
    }
    return 0;
}

const char* scGet_Title(const scScript* script)
{
    return script && script->hasTitle ? script->title.c_str() : nullptr;
}

uint32_t scImageBuilder::ImportSlot(size_t index) const
{
    uint32_t at = 0;
    for (size_t i = 0; i < imports.size(); ++i) {
        // Follows Build's layout of padded name, slot word, second word. With imports "f" and
        // "gh", slot 0 is at 4 and slot 1 at 16. A padded name takes at least 4 bytes, so no slot
        // is 0 and 0 means the index is out of range.
        const uint32_t slot = at + Align4(imports[i].name.size() + 1);
        if (i == index)
            return slot;
        at = slot + 8;
    }
    return 0;
}

void scImageBuilder::AddInitBytes(uint32_t dest, const void* bytes, uint32_t length)
{
    Put32(initData, dest);
    Put32(initData, length);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // Literal bytes are not padded; ParseImage steps over exactly length bytes.
    initData.insert(initData.end(), p, p + length);
}

void scImageBuilder::AddInitReloc(uint32_t dest, int32_t kind, uint32_t operand, uint32_t count)
{
    Put32(initData, dest);
    // The kind goes into the length word as its negative value.
    Put32(initData, uint32_t(kind));
    Put32(initData, operand);
    if (kind == scINIT_CopyGlobal || kind == scINIT_CopyImport)
        Put32(initData, count);
}

std::vector<uint8_t> scImageBuilder::Build() const
{
    // The header starts as zeros and is overwritten at the end, once every section offset is
    // known.
    std::vector<uint8_t> v(kScHeaderBytes, 0);
    uint32_t h[kScHeaderWords] = {};
    h[scHW_Magic0] = kScMagicScvr;
    h[scHW_Magic1] = kScMagicVCPU;
    h[scHW_Version] = kScImageVersion;
    h[scHW_Chunks] = kScHeaderBytes;
    h[scHW_DataExtra] = 0;
    h[scHW_StackSize] = stackSize;
    h[scHW_InitCode] = initCode;
    h[scHW_ExitCode] = exitCode;
    h[scHW_EOH] = kScTagEOH;

    PutChunk(v, "TITL", title);
    PutChunk(v, "AUTH", author);
    v.insert(v.end(), {'E', 'N', 'D', '!'});

    h[scHW_Exports] = uint32_t(v.size());
    for (const Export& e : exports) {
        PutName(v, e.name);
        Put32(v, e.value);
        Put32(v, e.second);
    }
    // An empty name ends the table; the one after the imports ends that table.
    PutName(v, "");

    h[scHW_Imports] = uint32_t(v.size());
    for (const Import& i : imports) {
        PutName(v, i.name);
        // Left 0; each instance creation writes the resolved address here.
        Put32(v, 0);
        Put32(v, i.second);
    }
    PutName(v, "");

    h[scHW_Code] = uint32_t(v.size());
    h[scHW_CodeSize] = uint32_t(code.size());
    v.insert(v.end(), code.begin(), code.end());

    h[scHW_InitData] = uint32_t(v.size());
    v.insert(v.end(), initData.begin(), initData.end());
    // A closing record with dest 0 and length 0.
    Put32(v, 0);
    Put32(v, 0);

    h[scHW_Constants] = uint32_t(v.size());
    h[scHW_ConstSize] = uint32_t(constants.size());
    v.insert(v.end(), constants.begin(), constants.end());

    h[scHW_DataSize] = dataSize;
    // TotalSize equals the final length, which ParseImage requires.
    h[scHW_TotalSize] = uint32_t(v.size());
    std::memcpy(v.data(), h, sizeof h);
    return v;
}
