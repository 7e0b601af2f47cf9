#include "net/ClientReplicator.h"

#include <chrono>
#include <cmath>

#include "classes/Humanoid.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/ValueObjects.h"
#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/Coercion.h"
#include "core/DataModel.h"
#include "core/Format.h"
#include "core/Instance.h"
#include "core/Log.h"
#include "core/ScriptError.h"
#include "net/Codec.h"
#include "net/Protocol.h"

namespace brivel {

namespace {

constexpr double kStateInterval = 0.05;

void debugLine(const std::string& line) {
    Log::write(LogLevel::Debug, "Net", line);
}

double unixSeconds() {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    return static_cast<double>(micros) / 1000000.0;
}

// The local character's "HumanoidRootPart", or null when any link is missing.
std::shared_ptr<BasePart> localRootPart(DataModel& dataModel, std::shared_ptr<Model>* characterOut = nullptr) {
    Players* players = dataModel.players();
    if (!players) {
        return nullptr;
    }
    std::shared_ptr<Player> player = players->LocalPlayer.lock();
    if (!player) {
        return nullptr;
    }
    std::shared_ptr<Model> character = player->character();
    if (!character) {
        return nullptr;
    }
    if (characterOut) {
        *characterOut = character;
    }
    return std::dynamic_pointer_cast<BasePart>(character->findFirstChild("HumanoidRootPart"));
}

}  // namespace

ClientReplicator::ClientReplicator(DataModel& model, SendFunction sendFunction)
    : dataModel(model), send(std::move(sendFunction)) {
    netIdOf_ = [this](const Instance* instance) { return netIdOf(instance); };
    resolveArgument_ = [this](uint32_t netId) { return resolveNetId(netId); };
}

ClientReplicator::~ClientReplicator() {
    *alive_ = false;
    // What the server left outside the tree (waiting for a parent, or taken out of it) is let go
    // here; references among such instances must not keep them alive once this map is gone.
    for (const auto& entry : instances) {
        const std::shared_ptr<Instance>& instance = entry.second;
        if (!instance || instance->dataModel() == &dataModel) continue;
        if (auto* value = dynamic_cast<ObjectValue*>(instance.get())) value->release();
        for (const std::shared_ptr<Instance>& descendant : instance->getDescendants())
            if (auto* value = dynamic_cast<ObjectValue*>(descendant.get())) value->release();
    }
}

uint32_t ClientReplicator::netIdOf(const Instance* instance) const {
    if (!instance) {
        return net::kNoNetId;
    }
    if (instance == &dataModel) {
        return kDataModelNetId;
    }
    return instance->netId != 0 ? instance->netId : net::kNoNetId;
}

std::shared_ptr<Instance> ClientReplicator::byNetId(uint32_t netId) const {
    auto it = instances.find(netId);
    return it != instances.end() ? it->second : nullptr;
}

std::shared_ptr<Instance> ClientReplicator::resolveNetId(uint32_t netId) const {
    if (netId == kDataModelNetId) {
        return dataModel.shared_from_this();
    }
    return byNetId(netId);
}

void ClientReplicator::sendHello(const std::string& joinToken, int64_t gameId, int32_t placeVersion) {
    net::Writer writer;
    writer.put(static_cast<uint8_t>(ClientMessage::Hello));
    writer.put(kProtocolVersion);
    writer.str(joinToken);
    writer.put(gameId);
    writer.put(placeVersion);
    writer.str(kClientVersion);
    send(writer.bytes, true);
}

void ClientReplicator::fail(const std::string& reason) {
    if (!protocolError.empty()) {
        return;
    }
    protocolError = reason;
    if (onProtocolError) {
        onProtocolError(reason);
    }
}

void ClientReplicator::handleMessage(const uint8_t* data, size_t size) {
    if (size == 0 || !protocolError.empty()) {
        return;
    }
    uint8_t kind = data[0];
    if (kind < static_cast<uint8_t>(ServerMessage::Welcome) || kind > static_cast<uint8_t>(ServerMessage::Loaded)) {
        Log::write(LogLevel::Warn, "Net", "Unknown server message");
        fail(format("The game server sent an unknown message (kind %u)", static_cast<unsigned>(kind)));
        return;
    }
    net::Reader reader(data + 1, data + size);
    try {
        dispatch(kind, reader);
    } catch (const net::DecodeError& error) {
        Log::write(LogLevel::Warn, "Net", format("Dropped malformed server message: %s", error.what()));
        fail(format("The game server sent a malformed message (%s)", error.what()));
    }
}

void ClientReplicator::dispatch(uint8_t kind, net::Reader& reader) {
    switch (static_cast<ServerMessage>(kind)) {
    case ServerMessage::Welcome:
        handleWelcome(reader);
        break;
    case ServerMessage::Create:
        handleCreate(reader);
        break;
    case ServerMessage::SetProperties: {
        std::shared_ptr<Instance> instance = byNetId(reader.get<uint32_t>());
        if (instance) {
            applyProps(*instance, reader);
        }
        break;
    }
    case ServerMessage::Reparent: {
        uint32_t netId = reader.get<uint32_t>();
        uint32_t parentId = reader.get<uint32_t>();
        std::shared_ptr<Instance> instance = byNetId(netId);
        if (instance && !instance->classInfo().isService) {
            setParent(*instance, parentId);
        }
        break;
    }
    case ServerMessage::Destroy:
        handleDestroy(reader);
        break;
    case ServerMessage::FireClient:
        handleFireClient(reader);
        break;
    case ServerMessage::InvokeClient:
        handleInvokeClient(reader);
        break;
    case ServerMessage::InvokeServerResult:
        handleInvokeServerResult(reader);
        break;
    case ServerMessage::Transforms:
        handleTransforms(reader);
        break;
    case ServerMessage::Ping: {
        int64_t value = reader.get<int64_t>();
        net::Writer writer;
        writer.put(static_cast<uint8_t>(ClientMessage::Pong));
        writer.put(value);
        send(writer.bytes, true);
        break;
    }
    case ServerMessage::Kick: {
        std::string reason = reader.str();
        Log::write(LogLevel::Warn, "Net", format("Kicked by server: %s", reason.c_str()));
        if (onKicked) {
            onKicked(reason);
        }
        break;
    }
    case ServerMessage::SetLocalPlayer: {
        localPlayerId = reader.get<uint32_t>();
        auto player = std::dynamic_pointer_cast<Player>(byNetId(localPlayerId));
        Players* players = dataModel.players();
        if (player && players) {
            players->setLocalPlayer(player);
        }
        break;
    }
    case ServerMessage::Loaded:
        handleLoaded();
        break;
    }
}

void ClientReplicator::handleWelcome(net::Reader& reader) {
    int64_t id = reader.get<int64_t>();
    std::string userName = reader.str();
    std::string jobId = reader.str();
    double serverTime = reader.get<double>();
    if (!std::isfinite(serverTime)) {
        throw net::DecodeError("non-finite server time");
    }
    userId = id;
    dataModel.JobId = jobId;
    dataModel.serverTimeOffset = serverTime - unixSeconds();
    Log::write(LogLevel::Info, "Net",
               format("Joined job %s as %s (%lld)", jobId.c_str(), userName.c_str(), static_cast<long long>(userId)));
}

void ClientReplicator::handleCreate(net::Reader& reader) {
    uint32_t netId = reader.get<uint32_t>();
    uint32_t parentId = reader.get<uint32_t>();
    std::string className = reader.str();
    std::string name = reader.str();
    if (netId == kDataModelNetId || netId == net::kNoNetId) {
        throw net::DecodeError("reserved net id");
    }
    std::shared_ptr<Instance> instance = byNetId(netId);
    if (!instance) {
        ClassInfo* info = ClassRegistry::find(className);
        if (info && parentId == kDataModelNetId && info->isService) {
            instance = dataModel.getService(className);
        } else if (info && info->factory) {
            instance = info->factory();
        }
    }
    if (!instance) {
        Log::write(LogLevel::Warn, "Net", format("Server sent unknown class %s; skipping", className.c_str()));
        uint16_t count = reader.get<uint16_t>();
        auto skip = [](uint32_t) { return std::shared_ptr<Instance>(); };
        for (uint16_t i = 0; i < count; ++i) {
            reader.str();
            reader.value(skip, 0);
        }
        return;
    }
    instance->netId = netId;
    instances[netId] = instance;
    bool service = instance->classInfo().isService;
    if (!service) {
        instance->setName(name);
    }
    applyProps(*instance, reader);
    if (!service) {
        setParent(*instance, parentId);
    }
    resolvePending(netId);
}

void ClientReplicator::handleDestroy(net::Reader& reader) {
    uint32_t netId = reader.get<uint32_t>();
    auto it = instances.find(netId);
    if (it == instances.end()) {
        return;
    }
    std::shared_ptr<Instance> instance = std::move(it->second);
    instances.erase(it);
    pendingParentOf.erase(netId);
    if (!instance->classInfo().isService) {
        forget(*instance);
        instance->destroy();
    }
}

void ClientReplicator::forget(Instance& instance) {
    for (const std::shared_ptr<Instance>& descendant : instance.getDescendants()) {
        if (descendant->netId == 0) {
            continue;
        }
        auto it = instances.find(descendant->netId);
        if (it != instances.end() && it->second == descendant) {
            pendingParentOf.erase(descendant->netId);
            instances.erase(it);
        }
    }
}

void ClientReplicator::handleTransforms(net::Reader& reader) {
    uint16_t count = reader.get<uint16_t>();
    std::shared_ptr<BasePart> root = localRootPart(dataModel);
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t netId = reader.get<uint32_t>();
        CFrame frame = reader.cframe();
        Vec3 velocity = reader.vec3();
        auto it = instances.find(netId);
        if (it == instances.end()) {
            continue;
        }
        auto* part = dynamic_cast<BasePart*>(it->second.get());
        if (!part || part == root.get()) {
            continue;
        }
        part->setCFrameFromPhysics(frame);
        part->movedAt = dataModel.gameTime;
        part->AssemblyLinearVelocity = velocity;
        part->markChanged(ChangeTransform | ChangeVelocity);
    }
}

