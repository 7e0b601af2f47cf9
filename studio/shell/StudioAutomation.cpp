// Scripted runs: commands read from the file that BRIVEL_STUDIO_AUTOMATION names, one per frame,
// and a screenshot to the path in BRIVEL_STUDIO_SCREENSHOT, after which the studio quits.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <imgui.h>
#include <nlohmann/json.hpp>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Log.h"
#include "core/Value.h"
#include "platform/PlaceLoader.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/projects/ChunkPartIds.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {
namespace {

// The longest expansion taken, in bytes; a longer one leaves the argument as it was given.
constexpr std::size_t kMaxExpandedPath = 4094;
constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// What "terrain-generate" makes: 96 × 96 cells of 4 studs at height 0, all Grass.
constexpr int kGeneratedCells = 96;
constexpr double kGeneratedCellSize = 4.0;
constexpr std::uint16_t kGrass = 1280;
// What "terrain-raise" does around its point: a hill of this radius and height, and a patch of
// sand of this radius centred this far along X.
constexpr double kHillRadius = 40.0;
constexpr double kHillHeight = 18.0;
constexpr double kSandRadius = 14.0;
constexpr double kSandOffsetX = 30.0;
constexpr std::uint16_t kSand = 1296;

bool isNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// $NAME, ${NAME} and a leading ~ are replaced from the environment; an unknown name stays as
// written, and nothing else is interpreted (no commands, no patterns). Text that would grow beyond
// a path's limit is kept as it was given.
std::string expandEnvironment(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    if (!text.empty() && text[0] == '~' && (text.size() == 1 || text[1] == '/')) {
        const char* home = std::getenv("HOME");
        if (home != nullptr && *home != '\0') {
            out = home;
            at = 1;
        }
    }
    while (at < text.size()) {
        if (text[at] != '$') {
            out += text[at++];
            continue;
        }
        const bool braced = at + 1 < text.size() && text[at + 1] == '{';
        std::size_t start = at + (braced ? 2 : 1);
        std::size_t end = start;
        while (end < text.size() && isNameCharacter(text[end])) ++end;
        const bool closed = !braced || (end < text.size() && text[end] == '}');
        const char* value = end > start && closed ? std::getenv(text.substr(start, end - start).c_str()) : nullptr;
        const std::size_t next = braced && closed ? end + 1 : end;
        if (value != nullptr) {
            out += value;
        } else {
            out += text.substr(at, (end > start ? next : start) - at);
        }
        at = end > start ? next : start;
    }
    return out.size() > kMaxExpandedPath ? text : out;
}

// The verbs that act on what the sign-in screen hides: the project and its scene, the play test,
// and the shell's tools, panels and dialogs. The others act on what shows while nobody is signed
// in (api, signin, type, key) or on the run itself (wait, shot, quit).
constexpr std::string_view kSignedInVerbs[] = {
    "insert", "select", "rename", "property", "source", "terrain-generate", "terrain-raise", "tool",
    "focus", "camera", "open-script", "open", "save", "import", "toolbox-asset", "play", "pause", "stop",
    "validate", "publish-dialog", "welcome", "settings", "window", "icon-gallery"};

bool needsSignIn(std::string_view verb) {
    return std::find(std::begin(kSignedInVerbs), std::end(kSignedInVerbs), verb) != std::end(kSignedInVerbs);
}

// The text after the first "|", or the whole text without one.
std::string afterBar(const std::string& text) {
    const std::size_t bar = text.find('|');
    return bar == std::string::npos ? text : text.substr(bar + 1);
}

int keyOf(const std::string& name) {
    if (name == "tab") return GLFW_KEY_TAB;
    if (name == "down") return GLFW_KEY_DOWN;
    if (name == "enter") return GLFW_KEY_ENTER;
    return GLFW_KEY_ESCAPE;
}

EditTool toolOf(const std::string& name) {
    if (name == "move") return EditTool::Move;
    if (name == "rotate") return EditTool::Rotate;
    if (name == "scale") return EditTool::Scale;
    if (name == "terrain") return EditTool::Terrain;
    return EditTool::Select;
}

// Why the text of a "property" value could not be converted, in the studio's words and naming
// the property: the JSON library's own texts never reach the log.
std::string valueError(const std::string& name, const std::string& text, const std::string& error) {
    try {
        const nlohmann::json parsed = nlohmann::json::parse(text);
        if (parsed.is_discarded()) return name + ": the value is not valid JSON";
    } catch (const nlohmann::json::out_of_range&) {
        return name + ": the number is out of range";
    } catch (const nlohmann::json::exception&) {
        return name + ": the value is not valid JSON";
    }
    // The loader's own sentences begin with the property's name.
    if (error.rfind("[json.exception.", 0) != 0) return error;
    // "type must be number, but is string"
    const std::size_t must = error.find("type must be ");
    const std::size_t but = error.find(", but is ");
    if (must != std::string::npos && but != std::string::npos && but > must) {
        return name + ": expected a " + error.substr(must + 13, but - must - 13) + " value, not " + error.substr(but + 9);
    }
    return name + ": not a valid value";
}

}  // namespace

