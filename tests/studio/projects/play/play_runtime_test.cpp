// The play test's runtime: the sample game played from its package files with keys fed through
// the play input, pausing, forwarded log lines, start failures and options, kicks and the HUD's
// actions, and the frame's step rules.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>
#include <sstream>

#include "PlayFixture.h"
#include "classes/Humanoid.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/Scripts.h"
#include "classes/UserInputService.h"
#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/Log.h"
#include "core/Model.h"
#include "core/Workspace.h"
#include "gui/GameUi.h"
#include "gui/GameUiImpl.h"
#include "platform/PlaceInfo.h"
#include "platform/PlaceLoader.h"
#include "studio/projects/IdRegistry.h"
#include "studio/projects/PlaceWriter.h"

namespace studio::test {
namespace {

const auto* const gUserFolders = ::testing::AddGlobalTestEnvironment(new UserFolders);

struct Position {
    double x = 0, y = 0, z = 0;
};

// The sample game as the studio holds it: its edited model with a LocalScript added that prints
// the local character's position ten times a second of game time, its ids, and the package files
// the place writer makes of it.
struct EditedSample {
    std::shared_ptr<brivel::DataModel> model;
    IdRegistry ids;
    std::string name;
    std::shared_ptr<PackageFiles> files;
};

// The place document of the edited model as a save would write it.
std::string placeDocument(EditedSample& edited) {
    PlaceWriteResult written;
    std::string error;
    EXPECT_TRUE(PlaceWriter::write(*edited.model, edited.ids, edited.name, PlaceWriteOptions{}, written, error)) << error;
    return written.placeJson;
}

EditedSample sampleWithProbe() {
    std::shared_ptr<PackageFiles> sample = sampleFiles();
    EditedSample edited;
    auto model = brivel::DataModel::create();
    edited.model = model;
    brivel::PlaceInfo info;
    std::string error;
    EXPECT_TRUE(brivel::PlaceLoader::load(*model, sample->at("place.json"), *sample, info, error)) << error;
    auto probe = std::make_shared<brivel::LocalScript>();
    probe->setName("Probe");
    probe->Source = R"(local player = game:GetService("Players").LocalPlayer
local character = player.Character or player.CharacterAdded:Wait()
local root = character:WaitForChild("HumanoidRootPart")
while true do
	task.wait(0.1)
	local p = root.Position
	print(string.format("probe %.3f %.3f %.3f", p.X, p.Y, p.Z))
end
)";
    probe->setParent(model->findService("StarterPlayer")->findFirstChild("StarterPlayerScripts"));
    edited.name = info.name;
    PlaceWriteResult written;
    EXPECT_TRUE(PlaceWriter::write(*model, edited.ids, info.name, PlaceWriteOptions{}, written, error)) << error;
    edited.files = std::make_shared<PackageFiles>();
    (*edited.files)["place.json"] = written.placeJson;
    for (const auto& [path, source] : written.scriptFiles) (*edited.files)[path] = source;
    return edited;
}

// The probe lines' positions, in order.
std::vector<Position> probes(const OutputCapture& output) {
    std::vector<Position> found;
    for (const OutputLine& line : output.lines()) {
        if (line.level != PlayOutputLevel::Print || line.text.rfind("probe ", 0) != 0) continue;
        std::istringstream fields(line.text.substr(6));
        Position position;
        if (fields >> position.x >> position.y >> position.z) found.push_back(position);
    }
    return found;
}

double horizontalDistance(const Position& a, const Position& b) { return std::hypot(b.x - a.x, b.z - a.z); }

using PlayRuntimeTest = PlayFixture;

TEST_F(PlayRuntimeTest, SampleGameRunsItsScriptsAndTheCharacterWalksWithHeldKeys) {
    EditedSample edited = sampleWithProbe();
    const std::shared_ptr<PackageFiles> files = edited.files;
    const PackageFiles before = *files;
    const std::string documentBefore = placeDocument(edited);
    PlayOptions options;
    options.gameName = "Sample";
    start(files, options);
    runtime.setViewportRect(0, 0, 160, 90);
    runtime.setFocus(true);

    // A second of game time standing on the spawn.
    frames(20);
    const std::vector<Position> standing = probes(output);
    ASSERT_GE(standing.size(), 5u);
    EXPECT_LT(horizontalDistance(standing[standing.size() - 3], standing.back()), 0.05);

    // W held for a second and a half walks the character away.
    runtime.onKey(GLFW_KEY_W, GLFW_PRESS, 0);
    runtime.onKey(GLFW_KEY_W, GLFW_REPEAT, 0);
    frames(30);
    runtime.onKey(GLFW_KEY_W, GLFW_RELEASE, 0);
    frames(10);
    const std::vector<Position> walked = probes(output);
    ASSERT_GT(walked.size(), standing.size() + 10);
    EXPECT_GT(horizontalDistance(standing.back(), walked.back()), 8.0);
    // Released, it stands still again.
    EXPECT_LT(horizontalDistance(walked[walked.size() - 3], walked.back()), 0.2);

    // The sample's own script ran on the server, and the start was announced.
    const std::vector<OutputLine> running = output.containing("Sample place running");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].level, PlayOutputLevel::Print);
    EXPECT_EQ(running[0].category, "Server");
    const std::vector<OutputLine> started = output.containing("Play session started in Studio: Sample");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].level, PlayOutputLevel::Info);
    EXPECT_EQ(started[0].category, "Game");
    EXPECT_TRUE(output.containing("[ERROR]").empty());
    for (const OutputLine& line : output.lines()) EXPECT_NE(line.level, PlayOutputLevel::Error) << line.text;

    // Playing never touches the files it was given, nor the edited place: the document a save
    // writes after the test equals the one before it.
    runtime.stop();
    EXPECT_EQ(*files, before);
    EXPECT_EQ(placeDocument(edited), documentBefore);
}

