// The studio from end to end: the real BrivelStudio on the virtual display, driven by automation
// files against the fake studio web API, makes a small game in one run (parts, a script, terrain),
// opens, plays and validates it in the next, and the real BrivelClient plays the saved package.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "classes/Scripts.h"
#include "client/ClientProcess.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "stb_image.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/FileDialog.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/OutputLog.h"
#include "support/process/ChildProcess.h"
#include "support/studio_api/FakeStudioApi.h"
#include "support/x11/X11Windows.h"

namespace studio::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kStudio = std::string(BRIVEL_PROGRAM_DIR) + "/BrivelStudio";

// The game's one script: a greeting at once, then where the dropped ball came to rest.
const char* kScript =
    "local ball = workspace:WaitForChild(\"Ball\")\\n"
    "print(\"hello from the studio\")\\n"
    "task.wait(1.5)\\n"
    "print(string.format(\"ball rests at %.1f\", ball.Position.Y))";

struct StudioRun {
    int exitCode = -1;
    std::string errorOutput;
};

class StudioEndToEnd : public TempDataFolder {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        TempDataFolder::SetUp();
        platform.addAccount(kUser, "Ada");
    }

    // One studio run: signs in with the automation's verbs, runs `commands`, writes the screenshot
    // `shot` into the test's folder and quits.
    StudioRun studio(const std::vector<std::string>& commands, const std::string& shot) {
        // Escape closes the welcome screen every start shows, so that typed keys reach the shell.
        std::string script = "api:" + platform.baseUrl() + "\nsignin:brivel-studio://signin?token=" +
                             platform.issueLinkToken(kUser) + "\nkey:escape\n";
        for (const std::string& command : commands) script += command + "\n";
        const std::filesystem::path file = folder / (shot + ".txt");
        std::string error;
        EXPECT_TRUE(writeFileAtomic(file, script, error)) << error;
        brivel::test::ChildProcess process;
        process.program = kStudio;
        process.environment = {{"BRIVEL_STUDIO_AUTOMATION", file.string()},
                               {"BRIVEL_STUDIO_SCREENSHOT", (folder / shot).string()},
                               {"TEST_FOLDER", folder.string()}};
        process.output = folder / (shot + ".out");
        process.errorOutput = folder / (shot + ".err");
        StudioRun run;
        run.exitCode = process.run([](int) {}, 40s);
        run.errorOutput = brivel::test::readText(process.errorOutput);
        return run;
    }

    // The screenshot is a whole frame of the signed-in shell, not one flat colour.
    void expectShot(const std::string& shot) {
        std::string bytes;
        ASSERT_TRUE(readFile(folder / shot, bytes)) << shot;
        int width = 0;
        int height = 0;
        int channels = 0;
        unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                      static_cast<int>(bytes.size()), &width, &height, &channels, 3);
        ASSERT_NE(pixels, nullptr) << shot;
        EXPECT_EQ(width, 1600);
        EXPECT_EQ(height, 900);
        std::set<unsigned int> colours;
        for (int at = 0; at < width * height; at += 7) {
            const unsigned char* p = pixels + static_cast<std::size_t>(at) * 3;
            colours.insert(static_cast<unsigned int>(p[0]) << 16 | p[1] << 8 | p[2]);
        }
        stbi_image_free(pixels);
        EXPECT_GT(colours.size(), 50u) << shot;
    }

    // Every log file of the studio's data folder, joined.
    std::string studioLogs() const {
        std::string all;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dataFolder() / "logs", error)) {
            std::string text;
            readFile(entry.path(), text);
            all += text;
        }
        return all;
    }

    // Plays `game` in the real client's debug mode, which trusts the development key, until its log
    // holds `untilLine`; then closes the window. Returns the client's log.
    std::string playInClient(const std::filesystem::path& game, const std::string& untilLine,
                             std::chrono::seconds limit = 30s) {
        brivel::test::ClientRun client(folder / "client");
        const nlohmann::json config = {
            {"api",
             {{"baseUrl", "https://127.0.0.1:9"},
              {"jobOutputBase", "https://127.0.0.1:9/job/output"},
              {"gameServerUrl", "https://127.0.0.1:9"},
              {"allowedDownloadHosts", {"127.0.0.1"}},
              {"requestTimeoutMs", 2000},
              {"jobPollIntervalMs", 100},
              {"jobTimeoutMs", 2000}}},
            {"graphics", {{"width", 640}, {"height", 360}, {"msaa", 1}, {"shadowMapSize", 512}}},
            {"security", {{"trustedKeysFile", BRIVEL_DEV_KEYS_PATH}, {"devKeysFile", BRIVEL_DEV_KEYS_PATH}}},
            {"cacheDirectory", (folder / "client" / "cache").string()},
        };
        const std::filesystem::path configFile = folder / "client.json";
        std::ofstream(configFile) << config.dump(2);
        bool closed = false;
        const brivel::test::ClientResult played = client.run(
            {"--debug", "--run", "1", "--package", game.string(), "--config", configFile.string()},
            [&](int pid) {
                if (client.log().find(untilLine) == std::string::npos) return false;
                for (unsigned long window : brivel::test::findWindows(pid, "Untitled - Brivel")) {
                    closed = closed || brivel::test::requestWindowClose(window);
                }
                return closed;
            },
            limit);
        const std::string log = client.log();
        EXPECT_TRUE(closed) << log;
        EXPECT_EQ(played.exitCode, 0) << played.errorOutput;
        return log;
    }

    static constexpr std::int64_t kUser = 7;
    FakeStudioApi platform;
};

