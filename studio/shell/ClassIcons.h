#pragma once
// Which icon and colour stand for an object class, an instance or a package file's asset kind.

#include <string>

#include "studio/shell/Icons.h"

namespace brivel {
class Instance;
}

namespace studio::ui {

// An icon with its colour (Dear ImGui's packing, red in the lowest byte, alpha in the highest).
struct IconStyle {
    Icon icon = Icon::Generic;
    unsigned int color = 0;
};

// The icon of a class name, by the first rule that matches: the named services, then any other
// service (`isService`), the scripts, containers, part shapes and kinds, then any other part
// (`isPart`), and so on down to Value objects and Generic for everything else. Also takes the
// toolbox's insert kinds ("Script (Server)", "Sphere", "Wedge", ...).
IconStyle classIcon(const std::string& className, bool isService, bool isPart);

// The icon of an instance: a part that is not a MeshPart shows its shape (ball, cylinder, wedge);
// otherwise its class name, with the class's service flag and whether it is a BasePart.
IconStyle classIcon(const brivel::Instance& instance);

// The icon of a package file's asset kind ("Mesh", "Audio", "Texture", ...); File for any other.
IconStyle assetIcon(const std::string& kind);

}  // namespace studio::ui
