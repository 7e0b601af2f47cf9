// The studio's life: start-up, the main loop, links from other studios, and the exit.
#include "studio/shell/StudioApp.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "classes/AllClasses.h"
#include "core/Log.h"
#include "platform/TerminationSignals.h"
#include "render/GlfwLibrary.h"
#include "studio/online/api/StudioApi.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/CrashGuard.h"
#include "studio/shell/FileDialog.h"
#include "studio/shell/StudioCommandLine.h"
#include "studio/shell/base/Folders.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/TextEncoding.h"
#include "studio/shell/base/TimeStamps.h"

namespace studio {
namespace {

StudioApp* gApp = nullptr;

// How long a forked copy of the studio may take to write the recovery copy (a crash's, or an end
// at once's) before its alarm ends it; its parent kills it a second later.
constexpr unsigned kRecoveryCopySeconds = 10;

// Inside the fatal-signal handler: only a plain read of the application's state.
bool crashSaveNeeded() { return gApp != nullptr && gApp->unsavedChanges(); }

// In the forked copy of a studio that crashed, or that a signal ends at once: the recovery copy
// through the normal path.
bool keepUnsavedWork() {
    if (gApp == nullptr) return false;
    std::string error;
    if (gApp->emergencySave(&error)) return true;
    // The process says only that it was not kept; the copy says why.
    if (!error.empty()) {
        brivel::Log::write(brivel::LogLevel::Error, "Studio", "The recovery copy of unsaved work could not be written: " + error);
    }
    return false;
}

// Inside Xlib, when the display has gone.
void onLostDisplay() {
    if (gApp != nullptr) gApp->endOnLostDisplay();
    ::_exit(1);
}

}  // namespace

StudioApp::StudioApp() {
    context.settings = &settings;
    context.editor = &editor;
    context.playRuntime = &playRuntime;
    gameManager.onOpenSource = [this](PackageFiles files, const StudioGame& game, std::int64_t version) {
        openSourceBundle(std::move(files), game, version);
    };
    // Engine lines of a play test keep their category; only the level is the output log's. The
    // runtime calls this under the engine log's lock, and add() calls nothing back.
    playRuntime.output = [](PlayOutputLevel level, const std::string& category, const std::string& text) {
        OutputLevel outputLevel = OutputLevel::Info;
        switch (level) {
        case PlayOutputLevel::Print: outputLevel = OutputLevel::Print; break;
        case PlayOutputLevel::Warning: outputLevel = OutputLevel::Warning; break;
        case PlayOutputLevel::Error: outputLevel = OutputLevel::Error; break;
        case PlayOutputLevel::Info: break;
        }
        OutputLog::get().add(outputLevel, category, text);
    };
    openScriptAt = [this](const std::string& path, int line) { return ScriptEditorPanel::openAt(editor, path, line); };
    gApp = this;
}

StudioApp::~StudioApp() {
    gApp = nullptr;
    shutdown();
}

StudioApp* StudioApp::current() { return gApp; }

bool StudioApp::registerClasses() {
    brivel::registerAllClasses();
    return true;
}

int StudioApp::run(const std::vector<std::string>& args) {
    const int code = start(args);
    if (code >= 0) return code;
    while (running && brivel::terminationSignal() == 0) loopOnce();
    // A signal from now on (a closed terminal sends more than one) waits for the copy of unsaved
    // work and the settings to be written, unless they take longer than the handler's limit.
    brivel::beginOrderlyEnd();
    if (const int signalNumber = brivel::terminationSignal()) return finishOnSignal(signalNumber);
    return finish();
}

int StudioApp::start(const std::vector<std::string>& args) {
    // 1. The class catalogue before anything else.
    brivel::registerAllClasses();
    // 2. The log file of this run: opened before a link is forwarded, so a studio that only hands
    // its link on leaves an empty log. The process id keeps two studios started in the same second
    // from truncating each other's log.
    std::string folderError;
    const std::filesystem::path dataDir = studioDataDir(folderError);
    // No folder of this user's own: nothing is read from or written to one that was refused.
    if (dataDir.empty()) {
        std::fprintf(stderr, "Brivel Studio could not start: %s\n", folderError.c_str());
        return 1;
    }
    const std::string logName = "studio-" + timestampForFile() + "-" + std::to_string(::getpid()) + ".log";
    // A play-test script printing in a loop must not fill the disk.
    brivel::Log::setFileLimit(brivel::kProgramLogFileLimit);
    brivel::Log::init((dataDir / "logs" / logName).string(), false, false);
    // 3. The preferences.
    settings.load();
    // 4. The crash path. What its forked copy takes from the process is made ready first.
    ProjectIO::prepareRecoveryCopies();
    installCrashGuard("Studio", CrashSave{crashSaveNeeded, keepUnsavedWork, kRecoveryCopySeconds});
    brivel::keepBeforeEndingAtOnce(brivel::KeepBeforeEnd{crashSaveNeeded, keepUnsavedWork, kRecoveryCopySeconds});
    brivel::installTerminationHandler("Studio");
    brivel::setDisplayLostHandler(onLostDisplay);
    // 5.-6. The command line; a link goes to a studio that already runs, when there is one.
    const StudioCommandLine commandLine = parseStudioCommandLine(args);
    pendingLink = commandLine.link;
    if (!pendingLink.empty() && forwardToRunningInstance(pendingLink)) return 0;
    // 7.-8. The session lock and the recovery scan.
    lockAndScanRecovery();
    readAutomationFromEnvironment();
    // 9. The window.
    std::string error;
    if (!initWindow(error)) {
        const std::string message = "Brivel Studio could not start: " + error;
        brivel::Log::write(brivel::LogLevel::Error, "Studio", message);
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    // The first studio takes the links later studios are given.
    if (sessionLock.held()) {
        const std::filesystem::path socketPath = instanceSocketPath(dataDir);
        std::string listenError = socketPath.empty() ? "the studio's socket path is too long" : "";
        if (socketPath.empty() || !linkListener.listen(socketPath, listenError)) {
            brivel::Log::write(brivel::LogLevel::Warn, "Studio", "Links from other studios are not taken: " + listenError);
        }
    }
    // 10. The banner.
    OutputLog::get().add(OutputLevel::Info, "Studio",
                         std::string("Brivel Studio ") + kStudioVersion + " (engine " + kEngineVersion + ", " +
                             adapterName_ + ")");
    // 11. The games window (its source downloads open through openSourceBundle, set up by the
    //     constructor).
    gameManager.settings = &settings;
    gameManager.window = window;
    // The development key saves are signed with.
    loadSigningKey();
    // 12.
    newProject("Baseplate");
    // 13. Projects named on the command line, in order.
    for (const std::string& project : commandLine.projects) {
        openProject(u8path(project));
        showWelcome = false;
    }
    // 14.-15.
    if (recoveryOffered) showWelcome = false;
    if (!pendingLink.empty()) {
        showWelcome = false;
        handleProtocolUrl(pendingLink);
    }
    // 16. Start-up's own messages are never taken for script errors.
    {
        std::lock_guard<std::mutex> lock(OutputLog::get().mutex);
        lastLogRevision = OutputLog::get().revision;
    }
    return -1;
}

void StudioApp::lockAndScanRecovery() {
    const std::filesystem::path dataDir = studioDataDir();
    // Every studio holds the folder for as long as it runs; one that finds no other one running
    // may also take the copies named as earlier versions named them, which name no studio.
    // A lock another live studio holds stays as it is. A lock left by a studio that ended is free
    // again, once a copy of it that still writes its recovery copy has ended.
    bool alone = recoveryLock.join(recoveryFolder(), dataDir);
    bool lockTaken = sessionLock.acquire(dataDir / "session.lock");
    if (!lockTaken && waitForEndedStudiosCopy(dataDir / "session.lock")) {
        lockTaken = true;
        // The copy held the folder too: joined again, this studio may find no other running.
        recoveryLock.leave();
        alone = recoveryLock.join(recoveryFolder(), dataDir);
    }
    if (!lockTaken) {
        brivel::Log::write(brivel::LogLevel::Info, "Studio",
                           "Another studio holds the session lock; its recovery copies are left to it");
    } else if (!alone) {
        brivel::Log::write(brivel::LogLevel::Info, "Studio",
                           recoveryLock.joined()
                               ? std::string("Another studio is running; its recovery copies are left to it")
                               : "Recovery copies are not offered: " + recoveryLock.failure());
    }
    if (!recoveryLock.joined()) return;
    // Each copy names the studio that wrote it, which holds it while it runs: the copies of every
    // studio that ended are offered, whatever else runs. What killed studios left half-made is
    // tidied first.
    const bool noOtherStudio = alone && lockTaken;
    std::vector<std::string> notes;
    tidyRecoveryFolder(recoveryFolder(), noOtherStudio, &notes);
    recoveryItems = scanRecoveryFolder(recoveryFolder(), noOtherStudio, &notes);
    for (const std::string& line : notes) brivel::Log::write(brivel::LogLevel::Info, "Studio", line);
    recoveryOffered = !recoveryItems.empty();
    if (recoveryOffered) {
        brivel::Log::write(brivel::LogLevel::Info, "Studio",
                           "Recovery copies found: " + std::to_string(recoveryItems.size()));
    }
}

bool StudioApp::waitForEndedStudiosCopy(const std::filesystem::path& lockFile) {
    const int holder = SessionLock::endedHolder(lockFile);
    if (holder == 0) return false;
    // Its alarm ends it after its time; a copy whose write a stalled disk holds may take longer,
    // and is left to the next start.
    const int limit = static_cast<int>(kRecoveryCopySeconds) + 2;
    const std::string copy = "A copy of the studio that ended (process " + std::to_string(holder) + ")";
    brivel::Log::write(brivel::LogLevel::Info, "Studio",
                       copy + " still writes its recovery copy and holds the session lock; waiting for it, at most " +
                           std::to_string(limit) + " seconds");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    while (std::chrono::steady_clock::now() < until && brivel::terminationSignal() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (sessionLock.acquire(lockFile)) {
            brivel::Log::write(brivel::LogLevel::Info, "Studio", copy + " has ended");
            return true;
        }
    }
    brivel::Log::write(brivel::LogLevel::Info, "Studio",
                       copy + " still holds the session lock; what it writes is offered at a later start");
    return false;
}

void StudioApp::loopOnce() {
    glfwPollEvents();
    linkListener.poll([this](const std::string& link) {
        // The link itself may carry a sign-in token: it is never written to the log.
        brivel::Log::write(brivel::LogLevel::Info, "Studio", "Took a link from another studio");
        handleProtocolUrl(link);
        return true;
    });
    if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) {
        glfwWaitEventsTimeout(0.1);
        autosave();
        return;
    }
    frame();
}

int StudioApp::finish() {
    // A project left with unsaved changes: the user chose to leave without saving, so the recovery
    // copy this process wrote for it goes.
    if (editor.project.dirty) ProjectIO::discardOwnRecovery(editor.project);
    endSettled_ = true;
    brivel::orderlyEndKept();
    discardFileDialogs();
    settings.save();
    shutdown();
    return automationRefused ? 1 : 0;
}

int StudioApp::finishOnSignal(int signalNumber) {
    // Nobody is asked: the copy is what the next start offers.
    std::string error;
    const bool unsaved = unsavedChanges();
    const bool kept = emergencySave(&error);
    endSettled_ = true;
    // A signal past the limit may end the process from here on.
    brivel::orderlyEndKept();
    std::string line = "Ending on signal " + std::to_string(signalNumber);
    if (kept) line += "; unsaved work is kept as a recovery copy";
    else if (unsaved) line += "; the recovery copy of unsaved work could not be written: " + error;
    brivel::Log::write(brivel::LogLevel::Warn, "Studio", line);
    discardFileDialogs();
    settings.save();
    shutdown();
    return 128 + signalNumber;
}

void StudioApp::endOnLostDisplay() {
    // A second break while this runs (nothing here uses the display, but a library may) ends at once.
    static bool ending = false;
    if (ending) ::_exit(1);
    ending = true;
    // An end at once already under way has a forked copy keep the work: this never returns then.
    brivel::beginOrderlyEnd();
    std::string line = "The connection to the display was lost";
    if (!endSettled_) {
        std::string error;
        const bool unsaved = unsavedChanges();
        if (emergencySave(&error)) line += "; unsaved work is kept as a recovery copy";
        else if (unsaved) line += "; the recovery copy of unsaved work could not be written: " + error;
        endSettled_ = true;
    }
    brivel::orderlyEndKept();
    brivel::Log::write(brivel::LogLevel::Error, "Studio", line + "; ending");
    settings.save();
    // What shutdown() lets go apart from the window, whose display is gone.
    sessionLock.release();
    recoveryLock.leave();
    ProjectIO::releaseRecoveryCopies();
    brivel::Log::shutdown();
    std::fflush(nullptr);
    if (const int signalNumber = brivel::terminationSignal()) {
        brivel::restoreTerminationActions();
        ::raise(signalNumber);
    }
    ::_exit(1);
}

bool StudioApp::forwardToRunningInstance(const std::string& link) {
    const std::filesystem::path socketPath = instanceSocketPath(studioDataDir());
    return !socketPath.empty() && sendLinkToRunningStudio(socketPath, link);
}

void StudioApp::handleProtocolUrl(const std::string& url, bool fromUser) {
    std::string token;
    if (!StudioApi::parseSignInUrl(url, token)) {
        OutputLog::get().add(OutputLevel::Warning, "Studio", "Ignored an unrecognised brivel-studio:// link");
        return;
    }
    showGames = true;
    gameManager.acceptSignInLink(token, fromUser);
    if (window) {
        glfwRestoreWindow(window);
        glfwFocusWindow(window);
    }
}

bool StudioApp::unsavedChanges() const { return editor.project.dirty; }

void StudioApp::requestAction(std::function<void()> action) {
    if (unsavedChanges()) {
        pendingAction = std::move(action);
        showUnsavedPrompt = true;
        return;
    }
    if (action) action();
}

void StudioApp::requestExit() {
    requestAction([this] { running = false; });
}

std::string StudioApp::windowTitle(const std::string& displayName, bool unsaved) {
    return "Brivel Studio - " + displayName + (unsaved ? " *" : "");
}

void StudioApp::buildDefaultLayout() {
    layout.reset();
}

}  // namespace studio
