// The games manager against the fake platform: sign-in through the browser and its link, the
// session's refresh, the games list and a game's settings, platform assets, live servers, script
// error reports, and jobs that are running when the studio quits.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "studio/online/GameManager.h"
#include "studio/online/GameText.h"
#include "studio/online/LinkScheme.h"
#include "studio/online/api/Http.h"
#include "studio/projects/Png.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Settings.h"
#include "support/imgui/ImGuiHarness.h"
#include "support/studio_api/FakeStudioApi.h"

namespace studio::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kUser = 7;

std::int64_t wallNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> outputLines(const char* category) {
    OutputLog& log = OutputLog::get();
    std::lock_guard<std::mutex> lock(log.mutex);
    std::vector<std::string> lines;
    for (const OutputEntry& entry : log.entries)
        if (entry.category == category) lines.push_back(entry.text);
    return lines;
}

class GameManagerTest : public TempDataFolder {
protected:
    void SetUp() override {
        TempDataFolder::SetUp();
        OutputLog::get().clear();
        fake.addAccount(kUser, "Ada");
        settings.apiBase = fake.baseUrl();
        settings.gameServerBase = fake.baseUrl();
        settings.signInUrl = fake.baseUrl() + "/signin";
        games = std::make_unique<GameManager>();
        games->settings = &settings;
    }
    void TearDown() override {
        games.reset();
        TempDataFolder::TearDown();
    }

    // Signed in as Ada through a link, as the automation's "signin" does it.
    void signIn() {
        games->acceptSignInLink(fake.issueLinkToken(kUser), true);
        games->waitForJobs();
        ASSERT_TRUE(games->signedIn()) << games->statusText;
    }

    // The link on the fake's sign-in page, as a browser would follow it.
    std::string linkFromSignInPage() {
        const HttpResponse page = Http::request("GET", settings.signInUrl, {}, {}, 5000);
        const std::size_t start = page.body.find("brivel-studio://");
        if (start == std::string::npos) return {};
        return page.body.substr(start, page.body.find('"', start) - start);
    }

    FakeStudioApi fake;
    Settings settings;
    std::unique_ptr<GameManager> games;
    StudioContext context;
};

