#pragma once
// The private state of PhysicsWorld: the Bullet world and the records that tie bodies to parts.
// Internal to the physics library; Bullet appears nowhere outside it.

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "core/BasePart.h"
#include "core/MathTypes.h"
#include "core/Signal.h"
#include "physics/BodyShapes.h"
#include "physics/BoundedContactSolver.h"
#include "physics/BoundedPairCache.h"
#include "physics/CharacterController.h"
#include "physics/CollisionLayers.h"
#include "physics/CylinderContacts.h"
#include "physics/PhysicsWorld.h"
#include "physics/SteppedWorld.h"
#include "physics/TouchPairs.h"
#include "physics/WorldDispatcher.h"

namespace brivel {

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
    uint32_t listIndex = UINT32_MAX;  // position in Impl::dynamicBodies or Impl::rigBodies
    uint64_t syncedPass = 0;          // the last syncBodies pass that looked at the part
    uint64_t serial = 0;              // tells this body from a later one under the same id
    std::vector<uint32_t> touchPartners;  // bodies this one touches now
    uint32_t constraintCount = 0;         // fixed constraints holding this body
    // A static body moved by its part is kinematic while it moves (carried), and static again
    // once it has stood still for a while.
    uint32_t carriedIndex = UINT32_MAX;  // position in Impl::carriedBodies while carried
    double lastMove = -std::numeric_limits<double>::infinity();  // the game time its part last moved
};

// A place on the path of a carried body: where its part was set, at the game time the move was
// seen.
struct PathPlace {
    double time = 0;
    btTransform place;
};

// A static body that its part's moves made kinematic. It follows the places its part was set to
// on the game clock: each move is spread over the game time since the move before it, so the
// body moves at the speed its part was moved however many steps a frame runs.
struct CarriedBody {
    uint32_t id = 0;
    uint32_t stillSteps = 0;  // steps since it last moved
    double arrived = 0;       // when it last reached the end of its path
    // The place it passed last and the places ahead of it, oldest first, on the clock of the
    // steps' ends; empty while it stands.
    std::vector<PathPlace> path;
};

// The bodies as character controllers find them: by id and serial, never by address.
class BodyKeys final : public BodyDirectory {
public:
    explicit BodyKeys(const std::vector<BodyRecord>& bodies) : bodies_(bodies) {}
    BodyKey keyOf(const btCollisionObject& body) const override {
        const int id = body.getUserIndex();
        if (id < 0 || static_cast<size_t>(id) >= bodies_.size()) return BodyKey{};
        return BodyKey{id, bodies_[static_cast<size_t>(id)].serial};
    }
    const btCollisionObject* find(const BodyKey& key) const override {
        if (key.id < 0 || static_cast<size_t>(key.id) >= bodies_.size()) return nullptr;
        const BodyRecord& record = bodies_[static_cast<size_t>(key.id)];
        return record.body && record.serial == key.serial ? record.body.get() : nullptr;
    }

private:
    const std::vector<BodyRecord>& bodies_;
};

// The character controller of a humanoid.
struct CharacterRecord {
    std::weak_ptr<Humanoid> humanoid;
    std::weak_ptr<BasePart> rootPart;  // the root part when the controller was made
    std::unique_ptr<CharacterController> controller;
    double rootOffset = 0;  // height of the root part's centre above the feet
    double lastSpeed = -1;  // the speed last reported by Running; -1 when new
    // The level speed of the ground it last stood on, which it keeps while in the air: what it
    // jumped or stepped off from moving carries it on, as a part thrown off it would go on.
    Vec3 groundCarry;
};

// The fixed constraint of a joint between two dynamic bodies.
struct JointConstraint {
    std::unique_ptr<btTypedConstraint> constraint;
    uint32_t body0 = 0;  // Part0's body
    uint32_t body1 = 0;  // Part1's body
    uint64_t seenPass = 0;
};

// Instances seen in the Workspace (joints, humanoids), once each, in the order they were first
// seen: the order in which the world visits them.
template <class T>
class SeenList {
public:
    // Appends the instance unless it is listed; an entry whose instance is gone gives way to a
    // new instance at the same address, which goes to the end.
    void add(T* instance, std::weak_ptr<T> ref) {
        if (!members_.insert(instance).second) {
            auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == instance; });
            if (found == entries_.end() || !found->second.expired()) return;
            entries_.erase(found);
        }
        entries_.emplace_back(instance, std::move(ref));
    }
    // Drops the entries whose instance no longer exists.
    void prune() {
        std::erase_if(entries_, [this](const auto& e) {
            if (!e.second.expired()) return false;
            members_.erase(e.first);
            return true;
        });
    }
    void clear() {
        entries_.clear();
        members_.clear();
    }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    const std::vector<std::pair<T*, std::weak_ptr<T>>>& entries() const { return entries_; }

