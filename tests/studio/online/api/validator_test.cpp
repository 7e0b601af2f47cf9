// The pre-publish checks: one project per check, each giving exactly its finding, the content-id
// rules and where scripts run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classes/AllClasses.h"
#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "platform/Package.h"
#include "studio/online/api/ValidationReport.h"
#include "studio/online/api/Validator.h"
#include "studio/projects/Bvpk.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/base/Folders.h"

namespace studio {
namespace {

using brivel::Instance;
using InstancePtr = std::shared_ptr<Instance>;

InstancePtr make(const char* className, const std::string& name, const InstancePtr& parent) {
    InstancePtr instance = brivel::ClassRegistry::create(className);
    EXPECT_TRUE(instance) << className;
    instance->setName(name);
    if (parent) instance->setParent(parent);
    return instance;
}

InstancePtr script(const char* className, const std::string& name, const InstancePtr& parent,
                   const std::string& source = "print('hi')\n") {
    InstancePtr instance = make(className, name, parent);
    std::dynamic_pointer_cast<brivel::LuaSourceContainer>(instance)->Source = source;
    return instance;
}

void setRunContext(const InstancePtr& instance, brivel::RunContext context) {
    std::dynamic_pointer_cast<brivel::BaseScript>(instance)->RunContext = context;
}

InstancePtr service(Project& project, const char* name) { return project.dataModel->getService(name); }

// A project that passes every check: valid settings, a spawn, scripts where they run, a mesh
// whose ids name a package file and a platform asset.
Project cleanProject() {
    Project project;
    project.meta.name = "Clean Game";
    service(project, "Workspace");
    make("SpawnLocation", "Spawn", service(project, "Workspace"));
    script("Script", "Main", service(project, "ServerScriptService"));
    script("ModuleScript", "Util", service(project, "ReplicatedStorage"), "return {}\n");
    InstancePtr mesh = make("MeshPart", "Statue", service(project, "Workspace"));
    mesh->setProperty("MeshId", std::string("bvasset://meshes/statue.obj"));
    mesh->setProperty("TextureID", std::string("bvassetid://123456"));
    (*project.files)["meshes/statue.obj"] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    return project;
}

std::string describe(const ValidationReport& report) {
    std::string text;
    for (const ValidationIssue& issue : report.issues)
        text += (issue.error ? "error (" : "warning (") + issue.area + ", " + issue.message + ", line " +
                std::to_string(issue.line) + ")\n";
    return text;
}

TEST(ValidatorTest, ACleanProjectHasNoIssueAndKeepsItsPackage) {
    Project project = cleanProject();
    ValidationReport report;
    report.issues.push_back({true, "old", "left from before", 0});
    EXPECT_TRUE(Validator::run(project, report)) << describe(report);
    EXPECT_TRUE(report.issues.empty()) << describe(report);
    EXPECT_EQ(report.errors(), 0);
    EXPECT_EQ(report.warnings(), 0);

    // The report holds what a save would write, built and hashed.
    PackageFiles files;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(ProjectIO::assembleFiles(project, files, warnings, error)) << error;
    EXPECT_EQ(report.files, files);
    std::string body;
    ASSERT_TRUE(Bvpk::buildBody(files, body, error)) << error;
    EXPECT_EQ(report.packageBody, body);
    EXPECT_EQ(report.packageSha512, brivel::Package::sha512Hex(body));
    EXPECT_EQ(report.packageSha512.size(), 128u);
}

struct CheckCase {
    std::string name;
    std::function<void(Project&)> change;
    std::vector<ValidationIssue> expected;  // exactly these, in this order
};

TEST(ValidatorTest, EachCheckGivesExactlyItsFinding) {
    const std::string localMessage =
        "will not run: LocalScripts only run from StarterPlayerScripts, StarterCharacterScripts or ReplicatedFirst";
    const std::vector<CheckCase> cases = {
        {"empty name", [](Project& p) { p.meta.name = ""; }, {{true, "Game", "the game needs a name", 0}}},
        {"a blank name counts", [](Project& p) { p.meta.name = "   "; }, {}},
        {"server mode with a capital",
         [](Project& p) { p.meta.serverMode = "Dedicated"; },
         {{true, "Game", "server mode must be singleplayer or dedicated", 0}}},
        {"dedicated", [](Project& p) { p.meta.serverMode = "dedicated"; }, {}},
        {"0 max players",
         [](Project& p) { p.meta.maxPlayers = 0; },
         {{true, "Game", "max players must be between 1 and 200", 0}}},
        {"200 max players", [](Project& p) { p.meta.maxPlayers = 200; }, {}},
        {"201 max players",
         [](Project& p) { p.meta.maxPlayers = 201; },
         {{true, "Game", "max players must be between 1 and 200", 0}}},
        {"negative walk speed",
         [](Project& p) { p.meta.maxWalkSpeed = -5; },
         {{true, "Game", "max walk speed must be between 0 and 1000", 0}}},
        {"1000 walk speed", [](Project& p) { p.meta.maxWalkSpeed = 1000; }, {}},
        {"1001 walk speed",
         [](Project& p) { p.meta.maxWalkSpeed = 1001; },
         {{true, "Game", "max walk speed must be between 0 and 1000", 0}}},
        {"no spawn location",
         [](Project& p) { service(p, "Workspace")->findFirstChild("Spawn")->destroy(); },
         {{false, "Workspace", "no SpawnLocation: characters spawn at the origin", 0}}},
        {"a spawn deep in a model counts",
         [](Project& p) {
             InstancePtr workspace = service(p, "Workspace");
             workspace->findFirstChild("Spawn")->destroy();
             make("SpawnLocation", "Spawn", make("Model", "Lobby", workspace));
         },
         {}},
        {"a script with a syntax error",
         [](Project& p) { script("Script", "Broken", service(p, "ServerScriptService"), "print('a')\nlocal = 1\n"); },
         {{true, "ServerScriptService.Broken", "line 2: ", 2}}},
        {"an unknown service is a warning of the script",
         [](Project& p) {
             script("Script", "Odd", service(p, "ServerScriptService"), "local s = game:GetService(\"NoSuchThing\")\n");
         },
         {{false, "ServerScriptService.Odd", "line 1: ", 1}}},
        {"a LocalScript directly in Workspace",
         [](Project& p) { script("LocalScript", "Client", service(p, "Workspace")); },
         {{false, "Workspace.Client", localMessage, 0}}},
        {"a LocalScript inside StarterGui",
         [](Project& p) { script("LocalScript", "Client", make("ScreenGui", "Hud", service(p, "StarterGui"))); },
         {}},
        {"a disabled LocalScript in Workspace",
         [](Project& p) {
             InstancePtr local = script("LocalScript", "Client", service(p, "Workspace"));
             std::dynamic_pointer_cast<brivel::BaseScript>(local)->Enabled = false;
         },
         {}},
        {"a ModuleScript in ServerStorage",
         [](Project& p) { script("ModuleScript", "Lib", service(p, "ServerStorage"), "return 1\n"); },
         {}},
        {"a client script in ServerScriptService",
         [](Project& p) {
             setRunContext(script("Script", "Ui", service(p, "ServerScriptService")), brivel::RunContext::Client);
         },
         {{false, "ServerScriptService.Ui",
           "will not run: Client scripts only run in Workspace, ReplicatedStorage or ReplicatedFirst", 0}}},
        {"a server script in ServerStorage",
         [](Project& p) {
             setRunContext(script("Script", "Job", service(p, "ServerStorage")), brivel::RunContext::Server);
         },
         {{false, "ServerStorage.Job",
           "will not run: Server scripts only run in Workspace, ServerScriptService or ReplicatedStorage", 0}}},
        {"a legacy script in ReplicatedStorage",
         [](Project& p) { script("Script", "Shared", service(p, "ReplicatedStorage")); },
         {{false, "ReplicatedStorage.Shared",
           "will not run: Scripts (RunContext Legacy) only run in Workspace or ServerScriptService", 0}}},
        {"a mesh naming a file the package lacks",
         [](Project& p) {
             make("MeshPart", "Rock", service(p, "Workspace"))->setProperty("MeshId", std::string("bvasset://rock.obj"));
         },
         {{true, "Workspace.Rock", "MeshId 'bvasset://rock.obj': file 'rock.obj' is not in the package", 0}}},
        {"a sound with an unsupported scheme",
         [](Project& p) {
             make("Sound", "Music", service(p, "SoundService"))
                 ->setProperty("SoundId", std::string("https://example.com/song.mp3"));
         },
         {{true, "SoundService.Music",
           "SoundId 'https://example.com/song.mp3': unsupported content id scheme (use bvasset://, bvcore:// or "
           "bvassetid://)",
           0}}},
        {"an engine asset missing from this build is a warning",
         [](Project& p) {
             make("MeshPart", "Gone", service(p, "Workspace"))
                 ->setProperty("TextureID", std::string("bvcore://textures/no_such_file.png"));
         },
         {{false, "Workspace.Gone",
           "TextureID 'bvcore://textures/no_such_file.png': engine asset not found in this client build's assets/ "
           "folder",
           0}}},
        {"a place too deep to save is a package warning",
         [](Project& p) {
             InstancePtr parent = service(p, "ReplicatedStorage");
             for (int level = 0; level < 1100; ++level) parent = make("Folder", "F", parent);
         },
         {{false, "Package", "", 0}}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        Project project = cleanProject();
        c.change(project);
        ValidationReport report;
        const bool passed = Validator::run(project, report);
        ASSERT_EQ(report.issues.size(), c.expected.size()) << describe(report);
        bool anyError = false;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const ValidationIssue& got = report.issues[i];
            const ValidationIssue& want = c.expected[i];
            EXPECT_EQ(got.error, want.error) << describe(report);
            EXPECT_EQ(got.area, want.area);
            EXPECT_EQ(got.line, want.line);
            // Diagnostics and the writer's warnings carry their producer's text after a known start.
            if (want.message.empty() || want.message.back() == ' ') {
                EXPECT_EQ(got.message.compare(0, want.message.size(), want.message), 0) << got.message;
                EXPECT_GT(got.message.size(), want.message.size());
            } else {
                EXPECT_EQ(got.message, want.message);
            }
            anyError = anyError || want.error;
        }
        EXPECT_EQ(passed, !anyError);
        EXPECT_FALSE(report.packageBody.empty());
    }
}

TEST(ValidatorTest, GameErrorsDoNotStopThePackageChecks) {
    Project project = cleanProject();
    project.meta.name = "";
    project.meta.serverMode = "Singleplayer";
    project.meta.maxPlayers = 0;
    project.meta.maxWalkSpeed = -5;
    service(project, "Workspace")->findFirstChild("Spawn")->destroy();
    ValidationReport report;
    EXPECT_FALSE(Validator::run(project, report));
    ASSERT_EQ(report.issues.size(), 5u) << describe(report);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(report.issues[i].area, "Game");
    EXPECT_EQ(report.errors(), 4);
    EXPECT_EQ(report.warnings(), 1);
    EXPECT_EQ(report.issues[4].message, "no SpawnLocation: characters spawn at the origin");
    EXPECT_EQ(report.packageSha512.size(), 128u);
}

TEST(ValidatorTest, EachSyntaxErrorIsAnIssueOfItsScriptBeforeItsPlacement) {
    Project project = cleanProject();
    script("Script", "Twice", service(project, "ServerStorage"), "local = 1\nprint('ok')\nlocal = 2\n");
    ValidationReport report;
    EXPECT_FALSE(Validator::run(project, report));
    ASSERT_EQ(report.issues.size(), 3u) << describe(report);
    EXPECT_TRUE(report.issues[0].error);
    EXPECT_EQ(report.issues[0].line, 1);
    EXPECT_EQ(report.issues[0].message.compare(0, 8, "line 1: "), 0) << report.issues[0].message;
    EXPECT_TRUE(report.issues[1].error);
    EXPECT_EQ(report.issues[1].line, 3);
    EXPECT_EQ(report.issues[1].message.compare(0, 8, "line 3: "), 0) << report.issues[1].message;
    EXPECT_FALSE(report.issues[2].error);
    EXPECT_EQ(report.issues[2].message,
              "will not run: Scripts (RunContext Legacy) only run in Workspace or ServerScriptService");
    for (const ValidationIssue& issue : report.issues) EXPECT_EQ(issue.area, "ServerStorage.Twice");
}

TEST(ValidatorTest, AFailedAssemblyOrBuildEndsTheRun) {
    {
        SCOPED_TRACE("an asset where a script file goes");
        Project project = cleanProject();
        PackageFiles files;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(ProjectIO::assembleFiles(project, files, warnings, error)) << error;
        std::string scriptPath;
        for (const auto& [path, bytes] : files)
            if (path.compare(0, 8, "scripts/") == 0 && bytes == "print('hi')\n") scriptPath = path;
        ASSERT_FALSE(scriptPath.empty());
        (*project.files)[scriptPath] = "an imported file";
        project.meta.name = "";
        ValidationReport report;
        EXPECT_FALSE(Validator::run(project, report));
        ASSERT_EQ(report.issues.size(), 2u) << describe(report);
        EXPECT_EQ(report.issues[0].message, "the game needs a name");
        EXPECT_TRUE(report.issues[1].error);
        EXPECT_EQ(report.issues[1].area, "Package");
        EXPECT_EQ(report.issues[1].message, "script path collides with an asset: " + scriptPath);
        EXPECT_TRUE(report.packageBody.empty());
        EXPECT_TRUE(report.packageSha512.empty());
    }
    {
        SCOPED_TRACE("an unsafe package path");
        Project project = cleanProject();
        (*project.files)["notes//empty-segment.txt"] = "x";
        ValidationReport report;
        EXPECT_FALSE(Validator::run(project, report));
        ASSERT_EQ(report.issues.size(), 1u) << describe(report);
        EXPECT_TRUE(report.issues[0].error);
        EXPECT_EQ(report.issues[0].area, "Package");
        EXPECT_EQ(report.issues[0].message, "unsafe package path 'notes//empty-segment.txt'");
        EXPECT_TRUE(report.packageSha512.empty());
    }
}

TEST(ValidatorTest, ContentIds) {
    const PackageFiles files = {{"textures/grass.png", "png"}, {"sounds/a b.wav", "wav"}};
    // A real engine asset of this build, and a folder of them.
    const std::filesystem::path assets = exeDirectory() / "assets";
    ASSERT_TRUE(std::filesystem::is_regular_file(assets / "animations" / "walk.json")) << assets;
    const std::string badAssetId = "platform asset ids are written bvassetid://<number>";
    const std::string missingCore = "engine asset not found in this client build's assets/ folder";
    const std::string badScheme = "unsupported content id scheme (use bvasset://, bvcore:// or bvassetid://)";
    struct Case {
        std::string id;
        bool accepted;
        std::string problem;
        bool isError;
    };
    const std::vector<Case> cases = {
        {"", true, "", true},
        {"bvassetid://1", true, "", true},
        {"bvassetid://123456789012345678", true, "", true},
        {"bvassetid://1234567890123456789", false, badAssetId, true},
        {"bvassetid://", false, badAssetId, true},
        {"bvassetid://12a4", false, badAssetId, true},
        {"bvassetid://-12", false, badAssetId, true},
        {"bvcore://animations/walk.json", true, "", true},
        {"bvcore://animations/none.json", false, missingCore, false},
        {"bvcore://animations", false, missingCore, false},
        {"bvcore://../secret.txt", false, "invalid engine asset path", true},
        {"bvcore://animations/../walk.json", false, "invalid engine asset path", true},
        {"bvcore://", false, "invalid engine asset path", true},
        {"https://example.com/a.png", false, badScheme, true},
        {"rbxasset://textures/grass.png", false, badScheme, true},
        {"bvasset://textures/grass.png", true, "", true},
        {"textures/grass.png", true, "", true},
        {"sounds/a b.wav", true, "", true},
        {"bvasset://textures/stone.png", false, "file 'textures/stone.png' is not in the package", true},
        {"textures/stone.png", false, "file 'textures/stone.png' is not in the package", true},
        {"bvasset://../textures/grass.png", false, "invalid package path", true},
        {"/textures/grass.png", false, "invalid package path", true},
        {"C:textures", false, "invalid package path", true},
        {"bvasset://", false, "invalid package path", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::string problem;
        bool isError = false;
        EXPECT_EQ(Validator::checkContentId(c.id, files, problem, isError), c.accepted);
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(isError, c.isError);
    }
}

TEST(ValidatorTest, WhereScriptsRun) {
    Project project;
    brivel::DataModel& model = *project.dataModel;
    auto at = [&](const char* serviceName) { return model.getService(serviceName); };
    const InstancePtr playerScripts = at("StarterPlayer")->findFirstChildOfClass("StarterPlayerScripts");
    const InstancePtr characterScripts = at("StarterPlayer")->findFirstChildOfClass("StarterCharacterScripts");
    ASSERT_TRUE(playerScripts);
    ASSERT_TRUE(characterScripts);
    const std::string local =
        "LocalScripts only run from StarterPlayerScripts, StarterCharacterScripts or ReplicatedFirst";
    const std::string client = "Client scripts only run in Workspace, ReplicatedStorage or ReplicatedFirst";
    const std::string server = "Server scripts only run in Workspace, ServerScriptService or ReplicatedStorage";
    const std::string legacy = "Scripts (RunContext Legacy) only run in Workspace or ServerScriptService";
    // A folder named like a service is no service.
    const InstancePtr fakeWorkspace = make("Folder", "Workspace", at("ServerStorage"));
    const InstancePtr loose = make("Folder", "Loose", nullptr);
    struct Case {
        std::string name;
        const char* className;
        InstancePtr parent;
        int runContext;  // -1: leave it
        bool enabled;
        std::string note;
    };
    const std::vector<Case> cases = {
        {"module anywhere", "ModuleScript", at("ServerStorage"), -1, true, ""},
        {"disabled", "Script", at("ServerStorage"), -1, false, "disabled"},
        {"disabled module", "ModuleScript", at("ServerStorage"), -1, true, ""},
        {"local in player scripts", "LocalScript", make("Folder", "Nested", playerScripts), -1, true, ""},
        {"local in character scripts", "LocalScript", characterScripts, -1, true, ""},
        {"local in ReplicatedFirst", "LocalScript", at("ReplicatedFirst"), -1, true, ""},
        {"local deep in StarterGui", "LocalScript", make("ScreenGui", "Hud", at("StarterGui")), -1, true, ""},
        {"local in Workspace", "LocalScript", at("Workspace"), -1, true, local},
        {"local with a client context in Workspace", "LocalScript", at("Workspace"), 2, true, local},
        {"local with no parent", "LocalScript", nullptr, -1, true, local},
        {"client in Workspace", "Script", at("Workspace"), 2, true, ""},
        {"client in ReplicatedStorage", "Script", at("ReplicatedStorage"), 2, true, ""},
        {"client in ReplicatedFirst", "Script", at("ReplicatedFirst"), 2, true, ""},
        {"client in ServerScriptService", "Script", at("ServerScriptService"), 2, true, client},
        {"server in Workspace", "Script", at("Workspace"), 1, true, ""},
        {"server in ServerScriptService", "Script", at("ServerScriptService"), 1, true, ""},
        {"server in ReplicatedStorage", "Script", at("ReplicatedStorage"), 1, true, ""},
        {"server in StarterGui", "Script", at("StarterGui"), 1, true, server},
        {"legacy in Workspace", "Script", make("Model", "House", at("Workspace")), 0, true, ""},
        {"legacy in ServerScriptService", "Script", at("ServerScriptService"), 0, true, ""},
        {"legacy in ReplicatedStorage", "Script", at("ReplicatedStorage"), 0, true, legacy},
        {"legacy in a folder named Workspace", "Script", fakeWorkspace, 0, true, legacy},
        {"legacy out of the tree", "Script", loose, 0, true, legacy},
        {"an unknown context", "Script", at("StarterGui"), 7, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InstancePtr instance = make(c.className, "S", c.parent);
        if (auto* base = dynamic_cast<brivel::BaseScript*>(instance.get())) {
            base->Enabled = c.enabled;
            if (c.runContext >= 0) base->RunContext = static_cast<brivel::RunContext>(c.runContext);
        }
        EXPECT_EQ(Validator::scriptRunNote(*instance), c.note);
    }
    EXPECT_EQ(Validator::scriptRunNote(*make("Part", "NotAScript", at("Workspace"))), "");

    const InstancePtr part = make("Part", "P", make("Model", "M", at("Workspace")));
    EXPECT_TRUE(under(part.get(), "Workspace"));
    EXPECT_TRUE(under(at("Workspace").get(), "Workspace"));
    EXPECT_FALSE(under(part.get(), "ServerStorage"));
    EXPECT_FALSE(under(part.get(), "Model"));  // a class that is no service
    EXPECT_FALSE(under(make("Part", "Q", fakeWorkspace).get(), "Workspace"));
    EXPECT_FALSE(under(nullptr, "Workspace"));
}

}  // namespace
}  // namespace studio
