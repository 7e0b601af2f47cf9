#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Value.h"
#include "script/host/RemoteTransport.h"

namespace brivel {

class DataModel;
class Instance;

namespace net {
struct Reader;
struct Writer;
}  // namespace net

// Most instances and properties that may wait for a net id that has not arrived yet; a server
// that parks more has its connection ended.
constexpr size_t kMaxPendingEntries = 1 << 18;

// The client's half of replication with a game server: applies the server's messages to the
// local data model, sends Hello, the character state and the answers the server asks for, and is
// the data model's remote transport while the game runs on the server. Game thread only.
class ClientReplicator : public RemoteTransport {
public:
    using SendFunction = std::function<void(const std::vector<uint8_t>& bytes, bool reliable)>;

    // Sends nothing yet.
    ClientReplicator(DataModel& dataModel, SendFunction send);
    // Drops the waiting invoke callbacks uncalled; leaves the data model's transport pointer.
    ~ClientReplicator() override;

    // Called with the server's reason when it kicks this client; the connection stays open.
    std::function<void(const std::string& reason)> onKicked;
    // Called at the end of handling Loaded.
    std::function<void()> onLoaded;
    // Called once with a readable reason when the server sent a malformed or unexpected message;
    // the owner ends the connection. Later messages are ignored.
    std::function<void(const std::string& reason)> onProtocolError;

    DataModel& dataModel;
    SendFunction send;
    // Every instance a Create named, by net id; holds it alive.
    std::unordered_map<uint32_t, std::shared_ptr<Instance>> instances;
    // Properties waiting for the instance of a net id: (target, property name), in parking order.
    std::unordered_map<uint32_t, std::vector<std::pair<std::weak_ptr<Instance>, std::string>>> pendingReferences;
    // Instances waiting for their parent, by the parent's net id: (child, child's net id).
    std::unordered_map<uint32_t, std::vector<std::pair<std::weak_ptr<Instance>, uint32_t>>> pendingParents;
    // The parent id each waiting child waits for now; an entry above counts only while it matches.
    std::unordered_map<uint32_t, uint32_t> pendingParentOf;
    // InvokeServer callbacks by call id, waiting for their result.
    std::map<uint32_t, Callback> pendingInvokes;
    uint32_t nextCallId = 1;
    bool loaded = false;
    int64_t userId = 0;
    double stateTimer = 0;
    uint32_t localPlayerId = 0;
    // Why the server's messages stopped being handled; empty while all is well.
    std::string protocolError;

    // 0xFFFFFFFF for null and for an instance without a net id; 0 for the data model.
    uint32_t netIdOf(const Instance* instance) const;
    // The instance a Create named with that id, or null (also for 0).
    std::shared_ptr<Instance> byNetId(uint32_t netId) const;
    // Sends Hello reliably.
    void sendHello(const std::string& joinToken, int64_t gameId, int32_t placeVersion);
    // Handles one received message.
    void handleMessage(const uint8_t* data, size_t size);
    // Sends the local character's state at most once per 0.05 s of frame time.
    void update(double dt);

    // Remote calls from the client's scripts. Throws ScriptError "RemoteEvent <full name> does
    // not exist on the server" for an event the server never sent, and the argument encoding's
    // errors.
    void fireServer(RemoteEvent& event, const std::vector<Value>& args) override;
    // Answers at once with failure for a function the server never sent; otherwise the answer
    // comes with the server's result. Encoding errors are thrown and leave no callback waiting.
    void invokeServer(RemoteFunction& function, const std::vector<Value>& args, Callback callback) override;
    // Throws ScriptError: server only.
    void fireClient(RemoteEvent& event, Player& player, const std::vector<Value>& args) override;
    // Throws ScriptError: server only.
    void fireAllClients(RemoteEvent& event, const std::vector<Value>& args) override;
    // Answers at once with failure: server only.
    void invokeClient(RemoteFunction& function, Player& player, const std::vector<Value>& args,
                      Callback callback) override;
    // Sends the answer to the server's InvokeClient `callId`.
    void sendResult(uint32_t callId, bool ok, const std::vector<Value>& results, const std::string& error);

    // A u8 count and the values. Throws ScriptError "too many arguments to send (max 255)"
    // before writing anything, and the value encoding's errors.
    static void writeArgs(net::Writer& writer, const std::vector<Value>& args,
                          const std::function<uint32_t(const Instance*)>& netIdOf);
    static std::vector<Value> readArgs(net::Reader& reader,
                                       const std::function<std::shared_ptr<Instance>(uint32_t)>& resolve);

private:
    void dispatch(uint8_t kind, net::Reader& reader);
    void fail(const std::string& reason);
    void handleWelcome(net::Reader& reader);
    void handleCreate(net::Reader& reader);
    void handleDestroy(net::Reader& reader);
    void handleTransforms(net::Reader& reader);
    void handleLoaded();
    void handleFireClient(net::Reader& reader);
    void handleInvokeClient(net::Reader& reader);
    void handleInvokeServerResult(net::Reader& reader);
    void applyProps(Instance& instance, net::Reader& reader);
    void applyProp(Instance& instance, const std::string& name, const Value& value);
    void setParent(Instance& instance, uint32_t parentId);
    void resolvePending(uint32_t netId);
    void forget(Instance& instance);
    void countPending();
    // The data model for 0, else as byNetId.
    std::shared_ptr<Instance> resolveNetId(uint32_t netId) const;

    std::function<uint32_t(const Instance*)> netIdOf_;
    std::function<std::shared_ptr<Instance>(uint32_t)> resolveArgument_;
    size_t pendingReferenceCount_ = 0;
    size_t pendingParentCount_ = 0;
    // Cleared on destruction, so that a reply handed to a script after that sends nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brivel
