#pragma once
// A headless game session over a package held in memory, with a program folder of its own whose
// core scripts do nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/GameSession.h"
#include "client/GameSessionImpl.h"
#include "core/DataModel.h"
#include "platform/ClientConfig.h"
#include "render/LogCapture.h"
#include "render/render_test_support.h"

namespace brivel::test {

// A place whose Workspace holds a baseplate and the given children (JSON objects, comma-separated)
// and whose ServerScriptService holds the given scripts.
inline std::string placeJson(const std::string& workspaceChildren = "", const std::string& serverScripts = "",
                             const std::string& name = "Test Place") {
    std::string workspace = R"({"class": "Part", "name": "Baseplate", "properties": {"Anchored": true,
        "Size": [64, 2, 64], "CFrame": [0, -1, 0]}})";
    if (!workspaceChildren.empty()) workspace += ", " + workspaceChildren;
    return R"({"name": ")" + name + R"(", "services": {"Workspace": {"children": [)" + workspace +
           R"(]}, "ServerScriptService": {"children": [)" + serverScripts + "]}}}";
}

// A server Script of the place with inline source.
inline std::string serverScript(const std::string& name, const std::string& source) {
    std::string escaped;
    for (char c : source) {
        if (c == '"' || c == '\\') escaped += '\\';
        if (c == '\n') {
            escaped += "\\n";
            continue;
        }
        escaped += c;
    }
    return R"({"class": "Script", "name": ")" + name + R"(", "sourceText": ")" + escaped + "\"}";
}

class SessionFixture : public ::testing::Test {
protected:
    SessionFixture() {
        programDir = folder.path / "program";
        writeFile("lua/Core/ControlScript.luau", "-- control\n");
        writeFile("lua/Core/CameraScript.luau", "-- camera\n");
        writeFile("lua/Core/Animate.luau", "-- animate\n");
        std::filesystem::create_directories(programDir / "lua" / "Libraries");
        std::filesystem::create_directories(programDir / "assets");
        config.connectTimeoutMs = 2000;
        config.renderSettings.msaa = 1;
        config.renderSettings.shadowMapSize = 512;
    }

    void writeFile(const std::string& relative, const std::string& text) {
        std::filesystem::path path = programDir / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // A single-player record for a package holding `place`.
    SessionInfo singlePlayer(const std::string& place) {
        SessionInfo info;
        info.gameId = 0;
        info.programDir = programDir;
        if (!place.empty()) (*info.package.files)["place.json"] = place;
        return info;
    }

    // A new headless session, ready to start.
    GameSession& makeSession(BrivelApi* api = nullptr) {
        session = std::make_unique<GameSession>(config, api);
        session->impl().headless = true;
        session->impl().headlessWidth = 160;
        session->impl().headlessHeight = 90;
        return *session;
    }

    GameSession::Impl& impl() { return session->impl(); }

    // Starts a headless single-player session; fails the test when the start fails.
    void startSinglePlayer(const std::string& place, BrivelApi* api = nullptr) {
        makeSession(api);
        std::string error;
        ASSERT_TRUE(session->start(singlePlayer(place), error)) << error;
    }

    // Runs one frame whose step is `dt` seconds, as the loop does.
    bool frame(double dt = 1.0 / 60.0) {
        GameSession::Impl& state = impl();
        state.clock.last = GameSession::Impl::Clock::now() -
                           std::chrono::duration_cast<GameSession::Impl::Clock::duration>(std::chrono::duration<double>(dt));
        bool goOn = state.frame();
        state.clock.last = state.clock.frameStart;
        return goOn;
    }

    ScratchFolder folder;
    std::filesystem::path programDir;
    ClientConfig config;
    std::unique_ptr<GameSession> session;
};

}  // namespace brivel::test
