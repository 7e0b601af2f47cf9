#pragma once
// Runs the self-diagnosis program in a process of its own and collects what it prints.

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace brivel::test {

struct ProcessResult {
    int exitCode = -1;  // -1: it did not end in time and was killed
    std::string output;  // standard output
};

// Runs `program` with `arguments`; `environment` entries override the test's own variables and
// an empty value removes one. Bounded by `timeout`.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace brivel::test
