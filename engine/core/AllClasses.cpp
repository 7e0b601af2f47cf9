// The catalogue's registration steps, in order. Each step is one function in its own file that
// defines a group of classes; a step must come after the steps that define its base classes.
// Steps past the tree's own are defined by the classes library.
#include "core/ClassRegistry.h"

namespace brivel {

void registerTreeClasses();
void registerContainerClasses();
void registerWorldClasses();
void registerGuiClasses();

void registerAllClasses() {
    registerTreeClasses();
    registerContainerClasses();
    registerWorldClasses();
    registerGuiClasses();
}

}  // namespace brivel
