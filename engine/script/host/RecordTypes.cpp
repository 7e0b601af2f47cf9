// Ray, TweenInfo, RaycastParams and RaycastResult.

#include <cmath>

#include "core/Enums.h"
#include "core/NumberConversion.h"
#include "physics/TweenInfo.h"
#include "script/host/DataTypeSupport.h"
#include "script/host/DataTypes.h"
#include "script/host/LuaVM.h"
#include "script/host/WorkBudget.h"

namespace brivel {

namespace {

using namespace datatypes;

// --- Ray ---

const Ray& checkRay(lua_State* L, int index) { return *check<Ray>(L, index, TagRay); }

int ray_new(lua_State* L) {
    Ray ray;
    int count = lua_gettop(L);
    if (count >= 1) ray.origin = checkVector3(L, 1);
    if (count >= 2) ray.direction = checkVector3(L, 2);
    pushRay(L, ray);
    return 1;
}

int ray_index(lua_State* L) {
    const Ray& ray = checkRay(L, 1);
    std::string_view key = memberKey(L, 2);
    if (key == "Origin") {
        pushVector3(L, ray.origin);
    } else if (key == "Direction") {
        pushVector3(L, ray.direction);
    } else if (key == "Unit") {
        const Vec3& d = ray.direction;
        double sq = (d.x * d.x + d.y * d.y) + d.z * d.z;
        pushRay(L, Ray{ray.origin, sq > 0 ? d / std::sqrt(sq) : Vec3{}});
    } else if (!pushCachedMethod(L, 2)) {
        memberError(L, key, "Ray");
    }
    return 1;
}

int ray_closest(lua_State* L) {
    const Ray& ray = checkRay(L, 1);
    pushVector3(L, ray.closestPoint(checkVector3(L, 2)));
    return 1;
}

int ray_distance(lua_State* L) {
    const Ray& ray = checkRay(L, 1);
    Vec3 point = checkVector3(L, 2);
    Vec3 d = point - ray.closestPoint(point);
    lua_pushnumber(L, std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z));
    return 1;
}

int ray_tostring(lua_State* L) {
    const Ray& ray = checkRay(L, 1);
    std::string text = "{" + ray.origin.toString() + "}, {" + ray.direction.toString() + "}";
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

const luaL_Reg rayMethods[] = {{"ClosestPoint", ray_closest}, {"Distance", ray_distance}, {nullptr, nullptr}};
const luaL_Reg rayMeta[] = {{"__index", ray_index}, {"__tostring", ray_tostring}, {nullptr, nullptr}};
const luaL_Reg rayConstructors[] = {{"new", ray_new}, {nullptr, nullptr}};

// --- TweenInfo ---

int ti_new(lua_State* L) {
    TweenInfo info;
    info.Time = vm::optNumber(L, 1, 1);
    EnumValue item;
    info.EasingStyle = toEnumItem(L, 2, item) ? item.value : 3;
    info.EasingDirection = toEnumItem(L, 3, item) ? item.value : 1;
    // Out of range and NaN give -2^31, as C's conversion does here.
    info.RepeatCount = vm::intOrMin(vm::optNumber(L, 4, 0));
    info.Reverses = lua_toboolean(L, 5) != 0;
    info.DelayTime = vm::optNumber(L, 6, 0);
    push(L, TagTweenInfo, info);
    return 1;
}

int ti_index(lua_State* L) {
    const TweenInfo& info = *check<TweenInfo>(L, 1, TagTweenInfo);
    std::string_view key = memberKey(L, 2);
    if (key == "Time") {
        lua_pushnumber(L, info.Time);
    } else if (key == "EasingStyle") {
        LuaVM::pushEnumItem(L, Enums::find("EasingStyle"), info.EasingStyle);
    } else if (key == "EasingDirection") {
        LuaVM::pushEnumItem(L, Enums::find("EasingDirection"), info.EasingDirection);
    } else if (key == "RepeatCount") {
        lua_pushnumber(L, info.RepeatCount);
    } else if (key == "Reverses") {
        lua_pushboolean(L, info.Reverses);
    } else if (key == "DelayTime") {
        lua_pushnumber(L, info.DelayTime);
    } else {
        memberError(L, key, "TweenInfo");
    }
    return 1;
}

const luaL_Reg tiMeta[] = {{"__index", ti_index}, {nullptr, nullptr}};
const luaL_Reg tiConstructors[] = {{"new", ti_new}, {nullptr, nullptr}};

// --- RaycastParams ---

RaycastParamsUD& checkParams(lua_State* L, int index) { return *check<RaycastParamsUD>(L, index, TagRaycastParams); }

// Appends an Instance, or every Instance among the elements 1..#t of a table.
void appendFilter(lua_State* L, RaycastParamsUD& params, int index) {
    if (std::shared_ptr<Instance> instance = LuaVM::toInstance(L, index)) {
        params.instances.push_back(std::move(instance));
        return;
    }
    if (lua_type(L, index) != LUA_TTABLE) vm::raiseTypeError(L, index, "Instance or table");
    size_t count = lua_objlen(L, index);
    for (size_t i = 1; i <= count; ++i) {
        lua_rawgeti(L, index, static_cast<int>(i));
        if (std::shared_ptr<Instance> instance = LuaVM::toInstance(L, -1)) params.instances.push_back(std::move(instance));
        lua_pop(L, 1);
    }
    vm::chargeWork(L, count * kStepWork);
}

int rp_new(lua_State* L) {
    push(L, TagRaycastParams, RaycastParamsUD{});
    return 1;
}

int rp_addtofilter(lua_State* L) {
    appendFilter(L, checkParams(L, 1), 2);
    return 0;
}

int rp_index(lua_State* L) {
    RaycastParamsUD& params = checkParams(L, 1);
    std::string_view key = memberKey(L, 2);
    if (key == "FilterType") {
        LuaVM::pushEnumItem(L, Enums::find("RaycastFilterType"), params.filterType);
    } else if (key == "RespectCanCollide") {
        lua_pushboolean(L, params.respectCanCollide);
    } else if (key == "IgnoreWater") {
        lua_pushboolean(L, 1);
    } else if (key == "FilterDescendantsInstances") {
        lua_createtable(L, static_cast<int>(params.instances.size()), 0);
        int i = 0;
        for (const auto& instance : params.instances) {
            LuaVM::pushInstance(L, instance);
            lua_rawseti(L, -2, ++i);
        }
        vm::chargeWork(L, params.instances.size() * kPushObjectWork);
    } else if (key == "AddToFilter") {
        lua_pushcfunction(L, rp_addtofilter);
    } else {
        memberError(L, key, "RaycastParams");
    }
    return 1;
}

int rp_newindex(lua_State* L) {
    RaycastParamsUD& params = checkParams(L, 1);
    std::string_view key = memberKey(L, 2);
    if (key == "FilterType") {
        EnumValue item;
        params.filterType = toEnumItem(L, 3, item) ? item.value : saturatingTruncate<int32_t>(vm::checkNumber(L, 3));
    } else if (key == "RespectCanCollide") {
        params.respectCanCollide = lua_toboolean(L, 3) != 0;
    } else if (key == "IgnoreWater") {
        // Water is not modelled: accepted and ignored.
    } else if (key == "FilterDescendantsInstances") {
        params.instances.clear();
        appendFilter(L, params, 3);
    } else {
        memberError(L, key, "RaycastParams");
    }
    return 0;
}

const luaL_Reg rpMeta[] = {{"__index", rp_index}, {"__newindex", rp_newindex}, {nullptr, nullptr}};
const luaL_Reg rpConstructors[] = {{"new", rp_new}, {nullptr, nullptr}};

// --- RaycastResult ---

int rr_index(lua_State* L) {
    const RaycastResultUD& result = *check<RaycastResultUD>(L, 1, TagRaycastResult);
    std::string_view key = memberKey(L, 2);
    if (key == "Instance") {
        LuaVM::pushInstance(L, result.instance);
    } else if (key == "Position") {
        pushVector3(L, result.position);
    } else if (key == "Normal") {
        pushVector3(L, result.normal);
    } else if (key == "Distance") {
        lua_pushnumber(L, result.distance);
    } else if (key == "Material") {
        LuaVM::pushEnumItem(L, Enums::find("Material"), result.material);
    } else {
        memberError(L, key, "RaycastResult");
    }
    return 1;
}

const luaL_Reg rrMeta[] = {{"__index", rr_index}, {nullptr, nullptr}};

}  // namespace

void pushRay(lua_State* L, const Ray& ray) { push(L, TagRay, ray); }

const TweenInfo* toTweenInfo(lua_State* L, int index) { return to<TweenInfo>(L, index, TagTweenInfo); }

bool toRaycastQuery(lua_State* L, int index, RaycastQuery& out) {
    auto* params = to<RaycastParamsUD>(L, index, TagRaycastParams);
    if (params == nullptr) return false;
    out.instances = params->instances;
    out.filterType = params->filterType;
    out.respectCanCollide = params->respectCanCollide;
    return true;
}

void pushRaycastResult(lua_State* L, const RaycastHit& hit) {
    push(L, TagRaycastResult, RaycastResultUD{hit.instance, hit.position, hit.normal, hit.distance, hit.material});
}

namespace datatypes {

void registerRecordTypes(lua_State* L) {
    vm::nameFunction(rp_addtofilter, "AddToFilter");
    makeMetatable(L, TagRay, "Ray", rayMeta, rayMethods);
    setGlobalTable(L, "Ray", rayConstructors, nullptr);
    makeMetatable(L, TagTweenInfo, "TweenInfo", tiMeta, nullptr);
    setGlobalTable(L, "TweenInfo", tiConstructors, nullptr);
    makeMetatable(L, TagRaycastParams, "RaycastParams", rpMeta, nullptr);
    addNamecallCheck(L, TagRaycastParams, {"AddToFilter"}, "RaycastParams");
    setGlobalTable(L, "RaycastParams", rpConstructors, nullptr);
    makeMetatable(L, TagRaycastResult, "RaycastResult", rrMeta, nullptr);
}

}  // namespace datatypes

}  // namespace brivel
