#pragma once
// Collects "[category] message" of every log line written while it lives.

#include <mutex>
#include <string>
#include <vector>

#include "core/Log.h"

namespace brivel::testing {

class LogCapture {
public:
    LogCapture() {
        Log::setSink([this](LogLevel, std::string_view category, std::string_view message) {
            std::lock_guard lock(mutex_);
            lines_.push_back("[" + std::string(category) + "] " + std::string(message));
        });
    }
    ~LogCapture() { Log::setSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Lines that start with `prefix`.
    std::vector<std::string> linesStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : lines()) {
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace brivel::testing
