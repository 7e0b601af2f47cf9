// Ray casts against the parts' bodies.

#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include "core/BasePart.h"
#include "physics/WorldImpl.h"

namespace brivel {

namespace {

// Whether a point in the shape's own frame lies inside it (margin included).
bool containsPoint(const btCollisionShape& shape, const btVector3& p) {
    switch (shape.getShapeType()) {
        case BOX_SHAPE_PROXYTYPE: {
            const btVector3 half = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
            return std::fabs(p.x()) <= half.x() && std::fabs(p.y()) <= half.y() && std::fabs(p.z()) <= half.z();
        }
        case SPHERE_SHAPE_PROXYTYPE: {
            const btScalar r = static_cast<const btSphereShape&>(shape).getRadius();
            return p.length2() <= r * r;
        }
        case CYLINDER_SHAPE_PROXYTYPE: {
            const btVector3 half = static_cast<const btCylinderShape&>(shape).getHalfExtentsWithMargin();
            return std::fabs(p.x()) <= half.x() && p.y() * p.y() + p.z() * p.z() <= half.y() * half.y();
        }
        case CONVEX_HULL_SHAPE_PROXYTYPE: {
            const auto& hull = static_cast<const btConvexHullShape&>(shape);
            const btConvexPolyhedron* polyhedron = hull.getConvexPolyhedron();
            if (!polyhedron) return false;
            for (int i = 0; i < polyhedron->m_faces.size(); ++i) {
                const btScalar* plane = polyhedron->m_faces[i].m_plane;
                if (plane[0] * p.x() + plane[1] * p.y() + plane[2] * p.z() + plane[3] > hull.getMargin()) return false;
            }
            return true;
        }
        default:
            return false;
    }
}

bool inFilterList(const BasePart& part, const RaycastQuery& query) {
    for (const std::shared_ptr<Instance>& instance : query.instances) {
        if (instance && (instance.get() == &part || part.isDescendantOf(instance.get()))) return true;
    }
    return false;
}

// Where a ray from `from` along `delta` (fractions 0 to 1) enters an interval of one axis.
struct Interval {
    btScalar enter = 0, exit = 1;
    int enterAxis = -1;  // the axis whose face was entered last, -1 for none yet
    btScalar enterSign = 0;
};

bool clipAxis(Interval& span, int axis, btScalar from, btScalar delta, btScalar half) {
    if (std::fabs(delta) < 1e-12f) return std::fabs(from) <= half;
    btScalar t1 = (-half - from) / delta, t2 = (half - from) / delta;
    btScalar sign = -1;
    if (t1 > t2) {
        std::swap(t1, t2);
        sign = 1;
    }
    if (t1 > span.enter) {
        span.enter = t1;
        span.enterAxis = axis;
        span.enterSign = sign;
    }
    span.exit = std::min(span.exit, t2);
    return span.enter <= span.exit;
}

// Where the ray enters a sphere of radius r about the origin; false when it misses or starts inside.
bool enterSphere(const btVector3& from, const btVector3& delta, btScalar r, btScalar& t) {
    const btScalar a = delta.length2(), b = from.dot(delta), c = from.length2() - r * r;
    const btScalar discriminant = b * b - a * c;
    if (c <= 0 || discriminant < 0 || a <= 0) return false;
    t = (-b - std::sqrt(discriminant)) / a;
    return t >= 0 && t <= 1;
}

// The nearest entry of the ray into a shape in the shape's own frame: analytic for boxes, balls
// and cylinders (most parts), Bullet's own ray test for everything else. Fills the fraction and
// the local normal; false for a miss.
bool enterShape(const btCollisionObject& object, const btVector3& worldFrom, const btVector3& worldTo,
                btScalar& fraction, btVector3& worldNormal) {
    const btCollisionShape& shape = *object.getCollisionShape();
    const btTransform& transform = object.getWorldTransform();
    const btVector3 from = transform.invXform(worldFrom);
    const btVector3 delta = transform.invXform(worldTo) - from;
    btVector3 normal(0, 0, 0);
    switch (shape.getShapeType()) {
        case BOX_SHAPE_PROXYTYPE: {
            const btVector3 half = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
            Interval span;
            for (int axis = 0; axis < 3; ++axis) {
                if (!clipAxis(span, axis, from[axis], delta[axis], half[axis])) return false;
            }
            if (span.enterAxis < 0) return false;  // starts inside
            fraction = span.enter;
            normal[span.enterAxis] = span.enterSign;
            break;
        }
        case SPHERE_SHAPE_PROXYTYPE: {
            if (!enterSphere(from, delta, static_cast<const btSphereShape&>(shape).getRadius(), fraction)) return false;
            normal = (from + delta * fraction).normalized();
            break;
        }
        case CYLINDER_SHAPE_PROXYTYPE: {
            const btVector3 half = static_cast<const btCylinderShape&>(shape).getHalfExtentsWithMargin();
            Interval span;
            if (!clipAxis(span, 0, from.x(), delta.x(), half.x())) return false;
            // The round side: the ray's (y, z) against a circle.
            const btScalar a = delta.y() * delta.y() + delta.z() * delta.z();
            const btScalar b = from.y() * delta.y() + from.z() * delta.z();
            const btScalar c = from.y() * from.y() + from.z() * from.z() - half.y() * half.y();
            if (a <= 1e-12f) {
                if (c > 0) return false;
            } else {
                const btScalar discriminant = b * b - a * c;
                if (discriminant < 0) return false;
                const btScalar root = std::sqrt(discriminant);
                const btScalar t1 = (-b - root) / a, t2 = (-b + root) / a;
                if (t1 > span.enter) {
                    span.enter = t1;
                    span.enterAxis = 1;
                }
                span.exit = std::min(span.exit, t2);
                if (span.enter > span.exit) return false;
            }
            if (span.enterAxis < 0) return false;  // starts inside
            fraction = span.enter;
            if (span.enterAxis == 0) {
                normal.setX(span.enterSign);
            } else {
                const btVector3 p = from + delta * fraction;
                normal = btVector3(0, p.y(), p.z()).normalized();
            }
            break;
        }
        default: {
            btCollisionWorld::ClosestRayResultCallback result(worldFrom, worldTo);
            result.m_flags = btTriangleRaycastCallback::kF_FilterBackfaces;
            btTransform fromTransform(btQuaternion::getIdentity(), worldFrom), toTransform(btQuaternion::getIdentity(), worldTo);
            btCollisionWorld::rayTestSingle(fromTransform, toTransform, const_cast<btCollisionObject*>(&object), &shape,
                                            transform, result);
            if (!result.hasHit()) return false;
            fraction = result.m_closestHitFraction;
            worldNormal = result.m_hitNormalWorld;
            return true;
        }
    }
    worldNormal = transform.getBasis() * normal;
    return true;
}

// Where the ray from `from` with per-fraction inverse direction `inverse` enters a box, as a
// fraction; above `limit` (or negative exit) means it misses within the limit.
btScalar enterBox(const btDbvtAabbMm& box, const btVector3& from, const btVector3& inverse, btScalar limit) {
    const btVector3 t1 = (box.Mins() - from) * inverse;
    const btVector3 t2 = (box.Maxs() - from) * inverse;
    const btScalar enter = std::max({btScalar(0), std::min(t1.x(), t2.x()), std::min(t1.y(), t2.y()), std::min(t1.z(), t2.z())});
    const btScalar exit = std::min({limit, std::max(t1.x(), t2.x()), std::max(t1.y(), t2.y()), std::max(t1.z(), t2.z())});
    return enter <= exit ? enter : BT_LARGE_FLOAT;
}

// The nearest part a ray enters, found by walking the broad phase's trees nearest box first and
// skipping every box that starts beyond the nearest hit so far: a ray costs what lies before its
// hit, however long it is.
class NearestPartHit {
public:
    NearestPartHit(const PhysicsWorld::Impl& world, const RaycastQuery& query, const btVector3& from, const btVector3& to)
        : world_(world), query_(query), from_(from), to_(to) {
        const btVector3 delta = to - from;
        for (int axis = 0; axis < 3; ++axis) inverse_[axis] = delta[axis] == 0 ? BT_LARGE_FLOAT : 1 / delta[axis];
    }

