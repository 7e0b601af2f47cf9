#pragma once
// The private state of PhysicsWorld: the Bullet world and the records that tie bodies to parts.
// Internal to the physics library; Bullet appears nowhere outside it.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "core/MathTypes.h"
#include "core/Signal.h"
#include "physics/BodyShapes.h"
#include "physics/CharacterController.h"
#include "physics/CollisionLayers.h"
#include "physics/PhysicsWorld.h"
#include "physics/TouchPairs.h"

namespace brivel {

class BasePart;
class Humanoid;
class MeshCache;
class Instance;
class Workspace;

// How a body moves.
enum class BodyKind : uint32_t {
    Static = 0,   // anchored, or held by joints from an anchored part or a character root
    Dynamic = 1,  // simulated
    Rig = 2,      // kinematic part of a living character rig
};

// The body of one part; its index in PhysicsWorld::Impl::bodies is the body id.
struct BodyRecord {
    std::weak_ptr<Instance> owner;  // the part, checked before firing its signals
    BasePart* part = nullptr;       // null for a free slot
    std::unique_ptr<btRigidBody> body;
    PartShape shape;
    BodyKind kind = BodyKind::Static;
    ObjectLayer layer = ObjectLayer::Static;
    brivel::CFrame lastFrame;         // the part's frame when last created, moved or read back
    uint32_t dynamicIndex = UINT32_MAX;  // position in Impl::dynamicBodies
    std::vector<uint32_t> touchPartners;  // bodies this one touches now
    uint32_t constraintCount = 0;         // fixed constraints holding this body
};

// The character controller of a humanoid.
struct CharacterRecord {
    std::weak_ptr<Humanoid> humanoid;
    std::weak_ptr<BasePart> rootPart;  // the root part when the controller was made
    std::unique_ptr<CharacterController> controller;
    double rootOffset = 0;  // height of the root part's centre above the feet
    double lastSpeed = -1;  // the speed last reported by Running; -1 when new
};

// The fixed constraint of a joint between two dynamic bodies.
struct JointConstraint {
    std::unique_ptr<btTypedConstraint> constraint;
    uint32_t body0 = 0;  // Part0's body
    uint32_t body1 = 0;  // Part1's body
    uint64_t seenPass = 0;
};

// Lets two broad-phase proxies pair up when their object layers collide and no joint joins them.
struct LayerOverlapFilter final : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override;
};

struct PhysicsWorld::Impl {
    static constexpr uint32_t kMaxBodies = 65536;
    static constexpr uint32_t kNoBody = UINT32_MAX;

    explicit Impl(const PhysicsWorldSettings& settings);
    ~Impl();

    PhysicsWorldSettings settings;
    DataModel* model = nullptr;
    Workspace* workspace = nullptr;
    MeshCache* meshCache = nullptr;  // source of mesh-part shapes; may be null

    btDefaultCollisionConfiguration collisionConfiguration;
    btCollisionDispatcher dispatcher{&collisionConfiguration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &collisionConfiguration};
    LayerOverlapFilter overlapFilter;
    double gravity = 0;  // the gravity the Bullet world holds now

    // The Workspace's parts in a dense list (the walk of every step reads it ahead of use),
    // with each part's position in it.
    std::vector<BasePart*> parts;
    std::unordered_map<BasePart*, uint32_t> partSlots;
    std::vector<BodyRecord> bodies;      // indexed by body id
    std::vector<uint32_t> freeIds;       // ids of free records, reused last in first out
    size_t liveBodies = 0;
    static constexpr size_t kRebuildTreesAfter = 1024;
    size_t bodiesCreated = 0;  // since the broad phase's trees were last rebuilt
    std::vector<uint32_t> dynamicBodies; // ids of the records of kind Dynamic
    std::unordered_set<BasePart*> heldParts;  // placed by joints from a root this step
    std::unordered_set<BasePart*> rigRoots;   // root parts of the living character rigs
    std::unordered_set<const Instance*> warnedParts;  // parts already warned about
    // Joint instances and humanoids seen in the Workspace, once each.
    std::unordered_map<Instance*, std::weak_ptr<Instance>> joints;
    std::unordered_map<Humanoid*, std::weak_ptr<Humanoid>> humanoids;
    std::unordered_map<Humanoid*, CharacterRecord> controllers;
    std::unordered_set<Humanoid*> brokenRigs;       // dead humanoids whose joints were broken
    std::unordered_set<BasePart*> fallenRigParts;   // parts of broken rigs: they keep colliding
    // The parts each living rig marked in the last pass, so that parts leaving a rig (or whose
    // humanoid went) become ordinary parts again.
    std::unordered_map<Humanoid*, std::vector<std::weak_ptr<BasePart>>> rigParts;
    std::unordered_map<Instance*, JointConstraint> constraints;
    uint64_t constraintPass = 0;
    TouchPairs touches;
    // While bodies are synchronised no handler may run: touches ended there wait here.
    bool deferTouchEnds = false;
    std::vector<std::pair<std::weak_ptr<Instance>, std::weak_ptr<Instance>>> deferredTouchEnds;
    std::vector<Connection> connections;

    // The record of a part, or null when it has no body.
    BodyRecord* recordOf(const BasePart& part);
    const BodyRecord* recordOf(const BasePart& part) const;
    // The part of a body id, or null.
    BasePart* partOfBody(uint32_t id) const {
        return id < bodies.size() ? bodies[id].part : nullptr;
    }
    static uint32_t idOf(const btCollisionObject& object) { return static_cast<uint32_t>(object.getUserIndex()); }

    void registerInstance(Instance* instance);
    void trackPart(BasePart* part);
    void untrackPart(BasePart* part);
    void syncBodies(double dt);
    void syncPart(BasePart& part, double dt);
    bool createBody(BasePart& part, BodyKind kind, ObjectLayer layer);
    // Removes the part's body, if it has one; wakes the bodies around it unless told not to.
    void removeBody(BasePart* part, bool wakeNeighbours = true);
    void writeBack();
    void solveJoints();
    void syncConstraints();
    void removeConstraint(std::unordered_map<Instance*, JointConstraint>::iterator entry);
    void removeConstraintsOf(uint32_t bodyId);
    void dispatchContacts();
    void refreshRigs(const std::function<bool(const Humanoid&)>& characterFilter);
    void createController(const std::shared_ptr<Humanoid>& humanoid, const std::shared_ptr<BasePart>& rootPart,
                          Instance& character);
    void updateCharacters(double dt);
    void updateCharacter(Humanoid* key, double dt);
    // Ends every open touch of a body, firing TouchEnded on both parts of each pair.
    void endTouchesFor(uint32_t bodyId);
    void fireTouchEnded(const std::shared_ptr<Instance>& a, const std::shared_ptr<Instance>& b);
    void flushDeferredTouchEnds();

    void destroyFallenParts();
    void updateGravity();
    // Wakes the sleeping dynamic bodies whose bounds overlap the body's current bounds.
    void wakeAround(btRigidBody& body);
    // Logs a warning once per part (repeating conditions would flood the log every step).
    void warnOnce(const BasePart& part, const std::string& message);
};

// Conversions between engine and Bullet values; the frame conversions fail (return false) when
// a number is not finite in single precision.
bool toBullet(const Vec3& v, btVector3& out);
bool toBullet(const brivel::CFrame& frame, btTransform& out);
Vec3 fromBullet(const btVector3& v);
brivel::CFrame fromBullet(const btTransform& transform);

}  // namespace brivel