TEST_F(PlayRuntimeTest, PauseStopsPhysicsScriptsAndInputUntilResumed) {
    auto files = placeFiles(R"({"class": "Part", "name": "Ball", "properties": {"Shape": "Ball",
        "Size": [2, 2, 2], "CFrame": [0, 40, 0]}})", "");
    const std::string ticker = scriptEntry(*files, "Script", "Ticker", R"(local n = 0
game:GetService("RunService").Heartbeat:Connect(function()
	n += 1
	workspace:SetAttribute("Ticks", n)
end)
)");
    files->at("place.json").replace(files->at("place.json").find("\"ServerScriptService\": {\"children\": ["),
                                    std::string("\"ServerScriptService\": {\"children\": [").size(),
                                    "\"ServerScriptService\": {\"children\": [" + ticker);
    start(files);
    brivel::DataModel& model = *runtime.dataModel();
    auto ball = std::static_pointer_cast<brivel::BasePart>(model.workspace()->findFirstChild("Ball"));
    ASSERT_TRUE(ball);
    frames(4);
    const double fallen = ball->CFrame.position.y;
    EXPECT_LT(fallen, 40.0);
    const double ticks = model.workspace()->getAttribute("Ticks").asNumber();
    EXPECT_EQ(ticks, 4);

    runtime.pause();
    EXPECT_EQ(runtime.state, PlayState::Paused);
    const double time = runtime.elapsed();
    runtime.setFocus(true);
    runtime.onKey(GLFW_KEY_W, GLFW_PRESS, 0);  // dropped while paused
    frames(5);
    EXPECT_EQ(runtime.elapsed(), time);
    EXPECT_EQ(ball->CFrame.position.y, fallen);
    EXPECT_EQ(model.workspace()->getAttribute("Ticks").asNumber(), ticks);
    EXPECT_TRUE(model.userInputService<brivel::UserInputService>()->heldKeys.empty());
    EXPECT_FALSE(runtime.wantsHiddenCursor());
    runtime.pause();  // already paused: nothing
    EXPECT_EQ(runtime.state, PlayState::Paused);

    runtime.resume();
    EXPECT_EQ(runtime.state, PlayState::Running);
    runtime.resume();  // already running: nothing
    frames(2);
    EXPECT_GT(runtime.elapsed(), time);
    EXPECT_LT(ball->CFrame.position.y, fallen);
    EXPECT_EQ(model.workspace()->getAttribute("Ticks").asNumber(), ticks + 2);
}

