#include "script/luau/LuaWriter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace brivel::luau {

namespace {

bool isWord(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 0x80;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool needsBlank(char prev, bool prevNumber, char next) {
    if (prev == '\n' || prev == ' ')
        return false;
    if (isWord(prev) && isWord(next))
        return true;
    if (prevNumber && next == '.')
        return true;
    switch (prev) {
    case '.': return next == '.' || isDigit(next);
    case '-': return next == '-';
    case '[': return next == '[' || next == '=';
    case '=':
    case '<':
    case '>':
    case '~': return next == '=';
    case ':': return next == ':';
    default: return false;
    }
}

} // namespace

void LuaWriter::token(std::string_view text, uint32_t line, bool number) {
    if (text.empty())
        return;
    if (line > line_) {
        out_.append(line - line_, '\n');
        line_ = line;
    } else if (!out_.empty() && needsBlank(out_.back(), lastNumber_, text.front())) {
        out_.push_back(' ');
    }
    out_.append(text);
    lastNumber_ = number;
}

void appendLuaString(std::string& out, std::string_view bytes) {
    out.push_back('"');
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 32 || c == 127) {
                // Three digits always, so a following digit cannot join the escape.
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\%03u", unsigned(c));
                out += buffer;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

std::string formatLuaNumber(double value) {
    if (std::isinf(value))
        return value > 0 ? "1e999" : "-1e999";
    if (std::isnan(value))
        return "(0/0)";
    char buffer[40];
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return buffer;
    }
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value)
            break;
    }
    return buffer;
}

} // namespace brivel::luau
