#include "physics/BodyShapes.h"

#include <algorithm>
#include <cmath>

#include <LinearMath/btConvexHullComputer.h>

#include "core/BasePart.h"
#include "core/Log.h"
#include "render/MeshCache.h"

namespace brivel {

namespace {

std::unique_ptr<btCollisionShape> makeBox(const btVector3& half) {
    auto box = std::make_unique<btBoxShape>(half);
    box->setMargin(convexMargin(half));
    return box;
}

// Volume and centroid of a closed hull, summed over tetrahedra from the first vertex.
bool hullCentroid(const btConvexHullComputer& hull, btVector3& centroid) {
    if (hull.vertices.size() < 4) return false;
    const btVector3 apex = hull.vertices[0];
    btScalar volume = 0;
    btVector3 moment(0, 0, 0);
    for (int f = 0; f < hull.faces.size(); ++f) {
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const btVector3 a = hull.vertices[first->getSourceVertex()];
        const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
        // Fan over the face: (a, b, c) for consecutive vertices b, c.
        for (const btConvexHullComputer::Edge* next = edge->getNextEdgeOfFace(); next != first;
             edge = next, next = next->getNextEdgeOfFace()) {
            const btVector3 b = hull.vertices[edge->getSourceVertex()];
            const btVector3 c = hull.vertices[next->getSourceVertex()];
            const btScalar v = (a - apex).dot((b - apex).cross(c - apex)) / 6;
            volume += v;
            moment += v * (apex + a + b + c) / 4;
        }
    }
    if (!(std::fabs(volume) > 1e-12f)) return false;
    centroid = moment / volume;
    return true;
}

}  // namespace

float convexMargin(const btVector3& half) {
    return std::min(0.05f, std::min({half.x(), half.y(), half.z()}) / 2);
}

PartShape buildHullShape(const std::vector<btVector3>& points, float margin, std::string& error) {
    PartShape result;
    if (points.size() < 4) {
        error = "a hull needs at least 4 points";
        return result;
    }
    std::vector<float> coords;
    coords.reserve(points.size() * 3);
    for (const btVector3& p : points) {
        coords.insert(coords.end(), {p.x(), p.y(), p.z()});
    }
    btConvexHullComputer outer;
    outer.compute(coords.data(), 3 * sizeof(float), static_cast<int>(points.size()), 0, 0);
    btVector3 centroid;
    if (!hullCentroid(outer, centroid)) {
        error = "the points span no volume";
        return result;
    }
    // Faces move inwards by the margin, which the collision detection adds back around them.
    btConvexHullComputer inner;
    btScalar shrink = inner.compute(coords.data(), 3 * sizeof(float), static_cast<int>(points.size()), margin, 0.5f);
    if (inner.vertices.size() < 4) {
        error = "the shrunk hull is empty";
        return result;
    }
    auto hull = std::make_unique<btConvexHullShape>();
    for (int i = 0; i < inner.vertices.size(); ++i) hull->addPoint(inner.vertices[i] - centroid, false);
    hull->recalcLocalAabb();
    hull->setMargin(std::max(shrink, btScalar(0)));
    // Face planes: better resting contacts, and point tests for rays that start inside.
    hull->initializePolyhedralFeatures();
    result.shape = std::move(hull);
    result.centreOfMass = centroid;
    return result;
}

PartShape buildMeshShape(const MeshData& mesh, const btVector3& size, bool staticBody, std::string& error) {
    PartShape result;
    const size_t count = mesh.vertices.size();
    auto position = [&](size_t i) {
        const float* p = mesh.vertices[i].position;
        return btVector3(p[0] * size.x(), p[1] * size.y(), p[2] * size.z());
    };
    if (staticBody && mesh.indices.size() >= 3) {
        auto triangles = std::make_unique<btTriangleMesh>(true, false);
        for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
            const uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
            if (a >= count || b >= count || c >= count) {
                error = "mesh index out of range";
                return result;
            }
            triangles->addTriangle(position(a), position(b), position(c), false);
        }
        auto shape = std::make_unique<btBvhTriangleMeshShape>(triangles.get(), true);
        // Contacts on an edge shared by two triangles take the faces' normals, so that bodies
        // resting or sliding on the surface are never pushed into it at the seams.
        auto edges = std::make_unique<btTriangleInfoMap>();
        btGenerateInternalEdgeInfo(shape.get(), edges.get());
        result.shape = std::move(shape);
        result.triangles = std::move(triangles);
        result.edges = std::move(edges);
        return result;
    }
    const size_t stride = count >= 1024 ? count / 1024 : 1;
    std::vector<btVector3> points;
    points.reserve(count / stride + 1);
    for (size_t i = 0; i < count; i += stride) points.push_back(position(i));
    return buildHullShape(points, convexMargin(size / 2), error);
}

PartShape buildPartShape(BasePart& part, bool staticBody, MeshCache* meshes) {
    const Vec3 size = part.effectiveSize();
    const btVector3 half(static_cast<float>(size.x / 2), static_cast<float>(size.y / 2), static_cast<float>(size.z / 2));
    PartShape result;
    auto* meshPart = dynamic_cast<MeshPart*>(&part);
    if (meshPart && meshes && !meshPart->MeshId.empty()) {
        if (std::shared_ptr<const MeshData> mesh = meshes->get(meshPart->MeshId)) {
            // The part learns its mesh's native size without a change event.
            if (!(meshPart->MeshSize == mesh->nativeSize)) meshPart->MeshSize = mesh->nativeSize;
            std::string error;
            result = buildMeshShape(*mesh, half * 2, staticBody, error);
            if (result.shape) return result;
            Log::write(LogLevel::Debug, "Physics", "Shape build failed for " + part.getFullName() + ": " + error);
            result = PartShape{};
        }
        result.shape = makeBox(half);
        return result;
    }
    switch (part.shape()) {
        case BasePart::ShapeBall:
            result.shape = std::make_unique<btSphereShape>(half.x());
            return result;
        case BasePart::ShapeCylinder: {
            // Bullet's X cylinder: half height along X, radius from the Y extent.
            auto cylinder = std::make_unique<btCylinderShapeX>(half);
            cylinder->setMargin(convexMargin(half));
            result.shape = std::move(cylinder);
            return result;
        }
        case BasePart::ShapeWedge: {
            const float x = half.x(), y = half.y(), z = half.z();
            // The full bottom face and the top edge at +Z: the slope rises towards +Z.
            std::vector<btVector3> points = {{-x, -y, -z}, {x, -y, -z}, {-x, -y, z},
                                             {x, -y, z},   {-x, y, z},  {x, y, z}};
            std::string error;
            result = buildHullShape(points, convexMargin(half), error);
            if (result.shape) return result;
            Log::write(LogLevel::Debug, "Physics", "Shape build failed for " + part.getFullName() + ": " + error);
            result = PartShape{};
            break;
        }
        default:
            break;
    }
    result.shape = makeBox(half);
    return result;
}

}  // namespace brivel
