// Remote players of temporary multiplayer: smooth playback between samples, appearing,
// moving, animating, wearing hats and leaving.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "classes/AnimationTrack.h"
#include "net/TempMultiplayerFixture.h"
#include "platform/BrivelApi.h"
#include "platform/CurlHttpClient.h"
#include "support/gameserver/FakeGameServer.h"
#include "support/http/FakeHttpClient.h"
#include "support/http/FakeWebApi.h"

namespace brivel {
namespace {

using Interpolator = TempMultiplayer::Interpolator;
using Sample = TempMultiplayer::Sample;

Sample at(double time, double x, double yaw = 0) { return Sample{time, {x, 0, 0}, yaw, "", -1}; }

struct Pose {
    Vec3 position;
    double yaw = 0;
    Vec3 velocity;
};

Pose poseAt(Interpolator& interpolator, double now) {
    Pose pose;
    const Sample* nearest = nullptr;
    EXPECT_TRUE(interpolator.sample(now, pose.position, pose.yaw, pose.velocity, nearest));
    return pose;
}

TEST(InterpolatorTest, RegularSamplesSettleTheDelayAndMoveWithoutSteps) {
    Interpolator interpolator;
    interpolator.push(at(0, 0));
    double lastX = 0;
    double largestStep = 0;
    int frame = 0;
    // 10 units per second, one sample per 100 ms, 60 frames per second, for 5 s.
    for (int i = 1; i <= 50; ++i) {
        interpolator.push(at(i * 0.1, i * 1.0));
        for (; frame * (1.0 / 60) < i * 0.1; ++frame) {
            interpolator.advanceDelay(1.0 / 60);
            const double x = poseAt(interpolator, frame * (1.0 / 60)).position.x;
            if (frame > 60) {
                largestStep = std::max(largestStep, x - lastX);
                EXPECT_GE(x, lastX) << "frame " << frame;
            }
            lastX = x;
        }
    }
    EXPECT_NEAR(interpolator.interval, 0.1, 1e-6);
    EXPECT_NEAR(interpolator.playbackDelay, 0.155 + 2 * interpolator.jitter, 0.005);
    EXPECT_LT(largestStep, 10.0 / 60 * 1.05) << "no frame moves more than the speed allows";
    EXPECT_LE(interpolator.samples.size(), 3u) << "consumed samples are dropped";
}

TEST(InterpolatorTest, ExtrapolatesAtMostAFractionOfASecond) {
    Interpolator interpolator;
    interpolator.playbackDelay = 0.1;
    interpolator.push(at(0, 0));
    interpolator.push(at(0.1, 1));
    EXPECT_NEAR(poseAt(interpolator, 0.15).position.x, 0.5, 1e-9);
    EXPECT_NEAR(poseAt(interpolator, 0.25).position.x, 1.5, 1e-9);  // 0.05 s past the newest
    EXPECT_NEAR(poseAt(interpolator, 0.35).position.x, 2.5, 1e-9);  // 0.15 s: the limit
    EXPECT_NEAR(poseAt(interpolator, 3.0).position.x, 2.5, 1e-9);   // then it stands still
}

TEST(InterpolatorTest, TeleportsAndPauses) {
    Interpolator teleport;
    teleport.playbackDelay = 0.1;
    teleport.push(at(0, 0));
    teleport.push(at(0.1, 1));
    teleport.push(at(0.2, 100));
    ASSERT_EQ(teleport.samples.size(), 1u);
    EXPECT_EQ(poseAt(teleport, 0.25).position.x, 100) << "appears at the new place at once";

    Interpolator pause;
    pause.playbackDelay = 0.1;
    pause.push(at(0, 0));
    pause.push(at(0.1, 1));
    pause.push(at(2.1, 3));
    ASSERT_EQ(pause.samples.size(), 4u);
    EXPECT_NEAR(pause.samples[2].time, 2.1 - pause.interval, 1e-12);
    EXPECT_EQ(pause.samples[2].position.x, 1);
    EXPECT_NEAR(poseAt(pause, 1.0).position.x, 1, 1e-9) << "holds the last pose during the pause";
    EXPECT_NEAR(poseAt(pause, 2.05 + pause.playbackDelay).position.x, 2, 1e-9) << "moves only in the last interval";
    EXPECT_NEAR(poseAt(pause, 2.1 + pause.playbackDelay).position.x, 3, 1e-9);

    Interpolator late;
    late.push(at(1, 0));
    late.push(at(0.5, 1));
    EXPECT_NEAR(late.samples.back().time, 1.001, 1e-12) << "an older sample comes 1 ms after the newest";
}

TEST(InterpolatorTest, YawTurnsTheShortWay) {
    Interpolator interpolator;
    interpolator.playbackDelay = 0;
    interpolator.push(at(0, 0, 3.1));
    interpolator.push(at(0.1, 0, -3.1));
    const double yaw = poseAt(interpolator, 0.05).yaw;
    EXPECT_GT(std::abs(yaw), 3.1) << "through pi, not through 0: " << yaw;
}

// Replies listing the players the test sets, with time stamps from the test's clock.
class ReplyScript {
public:
    void set(std::string players) {
        std::lock_guard lock(mutex_);
        players_ = std::move(players);
    }
    HttpResponse reply() {
        std::lock_guard lock(mutex_);
        return HttpResponse{200, R"({"players": [)" + players_ + "]}", {}, ""};
    }

private:
    std::mutex mutex_;
    std::string players_;
};

TEST(RemotePlayersTest, AppearMoveAnimateAndLeave) {
    ReplyScript script;
    const double start = TempMultiplayer::now();
    test::FakeHttpClient http;
    // Player 5 walks along +x at 10 units per second; the local player's own entry is listed too.
    http.setHandler([&](const HttpRequest&) {
        const double t = TempMultiplayer::now() - start;
        script.set(R"({"userId": 7, "name": "Me", "position": [0, 0, 0]},
                      {"userId": 5, "name": "Bo", "position": [)" + std::to_string(10 * t) +
                   R"(, 3, 0], "yaw": 1.0, "speed": 10, "t": )" + std::to_string(static_cast<long long>(t * 1000)) + "}");
        return script.reply();
    });
    test::TempGame game;
    game.addLocalPlayer(7, false);
    TempMultiplayer sync(http, TempMultiplayerConfig{"https://h", 42, "T", "", 7, 100, 5000}, *game.model);
    sync.start();

    ASSERT_TRUE(test::pollUntil([&] { return game.playerWithId(5) != nullptr; }, [&] { sync.update(1.0 / 60); }));
    EXPECT_EQ(sync.remotePlayers().size(), 1u) << "the own entry makes no remote";
    auto player = game.playerWithId(5);
    EXPECT_EQ(player->Name, "Bo");
    EXPECT_EQ(player->DisplayName, "Bo");
    auto character = player->character();
    ASSERT_TRUE(character);
    EXPECT_TRUE(character->isDescendantOf(game.model->workspace()));
    auto root = character->PrimaryPart.lock();
    ASSERT_TRUE(root);

    // Frames for 1 s: the avatar moves forward steadily, never jumping ahead.
    std::vector<double> xs;
    for (int frame = 0; frame < 60; ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        sync.update(1.0 / 60);
        xs.push_back(root->CFrame.position.x);
    }
    EXPECT_GT(xs.back() - xs[20], 3) << "moves about 10 units per second";
    for (std::size_t i = 21; i < xs.size(); ++i) {
        EXPECT_GE(xs[i], xs[i - 1] - 1e-9) << "frame " << i;
        EXPECT_LT(xs[i] - xs[i - 1], 1.5) << "frame " << i;
    }
    EXPECT_NEAR(root->CFrame.position.y, 3, 1e-9);
    EXPECT_NEAR(std::atan2(root->CFrame.rotation.at(0, 2), root->CFrame.rotation.at(2, 2)), 1.0, 1e-9);

    const auto& remote = sync.remotePlayers().at(5);
    for (const auto& track : remote.tracks) EXPECT_TRUE(track) << "the four clips load from the core assets";
    EXPECT_EQ(remote.currentTrack, 1) << "walking";
    EXPECT_TRUE(remote.tracks[1]->IsPlaying);
    EXPECT_NEAR(remote.tracks[1]->Speed, 10.0 / 16, 1e-9);
    ASSERT_TRUE(remote.humanoid);
    EXPECT_EQ(remote.humanoid->state, HumanoidStateType::Running);

    // A jump relayed as a state.
    http.setHandler([&](const HttpRequest&) {
        script.set(R"({"userId": 5, "name": "Bo", "position": [0, 3, 0], "state": "Jumping"})");
        return script.reply();
    });
    ASSERT_TRUE(test::pollUntil([&] { return sync.remotePlayers().at(5).currentTrack == 2; },
                                [&] { sync.update(1.0 / 60); }));
    EXPECT_EQ(sync.remotePlayers().at(5).humanoid->state, HumanoidStateType::Jumping);

    // Missing from a reply: gone.
    http.setHandler([&](const HttpRequest&) { return HttpResponse{200, R"({"players": []})", {}, ""}; });
    ASSERT_TRUE(test::pollUntil([&] { return game.playerWithId(5) == nullptr; }, [&] { sync.update(1.0 / 60); }));
    EXPECT_TRUE(character->isDestroyed());
    EXPECT_TRUE(player->isDestroyed());
    EXPECT_TRUE(sync.remotePlayers().empty());
}

TEST(RemotePlayersTest, RemotesAreBoundedAndRemovedOnDestroy) {
    std::string players;
    for (int id = 1; id <= 120; ++id) {
        players += (id > 1 ? "," : "") + std::string(R"({"userId": )") + std::to_string(id + 100) +
                   R"(, "position": [0, 0, 0]})";
    }
    test::FakeHttpClient http;
    http.setHandler([&](const HttpRequest&) { return HttpResponse{200, R"({"players": [)" + players + "]}", {}, ""}; });
    test::TempGame game;
    std::vector<std::shared_ptr<Player>> shown;
    {
        TempMultiplayer sync(http, TempMultiplayerConfig{"https://h", 42, "T", "", 7, 100, 5000}, *game.model);
        sync.start();
        ASSERT_TRUE(test::pollUntil([&] { return !sync.remotePlayers().empty(); }, [&] { sync.update(1.0 / 60); }));
        EXPECT_EQ(sync.remotePlayers().size(), TempMultiplayer::kMaxRemotes);
        EXPECT_EQ(game.model->players<Players>()->getPlayers().size(), TempMultiplayer::kMaxRemotes);
        shown = game.model->players<Players>()->getPlayers();
    }
    EXPECT_TRUE(game.model->players<Players>()->getPlayers().empty());
    for (const auto& player : shown) EXPECT_TRUE(player->isDestroyed());
}

TEST(RemotePlayersTest, HatsComeFromTheWebApiAndFollowChanges) {
    test::FakeWebApi web;
    const std::string part = R"("parts": [{"name": "Brim"}])";
    for (int id : {9101, 9102, 9103})
        web.setItem(id, R"({"id": )" + std::to_string(id) + R"(, "name": "Hat)" + std::to_string(id) +
                            R"(", "type": "Hat", "attachment": "HeadTop", )" + part + "}");
    CurlHttpClient transport("BrivelClient/test", false);
    BrivelApi api(web.config(), transport);

