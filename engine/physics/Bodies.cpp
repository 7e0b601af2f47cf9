// Bodies from parts: building, moving, rebuilding and removing them, and reading the simulation
// back into the parts.

#include <algorithm>
#include <cmath>
#include <limits>

#include <LinearMath/btTransformUtil.h>

#include "core/BasePart.h"
#include "core/Log.h"
#include "core/Workspace.h"
#include "physics/BodyMotion.h"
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
// Parts thinner than this on any axis sweep their motion at a quarter of their size a step.
constexpr double kContinuousBelow = 1;
// Steps a carried body stands still before it is a static body again.
constexpr uint32_t kStillStepsBeforeStatic = 30;
// The longest game time a move of an anchored part is spread over: a part moved again within it
// moves over the time since its last move; the first move after a longer pause, over at most
// kLongestFirstSpan.
constexpr double kLongestSpan = 1;
constexpr double kLongestFirstSpan = 0.1;
// Game times within this of each other are the same time (sums of step lengths round differently).
constexpr double kTimeRounding = 1e-9;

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

btTransform partTransformOf(const btTransform& bodyTransform, const btVector3& centreOfMass) {
    return bodyTransform * btTransform(btQuaternion::getIdentity(), -centreOfMass);
}

// The direction of a path's motion at its place i: along the places on either side of it, so that
// a speed that changes from move to move (an eased tween) changes smoothly.
btVector3 pathVelocity(const std::vector<PathPlace>& path, size_t i) {
    const size_t before = i > 0 ? i - 1 : i;
    const size_t after = i + 1 < path.size() ? i + 1 : i;
    if (before == after) return btVector3(0, 0, 0);
    return (path[after].place.getOrigin() - path[before].place.getOrigin()) /
           static_cast<btScalar>(path[after].time - path[before].time);
}

// Where a path is at game time `time`: between the two places around it, along a curve through
// the places that keeps their speeds (a cubic that meets each place at its time); turning evenly.
btTransform placeOnPath(const std::vector<PathPlace>& path, double time) {
    if (!(time > path.front().time)) return path.front().place;
    for (size_t i = 1; i < path.size(); ++i) {
        if (!(time < path[i].time)) continue;
        const PathPlace& from = path[i - 1];
        const PathPlace& to = path[i];
        const double length = to.time - from.time;
        const double s = (time - from.time) / length;
        const auto h00 = static_cast<btScalar>((1 + 2 * s) * (1 - s) * (1 - s));
        const auto h10 = static_cast<btScalar>(s * (1 - s) * (1 - s) * length);
        const auto h01 = static_cast<btScalar>(s * s * (3 - 2 * s));
        const auto h11 = static_cast<btScalar>(s * s * (s - 1) * length);
        const btVector3 origin = from.place.getOrigin() * h00 + pathVelocity(path, i - 1) * h10 +
                                 to.place.getOrigin() * h01 + pathVelocity(path, i) * h11;
        return btTransform(from.place.getRotation().slerp(to.place.getRotation(), static_cast<btScalar>(s)), origin);
    }
    return path.back().place;
}

void setVelocities(btRigidBody& body, const BasePart& part) {
    setCappedVelocities(body, &part.AssemblyLinearVelocity, &part.AssemblyAngularVelocity);
}

// Bullet takes a body whose bounds grow too large out of the simulation for good; a body given
// its frame or velocity anew is simulated again.
void resumeSimulation(btRigidBody& body, bool allowSleeping) {
    if (body.getActivationState() == DISABLE_SIMULATION) {
        body.forceActivationState(allowSleeping ? ACTIVE_TAG : DISABLE_DEACTIVATION);
    }
    body.activate(true);
}

}  // namespace

void PhysicsWorld::Impl::warnOnce(const BasePart& part, const std::string& message) {
    if (warnedParts.insert(&part).second) Log::write(LogLevel::Warn, "Physics", message);
}

