#include "studio/editing/ToolboxPackage.h"

#include "classes/Scripts.h"
#include "core/DataModel.h"
#include "studio/projects/Project.h"

namespace studio {

bool packageEntryFits(std::uint64_t size, std::string& reason) {
    if (size <= kMaxPackageEntryBytes) return true;
    reason = "the file is larger than a package entry can be (4294967295 bytes)";
    return false;
}

bool packageHasRoomForFile(const Project& project, std::string& reason) {
    // "place.json" and "project.json" always; "terrain/terrain.json" with terrain.
    std::uint64_t count = project.files->size() + 2 + (project.terrain.exists ? 1 : 0);
    if (project.dataModel) {
        for (const auto& instance : project.dataModel->getDescendants()) {
            if (dynamic_cast<const brivel::LuaSourceContainer*>(instance.get())) ++count;
        }
    }
    if (count + 1 <= kMaxPackageFiles) return true;
    reason = "the package would hold more than 100000 files";
    return false;
}

}  // namespace studio
