// Requests to end a program: noted for its main loop, a signal it was started with ignored left
// ignored, a repeated request waiting for the orderly end and ending only a stuck program (at once,
// or when the grace is over), one signal ending a program that never acts on it or whose orderly
// end runs past its limit, and the unsaved work kept by a forked copy first. Each case runs in a
// process of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "platform/ForkedCopy.h"
#include "platform/TerminationSignals.h"
#include "platform_temp_dir.h"
#include "support/Checkers.h"

namespace brivel {
namespace {

// Runs `body` in a child process and returns its wait status; the body's result is the exit code.
int inChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

bool ignored(int signalNumber) {
    struct sigaction action {};
    sigaction(signalNumber, nullptr, &action);
    return action.sa_handler == SIG_IGN;
}

volatile sig_atomic_t gOwnHandlerRuns = 0;
void ownHandler(int) { gOwnHandlerRuns = gOwnHandlerRuns + 1; }

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

TEST(TerminationSignals, TheFirstIsNotedAndAnotherHangUpChangesNothing) {
    for (const int signalNumber : kSignals) {
        const int status = inChild([signalNumber] {
            installTerminationHandler("Test");
            if (terminationSignal() != 0) return 10;
            raise(signalNumber);
            if (terminationSignal() != signalNumber) return 11;
            // A closed terminal may hang up again: neither an end nor a new signal.
            raise(SIGHUP);
            return terminationSignal() == signalNumber ? 0 : 12;
        });
        ASSERT_TRUE(WIFEXITED(status)) << signalNumber << " " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << signalNumber;
    }
}

// What a table row's child does, in order.
enum class Step {
    First,    // raises the first signal
    Further,  // raises SIGTERM or SIGINT after it
    Begin,    // begins the orderly end
    Pause,    // waits a while (each table says how long)
    Hold,     // waits 20 seconds: a pass of the main loop that does not end
    Kept,     // the orderly end has written its copy
    Copying,  // waits until a forked copy has begun to keep the unsaved work
};

// Which signal ends the row's child at once.
enum class Ending {
    None,       // none: the program goes on to its own end
    ByFurther,  // the further signal
    ByFirst,    // the first
};

std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The log line the handler writes for `signalNumber`.
std::string signalLine(int signalNumber, bool again, const std::string& rest) {
    return "Signal " + std::to_string(signalNumber) + (again ? " again: " : ": ") + rest;
}

// The same with its level and category: a further signal that waits is a warning, an end an error.
std::string signalLineAtLevel(int signalNumber, bool again, const std::string& rest) {
    const char* level = rest.starts_with("waiting") ? "[WARN]" : "[ERROR]";
    return std::string(level) + " [Test] " + signalLine(signalNumber, again, rest);
}

TEST(TerminationSignals, ASecondTermOrIntWaitsForTheOrderlyEndAndEndsOnlyAStuckProgramAtOnce) {
    struct Row {
        const char* what;
        int graceSeconds;
        int limitSeconds;
        int unansweredSeconds;
        std::vector<Step> steps;
        Ending ending;
        const char* logged;  // the line of the ending signal, or of the last one raised, after
                             // "Signal NN [again]: "; or null
    };
    using enum Step;
    constexpr int kLimit = kOrderlyEndLimitSeconds;
    constexpr int kUnanswered = kUnansweredSignalLimitSeconds;
    const std::string waiting = "waiting for the orderly end";
    const std::string waitingToBegin = "waiting for the orderly end to begin until the grace is over";
    const std::string tooLong = "the orderly end took too long, ending at once";
    const std::string notActedOn = "the first was not acted on in time, ending at once";
    const std::string unanswered = "not acted on in time, ending at once";
    const Row rows[] = {
        {"at once after the first, before the program acts on it", kTerminationGraceSeconds, kLimit, kUnanswered,
         {First, Further}, Ending::None, waitingToBegin.c_str()},
        {"within the grace, the program never acting on the first", 1, kLimit, kUnanswered, {First, Further, Hold},
         Ending::ByFurther, notActedOn.c_str()},
        {"within the grace, the orderly end begun before the grace is over", 1, kLimit, kUnanswered,
         {First, Further, Begin, Pause}, Ending::None, waitingToBegin.c_str()},
        {"while the orderly end is under way", kTerminationGraceSeconds, kLimit, kUnanswered, {First, Begin, Further},
         Ending::None, waiting.c_str()},
        {"while the orderly end is under way, long after the first", 0, kLimit, kUnanswered, {First, Begin, Further},
         Ending::None, waiting.c_str()},
        {"long after the first, the orderly end never begun", 0, kLimit, kUnanswered, {First, Further, Hold},
         Ending::ByFurther, "ending at once"},
        {"the orderly end never begun: its limit does not shorten the grace", kTerminationGraceSeconds, 0, kUnanswered,
         {First, Further}, Ending::None, waitingToBegin.c_str()},
        {"the first alone, the program never acting on it", kTerminationGraceSeconds, kLimit, 1, {First, Hold},
         Ending::ByFirst, unanswered.c_str()},
        {"the first alone, the orderly end begun within its limit", kTerminationGraceSeconds, kLimit, 1,
         {First, Begin, Pause, Pause}, Ending::None, nullptr},
        {"the orderly end begun on a signal, past its limit", kTerminationGraceSeconds, 0, kUnanswered,
         {First, Begin, Hold}, Ending::ByFirst, tooLong.c_str()},
        {"the orderly end begun on a signal, a further one waiting for it past its limit", kTerminationGraceSeconds, 2,
         kUnanswered, {First, Begin, Further, Hold}, Ending::ByFurther, tooLong.c_str()},
        {"the orderly end begun with no signal, the first within its limit", kTerminationGraceSeconds, kLimit,
         kUnanswered, {Begin, First}, Ending::None, nullptr},
        {"the orderly end begun with no signal, the first and a further within its limit", kTerminationGraceSeconds,
         kLimit, kUnanswered, {Begin, First, Further}, Ending::None, waiting.c_str()},
        {"the orderly end begun with no signal, the first past its limit", kTerminationGraceSeconds, 0, kUnanswered,
         {Begin, First, Hold}, Ending::ByFirst, tooLong.c_str()},
    };
    // The children run side by side, so the rows that wait take their seconds once.
    struct Child {
        const Row* row;
        int first;
        int second;
        std::filesystem::path log;
        pid_t pid;
    };
    const brivel::test::TempDir folder;
    std::vector<Child> children;
    for (const Row& row : rows) {
        for (const int first : kSignals) {
            for (const int second : {SIGTERM, SIGINT}) {
                Child child{&row, first, second, folder.path() / (std::to_string(children.size()) + ".log"), 0};
                child.pid = fork();
                if (child.pid == 0) {
                    Log::init(child.log.string(), false, false);
                    installTerminationHandler("Test", row.graceSeconds, row.limitSeconds, row.unansweredSeconds);
                    for (const Step step : row.steps) {
                        switch (step) {
                        case First: raise(first); break;
                        case Further: raise(second); break;
                        case Begin: beginOrderlyEnd(); break;
                        case Pause: std::this_thread::sleep_for(std::chrono::milliseconds(1600)); break;
                        case Hold: std::this_thread::sleep_for(std::chrono::seconds(20)); break;
                        case Kept: orderlyEndKept(); break;
                        case Copying: break;  // nothing is kept in these rows
                        }
                    }
                    // Still the first: the program ends by it, once its work is kept.
                    _exit(terminationSignal() == first ? 0 : 20);
                }
                children.push_back(child);
            }
        }
    }
    for (const Child& child : children) {
        const Row& row = *child.row;
        SCOPED_TRACE(std::string(row.what) + ": " + std::to_string(child.first) + " then " +
                     std::to_string(child.second));
        // Every child is waited for, whatever the rows before it showed.
        int status = 0;
        EXPECT_EQ(waitpid(child.pid, &status, 0), child.pid);
        const std::string log = readText(child.log);
        const bool byFirst = row.ending == Ending::ByFirst;
        if (row.ending == Ending::None) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << log;
            EXPECT_EQ(log.find("ending at once"), std::string::npos) << log;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == (byFirst ? child.first : child.second))
                << status << "\n" << log;
        }
        if (row.logged != nullptr) {
            const std::string line = byFirst ? signalLineAtLevel(child.first, false, row.logged)
                                             : signalLineAtLevel(child.second, true, row.logged);
            EXPECT_NE(log.find(line + "\n"), std::string::npos) << line << "\n" << log;
        } else {
            EXPECT_EQ(log, "");
        }
    }
}

