#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "classes/Containers.h"
#include "classes/Humanoid.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Log.h"
#include "core/Model.h"
#include "core/Workspace.h"
#include "net/ChatRules.h"
#include "net/TempMultiplayer.h"
#include "physics/CharacterLoader.h"
#include "platform/AssetStore.h"

namespace brivel::test {

// Log lines written while it lives, as "LEVEL [category] message".
class LogCapture {
public:
    LogCapture() {
        Log::setSink([this](LogLevel level, std::string_view category, std::string_view message) {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::string(level >= LogLevel::Warn ? "WARN" : "INFO") + " [" + std::string(category) +
                             "] " + std::string(message));
        });
    }
    ~LogCapture() { Log::setSink({}); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::size_t count(const std::string& line) const {
        std::size_t n = 0;
        for (const std::string& l : lines()) n += l == line;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Calls `step` about every 10 ms until `done` holds or `limitMs` passed; the last `done`.
inline bool pollUntil(const std::function<bool()>& done, const std::function<void()>& step = {}, int limitMs = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (int i = 0; i < limitMs / 10 + 1; ++i) {
        if (step) step();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A data model with the standard services whose core assets are the shipped ones (the
// animation clips of remote players among them).
class TempGame {
public:
    TempGame() {
        store.coreAssetRoot = std::filesystem::path(BRIVEL_SOURCE_DIR) / "data" / "assets";
        model = DataModel::create();
        model->assetStore = &store;
    }

    // The local player with a PlayerScripts folder; a character at `position` when asked.
    std::shared_ptr<Player> addLocalPlayer(long long userId, bool withCharacter, Vec3 position = {}) {
        auto player = std::make_shared<Player>();
        player->Name = "Local";
        player->UserId = userId;
        auto players = model->findService("Players");
        player->setParent(players);
        auto scripts = std::make_shared<PlayerScripts>();
        scripts->setParent(player);
        model->players<Players>()->setLocalPlayer(player);
        if (withCharacter) {
            auto character = CharacterLoader::buildRig("Local", nullptr);
            character->pivotTo(CFrame::fromPosition(position));
            player->setCharacter(character);
            character->setParent(model->workspace()->shared_from_this());
        }
        return player;
    }

    std::shared_ptr<Player> playerWithId(long long userId) const {
        return model->players<Players>()->playerByUserId(userId);
    }

    AssetStore store;
    std::shared_ptr<DataModel> model;
};

// Chat rules of their own, so that tests do not share the process-wide count.
inline std::function<bool(std::string&, double)> privateChatRules() {
    auto rules = std::make_shared<ChatRateLimit>();
    return [rules](std::string& text, double now) { return rules->approve(text, now); };
}

}  // namespace brivel::test