TEST_F(PlayRuntimeTest, EngineLinesAreForwardedWithTheirLevelsWhileASessionExists) {
    auto files = placeFiles("", "");
    const std::string script = scriptEntry(*files, "Script", "Broken", R"(print("hello from the game")
warn("careful")

local function fail()
	error("boom on line six")
end
fail()
)");
    files->at("place.json").replace(files->at("place.json").find("\"ServerScriptService\": {\"children\": ["),
                                    std::string("\"ServerScriptService\": {\"children\": [").size(),
                                    "\"ServerScriptService\": {\"children\": [" + script);
    start(files);
    steps(2);

    const std::vector<OutputLine> printed = output.containing("hello from the game");
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].level, PlayOutputLevel::Print);
    const std::vector<OutputLine> warned = output.containing("careful");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, PlayOutputLevel::Warning);
    // The script error names the script and its line, as the output log's locations read it.
    const std::vector<OutputLine> failed = output.containing("boom on line six");
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed[0].level, PlayOutputLevel::Error);
    EXPECT_EQ(failed[0].category, "Server");
    EXPECT_NE(failed[0].text.find("ServerScriptService.Broken:5:"), std::string::npos) << failed[0].text;

    brivel::Log::write(brivel::LogLevel::Debug, "Test", "a debug line");
    brivel::Log::write(brivel::LogLevel::Info, "Test", "an info line");
    const std::vector<OutputLine> info = output.containing("an info line");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].level, PlayOutputLevel::Info);
    EXPECT_EQ(info[0].category, "Test");

    // Once the session ends nothing more is forwarded.
    runtime.stop();
    brivel::Log::write(brivel::LogLevel::Error, "Test", "after the test");
    EXPECT_TRUE(output.containing("after the test").empty());
}

TEST(PlayOutputLevels, FollowTheEngineLevels) {
    EXPECT_EQ(playOutputLevel(brivel::LogLevel::Debug), PlayOutputLevel::Info);
    EXPECT_EQ(playOutputLevel(brivel::LogLevel::Info), PlayOutputLevel::Info);
    EXPECT_EQ(playOutputLevel(brivel::LogLevel::Output), PlayOutputLevel::Print);
    EXPECT_EQ(playOutputLevel(brivel::LogLevel::Warn), PlayOutputLevel::Warning);
    EXPECT_EQ(playOutputLevel(brivel::LogLevel::Error), PlayOutputLevel::Error);
}

