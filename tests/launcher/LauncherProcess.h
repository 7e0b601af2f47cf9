#pragma once
// Runs the real BrivelLauncher as a process from a folder laid out like an installation, with the
// fake client beside it and per-test folders for the user's files.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace brivel::test {

struct LauncherResult {
    int exitCode = -1;  // -1: did not end in time and was killed
    std::string errorOutput;
};

class LauncherFolder {
public:
    // Copies the launcher and the fake client (as "BrivelClient") into root/app.
    explicit LauncherFolder(const std::filesystem::path& root);

    std::filesystem::path app() const { return root_ / "app"; }
    std::filesystem::path logFile() const { return root_ / "local" / "Brivel" / "logs" / "launcher.log"; }
    std::filesystem::path recordFile() const { return root_ / "client-record.jsonl"; }
    std::string log() const;

    // Environment changes for the run; an empty value removes the variable.
    std::map<std::string, std::string> environment;

    // Runs the launcher with the arguments; `whileRunning` is called about every 20 ms with its
    // process id until it returns true. Every run is bounded by timeout.
    LauncherResult run(const std::vector<std::string>& arguments, std::function<bool(int pid)> whileRunning = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Runs the launcher and sends it SIGTERM, as a session ending would, once endWhen holds.
    LauncherResult runUntil(const std::vector<std::string>& arguments, const std::function<bool()>& endWhen) const;

private:
    std::filesystem::path root_;
};

}  // namespace brivel::test
