// Publishing against the fake platform, through the application without its window: the publish
// dialog's flow from sign-in to a live version, cancelling, the dialog's states, linking a game,
// opening a game's source as the project, and setting an asset on the selection.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "studio/online/GameManager.h"
#include "studio/online/api/Http.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/FileDialog.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/OutputLog.h"
#include "support/imgui/ImGuiHarness.h"
#include "support/studio_api/FakeStudioApi.h"

namespace studio::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kUser = 7;

std::vector<std::string> outputLines(const char* category) {
    OutputLog& log = OutputLog::get();
    std::lock_guard<std::mutex> lock(log.mutex);
    std::vector<std::string> lines;
    for (const OutputEntry& entry : log.entries)
        if (entry.category == category) lines.push_back(entry.text);
    return lines;
}

// The level of the newest output entry of the category; Info when there is none.
OutputLevel lastLevel(const char* category) {
    OutputLog& log = OutputLog::get();
    std::lock_guard<std::mutex> lock(log.mutex);
    for (auto it = log.entries.rbegin(); it != log.entries.rend(); ++it)
        if (it->category == category) return it->level;
    return OutputLevel::Info;
}

// The id of a widget labelled `label` under the window's id stack `path` (tab bars, tabs), for
// each number of leading blanks an icon button may put before it.
std::vector<ImGuiID> candidateIds(const char* window, const std::vector<std::string>& path, const std::string& label) {
    std::vector<ImGuiID> ids;
    const ImGuiWindow* found = ImGui::FindWindowByName(window);
    if (!found) return ids;
    ImGuiID seed = found->ID;
    for (const std::string& part : path) seed = ImHashStr(part.c_str(), 0, seed);
    for (int blanks = 0; blanks < 40; ++blanks) ids.push_back(ImHashStr((std::string(blanks, ' ') + label).c_str(), 0, seed));
    return ids;
}

// Clicks the widget: the mouse goes over the window until Dear ImGui reports it hovered. False
// when it never is, or when it is disabled.
bool clickItem(ImGuiHarness& ui, const char* window, const std::vector<std::string>& path, const std::string& label,
               const std::function<void()>& draw) {
    // The window settles at its current content first.
    ui.frames(2, draw);
    const std::vector<ImGuiID> ids = candidateIds(window, path, label);
    const ImGuiWindow* found = ImGui::FindWindowByName(window);
    if (ids.empty() || !found) return false;
    const ImRect rect = found->Rect();
    for (float y = rect.Min.y + 2; y < rect.Max.y; y += 6) {
        for (float x = rect.Min.x + 4; x < rect.Max.x; x += 14) {
            ui.moveMouse(ImVec2(x, y));
            ui.frame(draw);
            if (std::find(ids.begin(), ids.end(), GImGui->HoveredId) != ids.end()) {
                if (GImGui->HoveredIdDisabled) return false;
                ui.click(ImVec2(x, y), draw);
                return true;
            }
        }
    }
    return false;
}

class Publishing : public TempDataFolder {
protected:
    void SetUp() override {
        TempDataFolder::SetUp();
        discardFileDialogs();
        OutputLog::get().clear();
        fake.addAccount(kUser, "Ada");
        app.emplace();
        app->showWelcome = false;
        app->settings.apiBase = fake.baseUrl();
        app->settings.gameServerBase = fake.baseUrl();
        app->settings.signInUrl = fake.baseUrl() + "/signin";
        app->gameManager.settings = &app->settings;
        app->newProject("Baseplate");
    }
    void TearDown() override {
        app.reset();
        TempDataFolder::TearDown();
    }

    GameManager& games() { return app->gameManager; }

    void signIn() {
        games().acceptSignInLink(fake.issueLinkToken(kUser), true);
        games().waitForJobs();
        ASSERT_TRUE(games().signedIn()) << games().statusText;
    }

    // The shell's modals, and the games manager's completions, as one frame draws them.
    void drawModals() {
        app->drawModals();
        games().update();
    }

