#pragma once
// Shared by the viewport tests: an editor with an empty project, settings, the context the shell
// would hand the viewport, and a viewport without a renderer whose view is set by the test.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Workspace.h"
#include "studio/editing/TerrainEditor.h"
#include "studio/editing/Viewport.h"
#include "studio/editing/model/Editor.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/base/Settings.h"

namespace viewporttest {

using InstancePtr = std::shared_ptr<brivel::Instance>;

// Members are public so that tables of cases can build scenes through them.
class ViewportScene : public ::testing::Test {
public:
    void SetUp() override {
        editor.replaceProject(studio::Project());
        model = editor.project.dataModel;
        workspace = model->workspace()->shared_from_this();
        settings.showGrid = false;
        context.editor = &editor;
        context.settings = &settings;
    }

    InstancePtr make(const char* className, const std::string& name, const InstancePtr& parent) {
        InstancePtr instance = brivel::ClassRegistry::create(className);
        EXPECT_TRUE(instance) << className;
        instance->setName(name);
        if (parent) instance->setParent(parent);
        return instance;
    }

    // A part of `className` centred at `position` with `size`, under `parent` (the workspace when null).
    brivel::BasePart& addPart(const std::string& name, const brivel::Vec3& position, const brivel::Vec3& size,
                              const char* className = "Part", InstancePtr parent = nullptr) {
        InstancePtr instance = make(className, name, parent ? parent : workspace);
        auto& part = dynamic_cast<brivel::BasePart&>(*instance);
        part.setSize(size);
        part.setCFrame(brivel::CFrame::fromPosition(position));
        return part;
    }

    static brivel::BasePart& asPart(const InstancePtr& instance) { return dynamic_cast<brivel::BasePart&>(*instance); }

    // One frame's drawing of the viewport window, 900 x 640 at the screen's top left.
    void drawWindow() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 640));
        viewport.draw(context, terrainEditor);
    }

    // Looks from `eye` along `forward` (unit) with the camera's own maths, over an image of 800 × 600
    // at the screen's origin.
    void look(const brivel::Vec3& eye, double yaw, double pitch) {
        viewport.camera.position = eye;
        viewport.camera.yaw = yaw;
        viewport.camera.pitch = pitch;
        viewport.viewRotation = viewport.camera.rotation();
        viewport.viewPosition = eye;
        viewport.imagePos = {0, 0};
        viewport.imageSize = {800, 600};
    }

    studio::Editor editor;
    studio::Settings settings;
    studio::StudioContext context;
    studio::Viewport viewport;
    studio::TerrainEditor terrainEditor;
    std::shared_ptr<brivel::DataModel> model;
    InstancePtr workspace;
};

inline bool near(const brivel::Vec3& a, const brivel::Vec3& b, double tolerance = 1e-6) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

}  // namespace viewporttest
