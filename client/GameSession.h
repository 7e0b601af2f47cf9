#pragma once

#include <memory>
#include <string>

#include "client/SessionInfo.h"

namespace brivel {

class BrivelApi;
struct ClientConfig;

// One running game in the client window. The start-up constructs it, moves the session record
// into start, calls run only when start succeeded, shows exitMessage when it is not empty and
// destroys the session in every case. Main thread only.
class GameSession {
public:
    // `config` outlives the session; `api` may be null (no web API: no background tasks, no
    // remote assets, no temporary multiplayer).
    GameSession(const ClientConfig& config, BrivelApi* api);
    // Tears down every part of the game; waits for background tasks still running.
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // Builds the game and starts it single-player or on its game server. On false, `error`
    // holds one sentence for the user (the caller adds "Could not start the game: ").
    bool start(SessionInfo info, std::string& error);
    // The frame loop; returns the exit code (0, or 3 after a lost server connection).
    int run();
    // The message to show once run returned; empty when there is none.
    const std::string& exitMessage() const;

    struct Impl;
    // The private part, for the session's own files and their tests.
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace brivel
