#pragma once

// The script data types (Vector3, Vector2, UDim, UDim2, CFrame, Color3, BrickColor, the enum values,
// Ray, Random, TweenInfo, RaycastParams, RaycastResult): registration, and the push, read and check
// functions through which the engine's bindings exchange them with scripts. Read functions never
// raise; check functions raise the argument type error naming the type; pushes make a new value.

#include <memory>
#include <vector>

#include "core/MathTypes.h"
#include "core/PhysicsRaycast.h"
#include "core/Value.h"
#include "script/vm/TaggedUserdata.h"

struct lua_State;

namespace brivel {

class LuaVM;
struct EnumType;
struct TweenInfo;

// Payload of a RaycastParams: the fields of a RaycastQuery; owns its filter instances.
struct RaycastParamsUD {
    std::vector<std::shared_ptr<Instance>> instances;
    int32_t filterType = 0;
    bool respectCanCollide = false;
};

// Payload of a RaycastResult: a copy of the hit; keeps the part alive while the result lives.
struct RaycastResultUD {
    std::shared_ptr<Instance> instance;
    Vec3 position;
    Vec3 normal;
    double distance = 0;
    int32_t material = 0;
};

// Installs every data type into the host's state (metatables, global constructor tables, bridge
// pushers and readers). Leaves the stack as it was.
void registerDatatypes(LuaVM& vm);

void pushVector3(lua_State* L, const Vec3& v);  // components narrowed to single precision
Vec3 checkVector3(lua_State* L, int index);
bool toVector3(lua_State* L, int index, Vec3& out);
void pushCFrame(lua_State* L, const CFrame& frame);
CFrame checkCFrame(lua_State* L, int index);
void pushColor3(lua_State* L, const Color3& color);
void pushVector2(lua_State* L, const Vec2& v);
void pushBrickColor(lua_State* L, int number);
void pushRay(lua_State* L, const Ray& ray);
void pushUDim(lua_State* L, const UDim& udim);
void pushUDim2(lua_State* L, const UDim2& udim2);
UDim2 checkUDim2(lua_State* L, int index);
bool toEnumItem(lua_State* L, int index, EnumValue& out);
// The record of a TweenInfo value, or null.
const TweenInfo* toTweenInfo(lua_State* L, int index);
// Copies a RaycastParams' filter into `out` (its other settings untouched); false for other values.
bool toRaycastQuery(lua_State* L, int index, RaycastQuery& out);
void pushRaycastResult(lua_State* L, const RaycastHit& hit);
// The interned userdata of an enum type.
void pushEnumType(lua_State* L, const EnumType* type);

// Runs ~T() on the payload of every collected userdata of `tag`.
template <class T>
void registerDtor(lua_State* L, int tag) {
    vm::registerUserdataDestructor<T>(L, tag);
}

}  // namespace brivel
