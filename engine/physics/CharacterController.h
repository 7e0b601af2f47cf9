#pragma once
// A walking character: a kinematic capsule moved through the world by convex sweeps (internal to
// the physics library).

#include <memory>

#include <btBulletCollisionCommon.h>

namespace brivel {

// What is under a character.
enum class GroundState {
    OnGround,       // walkable ground
    OnSteepGround,  // ground too steep to stand on
    NotSupported,   // touching something, but nothing below
    InAir,
};

// How a character moves. Lengths in studs.
struct CharacterMoveSettings {
    float maxSlopeCos = 0.5735764f;  // cos 55 degrees: steeper ground cannot be stood on or climbed
    float stepUp = 1.1f;             // highest step climbed while walking
    float stickDown = 1.0f;          // farthest drop followed while walking down
    float mass = 70;                 // pushes loose bodies as a body of this mass would
    float maxStrength = 500;         // pushing force cap: impulses stay below this times the step
};

// A capsule standing on its feet (the position) that collides and slides against the bodies of
// the static and dynamic layers, climbs steps, sticks to the floor on the way down, rides moving
// ground and pushes loose bodies. It is not a body of the world: nothing collides with it.
class CharacterController {
public:
    // A capsule of `radius` around a cylinder of `cylinderHalfHeight`, feet at `feet`.
    CharacterController(btCollisionWorld& world, float radius, float cylinderHalfHeight, const btVector3& feet);
    ~CharacterController();
    CharacterController(const CharacterController&) = delete;
    CharacterController& operator=(const CharacterController&) = delete;

    const btVector3& position() const { return feet_; }
    const btVector3& velocity() const { return velocity_; }
    void setVelocity(const btVector3& velocity) { velocity_ = velocity; }
    // Moves the feet there at once with zero velocity and forgets the ground.
    void teleport(const btVector3& feet);

    GroundState groundState() const { return groundState_; }
    // The body stood on (OnGround or OnSteepGround), or null.
    const btCollisionObject* ground() const { return ground_; }
    const btVector3& groundNormal() const { return groundNormal_; }
    // The velocity of the ground under the feet, from how it moved in the last step.
    const btVector3& groundVelocity() const { return groundVelocity_; }

    // Says whether the body last seen with this user index at this address still exists; the
    // address is never read (a removed body is freed).
    using BodyCheck = bool (*)(int userIndex, const btCollisionObject* object, void* context);
    // Forgets a ground that no longer exists and measures how fast the ground moved since the
    // last step; call once per step before update.
    void updateGround(float dt, BodyCheck alive, void* context);
    // Moves the feet with the ground they stand on by how it moved since updateGround, where the
    // world moves that ground itself (a kinematic body), sliding against everything but that
    // ground on the way; returns the ground's turn about the vertical axis (radians), and 0 when
    // there is no such ground.
    btScalar followGround(BodyCheck alive, void* context);
    // The ground was placed somewhere at once: its move is neither followed nor taken as its
    // velocity, and the feet stay where they are.
    void leaveGround(const btCollisionObject& ground);
    // Moves by velocity * dt: slides along what it hits, steps up onto low obstacles and follows
    // the floor down while it walks; gravity is the world's pull, used to tell jumps from walks.
    void update(float dt, const btVector3& gravity, const CharacterMoveSettings& settings);

private:
    struct Sweep;
    btVector3 centre(const btVector3& feet) const { return feet + btVector3(0, centreHeight_, 0); }
    // The first blocking hit moving the capsule from `feet` by `motion`, passing through
    // `ignored`; fraction 1 for none.
    Sweep sweep(const btVector3& feet, const btVector3& motion, const btCollisionObject* ignored = nullptr) const;
    // Pushes the capsule out of whatever it overlaps.
    void recoverFromPenetration();
    // Moves by `motion`, sliding along surfaces; returns the feet reached. `steep` reports a
    // blocking contact too steep to stand on; pushes go to dynamic bodies hit; `ignored` is passed
    // through.
    btVector3 slide(const btVector3& from, btVector3 motion, btVector3& velocity, bool& steep,
                    const CharacterMoveSettings* pushes, float dt, const btCollisionObject* ignored = nullptr);
    // Probes below the feet for ground.
    void findGround(const CharacterMoveSettings& settings);

    btCollisionWorld& world_;
    btCapsuleShape shape_;
    float radius_;
    float centreHeight_;  // feet to the capsule's centre
    btVector3 feet_;
    btVector3 velocity_{0, 0, 0};
    GroundState groundState_ = GroundState::InAir;
    const btCollisionObject* ground_ = nullptr;
    int groundId_ = -1;
    btVector3 groundNormal_{0, 1, 0};
    btVector3 groundPoint_{0, 0, 0};
    btVector3 groundVelocity_{0, 0, 0};
    // The ground's pose when last seen, to measure how it moved.
    const btCollisionObject* lastGround_ = nullptr;
    int lastGroundId_ = -1;
    btTransform lastGroundTransform_;
    float maxSlopeCos_ = 0.5735764f;
};

}  // namespace brivel
