#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "classes/Debris.h"
#include "classes/Folder.h"
#include "classes/Lighting.h"
#include "core/Model.h"
#include "core/PhysicsRaycast.h"
#include "classes/Players.h"
#include "core/PointLight.h"
#include "classes/RunService.h"
#include "core/ScriptError.h"
#include "classes/TweenService.h"
#include "classes/UserInputService.h"
#include "core/Workspace.h"

namespace brivel {
namespace {

std::vector<std::string> childClasses(const Instance& parent) {
    std::vector<std::string> out;
    for (const auto& child : parent.children()) out.push_back(child->className());
    return out;
}

std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ScriptError& e) {
        return e.what();
    }
    return "no error";
}

TEST(DataModel, CreateBuildsTheStandardTree) {
    auto game = DataModel::create();
    EXPECT_EQ(game->Name, "Game");
    EXPECT_EQ(childClasses(*game),
              (std::vector<std::string>{"Workspace", "Players", "Lighting", "ReplicatedStorage", "ReplicatedFirst",
                                        "ServerScriptService", "ServerStorage", "StarterPlayer", "StarterGui",
                                        "SoundService", "RunService", "UserInputService", "TweenService", "Debris",
                                        "HttpService"}));
    for (const auto& service : game->children()) {
        EXPECT_EQ(service->Name, service->className());
        EXPECT_TRUE(service->parentLocked) << service->Name;
        EXPECT_TRUE(service->classInfo().isService) << service->Name;
    }
    EXPECT_EQ(childClasses(*game->findService("Workspace")), (std::vector<std::string>{"Camera"}));
    EXPECT_EQ(childClasses(*game->findService("StarterPlayer")),
              (std::vector<std::string>{"StarterPlayerScripts", "StarterCharacterScripts"}));

    EXPECT_EQ(game->workspace(), game->findService("Workspace").get());
    EXPECT_EQ(game->players(), game->findService("Players").get());
    EXPECT_EQ(game->lighting(), game->findService("Lighting").get());
    EXPECT_EQ(game->runService(), game->findService("RunService").get());
    EXPECT_EQ(game->userInputService(), game->findService("UserInputService").get());
    EXPECT_EQ(game->tweenService(), game->findService("TweenService").get());
    EXPECT_EQ(game->debris(), game->findService("Debris").get());
    EXPECT_EQ(game->workspace()->currentCamera.lock(), game->workspace()->children()[0]);

    for (const char* id : {"PlaceId", "GameId", "PlaceVersion"}) EXPECT_EQ(game->getProperty(id), Value(0.0)) << id;
    EXPECT_EQ(game->getProperty("JobId"), Value(""));
    EXPECT_EQ(errorOf([&] { game->setProperty("PlaceId", Value(5.0)); }),
              "Unable to assign property PlaceId. Property is read only");
}

TEST(DataModel, ServicesAreLockedAndFoundByClass) {
    auto game = DataModel::create();
    auto workspace = game->getService("Workspace");
    EXPECT_EQ(errorOf([&] { workspace->setParent(nullptr); }),
              "The Parent property of Workspace is locked, current parent: Game, new parent NULL");
    EXPECT_EQ(errorOf([&] { game->findService("Lighting")->setProperty("Parent", Value(std::make_shared<Folder>())); }),
              "The Parent property of Lighting is locked, current parent: Game, new parent Folder");

    workspace->setName("World");
    EXPECT_EQ(game->getService("Workspace"), workspace);
    EXPECT_EQ(game->findService("Workspace"), workspace);
    EXPECT_EQ(game->children().size(), 15u);

    EXPECT_EQ(game->getService("Part"), nullptr);       // a class, not a service
    EXPECT_EQ(game->getService("NoSuchClass"), nullptr);
    EXPECT_EQ(game->getService("workspace"), nullptr);  // names compare exactly
    // A folder named like a service is not one.
    auto impostor = std::make_shared<Folder>();
    impostor->Name = "Players";
    auto fresh = std::make_shared<DataModel>();
    impostor->setParent(fresh);
    EXPECT_EQ(fresh->findService("Players"), nullptr);
    EXPECT_EQ(fresh->findService("Workspace"), nullptr);
    auto players = fresh->getService("Players");
    ASSERT_NE(players, nullptr);
    EXPECT_NE(players, impostor);
    EXPECT_EQ(fresh->players(), players.get());
}

