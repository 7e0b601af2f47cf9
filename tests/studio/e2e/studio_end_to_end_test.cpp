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

#include "StudioEndToEndFixture.h"

namespace studio::test {
namespace {

// The game's one script: a greeting at once, then where the dropped ball came to rest.
const char* kScript =
    "local ball = workspace:WaitForChild(\"Ball\")\\n"
    "print(\"hello from the studio\")\\n"
    "task.wait(1.5)\\n"
    "print(string.format(\"ball rests at %.1f\", ball.Position.Y))";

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

// A run with nobody signed in acts on nothing the sign-in screen hides: each command that needs a
// signed-in studio is refused with a line naming it, the others run, and the run ends with status
// 1. Signed in, the same commands end 0 (the test above).
TEST_F(StudioEndToEnd, ARunWhileSignedOutRefusesWhatTheSignInScreenHidesAndEndsWithStatusOne) {
    const std::string script = "api:" + platform.baseUrl() +
                               "\nselect:ServerScriptService\ninsert:Script\n"
                               "source:ServerScriptService.Script|print(\"behind the sign-in screen\")\\n"
                               "task.wait(1)\\nprint(\"still behind it\")\n"
                               "play\nwait:100\nstop\nsave:$TEST_FOLDER/Never.bvpk\nshot\n";
    const StudioRun run = runScript(script, "signed-out.png");
    const std::string logs = studioLogs();
    EXPECT_EQ(run.exitCode, 1) << run.errorOutput << logs;
    for (const char* verb : {"select", "insert", "source", "play", "stop", "save"}) {
        EXPECT_NE(logs.find(std::string("automation: ") + verb + " needs a signed-in studio"), std::string::npos)
            << verb << " in\n" << logs;
    }
    for (const char* verb : {"api", "wait", "shot"}) {
        EXPECT_EQ(logs.find(std::string("automation: ") + verb), std::string::npos) << verb << " in\n" << logs;
    }
    EXPECT_EQ(logs.find("Play session started"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("behind the sign-in screen"), std::string::npos) << logs;
    EXPECT_FALSE(std::filesystem::exists(folder / "Never.bvpk"));
    // The screenshot of the sign-in screen is still written.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "signed-out.png"));
    EXPECT_EQ(platform.liveSessionCount(), 0u);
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
