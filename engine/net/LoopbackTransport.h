#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/Value.h"
#include "script/host/RemoteTransport.h"

namespace brivel {

class DataModel;

// The remote transport of a single-player game: both script contexts share one data model, and
// every call is copied and queued until the next flush, as if a network lay between them.
// Game thread only.
class LoopbackTransport : public RemoteTransport {
public:
    explicit LoopbackTransport(DataModel& dataModel);
    // Drops whatever is queued; the callbacks waiting in it are never called.
    ~LoopbackTransport() override;

    DataModel& dataModel;
    std::deque<std::function<void()>> queue;

    // The argument copies throw ScriptError "Tables nested too deeply to copy", queueing nothing.
    void fireServer(RemoteEvent& event, const std::vector<Value>& args) override;
    // Waits, re-checked every second flush, until the function has a server handler.
    void invokeServer(RemoteFunction& function, const std::vector<Value>& args, Callback callback) override;
    // As fireAllClients for the local player; nothing for any other.
    void fireClient(RemoteEvent& event, Player& player, const std::vector<Value>& args) override;
    void fireAllClients(RemoteEvent& event, const std::vector<Value>& args) override;
    // Fails at once with "Player is not connected" unless `player` is the local player.
    void invokeClient(RemoteFunction& function, Player& player, const std::vector<Value>& args,
                      Callback callback) override;
    // Runs the calls queued before it started; those queued meanwhile wait for the next flush.
    void flush();
    // The Players service's living local player, or null.
    std::shared_ptr<Player> localPlayer() const;

private:
    static std::vector<Value> copyArgs(const std::vector<Value>& args);
    // A reply that queues the copied results for the caller's callback.
    Callback replyTo(Callback callback);

    // Released on destruction, so that a handler replying afterwards queues nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brivel