void PhysicsWorld::Impl::trackPart(BasePart* part) {
    if (!part || !parts.insert(part).second) return;
    part->physicsWatcher = marked;
    // Whatever it holds, a part entering the Workspace is looked at by the next step.
    marked->partMarked(*part);
}

void PhysicsWorld::Impl::untrackPart(BasePart* part) {
    if (parts.erase(part) == 0) return;
    part->physicsWatcher.reset();
    unbuilt.erase(part);
}

void PhysicsWorld::Impl::syncBodies(double dt) {
    // Nothing below fires a signal, so no list changes during the walk. A part listed twice is
    // looked at once.
    ++syncPass;
    if (dt > 0) settleCarriedBodies();
    std::unordered_map<BasePart*, std::weak_ptr<Instance>> retry;
    retry.swap(unbuilt);
    std::vector<std::weak_ptr<Instance>> queue;
    queue.swap(marked->parts);
    for (const std::weak_ptr<Instance>& entry : queue) {
        std::shared_ptr<Instance> instance = entry.lock();
        auto* part = static_cast<BasePart*>(instance.get());
        if (part && parts.count(part)) syncOnce(*part, dt);
    }
    // Parts that joints hold, placed or let go since the last pass; every part listed there
    // was in the Workspace, and any that left since is no longer among the parts.
    for (const std::vector<BasePart*>* list : {&heldAtSync, &placedSinceSync}) {
        for (BasePart* part : *list) {
            if (parts.count(part)) syncOnce(*part, dt);
        }
    }
    heldAtSync = heldOrder;
    placedSinceSync.clear();
    placedSet.clear();
    // Character rigs move every step; one may be rebuilt on the way, so walk a copy.
    if (!rigBodies.empty()) {
        std::vector<BasePart*> rig;
        rig.reserve(rigBodies.size());
        for (uint32_t id : rigBodies) rig.push_back(bodies[id].part);
        for (BasePart* part : rig) syncOnce(*part, dt);
    }
    // Parts that could not get a body in an earlier pass try again.
    for (const auto& [raw, owner] : retry) {
        std::shared_ptr<Instance> alive = owner.lock();
        if (alive && parts.count(raw)) syncOnce(*raw, dt);
    }
}

void PhysicsWorld::Impl::syncOnce(BasePart& part, double dt) {
    if (const BodyRecord* record = recordOf(part); record && record->syncedPass == syncPass) return;
    syncPart(part, dt);
    if (BodyRecord* record = recordOf(part)) {
        record->syncedPass = syncPass;
    } else if (parts.count(&part)) {
        unbuilt.try_emplace(&part, part.weak_from_this());
    }
}

