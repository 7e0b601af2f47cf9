#include "physics/CharacterController.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "physics/BodyMotion.h"
#include "physics/CollisionLayers.h"

namespace brivel {

namespace {

constexpr float kPadding = 0.02f;      // gap kept between the capsule and what it touches
constexpr int kSlideIterations = 4;    // surfaces slid along in one move
constexpr float kGroundProbe = 0.1f;   // how far below the feet ground still counts
constexpr int kRecoverIterations = 4;  // push-outs of overlaps before a move
// A part reaches under the feet where it overlaps a disc this thick, this far under the gap kept
// over the ground: a part lying on that ground does not.
constexpr float kUnderFeet = 0.1f;
constexpr float kUnderGround = 0.05f;
// A part moving up faster than the character by this (studs per second) rises into it.
constexpr float kRisingInto = 1;
// A standing character steps out of a part it can leave by its radius and this much more.
constexpr float kStepAside = 0.5f;
// A move of its own may leave it deeper in a part it overlaps by no more than this (along a way out
// kept from their first meeting): the sweep's own error.
constexpr float kDeeper = 2e-3f;
// Halvings of a move that would take it deeper, to find where that begins.
constexpr int kSearchBack = 6;
// A probe's move goes against a way out where its direction's cosine with it is below minus this:
// the way out of an overlap found anew each step is not exact.
constexpr float kAgainst = 0.01f;
// Ways out a move is slid along in turn before it is given up.
constexpr int kClipPasses = 3;
// Half the thickness of the probe at the feet that finds the underside of a part over them.
constexpr float kFeetProbe = 0.05f;

// Characters meet the static and dynamic layers only.
constexpr int kCharacterMask = (1 << static_cast<int>(ObjectLayer::Static)) | (1 << static_cast<int>(ObjectLayer::Dynamic));

bool meetsCharacter(const btBroadphaseProxy* proxy) { return (proxy->m_collisionFilterGroup & kCharacterMask) != 0; }

bool isLoose(const btCollisionObject& object) {
    const btRigidBody* body = btRigidBody::upcast(&object);
    return body && !body->isStaticOrKinematicObject();
}

// Whether two bodies overlap.
struct AnyOverlap final : btCollisionWorld::ContactResultCallback {
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper*,
                             int, int) override {
        if (point.getDistance() < 0) found = true;
        return 0;
    }
    bool found = false;
};

// The nearest surface that the moving capsule runs into (not those it moves along or away from),
// on any object but `ignored` and those passed by `passes`.
template <class Passes>
struct BlockingHit final : btCollisionWorld::ClosestConvexResultCallback {
    BlockingHit(const btVector3& from, const btVector3& to, const btVector3& direction, const btCollisionObject* ignored,
                Passes passes)
        : ClosestConvexResultCallback(from, to), direction(direction), ignored(ignored), passes(passes) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (!meetsCharacter(proxy) || proxy->m_clientObject == ignored) return false;
        return !passes(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        const btVector3 normal = normalInWorldSpace
                                     ? result.m_hitNormalLocal
                                     : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        if (normal.dot(direction) > -1e-4f) return 1;
        return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
    }

    btVector3 direction;
    const btCollisionObject* ignored;
    Passes passes;
};

// The direction of `v` (not zero), also where its squared length is past single precision.
btVector3 directionOf(const btVector3& v) {
    const btScalar largest = std::max({std::abs(v.x()), std::abs(v.y()), std::abs(v.z())});
    return (v / largest).normalized();
}

bool sameBody(const btTransform& a, const btTransform& b) {
    constexpr btScalar kSame = 1e-5f;
    if ((a.getOrigin() - b.getOrigin()).length2() > kSame * kSame) return false;
    for (int row = 0; row < 3; ++row) {
        if ((a.getBasis()[row] - b.getBasis()[row]).length2() > kSame * kSame) return false;
    }
    return true;
}

// Gives a loose body hit at `point` (its surface's normal there `normal`) the push a body of the
// character's mass moving at `velocity` would, capped by the character's strength.
void pushLoose(const btCollisionObject& object, const btVector3& normal, const btVector3& point, const btVector3& velocity,
               const CharacterMoveSettings& pushes, float dt) {
    const btRigidBody* body = btRigidBody::upcast(&object);
    const btScalar into = -velocity.dot(normal);
    if (!body || body->isStaticOrKinematicObject() || into <= 0) return;
    auto* pushed = const_cast<btRigidBody*>(body);
    const btScalar impulse = std::min(pushes.mass * into, pushes.maxStrength * dt);
    const btVector3 push = -normal * impulse;
    const btVector3 offset = point - pushed->getCenterOfMassPosition();
    applyCappedImpulse(*pushed, Vec3{push.x(), push.y(), push.z()}, Vec3{offset.x(), offset.y(), offset.z()});
}

}  // namespace

