#pragma once

#include <memory>
#include <optional>
#include <unordered_set>

#include "core/Model.h"
#include "core/PhysicsRaycast.h"

namespace brivel {

class BasePart;
class Camera;
class PointLight;

// The service holding the 3-D world. It keeps the sets of parts and point lights among its
// descendants up to date and announces parts entering and leaving.
class Workspace : public Model {
public:
    Workspace();

    double Gravity = 196.2;
    double FallenPartsDestroyHeight = -500;
    std::weak_ptr<Camera> currentCamera;
    Signal partAdded;    // (part) once per part entering the workspace
    Signal partRemoved;  // (part) once per part leaving it

    // The parts and point lights under the workspace, never any other.
    const std::unordered_set<BasePart*>& parts() const { return parts_; }
    const std::unordered_set<PointLight*>& lights() const { return lights_; }

    // The current camera, found among the children or made on demand (firing "CurrentCamera"
    // whenever it had to be found or made again); never null. Needs shared ownership.
    std::shared_ptr<Camera> camera();
    // The physics world's raycast of the data model this workspace belongs to; empty when it
    // belongs to none or that has no physics world.
    std::optional<RaycastHit> raycast(const Vec3& origin, const Vec3& direction, const RaycastQuery& query) const;

private:
    void onDescendantAdded(Instance* descendant);
    void onDescendantRemoving(Instance* descendant);

    std::unordered_set<BasePart*> parts_;
    std::unordered_set<PointLight*> lights_;
};

}  // namespace brivel
