// brivel_fake_game_server: temporary multiplayer for clients on this machine. Serves the
// game-server host (FakeGameServer) and, for signing the players in, the web API (FakeWebApi),
// each on 127.0.0.1, until stopped with SIGINT or SIGTERM. Each "--player NAME" is a user (ids 2,
// 3, ... in order) with the sign-in ticket "auth-NAME" and the server ticket "server-NAME";
// "--config FILE" writes a client configuration pointing at both, with windows of 640 x 360.
// Prints the certificate authority file that clients must trust (through SSL_CERT_FILE), both
// URLs, each player and the configuration's path.
#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/gameserver/FakeGameServer.h"
#include "support/http/FakeWebApi.h"
#include "support/http/TestCertificates.h"

namespace {

void usage() { std::fprintf(stderr, "usage: brivel_fake_game_server --player NAME [--player NAME ...] [--config FILE]\n"); }

// Names go into tickets and the users' display names: letters and digits only.
bool validName(const std::string& name) {
    if (name.empty() || name.size() > 20) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> players;
    std::string configFile;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc || (option != "--player" && option != "--config")) {
            usage();
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--config") {
            configFile = value;
        } else if (validName(value)) {
            players.push_back(value);
        } else {
            std::fprintf(stderr, "brivel_fake_game_server: a player name is 1 to 20 letters or digits\n");
            return 2;
        }
    }
    if (players.empty()) {
        usage();
        return 2;
    }

    // The servers' threads inherit this mask, so the signals reach only the wait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const std::string& authority = brivel::test::trustTestAuthority();
    brivel::test::FakeWebApi web;
    brivel::test::FakeGameServer host;
    std::int64_t userId = 1;
    for (const std::string& name : players) {
        ++userId;
        web.addUser("auth-" + name, "session-" + name, userId, name);
        host.addPlayer("server-" + name, userId, name);
    }
    if (!configFile.empty()) {
        // Windows small enough for two side by side on one screen.
        const nlohmann::json config = {{"api", {{"baseUrl", web.baseUrl()}, {"gameServerUrl", host.baseUrl()}}},
                                       {"graphics", {{"width", 640}, {"height", 360}}}};
        std::ofstream out(configFile, std::ios::trunc);
        out << config.dump(2) << "\n";
        if (!out.flush()) {
            std::fprintf(stderr, "brivel_fake_game_server: cannot write %s\n", configFile.c_str());
            return 1;
        }
    }

    std::printf("certificate %s\n", authority.c_str());
    std::printf("api %s\n", web.baseUrl().c_str());
    std::printf("game-server %s\n", host.baseUrl().c_str());
    userId = 1;
    for (const std::string& name : players)
        std::printf("player %s %lld auth-%s server-%s\n", name.c_str(), static_cast<long long>(++userId), name.c_str(),
                    name.c_str());
    if (!configFile.empty()) std::printf("config %s\n", configFile.c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}