TEST_F(StudioEndToEnd, MakeAGameOpenPlayAndValidateItThenPlayItInTheClient) {
    const std::filesystem::path game = folder / "Game.bvpk";

    // 1. A ball over a hill of terrain, and a script that reports where the ball comes to rest.
    StudioRun run = studio({"insert:Part", "property:Name=\"Ball\"", "property:Anchored=false",
                      "property:Position=[40,60,0]", "property:Color=\"#d03020\"", "select:ServerScriptService",
                      "insert:Script", std::string("source:ServerScriptService.Script|") + kScript,
                      "terrain-generate", "terrain-raise:40,0", "camera:40,50,90,0,-25",
                      "type:-- typed into the script's tab\\n", "wait:2", "save:$TEST_FOLDER/Game.bvpk"},
                     "make.png");
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
    expectShot("make.png");
    ASSERT_TRUE(std::filesystem::exists(game)) << studioLogs();
    Project saved;
    OpenReport report;
    std::string error;
    ASSERT_TRUE(ProjectIO::openFile(game, saved, report, error)) << error;
    EXPECT_EQ(report.signature, SignatureStatus::Development);
    const auto workspace = saved.dataModel->findFirstChild("Workspace");
    const auto ball = workspace->findFirstChild("Ball");
    ASSERT_TRUE(ball);
    EXPECT_FALSE(ball->getProperty("Anchored").asBool());
    const auto script = std::dynamic_pointer_cast<brivel::LuaSourceContainer>(
        saved.dataModel->findFirstChild("ServerScriptService")->findFirstChild("Script"));
    ASSERT_TRUE(script);
    // The text went in through the verb, then the line typed into the script's tab, which the
    // insert opened, in front of it.
    EXPECT_EQ(script->Source.rfind("-- typed into the script's tab\nlocal ball", 0), 0u) << script->Source;
    EXPECT_NE(script->Source.find("print(\"hello from the studio\")\ntask.wait"), std::string::npos) << script->Source;
    EXPECT_TRUE(saved.terrain.exists);
    EXPECT_EQ(saved.terrain.cellsX, 96);
    const auto terrain = workspace->findFirstChild("Terrain");
    ASSERT_TRUE(terrain);
    EXPECT_GE(terrain->children().size(), 36u);

    // 2. Opened again, played for a moment, stopped and validated, then saved under another name:
    // the play test ran the script, and what it simulated never reached the edited scene.
    run = studio({"open:$TEST_FOLDER/Game.bvpk", "play", "wait:20", "stop", "validate", "save:$TEST_FOLDER/Again.bvpk"},
                 "play.png");
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
    expectShot("play.png");
    const std::string logs = studioLogs();
    EXPECT_NE(logs.find("Play session started in Studio: Untitled"), std::string::npos) << logs;
    EXPECT_NE(logs.find("[Server] hello from the studio"), std::string::npos) << logs;
    EXPECT_EQ(platform.liveSessionCount(), 2u);
    Project again;
    ASSERT_TRUE(ProjectIO::openFile(folder / "Again.bvpk", again, report, error)) << error;
    const auto ballAgain = again.dataModel->findFirstChild("Workspace")->findFirstChild("Ball");
    ASSERT_TRUE(ballAgain);
    EXPECT_EQ(ballAgain->getProperty("Position").asVec3().y, 60);
    EXPECT_TRUE(again.terrain.exists);

    // 3. Export and publish, which no verb reaches, through the application in this process: the
    // package for the client's debug mode, and a publish to the platform made live.
    {
        StudioApp app;
        app.showWelcome = false;
        app.settings.apiBase = platform.baseUrl();
        app.settings.gameServerBase = platform.baseUrl();
        app.gameManager.settings = &app.settings;
        app.loadSigningKey();
        ASSERT_TRUE(app.editor.signingKey.loaded);
        app.openProject(game);
        ASSERT_EQ(app.editor.project.path, game);
        app.gameManager.acceptSignInLink(platform.issueLinkToken(kUser), true);
        app.gameManager.waitForJobs();
        ASSERT_TRUE(app.gameManager.signedIn()) << app.gameManager.statusText;

        const std::filesystem::path exported = folder / "Exported.bvpk";
        app.exportPackage();
        ::setenv(kDialogAnswersVariable, exported.string().c_str(), 1);
        drawFileDialogs();
        ::unsetenv(kDialogAnswersVariable);
        Project fromExport;
        ASSERT_TRUE(ProjectIO::openFile(exported, fromExport, report, error)) << error;
        EXPECT_EQ(report.signature, SignatureStatus::Development);
        EXPECT_TRUE(fromExport.dataModel->findFirstChild("Workspace")->findFirstChild("Ball"));

        app.gameManager.startPublish(app.context, true);
        const auto until = Clock::now() + 30s;
        while ((app.gameManager.publishing || !app.gameManager.jobs.empty()) && Clock::now() < until) {
            app.gameManager.update();
            std::this_thread::sleep_for(10ms);
        }
        const std::int64_t gameId = app.editor.project.meta.gameId;
        ASSERT_GT(gameId, 0);
        const std::int64_t version = platform.currentVersion(gameId);
        EXPECT_EQ(app.editor.project.meta.publishedVersion, version);
        const std::map<std::string, std::string> published = platform.versionFiles(gameId, version);
        ASSERT_EQ(published.count("place.json"), 1u);
        EXPECT_NE(published.at("place.json").find("\"Ball\""), std::string::npos);
        EXPECT_NE(published.at("place.json").find("Terrain"), std::string::npos);
    }

    // 4. The saved package in the client's debug mode, which trusts the development key: the
    // script runs, and the ball rests on the hill, about 18 studs up, not on the baseplate.
    const std::string clientLog = playInClient(game, "] ball rests at ");
    EXPECT_NE(clientLog.find("] hello from the studio"), std::string::npos) << clientLog;
    const std::size_t at = clientLog.find("] ball rests at ");
    ASSERT_NE(at, std::string::npos) << clientLog;
    const double restsAt = std::atof(clientLog.c_str() + at + 16);
    EXPECT_GT(restsAt, 15.0) << clientLog;
    EXPECT_LT(restsAt, 22.0) << clientLog;
}

