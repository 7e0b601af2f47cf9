// The save's look at the meshes a place shows: a MeshPart whose mesh is a package file the package
// lacks draws nothing wherever the place is played.
#include <memory>
#include <string_view>
#include <vector>

#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/DataModel.h"
#include "core/Workspace.h"
#include "studio/projects/PlaceWriter.h"
#include "studio/projects/ProjectIOInternals.h"

namespace studio {
namespace {

constexpr std::string_view kPackageScheme = "bvasset://";

// The package path a content id names, or empty for an id of another kind (engine files, platform
// assets, web addresses) or none.
std::string_view packagePathOf(std::string_view id) {
    if (id.starts_with(kPackageScheme)) return id.substr(kPackageScheme.size());
    if (id.find("://") != std::string_view::npos) return {};
    return id;
}

}  // namespace

void warnMissingMeshFiles(brivel::DataModel& model, const std::map<std::string, std::string>& files,
                          std::vector<std::string>& warnings) {
    const brivel::Instance* editCamera = nullptr;
    if (const auto* world = model.workspace()) editCamera = world->currentCamera.lock().get();
    std::vector<brivel::Instance*> pending;
    for (const std::string& name : PlaceWriter::savedServices()) {
        if (name == "Players") continue;  // its children are never written
        if (const std::shared_ptr<brivel::Instance> service = model.findService(name)) pending.push_back(service.get());
    }
    // Depth first, as the writer walks; what it leaves out is not looked at.
    while (!pending.empty()) {
        brivel::Instance* instance = pending.back();
        pending.pop_back();
        if (const auto* part = dynamic_cast<const brivel::MeshPart*>(instance)) {
            const std::string_view path = packagePathOf(part->MeshId);
            if (!path.empty() && !files.contains(std::string(path)))
                warnings.push_back(instance->getFullName() + ": mesh file '" + std::string(path) +
                                   "' is missing from the package");
        }
        const auto& children = instance->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            brivel::Instance* child = it->get();
            if (child->Archivable && child != editCamera) pending.push_back(child);
        }
    }
}

}  // namespace studio
