// The automation verbs, each run through the application's own automation step after frames of a
// headless Dear ImGui context, with what each leaves behind in the project, the editor, the
// shell's flags, the output log and Dear ImGui's input.
#include <gtest/gtest.h>

#include <imgui.h>
#include <stdlib.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "classes/Scripts.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Value.h"
#include "core/Workspace.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/projects/Png.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/OutputLog.h"
#include "support/imgui/ImGuiHarness.h"
#include "support/studio_api/FakeStudioApi.h"

namespace studio::test {
namespace {

using Instance = brivel::Instance;

std::vector<std::string> logLines() {
    OutputLog& log = OutputLog::get();
    std::lock_guard<std::mutex> lock(log.mutex);
    std::vector<std::string> lines;
    for (const OutputEntry& entry : log.entries) lines.push_back(entry.category + ": " + entry.text);
    return lines;
}

bool logHas(const std::string& line) {
    for (const std::string& entry : logLines()) {
        if (entry == line) return true;
    }
    return false;
}

class AutomationTest : public TempDataFolder {
protected:
    void SetUp() override {
        TempDataFolder::SetUp();
        ::setenv("AUTOMATION_FOLDER", folder.c_str(), 1);
        OutputLog::get().clear();
    }
    void TearDown() override {
        app.reset();
        ::unsetenv("AUTOMATION_FOLDER");
        OutputLog::get().clear();
        TempDataFolder::TearDown();
    }

    // A signed-in studio with a new project from the Baseplate template.
    void freshApp() {
        app.reset();
        OutputLog::get().clear();
        app.emplace();
        app->playRuntime.programFolder = BRIVEL_PROGRAM_DIR;
        app->newProject("Baseplate");
        app->gameManager.session.sessionToken = "t";
        app->gameManager.session.displayName = "Ada";
        app->showWelcome = false;
        typed.assign(256, '\0');
        focusText = false;
        presses.clear();
        OutputLog::get().clear();
        filesBefore = app->editor.project.filesRevision;
    }

    // Frames of the test's windows with the automation step after each, as the frame loop runs
    // them, until the commands and their input are done and `extra` more frames have passed.
    void run(const std::vector<std::string>& commands, int extra = 2) {
        app->automationQueue = commands;
        app->automationIndex = 0;
        int after = 0;
        for (int frame = 0; frame < 200 && after < extra; ++frame) {
            ui.frame(draw);
            ++app->frameCount;
            app->runAutomation();
            const bool done = app->automationIndex >= app->automationQueue.size() && app->automationInput.empty() &&
                              app->automationHeldKey < 0;
            if (done) ++after;
        }
    }

    std::shared_ptr<Instance> find(const std::string& path) const { return app->editor.findByFullName(path); }
    std::string primaryName() const {
        const auto primary = app->editor.primarySelection();
        return primary ? primary->Name : std::string();
    }
    std::string lastStep() const {
        return app->editor.undoStack.empty() ? std::string() : app->editor.undoStack.back().name;
    }

