// The reader of sync replies and the owner commands they carry.

#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>

#include <nlohmann/json.hpp>

#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/Scripts.h"
#include "core/DataModel.h"
#include "core/Format.h"
#include "core/Log.h"
#include "net/TempMultiplayer.h"

namespace brivel {
namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxCommands = 16;
constexpr std::size_t kMaxStateBytes = 32;
constexpr double kMaxSpeed = 1000;

bool convert(const json& value, std::int64_t& out) {
    if (value.is_number_integer()) {
        out = value.get<std::int64_t>();
        return true;
    }
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(number);
        return true;
    }
    if (value.is_number_float()) {
        double number = std::trunc(value.get<double>());
        // Values outside int64's range do not convert.
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0)) return false;
        out = static_cast<std::int64_t>(number);
        return true;
    }
    return false;
}

bool convert(const json& value, double& out) {
    if (!value.is_number()) return false;
    out = value.get<double>();
    return true;
}

bool convert(const json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

// The first of `keys` whose value converts to T.
template <class T>
bool getField(const json& object, std::initializer_list<const char*> keys, T& out) {
    if (!object.is_object()) return false;
    for (const char* key : keys) {
        auto it = object.find(key);
        if (it == object.end() || it->is_null()) continue;
        if (convert(*it, out)) return true;
    }
    return false;
}

bool readXyz(const json& object, Vec3& out) {
    double x = 0, y = 0, z = 0;
    if (!getField(object, {"x", "X"}, x) || !getField(object, {"y", "Y"}, y) || !getField(object, {"z", "Z"}, z))
        return false;
    out = {x, y, z};
    return true;
}

bool readPosition(const json& entry, Vec3& out) {
    for (const char* key : {"position", "pos", "Position"}) {
        auto it = entry.find(key);
        if (it == entry.end()) continue;
        const json& value = *it;
        if (value.is_array() && value.size() >= 3 && value[0].is_number() && value[1].is_number() &&
            value[2].is_number()) {
            out = {value[0].get<double>(), value[1].get<double>(), value[2].get<double>()};
            return true;
        }
        if (value.is_object() && readXyz(value, out)) return true;
    }
    return readXyz(entry, out);
}

bool readPlayer(const json& entry, TempMultiplayer::RemoteState& player) {
    if (!getField(entry, {"userId", "UserId", "id"}, player.userId) || player.userId == 0) return false;
    getField(entry, {"name", "displayName", "Name", "username"}, player.name);
    if (player.name.empty()) player.name = "Player" + std::to_string(player.userId);
    if (!readPosition(entry, player.position)) return false;
    if (!std::isfinite(player.position.x) || !std::isfinite(player.position.y) || !std::isfinite(player.position.z))
        return false;

    if (getField(entry, {"yaw", "Yaw", "rotation"}, player.yaw) && !std::isfinite(player.yaw)) player.yaw = 0;
    if (getField(entry, {"state", "State"}, player.state) && player.state.size() > kMaxStateBytes) player.state.clear();
    double speed = -1;
    if (getField(entry, {"speed", "Speed"}, speed) && std::isfinite(speed) && speed <= kMaxSpeed) player.speed = speed;
    double time = -1;
    if (getField(entry, {"t", "time", "updatedAt"}, time) && std::isfinite(time) && time >= 0) player.time = time / 1000;

    auto colours = entry.find("bodyColors");
    if (colours != entry.end() && colours->is_object()) {
        std::string ignored;
        AvatarData::read(json{{"bodyColors", *colours}}, player.avatar, ignored);
    }
    auto hats = entry.find("hats");
    if (hats != entry.end() && hats->is_array()) {
        for (const json& hat : *hats) {
            if (player.avatar.hatIds.size() >= AvatarData::kMaxHats) break;
            std::int64_t id = 0;
            if (!hat.is_number_integer() && !hat.is_number_unsigned()) continue;
            if (!convert(hat, id) || id <= 0) continue;
            auto& ids = player.avatar.hatIds;
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
    }
    return true;
}

bool readChat(const json& entry, TempMultiplayer::ChatLine& line) {
    getField(entry, {"id", "Id"}, line.id);
    getField(entry, {"userId", "UserId"}, line.userId);
    getField(entry, {"name", "Name", "from"}, line.name);
    getField(entry, {"text", "message", "Text"}, line.text);
    return !line.text.empty();
}

bool readCommand(const json& entry, owner::OwnerScript& command) {
    auto action = entry.find("action");
    if (action == entry.end() || !action->is_string() || action->get<std::string>() != "runLua") return false;
    getField(entry, {"id"}, command.id);
    getField(entry, {"placeId"}, command.placeId);
    getField(entry, {"target"}, command.target);
    getField(entry, {"issuedAt"}, command.issuedAt);
    getField(entry, {"nonce"}, command.nonce);
    getField(entry, {"signature"}, command.signature);
    getField(entry, {"source"}, command.source);
    return true;
}

// The objects of an array member; nothing for a missing member or one of another type.
const json& arrayMember(const json& object, const char* key) {
    static const json empty = json::array();
    auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : empty;
}

}  // namespace

bool TempMultiplayer::parseSync(const std::string& body, Snapshot& out, std::string& error) {
    json reply;
    try {
        reply = json::parse(body);
    } catch (const json::exception& e) {
        error = std::string("invalid JSON (") + e.what() + ")";
        return false;
    }
    if (!reply.is_object()) {
        error = "response is not a JSON object";
        return false;
    }
    out = Snapshot{};
    for (const json& entry : arrayMember(reply, "players")) {
        if (!entry.is_object()) continue;
        RemoteState player;
        if (readPlayer(entry, player)) out.players.push_back(std::move(player));
    }
    for (const json& entry : arrayMember(reply, "chat")) {
        if (!entry.is_object()) continue;
        ChatLine line;
        if (readChat(entry, line)) out.chat.push_back(std::move(line));
    }
    for (const json& entry : arrayMember(reply, "commands")) {
        if (!entry.is_object() || out.commands.size() >= kMaxCommands) continue;
        owner::OwnerScript command;
        if (readCommand(entry, command)) out.commands.push_back(std::move(command));
    }
    return true;
}

void TempMultiplayer::runOwnerScripts() {
    if (pendingOwnerScripts.empty()) return;
    auto* players = dataModel.players<Players>();
    std::shared_ptr<Player> local = players ? players->LocalPlayer.lock() : nullptr;
    if (!local) return;

    std::vector<owner::OwnerScript> commands = std::move(pendingOwnerScripts);
    pendingOwnerScripts.clear();
    const std::int64_t unixNow =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (const owner::OwnerScript& command : commands) {
        std::string error;
        if (!owner::verify(command, placeId, userId, unixNow, usedNonces, error, ownerPublicKey.c_str())) {
            Log::write(LogLevel::Warn, "Owner",
                       format("Rejected owner script %lld: %s", static_cast<long long>(command.id), error));
            continue;
        }
        auto script = std::make_shared<LocalScript>();
        script->Name = "OwnerScript_" + std::to_string(command.id);
        script->Source = command.source;
        script->Archivable = false;
        std::shared_ptr<Instance> container = local->findFirstChild("PlayerScripts");
        script->setParent(container ? container : local);
        Log::write(LogLevel::Info, "Owner",
                   format("Running owner script %lld (%zu bytes)", static_cast<long long>(command.id),
                          command.source.size()));
    }
}

}  // namespace brivel
