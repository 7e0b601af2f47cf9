#include "studio/shell/RecoveryScan.h"

#include <sys/stat.h>

#include <ctime>
#include <system_error>

#include <nlohmann/json.hpp>

#include "studio/projects/OpenReport.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/base/Base64.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/Folders.h"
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

}  // namespace

fs::path recoveryFolder() {
    fs::path folder = studioDataDir() / "Recovery";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

std::vector<RecoveryItem> scanRecoveryFolder(const fs::path& folder) {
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
        std::string text;
        if (!readFile(entry, text)) continue;
        const nlohmann::json sidecar = nlohmann::json::parse(text, nullptr, false);
        if (sidecar.is_discarded() || !sidecar.is_object()) continue;
        RecoveryItem item;
        item.packagePath = withExtension(entry, ".bvpk");
        if (!present(item.packagePath)) continue;
        if (!readText(sidecar, "name", "Untitled", item.name) ||
            !readText(sidecar, "originalPath", "", item.originalPath) ||
            !readText(sidecar, "savedAt", "", item.savedAt))
            continue;
        item.originalFile = originalFileOf(sidecar, item.originalPath);
        if (!readText(sidecar, "projectId", "", item.projectId) || !isValidProjectId(item.projectId)) {
            item.projectId = ProjectIO::recoveryCopyProjectId(item.packagePath);
        }
        items.push_back(std::move(item));
    }
    // A package whose sidecar never came holds the newest work of its studio.
    for (const fs::path& package : lonePackages) {
        Project project;
        OpenReport report;
        std::string failure;
        if (!ProjectIO::openFile(package, project, report, failure)) continue;
        RecoveryItem item;
        item.packagePath = package;
        item.name = project.meta.name.empty() ? "Untitled" : project.meta.name;
        item.savedAt = changedAt(package);
        item.projectId = ProjectIO::recoveryCopyProjectId(package);
        if (item.projectId.empty() && isValidProjectId(project.meta.projectId)) item.projectId = project.meta.projectId;
        items.push_back(std::move(item));
    }
    return items;
}

void tidyRecoveryFolder(const fs::path& folder) {
    removeLeftoverTemporaryFiles(folder, true, [](const std::string&) { return true; });
    std::vector<fs::path> doomed;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& entry = entries->path();
        if (entry.extension() == ".json" && !present(withExtension(entry, ".bvpk"))) {
            doomed.push_back(entry);
        } else if (entry.extension() == ".bvpk" && !present(withExtension(entry, ".json"))) {
            Project project;
            OpenReport report;
            std::string failure;
            if (!ProjectIO::openFile(entry, project, report, failure)) doomed.push_back(entry);
        }
    }
    std::error_code ignored;
    for (const fs::path& path : doomed) fs::remove(path, ignored);
}

}  // namespace studio
