#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brivel::luau {

// Writes Lua tokens so that each lands on the source line it came from. The output never moves
// backwards: a token whose line has already passed goes on the current line. A blank separates two
// tokens only where they would otherwise read as one.
class LuaWriter {
public:
    // Writes text (one or more tokens, no line break) on source line `line`, counted from 0.
    // number marks a numeric literal, which a following '.' must not touch.
    void token(std::string_view text, uint32_t line, bool number = false);

    uint32_t line() const { return line_; }
    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }
    void reserve(size_t bytes) { out_.reserve(bytes); }

private:
    std::string out_;
    uint32_t line_ = 0;
    bool lastNumber_ = false;
};

// Appends bytes as a double-quoted Lua string literal that LuaJIT reads back byte for byte.
void appendLuaString(std::string& out, std::string_view bytes);

// The shortest spelling of a number literal's value that reads back exactly.
std::string formatLuaNumber(double value);

} // namespace brivel::luau
