#include "studio/shell/CrashGuard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

#include "core/Log.h"
#include "platform/ForkedCopy.h"

namespace studio {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char* gCategory = "Studio";
CrashSave gCrashSave;

void onFatalSignal(int signalNumber) {
    char message[96] = "Fatal signal 00";
    std::size_t length = sizeof "Fatal signal 00" - 1;
    message[length - 2] = static_cast<char>('0' + signalNumber / 10 % 10);
    message[length - 1] = static_cast<char>('0' + signalNumber % 10);
    brivel::Log::writeFromSignalHandler(gCategory, message);

    if (gCrashSave.needed && gCrashSave.save && gCrashSave.needed()) {
        const brivel::ForkedCopyResult kept =
            brivel::keepInForkedCopy(gCrashSave.save, gCrashSave.timeoutSeconds, brivel::ForkFrom::CrashHandler);
        if (kept.forked) {
            for (const char* c = ": "; *c != '\0'; ++c) message[length++] = *c;
            for (const char* c = brivel::forkedCopyOutcome(kept); *c != '\0' && length + 1 < sizeof message; ++c) {
                message[length++] = *c;
            }
            message[length] = '\0';
            brivel::Log::writeFromSignalHandler(gCategory, message);
        }
    }
    // Returning re-runs the faulting instruction (or abort raises again) under the default action.
    ::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// The alternate stack of the calling thread: reserved once, committed page by page as it is
// used, with an inaccessible page below it so that overflowing it faults rather than writes on.
void installCrashStack() {
    static void* reserved = nullptr;
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t pageBytes = page > 0 ? static_cast<std::size_t>(page) : 4096;
    if (!reserved) {
        void* memory = ::mmap(nullptr, kCrashStackBytes + pageBytes, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED) return;
        ::mprotect(memory, pageBytes, PROT_NONE);
        reserved = memory;
    }
    stack_t stack {};
    stack.ss_sp = static_cast<char*>(reserved) + pageBytes;
    stack.ss_size = kCrashStackBytes;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);
}

}  // namespace

void installCrashGuard(const char* category, CrashSave crashSave) {
    gCategory = category;
    gCrashSave = crashSave;
    brivel::prepareForkedCopy();
    installCrashStack();
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // A fault inside the handler ends the process at once instead of looping; the handler runs on
    // the alternate stack, which is there even when the thread's own stack has overflowed.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (int signalNumber : kFatalSignals) sigaction(signalNumber, &action, nullptr);
}

void removeCrashGuard() {
    for (int signalNumber : kFatalSignals) ::signal(signalNumber, SIG_DFL);
    gCrashSave = CrashSave{};
}

}  // namespace studio
