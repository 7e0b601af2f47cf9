#include "client/Application.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "client/ErrorWindow.h"
#include "client/GameSession.h"
#include "client/LeaveSignals.h"
#include "client/PackageCache.h"
#include "client/SelfDiagnosis.h"
#include "client/SessionInfo.h"
#include "client/UserFiles.h"
#include "core/Log.h"
#include "net/Protocol.h"
#include "platform/BrivelApi.h"
#include "platform/ClientConfig.h"
#include "platform/CommandLine.h"
#include "platform/CurlHttpClient.h"
#include "platform/FileBytes.h"
#include "platform/UserFolder.h"
#include "platform/GameInfo.h"
#include "platform/Package.h"
#include "platform/TerminationSignals.h"
#include "platform/TrustedKeyStore.h"
#include "render/GlfwLibrary.h"

namespace brivel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCategory = "Client";

// Whether the user sees standard output and error: a terminal, or --debug (which promises output).
bool gHasConsole = false;

void info(const std::string& message) { Log::write(LogLevel::Info, kCategory, message); }
void warn(const std::string& message) { Log::write(LogLevel::Warn, kCategory, message); }

// Reports a message that ends the start-up or the session: the log, and without a console a
// small window (or standard error when there is no display either).
void fatal(const std::string& message) {
    Log::write(LogLevel::Error, kCategory, message);
    if (gHasConsole) return;
    if (!showErrorWindow("Brivel", message)) std::fprintf(stderr, "Brivel: %s\n", message.c_str());
}

// A configured path: as written when absolute, else below the program folder.
fs::path resolve(const fs::path& programDir, const std::string& configured) {
    const fs::path path(configured);
    return path.is_absolute() ? path : programDir / path;
}

// "client-<date>-<time>-<process id>.log": two clients started in the same second each get
// their own file, so that neither truncates the other's.
std::string logFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    if (std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0) stamp[0] = '\0';
    return std::string("client-") + stamp + "-" + std::to_string(::getpid()) + ".log";
}

// Where this run's log goes, for the report that it cannot be written there.
constinit char gLogPath[4096] = "";

// The log file cannot be opened or written (a folder it cannot use, a full disk): said on standard
// error whatever the console, since the log is where everything else would have been said. Runs
// under the log's lock.
void onLogFileFailure(int error) {
    std::fprintf(stderr, "BrivelClient: could not write the log to %s: %s\n", gLogPath, std::strerror(error));
    std::fflush(stderr);
}

// The log file in the per-user folder's "logs" (made for this user alone), or no file without a
// usable per-user folder. A file of at most 64 MiB, as the studio's.
void openLog(const fs::path& appData, bool debug) {
    Log::setFileLimit(kProgramLogFileLimit);
    Log::setFileFailureHandler(onLogFileFailure);
    std::string path;
    if (!appData.empty()) {
        // A folder that cannot be made leaves the file to fail opening, which says why.
        createPrivateFolders(appData / "logs");
        path = (appData / "logs" / logFileName()).string();
        std::snprintf(gLogPath, sizeof gLogPath, "%s", path.c_str());
    }
    Log::init(path, debug, gHasConsole);
}

// The connection to the display broke under the game's window or the error window (a logout, a
// crashed display server, Ctrl+C reaching xvfb-run's server). Runs inside Xlib, which would print
// its own line and end the process if this returned; nothing may use the display again, so the
// leave of temporary multiplayer is not sent.
void endOnLostDisplay() {
    // A signal's end at once already under way ends the process by that signal: this never returns then.
    beginOrderlyEnd();
    Log::write(LogLevel::Error, kCategory, "The connection to the display was lost; ending");
    Log::shutdown();
    std::fflush(nullptr);
    if (const int signalNumber = terminationSignal()) {
        restoreTerminationActions();
        ::raise(signalNumber);
    }
    ::_exit(1);
}

