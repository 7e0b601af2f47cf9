#include "core/Workspace.h"

#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/DataModel.h"
#include "core/PointLight.h"

namespace brivel {

Workspace::Workspace() : Model("Workspace") {
    // The slots live as long as the workspace's own signals, so `this` stays valid in them.
    DescendantAdded.add([this](const std::vector<Value>& args) {
        if (!args.empty()) onDescendantAdded(args[0].asInstance().get());
    });
    DescendantRemoving.add([this](const std::vector<Value>& args) {
        if (!args.empty()) onDescendantRemoving(args[0].asInstance().get());
    });
}

void Workspace::onDescendantAdded(Instance* descendant) {
    // Handlers that ran before this one may have moved the descendant out again; its removal
    // has then been handled already, so it must not be recorded now.
    if (!descendant || !descendant->isDescendantOf(this)) return;
    if (auto* part = dynamic_cast<BasePart*>(descendant)) {
        if (parts_.insert(part).second) partAdded.fire({Value(descendant->shared_from_this())});
    } else if (auto* light = dynamic_cast<PointLight*>(descendant)) {
        lights_.insert(light);
    }
}

void Workspace::onDescendantRemoving(Instance* descendant) {
    if (!descendant) return;
    if (auto* part = dynamic_cast<BasePart*>(descendant)) {
        if (parts_.erase(part) > 0) partRemoved.fire({Value(descendant->shared_from_this())});
    } else if (auto* light = dynamic_cast<PointLight*>(descendant)) {
        lights_.erase(light);
    }
}

std::shared_ptr<Camera> Workspace::camera() {
    std::shared_ptr<Camera> current = currentCamera.lock();
    if (current && current->parentRaw()) return current;
    current = std::dynamic_pointer_cast<Camera>(findFirstChildOfClass("Camera"));
    if (!current) {
        current = std::make_shared<Camera>();
        current->setParent(shared_from_this());
    }
    currentCamera = current;
    firePropertyChanged("CurrentCamera");
    return current;
}

std::optional<RaycastHit> Workspace::raycast(const Vec3& origin, const Vec3& direction,
                                             const RaycastQuery& query) const {
    DataModel* game = dataModel();
    if (!game || !game->physicsWorld) return std::nullopt;
    return game->physicsWorld->raycast(origin, direction, query);
}

}  // namespace brivel
