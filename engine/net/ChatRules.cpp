#include "net/ChatRules.h"

namespace brivel {
namespace {

bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

}  // namespace

bool ChatRateLimit::approve(std::string& text, double now) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) line.push_back(c);
    }
    if (line.size() > kMaxBytes) {
        line.resize(kMaxBytes);
        while (!line.empty() && isContinuation(static_cast<unsigned char>(line.back()))) line.pop_back();
        if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0xC0) line.pop_back();
    }
    if (line.find_first_not_of(' ') == std::string::npos) return false;

    std::lock_guard lock(mutex_);
    while (!accepted_.empty() && now - accepted_.front() > kWindowSeconds) accepted_.pop_front();
    if (accepted_.size() >= kMaxLines) return false;
    accepted_.push_back(now);
    text = std::move(line);
    return true;
}

bool approveChatMessage(std::string& text, double now) {
    static ChatRateLimit processWide;
    return processWide.approve(text, now);
}

}  // namespace brivel