TEST_F(GameManagerTest, ABrowserSignInRegistersTheSchemeOpensThePageAndItsLinkSignsIn) {
    // xdg-open is a stand-in that writes down what it was asked to open.
    const std::filesystem::path bin = folder / "bin";
    std::filesystem::create_directories(bin);
    const std::filesystem::path opened = folder / "opened.txt";
    std::string error;
    ASSERT_TRUE(writeFileAtomic(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + "'\n", error));
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    const std::int64_t game = fake.addGame(kUser, "Obby");

    EXPECT_FALSE(GameManager::protocolRegistered());
    games->openBrowserSignIn();
    EXPECT_TRUE(games->signInPending);
    EXPECT_EQ(games->statusText, "Finish signing in in your browser. It will send you back to Studio.");
    EXPECT_TRUE(GameManager::protocolRegistered());
    const StudioSchemeFiles files = StudioSchemeFiles::forUser();
    EXPECT_EQ(files.desktopFile, folder / "xdg-data" / "applications" / "brivel-studio.desktop");
    EXPECT_EQ(registeredSchemeCommand(files), protocolCommand());
    std::string list;
    ASSERT_TRUE(readFile(folder / "xdg-config" / "mimeapps.list", list));
    EXPECT_EQ(list, "[Default Applications]\nx-scheme-handler/brivel-studio=brivel-studio.desktop\n");
    std::string url;
    for (int tries = 0; tries < 200 && (!readFile(opened, url) || url.empty()); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(url, settings.signInUrl);
    ::setenv("PATH", oldPath.c_str(), 1);

    // The page's link comes back (through the shell's link handler) while the sign-in waits.
    std::string token;
    ASSERT_TRUE(StudioApi::parseSignInUrl(linkFromSignInPage(), token));
    games->acceptSignInLink(token, false);
    EXPECT_TRUE(games->linkToConfirm.empty());
    ASSERT_EQ(games->jobs.size(), 1u);
    EXPECT_EQ(games->jobs[0].label, "Signing in");
    games->waitForJobs();
    EXPECT_TRUE(games->signedIn());
    EXPECT_FALSE(games->signInPending);
    EXPECT_EQ(games->session.displayName, "Ada");
    EXPECT_EQ(games->session.userId, kUser);
    EXPECT_GT(games->session.expiresAt, wallNow());
    EXPECT_EQ(games->statusText, "Signed in as Ada");
    // The sign-in's completion loaded the games.
    EXPECT_TRUE(games->gamesLoaded);
    ASSERT_EQ(games->games.size(), 1u);
    EXPECT_EQ(games->games[0].id, game);
    // No secret reached the output log.
    for (const std::string& line : outputLines("Brivel")) EXPECT_EQ(line.find(token), std::string::npos) << line;

    // A registration that points to another copy of the studio counts as not registered.
    ASSERT_TRUE(registerStudioScheme(files, "/opt/Other Studio/BrivelStudio", error)) << error;
    EXPECT_EQ(registeredSchemeCommand(files), "\"/opt/Other Studio/BrivelStudio\" %u");
    EXPECT_FALSE(GameManager::protocolRegistered());
}

TEST_F(GameManagerTest, ALinkThatNobodyAskedForWaitsForTheUsersAnswer) {
    ImGuiHarness ui;
    const auto draw = [&] { games->drawLoginScreen(); };
    const std::string first = fake.issueLinkToken(kUser);
    games->acceptSignInLink(first, false);
    EXPECT_TRUE(games->jobs.empty());
    EXPECT_EQ(games->linkToConfirm, first);
    ui.frames(2, draw);
    EXPECT_TRUE(ui.windowDrawn("Sign in with this link?##signinlink"));

    // The question's two buttons, 120 pixels wide, on its last row.
    const auto button = [&](int index) {
        ImVec2 position;
        ImVec2 size;
        EXPECT_TRUE(ui.windowRect("Sign in with this link?##signinlink", position, size));
        const ImGuiStyle& style = ImGui::GetStyle();
        return ImVec2(position.x + style.WindowPadding.x + 60 + index * (120 + style.ItemSpacing.x),
                      position.y + size.y - style.WindowPadding.y - ImGui::GetFrameHeight() / 2);
    };

    // Ignored: nothing is sent, and the question goes away.
    ui.click(button(1), draw);
    ui.frames(2, draw);
    EXPECT_FALSE(ui.windowDrawn("Sign in with this link?##signinlink"));
    EXPECT_TRUE(games->jobs.empty());
    EXPECT_FALSE(games->signedIn());

    // Accepted: the link signs in.
    games->acceptSignInLink(fake.issueLinkToken(kUser), false);
    ui.frames(2, draw);
    EXPECT_TRUE(ui.windowDrawn("Sign in with this link?##signinlink"));
    ui.click(button(0), draw);
    EXPECT_TRUE(games->linkToConfirm.empty());
    games->waitForJobs();
    EXPECT_TRUE(games->signedIn());
    ui.frames(2, draw);
    EXPECT_FALSE(ui.windowDrawn("Sign in with this link?##signinlink"));

    // A browser sign-in left waiting for longer than ten minutes no longer vouches for a link.
    std::int64_t clock = wallNow();
    games->wallClock = [&clock] { return clock; };
    games->signOut();
    games->signInPending = true;
    games->signInStartedAt = clock;
    clock += GameManager::kSignInWaitMs + 1;
    const std::string late = fake.issueLinkToken(kUser);
    games->acceptSignInLink(late, false);
    EXPECT_TRUE(games->jobs.empty());
    EXPECT_EQ(games->linkToConfirm, late);
    games->answerLinkQuestion(false);

    // An empty token changes nothing.
    const std::string status = games->statusText;
    games->acceptSignInLink("", true);
    EXPECT_TRUE(games->jobs.empty());
    EXPECT_EQ(games->statusText, status);
}

TEST_F(GameManagerTest, SignInOutcomes) {
    // A used link token, or one the server never gave out: the link is no longer valid (there is
    // no session to speak of); still signed out.
    const std::string token = fake.issueLinkToken(kUser);
    games->acceptSignInLink(token, true);
    games->waitForJobs();
    games->signOut();
    for (const std::string& link : {token, std::string("not-a-link-token")}) {
        games->acceptSignInLink(link, true);
        games->waitForJobs();
        EXPECT_FALSE(games->signedIn());
        EXPECT_TRUE(games->statusError);
        EXPECT_EQ(games->statusText, "This sign-in link is no longer valid. Sign in with your browser to get a new one.")
            << link;
    }
    // A server that fails says so in the route's words.
    fake.injectFault("GET", "/api/v1/GetAuthTicket", TestReply::json(500, R"({"error": "down"})"));
    games->acceptSignInLink(fake.issueLinkToken(kUser), true);
    games->waitForJobs();
    EXPECT_FALSE(games->signedIn());
    EXPECT_EQ(games->statusText.rfind("GetAuthTicket", 0), 0u) << games->statusText;

    // No display name: "user" and the id.
    fake.addAccount(42, "");
    games->acceptSignInLink(fake.issueLinkToken(42), true);
    games->waitForJobs();
    EXPECT_EQ(games->statusText, "Signed in as user 42");
    EXPECT_FALSE(games->statusError);

    // A sign-in page that is not https opens nothing.
    settings.signInUrl = "HTTPS://www.example.com/studio/signin";
    games->openBrowserSignIn();
    EXPECT_EQ(games->statusText, "The sign-in page must be an https:// URL (Settings > Brivel account)");
    EXPECT_TRUE(games->statusError);
    EXPECT_FALSE(games->signInPending);

    // Signing out keeps the status and the filter, forgets the rest, selections included.
    games->gameFilter = "obby";
    games->selectedAssetId = 5;
    games->signOut();
    EXPECT_FALSE(games->signedIn());
    EXPECT_EQ(games->session.userId, 0);
    EXPECT_FALSE(games->gamesLoaded);
    EXPECT_EQ(games->editGameId, -1);
    EXPECT_EQ(games->gameFilter, "obby");
    EXPECT_EQ(games->selectedAssetId, 0);
    EXPECT_TRUE(games->statusError);
}

TEST_F(GameManagerTest, NothingOfTheFirstAccountOutlivesItsSignIn) {
    constexpr std::int64_t kOther = 8;
    fake.addAccount(kOther, "Bo");
    const std::int64_t arena = fake.addGame(kUser, "Arena", "dedicated", 20);
    fake.setLivePlayers(arena, R"([{"userId": 11, "name": "Cy", "joinedAt": "2026-11-17T12:00:00Z"}])");
    const std::uint8_t pixel[4] = {255, 0, 0, 255};
    std::string error;
    ASSERT_TRUE(writeFileAtomic(folder / "Brick.png", encodePng(pixel, 1, 1), error)) << error;

    // The answers of jobs still on their way when the sign-in ends, as the first account's
    // requests would get them.
    TestReply lateAssets = TestReply::json(
        200, R"({"assets": [{"assetId": 4242, "name": "Brick", "type": "texture", "contentId": "bvassetid://4242"}]})");
    lateAssets.stallBeforeHeadersMs = 600;
    TestReply latePlayers = TestReply::json(200, R"({"players": [{"userId": 11, "name": "Cy"}]})");
    latePlayers.stallBeforeHeadersMs = 600;

    enum class End { OtherAccountThroughTheQuestion, SignOut };
    enum class Late { None, Assets, Players };
    struct Case {
        const char* what;
        End end;
        Late late;
    };
    const Case cases[] = {
        {"another account's link accepted through the question", End::OtherAccountThroughTheQuestion, Late::Assets},
        {"a late \"Loading assets\" after signing out", End::SignOut, Late::Assets},
        {"a late \"Loading players\" after signing out", End::SignOut, Late::Players},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        games = std::make_unique<GameManager>();
        games->settings = &settings;
        signIn();
        // Ada's game selected, her asset uploaded and selected, her game's players listed.
        ASSERT_NE(games->findGame(arena), nullptr);
        games->selectedGameId = arena;
        games->uploadFiles({(folder / "Brick.png").string()});
        games->waitForJobs();
        ASSERT_FALSE(games->assets.empty());
        ASSERT_NE(games->selectedAssetId, 0);
        games->serversGameId = arena;
        games->loadPlayers(arena);
        games->waitForJobs();
        ASSERT_EQ(games->livePlayers.size(), 1u);

        if (row.late == Late::Assets) {
            fake.injectFault("GET", "/v1/studio/assets", lateAssets);
            games->loadAssets();
        } else if (row.late == Late::Players) {
            fake.injectFault("GET", "/*/players", latePlayers);
            games->loadPlayers(arena);
        }
        if (row.end == End::SignOut) {
            games->signOut();
        } else {
            games->acceptSignInLink(fake.issueLinkToken(kOther), false);
            ASSERT_FALSE(games->linkToConfirm.empty());
            games->answerLinkQuestion(true);
        }
        // Long enough for every late answer to arrive and, were it kept, to be applied.
        const auto until = Clock::now() + std::chrono::milliseconds(1500);
        while (Clock::now() < until) {
            games->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        games->waitForJobs();

        if (row.end == End::SignOut) {
            EXPECT_FALSE(games->signedIn());
            EXPECT_FALSE(games->assetsLoaded);
            EXPECT_FALSE(games->playersLoaded);
            EXPECT_FALSE(games->gamesLoaded);
        } else {
            EXPECT_EQ(games->session.userId, kOther);
        }
        for (const PlatformAsset& asset : games->assets) EXPECT_NE(asset.name, "Brick");
        EXPECT_EQ(games->selectedAssetId, 0);
        EXPECT_TRUE(games->livePlayers.empty());
        EXPECT_EQ(games->findGame(arena), nullptr);
        EXPECT_EQ(games->selectedGameId, 0);
        EXPECT_NE(games->serversGameId, arena);
    }
}

TEST_F(GameManagerTest, SigningOutEndsTheSessionsJobsAndFreesTheSignInScreenAtOnce) {
    signIn();
    TestReply stalled = TestReply::json(200, R"({"games": []})");
    stalled.stallBeforeHeadersMs = 3000;
    fake.injectFault("GET", "/v1/studio/games", stalled);
    games->refreshGames();
    ASSERT_EQ(games->jobs.size(), 1u);
    games->signOut();
    EXPECT_TRUE(games->jobs.empty());

    // The sign-in screen's button works at once: it opens the page (xdg-open is a stand-in).
    const std::filesystem::path bin = folder / "bin";
    std::filesystem::create_directories(bin);
    std::string error;
    ASSERT_TRUE(writeFileAtomic(bin / "xdg-open", "#!/bin/sh\nexit 0\n", error)) << error;
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    ImGuiHarness ui;
    const auto draw = [&] {
        games->drawLoginScreen();
        games->update();
    };
    ui.frames(2, draw);
    // The button: 22 by 2.6 font sizes, 12.4 below the top of a card 12 above the centre.
    const float f = ImGui::GetFontSize();
    ui.click(ImVec2(640, 400 + 1.7f * f), draw);
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_TRUE(games->signInPending);
    EXPECT_EQ(games->statusText, "Finish signing in in your browser. It will send you back to Studio.");
}

TEST_F(GameManagerTest, TheLiveServersTabShowsThePlayersOfTheGameItNames) {
    const std::int64_t first = fake.addGame(kUser, "Arena", "dedicated", 20);
    const std::int64_t second = fake.addGame(kUser, "Racer", "dedicated", 20);
    fake.setLivePlayers(first, R"([{"userId": 11, "name": "Bo"}])");
    fake.setLivePlayers(second, R"([{"userId": 12, "name": "Cy"}])");
    signIn();
    ImGuiHarness ui;
    ImVec2 field;
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 500));
        ImGui::Begin("Brivel");
        field = ImGui::GetCursorScreenPos();
        games->drawServers(context);
        ImGui::End();
        games->update();
    };
    const auto names = [&] {
        std::vector<std::string> listed;
        for (const LivePlayer& player : games->livePlayers) listed.push_back(player.name);
        return listed;
    };
    games->serversGameId = first;
    ui.frames(2, draw);
    games->waitForJobs();
    EXPECT_EQ(names(), std::vector<std::string>{"Bo"});

    // Another game named elsewhere (the publish tab's shut-down question does so): the last
    // game's players go at once, and the new game's load.
    games->serversGameId = second;
    ui.frame(draw);
    EXPECT_TRUE(games->livePlayers.empty());
    games->waitForJobs();
    ui.frame(draw);
    EXPECT_EQ(names(), std::vector<std::string>{"Cy"});

    // Enter in the field on the id it already shows loads again.
    fake.setLivePlayers(second, R"([{"userId": 12, "name": "Cy"}, {"userId": 13, "name": "Di"}])");
    ui.click(ImVec2(field.x + 3 * ImGui::GetFontSize(), field.y + ImGui::GetFrameHeight() / 2), draw);
    ui.tapKey(GLFW_KEY_ENTER, draw);
    games->waitForJobs();
    EXPECT_EQ(games->serversGameId, second);
    EXPECT_EQ(names(), (std::vector<std::string>{"Cy", "Di"}));
}