    void walk(const btDbvtNode* root) {
        if (!root) return;
        // Kept between rays, so a ray allocates nothing.
        thread_local std::vector<Entry> stack;
        stack.clear();
        const btScalar rootEnter = enterBox(root->volume, from_, inverse_, fraction);
        if (rootEnter <= fraction) stack.push_back({root, rootEnter});
        while (!stack.empty()) {
            const Entry entry = stack.back();
            stack.pop_back();
            if (entry.enter > fraction) continue;
            if (entry.node->isleaf()) {
                test(*static_cast<const btBroadphaseProxy*>(entry.node->data));
                continue;
            }
            const btDbvtNode* a = entry.node->childs[0];
            const btDbvtNode* b = entry.node->childs[1];
            btScalar enterA = enterBox(a->volume, from_, inverse_, fraction);
            btScalar enterB = enterBox(b->volume, from_, inverse_, fraction);
            if (enterA > enterB) {
                std::swap(a, b);
                std::swap(enterA, enterB);
            }
            // The nearer child goes on top; its own children are fetched while the walk goes on,
            // since the nodes are scattered in memory.
            if (enterB <= fraction) stack.push_back({b, enterB});
            if (enterA <= fraction) {
                stack.push_back({a, enterA});
                if (a->isinternal()) {
                    __builtin_prefetch(a->childs[0]);
                    __builtin_prefetch(a->childs[1]);
                }
            }
        }
    }

