#include "studio/shell/base/TimeStamps.h"

#include <ctime>

namespace studio {
namespace {

std::string format(const char* pattern, bool utc) {
    const std::time_t now = std::time(nullptr);
    std::tm parts {};
    if (utc) ::gmtime_r(&now, &parts);
    else ::localtime_r(&now, &parts);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, pattern, &parts);
    return std::string(text, length);
}

}  // namespace

std::string nowIso8601() {
    return format("%Y-%m-%dT%H:%M:%SZ", true);
}

std::string timestampForFile() {
    return format("%Y%m%d-%H%M%S", false);
}

}  // namespace studio