TEST_F(GameManagerTest, NamesHoldingHashesAreShownWhole) {
    const std::int64_t id = fake.addGame(kUser, "Tower##2 of 3");
    signIn();
    const std::uint8_t pixel[4] = {0, 255, 0, 255};
    std::string error;
    ASSERT_TRUE(writeFileAtomic(folder / "Moss##Green.png", encodePng(pixel, 1, 1), error)) << error;
    games->uploadFiles({(folder / "Moss##Green.png").string()});
    games->waitForJobs();
    ASSERT_EQ(games->assets.size(), 1u);
    ASSERT_EQ(games->assets[0].name, "Moss##Green");
    games->assetsLoaded = true;
    ASSERT_NE(games->findGame(id), nullptr);

    // What the tabs draw as text, through Dear ImGui's log of rendered text.
    ImGuiHarness ui;
    std::string shown;
    const auto drawTab = [&](bool assets) {
        return [&, assets] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 600));
            ImGui::Begin("Brivel");
            ImGui::LogToBuffer();
            if (assets) {
                games->drawAssets(context);
            } else {
                games->drawGames(context);
            }
            shown = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
        };
    };
    ui.frames(2, drawTab(false));
    EXPECT_NE(shown.find("Tower##2 of 3"), std::string::npos) << shown;
    ui.frames(2, drawTab(true));
    EXPECT_NE(shown.find("Moss##Green"), std::string::npos) << shown;
}

