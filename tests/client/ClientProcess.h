#pragma once
// Runs the real BrivelClient as a process with per-test folders for the user's files, and reaches
// its windows on the virtual display the way a window manager would.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/process/ChildProcess.h"
#include "support/x11/X11Windows.h"

namespace brivel::test {

struct ClientResult {
    int exitCode = -1;  // -1: did not end in time and was killed
    std::string output;       // standard output
    std::string errorOutput;  // standard error
    bool windowShown = false; // the client sent its "window shown" signal
    bool frameAtSignal = false;  // a window of the client showed a drawn frame when the signal came
};

class ClientRun {
public:
    // Makes root with "local", "home" and "data" folders; the variables point there.
    explicit ClientRun(const std::filesystem::path& root);

    // Environment changes for the run; an empty value removes the variable.
    std::map<std::string, std::string> environment;
    // The program to run: the built client, or a copy of it in a folder laid out by the test.
    std::string program = BRIVEL_CLIENT_PATH;

    // The log files the client wrote below LOCALAPPDATA, oldest first, and the newest one's text.
    std::vector<std::filesystem::path> logFiles() const;
    std::string log() const;

    // Runs the client with the arguments; `whileRunning` is called about every 20 ms with the
    // process id until it returns true. Every run is bounded by `timeout`.
    ClientResult run(const std::vector<std::string>& arguments, std::function<bool(int pid)> whileRunning = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

}  // namespace brivel::test
