#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/Value.h"

namespace brivel {

class Player;
class RemoteEvent;
class RemoteFunction;

// The channel of remote events and functions between the server's and the clients' scripts.
// The session gives the data model one (in-process loopback, or the replicator of a game server
// connection). Game thread only. Callers keep ownership of the argument vectors, so an
// implementation copies what it keeps.
class RemoteTransport {
public:
    // The answer to one invocation: success, the results, and the error text when it failed.
    // Called at most once, during the call or later on the game thread.
    using Callback = std::function<void(bool ok, std::vector<Value> results, std::string error)>;

    virtual ~RemoteTransport() = default;
    // Delivers the event's OnServerEvent on the server side; returns without waiting.
    virtual void fireServer(RemoteEvent& event, const std::vector<Value>& args) = 0;
    // Calls the function's server handler; the answer arrives through `callback`.
    virtual void invokeServer(RemoteFunction& function, const std::vector<Value>& args, Callback callback) = 0;
    // Delivers the event's OnClientEvent to one player.
    virtual void fireClient(RemoteEvent& event, Player& player, const std::vector<Value>& args) = 0;
    // Delivers the event's OnClientEvent to every player.
    virtual void fireAllClients(RemoteEvent& event, const std::vector<Value>& args) = 0;
    // Calls the function's client handler of one player; the answer arrives through `callback`.
    virtual void invokeClient(RemoteFunction& function, Player& player, const std::vector<Value>& args,
                              Callback callback) = 0;
};

}  // namespace brivel