void PhysicsWorld::Impl::syncPart(BasePart& part, double dt) {
    const BodyKind kind = kindOf(part, heldParts);
    const ObjectLayer layer = layerOf(part, kind, fallenRigParts);
    const uint32_t marks = part.changeMarks;
    part.changeMarks = 0;
    BodyRecord* record = recordOf(part);
    if (!record || record->kind != kind || record->layer != layer || (marks & (ChangeShape | ChangeFlags))) {
        // A part rebuilt in place keeps the places its pairs hold among the contacts solved.
        std::vector<int> heldPartners;
        if (record) solver.heldPartners(*record->body, heldPartners);
        // A static body rebuilt as a static one starts where the old one stood and goes on along
        // its path: a part changed while a script moves it carries on carrying what rests on it.
        const bool stays = record && record->kind == BodyKind::Static && kind == BodyKind::Static;
        CFrame standing, lastFrame;
        double lastMove = -std::numeric_limits<double>::infinity();
        CarriedBody carried;
        bool wasCarried = false;
        if (stays) {
            standing = fromBullet(partTransformOf(record->body->getWorldTransform(), record->shape.centreOfMass));
            lastFrame = record->lastFrame;
            lastMove = record->lastMove;
            if (record->carriedIndex != UINT32_MAX) {
                carried = std::move(carriedBodies[record->carriedIndex]);
                wasCarried = true;
            }
        }
        // The characters standing on it, or pressed by it, go on with the new body.
        const BodyKey oldKey = record ? BodyKey{part.bodyIndex, record->serial} : BodyKey{};
        const btTransform oldFrame = record ? record->body->getWorldTransform() : btTransform::getIdentity();
        removeBody(&part);
        createBody(part, kind, layer, stays ? &standing : nullptr);
        record = recordOf(part);
        if (record && !heldPartners.empty()) solver.handOver(*record->body, heldPartners);
        if (record && oldKey.id >= 0) {
            handCharactersOver(oldKey, *record->body, oldFrame.inverse() * record->body->getWorldTransform());
        }
        if (!record || !stays) return;
        record->lastFrame = lastFrame;
        record->lastMove = lastMove;
        if (wasCarried) {
            world.makeKinematic(*record->body);
            carried.id = static_cast<uint32_t>(record->body->getUserIndex());
            record->carriedIndex = static_cast<uint32_t>(carriedBodies.size());
            carriedBodies.push_back(std::move(carried));
        }
    }
    btRigidBody& body = *record->body;
    if (kind == BodyKind::Rig) {
        // Bullet derives the kinematic body's velocity from this move over the step.
        btTransform target;
        if (toBullet(part.CFrame, target)) body.setWorldTransform(bodyTransform(target, record->shape.centreOfMass));
        record->lastFrame = part.CFrame;
        return;
    }
    if ((marks & ChangeTransform) || !(part.CFrame == record->lastFrame)) {
        btTransform target;
        if (toBullet(part.CFrame, target)) {
            if (kind == BodyKind::Static && dt > 0 && carry(*record, target, part)) {
                record->lastFrame = part.CFrame;
                return;
            }
            const btTransform placed = bodyTransform(target, record->shape.centreOfMass);
            // Placed at once, loose or not: the characters standing on it stay where they are.
            leaveCharactersBehind(body);
            if (kind == BodyKind::Static) {
                if (record->carriedIndex != UINT32_MAX) carriedBodies[record->carriedIndex].path.clear();
                part.drawnApart = false;
                wakeAround(body);  // the old bounds
            }
            body.setWorldTransform(placed);
            body.setInterpolationWorldTransform(placed);
            if (kind == BodyKind::Static) {
                world.updateSingleAabb(&body);
                dispatcher.markMoved(body);
                wakeAround(body);  // the new bounds
            } else {
                resumeSimulation(body, settings.allowSleeping);
                world.updateSingleAabb(&body);
            }
        }
        record->lastFrame = part.CFrame;
    }
    if (kind == BodyKind::Dynamic && (marks & ChangeVelocity)) {
        setVelocities(body, part);
        resumeSimulation(body, settings.allowSleeping);
    }
}