private:
    std::vector<std::pair<T*, std::weak_ptr<T>>> entries_;
    std::unordered_set<T*> members_;
};

// The parts of the Workspace whose change marks went from none to some, in that order.
struct MarkedParts final : PartWatcher {
    std::vector<std::weak_ptr<Instance>> parts;
    void partMarked(BasePart& part) override { parts.push_back(part.weak_from_this()); }
};

// Lets two broad-phase proxies pair up when their object layers collide and no joint joins them.
struct LayerOverlapFilter final : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override;
};

// A warning about one of the world's limits: logged when a step meets the limit, and again only
// after a second of steps that did not, so that a scene that stays at or about the limit logs it
// once.
class LimitWarning {
public:
    explicit LimitWarning(std::string message) : message_(std::move(message)) {}
    // Called after each step with whether the step met the limit.
    void update(bool met);

private:
    static constexpr int kQuietStepsToRearm = 60;
    std::string message_;
    int quietSteps_ = kQuietStepsToRearm;  // steps since the limit was last met
};

// The limits a world holds: the world's constants, or smaller ones in tests of the limits.
struct PhysicsWorldLimits {
    size_t bodyPairs = PhysicsWorld::kMaxBodyPairs;
    size_t solvedContacts = PhysicsWorld::kMaxSolvedContacts;
    // The threads that solve stacked islands: 0 for one a core of the machine; tests set others.
    unsigned threads = 0;
    // Tests: removed bodies stay allocated as long as the world, so that no later body takes the
    // address of a removed one.
    bool keepRemovedBodies = false;
};

struct PhysicsWorld::Impl {
    static constexpr uint32_t kNoBody = UINT32_MAX;

    Impl(const PhysicsWorldSettings& settings, const PhysicsWorldLimits& limits);
    ~Impl();

    PhysicsWorldSettings settings;
    PhysicsWorldLimits limits;
    DataModel* model = nullptr;
    std::weak_ptr<Instance> modelRef;  // tells whether the data model still exists
    Workspace* workspace = nullptr;
    MeshCache* meshCache = nullptr;  // source of mesh-part shapes; may be null

    btDefaultCollisionConfiguration collisionConfiguration;
    WorldDispatcher dispatcher{&collisionConfiguration};
    CylinderContacts cylinderContacts{dispatcher};
    BoundedPairCache pairCache{limits.bodyPairs};
    btDbvtBroadphase broadphase{&pairCache};
    BoundedContactSolver solver{dispatcher, pairCache, limits.solvedContacts};
    SteppedWorld world{&dispatcher, &broadphase, &solver, &collisionConfiguration};
    LayerOverlapFilter overlapFilter;
    LimitWarning pairWarning{"Body pair limit reached (" + std::to_string(limits.bodyPairs) +
                             " pairs of parts whose bounds overlap); parts that meet beyond it pass through each other"};
    LimitWarning contactWarning{"Contact limit reached (" + std::to_string(limits.solvedContacts) +
                                " touching pairs of parts solved a step); the other touching parts pass through each other"};
    double gravity = 0;  // the gravity the Bullet world holds now
    bool pairLimitMet = false;  // in the last step