TEST(TerminationSignals, OneSignalEndsAProgramWhenItsLimitIsOverAndNoSooner) {
    struct Row {
        const char* what;
        int limitSeconds;
        int unansweredSeconds;
        std::vector<Step> steps;  // Pause here waits 3 seconds
        double endsAfter;         // seconds after the child started
    };
    using enum Step;
    const Row rows[] = {
        {"never acted on", kOrderlyEndLimitSeconds, 2, {First, Hold}, 2},
        {"an orderly end begun on the signal that never ends", 2, kUnansweredSignalLimitSeconds, {First, Begin, Hold},
         2},
        // Counted from the orderly end's start, 3 seconds before the signal: 4, not 7, seconds in.
        {"an orderly end begun with no signal that never ends", 4, kUnansweredSignalLimitSeconds,
         {Begin, Pause, First, Hold}, 4},
        {"an orderly end whose copy is written, and then never ends", 2, kUnansweredSignalLimitSeconds,
         {First, Begin, Kept, Hold}, 2},
    };
    struct Child {
        const Row* row = nullptr;
        int signalNumber = 0;
        std::filesystem::path log;
        pid_t pid = 0;
        std::chrono::steady_clock::time_point started;
        std::chrono::steady_clock::time_point ended;
        int status = 0;
    };
    const brivel::test::TempDir folder;
    std::vector<Child> children;
    for (const Row& row : rows) {
        for (const int signalNumber : kSignals) {
            Child child;
            child.row = &row;
            child.signalNumber = signalNumber;
            child.log = folder.path() / (std::to_string(children.size()) + ".log");
            child.started = std::chrono::steady_clock::now();
            child.pid = fork();
            if (child.pid == 0) {
                Log::init(child.log.string(), false, false);
                installTerminationHandler("Test", kTerminationGraceSeconds, row.limitSeconds, row.unansweredSeconds);
                for (const Step step : row.steps) {
                    switch (step) {
                    case First: raise(signalNumber); break;
                    case Begin: beginOrderlyEnd(); break;
                    case Pause: std::this_thread::sleep_for(std::chrono::seconds(3)); break;
                    case Hold: std::this_thread::sleep_for(std::chrono::seconds(30)); break;
                    case Kept: orderlyEndKept(); break;
                    case Further:
                    case Copying: break;
                    }
                }
                _exit(0);
            }
            children.push_back(child);
        }
    }
    // Each end is seen within a few milliseconds.
    for (std::size_t left = children.size(); left > 0;) {
        for (Child& child : children) {
            if (child.ended != std::chrono::steady_clock::time_point{}) continue;
            if (waitpid(child.pid, &child.status, WNOHANG) != child.pid) continue;
            child.ended = std::chrono::steady_clock::now();
            --left;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const Child& child : children) {
        SCOPED_TRACE(std::string(child.row->what) + ": " + std::to_string(child.signalNumber));
        const std::string log = readText(child.log);
        EXPECT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == child.signalNumber)
            << child.status << "\n" << log;
        const double seconds = std::chrono::duration<double>(child.ended - child.started).count();
        EXPECT_GE(seconds, child.row->endsAfter) << log;
        // Room for a busy machine, and well short of what counting from elsewhere would give.
        EXPECT_LT(seconds, child.row->endsAfter + 2.5) << log;
        EXPECT_NE(log.find("Signal " + std::to_string(child.signalNumber) + ": "), std::string::npos) << log;
    }
}

