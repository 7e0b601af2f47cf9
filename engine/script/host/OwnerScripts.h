#pragma once

// Owner scripts and server scripts signed by the platform: their signed texts, the server-script
// list and the checks a client makes before running either.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace brivel::owner {

// A one-off command for the clients of a place; `id` is not covered by the signature.
struct OwnerScript {
    std::int64_t id = 0;
    std::int64_t placeId = 0;
    std::string target;  // a user id in decimal, or "*"
    std::int64_t issuedAt = 0;  // seconds since 1970-01-01 UTC
    std::string nonce;  // 32 lower-case hex characters
    std::string signature;  // 128 lower-case hex characters
    std::string source;
};

// An extra server script of a place.
struct ServerScript {
    std::int64_t id = 0;
    std::string name;
    std::string placeId;  // decimal, or "*"
    std::int64_t version = 0;
    std::string source;
    std::string signature;  // 128 lower-case hex characters
    ~ServerScript();
};

std::string signedMessage(const OwnerScript& script);
std::string serverScriptMessage(const ServerScript& script);

// Checks an owner script for this place and player at Unix time `now`; on success records its
// nonce in `usedNonces`, on failure sets `error`.
bool verify(const OwnerScript& script, std::int64_t placeId, std::int64_t playerId, std::int64_t now,
            std::set<std::string>& usedNonces, std::string& error, const char* publicKeyHex);

// Replaces `out` with the well-formed entries of a server-script list (at most 64).
bool parseServerScripts(const std::string& json, std::vector<ServerScript>& out, std::string& error);

// Checks one server script for this place.
bool verifyServerScript(const ServerScript& script, std::int64_t placeId, std::string& error, const char* publicKeyHex);

// The public key built into this program (64 lower-case hex characters; empty when not configured).
const char* ownerPublicKey();

}  // namespace brivel::owner
