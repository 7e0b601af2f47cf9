// The script methods of TweenService, Tween, the GuiObject tweens and Debris.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "classes/Debris.h"
#include "classes/GuiBase.h"
#include "classes/Tween.h"
#include "classes/TweenInfo.h"
#include "classes/TweenService.h"
#include "core/DataModel.h"
#include "core/Enums.h"
#include "core/NumberConversion.h"
#include "core/Value.h"
#include "script/host/DataTypes.h"
#include "script/host/InstanceApi.h"
#include "script/host/ServiceMethods.h"
#include "script/host/WorkBudget.h"
#include "script/vm/Errors.h"

namespace brivel {

namespace {

using Goals = std::vector<std::pair<std::string, Value>>;

// The last tween a GUI tween method started for each object, by the object's address. Both
// references are weak: an entry whose object or tween is gone is stale.
struct RunningGuiTween {
    std::weak_ptr<Instance> object;
    std::weak_ptr<Tween> tween;
};

std::map<const GuiObject*, RunningGuiTween>& runningGuiTweens() {
    static std::map<const GuiObject*, RunningGuiTween> running;
    return running;
}

// TweenService::create, its ScriptError raised in the script.
std::shared_ptr<Tween> createTween(lua_State* L, TweenService& service, const std::shared_ptr<Instance>& instance,
                                   const TweenInfo& info, const Goals& goals) {
    std::shared_ptr<Tween> tween;
    guarded(L, [&] { tween = service.create(instance, info, goals); });
    vm::chargeWork(L, kObjectWork);
    return tween;
}

[[noreturn]] void enumExpected(lua_State* L, int index, const char* name) {
    raise(L, "argument " + std::to_string(index) + ": Enum." + name + " expected");
}

}  // namespace

int optEnum(lua_State* L, int index, const char* name, int fallback) {
    if (lua_isnoneornil(L, index)) return fallback;
    EnumValue item;
    if (toEnumItem(L, index, item)) {
        if (item.type == nullptr || item.type->name != name) enumExpected(L, index, name);
        return item.value;
    }
    const EnumType* type = Enums::find(name);
    if (type != nullptr) {
        if (lua_type(L, index) == LUA_TSTRING) {
            if (const EnumItemInfo* named = type->byName(textArgument(L, index).data())) return named->value;
        } else if (lua_type(L, index) == LUA_TNUMBER) {
            int value = saturatingTruncate<int32_t>(lua_tonumber(L, index));
            if (type->byValue(value) != nullptr) return value;
        }
    }
    enumExpected(L, index, name);
}

int guiTween(lua_State* L, bool size, bool position) {
    auto object = self<GuiObject>(L, "GuiObject");
    Goals goals;
    int next = 2;
    if (size) goals.emplace_back("Size", Value(checkUDim2(L, next++)));
    if (position) goals.emplace_back("Position", Value(checkUDim2(L, next++)));

    TweenInfo info;
    info.EasingDirection = optEnum(L, next, "EasingDirection", 1);
    info.EasingStyle = optEnum(L, next + 1, "EasingStyle", 3);
    info.Time = vm::optNumber(L, next + 2, 1);
    const bool override = lua_toboolean(L, next + 3) != 0;
    if (!lua_isnoneornil(L, next + 4)) {
        raise(L, "The callback argument of TweenPosition/TweenSize is not supported in Brivel; use "
                 "TweenService:Create(...) and its Completed event instead");
    }

    std::map<const GuiObject*, RunningGuiTween>& running = runningGuiTweens();
    size_t entries = running.size();
    std::erase_if(running, [](const auto& entry) { return entry.second.object.expired() || entry.second.tween.expired(); });
    vm::chargeWork(L, entries * kStepWork);
    // Handlers run by cancel and play may start GUI tweens too, so the entry is looked up anew.
    if (std::shared_ptr<Tween> current = running[object.get()].tween.lock();
        current && current->PlaybackState == static_cast<int32_t>(PlaybackState::Playing)) {
        if (!override) {
            lua_pushboolean(L, false);
            return 1;
        }
        current->cancel();
    }

    TweenService* service = LuaVM::from(L)->dataModel.tweenService<TweenService>();
    if (service == nullptr) raise(L, "TweenService is unavailable");
    std::shared_ptr<Tween> tween = createTween(L, *service, object, info, goals);
    tween->play();
    runningGuiTweens()[object.get()] = RunningGuiTween{object, tween};
    lua_pushboolean(L, true);
    return 1;
}

// --- TweenService and Tween ---

int m_tweenCreate(lua_State* L) {
    auto service = self<TweenService>(L, "TweenService");
    std::shared_ptr<Instance> instance = LuaVM::checkInstance(L, 2);
    const TweenInfo* info = toTweenInfo(L, 3);
    if (info == nullptr) vm::raiseTypeError(L, 3, "TweenInfo");
    vm::checkTable(L, 4);

    LuaVM* host = LuaVM::from(L);
    Goals goals;
    LuaVM::ConversionWork work;
    lua_pushnil(L);
    while (lua_next(L, 4) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING) goals.emplace_back(lua_tostring(L, -2), host->toValue(L, -1, work));
        work.entries += 1;
        lua_pop(L, 1);
    }
    // Each goal has been copied, and is about to be looked up among the properties and checked.
    vm::chargeWork(L, work.entries * 2 * kStepWork + work.bytes * kByteWork);
    LuaVM::pushInstance(L, createTween(L, *service, instance, *info, goals));
    return 1;
}

int m_tweenPlay(lua_State* L) {
    self<Tween>(L, "Tween")->play();
    return 0;
}

int m_tweenPause(lua_State* L) {
    self<Tween>(L, "Tween")->pause();
    return 0;
}

int m_tweenCancel(lua_State* L) {
    self<Tween>(L, "Tween")->cancel();
    return 0;
}

// --- GuiObject ---

int m_tweenPosition(lua_State* L) { return guiTween(L, false, true); }

int m_tweenSize(lua_State* L) { return guiTween(L, true, false); }

int m_tweenSizeAndPosition(lua_State* L) { return guiTween(L, true, true); }

// --- Debris ---

int m_addItem(lua_State* L) {
    auto debris = self<Debris>(L, "Debris");
    std::shared_ptr<Instance> item = LuaVM::checkInstance(L, 2);
    debris->addItem(item, vm::optNumber(L, 3, 10), LuaVM::from(L)->dataModel.gameTime);
    return 0;
}

void registerTweenMethods() {
    methods("TweenService", {{"Create", m_tweenCreate}});
    methods("Tween", {{"Play", m_tweenPlay}, {"Pause", m_tweenPause}, {"Cancel", m_tweenCancel}});
    methods("GuiObject", {{"TweenPosition", m_tweenPosition},
                          {"TweenSize", m_tweenSize},
                          {"TweenSizeAndPosition", m_tweenSizeAndPosition}});
    methods("Debris", {{"AddItem", m_addItem}, {"addItem", m_addItem}});
}

}  // namespace brivel