void StudioApp::readAutomationFromEnvironment() {
    if (const char* file = std::getenv("BRIVEL_STUDIO_AUTOMATION"); file && *file) {
        std::string text;
        if (readFile(u8path(file), text)) {
            std::istringstream lines(text);
            std::string line;
            while (std::getline(lines, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!line.empty()) automationQueue.push_back(line);
            }
        }
    }
    if (const char* path = std::getenv("BRIVEL_STUDIO_SCREENSHOT"); path && *path) screenshotPath = u8path(path);
}

void StudioApp::runAutomation() {
    if (automationQueue.empty() && screenshotPath.empty()) return;
    // The first command runs in the fourth frame, once the layout has settled.
    if (frameCount < 4) return;
    // A key pressed in the last step was down for the frame just drawn; it goes up now. A step
    // that still has keys or characters to give does nothing else.
    int released = -1;
    if (automationHeldKey >= 0) {
        if (ImGui::GetCurrentContext()) ImGui::GetIO().KeysDown[automationHeldKey] = false;
        released = automationHeldKey;
        automationHeldKey = -1;
    }
    if (!automationInput.empty()) {
        feedAutomationInput(released);
        return;
    }
    if (automationWait > 0) {
        --automationWait;
        return;
    }
    if (automationIndex < automationQueue.size()) {
        const std::string command = automationQueue[automationIndex];
        ++automationIndex;
        runAutomationCommand(command);
        if (!automationInput.empty()) feedAutomationInput(released);
        return;
    }
    // The queue is done: capture the next frame, skip one, then quit.
    if (!screenshotPath.empty() && automationWait == 0 && !screenshotRequested) {
        screenshotRequested = true;
        automationWait = 1;
        automationQueue.push_back("quit");
    }
}

