#include "studio/shell/RecoveryScan.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "studio/projects/Bvpk.h"
#include "studio/projects/BvpkLayout.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/base/Base64.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/Folders.h"
#include "studio/shell/base/JsonNesting.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

// The sidecar's string value of `key`, or `fallback` when missing; false when it is not a string.
bool readText(const nlohmann::json& sidecar, const char* key, const char* fallback, std::string& out) {
    const auto found = sidecar.find(key);
    if (found == sidecar.end()) {
        out = fallback;
        return true;
    }
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

// The file the copy came from, exactly: the bytes kept beside a path that is not UTF-8, else the
// path itself unless it shows the replacement character a path of other bytes was written with.
fs::path originalFileOf(const nlohmann::json& sidecar, const std::string& originalPath) {
    const auto bytes = sidecar.find("originalPathBytes");
    if (bytes != sidecar.end()) {
        std::string native;
        if (bytes->is_string() && base64Decode(bytes->get<std::string>(), native) && !native.empty()) {
            return fs::path(native);
        }
        return {};
    }
    if (originalPath.find("\xEF\xBF\xBD") != std::string::npos) return {};
    return originalPath.empty() ? fs::path() : u8path(originalPath);
}

fs::path withExtension(fs::path path, const char* extension) {
    path.replace_extension(extension);
    return path;
}

bool present(const fs::path& path) {
    std::error_code missing;
    return fs::exists(path, missing);
}

// The file's time of last change as "%Y-%m-%dT%H:%M:%SZ"; empty when it cannot be read.
std::string changedAt(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    std::tm utc{};
    if (!gmtime_r(&info.st_mtime, &utc)) return {};
    char text[32];
    return std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) > 0 ? text : "";
}

// A name of a recovery copy's file: "<stem>.bvpk" or "<stem>.json", the stem "<projectId>" (as
// earlier versions named copies) or "<projectId>-<session>", and for a temporary file of its
// write ".tmp" or ".<12 hex digits>.tmp" after that.
struct CopyFileName {
    std::string stem;
    std::string extension;
    bool temporary = false;
    bool session = false;  // the stem names the studio that wrote it
};