    // Frames until the publish job's completion has run; false after 30 s.
    bool finishPublish(ImGuiHarness& ui) {
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < until) {
            ui.frame([&] { drawModals(); });
            if (!games().publishing && games().jobs.empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Opens the publish dialog and lets it settle.
    void openDialog(ImGuiHarness& ui) {
        app->showPublishDialog = true;
        ui.frames(3, [&] { drawModals(); });
        ASSERT_TRUE(ui.windowDrawn("Publish to Brivel"));
    }

    // Clicks a widget of the publish tab, or of the dialog itself with `inTab` false.
    bool clickInDialog(ImGuiHarness& ui, const std::string& label, bool inTab = true) {
        const std::vector<std::string> path =
            inTab ? std::vector<std::string>{"publishmode", "Brivel account"} : std::vector<std::string>{};
        return clickItem(ui, "Publish to Brivel", path, label, [&] { drawModals(); });
    }

    std::vector<std::string> publishLog() {
        std::lock_guard<std::mutex> lock(games().publishMutex);
        return games().publishLines;
    }

    FakeStudioApi fake;
    std::optional<StudioApp> app;
};

TEST_F(Publishing, ASessionFromASignInLinkToAPublishedLiveVersion) {
    // Sign-in through the browser: xdg-open is a stand-in, and the fake's page holds the link.
    const std::filesystem::path bin = folder / "bin";
    std::filesystem::create_directories(bin);
    std::string error;
    ASSERT_TRUE(writeFileAtomic(bin / "xdg-open", "#!/bin/sh\nexit 0\n", error));
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    games().openBrowserSignIn();
    ::setenv("PATH", oldPath.c_str(), 1);
    const HttpResponse page = Http::request("GET", app->settings.signInUrl, {}, {}, 5000);
    const std::size_t start = page.body.find("brivel-studio://");
    ASSERT_NE(start, std::string::npos) << page.body;
    app->handleProtocolUrl(page.body.substr(start, page.body.find('"', start) - start));
    games().waitForJobs();
    ASSERT_TRUE(games().signedIn()) << games().statusText;

    // A project with a part of its own, as the user left it.
    Project& project = app->editor.project;
    project.meta.name = "Skyline";
    const auto tower = app->editor.insertObject("Part", nullptr, std::nullopt, true);
    ASSERT_NE(tower, nullptr);
    tower->Name = "Tower";
    PackageFiles expected;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ProjectIO::assembleFiles(project, expected, warnings, error)) << error;
    const std::uint64_t changes = project.changeCounter;

    ImGuiHarness ui;
    openDialog(ui);
    EXPECT_TRUE(app->validated);
    ASSERT_TRUE(games().makeLive);
    ASSERT_TRUE(clickInDialog(ui, "###publishmain"));
    EXPECT_TRUE(games().publishing);
    ASSERT_TRUE(finishPublish(ui));

    // The game was created, the upload is its live version, and it holds the project's files.
    ASSERT_EQ(games().games.size(), 1u);
    const std::int64_t game = games().games[0].id;
    const std::int64_t version = fake.currentVersion(game);
    ASSERT_GT(version, 0);
    EXPECT_EQ(games().games[0].currentVersion, version);
    EXPECT_EQ(fake.versionFiles(game, version), expected);
    const std::string zipSize = publishLog().empty() ? "" : publishLog()[0];
    EXPECT_EQ(publishLog(), (std::vector<std::string>{
                                zipSize,
                                "Creating game \"Skyline\"",
                                "Updating game settings (max walk speed " +
                                    std::to_string(project.effectiveMaxWalkSpeed()) + ")",
                                "Uploading the game folder (SHA-256 checked by the backend)",
                                publishLog().size() > 4 ? publishLog()[4] : "",
                                "Version " + std::to_string(version) + " is ready",
                                "Game " + std::to_string(game) + " version " + std::to_string(version) + " is live",
                            }));
    EXPECT_EQ(zipSize.rfind("Bundled " + std::to_string(expected.size()) + " files (", 0), 0u) << zipSize;
    const std::string accepted = publishLog()[4];
    EXPECT_EQ(accepted.rfind("Upload upload-", 0), 0u) << accepted;
    EXPECT_NE(accepted.find(" accepted; the backend is validating, packing and signing it"), std::string::npos);
    // The project now names the game and the live version, as unsaved changes: the game linked
    // when it was created, the version when it went live.
    EXPECT_EQ(project.meta.gameId, game);
    EXPECT_EQ(project.meta.publishedVersion, version);
    EXPECT_TRUE(project.dirty);
    EXPECT_EQ(project.changeCounter, changes + 2);
    EXPECT_EQ(outputLines("Publish").back(), "Game " + std::to_string(game) + " version " + std::to_string(version) +
                                                 " is live. Save the project to keep the game id.");
    // The settings went with it.
    EXPECT_NE(fake.gameJson(game).find("\"name\":\"Skyline\""), std::string::npos) << fake.gameJson(game);
    // The version is live, so there is nothing to make live.
    EXPECT_FALSE(clickInDialog(ui, "Make v" + std::to_string(version) + " live"));
}

// A character walk speed above what game servers take goes out as their limit, and the dialog
// says so; a game at the largest player limit is created and updated like any other.
TEST_F(Publishing, AWalkSpeedAboveTheServersLimitIsSentAsTheLimit) {
    signIn();
    Project& project = app->editor.project;
    project.meta.name = "Sprint";
    project.meta.maxPlayers = 200;
    const auto player = project.dataModel->findService("StarterPlayer");
    ASSERT_TRUE(player);
    player->setProperty("CharacterWalkSpeed", 5000.0);

    ImGuiHarness ui;
    openDialog(ui);
    EXPECT_TRUE(app->validated);
    EXPECT_EQ(app->validationReport.errors(), 0);
    // The publish tab as the dialog draws it, logged from a window of its own; the dialog stays.
    const std::string shown = ui.loggedFrame([&] {
        ImGui::Begin("Publish tab");
        games().drawPublish(app->context, true);
        ImGui::End();
        drawModals();
    });
    EXPECT_NE(shown.find("Max walk speed sent to the game server: 1000 studs/s"), std::string::npos) << shown;
    ASSERT_TRUE(clickInDialog(ui, "###publishmain"));
    ASSERT_TRUE(finishPublish(ui));

    const std::vector<std::string> lines = publishLog();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1], "Creating game \"Sprint\"");
    EXPECT_EQ(lines[2], "Updating game settings (max walk speed 1000)");
    for (const std::string& line : lines) EXPECT_NE(line.rfind("Warning", 0), 0u) << line;
    const std::int64_t game = project.meta.gameId;
    ASSERT_GT(game, 0);
    EXPECT_EQ(lines.back(),
              "Game " + std::to_string(game) + " version " + std::to_string(fake.currentVersion(game)) + " is live");
    const std::string record = fake.gameJson(game);
    EXPECT_NE(record.find("\"maxWalkSpeed\":1000"), std::string::npos) << record;
    EXPECT_NE(record.find("\"maxPlayers\":200"), std::string::npos) << record;
}

