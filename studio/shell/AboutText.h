#pragma once
// What the "About Brivel Studio" dialog says.

#include <string>
#include <vector>

namespace studio {

// The dialog's lines, in order: the studio's version, the engine it is built on, the renderer of
// the window's context (`rendererName`, "unknown" when empty), the interface library, and the
// libraries linked into the program with the versions the build used.
std::vector<std::string> aboutLines(const std::string& rendererName);

}  // namespace studio
