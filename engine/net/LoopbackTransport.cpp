#include "net/LoopbackTransport.h"

#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/Remotes.h"
#include "core/DataModel.h"

namespace brivel {

namespace {

// The arguments a server handler sees: the calling player (nil when gone), then the copies.
std::vector<Value> withPlayer(const std::shared_ptr<Player>& player, const std::vector<Value>& copies) {
    std::vector<Value> args;
    args.reserve(copies.size() + 1);
    args.push_back(player ? Value(player) : Value());
    args.insert(args.end(), copies.begin(), copies.end());
    return args;
}

std::shared_ptr<RemoteEvent> shared(RemoteEvent& event) {
    return std::static_pointer_cast<RemoteEvent>(event.shared_from_this());
}

std::shared_ptr<RemoteFunction> shared(RemoteFunction& function) {
    return std::static_pointer_cast<RemoteFunction>(function.shared_from_this());
}

}  // namespace

LoopbackTransport::LoopbackTransport(DataModel& model) : dataModel(model) {}

LoopbackTransport::~LoopbackTransport() = default;

std::vector<Value> LoopbackTransport::copyArgs(const std::vector<Value>& args) {
    std::vector<Value> copies;
    copies.reserve(args.size());
    for (const Value& arg : args) {
        copies.push_back(deepCopy(arg, 0));
    }
    return copies;
}

std::shared_ptr<Player> LoopbackTransport::localPlayer() const {
    Players* players = dataModel.players();
    return players ? players->LocalPlayer.lock() : nullptr;
}

void LoopbackTransport::fireServer(RemoteEvent& event, const std::vector<Value>& args) {
    std::shared_ptr<Player> player = localPlayer();
    std::vector<Value> copies = copyArgs(args);
    queue.push_back([target = shared(event), player, copies = std::move(copies)]() {
        target->OnServerEvent.fire(withPlayer(player, copies));
    });
}

void LoopbackTransport::fireAllClients(RemoteEvent& event, const std::vector<Value>& args) {
    std::vector<Value> copies = copyArgs(args);
    queue.push_back([target = shared(event), copies = std::move(copies)]() { target->OnClientEvent.fire(copies); });
}

void LoopbackTransport::fireClient(RemoteEvent& event, Player& player, const std::vector<Value>& args) {
    if (localPlayer().get() == &player) {
        fireAllClients(event, args);
    }
}

RemoteTransport::Callback LoopbackTransport::replyTo(Callback callback) {
    std::weak_ptr<bool> alive = alive_;
    return [this, alive, callback = std::move(callback)](bool ok, std::vector<Value> results, std::string error) {
        if (alive.expired()) {
            return;  // the transport is gone; so is every caller waiting on it
        }
        std::vector<Value> copies = copyArgs(results);
        queue.push_back([callback, ok, copies = std::move(copies), error = std::move(error)]() {
            callback(ok, copies, error);
        });
    };
}

void LoopbackTransport::invokeServer(RemoteFunction& function, const std::vector<Value>& args, Callback callback) {
    std::shared_ptr<Player> player = localPlayer();
    std::vector<Value> copies = copyArgs(args);
    queue.push_back([this, target = shared(function), player, copies = std::move(copies),
                     callback = std::move(callback)]() mutable {
        if (!target->serverInvoke) {
            queue.push_back([this, target, copies = std::move(copies), callback = std::move(callback)]() mutable {
                invokeServer(*target, copies, std::move(callback));
            });
            return;
        }
        InvokeHandler handler = target->serverInvoke;
        handler(withPlayer(player, copies), replyTo(std::move(callback)));
    });
}

void LoopbackTransport::invokeClient(RemoteFunction& function, Player& player, const std::vector<Value>& args,
                                     Callback callback) {
    std::shared_ptr<Player> local = localPlayer();
    if (!local || local.get() != &player) {
        callback(false, {}, "Player is not connected");
        return;
    }
    std::vector<Value> copies = copyArgs(args);
    queue.push_back([this, target = shared(function), copies = std::move(copies), callback = std::move(callback)]() {
        if (!target->clientInvoke) {
            callback(false, {}, "OnClientInvoke is not set");
            return;
        }
        InvokeHandler handler = target->clientInvoke;
        handler(copies, replyTo(callback));
    });
}

void LoopbackTransport::flush() {
    size_t count = queue.size();
    for (size_t i = 0; i < count && !queue.empty(); ++i) {
        std::function<void()> closure = std::move(queue.front());
        queue.pop_front();
        closure();
    }
}

}  // namespace brivel
