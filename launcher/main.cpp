// BrivelLauncher: started with a "brivel:" link, it signs in, finds or makes a game server and
// starts the client, showing its progress in a small window. Also registers the link scheme.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "launcher/Canvas.h"
#include "launcher/FlowReplies.h"
#include "launcher/LaunchUrl.h"
#include "launcher/ProgressView.h"
#include "launcher/ProgressWindow.h"
#include "launcher/SchemeRegistration.h"
#include "platform/ClientConfig.h"
#include "platform/CommandLine.h"
#include "platform/CurlHttpClient.h"
#include "platform/Display.h"
#include "platform/UserFolder.h"
#include "platform/WindowShown.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using brivel::HttpResponse;
using brivel::launcher::LaunchRequest;
using brivel::launcher::Phase;

constexpr const char* kClientName = "BrivelClient";
constexpr int kWaitPolls = 1200;
constexpr int kPollMs = 50;

// ---------------------------------------------------------------------------------------------
// Paths and the launcher log

fs::path ownPath() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : path;
}

fs::path launcherFolder() { return ownPath().parent_path(); }

// The per-user folder's "Brivel/logs/launcher.log", under the launcher's own folder when the
// environment gives no per-user folder.
fs::path logPath() {
    fs::path base = brivel::userDataBaseFromEnvironment();
    if (base.empty()) base = launcherFolder();
    return base / "Brivel" / "logs" / "launcher.log";
}

std::mutex gLogMutex;

