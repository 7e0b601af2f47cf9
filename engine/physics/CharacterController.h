#pragma once
// A walking character: a kinematic capsule moved through the world by convex sweeps (internal to
// the physics library).

#include <cstdint>
#include <memory>
#include <vector>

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

// A body of the world, told apart from every body before and after it, also from a later one at
// the same address.
struct BodyKey {
    int id = -1;
    uint64_t serial = 0;
    bool operator==(const BodyKey&) const = default;
};

// How a controller finds the bodies it remembers (its ground, what presses it): by key, never by
// address.
class BodyDirectory {
public:
    // The key of a body of the world.
    virtual BodyKey keyOf(const btCollisionObject& body) const = 0;
    // The body of the key, or null once that body is gone.
    virtual const btCollisionObject* find(const BodyKey& key) const = 0;

protected:
    ~BodyDirectory() = default;
};

// A capsule standing on its feet (the position) that collides and slides against the bodies of
// the static and dynamic layers, climbs steps, sticks to the floor on the way down, rides moving
// ground and pushes loose bodies. It is not a body of the world: nothing collides with it. A part
// that overlaps it and that it cannot be pushed out of (there is no room) presses it: the overlap
// stays, and the character is never moved towards that part's far side, until there is room.
//
// How a part that overlaps it first met it decides where it pushes the character while they
// overlap: one that came from below (its ground, a part reaching under its feet, or one rising into
// it) whose top is the near way out lifts it onto that top, up to the underside of what presses it
// from above; one over it whose face is no steeper than a walkable slope, or one whose top is the
// near way out but that did not come from below, presses it straight down; any other meets it from
// the side, level, and pushes it out where there is room. A standing character is never pushed
// down: out of a part over it, or at its feet, it steps by itself where a short way leads out
// (level, or up onto a top no higher than a step, or than its middle for a part that met it at its
// feet), and otherwise stays on its ground, pressed.
//
// Its own moves (walking, falling, jumping, stepping out, being pushed out) never take it deeper
// into a part it overlaps: each step, each such part's way out is taken from their overlap as it is
// now, and a move against it stops there. Only where the overlap cannot tell (a part from below
// that has passed the character's middle, one over it that the character was carried past the
// middle of) does the first meeting decide it: up for the first, down for the second.
class CharacterController {
public:
    // A capsule of `radius` around a cylinder of `cylinderHalfHeight`, feet at `feet`; `bodies`
    // must outlive the controller.
    CharacterController(btCollisionWorld& world, const BodyDirectory& bodies, float radius, float cylinderHalfHeight,
                        const btVector3& feet);
    ~CharacterController();
    CharacterController(const CharacterController&) = delete;
    CharacterController& operator=(const CharacterController&) = delete;

    const btVector3& position() const { return feet_; }
    const btVector3& velocity() const { return velocity_; }
    void setVelocity(const btVector3& velocity) { velocity_ = velocity; }
    // Moves the feet there at once with zero velocity and forgets the ground and what pressed it.
    // What it overlaps there is left alone until settle: the parts made in the same frame may not
    // have bodies yet.
    void teleport(const btVector3& feet);
    // Whether it was teleported and not settled since.
    bool placed() const { return placed_; }
    // After the step in which it was teleported (the world's bodies made): pushes it out of what
    // it overlaps where it was placed, and finds its ground.
    void settle(const CharacterMoveSettings& settings);

    GroundState groundState() const { return groundState_; }
    // The body stood on (OnGround or OnSteepGround), or null.
    const btCollisionObject* ground() const { return bodies_.find(ground_); }
    const btVector3& groundNormal() const { return groundNormal_; }
    // The velocity of the ground under the feet, from how it moved in the last step.
    const btVector3& groundVelocity() const { return groundVelocity_; }

