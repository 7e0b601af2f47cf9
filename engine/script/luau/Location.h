#pragma once

#include <cstdint>

namespace brivel::luau {

// A point in the source: line and byte column, both counted from 0.
struct Position {
    uint32_t line = 0;
    uint32_t column = 0;

    friend bool operator==(const Position&, const Position&) = default;
    friend bool operator<(const Position& a, const Position& b) {
        return a.line < b.line || (a.line == b.line && a.column < b.column);
    }
    friend bool operator<=(const Position& a, const Position& b) { return !(b < a); }
};

// A span of source from begin (inclusive) to end (exclusive).
struct Location {
    Position begin;
    Position end;

    friend bool operator==(const Location&, const Location&) = default;
    bool contains(Position p) const { return begin <= p && p < end; }
};

// The span from the start of a to the end of b.
inline Location span(const Location& a, const Location& b) { return Location{a.begin, b.end}; }

} // namespace brivel::luau
