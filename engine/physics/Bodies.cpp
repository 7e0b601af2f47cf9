// Bodies from parts: building, moving, rebuilding and removing them, and reading the simulation
// back into the parts.

#include <algorithm>
#include <cmath>

#include "core/BasePart.h"
#include "core/Log.h"
#include "core/Workspace.h"
#include "physics/SurfaceMaterials.h"
#include "physics/WorldImpl.h"

namespace brivel {

namespace {

// Damping that takes off the same share of velocity per second as a linear damping of 0.05
// (Bullet damps by (1 - d) to the power of the step).
const btScalar kDamping = static_cast<btScalar>(1 - std::exp(-0.05));
// Below these speeds (studs and radians per second) for half a second, a body sleeps.
constexpr btScalar kLinearSleepSpeed = 0.1f;
constexpr btScalar kAngularSleepSpeed = 0.1f;
// Fastest linear and angular speeds a simulated body may reach.
constexpr btScalar kMaxLinearSpeed = 2000;
constexpr btScalar kMaxAngularSpeed = 0.25f * SIMD_PI * 60;
// Parts thinner than this on any axis sweep their motion at a quarter of their size a step.
constexpr double kContinuousBelow = 1;

BodyKind kindOf(const BasePart& part, const std::unordered_set<BasePart*>& held) {
    if (part.characterPart) return BodyKind::Rig;
    if (part.Anchored) return BodyKind::Static;
    if (held.count(const_cast<BasePart*>(&part))) return BodyKind::Static;
    return BodyKind::Dynamic;
}

ObjectLayer layerOf(const BasePart& part, BodyKind kind, const std::unordered_set<BasePart*>& fallenRigParts) {
    if (kind == BodyKind::Rig) return ObjectLayer::Rig;
    // The limbs of a dead character fall apart but never through the floor.
    const bool collides = part.CanCollide || (kind == BodyKind::Dynamic && fallenRigParts.count(const_cast<BasePart*>(&part)));
    if (collides) return kind == BodyKind::Dynamic ? ObjectLayer::Dynamic : ObjectLayer::Static;
    return part.CanTouch ? ObjectLayer::Sensor : ObjectLayer::NoCollision;
}

btTransform bodyTransform(const btTransform& partTransform, const btVector3& centreOfMass) {
    return partTransform * btTransform(btQuaternion::getIdentity(), centreOfMass);
}

void setVelocities(btRigidBody& body, const BasePart& part) {
    btVector3 linear, angular;
    if (toBullet(part.AssemblyLinearVelocity, linear)) body.setLinearVelocity(linear);
    if (toBullet(part.AssemblyAngularVelocity, angular)) body.setAngularVelocity(angular);
}

}  // namespace

void PhysicsWorld::Impl::warnOnce(const BasePart& part, const std::string& message) {
    if (warnedParts.insert(&part).second) Log::write(LogLevel::Warn, "Physics", message);
}

void PhysicsWorld::Impl::trackPart(BasePart* part) {
    if (!part || !partSlots.try_emplace(part, static_cast<uint32_t>(parts.size())).second) return;
    parts.push_back(part);
}

void PhysicsWorld::Impl::untrackPart(BasePart* part) {
    auto found = partSlots.find(part);
    if (found == partSlots.end()) return;
    const uint32_t slot = found->second;
    partSlots.erase(found);
    BasePart* last = parts.back();
    parts.pop_back();
    if (last != part) {
        parts[slot] = last;
        partSlots[last] = slot;
    }
}

void PhysicsWorld::Impl::syncBodies(double dt) {
    // Nothing below fires a signal, so the part list cannot change during the walk. Tens of
    // thousands of unchanged parts make this walk memory-bound: the parts and their records are
    // fetched a few places ahead of their use.
    constexpr size_t kPartsAhead = 8;
    constexpr size_t kRecordsAhead = 4;
    const size_t count = parts.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + kPartsAhead < count) {
            const BasePart* ahead = parts[i + kPartsAhead];
            __builtin_prefetch(&ahead->Anchored);
            __builtin_prefetch(&ahead->CFrame);
        }
        if (i + kRecordsAhead < count) {
            const int32_t id = parts[i + kRecordsAhead]->bodyIndex;
            if (id >= 0 && static_cast<size_t>(id) < bodies.size()) {
                __builtin_prefetch(&bodies[static_cast<size_t>(id)]);
                __builtin_prefetch(&bodies[static_cast<size_t>(id)].lastFrame);
            }
        }
        syncPart(*parts[i], dt);
    }
}

