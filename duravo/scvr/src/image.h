#pragma once
// The code image: one compiled script.
//
// The image bytes are the contiguous block the compiler writes (header,
// chunks, export table, import table, code, initial-data records, constants;
// all words little-endian). They live in the script arena, because scripts
// address the image's constants through register 242 and its import table
// through operand mode 0.
//
// scScript is the host's handle to an image: the arena address and size of
// the bytes plus a copy of everything the run-time reads from the header and
// the tables, validated once when the image is loaded. The run-time reads
// those copies and never trusts the image bytes again, so a script that
// writes over its own image can at worst break itself.
//
// Images are made by scLoad_Image (the compiler calls it on the finished
// bytes) and released by scFree_Script; an image used by live instances is
// released when the last of them goes.

#include "duravo/scvr/src/arena.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t kScMagicScvr = 0x72766353; // "Scvr"
constexpr uint32_t kScMagicVCPU = 0x55504356; // "VCPU"
constexpr uint32_t kScImageVersion = 94;
constexpr uint32_t kScHeaderWords = 18;
constexpr uint32_t kScHeaderBytes = kScHeaderWords * 4;
constexpr uint32_t kScTagEOH = 0x21484F45; // "EOH!"
// Bytes of registers at the start of every instance data block.
constexpr uint32_t kScRegisterBytes = 1024;
// Limits a loaded image must keep (a bad image must not exhaust the arena).
constexpr uint32_t kScMaxImageBytes = 64u << 20;
constexpr uint32_t kScMaxSegmentBytes = 64u << 20;

// Header words.
enum scHeaderWord : uint32_t {
    scHW_Magic0 = 0,
    scHW_Magic1 = 1,
    scHW_Version = 2,
    scHW_TotalSize = 3,
    scHW_Chunks = 4,
    scHW_Exports = 5,
    scHW_Code = 6,
    scHW_DataExtra = 7,
    scHW_Constants = 8,
    scHW_InitData = 9,
    scHW_CodeSize = 10,
    scHW_DataSize = 11,
    scHW_ConstSize = 12,
    scHW_StackSize = 13,
    scHW_Imports = 14,
    scHW_InitCode = 15,
    scHW_ExitCode = 16,
    scHW_EOH = 17,
};

// Relocation kinds of the initial-data list (negative lengths).
enum : int32_t {
    scINIT_DataAddress = -1,  // word := data-segment base + operand
    scINIT_ConstAddress = -2, // word := constant-section base + operand
    scINIT_CopyGlobal = -3,   // copy length bytes from global data at operand
    scINIT_CopyImport = -4,   // copy length bytes from the imported host variable
};

struct scExportEntry {
    std::string name;
    uint32_t valueOffset = 0; // image offset of the value word
    uint32_t value = 0;       // code address, or global-data offset
    uint32_t second = 0;      // parameter bytes, or 0xFFFFFFFF for a variable
};

struct scImportEntry {
    std::string name;
    uint32_t slot = 0;   // offset of the address word from the import table start
    uint32_t second = 0; // parameter bytes, or 0xFFFFFFFF for a variable
};

struct scInitRecord {
    uint32_t dest = 0;
    int32_t length = 0;      // > 0 literal bytes, < 0 relocation kind
    uint32_t operand = 0;    // relocations
    uint32_t count = 0;      // -3 and -4: bytes to copy
    uint32_t literal = 0;    // literal: image offset of the bytes
};

struct scScript {
    uint32_t address = 0; // arena address of the image bytes
    uint32_t size = 0;
    uint32_t header[kScHeaderWords] = {};

    // Validated copies of the header.
    uint32_t codeOffset = 0, codeSize = 0;
    uint32_t constOffset = 0, constSize = 0;
    uint32_t dataExtra = 0, dataSize = 0, stackSize = 0;
    uint32_t importOffset = 0, importBytes = 0; // the table up to its last slot
    uint32_t initCode = 0, exitCode = 0;

    bool hasTitle = false;
    std::string title, author;
    // The file the host compiled the image from (empty when not known): it
    // names the script in run-time errors when no title directive did.
    std::string fileName;
    std::vector<scExportEntry> exports;
    std::vector<scImportEntry> imports;
    std::vector<scInitRecord> initData;

    int users = 0;        // instances and forks that run this image

    // The virtual CPU's decoded form of the code section, made at the first
    // run (opaque here; see vcpu.cpp). The image bytes are never changed.
    std::shared_ptr<void> decoded;
    bool released = false; // scFree_Script was called
};

// Validates an image and copies it into the arena. Null when it does not begin
// with "Scvr" "VCPU" (silently) or breaks its own layout (a log line names the
// fault).
scScript* scLoad_Image(const void* bytes, uint32_t size);
// Releases an image; when instances still use it, it goes with the last one.
void scFree_Script(scScript* script);

// An instance starts or stops using the image (the run-time's own use).
void sciScript_AddUser(scScript* script);
void sciScript_DropUser(scScript* script);

// Host pointer to the image bytes (valid while the script lives).
inline uint8_t* scScript_Bytes(const scScript* script)
{
    return script ? scArenaPtr(script->address, script->size) : nullptr;
}

// Offset of the payload of the first chunk with that 4-character tag, or 0
// (null or bad image, a tag that is not exactly 4 characters, no such chunk).
uint32_t scGet_Chunk(const scScript* script, const char* tag);
// The script's title, or null when there is none.
const char* scGet_Title(const scScript* script);

// Writes an image in the layout above, for the compiler's final step, the
// test assembler and tools. Fill the fields, then Build.
struct scImageBuilder {
    std::string title = "Untitled";
    std::string author = "Anonymous";
    struct Export {
        std::string name;
        uint32_t value;
        uint32_t second;
    };
    std::vector<Export> exports;
    struct Import {
        std::string name;
        uint32_t second;
    };
    std::vector<Import> imports;
    std::vector<uint8_t> code;
    std::vector<uint8_t> initData; // records without the closing 0, 0
    std::vector<uint8_t> constants;
    uint32_t dataSize = 0;
    uint32_t stackSize = 4000;
    uint32_t initCode = 0;
    uint32_t exitCode = 0;

    // Offset of the slot of import `index` from the import table start.
    uint32_t ImportSlot(size_t index) const;
    // Appends initial-data records.
    void AddInitBytes(uint32_t dest, const void* bytes, uint32_t length);
    void AddInitReloc(uint32_t dest, int32_t kind, uint32_t operand, uint32_t count = 0);

    std::vector<uint8_t> Build() const;
};