    const btCollisionObject* hit = nullptr;
    btScalar fraction = 1;
    btVector3 normal{0, 1, 0};

private:
    void test(const btBroadphaseProxy& proxy) {
        const auto* object = static_cast<const btCollisionObject*>(proxy.m_clientObject);
        const BasePart* part = world_.partOfBody(PhysicsWorld::Impl::idOf(*object));
        if (!part || !part->CanQuery) return;
        if (query_.respectCanCollide && !part->CanCollide) return;
        const bool listed = inFilterList(*part, query_);
        if (query_.filterType == 1 ? !listed : listed) return;
        // A ray that starts inside a part passes out of it without hitting it.
        if (containsPoint(*object->getCollisionShape(), object->getWorldTransform().invXform(from_))) return;
        btScalar t = 0;
        btVector3 surface;
        if (enterShape(*object, from_, to_, t, surface) && t <= fraction) {
            fraction = t;
            normal = surface;
            hit = object;
        }
    }

    struct Entry {
        const btDbvtNode* node;
        btScalar enter;  // where the ray enters the node's box
    };

    const PhysicsWorld::Impl& world_;
    const RaycastQuery& query_;
    btVector3 from_, to_, inverse_;
};

}  // namespace

std::optional<RaycastHit> PhysicsWorld::raycast(const Vec3& origin, const Vec3& direction, const RaycastQuery& query) {
    Impl& w = *impl_;
    btVector3 from, delta;
    if (!w.modelAlive() || direction.lengthSquared() == 0 || !toBullet(origin, from) || !toBullet(direction, delta)) {
        return std::nullopt;
    }
    NearestPartHit nearest(w, query, from, from + delta);
    // Both trees of the broad phase: moving bodies, then those that stayed still.
    nearest.walk(w.broadphase.m_sets[0].m_root);
    nearest.walk(w.broadphase.m_sets[1].m_root);
    if (!nearest.hit) return std::nullopt;
    const BasePart* part = w.partOfBody(Impl::idOf(*nearest.hit));
    if (!part) return std::nullopt;
    RaycastHit result;
    result.instance = std::const_pointer_cast<Instance>(part->shared_from_this());
    result.position = fromBullet(from + delta * nearest.fraction);
    result.normal = nearest.normal.length2() > 0 ? fromBullet(nearest.normal.normalized()) : Vec3{0, 1, 0};
    result.distance = nearest.fraction * direction.length();
    result.material = part->Material;
    return result;
}

}  // namespace brivel
