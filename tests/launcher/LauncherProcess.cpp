#include "launcher/LauncherProcess.h"

#include <signal.h>

#include "support/process/ChildProcess.h"

namespace brivel::test {

namespace fs = std::filesystem;

LauncherFolder::LauncherFolder(const fs::path& root) : root_(root) {
    fs::create_directories(app());
    fs::copy_file(BRIVEL_LAUNCHER_PATH, app() / "BrivelLauncher");
    fs::copy_file(BRIVEL_FAKE_CLIENT_PATH, app() / "BrivelClient");
    fs::create_directory_symlink(fs::path(BRIVEL_LAUNCHER_PATH).parent_path() / "fonts", app() / "fonts");
    environment = {
        {"HOME", (root_ / "home").string()},
        {"LOCALAPPDATA", (root_ / "local").string()},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"XDG_CONFIG_HOME", (root_ / "config").string()},
        {"FAKE_CLIENT_RECORD", recordFile().string()},
        {"BRIVEL_PROGRAM_FILES", (root_ / "programs").string()},
    };
}

std::string LauncherFolder::log() const { return readText(logFile()); }

LauncherResult LauncherFolder::run(const std::vector<std::string>& arguments, std::function<bool(int)> whileRunning,
                                   std::chrono::milliseconds timeout) const {
    const ChildProcess child{(app() / "BrivelLauncher").string(), arguments, environment, {}, root_ / "stderr.txt"};
    bool done = !whileRunning;
    LauncherResult result;
    result.exitCode = child.run(
        [&](int pid) {
            if (!done) done = whileRunning(pid);
        },
        timeout);
    result.errorOutput = readText(child.errorOutput);
    return result;
}

LauncherResult LauncherFolder::runUntil(const std::vector<std::string>& arguments,
                                        const std::function<bool()>& endWhen) const {
    return run(arguments, [&](int pid) { return endWhen() && kill(pid, SIGTERM) == 0; });
}

}  // namespace brivel::test