// Appends one time-stamped line; control characters become blanks so a line stays one line.
// The log names places and holds the servers' texts: the file and its folders are the user's
// alone, and a link planted where the file goes is not followed.
void logLine(const std::string& text) {
    std::lock_guard lock(gLogMutex);
    static const fs::path path = logPath();
    brivel::createPrivateFolders(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);  // a log an older launcher made keeps its mode otherwise
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string line = prefix + text + "\n";
    for (size_t i = std::strlen(prefix); i + 1 < line.size(); ++i)
        if (static_cast<unsigned char>(line[i]) < 0x20 || line[i] == 0x7f) line[i] = ' ';
    for (size_t done = 0; done < line.size();) {
        const ssize_t written = ::write(fd, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += static_cast<size_t>(written);
    }
    ::close(fd);
}

// The start of a secret, for logs: its first 6 characters and "...".
std::string secretStart(const std::string& secret) { return secret.substr(0, 6) + "..."; }

// ---------------------------------------------------------------------------------------------
// State shared by the window and the worker

struct LauncherState {
    std::mutex mutex;
    std::string title = "Starting...";
    std::string detail;
    double target = 0.03;
    Phase phase = Phase::Running;
} gState;

std::atomic<bool> gCancelled{false};
std::atomic<bool> gWindowOpen{false};    // the progress window exists
std::atomic<bool> gCloseRequested{false};  // the worker asks the window to close
volatile sig_atomic_t gTerminate = 0;      // SIGTERM or SIGINT: close as the user would

// Most bytes of a text the window shows and the log keeps; the servers' own texts are cut
// shorter already (describe).
constexpr size_t kMaxStatusBytes = 1024;

// Tells a window waiting for input that the state changed.
void wakeWindow() {
    if (gWindowOpen) brivel::launcher::ProgressWindow::wake();
}

void setStatus(const std::string& title, double progress, const std::string& detail,
               const std::optional<std::string>& loggedDetail = std::nullopt) {
    {
        std::lock_guard lock(gState.mutex);
        gState.title = brivel::launcher::cutText(title, kMaxStatusBytes);
        gState.detail = brivel::launcher::cutText(detail, kMaxStatusBytes);
        gState.target = std::max(gState.target, progress);
    }
    wakeWindow();
    const std::string& logged = loggedDetail ? *loggedDetail : detail;
    logLine(brivel::launcher::cutText(logged.empty() ? title : title + " - " + logged, kMaxStatusBytes));
}

// Shows the failure and logs it; `shown`, when given, is the window's shorter form of the text.
void failWith(const std::string& text, const std::optional<std::string>& shown = std::nullopt) {
    const std::string message = brivel::launcher::cutText(text, kMaxStatusBytes);
    {
        std::lock_guard lock(gState.mutex);
        gState.title = "Couldn't start Brivel";
        gState.detail = shown ? brivel::launcher::cutText(*shown, kMaxStatusBytes) : message;
        gState.phase = Phase::Failed;
    }
    wakeWindow();
    logLine("ERROR: " + message);
}

void requestClose() {
    if (!gWindowOpen) return;
    gCloseRequested = true;
    wakeWindow();
}

void finish(unsigned delayMs) {
    {
        std::lock_guard lock(gState.mutex);
        gState.target = 1.0;
        gState.phase = Phase::Done;
    }
    wakeWindow();
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    requestClose();
}

// ---------------------------------------------------------------------------------------------
// The launch flow

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Beside the launcher, in ../bin, or the newest "version-*" folder one level below the launcher.
fs::path findClient() {
    const fs::path folder = launcherFolder();
    if (folder.empty()) return {};
    if (isFile(folder / kClientName)) return folder / kClientName;
    if (isFile(folder.parent_path() / "bin" / kClientName)) return folder.parent_path() / "bin" / kClientName;
    fs::path best;
    fs::file_time_type bestTime{};
    std::error_code error;
    for (fs::directory_iterator outer(folder, error), end; !error && outer != end; outer.increment(error)) {
        if (!outer->is_directory(error)) continue;
        std::error_code innerError;
        for (fs::directory_iterator inner(outer->path(), innerError); !innerError && inner != end;
             inner.increment(innerError)) {
            if (inner->path().filename().string().rfind("version-", 0) != 0) continue;
            const fs::path candidate = inner->path() / kClientName;
            std::error_code timeError;
            if (!isFile(candidate)) continue;
            const auto time = fs::last_write_time(candidate, timeError);
            if (timeError) continue;
            if (best.empty() || time > bestTime) {
                best = candidate;
                bestTime = time;
            }
        }
    }
    return best;
}

struct Spawned {
    pid_t pid = -1;
    int shownFd = -1;  // our end of the "window shown" socket
    int error = 0;
};

// Starts the client without a shell: its own folder as working folder, the place on the command
// line, the tickets and the "window shown" socket in the environment.
Spawned startClient(const fs::path& client, std::int64_t placeId, const std::string& authTicket,
                    const std::string& serverTicket) {
    Spawned result;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        result.error = errno;
        return result;
    }
    // Above the standard descriptors, so the child's dup2 onto 3 always clears close-on-exec.
    const int childEnd = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    close(pair[1]);
    if (childEnd < 0) {
        result.error = errno;
        close(pair[0]);
        return result;
    }
    constexpr int kChildFd = 3;

    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (name == "BRIVEL_AUTH_TICKET" || name == "BRIVEL_SERVER_TICKET" || name == brivel::kWindowShownFdVariable)
            continue;
        variables.emplace_back(text);
    }
    variables.push_back("BRIVEL_AUTH_TICKET=" + authTicket);
    variables.push_back("BRIVEL_SERVER_TICKET=" + serverTicket);
    variables.push_back(std::string(brivel::kWindowShownFdVariable) + "=" + std::to_string(kChildFd));
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    std::string program = client.string();
    std::string run = "--run";
    std::string place = std::to_string(placeId);
    char* argv[] = {program.data(), run.data(), place.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, client.parent_path().c_str());
    posix_spawn_file_actions_adddup2(&actions, childEnd, kChildFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kChildFd + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with default signal handling, whatever the launcher set.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int code = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(childEnd);
    if (code != 0) {
        result.error = code;
        close(pair[0]);
        return result;
    }
    result.pid = pid;
    result.shownFd = pair[0];
    return result;
}

// The path with the home folder written as "~", for a line that has little room.
std::string homeAbbreviated(const fs::path& path) {
    const char* home = brivel::environmentValue("HOME");
    const std::string text = path.string();
    if (!home || home[0] != '/') return text;
    std::string prefix = home;
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    if (text.rfind(prefix + "/", 0) == 0) return "~" + text.substr(prefix.size());
    return text;
}

// Whether the client of that process wrote a log: a file "client-<date>-<time>-<process id>.log",
// not empty, in the client's "Brivel/logs" folder (which it makes where the launcher finds it).
bool clientWroteLog(const fs::path& folder, pid_t pid) {
    const std::string suffix = "-" + std::to_string(pid) + ".log";
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code sizeError;
        if (name.starts_with("client-") && name.ends_with(suffix) && entry->is_regular_file(sizeError) &&
            entry->file_size(sizeError) > 0 && !sizeError)
            return true;
    }
    return false;
}

enum class WaitResult { Shown, Exited, Over };