    // Forgets a ground that no longer exists and measures how fast the ground moved since the
    // last step; call once per step before update.
    void updateGround(float dt);
    // Moves the feet with the ground they stand on by how it moved since updateGround, where the
    // ground moves by itself (a loose part, or a kinematic body the world moves); returns the
    // ground's turn about the vertical axis (radians), and 0 when there is no such ground. Going
    // up, the feet keep their height on the ground, so they never end inside or under it: what
    // they rise into presses the character (a loose part in the way gets a push), up to the
    // underside of an anchored part that presses it from above; past that the ground passes
    // through the character, which stays under that part, off its ground. A fall of the ground and
    // its level move are swept against everything else, pushing loose parts, and stop where
    // something is in the way.
    btScalar followGround(const CharacterMoveSettings& settings, float dt);
    // The ground was placed somewhere at once: its move is neither followed nor taken as its
    // velocity, and the feet stay where they are.
    void leaveGround(const btCollisionObject& ground);
    // The body of `from` was rebuilt as `to`: the controller goes on with `to` wherever it
    // remembered `from`. `shift` takes the old body's frame to the new one's for the same place of
    // their part (old frame inverse times new frame).
    void handOver(const BodyKey& from, const btCollisionObject& to, const btTransform& shift);
    // Moves by velocity * dt: slides along what it hits, steps up onto low obstacles and follows
    // the floor down while it walks; gravity is the world's pull, used to tell jumps from walks.
    void update(float dt, const btVector3& gravity, const CharacterMoveSettings& settings);

private:
    friend struct OverlapsOf;
    struct Sweep;
    // A body the capsule overlaps: its deepest point, and the way out of it there.
    struct Overlap {
        const btCollisionObject* object = nullptr;
        btScalar depth = 0;  // negative
        btVector3 push{0, 0, 0};
        btVector3 point{0, 0, 0};
    };
    // A part overlapping the capsule: the way out of it that its first meeting allows, where it
    // pushes the character, and the way out of their overlap as it is now, which the character's
    // own moves never go against.
    struct Presser {
        BodyKey key;
        const btCollisionObject* object = nullptr;  // found from the key at the start of each move
        btVector3 side{0, 1, 0};  // up for a part that came from below, down for one over it, else level
        btVector3 way{0, 1, 0};   // the way out now: the overlap's own, or `side` where it cannot tell
        bool kept = false;        // `way` is the first meeting's, not the overlap's own
        btVector3 wall{0, 1, 0};  // what the character's own moves never go against: `push`, or where
                                  // `way` is kept, the face it would leave the part by along it
        btVector3 push{0, 1, 0};  // the shortest way out of the overlap now
        btScalar depth = 0;       // along `push`, found with it
        btVector3 point{0, 0, 0};
        bool atFeet = false;   // when they met, it reached down to the feet and its top was the near way out
        bool passing = false;  // its ground once, rising through the character while a part over it held it
        // Where it stood, seen from the capsule's centre, and its shape and deepest point, when
        // their overlap was last found: while it stands there, the overlap is the same.
        btTransform seenAt;
        const btCollisionShape* seenShape = nullptr;
        btVector3 seenPoint{0, 0, 0};
        // Where it stood when the character last found no short way out of it, and the highest top
        // looked for then: stepOut is not tried again until that changes.
        bool stuck = false;
        btTransform stuckAt;
        btScalar stuckHighest = 0;
    };
    btVector3 centre(const btVector3& feet) const { return feet + btVector3(0, centreHeight_, 0); }
    // The first blocking hit moving the capsule from `feet` by `motion`, passing through `ignored`;
    // fraction 1 for none. What presses the character is passed through, unless the motion goes
    // against its way out (and it is not `ignored`): that is a hit at once, against that way.
    Sweep sweep(const btVector3& feet, const btVector3& motion, const btCollisionObject* ignored = nullptr) const;
    // Finds the bodies the capsule overlaps now, into overlaps_.
    void findOverlaps();
    // The body's frame seen from the capsule's centre.
    btTransform seenFrom(const btCollisionObject& object) const;
    // Finds the bodies the capsule overlaps now (into overlaps_) and makes them what presses it,
    // each keeping the way out its first meeting allows; the ground that passes through the
    // character, where given, becomes a passing part.
    void findPressers(const btCollisionObject* passingGround = nullptr);
    // The normal of the face of `object` that the capsule would leave it by, moved along `way`;
    // `way` where there is none.
    btVector3 exitFace(const btCollisionObject& object, const btVector3& way) const;
    // The way out of an overlap now for a part whose first meeting allowed `side`, the overlap's
    // shortest way out being `push`.
    btVector3 wayNow(const btVector3& side, const btVector3& push) const;
    // Whether the capsule, its feet at `feet`, is no deeper than it is now along the way out of
    // each presser but `ignored` whose way out is its first meeting's.
    bool noDeeper(const btVector3& feet, const btCollisionObject* ignored);
    // The farthest along the move from `from` to `to` at which the capsule is no deeper in any
    // part but `ignored` than where it is now (the feet's place when its pressers were found);
    // `to` where that holds.
    btVector3 keepOut(const btVector3& from, const btVector3& to, const btCollisionObject* ignored = nullptr);
    // How far the feet can rise, up to `rise`, before they reach the underside of an anchored part
    // other than `ignored` that presses the character from above.
    btScalar roomAbove(btScalar rise, const btCollisionObject* ignored) const;
    // The way out of a part first met overlapping the capsule at `point`, its shortest way out
    // being `push`.
    btVector3 wayOut(const btCollisionObject& object, const btVector3& push, const btVector3& point) const;
    // Whether a part came from below: it reaches under the feet, below the ground they stand on,
    // or it moves up at `point` faster than the character does.
    bool fromBelow(const btCollisionObject& object, const btVector3& point) const;
    // How far the capsule must move along `direction` (a unit vector) to leave `object`; 0 where
    // it does not overlap it. `face`, where given, has the normal of the part's face it leaves by.
    btScalar exitAlong(const btCollisionObject& object, const btVector3& direction, btVector3* face = nullptr) const {
        return exitFrom(feet_, object, direction, face);
    }
    // The same with the feet at `feet`.
    btScalar exitFrom(const btVector3& feet, const btCollisionObject& object, const btVector3& direction,
                      btVector3* face = nullptr) const;
    // Whether a presser comes before `object` in pressers_.
    static bool byBody(const Presser& presser, const btCollisionObject* object);
    // The presser of `object`, or null.
    Presser* presserOf(const btCollisionObject* object);
    const Presser* presserOf(const btCollisionObject* object) const;
    // The shortest way out of `object` that a standing character takes by itself, into `way`: level,
    // no longer than its radius and half a stud, or up onto a top no more than `highest` over its
    // feet; 0 where there is none. `push` is the shortest way out of the overlap.
    btScalar stepOut(const btCollisionObject& object, const btVector3& push, btScalar highest, btVector3& way) const;
    // Finds the pressers' bodies again by key, forgetting those that no longer exist.
    void refindPressers();
    // Lifts the capsule out of the parts at its feet, then pushes it out of the others where there
    // is room, each only along its way out.
    void recoverFromPenetration();
    // `motion` slid along the way out of each part that presses the character (but `ignored`) that
    // it goes against, or zero where no move goes along them all; `velocity` loses what goes
    // against them, and loose parts among them get a push (`pushes`, over `dt`). A `level` move,
    // and a walk on the ground, meet a face that presses from above as a wall.
    btVector3 alongWays(btVector3 motion, btVector3& velocity, const CharacterMoveSettings* pushes, float dt,
                        const btCollisionObject* ignored, bool level);
    // Moves by `motion`, sliding along surfaces; returns the feet reached. `steep` reports a
    // blocking contact too steep to stand on; pushes go to dynamic bodies hit; `ignored` is passed
    // through. A `level` move stays level: every surface it meets stops it as a wall would.
    btVector3 slide(const btVector3& from, btVector3 motion, btVector3& velocity, bool& steep,
                    const CharacterMoveSettings* pushes, float dt, const btCollisionObject* ignored = nullptr,
                    bool level = false);
    // Probes below the feet for ground.
    void findGround(const CharacterMoveSettings& settings);

    btCollisionWorld& world_;
    const BodyDirectory& bodies_;
    btCapsuleShape shape_;
    float radius_;
    float centreHeight_;  // feet to the capsule's centre
    btVector3 feet_;
    btVector3 velocity_{0, 0, 0};
    GroundState groundState_ = GroundState::InAir;
    BodyKey ground_;
    btVector3 groundNormal_{0, 1, 0};
    btVector3 groundPoint_{0, 0, 0};
    btVector3 groundVelocity_{0, 0, 0};
    // The ground's pose when last seen, to measure how it moved.
    BodyKey lastGround_;
    btTransform lastGroundTransform_;
    float maxSlopeCos_ = 0.5735764f;
    float stepUp_ = 1.1f;
    std::vector<Presser> pressers_;  // by body address: one for each body overlapped when last looked
    std::vector<Presser> found_;     // scratch of findPressers
    std::vector<Overlap> overlaps_;  // scratch of findPressers
    std::vector<btCollisionObject*> candidates_;  // scratch of findOverlaps
    std::vector<btScalar> exits_;    // noDeeper: each presser's way out where it is now; negative until measured
    bool placed_ = false;            // teleported, not settled yet
};

}  // namespace brivel
