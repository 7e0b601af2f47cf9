// Requests to end a program: noted for its main loop, a signal it was started with ignored left
// ignored, a repeated request ending it at once. Each case runs in a process of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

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

TEST(TerminationSignals, ASecondTermOrIntEndsTheProcessAtOnceByThatSignal) {
    for (const int first : kSignals) {
        for (const int second : {SIGTERM, SIGINT}) {
            const int status = inChild([first, second] {
                installTerminationHandler("Test");
                raise(first);
                raise(second);
                return 20;
            });
            ASSERT_TRUE(WIFSIGNALED(status)) << first << " then " << second << ": " << status;
            EXPECT_EQ(WTERMSIG(status), second) << first;
        }
    }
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
