// The script methods of UserInputService, RunService and the text-box focus.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "classes/GuiText.h"
#include "classes/InputObject.h"
#include "classes/RunService.h"
#include "classes/UserInputService.h"
#include "core/DataModel.h"
#include "core/Value.h"
#include "gui/GuiFocus.h"
#include "script/host/DataTypes.h"
#include "script/host/InstanceApi.h"
#include "script/host/ServiceMethods.h"
#include "script/host/WorkBudget.h"
#include "script/vm/Errors.h"

namespace brivel {

namespace {

// A key or button argument: an enum item's value whatever its type, else a number truncated.
int inputCode(lua_State* L, int index) {
    EnumValue item;
    if (toEnumItem(L, index, item)) return item.value;
    return vm::checkInt(L, index);
}

// A render-step binding made by a script. Its token is one of the script's connections, so the
// binding stops running when the script stops; it then leaves the service's list at its next call.
struct ScriptRenderBinding {
    LuaVM* host = nullptr;
    std::shared_ptr<LuaVM::FnRef> function;
    std::shared_ptr<ScriptState> script;
    std::shared_ptr<SignalSlot> token;
    std::weak_ptr<RunService> service;

    bool live() const {
        return *function->alive && token->connected && (!script || script->alive);
    }

    void operator()(double step) const {
        if (!live()) {
            if (std::shared_ptr<RunService> owner = service.lock()) {
                const SignalSlot* mine = token.get();
                std::erase_if(owner->renderBindings, [mine](const RunService::RenderBinding& binding) {
                    const auto* call = binding.callback.target<ScriptRenderBinding>();
                    return call != nullptr && call->token.get() == mine;
                });
            }
            return;
        }
        lua_State* thread = host->newThread(script);
        LuaVM::pushRef(thread, function->ref);
        lua_pushnumber(thread, step);
        host->resume(thread, 1);
    }
};

}  // namespace

// --- UserInputService ---

int m_isKeyDown(lua_State* L) {
    auto service = self<UserInputService>(L, "UserInputService");
    lua_pushboolean(L, service->heldKeys.contains(inputCode(L, 2)));
    return 1;
}

int m_isMouseButtonPressed(lua_State* L) {
    auto service = self<UserInputService>(L, "UserInputService");
    lua_pushboolean(L, service->isMouseButtonPressed(static_cast<UserInputType>(inputCode(L, 2))));
    return 1;
}

int m_getMouseLocation(lua_State* L) {
    pushVector2(L, self<UserInputService>(L, "UserInputService")->mouseLocation);
    return 1;
}

int m_getMouseDelta(lua_State* L) {
    pushVector2(L, self<UserInputService>(L, "UserInputService")->mouseDelta);
    return 1;
}

int m_getKeysPressed(lua_State* L) {
    auto service = self<UserInputService>(L, "UserInputService");
    const std::vector<int> keys(service->heldKeys.begin(), service->heldKeys.end());
    lua_createtable(L, static_cast<int>(keys.size()), 0);
    int index = 1;
    for (int key : keys) {
        auto input = std::make_shared<InputObject>();
        input->keyCode = key;
        input->userInputType = UserInputType::Keyboard;
        input->userInputState = UserInputState::Begin;
        LuaVM::pushInstance(L, input);
        lua_rawseti(L, -2, index++);
    }
    // An input object made for each key.
    vm::chargeWork(L, keys.size() * (kObjectWork + kPushObjectWork));
    return 1;
}

// --- RunService ---

int m_isClient(lua_State* L) {
    lua_pushboolean(L, LuaVM::from(L)->context == ContextKind::Client);
    return 1;
}

int m_isServer(lua_State* L) {
    lua_pushboolean(L, LuaVM::from(L)->context == ContextKind::Server);
    return 1;
}

int m_isStudio(lua_State* L) {
    lua_pushboolean(L, false);
    return 1;
}

int m_isRunning(lua_State* L) {
    lua_pushboolean(L, true);
    return 1;
}

int m_bindToRenderStep(lua_State* L) {
    auto service = self<RunService>(L, "RunService");
    requireContext(L, ContextKind::Client, "BindToRenderStep can only be called from the client");
    std::string name(textArgument(L, 2));
    int priority = vm::checkInt(L, 3);
    luaL_checktype(L, 4, LUA_TFUNCTION);

    LuaVM* host = LuaVM::from(L);
    ScriptRenderBinding binding;
    binding.host = host;
    binding.function = host->refFunction(L, 4);
    binding.script = host->currentScript(L);
    binding.token = std::make_shared<SignalSlot>();
    binding.service = service;
    recordConnection(L, Connection(binding.token));
    service->bindToRenderStep(name, priority, std::move(binding));
    // The binding is inserted in priority order.
    vm::chargeWork(L, service->renderBindings.size() * kStepWork);
    return 0;
}

int m_unbindFromRenderStep(lua_State* L) {
    auto service = self<RunService>(L, "RunService");
    std::string name(textArgument(L, 2));
    size_t bindings = service->renderBindings.size();
    // The script's tokens of the removed bindings end too, so its connection list can shed them.
    for (const RunService::RenderBinding& binding : service->renderBindings) {
        if (binding.name != name) continue;
        if (const auto* call = binding.callback.target<ScriptRenderBinding>()) call->token->disconnect();
    }
    service->unbindFromRenderStep(name);
    vm::chargeWork(L, bindings * 2 * kStepWork);
    return 0;
}

// --- TextBox ---

int m_captureFocus(lua_State* L) {
    auto box = self<TextBox>(L, "TextBox");
    requireContext(L, ContextKind::Client, "CaptureFocus can only be called from a LocalScript");
    guarded(L, [&box] { guiCaptureFocus(*box); });
    return 0;
}

int m_releaseFocus(lua_State* L) {
    auto box = self<TextBox>(L, "TextBox");
    requireContext(L, ContextKind::Client, "ReleaseFocus can only be called from a LocalScript");
    guiReleaseFocus(*box, lua_toboolean(L, 2) != 0, nullptr);
    return 0;
}

int m_isFocused(lua_State* L) {
    auto box = self<TextBox>(L, "TextBox");
    lua_pushboolean(L, guiFocusedTextBox(LuaVM::from(L)->dataModel) == box);
    return 1;
}

void registerInputMethods() {
    methods("UserInputService", {{"IsKeyDown", m_isKeyDown},
                                 {"IsMouseButtonPressed", m_isMouseButtonPressed},
                                 {"GetMouseLocation", m_getMouseLocation},
                                 {"GetMouseDelta", m_getMouseDelta},
                                 {"GetKeysPressed", m_getKeysPressed}});
    methods("RunService", {{"IsClient", m_isClient},
                           {"IsServer", m_isServer},
                           {"IsStudio", m_isStudio},
                           {"IsRunning", m_isRunning},
                           {"BindToRenderStep", m_bindToRenderStep},
                           {"UnbindFromRenderStep", m_unbindFromRenderStep}});
    methods("TextBox", {{"CaptureFocus", m_captureFocus}, {"ReleaseFocus", m_releaseFocus}, {"IsFocused", m_isFocused}});
}

}  // namespace brivel