    // The parts of the Workspace. Each step looks only at the parts that may have changed: those
    // marked since the last step, those placed by joints, the character rigs and the parts still
    // waiting for a body; the simulated ones are read back after the update.
    std::unordered_set<BasePart*> parts;
    std::shared_ptr<MarkedParts> marked;  // watches the parts while attached
    std::unordered_map<BasePart*, std::weak_ptr<Instance>> unbuilt;  // parts that could not get a body
    uint64_t syncPass = 0;
    std::vector<BodyRecord> bodies;      // indexed by body id
    std::vector<uint32_t> freeIds;       // ids of free records, reused last in first out
    BodyKeys bodyKeys{bodies};
    std::vector<std::unique_ptr<btRigidBody>> keptBodies;  // removed, where the limits keep them
    size_t liveBodies = 0;
    uint64_t bodiesMade = 0;  // serial of the last body made
    static constexpr size_t kRebuildTreesAfter = 1024;
    size_t bodiesCreated = 0;  // since the broad phase's trees were last rebuilt
    std::vector<uint32_t> dynamicBodies; // ids of the records of kind Dynamic
    std::vector<uint32_t> rigBodies;     // ids of the records of kind Rig
    std::vector<CarriedBody> carriedBodies;  // the static records moving as kinematic bodies
    // An anchored part moved faster than this (studs per second) has jumped, not moved: what rested
    // on it stays behind rather than being thrown at the speed of the jump. No character takes
    // more of its ground's speed into the air either.
    static constexpr double kFastestCarry = 100;
    // The game time of this step's frame and of the frames that stepped before it, and the game
    // times this step starts and ends at; whether they are a game's (or the steps' own).
    double frameTime = 0;
    std::array<double, 8> recentFrames{};  // the game times of the last frames that stepped
    size_t nextRecentFrame = 0;
    double stepStart = 0;
    double stepEnd = 0;
    bool gameClock = false;
    // The longest game time lately between two frames that stepped, and when it ended.
    double longestFrame = 0;
    double longestFrameAt = 0;
    // Parts placed by joints from a root in the last solveJoints, in the order placed, and as a set.
    std::vector<BasePart*> heldOrder;
    std::unordered_set<BasePart*> heldParts;
    // Parts placed by any solveJoints since the last syncBodies, and the parts held at that sync:
    // the next sync looks at both, so parts that joints place or let go are moved or rebuilt.
    std::vector<BasePart*> placedSinceSync;
    std::unordered_set<BasePart*> placedSet;
    std::vector<BasePart*> heldAtSync;
    std::vector<BasePart*> rigRoots;   // root parts of the living character rigs, in humanoid order
    std::unordered_set<const Instance*> warnedParts;  // parts already warned about
    // Joint instances and humanoids seen in the Workspace.
    SeenList<Instance> joints;
    SeenList<Humanoid> humanoids;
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

    // False once the data model is gone (the world then detaches before it does anything).
    bool modelAlive() const { return workspace && !modelRef.expired(); }
    void registerInstance(Instance* instance);
    void trackPart(BasePart* part);
    void untrackPart(BasePart* part);
    void syncBodies(double dt);
    // Syncs the part unless this pass did already.
    void syncOnce(BasePart& part, double dt);
    void syncPart(BasePart& part, double dt);
    // Builds the part's body at its frame, or at `at` when given.
    bool createBody(BasePart& part, BodyKind kind, ObjectLayer layer, const CFrame* at = nullptr);
    // Removes the part's body, if it has one; wakes the bodies around it unless told not to.
    void removeBody(BasePart* part, bool wakeNeighbours = true);
    // Removes the body with this id; its part is touched only while it still exists.
    void removeBodyAt(uint32_t id, bool wakeNeighbours);
    // Sends a static body to `placed` along its path, carrying what rests on it, unless the move
    // is too fast to be a motion (a jump) or no step is under way. False when it is not carried.
    bool carry(BodyRecord& record, const btTransform& placed, const BasePart& part);
    // The game time of the last frame that stepped before `time`; minus infinity for none known.
    double frameBefore(double time) const;
    // Moves the carried bodies along their paths over this step of `dt` seconds.
    void advanceCarriedBodies(double dt);
    // After the step: the parts of carried bodies are drawn where their bodies are.
    void showCarriedBodies();
    // Makes carried bodies static again once they have stood still long enough.
    void settleCarriedBodies();
    // Takes a record out of carriedBodies.
    void dropCarried(BodyRecord& record);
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
    // After the step of `dt` seconds: characters standing on loose parts, and on anchored parts
    // that scripts move, go where their ground went.
    void carryCharacters(double dt);
    // A ground placed at once (a jump) leaves the characters standing on it where they are.
    void leaveCharactersBehind(const btCollisionObject& ground);
    // The body of `from` was rebuilt as `to`: the characters that stood on it, or were pressed by
    // it, go on with `to`; `shift` is the old body's frame inverse times the new one's.
    void handCharactersOver(const BodyKey& from, const btCollisionObject& to, const btTransform& shift);
    // Ends every open touch of a body, firing TouchEnded on both parts of each pair.
    void endTouchesFor(uint32_t bodyId);
    void fireTouchEnded(const std::shared_ptr<Instance>& a, const std::shared_ptr<Instance>& b);
    void flushDeferredTouchEnds();

    void destroyFallenParts();
    void updateGravity();
    // Notes whether the step met the limit on body pairs and warns when it met that or the limit
    // on solved contacts.
    void reportLimits();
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
