#pragma once
// The open project: one game being edited.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "studio/editing/terrain/TerrainData.h"
#include "studio/projects/IdRegistry.h"
#include "studio/projects/ProjectMeta.h"
#include "studio/projects/SavedPackage.h"
#include "studio/shell/base/PackageFiles.h"

namespace brivel {
class DataModel;
}

namespace studio {

// The engine's game tree with the studio's own records of it. Moved, never copied: moving hands
// over every field, the flag and the counters included. UI thread only.
struct Project {
    // A data model holding the standard services (the classes are registered first); no files,
    // ids or terrain; default metadata; no path; clean, every counter 0.
    Project();
    Project(Project&&) noexcept;
    Project& operator=(Project&&) noexcept;
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;
    ~Project();

    // The file name of `path` (with its extension) when there is one, else the metadata name
    // followed by ".bvpk".
    std::string displayName() const;

    // The larger of the metadata's maxWalkSpeed and StarterPlayer's CharacterWalkSpeed rounded up
    // and brought into 0 to kMaxWalkSpeedLimit (16 when the data model has no StarterPlayer; the
    // service is never created here).
    int effectiveMaxWalkSpeed() const;

    // `files` changed at `paths` (a path ending in "/" names every file under it): raises
    // filesRevision, and the saved package no longer stands for those files while it still stands
    // for the others. Without paths, nothing the saved package holds changed (caches look again).
    // A change of `files` that raises filesRevision without this leaves the saved package standing
    // for none of them (savedPackageCurrent), so that it is never taken for what it no longer holds.
    void filesChanged(std::initializer_list<std::string_view> paths = {});
    void filesChanged(const std::vector<std::string>& paths);

    // Whether `saved` names a package and stands for `files` as they are now.
    bool savedPackageCurrent() const;

    std::shared_ptr<brivel::DataModel> dataModel;
    // The package files not made from the tree at save time: assets, baked terrain chunks, files the
    // studio does not know. Never "place.json", "project.json", "terrain/terrain.json" or the
    // script files the place refers to.
    std::shared_ptr<PackageFiles> files;
    IdRegistry ids;
    TerrainData terrain;
    ProjectMeta meta;
    std::filesystem::path path;  // the package file; empty until first saved or opened from a file
    bool dirty = false;          // changes that are not in the file
    std::uint64_t changeCounter = 0;    // raised by the editor on every change
    std::uint64_t filesRevision = 0;    // raised by the editor whenever `files` changes
    std::uint64_t terrainRevision = 0;  // the highest revision number in baked chunk file names
    SavedPackage saved;                 // the package last saved to or opened from
};

}  // namespace studio
