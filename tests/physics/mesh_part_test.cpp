#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/AssetStore.h"
#include "physics_test_support.h"
#include "render/MeshCache.h"

namespace brivel {
namespace {

using testing::PhysicsScene;

// OBJ text of boxes given by their low and high corners, as one mesh.
std::string boxesObj(const std::vector<std::pair<Vec3, Vec3>>& boxes) {
    std::string text;
    int base = 1;
    for (const auto& [low, high] : boxes) {
        for (int i = 0; i < 8; ++i) {
            const Vec3 p{(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z};
            text += "v " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
        }
        // Two triangles per face, wound outwards.
        const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                  {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
        for (const auto& f : faces) {
            text += "f " + std::to_string(base + f[0]) + " " + std::to_string(base + f[1]) + " " + std::to_string(base + f[2]) + "\n";
        }
        base += 8;
    }
    return text;
}

struct MeshScene : PhysicsScene {
    std::shared_ptr<std::map<std::string, std::string>> files = std::make_shared<std::map<std::string, std::string>>();
    AssetStore store;
    MeshCache meshes{&store};

    MeshScene() {
        // A U: two walls 2 wide and 4 high on a slab 1 high, 6 x 4 x 2 in all.
        (*files)["u.obj"] = boxesObj({{{0, 0, 0}, {6, 1, 2}}, {{0, 1, 0}, {2, 4, 2}}, {{4, 1, 0}, {6, 4, 2}}});
        store.packageFiles = files;
        world.attach(*game, &meshes);
        floor(0);
    }

    std::shared_ptr<MeshPart> u(const Vec3& centre, bool anchored, const std::string& id = "bvasset://u.obj") {
        auto part = std::make_shared<MeshPart>();
        part->MeshId = id;
        part->setSize(Vec3{6, 4, 2});
        part->setCFrame(CFrame::fromPosition(centre));
        part->Anchored = anchored;
        part->setParent(workspace.shared_from_this());
        return part;
    }

    std::shared_ptr<Part> ballAbove(double x) {
        auto ball = std::make_shared<Part>();
        ball->Shape = BasePart::ShapeBall;
        ball->setSize(Vec3{1, 1, 1});
        ball->setCFrame(CFrame::fromPosition(Vec3{x, 8, 0}));
        ball->setParent(workspace.shared_from_this());
        return ball;
    }
};

TEST(MeshParts, AnchoredMeshesCollideWithTheirTriangles) {
    MeshScene scene;
    auto part = scene.u(Vec3{0, 2, 0}, true);
    auto ball = scene.ballAbove(0);
    scene.run(2);
    EXPECT_NEAR(ball->CFrame.position.y, 1.5, 0.05) << "rests in the U's gap, on its slab";
    EXPECT_EQ(part->MeshSize, (Vec3{6, 4, 2})) << "the mesh's native size";
}

TEST(MeshParts, MovingMeshesCollideWithTheirHull) {
    MeshScene scene;
    auto part = scene.u(Vec3{0, 2, 0}, false);
    auto ball = scene.ballAbove(0);
    scene.run(2);
    EXPECT_NEAR(part->CFrame.position.y, 2, 0.05);
    EXPECT_NEAR(ball->CFrame.position.y, 4.5, 0.05) << "rests on the hull over the gap";
    // Anchored later: rebuilt with its triangles, the ball drops into the gap.
    part->Anchored = true;
    part->firePropertyChanged("Anchored");
    scene.run(2);
    EXPECT_NEAR(ball->CFrame.position.y, 1.5, 0.05);
}

TEST(MeshParts, CylindersRestAndRollOnMeshTriangles) {
    MeshScene scene;
    // A slab mesh 60 x 1 x 60 whose top is at y = 1, above the floor.
    (*scene.files)["slab.obj"] = boxesObj({{{0, 0, 0}, {60, 1, 60}}});
    auto slab = std::make_shared<MeshPart>();
    slab->MeshId = "bvasset://slab.obj";
    slab->setSize(Vec3{60, 1, 60});
    slab->setCFrame(CFrame::fromPosition(Vec3{0, 0.5, 0}));
    slab->Anchored = true;
    slab->setParent(scene.workspace.shared_from_this());
    for (double speed : {0.0, 8.0}) {
        auto cylinder = std::make_shared<Part>();
        cylinder->Shape = BasePart::ShapeCylinder;
        cylinder->setSize(Vec3{4, 2, 2});
        cylinder->setCFrame(CFrame::fromPosition(Vec3{speed > 0 ? -10.0 : 10.0, 2, -20}));
        cylinder->setParent(scene.workspace.shared_from_this());
        scene.run(0.3);
        cylinder->AssemblyLinearVelocity = Vec3{0, 0, speed};
        cylinder->AssemblyAngularVelocity = Vec3{speed, 0, 0};
        cylinder->firePropertyChanged("AssemblyLinearVelocity");
        double lowest = 2;
        for (int i = 0; i < 240; ++i) {
            scene.world.step(testing::kStep);
            lowest = std::min(lowest, cylinder->CFrame.position.y);
        }
        EXPECT_GT(lowest, 1.97) << "speed " << speed;
        EXPECT_NEAR(cylinder->CFrame.position.z, -20 + speed * 3.63, speed * 0.1 + 0.1) << "speed " << speed;
        EXPECT_LT(cylinder->AssemblyLinearVelocity.length(), speed + 0.1);
    }
}

TEST(MeshParts, MissingMeshesCollideAsBoxes) {
    for (const std::string id : {"", "bvasset://missing.obj"}) {
        MeshScene scene;
        scene.u(Vec3{0, 2, 0}, true, id);
        auto ball = scene.ballAbove(0);
        scene.run(2);
        EXPECT_NEAR(ball->CFrame.position.y, 4.5, 0.05) << id;
    }
    // No mesh cache at all.
    PhysicsScene plain;
    plain.floor(0);
    auto part = plain.add<MeshPart>(Vec3{6, 4, 2}, Vec3{0, 2, 0}, true);
    part->MeshId = "bvasset://u.obj";
    auto ball = plain.add(Vec3{1, 1, 1}, Vec3{0, 8, 0});
    plain.run(2);
    EXPECT_NEAR(ball->CFrame.position.y, 4.5, 0.05);
}

}  // namespace
}  // namespace brivel
