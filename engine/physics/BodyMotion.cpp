#include "physics/BodyMotion.h"

#include <algorithm>
#include <cmath>

namespace brivel {

namespace {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool finite(const btVector3& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

Vec3 toVec3(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

// The change of angular velocity that an angular impulse gives the body, in double precision.
Vec3 turnBy(const btRigidBody& body, const Vec3& impulse) {
    const btMatrix3x3& inverseInertia = body.getInvInertiaTensorWorld();
    const btVector3& factor = body.getAngularFactor();
    double out[3];
    for (int r = 0; r < 3; ++r) {
        out[r] = (inverseInertia[r][0] * impulse.x + inverseInertia[r][1] * impulse.y + inverseInertia[r][2] * impulse.z) *
                 factor[r];
    }
    return {out[0], out[1], out[2]};
}

}  // namespace

bool cappedVelocity(const Vec3& v, double limit, btVector3& out) {
    if (!finite(v)) return false;
    Vec3 capped = v;
    double length = std::hypot(v.x, v.y, v.z);
    if (!std::isfinite(length)) {
        // Each component is finite but the length is not: scale down first.
        const double largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
        capped = v / largest;
        length = std::hypot(capped.x, capped.y, capped.z);
    }
    if (length > limit) capped = capped * (limit / length);
    out.setValue(static_cast<btScalar>(capped.x), static_cast<btScalar>(capped.y), static_cast<btScalar>(capped.z));
    return true;
}

void setCappedVelocities(btRigidBody& body, const Vec3* linear, const Vec3* angular) {
    btVector3 value;
    if (linear && cappedVelocity(*linear, kMaxLinearSpeed, value)) body.setLinearVelocity(value);
    if (angular && cappedVelocity(*angular, kMaxAngularSpeed, value)) body.setAngularVelocity(value);
}

void applyCappedImpulse(btRigidBody& body, const Vec3& impulse, const Vec3& offset) {
    if (!finite(impulse) || !finite(offset)) return;
    const btVector3& factor = body.getLinearFactor();
    const double inverseMass = body.getInvMass();
    const Vec3 linear = toVec3(body.getLinearVelocity()) +
                        Vec3{impulse.x * factor.x(), impulse.y * factor.y(), impulse.z * factor.z()} * inverseMass;
    const Vec3 angular = toVec3(body.getAngularVelocity()) + turnBy(body, offset.cross(impulse));
    setCappedVelocities(body, &linear, &angular);
    body.activate(true);
}

void applyCappedAngularImpulse(btRigidBody& body, const Vec3& impulse) {
    if (!finite(impulse)) return;
    const Vec3 angular = toVec3(body.getAngularVelocity()) + turnBy(body, impulse);
    setCappedVelocities(body, nullptr, &angular);
    body.activate(true);
}

bool capBodyVelocities(btRigidBody& body) {
    const btVector3 linear = body.getLinearVelocity();
    const btVector3 angular = body.getAngularVelocity();
    const btTransform& frame = body.getWorldTransform();
    const btMatrix3x3& basis = frame.getBasis();
    if (!finite(linear) || !finite(angular) || !finite(frame.getOrigin()) || !finite(basis[0]) || !finite(basis[1]) ||
        !finite(basis[2])) {
        return false;
    }
    if (linear.length2() > kMaxLinearSpeed * kMaxLinearSpeed || angular.length2() > kMaxAngularSpeed * kMaxAngularSpeed) {
        const Vec3 l = toVec3(linear), a = toVec3(angular);
        setCappedVelocities(body, &l, &a);
    }
    return true;
}

}  // namespace brivel
