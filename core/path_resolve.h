#pragma once
#include <cstdio>
#include <string>
#include <string_view>

// Game data names are Windows names: either slash separates folders and letter
// case does not matter. These helpers turn such a name into a real path of the
// host file system. Each component is matched against the folder's entries
// case-insensitively (Windows-1251 folding, see cp1251.h); an entry whose case
// matches exactly wins over one that only matches after folding. Folder
// listings are cached and re-read when a lookup misses in a folder that has
// changed since it was listed.
//
// Relative names are taken from the current working folder. "." and ".."
// components are honoured; empty components (doubled separators) are skipped.
// A folder that cannot be listed (no read permission) is entered by the name
// as written.

// The existing file or folder a name refers to, as an absolute host path.
bool ResolveHostPath(std::string_view name, std::string& hostPath);

// Opens an existing regular file for reading ("rb"), without waiting (see
// regular_file.h). Null for a missing file, a folder, a FIFO or device or any
// other failure; nothing is logged.
FILE* OpenHostFileForRead(std::string_view name);

// The host path to create or replace a file at: the leading components that
// exist are matched case-insensitively, the rest are kept as written.
std::string HostPathForWrite(std::string_view name);

// Forgets every cached folder listing.
void ClearHostPathCache();
