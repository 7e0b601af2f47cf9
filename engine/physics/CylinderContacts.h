#pragma once
// Contacts of cylinders (internal to the physics library).
//
// Bullet keeps a pair's contact points from step to step and finds one new point per step by
// GJK. That serves boxes well but not a round side: on a rolling cylinder the kept points lag
// behind where it now touches and push it onwards, so it speeds up and sinks into what it rolls
// on; and the one point of a line contact (a cylinder lying on its side) lands anywhere along the
// curve within GJK's tolerance, off the line under the axis, so a resting cylinder starts to roll.
// The algorithms registered here find a cylinder's contacts afresh every step, several at once
// (both ends of a line contact), put each point on the cylinder's side exactly under its axis,
// and carry the impulses of last step's nearest point over for warm starting.

#include <memory>

class btCollisionAlgorithmCreateFunc;
class btCollisionDispatcher;
class btConvexPenetrationDepthSolver;

namespace brivel {

class CylinderContacts {
public:
    // Registers the algorithms for every pair of a cylinder with a convex shape or a triangle
    // mesh; the dispatcher must not outlive this object.
    explicit CylinderContacts(btCollisionDispatcher& dispatcher);
    ~CylinderContacts();
    CylinderContacts(const CylinderContacts&) = delete;
    CylinderContacts& operator=(const CylinderContacts&) = delete;

private:
    std::unique_ptr<btConvexPenetrationDepthSolver> depthSolver_;
    std::unique_ptr<btCollisionAlgorithmCreateFunc> convex_;
    std::unique_ptr<btCollisionAlgorithmCreateFunc> concave_;
    std::unique_ptr<btCollisionAlgorithmCreateFunc> concaveSwapped_;
};

}  // namespace brivel
