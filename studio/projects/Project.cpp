#include "studio/projects/Project.h"

#include <algorithm>
#include <cmath>

#include "classes/StarterPlayer.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/NumberConversion.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {

Project::Project() : files(std::make_shared<PackageFiles>()) {
    brivel::ClassRegistry::ensureRegistered();
    dataModel = brivel::DataModel::create();
}

Project::Project(Project&&) noexcept = default;
Project& Project::operator=(Project&&) noexcept = default;
Project::~Project() = default;

std::string Project::displayName() const {
    if (!path.empty()) return pathToUtf8(path.filename());
    return meta.name + ".bvpk";
}

int Project::effectiveMaxWalkSpeed() const {
    double serviceSpeed = 16;
    if (dataModel) {
        if (const auto player = std::dynamic_pointer_cast<brivel::StarterPlayer>(dataModel->findService("StarterPlayer")))
            serviceSpeed = player->CharacterWalkSpeed;
    }
    // NaN counts as 0 and values beyond an int saturate; like the stored setting, the service's
    // speed counts only within the range game servers accept.
    const int rounded = clampMaxWalkSpeed(brivel::saturatingTruncate<int>(std::ceil(serviceSpeed)));
    return std::max(meta.maxWalkSpeed, rounded);
}

void forgetSavedFiles(SavedPackage& saved, std::string_view path) {
    if (!path.ends_with('/')) {
        if (const auto found = saved.files.find(std::string(path)); found != saved.files.end()) saved.files.erase(found);
        return;
    }
    auto file = saved.files.lower_bound(std::string(path));
    while (file != saved.files.end() && std::string_view(file->first).starts_with(path)) file = saved.files.erase(file);
}

void Project::filesChanged(std::initializer_list<std::string_view> paths) {
    const bool inStep = saved.filesRevision == filesRevision;
    for (const std::string_view path : paths) forgetSavedFiles(saved, path);
    ++filesRevision;
    if (inStep) saved.filesRevision = filesRevision;
}

void Project::filesChanged(const std::vector<std::string>& paths) {
    const bool inStep = saved.filesRevision == filesRevision;
    for (const std::string& path : paths) forgetSavedFiles(saved, path);
    ++filesRevision;
    if (inStep) saved.filesRevision = filesRevision;
}

bool Project::savedPackageCurrent() const { return !saved.file.empty() && saved.filesRevision == filesRevision; }

bool isValidProjectId(const std::string& id) {
    if (id.size() != 32) return false;
    for (const char c : id) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !letter) return false;
    }
    return true;
}

}  // namespace studio
