#include "physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "classes/Humanoid.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Log.h"
#include "classes/JointInstance.h"
#include "core/Workspace.h"
#include "physics/BodyMotion.h"
#include "physics/SurfaceMaterials.h"
#include "physics/WorldImpl.h"

namespace brivel {

namespace {

// Bullet's surface combination and sleep timer are process-wide; the first world installs ours
// and the last one restores Bullet's.
std::mutex gBulletMutex;
int gBulletUsers = 0;
CalculateCombinedCallback gPreviousFriction = nullptr;
CalculateCombinedCallback gPreviousRestitution = nullptr;
btScalar gPreviousDeactivationTime = 0;
ContactAddedCallback gPreviousContactAdded = nullptr;

// Seconds a body must stay below the sleep thresholds before it sleeps.
constexpr btScalar kTimeBeforeSleep = 0.5f;
// The most game time a step stands for (a frame's time is capped below it); a game clock further
// ahead of the last step has jumped, and the step stands for its own length.
constexpr double kLongestStep = 0.25;
// How long the longest frame is remembered, in seconds of game time.
constexpr double kFrameMemory = 5;

btScalar combineFriction(const btCollisionObject* a, const btCollisionObject* b) {
    return combinedFriction(a->getFriction(), b->getFriction());
}

btScalar combineRestitution(const btCollisionObject* a, const btCollisionObject* b) {
    return combinedRestitution(a->getRestitution(), b->getRestitution());
}

// Contacts with a triangle of a mesh whose edges are known: those on internal edges are turned
// to the faces' normals.
bool adjustMeshContact(btManifoldPoint& point, const btCollisionObjectWrapper* a, int partA, int indexA,
                       const btCollisionObjectWrapper* b, int partB, int indexB) {
    if (b->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE) {
        btAdjustInternalEdgeContacts(point, b, a, partB, indexB);
    } else if (a->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE) {
        btAdjustInternalEdgeContacts(point, a, b, partA, indexA);
    }
    return false;
}

void acquireBullet() {
    std::lock_guard lock(gBulletMutex);
    if (gBulletUsers++ > 0) return;
    gPreviousFriction = gCalculateCombinedFrictionCallback;
    gPreviousRestitution = gCalculateCombinedRestitutionCallback;
    gPreviousDeactivationTime = gDeactivationTime;
    gPreviousContactAdded = gContactAddedCallback;
    gContactAddedCallback = adjustMeshContact;
    gCalculateCombinedFrictionCallback = combineFriction;
    gCalculateCombinedRestitutionCallback = combineRestitution;
    gDeactivationTime = kTimeBeforeSleep;
}

void releaseBullet() {
    std::lock_guard lock(gBulletMutex);
    if (--gBulletUsers > 0) return;
    gCalculateCombinedFrictionCallback = gPreviousFriction;
    gCalculateCombinedRestitutionCallback = gPreviousRestitution;
    gDeactivationTime = gPreviousDeactivationTime;
    gContactAddedCallback = gPreviousContactAdded;
}

}  // namespace

bool toBullet(const Vec3& v, btVector3& out) {
    out.setValue(static_cast<btScalar>(v.x), static_cast<btScalar>(v.y), static_cast<btScalar>(v.z));
    return std::isfinite(out.x()) && std::isfinite(out.y()) && std::isfinite(out.z());
}

bool toBullet(const CFrame& frame, btTransform& out) {
    btVector3 origin;
    if (!toBullet(frame.position, origin)) return false;
    const Quat q = Quat::fromMat3(frame.rotation).normalized();
    btQuaternion rotation(static_cast<btScalar>(q.x), static_cast<btScalar>(q.y), static_cast<btScalar>(q.z),
                          static_cast<btScalar>(q.w));
    const btScalar length = rotation.length();
    if (!std::isfinite(length) || !(length > 0)) return false;
    rotation /= length;
    out.setOrigin(origin);
    out.setRotation(rotation);
    return true;
}

Vec3 fromBullet(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

CFrame fromBullet(const btTransform& transform) {
    const btMatrix3x3& basis = transform.getBasis();
    CFrame frame;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) frame.rotation.m[3 * r + c] = basis[r][c];
    }
    frame.position = fromBullet(transform.getOrigin());
    return frame;
}

bool LayerOverlapFilter::needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const {
    // Each proxy's group is the bit of its layer and its mask the layers it collides with.
    return (a->m_collisionFilterGroup & b->m_collisionFilterMask) != 0;
}

void LimitWarning::update(bool met) {
    if (!met) {
        quietSteps_ = std::min(quietSteps_ + 1, kQuietStepsToRearm);
        return;
    }
    if (quietSteps_ == kQuietStepsToRearm) Log::write(LogLevel::Warn, "Physics", message_);
    quietSteps_ = 0;
}

PhysicsWorld::Impl::Impl(const PhysicsWorldSettings& worldSettings, const PhysicsWorldLimits& worldLimits)
    : settings(worldSettings), limits(worldLimits) {
    acquireBullet();
    world.setThreads(limits.threads);
    world.getPairCache()->setOverlapFilterCallback(&overlapFilter);
    dispatcher.setPairs(&pairCache);
    // Bodies that did not move keep their bounds: static parts by the tens of thousands cost
    // nothing per step until they are moved.
    world.setForceUpdateAllAabbs(false);
    world.setGravity(btVector3(0, 0, 0));
}

