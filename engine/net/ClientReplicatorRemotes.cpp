// The remote-call half of the client replicator.
#include <algorithm>

#include "classes/Remotes.h"
#include "core/ClassRegistry.h"
#include "core/Format.h"
#include "core/ScriptError.h"
#include "net/ClientReplicator.h"
#include "net/Codec.h"
#include "net/Protocol.h"

namespace brivel {

namespace {
constexpr size_t kMaxArguments = 255;
}

void ClientReplicator::writeArgs(net::Writer& writer, const std::vector<Value>& args,
                                 const std::function<uint32_t(const Instance*)>& netIdOf) {
    if (args.size() > kMaxArguments) {
        throw ScriptError("too many arguments to send (max 255)");
    }
    writer.put(static_cast<uint8_t>(args.size()));
    for (const Value& arg : args) {
        writer.value(arg, netIdOf, 0);
    }
}

std::vector<Value> ClientReplicator::readArgs(net::Reader& reader,
                                              const std::function<std::shared_ptr<Instance>(uint32_t)>& resolve) {
    uint8_t count = reader.get<uint8_t>();
    std::vector<Value> args;
    args.reserve(std::min<size_t>(count, reader.remaining()));
    for (uint8_t i = 0; i < count; ++i) {
        args.push_back(reader.value(resolve, 0));
    }
    return args;
}

void ClientReplicator::fireServer(RemoteEvent& event, const std::vector<Value>& args) {
    if (event.netId == 0) {
        throw ScriptError("RemoteEvent " + event.getFullName() + " does not exist on the server");
    }
    net::Writer writer;
    writer.put(static_cast<uint8_t>(ClientMessage::FireServer));
    writer.put(event.netId);
    writeArgs(writer, args, netIdOf_);
    send(writer.bytes, !event.classInfo().isA("UnreliableRemoteEvent"));
}

void ClientReplicator::invokeServer(RemoteFunction& function, const std::vector<Value>& args, Callback callback) {
    if (function.netId == 0) {
        callback(false, {}, "RemoteFunction " + function.getFullName() + " does not exist on the server");
        return;
    }
    uint32_t callId = nextCallId++;
    net::Writer writer;
    writer.put(static_cast<uint8_t>(ClientMessage::InvokeServer));
    writer.put(function.netId);
    writer.put(callId);
    writeArgs(writer, args, netIdOf_);  // a throw leaves no callback waiting
    pendingInvokes[callId] = std::move(callback);
    send(writer.bytes, true);
}

void ClientReplicator::fireClient(RemoteEvent&, Player&, const std::vector<Value>&) {
    throw ScriptError("FireClient can only be called from the server");
}

void ClientReplicator::fireAllClients(RemoteEvent&, const std::vector<Value>&) {
    throw ScriptError("FireAllClients can only be called from the server");
}

void ClientReplicator::invokeClient(RemoteFunction&, Player&, const std::vector<Value>&, Callback callback) {
    callback(false, {}, "InvokeClient can only be called from the server");
}

void ClientReplicator::sendResult(uint32_t callId, bool ok, const std::vector<Value>& results,
                                  const std::string& error) {
    net::Writer writer;
    writer.put(static_cast<uint8_t>(ClientMessage::InvokeResult));
    writer.put(callId);
    writer.put(static_cast<uint8_t>(ok ? 1 : 0));
    if (ok) {
        writeArgs(writer, results, netIdOf_);
    } else {
        writer.str(error);
    }
    send(writer.bytes, true);
}

void ClientReplicator::handleFireClient(net::Reader& reader) {
    auto event = std::dynamic_pointer_cast<RemoteEvent>(byNetId(reader.get<uint32_t>()));
    std::vector<Value> args = readArgs(reader, resolveArgument_);
    if (event) {
        event->OnClientEvent.fire(args);
    }
}

void ClientReplicator::handleInvokeClient(net::Reader& reader) {
    auto function = std::dynamic_pointer_cast<RemoteFunction>(byNetId(reader.get<uint32_t>()));
    uint32_t callId = reader.get<uint32_t>();
    std::vector<Value> args = readArgs(reader, resolveArgument_);
    if (!function || !function->clientInvoke) {
        sendResult(callId, false, {}, "OnClientInvoke is not set");
        return;
    }
    InvokeHandler handler = function->clientInvoke;  // the handler may replace itself
    std::weak_ptr<bool> alive = alive_;
    handler(args, [this, alive, callId](bool ok, std::vector<Value> results, std::string error) {
        if (alive.expired()) {
            return;
        }
        try {
            sendResult(callId, ok, results, error);
        } catch (const std::exception& e) {
            // Results that cannot be sent still answer the server, with the reason.
            sendResult(callId, false, {}, e.what());
        }
    });
}

void ClientReplicator::handleInvokeServerResult(net::Reader& reader) {
    reader.need(5);
    uint32_t callId = reader.get<uint32_t>();
    uint8_t ok = reader.get<uint8_t>();
    std::vector<Value> results;
    std::string error;
    if (ok == 0) {
        error = reader.str();
    } else {
        results = readArgs(reader, resolveArgument_);
    }
    auto it = pendingInvokes.find(callId);
    if (it == pendingInvokes.end()) {
        return;
    }
    Callback callback = std::move(it->second);
    pendingInvokes.erase(it);
    callback(ok != 0, std::move(results), std::move(error));
}

}  // namespace brivel
