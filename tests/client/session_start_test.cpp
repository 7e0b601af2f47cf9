// The start of a game session: what a single-player start builds, its failures, and the
// background tasks of a session with a web API client.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "SessionFixture.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "core/Workspace.h"
#include "gui/GameUiImpl.h"
#include "net/LoopbackTransport.h"
#include "physics/PhysicsWorld.h"
#include "platform/BrivelApi.h"
#include "support/http/FakeHttpClient.h"

namespace brivel::test {
namespace {

using testing::LogCapture;

std::vector<std::string> systemMessages(GameUi& hud) {
    std::vector<std::string> out;
    for (const auto& message : hud.impl().messages) {
        if (message.system) out.push_back(message.text);
    }
    return out;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

using SessionStart = SessionFixture;

TEST_F(SessionStart, SinglePlayerBuildsTheWholeGame) {
    LogCapture log;
    startSinglePlayer(placeJson());
    GameSession::Impl& s = impl();

    // The place names the game when the record has no name.
    EXPECT_EQ(s.info.gameName, "Test Place");
    EXPECT_EQ(s.dataModel->gameName, "Test Place");
    EXPECT_TRUE(s.dataModel->singlePlayer);
    EXPECT_TRUE(s.dataModel->loaded);
    EXPECT_TRUE(s.dataModel->findService("GuiService"));
    EXPECT_TRUE(s.dataModel->workspace()->findFirstChild("Baseplate"));

    // The data model points at the session's parts; the package map is shared, not copied.
    EXPECT_EQ(s.dataModel->assetStore, &s.assetStore);
    EXPECT_EQ(s.dataModel->remoteTransport, s.loopback.get());
    EXPECT_EQ(s.dataModel->physicsWorld, s.physics.get());
    EXPECT_EQ(s.assetStore.packageFiles.get(), s.info.package.files.get());
    EXPECT_EQ(s.assetStore.coreAssetRoot, programDir / "assets");
    EXPECT_FALSE(s.assetStore.fetcher);
    EXPECT_TRUE(s.serverVM && s.clientVM && s.serverRunner && s.clientRunner && s.characterLoader);
    EXPECT_FALSE(s.network || s.replicator);

    // No web API: no background task.
    EXPECT_FALSE(s.avatarTask.valid());
    EXPECT_FALSE(s.serverScriptsTask.valid());

    // A user who is not signed in plays as user 1 named "Player", with the session's mouse, the
    // player scripts and a character with its Animate script.
    std::shared_ptr<Player> local = s.dataModel->players<Players>()->LocalPlayer.lock();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->UserId, 1);
    EXPECT_EQ(local->Name, "Player");
    EXPECT_EQ(local->mouse, s.mouse);
    std::shared_ptr<Instance> playerScripts = local->findFirstChild("PlayerScripts");
    ASSERT_TRUE(playerScripts);
    EXPECT_TRUE(playerScripts->findFirstChild("ControlScript"));
    EXPECT_TRUE(playerScripts->findFirstChild("CameraScript"));
    std::shared_ptr<Model> character = local->character();
    ASSERT_TRUE(character);
    EXPECT_TRUE(character->findFirstChild("Animate"));
    EXPECT_FALSE(s.animators.empty());  // the character's Animator is tracked

    ASSERT_TRUE(s.gameUi);
    EXPECT_EQ(systemMessages(*s.gameUi), (std::vector<std::string>{"Player joined the game.", "Welcome to Test Place!"}));
    EXPECT_TRUE(contains(log.lines(), "[Game] Singleplayer session started: Test Place"));
}

TEST_F(SessionStart, SignedInUserAndGivenNameAreKept) {
    makeSession();
    SessionInfo info = singlePlayer(placeJson("", "", "Place Name"));
    info.gameName = "Published Name";
    info.gameId = 77;
    info.placeVersion = 4;
    info.session.userId = 42;
    info.session.displayName = "Ann";
    std::string error;
    ASSERT_TRUE(session->start(std::move(info), error)) << error;
    GameSession::Impl& s = impl();
    EXPECT_EQ(s.info.gameName, "Published Name");
    EXPECT_EQ(s.dataModel->GameId, 77);
    EXPECT_EQ(s.dataModel->PlaceId, 77);
    EXPECT_EQ(s.dataModel->PlaceVersion, 4);
    std::shared_ptr<Player> local = s.dataModel->players<Players>()->LocalPlayer.lock();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->UserId, 42);
    EXPECT_EQ(local->Name, "Ann");
    EXPECT_EQ(systemMessages(*s.gameUi).back(), "Welcome to Published Name!");
}

TEST_F(SessionStart, NoCharacterWhenThePlaceTurnsAutoLoadingOff) {
    startSinglePlayer(R"({"services": {"Players": {"properties": {"CharacterAutoLoads": false}}}})");
    std::shared_ptr<Player> local = impl().dataModel->players<Players>()->LocalPlayer.lock();
    ASSERT_TRUE(local);
    EXPECT_FALSE(local->character());
    EXPECT_EQ(impl().info.gameName, "Untitled");
}

TEST_F(SessionStart, FailuresNameTheirCause) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& programDir)> prepare;
        std::string place;
        std::string error;  // a trailing '*' matches any rest
    };
    const std::vector<Case> cases = {
        {"no core scripts", [](const std::filesystem::path& dir) { std::filesystem::remove_all(dir / "lua" / "Core"); },
         placeJson(), "missing directory *"},
        {"a core script missing", [](const std::filesystem::path& dir) { std::filesystem::remove(dir / "lua/Core/Animate.luau"); },
         placeJson(), "core script missing: lua/Core/Animate.luau"},
        {"no place", [](const std::filesystem::path&) {}, "", "Game package has no place.json"},
        {"bad place", [](const std::filesystem::path&) {}, R"({"services": []})", "place.json: *"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionFixture::writeFile("lua/Core/Animate.luau", "-- animate\n");
        SessionFixture::writeFile("lua/Core/ControlScript.luau", "-- control\n");
        SessionFixture::writeFile("lua/Core/CameraScript.luau", "-- camera\n");
        c.prepare(programDir);
        makeSession();
        std::string error;
        EXPECT_FALSE(session->start(singlePlayer(c.place), error));
        if (c.error.back() == '*') {
            EXPECT_EQ(error.substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1)) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
        session.reset();  // a failed start is torn down like any other
    }
}

