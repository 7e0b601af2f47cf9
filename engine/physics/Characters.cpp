// Characters: which humanoids get a controller, which parts belong to living rigs, and the walk,
// jump and fall of every controlled character each step.

#include <algorithm>
#include <cmath>

#include "classes/Humanoid.h"
#include "classes/JointInstance.h"
#include "classes/WeldConstraint.h"
#include "core/BasePart.h"
#include "core/Workspace.h"
#include "physics/BodyMotion.h"
#include "physics/WorldImpl.h"

namespace brivel {

namespace {

constexpr int32_t kMaterialAir = 1792;

double partHeight(const Instance& character, const char* name, double fallback) {
    auto part = std::dynamic_pointer_cast<BasePart>(character.findFirstChild(name));
    return part ? part->Size.y : fallback;
}

// A ground whose move the character follows once the step has made it: a loose part, or an
// anchored part that a script moves.
bool followed(const btCollisionObject* body) {
    if (!body) return false;
    if (SteppedWorld::movedByScript(*body)) return true;
    const btRigidBody* rigid = btRigidBody::upcast(body);
    return rigid && !rigid->isStaticOrKinematicObject();
}

}  // namespace

void PhysicsWorld::Impl::refreshRigs(const std::function<bool(const Humanoid&)>& characterFilter) {
    rigRoots.clear();
    humanoids.prune();
    // Destroying joints and asking the filter run other code: walk a snapshot.
    std::vector<std::shared_ptr<Humanoid>> seen;
    seen.reserve(humanoids.size());
    for (const auto& [raw, entry] : humanoids.entries()) {
        if (auto humanoid = entry.lock()) seen.push_back(std::move(humanoid));
    }
    std::unordered_set<Humanoid*> present;
    std::unordered_set<BasePart*> marked;  // parts of living rigs in this pass
    std::unordered_map<Humanoid*, std::vector<std::weak_ptr<BasePart>>> previous;
    previous.swap(rigParts);
    for (const std::shared_ptr<Humanoid>& humanoid : seen) {
        if (!workspace) return;
        std::shared_ptr<Instance> character = humanoid->parent();
        if (!character || character.get() == workspace || !humanoid->isDescendantOf(workspace)) continue;
        present.insert(humanoid.get());
        const bool dead = humanoid->state == HumanoidStateType::Dead;
        const bool broken = dead && humanoid->BreakJointsOnDeath;
        if (broken && brokenRigs.insert(humanoid.get()).second) {
            std::vector<std::shared_ptr<Instance>> joints;
            for (std::shared_ptr<Instance>& descendant : character->getDescendants()) {
                if (dynamic_cast<JointInstance*>(descendant.get()) || dynamic_cast<WeldConstraint*>(descendant.get())) {
                    joints.push_back(std::move(descendant));
                }
            }
            for (const std::shared_ptr<Instance>& joint : joints) joint->destroy();
        }
        std::vector<std::weak_ptr<BasePart>>& parts = rigParts[humanoid.get()];
        for (const std::shared_ptr<Instance>& descendant : character->getDescendants()) {
            auto part = std::dynamic_pointer_cast<BasePart>(descendant);
            if (!part) continue;
            if (part->characterPart == broken) {
                part->characterPart = !broken;
                part->markChanged(ChangeFlags);
            }
            if (broken) {
                // Its layer changes: it collides from now on.
                if (fallenRigParts.insert(part.get()).second) part->markChanged(ChangeFlags);
            } else {
                marked.insert(part.get());
                parts.push_back(part);
            }
        }
        std::shared_ptr<BasePart> root = humanoid->rootPart();
        bool wanted = false;
        if (!broken && root) {
            if (std::find(rigRoots.begin(), rigRoots.end(), root.get()) == rigRoots.end()) rigRoots.push_back(root.get());
            wanted = !dead && characterFilter && characterFilter(*humanoid);
        }
        if (wanted) {
            // A character whose root part was replaced gets a controller for the new one.
            auto existing = controllers.find(humanoid.get());
            if (existing != controllers.end() && existing->second.rootPart.lock() != root) {
                controllers.erase(existing);
                existing = controllers.end();
            }
            if (existing == controllers.end()) createController(humanoid, root, *character);
        } else {
            controllers.erase(humanoid.get());
        }
    }
    // Parts no living rig claimed this pass (their humanoid went, or they left the character)
    // are simulated as ordinary parts again.
    for (const auto& [humanoid, parts] : previous) {
        for (const std::weak_ptr<BasePart>& entry : parts) {
            std::shared_ptr<BasePart> part = entry.lock();
            if (part && part->characterPart && !marked.count(part.get())) {
                part->characterPart = false;
                part->markChanged(ChangeFlags);
            }
        }
    }
    std::erase_if(controllers, [&](const auto& entry) { return !present.count(entry.first); });
    std::erase_if(brokenRigs, [&](Humanoid* humanoid) { return !present.count(humanoid); });
}

void PhysicsWorld::Impl::createController(const std::shared_ptr<Humanoid>& humanoid,
                                          const std::shared_ptr<BasePart>& rootPart, Instance& character) {
    const Vec3 size = rootPart->Size;
    const double legHeight = partHeight(character, "Left Leg", 2);
    const double hipHeight = humanoid->HipHeight > 0 ? humanoid->HipHeight : legHeight;
    const double rootOffset = hipHeight + size.y / 2;
    const double headHeight = partHeight(character, "Head", 1);
    const double radius = std::clamp(std::max(size.x, size.z) / 2, 0.4, 2.0);
    const double halfHeight = (hipHeight + size.y + headHeight) / 2;
    btVector3 feet;
    if (!toBullet(rootPart->CFrame.position - Vec3{0, rootOffset, 0}, feet)) return;
    CharacterRecord record;
    record.humanoid = humanoid;
    record.rootPart = rootPart;
    // The capsule stands on the feet and reaches up to twice the half height.
    const double cylinder = std::max(halfHeight - radius, 0.1);
    record.controller = std::make_unique<CharacterController>(world, bodyKeys, static_cast<float>(radius),
                                                              static_cast<float>(cylinder), feet);
    record.rootOffset = rootOffset;
    controllers.emplace(humanoid.get(), std::move(record));
}

void PhysicsWorld::Impl::updateCharacters(double dt) {
    // Signals fire in here and their handlers may add or remove characters: walk a snapshot.
    std::vector<Humanoid*> keys;
    keys.reserve(controllers.size());
    for (const auto& entry : controllers) keys.push_back(entry.first);
    for (Humanoid* key : keys) {
        if (!workspace) return;
        updateCharacter(key, dt);
    }
}

void PhysicsWorld::Impl::updateCharacter(Humanoid* key, double dt) {
    auto found = controllers.find(key);
    if (found == controllers.end()) return;
    std::shared_ptr<Humanoid> humanoid = found->second.humanoid.lock();
    std::shared_ptr<BasePart> root = found->second.rootPart.lock();
    if (!humanoid || !root) return;
    CharacterController& controller = *found->second.controller;
    const double rootOffset = found->second.rootOffset;
    const double gravity = this->gravity;
    const float step = static_cast<float>(dt);

    // Moved by a script or by replication: a teleport.
    if (root->changeMarks & ChangeTransform) {
        btVector3 feet;
        if (toBullet(root->CFrame.position - Vec3{0, rootOffset, 0}, feet)) controller.teleport(feet);
        root->changeMarks &= ~uint32_t{ChangeTransform};
        found->second.groundCarry = Vec3{};
    }
    const Vec3 keptCarry = found->second.groundCarry;
    const Vec3 position = fromBullet(controller.position());
    Vec3 move = humanoid->moveInput;

    // Handlers below may remove this controller; nothing of it is touched after they run
    // except through a fresh lookup.
    if (humanoid->moveToActive) {
        humanoid->moveToTimeLeft -= dt;
        const Vec3 toTarget{humanoid->moveToTarget.x - position.x, 0, humanoid->moveToTarget.z - position.z};
        const double distance = toTarget.length();
        if (distance < 1) {
            humanoid->moveToActive = false;
            humanoid->MoveToFinished.fire({Value(true)});
        } else if (humanoid->moveToTimeLeft <= 0) {
            humanoid->moveToActive = false;
            humanoid->MoveToFinished.fire({Value(false)});
        } else {
            move = toTarget / distance;
        }
    }
    if (humanoid->PlatformStand) move = Vec3{};
    humanoid->setMoveDirection(move);
    if (controllers.find(key) == controllers.end()) return;

    controller.updateGround(step);
    const GroundState ground = controller.groundState();
    // On a loose part, or an anchored part that a script moves, the character goes where the part
    // goes once the step has moved it (carryCharacters): swept along with it beforehand, it would
    // stop against the part where it stands now, a step's travel above one going down, and inside
    // one going up.
    const bool rides = ground == GroundState::OnGround && followed(controller.ground());
    double vx = move.x * humanoid->WalkSpeed;
    double vz = move.z * humanoid->WalkSpeed;
    double vy = 0;
    if (!std::isfinite(vx) || !std::isfinite(vz)) vx = vz = 0;
    // A character walks and jumps no faster than a part moves.
    const double walkSpeed = std::hypot(vx, vz);
    if (walkSpeed > kMaxLinearSpeed) {
        vx *= kMaxLinearSpeed / walkSpeed;
        vz *= kMaxLinearSpeed / walkSpeed;
    }
    Vec3 groundCarry;
    if (ground != GroundState::OnGround) {
        groundCarry = keptCarry;
        vx += groundCarry.x;
        vz += groundCarry.z;
        vy = controller.velocity().y() - gravity * dt;
        if (humanoid->state != HumanoidStateType::Jumping || vy < 0) humanoid->setState(HumanoidStateType::Freefall);
    } else {
        const Vec3 carried = fromBullet(controller.groundVelocity());
        // A point of a fast turntable far from its centre can move faster than any carried move.
        const double groundSpeed = carried.length();
        const Vec3 kept = !std::isfinite(groundSpeed)       ? Vec3{}
                          : groundSpeed > kFastestCarry ? carried * (kFastestCarry / groundSpeed)
                                                        : carried;
        groundCarry = Vec3{kept.x, 0, kept.z};
        if (!rides) {
            vx += carried.x;
            vy += carried.y;
            vz += carried.z;
        }
        if (humanoid->Jump && !humanoid->PlatformStand) {
            // Off a ground that carries it, the jump takes the ground's speed along.
            if (rides) {
                vx += kept.x;
                vy += kept.y;
                vz += kept.z;
            }
            const double jump = humanoid->effectiveJumpVelocity(gravity);
            humanoid->Jump = false;
            humanoid->firePropertyChanged("Jump");
            humanoid->setState(HumanoidStateType::Jumping);
            if (std::isfinite(jump)) vy += std::clamp(jump, -kMaxLinearSpeed, kMaxLinearSpeed);
        } else if (humanoid->state == HumanoidStateType::Jumping || humanoid->state == HumanoidStateType::Freefall) {
            humanoid->setState(HumanoidStateType::Landed);
        } else if (humanoid->state != HumanoidStateType::Running) {
            humanoid->setState(HumanoidStateType::Running);
        }
    }
    found = controllers.find(key);
    if (found == controllers.end() || !workspace) return;

    // Nor does it fall, or leave its ground, faster.
    const double total = std::sqrt(vx * vx + vy * vy + vz * vz);
    if (total > kMaxLinearSpeed) {
        vx *= kMaxLinearSpeed / total;
        vy *= kMaxLinearSpeed / total;
        vz *= kMaxLinearSpeed / total;
    }
    btVector3 velocity;
    if (!toBullet(Vec3{vx, vy, vz}, velocity)) velocity.setZero();
    controller.setVelocity(velocity);
    controller.update(step, btVector3(0, static_cast<btScalar>(-gravity), 0), CharacterMoveSettings{});
    // What it ran into takes the kept speed into it away, as it takes the walk's: past the end of
    // a wall it hit, the character does not shoot on.
    const Vec3 slid = fromBullet(controller.velocity());
    const Vec3 stopped{vx - slid.x, 0, vz - slid.z};
    if (stopped.length() > 1e-6) {
        const Vec3 into = stopped / stopped.length();
        const double along = groundCarry.x * into.x + groundCarry.z * into.z;
        if (along > 0) groundCarry = groundCarry - into * along;
    }
    found->second.groundCarry = groundCarry;

    CFrame frame = root->CFrame;
    if (humanoid->AutoRotate && move.length() > 0.01) {
        const double blend = std::min(12 * dt, 1.0);
        frame = frame.lerp(CFrame::lookAt(Vec3{}, move, Vec3{0, 1, 0}), blend);
    }
    frame.position = fromBullet(controller.position()) + Vec3{0, rootOffset, 0};
    root->setCFrameFromPhysics(frame);
    // A rider's own velocity leaves out the ground's, which the carry adds; one that jumped off has it.
    const bool ridesOn = rides && controller.groundState() == GroundState::OnGround;
    root->AssemblyLinearVelocity = fromBullet(controller.velocity() + (ridesOn ? controller.groundVelocity() : btVector3(0, 0, 0)));

    const double speed = ground == GroundState::OnGround ? std::sqrt(vx * vx + vz * vz) : 0;
    const btCollisionObject* floor = controller.ground();
    const BasePart* floorPart = ground == GroundState::OnGround && floor ? partOfBody(idOf(*floor)) : nullptr;
    const int32_t material = floorPart ? floorPart->Material : kMaterialAir;
    if (std::fabs(speed - found->second.lastSpeed) > 0.1) {
        found->second.lastSpeed = speed;
        humanoid->Running.fire({Value(speed)});
    }
    humanoid->setFloorMaterial(material);
    if (root->CFrame.position.y < workspace->FallenPartsDestroyHeight) humanoid->setHealth(0);
}

void PhysicsWorld::Impl::carryCharacters(double dt) {
    if (controllers.empty()) return;
    // The broad phase holds the bounds the loose bodies had as the step began, with the motion
    // then foreseen: one that sped up in the step (thrown up by a lift) is outside them, and the
    // characters' sweeps, here and in the next step's walk, would pass through it.
    for (uint32_t id : dynamicBodies) {
        btRigidBody& body = *bodies[id].body;
        if (body.isActive()) world.updateSingleAabb(&body);
    }
    // A ground that a script began to move in this step counts too: the character stood on it
    // still, and now goes where it went.
    for (auto& [key, record] : controllers) {
        std::shared_ptr<BasePart> root = record.rootPart.lock();
        if (!root || !record.controller) continue;
        CharacterController& controller = *record.controller;
        if (controller.placed()) {
            // Set somewhere in this step: what it overlaps there is found now that the parts made
            // in the same frame have bodies (a floor made under it with it).
            controller.settle(CharacterMoveSettings{});
            CFrame frame = root->CFrame;
            frame.position = fromBullet(controller.position()) + Vec3{0, record.rootOffset, 0};
            root->setCFrameFromPhysics(frame);
            continue;
        }
        if (controller.groundState() != GroundState::OnGround || !followed(controller.ground())) continue;
        const btScalar turn = controller.followGround(CharacterMoveSettings{}, static_cast<float>(dt));
        CFrame frame = root->CFrame;
        // A turning ground turns the character standing on it about the vertical axis.
        if (turn != 0) frame.rotation = Mat3::rotY(turn) * frame.rotation;
        frame.position = fromBullet(controller.position()) + Vec3{0, record.rootOffset, 0};
        root->setCFrameFromPhysics(frame);
    }
}

void PhysicsWorld::Impl::leaveCharactersBehind(const btCollisionObject& ground) {
    for (auto& [key, record] : controllers) {
        if (record.controller) record.controller->leaveGround(ground);
    }
}

void PhysicsWorld::Impl::handCharactersOver(const BodyKey& from, const btCollisionObject& to, const btTransform& shift) {
    for (auto& [key, record] : controllers) {
        if (record.controller) record.controller->handOver(from, to, shift);
    }
}

}  // namespace brivel