TEST(DataModel, DestroyedServicesLeaveTheCache) {
    auto game = DataModel::create();
    std::weak_ptr<Instance> oldWorkspace = game->getService("Workspace");
    game->findService("Workspace")->destroy();
    game->findService("Debris")->destroy();
    EXPECT_EQ(game->workspace(), nullptr);
    EXPECT_EQ(game->debris(), nullptr);
    EXPECT_TRUE(oldWorkspace.expired());  // nothing kept it alive

    auto workspace = game->getService("Workspace");
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(game->workspace(), workspace.get());
    EXPECT_EQ(childClasses(*game).back(), "Workspace");

    // A service taken out by destroying the whole game is forgotten as well.
    game->destroy();
    EXPECT_EQ(game->workspace(), nullptr);
    EXPECT_EQ(game->players(), nullptr);

    // A service destroyed by a handler while it is being added is never cached.
    auto hostile = std::make_shared<DataModel>();
    hostile->DescendantAdded.add([](const std::vector<Value>& a) { a.at(0).asInstance()->destroy(); });
    std::shared_ptr<Instance> debris = hostile->getService("Debris");
    ASSERT_NE(debris, nullptr);
    EXPECT_TRUE(debris->isDestroyed());
    EXPECT_EQ(hostile->debris(), nullptr);

    // A service that outlives its data model can still be destroyed.
    auto other = DataModel::create();
    std::shared_ptr<Instance> lighting = other->getService("Lighting");
    other.reset();
    EXPECT_EQ(lighting->parent(), nullptr);
    lighting->destroy();
    EXPECT_TRUE(lighting->isDestroyed());
}

TEST(DataModel, AbandonedDestroyKeepsTheServiceCached) {
    auto game = DataModel::create();
    std::shared_ptr<Instance> workspace = game->getService("Workspace");
    std::shared_ptr<Instance> players = game->getService("Players");
    for (const auto& service : {workspace, players}) {
        service->Destroying.add([](const std::vector<Value>&) { throw std::runtime_error("handler failed"); }, true);
        EXPECT_THROW(service->destroy(), std::runtime_error);
        EXPECT_FALSE(service->isDestroyed());
    }
    EXPECT_EQ(game->workspace(), workspace.get());
    EXPECT_EQ(game->players(), players.get());

    workspace->destroy();
    EXPECT_EQ(game->workspace(), nullptr);
    EXPECT_EQ(game->players(), players.get());
}

TEST(Workspace, SetsNeverKeepAnInstancePutBackWhileDestroyed) {
    auto game = DataModel::create();
    Workspace& workspace = *game->workspace();
    auto holder = std::make_shared<Folder>();
    holder->setParent(workspace.shared_from_this());
    std::weak_ptr<Instance> watchPart;
    std::weak_ptr<Instance> watchLight;
    int refused = 0;
    {
        auto part = std::make_shared<Part>();
        auto light = std::make_shared<PointLight>();
        part->setParent(holder);
        light->setParent(holder);
        // Handlers that put each one back as it leaves the holder being destroyed.
        for (const std::shared_ptr<Instance>& i : {std::shared_ptr<Instance>(part), std::shared_ptr<Instance>(light)}) {
            Instance* raw = i.get();
            i->propertyChangedSignal("Parent")->add([&refused, raw, target = std::weak_ptr<Instance>(holder)](
                                                        const std::vector<Value>&) {
                try {
                    raw->setParent(target.lock());
                } catch (const ScriptError&) {
                    ++refused;
                }
            });
        }
        watchPart = part;
        watchLight = light;
        ASSERT_EQ(workspace.parts().size(), 1u);
        ASSERT_EQ(workspace.lights().size(), 1u);
    }
    holder->destroy();
    holder.reset();
    EXPECT_EQ(refused, 2);
    EXPECT_TRUE(watchPart.expired());
    EXPECT_TRUE(watchLight.expired());
    EXPECT_TRUE(workspace.parts().empty());
    EXPECT_TRUE(workspace.lights().empty());
}