TEST_F(PlayRuntimeTest, FailedStartsNameTheirCauseAndLeaveTheRuntimeIdle) {
    brivel::test::ScratchFolder emptyProgram;
    struct Case {
        std::shared_ptr<PackageFiles> files;
        std::filesystem::path program;
        std::string error;
    };
    auto noPlace = std::make_shared<PackageFiles>();
    (*noPlace)["scripts/A.luau"] = "print(1)";
    auto badPlace = std::make_shared<PackageFiles>();
    (*badPlace)["place.json"] = R"({"format": 1, "services": {"Nowhere": {}}})";
    const std::vector<Case> cases = {
        {noPlace, BRIVEL_PROGRAM_DIR, "the project has no place.json"},
        {placeFiles("", ""), emptyProgram.path, "core scripts: missing directory " + (emptyProgram.path / "lua" / "Core").string()},
        {badPlace, BRIVEL_PROGRAM_DIR, "place.json: unknown service 'Nowhere'"},
    };
    for (const Case& c : cases) {
        runtime.programFolder = c.program;
        std::string error;
        EXPECT_FALSE(runtime.start(c.files, PlayOptions{}, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(runtime.state, PlayState::Idle);
        EXPECT_EQ(runtime.dataModel(), nullptr);
        EXPECT_EQ(runtime.elapsed(), 0);
        // The failed start took its log sink away again.
        brivel::Log::write(brivel::LogLevel::Info, "Test", "after " + c.error);
        EXPECT_TRUE(output.containing("after " + c.error).empty());
    }

    // A failed start ends the running test too.
    runtime.programFolder = BRIVEL_PROGRAM_DIR;
    start(placeFiles("", ""));
    std::string error;
    EXPECT_FALSE(runtime.start(noPlace, PlayOptions{}, error));
    EXPECT_EQ(runtime.state, PlayState::Idle);
}

TEST_F(PlayRuntimeTest, OptionsReachTheWorld) {
    struct Case {
        std::int64_t gameId, userId;
        std::string name;
        std::int64_t placeId, playerId;
        std::string playerName;
    };
    const std::vector<Case> cases = {
        {0, 0, "", 1, 1, "Player"},
        {-5, -3, "Tester", 1, 1, "Tester"},
        {4242, 77, "Maker", 4242, 77, "Maker"},
    };
    for (const Case& c : cases) {
        PlayOptions options;
        options.gameName = "Named";
        options.gameId = c.gameId;
        options.userId = c.userId;
        options.playerName = c.name;
        start(placeFiles("", ""), options);
        brivel::DataModel& model = *runtime.dataModel();
        EXPECT_EQ(model.PlaceId, c.placeId);
        EXPECT_EQ(model.GameId, c.placeId);
        EXPECT_EQ(model.gameName, "Named");
        std::shared_ptr<brivel::Player> player = model.players<brivel::Players>()->LocalPlayer.lock();
        ASSERT_TRUE(player);
        EXPECT_EQ(player->UserId, c.playerId);
        EXPECT_EQ(player->Name, c.playerName);
        // The local player's mouse is the session's, and its character spawned.
        EXPECT_EQ(player->mouse, runtime.session()->mouse);
        EXPECT_TRUE(player->character());
    }
}

TEST_F(PlayRuntimeTest, StartingAgainReplacesTheWorldAndStopEndsIt) {
    start(placeFiles("", ""));
    std::weak_ptr<brivel::Instance> first = runtime.dataModel()->shared_from_this();
    runtime.setFocus(true);
    runtime.leaveRequested = true;
    start(placeFiles("", ""));
    EXPECT_TRUE(first.expired());  // torn down before the new one was built
    EXPECT_FALSE(runtime.leaveRequested);
    EXPECT_FALSE(runtime.focused);

    runtime.stop();
    EXPECT_EQ(runtime.state, PlayState::Idle);
    EXPECT_EQ(runtime.dataModel(), nullptr);
    runtime.stop();  // idle: nothing
    runtime.pause();
    runtime.resume();
    EXPECT_EQ(runtime.state, PlayState::Idle);
    frames(1);  // idle: nothing to draw, nothing fails
}

TEST_F(PlayRuntimeTest, AKickLogsItsMessageAndAsksTheShellToStop) {
    for (const std::string& message : {std::string("Go away"), std::string()}) {
        auto files = placeFiles("", "");
        const std::string kicker = scriptEntry(*files, "Script", "Kicker", std::string(R"(
local Players = game:GetService("Players")
local player = Players.LocalPlayer or Players.PlayerAdded:Wait()
task.wait(0.2)
)") + "player:Kick(\"" + message + "\")\n");
        files->at("place.json").replace(files->at("place.json").find("\"ServerScriptService\": {\"children\": ["),
                                        std::string("\"ServerScriptService\": {\"children\": [").size(),
                                        "\"ServerScriptService\": {\"children\": [" + kicker);
        start(files);
        EXPECT_FALSE(runtime.leaveRequested);
        steps(10);
        EXPECT_TRUE(runtime.leaveRequested);
        const std::string expected = message.empty() ? "You were removed from the game." : message;
        bool found = false;
        for (const OutputLine& line : output.lines()) {
            found |= line.level == PlayOutputLevel::Warning && line.category == "Game" && line.text == expected;
        }
        EXPECT_TRUE(found) << expected;
        runtime.stop();
        EXPECT_FALSE(runtime.leaveRequested);
    }
}

TEST_F(PlayRuntimeTest, HudActionsOfThePlayTest) {
    start(placeFiles("", ""));
    PlayRuntime::Impl& session = *runtime.session();
    ASSERT_TRUE(session.gameUi);
    brivel::GameUiActions& actions = session.gameUi->impl().actions;

    EXPECT_FALSE(actions.isFullscreen());
    actions.toggleFullscreen();
    EXPECT_FALSE(actions.isFullscreen());

    actions.sendChat("hello there");
    const std::vector<OutputLine> chat = output.containing("hello there");
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_EQ(chat[0].category, "Chat");

    std::shared_ptr<brivel::Model> character =
        runtime.dataModel()->players<brivel::Players>()->LocalPlayer.lock()->character();
    ASSERT_TRUE(character);
    auto humanoid = std::static_pointer_cast<brivel::Humanoid>(character->findFirstChildWhichIsA("Humanoid"));
    ASSERT_TRUE(humanoid);
    actions.resetCharacter();
    EXPECT_EQ(humanoid->Health, 0);

    actions.setVolume(0.3);  // the HUD's volume does not become the test's volume
    runtime.pause();
    runtime.resume();
    EXPECT_EQ(session.options.volume, 1.0);

    EXPECT_FALSE(runtime.leaveRequested);
    actions.leave();
    EXPECT_TRUE(runtime.leaveRequested);
    EXPECT_FALSE(output.containing("Player left the game from the menu").empty());
}

TEST_F(PlayRuntimeTest, TheStartMessageReachesTheHud) {
    PlayOptions options;
    options.gameName = "Obby";
    start(placeFiles("", ""), options);
    const auto& messages = runtime.session()->gameUi->impl().messages;
    bool found = false;
    for (const auto& message : messages) found |= message.text == "Testing Obby in Brivel Studio. Shift+F5 stops.";
    EXPECT_TRUE(found);
}

TEST_F(PlayRuntimeTest, FrameStepsFollowTheCapAndTheFixedRate) {
    start(placeFiles("", ""));
    PlayRuntime::Impl& session = *runtime.session();
    struct Case {
        double dt;
        double gameTime;  // advance of the game time
        double left;      // accumulator afterwards
    };
    const std::vector<Case> cases = {
        {0.5, 4.0 / 60.0, 0},                  // capped to what four steps cover: the game runs slow
        {1.0 / 30.0, 1.0 / 30.0, 0},           // two steps
        {0.01, 0.01, 0.01},                    // none: carried to the next frame
        {-1, 0, 0.01},                         // a negative step is none
        {0.1, 4.0 / 60.0 - 0.01, 0},           // capped to what four steps cover beyond what waits
    };
    session.accumulator = 0;
    for (const Case& c : cases) {
        const double before = runtime.elapsed();
        runtime.frame(renderer(), 160, 90, c.dt);
        EXPECT_NEAR(runtime.elapsed() - before, c.gameTime, 1e-9) << c.dt;
        EXPECT_NEAR(session.accumulator, c.left, 1e-9) << c.dt;
    }
    // The camera's viewport follows the frame's size, and the renderer is resized to it.
    runtime.frame(renderer(), 120, 80, 0);
    EXPECT_EQ(runtime.dataModel()->workspace()->camera()->ViewportSize, (brivel::Vec2{120, 80}));
    EXPECT_EQ(renderer().width(), 120);
    EXPECT_EQ(renderer().height(), 80);
    runtime.frame(renderer(), 160, 90, 0);
}

}  // namespace
}  // namespace studio::test
