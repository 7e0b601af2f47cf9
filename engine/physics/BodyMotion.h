#pragma once
// Setting and pushing the velocities of simulated bodies within the speed limits (internal to the
// physics library). Every velocity that reaches a body goes through these, so that no body is
// ever asked to move faster than the limits or by a number that is not finite.

#include <numbers>

#include <btBulletDynamicsCommon.h>

#include "core/MathTypes.h"

namespace brivel {

// Fastest linear and angular speeds of a simulated body (studs and radians per second).
constexpr double kMaxLinearSpeed = 2000;
constexpr double kMaxAngularSpeed = 0.25 * std::numbers::pi * 60;

// `v` shortened to at most `limit`, in single precision; false (and `out` untouched) when a
// component is not finite.
bool cappedVelocity(const Vec3& v, double limit, btVector3& out);

// Sets the body's linear and angular velocity, each capped; a velocity with a component that is
// not finite is ignored. Null leaves that velocity as it is.
void setCappedVelocities(btRigidBody& body, const Vec3* linear, const Vec3* angular);

// Adds an impulse to the body, capping the velocities it leads to: a linear impulse applied at
// `offset` from the centre of mass (which also turns the body unless the offset is zero), or an
// angular impulse. An impulse with a component that is not finite is ignored. Wakes the body.
void applyCappedImpulse(btRigidBody& body, const Vec3& impulse, const Vec3& offset);
void applyCappedAngularImpulse(btRigidBody& body, const Vec3& impulse);

// Caps the body's velocities as they are now (after the solver ran); false when one of them, or
// the body's frame, holds a number that is not finite.
bool capBodyVelocities(btRigidBody& body);

}  // namespace brivel
