#include "studio/shell/CrashGuard.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/Log.h"

namespace studio {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char* gCategory = "Studio";
CrashSave gCrashSave;
volatile sig_atomic_t gInSaveChild = 0;

void onFatalSignal(int signalNumber) {
    // The saving copy crashed in turn: it just ends.
    if (gInSaveChild) _exit(128 + signalNumber);

    char message[] = "Fatal signal 00";
    message[sizeof message - 3] = static_cast<char>('0' + signalNumber / 10 % 10);
    message[sizeof message - 2] = static_cast<char>('0' + signalNumber % 10);
    brivel::Log::writeFromSignalHandler(gCategory, message);

    if (gCrashSave.needed && gCrashSave.save && gCrashSave.needed()) {
        const pid_t child = _Fork();
        if (child == 0) {
            gInSaveChild = 1;
            ::signal(SIGALRM, SIG_DFL);
            alarm(gCrashSave.timeoutSeconds);
            gCrashSave.save();
            _exit(0);
        }
        if (child > 0) {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    // Returning re-runs the faulting instruction (or abort raises again) under the default action.
    ::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

}  // namespace

void installCrashGuard(const char* category, CrashSave crashSave) {
    gCategory = category;
    gCrashSave = crashSave;
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // A fault inside the handler ends the process at once instead of looping.
    action.sa_flags = SA_RESETHAND;
    for (int signalNumber : kFatalSignals) sigaction(signalNumber, &action, nullptr);
}

void removeCrashGuard() {
    for (int signalNumber : kFatalSignals) ::signal(signalNumber, SIG_DFL);
    gCrashSave = CrashSave{};
}

}  // namespace studio