void StudioApp::feedAutomationInput(int released) {
    if (!ImGui::GetCurrentContext()) {
        automationInput.clear();
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    std::size_t used = 0;
    while (used < automationInput.size()) {
        const int step = automationInput[used];
        if (step >= 0) {
            io.AddInputCharacter(static_cast<unsigned int>(step));
            ++used;
            continue;
        }
        // Dear ImGui sees a press only as a change between two frames: a key let go in this step
        // is pressed again in the next. A key never comes in the frame of characters before it,
        // since a widget may read the frame's keys before its characters.
        if (used == 0 && -step != released && automationHeldKey < 0) {
            automationHeldKey = -step;
            io.KeysDown[automationHeldKey] = true;
            ++used;
        }
        break;
    }
    automationInput.erase(automationInput.begin(), automationInput.begin() + static_cast<std::ptrdiff_t>(used));
}

void StudioApp::runAutomationCommand(const std::string& command) {
    const std::size_t colon = command.find(':');
    const std::string verb = command.substr(0, colon);
    const std::string argument = colon == std::string::npos ? std::string() : command.substr(colon + 1);
    // A command not run is said in the log and the Output panel; the run goes on, and ends with
    // status 1.
    const auto refuse = [&](const std::string& refusal) {
        brivel::Log::write(brivel::LogLevel::Error, "Studio", refusal);
        OutputLog::get().error(refusal);
        automationRefused = true;
    };
    // Nothing acts behind the sign-in screen.
    if (needsSignIn(verb) && loginRequired()) {
        refuse("automation: " + verb + " needs a signed-in studio and was not run");
        return;
    }
    // Verbs are tested in this order.
    if (verb == "insert") {
        editor.insertObject(argument, nullptr, std::nullopt, true);
    } else if (verb == "wait") {
        automationWait = std::atoi(argument.c_str());
    } else if (verb == "select") {
        if (const auto instance = editor.findByFullName(argument)) {
            editor.select(instance, false);
        } else {
            OutputLog::get().error("automation: no instance " + argument);
        }
    } else if (verb == "tool") {
        context.tool = toolOf(argument);
    } else if (verb == "open-script") {
        if (const auto instance = editor.findByFullName(argument)) editor.openScript(instance, 0);
    } else if (verb == "focus") {
        viewport.focusSelection(context);
    } else if (verb == "camera") {
        // Numbers missing at the end keep the defaults.
        double values[5] = {0, 20, 40, 0, -25};
        std::sscanf(argument.c_str(), "%lf,%lf,%lf,%lf,%lf", &values[0], &values[1], &values[2], &values[3],
                    &values[4]);
        viewport.camera.position = brivel::Vec3{values[0], values[1], values[2]};
        viewport.camera.yaw = values[3] * kDegrees;
        viewport.camera.pitch = values[4] * kDegrees;
    } else if (verb == "open") {
        // Like every action that replaces the project, it asks first about unsaved changes.
        const std::filesystem::path path = u8path(expandEnvironment(argument));
        requestAction([this, path] { openProject(path); });
    } else if (verb == "save") {
        const std::string path = expandEnvironment(argument);
        if (path.empty()) {
            saveAs();
        } else {
            saveTo(u8path(path));
        }
    } else if (verb == "play") {
        play();
    } else if (verb == "stop") {
        stopPlay();
    } else if (verb == "pause") {
        togglePause();
    } else if (verb == "validate") {
        runValidation(true);
    } else if (verb == "publish-dialog") {
        showPublishDialog = true;
    } else if (verb == "welcome") {
        showWelcome = true;
    } else if (verb == "settings") {
        showSettingsDialog = true;
    } else if (verb == "window") {
        layout.focusPanel(argument.c_str());
    } else if (verb == "icon-gallery") {
        showIconGallery = true;
    } else if (verb == "api") {
        if (!apiOverridden) {
            savedApiBase = settings.apiBase;
            savedGameServerBase = settings.gameServerBase;
            apiOverridden = true;
        }
        settings.apiBase = argument;
        settings.gameServerBase = argument;
    } else if (verb == "signin") {
        // The user's own command: taken at once, and the run goes on signed in (or with the
        // sign-in's error in the status line).
        handleProtocolUrl(argument, true);
        gameManager.waitForJobs();
    } else if (verb == "terrain-generate") {
        automationGenerateTerrain();
    } else if (verb == "terrain-raise") {
        automationRaiseTerrain(argument);
    } else if (verb == "property") {
        automationSetProperty(argument);
    } else if (verb == "source") {
        automationSetSource(argument);
    } else if (verb == "type") {
        // Backslash-n is Enter; every other byte is one character of its own value.
        for (std::size_t at = 0; at < argument.size(); ++at) {
            if (argument[at] == '\\' && at + 1 < argument.size() && argument[at + 1] == 'n') {
                automationInput.push_back(-GLFW_KEY_ENTER);
                ++at;
            } else {
                automationInput.push_back(static_cast<unsigned char>(argument[at]));
            }
        }
    } else if (verb == "key") {
        automationInput.push_back(-keyOf(argument));
    } else if (verb == "import") {
        toolbox.importFiles(context, std::vector<std::string>{expandEnvironment(argument)});
    } else if (verb == "toolbox-asset") {
        showToolbox = true;
        toolbox.selectAsset(argument);
    } else if (verb == "rename") {
        const std::size_t bar = argument.find('|');
        if (const auto instance = editor.findByFullName(argument.substr(0, bar))) {
            editor.rename(instance, afterBar(argument));
        }
    } else if (verb == "shot") {
        screenshotRequested = true;
    } else if (verb == "quit") {
        // The override is never saved, and nothing is asked: the run simply ends.
        if (apiOverridden) {
            settings.apiBase = savedApiBase;
            settings.gameServerBase = savedGameServerBase;
        }
        // Neither a question nor a recovery discard follows.
        editor.project.dirty = false;
        running = false;
    } else {
        refuse("automation: unknown command " + verb + ", not run");
    }
}

void StudioApp::automationGenerateTerrain() {
    Project& project = editor.project;
    editor.beginChange("Generate terrain");
    project.terrain.create(kGeneratedCells, kGeneratedCells, kGeneratedCellSize, 0.0, kGrass);
    TerrainBaker::bake(project.terrain, *project.dataModel, ChunkPartIds(project.ids), *project.files, {}, true,
                       project.terrainRevision);
    project.dirty = true;
    ++project.changeCounter;
    project.filesChanged({TerrainBaker::kChunkFolder});
}

void StudioApp::automationRaiseTerrain(const std::string& argument) {
    Project& project = editor.project;
    TerrainData& terrain = project.terrain;
    // There is no grid to raise without terrain.
    if (!terrain.exists) return;
    double x = 0;
    double z = 0;
    std::sscanf(argument.c_str(), "%lf,%lf", &x, &z);
    const std::size_t row = static_cast<std::size_t>(terrain.cellsX) + 1;
    for (std::int32_t i = 0; i <= terrain.cellsZ; ++i) {
        for (std::int32_t j = 0; j <= terrain.cellsX; ++j) {
            const double d = std::hypot(terrain.originX + j * terrain.cellSize - x,
                                        terrain.originZ + i * terrain.cellSize - z);
            if (d >= kHillRadius) continue;
            const double rise = 1.0 - d / kHillRadius;
            float& height = terrain.heights[static_cast<std::size_t>(i) * row + static_cast<std::size_t>(j)];
            height = static_cast<float>(height + kHillHeight * rise * rise);
        }
    }
    for (std::int32_t i = 0; i < terrain.cellsZ; ++i) {
        for (std::int32_t j = 0; j < terrain.cellsX; ++j) {
            const double d = std::hypot(terrain.originX + (j + 0.5) * terrain.cellSize - (x + kSandOffsetX),
                                        terrain.originZ + (i + 0.5) * terrain.cellSize - z);
            if (d < kSandRadius) {
                terrain.materials[static_cast<std::size_t>(i) * static_cast<std::size_t>(terrain.cellsX) +
                                  static_cast<std::size_t>(j)] = kSand;
            }
        }
    }
    TerrainBaker::bake(terrain, *project.dataModel, ChunkPartIds(project.ids), *project.files, {}, true,
                       project.terrainRevision);
    project.dirty = true;
    ++project.changeCounter;
    project.filesChanged({TerrainBaker::kChunkFolder});
}

void StudioApp::automationSetProperty(const std::string& argument) {
    const std::size_t equals = argument.find('=');
    const auto instance = editor.primarySelection();
    if (!instance || equals == std::string::npos) return;
    const std::string name = argument.substr(0, equals);
    const std::string text = argument.substr(equals + 1);
    std::string error;
    brivel::Value value;
    const brivel::PropertyInfo* property = instance->classInfo().findProperty(name);
    if (!property) {
        OutputLog::get().error("automation property: " + instance->className() + " has no property " + name);
        return;
    }
    if (!brivel::PlaceLoader::convertValue(*property, text, value, error)) {
        OutputLog::get().error("automation property: " + valueError(name, text, error));
        return;
    }
    const std::uint64_t step = editor.beginChange("Set " + name);
    // A value refused (such as an empty Name) leaves no step.
    if (!editor.setProperty(instance, name, value, error)) {
        editor.withdrawChange(step);
        OutputLog::get().error("automation property: " + name + ": " + error);
    }
}

void StudioApp::automationSetSource(const std::string& argument) {
    const std::size_t bar = argument.find('|');
    const std::string name = argument.substr(0, bar);
    const auto instance = bar == std::string::npos ? nullptr : editor.findByFullName(name);
    auto* script = dynamic_cast<brivel::LuaSourceContainer*>(instance.get());
    if (!script) {
        OutputLog::get().error("automation source: no script " + name);
        return;
    }
    std::string source;
    for (std::size_t at = bar + 1; at < argument.size(); ++at) {
        if (argument[at] == '\\' && at + 1 < argument.size() && (argument[at + 1] == 'n' || argument[at + 1] == 't')) {
            source += argument[at + 1] == 'n' ? '\n' : '\t';
            ++at;
        } else {
            source += argument[at];
        }
    }
    // Straight into the script: no undo step, no change signal.
    script->Source = std::move(source);
    editor.project.dirty = true;
    ++editor.project.changeCounter;
}

}  // namespace studio
