#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/Instance.h"
#include "core/Signal.h"
#include "core/Value.h"

namespace brivel {

// Answers one invocation: success, the results, and the error text when it failed.
using InvokeReply = std::function<void(bool ok, std::vector<Value> results, std::string error)>;
// Handles one invocation with the call's arguments; answers through the reply, now or later.
using InvokeHandler = std::function<void(const std::vector<Value>& args, InvokeReply reply)>;

// Carries fires between the server's and the clients' scripts.
class RemoteEvent : public Instance {
public:
    RemoteEvent() : Instance("RemoteEvent") {}

    Signal OnServerEvent;  // (sending player, arguments...)
    Signal OnClientEvent;  // (arguments...)

protected:
    explicit RemoteEvent(const char* className) : Instance(className) {}
};

// A remote event whose fires to the server may be dropped or reordered on the way.
class UnreliableRemoteEvent : public RemoteEvent {
public:
    UnreliableRemoteEvent() : RemoteEvent("UnreliableRemoteEvent") {}
};

// Carries invocations between the server's and the clients' scripts.
class RemoteFunction : public Instance {
public:
    RemoteFunction() : Instance("RemoteFunction") {}

    InvokeHandler serverInvoke;  // the script member OnServerInvoke
    InvokeHandler clientInvoke;  // the script member OnClientInvoke
};

// Carries fires between scripts of the same context.
class BindableEvent : public Instance {
public:
    BindableEvent() : Instance("BindableEvent") {}

    Signal Event;  // (copies of the arguments)
};

// Carries invocations between scripts of the same context.
class BindableFunction : public Instance {
public:
    BindableFunction() : Instance("BindableFunction") {}

    InvokeHandler onInvoke;  // the script member OnInvoke
};

}  // namespace brivel
