#pragma once
// Memory and thread figures of this process for tests and benchmarks (Linux).

#include <dirent.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace brivel::test {

// A "/proc/self/status" figure such as "VmRSS" (resident) or "VmHWM" (peak resident), in bytes;
// 0 when it cannot be read.
inline std::uint64_t statusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::stoull(line.substr(prefix.size())) * 1024;
    return 0;
}

// Starts a new peak: "VmHWM" then counts from the present resident set.
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Threads of this process, from /proc.
inline int processThreads() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

}  // namespace brivel::test
