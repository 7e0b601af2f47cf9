#include "physics/CylinderContacts.h"

#include <array>
#include <cmath>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionDispatch/btConvexConcaveCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>

namespace brivel {

namespace {

// Extra contact searches per pass with the shape slightly turned, made while the pair has fewer
// points than kPerturbBelow: they find the far end of a line contact in the same pass.
constexpr int kPerturbations = 3;
constexpr int kPerturbBelow = 3;
// A contact whose normal lies this close to the cylinder's axis (as a cosine) is on a cap: its
// point stays where it was found.
constexpr btScalar kCapCosine = 0.7f;

bool isCylinder(const btCollisionObject* object) {
    return object->getCollisionShape()->getShapeType() == CYLINDER_SHAPE_PROXYTYPE;
}

// Whether the contact normal meets the cylinder (body 0 or body 1) on its side rather than a cap.
bool onSide(const btPersistentManifold& manifold, const btManifoldPoint& point, bool onBody0) {
    const btCollisionObject* object = onBody0 ? manifold.getBody0() : manifold.getBody1();
    const int axis = static_cast<const btCylinderShape&>(*object->getCollisionShape()).getUpAxis();
    const btVector3 direction = object->getWorldTransform().getBasis().getColumn(axis);
    return std::fabs(direction.dot(point.m_normalWorldOnB)) <= kCapCosine;
}

// Moves a point on the cylinder's side (body 0 or body 1 of the manifold) to the line of the
// side that faces along the contact normal, keeping its place along the axis and its depth.
void alignWithAxis(btPersistentManifold& manifold, btManifoldPoint& point, bool onBody0) {
    const btCollisionObject* object = onBody0 ? manifold.getBody0() : manifold.getBody1();
    const auto& cylinder = static_cast<const btCylinderShape&>(*object->getCollisionShape());
    const btTransform& frame = object->getWorldTransform();
    // The normal points from body 1 towards body 0.
    const btVector3 outward = onBody0 ? -point.m_normalWorldOnB : point.m_normalWorldOnB;
    const btVector3 local = frame.getBasis().transpose() * outward;
    const int axis = cylinder.getUpAxis();
    if (std::fabs(local[axis]) > kCapCosine) return;
    btVector3 radial = local;
    radial[axis] = 0;
    const btScalar length = radial.length();
    if (!(length > 1e-6f)) return;
    const btVector3 half = cylinder.getHalfExtentsWithMargin();
    btVector3 onSide = radial * (cylinder.getRadius() / length);
    const btVector3 found = frame.invXform(onBody0 ? point.m_positionWorldOnA : point.m_positionWorldOnB);
    onSide[axis] = btClamped(found[axis], -half[axis], half[axis]);
    const btVector3 world = frame(onSide);
    const btScalar distance = point.getDistance();
    if (onBody0) {
        point.m_positionWorldOnA = world;
        point.m_positionWorldOnB = world - point.m_normalWorldOnB * distance;
    } else {
        point.m_positionWorldOnB = world;
        point.m_positionWorldOnA = world + point.m_normalWorldOnB * distance;
    }
    point.m_localPointA = manifold.getBody0()->getWorldTransform().invXform(point.m_positionWorldOnA);
    point.m_localPointB = manifold.getBody1()->getWorldTransform().invXform(point.m_positionWorldOnB);
}

// The points of a pair's last pass: taken out of the manifold before a fresh pass, then matched
// with the new points so that each carries on the impulses of the nearest old one. A cylinder
// standing on a cap keeps its points from pass to pass as any flat face does: they hold it
// steadier than one pass's points.
class LastPass {
public:
    explicit LastPass(btPersistentManifold* manifold) {
        if (!manifold || !touchesSide(*manifold)) return;
        count_ = manifold->getNumContacts();
        for (int i = 0; i < count_; ++i) points_[static_cast<size_t>(i)] = manifold->getContactPoint(i);
        manifold->clearManifold();
    }

