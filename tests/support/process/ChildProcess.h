#pragma once
// Runs a program a test starts as a process of its own, with the test's environment changes and
// its output in files, bounded in time.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace brivel::test {

// This process's variables with `changes` applied (an empty value removes the variable), as
// "NAME=value" texts in name order.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes);

struct ChildProcess {
    std::string program;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;  // changes, as for environmentWith
    std::filesystem::path output;       // standard output goes here; empty: this process's
    std::filesystem::path errorOutput;  // standard error likewise
    int descriptor3 = -1;               // when set, the child's descriptor 3
    // Signals ignored from the start, as nohup or a script's background job leave them.
    std::vector<int> ignoredSignals = {};

    // Starts the program with standard input from /dev/null and waits for it, calling `whileRunning`
    // with its process id about every 20 ms. Returns its exit code, 128 + the signal that ended it,
    // or -1 when it could not start or did not end within `timeout` (it is then killed).
    int run(const std::function<void(int pid)>& whileRunning, std::chrono::milliseconds timeout) const;
};

// The full path of a program found on PATH, or empty.
std::string findProgram(const std::string& name);

// The whole file, or empty.
std::string readText(const std::filesystem::path& path);

}  // namespace brivel::test