bool isSessionId(std::string_view text) {
    return text.size() == 16 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool parseCopyFileName(const std::string& name, CopyFileName& parsed) {
    parsed = CopyFileName();
    std::string written;
    parsed.temporary = temporaryFileTarget(name, true, written);
    const std::string_view file = parsed.temporary ? std::string_view(written) : std::string_view(name);
    for (const std::string_view extension : {std::string_view(".bvpk"), std::string_view(".json")}) {
        if (file.ends_with(extension)) parsed.extension = std::string(extension);
    }
    if (parsed.extension.empty()) return false;
    parsed.stem = std::string(file.substr(0, file.size() - parsed.extension.size()));
    if (isValidProjectId(parsed.stem)) return true;
    const std::string_view stem = parsed.stem;
    parsed.session = stem.size() == 32 + 1 + 16 && stem[32] == '-' &&
                     isValidProjectId(std::string(stem.substr(0, 32))) && isSessionId(stem.substr(33));
    return parsed.session;
}

// Whether the files of the copy `name` belongs to were left by a studio that ended: 0 when they
// were (a copy named by its studio's session that no studio holds, any other when no other studio
// runs), EWOULDBLOCK when that studio may still run, another errno when the copy's lock cannot
// tell (ProjectIO::recoveryCopyLock).
int writerAnswer(const fs::path& folder, const CopyFileName& name, bool noOtherStudio) {
    if (!name.session) return noOtherStudio ? 0 : EWOULDBLOCK;
    return ProjectIO::recoveryCopyLock(folder / (name.stem + ".bvpk"));
}

std::string cannotTell(int answer) {
    return "whether the studio that wrote it still runs cannot be told (" + fileErrorText(answer) + ")";
}

void note(std::vector<std::string>* notes, std::string text) {
    if (notes) notes->push_back(std::move(text));
}

// Whether the writer of `name` has ended; when its lock cannot tell, `notes` says so.
bool writerGone(const fs::path& folder, const CopyFileName& name, bool noOtherStudio, const std::string& kept,
                std::vector<std::string>* notes) {
    const int answer = writerAnswer(folder, name, noOtherStudio);
    if (answer != 0 && answer != EWOULDBLOCK) note(notes, kept + cannotTell(answer));
    return answer == 0;
}

// The same for a package of any name.
bool mayOffer(const fs::path& package, bool noOtherStudio, std::vector<std::string>* notes) {
    CopyFileName parsed;
    if (!parseCopyFileName(package.filename().string(), parsed) || parsed.temporary) return noOtherStudio;
    return writerGone(package.parent_path(), parsed, noOtherStudio,
                      "The recovery copy " + pathToUtf8(package.filename()) + " is not offered: ", notes);
}

// Changed less than kRecoverySettleSeconds ago (or later than now, by a clock set back).
bool settling(const struct stat& info) {
    return std::time(nullptr) - info.st_mtim.tv_sec < kRecoverySettleSeconds;
}

bool settling(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && settling(info);
}

bool olderThan(const struct stat& first, const struct stat& second) {
    if (first.st_mtim.tv_sec != second.st_mtim.tv_sec) return first.st_mtim.tv_sec < second.st_mtim.tv_sec;
    return first.st_mtim.tv_nsec < second.st_mtim.tv_nsec;
}

// What a temporary file (or a sidecar) holds.
enum class Content {
    Whole,     // a whole package of this version, or a sidecar
    CutShort,  // nothing, or the beginning of one
    Other,     // anything else: a newer studio's package, a file of someone else's
};

Content packageContent(std::string_view bytes) {
    // A package of another version may be whole and a newer studio's: it stays.
    if (!Bvpk::beginsLikePackage(bytes)) return Content::Other;
    BvpkLayout layout;
    std::string error;
    return readLayout(bytes, layout, error) ? Content::Whole : Content::CutShort;
}

// How every sidecar begins: written with two blanks a level and its keys sorted, "name" first.
constexpr std::string_view kSidecarOpening = "{\n  \"name\": \"";

// Whether `document` is the sidecar of the copy `name` names: its "projectId" is the name's
// project id, its "name", "originalPath" and "savedAt" are strings, and its "session", where it
// has one (sidecars written before they had one have none), is the name's session.
bool isSidecarOf(const nlohmann::json& document, const CopyFileName& name) {
    if (!document.is_object()) return false;
    for (const char* key : {"projectId", "name", "originalPath", "savedAt"}) {
        const auto found = document.find(key);
        if (found == document.end() || !found->is_string()) return false;
    }
    if (document.at("projectId").get<std::string>() != name.stem.substr(0, 32)) return false;
    const auto session = document.find("session");
    return session == document.end() ||
           (name.session && session->is_string() && session->get<std::string>() == name.stem.substr(33));
}

// A user's JSON file under a copy's name is no sidecar: only one with the fields and the names
// of the copy its name says is Whole.
Content sidecarContent(std::string_view text, const CopyFileName& name) {
    if (text.empty()) return Content::CutShort;
    nlohmann::json document;
    std::string error;
    if (parseJsonWithin(text, kMetadataNesting, document, error)) {
        return isSidecarOf(document, name) ? Content::Whole : Content::Other;
    }
    return text.starts_with(kSidecarOpening) || kSidecarOpening.starts_with(text) ? Content::CutShort : Content::Other;
}

// The regular file at `path`, opened and locked exclusively, when no writer holds it, it has
// settled and it is still the file at that name; -1 otherwise. `info` receives its status.
int takeSettledFile(const fs::path& path, struct stat& info) {
    const int fd = openForLocking(path);
    if (fd < 0) return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || settling(info) ||
        lockOpenFile(fd, LOCK_EX | LOCK_NB, path) != 0 || !stillNamed(fd, path)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives the whole temporary file the name it was written for, unless a newer file has it.
void putInPlace(const fs::path& temporary, const struct stat& info, const fs::path& target,
                std::vector<std::string>* notes) {
    const std::string kept = pathToUtf8(temporary.filename()) + " is kept: ";
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) != 0) {
        if (errno != ENOENT) return note(notes, kept + "its name cannot be looked at");
        if (renameWithoutReplacing(temporary, target) != 0) note(notes, kept + "it cannot be renamed");
        return;
    }
    if (S_ISREG(existing.st_mode) && olderThan(existing, info)) {
        if (::rename(temporary.c_str(), target.c_str()) != 0) note(notes, kept + "it cannot be renamed");
        return;
    }
    note(notes, kept + pathToUtf8(target.filename()) + " is newer");
}

// The file names of the folder, sorted by the time of their last change, oldest first.
std::vector<std::string> namesOldestFirst(const fs::path& folder) {
    std::vector<std::pair<std::pair<std::int64_t, long>, std::string>> found;
    std::error_code error;
    for (fs::directory_iterator entries(folder, error); !error && entries != fs::directory_iterator();
         entries.increment(error)) {
        struct stat info {};
        if (::lstat(entries->path().c_str(), &info) != 0) continue;
        found.push_back({{info.st_mtim.tv_sec, info.st_mtim.tv_nsec}, entries->path().filename().string()});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [time, name] : found) names.push_back(std::move(name));
    return names;
}

}  // namespace