    // Aligns the new points of the cylinders and gives them the impulses of the old ones.
    void finish(btPersistentManifold& manifold) const {
        const bool first = isCylinder(manifold.getBody0()), second = isCylinder(manifold.getBody1());
        const btScalar reach = manifold.getContactBreakingThreshold();
        std::array<bool, MANIFOLD_CACHE_SIZE> taken{};
        for (int i = 0; i < manifold.getNumContacts(); ++i) {
            btManifoldPoint& point = manifold.getContactPoint(i);
            if (first) alignWithAxis(manifold, point, true);
            if (second) alignWithAxis(manifold, point, false);
            const btVector3 at = (point.m_positionWorldOnA + point.m_positionWorldOnB) * 0.5f;
            int nearest = -1;
            btScalar best = reach * reach;
            for (int k = 0; k < count_; ++k) {
                const btManifoldPoint& old = points_[static_cast<size_t>(k)];
                const btScalar d = ((old.m_positionWorldOnA + old.m_positionWorldOnB) * 0.5f - at).length2();
                if (!taken[static_cast<size_t>(k)] && d < best) {
                    best = d;
                    nearest = k;
                }
            }
            if (nearest < 0) continue;
            const btManifoldPoint& old = points_[static_cast<size_t>(nearest)];
            taken[static_cast<size_t>(nearest)] = true;
            point.m_appliedImpulse = old.m_appliedImpulse;
            point.m_appliedImpulseLateral1 = old.m_appliedImpulseLateral1;
            point.m_appliedImpulseLateral2 = old.m_appliedImpulseLateral2;
            point.m_lifeTime = old.m_lifeTime + 1;
        }
    }

private:
    static bool touchesSide(const btPersistentManifold& manifold) {
        const bool first = isCylinder(manifold.getBody0()), second = isCylinder(manifold.getBody1());
        for (int i = 0; i < manifold.getNumContacts(); ++i) {
            const btManifoldPoint& point = manifold.getContactPoint(i);
            if ((first && onSide(manifold, point, true)) || (second && onSide(manifold, point, false))) return true;
        }
        return false;
    }

    std::array<btManifoldPoint, MANIFOLD_CACHE_SIZE> points_{};
    int count_ = 0;
};

// A cylinder against a convex shape, with a manifold of its own.
class FreshConvexAlgorithm final : public btConvexConvexAlgorithm {
public:
    using btConvexConvexAlgorithm::btConvexConvexAlgorithm;

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& info, btManifoldResult* result) override {
        const LastPass last(const_cast<btPersistentManifold*>(getManifold()));
        btConvexConvexAlgorithm::processCollision(body0, body1, info, result);
        if (auto* manifold = const_cast<btPersistentManifold*>(getManifold())) last.finish(*manifold);
    }
};

// A cylinder against a triangle mesh: one manifold for all the triangles.
class FreshConcaveAlgorithm final : public btConvexConcaveCollisionAlgorithm {
public:
    using btConvexConcaveCollisionAlgorithm::btConvexConcaveCollisionAlgorithm;

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& info, btManifoldResult* result) override {
        btManifoldArray manifolds;
        getAllContactManifolds(manifolds);
        btPersistentManifold* manifold = manifolds.size() > 0 ? manifolds[0] : nullptr;
        const LastPass last(manifold);
        btConvexConcaveCollisionAlgorithm::processCollision(body0, body1, info, result);
        if (manifold) last.finish(*manifold);
    }
};

// The dispatcher places algorithms in blocks sized for Bullet's own.
static_assert(sizeof(FreshConvexAlgorithm) == sizeof(btConvexConvexAlgorithm));
static_assert(sizeof(FreshConcaveAlgorithm) == sizeof(btConvexConcaveCollisionAlgorithm));

struct ConvexCreate final : btCollisionAlgorithmCreateFunc {
    explicit ConvexCreate(btConvexPenetrationDepthSolver* solver) : depthSolver(solver) {}

    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                   const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1) override {
        void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(FreshConvexAlgorithm));
        // A triangle of a mesh comes with the mesh pair's manifold, which that pair renews.
        if (info.m_manifold) {
            return new (memory)
                btConvexConvexAlgorithm(info.m_manifold, info, body0, body1, depthSolver, kPerturbations, kPerturbBelow);
        }
        return new (memory) FreshConvexAlgorithm(nullptr, info, body0, body1, depthSolver, kPerturbations, kPerturbBelow);
    }

    btConvexPenetrationDepthSolver* depthSolver;
};

template <bool MeshFirst>
struct ConcaveCreate final : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                   const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1) override {
        void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(FreshConcaveAlgorithm));
        return new (memory) FreshConcaveAlgorithm(info, body0, body1, MeshFirst);
    }
};

}  // namespace

CylinderContacts::CylinderContacts(btCollisionDispatcher& dispatcher)
    : depthSolver_(std::make_unique<btGjkEpaPenetrationDepthSolver>()),
      convex_(std::make_unique<ConvexCreate>(depthSolver_.get())),
      concave_(std::make_unique<ConcaveCreate<false>>()),
      concaveSwapped_(std::make_unique<ConcaveCreate<true>>()) {
    for (int other = 0; other < CONCAVE_SHAPES_START_HERE; ++other) {
        dispatcher.registerCollisionCreateFunc(CYLINDER_SHAPE_PROXYTYPE, other, convex_.get());
        dispatcher.registerCollisionCreateFunc(other, CYLINDER_SHAPE_PROXYTYPE, convex_.get());
    }
    dispatcher.registerCollisionCreateFunc(CYLINDER_SHAPE_PROXYTYPE, TRIANGLE_MESH_SHAPE_PROXYTYPE, concave_.get());
    dispatcher.registerCollisionCreateFunc(TRIANGLE_MESH_SHAPE_PROXYTYPE, CYLINDER_SHAPE_PROXYTYPE, concaveSwapped_.get());
}

CylinderContacts::~CylinderContacts() = default;

}  // namespace brivel
