// Requests to end a program: noted for its main loop, a signal it was started with ignored left
// ignored, a repeated request waiting for the orderly end and ending only a stuck program at once.
// Each case runs in a process of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/TerminationSignals.h"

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

TEST(TerminationSignals, ASecondTermOrIntWaitsForTheOrderlyEndAndEndsOnlyAStuckProgramAtOnce) {
    struct Row {
        const char* what;
        int graceSeconds;
        bool orderlyEndBegun;
        bool endsAtOnce;  // by the second signal; else the program goes on to its own end
    };
    const Row rows[] = {
        {"at once after the first, before the program acts on it", kTerminationGraceSeconds, false, false},
        {"while the orderly end is under way", kTerminationGraceSeconds, true, false},
        {"while the orderly end is under way, long after the first", 0, true, false},
        {"long after the first, the orderly end never begun", 0, false, true},
    };
    for (const Row& row : rows) {
        for (const int first : kSignals) {
            for (const int second : {SIGTERM, SIGINT}) {
                SCOPED_TRACE(std::string(row.what) + ": " + std::to_string(first) + " then " + std::to_string(second));
                const int status = inChild([&row, first, second] {
                    installTerminationHandler("Test", row.graceSeconds);
                    raise(first);
                    if (row.orderlyEndBegun) beginOrderlyEnd();
                    raise(second);
                    // Still the first: the program ends by it, once its work is kept.
                    return terminationSignal() == first ? 0 : 20;
                });
                if (row.endsAtOnce) {
                    ASSERT_TRUE(WIFSIGNALED(status)) << status;
                    EXPECT_EQ(WTERMSIG(status), second);
                } else {
                    ASSERT_TRUE(WIFEXITED(status)) << status;
                    EXPECT_EQ(WEXITSTATUS(status), 0);
                }
            }
        }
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
