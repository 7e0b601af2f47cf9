// Catalogue entries of the world classes, in catalogue order: parts; camera, joints, lights
// and Lighting; players, run service and input; scripts and values; humanoids, animation,
// sound and tweens.
namespace brivel {

void registerPartClasses();
void registerCameraJointLightClasses();
void registerPlayerClasses();
void registerScriptClasses();
void registerCharacterClasses();

void registerWorldClasses() {
    registerPartClasses();
    registerCameraJointLightClasses();
    registerPlayerClasses();
    registerScriptClasses();
    registerCharacterClasses();
}

}  // namespace brivel