TEST_F(GameManagerTest, TheSessionIsRefreshedAheadOfItsEndAndARefusalSignsOut) {
    std::int64_t clock = 0;
    games->wallClock = [&clock] { return clock; };
    signIn();
    const std::string firstToken = games->session.sessionToken;
    const std::int64_t expires = games->session.expiresAt;
    ASSERT_GT(expires, 0);

    // Exactly 300000 ms ahead: nothing; one millisecond later: one refresh.
    clock = expires - GameManager::kRefreshAheadMs;
    games->update();
    EXPECT_TRUE(games->jobs.empty());
    clock += 1;
    games->update();
    ASSERT_EQ(games->jobs.size(), 1u);
    EXPECT_EQ(games->jobs[0].label, "Refreshing session");
    games->update();
    EXPECT_EQ(games->jobs.size(), 1u);
    games->waitForJobs();
    EXPECT_NE(games->session.sessionToken, firstToken);
    EXPECT_FALSE(games->refreshing);
    EXPECT_EQ(games->session.displayName, "Ada");

    // A failure that is not a refusal: the error, then another try no sooner than 60 s later.
    fake.injectFault("POST", "/v1/auth/refresh", TestReply::json(500, R"({"error": "busy"})"));
    games->session.expiresAt = clock;
    clock += GameManager::kMinRefreshIntervalMs;
    games->update();
    games->waitForJobs();
    EXPECT_TRUE(games->signedIn());
    EXPECT_TRUE(games->statusError);
    EXPECT_NE(games->statusText.find("busy"), std::string::npos) << games->statusText;
    EXPECT_EQ(games->session.expiresAt, clock + GameManager::kRefreshRetryMs);
    clock += 59999;
    games->update();
    EXPECT_TRUE(games->jobs.empty());
    clock += 2;
    games->update();
    EXPECT_EQ(games->jobs.size(), 1u);
    games->waitForJobs();
    EXPECT_TRUE(games->signedIn());

    // A server lifetime shorter than the refresh margin: refreshes still come 30 s apart.
    games->session.expiresAt = clock + 1000;
    games->update();
    EXPECT_TRUE(games->jobs.empty()) << "sooner than the minimum interval";
    clock += GameManager::kMinRefreshIntervalMs;
    games->update();
    EXPECT_EQ(games->jobs.size(), 1u);
    games->waitForJobs();

    // A refusal (403, or 401 for a session that ended) signs out with its message.
    fake.injectFault("POST", "/v1/auth/refresh", TestReply::json(403, R"({"error": "banned"})"));
    games->session.expiresAt = clock;
    clock += GameManager::kMinRefreshIntervalMs;
    games->update();
    games->waitForJobs();
    EXPECT_FALSE(games->signedIn());
    EXPECT_EQ(games->statusText, "Your session expired. Sign in again.");
    EXPECT_TRUE(games->statusError);
    signIn();
    fake.expireSessions();
    games->session.expiresAt = clock;
    clock += GameManager::kMinRefreshIntervalMs;
    games->update();
    games->waitForJobs();
    EXPECT_FALSE(games->signedIn());
    EXPECT_EQ(games->statusText, "Your session expired. Sign in again.");

    // Signing out while a refresh runs: its answer does not sign back in.
    signIn();
    games->session.expiresAt = clock;
    clock += GameManager::kMinRefreshIntervalMs;
    games->update();
    ASSERT_EQ(games->jobs.size(), 1u);
    games->signOut();
    games->waitForJobs();
    EXPECT_FALSE(games->signedIn());
    EXPECT_FALSE(games->refreshing);

    // A session without a lifetime is never refreshed.
    signIn();
    games->session.expiresAt = 0;
    clock += 10 * GameManager::kRefreshRetryMs;
    games->update();
    EXPECT_TRUE(games->jobs.empty());
}