// What the rows below keep: a file of their own, written by the forked copy of the process.
std::filesystem::path gKeptFile;
bool gUnsaved = true;
enum class Keeping { Moment, HalfASecond, Forever, WorkThenForever };
Keeping gKeeping = Keeping::Moment;
bool unsavedWork() { return gUnsaved; }
std::filesystem::path copyingFile() { return std::filesystem::path(gKeptFile) += ".copying"; }
bool keepUnsavedWork() {
    std::ofstream(copyingFile()) << getpid();
    // The work written, then stopped before its record, as a copy cut short there is.
    if (gKeeping == Keeping::WorkThenForever) forkedCopyWrote(kCopyWroteWork);
    while (gKeeping == Keeping::Forever || gKeeping == Keeping::WorkThenForever) pause();
    if (gKeeping == Keeping::HalfASecond) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::ofstream(gKeptFile) << "kept by " << getpid();
    return true;
}

TEST(TerminationSignals, AnEndAtOnceHasAForkedCopyKeepTheUnsavedWorkFirstButNeverCutsTheOrderlyEndsCopyShort) {
    struct Row {
        const char* what;
        int graceSeconds;
        int limitSeconds;
        bool unsaved;
        Keeping keeping;  // how long the forked copy takes
        std::vector<Step> steps;
        bool endsBySignal;   // by SIGTERM; else the program's own end
        bool kept;           // by a forked copy
        bool orderlyCopy;    // the orderly end's copy, written after the signal
        bool again;          // the line below is a further signal's
        const char* logged;  // a line the log holds, after "Signal 15 [again]: "
        int unansweredSeconds = kUnansweredSignalLimitSeconds;
    };
    using enum Step;
    constexpr Keeping kMoment = Keeping::Moment;
    constexpr int kLimit = kOrderlyEndLimitSeconds;
    const Row rows[] = {
        {"the grace over, the program never acting on the first", 1, kLimit, true, kMoment, {First, Further, Hold},
         true, true, false, true, "unsaved work kept, ending"},
        {"long after the first, the orderly end never begun", 0, kLimit, true, kMoment, {First, Further, Hold}, true,
         true, false, true, "unsaved work kept, ending"},
        {"one signal, the program never acting on it", kTerminationGraceSeconds, kLimit, true, kMoment, {First, Hold},
         true, true, false, false, "unsaved work kept, ending", 1},
        {"nothing unsaved", 0, kLimit, false, kMoment, {First, Further, Hold}, true, false, false, true,
         "ending at once"},
        {"a copy that does not end", 0, kLimit, true, Keeping::Forever, {First, Further, Hold}, true, false, false,
         true, "the unsaved work could not be kept, ending"},
        {"a copy ended between the work and its record", 0, kLimit, true, Keeping::WorkThenForever,
         {First, Further, Hold}, true, false, false, true, "unsaved work kept without its record, ending"},
        {"the orderly end begun while a forked copy keeps the work", 1, kLimit, true, Keeping::HalfASecond,
         {First, Further, Copying, Begin, Kept}, true, true, false, true, "unsaved work kept, ending"},
        {"the orderly end begun within the grace", 1, kLimit, true, kMoment, {First, Further, Begin, Pause, Pause, Kept},
         false, false, true, true, "waiting for the orderly end to begin until the grace is over"},
        {"past the limit while the orderly end writes its copy", kTerminationGraceSeconds, 0, true, kMoment,
         {First, Begin, Pause, Kept, Hold}, true, false, true, false,
         "the orderly end took too long, ending once its copy is written"},
    };
    struct Child {
        const Row* row;
        std::filesystem::path log;
        pid_t pid;
    };
    const brivel::test::TempDir folder;
    std::vector<Child> children;
    for (const Row& row : rows) {
        const std::filesystem::path base = folder.path() / std::to_string(children.size());
        Child child{&row, std::filesystem::path(base) += ".log", 0};
        child.pid = fork();
        if (child.pid == 0) {
            Log::init(child.log.string(), false, false);
            gKeptFile = std::filesystem::path(base) += ".kept";
            gUnsaved = row.unsaved;
            gKeeping = row.keeping;
            // Long enough that a busy machine does not end a copy the row waits for.
            keepBeforeEndingAtOnce(KeepBeforeEnd{unsavedWork, keepUnsavedWork, 3});
            installTerminationHandler("Test", row.graceSeconds, row.limitSeconds, row.unansweredSeconds);
            for (const Step step : row.steps) {
                switch (step) {
                case First: raise(SIGTERM); break;
                case Further: raise(SIGTERM); break;
                case Begin: beginOrderlyEnd(); break;
                case Pause: std::this_thread::sleep_for(std::chrono::milliseconds(600)); break;
                case Hold: std::this_thread::sleep_for(std::chrono::seconds(20)); break;
                case Kept:
                    std::ofstream(std::filesystem::path(base) += ".copy") << "written";
                    orderlyEndKept();
                    break;
                case Copying:
                    for (int tries = 0; tries < 2000 && !std::filesystem::exists(copyingFile()); ++tries) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    break;
                }
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (std::size_t index = 0; index < children.size(); ++index) {
        const Child& child = children[index];
        const Row& row = *child.row;
        SCOPED_TRACE(row.what);
        int status = 0;
        EXPECT_EQ(waitpid(child.pid, &status, 0), child.pid);
        const std::string log = readText(child.log);
        const std::filesystem::path base = folder.path() / std::to_string(index);
        if (row.endsBySignal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << "\n" << log;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << log;
        }
        // Written by a copy of the process, not by the process itself.
        const std::string kept = readText(std::filesystem::path(base) += ".kept");
        EXPECT_EQ(!kept.empty(), row.kept) << log;
        if (!kept.empty()) {
            EXPECT_NE(kept, "kept by " + std::to_string(child.pid));
        }
        EXPECT_EQ(std::filesystem::exists(std::filesystem::path(base) += ".copy"), row.orderlyCopy) << log;
        EXPECT_NE(log.find(signalLineAtLevel(SIGTERM, row.again, row.logged) + "\n"), std::string::npos) << log;
    }
}

// What a save does in the copy that keeps the work: allocates blocks the heap's lock guards, starts
// a thread that allocates too, logs and writes a file.
bool keepLikeASave() {
    std::vector<std::string> blocks;
    for (int block = 0; block < 64; ++block) blocks.emplace_back(std::size_t(20000 + block * 1000), 'x');
    std::size_t total = 0;
    std::thread beside([&total] {
        std::vector<std::vector<char>> more;
        for (int block = 0; block < 64; ++block) more.emplace_back(std::size_t(30000 + block * 500));
        for (const auto& block : more) total += block.size();
    });
    beside.join();
    Log::write(LogLevel::Info, "Test", "keeping " + std::to_string(blocks.size() + total));
    std::ofstream(gKeptFile) << "kept by " << getpid();
    return true;
}

TEST(TerminationSignals, AnEndAtOnceKeepsTheWorkOfAProgramWhoseMainThreadAllocatesAllTheTime) {
    // A signal from outside lands on the main thread, most often inside the allocator: the copy must
    // still have a heap it can use.
    if (brivel::test::kAddressChecker) {
        // The checker's own allocator takes no locks around fork(), as glibc's does: a copy forked
        // while another thread allocates can wait for ever on a lock that thread held.
        GTEST_SKIP() << "the address checker's allocator is not fork-safe";
    }
    constexpr int kRuns = 10;
    struct Child {
        std::filesystem::path base;
        pid_t pid = 0;
    };
    const brivel::test::TempDir folder;
    std::vector<Child> children;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    for (int run = 0; run < kRuns; ++run) {
        Child child{folder.path() / std::to_string(run)};
        child.pid = fork();
        if (child.pid == 0) {
            ::close(ready[0]);
            Log::init((std::filesystem::path(child.base) += ".log").string(), false, false);
            gKeptFile = std::filesystem::path(child.base) += ".kept";
            keepBeforeEndingAtOnce(KeepBeforeEnd{nullptr, keepLikeASave, 8});
            installTerminationHandler("Test", 1);
            [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
            ::close(ready[1]);
            // Blocks of sizes the heap's lock guards, allocated and freed for ever.
            std::vector<void*> held(32, nullptr);
            for (unsigned long turn = 0;; ++turn) {
                void*& slot = held[turn % held.size()];
                std::free(slot);
                slot = std::malloc(2048 + (turn * 7919) % 60000);
                if (slot != nullptr) static_cast<volatile char*>(slot)[0] = 1;
            }
        }
        children.push_back(child);
    }
    ::close(ready[1]);
    for (int run = 0; run < kRuns; ++run) {
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    }
    ::close(ready[0]);
    for (const Child& child : children) ::kill(child.pid, SIGTERM);
    // The further signal past the grace ends each at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (const Child& child : children) ::kill(child.pid, SIGTERM);
    int kept = 0;
    for (const Child& child : children) {
        int status = 0;
        EXPECT_EQ(waitpid(child.pid, &status, 0), child.pid);
        const std::string log = readText(std::filesystem::path(child.base) += ".log");
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << "\n" << log;
        const std::string copy = readText(std::filesystem::path(child.base) += ".kept");
        EXPECT_TRUE(copy.starts_with("kept by ")) << log;
        EXPECT_NE(log.find("Signal 15 again: unsaved work kept, ending\n"), std::string::npos) << log;
        // The copy logged, without the lock another thread may have held at the fork.
        EXPECT_NE(log.find("[INFO] [Test] keeping "), std::string::npos) << log;
        kept += copy.starts_with("kept by ") ? 1 : 0;
    }
    std::printf("kept %d of %d\n", kept, kRuns);
}

TEST(TerminationSignals, RestoringForgetsTheOrderlyEnd) {
    const int status = inChild([] {
        installTerminationHandler("Test", 0);
        raise(SIGTERM);
        beginOrderlyEnd();
        restoreTerminationActions();
        // Taken again, the program has begun no orderly end: a stuck one is ended at once.
        installTerminationHandler("Test", 0);
        raise(SIGHUP);
        raise(SIGINT);
        std::this_thread::sleep_for(std::chrono::seconds(20));
        return 50;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

TEST(TerminationSignals, ASignalIgnoredAtTheStartStaysIgnored) {
    for (const int signalNumber : kSignals) {
        const int status = inChild([signalNumber] {
            ::signal(signalNumber, SIG_IGN);
            installTerminationHandler("Test");
            if (!ignored(signalNumber)) return 30;
            raise(signalNumber);
            raise(signalNumber);
            if (terminationSignal() != 0) return 31;
            // The others are still taken.
            const int other = signalNumber == SIGTERM ? SIGINT : SIGTERM;
            raise(other);
            if (terminationSignal() != other) return 32;
            restoreTerminationActions();
            return ignored(signalNumber) ? 0 : 33;
        });
        ASSERT_TRUE(WIFEXITED(status)) << signalNumber << " " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << signalNumber;
    }
}

TEST(TerminationSignals, RestoringGivesBackTheActionFromBefore) {
    const int status = inChild([] {
        ::signal(SIGINT, ownHandler);
        installTerminationHandler("Test");
        // Taking the signals twice keeps the first action from before.
        installTerminationHandler("Test");
        raise(SIGINT);
        if (gOwnHandlerRuns != 0 || terminationSignal() != SIGINT) return 40;
        restoreTerminationActions();
        if (terminationSignal() != 0) return 41;
        raise(SIGINT);
        if (gOwnHandlerRuns != 1) return 42;
        // SIGTERM had its default action: raised again, it ends the process.
        raise(SIGTERM);
        return 43;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace brivel