void ClientReplicator::handleLoaded() {
    loaded = true;
    Players* players = dataModel.players();
    if (localPlayerId != 0 && players && !players->LocalPlayer.lock()) {
        if (auto player = std::dynamic_pointer_cast<Player>(byNetId(localPlayerId))) {
            players->setLocalPlayer(player);
        }
    }
    dataModel.loaded = true;
    dataModel.Loaded.fire({});
    if (onLoaded) {
        onLoaded();
    }
}

void ClientReplicator::applyProps(Instance& instance, net::Reader& reader) {
    uint16_t count = reader.get<uint16_t>();
    bool unresolved = false;
    uint32_t unresolvedId = 0;
    std::function<std::shared_ptr<Instance>(uint32_t)> resolve = [&](uint32_t netId) {
        std::shared_ptr<Instance> found = resolveNetId(netId);
        if (!found) {
            unresolved = true;
            unresolvedId = netId;
        }
        return found;
    };
    for (uint16_t i = 0; i < count; ++i) {
        std::string name = reader.str();
        unresolved = false;
        Value value = reader.value(resolve, 0);
        if (value.isNil() && unresolved) {
            pendingReferences[unresolvedId].emplace_back(instance.weak_from_this(), std::move(name));
            ++pendingReferenceCount_;
            countPending();
            continue;
        }
        applyProp(instance, name, value);
    }
}