bool PhysicsWorld::Impl::createBody(BasePart& part, BodyKind kind, ObjectLayer layer, const CFrame* at) {
    part.drawnApart = false;
    if (liveBodies >= kMaxBodies) {
        warnOnce(part, "Body limit reached; " + part.getFullName() + " will not collide");
        return false;
    }
    btTransform frame;
    if (!toBullet(at ? *at : part.CFrame, frame)) {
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
    // Rig parts are kinematic bodies that stay awake, so that Bullet reports their contacts with
    // static parts too. Static sensors stay static: the dispatcher looks at them when they or
    // the static parts they overlap are built or moved.
    const bool kinematic = kind == BodyKind::Rig;
    if (kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    if (sensor || layer == ObjectLayer::NoCollision) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    // Contacts with a triangle mesh go through the world's contact callback, which smooths its seams.
    if (shape.edges) flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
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
    if (kind == BodyKind::Static) {
        dispatcher.markMoved(*body);
        wakeAround(*body);
    }

    BodyRecord& record = bodies[id];
    record.owner = part.weak_from_this();
    record.part = &part;
    record.body = std::move(body);
    record.shape = std::move(shape);
    record.kind = kind;
    record.layer = layer;
    record.lastFrame = at ? *at : part.CFrame;
    record.serial = ++bodiesMade;
    if (dynamic || kind == BodyKind::Rig) {
        std::vector<uint32_t>& list = dynamic ? dynamicBodies : rigBodies;
        record.listIndex = static_cast<uint32_t>(list.size());
        list.push_back(id);
    }
    part.bodyIndex = static_cast<int32_t>(id);
    ++liveBodies;
    ++bodiesCreated;
    return true;
}

void PhysicsWorld::Impl::removeBody(BasePart* part, bool wakeNeighbours) {
    if (!part || !recordOf(*part)) return;
    removeBodyAt(static_cast<uint32_t>(part->bodyIndex), wakeNeighbours);
}

void PhysicsWorld::Impl::removeBodyAt(uint32_t id, bool wakeNeighbours) {
    if (id >= bodies.size() || !bodies[id].body) return;
    // Touches end first. Their handlers may remove this very body or free its part, unless the
    // part is held here; a part already gone is never touched.
    const std::shared_ptr<Instance> keep = bodies[id].owner.lock();
    const uint64_t serial = bodies[id].serial;
    endTouchesFor(id);
    BodyRecord& record = bodies[id];
    if (!record.body || record.serial != serial) return;
    // Bullet must never keep a constraint to a removed body.
    if (record.constraintCount > 0) removeConstraintsOf(id);
    // Whatever rested on the body must not stay asleep in mid-air.
    if (wakeNeighbours) wakeAround(*record.body);
    if (record.carriedIndex != UINT32_MAX) dropCarried(record);
    world.removeRigidBody(record.body.get());
    if (record.listIndex != UINT32_MAX) {
        std::vector<uint32_t>& list = record.kind == BodyKind::Dynamic ? dynamicBodies : rigBodies;
        const uint32_t last = list.back();
        list[record.listIndex] = last;
        bodies[last].listIndex = record.listIndex;
        list.pop_back();
    }
    BasePart* part = keep ? record.part : nullptr;
    if (part) part->drawnApart = false;
    if (limits.keepRemovedBodies) keptBodies.push_back(std::move(record.body));
    record = BodyRecord{};
    freeIds.push_back(id);
    --liveBodies;
    if (part && part->bodyIndex == static_cast<int32_t>(id)) part->bodyIndex = -1;
}

bool PhysicsWorld::Impl::carry(BodyRecord& record, const btTransform& placed, const BasePart& part) {
    btRigidBody& body = *record.body;
    CarriedBody* carried = record.carriedIndex != UINT32_MAX ? &carriedBodies[record.carriedIndex] : nullptr;
    // When the part was moved: on a game's clock, as its setters noted it.
    const double stamp =
        gameClock && part.movedAt <= frameTime && part.movedAt > frameTime - kLongestSpan ? part.movedAt : frameTime;
    // Whether a move over `span` seconds is a motion, not a jump.
    const auto motion = [](const btTransform& from, const btTransform& to, double span) {
        btVector3 linear, angular;
        btTransformUtil::calculateVelocity(from, to, static_cast<btScalar>(span), linear, angular);
        return linear.length() <= static_cast<btScalar>(kFastestCarry) && angular.length() <= static_cast<btScalar>(kMaxAngularSpeed);
    };
    // Moved again at the same game time: the later place replaces the earlier.
    if (carried && carried->path.size() > 1 && !(stamp > record.lastMove)) {
        const PathPlace& from = carried->path[carried->path.size() - 2];
        PathPlace& to = carried->path.back();
        if (!motion(from.place, placed, to.time - from.time)) return false;
        to.place = placed;
        return true;
    }
    // A move takes the game time since the part's move before it, so that the body moves at the
    // speed the part was moved however many steps each frame runs; a move after a pause takes the
    // frame it was made in.
    // The part's moves are followed even where one was a jump, or the part had not moved for a
    // while: a part moved every tenth of a second moves over each tenth.
    const bool following = stamp > record.lastMove && stamp - record.lastMove <= kLongestSpan;
    const double frame = std::clamp(stamp - frameBefore(stamp), stepEnd - stepStart, kLongestFirstSpan);
    double span = following ? stamp - record.lastMove : frame;
    record.lastMove = stamp;
    const bool standing = !carried || carried->path.empty();
    // A body that stood at its last place for a step or more before this move (its part was set
    // where it stood, as a shake's turn is) takes it over its own frame: spread over the time since
    // the last, it would go slower, and a step behind ever after.
    if (following && standing && carried && carried->arrived < stepStart - kTimeRounding) span = std::min(span, frame);
    const PathPlace from = standing ? PathPlace{stepStart, partTransformOf(body.getWorldTransform(), record.shape.centreOfMass)}
                                    : carried->path.back();
    if (!motion(from.place, placed, span)) return false;
    if (!carried) {
        // Turned kinematic where it is: its pairs and their contacts stay, so what rests on it
        // keeps every contact point it had.
        world.makeKinematic(body);
        // What sleeps on it wakes before the body moves, not a step after.
        wakeAround(body);
        record.carriedIndex = static_cast<uint32_t>(carriedBodies.size());
        carriedBodies.push_back(CarriedBody{static_cast<uint32_t>(body.getUserIndex()), 0, 0, {}});
        carried = &carriedBodies.back();
    }
    // A part's moves reach its body a frame apart, and frames vary: a body starting from a stand
    // waits the longest frame of late, so that its part's next moves reach it before it has gone
    // through the last; one that went through it anyway takes that margin again over its next move.
    // The wait ends as a step ends, so that no step moves the body over part of its length only
    // (what rests on it would take two jolts).
    const double pathStep = stepEnd - stepStart;
    const double lead = gameClock && pathStep > 0
                            ? std::ceil(std::min(longestFrame, kLongestFirstSpan) / pathStep - 1e-6) * pathStep
                            : 0;
    std::vector<PathPlace>& path = carried->path;
    if (!path.empty()) {
        path.push_back(PathPlace{path.back().time + span, placed});
    } else if (following) {
        path.push_back(from);
        path.push_back(PathPlace{from.time + lead + span, placed});
    } else {
        path.push_back(PathPlace{from.time + lead, from.place});
        path.push_back(PathPlace{from.time + lead + span, placed});
    }
    carried->stillSteps = 0;
    return true;
}

double PhysicsWorld::Impl::frameBefore(double time) const {
    double before = -std::numeric_limits<double>::infinity();
    for (double frame : recentFrames) {
        if (frame < time) before = std::max(before, frame);
    }
    return before;
}

void PhysicsWorld::Impl::advanceCarriedBodies(double dt) {
    btManifoldArray manifolds;
    for (const CarriedBody& carried : carriedBodies) {
        pairCache.forEachPairOf(bodies[carried.id].body->getBroadphaseHandle(), [&](btBroadphasePair& pair) {
            SteppedWorld::followSlidingContacts(pair, manifolds);
        });
    }
    for (CarriedBody& carried : carriedBodies) {
        std::vector<PathPlace>& path = carried.path;
        if (path.empty()) continue;
        BodyRecord& record = bodies[carried.id];
        // A place due at the step's end within the rounding of the sums of times is reached: left
        // for the next step, every later move would be a step late.
        const double reached = stepEnd + kTimeRounding;
        const btTransform target = bodyTransform(placeOnPath(path, reached), record.shape.centreOfMass);
        world.moveKinematic(*record.body, target, static_cast<btScalar>(dt));
        // The body stands once it reaches the last place; of the places passed, the last two stay
        // for the curve's direction there.
        size_t passed = 0;
        while (passed + 1 < path.size() && !(path[passed + 1].time > reached)) ++passed;
        if (passed + 1 == path.size()) {
            carried.arrived = path.back().time;
            path.clear();
        } else if (passed > 1) {
            path.erase(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(passed - 1));
        }
        carried.stillSteps = 0;
    }
}

void PhysicsWorld::Impl::showCarriedBodies() {
    for (const CarriedBody& carried : carriedBodies) {
        const BodyRecord& record = bodies[carried.id];
        BasePart& part = *record.part;
        part.drawnApart = !carried.path.empty();
        if (part.drawnApart) {
            part.drawnCFrame = fromBullet(partTransformOf(record.body->getWorldTransform(), record.shape.centreOfMass));
        }
    }
}

void PhysicsWorld::Impl::dropCarried(BodyRecord& record) {
    const uint32_t index = record.carriedIndex;
    if (index + 1 != carriedBodies.size()) {
        carriedBodies[index] = std::move(carriedBodies.back());
        bodies[carriedBodies[index].id].carriedIndex = index;
    }
    carriedBodies.pop_back();
    record.carriedIndex = UINT32_MAX;
}

void PhysicsWorld::Impl::settleCarriedBodies() {
    if (carriedBodies.empty()) return;
    std::vector<btRigidBody*> settled;
    for (size_t i = 0; i < carriedBodies.size();) {
        CarriedBody& carried = carriedBodies[i];
        if (!carried.path.empty() || ++carried.stillSteps < kStillStepsBeforeStatic) {
            ++i;
            continue;
        }
        BodyRecord& record = bodies[carried.id];
        settled.push_back(record.body.get());
        // Its part's next move is a first move, over its own frame: it stood still for a step and
        // more, and spread over the time since the last move (up to a second) that move would go
        // slower, and the body would stay that far behind its part ever after.
        record.lastMove = -std::numeric_limits<double>::infinity();
        dropCarried(record);  // moves the last carried body into place i
    }
    if (settled.empty()) return;
    world.makeStatic(settled);
    for (btRigidBody* body : settled) dispatcher.markMoved(*body);
}

void PhysicsWorld::Impl::wakeAround(btRigidBody& body) {
    struct Waker final : btBroadphaseAabbCallback {
        bool process(const btBroadphaseProxy* proxy) override {
            // A body about to fall asleep is still active, and would sleep where it is.
            auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (!object->isStaticOrKinematicObject()) object->activate(true);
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
        if (!capBodyVelocities(body)) {
            // The solver produced a number that is not finite: the body goes back to where its
            // part last was, at rest, and nothing undefined reaches the part.
            btTransform frame;
            if (toBullet(record.lastFrame, frame)) {
                const btTransform placed = bodyTransform(frame, record.shape.centreOfMass);
                body.setWorldTransform(placed);
                body.setInterpolationWorldTransform(placed);
            }
            body.setLinearVelocity(btVector3(0, 0, 0));
            body.setAngularVelocity(btVector3(0, 0, 0));
            body.setInterpolationLinearVelocity(btVector3(0, 0, 0));
            body.setInterpolationAngularVelocity(btVector3(0, 0, 0));
            body.clearForces();
            world.updateSingleAabb(&body);
            warnOnce(*record.part, "Simulation of " + record.part->getFullName() + " failed; it was reset");
            continue;
        }
        const btTransform partTransform =
            body.getWorldTransform() * btTransform(btQuaternion::getIdentity(), -record.shape.centreOfMass);
        const CFrame frame = fromBullet(partTransform);
        if (record.part->setCFrameFromPhysics(frame)) record.lastFrame = frame;
        record.part->AssemblyLinearVelocity = fromBullet(body.getLinearVelocity());
        record.part->AssemblyAngularVelocity = fromBullet(body.getAngularVelocity());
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
