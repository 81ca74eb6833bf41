#pragma once
// Files the player would miss (save games, the lessons file) are written to
// a temporary file beside the target, flushed to the disk and then renamed
// over the old file: a crash or a full disk part-way leaves the old file
// whole.

#include <cstddef>
#include <initializer_list>
#include <string>

struct FilePiece {
    const void* data;
    size_t size;
};

// Writes the pieces in order to `path` (a host path) that way, first
// removing the temporary files an earlier write of `path` left when the
// program died ("<path>.XXXXXX", logged), and syncing the folder after the
// rename. False, with the old file untouched and no temporary file left, on
// any failure; `error` (when given) then says why, as the system put it.
bool WriteFileSafely(const std::string& path, std::initializer_list<FilePiece> pieces, std::string* error = nullptr);
