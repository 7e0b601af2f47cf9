#include "core/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "core/Utf8.h"

namespace brivel {

namespace {

// Process-wide state. Everything but the sinks is trivially destructible and constant
// initialised, so a line written by a late destructor after gCleanup has run still reaches
// the console safely instead of touching a destroyed object.
constinit std::mutex gMutex;
// The log file's descriptor; lines are written to it whole, one write each, so nothing waits in
// a buffer when the process dies.
constinit int gFd = -1;
// What the open file holds, and the bound on it (0: none). Once the head is full, the marker line
// follows it and the tail, from gTailStart on, keeps only the last lines.
constinit std::uint64_t gFileBytes = 0;
constinit std::uint64_t gFileLimit = 0;
constinit bool gFileFull = false;
constinit std::uint64_t gTailStart = 0;
// Told once per file when it cannot be opened or written.
constinit LogFileFailure gFailureHandler = nullptr;
constinit bool gFailureReported = false;
constinit LogSink* gSink = nullptr;
// A sink replaced from inside itself; applied once the sink returns.
constinit LogSink* gPendingSink = nullptr;
constinit bool gSinkReplacePending = false;
constinit bool gConsole = true;
constinit std::atomic<bool> gVerbose{false};
// Set in a forked copy of the process (beginForkedCopy): a lock another thread held at the fork
// stays held there, so lines go out without gMutex.
constinit std::atomic<bool> gForkedCopy{false};
// Set once the process ends at once (beginLastLines): ordinary lines no longer reach the file.
constinit std::atomic<bool> gLastLines{false};

// At process exit: the sink first, then the file.
struct LogCleanup {
    ~LogCleanup() {
        std::lock_guard lock(gMutex);
        delete gSink;
        gSink = nullptr;
        delete gPendingSink;
        gPendingSink = nullptr;
        if (gFd >= 0) {
            ::close(gFd);
            gFd = -1;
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

constexpr std::string_view kFullLine = "[log file full: from here on only the last lines are kept]\n";

void emit(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

// The first failure of the open file goes to the failure handler; the caller holds the mutex.
void reportFileFailure(int error) {
    if (gFailureReported) return;
    gFailureReported = true;
    if (gFailureHandler) gFailureHandler(error);
}

// Writes all of `bytes` at the file's offset; false (with errno) when the file refuses them.
bool writeAll(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(gFd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        gFileBytes += static_cast<std::uint64_t>(written);
    }
    return true;
}

void writeToFile(std::string_view text) {
    if (!writeAll(text.data(), text.size())) reportFileFailure(errno);
}

// The tail's budget: the last lines kept after a flood. The tail region holds up to twice as much
// before it is cut back, so the head keeps the rest of the bound.
std::uint64_t tailBudget() { return gFileLimit / 16; }

// Cuts the tail region back to its last whole lines within the budget.
void compactTail() {
    const std::uint64_t budget = tailBudget();
    const std::uint64_t region = gFileBytes - gTailStart;
    if (region <= budget) return;
    // One byte more than the budget, to see whether the kept part starts a line.
    std::string kept(static_cast<std::size_t>(budget + 1), '\0');
    const off_t from = static_cast<off_t>(gFileBytes - budget - 1);
    std::size_t got = 0;
    while (got < kept.size()) {
        const ssize_t n = ::pread(gFd, kept.data() + got, kept.size() - got, from + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    kept.resize(got);
    const std::size_t newline = kept.find('\n');
    kept.erase(0, newline == std::string::npos ? kept.size() : newline + 1);
    // The kept lines first, then the cut: a crash in between leaves lines twice, never none.
    std::size_t done = 0;
    while (done < kept.size()) {
        const ssize_t n = ::pwrite(gFd, kept.data() + done, kept.size() - done,
                                   static_cast<off_t>(gTailStart + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    gFileBytes = gTailStart + done;
    if (::ftruncate(gFd, static_cast<off_t>(gFileBytes)) != 0 ||
        ::lseek(gFd, static_cast<off_t>(gFileBytes), SEEK_SET) < 0)
        reportFileFailure(errno);
}

// A line for the file under the bound: whole lines into the head; past it, one line saying so,
// then the tail, which is cut back to its last lines whenever it outgrows twice its budget.
void emitToBoundedFile(const std::string& line) {
    if (gFileLimit == 0) {
        writeToFile(line);
        return;
    }
    const std::uint64_t budget = tailBudget();
    if (!gFileFull) {
        if (gFileBytes + line.size() <= gFileLimit - 2 * budget) {
            writeToFile(line);
            return;
        }
        // The marker may pass the bound by its own length.
        gFileFull = true;
        writeToFile(kFullLine);
        gTailStart = gFileBytes;
    }
    if (budget == 0) return;
    std::string_view text = line;
    std::string cut;
    if (text.size() > budget) {
        // A line longer than the whole tail keeps its start, whole characters only.
        cut.assign(text.substr(0, utf8CutLength(text, static_cast<std::size_t>(budget - 1))));
        cut += '\n';
        text = cut;
    }
    if (gFileBytes - gTailStart + text.size() > 2 * budget) compactTail();
    writeToFile(text);
}

// Writes to the file and the console; the caller holds the mutex.
void emitLocked(LogLevel level, const std::string& line) {
    if (gFd >= 0 && !gLastLines.load()) emitToBoundedFile(line);
    if (gConsole)
        emit(int(level) < int(LogLevel::Warn) ? stdout : stderr, line);
}

// The local time's offset from UTC, as the last line with a time stamp found it, for the lines
// written without the lock, where the time zone cannot be read.
constinit std::atomic<long> gUtcOffsetSeconds{0};

std::string buildLine(LogLevel level, std::string_view category, std::string_view message) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    if (millis < 0)
        millis += 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    gUtcOffsetSeconds.store(local.tm_gmtoff, std::memory_order_relaxed);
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

// "HH:MM:SS.mmm [LEVEL] [category] message" to the log file and, with the console on, to standard
// error, in one write each while it fits a buffer on the stack: no lock or allocation, and only
// async-signal-safe calls (the local time is UTC and the offset the last stamped line found).
void writeUnlocked(std::string_view level, std::string_view category, std::string_view message) {
    char line[1024];
    std::size_t length = 0;
    const auto flush = [&] {
        for (const int fd : {gFd, gConsole ? STDERR_FILENO : -1}) {
            if (fd < 0) continue;
            [[maybe_unused]] const ssize_t written = ::write(fd, line, length);
        }
        length = 0;
    };
    const auto put = [&](std::string_view text) {
        for (const char c : text) {
            if (length == sizeof line) flush();
            line[length++] = c;
        }
    };
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long day = 24 * 60 * 60;
    const long long seconds =
        ((static_cast<long long>(now.tv_sec) + gUtcOffsetSeconds.load(std::memory_order_relaxed)) % day + day) % day;
    const long long fields[] = {seconds / 3600, seconds / 60 % 60, seconds % 60, now.tv_nsec / 1000000};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) put(i < 3 ? ":" : ".");
        if (i == 3) line[length++] = static_cast<char>('0' + fields[i] / 100);
        line[length++] = static_cast<char>('0' + fields[i] / 10 % 10);
        line[length++] = static_cast<char>('0' + fields[i] % 10);
    }
    put(" [");
    put(level);
    put("] [");
    put(category);
    put("] ");
    put(message);
    put("\n");
    flush();
}

} // namespace

void Log::init(const std::string& path, bool verbose, bool console) {
    std::unique_lock lock(gMutex, std::defer_lock);
    if (!tInsideWrite)
        lock.lock();
    gVerbose.store(verbose, std::memory_order_relaxed);
    gConsole = console;
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    gUtcOffsetSeconds.store(local.tm_gmtoff, std::memory_order_relaxed);
    // The first file stays in use; a second init does not switch files.
    if (path.empty() || gFd >= 0)
        return;
    gFileBytes = 0;
    gFileFull = false;
    gTailStart = 0;
    gFailureReported = false;
    gLastLines = false;
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ignored);
    // Readable by the owner only: log lines may name the user's files and games. Never through a
    // link, which another user may have planted where the file was to be. Read too, to cut back
    // the tail of a full file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        reportFileFailure(errno);
        return;
    }
    ::fchmod(fd, 0600);  // an existing file keeps its old mode otherwise
    gFd = fd;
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
    if (gFd < 0)
        return;
    ::close(gFd);
    gFd = -1;
}

void Log::setFileFailureHandler(LogFileFailure handler) {
    std::unique_lock lock(gMutex, std::defer_lock);
    if (!tInsideWrite)
        lock.lock();
    gFailureHandler = handler;
}

void Log::writeFromSignalHandler(const char* category, const char* message, LogLevel level) {
    // Lines reach the file unbuffered, so there is nothing to lose in a buffer.
    writeUnlocked(levelName(level), category, message);
}

void Log::beginForkedCopy() { gForkedCopy.store(true, std::memory_order_relaxed); }

void Log::beginLastLines() {
    gLastLines.store(true);
    // An ordinary line already under way (a cut of the tail with it) is written whole first.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
        if (gMutex.try_lock()) {
            gMutex.unlock();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
    if (gForkedCopy.load(std::memory_order_relaxed)) {
        writeUnlocked(levelName(level), category, message);
        return;
    }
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