TEST_F(GameManagerTest, JobsCompleteInTheOrderTheyStartedAndAThrowingJobOnlyLogs) {
    std::vector<int> order;
    GameManager::Work slow = [&order](StudioApi) -> GameManager::Completion {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return [&order] { order.push_back(1); };
    };
    games->run("first", slow);
    games->run("second", [&order](StudioApi) -> GameManager::Completion { return [&order] { order.push_back(2); }; });
    games->run("nothing", [](StudioApi) -> GameManager::Completion { return {}; });
    games->run("throws", [](StudioApi) -> GameManager::Completion { throw std::runtime_error("boom"); });
    games->waitForJobs();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(games->jobs.empty());
    const std::vector<std::string> lines = outputLines("Brivel");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "internal error: boom");

    // Without settings, jobs use the built-in bases.
    GameManager bare;
    EXPECT_EQ(bare.api().apiBase, Settings::kDefaultApiBase);
    EXPECT_EQ(bare.api().gameServerBase, Settings::kDefaultGameServerBase);
}

TEST_F(GameManagerTest, AJobRunningWhenTheStudioQuitsIsAbortedAtOnce) {
    signIn();
    TestReply stalled = TestReply::json(200, R"({"games": []})");
    stalled.stallBeforeHeadersMs = 4000;
    fake.injectFault("GET", "/v1/studio/games", stalled);
    auto completed = std::make_shared<bool>(false);
    games->run("Loading games", [completed](StudioApi client) -> GameManager::Completion {
        client.listGames();
        return [completed] { *completed = true; };
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto started = Clock::now();
    games.reset();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    EXPECT_FALSE(*completed);
    // The transport lets requests through again afterwards.
    GameManager next;
    next.settings = &settings;
    next.acceptSignInLink(fake.issueLinkToken(kUser), true);
    next.waitForJobs();
    EXPECT_TRUE(next.signedIn()) << next.statusText;
}

TEST_F(GameManagerTest, TheGamesListIsSortedNewestFirstAndItsErrorsKeepWhatWasShown) {
    signIn();
    fake.injectFault("GET", "/v1/studio/games",
                     TestReply::json(200, R"({"games": [
        {"id": 1, "name": "Old", "updatedAt": "2026-11-17T12:00:00Z"},
        {"id": 2, "name": "Undated"},
        {"id": 512, "name": "Newer", "updatedAt": "2026-11-18T08:00:00Z", "currentVersion": 3}]})"));
    games->editGameId = 1;
    games->refreshGames();
    games->waitForJobs();
    ASSERT_EQ(games->games.size(), 3u);
    EXPECT_EQ(games->games[0].name, "Newer");
    EXPECT_EQ(games->games[1].name, "Old");
    EXPECT_EQ(games->games[2].name, "Undated");
    EXPECT_EQ(games->editGameId, -1);

    struct Failure {
        int status;
        const char* body;
    };
    for (const Failure failure : {Failure{500, R"({"error": "database down"})"}, Failure{401, R"({"error": "x"})"}}) {
        fake.injectFault("GET", "/v1/studio/games", TestReply::json(failure.status, failure.body));
        games->gamesLoaded = false;
        games->refreshGames();
        games->waitForJobs();
        EXPECT_TRUE(games->gamesLoaded);
        EXPECT_TRUE(games->statusError);
        EXPECT_EQ(games->statusText.rfind("Loading your games", 0), 0u) << games->statusText;
        EXPECT_EQ(games->games.size(), 3u) << failure.status;
    }

    // Signed out, nothing is asked for.
    games->signOut();
    games->refreshGames();
    EXPECT_TRUE(games->jobs.empty());
}

TEST(GameTextTest, DatesFiltersAndChanges) {
    EXPECT_EQ(shortDate("2026-11-17T12:00:00Z"), "2026-11-17 12:00");
    EXPECT_EQ(shortDate("2026-11-17T12:0"), "2026-11-17T12:0");
    EXPECT_EQ(shortDate(""), "");

    StudioGame game;
    game.id = 512;
    game.name = "My game";
    struct Row {
        const char* filter;
        bool shown;
    };
    for (const Row row : {Row{"", true}, Row{"GAME", true}, Row{"my g", true}, Row{"12", true}, Row{"513", false},
                          Row{"obby", false}}) {
        EXPECT_EQ(gameMatchesFilter(game, row.filter), row.shown) << row.filter;
    }

    StudioGame edited = game;
    EXPECT_FALSE(gameSettingsChanged(edited, game));
    edited.maxWalkSpeed = 30;
    EXPECT_TRUE(gameSettingsChanged(edited, game));
    edited.maxWalkSpeed = game.maxWalkSpeed;
    edited.serverMode = "dedicated";
    EXPECT_TRUE(gameSettingsChanged(edited, game));
}

TEST_F(GameManagerTest, ASettingEditedAndSavedAndAFailedSaveKeepsTheEdits) {
    const std::int64_t id = fake.addGame(kUser, "Obby");
    const std::int64_t other = fake.addGame(99, "Theirs");
    signIn();
    ImGuiHarness ui;
    games->selectedGameId = id;
    ui.frame([&] {
        ImGui::Begin("games");
        games->drawGames(context);
        ImGui::End();
    });
    ASSERT_EQ(games->editGameId, id);
    games->editGame.description = "Jump and run";
    games->editGame.maxPlayers = 30;
    games->editGame.maxWalkSpeed = 24;

    // A failure that is not a refusal is a warning; the edits stay for another try.
    fake.injectFault("PATCH", "/v1/studio/games/*", TestReply::json(500, R"({"error": "try later"})"));
    games->saveGameSettings(id);
    ASSERT_EQ(games->jobs.size(), 1u);
    EXPECT_EQ(games->jobs[0].label, "Saving game settings");
    games->waitForJobs();
    EXPECT_TRUE(games->statusWarning);
    EXPECT_FALSE(games->statusError);
    EXPECT_EQ(games->editGame.maxPlayers, 30);
    EXPECT_EQ(games->editGameId, id);

    games->saveGameSettings(id);
    games->waitForJobs();
    EXPECT_EQ(games->statusText, "Saved settings of game " + std::to_string(id));
    EXPECT_FALSE(games->statusError);
    EXPECT_FALSE(games->statusWarning);
    const nlohmann::json stored = nlohmann::json::parse(fake.gameJson(id));
    EXPECT_EQ(stored["description"], "Jump and run");
    EXPECT_EQ(stored["maxPlayers"], 30);
    EXPECT_EQ(stored["maxWalkSpeed"], 24);
    ASSERT_NE(games->findGame(id), nullptr);
    EXPECT_EQ(games->findGame(id)->maxPlayers, 30);
    EXPECT_EQ(games->editGameId, -1);

    // Another user's game: refused, an error.
    games->editGame.name = "Mine now";
    games->saveGameSettings(other);
    games->waitForJobs();
    EXPECT_TRUE(games->statusError);
    EXPECT_EQ(nlohmann::json::parse(fake.gameJson(other))["name"], "Theirs");

    // Creating a game puts it first and selects it; a version made live shows in the list.
    games->createGame("Racer", "dedicated", 8);
    games->waitForJobs();
    ASSERT_FALSE(games->games.empty());
    EXPECT_EQ(games->games[0].name, "Racer");
    EXPECT_EQ(games->selectedGameId, games->games[0].id);
    const std::int64_t racer = games->games[0].id;
    const std::int64_t v1 = fake.addVersion(racer, {{"place.json", "{}"}}, true);
    fake.addVersion(racer, {{"place.json", "{\"v\": 2}"}}, true);
    games->publishVersion(racer, v1);
    games->waitForJobs();
    EXPECT_EQ(games->findGame(racer)->currentVersion, v1);
    EXPECT_EQ(fake.currentVersion(racer), v1);
    EXPECT_EQ(games->statusText, "Game " + std::to_string(racer) + " is now live on version " + std::to_string(v1));

    // A source download without a callback only reports.
    games->downloadSource(*games->findGame(racer), 0);
    games->waitForJobs();
    EXPECT_EQ(games->statusText, "Downloaded Racer (1 files)");
    std::int64_t openedVersion = -1;
    games->onOpenSource = [&](std::map<std::string, std::string> files, const StudioGame&, std::int64_t version) {
        openedVersion = version;
        EXPECT_EQ(files.size(), 1u);
    };
    games->downloadSource(*games->findGame(racer), 0);
    games->waitForJobs();
    EXPECT_EQ(openedVersion, v1);
}

// A number typed into a game setting (Ctrl+click, text, Enter) in the Games tab or the New game
// popup stays in the range the Properties panel and the publish dialog keep, and so does a game
// record that is out of it: what is sent is always within it.
TEST_F(GameManagerTest, GameSettingsTypedOrReceivedOutOfRangeAreSentWithinIt) {
    const std::int64_t id = fake.addGame(kUser, "Obby", "singleplayer", 0);
    signIn();
    ImGuiHarness ui;
    games->selectedGameId = id;
    bool openNewGame = false;  // as the "New game" button opens it
    const std::function<void()> draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 780));
        ImGui::Begin("games");
        if (openNewGame) ImGui::OpenPopup("New game");
        openNewGame = false;
        games->drawGames(context);
        ImGui::End();
    };
    // Moves the mouse over the window until the widget `label` is hovered; (-1, -1) when never.
    const auto find = [&](ImGuiWindow* window, const char* label) {
        const ImGuiID widget = window->GetIDNoKeepAlive(label);
        for (float y = window->Rect().Min.y + 2; y < window->Rect().Max.y; y += 3) {
            for (float x = window->Rect().Min.x + 20; x < window->Rect().Max.x; x += 80) {
                ui.moveMouse(ImVec2(x, y));
                ui.frame(draw);
                if (GImGui->HoveredId == widget) return ImVec2(x, y);
            }
        }
        return ImVec2(-1, -1);
    };
    const auto typeInto = [&](ImGuiWindow* window, const char* label, const char* typed) {
        const ImVec2 field = find(window, label);
        ASSERT_GE(field.x, 0) << label;
        ui.setModifiers(true);
        ui.click(field, draw);
        ui.setModifiers(false);
        ui.frame(draw);
        ui.type(typed, draw);  // the text field opens with its text selected
        ui.tapKey(GLFW_KEY_ENTER, draw);
        ui.frames(2, draw);
    };
    ui.frames(2, draw);
    ASSERT_EQ(games->editGameId, id);
    EXPECT_EQ(games->editGame.maxPlayers, 1);  // the record says 0
    ImGuiWindow* window = ImGui::FindWindowByName("games");
    ASSERT_TRUE(window);
    typeInto(window, "Max walk speed", "-5");
    EXPECT_EQ(games->editGame.maxWalkSpeed, 0);
    typeInto(window, "Max walk speed", "5000");
    EXPECT_EQ(games->editGame.maxWalkSpeed, 1000);
    typeInto(window, "Max players", "999");
    EXPECT_EQ(games->editGame.maxPlayers, 200);
    typeInto(window, "Max players", "0");
    EXPECT_EQ(games->editGame.maxPlayers, 1);
    games->saveGameSettings(id);
    games->waitForJobs();
    EXPECT_FALSE(games->statusError || games->statusWarning) << games->statusText;
    const nlohmann::json stored = nlohmann::json::parse(fake.gameJson(id));
    EXPECT_EQ(stored["maxPlayers"], 1);
    EXPECT_EQ(stored["maxWalkSpeed"], 1000);

    // The New game popup.
    games->newGameName = "Racer";
    openNewGame = true;
    ui.frames(2, draw);
    ImGuiWindow* popup = GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.back().Window;
    ASSERT_TRUE(popup);
    typeInto(popup, "Max players", "0");
    EXPECT_EQ(games->newGameMaxPlayers, 1);
    typeInto(popup, "Max players", "-7");
    EXPECT_EQ(games->newGameMaxPlayers, 1);
    typeInto(popup, "Max players", "1000");
    EXPECT_EQ(games->newGameMaxPlayers, 200);
    typeInto(popup, "Max players", "0");
    ui.click(find(popup, "Create"), draw);
    games->waitForJobs();
    ASSERT_FALSE(games->games.empty());
    ASSERT_EQ(games->games[0].name, "Racer");
    EXPECT_EQ(nlohmann::json::parse(fake.gameJson(games->games[0].id))["maxPlayers"], 1);
}

