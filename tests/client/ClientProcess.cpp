#include "client/ClientProcess.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace brivel::test {

namespace fs = std::filesystem;

ClientRun::ClientRun(const fs::path& root) : root_(root) {
    for (const char* folder : {"local", "home", "data"}) fs::create_directories(root_ / folder);
    environment = {
        {"HOME", (root_ / "home").string()},
        {"LOCALAPPDATA", (root_ / "local").string()},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"BRIVEL_AUTH_TICKET", ""},
        {"BRIVEL_SERVER_TICKET", ""},
        {"BRIVEL_WINDOW_SHOWN_FD", ""},
        {"BRIVEL_PREVIEW_DIALOG", ""},
    };
}

std::vector<fs::path> ClientRun::logFiles() const {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root_ / "local" / "Brivel" / "logs", error))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string ClientRun::log() const {
    const auto files = logFiles();
    return files.empty() ? std::string() : readText(files.back());
}

ClientResult ClientRun::run(const std::vector<std::string>& arguments, std::function<bool(int)> whileRunning,
                            std::chrono::milliseconds timeout) const {
    // The "window shown" signal arrives on descriptor 3.
    int pair[2] = {-1, -1};
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    std::map<std::string, std::string> variables = environment;
    variables.insert_or_assign("BRIVEL_WINDOW_SHOWN_FD", std::string("3"));
    const ChildProcess child{program, arguments, std::move(variables), root_ / "stdout.txt", root_ / "stderr.txt",
                             pair[1]};

    ClientResult result;
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    // The signal promises a drawn frame on screen: look at the windows as soon as it arrives.
    auto readSignal = [&](int pid) {
        char byte = 0;
        if (read(pair[0], &byte, 1) != 1 || byte != '1') return;
        result.windowShown = true;
        if (pid > 0)
            for (unsigned long window : findWindows(pid)) result.frameAtSignal = result.frameAtSignal || windowShowsAFrame(window);
    };
    bool callerDone = !whileRunning;
    result.exitCode = child.run(
        [&](int pid) {
            readSignal(pid);
            if (!callerDone) callerDone = whileRunning(pid);
        },
        timeout);
    close(pair[1]);
    readSignal(0);
    close(pair[0]);
    result.output = readText(child.output);
    result.errorOutput = readText(child.errorOutput);
    return result;
}

}  // namespace brivel::test
