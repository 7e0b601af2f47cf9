// Catalogue entries of the part classes and of the classes and services the data model needs
// from the start (camera, point light, Lighting, Players, RunService, input and tweens).
#include "classes/Registration.h"
#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/Lighting.h"
#include "core/Players.h"
#include "core/PointLight.h"
#include "core/RunService.h"
#include "core/TweenService.h"
#include "core/UserInputService.h"

namespace brivel {

// The part classes, then the camera, joints, lights and Lighting, in catalogue order.
void registerPartClasses();
void registerCameraJointLightClasses();

void registerWorldClasses() {
    registerPartClasses();
    registerCameraJointLightClasses();
    ClassRegistry::define("Players", "Instance", factory<Players>(), true);
    ClassRegistry::define("RunService", "Instance", factory<RunService>(), true);
    ClassRegistry::define("UserInputService", "Instance", factory<UserInputService>(), true);
    ClassRegistry::define("TweenService", "Instance", factory<TweenService>(), true);
}

}  // namespace brivel