TEST_F(GameManagerTest, AssetsAreUploadedListedAndPaged) {
    signIn();
    const std::uint8_t pixel[4] = {255, 0, 0, 255};
    const std::string png = encodePng(pixel, 1, 1);
    std::string error;
    ASSERT_TRUE(writeFileAtomic(folder / "Brick.png", png, error));
    ASSERT_TRUE(writeFileAtomic(folder / "Jump.wav", std::string("RIFF\0\0\0\0WAVEfmt ", 16), error));
    ASSERT_TRUE(writeFileAtomic(folder / "Fake.png", "not a png", error));
    const std::string missing = (folder / "Missing.png").string();

    games->uploadFiles({(folder / "Brick.png").string(), missing, (folder / "Fake.png").string(),
                        (folder / "Jump.wav").string()});
    ASSERT_EQ(games->jobs.size(), 2u);
    EXPECT_EQ(games->jobs[0].label, "Uploading Brick.png");
    EXPECT_EQ(games->jobs[1].label, "Uploading Jump.wav");
    EXPECT_EQ(games->statusText.rfind("Fake.png: ", 0), 0u) << games->statusText;
    const std::vector<std::string> lines = outputLines("Brivel");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Cannot read " + missing), lines.end());
    games->waitForJobs();
    // The two uploads ran side by side; each completion put its asset first and selected it.
    ASSERT_EQ(fake.assets().size(), 2u);
    ASSERT_EQ(games->assets.size(), 2u);
    EXPECT_EQ(games->selectedAssetId, games->assets[0].assetId);
    for (const FakeStudioApi::Asset& asset : fake.assets()) {
        if (asset.name == "Brick") {
            EXPECT_EQ(asset.bytes, png);
            EXPECT_EQ(asset.type, "texture");
        } else {
            EXPECT_EQ(asset.name, "Jump");
            EXPECT_EQ(asset.type, "sound");
        }
    }
    EXPECT_EQ(games->statusText.rfind("Uploaded ", 0), 0u);
    EXPECT_NE(games->statusText.find(" as bvassetid://"), std::string::npos) << games->statusText;

    // Listed, one to a page.
    fake.setAssetPageSize(1);
    games->loadAssets();
    games->waitForJobs();
    EXPECT_TRUE(games->assetsLoaded);
    ASSERT_EQ(games->assets.size(), 1u);
    std::set<std::string> listed = {games->assets[0].name};
    EXPECT_EQ(games->assetNextPage, 2);
    games->assetPage = games->assetNextPage;
    games->loadAssets();
    games->waitForJobs();
    ASSERT_EQ(games->assets.size(), 1u);
    listed.insert(games->assets[0].name);
    EXPECT_EQ(listed, (std::set<std::string>{"Brick", "Jump"}));
    EXPECT_EQ(games->assetNextPage, 0);
    // Of one type.
    games->assetTypeIndex = 2;
    games->assetPage = 1;
    games->loadAssets();
    games->waitForJobs();
    ASSERT_EQ(games->assets.size(), 1u);
    EXPECT_EQ(games->assets[0].type, "texture");

    // A failed list keeps the page on screen.
    fake.injectFault("GET", "/v1/studio/assets", TestReply::json(500, R"({"error": "down"})"));
    games->loadAssets();
    games->waitForJobs();
    EXPECT_TRUE(games->statusError);
    EXPECT_EQ(games->assets.size(), 1u);
}