PhysicsWorld::Impl::~Impl() { releaseBullet(); }

BodyRecord* PhysicsWorld::Impl::recordOf(const BasePart& part) {
    const auto id = static_cast<uint32_t>(part.bodyIndex);
    if (part.bodyIndex < 0 || id >= bodies.size() || bodies[id].part != &part) return nullptr;
    return &bodies[id];
}

const BodyRecord* PhysicsWorld::Impl::recordOf(const BasePart& part) const {
    return const_cast<Impl*>(this)->recordOf(part);
}

void PhysicsWorld::Impl::reportLimits() {
    pairLimitMet = pairCache.limitMet();
    pairCache.clearLimitMet();
    pairWarning.update(pairLimitMet);
    contactWarning.update(solver.limitMet());
    solver.clearLimitMet();
}

void PhysicsWorld::Impl::updateGravity() {
    const double g = workspace->Gravity;
    // A non-finite gravity from a script never reaches Bullet; the last finite one stays.
    if (!std::isfinite(static_cast<float>(g)) || g == gravity) return;
    gravity = g;
    const btVector3 pull(0, static_cast<btScalar>(-g), 0);
    world.setGravity(pull);
    // Bullet updates only awake bodies; sleeping ones get the new pull too and wake to feel it.
    for (uint32_t id : dynamicBodies) {
        bodies[id].body->setGravity(pull);
        bodies[id].body->activate(true);
    }
}

PhysicsWorld::PhysicsWorld(const PhysicsWorldSettings& settings) : PhysicsWorld(settings, PhysicsWorldLimits{}) {}

PhysicsWorld::PhysicsWorld(const PhysicsWorldSettings& settings, const PhysicsWorldLimits& limits)
    : characterFilter([](const Humanoid&) { return true; }), impl_(std::make_unique<Impl>(settings, limits)) {}

PhysicsWorld::~PhysicsWorld() { detach(); }

void PhysicsWorld::attach(DataModel& model, MeshCache* meshCache) {
    detach();
    Impl& w = *impl_;
    Workspace* workspace = model.workspace();
    if (!workspace) return;
    w.model = &model;
    w.modelRef = model.weak_from_this();
    w.workspace = workspace;
    w.meshCache = meshCache;
    w.marked = std::make_shared<MarkedParts>();
    model.physicsWorld = this;
    // In tree order, so that bodies are numbered the same way on every run.
    for (const std::shared_ptr<Instance>& descendant : workspace->getDescendants()) {
        w.registerInstance(descendant.get());
        if (auto* part = dynamic_cast<BasePart*>(descendant.get()); part && workspace->parts().count(part)) {
            w.trackPart(part);
        }
    }
    w.connections.push_back(workspace->partAdded.add([&w](const std::vector<Value>& args) {
        if (!args.empty()) w.trackPart(dynamic_cast<BasePart*>(args[0].asInstance().get()));
    }));
    w.connections.push_back(workspace->DescendantAdded.add([&w](const std::vector<Value>& args) {
        if (!args.empty()) w.registerInstance(args[0].asInstance().get());
    }));
    w.connections.push_back(workspace->partRemoved.add([&w](const std::vector<Value>& args) {
        if (args.empty()) return;
        if (auto part = std::dynamic_pointer_cast<BasePart>(args[0].asInstance())) {
            w.removeBody(part.get());
            w.untrackPart(part.get());
            w.fallenRigParts.erase(part.get());
            part->changeMarks = ChangeTransform | ChangeShape | ChangeFlags;
        }
    }));
}

void PhysicsWorld::detach() {
    Impl& w = *impl_;
    for (Connection& connection : w.connections) connection.disconnect();
    w.connections.clear();
    w.controllers.clear();
    w.rigParts.clear();
    w.brokenRigs.clear();
    w.fallenRigParts.clear();
    while (!w.constraints.empty()) w.removeConstraint(w.constraints.begin());
    // All pairs go at once, and so does Bullet's list of moving bodies, so that no body's removal
    // below looks for its pairs or looks through that list.
    w.pairCache.removeAllPairs(&w.dispatcher);
    w.world.getNonStaticRigidBodies().clear();
    // TouchEnded handlers run in here and may free parts whose bodies come later: each body
    // checks its part's owner before touching the part.
    for (uint32_t id = 0; id < w.bodies.size(); ++id) {
        if (w.bodies[id].body) w.removeBodyAt(id, false);
    }
    w.touches.clear();
    w.deferredTouchEnds.clear();
    w.joints.clear();
    w.humanoids.clear();
    w.parts.clear();
    w.marked.reset();  // the parts' watchers expire with it
    w.unbuilt.clear();
    w.heldOrder.clear();
    w.heldParts.clear();
    w.placedSinceSync.clear();
    w.placedSet.clear();
    w.heldAtSync.clear();
    w.rigRoots.clear();
    w.warnedParts.clear();
    if (std::shared_ptr<Instance> model = w.modelRef.lock(); model && w.model->physicsWorld == this) {
        w.model->physicsWorld = nullptr;
    }
    w.model = nullptr;
    w.modelRef.reset();
    w.workspace = nullptr;
    w.meshCache = nullptr;
}

