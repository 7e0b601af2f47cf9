#pragma once
// Collision shapes of parts (internal to the physics library).

#include <memory>
#include <string>
#include <vector>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

namespace brivel {

class BasePart;
class MeshCache;
struct MeshData;

// A part's collision shape, placed so that the body's origin is the shape's centre of mass.
struct PartShape {
    std::unique_ptr<btTriangleMesh> triangles;  // the triangles of a mesh shape; outlives it
    std::unique_ptr<btTriangleInfoMap> edges;   // which of their edges are internal; outlives it
    std::unique_ptr<btCollisionShape> shape;
    btVector3 centreOfMass{0, 0, 0};  // in the part's own frame
};

// The margin (rounding radius) of a shape with these half extents: min(0.05, smallest / 2).
float convexMargin(const btVector3& halfExtents);

// The shape of a part from its shape type and effective size; never empty. A mesh part with a
// mesh from `meshes` (may be null) collides with its triangles when `staticBody`, else with a hull
// of its vertices. Anything that cannot be built (a degenerate hull, no mesh) becomes the box.
PartShape buildPartShape(BasePart& part, bool staticBody, MeshCache* meshes);

// The shape of a mesh scaled to `size`: its triangles for a static body (at least one triangle),
// else the hull of at most about 2,048 of its vertices (every k-th, k = count / 1024). Empty with
// `error` set when the mesh gives no shape (indices out of range, no volume).
PartShape buildMeshShape(const MeshData& mesh, const btVector3& size, bool staticBody, std::string& error);

// A convex hull of points in the part's frame whose outer faces lie on the points' hull (the
// points are shrunk by the margin that Bullet adds back); the shape is centred on the hull's
// centre of mass. Empty with `error` set when the points span no volume.
PartShape buildHullShape(const std::vector<btVector3>& points, float margin, std::string& error);

}  // namespace brivel