fs::path recoveryFolder() {
    fs::path folder = studioDataDir() / "Recovery";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

std::vector<RecoveryItem> scanRecoveryFolder(const fs::path& folder, bool noOtherStudio,
                                             std::vector<std::string>* notes) {
    std::vector<RecoveryItem> items;
    std::vector<fs::path> lonePackages;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& entry = entries->path();
        if (entry.extension() == ".bvpk") {
            if (!present(withExtension(entry, ".json"))) lonePackages.push_back(entry);
            continue;
        }
        if (entry.extension() != ".json") continue;
        RecoveryItem item;
        item.packagePath = withExtension(entry, ".bvpk");
        if (!present(item.packagePath) || !mayOffer(item.packagePath, noOtherStudio, notes)) continue;
        std::string text;
        if (!readFile(entry, text)) continue;
        nlohmann::json sidecar;
        std::string failure;
        if (!parseJsonWithin(text, kMetadataNesting, sidecar, failure) || !sidecar.is_object()) continue;
        if (!readText(sidecar, "name", "Untitled", item.name) ||
            !readText(sidecar, "originalPath", "", item.originalPath) ||
            !readText(sidecar, "savedAt", "", item.savedAt))
            continue;
        item.originalFile = originalFileOf(sidecar, item.originalPath);
        if (!readText(sidecar, "projectId", "", item.projectId) || !isValidProjectId(item.projectId)) {
            item.projectId = ProjectIO::recoveryCopyProjectId(item.packagePath);
        }
        item.take = ProjectIO::checkRecoveryTake(sidecar);
        items.push_back(std::move(item));
    }
    // A package whose sidecar never came holds the newest work of its studio.
    for (const fs::path& package : lonePackages) {
        if (!mayOffer(package, noOtherStudio, notes)) continue;
        const std::string copy = "The recovery copy " + pathToUtf8(package.filename());
        // Its sidecar may be on its way.
        if (settling(package)) {
            note(notes, copy + " is not offered yet: it was written a moment ago");
            continue;
        }
        Project project;
        OpenReport report;
        RecoveryTake take;
        std::string failure;
        // Kept: it may be a newer studio's, or the fault may pass. What it takes from its saved
        // package is looked for, not read.
        if (!ProjectIO::openRecoveryCopy(package, project, report, take, failure, false)) {
            note(notes, copy + " is not offered: it does not open (" + failure + ")");
            continue;
        }
        RecoveryItem item;
        item.packagePath = package;
        item.name = project.meta.name.empty() ? "Untitled" : project.meta.name;
        item.savedAt = changedAt(package);
        // The record the package carries (copies written before they carried one have none): the
        // file it was made from and its time, as its sidecar would have said.
        nlohmann::json record;
        if (!report.recoveryRecord.empty() &&
            parseJsonWithin(report.recoveryRecord, kMetadataNesting, record, failure) && record.is_object()) {
            std::string originalPath;
            std::string savedAt;
            if (readText(record, "originalPath", "", originalPath) && readText(record, "savedAt", "", savedAt)) {
                item.originalPath = originalPath;
                item.originalFile = originalFileOf(record, originalPath);
                if (!savedAt.empty()) item.savedAt = savedAt;
            }
        }
        item.projectId = ProjectIO::recoveryCopyProjectId(package);
        if (item.projectId.empty() && isValidProjectId(project.meta.projectId)) item.projectId = project.meta.projectId;
        item.take = std::move(take);
        items.push_back(std::move(item));
    }
    return items;
}

void tidyRecoveryFolder(const fs::path& folder, bool noOtherStudio, std::vector<std::string>* notes) {
    // Temporary files first, the oldest first, so that the newest whole one ends with the name.
    for (const std::string& name : namesOldestFirst(folder)) {
        CopyFileName parsed;
        if (!parseCopyFileName(name, parsed) || !parsed.temporary ||
            !writerGone(folder, parsed, noOtherStudio, name + " is kept: ", notes)) {
            continue;
        }
        const fs::path path = folder / name;
        struct stat info {};
        const int fd = takeSettledFile(path, info);
        if (fd < 0) continue;
        std::string bytes;
        if (readFile(path, bytes)) {
            switch (parsed.extension == ".bvpk" ? packageContent(bytes) : sidecarContent(bytes, parsed)) {
            case Content::Whole: putInPlace(path, info, folder / (parsed.stem + parsed.extension), notes); break;
            case Content::CutShort: ::unlink(path.c_str()); break;
            case Content::Other: note(notes, name + " is kept: it holds no recovery copy this studio can read"); break;
            }
        }
        ::close(fd);
    }
    // Then the sidecars whose package is gone for good: never offered.
    const std::vector<std::string> names = namesOldestFirst(folder);
    std::set<std::string> withPackage;
    for (const std::string& name : names) {
        CopyFileName parsed;
        if (parseCopyFileName(name, parsed) && parsed.extension == ".bvpk") withPackage.insert(parsed.stem);
    }
    for (const std::string& name : names) {
        CopyFileName parsed;
        if (!parseCopyFileName(name, parsed) || parsed.temporary || parsed.extension != ".json" ||
            withPackage.contains(parsed.stem) || !writerGone(folder, parsed, noOtherStudio, name + " is kept: ", notes)) {
            continue;
        }
        // Any file at the package's name, a link to nowhere too, keeps it.
        struct stat package {};
        if (::lstat((folder / (parsed.stem + ".bvpk")).c_str(), &package) == 0 || errno != ENOENT) continue;
        const fs::path path = folder / name;
        struct stat info {};
        const int fd = takeSettledFile(path, info);
        if (fd < 0) continue;
        std::string text;
        if (readFile(path, text)) {
            // Only a whole one: its writer renames a sidecar to this name once it is complete.
            if (sidecarContent(text, parsed) == Content::Whole) {
                ::unlink(path.c_str());
            } else {
                note(notes, name + " is kept: it is not a recovery copy's sidecar");
            }
        }
        ::close(fd);
    }
}

}  // namespace studio
