#include "studio/editing/model/Editor.h"

#include <algorithm>
#include <future>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "platform/PlaceInfo.h"
#include "platform/PlaceLoader.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/projects/ChunkPartIds.h"
#include "studio/projects/PlaceWriter.h"
#include "studio/shell/base/OutputLog.h"

namespace studio {
namespace {

// An entry of the selection as selection() counts it: alive, not destroyed, in a tree.
std::shared_ptr<brivel::Instance> liveEntry(const std::weak_ptr<brivel::Instance>& entry) {
    std::shared_ptr<brivel::Instance> instance = entry.lock();
    if (!instance || instance->isDestroyed() || !instance->parentRaw()) return nullptr;
    return instance;
}

// The chunk files that MeshParts of the project show and that a restore of its state would not
// bake again: every part's but the chunk parts' while there is terrain.
std::vector<std::string> unbakedChunkFiles(Project& project) {
    std::vector<std::string> paths;
    if (!project.dataModel) return paths;
    const std::shared_ptr<brivel::Instance> folder =
        project.terrain.exists ? TerrainBaker::folder(*project.dataModel, false) : nullptr;
    const ChunkPartIds owners(project.ids);
    std::vector<brivel::Instance*> subtree;
    project.dataModel->collectSubtree(subtree);
    for (brivel::Instance* instance : subtree) {
        const std::string_view path = TerrainBaker::chunkFileOf(*instance);
        if (path.empty() || (folder && TerrainBaker::isChunkPart(*instance, *folder, owners))) continue;
        paths.emplace_back(path);
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

}  // namespace

Editor::Editor() = default;
Editor::~Editor() = default;

// --- Selection ---

std::vector<std::shared_ptr<brivel::Instance>> Editor::selection() const {
    std::vector<std::shared_ptr<brivel::Instance>> live;
    live.reserve(selected.size());
    for (const auto& entry : selected) {
        if (auto instance = liveEntry(entry)) live.push_back(std::move(instance));
    }
    return live;
}

std::shared_ptr<brivel::Instance> Editor::primarySelection() const {
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        if (auto instance = liveEntry(*it)) return instance;
    }
    return nullptr;
}

bool Editor::isSelected(const brivel::Instance* instance) const {
    if (!instance) return false;
    return std::any_of(selected.begin(), selected.end(),
                       [instance](const auto& entry) { return liveEntry(entry).get() == instance; });
}

void Editor::select(const std::shared_ptr<brivel::Instance>& instance, bool additive) {
    if (!additive) selected.clear();
    if (instance && !isSelected(instance.get())) selected.push_back(instance);
    ++selectionRevision;
}

void Editor::toggleSelect(const std::shared_ptr<brivel::Instance>& instance) {
    if (!instance) return;
    if (isSelected(instance.get())) {
        std::erase_if(selected, [&instance](const auto& entry) { return entry.lock() == instance; });
    } else {
        selected.push_back(instance);
    }
    ++selectionRevision;
}

void Editor::setSelection(const std::vector<std::shared_ptr<brivel::Instance>>& instances) {
    selected.clear();
    for (const auto& instance : instances) {
        if (instance) selected.push_back(instance);
    }
    ++selectionRevision;
}

void Editor::clearSelection() {
    if (selected.empty()) return;
    selected.clear();
    ++selectionRevision;
}

std::vector<brivel::BasePart*> Editor::selectedParts() const {
    std::vector<brivel::BasePart*> parts;
    std::unordered_set<const brivel::Instance*> seen;
    std::vector<brivel::Instance*> stack;
    for (const auto& root : selection()) {
        stack.push_back(root.get());
        while (!stack.empty()) {
            brivel::Instance* instance = stack.back();
            stack.pop_back();
            // One met before was walked with its subtree already.
            if (!seen.insert(instance).second) continue;
            if (auto* part = dynamic_cast<brivel::BasePart*>(instance)) parts.push_back(part);
            const auto children = instance->children();
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
        }
    }
    return parts;
}

bool Editor::selectionBounds(brivel::Vec3& center, brivel::Vec3& size) const {
    const std::vector<brivel::BasePart*> parts = selectedParts();
    if (parts.empty()) return false;
    brivel::Vec3 low{1e30, 1e30, 1e30};
    brivel::Vec3 high{-1e30, -1e30, -1e30};
    for (const brivel::BasePart* part : parts) {
        const brivel::Vec3 half = part->effectiveSize() * 0.5;
        for (int corner = 0; corner < 8; ++corner) {
            const brivel::Vec3 local{corner & 1 ? half.x : -half.x, corner & 2 ? half.y : -half.y,
                                     corner & 4 ? half.z : -half.z};
            const brivel::Vec3 world = part->CFrame.rotation * local + part->CFrame.position;
            low = {std::min(low.x, world.x), std::min(low.y, world.y), std::min(low.z, world.z)};
            high = {std::max(high.x, world.x), std::max(high.y, world.y), std::max(high.z, world.z)};
        }
    }
    center = (low + high) * 0.5;
    size = high - low;
    return true;
}

// --- History ---

Snapshot Editor::capture(const std::string& name) {
    Snapshot snapshot;
    snapshot.name = name;
    PlaceWriteOptions options;
    options.inlineSources = true;
    PlaceWriteResult result;
    std::string error;
    if (PlaceWriter::write(*project.dataModel, project.ids, project.meta.name, options, result, error)) {
        snapshot.placeJson = std::move(result.placeJson);
    } else {
        OutputLog::get().add(OutputLevel::Error, "Studio", "Undo snapshot failed: " + error);
    }
    if (project.terrain.exists) snapshot.terrainJson = project.terrain.toJson().dump();
    snapshot.meshFiles = unbakedChunkFiles(project);
    for (const auto& instance : selection()) snapshot.selectedIds.push_back(project.ids.ensureId(instance.get()));
    return snapshot;
}

bool Editor::restore(const Snapshot& snapshot) {
    if (snapshot.placeJson.empty()) return false;

    // The document tree that pairs the ids is read on a helper thread while the loader builds the
    // instances here: each reads the same text, and the two take about as long.
    const auto parse = [&text = snapshot.placeJson] { return nlohmann::json::parse(text, nullptr, false); };
    std::future<nlohmann::json> document;
    try {
        document = std::async(std::launch::async, parse);
    } catch (const std::system_error&) {
        document = std::async(std::launch::deferred, parse);  // no thread to be had: read it here
    }
    std::shared_ptr<brivel::DataModel> model = brivel::DataModel::create();
    brivel::PlaceInfo info;
    info.format = 1;
    std::string error;
    bool loaded = false;
    nlohmann::json tree;
    try {
        loaded = brivel::PlaceLoader::load(*model, snapshot.placeJson, *project.files, info, error);
        tree = document.get();
    } catch (const std::exception& failure) {
        loaded = false;
        error = failure.what();
    }
    if (!loaded) {
        OutputLog::get().add(OutputLevel::Error, "Studio", "Undo failed: " + error);
        return false;
    }

    IdRegistry ids;
    PlaceWriter::attachIds(*model, tree, ids);
    model->gameName = project.meta.name;
    model->setName(project.meta.name);

    // The old tree goes with the last share of it; weak references held elsewhere expire.
    project.dataModel = std::move(model);
    project.ids = std::move(ids);

    project.terrain.clear();
    if (!snapshot.terrainJson.empty()) {
        const nlohmann::json terrain = nlohmann::json::parse(snapshot.terrainJson, nullptr, false);
        std::string terrainError;
        // A terrain that does not read leaves none; the scene itself is restored.
        if (!terrain.is_discarded() && !project.terrain.fromJson(terrain, terrainError)) project.terrain.clear();
    }
    // The chunk files the snapshot's meshes showed may have been pruned since; bake them anew.
    if (project.terrain.exists) {
        TerrainBaker::bake(project.terrain, *project.dataModel, ChunkPartIds(project.ids), *project.files, {}, true,
                           project.terrainRevision);
    }
    // The chunk files of the state left behind are shown by no part now, unless a step of the
    // history still names them.
    pruneChunkFiles();

    selected.clear();
    for (const std::string& id : snapshot.selectedIds) {
        if (auto instance = project.ids.resolve(id)) selected.push_back(instance);
    }
    ++selectionRevision;
    project.dirty = true;
    ++project.changeCounter;
    // Only chunk files were baked or pruned.
    project.filesChanged({TerrainBaker::kChunkFolder});
    return true;
}

std::uint64_t Editor::beginChange(const std::string& name) {
    undoStack.push_back(capture(name));
    undoStack.back().step = ++lastStep_;
    redoStack.clear();
    trimHistory(undoStack, kMaxUndoSteps, kMaxUndoBytes);
    return lastStep_;
}

void Editor::cancelChange() {
    if (!undoStack.empty()) undoStack.pop_back();
}

bool Editor::withdrawChange(std::uint64_t step) {
    if (step == 0 || undoStack.empty() || undoStack.back().step != step) return false;
    undoStack.pop_back();
    return true;
}

bool Editor::undo() {
    if (undoStack.empty()) return false;
    Snapshot step = std::move(undoStack.back());
    undoStack.pop_back();
    // The state left behind is a redo step before the restore prunes, so its files stay.
    redoStack.push_back(capture(step.name));
    if (!restore(step)) {
        redoStack.pop_back();
        return false;
    }
    OutputLog::get().add(OutputLevel::Info, "Studio", "Undo: " + step.name);
    return true;
}

bool Editor::redo() {
    if (redoStack.empty()) return false;
    Snapshot step = std::move(redoStack.back());
    redoStack.pop_back();
    undoStack.push_back(capture(step.name));
    if (!restore(step)) {
        undoStack.pop_back();
        return false;
    }
    OutputLog::get().add(OutputLevel::Info, "Studio", "Redo: " + step.name);
    return true;
}

void Editor::resetHistory() {
    undoStack.clear();
    redoStack.clear();
}

void Editor::pruneChunkFiles() {
    if (!project.dataModel) return;
    std::set<std::string, std::less<>> named;
    for (const std::deque<Snapshot>* history : {&undoStack, &redoStack}) {
        for (const Snapshot& step : *history) named.insert(step.meshFiles.begin(), step.meshFiles.end());
    }
    TerrainBaker::pruneFiles(*project.dataModel, *project.files, named);
}

void Editor::replaceProject(Project&& replacement) {
    project = std::move(replacement);
    selected.clear();
    resetHistory();
    clipboard.clear();
    scriptRequests.clear();
    // Another project: its saved package came with it.
    project.filesChanged();
    ++selectionRevision;
}

void Editor::markChanged() {
    project.dirty = true;
    ++project.changeCounter;
}

std::shared_ptr<brivel::Instance> Editor::workspace() const {
    return project.dataModel ? project.dataModel->findService("Workspace") : nullptr;
}

}  // namespace studio