// A script that fills memory to the cap and then grows a table in a loop that LuaJIT compiles: the
// growth ends with "not enough memory", the play test goes on to its last line, and the studio keeps
// running until it is told to quit (it used to end with "Fatal signal 11" at the growth).
const char* kMemoryCapScript =
    "local hold = {}\\n"
    "pcall(function()\\n"
    "  local s = string.rep(\"x\", 2^20)\\n"
    "  for i = 1, 5000 do hold[i] = s .. i end   -- stops at the cap with \"not enough memory\"\\n"
    "end)\\n"
    "print(\"filled\")\\n"
    "print(pcall(function() local t = {} for i = 1, 1e6 do t[i] = i end end))\\n"
    "print(\"survived\")";

TEST_F(StudioEndToEnd, APlayTestThatFillsMemoryToTheCapPrintsItsLastLineAndTheStudioKeepsRunning) {
    const StudioRun run = studio({"select:ServerScriptService", "insert:Script",
                                  std::string("source:ServerScriptService.Script|") + kMemoryCapScript, "play",
                                  "wait:30", "window:Output", "wait:5"},
                                 "cap.png");
    EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
    EXPECT_EQ(run.errorOutput.find("Fatal signal"), std::string::npos) << run.errorOutput;
    expectShot("cap.png");
    const std::string logs = studioLogs();
    EXPECT_NE(logs.find("[Server] filled"), std::string::npos) << logs;
    EXPECT_NE(logs.find("[Server] false not enough memory"), std::string::npos) << logs;
    EXPECT_NE(logs.find("[Server] survived"), std::string::npos) << logs;
}

