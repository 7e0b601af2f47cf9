// BrivelStudio: the editor in which games are built.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/TerminationSignals.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/StudioCommandLine.h"

namespace {

// Every local user may read a process's arguments (/proc/<pid>/cmdline), and a sign-in link's
// token is good for one sign-in: once the arguments are copied, each link is cut in place where
// its query begins.
void hideLinks(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        char* argument = argv[index];
        if (!studio::isStudioLink(argument)) continue;
        const std::size_t length = std::strlen(argument);
        const char* query = std::strchr(argument, '?');
        const std::size_t kept = query != nullptr ? static_cast<std::size_t>(query - argument) : length;
        std::memset(argument + kept, 0, length - kept);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Sockets and pipes report a closed peer as an error, never as a signal that ends the studio.
    ::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv, argv + argc);
    hideLinks(argc, argv);
    int code = 0;
    {
        studio::StudioApp app;
        code = app.run(args);
    }
    std::fflush(nullptr);
    // Ended by a termination signal, once its work is kept: the parent sees the signal, as it
    // would without the handler.
    if (const int signalNumber = brivel::terminationSignal()) {
        brivel::restoreTerminationActions();
        ::raise(signalNumber);
    }
    return code;
}
