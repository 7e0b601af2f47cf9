#pragma once
// The studio's process-wide list of messages for the user, shown by the Output panel.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace brivel {
enum class LogLevel : int;
}

namespace studio {

enum class OutputLevel : std::int32_t { Info = 0, Print = 1, Warning = 2, Error = 3, Success = 4 };

// One line of the log.
struct OutputEntry {
    OutputLevel level = OutputLevel::Info;
    std::string time;        // local time of the add, "%H:%M:%S"
    std::string category;    // e.g. "Studio", "Play", "Script", "Validate", "Publish", "Brivel"
    std::string text;
    std::string scriptPath;  // dotted full name of the script the text points at; empty: none
    std::int32_t line = 0;   // line in that script; 0: none
};

// The one log of the process. Any thread may add; readers lock `mutex` and read `entries` and
// `revision` directly, calling nothing else while they hold it.
class OutputLog {
public:
    static constexpr std::size_t kMaxEntries = 5000;
    // The longest text a line keeps; a longer one is cut at a character boundary and kCutMarker
    // follows what is kept.
    static constexpr std::size_t kMaxTextBytes = 8192;
    static constexpr const char* kCutMarker = " [...]";

    std::mutex mutex;
    std::deque<OutputEntry> entries;  // oldest first, at most kMaxEntries
    std::uint64_t revision = 0;       // raised by 1 on every add and every clear

    // The instance, made on first use from any thread and destroyed at process exit.
    static OutputLog& get();

    // Appends a line stamped with the local time and the script location its text names (found
    // before the lock is taken), its text cut to kMaxTextBytes; drops the oldest line beyond
    // kMaxEntries.
    void add(OutputLevel level, const std::string& category, const std::string& text);
    // add(Info, "Studio", text).
    void info(const std::string& text);
    // add(Error, "Studio", text).
    void error(const std::string& text);
    // Removes every line; raises the revision even when there was none.
    void clear();

    // The texts of the Error lines that carry a script location among the newest `count` lines
    // (all lines when fewer are held), oldest first, leaving out the studio's own categories
    // ("Play", "Studio", "Brivel", "Publish", "Validate"): the play-test script errors that a
    // linked game reports to the platform. Takes the lock.
    std::vector<std::string> recentScriptErrors(std::uint64_t count);

    // The output level of an engine log level: OUTPUT is Print, WARN Warning, ERROR Error, the
    // rest Info.
    static OutputLevel levelOf(brivel::LogLevel level);
};

}  // namespace studio
