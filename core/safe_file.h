#pragma once
// Files the player would miss (the settings "qel.cfg", save games, the
// lessons file "ini.zlf") are written to a temporary file beside the target,
// flushed to the disk and renamed over the old file, and the folder is
// synced: a crash or a full disk part-way leaves the old file whole.
//
// The temporaries carry a name of the game's own: the target's name,
// ".qel-writing-" and six letters or digits ("ini.zlf.qel-writing-Ab3xYz").
// Only regular files named so are ever taken for leftovers of a write that
// never finished; the player's own files beside the target
// ("ini.zlf.backup", "savegame_001.sav.mine01") are never touched.

#include <cstddef>
#include <initializer_list>
#include <string>

struct FilePiece {
    const void* data;
    size_t size;
};

// What stands between a target's name and the six letters or digits that
// end the name of its temporaries.
constexpr const char* kTemporaryMark = ".qel-writing-";

// Writes all of `size` bytes to `fd`, going on after an interruption; false
// on any other error (errno says which) or when nothing more is taken.
// Async-signal-safe.
bool WriteAll(int fd, const char* data, size_t size);

// Whether `entry` (a name without folder) is the name of a temporary of the
// file named `name`.
bool IsTemporaryName(const std::string& entry, const std::string& name);

// One file written in two steps, so that a caller can prepare several before
// any of them replaces its old file: Write puts the new contents into a
// temporary beside the target, Commit renames it over the target. A file
// written and never committed leaves nothing behind.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Removes the temporaries an earlier write of `path` (a host path) left
    // when the program died (each logged), then writes the pieces in order
    // to a new temporary of `path` and flushes it to the disk. False, with
    // no temporary left and Error() saying why, on failure.
    bool Write(const std::string& path, std::initializer_list<FilePiece> pieces);
    // Keeps the file that Commit will replace (a second name for it, another
    // temporary), so that Undo can put it back. False when it cannot be kept
    // (a file system without hard links); nothing is changed then.
    bool KeepPrevious();
    // Renames the temporary over the target (keeping the permissions of the
    // file it replaces; 0644 for a new one) and syncs the folder. False,
    // with the old file untouched and no temporary left, on failure.
    bool Commit();
    // After a Commit that followed KeepPrevious: puts the earlier file back
    // (removes the new one when there was none). True when the earlier file
    // is in place (also when nothing was committed); false when it cannot be
    // put back, or was not kept.
    bool Undo();
    // Drops the temporary and the kept file; the target stays as it is.
    void Discard();

    // Whether written contents wait for Commit.
    bool Pending() const { return !temp_.empty(); }
    const std::string& Path() const { return path_; }
    // Why the last step failed, as the system put it.
    const std::string& Error() const { return error_; }

private:
    std::string path_;
    std::string temp_; // the new contents, until committed
    std::string kept_; // the file Commit replaced, for Undo
    bool keeping_ = false; // KeepPrevious succeeded
    bool hadPrevious_ = false; // a file stood at the target then
    bool committed_ = false;
    std::string error_;
};

// Write and Commit in one: false, with the old file untouched and no
// temporary left, on failure; `error` (when given) then says why.
bool WriteFileSafely(const std::string& path, std::initializer_list<FilePiece> pieces, std::string* error = nullptr);

// Removes the temporaries of `path` that a process killed while writing it
// left behind; logs each. Returns how many were removed.
int RemoveStaleTemporaryFiles(const std::string& path);

// For a write from a signal handler, which may only make async-signal-safe
// calls: PrepareSignalWrite (outside the handler) works out the names, and
// WriteFileFromSignal writes the bytes through a temporary of the game's own
// name ("S" and five base-36 digits of the process id) and renames it over
// the target. False when a name does not fit or the write fails.
struct SignalWriteTarget {
    char path[4096];
    char temp[4096];
    char folder[4096];
};
bool PrepareSignalWrite(const std::string& path, SignalWriteTarget& target);
bool WriteFileFromSignal(const SignalWriteTarget& target, const char* data, size_t size);