// Every body the capsule overlaps deeper than the overlaps left alone, with its deepest point.
struct OverlapsOf final : btCollisionWorld::ContactResultCallback {
    OverlapsOf(const btCollisionObject& self, std::vector<CharacterController::Overlap>& found) : self_(self), found_(found) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override { return meetsCharacter(proxy); }

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper* b, int, int) override {
        const btScalar distance = point.getDistance();
        if (distance >= kLeftAlone) return 0;
        // The normal on B points from B towards A; the capsule is pushed away from the other.
        const bool selfIsA = a->getCollisionObject() == &self_;
        const btCollisionObject* other = selfIsA ? b->getCollisionObject() : a->getCollisionObject();
        const btVector3 push = selfIsA ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
        const btVector3 at = selfIsA ? point.getPositionWorldOnB() : point.getPositionWorldOnA();
        if (push.length2() < 1e-12f) return 0;
        // The points of one body come one after another.
        if (!found_.empty() && found_.back().object == other) {
            if (distance < found_.back().depth) found_.back() = {other, distance, push.normalized(), at};
            return 0;
        }
        found_.push_back({other, distance, push.normalized(), at});
        return 0;
    }

    static constexpr btScalar kLeftAlone = -1e-3f;

private:
    const btCollisionObject& self_;
    std::vector<CharacterController::Overlap>& found_;
};

struct CharacterController::Sweep {
    float fraction = 1;
    btVector3 normal{0, 1, 0};
    btVector3 point{0, 0, 0};
    const btCollisionObject* object = nullptr;
};

CharacterController::CharacterController(btCollisionWorld& world, const BodyDirectory& bodies, float radius,
                                         float cylinderHalfHeight, const btVector3& feet)
    : world_(world),
      bodies_(bodies),
      shape_(radius, 2 * cylinderHalfHeight),
      radius_(radius),
      centreHeight_(radius + cylinderHalfHeight),
      feet_(feet) {
    lastGroundTransform_.setIdentity();
}

CharacterController::~CharacterController() = default;

void CharacterController::teleport(const btVector3& feet) {
    feet_ = feet;
    velocity_.setZero();
    groundState_ = GroundState::InAir;
    ground_ = lastGround_ = BodyKey{};
    groundVelocity_.setZero();
    pressers_.clear();
    placed_ = true;
}

void CharacterController::settle(const CharacterMoveSettings& settings) {
    if (!placed_) return;
    placed_ = false;
    maxSlopeCos_ = settings.maxSlopeCos;
    stepUp_ = settings.stepUp;
    refindPressers();
    recoverFromPenetration();
    findGround(settings);
}

CharacterController::Sweep CharacterController::sweep(const btVector3& feet, const btVector3& motion,
                                                     const btCollisionObject* ignored) const {
    Sweep result;
    if (motion.length2() < 1e-12f) return result;
    const btVector3 direction = directionOf(motion);
    for (const Presser& presser : pressers_) {
        if (presser.object != ignored && direction.dot(presser.wall) < -kAgainst) {
            result.fraction = 0;
            result.normal = presser.wall;
            result.point = presser.point;
            result.object = presser.object;
            return result;
        }
    }
    const btTransform from(btQuaternion::getIdentity(), centre(feet));
    const btTransform to(btQuaternion::getIdentity(), centre(feet + motion));
    const auto passes = [this](const btCollisionObject* object) { return presserOf(object) != nullptr; };
    BlockingHit hit(from.getOrigin(), to.getOrigin(), direction, ignored, passes);
    world_.convexSweepTest(&shape_, from, to, hit, 0);
    if (!hit.hasHit()) return result;
    result.fraction = hit.m_closestHitFraction;
    result.normal = hit.m_hitNormalWorld.length2() > 0 ? hit.m_hitNormalWorld.normalized() : btVector3(0, 1, 0);
    result.point = hit.m_hitPointWorld;
    result.object = hit.m_hitCollisionObject;
    return result;
}

bool CharacterController::byBody(const Presser& presser, const btCollisionObject* object) {
    return std::less<const btCollisionObject*>()(presser.object, object);
}

CharacterController::Presser* CharacterController::presserOf(const btCollisionObject* object) {
    const auto found = std::lower_bound(pressers_.begin(), pressers_.end(), object, byBody);
    return found != pressers_.end() && found->object == object ? &*found : nullptr;
}

const CharacterController::Presser* CharacterController::presserOf(const btCollisionObject* object) const {
    return const_cast<CharacterController*>(this)->presserOf(object);
}

