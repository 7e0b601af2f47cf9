// The catalogue's registration steps, in order. Each step is one function in its own file that
// defines a group of classes; a step must come after the steps that define its base classes.
#include "classes/AllClasses.h"

#include "core/ClassRegistry.h"

namespace brivel {

void registerContainerClasses();
void registerWorldClasses();
void registerGuiClasses();

namespace {

void defineAllClasses() {
    registerContainerClasses();
    registerWorldClasses();
    registerGuiClasses();
}

}  // namespace

void registerAllClasses() {
    ClassRegistry::install(defineAllClasses);
    ClassRegistry::ensureRegistered();
}

}  // namespace brivel
