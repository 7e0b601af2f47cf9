#pragma once
// Reading whole files, and the one way the studio writes them.
// How the studio writes files (temporary files, links, locks): docs/studio.md.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace studio {

// Reads all bytes of the file into `out` (an empty file gives an empty string). False, with `out`
// untouched, when the file cannot be opened or read (a folder cannot).
bool readFile(const std::filesystem::path& path, std::string& out);
// The same for the regular file open at `fd`, read from its start whatever its offset.
bool readOpenFile(int fd, std::string& out);

// Replaces the file with `bytes` so that a reader sees the old or the new file, never a mix. The
// file replaced is the one `path` names: when `path` is a symbolic link (or a chain of them), the
// file the link leads to is replaced and the link stays (see fileBehindLinks). The bytes go to a
// temporary file of this write's own beside that file, which no other process can see before it
// is locked (unnamed until complete where the file system can make such files, else created under
// its name "<name>.<12 hex digits>.tmp" and locked at once), are flushed to disk, and the
// temporary file is renamed over the file, then the folder is flushed. Two writers of one path
// never share a temporary file: the last rename wins. Missing parent folders are created. A target
// without any write permission bit is not replaced. False with `error` set to "cannot write
// <file> (<reason>)", "write failed for <file> (<reason>)" or "cannot replace <file> (<reason>)",
// nothing left behind and the old file kept; `error` is changed only on failure.
bool writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string& error);
// The same, with the failing call's errno in `code` (0 on success).
bool writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string& error, int& code);

// The file that writing `path` replaces: `path` itself when it is no symbolic link (the writer
// creates its missing folders), else where its links lead, resolved as the system resolves a path
// it opens for writing: a link's text is read against the real folder the link is in, and ".."
// after a link goes above the folder the link led to. Only the last name may be missing (a
// dangling link gives the file it would create); a folder on the way that is missing or not a
// folder fails (ENOENT, ENOTDIR), and so does a link that names a folder only ("dir/..": EISDIR).
// The result of following has no "." or ".." and no links. Empty, with `code` set, on such a
// failure, after more than 40 links (ELOOP), or for another user's link in a folder anyone may
// write in (EACCES), which the system's own link protection would not follow either.
std::filesystem::path fileBehindLinks(const std::filesystem::path& path, int& code);
// The error of a write of `path` that fileBehindLinks refused with `code`: "cannot write <path>
// (<reason>)", the reason saying where the link leads nowhere.
std::string unfollowedLinkError(const std::filesystem::path& path, int code);

// The name of the file a temporary file of these writes was written for: "<name>.<12 hex
// digits>.tmp", or with `earlierVersions` also "<name>.tmp" of earlier versions. False, with
// `target` untouched where the name does not end in ".tmp", for any other name.
bool temporaryFileTarget(const std::string& fileName, bool earlierVersions, std::string& target);

// True while `name` is the file open at `fd` (the same file, not a link to it): a lock taken on
// `fd` counts for the file at that name.
bool stillNamed(int fd, const std::filesystem::path& name);

// The file at `path` (never through a link at that name) opened for a `flock` that holds on every
// file system: for reading and writing where it may be written, as a network file system's locks
// need, else for reading. Nothing of the file changes. -1 with errno set when it cannot be opened.
int openForLocking(const std::filesystem::path& path);

// `flock(fd, operation)` on the file open at `fd`, named `path`: 0, or the errno (EWOULDBLOCK
// while another open of the file holds a lock in the way). A file step hook answers first
// (FileStep::Locking).
int lockOpenFile(int fd, int operation, const std::filesystem::path& path);

// Renames `from` to `to` unless something has that name: 0, or the errno (EEXIST when the name is
// taken). On a file system without such a rename, a second name is made and the first removed.
int renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// How copyFileExclusive ended.
enum class CopyResult { Copied, Exists, Failed };

// Copies the regular file `source` to `target` as writeFileAtomic writes, except that an existing
// `target` is never replaced (Exists). A failed copy leaves nothing behind; `code` is the errno of
// the failure.
CopyResult copyFileExclusive(const std::filesystem::path& source, const std::filesystem::path& target, int& code);

// A temporary file that a killed write may have left, as the tidy-up shows it to its caller.
struct LeftoverFile {
    std::string name;    // its own file name
    std::string target;  // the name of the file it was written for
    std::string head;    // its first bytes (at most 64)
    int fd = -1;         // the file, open for reading and locked while the caller looks at it
};

// Deletes the temporary files that killed writes of the files in `folder` left behind: a regular
// file of this user's (never a link, never followed), named as writeFileAtomic and
// copyFileExclusive name theirs ("<name>.<12 hex digits>.tmp", and with `earlierVersions` the
// "<name>.tmp" of earlier versions), that no writer holds, and that `ours` takes for a leftover of
// its own by the name it was written for and what it holds (its first bytes, or all of them read
// through its `fd` with readOpenFile).
void removeLeftoverTemporaryFiles(const std::filesystem::path& folder, bool earlierVersions,
                                  const std::function<bool(const LeftoverFile& file)>& ours);

// The reason of a failed file operation in words ("is a folder", "permission denied",
// "read-only file system", "disk full", ...).
std::string fileErrorText(int code);

// Where a write or a copy stands; a test watches them, or makes one fail, with a file step hook.
enum class FileStep {
    Created,   // a temporary file was just created, not yet locked: `path` is its name, which an
               // unnamed file does not have on disk yet (an answer there makes the write take a
               // named one instead)
    Writing,   // about to write the bytes of a temporary file (`path`)
    Written,   // the temporary file (`path`) is complete and flushed, not yet in place
    Renamed,   // the temporary file now is the target (`path`)
    Removed,   // a file of a recovery copy (`path`) was deleted
    Locking,   // about to lock the file `path` (lockOpenFile): an answer is the lock's failure
};
// Called at each step with the file concerned; an answer other than 0 makes the write fail at that
// step as if the system had answered with that errno. Empty (the default): nothing is called.
using FileStepHook = std::function<int(FileStep step, const std::filesystem::path& path)>;
void setFileStepHook(FileStepHook hook);
// The hook's answer for the step; 0 without a hook.
int fileStep(FileStep step, const std::filesystem::path& path);

}  // namespace studio
