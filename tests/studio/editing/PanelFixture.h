#pragma once
// Shared by the explorer and properties tests: an editor over a small scene, a headless Dear ImGui
// context, and helpers that find and click what the last frame drew.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "studio/editing/model/Editor.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/base/OutputLog.h"
#include "support/imgui/ImGuiHarness.h"

namespace studio::test {

using InstancePtr = std::shared_ptr<brivel::Instance>;

inline InstancePtr make(const char* className, const std::string& name, const InstancePtr& parent) {
    InstancePtr instance = brivel::ClassRegistry::create(className);
    EXPECT_TRUE(instance) << className;
    if (!instance) return instance;
    instance->setName(name);
    if (parent) instance->setParent(parent);
    return instance;
}

// The names of the undo steps, oldest first.
inline std::vector<std::string> stepNames(const Editor& editor) {
    std::vector<std::string> names;
    for (const Snapshot& step : editor.undoStack) names.push_back(step.name);
    return names;
}

inline std::string lastLogLine() {
    OutputLog& log = OutputLog::get();
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.entries.empty() ? std::string() : log.entries.back().text;
}

// An editor over: Workspace.Block (a part), Workspace.Group (a model) holding Inner (a part),
// ReplicatedStorage.Stash (a folder), ServerScriptService.Main (a script).
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor.replaceProject(Project());
        context.editor = &editor;
        model = editor.project.dataModel;
        workspace = model->findService("Workspace");
        block = make("Part", "Block", workspace);
        group = make("Model", "Group", workspace);
        inner = make("Part", "Inner", group);
        stash = make("Folder", "Stash", model->findService("ReplicatedStorage"));
        script = make("Script", "Main", model->findService("ServerScriptService"));
    }

    // The popup on top of the stack, or null.
    static ImGuiWindow* topPopup() {
        ImGuiContext& g = *GImGui;
        return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    }

    // Moves the mouse down the window's left part until the widget with that label (in the
    // window's own id scope) is hovered; (-1, -1) when it never is.
    ImVec2 findInWindow(ImGuiWindow* window, const char* label, const std::function<void()>& draw) {
        if (!window) return ImVec2(-1, -1);
        const ImGuiID id = window->GetIDNoKeepAlive(label);
        const ImRect rect = window->Rect();
        for (float x = rect.Min.x + 30; x < rect.Max.x; x += 60) {
            for (float y = rect.Min.y + 2; y < rect.Max.y; y += 3) {
                ui.moveMouse(ImVec2(x, y));
                ui.frame(draw);
                if (GImGui->HoveredId == id) return ImVec2(x, y);
            }
        }
        return ImVec2(-1, -1);
    }

    // Lets a double-click window pass, so the next click is a single one.
    void settle(const std::function<void()>& draw) { ui.frames(30, draw); }

    ImGuiHarness ui;
    Editor editor;
    StudioContext context;
    std::shared_ptr<brivel::DataModel> model;
    InstancePtr workspace, block, group, inner, stash, script;
};

}  // namespace studio::test