TEST_F(SessionStart, TeardownLeavesTheDataModelEmptyAndUnbound) {
    startSinglePlayer(placeJson());
    std::shared_ptr<DataModel> model = impl().dataModel;
    session.reset();
    EXPECT_TRUE(model->children().empty());
    EXPECT_EQ(model->physicsWorld, nullptr);
    EXPECT_EQ(model->audioEngine, nullptr);
    EXPECT_EQ(model->assetStore, nullptr);
    EXPECT_EQ(model->remoteTransport, nullptr);
}

// A web API whose avatar answer waits until the test opens the gate.
class GatedApi {
public:
    GatedApi() : api(ApiConfig{}, http) {
        http.setHandler([this](const HttpRequest& request) {
            HttpResponse response;
            response.status = 200;
            if (request.url.find("GetAvatarData") != std::string::npos) {
                std::unique_lock lock(mutex);
                avatarAsked = true;
                changed.notify_all();
                changed.wait(lock, [this] { return open; });
                response.body = R"({"bodyColors": {"head": [1, 0, 0]}, "hats": []})";
                avatarAnswered = true;
            } else if (request.url.find("GetServerScripts") != std::string::npos) {
                response.body = R"({"scripts": []})";
            }
            return response;
        });
    }
    void waitAsked() {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5), [this] { return avatarAsked; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }

    FakeHttpClient http;
    BrivelApi api;
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool avatarAsked = false;
    std::atomic<bool> avatarAnswered = false;
};

TEST_F(SessionStart, BackgroundTasksFollowTheRecord) {
    GatedApi web;
    web.release();
    auto asked = [&web](const std::string& what) {
        std::vector<std::string> urls;
        for (const HttpRequest& request : web.http.requests()) {
            if (request.url.find(what) != std::string::npos) urls.push_back(request.url.substr(request.url.find(what)));
        }
        return urls;
    };

    // Game id 0: the avatar (of user 0 when nobody signed in) but no server scripts.
    startSinglePlayer(placeJson(), &web.api);
    EXPECT_TRUE(impl().assetStore.fetcher);
    session.reset();  // waits for the tasks
    EXPECT_EQ(asked("GetAvatarData"), std::vector<std::string>{"GetAvatarData"});
    EXPECT_TRUE(asked("GetServerScripts").empty());

    // A game id adds the server scripts of that game.
    makeSession(&web.api);
    SessionInfo info = singlePlayer(placeJson());
    info.gameId = 9;
    info.session.userId = 5;
    std::string error;
    ASSERT_TRUE(session->start(std::move(info), error)) << error;
    session.reset();
    EXPECT_EQ(asked("GetAvatarData"), (std::vector<std::string>{"GetAvatarData", "GetAvatarData?userId=5"}));
    EXPECT_EQ(asked("GetServerScripts"), std::vector<std::string>{"GetServerScripts?placeId=9"});
}

TEST_F(SessionStart, DestroyingWaitsForARunningAvatarDownload) {
    GatedApi web;
    startSinglePlayer(placeJson(), &web.api);
    web.waitAsked();
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        web.release();
    });
    session.reset();
    EXPECT_TRUE(web.avatarAnswered);
    opener.join();
}

}  // namespace
}  // namespace brivel::test