void CharacterController::findOverlaps() {
    const btTransform at(btQuaternion::getIdentity(), centre(feet_));
    btCollisionObject probe;
    probe.setCollisionShape(&shape_);
    probe.setWorldTransform(at);
    btVector3 low, high;
    shape_.getAabb(at, low, high);
    struct Candidates final : btBroadphaseAabbCallback {
        explicit Candidates(std::vector<btCollisionObject*>& found) : found(found) {}
        bool process(const btBroadphaseProxy* proxy) override {
            if (meetsCharacter(proxy)) found.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
            return true;
        }
        std::vector<btCollisionObject*>& found;
    };
    candidates_.clear();
    Candidates candidates(candidates_);
    world_.getBroadphase()->aabbTest(low, high, candidates);
    overlaps_.clear();
    OverlapsOf overlaps(probe, overlaps_);
    for (btCollisionObject* object : candidates_) {
        // Where a part it overlapped stands as it stood, seen from the capsule, so does the overlap.
        if (const Presser* known = presserOf(object);
            known && known->seenShape == object->getCollisionShape() && sameBody(known->seenAt, seenFrom(*object))) {
            overlaps_.push_back({object, -known->depth, known->push, at.getOrigin() + known->seenPoint});
            continue;
        }
        world_.contactPairTest(&probe, object, overlaps);
    }
}

btTransform CharacterController::seenFrom(const btCollisionObject& object) const {
    btTransform seen = object.getWorldTransform();
    seen.setOrigin(seen.getOrigin() - centre(feet_));
    return seen;
}

void CharacterController::findPressers(const btCollisionObject* passingGround) {
    findOverlaps();
    found_.clear();
    for (const Overlap& overlap : overlaps_) {
        Presser presser;
        const Presser* known = presserOf(overlap.object);
        // Where it stands as it stood, seen from the capsule, so does the face it would leave by.
        const bool unmoved = known && known->seenShape == overlap.object->getCollisionShape() &&
                             sameBody(known->seenAt, seenFrom(*overlap.object));
        if (known) {
            presser = *known;
        } else {
            // Met at its feet: its top the near way out, and it reaches down to them.
            btVector3 low, high;
            overlap.object->getCollisionShape()->getAabb(overlap.object->getWorldTransform(), low, high);
            presser.key = bodies_.keyOf(*overlap.object);
            presser.object = overlap.object;
            presser.side = wayOut(*overlap.object, overlap.push, overlap.point);
            presser.atFeet = overlap.push.y() >= maxSlopeCos_ && low.y() <= feet_.y() + kUnderFeet;
        }
        if (overlap.object == passingGround) presser.passing = true;
        if (presser.passing) presser.side = btVector3(0, -1, 0);
        presser.push = overlap.push;
        presser.depth = -overlap.depth;
        presser.point = overlap.point;
        const bool wasKept = presser.kept;
        presser.way = presser.passing ? presser.side : wayNow(presser.side, overlap.push);
        presser.kept = !presser.passing && presser.way.dot(overlap.push) < 0.999f;
        if (presser.passing) {
            presser.wall = presser.way;
        } else if (!presser.kept) {
            presser.wall = overlap.push;
        } else if (!unmoved || !wasKept) {
            presser.wall = exitFace(*overlap.object, presser.way);
        }
        presser.seenAt = seenFrom(*overlap.object);
        presser.seenShape = overlap.object->getCollisionShape();
        presser.seenPoint = overlap.point - centre(feet_);
        found_.push_back(presser);
    }
    std::sort(found_.begin(), found_.end(), [](const Presser& a, const Presser& b) { return byBody(a, b.object); });
    pressers_.swap(found_);
}

btVector3 CharacterController::exitFace(const btCollisionObject& object, const btVector3& way) const {
    // How far the capsule is from leaving the part along `way` changes, along a move, only by the
    // move across the face it would leave by: a move that does not go against that face's normal
    // takes it no deeper.
    btVector3 face(0, 0, 0);
    if (exitAlong(object, way, &face) <= 0 || face.length2() < 0.25f) return way;
    face.normalize();
    return face.dot(way) > 0.05f ? face : way;
}

btVector3 CharacterController::wayNow(const btVector3& side, const btVector3& push) const {
    // A part from below whose overlap's way out points down has passed the character's middle
    // from below; one over it whose way out points up, from above (the character was carried into
    // it): their first meeting tells which way is out.
    if (side.y() > 0 && push.y() <= -maxSlopeCos_) return side;
    if (side.y() < 0 && push.y() >= maxSlopeCos_) return side;
    return push;
}