TEST_F(GameManagerTest, LiveServersAreListedAndShutDown) {
    const std::int64_t id = fake.addGame(kUser, "Arena", "dedicated", 20);
    fake.setLivePlayers(id, R"([{"userId": 11, "name": "Bo", "joinedAt": "2026-11-17T12:00:00Z"},
                               {"userId": 12, "name": "Cy", "joinedAt": "2026-11-17T12:05:00Z"}])");
    signIn();
    games->loadPlayers(id);
    games->waitForJobs();
    EXPECT_TRUE(games->playersLoaded);
    ASSERT_EQ(games->livePlayers.size(), 2u);
    EXPECT_EQ(games->livePlayers[0].name, "Bo");
    EXPECT_EQ(games->livePlayers[1].userId, 12);

    games->shutdownServers(id);
    games->waitForJobs();
    EXPECT_TRUE(games->livePlayers.empty());
    EXPECT_TRUE(games->playersLoaded);
    EXPECT_FALSE(fake.hasLiveServers(id));
    EXPECT_EQ(games->statusText, "Servers of game " + std::to_string(id) + " are shutting down");

    // No server left: an empty list, not an error.
    games->loadPlayers(id);
    games->waitForJobs();
    EXPECT_TRUE(games->livePlayers.empty());
    EXPECT_FALSE(games->statusError);

    // Another user's game is refused.
    const std::int64_t theirs = fake.addGame(99, "Theirs");
    fake.setLivePlayers(theirs, "[]");
    games->shutdownServers(theirs);
    games->waitForJobs();
    EXPECT_TRUE(games->statusError);
    EXPECT_TRUE(fake.hasLiveServers(theirs));
}