    ImGuiHarness ui;
    std::optional<StudioApp> app;
    std::uint64_t filesBefore = 0;  // the new project's filesRevision
    // A text field that takes the typed characters, and the keys pressed, frame by frame.
    std::string typed;
    bool focusText = false;
    std::vector<std::string> presses;
    bool keyWithCharacters = false;
    std::function<void()> draw = [this] {
        // Keys first, before the text field takes the frame's characters.
        const std::pair<int, const char*> keys[] = {
            {GLFW_KEY_TAB, "tab"}, {GLFW_KEY_DOWN, "down"}, {GLFW_KEY_ENTER, "enter"}, {GLFW_KEY_ESCAPE, "escape"}};
        for (const auto& [key, name] : keys) {
            if (ImGui::IsKeyPressed(key, false)) {
                presses.push_back(std::to_string(ui.frameCount()) + " " + name);
                // A widget that reads keys before characters would put them out of order.
                if (!ImGui::GetIO().InputQueueCharacters.empty()) keyWithCharacters = true;
            }
        }
        ImGui::Begin("Other");
        ImGui::End();
        ImGui::Begin("Notes");
        if (focusText) {
            ImGui::SetKeyboardFocusHere();
            focusText = false;
        }
        ImGui::InputTextMultiline("##text", typed.data(), typed.size());
        ImGui::End();
    };
};

TEST_F(AutomationTest, EachVerbHasItsEffect) {
    struct Row {
        const char* what;
        std::vector<std::string> commands;
        std::function<void()> check;
    };
    const double degree = 3.14159265358979323846 / 180.0;
    const Row rows[] = {
        {"insert a part, selected, as one step",
         {"insert:Part"},
         [&] {
             EXPECT_EQ(primaryName(), "Part");
             EXPECT_EQ(app->editor.primarySelection()->parentRaw(), find("Workspace").get());
             EXPECT_EQ(lastStep(), "Insert Part");
         }},
        {"select one instance alone",
         {"insert:Part", "select:Workspace.Baseplate"},
         [&] {
             ASSERT_EQ(app->editor.selection().size(), 1u);
             EXPECT_EQ(primaryName(), "Baseplate");
         }},
        {"select of a missing instance logs and the queue continues",
         {"select:Workspace.Nothing", "insert:Model"},
         [&] {
             EXPECT_TRUE(logHas("Studio: automation: no instance Workspace.Nothing"));
             EXPECT_EQ(primaryName(), "Model");
         }},
        {"tool:move", {"tool:move"}, [&] { EXPECT_EQ(app->context.tool, EditTool::Move); }},
        {"tool:rotate", {"tool:rotate"}, [&] { EXPECT_EQ(app->context.tool, EditTool::Rotate); }},
        {"tool:scale", {"tool:scale"}, [&] { EXPECT_EQ(app->context.tool, EditTool::Scale); }},
        {"tool:terrain", {"tool:terrain"}, [&] { EXPECT_EQ(app->context.tool, EditTool::Terrain); }},
        {"tool:Move is not a tool name: Select",
         {"tool:scale", "tool:Move"},
         [&] { EXPECT_EQ(app->context.tool, EditTool::Select); }},
        {"open-script queues the script at no line",
         {"select:ServerScriptService", "insert:Script", "open-script:ServerScriptService.Script",
          "open-script:Workspace.Baseplate", "open-script:Nothing"},
         [&] {
             const auto script = find("ServerScriptService.Script");
             ASSERT_TRUE(script);
             // The insert queued it first; the verb once more, and nothing for the others.
             ASSERT_EQ(app->editor.scriptRequests.size(), 2u);
             EXPECT_EQ(app->editor.scriptRequests.back().line, 0);
             EXPECT_EQ(app->editor.scriptRequests.back().id, app->editor.scriptRequests.front().id);
         }},
        {"focus moves the camera to the selection",
         {"camera:500,500,500", "select:Workspace.SpawnLocation", "focus"},
         [&] {
             const brivel::Vec3 at = app->viewport.camera.position;
             EXPECT_LT(std::hypot(at.x, at.y, at.z), 200) << at.x << " " << at.y << " " << at.z;
         }},
        {"camera:10,5 keeps the other defaults",
         {"camera:10,5"},
         [&] {
             const EditorCamera& camera = app->viewport.camera;
             EXPECT_EQ(camera.position.x, 10);
             EXPECT_EQ(camera.position.y, 5);
             EXPECT_EQ(camera.position.z, 40);
             EXPECT_EQ(camera.yaw, 0);
             EXPECT_DOUBLE_EQ(camera.pitch, -25 * degree);
         }},
        {"camera with every number",
         {"camera:1,2,3,90,-10.5"},
         [&] {
             const EditorCamera& camera = app->viewport.camera;
             EXPECT_EQ(camera.position.z, 3);
             EXPECT_DOUBLE_EQ(camera.yaw, 90 * degree);
             EXPECT_DOUBLE_EQ(camera.pitch, -10.5 * degree);
         }},
        {"save to an expanded path, then open it again",
         {"insert:Part", "save:$AUTOMATION_FOLDER/One.bvpk", "insert:Model", "save:${AUTOMATION_FOLDER}/Two.bvpk",
          "open:$AUTOMATION_FOLDER/One.bvpk"},
         [&] {
             EXPECT_TRUE(std::filesystem::exists(folder / "Two.bvpk"));
             EXPECT_EQ(app->editor.project.path, folder / "One.bvpk");
             EXPECT_TRUE(find("Workspace.Part"));
             EXPECT_FALSE(find("Workspace.Model"));
             EXPECT_FALSE(app->editor.project.dirty);
         }},
        {"open with unsaved changes asks first",
         {"save:$AUTOMATION_FOLDER/One.bvpk", "insert:Part", "open:$AUTOMATION_FOLDER/One.bvpk"},
         [&] {
             EXPECT_TRUE(app->showUnsavedPrompt);
             EXPECT_TRUE(app->pendingAction);
             EXPECT_TRUE(find("Workspace.Part"));
         }},
        {"expansion runs no command and keeps unknown names",
         {"save:$AUTOMATION_FOLDER/$(touch x)$NO_SUCH_VARIABLE_HERE.bvpk"},
         [&] {
             EXPECT_TRUE(std::filesystem::exists(folder / "$(touch x)$NO_SUCH_VARIABLE_HERE.bvpk"));
             EXPECT_FALSE(std::filesystem::exists("x"));
         }},
        {"play", {"play"}, [&] { EXPECT_EQ(app->playRuntime.state, PlayState::Running); }},
        {"pause", {"play", "pause"}, [&] { EXPECT_EQ(app->playRuntime.state, PlayState::Paused); }},
        {"stop",
         {"play", "pause", "stop"},
         [&] {
             EXPECT_EQ(app->playRuntime.state, PlayState::Idle);
             EXPECT_TRUE(logHas("Play: Stopped"));
         }},
        {"validate shows its panel",
         {"validate"},
         [&] {
             EXPECT_TRUE(app->validated);
             EXPECT_TRUE(app->showValidation);
         }},
        {"the dialogs' and windows' flags",
         {"publish-dialog", "welcome", "settings", "icon-gallery"},
         [&] {
             EXPECT_TRUE(app->showPublishDialog);
             EXPECT_TRUE(app->showWelcome);
             EXPECT_TRUE(app->showSettingsDialog);
             EXPECT_TRUE(app->showIconGallery);
         }},
        {"window focuses a Dear ImGui window",
         {"window:Notes"},
         [&] { EXPECT_EQ(ui.focusedWindow(), "Notes"); }},
        {"terrain-generate: flat grass, baked, one step",
         {"terrain-generate"},
         [&] {
             const Project& project = app->editor.project;
             EXPECT_TRUE(project.terrain.exists);
             EXPECT_EQ(project.terrain.cellsX, 96);
             EXPECT_EQ(project.terrain.cellsZ, 96);
             EXPECT_EQ(project.terrain.cellSize, 4.0);
             EXPECT_EQ(project.terrain.materials.front(), 1280);
             EXPECT_EQ(project.terrain.heights.front(), 0.0f);
             const auto chunks = TerrainBaker::folder(*project.dataModel, false);
             ASSERT_TRUE(chunks);
             EXPECT_EQ(chunks->children().size(), 36u);  // 6 × 6 chunks of one material
             EXPECT_GE(project.terrainRevision, 36u);
             EXPECT_TRUE(project.dirty);
             EXPECT_EQ(project.changeCounter, 1u);
             EXPECT_EQ(project.filesRevision, filesBefore + 1);
             EXPECT_EQ(lastStep(), "Generate terrain");
         }},
        {"terrain-raise: a hill at the point and sand beside it, no step",
         {"terrain-generate", "terrain-raise:0,0"},
         [&] {
             const TerrainData& terrain = app->editor.project.terrain;
             const std::size_t row = static_cast<std::size_t>(terrain.cellsX) + 1;
             double height = 0;
             ASSERT_TRUE(terrain.surfaceAt(0, 0, height));
             EXPECT_NEAR(height, 18, 1e-4);
             ASSERT_TRUE(terrain.surfaceAt(20, 0, height));
             EXPECT_NEAR(height, 18 * 0.25, 1e-4);
             EXPECT_EQ(terrain.heights[0], 0.0f);
             EXPECT_EQ(terrain.heights[48 * row + 58], 0.0f);  // 40 studs away
             // Cell (55, 48) has its centre at (30, 2); cell (52, 48) at (18, 2), 12 away.
             EXPECT_EQ(terrain.materials[48 * 96 + 55], 1296);
             EXPECT_EQ(terrain.materials[48 * 96 + 52], 1296);
             EXPECT_EQ(terrain.materials[48 * 96 + 51], 1280);
             EXPECT_EQ(terrain.materials[48 * 96 + 48], 1280);
             EXPECT_EQ(app->editor.project.changeCounter, 2u);
             EXPECT_EQ(app->editor.project.filesRevision, filesBefore + 2);
             EXPECT_EQ(app->editor.undoStack.size(), 1u);
             bool sandChunk = false;
             for (const auto& chunk : TerrainBaker::folder(*app->editor.project.dataModel, false)->children())
                 sandChunk = sandChunk || chunk->Name.find("Sand") != std::string::npos;
             EXPECT_TRUE(sandChunk);
         }},
        {"terrain-raise without terrain does nothing",
         {"terrain-raise:0,0"},
         [&] {
             EXPECT_FALSE(app->editor.project.terrain.exists);
             EXPECT_FALSE(app->editor.project.dirty);
         }},
        {"property sets the selection's property as one step",
         {"insert:Part", "property:Name=\"Ball\"", "property:Anchored=false", "property:Size=[2,3,4]"},
         [&] {
             const auto ball = find("Workspace.Ball");
             ASSERT_TRUE(ball);
             EXPECT_EQ(ball->getProperty("Anchored").asBool(), false);
             EXPECT_EQ(ball->getProperty("Size").asVec3().y, 3);
             EXPECT_EQ(lastStep(), "Set Size");
             EXPECT_EQ(app->editor.undoStack.size(), 4u);
         }},
        {"property failures",
         {"insert:Part", "property:Nonsense=1", "property:Size=\"big\"", "property:Anchored"},
         [&] {
             const std::vector<std::string> lines = logLines();
             ASSERT_EQ(lines.size(), 2u);
             EXPECT_TRUE(logHas("Studio: automation property: Part has no property Nonsense"));
             bool sizeError = false;
             for (const std::string& line : lines)
                 sizeError = sizeError || line.rfind("Studio: automation property: Size", 0) == 0;
             EXPECT_TRUE(sizeError);
             EXPECT_EQ(app->editor.undoStack.size(), 1u);
             EXPECT_TRUE(find("Workspace.Part"));
         }},
        {"property without a selection does nothing",
         {"property:Name=\"X\""},
         [&] {
             EXPECT_FALSE(find("Workspace.X"));
             EXPECT_TRUE(app->editor.undoStack.empty());
             EXPECT_TRUE(logLines().empty());
         }},
        {"source replaces a script's text without a step",
         {"select:ServerScriptService", "insert:Script",
          "source:ServerScriptService.Script|print(1)\\n\\tprint(\"a|b\")\\x", "source:Workspace.Baseplate|x",
          "source:Nothing"},
         [&] {
             const auto script = std::dynamic_pointer_cast<brivel::LuaSourceContainer>(find("ServerScriptService.Script"));
             ASSERT_TRUE(script);
             EXPECT_EQ(script->Source, "print(1)\n\tprint(\"a|b\")\\x");
             EXPECT_EQ(lastStep(), "Insert Script");
             EXPECT_EQ(app->editor.project.changeCounter, 2u);
             EXPECT_TRUE(logHas("Studio: automation source: no script Workspace.Baseplate"));
             EXPECT_TRUE(logHas("Studio: automation source: no script Nothing"));
         }},
        {"rename",
         {"rename:Workspace.Baseplate|Ground", "rename:Workspace.Nothing|X", "rename:Workspace.SpawnLocation"},
         [&] {
             EXPECT_TRUE(find("Workspace.Ground"));
             EXPECT_TRUE(find("Workspace.Workspace.SpawnLocation") == nullptr);
             // Without a bar the whole argument is the new name.
             EXPECT_EQ(find("Workspace")->findFirstChild("Workspace.SpawnLocation") != nullptr, true);
         }},
        {"toolbox-asset", {"toolbox-asset:textures/a.png"}, [&] {
             EXPECT_TRUE(app->showToolbox);
             EXPECT_EQ(app->toolbox.selectedAsset, "textures/a.png");
         }},
        {"shot", {"shot"}, [&] { EXPECT_TRUE(app->screenshotRequested); }},
        {"quit ends the loop without a question and forgets the changes",
         {"insert:Part", "quit"},
         [&] {
             EXPECT_FALSE(app->running);
             EXPECT_FALSE(app->editor.project.dirty);
             EXPECT_FALSE(app->showUnsavedPrompt);
         }},
        {"an unknown verb does nothing but say so, and the run ends with status 1", {"Insert:Part", "insert"}, [&] {
             EXPECT_FALSE(find("Workspace.Part"));
             EXPECT_FALSE(app->editor.project.dirty);
             EXPECT_TRUE(logHas("Studio: automation: unknown command Insert, not run"));
             EXPECT_TRUE(app->automationRefused);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        freshApp();
        run(row.commands);
        row.check();
    }
}

// Values set through the verb keep the Properties panel's ranges, and a value that cannot be used
// is reported in the studio's words, naming the property.
TEST_F(AutomationTest, PropertyValuesKeepThePanelsRangesAndBadValuesAreNamed) {
    struct Row {
        const char* command;
        double transparency;  // afterwards
        const char* name;     // afterwards
        const char* logLine;  // the one line logged; empty for none
    };
    const Row rows[] = {
        {"property:Transparency=5", 1, "Part", ""},
        {"property:Transparency=-3", 0, "Part", ""},
        {"property:Transparency=0.25", 0.25, "Part", ""},
        {"property:Name=\"\"", 0, "Part", "Studio: automation property: Name: a Name cannot be empty"},
        {"property:Transparency=1e400", 0, "Part", "Studio: automation property: Transparency: the number is out of range"},
        {"property:Transparency=[1,", 0, "Part", "Studio: automation property: Transparency: the value is not valid JSON"},
        {"property:Transparency=\"half\"", 0, "Part",
         "Studio: automation property: Transparency: expected a number"},
        {"property:Nonsense=1", 0, "Part", "Studio: automation property: Part has no property Nonsense"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        freshApp();
        run({"insert:Part", row.command});
        const std::size_t steps = 1;  // "Insert Part"
        const auto part = app->editor.primarySelection();
        ASSERT_TRUE(part);
        EXPECT_EQ(part->Name, row.name);
        EXPECT_EQ(part->getProperty("Transparency").asNumber(), row.transparency);
        const std::vector<std::string> lines = logLines();
        if (*row.logLine) {
            EXPECT_EQ(lines, std::vector<std::string>{row.logLine});
            EXPECT_EQ(app->editor.undoStack.size(), steps) << "a refused value leaves no step";
        } else {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(app->editor.undoStack.size(), steps + 1);
        }
    }
}

TEST_F(AutomationTest, ImportTakesAnExpandedPathIntoThePackage) {
    freshApp();
    std::string error;
    const std::vector<std::uint8_t> pixels(2 * 2 * 4, 90);
    ASSERT_TRUE(writeFileAtomic(folder / "Stone.png", encodePng(pixels.data(), 2, 2), error)) << error;
    run({"import:${AUTOMATION_FOLDER}/Stone.png"});
    EXPECT_EQ(app->editor.project.files->count("textures/Stone.png"), 1u);
}

TEST_F(AutomationTest, TypedTextAndKeysReachDearImGuiInOrderEachKeyDownForOneFrame) {
    // Characters and Enter into a focused text field; bytes beyond ASCII one character each.
    freshApp();
    focusText = true;
    ui.frame(draw);
    run({"type:ab\\ncd", "type:\\n\\nz", "type:\xC3\xA9"});
    EXPECT_EQ(std::string(typed.c_str()), "ab\ncd\n\nz\xC3\x83\xC2\xA9");
    EXPECT_FALSE(keyWithCharacters);

    // Each key is pressed once; two presses of one key are two frames apart.
    freshApp();
    run({"key:tab", "key:down", "key:down", "key:enter", "key:Tab"});
    std::vector<std::string> names;
    std::vector<int> frames;
    for (const std::string& press : presses) {
        frames.push_back(std::stoi(press));
        names.push_back(press.substr(press.find(' ') + 1));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"tab", "down", "down", "enter", "escape"}));
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[1] - frames[0], 1);  // one command a frame
    EXPECT_EQ(frames[2] - frames[1], 2);  // the same key must be seen up in between
    EXPECT_EQ(frames[3] - frames[2], 1);
    // Nothing stays held.
    for (int key : {GLFW_KEY_TAB, GLFW_KEY_DOWN, GLFW_KEY_ENTER, GLFW_KEY_ESCAPE}) EXPECT_FALSE(ui.io().KeysDown[key]);
}

TEST_F(AutomationTest, SignInThroughTheApiAndSigninVerbs) {
    FakeStudioApi platform;
    platform.addAccount(7, "Ada");
    freshApp();
    // As start-up wires it.
    app->gameManager.settings = &app->settings;
    app->gameManager.session = {};
    ASSERT_TRUE(app->loginRequired());
    run({"api:" + platform.baseUrl(), "signin:brivel-studio://signin?token=" + platform.issueLinkToken(7)});
    EXPECT_FALSE(app->loginRequired()) << app->gameManager.statusText;
    EXPECT_EQ(app->gameManager.session.displayName, "Ada");
    EXPECT_EQ(platform.liveSessionCount(), 1u);
    EXPECT_EQ(app->settings.apiBase, platform.baseUrl());
}

// While nobody is signed in, each verb that acts on what the sign-in screen hides is refused with
// one error line naming it and changes nothing: not the project, the scene, the play test nor the
// shell's tools, panels and dialogs. The run goes on, and the studio then ends with status 1.
TEST_F(AutomationTest, WhileSignedOutEachVerbBehindTheSignInScreenIsRefusedAndTheRunEndsWithStatusOne) {
    freshApp();
    run({"insert:Model", "save:$AUTOMATION_FOLDER/Other.bvpk"});
    std::string error;
    const std::vector<std::uint8_t> pixels(2 * 2 * 4, 90);
    ASSERT_TRUE(writeFileAtomic(folder / "Stone.png", encodePng(pixels.data(), 2, 2), error)) << error;
    const std::vector<std::string> commands = {
        "insert:Part", "select:Workspace.Baseplate", "rename:Workspace.Baseplate|Ground", "property:Name=\"X\"",
        "source:ServerScriptService.Script|print(1)", "terrain-generate", "terrain-raise:0,0", "tool:move", "focus",
        "camera:1,2,3", "open-script:Workspace.Baseplate", "open:$AUTOMATION_FOLDER/Other.bvpk",
        "save:$AUTOMATION_FOLDER/Never.bvpk", "import:$AUTOMATION_FOLDER/Stone.png", "toolbox-asset:textures/a.png",
        "play", "pause", "stop", "validate", "publish-dialog", "welcome", "settings", "window:Other", "icon-gallery"};

    freshApp();
    app->gameManager.session = {};
    ASSERT_TRUE(app->loginRequired());
    app->editor.select(find("Workspace.SpawnLocation"), false);
    const brivel::Vec3 camera = app->viewport.camera.position;
    const auto model = app->editor.project.dataModel;
    run(commands);

    std::vector<std::string> expected;
    for (const std::string& command : commands) {
        expected.push_back("Studio: automation: " + command.substr(0, command.find(':')) +
                           " needs a signed-in studio and was not run");
    }
    EXPECT_EQ(logLines(), expected);
    EXPECT_TRUE(app->automationRefused);
    const Project& project = app->editor.project;
    EXPECT_EQ(project.dataModel, model);
    EXPECT_TRUE(project.path.empty());
    EXPECT_FALSE(project.dirty);
    EXPECT_EQ(project.changeCounter, 0u);
    EXPECT_EQ(project.filesRevision, filesBefore);
    EXPECT_FALSE(project.terrain.exists);
    EXPECT_TRUE(app->editor.undoStack.empty());
    EXPECT_TRUE(find("Workspace.Baseplate"));
    EXPECT_FALSE(find("Workspace.Part"));
    EXPECT_FALSE(find("Workspace.Model"));
    EXPECT_EQ(primaryName(), "SpawnLocation");
    EXPECT_TRUE(app->editor.scriptRequests.empty());
    EXPECT_EQ(project.files->count("textures/Stone.png"), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder / "Never.bvpk"));
    EXPECT_EQ(app->context.tool, EditTool::Select);
    EXPECT_EQ(app->viewport.camera.position.x, camera.x);
    EXPECT_EQ(app->viewport.camera.position.y, camera.y);
    EXPECT_EQ(app->viewport.camera.position.z, camera.z);
    EXPECT_EQ(app->playRuntime.state, PlayState::Idle);
    EXPECT_FALSE(app->validated);
    EXPECT_FALSE(app->showValidation);
    EXPECT_FALSE(app->showPublishDialog);
    EXPECT_FALSE(app->showWelcome);
    EXPECT_FALSE(app->showSettingsDialog);
    EXPECT_FALSE(app->showIconGallery);
    EXPECT_TRUE(app->toolbox.selectedAsset.empty());
    EXPECT_NE(ui.focusedWindow(), "Other");
    EXPECT_EQ(app->finish(), 1);
}

// The verbs that act on what shows while signed out, or on the run itself, run as they do signed
// in: `wait` counts the same frames. A sign-in lets the verbs after it act; the one refused before
// it still makes the run end with status 1.
TEST_F(AutomationTest, WhileSignedOutTheRunItselfAndTheSignInGoOnAsSignedIn) {
    FakeStudioApi platform;
    platform.addAccount(7, "Ada");
    // The frame in which the command after a wait runs.
    const auto shotFrame = [&](bool signedIn) {
        freshApp();
        if (!signedIn) app->gameManager.session = {};
        app->automationQueue = {"wait:5", "shot"};
        for (std::uint64_t frame = 1; frame <= 40; ++frame) {
            ui.frame(draw);
            ++app->frameCount;
            app->runAutomation();
            if (app->screenshotRequested) return frame;
        }
        return std::uint64_t{0};
    };
    const std::uint64_t signedIn = shotFrame(true);
    EXPECT_EQ(signedIn, 10u);
    EXPECT_EQ(shotFrame(false), signedIn);

    freshApp();
    app->gameManager.settings = &app->settings;
    app->gameManager.session = {};
    focusText = true;
    ui.frame(draw);
    run({"api:" + platform.baseUrl(), "type:ab", "key:tab", "wait:2", "shot"});
    EXPECT_EQ(app->settings.apiBase, platform.baseUrl());
    EXPECT_EQ(std::string(typed.c_str()), "ab");
    EXPECT_EQ(presses.size(), 1u);
    EXPECT_TRUE(app->screenshotRequested);
    EXPECT_TRUE(logLines().empty());
    EXPECT_FALSE(app->automationRefused);

    run({"insert:Part", "signin:brivel-studio://signin?token=" + platform.issueLinkToken(7), "insert:Model", "quit"});
    EXPECT_FALSE(app->loginRequired()) << app->gameManager.statusText;
    EXPECT_FALSE(find("Workspace.Part"));
    EXPECT_EQ(primaryName(), "Model");
    EXPECT_TRUE(logHas("Studio: automation: insert needs a signed-in studio and was not run"));
    // The Output panel, which the sign-in screen hid, shows the refusal once signed in.
    const auto output = [&] {
        ImGui::SetNextWindowSize(ImVec2(900, 400));
        app->drawOutput();
    };
    ui.frames(2, output);
    EXPECT_NE(ui.loggedFrame(output).find("automation: insert needs a signed-in studio and was not run"),
              std::string::npos);
    EXPECT_FALSE(app->running);
    EXPECT_EQ(app->finish(), 1);
}

}  // namespace
}  // namespace studio::test
