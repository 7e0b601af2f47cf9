#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace brivel {

enum class LogLevel : int {
    Debug = 0,  // written only in verbose mode
    Info = 1,
    Output = 2, // script output
    Warn = 3,   // console: standard error from here up
    Error = 4,
};

// Receives every written line's level, category and message (without time stamp or level name).
using LogSink = std::function<void(LogLevel level, std::string_view category, std::string_view message)>;

// Told the system's error number when the log file cannot be opened or written.
using LogFileFailure = void (*)(int error);

// What one run of a program writes to its log file at most.
inline constexpr std::uint64_t kProgramLogFileLimit = 64ull * 1024 * 1024;

// The process-wide log: one line per write to the log file, the console and the sink.
// Every member may be called from any thread; lines never interleave. The log never throws; a
// file that cannot be opened leaves it without a file, and only the failure handler hears of it.
class Log {
public:
    // Sets the verbose and console flags; a non-empty path creates its missing parent folders
    // and opens the file truncated, readable by its owner only; a symbolic link there is not
    // followed and leaves the log without a file. Ignored for the file while one is already open.
    static void init(const std::string& path, bool verbose, bool console);
    // Bounds the bytes the log file takes, counted from the init that opened it (0, the default:
    // no bound). The file keeps its head, up to 7/8 of the bound, then one line saying it is full,
    // then the last lines written: up to 1/8 of the bound, cut back to its last 1/16 whenever more
    // would not fit (a line longer than that keeps its start, ending before a UTF-8 character the
    // cut would split). So what follows a flood stays in the file. The marker line may pass the
    // bound by its own length. Every line still reaches the console and the sink.
    static void setFileLimit(std::uint64_t bytes);
    // Sets the function told, once per file, that the file could not be opened or that a write to
    // it failed (a full disk). It runs under the log's lock and must not log; null removes it.
    static void setFileFailureHandler(LogFileFailure handler);
    // Flushes and closes the log file; later lines reach only the console and the sink.
    static void shutdown();
    // Replaces the sink; an empty callable removes it. The sink runs under the log's lock, so
    // lines reach it in file order. It may call the log on its own thread (nested lines reach
    // the file and the console but not the sink again; a replacement takes effect once it
    // returns), but must not wait for another thread that logs. Exceptions it throws are dropped.
    static void setSink(LogSink sink);
    static void setVerbose(bool verbose);
    static bool verbose();
    // Writes "hh:mm:ss.mmm [LEVEL] [category] message". DEBUG lines cost one flag test
    // unless verbose mode is on.
    static void write(LogLevel level, std::string_view category, std::string_view message);
    // For a fatal-signal handler: writes "[ERROR] [category] message" (or at `level`) straight to
    // the log file and, with the console on, to standard error, without the lock or allocation
    // (all it calls is async-signal-safe; the time is UTC and the local offset the last ordinary
    // line found). The sink is not called.
    static void writeFromSignalHandler(const char* category, const char* message, LogLevel level = LogLevel::Error);
    // For a forked copy of the process, before it logs: from now on every line is written as
    // writeFromSignalHandler writes it, with its own level, never through the lock or the sink,
    // which a thread of the process may have held at the fork and which stay held in the copy.
    static void beginForkedCopy();
    // The process ends at once from here on: the lines written without the lock (a signal
    // handler's, a forked copy's) are its last, and no ordinary line follows them into the file,
    // whose tail, once the file is full, would cut them. Waits up to a fifth of a second for an
    // ordinary line already being written. Not for a signal handler, nor a thread inside a sink.
    static void beginLastLines();
};

} // namespace brivel
