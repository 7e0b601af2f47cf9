// The methods of cameras: rays through viewport points and viewport points of world positions.

#include <lua.hpp>

#include "core/Camera.h"
#include "script/host/DataTypes.h"
#include "script/host/InstanceApi.h"
#include "script/host/WorldMethods.h"
#include "script/vm/Errors.h"

namespace brivel {

namespace {

int m_viewportPointToRay(lua_State* L) {
    auto camera = self<Camera>(L, "Camera");
    double x = vm::checkNumber(L, 2);
    double y = vm::checkNumber(L, 3);
    double depth = vm::optNumber(L, 4, 0);
    pushRay(L, camera->viewportPointToRay(x, y, depth));
    return 1;
}

int m_worldToViewportPoint(lua_State* L) {
    auto camera = self<Camera>(L, "Camera");
    Vec3 position = checkVector3(L, 2);
    bool onScreen = false;
    Vec3 point = camera->worldToViewportPoint(position, onScreen);
    pushVector3(L, point);
    lua_pushboolean(L, onScreen ? 1 : 0);
    return 2;
}

}  // namespace

void registerCameraMethods() {
    // Viewport and screen coordinates are the same here. The viewport names come last so that
    // argument errors of calls without a call site name them.
    methods("Camera", {{"ScreenPointToRay", m_viewportPointToRay},
                       {"WorldToScreenPoint", m_worldToViewportPoint},
                       {"ViewportPointToRay", m_viewportPointToRay},
                       {"WorldToViewportPoint", m_worldToViewportPoint}});
}

}  // namespace brivel
