#include "studio/shell/RecoveryScan.h"

#include <nlohmann/json.hpp>

#include "studio/shell/base/Files.h"
#include "studio/shell/base/Folders.h"

namespace studio {
namespace {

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

}  // namespace

std::filesystem::path recoveryFolder() {
    std::filesystem::path folder = studioDataDir() / "Recovery";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::vector<RecoveryItem> scanRecoveryFolder(const std::filesystem::path& folder) {
    std::vector<RecoveryItem> items;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::path& sidecarPath = entries->path();
        if (sidecarPath.extension() != ".json") continue;
        std::string text;
        if (!readFile(sidecarPath, text)) continue;
        const nlohmann::json sidecar = nlohmann::json::parse(text, nullptr, false);
        if (sidecar.is_discarded() || !sidecar.is_object()) continue;
        RecoveryItem item;
        item.packagePath = sidecarPath;
        item.packagePath.replace_extension(".bvpk");
        std::error_code missing;
        if (!std::filesystem::exists(item.packagePath, missing)) continue;
        if (!readText(sidecar, "name", "Untitled", item.name) ||
            !readText(sidecar, "originalPath", "", item.originalPath) ||
            !readText(sidecar, "savedAt", "", item.savedAt))
            continue;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace studio