// One poll of the wait: up to 50 ms for the "window shown" byte, then a look at the process.
WaitResult pollClient(Spawned& client, int& exitCode) {
    if (client.shownFd >= 0) {
        pollfd entry{client.shownFd, POLLIN, 0};
        if (poll(&entry, 1, kPollMs) > 0) {
            char byte = 0;
            const ssize_t got = recv(client.shownFd, &byte, 1, MSG_DONTWAIT);
            if (got == 1) return WaitResult::Shown;
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                close(client.shownFd);  // closed without the signal: only the exit is left to see
                client.shownFd = -1;
            }
        }
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    int status = 0;
    if (waitpid(client.pid, &status, WNOHANG) == client.pid) {
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // The client may have sent the signal and ended after the poll above timed out; the byte
        // then still waits in the socket and the window was shown.
        char byte = 0;
        if (client.shownFd >= 0 && recv(client.shownFd, &byte, 1, MSG_DONTWAIT) == 1) return WaitResult::Shown;
        return WaitResult::Exited;
    }
    return WaitResult::Over;
}

int runFlow(const LaunchRequest& request) {
    logLine("Launch place " + std::to_string(request.placeId));

    const fs::path client = findClient();
    if (client.empty()) {
        failWith("BrivelClient was not found next to the launcher or in ../bin.");
        return 1;
    }

    brivel::ClientConfig config;
    if (const fs::path file = client.parent_path() / "config" / "client.json"; isFile(file)) {
        std::string error;
        if (!config.load(file.string(), error)) {
            failWith("Configuration error: " + error);
            return 1;
        }
    }

    brivel::CurlHttpClient http("BrivelLauncher/0.2.0", false);
    auto send = [&](const std::string& method, const std::string& url, const std::string& bearer) {
        brivel::HttpRequest call;
        call.method = method;
        call.url = url;
        call.timeoutMs = config.api.requestTimeoutMs;
        call.maxResponseBytes = 1048576;
        call.headers["Accept"] = "application/json";
        if (method == "POST") {
            call.headers["Content-Type"] = "application/json";
            call.body = nlohmann::json{{"placeId", request.placeId}}.dump();
        }
        if (!bearer.empty()) call.headers["Authorization"] = "Bearer " + bearer;
        return http.send(call);
    };
    auto succeeded = [](const HttpResponse& response) { return response.status >= 200 && response.status <= 299; };

    HttpResponse response;
    setStatus("Signing in...", 0.12, "");
    response = send("GET", config.api.baseUrl + "/api/v1/GetAuthTicket", request.token);
    if (!succeeded(response)) {
        failWith("Sign-in failed (GetAuthTicket): " + brivel::launcher::describe(response));
        return 1;
    }
    std::string authTicket;
    if (!brivel::launcher::extractTicket(response.body, {"ticket", "authTicket", "AuthTicket", "Ticket"}, authTicket)) {
        failWith("Sign-in failed: GetAuthTicket returned no ticket.");
        return 1;
    }
    // The client would not take a longer one, and would start without signing in.
    if (authTicket.size() > brivel::CommandLine::kMaxAuthTicketBytes) {
        failWith("Sign-in failed: GetAuthTicket returned a ticket longer than 4095 bytes.");
        return 1;
    }
    if (gCancelled) return 1;

    enum class Decision { Create, Join, Delete };
    const std::string serverUrl = config.api.gameServerUrl + "/Getserver=" + std::to_string(request.placeId);
    setStatus("Finding a server...", 0.35, "");
    response = send("GET", serverUrl, authTicket);
    Decision decision = Decision::Create;
    std::int32_t count = 0;
    if (response.error.empty() && response.status == 404) {
        logLine("no server for this place yet");
    } else if (succeeded(response)) {
        if (!brivel::launcher::extractPlayerCount(response.body, count)) {
            failWith("The game server returned no player count.");
            return 1;
        }
        decision = count >= 50 ? Decision::Create : count >= 1 ? Decision::Join : Decision::Delete;
        const char* word = decision == Decision::Create ? "create" : decision == Decision::Join ? "join" : "delete";
        logLine(std::to_string(count) + " player(s) online -> " + word);
    } else {
        failWith("Could not check the game server: " + brivel::launcher::describe(response));
        return 1;
    }
    if (gCancelled) return 1;

    // A POST to the server URL plus suffix; an unsuccessful one fails the flow with the text.
    auto post = [&](const std::string& suffix, const std::string& failure) {
        response = send("POST", serverUrl + suffix, authTicket);
        if (succeeded(response)) return true;
        failWith(failure + brivel::launcher::describe(response));
        return false;
    };
    std::string serverTicket;
    auto takeServerTicket = [&](const std::string& failure, const std::string& tooLong) {
        if (!brivel::launcher::extractTicket(response.body, {"ticket", "serverTicket", "ServerTicket", "Ticket"},
                                             serverTicket)) {
            failWith(failure);
            return false;
        }
        // The client refuses a longer one before its window could show.
        if (serverTicket.size() > brivel::CommandLine::kMaxServerTicketBytes) {
            failWith(tooLong);
            return false;
        }
        return true;
    };
    if (decision == Decision::Delete) {
        setStatus("Closing the empty server...", 0.6, "");
        if (!post("/delete", "Could not delete the empty server: ")) return 1;
        setStatus("Empty server removed", 1.0, "Click Play again to start a new one.");
        finish(2500);
        return 0;
    }
    if (decision == Decision::Create) {
        setStatus("Creating a server...", 0.55, "");
        if (!post("/create", "Could not create a server: ") ||
            !post("/create/createticket", "Could not get a server ticket: ") ||
            !takeServerTicket("createticket returned no ticket.",
                              "createticket returned a ticket longer than 4096 bytes."))
            return 1;
        logLine("server ticket: " + secretStart(serverTicket));
        const std::string shown = serverTicket.size() >= 13 ? serverTicket.substr(0, 12) + "..." : serverTicket;
        setStatus("Server created", 0.72, "Server ticket " + shown, "Server ticket " + secretStart(serverTicket));
    } else {
        setStatus("Joining " + std::to_string(count) + (count == 1 ? " player..." : " players..."), 0.6, "");
        if (!post("/join", "Could not join the server: ") ||
            !takeServerTicket("join returned no server ticket.", "join returned a server ticket longer than 4096 bytes."))
            return 1;
    }

    if (gCancelled) return 1;
    setStatus("Starting Brivel...", 0.82, "");
    Spawned started = startClient(client, request.placeId, authTicket, serverTicket);
    if (started.pid < 0) {
        failWith("Could not start BrivelClient (error " + std::to_string(started.error) + ").");
        return 1;
    }

    bool shown = false;
    for (int poll = 0; poll < kWaitPolls && !gCancelled; ++poll) {
        int exitCode = 0;
        const WaitResult result = pollClient(started, exitCode);
        if (result == WaitResult::Shown) {
            shown = true;
            break;
        }
        if (result == WaitResult::Exited) {
            if (started.shownFd >= 0) close(started.shownFd);
            const std::string closed = "Brivel closed before it opened (exit code " + std::to_string(exitCode) + ")";
            // "See the client log" only when there is one to see; else where it could not be
            // written, which the window's one line must still show whole.
            const fs::path logs = brivel::userDataBase() / "Brivel" / "logs";
            if (clientWroteLog(logs, started.pid))
                failWith(closed + ". See the client log.");
            else
                failWith(closed + ", and could not write its log in " + logs.string() + ".",
                         "Could not write the client log in " + homeAbbreviated(logs));
            return 1;
        }
        std::lock_guard lock(gState.mutex);
        if (gState.target < 0.97) gState.target = std::min(0.97, gState.target + 0.0008);
    }
    if (started.shownFd >= 0) close(started.shownFd);
    logLine(shown ? "game window is open" : "game started (window not detected)");
    finish(250);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Windows

std::string fontFolder() { return (launcherFolder() / "fonts").string(); }

void onTerminate(int) { gTerminate = 1; }

// How long a window with nothing moving waits for input before it looks at its state again (the
// worker also wakes it at once).
constexpr double kIdleWaitSeconds = 0.5;

// The launcher's windows are rounded rectangles with the painter's outline, cut out of the
// window where the display allows.
void cutCorners(brivel::launcher::ProgressWindow& window, const brivel::launcher::Metrics& m, int width, int height) {
    window.setShape(brivel::launcher::roundedRows(0, 0, width - 1, height - 1, m.s(16)));
}

int runWindow(const LaunchRequest& request) {
    using namespace brivel::launcher;
    const Metrics m = Metrics::forScale(brivel::hasDisplay() ? ProgressWindow::displayScale() : 1.0f);
    const ProgressFonts fonts(fontFolder(), m);
    const Box close = closeBox(m);

    ProgressFrame frame;
    bool refresh = false;  // the picture on screen was lost
    ProgressWindow window;
    ProgressWindow::Handlers handlers;
    auto cancel = [&] {
        gCancelled = true;
        gCloseRequested = true;
    };
    handlers.onEscape = cancel;
    handlers.onLeftUp = [&](double x, double y) {
        if (close.contains(x, y)) cancel();
    };
    handlers.onMouseMove = [&](double x, double y) { frame.hoverClose = close.contains(x, y); };
    handlers.onMouseLeave = [&] { frame.hoverClose = false; };
    handlers.isDragArea = [&](double x, double y) { return !close.contains(x, y); };
    handlers.onRefresh = [&] { refresh = true; };
    if (!brivel::hasDisplay() || !window.open(m.width, m.height, "Brivel", std::move(handlers))) return 1;
    cutCorners(window, m, m.width, m.height);
    gWindowOpen = true;

    auto result = std::make_shared<std::atomic<int>>(0);
    std::thread worker([result, request] { result->store(runFlow(request)); });

    Canvas canvas(m.width, m.height);
    ProgressPainter painter(m, fonts);
    ProgressFrame painted;
    bool everPainted = false;
    double target = 0;
    using Clock = std::chrono::steady_clock;
    constexpr auto kTick = std::chrono::milliseconds(16);
    auto nextTick = Clock::now();
    while (window.isOpen() && !gCloseRequested && !gTerminate) {
        // Input first on every pass, however long the last picture took to paint: a window that
        // stops reading input can only be ended by a signal.
        const double untilTick = std::chrono::duration<double>(nextTick - Clock::now()).count();
        window.waitEvents(animates(frame, target) ? untilTick : kIdleWaitSeconds);
        if (!window.isOpen() || gCloseRequested || gTerminate) break;
        {
            std::lock_guard lock(gState.mutex);
            target = gState.target;
            frame.title = gState.title;
            frame.detail = gState.detail;
            frame.phase = gState.phase;
        }
        if (const auto now = Clock::now(); animates(frame, target) && now >= nextTick) {
            nextTick = now + kTick;
            frame.time += 0.016;
            frame.shown += (target - frame.shown) * 0.12;
            if (std::fabs(target - frame.shown) < 0.001) frame.shown = target;
        }
        // Painted only when the picture changes: a failed window sits idle.
        if (!everPainted || picturesDiffer(frame, painted, m)) {
            painter.paint(canvas, frame);
            painted = frame;
            everPainted = true;
            refresh = true;
        }
        if (refresh) {
            window.draw(canvas);
            window.show();
            refresh = false;
        }
    }
    window.close();
    gWindowOpen = false;
    gCancelled = true;
    worker.detach();
    // A failure is on record before its message is logged, while the worker may not have
    // returned yet when the window is closed on it.
    std::lock_guard lock(gState.mutex);
    return gState.phase == Phase::Failed ? 1 : result->load();
}

// A message for the user: a small window of the launcher's own, or stderr without a display.
void showMessage(const std::string& caption, const std::string& text, bool isError) {
    using namespace brivel::launcher;
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);

    const Metrics m = Metrics::forScale(brivel::hasDisplay() ? ProgressWindow::displayScale() : 1.0f);
    const int width = m.s(460);
    const int height = m.s(100) + m.s(20) * static_cast<int>(lines.size());
    const Box button{width - m.s(100), height - m.s(44), width - m.s(20), height - m.s(16)};
    ProgressWindow window;
    bool done = false;
    bool hover = false;
    bool refresh = false;
    ProgressWindow::Handlers handlers;
    handlers.onEscape = [&] { done = true; };
    handlers.onLeftUp = [&](double x, double y) {
        if (button.contains(x, y)) done = true;
    };
    handlers.onMouseMove = [&](double x, double y) { hover = button.contains(x, y); };
    handlers.onMouseLeave = [&] { hover = false; };
    handlers.isDragArea = [&](double x, double y) { return !button.contains(x, y); };
    handlers.onRefresh = [&] { refresh = true; };
    if (!brivel::hasDisplay() || !window.open(width, height, caption.c_str(), std::move(handlers))) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return;
    }
    cutCorners(window, m, width, height);
    const ProgressFonts fonts(fontFolder(), m);
    Canvas canvas(width, height);
    std::optional<bool> paintedHover;  // the button's look in the picture, none before the first
    while (window.isOpen() && !done && !gTerminate) {
        // Painted again only when the button's look changes or the picture was lost.
        if (paintedHover != hover) {
            using namespace colours;
            canvas.clear({0, 0, 0});
            canvas.fillRound(0, 0, width - 1, height - 1, m.s(16), kBorder);
            canvas.fillRound(1, 1, width - 3, height - 3, m.s(15), kBackground);
            canvas.fillRound(m.s(20), m.s(18), m.s(14), m.s(14), m.s(4), isError ? kFailureRed : kAccentRunning);
            canvas.text(fonts.title, caption, m.s(42), m.s(13), width - m.s(20), m.s(36), kBrightText);
            for (size_t i = 0; i < lines.size(); ++i) {
                const int top = m.s(48) + m.s(20) * static_cast<int>(i);
                canvas.text(fonts.small, lines[i], m.s(20), top, width - m.s(20), top + m.s(20), kBrightText);
            }
            canvas.fillRound(button.left, button.top, button.right - button.left, button.bottom - button.top,
                             m.s(8), hover ? kAccentDone : kAccentRunning);
            const int okWidth = fonts.text.width("OK");
            canvas.text(fonts.text, "OK", (button.left + button.right - okWidth) / 2, button.top + m.s(6),
                        button.right, button.bottom, kBrightText);
            paintedHover = hover;
            refresh = true;
        }
        if (refresh) {
            window.draw(canvas);
            window.show();
            refresh = false;
        }
        window.waitEvents(kIdleWaitSeconds);
    }
    window.close();
}

