#include "core/ClockTime.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/NumberConversion.h"

namespace brivel {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One "%d": blanks, an optional sign, then at least one digit; the value saturates to the int
// range. Advances `pos` past what it read; false (pos unchanged) when there is no number.
bool readInt(std::string_view text, size_t& pos, int& out) {
    size_t i = pos;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (magnitude <= int64_t{INT_MAX} + 1) magnitude = magnitude * 10 + (text[i] - '0');
    }
    const int64_t value = negative ? -magnitude : magnitude;
    out = value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : static_cast<int>(value);
    pos = i;
    return true;
}

}  // namespace

std::string clockTimeText(double hours) {
    const double t = std::fmod(std::fmod(hours, 24.0) + 24.0, 24.0);
    int64_t seconds = saturatingRound<int64_t>(t * 3600.0) % 86400;
    if (seconds < 0) seconds += 86400;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return buffer;
}

bool parseClockTime(std::string_view text, double& hours) {
    int parts[3] = {0, 0, 0};
    size_t pos = 0;
    if (!readInt(text, pos, parts[0])) return false;
    for (int i = 1; i < 3; ++i) {
        if (pos >= text.size() || text[pos] != ':') break;
        size_t next = pos + 1;
        if (!readInt(text, next, parts[i])) break;
        pos = next;
    }
    hours = (parts[0] + parts[1] / 60.0) + parts[2] / 3600.0;
    return true;
}

}  // namespace brivel
