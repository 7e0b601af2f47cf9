#pragma once
// The input and the outcome of one direct upload of a package to the platform.

#include <cstdint>
#include <string>

namespace studio {

// What one publisher run sends. Moved into the run.
struct PublishRequest {
    std::string apiBase;  // the API server; trailing "/" characters are dropped
    std::string ticket;   // the auth ticket exchanged for a session; required
    std::int64_t gameId = 0;  // 0 or less: a new game is created from the fields below
    std::string name;
    std::string description;
    std::string serverMode;  // "singleplayer" or "dedicated"
    std::int32_t maxPlayers = 0;
    std::string packageBody;    // the unsigned package (Bvpk::buildBody): over 11 bytes, "BVPK" first
    std::string packageSha512;  // of packageBody: 128 lower-case hexadecimal digits
    // The game-server host's base, when the package may be served from there: besides the API
    // server, the only host a package download sends the session to. May be empty.
    std::string gameServerBase;
};

// What one run achieved. On failure `ok` is false, `error` says why and the fields known by
// then stay filled.
struct PublishResult {
    bool ok = false;
    std::string error;
    std::int64_t gameId = 0;   // set once the upload starts
    std::int64_t version = 0;  // the new version, from the upload's answer
    std::string sha512;        // the published digest, from the upload's answer
    std::uint64_t packageSize = 0;  // of the signed package, from the upload's answer
    std::string packageUrl;    // where the signed package is, from the version record
    std::string signingKeyId;  // the key the backend says it signed with; may be empty
    bool trusted = false;      // the downloaded package verifies against the client's trusted keys
};

}  // namespace studio