// ---------------------------------------------------------------------------------------------
// Start-up

void repoint() {
    using namespace brivel::launcher;
    const fs::path installed = installedLauncher();
    if (!isFile(installed)) return;
    const SchemeFiles files = SchemeFiles::forUser();
    const std::string old = registeredCommand(files);
    if (old.empty()) return;
    const std::string wanted = commandFor(installed);
    if (equalsIgnoringCase(old, wanted)) return;
    std::string why;
    const bool ok = registerScheme(files, installed, &why);
    logLine(std::string(ok ? "brivel:// links re-pointed from " : "could not re-point brivel:// links from ") + old +
            " to " + wanted + (ok ? "" : " (" + why + ")"));
}

// The link stays in the process's argument list, which every local user can read, for as long as
// the launch runs: once read, it is overwritten there with the token left out ("brivel:<id>"),
// or blanked.
void hideLink(char* argument, const LaunchRequest& request, bool parsed) {
    const size_t length = std::strlen(argument);
    const std::string shown = parsed ? "brivel:" + std::to_string(request.placeId) : std::string();
    std::memset(argument, 0, length);
    if (shown.size() <= length) std::memcpy(argument, shown.data(), shown.size());
}

int run(int argc, char** argv) {
    using namespace brivel::launcher;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && arguments[0] == "--register") {
        const fs::path installed = installedLauncher();
        const fs::path path = isFile(installed) ? installed : ownPath();
        std::string why;
        if (registerScheme(SchemeFiles::forUser(), path, &why)) {
            showMessage("Brivel Launcher", "brivel:// links now open:\n" + path.string(), false);
            return 0;
        }
        showMessage("Brivel Launcher", "Could not register brivel:// links.\n\n(" + why + ")", true);
        return 1;
    }
    if (arguments.size() == 1 && arguments[0] == "--unregister") {
        std::string why;
        if (unregisterScheme(SchemeFiles::forUser(), &why)) {
            showMessage("Brivel Launcher", "Removed the brivel:// link registration.", false);
            return 0;
        }
        showMessage("Brivel Launcher", "Could not remove the brivel:// link registration.\n\n(" + why + ")", true);
        return 1;
    }

    LaunchRequest request;
    std::string error;
    const bool parsed = arguments.size() == 1 && parseLaunchUrl(arguments[0], request, error);
    if (arguments.size() == 1) hideLink(argv[1], request, parsed);
    repoint();
    if (parsed) return runWindow(request);
    std::string text = "The Brivel launcher only runs when you press Play on the Brivel website.";
    if (arguments.size() == 1 && !error.empty()) text += "\n\n(" + error + ")";
    showMessage("Brivel", text, false);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int code = run(argc, argv);
    // The worker may still be busy; the process ends without waiting for it or running
    // destructors under it.
    std::fflush(nullptr);
    std::_Exit(code);
}
