// Signed owner and server scripts.

#include "script/host/OwnerScripts.h"

#include <cstring>
#include <exception>

#include <nlohmann/json.hpp>

#include "core/NumberConversion.h"
#include "platform/Crypto.h"
#include "platform/Hex.h"

#ifndef BRIVEL_OWNER_PUBLIC_KEY
#define BRIVEL_OWNER_PUBLIC_KEY ""
#endif

namespace brivel::owner {

namespace {

constexpr std::size_t kMaxSource = 50000;

// Exactly `bytes` bytes written as lower-case hex; upper-case digits are refused.
bool lowerHex(const std::string& text, std::size_t bytes, std::vector<std::uint8_t>* decoded) {
    if (text.size() != bytes * 2) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    std::vector<std::uint8_t> scratch;
    return fromHex(text, decoded != nullptr ? *decoded : scratch);
}

std::string sourceDigest(const std::string& source) {
    crypto::Sha512Digest digest = crypto::sha512(source.data(), source.size());
    return toHex(digest.data(), digest.size());
}

bool sourceSizeOk(const std::string& source) { return !source.empty() && source.size() <= kMaxSource; }

bool validName(const std::string& name) {
    if (name.empty() || name.size() > 50) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
                  c == '_';
        if (!ok) return false;
    }
    return true;
}

bool signatureValid(const std::string& message, const std::vector<std::uint8_t>& signature,
                    const std::vector<std::uint8_t>& key) {
    return crypto::ed25519Verify(message.data(), message.size(), signature.data(), key.data());
}

std::int64_t toInt64(const nlohmann::json& number) {
    if (number.is_number_integer()) return number.get<std::int64_t>();
    return saturatingTruncate<std::int64_t>(number.get<double>());
}

}  // namespace

ServerScript::~ServerScript() = default;

std::string signedMessage(const OwnerScript& script) {
    return "brivel-owner-lua/1\n" + std::to_string(script.placeId) + "\n" + script.target + "\n" +
           std::to_string(script.issuedAt) + "\n" + script.nonce + "\n" + sourceDigest(script.source);
}

std::string serverScriptMessage(const ServerScript& script) {
    return "brivel-owner-sss/1\n" + std::to_string(script.id) + "\n" + script.placeId + "\n" +
           std::to_string(script.version) + "\n" + script.name + "\n" + sourceDigest(script.source);
}

bool verify(const OwnerScript& script, std::int64_t placeId, std::int64_t playerId, std::int64_t now,
            std::set<std::string>& usedNonces, std::string& error, const char* publicKeyHex) {
    std::vector<std::uint8_t> key;
    if (publicKeyHex == nullptr || !lowerHex(publicKeyHex, 32, &key)) {
        error = "owner panel key is not configured";
        return false;
    }
    std::vector<std::uint8_t> signature;
    if (!lowerHex(script.nonce, 16, nullptr) || !lowerHex(script.signature, 64, &signature)) {
        error = "malformed owner script";
        return false;
    }
    if (!sourceSizeOk(script.source)) {
        error = "owner script is empty or too large";
        return false;
    }
    if (!signatureValid(signedMessage(script), signature, key)) {
        error = "owner script signature is invalid";
        return false;
    }
    if (script.placeId != placeId) {
        error = "owner script is for place " + std::to_string(script.placeId);
        return false;
    }
    if (script.target != "*" && script.target != std::to_string(playerId)) {
        error = "owner script is for another player";
        return false;
    }
    if (script.issuedAt < now - 600 || script.issuedAt > now + 600) {
        error = "owner script is too old (or the clock is wrong)";
        return false;
    }
    if (!usedNonces.insert(script.nonce).second) {
        error = "owner script was already run";
        return false;
    }
    return true;
}

bool parseServerScripts(const std::string& json, std::vector<ServerScript>& out, std::string& error) {
    out.clear();
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        error = std::string("server scripts: invalid JSON (") + e.what() + ")";
        return false;
    }
    auto list = document.is_object() ? document.find("scripts") : document.end();
    if (!document.is_object() || list == document.end() || !list->is_array()) {
        error = "server scripts: response has no scripts list";
        return false;
    }
    for (const auto& entry : *list) {
        if (!entry.is_object() || out.size() >= 64) continue;
        auto field = [&](const char* name, bool number) -> const nlohmann::json* {
            auto it = entry.find(name);
            if (it == entry.end()) return nullptr;
            if (number ? !it->is_number() : !it->is_string()) return nullptr;
            return &*it;
        };
        const nlohmann::json* id = field("id", true);
        const nlohmann::json* name = field("name", false);
        const nlohmann::json* placeId = field("placeId", false);
        const nlohmann::json* version = field("version", true);
        const nlohmann::json* source = field("source", false);
        const nlohmann::json* signature = field("signature", false);
        if (!id || !name || !placeId || !version || !source || !signature) continue;
        ServerScript& script = out.emplace_back();
        script.id = toInt64(*id);
        script.name = name->get<std::string>();
        script.placeId = placeId->get<std::string>();
        script.version = toInt64(*version);
        script.source = source->get<std::string>();
        script.signature = signature->get<std::string>();
    }
    return true;
}

bool verifyServerScript(const ServerScript& script, std::int64_t placeId, std::string& error, const char* publicKeyHex) {
    std::vector<std::uint8_t> key;
    if (publicKeyHex == nullptr || !lowerHex(publicKeyHex, 32, &key)) {
        error = "owner panel key is not configured";
        return false;
    }
    std::vector<std::uint8_t> signature;
    if (!validName(script.name) || script.id <= 0 || script.version <= 0 || !lowerHex(script.signature, 64, &signature) ||
        !sourceSizeOk(script.source)) {
        error = "malformed server script";
        return false;
    }
    if (!signatureValid(serverScriptMessage(script), signature, key)) {
        error = "server script signature is invalid";
        return false;
    }
    if (script.placeId != "*" && script.placeId != std::to_string(placeId)) {
        error = "server script is for place " + script.placeId;
        return false;
    }
    return true;
}

const char* ownerPublicKey() { return BRIVEL_OWNER_PUBLIC_KEY; }

}  // namespace brivel::owner