// A settings update the server refuses leaves the game as it was; the upload goes on, and the
// publish's result says the game kept its old settings instead of reporting plain success.
TEST_F(Publishing, ARefusedSettingsUpdateIsSaidInThePublishsResult) {
    signIn();
    struct Case {
        const char* name;
        int status;
        const char* body;
        bool live;
        const char* ending;
    };
    const std::vector<Case> cases = {
        {"refused, made live", 400, R"({"error": "invalid value for maxWalkSpeed"})", true, " is live"},
        {"failed at the server, uploaded only", 500, R"({"error": "busy"})", false, " is uploaded (not live yet)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t game = fake.addGame(kUser, "Obby");
        Project& project = app->editor.project;
        project.meta.gameId = game;
        project.meta.name = "Renamed";
        fake.injectFault("PATCH", "/v1/studio/games/*", TestReply::json(c.status, c.body));
        games().makeLive = c.live;
        games().startPublish(app->context, c.live);
        games().waitForJobs();
        ASSERT_FALSE(games().publishing);

        const std::vector<std::string> lines = publishLog();
        ASSERT_EQ(lines.size(), 7u);
        ASSERT_EQ(lines[2].rfind("Warning: ", 0), 0u) << lines[2];
        const std::string refusal = lines[2].substr(9);
        const std::int64_t version = games().lastUploadVersion;
        ASSERT_GT(version, 0);
        const std::string result = "Game " + std::to_string(game) + " version " + std::to_string(version) + c.ending +
                                   ", but the game kept its old settings: " + refusal;
        EXPECT_EQ(lines.back(), "Warning: " + result);
        EXPECT_EQ(outputLines("Publish").back(), result + ". Save the project to keep the game id.");
        EXPECT_EQ(lastLevel("Publish"), OutputLevel::Warning);
        // The upload went through; the settings did not.
        EXPECT_EQ(fake.currentVersion(game) == version, c.live);
        EXPECT_NE(fake.gameJson(game).find("\"name\":\"Obby\""), std::string::npos) << fake.gameJson(game);
    }
}

// The publish log's child region as the last frame drew it inside the window `parent`; null when
// it drew none.
ImGuiWindow* publishLogRegion(const char* parent) {
    const std::string prefix = std::string(parent) + "/publog_";
    for (ImGuiWindow* window : GImGui->Windows) {
        if (window->Active && std::string_view(window->Name).starts_with(prefix)) return window;
    }
    return nullptr;
}

TEST_F(Publishing, ThePublishLogKeepsItsLastLineInViewUnlessTheUserScrolledUp) {
    signIn();
    ImGuiHarness ui;

    // A whole first publish: seven lines, the last one ("... is live") in view when it ends.
    openDialog(ui);
    ASSERT_TRUE(clickInDialog(ui, "###publishmain"));
    ASSERT_TRUE(finishPublish(ui));
    ui.frames(2, [&] { drawModals(); });
    ASSERT_EQ(publishLog().size(), 7u);
    ASSERT_NE(publishLog().back().find(" is live"), std::string::npos) << publishLog().back();
    const ImGuiWindow* dialogLog = publishLogRegion("Publish to Brivel");
    ASSERT_NE(dialogLog, nullptr);
    EXPECT_GT(dialogLog->ScrollMax.y, 0.0f);
    EXPECT_EQ(dialogLog->Scroll.y, dialogLog->ScrollMax.y);
    app->showPublishDialog = false;
    ui.frames(2, [&] { drawModals(); });

    // Lines one by one in a narrow tab, every third long enough to wrap.
    {
        std::lock_guard<std::mutex> lock(games().publishMutex);
        games().publishLines.clear();
    }
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 600));
        ImGui::Begin("Publish tab");
        games().drawPublish(app->context, true);
        ImGui::End();
    };
    ui.frames(2, draw);
    int added = 0;
    const auto addLine = [&] {
        ++added;
        std::string line = "Step " + std::to_string(added);
        if (added % 3 == 0) line += ", with a long explanation that does not fit on one line of the log";
        if (added % 4 == 0) line = "Warning: " + line;
        games().publishLog(line);
        // One frame lays the line out, the next shows where the log scrolled to.
        ui.frames(2, draw);
    };
    for (int line = 1; line <= 14; ++line) {
        SCOPED_TRACE("line " + std::to_string(line));
        addLine();
        const ImGuiWindow* log = publishLogRegion("Publish tab");
        ASSERT_NE(log, nullptr);
        if (line >= 7) {
            EXPECT_GT(log->ScrollMax.y, 0.0f);
        }
        EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);
    }

    // Scrolled up to read an earlier line: new lines leave the view where the user put it.
    const ImGuiWindow* log = publishLogRegion("Publish tab");
    ASSERT_NE(log, nullptr);
    ui.moveMouse(ImVec2((log->Pos.x + log->Size.x) / 2, log->Pos.y + log->Size.y / 2));
    ui.frame(draw);
    ui.scrollWheel(1);
    ui.frame(draw);
    const float readingAt = log->Scroll.y;
    ASSERT_LT(readingAt, log->ScrollMax.y);
    for (int line = 0; line < 3; ++line) {
        addLine();
        EXPECT_EQ(log->Scroll.y, readingAt);
    }
    // Back at the end, the log follows again.
    ui.scrollWheel(-100);
    ui.frame(draw);
    ASSERT_EQ(log->Scroll.y, log->ScrollMax.y);
    const float endBefore = log->ScrollMax.y;
    addLine();
    EXPECT_GT(log->ScrollMax.y, endBefore);
    EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);
}