void ClientReplicator::applyProp(Instance& instance, const std::string& name, const Value& value) {
    const PropertyInfo* property = instance.classInfo().findProperty(name);
    if (!property || !property->setter || name == "Parent") {
        if (Log::verbose()) {
            debugLine(format("Ignoring replicated property %s.%s", instance.className().c_str(), name.c_str()));
        }
        return;
    }
    Value scratch;
    std::string error;
    const Value* converted = coerceForAssignment(*property, value, scratch, error);
    if (!converted) {
        if (Log::verbose()) {
            debugLine(format("Bad replicated value for %s.%s: %s", instance.className().c_str(), name.c_str(),
                             error.c_str()));
        }
        return;
    }
    try {
        property->setter(instance, *converted);
    } catch (const std::exception& e) {
        if (Log::verbose()) {
            debugLine(format("Failed to apply %s.%s: %s", instance.className().c_str(), name.c_str(), e.what()));
        }
    }
}

void ClientReplicator::setParent(Instance& instance, uint32_t parentId) {
    std::shared_ptr<Instance> parent;
    if (parentId != net::kNoNetId) {
        parent = resolveNetId(parentId);
        if (!parent) {
            pendingParentOf[instance.netId] = parentId;
            pendingParents[parentId].emplace_back(instance.weak_from_this(), instance.netId);
            ++pendingParentCount_;
            countPending();
            return;
        }
    }
    pendingParentOf.erase(instance.netId);
    try {
        instance.setParent(parent);
    } catch (const std::exception& e) {
        if (Log::verbose()) {
            debugLine(format("Cannot reparent %s: %s", instance.getFullName().c_str(), e.what()));
        }
    }
}

