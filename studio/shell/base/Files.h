#pragma once
// Reading whole files, and the one way the studio writes them.

#include <filesystem>
#include <string>
#include <string_view>

namespace studio {

// Reads all bytes of the file into `out` (an empty file gives an empty string). False, with `out`
// untouched, when the file cannot be opened or read (a folder cannot).
bool readFile(const std::filesystem::path& path, std::string& out);

// Replaces the file with `bytes` so that a reader sees the old or the new file, never a mix: the
// bytes go to the path plus ".tmp", are flushed to disk, and the temporary file is renamed over the
// path, then the folder is flushed. Missing parent folders are created. A target without any
// write permission bit is not replaced. False with `error` set to "cannot write <tmp>",
// "write failed for <tmp> (disk full?)" or "cannot replace <path> (error <errno>)", the
// temporary file removed and the old file kept; `error` is changed only on failure.
bool writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string& error);

}  // namespace studio
