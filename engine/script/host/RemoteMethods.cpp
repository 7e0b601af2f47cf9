// Remote and bindable calls: fires and invocations across the client/server boundary through the
// data model's transport, or within one context, and the wait for an invocation's answer.

#include "script/host/RemoteMethods.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "classes/Player.h"
#include "core/DataModel.h"
#include "core/ScriptError.h"
#include "script/host/InstanceApi.h"
#include "script/host/RemoteTransport.h"
#include "script/host/WorkBudget.h"
#include "script/vm/Errors.h"
#include "script/vm/Threads.h"

namespace brivel {

namespace {

// One invocation, shared by the waiting method and its reply.
struct PendingInvoke {
    int done = 0;  // 1 once the answer came before the thread yielded
    bool ok = true;
    std::vector<Value> results;
    std::string errorText;
    bool yielded = false;
    // Keeps the waiting thread referenced, so its address never names another thread.
    std::shared_ptr<LuaVM::FnRef> thread;
};

// Throws ScriptError for tables too deep or too large to copy.
std::vector<Value> deepCopyArgs(const std::vector<Value>& args) {
    std::vector<Value> copies;
    copies.reserve(args.size());
    for (const Value& arg : args) copies.push_back(deepCopy(arg, 0));
    return copies;
}

// The arguments from `first` to the top as values of their own. Converting already makes new
// tables, so the conversion is the copy. Of deepCopy's limits only the size can be reached (the
// conversion's depth limit is the tighter); it is checked once every argument has converted,
// so a table the conversion refuses is reported first. The conversion's work is charged, and left
// in `work` for the callers that go over the values again.
std::vector<Value> captureArgs(lua_State* L, int first, size_t& work) {
    LuaVM* host = LuaVM::from(L);
    int top = lua_gettop(L);
    std::vector<Value> args;
    if (top >= first) args.reserve(static_cast<size_t>(top - first + 1));
    bool tooLarge = false;
    work = 0;
    for (int i = first; i <= top; ++i) {
        LuaVM::ConversionWork made;
        args.push_back(host->toValue(L, i, made));
        tooLarge = tooLarge || made.entries > kMaxCopyEntries;
        work += kStepWork + made.entries * kStepWork + made.bytes * kByteWork;
    }
    vm::chargeWork(L, work);
    if (tooLarge) raise(L, kTooLargeToCopy);
    return args;
}

std::shared_ptr<Player> playerArgument(lua_State* L, const char* method) {
    std::shared_ptr<Player> player = std::dynamic_pointer_cast<Player>(LuaVM::toInstance(L, 2));
    if (!player) raise(L, std::string(method) + ": player argument must be a Player object");
    return player;
}

RemoteTransport& transport(lua_State* L) {
    RemoteTransport* transport = LuaVM::from(L)->dataModel.remoteTransport;
    if (transport == nullptr) raise(L, "Remote communication is unavailable");
    return *transport;
}

}  // namespace

int finishInvoke(lua_State* L, const InvokeStarter& starter) {
    LuaVM* host = LuaVM::from(L);
    std::shared_ptr<bool> alive = host->alive;
    auto pending = std::make_shared<PendingInvoke>();
    InvokeReply reply = [host, alive, thread = L, pending](bool ok, std::vector<Value> results, std::string error) {
        if (!*alive) return;
        std::vector<Value> copies;
        try {
            copies = deepCopyArgs(results);
        } catch (const ScriptError& failure) {
            ok = false;
            error = failure.what();
        }
        if (pending->yielded) {
            std::shared_ptr<LuaVM::FnRef> anchor = std::move(pending->thread);
            host->resumeWith(thread, ok, copies, error);
            return;
        }
        pending->done = 1;
        pending->ok = ok;
        pending->results = std::move(copies);
        pending->errorText = std::move(error);
    };
    guarded(L, [&] { starter(std::move(reply)); });

    if (pending->done == 1) {
        if (!pending->ok) vm::raiseRaw(L, pending->errorText);
        int count = static_cast<int>(pending->results.size());
        if (!lua_checkstack(L, count)) raise(L, "too many results to unpack");
        size_t work = 0;
        for (const Value& value : pending->results) {
            host->pushValue(L, value);
            work += kStepWork + valueWork(value);
        }
        // Converted from the handler's thread, copied, and pushed.
        vm::chargeWork(L, work * 3);
        return count;
    }
    // A thread that cannot yield fails here, and the answer, whenever it comes, is dropped: the
    // thread will have moved on, maybe into another wait.
    if (!vm::isYieldable(L)) return host->yieldForResult(L);
    pending->yielded = true;
    pending->thread = refThread(L);
    return host->yieldForResult(L);
}

int m_fireServer(lua_State* L) {
    auto event = self<RemoteEvent>(L, "RemoteEvent");
    requireContext(L, ContextKind::Client, "FireServer can only be called from the client");
    RemoteTransport& remote = transport(L);
    size_t work = 0;
    std::vector<Value> copies = captureArgs(L, 2, work);
    guarded(L, [&] { remote.fireServer(*event, copies); });
    // The transport copies them again.
    vm::chargeWork(L, work);
    return 0;
}

int m_fireClient(lua_State* L) {
    auto event = self<RemoteEvent>(L, "RemoteEvent");
    requireContext(L, ContextKind::Server, "FireClient can only be called from the server");
    std::shared_ptr<Player> player = playerArgument(L, "FireClient");
    RemoteTransport& remote = transport(L);
    size_t work = 0;
    std::vector<Value> copies = captureArgs(L, 3, work);
    guarded(L, [&] { remote.fireClient(*event, *player, copies); });
    vm::chargeWork(L, work);
    return 0;
}

int m_fireAllClients(lua_State* L) {
    auto event = self<RemoteEvent>(L, "RemoteEvent");
    requireContext(L, ContextKind::Server, "FireAllClients can only be called from the server");
    RemoteTransport& remote = transport(L);
    size_t work = 0;
    std::vector<Value> copies = captureArgs(L, 2, work);
    guarded(L, [&] { remote.fireAllClients(*event, copies); });
    vm::chargeWork(L, work);
    return 0;
}

int m_invokeServer(lua_State* L) {
    auto function = self<RemoteFunction>(L, "RemoteFunction");
    requireContext(L, ContextKind::Client, "InvokeServer can only be called from the client");
    size_t work = 0;
    std::vector<Value> copies = captureArgs(L, 2, work);
    // The transport copies them again, and makes the invocation.
    vm::chargeWork(L, work + kObjectWork);
    RemoteTransport* remote = &transport(L);
    return finishInvoke(L, [remote, function, args = std::move(copies)](InvokeReply reply) {
        remote->invokeServer(*function, args, std::move(reply));
    });
}

int m_invokeClient(lua_State* L) {
    auto function = self<RemoteFunction>(L, "RemoteFunction");
    requireContext(L, ContextKind::Server, "InvokeClient can only be called from the server");
    std::shared_ptr<Player> player = playerArgument(L, "InvokeClient");
    size_t work = 0;
    std::vector<Value> copies = captureArgs(L, 3, work);
    vm::chargeWork(L, work + kObjectWork);
    RemoteTransport* remote = &transport(L);
    return finishInvoke(L, [remote, function, player, args = std::move(copies)](InvokeReply reply) {
        remote->invokeClient(*function, *player, args, std::move(reply));
    });
}

int m_bindableFire(lua_State* L) {
    auto event = self<BindableEvent>(L, "BindableEvent");
    size_t work = 0;
    std::vector<Value> copies = captureArgs(L, 2, work);
    // Each handler runs in a thread of its own, given every value anew.
    vm::chargeWork(L, event->Event.slotCount() * (kObjectWork + work));
    event->Event.fire(copies);
    return 0;
}

int m_bindableInvoke(lua_State* L) {
    auto function = self<BindableFunction>(L, "BindableFunction");
    if (!function->onInvoke) raise(L, "BindableFunction.OnInvoke is not set");
    size_t work = 0;
    std::vector<Value> copies = captureArgs(L, 2, work);
    // The handler's thread, given every value anew, and the reply.
    vm::chargeWork(L, 2 * kObjectWork + work);
    return finishInvoke(L, [handler = function->onInvoke, args = std::move(copies)](InvokeReply reply) {
        handler(args, std::move(reply));
    });
}

void registerRemoteMethods() {
    methods("RemoteEvent",
            {{"FireServer", m_fireServer}, {"FireClient", m_fireClient}, {"FireAllClients", m_fireAllClients}});
    yieldingMethods("RemoteFunction", {{"InvokeServer", m_invokeServer}, {"InvokeClient", m_invokeClient}});
    methods("BindableEvent", {{"Fire", m_bindableFire}});
    yieldingMethods("BindableFunction", {{"Invoke", m_bindableInvoke}});
}

}  // namespace brivel