// Only the start of a secret reaches the log.
std::string shortened(const std::string& secret) { return secret.substr(0, 6) + "..."; }

void waitMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool hasSession(const SessionInfo& record) { return !record.session.sessionToken.empty(); }

// The mode's requests; fills the record's game, package and job. On false, error is for fatal.
bool chooseMode(const CommandLine& cmd, BrivelApi& api, const ClientConfig& config, const TrustedKeyStore& keys,
                const fs::path& appData, SessionInfo& record, std::string& error) {
    if (cmd.mode == CommandLine::Run && cmd.debug && !cmd.packagePath.empty()) {
        std::string bytes;
        if (!readFileBytes(cmd.packagePath, bytes)) {
            error = "Cannot read package " + cmd.packagePath;
            return false;
        }
        if (!Package::open(bytes, keys, "", record.package, error)) {
            error = cmd.packagePath + ": " + error;
            return false;
        }
        record.gameId = cmd.gameId;
        record.placeVersion = 0;
        record.dedicated = false;
        return true;
    }

    if (cmd.mode == CommandLine::Run) {
        info("Requesting metadata for game " + std::to_string(cmd.gameId));
        GameInfo game;
        if (!api.getGame(cmd.gameId, game, error)) return false;
        record.gameId = game.id;
        record.gameName = game.name;
        record.placeVersion = game.currentVersion;
        record.dedicated = game.serverMode == "dedicated" && record.serverTicket.empty();
        if (!obtainPackage(api, config, keys, appData, game.id, game.currentVersion, record.package, error))
            return false;
        if (!record.dedicated) return true;
        if (!hasSession(record)) {
            error = "This game requires a signed-in Brivel account (provide --ticket or BRIVEL_AUTH_TICKET).";
            return false;
        }
        const std::string jobKey = BrivelApi::generateJobKey();
        info("Requesting a game server (job output " + api.jobOutputUrl(shortened(jobKey)) + ")");
        if (!api.requestGameJob(game.id, jobKey, error)) return false;
        if (!api.waitForJob(jobKey, record.job, error, waitMs)) return false;
        if (record.job.gameId != game.id) {
            error = "The backend assigned a server for a different game";
            return false;
        }
        return true;
    }

    // Join.
    if (!hasSession(record)) {
        error = "Joining a server requires a signed-in Brivel account (provide --ticket or BRIVEL_AUTH_TICKET).";
        return false;
    }
    const std::string jobKey = BrivelApi::generateJobKey();
    info("Joining job " + cmd.jobId);
    if (!api.requestJoinJob(cmd.jobId, jobKey, error)) return false;
    if (!api.waitForJob(jobKey, record.job, error, waitMs)) return false;
    if (record.job.jobId != cmd.jobId) {
        error = "The backend assigned a different job than requested";
        return false;
    }
    GameInfo game;
    if (!api.getGame(record.job.gameId, game, error)) return false;
    record.gameId = game.id;
    record.gameName = game.name;
    const int version = record.job.placeVersion >= 1 ? record.job.placeVersion : game.currentVersion;
    record.placeVersion = version;
    record.dedicated = true;
    return obtainPackage(api, config, keys, appData, game.id, version, record.package, error);
}

