#pragma once
// Shared by the editor tests: an editor over a small scene, and the output lines an action adds.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "studio/editing/model/Editor.h"
#include "studio/shell/base/OutputLog.h"

namespace editortest {

using InstancePtr = std::shared_ptr<brivel::Instance>;

inline InstancePtr make(const char* className, const std::string& name, const InstancePtr& parent) {
    InstancePtr instance = brivel::ClassRegistry::create(className);
    EXPECT_TRUE(instance) << className;
    instance->setName(name);
    if (parent) instance->setParent(parent);
    return instance;
}

// The lines added to the output log since it was constructed.
class LogWatch {
public:
    LogWatch() {
        std::lock_guard<std::mutex> lock(studio::OutputLog::get().mutex);
        start_ = studio::OutputLog::get().revision;
    }

    std::vector<studio::OutputEntry> lines() const {
        studio::OutputLog& log = studio::OutputLog::get();
        std::lock_guard<std::mutex> lock(log.mutex);
        const std::size_t added = static_cast<std::size_t>(std::min<std::uint64_t>(log.revision - start_, log.entries.size()));
        return {log.entries.end() - static_cast<std::ptrdiff_t>(added), log.entries.end()};
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& line : lines()) out.push_back(line.text);
        return out;
    }

private:
    std::uint64_t start_ = 0;
};

// An editor over a scene with something of each kind a selection can hold:
//   Workspace.Block (a part), Workspace.Group (a model) holding Inner (a part),
//   StarterGui.Menus (a folder) holding Hud (a ScreenGui), ReplicatedStorage.Stash (a folder).
class EditorScene : public ::testing::Test {
protected:
    void SetUp() override { buildScene(); }

    // A new project holding the scene; the pointers below name its instances.
    void buildScene() {
        editor.replaceProject(studio::Project());
        model = editor.project.dataModel;
        workspace = model->findService("Workspace");
        block = make("Part", "Block", workspace);
        asPart(block).setCFrame(brivel::CFrame::fromPosition({10, 0.5, 0}));
        group = make("Model", "Group", workspace);
        inner = make("Part", "Inner", group);
        asPart(inner).setCFrame(brivel::CFrame::fromPosition({0, 5, 0}));
        menus = make("Folder", "Menus", model->findService("StarterGui"));
        hud = make("ScreenGui", "Hud", menus);
        stash = make("Folder", "Stash", model->findService("ReplicatedStorage"));
    }

    static brivel::BasePart& asPart(const InstancePtr& instance) { return dynamic_cast<brivel::BasePart&>(*instance); }

    // The place document of the current tree, as an undo step stores it.
    std::string placeText() { return editor.capture("compare").placeJson; }

    // The full names of the selection, in order.
    std::vector<std::string> selectionNames() const {
        std::vector<std::string> names;
        for (const auto& instance : editor.selection()) names.push_back(instance->getFullName());
        return names;
    }

    studio::Editor editor;
    std::shared_ptr<brivel::DataModel> model;
    InstancePtr workspace, block, group, inner, menus, hud, stash;
};

}  // namespace editortest