btVector3 CharacterController::wayOut(const btCollisionObject& object, const btVector3& push, const btVector3& point) const {
    if (push.y() >= maxSlopeCos_) {
        // Onto its top only where it came from below; another part (a ceiling made again over a
        // pressed character) presses it down.
        const bool standing = groundState_ == GroundState::OnGround || groundState_ == GroundState::OnSteepGround;
        const bool below = (standing && bodies_.keyOf(object) == ground_) || fromBelow(object, point);
        return btVector3(0, below ? 1 : -1, 0);
    }
    // A face no steeper than a walkable slope presses straight down, and friction would hold what
    // it presses: it pushes nothing sideways.
    if (push.y() <= -maxSlopeCos_) return btVector3(0, -1, 0);
    const btVector3 level(push.x(), 0, push.z());
    return level.length2() > 1e-8f ? level.normalized() : btVector3(0, -1, 0);
}

bool CharacterController::fromBelow(const btCollisionObject& object, const btVector3& point) const {
    // Rising into it: a lift that stopped colliding for a moment, back around its legs.
    if (const btRigidBody* body = btRigidBody::upcast(&object)) {
        const btScalar rise = body->getVelocityInLocalPoint(point - body->getCenterOfMassPosition()).y();
        const btScalar own = velocity_.y() + (groundState_ == GroundState::OnGround ? groundVelocity_.y() : 0);
        if (rise - own > kRisingInto) return true;
    }
    // Put under the feet.
    btCylinderShape disc(btVector3(radius_, kUnderFeet / 2, radius_));
    btCollisionObject probe;
    probe.setCollisionShape(&disc);
    probe.setWorldTransform(
        btTransform(btQuaternion::getIdentity(), feet_ - btVector3(0, kPadding + kUnderGround + kUnderFeet / 2, 0)));
    AnyOverlap overlap;
    world_.contactPairTest(&probe, const_cast<btCollisionObject*>(&object), overlap);
    return overlap.found;
}

btScalar CharacterController::exitFrom(const btVector3& feet, const btCollisionObject& object, const btVector3& direction,
                                       btVector3* face) const {
    // Swept back to where it is from beyond the part and itself, the capsule meets the part where
    // it would leave it.
    btVector3 low, high;
    object.getCollisionShape()->getAabb(object.getWorldTransform(), low, high);
    const btScalar reach = (high - low).length() + 2 * centreHeight_ + radius_ + kPadding;
    const btTransform to(btQuaternion::getIdentity(), centre(feet));
    const btTransform from(btQuaternion::getIdentity(), centre(feet) + direction * reach);
    btCollisionWorld::ClosestConvexResultCallback hit(from.getOrigin(), to.getOrigin());
    btCollisionWorld::objectQuerySingle(&shape_, from, to, const_cast<btCollisionObject*>(&object),
                                        object.getCollisionShape(), object.getWorldTransform(), hit, 0);
    if (!hit.hasHit()) return 0;
    if (face) *face = hit.m_hitNormalWorld;
    return reach * (1 - hit.m_closestHitFraction);
}

void CharacterController::refindPressers() {
    std::erase_if(pressers_, [&](Presser& presser) {
        presser.object = bodies_.find(presser.key);
        return presser.object == nullptr;
    });
    // A rebuilt body has another address.
    std::sort(pressers_.begin(), pressers_.end(), [](const Presser& a, const Presser& b) { return byBody(a, b.object); });
}

btScalar CharacterController::stepOut(const btCollisionObject& object, const btVector3& push, btScalar highest,
                                       btVector3& way) const {
    // Level, along the part's own sides and its shortest way out, leaving it through a side (not
    // along under a face that presses down), or up onto a top no higher than `highest`; never down.
    const btMatrix3x3& basis = object.getWorldTransform().getBasis();
    const std::array<btVector3, 4> levels{btVector3(basis[0][0], 0, basis[2][0]), btVector3(basis[0][2], 0, basis[2][2]),
                                          btVector3(push.x(), 0, push.z()), btVector3(basis[0][1], 0, basis[2][1])};
    btScalar best = radius_ + kStepAside;
    bool found = false;
    const auto consider = [&](const btVector3& direction) {
        btVector3 face(0, 0, 0);
        const btScalar distance = exitAlong(object, direction, &face);
        if (distance > 0 && distance <= best && std::abs(face.normalized().y()) < maxSlopeCos_) {
            best = distance;
            way = direction;
            found = true;
        }
    };
    for (const btVector3& level : levels) {
        if (level.length2() < 0.01f) continue;
        consider(level.normalized());
        consider(-level.normalized());
    }
    const btScalar height = exitAlong(object, btVector3(0, 1, 0));
    if (height > 0 && height <= highest + kPadding && (!found || height < best)) {
        best = height;
        way = btVector3(0, 1, 0);
        found = true;
    }
    return found ? best : 0;
}

