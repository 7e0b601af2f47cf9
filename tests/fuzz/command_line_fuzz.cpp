// The client's command line: arguments split at zero bytes, then the tickets from the environment
// (the last argument stands for BRIVEL_AUTH_TICKET and BRIVEL_SERVER_TICKET).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    const std::string environment = current;
    brivel::CommandLine line;
    std::string error;
    if (!brivel::CommandLine::parse(args, line, error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    auto getEnv = [&](const char* name) -> const char* {
        if (std::strcmp(name, "BRIVEL_AUTH_TICKET") == 0 || std::strcmp(name, "BRIVEL_SERVER_TICKET") == 0)
            return environment.c_str();
        return nullptr;
    };
    if (!brivel::CommandLine::applyEnvironment(line, getEnv, error) && error.empty()) __builtin_trap();
    return 0;
}