// From the configuration on; the log is open. appData is the per-user folder, empty when there is
// none to use. Returns the exit code.
int startGame(const CommandLine& cmd, const fs::path& programDir, const fs::path& appData) {
    ClientConfig config;
    const std::string configPath =
        cmd.configPath.empty() ? (programDir / "config" / "client.json").string() : cmd.configPath;
    std::string error;
    if (!config.load(configPath, error)) {
        fatal("Configuration error: " + error);
        return 1;
    }

    TrustedKeyStore keys;
    const fs::path trustedPath = resolve(programDir, config.trustedKeysFile);
    if (!keys.loadFile(trustedPath.string(), error)) {
        fatal("Trusted key store error: " + error);
        return 1;
    }
    if (cmd.debug) {
        const fs::path devPath = resolve(programDir, config.devKeysFile);
        std::error_code ignored;
        if (fs::exists(devPath, ignored)) {
            if (keys.loadFile(devPath.string(), error))
                warn("Debug mode: development signing keys are trusted");
            else
                warn(error);
        }
    }

    if (cmd.mode == CommandLine::Diagnostics) return runDiagnostics(config, configPath, keys, programDir, appData);

    if (keys.keys.empty()) {
        fatal("No trusted package signing keys are configured (" + trustedPath.string() + ").");
        return 1;
    }

    // The transport and the web API outlive the session, which points at the web API.
    CurlHttpClient http(std::string("BrivelClient/") + kClientVersion, false);
    BrivelApi api(config.api, http);

    SessionInfo record;
    if (!cmd.ticket.empty()) {
        if (!api.authenticate(cmd.ticket, record.session, error)) {
            fatal(error);
            return 1;
        }
        info("Authenticated as " + record.session.displayName + " (" + std::to_string(record.session.userId) + ")");
    }
    record.programDir = programDir;
    record.debug = cmd.debug;
    record.serverTicket = cmd.serverTicket;

    try {
        if (!chooseMode(cmd, api, config, keys, appData, record, error)) {
            fatal(error);
            return 1;
        }
    } catch (const std::runtime_error& failure) {  // no random bytes for a job key
        fatal(failure.what());
        return 1;
    }

    int code = 0;
    {
        // From the session's start to the end of its teardown, which sends temporary
        // multiplayer's leave, a termination signal ends the game as the Leave button does.
        LeaveOnSignals leaveOnSignals;
        GameSession session(config, &api);
        if (!session.start(std::move(record), error)) {
            fatal("Could not start the game: " + error);
            return 1;
        }
        // The session itself tells the launcher once its first frame is on screen.
        code = session.run();
        LeaveOnSignals::beginLeaving();
        if (!session.exitMessage().empty()) fatal(session.exitMessage());
        if (const int signal = LeaveOnSignals::received()) code = 128 + signal;
        info("Exiting (" + std::to_string(code) + ")");
        Log::shutdown();
    }
    return code;
}

}  // namespace

int Application::run(const std::vector<std::string>& args) {
    CommandLine cmd;
    std::string error;
    const bool parsed = CommandLine::parse(args, cmd, error);
    gHasConsole = isatty(STDOUT_FILENO) || isatty(STDERR_FILENO) || (parsed && cmd.debug);
    if (!parsed) {
        std::fprintf(stderr, "BrivelClient: %s\n\n%s", error.c_str(), CommandLine::usage().c_str());
        return 2;
    }
    if (cmd.mode == CommandLine::Version) {
        std::printf("BrivelClient %s\n", kClientVersion);
        std::fflush(stdout);
        return 0;
    }
    // Tickets may come from the environment instead, where other users cannot read them.
    const bool environmentUsable =
        CommandLine::applyEnvironment(cmd, [](const char* name) { return std::getenv(name); }, error);

    const fs::path programDir = programFolder();
    std::string refusal;
    const fs::path appData = usableAppData(refusal);
    openLog(appData, cmd.debug);
    setDisplayLostHandler(endOnLostDisplay);
    info(std::string("BrivelClient ") + kClientVersion + " starting");
    if (!refusal.empty()) {
        warn(refusal);
        // Without a console the warning reaches no one: there is no log file to hold it.
        if (!gHasConsole) std::fprintf(stderr, "BrivelClient: %s\n", refusal.c_str());
    }
    if (!environmentUsable) {
        // Whoever set the variable (the launcher) sends the user to this log.
        fatal(error);
        return 2;
    }
    if (cmd.authTicketIgnored) warn("BRIVEL_AUTH_TICKET is longer than 4095 bytes; starting without signing in");
    return startGame(cmd, programDir, appData);
}

}  // namespace brivel
