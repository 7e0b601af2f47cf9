#pragma once
// Reading whole files, and the one way the studio writes them.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace studio {

// Reads all bytes of the file into `out` (an empty file gives an empty string). False, with `out`
// untouched, when the file cannot be opened or read (a folder cannot).
bool readFile(const std::filesystem::path& path, std::string& out);

// Replaces the file with `bytes` so that a reader sees the old or the new file, never a mix: the
// bytes go to a temporary file of this write's own beside the path ("<name>.<12 hex digits>.tmp",
// created exclusively and locked while it is written), are flushed to disk, and the temporary file
// is renamed over the path, then the folder is flushed. Two writers of one path never share a
// temporary file: the last rename wins. Missing parent folders are created. A target without any
// write permission bit is not replaced. False with `error` set to "cannot write <tmp> (<reason>)",
// "write failed for <tmp> (disk full?)" or "cannot replace <path> (<reason>)", the temporary file
// removed and the old file kept; `error` is changed only on failure.
bool writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string& error);
// The same, with the failing call's errno in `code` (0 on success).
bool writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string& error, int& code);

// How copyFileExclusive ended.
enum class CopyResult { Copied, Exists, Failed };

// Copies the regular file `source` to `target` as writeFileAtomic writes, except that an existing
// `target` is never replaced (Exists). A failed copy leaves nothing behind; `code` is the errno of
// the failure.
CopyResult copyFileExclusive(const std::filesystem::path& source, const std::filesystem::path& target, int& code);

// Deletes the temporary files that writes of the files in `folder` left behind when they were
// killed: those of writeFileAtomic and copyFileExclusive that no writer holds any more, and with
// `earlierVersions` the "<name>.tmp" files earlier versions wrote through, where `belongs` accepts
// the name of the file written.
void removeLeftoverTemporaryFiles(const std::filesystem::path& folder, bool earlierVersions,
                                  const std::function<bool(const std::string& name)>& belongs);

// The reason of a failed file operation in words ("is a folder", "permission denied",
// "read-only file system", "disk full", ...).
std::string fileErrorText(int code);

// Where a write or a copy stands; a test watches them, or makes one fail, with a file step hook.
enum class FileStep {
    Writing,   // about to write the bytes of a temporary file (`path`)
    Written,   // the temporary file (`path`) is complete, not yet renamed
    Renamed,   // the temporary file now is the target (`path`)
    Removed,   // a file of a recovery copy (`path`) was deleted
};
// Called at each step with the file concerned; an answer other than 0 makes the write fail at that
// step as if the system had answered with that errno. Empty (the default): nothing is called.
using FileStepHook = std::function<int(FileStep step, const std::filesystem::path& path)>;
void setFileStepHook(FileStepHook hook);
// The hook's answer for the step; 0 without a hook.
int fileStep(FileStep step, const std::filesystem::path& path);

}  // namespace studio
