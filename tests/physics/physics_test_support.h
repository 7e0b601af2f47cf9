#pragma once
// A data model with an attached physics world, and helpers to build and step scenes.

#include <memory>

#include <gtest/gtest.h>

#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Workspace.h"
#include "physics/PhysicsWorld.h"

namespace brivel::testing {

constexpr double kStep = 1.0 / 60;

struct PhysicsScene {
    std::shared_ptr<DataModel> game = DataModel::create();
    Workspace& workspace = *game->workspace();
    PhysicsWorld world;

    explicit PhysicsScene(const PhysicsWorldSettings& settings = {}) : world(settings) { world.attach(*game); }
    // A world with smaller limits (physics/WorldImpl.h).
    PhysicsScene(const PhysicsWorldSettings& settings, const PhysicsWorldLimits& limits) : world(settings, limits) {
        world.attach(*game);
    }

    // A Part of the given shape in the Workspace.
    template <class T = Part>
    std::shared_ptr<T> add(const Vec3& size, const Vec3& position, bool anchored = false) {
        auto part = std::make_shared<T>();
        part->setSize(size);
        part->setCFrame(CFrame::fromPosition(position));
        part->Anchored = anchored;
        part->setParent(workspace.shared_from_this());
        return part;
    }

    std::shared_ptr<Part> floor(double top = 0, double width = 200) {
        return add(Vec3{width, 2, width}, Vec3{0, top - 1, 0}, true);
    }

    void run(double seconds) {
        const int steps = static_cast<int>(seconds / kStep + 0.5);
        for (int i = 0; i < steps; ++i) world.step(kStep);
    }
};

}  // namespace brivel::testing
