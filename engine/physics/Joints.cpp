// Joints: parts hanging from anchored parts and character roots are placed by their joints;
// joints between two simulated parts become fixed constraints.

#include <deque>

#include "classes/Humanoid.h"
#include "core/BasePart.h"
#include "classes/JointInstance.h"
#include "classes/WeldConstraint.h"
#include "core/Workspace.h"
#include "physics/WorldImpl.h"

namespace brivel {

namespace {

// The two parts of an enabled joint (a weld constraint also needs its captured offset); false
// for anything else, and when a part is missing or both ends are the same part.
bool activeJoint(Instance& joint, std::shared_ptr<BasePart>& part0, std::shared_ptr<BasePart>& part1) {
    if (auto* rigid = dynamic_cast<JointInstance*>(&joint)) {
        if (!rigid->Enabled) return false;
        part0 = rigid->Part0.lock();
        part1 = rigid->Part1.lock();
    } else if (auto* weld = dynamic_cast<WeldConstraint*>(&joint)) {
        if (!weld->Enabled || !weld->offsetValid) return false;
        part0 = weld->Part0.lock();
        part1 = weld->Part1.lock();
    } else {
        return false;
    }
    return part0 && part1 && part0 != part1;
}

// The point a fixed constraint holds two bodies about: the centres of mass weighted by inverse
// mass, so that it lies towards the lighter body, and a body's own centre when the other cannot
// move.
btVector3 weldPoint(const btRigidBody& a, const btRigidBody& b) {
    const btScalar inverseA = a.getInvMass(), inverseB = b.getInvMass();
    if (!(inverseB > 0)) return a.getCenterOfMassPosition();
    if (!(inverseA > 0)) return b.getCenterOfMassPosition();
    return (a.getCenterOfMassPosition() * inverseA + b.getCenterOfMassPosition() * inverseB) / (inverseA + inverseB);
}

// The frame of the part at the far end of a joint, from the frame of the near one.
CFrame placeAcross(const Instance& joint, const CFrame& near, bool forward) {
    if (auto* rigid = dynamic_cast<const JointInstance*>(&joint)) {
        const auto* motor = dynamic_cast<const Motor6D*>(rigid);
        const CFrame transform = motor ? motor->Transform : CFrame{};
        return forward ? near * rigid->C0 * transform * rigid->C1.inverse()
                       : near * rigid->C1 * transform.inverse() * rigid->C0.inverse();
    }
    const auto& weld = static_cast<const WeldConstraint&>(joint);
    return forward ? near * weld.offset : near * weld.offset.inverse();
}

}  // namespace

void PhysicsWorld::Impl::registerInstance(Instance* instance) {
    if (!instance) return;
    // A record whose instance is gone may share its address with a new one: it is replaced.
    if (dynamic_cast<JointInstance*>(instance) || dynamic_cast<WeldConstraint*>(instance)) {
        joints.add(instance, instance->weak_from_this());
    } else if (auto* humanoid = dynamic_cast<Humanoid*>(instance)) {
        humanoids.add(humanoid, std::static_pointer_cast<Humanoid>(humanoid->shared_from_this()));
    }
}

void PhysicsWorld::Impl::solveJoints() {
    struct Edge {
        Instance* joint;
        BasePart* other;
        bool forward;
    };
    joints.prune();
    heldOrder.clear();
    heldParts.clear();
    if (joints.empty()) return;

    // Parts that joints may place are held alive through the walk. Everything goes in the
    // joints' list order, so which joint places a part never depends on addresses.
    std::vector<std::shared_ptr<BasePart>> alive;
    std::unordered_map<BasePart*, std::vector<Edge>> graph;
    std::vector<BasePart*> jointed;  // parts with joints, in the order first met
    for (const auto& [raw, entry] : joints.entries()) {
        std::shared_ptr<Instance> joint = entry.lock();
        std::shared_ptr<BasePart> part0, part1;
        if (!joint || !joint->isDescendantOf(workspace) || !activeJoint(*joint, part0, part1)) continue;
        for (BasePart* end : {part0.get(), part1.get()}) {
            if (!graph.count(end)) jointed.push_back(end);
        }
        graph[part0.get()].push_back(Edge{joint.get(), part1.get(), true});
        graph[part1.get()].push_back(Edge{joint.get(), part0.get(), false});
        alive.push_back(std::move(part0));
        alive.push_back(std::move(part1));
    }
    if (graph.empty()) return;

    std::unordered_set<BasePart*> visited;
    std::deque<BasePart*> queue;
    // Only parts with joints can place others, so only they are looked at as roots.
    for (BasePart* part : jointed) {
        if (part->Anchored && !part->characterPart && part->isDescendantOf(workspace) && visited.insert(part).second) {
            queue.push_back(part);
        }
    }
    for (BasePart* root : rigRoots) {
        if (graph.count(root) && visited.insert(root).second) queue.push_back(root);
    }
    while (!queue.empty()) {
        BasePart* part = queue.front();
        queue.pop_front();
        auto found = graph.find(part);
        if (found == graph.end()) continue;
        for (const Edge& edge : found->second) {
            if (visited.count(edge.other) || !edge.other->isDescendantOf(workspace)) continue;
            edge.other->setCFrameFromPhysics(placeAcross(*edge.joint, part->CFrame, edge.forward));
            edge.other->movedAt = part->movedAt;  // moves with its root
            visited.insert(edge.other);
            heldParts.insert(edge.other);
            heldOrder.push_back(edge.other);
            if (placedSet.insert(edge.other).second) placedSinceSync.push_back(edge.other);
            queue.push_back(edge.other);
        }
    }
}

void PhysicsWorld::Impl::syncConstraints() {
    if (joints.empty() && constraints.empty()) return;
    const uint64_t pass = ++constraintPass;
    for (const auto& [raw, entry] : joints.entries()) {
        std::shared_ptr<Instance> joint = entry.lock();
        std::shared_ptr<BasePart> part0, part1;
        if (!joint || !joint->isDescendantOf(workspace) || !activeJoint(*joint, part0, part1)) continue;
        BodyRecord* record0 = recordOf(*part0);
        BodyRecord* record1 = recordOf(*part1);
        if (!record0 || !record1 || record0->kind != BodyKind::Dynamic || record1->kind != BodyKind::Dynamic) continue;
        const auto id0 = static_cast<uint32_t>(part0->bodyIndex);
        const auto id1 = static_cast<uint32_t>(part1->bodyIndex);
        auto found = constraints.find(joint.get());
        if (found != constraints.end()) {
            if (found->second.body0 == id0 && found->second.body1 == id1) {
                found->second.seenPass = pass;
                continue;
            }
            removeConstraint(found);
        }
        // Holds the two bodies in the pose they have now, about a point between their centres
        // weighted towards the lighter body: its error then moves that body, not the heavy one
        // (wheels held about the car's middle would swing on the long arm to it).
        btRigidBody& a = *record0->body;
        btRigidBody& b = *record1->body;
        const btTransform pivot(btQuaternion::getIdentity(), weldPoint(a, b));
        auto constraint = std::make_unique<btFixedConstraint>(a, b, a.getWorldTransform().inverse() * pivot,
                                                              b.getWorldTransform().inverse() * pivot);
        world.addConstraint(constraint.get(), true);  // joined parts do not collide
        a.activate(true);
        ++record0->constraintCount;
        ++record1->constraintCount;
        constraints.emplace(joint.get(), JointConstraint{std::move(constraint), id0, id1, pass});
    }
    for (auto it = constraints.begin(); it != constraints.end();) {
        auto next = std::next(it);
        if (it->second.seenPass != pass) removeConstraint(it);
        it = next;
    }
}

void PhysicsWorld::Impl::removeConstraint(std::unordered_map<Instance*, JointConstraint>::iterator entry) {
    JointConstraint& record = entry->second;
    world.removeConstraint(record.constraint.get());
    for (uint32_t id : {record.body0, record.body1}) {
        if (id < bodies.size() && bodies[id].constraintCount > 0) {
            --bodies[id].constraintCount;
            if (bodies[id].body) bodies[id].body->activate(true);
        }
    }
    constraints.erase(entry);
}

void PhysicsWorld::Impl::removeConstraintsOf(uint32_t bodyId) {
    for (auto it = constraints.begin(); it != constraints.end() && bodies[bodyId].constraintCount > 0;) {
        auto next = std::next(it);
        if (it->second.body0 == bodyId || it->second.body1 == bodyId) removeConstraint(it);
        it = next;
    }
}

}  // namespace brivel
