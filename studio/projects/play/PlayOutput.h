#pragma once
// Where a play test sends the engine's log lines.

#include <cstdint>
#include <functional>
#include <string>

namespace brivel {
enum class LogLevel : int;
}

namespace studio {

// The output log's levels that engine lines take.
enum class PlayOutputLevel : std::int32_t { Info = 0, Print = 1, Warning = 2, Error = 3 };

// OUTPUT is Print, WARN Warning, ERROR Error, DEBUG and INFO are Info.
PlayOutputLevel playOutputLevel(brivel::LogLevel level);

// Receives one engine line with its level, category and message. Called on the thread that
// logged the line, under the engine log's lock: it may only hand the line on.
using PlayOutput = std::function<void(PlayOutputLevel level, const std::string& category, const std::string& text)>;

}  // namespace studio
