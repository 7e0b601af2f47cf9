#pragma once

#include <deque>
#include <mutex>
#include <string>

namespace brivel {

// The rules every outgoing chat line passes: control bytes removed, cut to 200 bytes without
// splitting a UTF-8 character, empty and all-space lines refused, at most 6 lines in any 10
// seconds. Times are seconds of a monotonic clock.
class ChatRateLimit {
public:
    static constexpr std::size_t kMaxBytes = 200;
    static constexpr std::size_t kMaxLines = 6;
    static constexpr double kWindowSeconds = 10;

    // True: `text` holds the cleaned line and the line is counted. False: `text` is unchanged
    // and nothing is counted. Any thread.
    bool approve(std::string& text, double now);

private:
    std::mutex mutex_;
    std::deque<double> accepted_;  // times of the accepted lines, oldest first
};

// The rules with the process-wide count, as every temporary-multiplayer session applies them.
bool approveChatMessage(std::string& text, double now);

}  // namespace brivel