TEST_F(Publishing, CancelEndsTheWaitWithFailedCancelled) {
    signIn();
    fake.setUploadPolls(100000);
    const std::int64_t game = fake.addGame(kUser, "Obby");
    app->editor.project.meta.gameId = game;
    const std::int64_t live = fake.currentVersion(game);

    ImGuiHarness ui;
    openDialog(ui);
    ASSERT_TRUE(clickInDialog(ui, "###publishmain"));
    // Waiting for the backend: the Cancel button is there while the job runs.
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until && publishLog().size() < 4) {
        ui.frame([&] { drawModals(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(publishLog().size(), 4u);
    // Neither the game fields nor Close take input during a publish; the checks can run again.
    EXPECT_FALSE(clickInDialog(ui, "Close", false));
    EXPECT_FALSE(clickInDialog(ui, "Name", false));
    EXPECT_TRUE(clickInDialog(ui, "##recheck", false));
    ASSERT_TRUE(clickInDialog(ui, "Cancel"));
    ASSERT_TRUE(finishPublish(ui));
    EXPECT_EQ(publishLog().back(), "FAILED: cancelled");
    EXPECT_EQ(outputLines("Publish").back(), "cancelled");
    EXPECT_EQ(fake.currentVersion(game), live);
    EXPECT_EQ(app->editor.project.meta.publishedVersion, 0);
    EXPECT_EQ(games().lastUploadVersion, 0);
    // Idle again: the fields and Close work.
    EXPECT_TRUE(clickInDialog(ui, "Name", false));
    EXPECT_TRUE(clickInDialog(ui, "Close", false));
    ui.frames(2, [&] { drawModals(); });
    EXPECT_FALSE(ui.windowDrawn("Publish to Brivel"));
}

TEST_F(Publishing, ASessionRefreshedWhileThePublishWaitsForItsUploadLetsThePublishFinish) {
    std::int64_t clock = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    games().wallClock = [&clock] { return clock; };
    signIn();
    const std::string first = games().session.sessionToken;
    // The publish's first look at its upload is held at the server until the session is renewed
    // there, which ends the token the look was sent with.
    fake.holdNextUploadPollUntilRefresh();
    games().startPublish(app->context, true);
    ASSERT_TRUE(games().publishing);
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until && !fake.uploadPollHeld()) {
        games().update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fake.uploadPollHeld());
    clock = games().session.expiresAt - GameManager::kRefreshAheadMs + 1;
    games().update();
    EXPECT_TRUE(games().refreshing);
    while (Clock::now() < until && (games().publishing || !games().jobs.empty())) {
        games().update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(games().publishing);
    EXPECT_EQ(fake.refreshCount(), 1);
    EXPECT_TRUE(games().signedIn());
    EXPECT_NE(games().session.sessionToken, first);
    ASSERT_FALSE(publishLog().empty());
    EXPECT_NE(publishLog().back().find(" is live"), std::string::npos) << publishLog().back();
    // The project names the one game the publish created, live on the uploaded version.
    const std::int64_t game = app->editor.project.meta.gameId;
    ASSERT_GT(game, 0);
    EXPECT_EQ(app->editor.project.meta.publishedVersion, fake.currentVersion(game));
    ASSERT_EQ(games().games.size(), 1u);
    EXPECT_EQ(games().games[0].id, game);
}

TEST_F(Publishing, SigningOutDuringAPublishEndsItAndTheNextSignInIsFree) {
    signIn();
    fake.setUploadPolls(100000);
    games().startPublish(app->context, true);
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until && publishLog().size() < 5) {
        games().update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(publishLog().size(), 5u) << "waiting for the upload";
    games().signOut();
    EXPECT_FALSE(games().publishing);
    EXPECT_TRUE(games().jobs.empty());
    // The dropped job adds nothing more, and its result never arrives.
    const std::vector<std::string> lines = publishLog();
    const auto settle = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < settle) {
        games().update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(publishLog(), lines);
    // The game the publish created before the sign-out stays linked, without a version.
    EXPECT_TRUE(fake.hasGame(app->editor.project.meta.gameId));
    EXPECT_EQ(fake.gameCount(), 1u);
    EXPECT_EQ(app->editor.project.meta.publishedVersion, 0);
    signIn();
    EXPECT_FALSE(games().publishing);
}

TEST_F(Publishing, AProjectOpenedDuringThePublishIsLeftAlone) {
    signIn();
    games().startPublish(app->context, true);
    ASSERT_TRUE(games().publishing);
    app->newProject("Baseplate");
    const std::uint64_t changes = app->editor.project.changeCounter;
    games().waitForJobs();
    EXPECT_FALSE(games().publishing);
    EXPECT_EQ(app->editor.project.meta.gameId, 0);
    EXPECT_EQ(app->editor.project.changeCounter, changes);
    EXPECT_FALSE(app->editor.project.dirty);
    ASSERT_FALSE(publishLog().empty());
    EXPECT_NE(publishLog().back().find(" is live"), std::string::npos) << publishLog().back();
    EXPECT_GT(games().lastUploadGameId, 0);
}

// A first publish that fails after the game was created: the project names that game at once,
// as a game without a published version, and publishing again uploads to it.
TEST_F(Publishing, AFirstPublishThatFailsAfterCreatingTheGameLinksItAndARetryUploadsToIt) {
    signIn();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool cancel;  // the user presses Cancel while the backend works
    };
    const std::vector<Case> cases = {
        {"upload refused",
         [&] { fake.injectFault("POST", "/v1/studio/games/*/versions", TestReply::json(500, R"({"error": "disk"})")); },
         false},
        {"upload failed at the backend",
         [&] {
             fake.injectFault("GET", "/v1/studio/uploads/*",
                              TestReply::json(200, R"({"status": "failed", "error": "bad place"})"));
         },
         false},
        {"cancelled", [&] { fake.setUploadPolls(100000); }, true},
        {"settings refused",
         [&] { fake.injectFault("PATCH", "/v1/studio/games/*", TestReply::json(403, R"({"error": "not yours"})")); },
         false},
    };
    const auto finish = [&] {
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < until && (games().publishing || !games().jobs.empty())) {
            games().update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !games().publishing && games().jobs.empty();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->newProject("Baseplate");
        Project& project = app->editor.project;
        const std::size_t before = fake.gameCount();
        c.arrange();
        games().startPublish(app->context, true);
        ASSERT_TRUE(games().publishing);
        if (c.cancel) {
            const auto until = Clock::now() + std::chrono::seconds(20);
            while (Clock::now() < until && publishLog().size() < 5) {
                games().update();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_EQ(publishLog().size(), 5u) << "waiting for the upload";
            // Linked while the publish still runs.
            EXPECT_GT(project.meta.gameId, 0);
            games().cancelUpload = true;
        }
        ASSERT_TRUE(finish());
        ASSERT_FALSE(publishLog().empty());
        EXPECT_EQ(publishLog().back().rfind("FAILED: ", 0), 0u) << publishLog().back();
        ASSERT_EQ(fake.gameCount(), before + 1);
        const std::int64_t game = project.meta.gameId;
        EXPECT_TRUE(fake.hasGame(game)) << game;
        EXPECT_EQ(project.meta.publishedVersion, 0);
        EXPECT_TRUE(project.dirty);

        // The retry uploads to that game and creates none.
        fake.clearFaults();
        fake.setUploadPolls(0);
        games().startPublish(app->context, true);
        ASSERT_TRUE(finish());
        EXPECT_EQ(fake.gameCount(), before + 1);
        EXPECT_EQ(project.meta.gameId, game);
        EXPECT_GT(fake.currentVersion(game), 0);
        EXPECT_EQ(project.meta.publishedVersion, fake.currentVersion(game));
        const std::vector<std::string> lines = publishLog();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.rfind("Creating game", 0) == 0; }),
                  0);
    }
}

