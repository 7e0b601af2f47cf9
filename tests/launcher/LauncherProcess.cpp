#include "launcher/LauncherProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/ChildEnvironment.h"

namespace brivel::test {

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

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

std::string LauncherFolder::log() const { return readAll(logFile()); }

LauncherResult LauncherFolder::run(const std::vector<std::string>& arguments, std::function<bool()> endWhen,
                                   std::chrono::milliseconds timeout) const {
    std::vector<std::string> envText = environmentWith(environment);
    std::vector<char*> envp;
    for (std::string& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);

    std::string program = (app() / "BrivelLauncher").string();
    std::vector<std::string> argText = {program};
    argText.insert(argText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argText) argv.push_back(text.data());
    argv.push_back(nullptr);

    const fs::path errors = root_ / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    LauncherResult result;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool ended = false;
    bool terminated = false;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            ended = true;
            break;
        }
        if (!terminated && endWhen && endWhen()) {
            kill(pid, SIGTERM);
            terminated = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    result.errorOutput = readAll(errors);
    return result;
}

}  // namespace brivel::test