// Parts that a game drops over hills of studio terrain come to rest on the ground that a ray finds
// where they lie, and stay there, in the real client playing the saved package. Those dropped on
// steep ground slide down first; near the border they may slide off the terrain.
const char* kDropScript =
    "local hills = {{5, 5}, {40, 0}, {-60, -60}, {-60, 60}, {64, 64}, {0, -64}, {150, -150}}\\n"
    "local parts = {}\\n"
    "for _, hill in hills do\\n"
    "\\tfor i = -2, 2 do\\n"
    "\\t\\tfor j = -2, 2 do\\n"
    "\\t\\t\\tlocal part = Instance.new(\"Part\")\\n"
    "\\t\\t\\tpart.Size = Vector3.new(4, 4, 4)\\n"
    "\\t\\t\\tpart.Position = Vector3.new(hill[1] + 8 * j, 40, hill[2] + 8 * i)\\n"
    "\\t\\t\\tpart.Parent = workspace\\n"
    "\\t\\t\\ttable.insert(parts, part)\\n"
    "\\t\\tend\\n"
    "\\tend\\n"
    "end\\n"
    "local params = RaycastParams.new()\\n"
    "params.FilterDescendantsInstances = parts\\n"
    "params.FilterType = Enum.RaycastFilterType.Exclude\\n"
    "local function report(when)\\n"
    "\\tfor k, part in parts do\\n"
    "\\t\\tlocal at = part.Position\\n"
    "\\t\\tlocal hit = workspace:Raycast(Vector3.new(at.X, 100, at.Z), Vector3.new(0, -200, 0), params)\\n"
    "\\t\\tprint(string.format(\"drop %s %d %.3f %.3f %.3f %.3f\", when, k, at.X, at.Y, at.Z, hit and hit.Position.Y or -1000))\\n"
    "\\tend\\n"
    "end\\n"
    "task.wait(4)\\n"
    "report(\"settled\")\\n"
    "task.wait(6)\\n"
    "report(\"later\")\\n"
    "print(\"drops reported\")";

TEST_F(StudioEndToEnd, PartsDroppedOnStudioTerrainRestWhereRaysMeetIt) {
    const StudioRun run = studio({"terrain-generate", "terrain-raise:5,5", "terrain-raise:40,0", "terrain-raise:-60,-60",
                                  "terrain-raise:-60,60", "terrain-raise:64,64", "terrain-raise:0,-64",
                                  "terrain-raise:150,-150", "select:ServerScriptService", "insert:Script",
                                  std::string("source:ServerScriptService.Script|") + kDropScript,
                                  "save:$TEST_FOLDER/Hills.bvpk"},
                                 "hills.png");
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
    ASSERT_TRUE(std::filesystem::exists(folder / "Hills.bvpk")) << studioLogs();

    const std::string log = playInClient(folder / "Hills.bvpk", "] drops reported", 60s);
    std::map<std::string, int> reported;
    std::map<std::string, int> offTheTerrain;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("] drop ");
        if (at == std::string::npos) continue;
        std::istringstream fields(line.substr(at + 7));
        std::string when;
        int part = 0;
        double x = 0, y = 0, z = 0, ground = 0;
        ASSERT_TRUE(fields >> when >> part >> x >> y >> z >> ground) << line;
        SCOPED_TRACE(line);
        ++reported[when];
        // The generated terrain spans -192 to 192; only the hill at (150, -150) reaches its border.
        if (std::abs(x) > 192 || std::abs(z) > 192) {
            EXPECT_GT(part, 150) << "only parts of the hill at the border leave the terrain";
            ++offTheTerrain[when];
            continue;
        }
        ASSERT_GT(ground, -100) << "no ground under the part";
        // The centre of a 4-stud part lies between its half height and its half diagonal above it.
        EXPECT_GE(y, ground + 1.9);
        EXPECT_LE(y, ground + 2 * std::sqrt(3.0) + 0.1);
    }
    EXPECT_EQ(reported["settled"], 175) << log;
    EXPECT_EQ(reported["later"], 175) << log;
    EXPECT_LE(offTheTerrain["later"], 20);
}

}  // namespace
}  // namespace studio::test
