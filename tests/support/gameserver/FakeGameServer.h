#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/http/HttpsTestServer.h"

namespace brivel::test {

// The game-server host of temporary multiplayer on a local HTTPS server:
//   POST /Getserver={placeId}/sync   stores the sender's state and chat, answers the players
//                                    of the place, the chat after "lastChatId" and the commands
//                                    queued for the sender
//   POST /Getserver={placeId}/leave  takes the sender out of the place
// Senders are known by their ticket (addPlayer); an unknown ticket gets 403. Player entries
// carry "t", the milliseconds since the server started.
class FakeGameServer {
public:
    FakeGameServer();
    ~FakeGameServer();  // stops the server before the stored state goes
    FakeGameServer(const FakeGameServer&) = delete;
    FakeGameServer& operator=(const FakeGameServer&) = delete;

    HttpsTestServer& server() { return server_; }
    // The base URL a client appends its routes to.
    std::string baseUrl() const { return server_.url(); }

    void addPlayer(const std::string& ticket, std::int64_t userId, const std::string& name,
                   std::vector<std::int64_t> hats = {});
    // A player entry (JSON object text) shown to everyone in the place, as if another client sent it.
    void setBot(std::int64_t placeId, std::int64_t userId, const std::string& entryJson);
    void removeBot(std::int64_t placeId, std::int64_t userId);
    // The ticket's next syncs answer 403 with {"error": message}.
    void ban(const std::string& ticket, const std::string& message);
    // Every later sync answers 410 with `body` (may be empty).
    void shutDown(const std::string& body);
    // While down, every sync answers 503.
    void setDown(bool down);
    // Each sync is answered after this pause.
    void setReplyDelayMs(int delayMs);
    // A command object (JSON text) sent once, in the ticket's next sync reply.
    void queueCommand(const std::string& ticket, const std::string& commandJson);

    // Times (ms since the server started) at which syncs arrived, in order.
    std::vector<double> syncTimes() const;
    // The bodies of the syncs received, in order.
    std::vector<std::string> syncBodies() const;
    // The tickets of the leave requests received, in order.
    std::vector<std::string> leaves() const;
    // The chat lines stored so far, as "name: text".
    std::vector<std::string> chatLog() const;

private:
    struct State;
    TestReply sync(const TestRequest& request);
    TestReply leave(const TestRequest& request);

    HttpsTestServer server_;
    std::unique_ptr<State> state_;
};

}  // namespace brivel::test