TEST_F(Publishing, TheDialogsStates) {
    ImGuiHarness ui;
    // Signed out: the tab is the account row alone.
    openDialog(ui);
    EXPECT_FALSE(clickInDialog(ui, "###publishmain"));

    signIn();
    const std::int64_t game = fake.addGame(kUser, "Obby");
    Project& project = app->editor.project;
    project.meta.gameId = game;

    // Files that cannot be bundled: the one line says why, and nothing is sent.
    const auto clash = app->editor.insertObject("Script", nullptr, std::nullopt, true);
    ASSERT_NE(clash, nullptr);
    PackageFiles files;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(ProjectIO::assembleFiles(project, files, warnings, error)) << error;
    std::string scriptPath;
    for (const auto& [path, bytes] : files)
        if (path.rfind("scripts/", 0) == 0) scriptPath = path;
    ASSERT_FALSE(scriptPath.empty());
    (*project.files)[scriptPath] = "an asset in the way";
    ASSERT_TRUE(clickInDialog(ui, "###publishmain"));
    EXPECT_FALSE(games().publishing);
    EXPECT_TRUE(games().jobs.empty());
    EXPECT_EQ(publishLog(), std::vector<std::string>{"FAILED: script path collides with an asset: " + scriptPath});
    project.files->erase(scriptPath);
    app->editor.deleteSelection();

    // A settings request answered 500 is a warning and the upload goes on, here without making
    // the version live.
    fake.injectFault("PATCH", "/v1/studio/games/*", TestReply::json(500, R"({"error": "busy"})"));
    games().makeLive = false;
    ASSERT_TRUE(clickInDialog(ui, "###publishmain"));
    ASSERT_TRUE(finishPublish(ui));
    std::vector<std::string> lines = publishLog();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2].rfind("Warning: ", 0), 0u) << lines[2];
    const std::int64_t version = games().lastUploadVersion;
    ASSERT_GT(version, 0);
    EXPECT_EQ(lines.back(), "Warning: Game " + std::to_string(game) + " version " + std::to_string(version) +
                                " is uploaded (not live yet), but the game kept its old settings: " + lines[2].substr(9));
    EXPECT_EQ(project.meta.gameId, game);
    EXPECT_EQ(project.meta.publishedVersion, 0);
    EXPECT_NE(fake.currentVersion(game), version);
    // Its make-live button does it, and goes once the list shows the version live.
    const std::string makeLive = "Make v" + std::to_string(version) + " live";
    ASSERT_TRUE(clickInDialog(ui, makeLive));
    games().waitForJobs();
    EXPECT_EQ(publishLog().back(), "Version " + std::to_string(version) + " is live");
    EXPECT_EQ(fake.currentVersion(game), version);
    EXPECT_FALSE(clickInDialog(ui, makeLive));

    // A settings request refused with 403 ends the publish; nothing is uploaded.
    fake.injectFault("PATCH", "/v1/studio/games/*", TestReply::json(403, R"({"error": "not yours"})"));
    ASSERT_TRUE(clickInDialog(ui, "###publishmain"));
    ASSERT_TRUE(finishPublish(ui));
    lines = publishLog();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.back().rfind("FAILED: ", 0), 0u);
    EXPECT_NE(lines.back().find("not yours"), std::string::npos) << lines.back();
    EXPECT_EQ(fake.currentVersion(game), version);

    // Checks with an error: the main button is off, the make-live and shut-down buttons stay.
    const auto script = app->editor.insertObject("Script", nullptr, std::nullopt, false);
    ASSERT_NE(script, nullptr);
    ASSERT_TRUE(app->editor.setProperty(script, "Source", brivel::Value(std::string("local x = = 1")), error)) << error;
    ASSERT_TRUE(clickInDialog(ui, "##recheck", false));
    ASSERT_GT(app->validationReport.errors(), 0);
    EXPECT_FALSE(clickInDialog(ui, "###publishmain"));
    EXPECT_TRUE(clickInDialog(ui, "Shut down servers"));
    ui.frames(2, [&] { drawModals(); });
    EXPECT_TRUE(games().serversGameId == game);
    EXPECT_TRUE(ui.windowDrawn("Shut down servers?"));
}

