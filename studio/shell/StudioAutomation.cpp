// Scripted runs: commands read from the file that BRIVEL_STUDIO_AUTOMATION names, one per frame,
// and a screenshot to the path in BRIVEL_STUDIO_SCREENSHOT, after which the studio quits.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "studio/shell/StudioApp.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {
namespace {

constexpr std::size_t kMaxExpandedPath = 4095;

bool isNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// $NAME, ${NAME} and a leading ~ are replaced from the environment; an unknown name stays as
// written, and nothing else is interpreted. Text that would grow beyond a path's limit is kept as
// it was given.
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
    return out.empty() || out.size() > kMaxExpandedPath ? text : out;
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
    if (automationWait > 0) {
        --automationWait;
        return;
    }
    if (automationIndex < automationQueue.size()) {
        const std::string command = automationQueue[automationIndex];
        ++automationIndex;
        runAutomationCommand(command);
        return;
    }
    // The queue is done: capture the next frame, skip one, then quit.
    if (!screenshotPath.empty() && automationWait == 0 && !screenshotRequested) {
        screenshotRequested = true;
        automationWait = 1;
        automationQueue.push_back("quit");
    }
}

void StudioApp::runAutomationCommand(const std::string& command) {
    const std::size_t colon = command.find(':');
    const std::string verb = command.substr(0, colon);
    const std::string argument = colon == std::string::npos ? std::string() : command.substr(colon + 1);
    // Verbs are tested in this order; an unknown verb does nothing. The other editing verbs
    // (select, tool, open-script, focus, camera, play, stop, pause, validate, terrain-*, property,
    // source, type, key, rename) join with the parts they drive.
    if (verb == "insert") {
        editor.insertObject(argument, nullptr, std::nullopt, true);
    } else if (verb == "wait") {
        automationWait = std::atoi(argument.c_str());
    } else if (verb == "open") {
        // Like every action that replaces the project, it asks first about unsaved changes.
        const std::filesystem::path path = u8path(expandEnvironment(argument));
        requestAction([this, path] { openProject(path); });
    } else if (verb == "save") {
        editor.project.path = argument.empty() ? std::filesystem::path() : u8path(expandEnvironment(argument));
        save();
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
    } else if (verb == "shot") {
        screenshotRequested = true;
    } else if (verb == "import") {
        toolbox.importFiles(context, std::vector<std::string>{expandEnvironment(argument)});
    } else if (verb == "toolbox-asset") {
        showToolbox = true;
        toolbox.selectAsset(argument);
    } else if (verb == "quit") {
        // The override is never saved, and nothing is asked: the run simply ends.
        if (apiOverridden) {
            settings.apiBase = savedApiBase;
            settings.gameServerBase = savedGameServerBase;
        }
        // Neither a question nor a recovery discard follows.
        editor.project.dirty = false;
        running = false;
    }
}

}  // namespace studio