TEST_F(GameManagerTest, ScriptErrorReportsStayWithinTheRate) {
    std::int64_t clock = 1000000;
    games->wallClock = [&clock] { return clock; };
    signIn();
    const std::int64_t id = fake.addGame(kUser, "Obby");

    // Not sent: reporting off, signed out, no settings, no game.
    settings.sendScriptErrors = false;
    games->reportScriptError(id, 1, "x");
    settings.sendScriptErrors = true;
    games->reportScriptError(0, 1, "x");
    GameManager signedOut;
    signedOut.settings = &settings;
    signedOut.reportScriptError(id, 1, "x");
    GameManager withoutSettings;
    withoutSettings.session = games->session;
    withoutSettings.reportScriptError(id, 1, "x");
    EXPECT_TRUE(games->jobs.empty());
    EXPECT_TRUE(games->reportTimes.empty());
    EXPECT_TRUE(signedOut.jobs.empty());
    EXPECT_TRUE(withoutSettings.jobs.empty());

    // 25 in one second: 20 go out.
    const std::string status = games->statusText;
    for (int i = 0; i < 25; ++i) {
        games->reportScriptError(id, 3, "Workspace.Script:" + std::to_string(i) + ": boom\nstack traceback:\n\tline");
        clock += 40;
    }
    EXPECT_EQ(games->jobs.size(), 20u);
    games->waitForJobs();
    std::vector<FakeStudioApi::ErrorReport> reports = fake.errorReports();
    ASSERT_EQ(reports.size(), 20u);
    // The reports ran side by side: the first 20 errors went, in any order.
    std::set<std::string> messages;
    for (const FakeStudioApi::ErrorReport& report : reports) {
        const nlohmann::json body = nlohmann::json::parse(report.body);
        EXPECT_EQ(body["gameId"], id);
        EXPECT_EQ(body["version"], 3);
        EXPECT_EQ(body["kind"], "script");
        const std::string message = body["message"];
        EXPECT_EQ(body["stack"], message + "\nstack traceback:\n\tline");
        messages.insert(message);
    }
    std::set<std::string> expected;
    for (int i = 0; i < 20; ++i) expected.insert("Workspace.Script:" + std::to_string(i) + ": boom");
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(games->statusText, status);

    // 60001 ms after the first: one place is free again.
    clock = 1000000 + 60001;
    games->reportScriptError(id, 3, "one line");
    games->reportScriptError(id, 3, "dropped");
    games->waitForJobs();
    reports = fake.errorReports();
    ASSERT_EQ(reports.size(), 21u);
    const nlohmann::json last = nlohmann::json::parse(reports.back().body);
    EXPECT_EQ(last["message"], "one line");
    EXPECT_EQ(last["stack"], "one line");

    // A failed report changes nothing the user sees.
    fake.injectFault("POST", "/v1/studio/errors", TestReply::json(500, R"({"error": "no"})"));
    clock += GameManager::kReportWindowMs + 1;
    games->reportScriptError(id, 3, "lost");
    games->waitForJobs();
    EXPECT_EQ(games->statusText, status);
}

TEST_F(GameManagerTest, TheWindowDrawsEachTabAndTheSignInScreen) {
    ImGuiHarness ui;
    // Signed out: the account row and the sign-in hint.
    ui.frames(2, [&] { games->draw(context, nullptr); });
    EXPECT_TRUE(ui.windowDrawn("Brivel"));
    ui.frames(2, [&] { games->drawLoginScreen(); });
    EXPECT_TRUE(ui.windowDrawn("##login"));

    const std::int64_t id = fake.addGame(kUser, "Obby");
    fake.setLivePlayers(id, R"([{"userId": 11, "name": "Bo"}])");
    signIn();
    games->selectedGameId = id;
    games->serversGameId = id;
    // Each tab's first draw starts its own loading job.
    for (const char* tab : {"Games", "Assets", "Live servers"}) {
        ui.frames(3, [&] {
            if (ImGui::Begin("Brivel")) {
                if (ImGui::BeginTabBar("##t")) {
                    if (ImGui::BeginTabItem(tab)) {
                        if (std::string(tab) == "Games") games->drawGames(context);
                        if (std::string(tab) == "Assets") games->drawAssets(context);
                        if (std::string(tab) == "Live servers") games->drawServers(context);
                        ImGui::EndTabItem();
                    }
                    ImGui::EndTabBar();
                }
            }
            ImGui::End();
            games->update();
        });
        games->waitForJobs();
    }
    EXPECT_TRUE(games->assetsLoaded);
    EXPECT_TRUE(games->playersLoaded);
    EXPECT_EQ(games->livePlayers.size(), 1u);
    ui.frames(2, [&] { games->draw(context, nullptr); });
    EXPECT_TRUE(ui.windowDrawn("Brivel"));
}

}  // namespace
}  // namespace studio::test