void PhysicsWorld::Impl::syncPart(BasePart& part, double dt) {
    const BodyKind kind = kindOf(part, heldParts);
    const ObjectLayer layer = layerOf(part, kind, fallenRigParts);
    const uint32_t marks = part.changeMarks;
    part.changeMarks = 0;
    BodyRecord* record = recordOf(part);
    if (!record || record->kind != kind || record->layer != layer || (marks & (ChangeShape | ChangeFlags))) {
        removeBody(&part);
        createBody(part, kind, layer);
        return;
    }
    btRigidBody& body = *record->body;
    if (kind == BodyKind::Rig) {
        // Bullet derives the kinematic body's velocity from this move over the step.
        btTransform target;
        if (toBullet(part.CFrame, target)) body.setWorldTransform(bodyTransform(target, record->shape.centreOfMass));
        record->lastFrame = part.CFrame;
        (void)dt;
        return;
    }
    if ((marks & ChangeTransform) || !(part.CFrame == record->lastFrame)) {
        btTransform target;
        if (toBullet(part.CFrame, target)) {
            const btTransform placed = bodyTransform(target, record->shape.centreOfMass);
            if (kind == BodyKind::Static) wakeAround(body);  // the old bounds
            body.setWorldTransform(placed);
            body.setInterpolationWorldTransform(placed);
            world.updateSingleAabb(&body);
            if (kind == BodyKind::Static) {
                wakeAround(body);  // the new bounds
            } else {
                body.activate(true);
            }
        }
        record->lastFrame = part.CFrame;
    }
    if (kind == BodyKind::Dynamic && (marks & ChangeVelocity)) {
        setVelocities(body, part);
        body.activate(true);
    }
}

bool PhysicsWorld::Impl::createBody(BasePart& part, BodyKind kind, ObjectLayer layer) {
    if (liveBodies >= kMaxBodies) {
        warnOnce(part, "Body limit reached; " + part.getFullName() + " will not collide");
        return false;
    }
    btTransform frame;
    if (!toBullet(part.CFrame, frame)) {
        warnOnce(part, "Part is too far away to simulate; " + part.getFullName() + " will not collide");
        return false;
    }
    PartShape shape = buildPartShape(part, kind == BodyKind::Static, meshCache);
    const bool dynamic = kind == BodyKind::Dynamic;
    const bool sensor = layer == ObjectLayer::Sensor;
    btScalar mass = 0;
    btVector3 inertia(0, 0, 0);
    if (dynamic) {
        mass = static_cast<btScalar>(std::max(part.mass(), 0.01));
        if (!std::isfinite(mass)) mass = 0.01f;
        shape.shape->calculateLocalInertia(mass, inertia);
    }
    float friction = 0, restitution = 0;
    materialFriction(part.Material, friction, restitution);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape.shape.get(), inertia);
    info.m_startWorldTransform = bodyTransform(frame, shape.centreOfMass);
    info.m_friction = friction;
    info.m_restitution = restitution;
    info.m_linearDamping = kDamping;
    info.m_angularDamping = kDamping;
    info.m_linearSleepingThreshold = kLinearSleepSpeed;
    info.m_angularSleepingThreshold = kAngularSleepSpeed;
    auto body = std::make_unique<btRigidBody>(info);

    int flags = body->getCollisionFlags();
    // Static sensors and rig parts move as kinematic bodies that stay awake, so that Bullet
    // reports their contacts with static parts too.
    const bool kinematic = kind == BodyKind::Rig || (sensor && !dynamic);
    if (kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    if (sensor || layer == ObjectLayer::NoCollision) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    body->setCollisionFlags(flags);
    if (kinematic || (dynamic && !settings.allowSleeping)) body->setActivationState(DISABLE_DEACTIVATION);
    if (dynamic) {
        setVelocities(*body, part);
        const Vec3 size = part.effectiveSize();
        const double smallest = std::min({size.x, size.y, size.z});
        // Small parts sweep their motion whenever they move a quarter of their size in a step;
        // larger ones once they move half of it, since one step of that can carry them through
        // a thin wall or the single surface of a mesh.
        body->setCcdMotionThreshold(static_cast<btScalar>(smallest < kContinuousBelow ? smallest / 4 : smallest / 2));
        body->setCcdSweptSphereRadius(static_cast<btScalar>(smallest / 2 * 0.9));
    }

    uint32_t id;
    if (!freeIds.empty()) {
        id = freeIds.back();
        freeIds.pop_back();
    } else {
        id = static_cast<uint32_t>(bodies.size());
        bodies.emplace_back();
    }
    body->setUserIndex(static_cast<int>(id));
    const int group = 1 << static_cast<int>(layer);
    world.addRigidBody(body.get(), group, static_cast<int>(collisionMaskOf(layer)));
    if (dynamic) body->activate(true);
    if (kind == BodyKind::Static) wakeAround(*body);

    BodyRecord& record = bodies[id];
    record.owner = part.weak_from_this();
    record.part = &part;
    record.body = std::move(body);
    record.shape = std::move(shape);
    record.kind = kind;
    record.layer = layer;
    record.lastFrame = part.CFrame;
    if (dynamic) {
        record.dynamicIndex = static_cast<uint32_t>(dynamicBodies.size());
        dynamicBodies.push_back(id);
    }
    part.bodyIndex = static_cast<int32_t>(id);
    ++liveBodies;
    ++bodiesCreated;
    return true;
}