bool PhysicsWorld::attached() const { return impl_->modelAlive(); }

void PhysicsWorld::step(double dt) { advance(dt, nullptr); }

void PhysicsWorld::step(double dt, const PhysicsStepClock& clock) { advance(dt, &clock); }

void PhysicsWorld::advance(double dt, const PhysicsStepClock* clock) {
    Impl& w = *impl_;
    if (w.workspace && !w.modelAlive()) detach();  // the data model was released while attached
    if (!(dt > 0) || !w.workspace) return;
    // Without a game's clock, steps keep their own: each step is a frame of its own.
    double end = w.stepEnd + dt, frame = end;
    w.gameClock = clock && std::isfinite(clock->stepEnd) && std::isfinite(clock->frameTime);
    if (w.gameClock) {
        end = clock->stepEnd;
        frame = std::max(clock->frameTime, end);
    }
    // A step starts where the last one ended, unless the clock jumped.
    const bool continues = w.stepEnd < end && end - w.stepEnd <= kLongestStep;
    w.stepStart = continues ? w.stepEnd : end - dt;
    if (frame != w.frameTime) {
        w.recentFrames[w.nextRecentFrame] = w.frameTime;
        w.nextRecentFrame = (w.nextRecentFrame + 1) % w.recentFrames.size();
        const double length = continues ? frame - w.frameTime : 0;
        if (length >= w.longestFrame || frame - w.longestFrameAt > kFrameMemory) {
            w.longestFrame = length;
            w.longestFrameAt = frame;
        }
    }
    w.stepEnd = end;
    w.frameTime = frame;
    w.updateGravity();
    w.refreshRigs(characterFilter);
    if (!w.workspace) return;  // a filter or a death handler detached the world
    w.updateCharacters(dt);
    if (!w.workspace) return;
    w.solveJoints();
    w.deferTouchEnds = true;
    w.syncBodies(dt);
    w.syncConstraints();
    w.deferTouchEnds = false;
    // While the world holds its limit of pairs it makes no new contacts, and fast parts do not
    // sweep their motion either: in a crowd of parts each sweep would look at the whole crowd.
    w.world.getDispatchInfo().m_useContinuous = !(w.pairLimitMet || w.pairCache.limitMet());
    w.advanceCarriedBodies(dt);
    w.world.stepSimulation(static_cast<btScalar>(dt), 0, static_cast<btScalar>(dt));
    w.world.finishKinematicMoves();
    w.showCarriedBodies();
    w.carryCharacters(dt);
    w.dispatcher.nextPass();
    w.reportLimits();
    // Trees grown one insertion at a time answer rays and overlaps slowly: rebuild them after a
    // large batch of new bodies (a place loading).
    if (w.bodiesCreated >= Impl::kRebuildTreesAfter) {
        w.broadphase.optimize();
        w.bodiesCreated = 0;
    }
    w.writeBack();
    // Handlers run from here on; any of them may detach the world.
    w.flushDeferredTouchEnds();
    if (w.workspace) w.dispatchContacts();
    if (w.workspace) w.destroyFallenParts();
}

void PhysicsWorld::solveJoints() {
    if (impl_->workspace && !impl_->modelAlive()) detach();
    if (impl_->workspace) impl_->solveJoints();
}

void PhysicsWorld::updateBodies() {
    Impl& w = *impl_;
    if (w.workspace && !w.modelAlive()) detach();
    if (!w.workspace) return;
    w.deferTouchEnds = true;
    w.syncBodies(0);
    w.syncConstraints();
    w.deferTouchEnds = false;
    w.flushDeferredTouchEnds();
}

size_t PhysicsWorld::bodyCount() const { return impl_->liveBodies; }

size_t PhysicsWorld::bodyPairCount() const {
    return static_cast<size_t>(impl_->pairCache.getNumOverlappingPairs());
}

size_t PhysicsWorld::solvedContactCount() const { return impl_->solver.solvedPairs(); }

bool PhysicsWorld::isAwake(const BasePart& part) const {
    const BodyRecord* record = impl_->recordOf(part);
    return record && record->kind == BodyKind::Dynamic && record->body->isActive();
}

void PhysicsWorld::applyImpulse(BasePart& part, const Vec3& impulse, bool angular) {
    BodyRecord* record = impl_->recordOf(part);
    if (!record || record->kind != BodyKind::Dynamic) return;
    if (angular) {
        applyCappedAngularImpulse(*record->body, impulse);
    } else {
        applyCappedImpulse(*record->body, impulse, Vec3{});
    }
}

bool PhysicsWorld::isGrounded(const Humanoid& humanoid) const {
    auto found = impl_->controllers.find(const_cast<Humanoid*>(&humanoid));
    return found != impl_->controllers.end() && found->second.controller &&
           found->second.controller->groundState() == GroundState::OnGround;
}

}  // namespace brivel