void ClientReplicator::countPending() {
    if (pendingReferenceCount_ > kMaxPendingEntries || pendingParentCount_ > kMaxPendingEntries) {
        throw net::DecodeError("too many instances waiting for their references");
    }
}

void ClientReplicator::resolvePending(uint32_t netId) {
    std::shared_ptr<Instance> instance = byNetId(netId);
    if (!instance) {
        return;
    }
    if (auto refs = pendingReferences.extract(netId)) {
        pendingReferenceCount_ -= refs.mapped().size();
        Value asValue(instance);
        for (auto& [target, property] : refs.mapped()) {
            if (auto live = target.lock()) {
                applyProp(*live, property, asValue);
            }
        }
    }
    if (auto waiting = pendingParents.extract(netId)) {
        pendingParentCount_ -= waiting.mapped().size();
        std::vector<std::shared_ptr<Instance>> children;
        children.reserve(waiting.mapped().size());
        for (auto& [child, childId] : waiting.mapped()) {
            auto current = pendingParentOf.find(childId);
            if (current == pendingParentOf.end() || current->second != netId) {
                continue;  // parented elsewhere since
            }
            pendingParentOf.erase(current);
            if (auto live = child.lock()) {
                children.push_back(std::move(live));
            }
        }
        for (const auto& child : children) {
            setParent(*child, netId);
        }
    }
}

void ClientReplicator::update(double dt) {
    stateTimer += dt;
    if (stateTimer < kStateInterval) {
        return;
    }
    stateTimer = 0;
    std::shared_ptr<Model> character;
    std::shared_ptr<BasePart> root = localRootPart(dataModel, &character);
    if (!root || root->netId == 0) {
        return;
    }
    Humanoid* humanoid = nullptr;
    for (const auto& child : character->children()) {
        if ((humanoid = dynamic_cast<Humanoid*>(child.get()))) {
            break;
        }
    }
    net::Writer writer;
    writer.put(static_cast<uint8_t>(ClientMessage::CharacterState));
    writer.put(root->netId);
    writer.cframe(root->CFrame);
    writer.vec3(root->AssemblyLinearVelocity);
    writer.put(static_cast<uint8_t>(humanoid ? static_cast<int>(humanoid->state) : 0));
    writer.vec3(humanoid ? humanoid->MoveDirection : Vec3{});
    send(writer.bytes, false);
}

}  // namespace brivel
