#include "physics/CharacterController.h"

#include <algorithm>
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

// Characters meet the static and dynamic layers only.
constexpr int kCharacterMask = (1 << static_cast<int>(ObjectLayer::Static)) | (1 << static_cast<int>(ObjectLayer::Dynamic));

bool meetsCharacter(const btBroadphaseProxy* proxy) { return (proxy->m_collisionFilterGroup & kCharacterMask) != 0; }

// The nearest surface that the moving capsule runs into (not those it moves along or away from),
// on any object but `ignored`.
struct BlockingHit final : btCollisionWorld::ClosestConvexResultCallback {
    BlockingHit(const btVector3& from, const btVector3& to, const btCollisionObject* ignored)
        : ClosestConvexResultCallback(from, to), direction((to - from).normalized()), ignored(ignored) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return meetsCharacter(proxy) && proxy->m_clientObject != ignored;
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
};

// The deepest overlap of the capsule with anything it meets.
struct DeepestOverlap final : btCollisionWorld::ContactResultCallback {
    explicit DeepestOverlap(const btCollisionObject& self) : self_(self) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override { return meetsCharacter(proxy); }

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        const btScalar distance = point.getDistance();
        if (distance < depth) {
            depth = distance;
            // The normal on B points from B towards A; the capsule is pushed away from the other.
            push = a->getCollisionObject() == &self_ ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
        }
        return 0;
    }

    btScalar depth = -1e-3f;  // overlaps shallower than this are left alone
    btVector3 push{0, 0, 0};

private:
    const btCollisionObject& self_;
};

}  // namespace

struct CharacterController::Sweep {
    float fraction = 1;
    btVector3 normal{0, 1, 0};
    btVector3 point{0, 0, 0};
    const btCollisionObject* object = nullptr;
};

CharacterController::CharacterController(btCollisionWorld& world, float radius, float cylinderHalfHeight,
                                         const btVector3& feet)
    : world_(world),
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
    ground_ = lastGround_ = nullptr;
    groundId_ = lastGroundId_ = -1;
    groundVelocity_.setZero();
}

CharacterController::Sweep CharacterController::sweep(const btVector3& feet, const btVector3& motion,
                                                     const btCollisionObject* ignored) const {
    Sweep result;
    if (motion.length2() < 1e-12f) return result;
    const btTransform from(btQuaternion::getIdentity(), centre(feet));
    const btTransform to(btQuaternion::getIdentity(), centre(feet + motion));
    BlockingHit hit(from.getOrigin(), to.getOrigin(), ignored);
    world_.convexSweepTest(&shape_, from, to, hit, 0);
    if (!hit.hasHit()) return result;
    result.fraction = hit.m_closestHitFraction;
    result.normal = hit.m_hitNormalWorld.length2() > 0 ? hit.m_hitNormalWorld.normalized() : btVector3(0, 1, 0);
    result.point = hit.m_hitPointWorld;
    result.object = hit.m_hitCollisionObject;
    return result;
}

void CharacterController::recoverFromPenetration() {
    btCollisionObject probe;
    probe.setCollisionShape(&shape_);
    for (int i = 0; i < kRecoverIterations; ++i) {
        probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), centre(feet_)));
        DeepestOverlap overlap(probe);
        world_.contactTest(&probe, overlap);
        if (overlap.push.isZero()) return;
        feet_ += overlap.push * (-overlap.depth + kPadding);
    }
}

btVector3 CharacterController::slide(const btVector3& from, btVector3 motion, btVector3& velocity, bool& steep,
                                     const CharacterMoveSettings* pushes, float dt, const btCollisionObject* ignored) {
    btVector3 feet = from;
    for (int i = 0; i < kSlideIterations && motion.length2() > 1e-10f; ++i) {
        const Sweep hit = sweep(feet, motion, ignored);
        if (!hit.object) {
            feet += motion;
            break;
        }
        const btScalar length = motion.length();
        const btScalar travel = std::max(btScalar(0), hit.fraction * length - kPadding);
        const btVector3 start = feet;
        feet += motion * (travel / length);
        btVector3 normal = hit.normal;
        const bool tooSteep = normal.y() < maxSlopeCos_ && normal.y() > -0.5f;
        if (tooSteep) steep = true;

        if (pushes) {
            // Loose bodies in the way get the push a body of the character's mass would give,
            // capped by the character's strength.
            const btRigidBody* body = btRigidBody::upcast(hit.object);
            const btScalar into = -velocity.dot(normal);
            if (body && !body->isStaticOrKinematicObject() && into > 0) {
                auto* pushed = const_cast<btRigidBody*>(body);
                const btScalar impulse = std::min(pushes->mass * into, pushes->maxStrength * dt);
                const btVector3 push = -normal * impulse;
                const btVector3 offset = hit.point - pushed->getCenterOfMassPosition();
                applyCappedImpulse(*pushed, Vec3{push.x(), push.y(), push.z()}, Vec3{offset.x(), offset.y(), offset.z()});
            }
        }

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
    ground_ = hit.object;
    groundId_ = ground_ ? ground_->getUserIndex() : -1;
    if (!ground_) {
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

void CharacterController::updateGround(float dt, BodyCheck alive, void* context) {
    if (ground_ && !alive(groundId_, ground_, context)) {
        ground_ = nullptr;
        groundId_ = -1;
        groundState_ = GroundState::InAir;
    }
    if (lastGround_ && !alive(lastGroundId_, lastGround_, context)) lastGround_ = nullptr;
    groundVelocity_.setZero();
    if (ground_ && ground_ == lastGround_ && dt > 0) {
        const btRigidBody* body = btRigidBody::upcast(ground_);
        if (body && !body->isStaticOrKinematicObject()) {
            groundVelocity_ = body->getVelocityInLocalPoint(groundPoint_ - body->getCenterOfMassPosition());
        } else {
            // Anchored and rig parts are moved, not simulated: their motion since the last step.
            const btVector3 moved = ground_->getWorldTransform() * (lastGroundTransform_.inverse() * groundPoint_);
            groundVelocity_ = (moved - groundPoint_) / dt;
        }
    }
    lastGround_ = ground_;
    lastGroundId_ = groundId_;
    if (ground_) lastGroundTransform_ = ground_->getWorldTransform();
}

btScalar CharacterController::followGround(BodyCheck alive, void* context) {
    if (groundState_ != GroundState::OnGround || !ground_ || ground_ != lastGround_ || !alive(groundId_, ground_, context)) return 0;
    const btTransform moved = ground_->getWorldTransform() * lastGroundTransform_.inverse();
    // The ground itself is not in the way: the feet keep their place on it. Whatever else stands
    // where the ground takes them (a floor it sinks through, a wall it slides through) stops them,
    // and the ground goes on without them.
    btVector3 velocity(0, 0, 0);
    bool steep = false;
    feet_ = slide(feet_, moved * feet_ - feet_, velocity, steep, nullptr, 0, ground_);
    // The turn about the vertical axis: where the ground's turn takes the x axis, seen from above.
    const btVector3 x = moved.getBasis() * btVector3(1, 0, 0);
    return x.x() * x.x() + x.z() * x.z() > 1e-8f ? std::atan2(-x.z(), x.x()) : btScalar(0);
}

void CharacterController::leaveGround(const btCollisionObject& ground) {
    if (lastGround_ == &ground) lastGround_ = nullptr;
    if (ground_ == &ground) groundVelocity_.setZero();
}

void CharacterController::update(float dt, const btVector3& gravity, const CharacterMoveSettings& settings) {
    maxSlopeCos_ = settings.maxSlopeCos;
    recoverFromPenetration();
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
