#pragma once
// The world's limits, what gives at each, and their cost: docs/physics.md.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "core/MathTypes.h"
#include "core/PhysicsRaycast.h"

namespace brivel {

class BasePart;
class DataModel;
class Humanoid;
class MeshCache;

// Other limits than the world's constants, for tests of the limits (physics/WorldImpl.h).
struct PhysicsWorldLimits;

// The game time a fixed step of a running game stands for: the game time of its frame, and the
// game time its end stands for (the frame's, less what the frame leaves to later steps). Anchored
// parts that scripts move between steps follow their moves on this clock, so that what rests on
// them is carried at the speed the scripts move them, however many steps a frame runs.
struct PhysicsStepClock {
    double frameTime = 0;
    double stepEnd = 0;
};

// Construction settings of a physics world.
struct PhysicsWorldSettings {
    bool allowSleeping = true;  // false keeps every dynamic body awake (benchmarks, diagnostics)
};

// The rigid-body world of one data model's Workspace: every part there gets a body, joints hold
// parts together, touches fire the parts' signals and characters walk through it. Every member
// runs on the game thread, and the simulation steps inside step(), which solves stacked islands on
// the world's own threads too (one a core; they sleep outside it).
class PhysicsWorld final : public PhysicsRaycast {
public:
    // What the world holds at most, so that no scene takes all memory: bodies (parts beyond them
    // get none), pairs of bodies whose bounds overlap (bodies that meet beyond them pass through
    // each other) and touching pairs whose contacts a step solves (the others pass through each
    // other, still touching).
    static constexpr size_t kMaxBodies = 65536;
    static constexpr size_t kMaxBodyPairs = 65536;
    static constexpr size_t kMaxSolvedContacts = 20480;

    explicit PhysicsWorld(const PhysicsWorldSettings& settings = {});
    // A world holding other limits: for tests of the limits only.
    PhysicsWorld(const PhysicsWorldSettings& settings, const PhysicsWorldLimits& limits);
    // Detaches first, so every open touch ends with TouchEnded.
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Binds the world to a data model (detaching from any other first) and sets its physicsWorld.
    // Mesh parts take their shapes from `meshCache` (not owned; may be null: they are boxes then).
    void attach(DataModel& model, MeshCache* meshCache = nullptr);
    // Releases every body, constraint, controller and subscription and forgets the data model.
    void detach();
    bool attached() const;
    // Advances the simulation by dt seconds; nothing when dt is not above 0 or when detached. Moves
    // of anchored parts are taken as made over the step.
    void step(double dt);
    // As step(dt), for a step of a game's frame: moves of anchored parts are taken as made over the
    // game time since their last move, and followed on the clock's game time.
    void step(double dt, const PhysicsStepClock& clock);
    // Places the parts that hang by joints from anchored parts and character roots.
    void solveJoints();
    // Gives parts that entered or changed since the last step their bodies, without stepping,
    // so rays see them at once (the first spawn of a place).
    void updateBodies();
    // The number of parts that have a body.
    size_t bodyCount() const;
    // The pairs of bodies whose bounds overlap now: at most kMaxBodyPairs.
    size_t bodyPairCount() const;
    // The touching pairs of bodies whose contacts the last step solved: at most kMaxSolvedContacts.
    size_t solvedContactCount() const;
    // Whether the part has a dynamic body that is awake (simulated this step).
    bool isAwake(const BasePart& part) const;

    // The first queryable part along `direction` from `origin` (its length is the reach).
    std::optional<RaycastHit> raycast(const Vec3& origin, const Vec3& direction, const RaycastQuery& query) override;
    // Adds a linear impulse at the centre of mass, or an angular impulse, to a simulated part;
    // nothing for anchored, held, character and body-less parts and for non-finite impulses.
    void applyImpulse(BasePart& part, const Vec3& impulse, bool angular);
    // True when the humanoid has a character controller that stands on walkable ground.
    bool isGrounded(const Humanoid& humanoid) const;

    // Decides which humanoids get a character controller; accepts every humanoid by default.
    std::function<bool(const Humanoid&)> characterFilter;

    struct Impl;

private:
    void advance(double dt, const PhysicsStepClock* clock);

    std::unique_ptr<Impl> impl_;
};

}  // namespace brivel