    ReplyScript script;
    script.set(R"({"userId": 5, "position": [0, 0, 0], "hats": [9101]})");
    test::FakeHttpClient http;
    http.setHandler([&](const HttpRequest&) { return script.reply(); });
    test::TempGame game;
    TempMultiplayer sync(http, TempMultiplayerConfig{"https://h", 42, "T", "", 7, 20, 5000}, *game.model);
    sync.api = &api;
    sync.start();

    auto hatNames = [&]() -> std::vector<std::string> {
        auto player = game.playerWithId(5);
        auto character = player ? player->character() : nullptr;
        auto hats = character ? character->findFirstChild("Hats") : nullptr;
        std::vector<std::string> names;
        if (hats) {
            for (const auto& hat : hats->children()) names.push_back(hat->Name);
        }
        return names;
    };
    ASSERT_TRUE(test::pollUntil([&] { return hatNames().size() == 1; }, [&] { sync.update(1.0 / 60); }));
    EXPECT_EQ(sync.remotePlayers().at(5).hats, (std::vector<long long>{9101}));

    script.set(R"({"userId": 5, "position": [0, 0, 0], "hats": [9102, 9103]})");
    ASSERT_TRUE(test::pollUntil([&] { return hatNames().size() == 2; }, [&] { sync.update(1.0 / 60); }));

    script.set(R"({"userId": 5, "position": [0, 0, 0]})");
    ASSERT_TRUE(test::pollUntil([&] { return hatNames().empty(); }, [&] { sync.update(1.0 / 60); }))
        << "an empty hat list removes the hats at once";
}

}  // namespace
}  // namespace brivel
