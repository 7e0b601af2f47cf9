#pragma once

// Helpers shared by the script-facing bindings, and the payloads of the engine-object userdata.

#include <memory>
#include <string>
#include <vector>

#include "core/Signal.h"

struct lua_State;

namespace brivel {

class Instance;
struct EnumType;

// Payload of an Instance userdata: holds the instance alive until Luau collects the userdata.
struct InstanceUD {
    std::shared_ptr<Instance> instance;
};

// Payload of a signal userdata: the owner keeps the signal alive; `name` is the member the script read.
struct SignalUD {
    std::shared_ptr<Instance> owner;
    Signal* signal = nullptr;
    std::string name;
};

// Payload of an enum item userdata; one per item and host.
struct EnumItemUD {
    const EnumType* type = nullptr;
    int value = 0;
};

// Payload of a connection userdata.
struct ConnectionUD {
    Connection connection;
};

// With the metatable on top of the stack: sets "__type" and locks it ("__metatable"), then pops it
// and installs it for every userdata of `tag`.
void finishMetatable(lua_State* L, int tag, const char* typeName);
// Pushes the value interned under `address` in the registry table keyed by `cacheKey` (made on
// first use, strong values); the first time, `make(L, context)` pushes a new value, which is kept.
void pushInterned(lua_State* L, const void* cacheKey, const void* address, void (*make)(lua_State* L, const void* context),
                  const void* context);
// Appends the connection to a list of held connections, first sweeping the list of disconnected
// entries whenever its length has reached a power of two (from 64 on).
void keepConnection(std::vector<Connection>& list, Connection connection);
// Raises `message` at the calling script's line; percent signs are not interpreted.
[[noreturn]] void raise(lua_State* L, const std::string& message);
// Argument `n` as a string (numbers converted); Luau's argument error otherwise. A long one reads
// the deadline's clock (textArgument in WorkBudget.h).
const char* argString(lua_State* L, int n);

}  // namespace brivel
