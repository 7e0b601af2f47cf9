// Signals and connections as scripts see them: Connect, Once, Wait, Connected, Disconnect.

#include <string>

#include <lua.hpp>

#include "script/host/DataTypeSupport.h"
#include "script/host/InstanceApi.h"
#include "script/host/WorkBudget.h"
#include "script/vm/Errors.h"
#include "script/vm/MemoryGrace.h"
#include "script/vm/TaggedUserdata.h"
#include "script/vm/Threads.h"
#include "script/vm/VmState.h"

namespace brivel {

namespace {

SignalUD& checkSignal(lua_State* L) { return *datatypes::check<SignalUD>(L, 1, TagSignal); }
ConnectionUD& checkConnection(lua_State* L) { return *datatypes::check<ConnectionUD>(L, 1, TagConnection); }

// Runs a connected Luau function in a new thread of its script for one firing.
void runHandler(LuaVM* host, const std::shared_ptr<LuaVM::FnRef>& function, const std::shared_ptr<ScriptState>& record,
                const std::vector<Value>& args) {
    if (!*function->alive) return;
    if (record && !record->alive) return;
    lua_State* thread = host->newThread(record);
    {
        vm::MemoryGrace grace(*vm::VmState::from(thread));
        lua_checkstack(thread, static_cast<int>(args.size()) + 2);
        LuaVM::pushRef(thread, function->ref);
        for (const Value& arg : args) host->pushValue(thread, arg);
    }
    host->resume(thread, static_cast<int>(args.size()));
}

int connectImpl(lua_State* L, bool once) {
    SignalUD& signal = checkSignal(L);
    if (lua_type(L, 2) != LUA_TFUNCTION) vm::raiseTypeError(L, 2, "function");
    LuaVM* host = LuaVM::from(L);
    std::shared_ptr<LuaVM::FnRef> function = host->refFunction(L, 2);
    std::shared_ptr<ScriptState> record = host->currentScript(L);
    Connection connection = signal.signal->add(
        [host, function, record](const std::vector<Value>& args) { runHandler(host, function, record, args); }, once);
    recordConnection(L, connection);
    vm::newUserdata<ConnectionUD>(L, TagConnection, ConnectionUD{connection});
    vm::chargeWork(L, kObjectWork);
    return 1;
}

int sig_connect(lua_State* L) { return connectImpl(L, false); }
int sig_once(lua_State* L) { return connectImpl(L, true); }

int sig_wait(lua_State* L) {
    SignalUD& signal = checkSignal(L);
    LuaVM* host = LuaVM::from(L);
    std::shared_ptr<bool> hostAlive = host->alive;
    lua_State* thread = L;
    // The slot keeps the thread referenced, so its address never names another thread.
    std::shared_ptr<LuaVM::FnRef> keep = refThread(L);
    Connection connection = signal.signal->add(
        [host, hostAlive, thread, keep](const std::vector<Value>& args) {
            if (*hostAlive) host->resumeWith(thread, true, args, "");
        },
        true);
    recordConnection(L, connection);
    vm::chargeWork(L, kObjectWork);
    return host->yieldForResult(L);
}

// Upvalues: Connect, Once, Wait.
int sig_index(lua_State* L) {
    checkSignal(L);
    std::string_view key = datatypes::memberKey(L, 2);
    if (key == "Connect" || key == "connect") {
        lua_pushvalue(L, lua_upvalueindex(1));
    } else if (key == "Once") {
        lua_pushvalue(L, lua_upvalueindex(2));
    } else if (key == "Wait" || key == "wait") {
        lua_pushvalue(L, lua_upvalueindex(3));
    } else {
        datatypes::memberError(L, key, "ZEPScriptSignal");
    }
    return 1;
}

int sig_tostring(lua_State* L) {
    std::string text = "Signal " + checkSignal(L).name;
    lua_pushlstring(L, text.data(), text.size());
    vm::chargeWork(L, text.size() * 2 * kByteWork);
    return 1;
}

int conn_disconnect(lua_State* L) {
    checkConnection(L).connection.disconnect();
    return 0;
}

// Upvalue: Disconnect.
int conn_index(lua_State* L) {
    ConnectionUD& connection = checkConnection(L);
    std::string_view key = datatypes::memberKey(L, 2);
    if (key == "Connected") {
        lua_pushboolean(L, connection.connection.connected());
    } else if (key == "Disconnect" || key == "disconnect") {
        lua_pushvalue(L, lua_upvalueindex(1));
    } else {
        datatypes::memberError(L, key, "ZEPScriptConnection");
    }
    return 1;
}

}  // namespace

void recordConnection(lua_State* L, const Connection& connection) {
    std::shared_ptr<ScriptState> record = LuaVM::from(L)->currentScript(L);
    if (record) keepConnection(record->connections, connection);
}

void keepConnection(std::vector<Connection>& list, Connection connection) {
    constexpr size_t kSweepFrom = 64;
    size_t size = list.size();
    if (size >= kSweepFrom && (size & (size - 1)) == 0) {
        std::erase_if(list, [](const Connection& held) { return !held.connected(); });
    }
    list.push_back(std::move(connection));
}

std::shared_ptr<LuaVM::FnRef> refThread(lua_State* L) {
    lua_pushthread(L);
    std::shared_ptr<LuaVM::FnRef> ref = LuaVM::from(L)->refFunction(L, -1);
    lua_pop(L, 1);
    return ref;
}

void registerSignalApi(lua_State* L) {
    vm::nameFunction(sig_connect, "Connect");
    vm::nameFunction(sig_once, "Once");
    vm::nameFunction(sig_wait, "Wait");
    vm::nameFunction(sig_index, "__index");
    vm::nameFunction(sig_tostring, "__tostring");
    vm::nameFunction(conn_index, "__index");
    vm::nameFunction(conn_disconnect, "Disconnect");

    lua_newtable(L);
    lua_pushcfunction(L, sig_connect);
    lua_pushcfunction(L, sig_once);
    vm::pushYieldingFunction(L, sig_wait);
    lua_pushcclosure(L, sig_index, 3);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, sig_tostring);
    lua_setfield(L, -2, "__tostring");
    finishMetatable(L, TagSignal, "ZEPScriptSignal");

    lua_newtable(L);
    lua_pushcfunction(L, conn_disconnect);
    lua_pushcclosure(L, conn_index, 1);
    lua_setfield(L, -2, "__index");
    finishMetatable(L, TagConnection, "ZEPScriptConnection");
    datatypes::addNamecallCheck(L, TagConnection, {"Disconnect", "disconnect"}, "ZEPScriptConnection");
}

}  // namespace brivel
