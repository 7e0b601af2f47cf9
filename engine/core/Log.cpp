#include "core/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace brivel {

namespace {

// Process-wide state. Everything but the sinks is trivially destructible and constant
// initialised, so a line written by a late destructor after gCleanup has run still reaches
// the console safely instead of touching a destroyed object.
constinit std::mutex gMutex;
constinit std::FILE* gFile = nullptr;
// What the open file has taken, and the bound on it (0: none).
constinit std::uint64_t gFileBytes = 0;
constinit std::uint64_t gFileLimit = 0;
constinit bool gFileFull = false;
constinit LogSink* gSink = nullptr;
// A sink replaced from inside itself; applied once the sink returns.
constinit LogSink* gPendingSink = nullptr;
constinit bool gSinkReplacePending = false;
constinit bool gConsole = true;
constinit std::atomic<bool> gVerbose{false};

// At process exit: the sink first, then the file.
struct LogCleanup {
    ~LogCleanup() {
        std::lock_guard lock(gMutex);
        delete gSink;
        gSink = nullptr;
        delete gPendingSink;
        gPendingSink = nullptr;
        if (gFile) {
            std::fclose(gFile);
            gFile = nullptr;
        }
    }
};
LogCleanup gCleanup;

// Set while this thread holds gMutex inside write(), so that a sink that logs (or replaces
// itself) on the same thread neither deadlocks nor recurses into the sink.
thread_local bool tInsideWrite = false;

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Output: return "OUTPUT";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Error: return "ERROR";
    }
    return "?";
}

void emit(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

// Writes to the file and the console; the caller holds the mutex.
void emitLocked(LogLevel level, const std::string& line) {
    if (gFile && !gFileFull) {
        if (gFileLimit != 0 && gFileBytes + line.size() > gFileLimit) {
            // One line says why the file ends here; it may pass the bound by its own length.
            gFileFull = true;
            emit(gFile, "[log file full: later lines are not written to it]\n");
        } else {
            gFileBytes += line.size();
            emit(gFile, line);
        }
    }
    if (gConsole)
        emit(int(level) < int(LogLevel::Warn) ? stdout : stderr, line);
}

std::string buildLine(LogLevel level, std::string_view category, std::string_view message) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    if (millis < 0)
        millis += 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  int(millis));

    const char* name = levelName(level);
    std::string line;
    line.reserve(32 + category.size() + message.size());
    line += stamp;
    line += " [";
    line += name;
    line += "] [";
    line += category;
    line += "] ";
    line += message;
    line += '\n';
    return line;
}

} // namespace

void Log::init(const std::string& path, bool verbose, bool console) {
    std::unique_lock lock(gMutex, std::defer_lock);
    if (!tInsideWrite)
        lock.lock();
    gVerbose.store(verbose, std::memory_order_relaxed);
    gConsole = console;
    // The first file stays in use; a second init does not switch files.
    if (path.empty() || gFile)
        return;
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ignored);
    // Readable by the owner only: log lines may name the user's files and games. Never through a
    // link, which another user may have planted where the file was to be.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);  // an existing file keeps its old mode otherwise
    gFile = ::fdopen(fd, "w");
    if (!gFile)
        ::close(fd);
    gFileBytes = 0;
    gFileFull = false;
}

void Log::setFileLimit(std::uint64_t bytes) {
    std::unique_lock lock(gMutex, std::defer_lock);
    if (!tInsideWrite)
        lock.lock();
    gFileLimit = bytes;
}

void Log::shutdown() {
    std::unique_lock lock(gMutex, std::defer_lock);
    if (!tInsideWrite)
        lock.lock();
    if (!gFile)
        return;
    std::fflush(gFile);
    std::fclose(gFile);
    gFile = nullptr;
}

void Log::writeFromSignalHandler(const char* category, const char* message) {
    auto put = [](int fd, const char* text) {
        std::size_t length = 0;
        while (text[length]) ++length;
        [[maybe_unused]] const ssize_t written = ::write(fd, text, length);
    };
    auto line = [&](int fd) {
        put(fd, "[ERROR] [");
        put(fd, category);
        put(fd, "] ");
        put(fd, message);
        put(fd, "\n");
    };
    // The file's stream is flushed after every line, so its buffer holds nothing to lose.
    if (std::FILE* file = gFile) line(::fileno(file));
    if (gConsole) line(STDERR_FILENO);
}

void Log::setSink(LogSink sink) {
    LogSink* replacement = sink ? new LogSink(std::move(sink)) : nullptr;
    LogSink* old = nullptr;
    {
        std::unique_lock lock(gMutex, std::defer_lock);
        if (tInsideWrite) {
            // Called from inside the running sink: swapping it now would destroy it mid-call.
            old = gPendingSink;
            gPendingSink = replacement;
            gSinkReplacePending = true;
        } else {
            lock.lock();
            old = gSink;
            gSink = replacement;
        }
    }
    delete old;
}

void Log::setVerbose(bool verbose) {
    gVerbose.store(verbose, std::memory_order_relaxed);
}

bool Log::verbose() {
    return gVerbose.load(std::memory_order_relaxed);
}

void Log::write(LogLevel level, std::string_view category, std::string_view message) {
    if (level == LogLevel::Debug && !gVerbose.load(std::memory_order_relaxed))
        return;
    const std::string line = buildLine(level, category, message);

    if (tInsideWrite) {
        // A sink logging on its own thread: the mutex is already ours; the sink is not called again.
        emitLocked(level, line);
        return;
    }

    LogSink* retired = nullptr;
    {
        std::lock_guard lock(gMutex);
        emitLocked(level, line);
        if (gSink) {
            tInsideWrite = true;
            try {
                (*gSink)(level, category, message);
            } catch (...) {
                // A throwing sink must not turn a log call into a failure of its caller.
            }
            tInsideWrite = false;
            if (gSinkReplacePending) {
                retired = gSink;
                gSink = gPendingSink;
                gPendingSink = nullptr;
                gSinkReplacePending = false;
            }
        }
    }
    delete retired;
}

} // namespace brivel