TEST(Workspace, CameraIsRepickedAndAnnounced) {
    auto game = DataModel::create();
    Workspace& workspace = *game->workspace();
    int announced = 0;
    workspace.propertyChangedSignal("CurrentCamera")->add([&](const std::vector<Value>&) { ++announced; });

    auto first = workspace.camera();
    EXPECT_EQ(workspace.camera(), first);
    EXPECT_EQ(announced, 0);  // the stored camera is still valid

    auto spare = std::make_shared<Camera>();
    auto other = std::make_shared<Folder>();
    other->setParent(game->workspace()->shared_from_this());
    spare->setParent(workspace.shared_from_this());
    first->destroy();
    EXPECT_EQ(workspace.camera(), spare);  // the first Camera child left
    EXPECT_EQ(announced, 1);

    spare->setParent(other);  // still has a parent: still current
    EXPECT_EQ(workspace.camera(), spare);
    spare->setParent(nullptr);
    auto made = workspace.camera();
    EXPECT_NE(made, spare);
    EXPECT_EQ(made->parent().get(), &workspace);
    EXPECT_EQ(announced, 2);
}

TEST(Workspace, CurrentCameraPropertyFiresOnEveryAssignment) {
    auto game = DataModel::create();
    Workspace& workspace = *game->workspace();
    std::vector<std::string> changed;
    workspace.Changed.add([&](const std::vector<Value>& args) { changed.push_back(args.at(0).asString()); });
    auto camera = workspace.camera();
    workspace.setProperty("CurrentCamera", Value(camera));
    workspace.setProperty("CurrentCamera", Value(camera));
    EXPECT_EQ(changed, (std::vector<std::string>{"CurrentCamera", "CurrentCamera"}));
    EXPECT_EQ(errorOf([&] { workspace.setProperty("CurrentCamera", Value(std::make_shared<Part>())); }),
              "CurrentCamera must be a Camera");
    EXPECT_EQ(workspace.getProperty("CurrentCamera"), Value(camera));
    workspace.setProperty("CurrentCamera", Value());
    EXPECT_EQ(workspace.getProperty("CurrentCamera"), Value());
    EXPECT_EQ(changed.size(), 3u);
}

TEST(Workspace, PartSetFollowsModelsMovingInAndOut) {
    auto game = DataModel::create();
    Workspace& workspace = *game->workspace();
    std::vector<Instance*> added;
    std::vector<Instance*> removed;
    workspace.partAdded.add([&](const std::vector<Value>& a) { added.push_back(a.at(0).asInstance().get()); });
    workspace.partRemoved.add([&](const std::vector<Value>& a) { removed.push_back(a.at(0).asInstance().get()); });

    auto model = std::make_shared<Model>();
    std::vector<std::shared_ptr<Part>> parts;
    for (int i = 0; i < 3; ++i) {
        parts.push_back(std::make_shared<Part>());
        parts.back()->setParent(model);
    }
    auto light = std::make_shared<PointLight>();
    light->setParent(parts[0]);

    model->setParent(workspace.shared_from_this());
    EXPECT_EQ(added, (std::vector<Instance*>{parts[0].get(), parts[1].get(), parts[2].get()}));
    EXPECT_EQ(workspace.parts().size(), 3u);
    EXPECT_EQ(workspace.lights().count(light.get()), 1u);

    model->setParent(nullptr);
    EXPECT_EQ(removed.size(), 3u);
    EXPECT_TRUE(workspace.parts().empty());
    EXPECT_TRUE(workspace.lights().empty());

    // A destroyed part is removed too.
    model->setParent(workspace.shared_from_this());
    removed.clear();
    parts[1]->destroy();
    EXPECT_EQ(removed, (std::vector<Instance*>{parts[1].get()}));
    EXPECT_EQ(workspace.parts().count(parts[1].get()), 0u);
    EXPECT_EQ(workspace.parts().size(), 2u);
}