TEST_F(Publishing, TheShutDownQuestionOfThePublishTabMovesTheLiveServersTabToItsGame) {
    signIn();
    const std::int64_t first = fake.addGame(kUser, "Arena", "dedicated", 20);
    const std::int64_t second = fake.addGame(kUser, "Racer", "dedicated", 20);
    fake.setLivePlayers(first, R"([{"userId": 11, "name": "Bo"}])");
    fake.setLivePlayers(second, R"([{"userId": 12, "name": "Cy"}])");
    ImGuiHarness ui;
    const auto drawServers = [&] {
        ImGui::Begin("Brivel");
        games().drawServers(app->context);
        ImGui::End();
        games().update();
    };
    games().serversGameId = first;
    ui.frames(2, drawServers);
    games().waitForJobs();
    ASSERT_EQ(games().livePlayers.size(), 1u);
    ASSERT_EQ(games().livePlayers[0].name, "Bo");

    // The publish tab of a project of the second game asks to shut its servers down; the user
    // goes no further.
    app->editor.project.meta.gameId = second;
    openDialog(ui);
    ASSERT_TRUE(clickInDialog(ui, "Shut down servers"));
    EXPECT_EQ(games().serversGameId, second);
    app->showPublishDialog = false;
    games().confirmShutdown = false;
    ui.frames(2, [&] { drawModals(); });

    ui.frame(drawServers);
    for (const LivePlayer& player : games().livePlayers) EXPECT_NE(player.name, "Bo");
    games().waitForJobs();
    ui.frame(drawServers);
    ASSERT_EQ(games().livePlayers.size(), 1u);
    EXPECT_EQ(games().livePlayers[0].name, "Cy");
    EXPECT_TRUE(fake.hasLiveServers(second));
}

