#include "physics/CharacterLoader.h"

#include <algorithm>
#include <array>
#include <numbers>
#include <random>

#include "classes/Animator.h"
#include "classes/Containers.h"
#include "classes/Humanoid.h"
#include "classes/JointInstance.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/StarterPlayer.h"
#include "core/BasePart.h"
#include "core/BrickColor.h"
#include "core/DataModel.h"
#include "core/Log.h"
#include "core/Model.h"
#include "core/PhysicsRaycast.h"
#include "core/Workspace.h"
#include "physics/PhysicsWorld.h"

namespace brivel {

namespace {

constexpr int32_t kSmoothPlastic = 272;
constexpr double kSpawnRaise = 3.1;

struct RigPart {
    const char* name;
    Vec3 size;
    const char* brickColor;
};

constexpr std::array<RigPart, 7> kRigParts{{
    {"HumanoidRootPart", {2, 2, 1}, "Medium stone grey"},
    {"Torso", {1.6, 2, 0.8}, "Bright blue"},
    {"Head", {1.1, 1.1, 1.1}, "Bright yellow"},
    {"Left Arm", {0.65, 2, 0.65}, "Bright yellow"},
    {"Right Arm", {0.65, 2, 0.65}, "Bright yellow"},
    {"Left Leg", {0.75, 2, 0.75}, "Br. yellowish green"},
    {"Right Leg", {0.75, 2, 0.75}, "Br. yellowish green"},
}};

struct RigJoint {
    const char* name;
    int part0;  // index into kRigParts
    int part1;
    Vec3 c0;
    Vec3 c1;
};

constexpr std::array<RigJoint, 6> kRigJoints{{
    {"RootJoint", 0, 1, {0, 0, 0}, {0, 0, 0}},
    {"Neck", 1, 2, {0, 1, 0}, {0, -0.55, 0}},
    {"Left Shoulder", 1, 3, {-0.8, 0.5, 0}, {0.325, 0.5, 0}},
    {"Right Shoulder", 1, 4, {0.8, 0.5, 0}, {-0.325, 0.5, 0}},
    {"Left Hip", 1, 5, {-0.4, -1, 0}, {0, 1, 0}},
    {"Right Hip", 1, 6, {0.4, -1, 0}, {0, 1, 0}},
}};

// Copies each child of `source` and parents every copy that could be made to `target`.
void cloneChildrenInto(const Instance* source, const std::shared_ptr<Instance>& target) {
    if (!source) return;
    const std::vector<std::shared_ptr<Instance>> children(source->children().begin(), source->children().end());
    for (const std::shared_ptr<Instance>& child : children) {
        if (std::shared_ptr<Instance> copy = child->clone()) copy->setParent(target);
    }
}

std::mt19937& spawnRandom() {
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

}  // namespace

CharacterLoader::CharacterLoader(DataModel& dataModel) : dataModel_(dataModel) {
    if (Players* players = dataModel_.players<Players>()) {
        players->loadCharacterHook = [this](Player& player) { spawnCharacter(player); };
    }
}

CharacterLoader::~CharacterLoader() {
    for (Connection& connection : diedConnections_) connection.disconnect();
    if (Players* players = dataModel_.players<Players>()) players->loadCharacterHook = nullptr;
}

std::shared_ptr<Model> CharacterLoader::buildRig(const std::string& name, const AvatarData* avatar) {
    auto model = std::make_shared<Model>();
    model->Name = name;

    std::array<std::shared_ptr<Part>, kRigParts.size()> parts;
    for (size_t i = 0; i < kRigParts.size(); ++i) {
        auto part = std::make_shared<Part>();
        part->Name = kRigParts[i].name;
        part->setSize(kRigParts[i].size);
        part->Color = BrickColors::byName(kRigParts[i].brickColor)->color;
        part->Material = kSmoothPlastic;
        if (i == 0) {
            part->Transparency = 1;
            part->CanCollide = false;
        }
        part->setParent(model);
        parts[i] = std::move(part);
    }
    for (const std::shared_ptr<Part>& part : parts) part->CanCollide = false;

    for (const RigJoint& spec : kRigJoints) {
        auto joint = std::make_shared<Motor6D>();
        joint->Name = spec.name;
        joint->Part0 = parts[spec.part0];
        joint->Part1 = parts[spec.part1];
        joint->C0 = CFrame::fromPosition(spec.c0);
        joint->C1 = CFrame::fromPosition(spec.c1);
        joint->setParent(parts[spec.part0]);
    }

    auto humanoid = std::make_shared<Humanoid>();
    humanoid->Name = "Humanoid";
    humanoid->DisplayName = name;
    if (avatar) applyAvatar(*model, *avatar);

    auto animator = std::make_shared<Animator>();
    animator->Name = "Animator";
    animator->setParent(humanoid);
    humanoid->setParent(model);

    model->PrimaryPart = parts[0];
    return model;
}

void CharacterLoader::applyAvatar(Model& character, const AvatarData& avatar) {
    const std::pair<const char*, const AvatarData::PartColor*> colours[] = {
        {"Head", &avatar.head},        {"Torso", &avatar.torso},       {"Left Arm", &avatar.leftArm},
        {"Right Arm", &avatar.rightArm}, {"Left Leg", &avatar.leftLeg}, {"Right Leg", &avatar.rightLeg},
    };
    for (const auto& [name, colour] : colours) {
        if (!colour->valid) continue;
        auto part = std::dynamic_pointer_cast<BasePart>(character.findFirstChild(name));
        if (!part) continue;
        part->Color = colour->color;
        part->firePropertyChanged("Color");
    }
    applyHats(character, avatar.hats);
}

void CharacterLoader::applyHats(Model& character, const std::vector<ItemModel>& items) {
    if (std::shared_ptr<Instance> old = character.findFirstChild("Hats")) old->destroy();
    if (items.empty()) return;
    auto head = std::dynamic_pointer_cast<BasePart>(character.findFirstChild("Head"));
    if (!head) return;
    const double headScale = std::max(head->Size.x, head->Size.z);
    const double halfHeight = head->Size.y * 0.5;
    constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

    auto hats = std::make_shared<Model>();
    hats->Name = "Hats";
    for (const ItemModel& item : items) {
        if (item.attachment != "HeadTop" || item.parts.empty()) continue;
        const double scale = headScale / item.referenceHeadSize;
        for (const ItemModel::PartSpec& spec : item.parts) {
            auto part = std::make_shared<Part>();
            part->Name = item.name.empty() ? spec.name : item.name + " " + spec.name;
            part->Shape = spec.shape;
            part->setSize(spec.size * scale);
            part->Color = spec.color;
            part->Material = spec.material;
            part->Transparency = spec.transparency;
            part->CanCollide = false;
            part->CanTouch = false;
            part->CanQuery = false;
            part->Massless = true;

            auto weld = std::make_shared<Weld>();
            weld->Name = "HatWeld";
            weld->Part0 = head;
            weld->Part1 = part;
            weld->C0 = CFrame::fromPosition(spec.position * scale + Vec3{0, halfHeight, 0}) *
                       CFrame::fromEulerXYZ(spec.rotation.x * kRadiansPerDegree, spec.rotation.y * kRadiansPerDegree,
                                            spec.rotation.z * kRadiansPerDegree);
            weld->setParent(part);
            part->setCFrame(head->CFrame * weld->C0);
            part->setParent(hats);
        }
    }
    hats->setParent(character.shared_from_this());
}

std::shared_ptr<Player> CharacterLoader::createLocalPlayer(int64_t userId, const std::string& name) {
    auto player = std::make_shared<Player>();
    player->setName(name.empty() ? "Player" : name);
    player->DisplayName = player->Name;
    player->UserId = userId;

    std::shared_ptr<Instance> playerScripts = std::make_shared<PlayerScripts>();
    playerScripts->setName("PlayerScripts");
    if (std::shared_ptr<Instance> starter = dataModel_.findService("StarterPlayer")) {
        cloneChildrenInto(starter->findFirstChild("StarterPlayerScripts").get(), playerScripts);
    }
    playerScripts->setParent(player);

    Players* players = dataModel_.players<Players>();
    player->setParent(players->shared_from_this());
    players->setLocalPlayer(player);
    return player;
}

void CharacterLoader::setAvatar(const AvatarData& avatar) {
    avatar_ = avatar;
    Players* players = dataModel_.players<Players>();
    if (!players) return;
    std::shared_ptr<Player> local = players->LocalPlayer.lock();
    if (!local) return;
    if (std::shared_ptr<Model> character = local->character()) applyAvatar(*character, avatar_);
}

std::shared_ptr<Model> CharacterLoader::spawnCharacter(Player& player) {
    // One death gives one respawn: a new character answers any respawn still pending.
    std::erase_if(pendingRespawns_, [&player](const Pending& pending) {
        std::shared_ptr<Player> waiting = pending.player.lock();
        return !waiting || waiting.get() == &player;
    });
    // Handlers of humanoids that are gone are released.
    std::erase_if(diedConnections_, [](const Connection& connection) { return !connection.connected(); });

    if (std::shared_ptr<Model> old = player.character()) {
        player.setCharacter(nullptr);
        old->destroy();
    }

    std::shared_ptr<Model> model = buildRig(player.Name, &avatar_);
    auto humanoid = std::dynamic_pointer_cast<Humanoid>(model->findFirstChildWhichIsA("Humanoid"));

    if (std::shared_ptr<Instance> service = dataModel_.findService("StarterPlayer")) {
        if (auto* starter = dynamic_cast<StarterPlayer*>(service.get()); starter && humanoid) {
            humanoid->WalkSpeed = starter->CharacterWalkSpeed;
            humanoid->JumpPower = starter->CharacterJumpPower;
        }
        cloneChildrenInto(service->findFirstChild("StarterCharacterScripts").get(), model);
    }

    model->pivotTo(findSpawn());

    if (humanoid) {
        std::weak_ptr<Player> weakPlayer = std::static_pointer_cast<Player>(player.shared_from_this());
        std::weak_ptr<Humanoid> weakHumanoid = humanoid;
        diedConnections_.push_back(humanoid->Died.add(
            [this, weakPlayer, weakHumanoid](const std::vector<Value>&) { onDied(weakPlayer, weakHumanoid); }));
    }

    player.setCharacter(model);
    Workspace* workspace = dataModel_.workspace();
    model->setParent(workspace->shared_from_this());
    Log::write(LogLevel::Info, "Game", "Spawned character for " + player.Name);
    return model;
}

void CharacterLoader::onDied(const std::weak_ptr<Player>& weakPlayer, const std::weak_ptr<Humanoid>& weakHumanoid) {
    std::shared_ptr<Player> player = weakPlayer.lock();
    std::shared_ptr<Humanoid> humanoid = weakHumanoid.lock();
    if (!player || !humanoid) return;
    // The humanoid of a character the player no longer has (replaced, or held on to after its
    // destruction) does not bring the living one back.
    std::shared_ptr<Model> character = player->character();
    if (!character || humanoid->parentRaw() != character.get()) return;
    Players* players = dataModel_.players<Players>();
    if (!players || !players->CharacterAutoLoads) return;
    pendingRespawns_.push_back(Pending{weakPlayer, dataModel_.gameTime + players->RespawnTime});
}

void CharacterLoader::update(double now) {
    std::vector<std::shared_ptr<Player>> due;
    std::vector<Pending> waiting;
    for (Pending& pending : pendingRespawns_) {
        if (pending.dueTime <= now) {
            std::shared_ptr<Player> player = pending.player.lock();
            if (player && player->parentRaw()) due.push_back(std::move(player));
        } else {
            waiting.push_back(std::move(pending));
        }
    }
    pendingRespawns_ = std::move(waiting);
    for (const std::shared_ptr<Player>& player : due) spawnCharacter(*player);
}

CFrame CharacterLoader::findSpawn() const {
    Workspace* workspace = dataModel_.workspace();
    std::vector<const SpawnLocation*> spawns;
    for (const std::shared_ptr<Instance>& descendant : workspace->getDescendants()) {
        const auto* spawn = dynamic_cast<const SpawnLocation*>(descendant.get());
        if (spawn && spawn->Enabled) spawns.push_back(spawn);
    }
    if (spawns.empty()) {
        // Parts added since the last step get their bodies first, so the ray can find them.
        if (auto* world = dynamic_cast<PhysicsWorld*>(dataModel_.physicsWorld)) world->updateBodies();
        RaycastQuery query;
        query.respectCanCollide = true;
        std::optional<RaycastHit> hit = workspace->raycast(Vec3{0, 500, 0}, Vec3{0, -1000, 0}, query);
        if (hit) return CFrame::fromPosition(hit->position + Vec3{0, kSpawnRaise, 0});
        return CFrame::fromPosition(Vec3{0, 10, 0});
    }
    const SpawnLocation* spawn = spawns[spawnRandom()() % spawns.size()];
    return CFrame::fromPosition(spawn->CFrame.position + Vec3{0, spawn->Size.y * 0.5 + kSpawnRaise, 0});
}

}  // namespace brivel