void CharacterController::recoverFromPenetration() {
    const bool standing = groundState_ == GroundState::OnGround;
    std::array<const btCollisionObject*, kRecoverIterations> blocked{};
    size_t blockedCount = 0;
    for (int i = 0; i < kRecoverIterations; ++i) {
        findPressers();
        Presser* under = nullptr;         // the deepest part at its feet
        const Presser* beside = nullptr;  // the deepest other part it may be pushed out of
        btScalar besideDistance = 0;
        btVector3 besideWay(0, 0, 0);
        const auto tried = blocked.begin() + static_cast<std::ptrdiff_t>(blockedCount);
        for (Presser& presser : pressers_) {
            // A part passing through it pushes it nowhere.
            if (presser.passing || std::find(blocked.begin(), tried, presser.object) != tried) continue;
            if (presser.side.y() > 0) {
                if (!under || presser.depth > under->depth) under = &presser;
                continue;
            }
            if (beside && presser.depth <= beside->depth) continue;
            btVector3 way = presser.side;
            btScalar distance = 0;
            if (standing && way.y() < 0) {
                // A standing character is never pushed down: it steps out of a part it can leave
                // by a short way (a gate lowered at its edge, a slab made at its feet), and stays on
                // its ground under any other, pressed. Loose parts there yield to it: its rig's
                // parts push them.
                if (isLoose(*presser.object)) continue;
                // Onto a top below its middle where the part met it at its feet; else up a step.
                // Where there was no such way, it steps out of that part again only once the part
                // has moved: its own moves can take it out.
                const btScalar highest = presser.atFeet ? centreHeight_ : stepUp_;
                const btTransform& at = presser.object->getWorldTransform();
                if (presser.stuck && presser.stuckHighest == highest && sameBody(presser.stuckAt, at)) continue;
                distance = stepOut(*presser.object, presser.push, highest, way);
                presser.stuck = distance == 0;
                presser.stuckAt = at;
                presser.stuckHighest = highest;
                if (distance == 0) continue;
            } else if (presser.way.dot(way) < 0) {
                // It has passed the character's middle since they met: pushed on that way, the
                // character would go deeper into it. It stays, and can walk out.
                continue;
            }
            beside = &presser;
            besideDistance = distance;
            besideWay = way;
        }
        if (under) {
            // Onto its top: what the character rises into presses it. A top higher than the
            // character is no way out, and so is one past the underside of an anchored part that
            // presses it from above: that part holds it, and the part under it passes through it.
            const btScalar height = exitAlong(*under->object, btVector3(0, 1, 0));
            if (height > 0 && height <= 2 * centreHeight_) {
                if (roomAbove(height + kPadding, under->object) < height + kPadding) {
                    under->passing = true;
                    continue;
                }
                feet_.setY(feet_.y() + height + kPadding);
                continue;
            }
            blocked[blockedCount++] = under->object;
            continue;
        }
        if (!beside) return;  // what presses it is what was found just now
        const btCollisionObject* object = beside->object;
        const btVector3 before = feet_;
        if (besideWay.y() > 0) {
            // Stepped up onto a low top, as a walk climbs a step, where nothing is in the way.
            const btVector3 rise(0, besideDistance + kPadding, 0);
            if (!sweep(feet_, rise, object).object) feet_ = keepOut(feet_, feet_ + rise, object);
            if (feet_.y() < before.y() + rise.y() - 1e-4f) {
                feet_ = before;
                blocked[blockedCount++] = object;
            }
            continue;
        }
        // Pushed out as far as there is room: never into another part, its ground included.
        const btScalar distance = besideDistance > 0 ? besideDistance : exitAlong(*object, besideWay);
        btVector3 velocity(0, 0, 0);
        bool steep = false;
        if (distance > 0) {
            feet_ = slide(feet_, besideWay * (distance + kPadding), velocity, steep, nullptr, 0, object, besideWay.y() == 0);
        }
        if ((feet_ - before).length2() < 1e-8f) blocked[blockedCount++] = object;
    }
    findPressers();
}

btVector3 CharacterController::alongWays(btVector3 motion, btVector3& velocity, const CharacterMoveSettings* pushes, float dt,
                                         const btCollisionObject* ignored, bool level) {
    // A face that presses the character from above is a wall to a level move and to a walk on
    // its ground: seen from above, so that sliding along it never presses the feet down.
    const bool walls = level || (groundState_ == GroundState::OnGround && motion.y() <= 0);
    const auto wayOf = [&](const Presser& presser) {
        btVector3 way = presser.wall;
        if (walls && way.y() < 0) {
            way.setY(0);
            if (way.length2() < 1e-8f) return btVector3(0, 0, 0);  // straight down: no wall
            way.normalize();
        }
        return way;
    };
    for (int pass = 0; pass < kClipPasses; ++pass) {
        const Presser* against = nullptr;
        btVector3 way(0, 0, 0);
        btScalar most = -1e-6f * motion.length();
        for (const Presser& presser : pressers_) {
            if (presser.object == ignored) continue;
            const btVector3 candidate = wayOf(presser);
            const btScalar into = motion.dot(candidate);
            if (into < most) {
                most = into;
                against = &presser;
                way = candidate;
            }
        }
        if (!against) return motion;
        if (pushes) pushLoose(*against->object, way, against->point, velocity, *pushes, dt);
        motion -= way * most;
        const btScalar slowed = velocity.dot(way);
        if (slowed < 0) velocity -= way * slowed;
    }
    // Still against one of them: there is no way along them all.
    for (const Presser& presser : pressers_) {
        if (presser.object != ignored && motion.dot(wayOf(presser)) < -1e-6f * motion.length()) return btVector3(0, 0, 0);
    }
    return motion;
}