TEST(Workspace, PartMovedOutByAnEarlierHandlerIsNotRecorded) {
    auto game = DataModel::create();
    Workspace& workspace = *game->workspace();
    auto holder = std::make_shared<Model>();
    holder->setParent(workspace.shared_from_this());
    auto part = std::make_shared<Part>();
    // The holder hears DescendantAdded before the workspace does, and sends the part away.
    holder->DescendantAdded.add([&](const std::vector<Value>&) { part->setParent(nullptr); });
    int added = 0;
    workspace.partAdded.add([&](const std::vector<Value>&) { ++added; });
    part->setParent(holder);
    EXPECT_EQ(part->parent(), nullptr);
    EXPECT_EQ(added, 0);
    EXPECT_TRUE(workspace.parts().empty());
}

class FakePhysics : public PhysicsRaycast {
public:
    std::optional<RaycastHit> raycast(const Vec3& origin, const Vec3& direction, const RaycastQuery& query) override {
        seenOrigin = origin;
        seenDirection = direction;
        seenFilter = query.filterType;
        return hit;
    }
    std::optional<RaycastHit> hit;
    Vec3 seenOrigin;
    Vec3 seenDirection;
    int seenFilter = -1;
};

TEST(Workspace, RaycastForwardsToTheAttachedPhysicsWorld) {
    RaycastQuery query;
    query.filterType = 1;
    auto loose = ClassRegistry::create("Workspace");
    EXPECT_FALSE(std::static_pointer_cast<Workspace>(loose)->raycast({}, {0, -10, 0}, query).has_value());
    EXPECT_EQ(loose->getProperty("DistributedGameTime"), Value(0.0));

    auto game = DataModel::create();
    EXPECT_FALSE(game->workspace()->raycast({}, {0, -10, 0}, query).has_value());
    FakePhysics physics;
    physics.hit = RaycastHit{game->workspace()->camera(), {0, -3, 0}, {0, 1, 0}, 3, 256};
    game->physicsWorld = &physics;
    std::optional<RaycastHit> hit = game->workspace()->raycast({0, 1, 0}, {0, -10, 0}, query);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->distance, 3);
    EXPECT_EQ(physics.seenOrigin, (Vec3{0, 1, 0}));
    EXPECT_EQ(physics.seenDirection, (Vec3{0, -10, 0}));
    EXPECT_EQ(physics.seenFilter, 1);

    game->gameTime = 12.5;
    EXPECT_EQ(game->workspace()->getProperty("DistributedGameTime"), Value(12.5));
}

TEST(Lighting, SunDirectionFollowsClockAndLatitude) {
    struct Case {
        double clock;
        double latitude;
        Vec3 expected;
    };
    const double half = std::sqrt(0.5);
    const Case cases[] = {
        {12, 0, {0, 1, 0}},  {18, 0, {1, 0, 0}},      {6, 0, {-1, 0, 0}},     {0, 0, {0, -1, 0}},
        {-6, 0, {1, 0, 0}},  {42, 0, {1, 0, 0}},      {12, 90, {0, half, half}}, {0, 90, {0, -half, -half}},
    };
    Lighting lighting;
    for (const Case& c : cases) {
        lighting.ClockTime = c.clock;
        lighting.GeographicLatitude = c.latitude;
        Vec3 sun = lighting.sunDirection();
        EXPECT_NEAR(sun.x, c.expected.x, 1e-12) << c.clock << " " << c.latitude;
        EXPECT_NEAR(sun.y, c.expected.y, 1e-12) << c.clock << " " << c.latitude;
        EXPECT_NEAR(sun.z, c.expected.z, 1e-12) << c.clock << " " << c.latitude;
    }
}

}  // namespace
}  // namespace brivel