TEST_F(Publishing, AGameIsLinkedToTheProject) {
    signIn();
    const std::int64_t game = fake.addGame(kUser, "Obby");
    fake.addVersion(game, {{"place.json", "{}"}});
    games().refreshGames();
    games().waitForJobs();
    games().selectedGameId = game;
    Project& project = app->editor.project;
    const std::uint64_t changes = project.changeCounter;

    ImGuiHarness ui;
    const auto draw = [&] {
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("Games");
        games().drawGames(app->context);
        ImGui::End();
        games().update();
    };
    ui.frames(3, draw);
    ASSERT_TRUE(clickItem(ui, "Games", {}, "Link to this project", draw));
    EXPECT_EQ(project.meta.gameId, game);
    EXPECT_EQ(project.meta.publishedVersion, fake.currentVersion(game));
    EXPECT_TRUE(project.dirty);
    EXPECT_EQ(project.changeCounter, changes + 1);
    EXPECT_TRUE(project.path.empty());
    EXPECT_EQ(games().statusText, "This project now publishes to game " + std::to_string(game) + " (Obby)");
    // Linked: the button gives way to the text.
    EXPECT_FALSE(clickItem(ui, "Games", {}, "Link to this project", draw));
}

TEST_F(Publishing, AGamesSourceOpensAsTheProject) {
    signIn();
    // The game's source: a project of its own with a tower and a stored walk speed.
    Project source;
    std::string error;
    ASSERT_TRUE(ProjectIO::createFromTemplate("Baseplate", source, error)) << error;
    const auto tower = brivel::ClassRegistry::create("Part");
    tower->Name = "Tower";
    tower->setParent(source.dataModel->findService("Workspace"));
    source.meta.maxWalkSpeed = 40;
    PackageFiles files;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ProjectIO::assembleFiles(source, files, warnings, error)) << error;
    const std::int64_t game = fake.addGame(kUser, "Obby", "dedicated", 30);
    const std::int64_t version = fake.addVersion(game, files);
    games().refreshGames();
    games().waitForJobs();
    ASSERT_NE(games().findGame(game), nullptr);
    ASSERT_EQ(games().findGame(game)->maxWalkSpeed, 0);

    // The download opens at once over a clean project.
    app->editor.project.dirty = false;
    games().downloadSource(*games().findGame(game), 0);
    games().waitForJobs();
    Project& project = app->editor.project;
    ASSERT_NE(app->editor.findByFullName("Workspace.Tower"), nullptr);
    EXPECT_EQ(project.meta.gameId, game);
    EXPECT_EQ(project.meta.publishedVersion, version);
    EXPECT_EQ(project.meta.name, "Obby");
    EXPECT_EQ(project.meta.serverMode, "dedicated");
    EXPECT_EQ(project.meta.maxPlayers, 30);
    EXPECT_EQ(project.meta.maxWalkSpeed, 40);  // the game sets none
    EXPECT_TRUE(project.dirty);
    EXPECT_TRUE(project.path.empty());
    EXPECT_EQ(app->lastSavedChange, 0u);
    const std::vector<std::string> studioLines = outputLines("Studio");
    EXPECT_NE(std::find(studioLines.begin(), studioLines.end(),
                        "Opened Obby version " + std::to_string(version) + " from Brivel. Save it to keep a local copy."),
              studioLines.end());

    // Over unsaved work it asks first; the answer opens it.
    const auto extra = app->editor.insertObject("Part", nullptr, std::nullopt, true);
    ASSERT_NE(extra, nullptr);
    extra->Name = "Extra";
    games().downloadSource(*games().findGame(game), version);
    games().waitForJobs();
    EXPECT_TRUE(app->showUnsavedPrompt);
    ASSERT_TRUE(app->pendingAction);
    EXPECT_NE(app->editor.findByFullName("Workspace.Extra"), nullptr);
    app->pendingAction();
    EXPECT_EQ(app->editor.findByFullName("Workspace.Extra"), nullptr);
    EXPECT_NE(app->editor.findByFullName("Workspace.Tower"), nullptr);

    // A source that does not open leaves the project and says why.
    const std::string id = app->editor.project.meta.projectId;
    app->editor.project.dirty = false;
    app->openSourceBundle({{"readme.txt", "no place"}}, *games().findGame(game), version);
    EXPECT_EQ(app->editor.project.meta.projectId, id);
    EXPECT_EQ(outputLines("Studio").back().rfind("Cannot open the downloaded source: ", 0), 0u);
    EXPECT_EQ(app->problemText.rfind("Cannot open Obby\n\n", 0), 0u) << app->problemText;

    // A game record out of the settings' ranges opens within them.
    StudioGame outOfRange = *games().findGame(game);
    outOfRange.maxPlayers = 0;
    outOfRange.maxWalkSpeed = 5000;
    app->editor.project.dirty = false;
    app->openSourceBundle(files, outOfRange, version);
    EXPECT_EQ(app->editor.project.meta.maxPlayers, 1);
    EXPECT_EQ(app->editor.project.meta.maxWalkSpeed, 1000);
}