bool CharacterController::noDeeper(const btVector3& feet, const btCollisionObject* ignored) {
    for (size_t i = 0; i < pressers_.size(); ++i) {
        const Presser& presser = pressers_[i];
        if (!presser.kept || presser.passing || presser.object == ignored) continue;
        btScalar& now = exits_[i];
        if (now < 0) now = exitAlong(*presser.object, presser.way);
        if (exitFrom(feet, *presser.object, presser.way) > now + kDeeper) return false;
    }
    return true;
}

btVector3 CharacterController::keepOut(const btVector3& from, const btVector3& to, const btCollisionObject* ignored) {
    // The depth of an overlap (how far the capsule is from leaving the part by its shortest way)
    // never grows along a move that does not go against that way: inside a convex shape it is a
    // concave function of where the capsule is. So only a part whose way out is its first
    // meeting's can be left deeper by a move along it (a level move under a tilted part).
    const bool kept = std::any_of(pressers_.begin(), pressers_.end(), [&](const Presser& presser) {
        return presser.kept && !presser.passing && presser.object != ignored;
    });
    if (!kept || (to - from).length2() < 1e-12f) return to;
    exits_.assign(pressers_.size(), -1);
    if (noDeeper(to, ignored)) return to;
    btScalar safe = 0, deeper = 1;
    for (int i = 0; i < kSearchBack; ++i) {
        const btScalar middle = (safe + deeper) / 2;
        if (noDeeper(from + (to - from) * middle, ignored)) {
            safe = middle;
        } else {
            deeper = middle;
        }
    }
    return from + (to - from) * safe;
}

btScalar CharacterController::roomAbove(btScalar rise, const btCollisionObject* ignored) const {
    btScalar room = rise;
    btCylinderShape disc(btVector3(radius_, kFeetProbe, radius_));
    const btTransform from(btQuaternion::getIdentity(), feet_ - btVector3(0, kFeetProbe, 0));
    const btTransform to(btQuaternion::getIdentity(), from.getOrigin() + btVector3(0, rise, 0));
    for (const Presser& presser : pressers_) {
        if (presser.passing || presser.side.y() >= 0 || presser.object == ignored || isLoose(*presser.object)) continue;
        // A part already at the feet has no underside over them.
        btCollisionObject probe;
        probe.setCollisionShape(&disc);
        probe.setWorldTransform(from);
        AnyOverlap overlap;
        world_.contactPairTest(&probe, const_cast<btCollisionObject*>(presser.object), overlap);
        if (overlap.found) continue;
        btCollisionWorld::ClosestConvexResultCallback hit(from.getOrigin(), to.getOrigin());
        btCollisionWorld::objectQuerySingle(&disc, from, to, const_cast<btCollisionObject*>(presser.object),
                                            presser.object->getCollisionShape(), presser.object->getWorldTransform(), hit, 0);
        if (hit.hasHit() && hit.m_hitNormalWorld.y() < 0) room = std::min(room, hit.m_closestHitFraction * rise);
    }
    return room;
}

