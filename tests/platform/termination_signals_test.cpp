// Requests to end a program: noted for its main loop, a signal it was started with ignored left
// ignored, a repeated request waiting for the orderly end and ending only a stuck program (at once,
// or when the grace is over), or an orderly end past its limit, at once. Each case runs in a process of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "platform/TerminationSignals.h"
#include "platform_temp_dir.h"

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
    None,              // none: the program goes on to its own end
    ByFurther,         // the further signal
    ByFirstTermOrInt,  // the first, unless it is a hang-up; then the further one
};

std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The log line the handler writes for `signalNumber`.
std::string signalLine(int signalNumber, bool again, const std::string& rest) {
    return "Signal " + std::to_string(signalNumber) + (again ? " again: " : ": ") + rest;
}

TEST(TerminationSignals, ASecondTermOrIntWaitsForTheOrderlyEndAndEndsOnlyAStuckProgramAtOnce) {
    struct Row {
        const char* what;
        int graceSeconds;
        int limitSeconds;
        std::vector<Step> steps;
        Ending ending;
        const char* logged;  // the line of the last signal raised, after "Signal NN [again]: "; or null
    };
    using enum Step;
    const std::string waiting = "waiting for the orderly end";
    const std::string tooLong = "the orderly end took too long, ending at once";
    const std::string notActedOn = "the first was not acted on in time, ending at once";
    const Row rows[] = {
        {"at once after the first, before the program acts on it", kTerminationGraceSeconds, kOrderlyEndLimitSeconds,
         {First, Further}, Ending::None, waiting.c_str()},
        {"within the grace, the program never acting on the first", 1, kOrderlyEndLimitSeconds,
         {First, Further, Hold}, Ending::ByFurther, notActedOn.c_str()},
        {"within the grace, the orderly end begun before the grace is over", 1, kOrderlyEndLimitSeconds,
         {First, Further, Begin, Pause}, Ending::None, waiting.c_str()},
        {"while the orderly end is under way", kTerminationGraceSeconds, kOrderlyEndLimitSeconds,
         {First, Begin, Further}, Ending::None, waiting.c_str()},
        {"while the orderly end is under way, long after the first", 0, kOrderlyEndLimitSeconds,
         {First, Begin, Further}, Ending::None, waiting.c_str()},
        {"long after the first, the orderly end never begun", 0, kOrderlyEndLimitSeconds, {First, Further},
         Ending::ByFurther, "ending at once"},
        {"the orderly end never begun: its limit does not shorten the grace", kTerminationGraceSeconds, 0,
         {First, Further}, Ending::None, waiting.c_str()},
        {"the orderly end begun on a signal, past its limit", kTerminationGraceSeconds, 0, {First, Begin, Further},
         Ending::ByFurther, tooLong.c_str()},
        {"the orderly end begun on a signal, its limit counted from that signal", kTerminationGraceSeconds, 3,
         {First, Pause, Begin, Pause, Further}, Ending::ByFurther, tooLong.c_str()},
        {"the orderly end begun with no signal, the first within its limit", kTerminationGraceSeconds,
         kOrderlyEndLimitSeconds, {Begin, First}, Ending::None, nullptr},
        {"the orderly end begun with no signal, the first and a further within its limit", kTerminationGraceSeconds,
         kOrderlyEndLimitSeconds, {Begin, First, Further}, Ending::None, waiting.c_str()},
        {"the orderly end begun with no signal, the first past its limit", kTerminationGraceSeconds, 0,
         {Begin, First, Further}, Ending::ByFirstTermOrInt, tooLong.c_str()},
        {"the orderly end begun with no signal, its limit counted from its start", kTerminationGraceSeconds, 3,
         {Begin, Pause, First, Pause, Further}, Ending::ByFurther, tooLong.c_str()},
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
                    installTerminationHandler("Test", row.graceSeconds, row.limitSeconds);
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
        const bool byFirst = row.ending == Ending::ByFirstTermOrInt && child.first != SIGHUP;
        if (row.ending == Ending::None) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << log;
            EXPECT_EQ(log.find("ending at once"), std::string::npos) << log;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == (byFirst ? child.first : child.second))
                << status << "\n" << log;
        }
        if (row.logged != nullptr) {
            const std::string line = byFirst ? signalLine(child.first, false, row.logged)
                                             : signalLine(child.second, true, row.logged);
            EXPECT_NE(log.find(line + "\n"), std::string::npos) << line << "\n" << log;
        } else {
            EXPECT_EQ(log, "");
        }
    }
}

// What the rows below keep: a file of their own, written by the forked copy of the process.
std::filesystem::path gKeptFile;
bool gUnsaved = true;
enum class Keeping { Moment, HalfASecond, Forever };
Keeping gKeeping = Keeping::Moment;
bool unsavedWork() { return gUnsaved; }
std::filesystem::path copyingFile() { return std::filesystem::path(gKeptFile) += ".copying"; }
bool keepUnsavedWork() {
    std::ofstream(copyingFile()) << getpid();
    while (gKeeping == Keeping::Forever) pause();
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
        bool endsBySignal;    // by the further signal; else the program's own end
        bool kept;            // by a forked copy
        bool orderlyCopy;     // the orderly end's copy, written after the further signal
        const char* logged;   // a line the log holds, after "Signal NN again: "
    };
    using enum Step;
    constexpr Keeping kMoment = Keeping::Moment;
    const Row rows[] = {
        {"the grace over, the program never acting on the first", 1, kOrderlyEndLimitSeconds, true, kMoment,
         {First, Further, Hold}, true, true, false, "unsaved work kept, ending"},
        {"long after the first, the orderly end never begun", 0, kOrderlyEndLimitSeconds, true, kMoment,
         {First, Further, Hold}, true, true, false, "unsaved work kept, ending"},
        {"nothing unsaved", 0, kOrderlyEndLimitSeconds, false, kMoment, {First, Further, Hold}, true, false, false,
         "ending at once"},
        {"a copy that does not end", 0, kOrderlyEndLimitSeconds, true, Keeping::Forever, {First, Further, Hold}, true,
         false, false, "the unsaved work could not be kept, ending"},
        {"the orderly end begun while a forked copy keeps the work", 1, kOrderlyEndLimitSeconds, true,
         Keeping::HalfASecond, {First, Further, Copying, Begin, Kept}, true, true, false, "unsaved work kept, ending"},
        {"the orderly end begun within the grace", 1, kOrderlyEndLimitSeconds, true, kMoment,
         {First, Further, Begin, Pause, Pause, Kept}, false, false, true, "waiting for the orderly end"},
        {"past the limit while the orderly end writes its copy", kTerminationGraceSeconds, 0, true, kMoment,
         {First, Begin, Further, Pause, Kept, Hold}, true, false, true,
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
            installTerminationHandler("Test", row.graceSeconds, row.limitSeconds);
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
        EXPECT_NE(log.find(signalLine(SIGTERM, true, row.logged) + "\n"), std::string::npos) << log;
    }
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
