#include "studio/shell/AboutText.h"

#include <imgui.h>

#include "studio/shell/StudioApp.h"

// The build passes the versions of the packages it linked (see studio/CMakeLists.txt).
#ifndef BRIVEL_STUDIO_LINKED_LIBRARIES
#define BRIVEL_STUDIO_LINKED_LIBRARIES "?"
#endif

namespace studio {

std::vector<std::string> aboutLines(const std::string& rendererName) {
    return {
        std::string("Brivel Studio ") + kStudioVersion,
        std::string("Built on the BrivelClient ") + kEngineVersion +
            " engine (DataModel, Luau on LuaJIT, OpenGL 3.3 renderer, Bullet physics, OpenAL audio)",
        "Renderer: " + (rendererName.empty() ? std::string("unknown") : rendererName),
        std::string("UI: Dear ImGui ") + ImGui::GetVersion() + ", the studio's own TextEditor",
        std::string("Libraries: ") + BRIVEL_STUDIO_LINKED_LIBRARIES,
    };
}

}  // namespace studio
