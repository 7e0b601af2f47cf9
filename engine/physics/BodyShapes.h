#pragma once
// Collision shapes of parts (internal to the physics library).

#include <memory>
#include <string>
#include <vector>

#include <btBulletCollisionCommon.h>

namespace brivel {

class BasePart;

// A part's collision shape, placed so that the body's origin is the shape's centre of mass.
struct PartShape {
    std::unique_ptr<btCollisionShape> shape;
    btVector3 centreOfMass{0, 0, 0};  // in the part's own frame
};

// The margin (rounding radius) of a shape with these half extents: min(0.05, smallest / 2).
float convexMargin(const btVector3& halfExtents);

// The shape of a part from its shape type and effective size; never empty. Anything that cannot
// be built (a degenerate hull) becomes the part's box.
PartShape buildPartShape(const BasePart& part);

// A convex hull of points in the part's frame whose outer faces lie on the points' hull (the
// points are shrunk by the margin that Bullet adds back); the shape is centred on the hull's
// centre of mass. Empty with `error` set when the points span no volume.
PartShape buildHullShape(const std::vector<btVector3>& points, float margin, std::string& error);

}  // namespace brivel