void PhysicsWorld::Impl::removeBody(BasePart* part, bool wakeNeighbours) {
    if (!part) return;
    BodyRecord* record = recordOf(*part);
    if (!record) return;
    const uint32_t id = static_cast<uint32_t>(part->bodyIndex);
    // Touches end first (their handlers may remove this very body, or free the part unless it
    // is held here), and Bullet must never keep a constraint to a removed body.
    const std::shared_ptr<Instance> keep = record->owner.lock();
    endTouchesFor(id);
    record = recordOf(*part);
    if (!record) return;
    if (record->constraintCount > 0) removeConstraintsOf(id);
    // Whatever rested on the body must not stay asleep in mid-air.
    if (wakeNeighbours) wakeAround(*record->body);
    world.removeRigidBody(record->body.get());
    if (record->dynamicIndex != UINT32_MAX) {
        const uint32_t last = dynamicBodies.back();
        dynamicBodies[record->dynamicIndex] = last;
        bodies[last].dynamicIndex = record->dynamicIndex;
        dynamicBodies.pop_back();
    }
    *record = BodyRecord{};
    freeIds.push_back(id);
    --liveBodies;
    part->bodyIndex = -1;
}

void PhysicsWorld::Impl::wakeAround(btRigidBody& body) {
    struct Waker final : btBroadphaseAabbCallback {
        bool process(const btBroadphaseProxy* proxy) override {
            auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (!object->isStaticOrKinematicObject() && !object->isActive()) object->activate(true);
            return true;
        }
    } waker;
    btVector3 low, high;
    body.getCollisionShape()->getAabb(body.getWorldTransform(), low, high);
    broadphase.aabbTest(low, high, waker);
}

void PhysicsWorld::Impl::writeBack() {
    for (uint32_t id : dynamicBodies) {
        BodyRecord& record = bodies[id];
        btRigidBody& body = *record.body;
        if (!body.isActive()) continue;
        btVector3 linear = body.getLinearVelocity();
        btVector3 angular = body.getAngularVelocity();
        if (linear.length2() > kMaxLinearSpeed * kMaxLinearSpeed) {
            linear *= kMaxLinearSpeed / linear.length();
            body.setLinearVelocity(linear);
        }
        if (angular.length2() > kMaxAngularSpeed * kMaxAngularSpeed) {
            angular *= kMaxAngularSpeed / angular.length();
            body.setAngularVelocity(angular);
        }
        const btTransform partTransform =
            body.getWorldTransform() * btTransform(btQuaternion::getIdentity(), -record.shape.centreOfMass);
        const CFrame frame = fromBullet(partTransform);
        if (record.part->setCFrameFromPhysics(frame)) record.lastFrame = frame;
        record.part->AssemblyLinearVelocity = fromBullet(linear);
        record.part->AssemblyAngularVelocity = fromBullet(angular);
    }
}

void PhysicsWorld::Impl::destroyFallenParts() {
    const double height = workspace->FallenPartsDestroyHeight;
    std::vector<std::shared_ptr<Instance>> fallen;
    for (uint32_t id : dynamicBodies) {
        const BodyRecord& record = bodies[id];
        if (record.part->CFrame.position.y < height) {
            if (auto owner = record.owner.lock()) fallen.push_back(std::move(owner));
        }
    }
    for (const std::shared_ptr<Instance>& part : fallen) part->destroy();
}

}  // namespace brivel
