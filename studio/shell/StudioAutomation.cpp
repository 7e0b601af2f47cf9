// Scripted runs: commands read from the file that BRIVEL_STUDIO_AUTOMATION names, one per frame,
// and a screenshot to the path in BRIVEL_STUDIO_SCREENSHOT, after which the studio quits.
#include <cstdlib>
#include <sstream>
#include <string>

#include "studio/shell/StudioApp.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {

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
    // Verbs are tested in this order; an unknown verb does nothing. The editing verbs (insert,
    // select, tool, open-script, focus, camera, open, save, play, stop, pause, validate, terrain-*,
    // property, source, type, key, import, toolbox-asset, rename) join with the parts they drive.
    if (verb == "wait") {
        automationWait = std::atoi(argument.c_str());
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
    } else if (verb == "quit") {
        // The override is never saved, and nothing is asked: the run simply ends.
        if (apiOverridden) {
            settings.apiBase = savedApiBase;
            settings.gameServerBase = savedGameServerBase;
        }
        // [project] project.dirty = false, so neither a question nor a recovery discard follows.
        running = false;
    }
}

}  // namespace studio
