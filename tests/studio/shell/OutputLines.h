#pragma once
// The output log's lines as "<level> <text>", for tests that check what an action logged.

#include <mutex>
#include <string>
#include <vector>

#include "studio/shell/base/OutputLog.h"

namespace studio::test {

inline std::vector<std::string> outputLines() {
    OutputLog& log = OutputLog::get();
    std::lock_guard<std::mutex> lock(log.mutex);
    std::vector<std::string> lines;
    for (const OutputEntry& entry : log.entries) {
        const char* level = "?";
        switch (entry.level) {
        case OutputLevel::Info: level = "Info"; break;
        case OutputLevel::Print: level = "Print"; break;
        case OutputLevel::Warning: level = "Warning"; break;
        case OutputLevel::Error: level = "Error"; break;
        case OutputLevel::Success: level = "Success"; break;
        }
        lines.push_back(std::string(level) + " " + entry.text);
    }
    return lines;
}

}  // namespace studio::test