btVector3 CharacterController::slide(const btVector3& from, btVector3 motion, btVector3& velocity, bool& steep,
                                     const CharacterMoveSettings* pushes, float dt, const btCollisionObject* ignored,
                                     bool level) {
    btVector3 feet = from;
    for (int i = 0; i < kSlideIterations && motion.length2() > 1e-10f; ++i) {
        motion = alongWays(motion, velocity, pushes, dt, ignored, level);
        if (motion.length2() <= 1e-10f) break;
        const Sweep hit = sweep(feet, motion, ignored);
        const btVector3 start = feet;
        const btScalar length = motion.length();
        const btScalar travel = hit.object ? std::max(btScalar(0), hit.fraction * length - kPadding) : length;
        const btVector3 planned = feet + motion * (travel / length);
        // Nothing met on the way, and still the move would take it deeper into a part it
        // overlaps (where the part's faces turn): it stops where that would begin.
        feet = keepOut(start, planned, ignored);
        if (feet != planned) {
            const btVector3 along = motion / length;
            const btScalar into = velocity.dot(along);
            if (into > 0) velocity -= along * into;
            break;
        }
        if (!hit.object) break;
        if (pushes) pushLoose(*hit.object, hit.normal, hit.point, velocity, *pushes, dt);
        btVector3 normal = hit.normal;
        if (level) {
            // Seen from above: a slope over the way is a wall, so sliding along it never presses
            // the feet down.
            normal.setY(0);
            if (normal.length2() < 1e-8f) break;
            normal.normalize();
        }
        const bool tooSteep = !level && normal.y() < maxSlopeCos_ && normal.y() > -0.5f;
        if (tooSteep) steep = true;

        // Slide along the surface; a surface too steep to stand on may not lift the character.
        auto project = [&](const btVector3& v) {
            const btScalar d = v.dot(normal);
            if (d >= 0) return v;
            btVector3 along = v - normal * d;
            if (tooSteep && along.y() > std::max(v.y(), btScalar(0)) + 1e-6f) {
                btVector3 wall(normal.x(), 0, normal.z());
                if (wall.length2() > 1e-8f) {
                    wall.normalize();
                    const btScalar w = v.dot(wall);
                    along = w < 0 ? v - wall * w : v;
                    along.setY(std::min(along.y(), btScalar(0)));
                }
            }
            return along;
        };
        motion = project(motion - (feet - start));
        velocity = project(velocity);
    }
    return feet;
}

void CharacterController::findGround(const CharacterMoveSettings& settings) {
    const Sweep hit = sweep(feet_, btVector3(0, -kGroundProbe, 0));
    ground_ = hit.object ? bodies_.keyOf(*hit.object) : BodyKey{};
    if (!hit.object) {
        groundState_ = GroundState::InAir;
        return;
    }
    groundNormal_ = hit.normal;
    groundPoint_ = hit.point;
    // Only contacts below the centre of the lower hemisphere carry the character.
    if (hit.point.y() > feet_.y() + radius_) {
        groundState_ = GroundState::NotSupported;
    } else {
        groundState_ = hit.normal.y() >= settings.maxSlopeCos ? GroundState::OnGround : GroundState::OnSteepGround;
    }
}

void CharacterController::updateGround(float dt) {
    const btCollisionObject* ground = bodies_.find(ground_);
    if (!ground && ground_.id >= 0) {
        ground_ = BodyKey{};
        groundState_ = GroundState::InAir;
    }
    groundVelocity_.setZero();
    if (ground && ground_ == lastGround_ && dt > 0) {
        const btRigidBody* body = btRigidBody::upcast(ground);
        if (body && !body->isStaticOrKinematicObject()) {
            groundVelocity_ = body->getVelocityInLocalPoint(groundPoint_ - body->getCenterOfMassPosition());
        } else {
            // Anchored and rig parts are moved, not simulated: their motion since the last step.
            const btVector3 moved = ground->getWorldTransform() * (lastGroundTransform_.inverse() * groundPoint_);
            groundVelocity_ = (moved - groundPoint_) / dt;
        }
    }
    lastGround_ = ground_;
    if (ground) lastGroundTransform_ = ground->getWorldTransform();
}

btScalar CharacterController::followGround(const CharacterMoveSettings& settings, float dt) {
    const btCollisionObject* ground = bodies_.find(ground_);
    if (groundState_ != GroundState::OnGround || !ground || !(ground_ == lastGround_)) return 0;
    maxSlopeCos_ = settings.maxSlopeCos;
    refindPressers();
    const btTransform moved = ground->getWorldTransform() * lastGroundTransform_.inverse();
    const btVector3 shift = moved * feet_ - feet_;
    bool pressed = !pressers_.empty();
    // The ground itself is not in the way: the feet keep their place on it.
    if (shift.y() > 0) {
        // Up, the feet keep their height on the ground: what the character rises into presses it,
        // and a loose part there gets the push a walk into it would give. But never past the
        // underside of an anchored part that presses it from above: there the ground passes
        // through the character, which stays under that part, and stands or falls from there.
        const btScalar room = pressers_.empty() ? shift.y() : roomAbove(shift.y(), ground);
        if (room < shift.y()) {
            feet_.setY(feet_.y() + std::max(btScalar(0), room - kPadding));
            ground_ = lastGround_ = BodyKey{};
            groundState_ = GroundState::InAir;
            groundVelocity_.setZero();
            findPressers(ground);
            return 0;
        }
        const btVector3 rise(0, shift.y(), 0);
        const Sweep above = sweep(feet_, rise, ground);
        if (above.object && dt > 0) pushLoose(*above.object, above.normal, above.point, rise / dt, settings, dt);
        feet_ += rise;
        pressed = pressed || above.object != nullptr;
    } else if (shift.y() < 0) {
        // Down, whatever stands in the ground's way (a floor it sinks through) stops the feet, and
        // the ground goes on without them.
        const btVector3 fall(0, shift.y(), 0);
        const Sweep below = sweep(feet_, fall, ground);
        feet_ += fall * (std::max(btScalar(0), below.fraction * -shift.y() - kPadding) / -shift.y());
    }
    // What presses it, as it is after the step and this move.
    if (pressed) findPressers();
    // Level moves are swept against everything else (a wall it slides through stops them) and
    // push loose parts as a walk does.
    const btVector3 level(shift.x(), 0, shift.z());
    if (level.length2() > 1e-12f) {
        btVector3 velocity = dt > 0 ? level / dt : btVector3(0, 0, 0);
        bool steep = false;
        feet_ = slide(feet_, level, velocity, steep, &settings, dt, ground, true);
    }
    // The turn about the vertical axis: where the ground's turn takes the x axis, seen from above.
    const btVector3 x = moved.getBasis() * btVector3(1, 0, 0);
    return x.x() * x.x() + x.z() * x.z() > 1e-8f ? std::atan2(-x.z(), x.x()) : btScalar(0);
}