TEST_F(Publishing, AnAssetIsSetOnTheSelectionInOneUndoStep) {
    signIn();
    Editor& editor = app->editor;
    const auto part = editor.insertObject("Part", nullptr, std::nullopt, true);
    const auto sound = editor.insertObject("Sound", editor.findByFullName("Workspace"), std::nullopt, false);
    ASSERT_NE(part, nullptr);
    ASSERT_NE(sound, nullptr);
    PlatformAsset asset;
    asset.assetId = 31;
    asset.type = "sound";
    asset.name = "Bell";
    asset.contentId = "bvassetid://31";
    games().assets = {asset};
    games().assetsLoaded = true;
    games().selectedAssetId = 31;

    ImGuiHarness ui;
    const auto draw = [&] {
        ImGui::SetNextWindowSize(ImVec2(900, 500));
        ImGui::Begin("Assets");
        games().drawAssets(app->context);
        ImGui::End();
    };
    ui.frames(2, draw);
    // Only the part is selected, and parts have no SoundId.
    EXPECT_FALSE(clickItem(ui, "Assets", {}, "Set SoundId on selection", draw));
    editor.setSelection({part, sound});
    const std::size_t steps = editor.undoStack.size();
    ASSERT_TRUE(clickItem(ui, "Assets", {}, "Set SoundId on selection", draw));
    EXPECT_EQ(sound->getProperty("SoundId").get<std::string>(), "bvassetid://31");
    EXPECT_EQ(editor.undoStack.size(), steps + 1);
    EXPECT_EQ(editor.undoStack.back().name, "Set SoundId");
    ASSERT_TRUE(editor.undo());
    const auto restored = editor.findByFullName("Workspace.Sound");
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->getProperty("SoundId").get<std::string>(), "");

    // An asset of a type with no property only offers "Apply", switched off.
    games().assets[0].type = "model";
    editor.setSelection({editor.findByFullName("Workspace.Part")});
    EXPECT_FALSE(clickItem(ui, "Assets", {}, "Apply", draw));
}

TEST_F(Publishing, TheShellHandsNewScriptErrorsOfALinkedProjectToTheReporter) {
    OutputLog& log = OutputLog::get();
    const auto forwardNew = [&] {
        app->forwardScriptErrors();
        games().waitForJobs();
    };
    // Signed out, nothing goes; the entries are seen and never sent later.
    log.add(OutputLevel::Error, "Server", "Workspace.Old:1: before sign-in");
    forwardNew();
    signIn();
    const std::int64_t game = fake.addGame(kUser, "Obby");
    // Not linked yet: nothing goes either.
    log.add(OutputLevel::Error, "Server", "Workspace.A:2: unlinked");
    forwardNew();
    EXPECT_TRUE(fake.errorReports().empty());

    app->editor.project.meta.gameId = game;
    app->editor.project.meta.publishedVersion = 3;
    log.add(OutputLevel::Error, "Server", "Workspace.A:2: boom\nstack line");
    log.add(OutputLevel::Error, "Studio", "Workspace.B:3: the studio's own");
    log.add(OutputLevel::Warning, "Server", "Workspace.C:4: only a warning");
    forwardNew();
    const std::vector<FakeStudioApi::ErrorReport> reports = fake.errorReports();
    ASSERT_EQ(reports.size(), 1u);
    const nlohmann::json body = nlohmann::json::parse(reports[0].body);
    EXPECT_EQ(body.dump().find("before sign-in"), std::string::npos);
    EXPECT_NE(body.dump().find("Workspace.A:2: boom"), std::string::npos) << body.dump();
    EXPECT_NE(body.dump().find("stack line"), std::string::npos) << body.dump();

    // Switched off: nothing more.
    app->settings.sendScriptErrors = false;
    log.add(OutputLevel::Error, "Server", "Workspace.A:2: again");
    forwardNew();
    EXPECT_EQ(fake.errorReports().size(), 1u);
}

}  // namespace
}  // namespace studio::test
