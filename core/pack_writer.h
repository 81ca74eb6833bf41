#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes ".ezd" packs (layout in pack.h) for tests, benchmarks and the sample
// data. The program itself only reads packs.

struct PackWriterFile {
    std::string name;          // file name without folder
    std::string folder;        // "" or a folder such as "textures\" (a missing final backslash is added)
    std::vector<uint8_t> data; // the file's bytes
};

enum class PackCompression {
    Store,   // every entry stored plainly (flags 0)
    Deflate, // every entry as one zlib stream
    Smaller, // a zlib stream where that is smaller than the bytes, else stored
};

// Writes the entries in the given order to a temporary file beside
// `hostPath`, then renames it over `hostPath`. The table extent is the
// table's length plus 12, and the data follows the table. False with a
// reason in *error when a name is unusable or the pack would exceed 4 GB or
// cannot be written.
bool WritePackFile(const std::string& hostPath, const std::vector<PackWriterFile>& files,
                   PackCompression compression, std::string* error = nullptr);

// Every regular file under `folderHostPath`, in sorted order, as entries whose
// folder is the path below `folderHostPath` with backslashes ("" for files at
// the top, "textures\" or "levels\forest\" below). Names keep their case; the
// reader lower-cases them. A file that is `skipHostPath` (the pack being
// written, when it lies inside the folder) is left out.
bool CollectPackFolder(const std::string& folderHostPath, std::vector<PackWriterFile>& files,
                       std::string* error = nullptr, const std::string& skipHostPath = {});

// CollectPackFolder and WritePackFile in one call; the pack itself is never
// packed.
bool PackFolder(const std::string& folderHostPath, const std::string& packHostPath, PackCompression compression,
                std::string* error = nullptr);