void CharacterController::leaveGround(const btCollisionObject& ground) {
    const BodyKey key = bodies_.keyOf(ground);
    if (lastGround_ == key) lastGround_ = BodyKey{};
    if (ground_ == key) groundVelocity_.setZero();
}

void CharacterController::handOver(const BodyKey& from, const btCollisionObject& to, const btTransform& shift) {
    const BodyKey key = bodies_.keyOf(to);
    if (ground_ == from) ground_ = key;
    if (lastGround_ == from) {
        lastGround_ = key;
        lastGroundTransform_ = lastGroundTransform_ * shift;
    }
    for (Presser& presser : pressers_) {
        if (!(presser.key == from)) continue;
        presser.key = key;
        // Its shape may have changed: its overlap and its ways out are found anew.
        presser.seenShape = nullptr;
        presser.stuck = false;
    }
}

void CharacterController::update(float dt, const btVector3& gravity, const CharacterMoveSettings& settings) {
    maxSlopeCos_ = settings.maxSlopeCos;
    stepUp_ = settings.stepUp;
    refindPressers();
    // Placed in this step: what it overlaps there waits for settle.
    if (!placed_) recoverFromPenetration();
    const bool wasOnGround = groundState_ == GroundState::OnGround;
    const btVector3 motion = velocity_ * dt;
    btVector3 velocity = velocity_;
    bool steep = false;
    btVector3 reached = slide(feet_, motion, velocity, steep, &settings, dt);

    // Blocked while walking: try climbing over it, as high as a step.
    const btVector3 horizontal(motion.x(), 0, motion.z());
    if (wasOnGround && steep && horizontal.length2() > 1e-8f) {
        const btVector3 up(0, settings.stepUp, 0);
        const Sweep rise = sweep(feet_, up);
        const btScalar height = std::max(btScalar(0), rise.fraction * settings.stepUp - kPadding);
        if (height > kPadding) {
            const btVector3 raised = feet_ + btVector3(0, height, 0);
            btVector3 stepVelocity = velocity_;
            bool stepSteep = false;
            const btVector3 across = slide(raised, horizontal, stepVelocity, stepSteep, nullptr, dt);
            const btScalar drop = height + kPadding;
            const Sweep down = sweep(across, btVector3(0, -drop, 0));
            if (down.object && down.normal.y() >= settings.maxSlopeCos && down.point.y() <= across.y() - drop * down.fraction + radius_) {
                const btVector3 landed = across - btVector3(0, std::max(btScalar(0), down.fraction * drop - kPadding), 0);
                // What it lands on must be no higher than a step: a capsule caught on the edge of a
                // higher one would otherwise creep up over the rounded contact.
                const bool low = down.point.y() - feet_.y() <= settings.stepUp + kPadding;
                const btVector3 plain = reached - feet_, stepped = landed - feet_;
                const btScalar plainReach = btVector3(plain.x(), 0, plain.z()).length();
                const btScalar stepReach = btVector3(stepped.x(), 0, stepped.z()).length();
                if (low && stepReach > plainReach + 1e-3f) {
                    reached = landed;
                    velocity = btVector3(stepVelocity.x(), velocity_.y(), stepVelocity.z());
                }
            }
        }
    }

    // Walking down a slope or off a low step: follow the floor instead of flying off it.
    const bool rising = velocity.y() > groundVelocity_.y() + 1e-3f && velocity.dot(gravity) < 0;
    if (wasOnGround && !rising) {
        const Sweep down = sweep(reached, btVector3(0, -settings.stickDown, 0));
        if (down.object && down.normal.y() >= settings.maxSlopeCos) {
            reached.setY(reached.y() - std::max(btScalar(0), down.fraction * settings.stickDown - kPadding));
        }
    }
    feet_ = reached;
    velocity_ = velocity;
    findGround(settings);
}

}  // namespace brivel
